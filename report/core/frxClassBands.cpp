/*
 * Implements the report's bands: their published properties, their drawing in the designer, and
 * the child, fill and data links they hold. The concrete band classes mostly register which shared
 * properties they expose, while the geometry, drawing and ownership rules sit in the common band
 * class and the data band. In the designer, the common drawing step paints the band and records
 * its title strip, and derived classes then write their own text into that strip, so the base
 * drawing has to run first. Links to other components are registered for free notification and
 * cleared when the target is removed.
 */
#include "report/core/frxClassBands.h"

#include <cmath>

#include "platform/rtl/ClassInfo.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Strings.h"
#include "report/core/frxClass.h"
#include "report/core/frxClassEngine.h"
#include "report/core/frxClassInternal.h"
#include "report/core/frxClassPages.h"
#include "report/core/frxDMPClass.h"
#include "report/core/frxDataSet.h"
#include "report/core/frxRes.h"

namespace velmora::report {

using namespace rtl;
using namespace graphics;
using detail::rnd;

namespace {

// Despite the name, nothing is put in place of the match: the first occurrence of the part is cut
// out, and text without it comes back unchanged.
String replaceFirst(const String& text, const String& part) {
  const std::size_t at = text.find(part);
  return at == String::npos ? text : text.substr(0, at) + text.substr(at + part.size());
}

}  // namespace

// --- Fill gaps --------------------------------------------------------------------------

void TfrxFillGaps::DefinePublished(TPublishedTable& table) {
  VELMORA_PROPERTY(table, TfrxFillGaps, Top).Default(0);
  VELMORA_PROPERTY(table, TfrxFillGaps, Left).Default(0);
  VELMORA_PROPERTY(table, TfrxFillGaps, Bottom).Default(0);
  VELMORA_PROPERTY(table, TfrxFillGaps, Right).Default(0);
}

// Copies the four gaps when the source is of this class or derived from it. Any other source, null
// included, fails the cast and is handed to the base class to deal with.
void TfrxFillGaps::Assign(TPersistent* source) {
  auto* other = dynamic_cast<TfrxFillGaps*>(source);
  if (other == nullptr) return TPersistent::Assign(source);
  FTop = other->FTop;
  FLeft = other->FLeft;
  FBottom = other->FBottom;
  FRight = other->FRight;
}

// --- Band -------------------------------------------------------------------------------

const std::vector<const TClassInfo*>& BandClassTable() {
  // The position in this list is the band number that BandNumber returns and that TfrxBand::Draw
  // compares with 4 and 16. Inserting or reordering entries shifts those numbers, so the range
  // there must be changed along with the list. The vector is built once, on the first call.
  static const std::vector<const TClassInfo*> table = {
      &TfrxReportTitle::StaticClass(),  &TfrxReportSummary::StaticClass(), &TfrxPageHeader::StaticClass(),
      &TfrxPageFooter::StaticClass(),   &TfrxHeader::StaticClass(),        &TfrxFooter::StaticClass(),
      &TfrxMasterData::StaticClass(),   &TfrxDetailData::StaticClass(),    &TfrxSubdetailData::StaticClass(),
      &TfrxDataBand4::StaticClass(),    &TfrxDataBand5::StaticClass(),     &TfrxDataBand6::StaticClass(),
      &TfrxGroupHeader::StaticClass(),  &TfrxGroupFooter::StaticClass(),   &TfrxChild::StaticClass(),
      &TfrxColumnHeader::StaticClass(), &TfrxColumnFooter::StaticClass(),  &TfrxOverlay::StaticClass()};
  return table;
}

// A band starts with a brush fill, so FFill is set from the beginning; Draw and SetFill use it
// without a null check.
TfrxBand::TfrxBand(TComponent* owner)
    : TfrxReportComponent(owner),
      FFill(std::make_unique<TfrxBrushFill>()) {
  IncludeStyle(csAcceptsFrxComponents);
}

// Defined here rather than inline because destroying a unique_ptr member needs the complete type
// it points to.
TfrxBand::~TfrxBand() = default;

void TfrxBand::DefinePublished(TPublishedTable& table) {
  VELMORA_PROPERTY(table, TfrxBand, FillType).NoDefault();
  VELMORA_PROPERTY(table, TfrxBand, Fill);
  // FillGap is registered without a setter, so the gaps are changed through the object it returns,
  // not by replacing that object.
  VELMORA_READONLY_PROPERTY(table, TfrxBand, FillGap);
  VELMORA_PROPERTY(table, TfrxBand, Frame);
  table.Add(u"Font", &TfrxComponent::Font, &TfrxComponent::SetFont);
  table.Add(u"Height", &TfrxComponent::Height, &TfrxComponent::SetHeight);
  table.Add(u"Left", &TfrxComponent::Left, &TfrxComponent::SetLeft);
  table.Add(u"ParentFont", &TfrxComponent::ParentFont, &TfrxComponent::SetParentFont).Default(true);
  table.Add(u"Restrictions", &TfrxComponent::Restrictions, &TfrxComponent::SetRestrictions).Default(TfrxRestrictions{});
  table.Add(u"Top", &TfrxComponent::Top, &TfrxComponent::SetTop);
  VELMORA_PROPERTY(table, TfrxBand, Vertical).Default(false);
  table.Add(u"Visible", &TfrxComponent::Visible, &TfrxComponent::SetVisible).Default(true);
  table.Add(u"Width", &TfrxComponent::Width, &TfrxComponent::SetWidth);
  table.Add(u"OnAfterCalcHeight", &TfrxBand::getOnAfterCalcHeight, &TfrxBand::setOnAfterCalcHeight);
  table.Add(u"OnAfterPrint", &TfrxBand::getOnAfterPrint, &TfrxBand::setOnAfterPrint);
  table.Add(u"OnBeforePrint", &TfrxBand::getOnBeforePrint, &TfrxBand::setOnBeforePrint);
}

// Shared by bands that can be followed by a child band. Passing false leaves out KeepChild, as the
// page header does. Some classes, such as the data band and the group bands, register these
// properties themselves, so a property added here does not reach them.
void TfrxBand::PublishChildLinks(TPublishedTable& table, bool keepChild) {
  VELMORA_PROPERTY(table, TfrxBand, Child);
  if (keepChild) VELMORA_PROPERTY(table, TfrxBand, KeepChild).Default(false);
  VELMORA_PROPERTY(table, TfrxBand, PrintChildIfInvisible).Default(false);
}

void TfrxBand::PublishStretch(TPublishedTable& table) {
  VELMORA_PROPERTY(table, TfrxBand, Stretched).Default(false);
  VELMORA_PROPERTY(table, TfrxBand, ShiftEngine).Default(seTree);
}

String TfrxBand::GetDescription() { return GetResources().Get(u"obBand"); }

// A band can be placed on a page of any kind, but not inside another band or object.
bool TfrxBand::IsAcceptAsChild(TfrxComponent* parent) { return dynamic_cast<TfrxPage*>(parent) != nullptr; }

// The search goes on after a match so that the last one wins: a class derived from an earlier
// entry gets its own, later number. A band that matches nothing gets 0, the same number as the
// report title.
Integer TfrxBand::BandNumber() const {
  Integer number = 0;
  const auto& table = BandClassTable();
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (InheritsFrom(table[i])) number = static_cast<Integer>(i);
  }
  return number;
}

