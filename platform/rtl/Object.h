#pragma once
// The root of the class hierarchy and class references.

#include <atomic>
#include <cstdint>
#include <type_traits>

#include "platform/rtl/Types.h"

namespace velmora::rtl {

class TObject;
class TClassInfo;
class TPublishedTable;
class TMethodTable;

namespace detail {
using CreateFunction = TObject* (*)(TObject* owner);
using PublishFunction = void (*)(TPublishedTable& table);
using MethodsFunction = void (*)(TMethodTable& table);
// The published-property index of a class, built once by the reflection registry.
struct ClassProps;
struct ClassPropsSlot;
template <class T>
TObject* createInstance(TObject* owner);
}  // namespace detail

// A class reference: one static instance per class. A class that needs class-level
// virtuals derives its own class-info type and names it in VELMORA_CLASS_META; its
// descendants inherit that type unless they name another one.
class TClassInfo {
 public:
  TClassInfo(String name, const TClassInfo* parent, detail::CreateFunction create,
             detail::PublishFunction publish = nullptr, detail::MethodsFunction methods = nullptr)
      : name_(std::move(name)), parent_(parent), create_(create), publish_(publish), methods_(methods) {}
  TClassInfo(const TClassInfo&) = delete;
  TClassInfo& operator=(const TClassInfo&) = delete;
  virtual ~TClassInfo() = default;

  const String& ClassName() const { return name_; }
  const TClassInfo* ClassParent() const { return parent_; }
  // Inline: every class check through the registry is this walk.
  bool InheritsFrom(const TClassInfo* ancestor) const {
    for (const TClassInfo* info = this; info != nullptr; info = info->parent_) {
      if (info == ancestor) return true;
    }
    return false;
  }
  // Compares names ignoring case, as the class registry does.
  bool InheritsFrom(const String& ancestorName) const;
  bool IsInstance(const TObject* object) const;
  bool IsAbstract() const { return create_ == nullptr; }
  // Virtual-constructor semantics: builds the most derived class this reference names,
  // through the constructor that takes its owner (component owner, collection, or none).
  // The caller owns the result unless the constructor handed it to an owner.
  TObject* Create(TObject* owner = nullptr) const;

  // The class's own table of published properties (DefinePublished), nullptr when it
  // declares none of its own; see Reflection.h.
  detail::PublishFunction OwnPublished() const;
  // The class's own handler table (DefineMethods), for binding stored handler names.
  detail::MethodsFunction OwnMethods() const;

 private:
  friend struct detail::ClassPropsSlot;
  String name_;
  const TClassInfo* parent_;
  detail::CreateFunction create_;
  detail::PublishFunction publish_;
  detail::MethodsFunction methods_;
  // Set once, under the registry's lock; read without one afterwards.
  mutable std::atomic<const detail::ClassProps*> props_{nullptr};
};

class TObject {
 public:
  using ClassInfoType = TClassInfo;
  // What the virtual constructor passes on; TComponent and TCollectionItem narrow it.
  using CreateArg = void;

  TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
  virtual ~TObject();

  static const TClassInfo& StaticClass();
  virtual const TClassInfo* ClassType() const { return &StaticClass(); }
  const String& ClassName() const { return ClassType()->ClassName(); }
  const TClassInfo* ClassParent() const { return ClassType()->ClassParent(); }
  bool InheritsFrom(const TClassInfo* ancestor) const { return ClassType()->InheritsFrom(ancestor); }
  bool InheritsFrom(const String& ancestorName) const { return ClassType()->InheritsFrom(ancestorName); }

  // The one way to destroy an object that others may know about: the object unlinks
  // itself (BeforeDestruction) while it is still whole, then it is deleted. Safe on nullptr.
  static void Free(TObject* object);
  virtual void BeforeDestruction() {}

  // A number never reused in the process, so that a weak reference to a freed object
  // cannot resolve to a newer object that took its address. An object gets it, and its
  // entry in the table FindLiveObject reads, on the first call (a Variant or a weak handle
  // taking it): objects never handed out that way pay nothing for it.
  std::uint64_t ObjectId() const {
    const std::uint64_t id = objectId_.load(std::memory_order_acquire);
    return id != 0 ? id : registerLive();
  }
  // The living object with this id, or nullptr once it has been destroyed.
  static TObject* FindLiveObject(std::uint64_t objectId);

