/*
 * Keeps a sheet of named styles, each with its own font, frame and fill, and moves it to and from
 * XML. Memos refer to a style by name, so lookups ignore case and renaming refuses duplicates.
 * Loading from a file passes through the stream to the XML item, where the sheet is replaced and
 * then applied to the report's memos. Saving to a file or a stream shares one routine that fills
 * the XML root.
 */
#include "report/core/frxClassStyles.h"

#include "platform/rtl/ClassInfo.h"
#include "platform/rtl/Collation.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"
#include "report/core/frxClass.h"
#include "report/core/frxClassInternal.h"
#include "report/core/frxClassMemo.h"
#include "report/core/frxRes.h"
#include "report/core/frxXML.h"
#include "report/core/frxXMLSerializer.h"

namespace velmora::report {

using namespace rtl;
using graphics::TFont;

TfrxStyleItem::TfrxStyleItem(TCollection* collection)
    : TfrxCollectionItem(collection),
      FFont(std::make_unique<TFont>()),
      FFrame(std::make_unique<TfrxFrame>()),
      FFill(std::make_unique<TfrxBrushFill>()) {
  FFont->SetName(u"Arial");
  FFont->SetSize(10);
  FFont->SetCharset(graphics::DEFAULT_CHARSET);
  FFont->SetPixelsPerInch(96);
}

TfrxStyleItem::~TfrxStyleItem() = default;

void TfrxStyleItem::DefinePublished(TPublishedTable& table) {
  VELMORA_PROPERTY(table, TfrxStyleItem, Name);
  // Color is read from and written to the fill object, which is stored as Fill, so storing it here
  // too would duplicate it.
  VELMORA_PROPERTY(table, TfrxStyleItem, Color).Type(detail::colorType()).Stored(false);
  VELMORA_PROPERTY(table, TfrxStyleItem, Font);
  VELMORA_PROPERTY(table, TfrxStyleItem, Frame);
  VELMORA_PROPERTY(table, TfrxStyleItem, ApplyFont).Default(true);
  VELMORA_PROPERTY(table, TfrxStyleItem, ApplyFill).Default(true);
  VELMORA_PROPERTY(table, TfrxStyleItem, ApplyFrame).Default(true);
  VELMORA_PROPERTY(table, TfrxStyleItem, FillType).Default(ftBrush);
  VELMORA_PROPERTY(table, TfrxStyleItem, Fill);
}

// The name is set directly, past the duplicate check in SetName. Font, frame and fill are copied
// into this item's own objects, so the two styles share nothing afterwards. A source of another
// class goes to the inherited method.
void TfrxStyleItem::Assign(TPersistent* source) {
  auto* other = dynamic_cast<TfrxStyleItem*>(source);
  if (other == nullptr) return TfrxCollectionItem::Assign(source);
  // The sheet being copied into may still hold the name; the copy replaces it as a whole.
  FName = other->FName;
  SetFill(other->FFill.get());
  FFont->Assign(other->FFont.get());
  FFrame->Assign(other->FFrame.get());
  FApplyFont = other->FApplyFont;
  FApplyFill = other->FApplyFill;
  FApplyFrame = other->FApplyFrame;
  SetIsInherited(other->IsInherited());
}

String TfrxStyleItem::GetInheritedName() const {
  return FName.empty() ? TfrxCollectionItem::GetInheritedName() : FName;
}

// The comparison ignores case, so "Title" clashes with "TITLE", and an empty name clashes with
// another unnamed style. On a clash the exception leaves the old name in place. An item outside a
// collection takes any name.
void TfrxStyleItem::SetName(const String& value) {
  if (TCollection* sheet = Collection()) {
    for (int i = 0; i < sheet->Count(); ++i) {
      auto* other = static_cast<TfrxStyleItem*>(sheet->Items(i));
      if (other != this && AnsiCompareText(other->FName, value) == 0) {
        throw Exception(GetResources().Get(u"clDupName"));
      }
    }
  }
  FName = value;
}

// Takes the lowest free number: with Style1 and Style3 present the result is Style2. The name can
// be set directly because Find has just shown it to be free.
void TfrxStyleItem::CreateUniqueName() {
  auto* sheet = dynamic_cast<TfrxStyles*>(Collection());
  for (Integer n = 1;; ++n) {
    const String name = u"Style" + IntToStr(n);
    if (sheet == nullptr || sheet->Find(name) == nullptr) {
      FName = name;
      return;
    }
  }
}

TColor TfrxStyleItem::Color() const {
  if (auto* brush = dynamic_cast<TfrxBrushFill*>(FFill.get())) return brush->BackColor();
  if (auto* gradient = dynamic_cast<TfrxGradientFill*>(FFill.get())) return gradient->GetColor();
  return graphics::clNone;
}

// Only a brush fill takes the colour; with another fill the call changes nothing.
void TfrxStyleItem::SetColor(TColor value) {
  if (auto* brush = dynamic_cast<TfrxBrushFill*>(FFill.get())) brush->SetBackColor(value);
}

// A change of type replaces the fill object, so its settings are lost and pointers to the old one
// become invalid. The same type keeps the object.
void TfrxStyleItem::SetFillType(TfrxFillType value) {
  if (FillType() != value) FFill = CreateFillOfType(value);
}

// The type is matched first so that Assign copies between two fills of the same type.
void TfrxStyleItem::SetFill(TfrxCustomFill* value) {
  SetFillType(FillTypeOf(value));
  FFill->Assign(value);
}

// ---------------------------------------------------------------------------------------

TfrxStyles::TfrxStyles(TfrxReport* report) : TfrxCollection(TfrxStyleItem::StaticClass()), FReport(report) {}

TfrxStyleItem* TfrxStyles::Add() { return static_cast<TfrxStyleItem*>(TfrxCollection::Add()); }

TfrxStyleItem* TfrxStyles::Items(Integer index) const { return static_cast<TfrxStyleItem*>(TCollection::Items(index)); }

TfrxStyleItem* TfrxStyles::Find(const String& name) const {
  // A memo without a style names none: a style left without a name (a duplicate refused on
  // load, an item without one) must not be taken for it.
  if (name.empty()) return nullptr;
  for (Integer i = 0; i < Count(); ++i)
    if (AnsiCompareText(Items(i)->Name(), name) == 0) return Items(i);
  return nullptr;
}

// The names come in sheet order, and an unnamed style adds an empty entry.
void TfrxStyles::GetList(TStrings* list) const {
  list->Clear();
  for (Integer i = 0; i < Count(); ++i) list->Add(Items(i)->Name());
}

// Sets the style of each memo again, even when its name is unchanged, and empties names the sheet
// no longer has. A sheet without a report has no memos to visit and returns at once.
void TfrxStyles::Apply() {
  if (FReport == nullptr) return;
  TList& all = FReport->AllObjects();
  for (Integer i = 0; i < all.Count(); ++i) {
    auto* memo = dynamic_cast<TfrxCustomMemoView*>(static_cast<TObject*>(all.Items(i)));
    if (memo == nullptr) continue;
    const String name = memo->Style();
    memo->SetStyle(Find(name) != nullptr ? name : String());
  }
}

void TfrxStyles::LoadFromXMLItem(TfrxXMLItem* item, bool oldXMLFormat) {
  // Items are read into a separate sheet, and this one is replaced only when reading has finished.
  // Any errors are thrown at the very end, after Assign and Apply have run.
  TfrxStyles loaded;
  const String errors = ReadCollectionItems(item, oldXMLFormat, loaded);
  Assign(&loaded);
  FName = item->Prop(u"Name");
  Apply();
  // The styles that could be read are kept; what could not is said, not dropped unseen.
  if (!errors.empty()) throw Exception(TrimRight(errors));
}

void TfrxStyles::LoadFromStream(TStream* stream) {
  // The sheet is replaced, also by nothing when the file holds no sheet.
  Clear();
  FName.clear();
  TfrxXMLDocument document;
  document.LoadFromStream(stream);
  TfrxXMLItem* root = document.Root();
  // The root name is compared without regard to case. With another root the sheet stays empty, as
  // cleared above.
  if (CompareText(root->Name(), u"style") == 0) LoadFromXMLItem(root, document.OldVersion());
}

void TfrxStyles::LoadFromFile(const String& fileName) {
  // Other programs may read the file during loading but not write to it.
  TFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(&stream);
}

void TfrxStyles::SaveToXMLItem(TfrxXMLItem* item) {
  // LoadFromStream looks for this root name and LoadFromXMLItem for the Name property, so both
  // must change together with them.
  item->SetName(u"style");
  item->SetProp(u"Name", FName);
  WriteCollectionItems(*this, item);
}

void TfrxStyles::SaveToStream(TStream* stream) {
  TfrxXMLDocument document;
  document.SetAutoIndent(true);
  SaveToXMLItem(document.Root());
  document.SaveToStream(stream);
}

// Builds its own document instead of going through SaveToStream, so a change to the format
// settings has to be made in both.
void TfrxStyles::SaveToFile(const String& fileName) {
  TfrxXMLDocument document;
  document.SetAutoIndent(true);
  SaveToXMLItem(document.Root());
  document.SaveToFile(fileName);
}

// Registration lets the classes be found by name when stored data is read back.
void RegisterStyleClasses() { RegisterClasses({&TfrxStyleItem::StaticClass(), &TfrxStyles::StaticClass()}); }

}  // namespace velmora::report