// Gives the key under which Draw looks up the caption in the resources. TfrxMasterData becomes
// MasterData, and TfrxDataBand4 loses both parts and becomes Data4.
String TfrxBand::BandName() const { return replaceFirst(replaceFirst(ClassName(), u"Tfrx"), u"Band"); }

// By the class reference, which is the class's name in one comparison: bands are moved and
// sized all through a preparation.
bool TfrxBand::onDotMatrixPage() const {
  // Only the exact page class counts; a page of a class derived from it would not match. A band
  // without a parent is not snapped either, so a position set before the band is placed stays as
  // given.
  return Parent() != nullptr && Parent()->ClassType() == &TfrxDMPPage::StaticClass();
}

void TfrxBand::SetLeft(Extended value) {
  // Snaps to whole character cells: a value of 2.6 character widths is stored as 3 widths. Top and
  // Height do the same with the character height.
  if (onDotMatrixPage()) value = Round(value / DotMatrixCharWidth) * DotMatrixCharWidth;
  TfrxReportComponent::SetLeft(value);
}

void TfrxBand::SetTop(Extended value) {
  if (onDotMatrixPage()) value = Round(value / DotMatrixCharHeight) * DotMatrixCharHeight;
  TfrxReportComponent::SetTop(value);
}

void TfrxBand::SetHeight(Extended value) {
  if (onDotMatrixPage()) value = Round(value / DotMatrixCharHeight) * DotMatrixCharHeight;
  TfrxReportComponent::SetHeight(value);
}

