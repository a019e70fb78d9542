#pragma once
// Views: the printable rectangles of a report with a frame, a fill, a hyperlink, a data
// binding and visibility rules, drawn in three steps (device rectangle, background,
// frame); stretchable views; the highlight and display-format records memos keep.
// Included at the end of frxClass.h.

#include <memory>

#include "platform/graphics/Graphics.h"
#include "platform/graphics/Metafile.h"
#include "report/core/frxClass.h"
#include "report/core/frxClassFrames.h"
#include "report/core/frxClassPostProcessor.h"
#include "report/core/frxCollections.h"

namespace velmora::report {

class TVectorCanvas;

enum TfrxShiftMode { smDontShift, smAlways, smWhenOverlapped };
VELMORA_ENUM_TYPE(TfrxShiftMode, smDontShift, smAlways, smWhenOverlapped)

enum TfrxVisibilityType { vsPreview, vsExport, vsPrint };
VELMORA_ENUM_TYPE(TfrxVisibilityType, vsPreview, vsExport, vsPrint)
using TfrxVisibilityTypes = rtl::EnumSet<TfrxVisibilityType, vsPrint>;

enum TfrxStretchMode { smDontStretch, smActualHeight, smMaxHeight };
VELMORA_ENUM_TYPE(TfrxStretchMode, smDontStretch, smActualHeight, smMaxHeight)

// The mouse cursor over a view in the preview, by number.
using TCursor = Integer;

// A component's binding to a report dataset, by object and by user name. The owner
// forwards its removal notifications through Forget.
class TfrxDataSetLink {
 public:
  explicit TfrxDataSetLink(TfrxComponent& owner) : owner_(owner) {}
  TfrxDataSet* DataSet() const { return dataSet_; }
  // Binds the dataset and takes its user name (empty for nullptr).
  void SetDataSet(TfrxDataSet* value);
  // The bound dataset's user name, else the stored name.
  String DataSetName() const;
  // Stores the name and binds the dataset of that name for the owner's report.
  void SetDataSetName(const String& value);
  void Forget(rtl::TComponent* component);

 private:
  void bind(TfrxDataSet* value);

  TfrxComponent& owner_;
  TfrxDataSet* dataSet_ = nullptr;
  String name_;
};

class TfrxView : public TfrxReportComponent {
  VELMORA_CLASS(TfrxView, TfrxReportComponent)

 public:
  explicit TfrxView(rtl::TComponent* owner);
  ~TfrxView() override;
  static void DefinePublished(rtl::TPublishedTable& table);

  // Device rectangle, background, frame.
  void Draw(TCanvas& canvas, Extended scaleX, Extended scaleY, Extended offsetX, Extended offsetY) override;
  virtual void BeginDraw(TCanvas& canvas, Extended scaleX, Extended scaleY, Extended offsetX, Extended offsetY);
  virtual void DrawBackground();
  virtual void DrawFrame();
  virtual void DrawClipped(TCanvas& canvas, Extended scaleX, Extended scaleY, Extended offsetX, Extended offsetY) {
    Draw(canvas, scaleX, scaleY, offsetX, offsetY);
  }
  // Black corner marks while designing, unless the frame has all four sides or the view
  // sits on a data page.
  virtual void DrawDesignMarks();
  // The device rectangle inset by one pixel, hatched in light blue; outlined with a dashed
  // red line instead while the component is in the framework's design state.
  void DrawHighlight(TCanvas& canvas, Extended scaleX, Extended scaleY, Extended offsetX, Extended offsetY,
                     TColor hlColor = graphics::clNone) override;
  virtual bool IsEMFExportable() { return FAllowVectorExport; }
  // The view as a display list of rnd(Width * sx) x rnd(Height * sy) pixels (at least
  // 1 x 1), sx and sy the screen's scale; the caller owns it.
  virtual std::unique_ptr<graphics::TMetafile> GetVectorGraphic(bool drawFill = false);
  // The text outputs of drawing the view once; the caller owns the result.
  virtual std::unique_ptr<TVectorCanvas> GetVectorCanvas();
  virtual void GetScaleFactor(Extended&, Extended&) {}
  virtual Extended ExportExpance() { return 0; }
  // Parallel one-pixel lines with the canvas's current pen.
  void DrawThickLine(Integer x, Integer y, Integer x1, Integer y1, Integer width);

