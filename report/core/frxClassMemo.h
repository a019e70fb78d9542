#pragma once
// The text object: lines that may hold expressions between delimiters, filled from a
// dataset field or from those expressions for every printed row, formatted, highlighted,
// measured, drawn and split through the report's text layout object. Included at the end
// of frxClass.h.

#include <memory>

#include "report/core/frxClassPostProcessor.h"
#include "report/core/frxClassViews.h"
#include "report/core/frxGraphicUtils.h"
#include "report/core/frxUnicodeUtils.h"

namespace velmora::report {

VELMORA_ENUM_TYPE(TfrxHAlign, haLeft, haRight, haCenter, haBlock)
VELMORA_ENUM_TYPE(TfrxVAlign, vaTop, vaBottom, vaCenter)
VELMORA_ENUM_TYPE(TfrxUnderlinesTextMode, ulmNone, ulmUnderlinesAll, ulmUnderlinesText,
                  ulmUnderlinesTextAndEmptyLines)

enum TfrxDuplicateMerge { dmShow, dmHide, dmClear, dmMerge };
VELMORA_ENUM_TYPE(TfrxDuplicateMerge, dmShow, dmHide, dmClear, dmMerge)

class TfrxStyleItem;

class TfrxCustomMemoView : public TfrxStretcheable {
  VELMORA_CLASS(TfrxCustomMemoView, TfrxStretcheable)

 public:
  explicit TfrxCustomMemoView(rtl::TComponent* owner);
  ~TfrxCustomMemoView() override;
  static void DefinePublished(rtl::TPublishedTable& table);
  String GetDescription() override;

  // --- Filling (per printed row) ---
  // Saves the design text of an object not bound to a field.
  void BeforePrint() override;
  // The text for the current row: the field's value or the expressions expanded, each
  // with the display format of its position; then highlight, repeated-value suppression
  // and the overflow handed to FlowTo.
  void GetData() override;
  // Puts the design text back and undoes an applied highlight.
  void AfterPrint() override;
  // The value as text by the format (nullptr: the first display format). A pattern that
  // does not suit the value falls back to the plain text of the value.
  String FormatData(const rtl::Variant& value, TfrxFormat* format = nullptr);
  void ResetSuppress() { FLastValue = String(); }
  // The engine's reset at the start of a data band run.
  void ResetLastValue() { FLastValue = rtl::Null(); }
  void ApplyHighlight(TfrxHighlight* highlight);
  void ApplyPreviewHighlight();
  // The text with the first "[TOTALPAGES]" replaced by the total page count.
  String GetComponentText() override;
  // Loads the post-processed value (when a dictionary is given), then expands
  // "[TOTALPAGES#]" and "[COPYNAME#]".
  void ExtractMacros(TfrxPostProcessor* dictionary = nullptr);

  // --- Post-processing hand-off ---
  bool IsPostProcessAllowed() const override;
  void SaveContentToDictionary(TfrxReport* report, TfrxPostProcessor* postProcessor) override;
  // True when this object repeats the previous object's value and is to be dropped.
  bool LoadContentFromDictionary(TfrxReport* report, TfrxMacrosItem* item) override;
  void ProcessDictionary(TfrxMacrosItem* item, TfrxReport* report, TfrxPostProcessor* postProcessor) override;

  String Diff(TfrxComponent* component) override;
  bool DiffSkipsWidth() const override { return FAutoWidth; }
  TfrxWideStrings* SerializedText() override { return &FMemo; }
  bool ReadNestedProperty(TfrxXMLItem* item) override;
  void WriteNestedProperties(TfrxXMLItem* item, TfrxComponent* ancestor) override;

  // --- Measuring, drawing, splitting (frxClassMemoDraw.cpp) ---
  // Whole pixels the text needs at the current width (at its length when rotated 90/270).
  Extended CalcHeight() override;
  virtual Extended CalcWidth();
  void BeginDraw(TCanvas& canvas, Extended scaleX, Extended scaleY, Extended offsetX, Extended offsetY) override;
  void Draw(TCanvas& canvas, Extended scaleX, Extended scaleY, Extended offsetX, Extended offsetY) override;
  void InitPart() override;
  // Keeps the lines that fit the current height, the rest waits in PartMemo; answers the
  // empty space below them, or the full height when not one line fits.
  Extended DrawPart() override;
  // The text as laid out (WrapWords) or without its tags; paraText receives it with the
  // paragraph flags of the layout's lines.
  String WrapText(bool wrapWords, TfrxWideStrings* paraText = nullptr);
  Extended TextInsetHeight() const;
  Extended TextInsetWidth() const;
  // Rotation in 0..359.
  Integer ReducedAngle() const;