// Bands paint themselves only while being designed. The order matters: fill first, then the
// outline, then the title strip with its text, each over what came before. It also leaves
// designStrip_ and the font set for drawStripText, which derived classes call afterwards.
void TfrxBand::Draw(TCanvas& canvas, Extended scaleX, Extended scaleY, Extended offsetX, Extended offsetY) {
  if (!IsDesigning()) return;
  const Integer number = BandNumber();
  // On a page with several columns, bands numbered 4 to 16, from the header to the column footer,
  // take the column width. Titles, page headers and footers (0 to 3) and the overlay (17) keep
  // their own. This writes the band's real Width, so drawing changes the band, and it must come
  // before x1 is worked out from that width.
  if (auto* page = dynamic_cast<TfrxReportPage*>(Parent());
      page != nullptr && page->Columns() > 1 && number >= 4 && number <= 16)
    SetWidth(page->ColumnWidth() * PixelsPerMillimetre);
  const Integer x = rnd(offsetX + scaleX * AbsLeft()), y = rnd(offsetY + scaleY * AbsTop());
  const Integer x1 = rnd(offsetX + scaleX * (AbsLeft() + Width()));
  const Integer y1 = rnd(offsetY + scaleY * (AbsTop() + Height()));
  FFill->Draw(canvas, x, y, x1, y1, scaleX, scaleY);

  TPen& pen = canvas.Pen();
  pen.SetMode(pmCopy);
  pen.SetStyle(psSolid);
  pen.SetWidth(1);
  pen.SetColor(kBandOutlineColor);
  canvas.Brush().SetStyle(bsClear);
  // The right and bottom edges of a rectangle are exclusive, hence the extra pixel.
  canvas.Rectangle(x, y, x1 + 1, y1 + 1);

  // The strip lies above the band's top and reaches down to y + 1, so its bottom line falls on the
  // same pixel row as the outline's top line instead of doubling it.
  designStrip_ = TRect{x, y - rnd(scaleY * FBandDesignHeader), x1 + 1, y + 1};
  canvas.Brush().SetStyle(bsSolid);
  canvas.Brush().SetColor(GetBandTitleColor());
  canvas.Rectangle(designStrip_);

  canvas.Font().SetName(u"Tahoma");
  // At a very small zoom the scaled size would round to 0, so it is held at 1 or more.
  canvas.Font().SetSize(std::max(1, rnd(8 * scaleY)));
  canvas.Font().SetColor(clBlack);
  canvas.Font().SetStyle({fsBold});
  canvas.Brush().SetStyle(bsClear);
  const String caption = GetResources().Get(BandName());
  canvas.TextOut(x + 2, designStrip_.Top + 1, caption);
  canvas.Font().SetStyle({});
  canvas.TextOut(x + 2 + canvas.TextWidth(caption), designStrip_.Top + 1, u": " + Name());
}

