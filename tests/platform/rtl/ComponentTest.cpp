/*
 * Checks how components own, name and notify one another. The tests build small trees, mostly on
 * the heap, free a node with TObject::Free, and then look at what remains or at what a helper
 * class wrote down while it was destroyed. A component that refers to a peer subscribes with
 * FreeNotification, and the peer's removal comes back through Notification, where the reference is
 * cleared. Owners also pass insertions and removals on to their other components. Names are kept
 * unique within one owner, without regard to letter case.
 */
#include "platform/rtl/Component.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/rtl/Strings.h"

namespace velmora::rtl {
namespace {

// Records the order in which components are freed.
class TTracked : public TComponent {
  VELMORA_CLASS(TTracked, TComponent)
 public:
  TTracked(TComponent* owner, std::vector<String>* log, const String& name) : TComponent(owner), log_(log) {
    SetName(name);
  }
  // Derived destructors run before the base destructor, so the name is still readable here and an
  // owner logs itself before the components it owns.
  ~TTracked() override { log_->push_back(Name()); }

 private:
  // Not owned: the vector must outlive the components that write to it.
  std::vector<String>* log_;
};

// A component that refers to a peer (as a dataset refers to its connection).
class TConnection : public TComponent {
  VELMORA_CLASS(TConnection, TComponent)
 public:
  using TComponent::TComponent;
  // The value a query reads in its destructor when the connection is still there.
  int value = 42;
};

class TQuery : public TComponent {
  VELMORA_CLASS(TQuery, TComponent)
 public:
  using TComponent::TComponent;
  ~TQuery() override {
    // Reads the peer while going, as a dataset closing on its connection does.
    seenWhenFreed = connection_ != nullptr ? connection_->value : 0;
  }
  TConnection* Connection() const { return connection_; }
  // Leaves the old connection's list before joining the new one's, so a peer that is no longer
  // used cannot clear the current reference. Null is accepted and just ends the subscription.
  void SetConnection(TConnection* connection) {
    if (connection_ != nullptr) connection_->RemoveFreeNotification(this);
    connection_ = connection;
    if (connection_ != nullptr) connection_->FreeNotification(this);
  }
  void Notification(TComponent* component, TOperation operation) override {
    TComponent::Notification(component, operation);
    // An owner also announces the removal of siblings, so the address has to match before the
    // reference is dropped.
    if (operation == opRemove && component == connection_) {
      // Still whole when told: the class can be checked, not only the address.
      if (dynamic_cast<TConnection*>(component) != nullptr) sawWholePeer = true;
      // Without this the destructor would read value from a freed object; with it, it stores 0.
      connection_ = nullptr;
    }
  }
  bool sawWholePeer = false;
  // Static because it is written in the destructor and read once the object is gone. Tests reset
  // it to -1, which neither outcome produces, so a destructor that did not run shows up.
  static inline int seenWhenFreed = -1;