 private:
  std::uint64_t registerLive() const;
  mutable std::atomic<std::uint64_t> objectId_{0};
};

// A class with a class reference of its own (VELMORA_CLASS). A class without one answers
// ClassType() with its nearest registered ancestor's, so the registry cannot tell it apart.
template <class T>
concept RegisteredClass = std::is_same_v<decltype(&T::ClassType), const TClassInfo* (T::*)() const>;

// The object as a T when its class is T or one derived from it, else nullptr. The registry
// answers with a walk over class references, where a dynamic_cast compares type names:
// member access and the report's rebuild and drawing paths check classes all the time.
template <RegisteredClass T>
T* asClass(TObject* object) {
  return object != nullptr && object->InheritsFrom(&T::StaticClass()) ? static_cast<T*>(object) : nullptr;
}
template <RegisteredClass T>
const T* asClass(const TObject* object) {
  return object != nullptr && object->InheritsFrom(&T::StaticClass()) ? static_cast<const T*>(object) : nullptr;
}

namespace detail {
[[noreturn]] void raiseInvalidCast();
// Through the registry where T has a class reference, else through dynamic_cast (mixins,
// classes without one); nullptr when the object is not a T.
template <class T>
T* castOrNull(TObject* object) {
  if constexpr (RegisteredClass<T>) {
    return asClass<T>(object);
  } else {
    return dynamic_cast<T*>(object);
  }
}
template <class T>
const T* castOrNull(const TObject* object) {
  if constexpr (RegisteredClass<T>) {
    return asClass<T>(object);
  } else {
    return dynamic_cast<const T*>(object);
  }
}
// The object as a T, or EInvalidCast ("Invalid class typecast") when it is of another class.
template <class T>
T& checkedCast(TObject& object) {
  auto* typed = castOrNull<T>(&object);
  if (typed == nullptr) raiseInvalidCast();
  return *typed;
}
template <class T>
const T& checkedCast(const TObject& object) {
  const auto* typed = castOrNull<T>(&object);
  if (typed == nullptr) raiseInvalidCast();
  return *typed;
}
}  // namespace detail

// Deleter for std::unique_ptr that goes through TObject::Free.
struct FreeObject {
  void operator()(TObject* object) const { TObject::Free(object); }
};

namespace detail {
template <class T>
TObject* createInstance(TObject* owner) {
  using Arg = typename T::CreateArg;
  if constexpr (std::is_void_v<Arg>) {
    return new T();
  } else {
    using Target = std::remove_pointer_t<Arg>;
    auto* target = castOrNull<Target>(owner);
    if (owner != nullptr && target == nullptr) raiseInvalidCast();
    return new T(target);
  }
}

// A class declares its tables as static members; one it merely inherits is not its own.
template <class T>
constexpr PublishFunction publishFunctionFor() {
  if constexpr (requires { T::DefinePublished; }) {
    return &T::DefinePublished;
  } else {
    return nullptr;
  }
}

template <class T>
constexpr MethodsFunction methodsFunctionFor() {
  if constexpr (requires { T::DefineMethods; }) {
    return &T::DefineMethods;
  } else {
    return nullptr;
  }
}

template <class T>
constexpr CreateFunction createFunctionFor() {
  if constexpr (std::is_abstract_v<T>) {
    return nullptr;
  } else if constexpr (std::is_void_v<typename T::CreateArg>) {
    if constexpr (std::is_default_constructible_v<T>) return &createInstance<T>;
    else return nullptr;
  } else {
    if constexpr (std::is_constructible_v<T, typename T::CreateArg>) return &createInstance<T>;
    else return nullptr;
  }
}
}  // namespace detail

}  // namespace velmora::rtl

// Declares the class reference of Class (inside its body, public section).
#define VELMORA_CLASS_META(Class, Parent, Meta)                                          \
 public:                                                                                 \
  using ClassInfoType = Meta;                                                            \
  static const ClassInfoType& StaticClass() {                                            \
    /* The registry's class checks hold only when the named parent is a real base. */    \
    static_assert(std::is_base_of_v<Parent, Class>, #Parent " is not a base of " #Class); \
    static const ClassInfoType info(u"" #Class, &Parent::StaticClass(),                           \
                           ::velmora::rtl::detail::createFunctionFor<Class>(),           \
                           ::velmora::rtl::detail::publishFunctionFor<Class>(),          \
                           ::velmora::rtl::detail::methodsFunctionFor<Class>());         \
    return info;                                                                         \
  }                                                                                      \
  const ::velmora::rtl::TClassInfo* ClassType() const override { return &StaticClass(); }

#define VELMORA_CLASS(Class, Parent) VELMORA_CLASS_META(Class, Parent, Parent::ClassInfoType)