// Writes right-aligned text into the title strip and returns where the text begins, so that the
// caller can place something to its left. With no text, the result is the strip's right edge less
// the 4 pixel margin. It relies on TfrxBand::Draw having just set the strip and the font's name,
// size and colour; only the style and brush are set again here.
Integer TfrxBand::drawStripText(TCanvas& canvas, const String& text) {
  const Integer left = designStrip_.Right - 4;
  if (!IsDesigning() || text.empty()) return left;
  canvas.Font().SetStyle({});
  canvas.Brush().SetStyle(bsClear);
  const Integer textLeft = left - canvas.TextWidth(text);
  canvas.TextOut(textLeft, designStrip_.Top + 1, text);
  return textLeft;
}

// The title strip counts as part of the band, so the hit area starts FBandDesignHeader above the
// top. With a strip of 20 and a band at top 100, y from 80 on is a hit. The 2 and 1 added at the
// right and bottom make those edges easier to catch.
bool TfrxBand::IsContain(Extended x, Extended y) {
  const Extended left = AbsLeft(), top = AbsTop();
  if (left <= x && x <= left + Width() + 2 && top - FBandDesignHeader <= y && y <= top + Height() + 1) return true;
  // As for any object, handles its editors show outside the band belong to it.
  TfrxComponentEditorsManager* editors = ComponentEditors();
  if (editors == nullptr) return false;
  const TRect pixels{rnd(left), rnd(top), rnd(left + Width()), rnd(top + Height())};
  return editors->IsContain(pixels, rnd(x), rnd(y));
}

void TfrxBand::SetChild(TfrxChild* value) {
  // Follows the chain of children from the new child on. Meeting this band would close a ring, and
  // code that walks the chain would never end. Setting a band as its own child is caught at the
  // first step. The check comes before any change, so the old link survives the exception, and
  // null passes straight through to clear the link.
  for (TfrxBand* band = value; band != nullptr; band = band->FChild) {
    if (band == this) throw Exception(GetResources().Get(u"clCirRefNotAllow"));
  }
  // The old child stops reporting to this band before the pointer is replaced; the new one is then
  // registered so that Notification can clear FChild when it is destroyed.
  if (FChild != nullptr) FChild->RemoveFreeNotification(this);
  FChild = value;
  if (FChild != nullptr) FChild->FreeNotification(this);
}

// Drops the pointers to a child band or fill memo that is being destroyed elsewhere, so neither is
// left dangling.
void TfrxBand::Notification(TComponent* component, TOperation operation) {
  TfrxReportComponent::Notification(component, operation);
  if (operation == opRemove && component == FChild) FChild = nullptr;
  if (operation == opRemove && component == FFillMemo) FFillMemo = nullptr;
}

void TfrxBand::CreateFillMemo() {
  // Every band placed comes here: the classes are checked through their class references.
  if (asClass<TfrxNullBand>(this) != nullptr) return;
  const auto* brush = asClass<TfrxBrushFill>(FFill.get());
  // A solid brush with no back colour and a zero fore colour has nothing to show. Together with an
  // empty frame it needs no memo; a single frame line is enough to require one.
  const bool plainFill = brush != nullptr && brush->BackColor() == clNone && brush->ForeColor() == 0 &&
                         brush->Style() == bsSolid;
  if (plainFill && FFrame.Typ().Empty()) return;
  // The memo is made once and reused. Its fill, frame and size are refreshed on every call, so
  // changes to the band reach a memo that already exists.
  if (FFillMemo == nullptr) {
    FFillMemo = new TfrxMemoView(this);
    FFillMemo->FreeNotification(this);
    FFillMemo->SetAlign(baHidden);
  }
  FFillMemo->SetFill(FFill.get());
  FFillMemo->SetFrame(&FFrame);
  FFillMemo->SetHeight(Height() - FFillgap.Right());
  FFillMemo->SetWidth(Width() - FFillgap.Bottom());
  FFillMemo->SetTop(FFillgap.Top());
  FFillMemo->SetLeft(FFillgap.Left());
  // Keeps the memo first among the band's objects, ahead of those placed on it. An index of 0 is
  // already right and -1 means it is not in the list, so neither is moved.
  const Integer index = Objects().IndexOf(FFillMemo);
  if (index > 0) Objects().Move(index, 0);
}