 private:
  TConnection* connection_ = nullptr;
};

TEST(ComponentOwnership, OwnerFreesItsComponentsLastFirst) {
  std::vector<String> log;
  auto* owner = new TTracked(nullptr, &log, u"Form");
  new TTracked(owner, &log, u"First");
  auto* second = new TTracked(owner, &log, u"Second");
  new TTracked(second, &log, u"Inner");
  new TTracked(owner, &log, u"Third");
  // Inner belongs to Second, so Form counts three: First at 0, Second at 1 and Third at 2. Inner
  // is freed in Second's turn, before First.
  EXPECT_EQ(owner->ComponentCount(), 3);
  EXPECT_EQ(second->ComponentIndex(), 1);
  TObject::Free(owner);
  // A component's own destructor runs before it frees what it owns.
  EXPECT_EQ(log, (std::vector<String>{u"Form", u"Third", u"Second", u"Inner", u"First"}));
}

TEST(ComponentOwnership, AFreedComponentLeavesItsOwner) {
  TComponent owner(nullptr);
  auto* child = new TComponent(&owner);
  child->SetName(u"Child");
  TObject::Free(child);
  EXPECT_EQ(owner.ComponentCount(), 0);
  EXPECT_EQ(owner.FindComponent(u"Child"), nullptr);
}

TEST(ComponentOwnership, InsertingMovesAComponentBetweenOwners) {
  TComponent first(nullptr);
  TComponent second(nullptr);
  auto* child = new TComponent(&first);
  child->SetName(u"Child");
  // The child still has an owner here. The insertion must take it out of the first owner's list
  // and name lookup, or both owners would free it at the end of the test.
  second.InsertComponent(child);
  EXPECT_EQ(child->Owner(), &second);
  EXPECT_EQ(first.ComponentCount(), 0);
  EXPECT_EQ(first.FindComponent(u"Child"), nullptr);
  EXPECT_EQ(second.FindComponent(u"child"), child);
}

TEST(ComponentOwnership, ComponentsOutOfRangeRaises) {
  TComponent owner(nullptr);
  try {
    owner.Components(0);
    FAIL() << "no exception";
  } catch (const EListError& error) {
    EXPECT_EQ(error.Message(), u"List index out of bounds (0)");
  }
}

struct PeerCase {
  const char* label;
  // When true, the query joins the connection in dataModule, where it is the newer of the two.
  bool sameOwner;
  bool freeConnectionFirst;
  // What the query's destructor found: 42 while the connection lived, 0 once cleared.
  int seenWhenFreed;
};

class ComponentReferences : public ::testing::TestWithParam<PeerCase> {};

TEST_P(ComponentReferences, AFreedPeerIsClearedFromItsClients) {
  const PeerCase& c = GetParam();
  auto* form = new TComponent(nullptr);
  auto* dataModule = new TComponent(nullptr);
  auto* connection = new TConnection(dataModule);
  auto* query = new TQuery(c.sameOwner ? dataModule : form);
  query->SetConnection(connection);
  if (c.freeConnectionFirst) {
    TObject::Free(connection);
    EXPECT_EQ(query->Connection(), nullptr);
    EXPECT_TRUE(query->sawWholePeer);
  }
  // Freeing the owners afterwards must not touch the freed connection (ASan watches).
  TQuery::seenWhenFreed = -1;
  // The form goes first, so a query owned by it dies while the connection still lives and reads
  // 42. With a shared owner the same result comes from freeing last first: the query was created
  // after the connection.
  TObject::Free(form);
  TObject::Free(dataModule);
  EXPECT_EQ(TQuery::seenWhenFreed, c.seenWhenFreed);
}

// Covers both ownership layouts with both orders of freeing. The label becomes the end of the test
// name, so it must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Peers, ComponentReferences,
                         ::testing::Values(PeerCase{"OtherOwner", false, true, 0},
                                           PeerCase{"SameOwner", true, true, 0},
                                           PeerCase{"OtherOwnerFreedWithOwner", false, false, 42},
                                           PeerCase{"SameOwnerFreedWithOwner", true, false, 42}),
                         [](const auto& info) { return info.param.label; });

TEST(ComponentReferences, OwnerDestructionClearsSiblingReferencesBeforeTheyAreRead) {
  // The query is older than its connection, so the owner frees the connection first;
  // the query's destructor must then find no connection rather than a freed one.
  auto* owner = new TComponent(nullptr);
  auto* query = new TQuery(owner);
  auto* connection = new TConnection(owner);
  query->SetConnection(connection);
  TQuery::seenWhenFreed = -1;
  TObject::Free(owner);
  // 0 rather than -1 shows that the query's destructor ran, and 0 rather than 42 that the
  // reference had been cleared by then.
  EXPECT_EQ(TQuery::seenWhenFreed, 0);
}

TEST(ComponentReferences, FreeNotificationIsSymmetricAndRemovable) {
  TConnection connection(nullptr);
  auto query = std::make_unique<TQuery>(nullptr);
  query->SetConnection(&connection);
  // The flag shows that someone is subscribed; it has to drop again when the last subscriber
  // leaves.
  EXPECT_TRUE(connection.ComponentState().Contains(csFreeNotification));
  query->SetConnection(nullptr);
  EXPECT_FALSE(connection.ComponentState().Contains(csFreeNotification));
  // Freeing the query no longer reaches the connection.
  query->SetConnection(&connection);
  // The query's own destructor does not unsubscribe, so the base class has to take it off the
  // connection's list. Otherwise the connection, destroyed later at the end of the test, would
  // notify a dead object.
  query.reset();
  EXPECT_FALSE(connection.ComponentState().Contains(csFreeNotification));
}

// Records what its owner told it.
class TListener : public TComponent {
  VELMORA_CLASS(TListener, TComponent)
 public:
  using TComponent::TComponent;
  void Notification(TComponent* component, TOperation operation) override {
    TComponent::Notification(component, operation);
    // Leaves out news about the listener itself, so the counts in the test cover other components.
    if (component != this) heard.emplace_back(component, operation);
  }
  std::vector<std::pair<TComponent*, TOperation>> heard;
};

TEST(ComponentNotification, OwnerPassesInsertAndRemoveToItsComponents) {
  TListener owner(nullptr);
  auto* listener = new TListener(&owner);
  auto* other = new TComponent(&owner);
  TObject::Free(other);
  EXPECT_EQ(owner.heard.size(), 3u);  // listener in, other in, other out
  ASSERT_EQ(listener->heard.size(), 2u);
  // The other component is already freed at this point; its address is compared but not followed.
  EXPECT_EQ(listener->heard[0], std::make_pair(other, opInsert));
  EXPECT_EQ(listener->heard[1], std::make_pair(other, opRemove));
}

TEST(ComponentState, DestroyingReachesOwnedComponentsAndLoadedEndsLoading) {
  class TProbe : public TComponent {
   public:
    // The result goes to a variable outside the object, because the probe no longer exists when
    // the test looks at it.
    TProbe(TComponent* owner, bool* sawDestroying) : TComponent(owner), sawDestroying_(sawDestroying) {}
    // The state must already be set when the derived destructor starts, since that is where a
    // component would ask for it.
    ~TProbe() override { *sawDestroying_ = ComponentState().Contains(csDestroying); }
    void StartLoading() { IncludeState(csLoading); }

   private:
    bool* sawDestroying_;
  };
  bool sawDestroying = false;
  auto* owner = new TComponent(nullptr);
  auto* probe = new TProbe(owner, &sawDestroying);
  probe->StartLoading();
  probe->Loaded();
  EXPECT_FALSE(probe->ComponentState().Contains(csLoading));
  TObject::Free(owner);
  EXPECT_TRUE(sawDestroying);
}

TEST(ComponentState, SubComponentIsAStyle) {
  TComponent owner(nullptr);
  auto* options = new TComponent(&owner);
  EXPECT_FALSE(options->ComponentStyle().Contains(csSubComponent));
  options->SetSubComponent(true);
  EXPECT_TRUE(options->ComponentStyle().Contains(csSubComponent));
}

struct NameCase {
  const char* name;
  bool valid;
};

TEST(ComponentNames, OnlyIdentifiersAreAccepted) {
  // The empty name is valid and leaves a component unnamed. A leading digit, a space, a dot and a
  // letter outside ASCII are refused.
  const NameCase cases[] = {{"Query1", true},  {"_x", true},     {"a_1_b", true}, {"", true},
                            {"1Query", false}, {"My Query", false}, {"Form.Query", false}, {"Ünit", false}};
  for (const auto& c : cases) {
    // A new component for each case, so that the empty name expected after a refusal cannot be
    // hidden by an earlier success.
    TComponent component(nullptr);
    const String name = S(c.name);
    if (c.valid) {
      EXPECT_NO_THROW(component.SetName(name)) << c.name;
      EXPECT_EQ(component.Name(), name);
    } else {
      try {
        component.SetName(name);
        ADD_FAILURE() << c.name << " accepted";
      } catch (const EComponentError& error) {
        // The text has two apostrophes on either side of the name, as in ''1Query''.
        EXPECT_EQ(error.Message(), u"''" + name + u"'' is not a valid component name");
        EXPECT_EQ(component.Name(), u"");
      }
    }
  }
}

TEST(ComponentNames, DuplicatesWithinOneOwnerAreRefused) {
  TComponent owner(nullptr);
  auto* first = new TComponent(&owner);
  auto* second = new TComponent(&owner);
  first->SetName(u"Query1");
  try {
    second->SetName(u"QUERY1");
    FAIL() << "no exception";
  } catch (const EComponentError& error) {
    // The message repeats the spelling that was asked for, not that of the component already
    // holding the name.
    EXPECT_EQ(error.Message(), u"A component named QUERY1 already exists");
  }
  EXPECT_EQ(second->Name(), u"");
  // A change of letter case only is a rename of the same component.
  first->SetName(u"query1");
  EXPECT_EQ(owner.FindComponent(u"QUERY1"), first);
  // Another owner may have the name.
  TComponent otherOwner(nullptr);
  auto* elsewhere = new TComponent(&otherOwner);
  EXPECT_NO_THROW(elsewhere->SetName(u"Query1"));
  // Moving it in would make two of a name.
  EXPECT_THROW(owner.InsertComponent(elsewhere), EComponentError);
  // The clash has to be found before the component is taken from its old owner; otherwise a
  // refused move would leave it without one.
  EXPECT_EQ(elsewhere->Owner(), &otherOwner);
}

TEST(ComponentNames, FindComponentIgnoresCaseAndFollowsRenames) {
  TComponent owner(nullptr);
  auto* query = new TComponent(&owner);
  query->SetName(u"OrderQuery");
  EXPECT_EQ(owner.FindComponent(u"orderquery"), query);
  EXPECT_EQ(owner.FindComponent(u"ORDERQUERY"), query);
  // A rename must remove the old lookup entry as well as add the new one.
  query->SetName(u"CardQuery");
  EXPECT_EQ(owner.FindComponent(u"OrderQuery"), nullptr);
  EXPECT_EQ(owner.FindComponent(u"cardquery"), query);
  query->SetName(u"");
  EXPECT_EQ(owner.FindComponent(u"CardQuery"), nullptr);
  // The query is unnamed now, yet looking for an empty name must not find it.
  EXPECT_EQ(owner.FindComponent(u""), nullptr);
}

TEST(ComponentNames, FindGlobalComponentAsksTheRegisteredFinders) {
  TComponent form(nullptr);
  form.SetName(u"Form1");
  // The finder is registered globally and refers to a local form, so it has to be unregistered
  // through the handle before the test ends.
  const int handle = RegisterFindGlobalComponentProc(
      [&form](const String& name) { return SameText(name, form.Name()) ? &form : nullptr; });
  EXPECT_EQ(FindGlobalComponent(u"FORM1"), &form);
  EXPECT_EQ(FindGlobalComponent(u"Form2"), nullptr);
  UnRegisterFindGlobalComponentProc(handle);
  EXPECT_EQ(FindGlobalComponent(u"Form1"), nullptr);
}

}  // namespace
}  // namespace velmora::rtl