  // Besides the bounds, TagStr and Hyperlink.Value are saved and put back.
  void BeforePrint() override;
  // Makes the view the report's "Self", expands TagStr's bracket expressions and fills
  // Hyperlink.Value from its own brackets and from Hyperlink.Expression.
  void GetData() override;
  void AfterPrint() override;
  // Every "[expression]" replaced by the report's value of it, as text; the scan goes on
  // after each inserted value, so values are never expanded again.
  void ExpandBracketExpressions(String& text);
  // Base difference, then Align, frame, Cursor, Visibility, TagStr, FillType, the fill
  // ("Fill.") and the hyperlink ("Hyperlink.").
  String Diff(TfrxComponent* component) override;
  bool IsAcceptAsChild(TfrxComponent*) override { return true; }
  TfrxAlign AlignInParent() const override { return FAlign; }

  TfrxAlign Align() const { return FAlign; }
  void SetAlign(TfrxAlign value) { FAlign = value; }
  TCursor Cursor() const { return FCursor; }
  void SetCursor(TCursor value) { FCursor = value; }
  const String& DataField() const { return FDataField; }
  void SetDataField(const String& value) { FDataField = value; }
  TfrxDataSet* DataSet() const { return FDataSet.DataSet(); }
  void SetDataSet(TfrxDataSet* value) { FDataSet.SetDataSet(value); }
  String DataSetName() const { return FDataSet.DataSetName(); }
  void SetDataSetName(const String& value) { FDataSet.SetDataSetName(value); }
  bool IsDataField() const { return DataSet() != nullptr && !FDataField.empty(); }
  TfrxFrame* Frame() const { return &FFrame; }
  void SetFrame(TfrxFrame* value) { FFrame.Assign(value); }
  TfrxShiftMode ShiftMode() const { return FShiftMode; }
  void SetShiftMode(TfrxShiftMode value) { FShiftMode = value; }
  const String& TagStr() const { return FTagStr; }
  void SetTagStr(const String& value) { FTagStr = value; }
  const String& Hint() const { return FHint; }
  void SetHint(const String& value) { FHint = value; }
  bool ShowHint() const { return FShowHint; }
  void SetShowHint(bool value) { FShowHint = value; }
  const String& URL() const { return FURL; }
  // "@n": a page-number link to n; "#name": an anchor; any other text a URL; empty: no change.
  void SetURL(const String& value);
  bool PlainText() const { return FPlainText; }
  void SetPlainText(bool value) { FPlainText = value; }
  TfrxHyperlink* Hyperlink() const { return &FHyperlink; }
  void SetHyperlink(TfrxHyperlink* value) { FHyperlink.Assign(value); }
  // When the value is fixed: at once, or by the post-processor at a later event.
  TfrxObjectProcessing* Processing() const { return &FProcessing; }
  void SetProcessing(TfrxObjectProcessing* value) { FProcessing.Assign(value); }
  // The post-processor's hand-off; a view keeps no value there, text objects do.
  virtual void SaveContentToDictionary(TfrxReport*, TfrxPostProcessor*) {}
  // True when the object is to be dropped from its page.
  virtual bool LoadContentFromDictionary(TfrxReport*, TfrxMacrosItem*) { return false; }
  virtual void ProcessDictionary(TfrxMacrosItem*, TfrxReport*, TfrxPostProcessor*) {}
  // The prepared pages keep a copy for the post-processor.
  virtual bool IsPostProcessAllowed() const { return FProcessing.ProcessAt() != paDefault; }
  TfrxCustomFill* Fill() const { return otherFill_ != nullptr ? otherFill_.get() : &brushFill_; }
  // Takes the kind of the given fill first, then copies it.
  void SetFill(TfrxCustomFill* value);
  TfrxFillType FillType() const { return FillTypeOf(Fill()); }
  // Another kind replaces the fill by a new one of that kind.
  void SetFillType(TfrxFillType value);
  // The brush fill's style; bsClear for the other fills. Setting changes only a brush fill.
  graphics::TBrushStyle BrushStyle() const;
  void SetBrushStyle(graphics::TBrushStyle value);
  // The brush fill's background, the gradient's middle or the glass colour. Setting
  // changes only a brush fill's background.
  TColor Color() const;
  void SetColor(TColor value);
  TfrxVisibilityTypes Visibility() const { return FVisibility; }
  void SetVisibility(TfrxVisibilityTypes value) { FVisibility = value; }
  bool Printable() const { return FVisibility.Contains(vsPrint); }
  void SetPrintable(bool value);
  bool DrawAsMask() const { return FDrawAsMask; }
  void SetDrawAsMask(bool value) { FDrawAsMask = value; }
  bool AllowVectorExport() const { return FAllowVectorExport; }
  void SetAllowVectorExport(bool value) { FAllowVectorExport = value; }
  // The frame's shadow width when it drops a shadow, else 0.
  Extended ShadowSize() const { return FFrame.DropShadow() ? FFrame.ShadowWidth() : 0; }

