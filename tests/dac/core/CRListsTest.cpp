/*
 * Checks an owning object list and two string-keyed lists, one with integer and one with string
 * values. Ownership is followed through a counter of living objects. The keyed lists compare keys
 * without regard to case, and calling Sort switches them to a mode where Add places items in order
 * and refuses duplicates. Local subclasses override hooks to watch changes or reject items.
 */
#include "dac/core/CRLists.h"

#include <gtest/gtest.h>

#include "platform/rtl/Exceptions.h"

using namespace velmora::dac;
using velmora::rtl::Exception;

namespace {

// The counter is held by reference, so it must outlive the objects; in the test it is declared
// before the list.
class Tracked : public velmora::rtl::TObject {
 public:
  explicit Tracked(int& alive) : alive_(alive) { ++alive_; }
  ~Tracked() override { --alive_; }

 private:
  int& alive_;
};

TEST(TCRObjectListTest, OwnsWhatItHolds) {
  int alive = 0;
  auto* kept = new Tracked(alive);
  {
    TCRObjectList list;
    list.Add(new Tracked(alive));
    list.Add(kept);
    list.Add(new Tracked(alive));
    list.Add(new Tracked(alive));
    EXPECT_EQ(alive, 4);
    // Delete and a smaller count destroy what they remove, while Extract hands the object back to
    // the caller. The count goes 4, 3, 3, 2, then 3 after the last Add; leaving the block destroys
    // the two still listed, and kept remains.
    list.Delete(0);
    EXPECT_EQ(alive, 3);
    EXPECT_EQ(list.Extract(kept), kept);
    EXPECT_EQ(alive, 3);
    list.SetCount(1);
    EXPECT_EQ(alive, 2);
    list.Add(new Tracked(alive));
  }
  EXPECT_EQ(alive, 1);
  delete kept;
}

TEST(TIntValueStringListTest, SortedListsRefuseDuplicates) {
  TIntValueStringList sorted;
  // Sorting an empty list is enough to turn the sorted mode on for later additions.
  sorted.Sort();
  EXPECT_TRUE(sorted.Sorted());
  sorted.Add(u"abc", 1);
  try {
    sorted.Add(u"ABC", 2);
    FAIL();
  } catch (const Exception& e) {
    // The class name is compared as well, because the handler would also accept a derived
    // exception.
    EXPECT_EQ(e.ClassName(), u"Exception");
    EXPECT_EQ(e.Message(), u"String \"ABC\" is already in the list");
  }
  EXPECT_EQ(sorted.Count(), 1);

  TIntValueStringList bd;
  bd.Add(u"D", 4);
  bd.Add(u"B", 2);
  bd.Sort();
  EXPECT_EQ(bd.GetKey(0), u"B");
  // Add returns the index where the item landed: C goes between B and D, a before them, z at the
  // end. This leaves a, B, C, D, z, so d is found at 3.
  EXPECT_EQ(bd.Add(u"C", 3), 1);
  EXPECT_EQ(bd.Add(u"a", 1), 0);
  EXPECT_EQ(bd.Add(u"z", 26), 4);
  EXPECT_EQ(bd.IndexOf(u"d"), 3);
  Integer value = -1;
  EXPECT_TRUE(bd.TryGetValue(u"c", value));
  EXPECT_EQ(value, 3);
  // A missing key resets the output to 0 instead of leaving the old value.
  EXPECT_FALSE(bd.TryGetValue(u"q", value));
  EXPECT_EQ(value, 0);

  TIntValueStringList unsorted;
  // Without sorting, duplicates are kept and a lookup finds the first.
  unsorted.Add(u"abc", 1);
  unsorted.Add(u"ABC", 2);
  EXPECT_EQ(unsorted.Count(), 2);
  EXPECT_EQ(unsorted.IndexOf(u"aBc"), 0);
  EXPECT_EQ(unsorted.IndexOf(u"x"), -1);

  // A sorted target raises on the source's duplicates.
  EXPECT_THROW(sorted.Assign(unsorted), Exception);
}

// Add, Insert, Sort, Delete and Clear notify once apiece, which makes five.
TEST(TIntValueStringListTest, ChangedRunsAfterEveryChange) {
  class Counting : public TIntValueStringList {
   public:
    int changes = 0;

   protected:
    void Changed() override { ++changes; }
  } list;
  list.Add(u"a", 1);
  list.Insert(0, u"b", 2);
  list.Sort();
  list.Delete(0);
  list.Clear();
  EXPECT_EQ(list.changes, 5);
}

TEST(TStrValueStringListTest, NamesAndTheInsertionCheck) {
  class NoHost : public TStrValueStringList {
   protected:
    // Throwing from this hook stops the insertion before the list changes, whether it comes
    // through Add or through SetName with a new name.
    void CheckNewItem(const String& Key, const String&) override {
      if (Key == u"Host") throw Exception(u"refused");
    }
  } list;
  list.SetName(u"Accept", u"*/*");
  list.SetName(u"accept", u"text/html");
  EXPECT_EQ(list.Count(), 1);
  EXPECT_EQ(list.GetName(u"ACCEPT"), u"text/html");
  EXPECT_THROW(list.Add(u"Host", u"x"), Exception);
  EXPECT_THROW(list.SetName(u"Host", u"x"), Exception);
  EXPECT_EQ(list.Count(), 1);
  String value = u"stale";
  EXPECT_FALSE(list.TryGetValue(u"Missing", value));
  EXPECT_EQ(value, u"");
  EXPECT_EQ(list.GetName(u"Missing"), u"");
  // The second call finds nothing to remove and is harmless.
  list.Remove(u"accept");
  list.Remove(u"accept");
  EXPECT_EQ(list.Count(), 0);

  TStrValueStringList sorted;
  sorted.Add(u"b", u"2");
  sorted.Sort();
  sorted.Add(u"a", u"1");
  EXPECT_EQ(sorted.GetKey(0), u"a");
  EXPECT_THROW(sorted.Add(u"B", u"3"), Exception);
  TStrValueStringList copy;
  copy.Assign(sorted);
  EXPECT_EQ(copy.GetValue(1), u"2");
}

}  // namespace