// With no memo present the delete does nothing. Clearing the pointer lets CreateFillMemo build a
// new one later.
void TfrxBand::DisposeFillMemo() {
  delete FFillMemo;
  FFillMemo = nullptr;
}

// Changing the type destroys the old fill object with its settings, so pointers to it must not be
// kept across this call. Setting the type already in use returns early and keeps the fill as it
// is.
void TfrxBand::SetFillType(TfrxFillType value) {
  if (FFillType == value) return;
  FFill = CreateFillOfType(value);
  FFillType = value;
  // An open designer's inspector lists the new fill's own properties, whether or not the
  // band is being designed.
  if (TfrxReport* report = Report(); report != nullptr && report->Designer() != nullptr)
    report->Designer()->UpdateInspector();
}

void TfrxBand::SetFill(TfrxCustomFill* value) {
  // The type is switched first so that Assign copies between fills of the same kind. When the
  // band's own fill is passed in, the type is unchanged, so the object is not destroyed before it
  // is read.
  SetFillType(FillTypeOf(value));
  FFill->Assign(value);
}

// --- Band classes -----------------------------------------------------------------------

void TfrxReportTitle::DefinePublished(TPublishedTable& table) {
  VELMORA_PROPERTY(table, TfrxBand, AllowSplit).Default(false);
  PublishChildLinks(table, true);
  VELMORA_PROPERTY(table, TfrxBand, StartNewPage).Default(false);
  PublishStretch(table);
}

// The summary exposes the same properties as the title, so a change to the title's list applies
// here too.
void TfrxReportSummary::DefinePublished(TPublishedTable& table) { TfrxReportTitle::DefinePublished(table); }

void TfrxPageHeader::DefinePublished(TPublishedTable& table) {
  PublishChildLinks(table, false);
  VELMORA_PROPERTY(table, TfrxPageHeader, PrintOnFirstPage).Default(true);
  PublishStretch(table);
}

void TfrxPageFooter::DefinePublished(TPublishedTable& table) {
  VELMORA_PROPERTY(table, TfrxPageFooter, PrintOnFirstPage).Default(true);
  VELMORA_PROPERTY(table, TfrxPageFooter, PrintOnLastPage).Default(true);
}

void TfrxHeader::DefinePublished(TPublishedTable& table) {
  VELMORA_PROPERTY(table, TfrxBand, AllowSplit).Default(false);
  PublishChildLinks(table, true);
  VELMORA_PROPERTY(table, TfrxHeader, ReprintOnNewPage).Default(false);
  VELMORA_PROPERTY(table, TfrxBand, StartNewPage).Default(false);
  PublishStretch(table);
}

void TfrxFooter::DefinePublished(TPublishedTable& table) {
  VELMORA_PROPERTY(table, TfrxBand, AllowSplit).Default(false);
  PublishChildLinks(table, true);
  PublishStretch(table);
}

TfrxDataBand::TfrxDataBand(TComponent* owner) : TfrxBand(owner) {}

TfrxDataBand::~TfrxDataBand() = default;