  // --- Properties ---
  bool AllowExpressions() const { return FAllowExpressions; }
  void SetAllowExpressions(bool value) { FAllowExpressions = value; }
  bool AllowHTMLTags() const { return FAllowHTMLTags; }
  void SetAllowHTMLTags(bool value) { FAllowHTMLTags = value; }
  bool AutoWidth() const { return FAutoWidth; }
  void SetAutoWidth(bool value) { FAutoWidth = value; }
  Extended CharSpacing() const { return FCharSpacing; }
  void SetCharSpacing(Extended value) { FCharSpacing = value; }
  bool Clipped() const { return FClipped; }
  void SetClipped(bool value) { FClipped = value; }
  // The first format, made when there is none.
  TfrxFormat* DisplayFormat() const;
  void SetDisplayFormat(TfrxFormat* value) { DisplayFormat()->Assign(value); }
  const String& ExpressionDelimiters() const { return FExpressionDelimiters; }
  void SetExpressionDelimiters(const String& value) { FExpressionDelimiters = value; }
  TfrxCustomMemoView* FlowTo() const { return FFlowTo; }
  void SetFlowTo(TfrxCustomMemoView* value);
  bool FirstParaBreak() const { return FFirstParaBreak; }
  void SetFirstParaBreak(bool value) { FFirstParaBreak = value; }
  bool LastParaBreak() const { return FLastParaBreak; }
  void SetLastParaBreak(bool value) { FLastParaBreak = value; }
  Extended GapX() const { return FGapX; }
  void SetGapX(Extended value) { FGapX = value; }
  Extended GapY() const { return FGapY; }
  void SetGapY(Extended value) { FGapY = value; }
  TfrxHAlign HAlign() const { return FHAlign; }
  void SetHAlign(TfrxHAlign value) { FHAlign = value; }
  bool HideZeros() const { return FHideZeros; }
  void SetHideZeros(bool value) { FHideZeros = value; }
  // The first highlight, made when there is none.
  TfrxHighlight* Highlight() const;
  void SetHighlight(TfrxHighlight* value) { Highlight()->Assign(value); }
  TfrxHighlightCollection* Highlights() const { return &FHighlights; }
  TfrxFormatCollection* Formats() const { return &FFormats; }
  Extended LineSpacing() const { return FLineSpacing; }
  void SetLineSpacing(Extended value) { FLineSpacing = value; }
  TfrxWideStrings* Memo() const { return &FMemo; }
  void SetMemo(TfrxWideStrings* value) { FMemo.Assign(value); }
  TfrxWideStrings* Lines() const { return &FMemo; }
  Extended ParagraphGap() const { return FParagraphGap; }
  void SetParagraphGap(Extended value) { FParagraphGap = value; }
  const String& PartMemo() const { return FPartMemo; }
  void SetPartMemo(const String& value) { FPartMemo = value; }
  Integer Rotation() const { return FRotation; }
  // Stored mod 360; a negative value stays negative.
  void SetRotation(Integer value) { FRotation = value % 360; }
  bool RTLReading() const { return FRTLReading; }
  void SetRTLReading(bool value) { FRTLReading = value; }
  const String& Style() const { return FStyle; }
  // Keeps the name and, on a report, takes over what the report's style of that name allows.
  void SetStyle(const String& value);
  // The style's font, fill and frame, each when the style says so; nothing for nullptr.
  void ApplyStyle(TfrxStyleItem* style);
  bool SuppressRepeated() const { return FSuppressRepeated; }
  void SetSuppressRepeated(bool value) { FSuppressRepeated = value; }
  TfrxDuplicateMerge Duplicates() const { return FDuplicates; }
  void SetDuplicates(TfrxDuplicateMerge value) { FDuplicates = value; }
  bool Underlines() const { return FUnderlinesTextMode != ulmNone; }
  void SetUnderlines(bool value);
  TfrxUnderlinesTextMode UnderlinesTextMode() const { return FUnderlinesTextMode; }
  void SetUnderlinesTextMode(TfrxUnderlinesTextMode value) { FUnderlinesTextMode = value; }
  bool UseDefaultCharset() const { return FUseDefaultCharset; }
  void SetUseDefaultCharset(bool value) { FUseDefaultCharset = value; }
  TfrxVAlign VAlign() const { return FVAlign; }
  void SetVAlign(TfrxVAlign value) { FVAlign = value; }
  bool WordBreak() const { return FWordBreak; }
  void SetWordBreak(bool value) { FWordBreak = value; }
  bool WordWrap() const { return FWordWrap; }
  void SetWordWrap(bool value) { FWordWrap = value; }
  bool Wysiwyg() const { return FWysiwyg; }
  void SetWysiwyg(bool value) { FWysiwyg = value; }
  String Text() const { return FMemo.Text(); }
  void SetText(const String& value) { FMemo.SetText(value); }
  // The lines converted through the font's character set.
  AnsiString AnsiText() const;
  void SetAnsiText(const AnsiString& value);
  const rtl::Variant& Value() const { return FValue; }
  void SetValue(const rtl::Variant& value) { FValue = value; }
  Integer TotalPages() const { return FTotalPages; }
  void SetTotalPages(Integer value) { FTotalPages = value; }
  Integer CopyNo() const { return FCopyNo; }
  void SetCopyNo(Integer value) { FCopyNo = value; }
  Extended PrintScale() const { return FPrintScale; }
  void SetPrintScale(Extended value) { FPrintScale = value; }
  const TRect& TextRect() const { return FTextRect; }
  const TRect& ScaledRect() const { return FScaledRect; }
  bool HighlightActivated() const { return FHighlightActivated; }
  bool MacroLoaded() const { return FMacroLoaded; }

