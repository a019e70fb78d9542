#pragma once
// Report variables: named values that expressions read by name, grouped into categories by
// entries whose name begins with a blank, with a small XML file form (root "variables").
// TfrxArray is a separate name-value list keyed by a variant, offered to scripts.

#include "platform/rtl/Collection.h"
#include "platform/rtl/Variant.h"
#include "report/core/frxCollections.h"

namespace velmora::rtl {
class TStream;
class TStrings;
}  // namespace velmora::rtl

namespace velmora::report {

class TfrxXMLItem;

class TfrxVariable : public TfrxCollectionItem {
  VELMORA_CLASS(TfrxVariable, TfrxCollectionItem)

 public:
  explicit TfrxVariable(rtl::TCollection* collection);
  // The name, the value and the inherited flag of another variable.
  void Assign(rtl::TPersistent* source) override;
  static void DefinePublished(rtl::TPublishedTable& table);
  // The name, or the unique name while the name is empty.
  String GetInheritedName() const override;

  const String& Name() const { return FName; }
  void SetName(const String& value) { FName = value; }
  const rtl::Variant& Value() const { return FValue; }
  void SetValue(const rtl::Variant& value) { FValue = value; }

 private:
  String FName;
  rtl::Variant FValue = rtl::Null();
};

class TfrxVariables : public TfrxCollection {
  VELMORA_CLASS(TfrxVariables, TfrxCollection)

 public:
  TfrxVariables();

  TfrxVariable* Add();
  TfrxVariable* Insert(Integer index);
  TfrxVariable* Items(Integer index) const;
  // The first entry of that name, ignoring case; -1 when none.
  Integer IndexOf(const String& name) const;
  // Null for a missing name; writing a missing name appends it.
  rtl::Variant Variables(const String& name) const;
  void SetVariables(const String& name, const rtl::Variant& value);

  void GetCategoriesList(rtl::TStrings* list, bool clearList = true) const;
  // An empty category lists the entries before the first category.
  void GetVariablesList(const String& category, rtl::TStrings* list) const;
  void DeleteCategory(const String& name);
  void DeleteVariable(const String& name);
  // Nothing when the category does not exist; an existing name anywhere only changes value.
  void AddVariable(const String& category, const String& name, const rtl::Variant& value);

  // Loading replaces the list: a document that cannot be read whole, or is not a variables
  // document, leaves it empty (a file that cannot be opened changes nothing).
  void LoadFromFile(const String& fileName);
  void LoadFromStream(rtl::TStream* stream);
  void LoadFromXMLItem(TfrxXMLItem* item, bool oldXMLFormat = false);
  // Replaces the file only when all of it was written.
  void SaveToFile(const String& fileName);
  void SaveToStream(rtl::TStream* stream);
  void SaveToXMLItem(TfrxXMLItem* item);

 private:
  // The index of the category entry " " + name, or -1.
  Integer categoryIndex(const String& name) const;
  // The index after the last entry of the category starting at `at`.
  Integer categoryEnd(Integer at) const;
};

class TfrxArray : public rtl::TCollection {
  VELMORA_CLASS(TfrxArray, rtl::TCollection)

 public:
  TfrxArray();
  // Keys compare as their text, ignoring case: 1 and '1' are the same key.
  Integer IndexOf(const rtl::Variant& name) const;
  TfrxVariable* Items(Integer index) const;
  rtl::Variant Variables(const rtl::Variant& index) const;
  void SetVariables(const rtl::Variant& index, const rtl::Variant& value);
};

// The process-wide variables consulted after a report's own; nothing fills them but the
// printed copies' names. Made at start-up.
TfrxVariables& frxGlobalVariables();

}  // namespace velmora::report