  // Script procedure names of the mouse events.
  String OnMouseEnter, OnMouseLeave, OnMouseDown, OnMouseMove, OnMouseUp;

 protected:
  void Notification(rtl::TComponent* component, rtl::TOperation operation) override;
  bool isCursorStored() const { return FCursor != 0; }

  // The device rectangle and drawing state BeginDraw set.
  Integer FX = 0, FY = 0, FX1 = 0, FY1 = 0, FDX = 0, FDY = 0, FFrameWidth = 0;
  Extended FScaleX = 1, FScaleY = 1, FOffsetX = 0, FOffsetY = 0;
  TCanvas* FCanvas = nullptr;
  bool FObjAsMetafile = false;
  bool FDrawFillOnMetaFile = false;
  // Where text outputs are recorded while GetVectorCanvas runs; nullptr otherwise.
  TVectorCanvas* FVC = nullptr;

 private:
  // The script procedure names, published under their own names.
#define VELMORA_VIEW_EVENT_ACCESS(Name) \
  const String& get##Name() const { return Name; } \
  void set##Name(const String& value) { Name = value; }
  VELMORA_VIEW_EVENT_ACCESS(OnAfterData)
  VELMORA_VIEW_EVENT_ACCESS(OnAfterPrint)
  VELMORA_VIEW_EVENT_ACCESS(OnBeforePrint)
  VELMORA_VIEW_EVENT_ACCESS(OnContentChanged)
  VELMORA_VIEW_EVENT_ACCESS(OnMouseEnter)
  VELMORA_VIEW_EVENT_ACCESS(OnMouseLeave)
  VELMORA_VIEW_EVENT_ACCESS(OnMouseDown)
  VELMORA_VIEW_EVENT_ACCESS(OnMouseMove)
  VELMORA_VIEW_EVENT_ACCESS(OnMouseUp)
  VELMORA_VIEW_EVENT_ACCESS(OnPreviewClick)
  VELMORA_VIEW_EVENT_ACCESS(OnPreviewDblClick)
#undef VELMORA_VIEW_EVENT_ACCESS

  TfrxAlign FAlign = baNone;
  TCursor FCursor = 0;
  String FDataField;
  TfrxDataSetLink FDataSet{*this};
  // Held in the view, not on the heap: a rebuilt page makes hundreds of views. Mutable as
  // the owning pointers were: the const getters hand out parts to change.
  mutable TfrxFrame FFrame;
  TfrxShiftMode FShiftMode = smAlways;
  String FTagStr, FTempTag, FTempHyperlink, FHint;
  bool FShowHint = false;
  String FURL;
  bool FPlainText = false;
  mutable TfrxHyperlink FHyperlink;
  mutable TfrxObjectProcessing FProcessing;
  // Nearly every view keeps the brush fill, so it lives inside the view; a fill of another
  // kind is made when chosen and then stands in for it.
  mutable TfrxBrushFill brushFill_;
  std::unique_ptr<TfrxCustomFill> otherFill_;
  TfrxVisibilityTypes FVisibility{vsPreview, vsExport, vsPrint};
  bool FDrawAsMask = false;
  bool FAllowVectorExport = true;
};

// A view whose height can follow its content and which can be split across pages.
class TfrxStretcheable : public TfrxView {
  VELMORA_CLASS(TfrxStretcheable, TfrxView)

 public:
  explicit TfrxStretcheable(rtl::TComponent* owner) : TfrxView(owner) {}
  static void DefinePublished(rtl::TPublishedTable& table);

  virtual Extended CalcHeight() { return Height(); }
  virtual Extended DrawPart() { return 0; }
  virtual void InitPart() {}
  // True while the free space is below Top + the saved height.
  virtual bool HasNextDataPart(Extended freeSpace) { return freeSpace < Top() + FSaveHeight; }

  bool CanShrink() const { return FCanShrink; }
  void SetCanShrink(bool value) { FCanShrink = value; }
  TfrxStretchMode StretchMode() const { return FStretchMode; }
  void SetStretchMode(TfrxStretchMode value) { FStretchMode = value; }

  // Filled by the engine.
  Extended FSaveHeight = 0;
  Extended FSavedTop = 0;

 private:
  TfrxStretchMode FStretchMode = smDontStretch;
  bool FCanShrink = false;
};

enum TfrxInteractiveHighlightEvent { ihNone, ihClick, ihEnter, ieLeave };
VELMORA_ENUM_TYPE(TfrxInteractiveHighlightEvent, ihNone, ihClick, ihEnter, ieLeave)

// A conditional look of a memo: font, fill and frame applied while Condition holds.
class TfrxHighlight : public TfrxCollectionItem {
  VELMORA_CLASS(TfrxHighlight, TfrxCollectionItem)

