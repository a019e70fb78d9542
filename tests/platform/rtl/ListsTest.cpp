/*
 * Exercises the pointer list TList and the owning TObjectList. A subclass records the
 * notifications, so tests can compare which items came and went, in what order and with which
 * action. Other tests pin the index checks and their messages and the stability of the sort. For
 * TObjectList, objects that log their own destruction show when the list frees an item and when
 * the caller keeps it.
 */
#include "platform/rtl/Lists.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Strings.h"

namespace velmora::rtl {
namespace {

// Only the addresses matter; the lists hold pointers and the tests never read the numbers.
int a = 1, b = 2, c = 3, d = 4;

class RecordingList : public TList {
 public:
  // Clearing here still reaches the Notify below. By the time the base destructor runs, this part
  // of the object is gone and a virtual call would end in TList's own version.
  ~RecordingList() override { Clear(); }
  std::vector<std::pair<void*, TListNotification>> events;

 protected:
  void Notify(void* item, TListNotification action) override {
    // The list already holds (or no longer holds) the item when it is told.
    EXPECT_EQ(IndexOf(item) >= 0, action == lnAdded);
    events.emplace_back(item, action);
  }
};

using Events = std::vector<std::pair<void*, TListNotification>>;

TEST(TList, NotifiesEveryItemThatComesAndGoes) {
  RecordingList list;
  EXPECT_EQ(list.Add(&a), 0);
  list.Insert(0, &b);
  list.Add(nullptr);  // nil items are not announced
  list.SetItems(2, &c);
  // Replacing an item reports the old one as deleted first, then the new one as added. The
  // replacement before it hit a nil slot and so reported just the addition.
  list.SetItems(2, &d);
  EXPECT_EQ(list.events, (Events{{&a, lnAdded}, {&b, lnAdded}, {&c, lnAdded}, {&c, lnDeleted}, {&d, lnAdded}}));
  list.events.clear();

  EXPECT_EQ(list.Extract(&a), &a);
  EXPECT_EQ(list.Extract(&a), nullptr);
  EXPECT_EQ(list.Remove(&b), 0);
  EXPECT_EQ(list.Remove(&b), -1);
  list.Add(&a);
  list.Delete(0);
  EXPECT_EQ(list.events,
            (Events{{&a, lnExtracted}, {&b, lnDeleted}, {&a, lnAdded}, {&d, lnDeleted}}));
  list.events.clear();

  list.Add(&b);
  list.Add(&c);
  list.SetCount(5);
  EXPECT_EQ(list.Items(4), nullptr);
  list.events.clear();
  // The list is a, b, c, nil, nil. Cutting it to two drops three entries, but only c is reported.
  list.SetCount(2);
  EXPECT_EQ(list.events, (Events{{&c, lnDeleted}}));
  list.Clear();
  // Clear works from the last item to the first, so b is reported before a.
  EXPECT_EQ(list.events, (Events{{&c, lnDeleted}, {&b, lnDeleted}, {&a, lnDeleted}}));
  EXPECT_EQ(list.Count(), 0);
  EXPECT_THROW(list.SetCount(-1), EListError);
}

TEST(TList, RejectsIndexesOutsideTheList) {
  TList list;
  list.Add(&a);
  list.Add(&b);
  struct Case {
    std::function<void()> call;
    const char* message;
  };
  // The message carries the index that was wrong, which for Move(0, 2) is the target.
  const Case cases[] = {
      {[&] { list.Items(2); }, "List index out of bounds (2)"},
      {[&] { list.Items(-1); }, "List index out of bounds (-1)"},
      {[&] { list.Delete(5); }, "List index out of bounds (5)"},
      {[&] { list.Insert(3, &c); }, "List index out of bounds (3)"},
      {[&] { list.Move(0, 2); }, "List index out of bounds (2)"},
      {[&] { list.SetItems(2, &c); }, "List index out of bounds (2)"},
  };
  for (const auto& testCase : cases) {
    try {
      testCase.call();
      ADD_FAILURE() << "no error for " << testCase.message;
    } catch (const EListError& e) {
      EXPECT_STREQ(e.what(), testCase.message);
    }
  }
  EXPECT_EQ(list.Count(), 2);
  list.Insert(2, &c);  // inserting at the end is allowed
  EXPECT_EQ(list.Last(), &c);
}

TEST(TList, MovesAndSortsStably) {
  struct Entry {
    int key;
    char tag;
  };
  Entry e1{2, 'a'}, e2{1, 'b'}, e3{2, 'c'}, e4{1, 'd'};
  TList list;
  for (Entry* e : {&e1, &e2, &e3, &e4}) list.Add(e);
  // Equal keys must keep their order: b and d with key 1 come before a and c with key 2, giving
  // bdac. The subtraction cannot overflow with keys this small.
  list.Sort([](void* x, void* y) { return static_cast<Entry*>(x)->key - static_cast<Entry*>(y)->key; });
  std::string order;
  for (Integer i = 0; i < list.Count(); ++i) order += static_cast<Entry*>(list.Items(i))->tag;
  EXPECT_EQ(order, "bdac");
  list.Move(0, 3);
  EXPECT_EQ(list.Items(3), &e2);
  EXPECT_EQ(list.First(), &e4);
}

class Tracked : public TObject {
 public:
  // The log is held by reference and must outlive the object, so the test declares it first.
  explicit Tracked(std::vector<int>& freed, int id) : freed_(freed), id_(id) {}
  ~Tracked() override { freed_.push_back(id_); }

 private:
  std::vector<int>& freed_;
  int id_;
};

TEST(TObjectList, FreesOwnedObjectsButNotExtractedOnes) {
  std::vector<int> freed;
  auto* kept = new Tracked(freed, 3);
  {
    TObjectList list;
    list.Add(new Tracked(freed, 1));
    list.Add(new Tracked(freed, 2));
    list.Add(kept);
    list.Delete(0);
    EXPECT_EQ(freed, std::vector<int>{1});
    EXPECT_EQ(list.Extract(kept), kept);
    // Overwriting a slot frees the object that was in it, here number 2.
    list.SetItems(0, new Tracked(freed, 4));
    EXPECT_EQ(freed, (std::vector<int>{1, 2}));
  }
  EXPECT_EQ(freed, (std::vector<int>{1, 2, 4}));
  {
    // With false the list does not own its items, so neither Clear nor the destructor frees kept.
    TObjectList list(false);
    list.Add(kept);
    list.Clear();
  }
  EXPECT_EQ(freed, (std::vector<int>{1, 2, 4}));
  delete kept;
}

}  // namespace
}  // namespace velmora::rtl
