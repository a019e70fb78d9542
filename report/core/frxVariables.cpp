/*
 * Keeps report variables as one flat, ordered list of names and values, in which a name starting
 * with a blank is a category header and the entries after it belong to that category. Order
 * therefore carries meaning: inserting, moving or deleting an entry can change which category
 * others fall in. Names are searched from the front without regard to case, and a missing one
 * reads as Null. Loading and saving pass through an XML document with a "variables" root. A second
 * collection looks its entries up by the text of a variant, and one shared variable list serves
 * the whole program.
 */
#include "report/core/frxVariables.h"

#include "platform/rtl/Collation.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/Reflection.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"
#include "report/core/frxXML.h"
#include "report/core/frxXMLSerializer.h"

namespace velmora::report {

using namespace rtl;

TfrxVariable::TfrxVariable(TCollection* collection) : TfrxCollectionItem(collection) {}

// Another variable is copied field by field, its inherited mark included; any other source is left
// to the base class.
void TfrxVariable::Assign(TPersistent* source) {
  auto* other = dynamic_cast<TfrxVariable*>(source);
  if (other == nullptr) {
    TfrxCollectionItem::Assign(source);
    return;
  }
  FName = other->FName;
  FValue = other->FValue;
  SetIsInherited(other->IsInherited());
}

String TfrxVariable::GetInheritedName() const {
  return FName.empty() ? TfrxCollectionItem::GetInheritedName() : FName;
}

void TfrxVariable::DefinePublished(TPublishedTable& table) {
  VELMORA_PROPERTY(table, TfrxVariable, Name);
  VELMORA_PROPERTY(table, TfrxVariable, Value);
}

// ---------------------------------------------------------------------------------------

TfrxVariables::TfrxVariables() : TfrxCollection(TfrxVariable::StaticClass()) {}

// The cast holds because the constructor fixes TfrxVariable as the item class; the other casts in
// this class rest on the same rule.
TfrxVariable* TfrxVariables::Add() { return static_cast<TfrxVariable*>(TfrxCollection::Add()); }

TfrxVariable* TfrxVariables::Insert(Integer index) { return static_cast<TfrxVariable*>(TCollection::Insert(index)); }

TfrxVariable* TfrxVariables::Items(Integer index) const { return static_cast<TfrxVariable*>(TCollection::Items(index)); }

// With duplicate names the first one wins. A category header is found only when the name is given
// with its leading blank.
Integer TfrxVariables::IndexOf(const String& name) const {
  for (Integer i = 0; i < Count(); ++i)
    if (AnsiCompareText(Items(i)->Name(), name) == 0) return i;
  return -1;
}

// A variable that holds Null looks the same as a missing one here; IndexOf tells them apart.
Variant TfrxVariables::Variables(const String& name) const {
  const Integer at = IndexOf(name);
  return at < 0 ? Null() : Items(at)->Value();
}

void TfrxVariables::SetVariables(const String& name, const Variant& value) {
  const Integer at = IndexOf(name);
  // A new variable goes to the end of the list and so normally falls in the last category;
  // AddVariable places one in a chosen category.
  TfrxVariable* variable = at >= 0 ? Items(at) : Add();
  if (at < 0) variable->SetName(name);
  variable->SetValue(value);
}

namespace {

bool isCategory(const String& name) { return !name.empty() && name[0] == u' '; }

}  // namespace

// The name is given without the blank: "Sales" finds the header " Sales" but not a variable called
// "Sales".
Integer TfrxVariables::categoryIndex(const String& name) const {
  for (Integer i = 0; i < Count(); ++i) {
    const String& entry = Items(i)->Name();
    if (isCategory(entry) && AnsiCompareText(entry.substr(1), name) == 0) return i;
  }
  return -1;
}

// Gives the index just past the category's last entry. For " A", "x", "y", " B" and at = 0 the
// result is 3. An entry with an empty name ends the category as well.
Integer TfrxVariables::categoryEnd(Integer at) const {
  Integer end = at + 1;
  while (end < Count() && !Items(end)->Name().empty() && !isCategory(Items(end)->Name())) ++end;
  return end;
}

void TfrxVariables::GetCategoriesList(TStrings* list, bool clearList) const {
  if (clearList) list->Clear();
  for (Integer i = 0; i < Count(); ++i) {
    const String& name = Items(i)->Name();
    if (isCategory(name)) list->Add(name.substr(1, 255));
  }
}

void TfrxVariables::GetVariablesList(const String& category, TStrings* list) const {
  list->Clear();
  Integer from = 0;
  Integer to = 0;
  // An empty category stands for the entries ahead of the first header. An unknown category
  // returns with the list already cleared.
  if (category.empty()) {
    while (to < Count() && !isCategory(Items(to)->Name())) ++to;
  } else {
    const Integer at = categoryIndex(category);
    if (at < 0) return;
    from = at + 1;
    to = categoryEnd(at);
  }
  for (Integer i = from; i < to; ++i) list->Add(Items(i)->Name());
}

void TfrxVariables::DeleteCategory(const String& name) {
  const Integer at = categoryIndex(name);
  if (at < 0) return;
  // Deleting from the back keeps the remaining indexes valid; the header goes last.
  for (Integer i = categoryEnd(at) - 1; i >= at; --i) Delete(i);
}

// Given a header's name with its blank, this removes the header alone, and its entries pass to the
// category before it.
void TfrxVariables::DeleteVariable(const String& name) {
  const Integer at = IndexOf(name);
  if (at >= 0) Delete(at);
}

void TfrxVariables::AddVariable(const String& category, const String& name, const Variant& value) {
  const Integer at = categoryIndex(category);
  // An unknown category changes nothing, even when the variable exists. With a known one, an
  // existing variable gets the new value but stays where it is, whichever category that is.
  if (at < 0) return;
  const Integer existing = IndexOf(name);
  if (existing >= 0) {
    Items(existing)->SetValue(value);
    return;
  }
  // The end is worked out before the new item exists. In " A", "x", " B", adding to A inserts at
  // index 2, just ahead of " B".
  TfrxVariable* variable = Insert(categoryEnd(at));
  variable->SetName(name);
  variable->SetValue(value);
}

void TfrxVariables::LoadFromXMLItem(TfrxXMLItem* item, bool oldXMLFormat) {
  // A variable's name and value are texts, which every attribute can set: there are no
  // attribute errors to report.
  TfrxVariables loaded;
  // Reading into a separate list keeps the present items until the whole element has been read.
  ReadCollectionItems(item, oldXMLFormat, loaded);
  Assign(&loaded);
}

void TfrxVariables::LoadFromStream(TStream* stream) {
  // The list is replaced, also by nothing when the file holds no variables.
  Clear();
  TfrxXMLDocument document;
  // The list is already empty at this point, so a document that fails to load leaves no variables
  // rather than the earlier ones.
  document.LoadFromStream(stream);
  TfrxXMLItem* root = document.Root();
  if (CompareText(root->Name(), u"variables") == 0) LoadFromXMLItem(root, document.OldVersion());
}

void TfrxVariables::LoadFromFile(const String& fileName) {
  // Other programs may read the file during loading but not write to it.
  TFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(&stream);
}

void TfrxVariables::SaveToXMLItem(TfrxXMLItem* item) {
  WriteCollectionItems(*this, item);
}

void TfrxVariables::SaveToStream(TStream* stream) {
  TfrxXMLDocument document;
  document.SetAutoIndent(true);
  // LoadFromStream accepts only a root of this name, so the two must change together.
  document.Root()->SetName(u"variables");
  SaveToXMLItem(document.Root());
  document.SaveToStream(stream);
}

void TfrxVariables::SaveToFile(const String& fileName) {
  TfrxXMLDocument document;
  document.SetAutoIndent(true);
  document.Root()->SetName(u"variables");
  SaveToXMLItem(document.Root());
  document.SaveToFile(fileName);
}

// ---------------------------------------------------------------------------------------

TfrxArray::TfrxArray() : TCollection(TfrxVariable::StaticClass()) {}

TfrxVariable* TfrxArray::Items(Integer index) const { return static_cast<TfrxVariable*>(TCollection::Items(index)); }

// Keys are compared as text, so the number 1 and the string "1" name the same entry.
Integer TfrxArray::IndexOf(const Variant& name) const {
  const String key = VarToStr(name);
  for (Integer i = 0; i < Count(); ++i)
    if (AnsiCompareText(Items(i)->Name(), key) == 0) return i;
  return -1;
}

Variant TfrxArray::Variables(const Variant& index) const {
  const Integer at = IndexOf(index);
  return at < 0 ? Null() : Items(at)->Value();
}

void TfrxArray::SetVariables(const Variant& index, const Variant& value) {
  const Integer at = IndexOf(index);
  // Add returns the general item type; the constructor's item class makes this cast valid.
  TfrxVariable* variable = at >= 0 ? Items(at) : static_cast<TfrxVariable*>(Add());
  if (at < 0) variable->SetName(VarToStr(index));
  variable->SetValue(value);
}

TfrxVariables& frxGlobalVariables() {
  // Built on the first call, so code that runs during static initialization can already use it;
  // all callers share and change the same list.
  static TfrxVariables variables;
  return variables;
}

}  // namespace velmora::report
