/*
 * Keeps three process-wide lists (object classes, property editors and export filters) and
 * implements the editors that turn a property's value into text and back. Registration fills the
 * lists; GetPropertyEditor then picks the index of the entry whose editor class suits a property.
 * An editor must be given its objects through AddComponent before its value is read or written.
 * GetValue then reads the first object, while SetValue parses the text and hands the result to a
 * typed setter that writes to each object whose property is writable. The lists hold plain
 * pointers to classes, bitmaps and filters, so those must outlive their entries.
 */
#include "report/core/frxDsgnIntf.h"

#include <algorithm>
#include <array>

#include "platform/graphics/FontFaces.h"
#include "platform/rtl/ClassInfo.h"
#include "platform/rtl/Collation.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Strings.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Menus.h"
#include "report/core/frxClass.h"

namespace velmora::report {

using namespace rtl;

namespace {

// Being noreturn, it lets the Items methods go straight on to the element access after the check.
// Index 5 in a list of five gives "List index out of bounds (5)".
[[noreturn]] void raiseIndex(Integer index) {
  throw EListError(u"List index out of bounds (" + IntToStr(index) + u")");
}

}  // namespace

// Each entry is allocated on its own, so the returned reference survives later registrations that
// make the vector grow. It dies when frxUnregisterObject removes the entry.
TfrxObjectItem& TfrxObjectCollection::Items(Integer index) const {
  if (index < 0 || index >= Count()) raiseIndex(index);
  return *items_[static_cast<std::size_t>(index)];
}

// The list is built on the first call, so registration code that runs during static initialisation
// finds it ready whatever the order of the source files. Changes to its contents take no lock.
TfrxObjectCollection& GetObjectCollection() {
  static TfrxObjectCollection collection;
  return collection;
}

// Entries are appended in call order. The same class may be listed again with other flags, for
// instance once with 0 and once with 1, each entry having its own hint and image.
void RegisterObject1(const TClassInfo* classRef, graphics::TBitmap* buttonBmp, const String& buttonHint,
                     const String& categoryName, Word flags, Integer imageIndex, TfrxObjectCategories category) {
  auto& items = GetObjectCollection().items_;
  // A category entry has no class, so it skips the duplicate check, the class registry and the
  // derived category. Registering the same category twice gives two entries.
  if (classRef != nullptr) {
    for (const auto& item : items) {
      if (item->ClassRef == classRef && item->Flags == flags) return;
    }
    RegisterClass(*classRef);
    if (category.Empty()) {
      // The data test must come first: TfrxDataSet and TfrxCustomDatabase both descend from
      // TfrxDialogComponent, so with the tests swapped they would be filed under ctDialog.
      if (classRef->InheritsFrom(u"TfrxDataSet") || classRef->InheritsFrom(u"TfrxCustomDatabase")) {
        category = {ctData};
      } else if (classRef->InheritsFrom(u"TfrxDialogControl") || classRef->InheritsFrom(u"TfrxDialogComponent")) {
        category = {ctDialog};
      } else {
        category = {ctReport};
      }
    }
  }
  auto item = std::make_unique<TfrxObjectItem>();
  item->ClassRef = classRef;
  item->ButtonBmp = buttonBmp;
  item->ButtonImageIndex = imageIndex;
  item->ButtonHint = buttonHint;
  item->CategoryName = categoryName;
  item->Flags = flags;
  item->Category = category;
  items.push_back(std::move(item));
}

void RegisterObject(const TClassInfo* classRef, graphics::TBitmap* buttonBmp, const String& categoryName) {
  RegisterObject1(classRef, buttonBmp, String(), categoryName, 0, -1, {});
}

void RegisterCategory(const String& categoryName, graphics::TBitmap* buttonBmp, Integer imageIndex,
                      const String& buttonHint) {
  RegisterObject1(nullptr, buttonBmp, buttonHint, categoryName, 0, imageIndex, {});
}

// Entries go whatever their flags, and later ones move down, so saved indexes become stale.
// Category entries stay, as their null class never equals the address of a real one. The class
// registry entry made by RegisterClass is not undone here.
void frxUnregisterObject(const TClassInfo& classRef) {
  auto& items = GetObjectCollection().items_;
  std::erase_if(items, [&classRef](const auto& item) { return item->ClassRef == &classRef; });
}

// The reference points into the vector itself, so the next Register, RegisterEventEditor or
// UnRegister can invalidate it; copy what is needed before changing the list.
const TfrxPropertyEditorItem& TfrxPropertyEditorCollection::Items(Integer index) const {
  if (index < 0 || index >= Count()) raiseIndex(index);
  return items_[static_cast<std::size_t>(index)];
}

// No check for duplicates is made. Position matters to GetPropertyEditor: a later entry that names
// a property overrides an earlier one, while a later entry with only a type does not.
void TfrxPropertyEditorCollection::Register(const TTypeInfo* propertyType, const TClassInfo* componentClass,
                                            const TClassInfo& editorClass, const String& propertyName) {
  items_.push_back({propertyType, componentClass, propertyName, &editorClass});
}

// With neither type nor class, the entry can't match in the search of GetPropertyEditor and is
// reached through FEventEditorItem alone. A second call makes the newer entry the event editor.
void TfrxPropertyEditorCollection::RegisterEventEditor(const TClassInfo& editorClass) {
  items_.push_back({nullptr, nullptr, String(), &editorClass});
  FEventEditorItem = Count() - 1;
}

// Erasing shifts the entries, so the remembered event index has to be found anew. With the event
// editor at 5 and the removed class at 1 and 2, the index becomes 3. Removing the event editor's
// own class leaves -1.
void TfrxPropertyEditorCollection::UnRegister(const TClassInfo& editorClass) {
  const TfrxPropertyEditorItem* eventEditor =
      FEventEditorItem >= 0 ? &items_[static_cast<std::size_t>(FEventEditorItem)] : nullptr;
  // The class pointer is taken before the erase because eventEditor points into the vector, whose
  // elements are about to move.
  const TClassInfo* eventClass = eventEditor != nullptr ? eventEditor->EditorClass : nullptr;
  std::erase_if(items_, [&editorClass](const TfrxPropertyEditorItem& item) { return item.EditorClass == &editorClass; });
  FEventEditorItem = -1;
  if (eventClass != nullptr && eventClass != &editorClass) {
    for (Integer i = 0; i < Count(); ++i) {
      const auto& item = items_[static_cast<std::size_t>(i)];
      // The null type tells the event entry from an ordinary entry that happens to use the same
      // editor class.
      if (item.EditorClass == eventClass && item.PropertyType == nullptr) FEventEditorItem = i;
    }
  }
}

// Searches from the newest entry to the oldest. An entry that names the property ends the search
// at once, while a match on type alone is only noted, so a specific entry registered earlier can
// still win.
Integer TfrxPropertyEditorCollection::GetPropertyEditor(const TTypeInfo* propertyType, const TObject* component,
                                                        const String& propertyName) const {
  const String typeName = LowerCase(propertyType->Name);
  // Event types are known by their name alone: TfrxGetValueEvent passes, while a type called
  // TNotifyEvent lacks the prefix and goes through the normal search. The answer is -1 while no
  // event editor is registered.
  if (typeName.starts_with(u"tfrx") && typeName.ends_with(u"event")) return FEventEditorItem;
  // The names are compared as well as the pointers, so two descriptors of the same name count as
  // one type.
  auto sameType = [propertyType](const TfrxPropertyEditorItem& item) {
    return item.PropertyType != nullptr &&
           (item.PropertyType == propertyType || SameText(item.PropertyType->Name, propertyType->Name));
  };
  Integer remembered = -1;
  for (Integer i = Count() - 1; i >= 0; --i) {
    const auto& item = items_[static_cast<std::size_t>(i)];
    if (item.ComponentClass == nullptr && item.PropertyName.empty() && sameType(item)) {
      // Each older match overwrites the newer one, so the earliest registered entry remains: with
      // type-only matches at 7 and 2, the result is 2.
      remembered = i;
    } else if (item.ComponentClass == nullptr && sameType(item) && SameText(item.PropertyName, propertyName)) {
      // The component plays no part here: an entry for a type and a property name applies to any
      // object, even a null one.
      return i;
    } else if (item.ComponentClass != nullptr && component != nullptr &&
               component->InheritsFrom(item.ComponentClass) && SameText(item.PropertyName, propertyName)) {
      // The entry's property type is not compared in this branch, so class and name alone decide.
      // Descendants of the registered class match too.
      return i;
    }
  }
  return remembered;
}

TfrxPropertyEditorCollection& GetPropertyEditorCollection() {
  static TfrxPropertyEditorCollection collection;
  return collection;
}

namespace {

// The position of a name is the stored number, mrNone being 0, mrCancel 2 and mrYesToAll 14.
// Reordering or inserting names would change what GetValue shows and SetValue writes.
constexpr std::array<const char16_t*, 15> kModalResultNames{
    u"mrNone",  u"mrOk",   u"mrCancel",   u"mrAbort",    u"mrRetry", u"mrIgnore",  u"mrYes",     u"mrNo",
    u"mrClose", u"mrHelp", u"mrTryAgain", u"mrContinue", u"mrAll",   u"mrNoToAll", u"mrYesToAll"};

constexpr graphics::TColor kEditorPenColor = 0x808080;
const char16_t* const kNoShortCut = u"(None)";

}  // namespace

TfrxPropertyEditor::TfrxPropertyEditor(TfrxPropertyEditorDesigner* designer) : FDesigner(designer) {}

// The two lists run in parallel: entry i of FPropList describes the property on object i of
// FCompList, and the setters rely on equal lengths. The objects are not owned and must outlive
// their use by the editor.
void TfrxPropertyEditor::AddComponent(TObject* component, const TPropInfo* propInfo) {
  FCompList.push_back(component);
  FPropList.push_back(propInfo);
}

TObject* TfrxPropertyEditor::Component() const { return FCompList.empty() ? nullptr : FCompList.front(); }

TObject* TfrxPropertyEditor::frComponent() const {
  TObject* first = Component();
  return first != nullptr && first->InheritsFrom(&TfrxComponent::StaticClass()) ? first : nullptr;
}

const TPropInfo* TfrxPropertyEditor::PropInfo() const { return FPropList.empty() ? nullptr : FPropList.front(); }

// GetValues is virtual, so the derived class supplies the list to step through. With three values,
// index 0 leads to 1, while index 2 and a current value missing from the list both lead to 0.
bool TfrxPropertyEditor::Edit() {
  GetValues();
  if (FValues.Count() == 0) return false;
  Integer index = FValues.IndexOf(GetValue());
  index = index < 0 || index == FValues.Count() - 1 ? 0 : index + 1;
  SetValue(FValues.Strings(index));
  return true;
}

TfrxPropertyAttributes TfrxPropertyEditor::GetAttributes() { return {paMultiSelect}; }

String TfrxPropertyEditor::GetName() { return PropInfo() != nullptr ? PropInfo()->Name() : String(); }

Integer TfrxPropertyEditor::GetExtraLBSize() { return FItemHeight + 2; }

String TfrxPropertyEditor::GetValue() { return u"(Unknown)"; }

// Overrides call this first and then add their texts; without it, repeated calls would pile up
// duplicates. GetAttributes is virtual, so the derived class decides on sorting before the first
// text is added.
void TfrxPropertyEditor::GetValues() {
  FValues.Clear();
  FValues.SetSorted(GetAttributes().Contains(paSortList));
}

void TfrxPropertyEditor::SetValue(const String&) {}

// Text starts at ItemHeight + 4 to leave a square on the left for a sample drawn by a descendant.
// The pen is left grey for that sample's outline.
void TfrxPropertyEditor::OnDrawLBItem(graphics::TCanvas* canvas, Integer index, const graphics::TRect& rect) {
  canvas->FillRect(rect);
  canvas->TextOut(rect.Left + FItemHeight + 4, rect.Top + 1, FValues.Strings(index));
  canvas->Pen().SetColor(kEditorPenColor);
}

void TfrxPropertyEditor::OnDrawItem(graphics::TCanvas* canvas, const graphics::TRect& rect) {
  canvas->TextOut(rect.Left + FItemHeight - 2, rect.Top, GetValue());
  canvas->Pen().SetColor(kEditorPenColor);
}

// This getter and the three below take the first object without a check, so at least one
// AddComponent call must come before them.
Int64 TfrxPropertyEditor::GetOrdValue() const { return GetOrdProp(*FCompList.front(), *FPropList.front()); }

Extended TfrxPropertyEditor::GetFloatValue() const { return GetFloatProp(*FCompList.front(), *FPropList.front()); }

String TfrxPropertyEditor::GetStrValue() const { return GetStrProp(*FCompList.front(), *FPropList.front()); }

TObject* TfrxPropertyEditor::GetObjectValue() const { return GetObjectProp(*FCompList.front(), *FPropList.front()); }

// Inspector updates are held during the writes and released just before the last, so that one
// write can still refresh the inspector. For three objects the order is disable, write, write,
// enable, write.
void TfrxPropertyEditor::SetOrdValue(Int64 value) {
  // An empty selection must not disable updates, because the matching enable call sits inside the
  // loop and would never run.
  const bool holdInspector = FDesigner != nullptr && !FCompList.empty();
  if (holdInspector) FDesigner->DisableInspectorUpdate();
  for (std::size_t i = 0; i < FCompList.size(); ++i) {
    if (holdInspector && i + 1 == FCompList.size()) FDesigner->EnableInspectorUpdate();
    if (!FPropList[i]->IsReadOnly()) SetOrdProp(*FCompList[i], *FPropList[i], value);
  }
}

// Unlike SetOrdValue, this setter and the two below do not hold inspector updates. Read-only
// properties are skipped object by object, so a mixed selection is changed in part.
void TfrxPropertyEditor::SetFloatValue(Extended value) {
  for (std::size_t i = 0; i < FCompList.size(); ++i) {
    if (!FPropList[i]->IsReadOnly()) SetFloatProp(*FCompList[i], *FPropList[i], value);
  }
}

void TfrxPropertyEditor::SetStrValue(const String& value) {
  for (std::size_t i = 0; i < FCompList.size(); ++i) {
    if (!FPropList[i]->IsReadOnly()) SetStrProp(*FCompList[i], *FPropList[i], value);
  }
}

void TfrxPropertyEditor::SetObjectValue(TObject* value) {
  for (std::size_t i = 0; i < FCompList.size(); ++i) {
    if (!FPropList[i]->IsReadOnly()) SetObjectProp(*FCompList[i], *FPropList[i], value);
  }
}

String TfrxIntegerProperty::GetValue() { return IntToStr(GetOrdValue()); }

// The text is converted before any object is touched, so a text that raises an error leaves the
// whole selection unchanged.
void TfrxIntegerProperty::SetValue(const String& value) { SetOrdValue(StrToInt64(value)); }

String TfrxStringProperty::GetValue() { return GetStrValue(); }

void TfrxStringProperty::SetValue(const String& value) { SetStrValue(value); }

TfrxPropertyAttributes TfrxClassProperty::GetAttributes() { return {paMultiSelect, paSubProperties, paReadOnly}; }

String TfrxClassProperty::GetValue() { return u"(" + PropInfo()->PropType()->Name + u")"; }

TfrxPropertyAttributes TfrxColorProperty::GetAttributes() { return {paValueList, paMultiSelect, paOwnerDraw}; }

// Cancelling the dialog returns false and writes nothing.
bool TfrxColorProperty::Edit() {
  ui::TColorDialog dialog(nullptr);
  dialog.SetColor(static_cast<graphics::TColor>(GetOrdValue()));
  if (!dialog.Execute()) return false;
  SetOrdValue(dialog.Color());
  return true;
}

String TfrxColorProperty::GetValue() { return graphics::ColorToString(static_cast<graphics::TColor>(GetOrdValue())); }

void TfrxColorProperty::GetValues() {
  TfrxPropertyEditor::GetValues();
  graphics::GetColorValues([this](const String& name) { AddValue(name); });
}

// A colour name is tried first, then a number. A text that is neither raises from StrToInt before
// anything is written.
void TfrxColorProperty::SetValue(const String& value) {
  graphics::TColor color = 0;
  SetOrdValue(graphics::IdentToColor(value, color) ? color : StrToInt(value));
}

// The base must run first: it fills the background with the canvas's current brush, which is then
// changed to the sample's colour. With an item height of 16, the sample spans 2 to 14 from the
// left and the text starts at 20.
void TfrxColorProperty::OnDrawLBItem(graphics::TCanvas* canvas, Integer index, const graphics::TRect& rect) {
  TfrxPropertyEditor::OnDrawLBItem(canvas, index, rect);
  graphics::TColor color = graphics::clNone;
  graphics::IdentToColor(Values().Strings(index), color);
  canvas->Brush().SetColor(color);
  canvas->Rectangle(rect.Left + 2, rect.Top + 2, rect.Left + ItemHeight() - 2, rect.Bottom - 2);
}

// The sample's width follows the row's height, while the text offset follows ItemHeight. With both
// at 16, the sample spans 0 to 11 and the text starts at 14.
void TfrxColorProperty::OnDrawItem(graphics::TCanvas* canvas, const graphics::TRect& rect) {
  TfrxPropertyEditor::OnDrawItem(canvas, rect);
  canvas->Brush().SetColor(static_cast<graphics::TColor>(GetOrdValue()));
  canvas->Rectangle(rect.Left, rect.Top + 1, rect.Left + rect.Height() - 5, rect.Bottom - 4);
}

TfrxPropertyAttributes TfrxFontProperty::GetAttributes() {
  return {paDialog, paMultiSelect, paSubProperties, paReadOnly};
}

bool TfrxFontProperty::Edit() {
  ui::TFontDialog dialog(nullptr);
  // A null value or one that is not a TFont leaves the dialog on its own initial font.
  if (auto* font = dynamic_cast<graphics::TFont*>(GetObjectValue())) dialog.SetFont(font);
  if (!dialog.Execute()) return false;
  SetObjectValue(dialog.Font());
  return true;
}

TfrxPropertyAttributes TfrxFontNameProperty::GetAttributes() { return {paValueList, paSortList, paMultiSelect}; }

void TfrxFontNameProperty::GetValues() {
  TfrxPropertyEditor::GetValues();
  for (const String& family : graphics::InstalledFontFamilies()) AddValue(family);
}

TfrxPropertyAttributes TfrxFontCharsetProperty::GetAttributes() { return {paValueList, paSortList, paMultiSelect}; }

// A charset without a name is shown as its number, which SetValue accepts back.
String TfrxFontCharsetProperty::GetValue() {
  const auto charset = static_cast<Integer>(GetOrdValue());
  String ident;
  return graphics::CharsetToIdent(charset, ident) ? ident : IntToStr(charset);
}

void TfrxFontCharsetProperty::GetValues() {
  TfrxPropertyEditor::GetValues();
  graphics::GetCharsetValues([this](const String& name) { AddValue(name); });
}

void TfrxFontCharsetProperty::SetValue(const String& value) {
  Integer charset = 0;
  SetOrdValue(graphics::IdentToCharset(value, charset) ? charset : StrToInt(value));
}

TfrxPropertyAttributes TfrxModalResultProperty::GetAttributes() { return {paValueList, paMultiSelect}; }

String TfrxModalResultProperty::GetValue() {
  const Int64 value = GetOrdValue();
  if (value >= 0 && value < static_cast<Int64>(kModalResultNames.size())) {
    return kModalResultNames[static_cast<std::size_t>(value)];
  }
  return IntToStr(value);
}

// The attributes lack paSortList, so the list keeps numeric order and Edit steps from one result
// to the next higher one, going from mrYesToAll back to mrNone.
void TfrxModalResultProperty::GetValues() {
  TfrxPropertyEditor::GetValues();
  for (const char16_t* name : kModalResultNames) AddValue(name);
}

void TfrxModalResultProperty::SetValue(const String& value) {
  for (std::size_t i = 0; i < kModalResultNames.size(); ++i) {
    if (SameText(value, kModalResultNames[i])) {
      SetOrdValue(static_cast<Int64>(i));
      return;
    }
  }
  // Results beyond the named ones can be typed as numbers, such as 100. An empty text is replaced
  // by "0" because StrToInt would reject it.
  SetOrdValue(StrToInt(value.empty() ? String(u"0") : value));
}

TfrxPropertyAttributes TfrxShortCutProperty::GetAttributes() { return {paValueList, paMultiSelect}; }

String TfrxShortCutProperty::GetValue() {
  const auto shortCut = static_cast<ui::TShortCut>(GetOrdValue());
  return shortCut == 0 ? String(kNoShortCut) : ui::ShortCutToText(shortCut);
}

// The count is 26 letters with Ctrl, 26 with Ctrl+Shift, 12 function keys under 4 shift states
// (48), 6 for Insert and Delete, and 2 for Backspace: 108 after "(None)". The list is unsorted, so
// this is also the order in which Edit steps.
void TfrxShortCutProperty::GetValues() {
  TfrxPropertyEditor::GetValues();
  AddValue(kNoShortCut);
  auto add = [this](Word key, TShiftState shift) { AddValue(ui::ShortCutToText(ui::ShortCut(key, shift))); };
  // Virtual key codes of letters equal their upper-case character codes, so the characters can
  // serve as keys.
  for (Word key = u'A'; key <= u'Z'; ++key) add(key, {ssCtrl});
  for (Word key = u'A'; key <= u'Z'; ++key) add(key, {ssCtrl, ssShift});
  for (const TShiftState shift : {TShiftState{}, TShiftState{ssCtrl}, TShiftState{ssShift}, TShiftState{ssShift, ssCtrl}}) {
    for (Word key = ui::VK_F1; key <= ui::VK_F12; ++key) add(key, shift);
  }
  for (const Word key : {ui::VK_INSERT, ui::VK_DELETE}) {
    add(key, {});
    add(key, {ssShift});
    add(key, {ssCtrl});
  }
  add(ui::VK_BACK, {ssAlt});
  add(ui::VK_BACK, {ssShift, ssAlt});
}

void TfrxShortCutProperty::SetValue(const String& value) {
  // "(None)" and empty text must be handled before parsing, since a result of 0 from
  // TextToShortCut is treated below as an error.
  if (value.empty() || SameText(value, kNoShortCut)) {
    SetOrdValue(0);
    return;
  }
  const ui::TShortCut shortCut = ui::TextToShortCut(value);
  if (shortCut == 0) throw EConvertError(u"'" + value + u"' is not a valid shortcut");
  SetOrdValue(shortCut);
}

TfrxPropertyAttributes TfrxCursorProperty::GetAttributes() { return {paValueList, paSortList, paMultiSelect}; }

String TfrxCursorProperty::GetValue() { return ui::CursorToString(static_cast<ui::TCursor>(GetOrdValue())); }

void TfrxCursorProperty::GetValues() {
  TfrxPropertyEditor::GetValues();
  ui::GetCursorValues([this](const String& name) { AddValue(name); });
}

void TfrxCursorProperty::SetValue(const String& value) { SetOrdValue(ui::StringToCursor(value)); }

// Zero stands for "no date", so it is shown as empty text, and SetValue turns empty text back into
// 0.
String TfrxDateTimeProperty::GetValue() {
  const Extended value = GetFloatValue();
  return value == 0 ? String() : DateTimeToStr(static_cast<TDateTime>(value));
}

void TfrxDateTimeProperty::SetValue(const String& value) { SetFloatValue(value.empty() ? 0 : StrToDateTime(value)); }

String TfrxDateProperty::GetValue() {
  const Extended value = GetFloatValue();
  return value == 0 ? String() : DateToStr(static_cast<TDateTime>(value));
}

// The whole stored value is replaced by what StrToDate returns; nothing of the former value is
// merged in.
void TfrxDateProperty::SetValue(const String& value) { SetFloatValue(value.empty() ? 0 : StrToDate(value)); }

// Midnight is a time value of 0, so it is shown as empty text too.
String TfrxTimeProperty::GetValue() {
  const Extended value = GetFloatValue();
  return value == 0 ? String() : TimeToStr(static_cast<TDateTime>(value));
}

void TfrxTimeProperty::SetValue(const String& value) { SetFloatValue(value.empty() ? 0 : StrToTime(value)); }

// These properties are stored as plain Integer, Word or SmallInt. Descriptors with names of their
// own let GetPropertyEditor, which compares type names, give a colour another editor than an
// ordinary number.
const TTypeInfo* TypeInfoTColor() { return AliasType(u"TColor", TypeInfoOf<Integer>()); }
const TTypeInfo* TypeInfoTModalResult() { return AliasType(u"TModalResult", TypeInfoOf<Integer>()); }
const TTypeInfo* TypeInfoTShortCut() { return AliasType(u"TShortCut", TypeInfoOf<Word>()); }
const TTypeInfo* TypeInfoTCursor() { return AliasType(u"TCursor", TypeInfoOf<SmallInt>()); }

// Meant to run once, as Register would append the entries again. In an empty list the entries take
// indexes 0 to 10.
void RegisterPropertyEditors() {
  auto& editors = GetPropertyEditorCollection();
  editors.Register(TypeInfoTComponentName(), nullptr, TfrxNameProperty::StaticClass(), u"Name");
  editors.Register(TypeInfoTColor(), nullptr, TfrxColorProperty::StaticClass());
  editors.Register(TypeInfoOf<graphics::TFont*>(), nullptr, TfrxFontProperty::StaticClass());
  // Both font entries name a class and a property, so they apply to the Name and Charset of a
  // TFont and its descendants. Other String and Integer properties get no editor from them.
  editors.Register(TypeInfoOf<String>(), &graphics::TFont::StaticClass(), TfrxFontNameProperty::StaticClass(), u"Name");
  editors.Register(TypeInfoOf<Integer>(), &graphics::TFont::StaticClass(), TfrxFontCharsetProperty::StaticClass(),
                   u"Charset");
  editors.Register(TypeInfoTModalResult(), nullptr, TfrxModalResultProperty::StaticClass());
  editors.Register(TypeInfoTShortCut(), nullptr, TfrxShortCutProperty::StaticClass());
  editors.Register(TypeInfoTCursor(), nullptr, TfrxCursorProperty::StaticClass());
  editors.Register(TypeInfoTDateTime(), nullptr, TfrxDateTimeProperty::StaticClass());
  editors.Register(TypeInfoTDate(), nullptr, TfrxDateProperty::StaticClass());
  editors.Register(TypeInfoTTime(), nullptr, TfrxTimeProperty::StaticClass());
}

TfrxCustomExportFilter* TfrxExportFilterCollection::Items(Integer index) const {
  if (index < 0 || index >= Count()) raiseIndex(index);
  return items_[static_cast<std::size_t>(index)];
}

// Filters keep the order of registration, and a repeated one keeps its first place.
void TfrxExportFilterCollection::Register(TfrxCustomExportFilter* filter) {
  if (filter == nullptr || std::find(items_.begin(), items_.end(), filter) != items_.end()) return;
  items_.push_back(filter);
}

// Drops the pointer without freeing the filter; an unknown filter changes nothing. A filter has to
// be taken out before it is destroyed, or Items would hand out a dangling pointer. Later filters
// move down one index.
void TfrxExportFilterCollection::Unregister(TfrxCustomExportFilter* filter) { std::erase(items_, filter); }

TfrxExportFilterCollection& GetExportFilterCollection() {
  static TfrxExportFilterCollection collection;
  return collection;
}

}  // namespace velmora::report