 public:
  explicit TfrxHighlight(rtl::TCollection* collection);
  ~TfrxHighlight() override;
  static void DefinePublished(rtl::TPublishedTable& table);
  // All but Active.
  void Assign(rtl::TPersistent* source) override;
  bool IsUniqueNameStored() const override { return true; }

  bool Active() const { return FActive; }
  void SetActive(bool value) { FActive = value; }
  bool ApplyFont() const { return FApplyFont; }
  void SetApplyFont(bool value) { FApplyFont = value; }
  bool ApplyFill() const { return FApplyFill; }
  void SetApplyFill(bool value) { FApplyFill = value; }
  bool ApplyFrame() const { return FApplyFrame; }
  void SetApplyFrame(bool value) { FApplyFrame = value; }
  graphics::TFont* Font() const { return FFont.get(); }
  void SetFont(graphics::TFont* value) { FFont->Assign(value); }
  // The brush fill's background, clNone for the other fills; setting changes a brush fill only.
  TColor Color() const;
  void SetColor(TColor value);
  const String& Condition() const { return FCondition; }
  void SetCondition(const String& value) { FCondition = value; }
  TfrxInteractiveHighlightEvent InteractiveType() const { return FInteractiveType; }
  void SetInteractiveType(TfrxInteractiveHighlightEvent value) { FInteractiveType = value; }
  TfrxFillType FillType() const { return FillTypeOf(FFill.get()); }
  void SetFillType(TfrxFillType value);
  TfrxCustomFill* Fill() const { return FFill.get(); }
  void SetFill(TfrxCustomFill* value);
  TfrxFrame* Frame() const { return FFrame.get(); }
  void SetFrame(TfrxFrame* value) { FFrame->Assign(value); }
  bool Visible() const { return FVisible; }
  void SetVisible(bool value) { FVisible = value; }

 private:
  bool FActive = false;
  bool FApplyFont = true;
  bool FApplyFill = true;
  bool FApplyFrame = false;
  String FCondition;
  std::unique_ptr<graphics::TFont> FFont;
  std::unique_ptr<TfrxCustomFill> FFill;
  std::unique_ptr<TfrxFrame> FFrame;
  bool FVisible = true;
  TfrxInteractiveHighlightEvent FInteractiveType = ihNone;
};

class TfrxHighlightCollection : public TfrxCollection {
  VELMORA_CLASS(TfrxHighlightCollection, TfrxCollection)

 public:
  TfrxHighlightCollection();
  TfrxHighlight* Items(Integer index) const;
};

enum TfrxFormatKind { fkText, fkNumeric, fkDateTime, fkBoolean };
VELMORA_ENUM_TYPE(TfrxFormatKind, fkText, fkNumeric, fkDateTime, fkBoolean)

// How a memo shows a value.
class TfrxFormat : public rtl::TCollectionItem {
  VELMORA_CLASS(TfrxFormat, rtl::TCollectionItem)

 public:
  explicit TfrxFormat(rtl::TCollection* collection) : TCollectionItem(collection) {}
  static void DefinePublished(rtl::TPublishedTable& table);
  void Assign(rtl::TPersistent* source) override;

  const String& DecimalSeparator() const { return FDecimalSeparator; }
  void SetDecimalSeparator(const String& value) { FDecimalSeparator = value; }
  const String& ThousandSeparator() const { return FThousandSeparator; }
  void SetThousandSeparator(const String& value) { FThousandSeparator = value; }
  const String& FormatStr() const { return FFormatStr; }
  void SetFormatStr(const String& value) { FFormatStr = value; }
  TfrxFormatKind Kind() const { return FKind; }
  void SetKind(TfrxFormatKind value) { FKind = value; }

 private:
  String FDecimalSeparator, FThousandSeparator, FFormatStr;
  TfrxFormatKind FKind = fkText;
};

class TfrxFormatCollection : public rtl::TCollection {
  VELMORA_CLASS(TfrxFormatCollection, rtl::TCollection)

 public:
  TfrxFormatCollection();
  TfrxFormat* Items(Integer index) const;
};

// Registers the view classes with the class registry.
void RegisterViewClasses();

}  // namespace velmora::report

#include "report/core/frxClassShapes.h"
#include "report/core/frxClassBands.h"
#include "report/core/frxClassPages.h"
#include "report/core/frxClassMemo.h"
