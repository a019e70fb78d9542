#pragma once
// Collections: owned, ordered lists of items of one class, stored as a unit.

#include <memory>
#include <vector>

#include "platform/rtl/Persistent.h"

namespace velmora::rtl {

class TCollection;

class TCollectionItem : public TPersistent {
  VELMORA_CLASS(TCollectionItem, TPersistent)

 public:
  using CreateArg = TCollection*;

  // Joins the collection (when given) at its end.
  explicit TCollectionItem(TCollection* collection);
  ~TCollectionItem() override;

  TCollection* Collection() const { return collection_; }
  // Moves the item out of its collection into another one (or none).
  void SetCollection(TCollection* collection);
  Integer ID() const { return id_; }
  // Position in the collection; -1 without one.
  int Index() const;
  virtual void SetIndex(int index);
  // The class name unless a descendant names its items.
  String DisplayName() const { return GetDisplayName(); }
  void SetDisplayName(const String& displayName) { SetDisplayNameImpl(displayName); }
  virtual String GetDisplayName() const;

 protected:
  // Tells the collection that this item (or, with allItems, every item) changed.
  void Changed(bool allItems);
  // Items that keep a name store it here; the base only reports the change.
  virtual void SetDisplayNameImpl(const String& displayName);
  TPersistent* GetOwner() const override;

 private:
  friend class TCollection;
  TCollection* collection_ = nullptr;
  Integer id_ = 0;
};

class TCollection : public TPersistent {
  VELMORA_CLASS(TCollection, TPersistent)

 public:
  explicit TCollection(const TClassInfo& itemClass);
  ~TCollection() override;

  const TClassInfo& ItemClass() const { return *itemClass_; }
  int Count() const { return static_cast<int>(items_.size()); }
  // Raises EListError "List index out of bounds (%d)".
  TCollectionItem* Items(int index) const;
  TCollectionItem* Add();
  TCollectionItem* Insert(int index);
  void Delete(int index);
  void Clear();
  TCollectionItem* FindItemID(Integer id) const;
  void BeginUpdate();
  void EndUpdate();
  int UpdateCount() const { return updateCount_; }
  // Clears this collection and adds a copy of every item of another collection.
  void Assign(TPersistent* source) override;

 protected:
  // One item changed, or (item nullptr) the whole collection; called outside updates.
  virtual void Update(TCollectionItem* item);
  void Changed();
  // Before an item joins and after it has left.
  virtual void Added(TCollectionItem* item);
  virtual void Deleting(TCollectionItem* item);

 private:
  friend class TCollectionItem;
  void insertItem(TCollectionItem* item);
  void removeItem(TCollectionItem* item);

  const TClassInfo* itemClass_;
  std::vector<TCollectionItem*> items_;
  Integer nextId_ = 0;
  int updateCount_ = 0;
};

// A collection that names the persistent it belongs to, for stored paths and Assign.
class TOwnedCollection : public TCollection {
  VELMORA_CLASS(TOwnedCollection, TCollection)

 public:
  TOwnedCollection(TPersistent* owner, const TClassInfo& itemClass) : TCollection(itemClass), owner_(owner) {}

 protected:
  TPersistent* GetOwner() const override { return owner_; }

 private:
  TPersistent* owner_;
};

}  // namespace velmora::rtl