void TfrxDataBand::DefinePublished(TPublishedTable& table) {
  VELMORA_PROPERTY(table, TfrxBand, AllowSplit).Default(false);
  // The child properties are registered one by one here, not through PublishChildLinks, so
  // additions there have to be repeated in this list.
  VELMORA_PROPERTY(table, TfrxBand, Child);
  VELMORA_PROPERTY(table, TfrxDataBand, Columns).Default(0);
  VELMORA_PROPERTY(table, TfrxDataBand, ColumnWidth).Stored(&TfrxDataBand::isColumnWidthStored);
  VELMORA_PROPERTY(table, TfrxDataBand, ColumnGap).Stored(&TfrxDataBand::isColumnGapStored);
  VELMORA_PROPERTY(table, TfrxDataBand, DataSet);
  VELMORA_PROPERTY(table, TfrxDataBand, DataSetName);
  VELMORA_PROPERTY(table, TfrxDataBand, FooterAfterEach).Default(false);
  VELMORA_PROPERTY(table, TfrxDataBand, Filter);
  VELMORA_PROPERTY(table, TfrxBand, KeepChild).Default(false);
  VELMORA_PROPERTY(table, TfrxDataBand, KeepFooter).Default(false);
  VELMORA_PROPERTY(table, TfrxDataBand, KeepHeader).Default(false);
  VELMORA_PROPERTY(table, TfrxDataBand, KeepTogether).Default(false);
  VELMORA_PROPERTY(table, TfrxBand, OutlineText);
  VELMORA_PROPERTY(table, TfrxBand, PrintChildIfInvisible).Default(false);
  VELMORA_PROPERTY(table, TfrxDataBand, PrintIfDetailEmpty).Default(false);
  VELMORA_PROPERTY(table, TfrxDataBand, RowCount).NoDefault();
  VELMORA_PROPERTY(table, TfrxBand, StartNewPage).Default(false);
  PublishStretch(table);
  table.Add(u"OnMasterDetail", &TfrxDataBand::getOnMasterDetail, &TfrxDataBand::setOnMasterDetail);
}

String TfrxDataBand::GetDescription() { return GetResources().Get(u"obDataBand"); }

void TfrxDataBand::Draw(TCanvas& canvas, Extended scaleX, Extended scaleY, Extended offsetX, Extended offsetY) {
  TfrxBand::Draw(canvas, scaleX, scaleY, offsetX, offsetY);
  if (!IsDesigning()) return;
  TfrxReport* report = Report();
  // Shows the data set's alias, or the row count when the band has no data set or belongs to no
  // report.
  const Integer textLeft = drawStripText(
      canvas, DataSet() != nullptr && report != nullptr ? report->GetAlias(DataSet()) : IntToStr(FRowCount));
  // The mark goes 3 pixels to the left of the text, which is why the text is drawn first. At a
  // zoom of 0.7 or less it is left out, as its size does not scale with the strip.
  if (scaleX > 0.7) drawRowsMark(canvas, textLeft - kRowsMarkSize - 3);
  if (FColumns > 1) drawColumnOutlines(canvas, scaleX, scaleY, offsetX, offsetY);
}

void TfrxDataBand::drawRowsMark(TCanvas& canvas, Integer left) {
  // A small table: a framed box with a header row and two record rows.
  const TRect& strip = designStrip();
  // Centres the mark vertically in the strip. The offsets of the rows below are fixed pixels, so
  // changing kRowsMarkSize means adjusting them as well.
  const Integer top = strip.Top + (strip.Bottom - strip.Top - kRowsMarkSize) / 2;
  const TRect box{left, top, left + kRowsMarkSize, top + kRowsMarkSize};
  canvas.Pen().SetStyle(psSolid);
  canvas.Pen().SetWidth(1);
  canvas.Pen().SetColor(clBlack);
  canvas.Brush().SetStyle(bsSolid);
  canvas.Brush().SetColor(clWhite);
  canvas.Rectangle(box);
  canvas.Brush().SetColor(clNavy);
  canvas.FillRect(TRect{box.Left + 1, box.Top + 1, box.Right - 1, box.Top + 4});
  for (const Integer row : {box.Top + 6, box.Top + 9}) {
    canvas.MoveTo(box.Left + 2, row);
    canvas.LineTo(box.Right - 2, row);
  }
}

