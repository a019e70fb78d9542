/*
 * Exercises the object base of the runtime library: live ids, class references, checked casts,
 * creation through a class reference, the class registry and reference counts. The small classes
 * between the tests build one tree, TRing under TCircle under TShape, with TPlain on a separate
 * branch, and later tests reuse them. The class registry is state shared between tests, so a test
 * that registers a class unregisters it before its normal end.
 */
#include "platform/rtl/Object.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "platform/rtl/ClassInfo.h"
#include "platform/rtl/Component.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/RefCounted.h"

namespace velmora::rtl {
namespace {

TEST(LiveObjects, AnIdResolvesOnlyWhileItsObjectLives) {
  auto first = std::make_unique<TObject>();
  // Copied out before reset(), because the number is all that may still be used once the object is
  // gone.
  const auto firstId = first->ObjectId();
  EXPECT_EQ(TObject::FindLiveObject(firstId), first.get());
  first.reset();
  EXPECT_EQ(TObject::FindLiveObject(firstId), nullptr);
  // A new object, even at the same address, never answers to the old id.
  auto second = std::make_unique<TObject>();
  EXPECT_NE(second->ObjectId(), firstId);
  EXPECT_EQ(TObject::FindLiveObject(firstId), nullptr);
  EXPECT_EQ(TObject::FindLiveObject(second->ObjectId()), second.get());
}

// A Variant and a weak handle may take the same object's id on two threads at once.
TEST(LiveObjects, ThreadsTakingOneObjectsIdAtOnceAgree) {
  auto object = std::make_unique<TObject>();
  std::uint64_t ids[4] = {};
  std::vector<std::thread> threads;
  // Each thread writes its own element, so the array needs no lock, and the joins below make the
  // writes visible before they are compared.
  for (auto& id : ids) threads.emplace_back([&object, &id] { id = object->ObjectId(); });
  for (auto& thread : threads) thread.join();
  for (const auto id : ids) EXPECT_EQ(id, ids[0]);
  // Equal ids alone would also pass if all four threads had stored the same useless value, so the
  // id must lead back to the object too.
  EXPECT_EQ(TObject::FindLiveObject(ids[0]), object.get());
}

TEST(LiveObjects, ObjectsCreatedAndFreedOnManyThreadsKeepTheirIdsApart) {
  std::vector<std::thread> threads;
  // Threads only count mismatches here and the total is asserted once after the joins. With 250
  // odd turns in each of 4 threads and two lookups a turn, 2000 lookups feed this one number.
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&wrong] {
      for (int i = 0; i < 500; ++i) {
        auto object = std::make_unique<TObject>();
        // Every other object stays unnamed: freeing one of those must not disturb the table.
        if (i % 2 == 0) continue;
        const auto id = object->ObjectId();
        if (TObject::FindLiveObject(id) != object.get()) ++wrong;
        // Ends the object here and not at the end of the loop body, so the next lookup asks for an
        // id whose object is already gone while other threads may be adding and removing theirs.
        object.reset();
        if (TObject::FindLiveObject(id) != nullptr) ++wrong;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

// Class-level virtuals live on the class reference.
class TShapeClass : public TClassInfo {
 public:
  using TClassInfo::TClassInfo;
  virtual String Description() const { return u"shape"; }
};

class TShape : public TComponent {
  // The third argument sets the type of the class reference. The downcast to TShapeClass in
  // ClassLevelVirtualsFollowTheMostDerivedClass depends on it.
  VELMORA_CLASS_META(TShape, TComponent, TShapeClass)
 public:
  using TComponent::TComponent;
};

class TCircleClass : public TShapeClass {
 public:
  using TShapeClass::TShapeClass;
  String Description() const override { return u"circle"; }
};

class TCircle : public TShape {
  VELMORA_CLASS_META(TCircle, TShape, TCircleClass)
 public:
  using TShape::TShape;
};

// Inherits its parent's class-info type and so its class-level behaviour.
class TRing : public TCircle {
  VELMORA_CLASS(TRing, TCircle)
 public:
  using TCircle::TCircle;
};

class TPlain : public TObject {
  VELMORA_CLASS(TPlain, TObject)
};

TEST(ClassReferences, NamesParentsAndAncestry) {
  TRing ring(nullptr);
  // Asking through a TObject reference shows that the answers come from the object itself and not
  // from the type it is seen as.
  const TObject& asObject = ring;
  EXPECT_EQ(asObject.ClassName(), u"TRing");
  EXPECT_EQ(asObject.ClassType(), &TRing::StaticClass());
  EXPECT_EQ(asObject.ClassParent(), &TCircle::StaticClass());
  EXPECT_TRUE(ring.InheritsFrom(&TShape::StaticClass()));
  // Names match without regard to case, and the search goes on past the parent: TComponent lies
  // three steps above TRing.
  EXPECT_TRUE(ring.InheritsFrom(u"tcomponent"));
  EXPECT_TRUE(ring.InheritsFrom(u"TObject"));
  EXPECT_FALSE(ring.InheritsFrom(&TPlain::StaticClass()));
  EXPECT_TRUE(TShape::StaticClass().IsInstance(&ring));
  EXPECT_FALSE(TPlain::StaticClass().IsInstance(&ring));
  EXPECT_FALSE(TShape::StaticClass().IsInstance(nullptr));
}

// No class reference of its own: ClassType() answers TPlain's, so only dynamic_cast can
// tell a TPlain from one of these.
class TUnlistedPlain : public TPlain {};

// A second base outside the class tree.
class TLabelled {
 public:
  virtual ~TLabelled() = default;
};
// The TLabelled part sits at another address than the TPlain part, so a cast to it has to adjust
// the pointer, and no class reference exists for the target.
class TLabelledPlain : public TPlain, public TLabelled {
  VELMORA_CLASS(TLabelledPlain, TPlain)
};

TEST(ClassChecks, CastsAgreeWithTheClassTreeForListedAndUnlistedClasses) {
  TPlain plain;
  TUnlistedPlain unlisted;
  TLabelledPlain labelled;
  TRing ring(nullptr);
  struct Case {
    const char* what;
    // Held as a function so that the cast runs inside the loop, under its own trace and exception
    // check, and not while the table is being built.
    std::function<void()> cast;
    bool fits;
  };
  // The rows that must fail matter as much as the others. For a TPlain cast to TUnlistedPlain,
  // both classes answer with TPlain's class reference, so comparing references alone would let the
  // plain object through.
  const Case cases[] = {
      {"a class as itself", [&] { detail::checkedCast<TPlain>(plain); }, true},
      {"a derived class as its ancestor", [&] { detail::checkedCast<TShape>(ring); }, true},
      {"a class as another branch", [&] { detail::checkedCast<TShape>(plain); }, false},
      {"a class seen as TObject, as itself", [&] { detail::checkedCast<TRing>(static_cast<TObject&>(ring)); }, true},
      {"an unlisted class as its listed parent", [&] { detail::checkedCast<TPlain>(unlisted); }, true},
      {"an unlisted class as itself", [&] { detail::checkedCast<TUnlistedPlain>(unlisted); }, true},
      {"a listed parent as its unlisted child", [&] { detail::checkedCast<TUnlistedPlain>(plain); }, false},
      {"a second base", [&] { detail::checkedCast<TLabelled>(labelled); }, true},
      {"a second base the object lacks", [&] { detail::checkedCast<TLabelled>(plain); }, false},
      {"a const object", [&] { detail::checkedCast<TPlain>(static_cast<const TObject&>(unlisted)); }, true},
      {"a const object of another class", [&] { detail::checkedCast<TUnlistedPlain>(static_cast<const TObject&>(plain)); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.fits) {
      EXPECT_NO_THROW(c.cast());
    } else {
      try {
        c.cast();
        ADD_FAILURE() << "no exception";
      } catch (const EInvalidCast& e) {
        EXPECT_EQ(e.Message(), u"Invalid class typecast");
      }
    }
  }
  // Where checkedCast raises, asClass answers null: the TRing comes back as a TCircle, a null
  // pointer stays null, and the TPlain gives null.
  EXPECT_EQ(asClass<TCircle>(&ring), &ring);
  EXPECT_EQ(asClass<TCircle>(static_cast<TObject*>(nullptr)), nullptr);
  EXPECT_EQ(asClass<TCircle>(&plain), nullptr);
}

TEST(ClassReferences, ClassLevelVirtualsFollowTheMostDerivedClass) {
  const TClassInfo* classes[] = {&TShape::StaticClass(), &TCircle::StaticClass(), &TRing::StaticClass()};
  const char16_t* expected[] = {u"shape", u"circle", u"circle"};
  for (int i = 0; i < 3; ++i) {
    // The downcast holds because each of the three references is a TShapeClass or derives from it.
    // A class with a plain TClassInfo must not be added to this table.
    EXPECT_EQ(static_cast<const TShapeClass*>(classes[i])->Description(), expected[i]);
  }
}

TEST(ClassReferences, CreateBuildsTheNamedClassWithItsOwner) {
  TComponent owner(nullptr);
  const TClassInfo& reference = TCircle::StaticClass();
  // The owner lists the new component, so no smart pointer holds it here, while the ownerless
  // TPlain below is given one.
  TObject* made = reference.Create(&owner);
  EXPECT_EQ(made->ClassType(), &TCircle::StaticClass());
  // Stops the test on a wrong count, because Components(0) on the next line needs an entry to
  // return.
  ASSERT_EQ(owner.ComponentCount(), 1);
  EXPECT_EQ(owner.Components(0), made);

  std::unique_ptr<TObject, FreeObject> plain(TPlain::StaticClass().Create());
  EXPECT_EQ(plain->ClassName(), u"TPlain");
  // A component's owner must be a component.
  EXPECT_THROW(reference.Create(plain.get()), EInvalidCast);
  // A component class given an owner that is not a component.
  EXPECT_THROW(TCircle::StaticClass().Create(plain.get()), EInvalidCast);
}

TEST(ClassRegistry, FindsRegisteredClassesIgnoringCase) {
  RegisterClasses({&TCircle::StaticClass(), &TRing::StaticClass()});
  RegisterClass(TCircle::StaticClass());  // again: no effect
  EXPECT_EQ(GetClass(u"tcircle"), &TCircle::StaticClass());
  EXPECT_EQ(&FindClass(u"TRING"), &TRing::StaticClass());
  // Registering a class does not bring in its ancestors: TCircle is registered, but its parent
  // TShape is still unknown by name.
  EXPECT_EQ(GetClass(u"TShape"), nullptr);

  UnRegisterClass(TRing::StaticClass());
  EXPECT_EQ(GetClass(u"TRing"), nullptr);
  try {
    // GetClass answers null for an unknown name, while FindClass returns a reference and so has to
    // raise. The message repeats the name that was asked for.
    FindClass(u"TRing");
    FAIL() << "no exception";
  } catch (const EClassNotFound& error) {
    EXPECT_EQ(error.Message(), u"Class TRing not found");
  }
  UnRegisterClass(TCircle::StaticClass());
}

namespace other {
// A different class that happens to carry a registered name.
class TCircle : public TObject {
  VELMORA_CLASS(TCircle, TObject)
};
}  // namespace other

TEST(ClassRegistry, ASecondClassUnderATakenNameIsRefused) {
  RegisterClass(TCircle::StaticClass());
  EXPECT_THROW(RegisterClass(other::TCircle::StaticClass()), EFilerError);
  EXPECT_EQ(GetClass(u"TCircle"), &TCircle::StaticClass());
  // Unregistering the refused class leaves the registered one alone.
  UnRegisterClass(other::TCircle::StaticClass());
  EXPECT_EQ(GetClass(u"TCircle"), &TCircle::StaticClass());
  UnRegisterClass(TCircle::StaticClass());
}

class TCounted : public TInterfacedObject {
  VELMORA_CLASS(TCounted, TInterfacedObject)
 public:
  explicit TCounted(bool* freed) : freed_(freed) {}
  ~TCounted() override { *freed_ = true; }

 private:
  // Not owned. The destructor writes through it, so the flag has to outlive the object.
  bool* freed_;
};

TEST(RefCounting, TheLastReferenceFreesTheObject) {
  bool freed = false;
  Ref<TCounted> first(new TCounted(&freed));
  // A new object starts at 0 and the first Ref raises it to 1.
  EXPECT_EQ(first->RefCount(), 1);
  {
    Ref<TCounted> second = first;
    Ref<TInterfacedObject> asBase = second;
    // The count belongs to the object, so a Ref to the base class adds to the same number: first,
    // second and asBase make 3.
    EXPECT_EQ(first->RefCount(), 3);
  }
  EXPECT_EQ(first->RefCount(), 1);
  // Moving hands the reference over: first ends up empty and nothing is freed. That leaves moved
  // as the last holder, so setting it to null frees the object.
  Ref<TCounted> moved = std::move(first);
  EXPECT_FALSE(first);
  EXPECT_FALSE(freed);
  moved = nullptr;
  EXPECT_TRUE(freed);
}

TEST(RefCounting, ReleasingAnObjectWithNoReferenceLeftFailsAndKeepsIt) {
  bool freed = false;
  auto* counted = new TCounted(&freed);
  try {
    // No Ref ever took this object, so its count is still 0 and there is nothing to give back. The
    // call raises before it changes the count or frees anything.
    counted->Release();
    ADD_FAILURE() << "no exception";
  } catch (const EAssertionFailed& e) {
    // Compares only the text before the first opening bracket. Without such a bracket find() gives
    // npos and substr() keeps the whole message.
    EXPECT_EQ(e.Message().substr(0, e.Message().find(u" (")), u"TCounted.Release RefCount = 0");
  }
  EXPECT_FALSE(freed);
  EXPECT_EQ(counted->RefCount(), 0);
  // With no Ref holding it, the object has to be freed by hand.
  TObject::Free(counted);
}

}  // namespace
}  // namespace velmora::rtl
