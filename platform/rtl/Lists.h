#pragma once
// Pointer lists: TList keeps untyped items and tells descendants about each one that comes
// and goes; TObjectList frees the objects it owns.

#include <functional>
#include <vector>

#include "platform/rtl/Object.h"
#include "platform/rtl/Types.h"

namespace velmora::rtl {

enum TListNotification { lnAdded, lnExtracted, lnDeleted };

// Negative, zero or positive, as Item1 sorts before, with or after Item2.
using TListSortCompare = std::function<int(void* item1, void* item2)>;

class TList : public TObject {
  VELMORA_CLASS(TList, TObject)

 public:
  TList() = default;
  // A descendant that overrides Notify clears the list in its own destructor, while its
  // Notify can still run.
  ~TList() override = default;

  Integer Count() const { return static_cast<Integer>(items_.size()); }
  // Growing appends nil items; shrinking deletes the items past the new count.
  void SetCount(Integer newCount);
  // Out-of-range indexes raise EListError "List index out of bounds (%d)".
  void* Items(Integer index) const;
  void SetItems(Integer index, void* item);
  void* First() const { return Items(0); }
  void* Last() const { return Items(Count() - 1); }

  Integer Add(void* item);
  void Insert(Integer index, void* item);
  void Delete(Integer index);
  // The index the item had, or -1 when it was not in the list.
  Integer Remove(void* item);
  // Takes the item out without deleting it; nullptr when it was not in the list.
  void* Extract(void* item);
  Integer IndexOf(void* item) const;
  void Move(Integer curIndex, Integer newIndex);
  void Clear();
  // Items the compare function finds equal keep their order.
  void Sort(const TListSortCompare& compare);

 protected:
  // Called for every non-nil item after it was added, and after it left the list.
  virtual void Notify(void* item, TListNotification action);

 private:
  void checkIndex(Integer index) const;

  std::vector<void*> items_;
};

// A list of objects that, with OwnsObjects (the default), frees an object when it is
// deleted from the list, replaced or cleared, but not when it is extracted.
class TObjectList : public TList {
  VELMORA_CLASS(TObjectList, TList)

 public:
  explicit TObjectList(bool ownsObjects = true) : ownsObjects_(ownsObjects) {}
  ~TObjectList() override;

  bool OwnsObjects() const { return ownsObjects_; }
  void SetOwnsObjects(bool value) { ownsObjects_ = value; }

  TObject* Items(Integer index) const { return static_cast<TObject*>(TList::Items(index)); }
  void SetItems(Integer index, TObject* item) { TList::SetItems(index, item); }
  Integer Add(TObject* item) { return TList::Add(item); }
  void Insert(Integer index, TObject* item) { TList::Insert(index, item); }
  Integer Remove(TObject* item) { return TList::Remove(item); }
  TObject* Extract(TObject* item) { return static_cast<TObject*>(TList::Extract(item)); }
  Integer IndexOf(TObject* item) const { return TList::IndexOf(item); }

 protected:
  void Notify(void* item, TListNotification action) override;

 private:
  bool ownsObjects_;
};

}  // namespace velmora::rtl