void TfrxDataBand::drawColumnOutlines(TCanvas& canvas, Extended scaleX, Extended scaleY, Extended offsetX,
                                      Extended offsetY) {
  // The band itself is the first column; the others are outlined where the engine puts them.
  canvas.Pen().SetStyle(psDot);
  canvas.Pen().SetWidth(1);
  canvas.Pen().SetColor(kBandOutlineColor);
  canvas.Brush().SetStyle(bsClear);
  const Extended y = offsetY + scaleY * AbsTop(), y1 = offsetY + scaleY * (AbsTop() + Height());
  for (Integer column = 1; column < FColumns; ++column) {
    // With a column width of 100 and a gap of 10, three columns give outlines 110 and 220 to the
    // right of the band's left edge. SetCurColumn uses the same step, and the two must stay in
    // agreement.
    const Extended left = AbsLeft() + (FColumnWidth + FColumnGap) * column;
    canvas.Rectangle(rnd(offsetX + scaleX * left), rnd(y), rnd(offsetX + scaleX * (left + FColumnWidth)) + 1,
                     rnd(y1) + 1);
  }
  // The dotted style is undone so that it does not carry over to whatever is drawn next with this
  // canvas.
  canvas.Pen().SetStyle(psSolid);
}

// Moves the band to a column, counted from 1. Going past the last one wraps to the first: with
// three columns of 100 and a gap of 10, column 3 puts Left at 220, and a value of 4 becomes 1 with
// Left 0. A band with 0 columns also ends up at 1 for any positive value. Returning to column 1
// clears FMaxY, so a new row of columns starts afresh.
void TfrxDataBand::SetCurColumn(Integer value) {
  if (value > FColumns) value = 1;
  FCurColumn = value;
  if (FCurColumn == 1) FMaxY = 0;
  // Past the band's own setter: the engine's column position is never snapped.
  TfrxReportComponent::SetLeft((FColumnWidth + FColumnGap) * (FCurColumn - 1));
}

// Creates the row-counting data set on first use and keeps it; the band owns it, so callers must
// not delete the result. It ends after FRowCount records.
TfrxUserDataSet* TfrxDataBand::VirtualDataSet() const {
  if (FVirtualDataSet == nullptr) {
    FVirtualDataSet = std::make_unique<TfrxUserDataSet>(nullptr);
    FVirtualDataSet->SetRangeEnd(reCount);
    FVirtualDataSet->SetRangeEndCount(FRowCount);
  }
  return FVirtualDataSet.get();
}

void TfrxDataBand::SetRowCount(Integer value) {
  FRowCount = value;
  // Before the virtual data set exists there is nothing to update, since VirtualDataSet reads
  // FRowCount when it creates it. Afterwards the count has to be passed on here, or the two would
  // differ.
  if (FVirtualDataSet != nullptr) FVirtualDataSet->SetRangeEndCount(value);
}

void TfrxDataBand::Notification(TComponent* component, TOperation operation) {
  TfrxBand::Notification(component, operation);
  // Any removed component is passed on, so that the data set link can let go if it was the one
  // referred to.
  if (operation == opRemove) FDataSet.Forget(component);
}

// Gives each listed class an empty DefinePublished, as these bands add no properties of their own.
// The macro is undefined after the list to keep it local.
#define VELMORA_NO_OWN_PROPERTIES(Class) \
  void Class::DefinePublished(TPublishedTable&) {}
VELMORA_NO_OWN_PROPERTIES(TfrxMasterData)
VELMORA_NO_OWN_PROPERTIES(TfrxDetailData)
VELMORA_NO_OWN_PROPERTIES(TfrxSubdetailData)
VELMORA_NO_OWN_PROPERTIES(TfrxDataBand4)
VELMORA_NO_OWN_PROPERTIES(TfrxDataBand5)
VELMORA_NO_OWN_PROPERTIES(TfrxDataBand6)
VELMORA_NO_OWN_PROPERTIES(TfrxColumnFooter)
#undef VELMORA_NO_OWN_PROPERTIES

