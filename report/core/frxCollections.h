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
  virtual bool IsUniqueNameStored() const { return false; }

 private:
  Integer FUniqueIndex = 0;
  bool FIsInherited = false;
};

class TfrxCollection : public rtl::TCollection {
  VELMORA_CLASS(TfrxCollection, rtl::TCollection)

 public:
  explicit TfrxCollection(const rtl::TClassInfo& itemClass) : TCollection(itemClass) {}

  // A new item; an item that stores its unique name gets an index first: one above the
  // largest in use while the smallest is below 2, else 1 (an empty collection gives 1).
  TfrxCollectionItem* Add();
  virtual void SerializeProperties(rtl::TWriter&, rtl::TPersistent*, rtl::TPersistent*) {}
  virtual void DeserializeProperties(const String&, rtl::TReader&, rtl::TPersistent*) {}
  // The first item whose InheritedName equals name exactly; nullptr when none.
  TfrxCollectionItem* FindByName(const String& name) const;
};

}  // namespace velmora::report
