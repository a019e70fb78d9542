#pragma once
// The collections that report collections (variables, styles, highlights) derive from:
// items carry a unique index that names them across inherited reports.

#include "platform/rtl/Collection.h"
#include "platform/rtl/Types.h"

namespace velmora::rtl {
class TWriter;
class TReader;
}

namespace velmora::report {

using rtl::Integer;
using rtl::String;

class TfrxCollectionItem : public rtl::TCollectionItem {
  VELMORA_CLASS(TfrxCollectionItem, rtl::TCollectionItem)

 public:
  explicit TfrxCollectionItem(rtl::TCollection* collection) : TCollectionItem(collection) {}

  Integer UniqueIndex() const { return FUniqueIndex; }
  void SetUniqueIndex(Integer value) { FUniqueIndex = value; }
  bool IsInherited() const { return FIsInherited; }
  void SetIsInherited(bool value) { FIsInherited = value; }
  String InheritedName() const { return GetInheritedName(); }
  // "frxUIN" and the unique index, unless a descendant names its items.
  virtual String GetInheritedName() const;
  virtual void SetInheritedName(const String&) {}
  // A descendant that answers true calls ChooseUniqueIndex in its constructor: items are
  // made by the form reader and the list reader as well as by TfrxCollection::Add, and
  // the base constructor cannot ask a descendant.
  virtual bool IsUniqueNameStored() const { return false; }

 protected:
  // One above the largest index of the collection's other items while the smallest is
  // below 2, else 1 (the first item gets 1).
  void ChooseUniqueIndex();

 private:
  Integer FUniqueIndex = 0;
  bool FIsInherited = false;
};

class TfrxCollection : public rtl::TCollection {
  VELMORA_CLASS(TfrxCollection, rtl::TCollection)

 public:
  explicit TfrxCollection(const rtl::TClassInfo& itemClass) : TCollection(itemClass) {}

  // A new item of the collection's class.
  TfrxCollectionItem* Add();
  virtual void SerializeProperties(rtl::TWriter&, rtl::TPersistent*, rtl::TPersistent*) {}
  virtual void DeserializeProperties(const String&, rtl::TReader&, rtl::TPersistent*) {}
  // The first item whose InheritedName equals name exactly; nullptr when none.
  TfrxCollectionItem* FindByName(const String& name) const;
};

}  // namespace velmora::report
