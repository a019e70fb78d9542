#pragma once
// Style sheets: a report's named list of styles, each a font, a frame and a fill with flags
// saying which of the three a text object takes over. A text object names its style in its
// Style property; applying the sheet sets that property again, and the text object's own
// setter copies what the style allows (TfrxCustomMemoView::ApplyStyle). The sheet is kept
// with the report ("Styles" in report XML, "Style" in form descriptions) and in files of its
// own (root "style").

#include <memory>

#include "platform/graphics/Graphics.h"
#include "report/core/frxClassFrames.h"
#include "report/core/frxCollections.h"

namespace velmora::rtl {
class TStream;
class TStrings;
}  // namespace velmora::rtl

namespace velmora::report {

class TfrxReport;
class TfrxView;
class TfrxXMLItem;

class TfrxStyleItem : public TfrxCollectionItem {
  VELMORA_CLASS(TfrxStyleItem, TfrxCollectionItem)

 public:
  // Arial 10 in the default character set at 96 pixels per inch, a new frame, a brush fill
  // and all three flags set.
  explicit TfrxStyleItem(rtl::TCollection* collection);
  ~TfrxStyleItem() override;
  static void DefinePublished(rtl::TPublishedTable& table);
  // Name, fill kind and fill, font, frame, the three flags and the inherited flag.
  void Assign(rtl::TPersistent* source) override;
  // The name, or the unique name while the name is empty.
  String GetInheritedName() const override;
  // "Style" + the smallest n >= 1 no style of the sheet is named.
  void CreateUniqueName();

  const String& Name() const { return FName; }
  // A name another style of the sheet has (ignoring case) raises Exception "Duplicate
  // name" and the old name stays.
  void SetName(const String& value);
  // The brush fill's background, a gradient's middle colour, otherwise clNone; setting
  // changes a brush fill only.
  TColor Color() const;
  void SetColor(TColor value);
  graphics::TFont* Font() const { return FFont.get(); }
  void SetFont(graphics::TFont* value) { FFont->Assign(value); }
  TfrxFrame* Frame() const { return FFrame.get(); }
  void SetFrame(TfrxFrame* value) { FFrame->Assign(value); }
  bool ApplyFont() const { return FApplyFont; }
  void SetApplyFont(bool value) { FApplyFont = value; }
  bool ApplyFill() const { return FApplyFill; }
  void SetApplyFill(bool value) { FApplyFill = value; }
  bool ApplyFrame() const { return FApplyFrame; }
  void SetApplyFrame(bool value) { FApplyFrame = value; }
  TfrxFillType FillType() const { return FillTypeOf(FFill.get()); }
  // Another kind replaces the fill by a new one of that kind.
  void SetFillType(TfrxFillType value);
  TfrxCustomFill* Fill() const { return FFill.get(); }
  // Takes the given fill's kind first, then copies it.
  void SetFill(TfrxCustomFill* value);

 private:
  String FName;
  std::unique_ptr<graphics::TFont> FFont;
  std::unique_ptr<TfrxFrame> FFrame;
  bool FApplyFont = true;
  bool FApplyFill = true;
  bool FApplyFrame = true;
  std::unique_ptr<TfrxCustomFill> FFill;
};

class TfrxStyles : public TfrxCollection {
  VELMORA_CLASS(TfrxStyles, TfrxCollection)

 public:
  // report: the report whose views Apply reaches; may be nullptr.
  explicit TfrxStyles(TfrxReport* report = nullptr);

  TfrxStyleItem* Add();
  TfrxStyleItem* Items(Integer index) const;
  // The first style of that name ignoring case; nullptr when none.
  TfrxStyleItem* Find(const String& name) const;
  // Clears the list, then the style names in order.
  void GetList(rtl::TStrings* list) const;
  // Every view of the report that names a style gets its style again: the same name when
  // the sheet has it, else none. Nothing without a report.
  void Apply();

  // Loading replaces the sheet: a document that cannot be read whole, or is not a style
  // document, leaves it empty (a file that cannot be opened changes nothing). Values that
  // cannot be set are raised together once every style that could be read is in; whatever
  // loads is applied at once.
  void LoadFromFile(const String& fileName);
  void LoadFromStream(rtl::TStream* stream);
  void LoadFromXMLItem(TfrxXMLItem* item, bool oldXMLFormat = false);
  // Replaces the file only when all of it was written.
  void SaveToFile(const String& fileName);
  void SaveToStream(rtl::TStream* stream);
  void SaveToXMLItem(TfrxXMLItem* item);

  const String& Name() const { return FName; }
  void SetName(const String& value) { FName = value; }
  TfrxReport* Report() const { return FReport; }

 private:
  String FName;
  TfrxReport* FReport;
};

// Registers TfrxStyleItem with the class registry, for form descriptions.
void RegisterStyleClasses();

}  // namespace velmora::report
