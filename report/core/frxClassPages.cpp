/*
 * Keeps a report page's paper size, margins and columns in millimetres and derives its pixel size
 * from them. The setters that change the paper end in UpdateDimensions, so the pixel size follows
 * the sheet; AlignChildren narrows it to the printable area for a while and then restores it.
 * Background picture, colour and frame live in one picture view that the page owns and draws
 * inside its margins. A page and a subreport point at each other, and both destructors and the
 * free notifications keep either pointer from outliving its target.
 */
#include "report/core/frxClassPages.h"

#include <algorithm>
#include <cmath>

#include "platform/rtl/Numbers.h"
#include "platform/rtl/Reflection.h"
#include "platform/rtl/Strings.h"
#include "report/core/frxClass.h"
#include "report/core/frxClassInternal.h"
#include "report/core/frxDataSet.h"
#include "report/core/frxRes.h"

namespace velmora::report {

using namespace rtl;
using namespace graphics;

namespace {

using detail::colorType;
using detail::rnd;

// Rounds to eight decimals, which removes floating-point noise from sizes: 0.1234567891 becomes
// 0.12345679.
Extended roundTo8(Extended value) { return Round(value * 1e8L) / 1e8L; }

}  // namespace

// --- Report page ------------------------------------------------------------------------

TfrxReportPage::TfrxReportPage(TComponent* owner)
    : TfrxPage(owner),
      FBackPicture(std::make_unique<TfrxPictureView>(nullptr)),
      FColumnPositions(std::make_unique<TStringList>()),
      FHGuides(std::make_unique<TStringList>()),
      FVGuides(std::make_unique<TStringList>()) {
  // The view is created without an owner component, so the unique_ptr alone frees it.
  FBackPicture->SetName(u"_pagebackground");
  FBackPicture->SetColor(clNone);
  FBackPicture->SetKeepAspectRatio(false);
  // Goes through the setter so that width, height and pixel size are filled in from the paper
  // table along with the code.
  SetPaperSize(9);
  SetBaseName(u"Page");
}

// Sets the report directly, for a page whose report is not to be taken from its owner.
TfrxReportPage::TfrxReportPage(TComponent* owner, TfrxReport* report) : TfrxReportPage(owner) { FReport = report; }

// Clears the subreport's pointer to this page, so that its own destructor does not reach into a
// deleted page later.
TfrxReportPage::~TfrxReportPage() {
  if (FSubReport != nullptr) FSubReport->FPage = nullptr;
}

// The order matters to code that applies these properties one by one. Setting PaperWidth or
// PaperHeight turns the paper code into kUserDefinedPaper, so PaperSize follows them. Setting
// Columns needs the margins and overwrites ColumnWidth and ColumnPositions, so it stands between
// them.
void TfrxReportPage::DefinePublished(TPublishedTable& table) {
  VELMORA_PROPERTY(table, TfrxReportPage, Orientation).Default(poPortrait);
  VELMORA_PROPERTY(table, TfrxReportPage, PaperWidth).Stored(&TfrxReportPage::isPaperWidthStored);
  VELMORA_PROPERTY(table, TfrxReportPage, PaperHeight).Stored(&TfrxReportPage::isPaperHeightStored);
  VELMORA_PROPERTY(table, TfrxReportPage, PaperSize).NoDefault();
  VELMORA_PROPERTY(table, TfrxReportPage, LeftMargin).Stored(&TfrxReportPage::isLeftMarginStored);
  VELMORA_PROPERTY(table, TfrxReportPage, RightMargin).Stored(&TfrxReportPage::isRightMarginStored);
  VELMORA_PROPERTY(table, TfrxReportPage, TopMargin).Stored(&TfrxReportPage::isTopMarginStored);
  VELMORA_PROPERTY(table, TfrxReportPage, BottomMargin).Stored(&TfrxReportPage::isBottomMarginStored);
  VELMORA_PROPERTY(table, TfrxReportPage, MirrorMargins).Default(false);
  VELMORA_PROPERTY(table, TfrxReportPage, Columns).Default(0);
  VELMORA_PROPERTY(table, TfrxReportPage, ColumnWidth).Stored(&TfrxReportPage::isColumnWidthStored);
  VELMORA_PROPERTY(table, TfrxReportPage, ColumnPositions);
  VELMORA_PROPERTY(table, TfrxReportPage, Bin).Default(kAutomaticTray);
  VELMORA_PROPERTY(table, TfrxReportPage, BinOtherPages).Default(kAutomaticTray);
  VELMORA_PROPERTY(table, TfrxReportPage, BackPicture);
  VELMORA_PROPERTY(table, TfrxReportPage, BackPictureVisible).Default(true);
  VELMORA_PROPERTY(table, TfrxReportPage, BackPicturePrintable).Default(true);
  VELMORA_PROPERTY(table, TfrxReportPage, BackPictureStretched).Default(true);
  VELMORA_PROPERTY(table, TfrxReportPage, PageCount).Default(1);
  VELMORA_PROPERTY(table, TfrxReportPage, Color).Type(colorType()).Default(clNone);
  VELMORA_PROPERTY(table, TfrxReportPage, DataSet);
  VELMORA_PROPERTY(table, TfrxReportPage, DataSetName);
  VELMORA_PROPERTY(table, TfrxReportPage, Duplex).Default(dmNone);
  VELMORA_PROPERTY(table, TfrxReportPage, Frame);
  VELMORA_PROPERTY(table, TfrxReportPage, EndlessHeight).Default(false);
  VELMORA_PROPERTY(table, TfrxReportPage, EndlessWidth).Default(false);
  VELMORA_PROPERTY(table, TfrxReportPage, LargeDesignHeight).Default(false);
  VELMORA_PROPERTY(table, TfrxReportPage, OutlineText);
  VELMORA_PROPERTY(table, TfrxReportPage, PrintIfEmpty).Default(true);
  VELMORA_PROPERTY(table, TfrxReportPage, PrintOnPreviousPage).Default(false);
  VELMORA_PROPERTY(table, TfrxReportPage, ShowTitleOnPreviousPage).Default(true);
  VELMORA_PROPERTY(table, TfrxReportPage, ResetPageNumbers).Default(false);
  VELMORA_PROPERTY(table, TfrxReportPage, TitleBeforeHeader).Default(true);
  VELMORA_PROPERTY(table, TfrxReportPage, HGuides);
  VELMORA_PROPERTY(table, TfrxReportPage, VGuides);
  table.Add(u"OnAfterPrint", &TfrxReportPage::getOnAfterPrint, &TfrxReportPage::setOnAfterPrint);
  table.Add(u"OnBeforePrint", &TfrxReportPage::getOnBeforePrint, &TfrxReportPage::setOnBeforePrint);
  table.Add(u"OnManualBuild", &TfrxReportPage::getOnManualBuild, &TfrxReportPage::setOnManualBuild);
}

TPicture* TfrxReportPage::BackPicture() const { return FBackPicture->Picture(); }
void TfrxReportPage::SetBackPicture(TPicture* value) { FBackPicture->SetPicture(value); }
// Colour and frame have no fields of their own on the page; they belong to the background view.
// When Draw skips that view, they are skipped with the picture.
TColor TfrxReportPage::Color() const { return FBackPicture->Color(); }
void TfrxReportPage::SetColor(TColor value) { FBackPicture->SetColor(value); }
TfrxFrame* TfrxReportPage::Frame() const { return FBackPicture->Frame(); }
void TfrxReportPage::SetFrame(TfrxFrame* value) { FBackPicture->SetFrame(value); }

String TfrxReportPage::GetDescription() { return GetResources().Get(u"obRepPage"); }

// Gives the size of the whole sheet in rounded pixels, margins included. AlignChildren works with
// the smaller printable area instead.
void TfrxReportPage::UpdateDimensions() {
  SetWidth(rnd(FPaperWidth * PixelsPerMillimetre));
  SetHeight(rnd(FPaperHeight * PixelsPerMillimetre));
}

// Takes size and orientation from the printer defaults as one set and writes the fields directly.
// The setters would swap sides and margins or change the paper code on the way.
void TfrxReportPage::SetDefaults() {
  FLeftMargin = FRightMargin = FTopMargin = FBottomMargin = 10;
  const TfrxPrinterDefaults defaults = CurrentPrinterDefaults();
  FPaperSize = defaults.PaperSize;
  FPaperWidth = defaults.PaperWidth;
  FPaperHeight = defaults.PaperHeight;
  FOrientation = defaults.Orientation;
  UpdateDimensions();
}

// Sets code and size together. Calling the separate setters would either mark the paper as user
// defined or replace the given size by the table's. Width and height are taken as they come, with
// no swap for landscape.
void TfrxReportPage::SetSizeAndDimensions(Integer size, Extended width, Extended height) {
  FPaperSize = size;
  FPaperWidth = roundTo8(width);
  FPaperHeight = roundTo8(height);
  UpdateDimensions();
}

void TfrxReportPage::SetPaperWidth(Extended value) {
  FPaperWidth = roundTo8(value);
  // A size set by hand no longer matches a known paper, so the code changes even if the new width
  // equals the old one.
  FPaperSize = kUserDefinedPaper;
  UpdateDimensions();
}

void TfrxReportPage::SetPaperHeight(Extended value) {
  FPaperHeight = roundTo8(value);
  FPaperSize = kUserDefinedPaper;
  UpdateDimensions();
}

void TfrxReportPage::SetPaperSize(Integer value) {
  FPaperSize = value;
  // A user-defined code has no entry to look up, so the current width and height stay.
  if (FPaperSize >= kUserDefinedPaper) return;
  Extended width = 0, height = 0;
  // The table's sides are swapped for landscape: 210 by 297 becomes 297 by 210. For a code that is
  // not found, the code is stored but the size stays as it was.
  if (FindPaperDimensions(FPaperSize, width, height)) {
    if (FOrientation == poLandscape) std::swap(width, height);
    FPaperWidth = width;
    FPaperHeight = height;
  }
  UpdateDimensions();
}

void TfrxReportPage::SetOrientation(TPrinterOrientation value) {
  // Without this test, setting the same orientation twice would swap the sides and turn the
  // margins again.
  if (FOrientation == value) return;
  std::swap(FPaperWidth, FPaperHeight);
  const Extended left = FLeftMargin, right = FRightMargin, top = FTopMargin, bottom = FBottomMargin;
  // The margins turn with the sheet, and the two branches undo each other. Left 1, right 2, top 3,
  // bottom 4 become left 3, right 4, top 2, bottom 1 in landscape; going back restores 1, 2, 3, 4.
  if (value == poLandscape) {
    FLeftMargin = top, FRightMargin = bottom, FTopMargin = right, FBottomMargin = left;
  } else {
    FLeftMargin = bottom, FRightMargin = top, FTopMargin = left, FBottomMargin = right;
  }
  UpdateDimensions();
  FOrientation = value;
}

void TfrxReportPage::SetColumns(Integer value) {
  // A column is at least a pixel of the printable width: more show nothing, and each one
  // makes a position text, so that a number in a file could keep the load busy for hours.
  const Extended most = std::max<Extended>(1, std::floor((FPaperWidth - FLeftMargin - FRightMargin) * PixelsPerMillimetre));
  // Tested before anything is changed, so a refused number leaves the old columns in place. The
  // lower limit of 1 keeps a single column valid even when the margins use up the width.
  if (value > most) {
    throw Exception(IntToStr(value) + u" columns do not fit the page, which has room for " +
                    IntToStr(static_cast<Integer>(most)));
  }
  FColumns = value;
  FColumnPositions->Clear();
  // With 0 columns the position list stays empty and ColumnWidth keeps its former value.
  if (FColumns < 1) return;
  // Uses the paper width and margins of this moment, so set those first. With 210 mm paper,
  // margins of 10 and two columns, the width is 190 / 2 = 95 and the positions are 0 and 95,
  // measured from the left margin.
  FColumnWidth = (FPaperWidth - FLeftMargin - FRightMargin) / FColumns;
  for (Integer i = 0; i < FColumns; ++i) FColumnPositions->Add(FloatToPropText(i * FColumnWidth, ftExtended));
}

void TfrxReportPage::SetPageCount(Integer value) {
  // Zero and negative counts are ignored without an error, and the old count stays.
  if (value > 0) FPageCount = value;
}

void TfrxReportPage::ClearGuides() {
  FHGuides->Clear();
  FVGuides->Clear();
}

// Returns the first child, in the order of Objects, whose class is the given one or derives from
// it, or null when there is none. The const_cast is there only to call Objects(); the list is not
// changed.
TfrxBand* TfrxReportPage::FindBand(const TClassInfo& band) const {
  auto& objects = const_cast<TfrxReportPage*>(this)->Objects();
  for (Integer i = 0; i < objects.Count(); ++i) {
    auto* child = static_cast<TfrxComponent*>(objects.Items(i));
    if (child->InheritsFrom(&band)) return detail::asClass<TfrxBand>(child);
  }
  return nullptr;
}

void TfrxReportPage::AlignChildren(bool ignoreInvisible) {
  // Shrinks the page to its printable area so that children align to the margins rather than to
  // the paper edge. The final UpdateDimensions brings back the full sheet, so nothing may return
  // early in between.
  SetWidth((FPaperWidth - FLeftMargin - FRightMargin) * PixelsPerMillimetre);
  SetHeight((FPaperHeight - FTopMargin - FBottomMargin) * PixelsPerMillimetre);
  TfrxPage::AlignChildren(ignoreInvisible);
  for (Integer i = 0; i < Objects().Count(); ++i) {
    auto* band = detail::asClass<TfrxBand>(static_cast<TfrxComponent*>(Objects().Items(i)));
    // Objects placed directly on the page are not bands; the inherited call above has already
    // dealt with them.
    if (band == nullptr) continue;
    // The band's kind matters only on a page of columns; most pages have one.
    const auto fullWidth = [band] {
      return detail::asClass<TfrxNullBand>(band) != nullptr || detail::asClass<TfrxReportSummary>(band) != nullptr ||
             detail::asClass<TfrxPageHeader>(band) != nullptr || detail::asClass<TfrxPageFooter>(band) != nullptr ||
             detail::asClass<TfrxReportTitle>(band) != nullptr || detail::asClass<TfrxOverlay>(band) != nullptr;
    };
    // On a page of columns an ordinary band is one column wide, for example 95 mm of a printable
    // 190 with two columns. The kinds listed above, and every band on a page with fewer than two
    // columns, run from their left edge to the right end of the printable area.
    if (FColumns > 1 && !fullWidth()) band->SetWidth(FColumnWidth * PixelsPerMillimetre);
    else band->SetWidth(Width() - band->Left());
    // Comes after the width is set, because the band aligns its own children to that width.
    band->AlignChildren(ignoreInvisible);
  }
  UpdateDimensions();
}

void TfrxReportPage::Draw(TCanvas& canvas, Extended scaleX, Extended scaleY, Extended offsetX, Extended offsetY) {
  TfrxPage::Draw(canvas, scaleX, scaleY, offsetX, offsetY);
  TfrxPictureView& back = *FBackPicture;
  // Sizes are set unscaled here; the scale is passed to the view's Draw. Stretched, the picture
  // fills the printable area, otherwise it keeps its own size.
  if (FBackPictureStretched) {
    back.SetWidth((FPaperWidth - FLeftMargin - FRightMargin) * PixelsPerMillimetre);
    back.SetHeight((FPaperHeight - FTopMargin - FBottomMargin) * PixelsPerMillimetre);
  } else {
    back.SetWidth(back.Picture()->Width());
    back.SetHeight(back.Picture()->Height());
  }
  // The printable flag counts only while printing, so a background can appear on screen and be
  // left off paper.
  if (!FBackPictureVisible || (IsPrinting() && !FBackPicturePrintable)) return;
  // The margins are scaled before being added to the offset, which is already in canvas units: at
  // scale 2, a 10 mm margin shifts the picture by 20 mm worth of pixels.
  back.Draw(canvas, scaleX, scaleY, offsetX + scaleX * FLeftMargin * PixelsPerMillimetre,
            offsetY + scaleY * FTopMargin * PixelsPerMillimetre);
}

void TfrxReportPage::Notification(TComponent* component, TOperation operation) {
  TfrxPage::Notification(component, operation);
  // Lets go of the data set when it is removed, so the page does not keep a dangling reference.
  if (operation == opRemove) FDataSet.Forget(component);
}

// --- Subreport --------------------------------------------------------------------------

void TfrxSubreport::Draw(TCanvas& canvas, Extended scaleX, Extended scaleY, Extended offsetX, Extended offsetY) {
  TfrxView::Draw(canvas, scaleX, scaleY, offsetX, offsetY);
  canvas.Font().Assign(Font());
  // Scales the canvas's copy, not the view's own font. The lower limit of 1 matters at small
  // scales: size 8 at 0.05 gives 0.4, which would otherwise round to 0.
  canvas.Font().SetSize(std::max(1, rnd(Font()->Size() * scaleY)));
  // A clear brush keeps the text from painting a filled box over the view's background.
  canvas.Brush().SetStyle(bsClear);
  canvas.TextOut(FX + 2, FY + 2, Name());
}

TfrxSubreport::TfrxSubreport(TComponent* owner) : TfrxView(owner) {
  ExcludeStyle(csPreviewVisible);
  Frame()->SetTyp({ftLeft, ftRight, ftTop, ftBottom});
  Font()->SetName(u"Tahoma");
  Font()->SetSize(8);
  SetColor(0xC0C0C0);
}

// Detaches through the setter, so the page loses its pointer back to this subreport and its free
// notification.
TfrxSubreport::~TfrxSubreport() { SetPage(nullptr); }

void TfrxSubreport::DefinePublished(TPublishedTable& table) {
  VELMORA_PROPERTY(table, TfrxSubreport, Page);
  VELMORA_PROPERTY(table, TfrxSubreport, PrintOnParent).Default(false);
}

String TfrxSubreport::GetDescription() { return GetResources().Get(u"obSubRep"); }

void TfrxSubreport::SetPage(TfrxReportPage* value) {
  if (FPage != nullptr) {
    // Another subreport may have taken the page over since; its link must not be cleared by this
    // one.
    if (FPage->FSubReport == this) FPage->FSubReport = nullptr;
    FPage->RemoveFreeNotification(this);
  }
  FPage = value;
  if (FPage != nullptr) {
    // The page remembers only the latest subreport. An earlier one keeps pointing at the page, but
    // the page no longer points back to it.
    FPage->FSubReport = this;
    FPage->FreeNotification(this);
  }
}

void TfrxSubreport::Notification(TComponent* component, TOperation operation) {
  TfrxView::Notification(component, operation);
  // Covers the subreport that the page no longer points back to, which the page's destructor does
  // not reach. Without it, FPage would dangle once the page is gone.
  if (operation == opRemove && component == FPage) FPage = nullptr;
}

}  // namespace velmora::report
