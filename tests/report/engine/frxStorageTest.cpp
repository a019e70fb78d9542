/*
 * Pins down the behaviour of a growable array of Extended keys and of the list that pairs each key
 * with an object pointer. Every test builds its own container, so they share no state and can run
 * in any order. Two helpers make hidden effects visible: one object type counts its destructions,
 * and one array subclass exposes raw slots that the checked accessors refuse. Ownership is off
 * unless a test switches it on, which decides whether heap or stack objects may go into a list.
 */
#include "report/engine/frxStorage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/rtl/Exceptions.h"

namespace velmora::report::frxStorage {
namespace {

using namespace rtl;

// An object that tells when it is freed.
class TCountedObject : public TObject {
 public:
  explicit TCountedObject(int& freed) : freed_(freed) {}
  ~TCountedObject() override { ++freed_; }

 private:
  // Held by reference, so the counter must outlive every object that points to it.
  int& freed_;
};

TEST(frxStorage, AppendGrowsByFourThenSixteenThenAQuarter) {
  TfrxExtArray array;
  std::vector<Integer> capacities;
  for (Integer i = 0; i < 100; ++i) {
    array.Append(i);
    // Records a capacity only when it changes, so the vector holds one entry per growth step.
    if (capacities.empty() || capacities.back() != array.Capacity()) capacities.push_back(array.Capacity());
  }
  // The step is 4 up to 12, then 16 up to 76, then a quarter rounded down: 76 + 19 = 95, 95 + 23 =
  // 118, which holds all 100 items.
  EXPECT_EQ(capacities, (std::vector<Integer>{4, 8, 12, 28, 44, 60, 76, 95, 118}));
  for (Integer i = 0; i < 100; ++i) EXPECT_EQ(array.Items(i), i);
}

TEST(frxStorage, InsertShiftsItemsAndRefusesTheEnd) {
  TfrxExtArray array;
  for (Extended value : {1.0L, 2.0L, 3.0L}) array.Append(value);
  array.Insert(0, 0.5L);
  ASSERT_EQ(array.Count(), 4);
  EXPECT_EQ(array.Items(0), 0.5L);
  EXPECT_EQ(array.Items(1), 1.0L);
  EXPECT_EQ(array.Items(3), 3.0L);
  try {
    array.Insert(array.Count(), 9);
    FAIL() << "Insert at Count was accepted";
  } catch (const EAssertionFailed& error) {
    EXPECT_NE(error.Message().find(u"Index out of bounds"), String::npos);
  }
  // The refused insert must leave the count as it was.
  EXPECT_EQ(array.Count(), 4);
}

TEST(frxStorage, EveryIndexedAccessIsChecked) {
  TfrxExtendedObjectList list;
  list.AppendObject(1, nullptr);
  EXPECT_THROW(list.Delete(1), EAssertionFailed);
  EXPECT_THROW(list.Delete(-1), EAssertionFailed);
  EXPECT_THROW(list.GetItem(1), EAssertionFailed);
  EXPECT_THROW(list.SetItem(2, 0), EAssertionFailed);
  EXPECT_THROW(list.GetObject(1), EAssertionFailed);
  EXPECT_THROW(list.SetObject(5, nullptr), EAssertionFailed);
  // Slots beyond Count exist (capacity 4) but are not items.
  EXPECT_EQ(list.Capacity(), 4);
  EXPECT_THROW(list.GetItem(2), EAssertionFailed);
}

class TPeekArray : public TfrxExtArray {
 public:
  std::vector<std::byte> Slot(Integer index) {
    std::vector<std::byte> bytes(kItemSize);
    // Reads the buffer directly, past Count if asked. Nothing checks the index, so it must stay
    // below the capacity.
    std::memcpy(bytes.data(), FArray.data() + index * kItemSize, kItemSize);
    return bytes;
  }
};

TEST(frxStorage, NewSlotsHoldTheFillBytesUntilWritten) {
  for (const bool zero : {false, true}) {
    TPeekArray array;
    // Set before the first Append, because that call allocates the four slots and fills them.
    array.SetZero(zero);
    array.Append(7);
    const std::byte expected = zero ? std::byte{0} : std::byte{255};
    for (Integer slot = 1; slot < 4; ++slot)
      for (std::byte b : array.Slot(slot)) EXPECT_EQ(b, expected) << "zero=" << zero << " slot " << slot;
    EXPECT_EQ(array.Items(0), 7);
  }
}

TEST(frxStorage, SortListComparesKeysRoundedToHundredths) {
  TfrxExtendedObjectList list;
  int freed = 0;
  auto* a = new TCountedObject(freed);
  auto* b = new TCountedObject(freed);
  auto* c = new TCountedObject(freed);
  // Both 10.004 and 10.001 round to 10.00, yet the list keeps the unrounded keys, which the loop
  // below uses to tell the objects apart.
  list.AppendObject(10.004L, a);
  list.AppendObject(10.001L, b);
  list.AppendObject(9.5L, c);
  list.SortList();
  EXPECT_EQ(list.Items(0), 9.5L);
  EXPECT_EQ(list.GetObject(0), c);
  // The two 10.00x keys compare equal; the objects travel with their keys either way.
  for (Integer i = 1; i < 3; ++i) EXPECT_EQ(list.GetObject(i), list.Items(i) == 10.004L ? a : b);
  list.SetFreeObjects(true);
  // Must run before the test ends: the counter is declared after the list and is destroyed first.
  list.Clear();
  EXPECT_EQ(freed, 3);
  EXPECT_EQ(list.Capacity(), 0);
}

TEST(frxStorage, QuicksortDoesNotKeepEqualItemsInOrder) {
  // The pivot exchange swaps two equal keys: the first item ends up last.
  TfrxExtendedObjectList list;
  std::vector<TObject*> objects;
  for (int i = 0; i < 3; ++i) objects.push_back(new TObject);
  for (TObject* object : objects) list.AppendObject(5.001L, object);
  list.SortList();
  EXPECT_EQ(list.GetObject(0), objects[2]);
  EXPECT_EQ(list.GetObject(2), objects[0]);
  list.SetFreeObjects(true);
}

TEST(frxStorage, DeleteAndInsertMoveObjectsWithKeys) {
  TfrxExtendedObjectList list;
  // These live on the stack, so the list must not be told to free its objects.
  TObject first, second, third;
  list.InsertObject(0, 1, &first);  // an empty list appends
  list.AppendObject(3, &third);
  list.InsertObject(1, 2, &second);
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list.GetObject(1), &second);
  EXPECT_EQ(list.GetObject(2), &third);
  list.Delete(0);
  EXPECT_EQ(list.Items(0), 2);
  EXPECT_EQ(list.GetObject(0), &second);
  EXPECT_EQ(list.GetObject(1), &third);
  list.Exchange(0, 1);
  EXPECT_EQ(list.GetObject(0), &third);
  EXPECT_EQ(list.Items(0), 3);
}

TEST(frxStorage, FreeObjectsFreesAnObjectHeldTwiceOnce) {
  int freed = 0;
  {
    TfrxExtendedObjectList list;
    list.SetFreeObjects(true);
    auto* shared = new TCountedObject(freed);
    list.AppendObject(1, shared);
    list.AppendObject(2, shared);
  }
  EXPECT_EQ(freed, 1);
}

}  // namespace
}  // namespace velmora::report::frxStorage
