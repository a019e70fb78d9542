/*
 * Draws the rectangular objects of a report, evaluates the expressions they carry and writes out
 * how they differ from a source object. Drawing starts with BeginDraw, which turns report
 * coordinates into a device rectangle that the background, frame and design marks then read from
 * member fields; the two vector exports run the same path with flags that leave parts out. For
 * each printed row BeforePrint saves the tag and hyperlink texts, GetData overwrites them with
 * calculated values and AfterPrint puts them back, so the three belong together in that order. The
 * stretchable view, highlight and format records supply property tables and copying, and the last
 * function registers the classes.
 */
#include "report/core/frxClassViews.h"

#include <algorithm>

#include "platform/rtl/ClassInfo.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"
#include "report/core/frxClass.h"
#include "report/core/frxClassEngine.h"
#include "report/core/frxClassInternal.h"
#include "report/core/frxDataSet.h"
#include "report/core/frxUtils.h"
#include "report/core/frxVectorCanvas.h"
#include "report/core/frxXML.h"

namespace velmora::report {

using namespace rtl;
using namespace graphics;

using detail::attribute;
using detail::rnd;
using detail::textsDiffer;

namespace {

// The hatching over a highlighted or selected view.
constexpr TColor kHighlightColor = 0xF0CAA6;
constexpr TColor kIndexTagFrameColor = 0x808080;

}  // namespace

// --- View -------------------------------------------------------------------------------

TfrxView::TfrxView(TComponent* owner)
    : TfrxReportComponent(owner) {
  IncludeStyle(csDefaultDiff);
}

TfrxView::~TfrxView() = default;

void TfrxView::DefinePublished(TPublishedTable& table) {
  VELMORA_PROPERTY(table, TfrxView, Anchors).Default(TfrxAnchors{fraLeft, fraTop});
  VELMORA_PROPERTY(table, TfrxView, Align).Default(baNone);
  VELMORA_PROPERTY(table, TfrxView, AllowVectorExport).NoDefault();
  // Printable is just the vsPrint member of Visibility, which is published below, so storing it as
  // well would keep the same fact twice.
  VELMORA_PROPERTY(table, TfrxView, Printable).Stored(false);
  VELMORA_PROPERTY(table, TfrxView, ShiftMode).Default(smAlways);
  VELMORA_PROPERTY(table, TfrxView, Left);
  VELMORA_PROPERTY(table, TfrxView, Top);
  VELMORA_PROPERTY(table, TfrxView, Width);
  VELMORA_PROPERTY(table, TfrxView, Height);
  VELMORA_PROPERTY(table, TfrxView, GroupIndex).Default(0);
  VELMORA_PROPERTY(table, TfrxView, Restrictions).Default(TfrxRestrictions{});
  VELMORA_PROPERTY(table, TfrxView, Visible).Default(true);
  // The events are plain string fields, so the table gets the private getter and setter pairs that
  // the macro in the class declaration generates.
  table.Add(u"OnAfterData", &TfrxView::getOnAfterData, &TfrxView::setOnAfterData);
  table.Add(u"OnAfterPrint", &TfrxView::getOnAfterPrint, &TfrxView::setOnAfterPrint);
  table.Add(u"OnBeforePrint", &TfrxView::getOnBeforePrint, &TfrxView::setOnBeforePrint);
  table.Add(u"OnContentChanged", &TfrxView::getOnContentChanged, &TfrxView::setOnContentChanged);
  table.Add(u"OnMouseEnter", &TfrxView::getOnMouseEnter, &TfrxView::setOnMouseEnter);
  table.Add(u"OnMouseLeave", &TfrxView::getOnMouseLeave, &TfrxView::setOnMouseLeave);
  table.Add(u"OnMouseDown", &TfrxView::getOnMouseDown, &TfrxView::setOnMouseDown);
  table.Add(u"OnMouseMove", &TfrxView::getOnMouseMove, &TfrxView::setOnMouseMove);
  table.Add(u"OnMouseUp", &TfrxView::getOnMouseUp, &TfrxView::setOnMouseUp);
  table.Add(u"OnPreviewClick", &TfrxView::getOnPreviewClick, &TfrxView::setOnPreviewClick);
  table.Add(u"OnPreviewDblClick", &TfrxView::getOnPreviewDblClick, &TfrxView::setOnPreviewDblClick);
  VELMORA_PROPERTY(table, TfrxView, Hyperlink);
  VELMORA_PROPERTY(table, TfrxView, Hint);
  VELMORA_PROPERTY(table, TfrxView, ShowHint).Default(false);
  VELMORA_PROPERTY(table, TfrxView, Visibility).Default(TfrxVisibilityTypes{vsPreview, vsExport, vsPrint});
}

// Keeps the free notification in step with the pointer: the owner stops listening to the old
// dataset and starts listening to the new one. Without that notification Forget would not be
// reached and dataSet_ could outlive the dataset.
void TfrxDataSetLink::bind(TfrxDataSet* value) {
  if (dataSet_ == value) return;
  if (dataSet_ != nullptr) dataSet_->RemoveFreeNotification(&owner_);
  dataSet_ = value;
  if (dataSet_ != nullptr) dataSet_->FreeNotification(&owner_);
}

// The name is copied as a fallback; while a dataset is bound, DataSetName asks the dataset itself
// and so follows a renaming. Passing nullptr clears the name as well.
void TfrxDataSetLink::SetDataSet(TfrxDataSet* value) {
  bind(value);
  name_ = value != nullptr ? value->UserName() : String();
}

String TfrxDataSetLink::DataSetName() const { return dataSet_ != nullptr ? dataSet_->UserName() : name_; }

// The name is stored before the lookup and stays even when no dataset is found, so DataSetName
// still returns it and a reference to an absent dataset is not lost.
void TfrxDataSetLink::SetDataSetName(const String& value) {
  name_ = value;
  bind(owner_.FindDataSet(dataSet_, value));
}

// Only the pointer is dropped. The name from the last setter call stays, so DataSetName keeps
// answering after the dataset has gone.
void TfrxDataSetLink::Forget(TComponent* component) {
  if (component == dataSet_) dataSet_ = nullptr;
}

void TfrxView::Notification(TComponent* component, TOperation operation) {
  TfrxReportComponent::Notification(component, operation);
  if (operation == opRemove) FDataSet.Forget(component);
}

// FURL keeps the text with its marker, while the hyperlink gets it without: "@12" becomes kind
// hkPageNumber with value "12". At most 255 characters after the marker are taken, and a marker
// alone gives an empty value.
void TfrxView::SetURL(const String& value) {
  if (value.empty()) return;
  FURL = value;
  if (value[0] == u'@' || value[0] == u'#') {
    FHyperlink.SetKind(value[0] == u'@' ? hkPageNumber : hkAnchor);
    FHyperlink.SetValue(value.substr(1, 255));
  } else {
    FHyperlink.SetKind(hkURL);
    FHyperlink.SetValue(value);
  }
}

// Choosing the present kind returns early and keeps the fill's settings. A real change destroys or
// replaces the current non-brush fill, so a pointer obtained from Fill() must not be kept across
// this call.
void TfrxView::SetFillType(TfrxFillType value) {
  if (FillType() == value) return;
  if (value == ftBrush) {
    // Back to a brush: a fresh one, as any newly chosen fill is.
    static TfrxBrushFill freshBrush;
    // brushFill_ stays alive while another kind stands in for it and still holds its former
    // settings, so they are overwritten here.
    brushFill_.Assign(&freshBrush);
    // With otherFill_ empty, Fill() returns the built-in brush fill again.
    otherFill_.reset();
  } else {
    otherFill_ = CreateFillOfType(value);
  }
  // The inspector lists the new fill's own properties.
  if (TfrxReport* report = Report(); IsDesigning() && report != nullptr && report->Designer() != nullptr)
    report->Designer()->UpdateInspector();
}

void TfrxView::SetFill(TfrxCustomFill* value) {
  // The kind has to be settled first, because it decides which object Fill() returns on the next
  // line.
  SetFillType(FillTypeOf(value));
  Fill()->Assign(value);
}

TBrushStyle TfrxView::BrushStyle() const {
  auto* brush = dynamic_cast<TfrxBrushFill*>(Fill());
  return brush != nullptr ? brush->Style() : bsClear;
}

void TfrxView::SetBrushStyle(TBrushStyle value) {
  if (auto* brush = dynamic_cast<TfrxBrushFill*>(Fill())) brush->SetStyle(value);
}

TColor TfrxView::Color() const {
  if (auto* brush = dynamic_cast<TfrxBrushFill*>(Fill())) return brush->BackColor();
  if (auto* gradient = dynamic_cast<TfrxGradientFill*>(Fill())) return gradient->GetColor();
  if (auto* glass = dynamic_cast<TfrxGlassFill*>(Fill())) return glass->GetColor();
  return clNone;
}

void TfrxView::SetColor(TColor value) {
  if (auto* brush = dynamic_cast<TfrxBrushFill*>(Fill())) brush->SetBackColor(value);
}

void TfrxView::SetPrintable(bool value) {
  // Only the print member changes; visibility in the preview and in exports stays as it was.
  if (value) FVisibility.Include(vsPrint);
  else FVisibility.Exclude(vsPrint);
}

void TfrxView::DrawThickLine(Integer x, Integer y, Integer x1, Integer y1, Integer width) {
  // The qualifier selects the free function; without it the name would find this member. FCanvas
  // must have been set by BeginDraw.
  report::DrawThickLine(*FCanvas, x, y, x1, y1, width);
}

void TfrxView::Draw(TCanvas& canvas, Extended scaleX, Extended scaleY, Extended offsetX, Extended offsetY) {
  // Must come first: the steps after it read the canvas, rectangle and scale that it stores. The
  // frame follows the background so that its lines lie on top of the fill.
  BeginDraw(canvas, scaleX, scaleY, offsetX, offsetY);
  DrawBackground();
  DrawFrame();
  DrawDesignMarks();
}

void TfrxView::DrawDesignMarks() {
  // The canvas is tested because it is null until the first BeginDraw.
  if (!IsDesigning() || FCanvas == nullptr || dynamic_cast<TfrxDataPage*>(Page()) != nullptr) return;
  const TfrxFrameTypes typ = FFrame.Typ();
  if (typ.Contains(ftLeft) && typ.Contains(ftTop) && typ.Contains(ftRight) && typ.Contains(ftBottom)) return;
  TPen& pen = FCanvas->Pen();
  pen.SetColor(clBlack);
  pen.SetWidth(1);
  pen.SetStyle(psSolid);
  pen.SetMode(pmCopy);
  // At each corner a 3-pixel stroke along the edge and a 4-pixel one across, both inward.
  auto mark = [this](Integer x, Integer y, Integer dx, Integer dy) {
    FCanvas->MoveTo(x, y);
    FCanvas->LineTo(x + 2 * dx, y);
    // The first stroke moved the current point away, so the second one has to start from the
    // corner again.
    FCanvas->MoveTo(x, y);
    FCanvas->LineTo(x, y + 3 * dy);
  };
  // The signs point into the rectangle: the right corners draw with dx = -1, the bottom ones with
  // dy = -1.
  mark(FX, FY, 1, 1);
  mark(FX1, FY, -1, 1);
  mark(FX, FY1, 1, -1);
  mark(FX1, FY1, -1, -1);
}

void TfrxView::DrawHighlight(TCanvas& canvas, Extended scaleX, Extended scaleY, Extended offsetX, Extended offsetY,
                             TColor) {
  // The rectangle is computed here rather than through BeginDraw, so the stored drawing state
  // stays untouched and a drop shadow is not subtracted. The colour argument is ignored.
  const Integer x = rnd(offsetX + scaleX * AbsLeft()), y = rnd(offsetY + scaleY * AbsTop());
  const Integer x1 = rnd(offsetX + scaleX * (AbsLeft() + Width())), y1 = rnd(offsetY + scaleY * (AbsTop() + Height()));
  canvas.Pen().SetColor(clRed);
  canvas.Pen().SetWidth(1);
  canvas.Pen().SetStyle(psSolid);
  canvas.Pen().SetMode(pmCopy);
  if (ComponentState().Contains(csDesigning)) {
    canvas.Pen().SetStyle(psDash);
    // A clear brush draws the outline alone and leaves the view visible inside it.
    canvas.Brush().SetStyle(bsClear);
    canvas.Rectangle(x, y, x1 + 1, y1 + 1);
    canvas.Pen().SetStyle(psSolid);
  } else {
    DrawPatternRect(canvas, x + 1, y + 1, x1 - 1, y1 - 1, kHighlightColor);
  }
  if (!IsDesigning()) return;
  // The designer's index tag, in a square at the object's right end.
  const Integer side = std::min(x1 - x, y1 - y);
  canvas.Brush().SetStyle(bsSolid);
  canvas.Brush().SetColor(clWhite);
  canvas.Pen().SetColor(kIndexTagFrameColor);
  canvas.Pen().SetStyle(psDot);
  // The side is the shorter of width and height, so a view of 200 x 30 pixels gets a 30 pixel
  // square ending at its right edge.
  canvas.Rectangle(x1 - side, y, x1, y + side);
  // A zero tag leaves the square empty.
  if (IndexTag() == 0) return;
  canvas.Brush().SetStyle(bsClear);
  canvas.Font().SetColor(clRed);
  canvas.TextOut(x1 - side + 1, y + 1, IntToStr(static_cast<Int64>(IndexTag())));
}

void TfrxView::BeginDraw(TCanvas& canvas, Extended scaleX, Extended scaleY, Extended offsetX, Extended offsetY) {
  FCanvas = &canvas;
  FScaleX = scaleX;
  FScaleY = scaleY;
  FOffsetX = offsetX;
  FOffsetY = offsetY;
  const Extended left = AbsLeft(), top = AbsTop();
  // Both edges are rounded from absolute positions instead of adding a rounded width. A view at 0
  // with width 10.4 and its neighbour starting at 10.4 thus round the same number and meet without
  // a gap or overlap.
  FX = rnd(offsetX + scaleX * left);
  FY = rnd(offsetY + scaleY * top);
  FX1 = rnd(offsetX + scaleX * (left + Width()));
  FY1 = rnd(offsetY + scaleY * (top + Height()));
  // The shadow stays inside the object's bounds.
  if (FFrame.DropShadow()) {
    // At scale 2 a shadow of width 4 takes 8 pixels off the right and bottom edges.
    FX1 -= rnd(scaleX * FFrame.ShadowWidth());
    FY1 -= rnd(scaleY * FFrame.ShadowWidth());
  }
  // Taken after the shadow was subtracted, so these sizes measure the object without it.
  FDX = FX1 - FX;
  FDY = FY1 - FY;
  FFrameWidth = rnd(scaleX * FFrame.Width());
}

void TfrxView::DrawBackground() {
  // While a vector export runs, the fill is drawn only on request. GetVectorCanvas does not
  // request it.
  if (FObjAsMetafile && !FDrawFillOnMetaFile) return;
  // The fill reaches the middle of every frame line.
  const Extended w = FFrame.Width();
  const TfrxFrameTypes typ = FFrame.Typ();
  Integer x = FX, y = FY, x1 = FX1, y1 = FY1;
  if (typ.Contains(ftLeft)) x -= rnd(w * FScaleX / 2);
  if (typ.Contains(ftTop)) y -= rnd(w * FScaleY / 2);
  if (typ.Contains(ftRight)) x1 += rnd(w * FScaleX / 2) + rnd(w * FScaleX) % 2;
  if (typ.Contains(ftBottom)) y1 += rnd(w * FScaleY / 2) + rnd(w * FScaleY) % 2;
  Fill()->Draw(*FCanvas, x, y, x1, y1, FScaleX, FScaleY);
}

void TfrxView::DrawFrame() {
  // Vector exports contain neither the frame nor the component editors' drawing.
  if (FObjAsMetafile) return;
  FFrame.Draw(*FCanvas, FX, FY, FX1, FY1, FScaleX, FScaleY);
  if (TfrxComponentEditorsManager* editors = ComponentEditors())
    editors->DrawCustomEditor(FCanvas, TRect{FX, FY, FX1, FY1});
}

std::unique_ptr<TMetafile> TfrxView::GetVectorGraphic(bool drawFill) {
  auto metafile = std::make_unique<TMetafile>();
  Extended sx = 1, sy = 1;
  {
    // This canvas serves only to ask for the display scale. Its block closes it before the
    // metafile gets its size and a second canvas is opened on it.
    TMetafileCanvas canvas(*metafile, 0);
    GetDisplayScale(canvas, false, sx, sy);
    // The scale can enlarge the metafile but not shrink it: for a width of 100, a scale of 1.25
    // gives 125 pixels and 0.8 still gives 100.
    sx = std::max<Extended>(sx, 1);
    sy = std::max<Extended>(sy, 1);
  }
  metafile->SetWidth(std::max(1, rnd(Width() * sx)));
  metafile->SetHeight(std::max(1, rnd(Height() * sy)));
  FObjAsMetafile = true;
  FDrawFillOnMetaFile = drawFill;
  try {
    // The canvas lives inside the try block so that it is closed, and the recording complete,
    // before the metafile is returned.
    TMetafileCanvas canvas(*metafile, 0);
    // The negative offsets move the view's top left corner to the origin. Drawing goes through the
    // virtual DrawClipped, so descendants record their own content.
    DrawClipped(canvas, 1, 1, -AbsLeft(), -AbsTop());
  } catch (...) {
    // The flags must be cleared on failure too, otherwise later ordinary drawing of this view
    // would lose its frame.
    FObjAsMetafile = FDrawFillOnMetaFile = false;
    throw;
  }
  FObjAsMetafile = FDrawFillOnMetaFile = false;
  return metafile;
}

std::unique_ptr<TVectorCanvas> TfrxView::GetVectorCanvas() {
  auto vector = std::make_unique<TVectorCanvas>();
  Extended sx = 1, sy = 1;
  // The bitmap is only a surface to draw on and is discarded; the result is what the drawing code
  // records through FVC.
  TBitmap bitmap;
  bitmap.SetPixelFormat(pf24bit);
  GetDisplayScale(bitmap.Canvas(), false, sx, sy);
  bitmap.SetSize(std::max(1, rnd(Width() * std::max<Extended>(sx, 1))),
                 std::max(1, rnd(Height() * std::max<Extended>(sy, 1))));
  // A borrowed pointer: ownership stays with the local variable and passes to the caller, so FVC
  // has to be reset on both ways out.
  FVC = vector.get();
  FObjAsMetafile = true;
  try {
    DrawClipped(bitmap.Canvas(), 1, 1, -AbsLeft(), -AbsTop());
  } catch (...) {
    FVC = nullptr;
    FObjAsMetafile = false;
    throw;
  }
  FVC = nullptr;
  FObjAsMetafile = false;
  return vector;
}

void TfrxView::BeforePrint() {
  TfrxReportComponent::BeforePrint();
  // There is one slot for each saved text. A second call before AfterPrint would save the already
  // calculated texts and lose the expressions.
  FTempTag = FTagStr;
  FTempHyperlink = FHyperlink.Value();
  if (TfrxReport* report = Report()) report->SetSelfValue(this);
}

namespace {

// A text as a string literal of the script language, so that the hyperlink's value reads
// back as the same text when the preview or an export evaluates it.
String ScriptLiteral(const String& text, const String& language) {
  // The language decides the quote and how a quote inside the text is written. For a"b,
  // DuvezIvuzuv gives "a""b" and the two escaping languages give "a\"b"; any other language uses
  // single quotes, so it's becomes 'it''s'.
  const bool doubledDouble = SameText(language, u"DuvezIvuzuv");
  const bool escaped = SameText(language, u"D++Eridar") || SameText(language, u"JScript");
  const Char quote = doubledDouble || escaped ? u'"' : u'\'';
  String result(1, quote);
  for (const Char c : text) {
    if (escaped && c == u'\\') {
      // Left single, the backslash in a path such as C:\new would join the next letter and read
      // back as a line break.
      result += u"\\\\";
    } else if (escaped && c == u'\n') {
      result += u"\\n";
    } else if (escaped && c == u'\r') {
      result += u"\\r";
    } else if (c == quote) {
      result.push_back(escaped ? u'\\' : quote);
      result.push_back(quote);
    } else {
      result.push_back(c);
    }
  }
  result.push_back(quote);
  return result;
}

// The parts of a hyperlink text between its separator characters, each passed through
// convert and joined again; a text without a separator is converted whole.
template <typename Convert>
String ConvertParts(const String& text, Char separator, Convert convert) {
  TStringList parts;
  SplitAtSeparator(&parts, text, separator);
  if (parts.Count() == 0) return convert(text);
  String result;
  for (int i = 0; i < parts.Count(); ++i) {
    // The separator goes between parts only, so "1;2" with ';' gives the converted 1, ';' and the
    // converted 2.
    if (i > 0) result.push_back(separator);
    result += convert(parts.Strings(i));
  }
  return result;
}

}  // namespace

void TfrxView::GetData() {
  TfrxReport* report = Report();
  // Expressions need the report that evaluates them.
  if (report == nullptr) return;
  // Set before anything is evaluated, so that expressions can refer to this view as the report's
  // current object.
  report->SetSelfValue(this);
  // Every view of every row asks: a search for the character makes no text of the bracket.
  if (FTagStr.find(u'[') != String::npos) ExpandBracketExpressions(FTagStr);

  const String& separatorText = FHyperlink.ValuesSeparator();
  // Only the first character of the separator text counts; a zero character stands in when that
  // text is empty.
  const Char separator = separatorText.empty() ? Char(0) : separatorText[0];
  if (FHyperlink.Value().find(u'[') != String::npos) {
    // The text is split before its parts are expanded, so a separator inside a calculated value
    // does not create another part. The lambda takes its part by value because the expansion works
    // in place.
    FHyperlink.SetValue(ConvertParts(FHyperlink.Value(), separator, [this](String part) {
      ExpandBracketExpressions(part);
      return part;
    }));
  }
  // Runs last and replaces the value, so a non-empty Expression wins over whatever the brackets in
  // Value produced.
  if (!FHyperlink.Expression().empty()) {
    // A URL takes the text as it is. For the other kinds a string result becomes a script literal,
    // while a number stays bare: North turns into a quoted 'North' or "North", 5 stays 5.
    const bool literal = FHyperlink.Kind() != hkURL;
    FHyperlink.SetValue(ConvertParts(FHyperlink.Expression(), separator, [report, literal](const String& part) {
      const Variant value = report->Calc(part);
      if (literal && VarIsStr(value)) return ScriptLiteral(VarToStr(value), report->ScriptLanguage());
      return VarToStr(value);
    }));
  }
}

void TfrxView::ExpandBracketExpressions(String& text) {
  TfrxReport* report = Report();
  if (report == nullptr) return;
  int from = 1;
  for (;;) {
    // Positions count from 1, and 0 means that no bracket is left.
    int i = Pos(u"[", text, from);
    if (i == 0) return;
    int j = 0;
    // An opening bracket without its closing one makes the rest of the text its expression.
    String expression = GetBracketedExpression(text, u"[", u"]", i, j);
    // "[[2*3]]" means what it means in a memo, the expression inside: the script would read
    // the inner pair as an array, which has no text.
    while (expression.starts_with(u"[") && expression.ends_with(u"]")) {
      // These two belong to the inner search and hide the outer scan position, which must not
      // change here.
      int from = 1, to = 0;
      String inner = GetBracketedExpression(expression, u"[", u"]", from, to);
      // The outer pair is removed only when it encloses everything. "[a]+[b]" also starts and ends
      // with brackets, but its first pair closes at position 3 of 7, so the expression stays
      // whole.
      if (from != 1 || to != static_cast<int>(expression.size())) break;
      expression = std::move(inner);
    }
    const String value = VarToStr(report->Calc(expression));
    // For "A[2*3]B" the brackets are at i = 2 and j = 6; "A", "6" and "B" join to "A6B".
    text = Copy(text, 1, i - 1) + value + Copy(text, j + 1, static_cast<int>(text.size()) - j);
    // Going on behind the inserted text also guarantees progress: a value that itself contains a
    // bracket cannot keep the loop running. In the example the scan resumes at 3, on the "B".
    from = i + static_cast<int>(value.size());
  }
}

void TfrxView::AfterPrint() {
  TfrxReportComponent::AfterPrint();
  // Brings the expressions back so that the next row evaluates them afresh. Without a preceding
  // BeforePrint this would restore stale or empty texts.
  FTagStr = FTempTag;
  FHyperlink.SetValue(FTempHyperlink);
}

String TfrxView::Diff(TfrxComponent* component) {
  String s = BaseDiff(component);
  auto* source = asClass<TfrxView>(component);
  // A component that is not a view has none of the fields below, so only the base difference is
  // returned.
  if (source == nullptr) return s;
  // Enumerations are written as their ordinal numbers, so reordering the values of such a type
  // would change the meaning of text already written.
  if (FAlign != source->FAlign) attribute(s, u"Align", IntToStr(static_cast<Integer>(FAlign)));
  s += FFrame.Diff(&source->FFrame);
  if (FCursor != source->FCursor) attribute(s, u"Cursor", IntToStr(FCursor));
  if (FVisibility != source->FVisibility) attribute(s, u"Visibility", IntToStr(static_cast<Integer>(FVisibility.toInt())));
  // The tag is free text and may hold characters that have a meaning in XML.
  if (textsDiffer(FTagStr, source->FTagStr)) attribute(s, u"TagStr", XMLEscapeText(FTagStr));
  // Written ahead of the fill's own attributes: setting another kind makes a new fill, which would
  // discard fill values set before it.
  if (FillType() != source->FillType()) attribute(s, u"FillType", IntToStr(static_cast<Integer>(FillType())));
  // Made once for every view of every page.
  static const String fill = u"Fill", hyperlink = u"Hyperlink";
  s += Fill()->Diff(source->Fill(), fill);
  s += FHyperlink.Diff(&source->FHyperlink, hyperlink);
  return s;
}

// --- Stretchable view -------------------------------------------------------------------

void TfrxStretcheable::DefinePublished(TPublishedTable& table) {
  // The defaults in this table repeat the initial values of the fields; change them together.
  VELMORA_PROPERTY(table, TfrxStretcheable, CanShrink).Default(false);
  VELMORA_PROPERTY(table, TfrxStretcheable, StretchMode).Default(smDontStretch);
}

// --- Highlight --------------------------------------------------------------------------

TfrxHighlight::TfrxHighlight(TCollection* collection)
    : TfrxCollectionItem(collection),
      FFont(std::make_unique<TFont>()),
      FFill(std::make_unique<TfrxBrushFill>()),
      FFrame(std::make_unique<TfrxFrame>()) {
  ChooseUniqueIndex();
  FFont->SetName(u"Arial");
  FFont->SetSize(10);
  FFont->SetColor(clRed);
  FFont->SetCharset(DEFAULT_CHARSET);
  FFont->SetPixelsPerInch(96);
}

TfrxHighlight::~TfrxHighlight() = default;

void TfrxHighlight::DefinePublished(TPublishedTable& table) {
  // Active is the present state rather than part of the definition, so it is not stored, just as
  // Assign does not copy it.
  VELMORA_PROPERTY(table, TfrxHighlight, Active).Stored(false);
  VELMORA_PROPERTY(table, TfrxHighlight, ApplyFont).Default(true);
  VELMORA_PROPERTY(table, TfrxHighlight, ApplyFill).Default(true);
  VELMORA_PROPERTY(table, TfrxHighlight, ApplyFrame).Default(false);
  VELMORA_PROPERTY(table, TfrxHighlight, Font);
  // The colour is the background of the brush fill, which is already stored through Fill.
  VELMORA_PROPERTY(table, TfrxHighlight, Color).Type(detail::colorType()).Stored(false);
  VELMORA_PROPERTY(table, TfrxHighlight, Condition);
  VELMORA_PROPERTY(table, TfrxHighlight, InteractiveType).Default(ihNone);
  // FillType stands before Fill for the same reason as in TfrxView::Diff: the right kind of fill
  // has to exist before its properties are set.
  VELMORA_PROPERTY(table, TfrxHighlight, FillType).Default(ftBrush);
  VELMORA_PROPERTY(table, TfrxHighlight, Fill);
  VELMORA_PROPERTY(table, TfrxHighlight, Frame);
  VELMORA_PROPERTY(table, TfrxHighlight, Visible).Default(true);
}

TColor TfrxHighlight::Color() const {
  auto* brush = dynamic_cast<TfrxBrushFill*>(FFill.get());
  return brush != nullptr ? brush->BackColor() : clNone;
}

void TfrxHighlight::SetColor(TColor value) {
  if (auto* brush = dynamic_cast<TfrxBrushFill*>(FFill.get())) brush->SetBackColor(value);
}

void TfrxHighlight::SetFillType(TfrxFillType value) {
  // Replacing the fill destroys the old one, so a pointer from Fill() is valid only until the kind
  // changes.
  if (FillType() != value) FFill = CreateFillOfType(value);
}

void TfrxHighlight::SetFill(TfrxCustomFill* value) {
  SetFillType(FillTypeOf(value));
  FFill->Assign(value);
}

void TfrxHighlight::Assign(TPersistent* source) {
  auto* other = dynamic_cast<TfrxHighlight*>(source);
  // A source of another class is left to the base class to handle.
  if (other == nullptr) return TfrxCollectionItem::Assign(source);
  FApplyFont = other->FApplyFont;
  FApplyFill = other->FApplyFill;
  FApplyFrame = other->FApplyFrame;
  FFont->Assign(other->FFont.get());
  // Goes through the setter because the source may have another kind of fill. Font, fill and frame
  // are copied into objects this item owns, so the two highlights share nothing.
  SetFill(other->FFill.get());
  FFrame->Assign(other->FFrame.get());
  FCondition = other->FCondition;
  FVisible = other->FVisible;
  FInteractiveType = other->FInteractiveType;
}

// The class handed over is the item class of the collection, which the unchecked cast in Items
// relies on.
TfrxHighlightCollection::TfrxHighlightCollection() : TfrxCollection(TfrxHighlight::StaticClass()) {}

TfrxHighlight* TfrxHighlightCollection::Items(Integer index) const {
  return static_cast<TfrxHighlight*>(TCollection::Items(index));
}

// --- Display format ---------------------------------------------------------------------

void TfrxFormat::DefinePublished(TPublishedTable& table) {
  VELMORA_PROPERTY(table, TfrxFormat, DecimalSeparator);
  VELMORA_PROPERTY(table, TfrxFormat, FormatStr);
  VELMORA_PROPERTY(table, TfrxFormat, Kind).Default(fkText);
  VELMORA_PROPERTY(table, TfrxFormat, ThousandSeparator);
}

void TfrxFormat::Assign(TPersistent* source) {
  auto* other = dynamic_cast<TfrxFormat*>(source);
  // As with the highlight, a source that is not a format goes to the base class.
  if (other == nullptr) return TCollectionItem::Assign(source);
  FDecimalSeparator = other->FDecimalSeparator;
  FThousandSeparator = other->FThousandSeparator;
  FFormatStr = other->FFormatStr;
  FKind = other->FKind;
}

TfrxFormatCollection::TfrxFormatCollection() : TCollection(TfrxFormat::StaticClass()) {}

TfrxFormat* TfrxFormatCollection::Items(Integer index) const {
  // The cast is unchecked and depends on the item class given in the constructor above.
  return static_cast<TfrxFormat*>(TCollection::Items(index));
}

void RegisterViewClasses() {
  RegisterClasses({&TfrxView::StaticClass(), &TfrxStretcheable::StaticClass(), &TfrxHighlight::StaticClass(),
                   &TfrxFormat::StaticClass(), &TfrxFrame::StaticClass(), &TfrxFrameLine::StaticClass(),
                   &TfrxBrushFill::StaticClass(), &TfrxGradientFill::StaticClass(), &TfrxGlassFill::StaticClass(),
                   &TfrxHyperlink::StaticClass(), &TfrxCustomLineView::StaticClass(), &TfrxLineView::StaticClass(),
                   &TfrxShapeView::StaticClass(), &TfrxPictureView::StaticClass()});
  // These band classes come from a table, so a class added there is registered without a change
  // here; the ones below are listed by hand.
  for (const TClassInfo* band : BandClassTable()) RegisterClasses({band});
  RegisterClasses({&TfrxBand::StaticClass(), &TfrxDataBand::StaticClass(), &TfrxNullBand::StaticClass(),
                   &TfrxFillGaps::StaticClass(), &TfrxReportPage::StaticClass(), &TfrxSubreport::StaticClass()});
}

}  // namespace velmora::report