  // When the published properties are written.
  bool isCharSpacingStored() const { return FCharSpacing != 0; }
  bool isExpressionDelimitersStored() const { return FExpressionDelimiters != u"[,]"; }
  bool isGapXStored() const { return FGapX != 2; }
  bool isGapYStored() const { return FGapY != 1; }
  bool isLineSpacingStored() const { return FLineSpacing != 2; }
  bool isParagraphGapStored() const { return FParagraphGap != 0; }
  bool isDisplayFormatStored() const { return FFormats.Count() == 1; }
  bool isHighlightStored() const;

 protected:
  void Notification(rtl::TComponent* component, rtl::TOperation operation) override;
  void DefineProperties(rtl::TFiler& filer) override;


 private:
  // Whether texts pass through the font's 8-bit character set.
  bool convertsCharset() const;
  String fromFontCharset(const String& text) const;
  String expandExpression(const String& text, TfrxFormat* format);
  void saveHighlightState();
  void restoreHighlightState();
  // Layout configuration with the lock held by the caller.
  void configureTextLayout(TfrxDrawText& drawText, TCanvas* canvas, Extended offsetX, Extended offsetY,
                           Extended scaleX, Extended scaleY);
  void setLayoutStyle(TfrxDrawText& drawText);
  TRect computeTextRect(Extended scaleX, Extended scaleY, Extended offsetX, Extended offsetY) const;
  void beginDrawNoCanvas();
  void paintText();

  bool FAllowExpressions = true;
  bool FAllowHTMLTags = false;
  bool FAutoWidth = false;
  Extended FCharSpacing = 0;
  bool FClipped = true;
  // The collections live in the object: every rebuilt text makes them, few fill them.
  // Mutable as the owning pointers were: the first format and highlight are made on demand.
  mutable TfrxFormatCollection FFormats;
  String FExpressionDelimiters = u"[,]";
  TfrxCustomMemoView* FFlowTo = nullptr;
  bool FFirstParaBreak = false;
  Extended FGapX = 2;
  Extended FGapY = 1;
  TfrxHAlign FHAlign = haLeft;
  bool FHideZeros = false;
  mutable TfrxHighlightCollection FHighlights;
  bool FLastParaBreak = false;
  Extended FLineSpacing = 2;
  mutable TfrxWideStrings FMemo;
  Extended FParagraphGap = 0;
  String FPartMemo;
  Integer FRotation = 0;
  bool FRTLReading = false;
  String FStyle;
  bool FSuppressRepeated = false;
  TfrxDuplicateMerge FDuplicates = dmShow;
  String FTempMemo;
  TfrxUnderlinesTextMode FUnderlinesTextMode = ulmNone;
  TfrxVAlign FVAlign = vaTop;
  rtl::Variant FValue;
  bool FWordBreak = false;
  bool FWordWrap = true;
  bool FWysiwyg = true;
  bool FUseDefaultCharset = false;
  bool FHighlightActivated = false;
  std::unique_ptr<TfrxCustomFill> FTempFill;
  std::unique_ptr<graphics::TFont> FTempFont;
  std::unique_ptr<TfrxFrame> FTempFrame;
  bool FTempVisible = true;
  bool tempParentFont_ = false;
  TRect FScaledRect{};
  bool FMacroLoaded = false;
  rtl::Variant FLastValue = rtl::Null();
  Integer FTotalPages = 0;
  Integer FCopyNo = 0;
  TRect FTextRect{};
  Extended FPrintScale = 1;
  Integer FMacroIndex = -1;
  Integer FMacroLine = -1;
};

class TfrxMemoView : public TfrxCustomMemoView {
  VELMORA_CLASS(TfrxMemoView, TfrxCustomMemoView)

 public:
  explicit TfrxMemoView(rtl::TComponent* owner) : TfrxCustomMemoView(owner) {}
  static void DefinePublished(rtl::TPublishedTable& table);
};

// System texts and totals: a reduced property set.
class TfrxSysMemoView : public TfrxCustomMemoView {
  VELMORA_CLASS(TfrxSysMemoView, TfrxCustomMemoView)

 public:
  explicit TfrxSysMemoView(rtl::TComponent* owner) : TfrxCustomMemoView(owner) {}
  static void DefinePublished(rtl::TPublishedTable& table);
  String GetDescription() override;
};

void RegisterMemoClasses();

}  // namespace velmora::report