void TfrxGroupHeader::DefinePublished(TPublishedTable& table) {
  VELMORA_PROPERTY(table, TfrxBand, AllowSplit).Default(false);
  VELMORA_PROPERTY(table, TfrxBand, Child);
  VELMORA_PROPERTY(table, TfrxGroupHeader, Condition);
  VELMORA_PROPERTY(table, TfrxGroupHeader, DrillDown).Default(false);
  VELMORA_PROPERTY(table, TfrxGroupHeader, ExpandDrillDown).Default(false);
  VELMORA_PROPERTY(table, TfrxBand, KeepChild).Default(false);
  VELMORA_PROPERTY(table, TfrxGroupHeader, KeepTogether).Default(false);
  VELMORA_PROPERTY(table, TfrxGroupHeader, ReprintOnNewPage).Default(false);
  VELMORA_PROPERTY(table, TfrxBand, OutlineText);
  VELMORA_PROPERTY(table, TfrxBand, PrintChildIfInvisible).Default(false);
  VELMORA_PROPERTY(table, TfrxGroupHeader, ResetPageNumbers).Default(false);
  VELMORA_PROPERTY(table, TfrxGroupHeader, ShowFooterIfDrillDown).Default(false);
  VELMORA_PROPERTY(table, TfrxGroupHeader, ShowChildIfDrillDown).Default(false);
  VELMORA_PROPERTY(table, TfrxBand, StartNewPage).Default(false);
  PublishStretch(table);
  VELMORA_PROPERTY(table, TfrxGroupHeader, DrillName);
}

void TfrxGroupHeader::Draw(TCanvas& canvas, Extended scaleX, Extended scaleY, Extended offsetX, Extended offsetY) {
  TfrxBand::Draw(canvas, scaleX, scaleY, offsetX, offsetY);
  // Needs no designing check of its own: drawStripText writes nothing outside the designer or when
  // the condition is empty.
  drawStripText(canvas, FCondition);
}

// Adds the drill name to the base difference only for groups with drill-down on. The leading space
// separates it from the attributes before it.
String TfrxGroupHeader::Diff(TfrxComponent* component) {
  String s = BaseDiff(component);
  if (FDrillDown) s += u" DrillName=\"" + FDrillName + u"\"";
  return s;
}

void TfrxGroupFooter::DefinePublished(TPublishedTable& table) {
  VELMORA_PROPERTY(table, TfrxBand, AllowSplit).Default(false);
  VELMORA_PROPERTY(table, TfrxBand, Child);
  VELMORA_PROPERTY(table, TfrxGroupFooter, HideIfSingleDataRecord).Default(false);
  VELMORA_PROPERTY(table, TfrxBand, KeepChild).Default(false);
  VELMORA_PROPERTY(table, TfrxBand, PrintChildIfInvisible).Default(false);
  PublishStretch(table);
}

void TfrxChild::DefinePublished(TPublishedTable& table) {
  VELMORA_PROPERTY(table, TfrxBand, AllowSplit).Default(false);
  PublishChildLinks(table, true);
  VELMORA_PROPERTY(table, TfrxBand, StartNewPage).Default(false);
  PublishStretch(table);
  VELMORA_PROPERTY(table, TfrxChild, ToNRows).NoDefault();
  VELMORA_PROPERTY(table, TfrxChild, ToNRowsMode).NoDefault();
}

void TfrxColumnHeader::DefinePublished(TPublishedTable& table) {
  // Only the child link is offered here; PublishChildLinks would also add PrintChildIfInvisible.
  VELMORA_PROPERTY(table, TfrxBand, Child);
  PublishStretch(table);
}

void TfrxOverlay::DefinePublished(TPublishedTable& table) {
  VELMORA_PROPERTY(table, TfrxOverlay, PrintOnTop).Default(false);
}

}  // namespace velmora::report
