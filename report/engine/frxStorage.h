#pragma once
// Growable arrays of fixed-size items with virtual access. The shift engine keeps report
// objects in a TfrxExtendedObjectList keyed by their top, so the layout of these arrays
// (growth steps, raw byte moves, the unstable quicksort) decides the order of equal tops.
// Index checks raise EAssertionFailed with "Index out of bounds".

#include <cstddef>
#include <functional>
#include <vector>

#include "platform/rtl/Object.h"
#include "platform/rtl/Types.h"

// The unit's own scope: the report variables' named-value array is also called TfrxArray.
namespace velmora::report::frxStorage {

using rtl::Extended;
using rtl::Integer;

// Compares two items given by their bytes: below 0, 0 or above 0.
using TfrxArrayCompare = std::function<Integer(const std::byte* item1, const std::byte* item2)>;

// The item-agnostic base: moves, swaps, fills and sorts items as raw bytes.
class TfrxArray : public rtl::TObject {
 public:
  virtual bool GetZero() const = 0;
  virtual void SetZero(bool value) = 0;
  virtual Integer GetItemSize() const = 0;
  virtual Integer GetCount() const = 0;
  virtual void SetCount(Integer value) = 0;
  virtual std::byte* GetItemPointer(Integer index) = 0;
  virtual void Clear() { SetCount(0); }
  virtual void Exchange(Integer index1, Integer index2);
  virtual void Delete(Integer index);
  // Quicksort of the items Min to Max; equal items may change places.
  virtual void Sort(const TfrxArrayCompare& compare, Integer min, Integer max);

  Integer Count() const { return GetCount(); }
  bool Zero() const { return GetZero(); }

 protected:
  // "Index out of bounds" unless 0 <= index < Count.
  void CheckIndex(Integer index) const;
  // Refuses index = Count: items are only inserted before an existing one.
  void InsertAt(Integer index, const std::byte* item);
  void GetAt(Integer index, std::byte* buffer);
  // Zero bytes when Zero, else bytes 255.
  void FillRange(Integer first, Integer last);
};

class TfrxBaseArray : public TfrxArray {
 public:
  Integer GetCount() const override { return FCount; }
  // A larger count than the capacity raises the capacity to it first.
  void SetCount(Integer value) override;
  // Count 0, then capacity 0.
  void Clear() override;
  // By a quarter above 64, by 16 from 9 to 64, by 4 up to 8.
  virtual void Grow();
  virtual void SetCapacity(Integer value) { FCapacity = value; }
  Integer Capacity() const { return FCapacity; }

 protected:
  Integer FCapacity = 0;
  bool FSorted = false;
  Integer FCount = 0;
};

// Items are 10-byte extended floats.
class TfrxExtArrayBase : public TfrxBaseArray {
 public:
  Integer GetItemSize() const override { return kItemSize; }
  virtual Extended GetItem(Integer index) = 0;
  virtual void SetItem(Integer index, Extended value) = 0;
  void Append(Extended value);
  void Insert(Integer index, Extended value);
  Extended Items(Integer index) { return GetItem(index); }

  static constexpr Integer kItemSize = 10;
};

class TfrxExtArray : public TfrxExtArrayBase {
 public:
  bool GetZero() const override { return FZero; }
  void SetZero(bool value) override { FZero = value; }
  std::byte* GetItemPointer(Integer index) override;
  // Resizes the storage; slots from Count on are filled by FillRange.
  void SetCapacity(Integer value) override;
  Extended GetItem(Integer index) override;
  void SetItem(Integer index, Extended value) override;

 protected:
  std::vector<std::byte> FArray;
  bool FZero = false;
};

// An extended key with an object beside each item.
class TfrxExtendedObjectList : public TfrxExtArray {
 public:
  ~TfrxExtendedObjectList() override;
  // With FreeObjects every object held is freed once, then the base clear.
  void Clear() override;
  void Exchange(Integer index1, Integer index2) override;
  // The removed object is not freed.
  void Delete(Integer index) override;
  void SetCapacity(Integer value) override;

  void AppendObject(Extended value, rtl::TObject* object);
  void InsertObject(Integer index, Extended value, rtl::TObject* object);
  rtl::TObject* GetObject(Integer index) const;
  void SetObject(Integer index, rtl::TObject* object);
  // Sorted by the keys rounded to hundredths.
  void SortList();

  bool FreeObjects() const { return FFreeObjects; }
  void SetFreeObjects(bool value) { FFreeObjects = value; }
  rtl::TObject* Objects(Integer index) const { return GetObject(index); }

 private:
  std::vector<rtl::TObject*> FObjectList;
  bool FFreeObjects = false;
};

}  // namespace velmora::report::frxStorage
