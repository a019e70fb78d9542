/*
 * Keeps dot-matrix report objects, and the page they stand on, on the printer's grid of character
 * cells. Most geometry setters round or cut their value to whole cells and then pass it to the
 * base class, so what is stored is already on the grid when it is measured or drawn. Printer
 * styles flow from the page to the objects: an object whose ParentFont is on copies the page's
 * styles, and the page pushes them out again when they change. StartDMPClasses registers the
 * classes so that they can be created by name and offered as report objects.
 */
#include "report/core/frxDMPClass.h"

#include <algorithm>

#include "platform/rtl/ClassInfo.h"
#include "platform/rtl/Numbers.h"
#include "report/core/frxClassInternal.h"
#include "report/core/frxDataSet.h"
#include "report/core/frxDsgnIntf.h"
#include "report/core/frxRes.h"

namespace velmora::report {

using namespace rtl;
using namespace graphics;
using detail::rnd;

namespace {

// Half a character cell: printed characters sit centred in their cells.
constexpr Extended kHalfCharX = fr1CharX / 2;
constexpr Extended kHalfCharY = fr1CharY / 2;

// The value is counted in cells, made whole and scaled back. With a cell of 10, a value of 27
// becomes 30 here and 20 in truncToCells. Cutting goes towards zero, so -27 becomes -20 there,
// which the line's SetLeft relies on.
Extended roundToCells(Extended value, Extended cell) { return cell * static_cast<Extended>(Round(value / cell)); }
Extended truncToCells(Extended value, Extended cell) { return cell * static_cast<Extended>(Trunc(value / cell)); }

// The printer's font: Courier New 12 with the styles a screen font can show.
void applyPrinterFont(TFont& font, TfrxDMPFontStyles styles) {
  font.SetName(u"Courier New");
  font.SetSize(12);
  // Starting from an empty set clears styles left from an earlier call. Styles without a screen
  // counterpart, such as fsxCondensed, do not reach the font and live on only in the caller's own
  // style set.
  TFontStyles fontStyles;
  if (styles.Contains(fsxBold)) fontStyles.Include(fsBold);
  if (styles.Contains(fsxItalic)) fontStyles.Include(fsItalic);
  if (styles.Contains(fsxUnderline)) fontStyles.Include(fsUnderline);
  font.SetStyle(fontStyles);
}

// Gives nullptr when the object stands on no page or on a page of another kind; callers then keep
// the styles they have.
TfrxDMPPage* dotMatrixPageOf(TfrxComponent& component) { return dynamic_cast<TfrxDMPPage*>(component.Page()); }

}  // namespace

// --- Text object ------------------------------------------------------------------------

// The base constructor took the parent's font before this class's SetParentFont could be
// reached; it is taken again here so that the object gets its page's printer styles.
TfrxDMPMemoView::TfrxDMPMemoView(TComponent* owner) : TfrxCustomMemoView(owner) {
  if (ParentFont()) SetParentFont(true);
  // Has to come after the page's styles are taken, as it builds the font from FFontStyle.
  ResetFontOptions();
}

void TfrxDMPMemoView::DefinePublished(TPublishedTable& table) {
  VELMORA_PROPERTY(table, TfrxCustomMemoView, AutoWidth).Default(false);
  VELMORA_PROPERTY(table, TfrxCustomMemoView, AllowExpressions).Default(true);
  VELMORA_PROPERTY(table, TfrxView, DataField);
  VELMORA_PROPERTY(table, TfrxView, DataSet);
  VELMORA_PROPERTY(table, TfrxView, DataSetName);
  VELMORA_PROPERTY(table, TfrxCustomMemoView, DisplayFormat).Stored(&TfrxCustomMemoView::isDisplayFormatStored);
  VELMORA_PROPERTY(table, TfrxCustomMemoView, ExpressionDelimiters)
      .Stored(&TfrxCustomMemoView::isExpressionDelimitersStored);
  VELMORA_PROPERTY(table, TfrxCustomMemoView, FlowTo);
  // Written only while ParentFont is off. Setting FontStyle turns ParentFont off, so a stored
  // value would detach the object from its page on loading.
  VELMORA_PROPERTY(table, TfrxDMPMemoView, FontStyle).Stored(&TfrxDMPMemoView::isFontStyleStored);
  VELMORA_PROPERTY(table, TfrxView, Frame);
  VELMORA_PROPERTY(table, TfrxCustomMemoView, HAlign).Default(haLeft);
  VELMORA_PROPERTY(table, TfrxCustomMemoView, HideZeros).Default(false);
  VELMORA_PROPERTY(table, TfrxCustomMemoView, Memo);
  // The pointer names the base class's setter, but SetParentFont is virtual, so a call through it
  // still reaches the override that fetches the page's styles.
  table.Add(u"ParentFont", &TfrxComponent::ParentFont, &TfrxComponent::SetParentFont).Default(true);
  VELMORA_PROPERTY(table, TfrxCustomMemoView, RTLReading).Default(false);
  VELMORA_PROPERTY(table, TfrxCustomMemoView, SuppressRepeated).Default(false);
  VELMORA_PROPERTY(table, TfrxCustomMemoView, WordWrap).Default(true);
  VELMORA_PROPERTY(table, TfrxDMPMemoView, TruncOutboundText).Default(false);
  VELMORA_PROPERTY(table, TfrxCustomMemoView, VAlign).Default(vaTop);
}

String TfrxDMPMemoView::GetDescription() { return GetResources().Get(u"obDMPText"); }

void TfrxDMPMemoView::ResetFontOptions() {
  // The printer's font is fixed: changing it must not turn ParentFont off.
  Font()->OnChange = nullptr;
  applyPrinterFont(*Font(), FFontStyle);
  // Extra spacing or gaps would move characters out of their cells, and the lines and columns
  // counted by GetoutBoundText would no longer match the text drawn.
  SetCharSpacing(0);
  SetLineSpacing(1);
  SetGapX(0);
  SetGapY(0);
}

void TfrxDMPMemoView::SetFontStyle(TfrxDMPFontStyles value) {
  // The styles are stored first because ResetFontOptions reads them. With ParentFont off, a later
  // style change of the page passes this object by.
  FFontStyle = value;
  TfrxCustomMemoView::SetParentFont(false);
  ResetFontOptions();
}

void TfrxDMPMemoView::SetParentFont(bool value) {
  TfrxCustomMemoView::SetParentFont(value);
  if (!value) return;
  // Turning ParentFont off leaves the last styles in place, so the object starts its own styling
  // from what it showed before.
  if (TfrxDMPPage* page = dotMatrixPageOf(*this)) FFontStyle = page->FontStyle();
}

void TfrxDMPMemoView::SetLeft(Extended value) {
  // A right-aligned object is cut rather than rounded, as rounding up could push its right edge
  // past its container. With a cell of 10, a left of 27 becomes 20 instead of 30.
  const Extended cells = Align() == baRight ? truncToCells(value, fr1CharX) : roundToCells(value, fr1CharX);
  TfrxCustomMemoView::SetLeft(cells);
}

void TfrxDMPMemoView::SetTop(Extended value) { TfrxCustomMemoView::SetTop(roundToCells(value, fr1CharY)); }
void TfrxDMPMemoView::SetWidth(Extended value) { TfrxCustomMemoView::SetWidth(roundToCells(value, fr1CharX)); }
void TfrxDMPMemoView::SetHeight(Extended value) { TfrxCustomMemoView::SetHeight(roundToCells(value, fr1CharY)); }

void TfrxDMPMemoView::SetBoundsDirect(Extended left, Extended top, Extended width, Extended height) {
  // The qualified calls bypass this class's own setters and so their rounding. A later plain
  // SetLeft or SetWidth puts that value back on the grid.
  TfrxCustomMemoView::SetLeft(left);
  TfrxCustomMemoView::SetTop(top);
  TfrxCustomMemoView::SetWidth(width);
  TfrxCustomMemoView::SetHeight(height);
}

void TfrxDMPMemoView::BeginDraw(TCanvas& canvas, Extended scaleX, Extended scaleY, Extended offsetX,
                                Extended offsetY) {
  TfrxCustomMemoView::BeginDraw(canvas, scaleX, scaleY, offsetX, offsetY);
  // The base call comes first because these lines replace the device rectangle. With a cell width
  // of 10, scale 1 and no offset, an object at 20 that is 30 wide is drawn from 15 to 55. FDX and
  // FDY are taken from the rounded edges, so edges and size agree to the pixel.
  FX = rnd((AbsLeft() - kHalfCharX) * scaleX + offsetX);
  FY = rnd((AbsTop() - kHalfCharY) * scaleY + offsetY);
  FX1 = rnd((AbsLeft() + Width() + kHalfCharX) * scaleX + offsetX);
  FY1 = rnd((AbsTop() + Height() + kHalfCharY) * scaleY + offsetY);
  FDX = FX1 - FX;
  FDY = FY1 - FY;
}

// Rounds to the nearest line, not up: a text 2.4 cells high is given 2.
Extended TfrxDMPMemoView::CalcHeight() { return roundToCells(TfrxCustomMemoView::CalcHeight(), fr1CharY); }
Extended TfrxDMPMemoView::CalcWidth() { return roundToCells(TfrxCustomMemoView::CalcWidth(), fr1CharX); }

String TfrxDMPMemoView::GetoutBoundText() {
  const Integer lines = std::min<Integer>(rnd(Height() / fr1CharY), Memo()->Count());
  // The lower limit of 0 matters: a negative width cast to an unsigned type would become huge, and
  // substr would then return whole lines. At 5 columns "ABCDEFG" gives "ABCDE"; a shorter line is
  // taken as it is.
  const auto columns = static_cast<std::size_t>(std::max<Integer>(rnd(Width() / fr1CharX), 0));
  String text;
  for (Integer i = 0; i < lines; ++i) {
    text += Memo()->Strings(i).substr(0, columns);
    text += u"\r\n";
  }
  return text;
}

// --- Line ---------------------------------------------------------------------------------

// As the text object: the page's printer styles, which the base constructor could not take.
TfrxDMPLineView::TfrxDMPLineView(TComponent* owner) : TfrxCustomLineView(owner) {
  // Only the styles are fetched; unlike the text object, a line rebuilds no font from them.
  if (ParentFont()) SetParentFont(true);
}

void TfrxDMPLineView::DefinePublished(TPublishedTable& table) {
  VELMORA_PROPERTY(table, TfrxDMPLineView, FontStyle).Stored(&TfrxDMPLineView::isFontStyleStored);
  table.Add(u"ParentFont", &TfrxComponent::ParentFont, &TfrxComponent::SetParentFont).Default(true);
}

String TfrxDMPLineView::GetDescription() { return GetResources().Get(u"obDMPLine"); }

void TfrxDMPLineView::SetLeft(Extended value) {
  Extended left = 0;
  // Each case ends half a cell off the grid. With a cell of 10, 27 becomes 25 and -27 becomes -25,
  // the mirror image. A right-aligned line steps back from the nearest cell border instead, so 23
  // becomes 15 where the ordinary case gives 25.
  if (value < 0) left = truncToCells(value, fr1CharX) - kHalfCharX;
  else if (Align() == baRight) left = roundToCells(value, fr1CharX) - kHalfCharX;
  else left = truncToCells(value, fr1CharX) + kHalfCharX;
  TfrxCustomLineView::SetLeft(left);
}

void TfrxDMPLineView::SetTop(Extended value) {
  // Cutting before adding the half cell keeps a placed line still when its own position is set
  // again: with a cell of 10, 27 becomes 25 and 25 stays 25.
  TfrxCustomLineView::SetTop(truncToCells(value, fr1CharY) + kHalfCharY);
}

void TfrxDMPLineView::SetWidth(Extended value) {
  // A line stretched to its container's width is cut, since rounding up could make it stick out by
  // part of a cell.
  TfrxCustomLineView::SetWidth(Align() == baWidth ? truncToCells(value, fr1CharX) : roundToCells(value, fr1CharX));
}

void TfrxDMPLineView::SetFontStyle(TfrxDMPFontStyles value) {
  FFontStyle = value;
  TfrxCustomLineView::SetParentFont(false);
}

void TfrxDMPLineView::SetParentFont(bool value) {
  TfrxCustomLineView::SetParentFont(value);
  if (!value) return;
  if (TfrxDMPPage* page = dotMatrixPageOf(*this)) FFontStyle = page->FontStyle();
}

// --- Printer command ------------------------------------------------------------------------

void TfrxDMPCommand::DefinePublished(TPublishedTable& table) { VELMORA_PROPERTY(table, TfrxDMPCommand, Command); }

String TfrxDMPCommand::GetDescription() { return GetResources().Get(u"obDMPCmd"); }

void TfrxDMPCommand::SetLeft(Extended value) { TfrxView::SetLeft(roundToCells(value, fr1CharX)); }
void TfrxDMPCommand::SetTop(Extended value) { TfrxView::SetTop(roundToCells(value, fr1CharY)); }

String TfrxDMPCommand::ToChr() const {
  String result;
  // The first character alone selects the format; without a leading "#" the whole text is read as
  // hexadecimal pairs.
  if (!FCommand.empty() && FCommand[0] == u'#') {
    std::size_t start = 1;
    while (start <= FCommand.size()) {
      // A missing "#" counts as the end of the text. For "#27#64" the pieces are "27" from
      // position 1 and "64" from position 4; start then becomes 7, past the size of 6, and the
      // loop ends. An empty piece, as after a final "#", is not skipped but goes to StrToInt too.
      const std::size_t next = std::min(FCommand.find(u'#', start), FCommand.size());
      result += static_cast<Char>(StrToInt(FCommand.substr(start, next - start)));
      start = next + 1;
    }
    return result;
  }
  // Testing i + 1 avoids subtracting from a size of zero, which would wrap round. "1B40" is read
  // as "$1B" and "$40", the "$" marking hexadecimal, and gives characters 27 and 64.
  for (std::size_t i = 0; i + 1 < FCommand.size(); i += 2) {
    result += static_cast<Char>(StrToInt(u"$" + FCommand.substr(i, 2)));
  }
  return result;
}

// --- Page -----------------------------------------------------------------------------------

// The report page's constructor chose its paper through its own SetPaperSize, which cannot
// reach this class's: the paper is snapped to whole cells here.
TfrxDMPPage::TfrxDMPPage(TComponent* owner) : TfrxReportPage(owner) {
  snapPaper(false);
  resetFont();
}

TfrxDMPPage::TfrxDMPPage(TComponent* owner, TfrxReport* report) : TfrxReportPage(owner, report) {
  snapPaper(false);
  resetFont();
}

void TfrxDMPPage::DefinePublished(TPublishedTable& table) {
  VELMORA_PROPERTY(table, TfrxDMPPage, FontStyle).Default(TfrxDMPFontStyles{});
}

void TfrxDMPPage::resetFont() { applyPrinterFont(*Font(), FFontStyle); }

// Both sides go through SetSizeAndDimensions in one call. SetPaperWidth and SetPaperHeight cannot
// be used here, as they call this function and would recurse without end.
void TfrxDMPPage::snapPaper(bool truncate) {
  const auto snap = [truncate](Extended millimetres, Extended cell) {
    // Paper is held in millimetres but cells in pixels. At 4 pixels per millimetre and a cell of
    // 10, 52 mm is 208 pixels: rounding gives 210, or 52.5 mm, and cutting gives 200, or 50 mm.
    const Extended pixels = millimetres * fr01cm;
    return (truncate ? truncToCells(pixels, cell) : roundToCells(pixels, cell)) / fr01cm;
  };
  // Cut paper is no longer the size it was chosen by: reading that size back would round it
  // up again, a column wider.
  SetSizeAndDimensions(truncate ? kUserDefinedPaper : PaperSize(), snap(PaperWidth(), fr1CharX),
                       snap(PaperHeight(), fr1CharY));
}

void TfrxDMPPage::SetDefaults() {
  TfrxReportPage::SetDefaults();
  // Dividing a cell's pixels by the pixels per millimetre gives one cell in the unit of the
  // margins.
  SetLeftMargin(fr1CharX / fr01cm);
  SetRightMargin(fr1CharX / fr01cm);
  SetTopMargin(fr1CharY / fr01cm);
  SetBottomMargin(fr1CharY / fr01cm);
  // Comes after the base defaults, which would otherwise replace the cut paper. Cutting keeps the
  // page within the sheet it started from.
  snapPaper(true);
}

void TfrxDMPPage::SetPaperWidth(Extended value) {
  TfrxReportPage::SetPaperWidth(value);
  snapPaper(false);
}

void TfrxDMPPage::SetPaperHeight(Extended value) {
  TfrxReportPage::SetPaperHeight(value);
  snapPaper(false);
}

void TfrxDMPPage::SetPaperSize(Integer value) {
  TfrxReportPage::SetPaperSize(value);
  snapPaper(false);
}

void TfrxDMPPage::SetOrientation(TPrinterOrientation value) {
  // Turning swaps the sides, and a whole number of cell widths is not in general a whole number of
  // cell heights, so both sides are fitted again.
  TfrxReportPage::SetOrientation(value);
  snapPaper(false);
}

void TfrxDMPPage::SetFontStyle(TfrxDMPFontStyles value) {
  FFontStyle = value;
  // The page's own styles and font must be in place before the loop, because the objects read them
  // back from the page.
  resetFont();
  TList& objects = AllObjects();
  for (Integer i = 0; i < objects.Count(); ++i) {
    auto* object = static_cast<TfrxComponent*>(objects.Items(i));
    // ParentFont is already on here; setting it again is what makes the object fetch the new
    // styles. Objects with their own styles are left alone.
    if (object->ParentFont()) object->SetParentFont(true);
  }
}

// --- Start-up -----------------------------------------------------------------------------

void StartDMPClasses() {
  // The registries live on until after this guard is gone, as they were made first.
  static const struct Registration {
    // Runs on the first call of StartDMPClasses only, as the guard is a local static; its
    // destructor runs at program exit.
    Registration() {
      RegisterClass(TfrxDMPPage::StaticClass());
      RegisterObject1(&TfrxDMPMemoView::StaticClass(), nullptr, String(), String(), 0, 2, {ctDMP});
      RegisterObject1(&TfrxDMPLineView::StaticClass(), nullptr, String(), String(), 0, 5, {ctDMP});
      RegisterObject1(&TfrxDMPCommand::StaticClass(), nullptr, String(), String(), 0, 21, {ctDMP});
    }
    ~Registration() {
      for (const TClassInfo* object :
           {&TfrxDMPMemoView::StaticClass(), &TfrxDMPLineView::StaticClass(), &TfrxDMPCommand::StaticClass()}) {
        // The three objects are taken out of both the object registry and the class registry, the
        // page below only out of the latter.
        frxUnregisterObject(*object);
        UnRegisterClass(*object);
      }
      UnRegisterClass(TfrxDMPPage::StaticClass());
    }
  } registration;
}

}  // namespace velmora::report
