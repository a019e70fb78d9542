// The frame around the rows of a report page: page start and end, new sheets, repeated
// headers, columns and the outline.

#include <algorithm>

#include "platform/rtl/Numbers.h"
#include "report/core/frxUtils.h"
#include "report/engine/frxEngine.h"
#include "report/engine/frxEngineInternal.h"
#include "report/engine/frxPreviewPages.h"

namespace velmora::report {

using namespace rtl;

// Columns count from 1 while the position list counts from 0, so column 2 reads entry 1. The
// entries are millimetres and the result is pixels, an offset that callers add to the left edge
// they work from.
Extended TfrxEngine::ColumnPosition(Integer column) const {
  rtl::TStrings* positions = FPage->ColumnPositions();
  // A loaded file may list fewer positions than columns: the list's own index error.
  return StrToFloatAnySep(positions->Strings(column - 1)) * PixelsPerMillimetre;
}

bool TfrxEngine::SheetHasColumnsOf(TfrxReportPage* page) {
  auto* prepared = asClass<TfrxPreviewPages>(PreviewPages());
  TfrxXMLItem* item = prepared != nullptr ? prepared->CurPageItem() : nullptr;
  // The prepared item's name carries the index of the source page its sheet was made from: "page3"
  // gives 3. Where the name or the index leads nowhere the answer is true, so the caller keeps the
  // column it has read from the sheet.
  if (item == nullptr || item->Name().rfind(u"page", 0) != 0) return true;
  const Integer source = StrToIntDef(item->Name().substr(4), -1);
  if (source < 0 || source >= static_cast<Integer>(prepared->SourcePages().size())) return true;
  TfrxReportPage* sheet = prepared->SourcePages()[static_cast<std::size_t>(source)].get();
  if (sheet->Columns() != page->Columns() || sheet->ColumnPositions()->Count() != page->ColumnPositions()->Count())
    return false;
  // Positions are compared as text, so "70" and "70.0" count as different columns even though they
  // stand at the same place.
  for (Integer k = 0; k < page->ColumnPositions()->Count(); ++k)
    if (sheet->ColumnPositions()->Strings(k) != page->ColumnPositions()->Strings(k)) return false;
  return true;
}

// The header list has to be filled before a sheet is opened, because OpenNewSheet prints what it
// finds there. The page then starts either below what the last sheet holds or on a new sheet, and
// the column header and the page's outline entry follow in both cases.
void TfrxEngine::BeginReportPage() {
  FHeaderList->Clear();
  TfrxBand* title = FPage->FindBand(TfrxReportTitle::StaticClass());
  TfrxBand* header = FPage->FindBand(TfrxPageHeader::StaticClass());
  if (FPage->TitleBeforeHeader()) {
    FHeaderList->AddItem(title, 0, false);
    FHeaderList->AddItem(header, 0, false);
  } else {
    FHeaderList->AddItem(header, 0, false);
    FHeaderList->AddItem(title, 0, false);
  }
  // The headers' room is measured as they show on this page's sheets, not as an earlier run
  // showed them.
  for (const TClassInfo* bandClass : {&TfrxColumnHeader::StaticClass(), &TfrxPageHeader::StaticClass()})
    for (TfrxBand* band = FPage->FindBand(*bandClass); band != nullptr; band = band->Child()) band->FStretchedHeight = 0;
  // The engine works in the area inside the margins, in pixels: paper 297 mm high with margins of
  // 10 mm above and below leaves 277 mm.
  SetPageHeight((FPage->PaperHeight() - FPage->TopMargin() - FPage->BottomMargin()) * PixelsPerMillimetre);
  SetPageWidth((FPage->PaperWidth() - FPage->LeftMargin() - FPage->RightMargin()) * PixelsPerMillimetre);
  SetCurX(0);
  SetCurY(0);
  FPageCurX = 0;
  SetCurColumn(1);
  // Must be set before OpenNewSheet runs, which tests it to leave out a page header that does not
  // print on the first page.
  FIsFirstPage = true;
  FIsLastPage = false;
  if (PreviewPages()->Outline() != nullptr) PreviewPages()->Outline()->LevelRoot();
  if (FPage->ResetPageNumbers()) PreviewPages()->ResetLogicalPageNumber();
  const bool continuesPreviousPage = PreviewPages()->Count() > 0 && FPage->PrintOnPreviousPage();
  if (continuesPreviousPage) {
    PreviewPages()->SetCurPage(PreviewPages()->Count() - 1);
    Integer column = 0;
    Extended columnX = 0;
    if (auto* prepared = asClass<TfrxPreviewPages>(PreviewPages())) prepared->GetLastColumnPos(column, columnX);
    const bool single = FPage->Columns() < 2 || (title != nullptr && FPage->ShowTitleOnPreviousPage());
    // On a sheet laid out in other columns this page's columns stand elsewhere: it goes on
    // below all the sheet holds, from its first column.
    if (single || !SheetHasColumnsOf(FPage)) {
      columnX = 0;
      column = 0;
    }
    SetCurY(PreviewPages()->GetLastY(columnX));
    // The page goes on in the previous page's last column, at that column's place.
    if (column > 0) {
      SetCurColumn(column);
      SetCurX(columnX);
    } else {
      FFirstColumnY = CurY();
    }
    // Off the list before anything here can open a sheet. On a continued sheet the title is shown
    // below when the page counts as single; a page of several columns without
    // ShowTitleOnPreviousPage goes on without it.
    FHeaderList->RemoveItem(title);
    if (single) {
      SetCurColumn(FPage->Columns());
      ShowBand(title);
      SetCurColumn(1);
      FFirstColumnY = CurY();
    }
    columnTopContinued_ = true;
  } else {
    OpenNewSheet();
    // OpenNewSheet leaves this just below the page header. Taken again here it also clears a title
    // listed after that header, so later columns of this sheet do not run into the title.
    FFirstColumnY = CurY();
  }
  if (FFirstReportPage) PreviewPages()->SetFirstPage(PreviewPages()->CurPage());
  // Shown first and listed afterwards: were it on the list already, a sheet opened while it is
  // being shown would print it through the list as well. FFirstColumnY stays above it, as
  // MoveToNextColumn repeats it from the list.
  ShowBand(TfrxColumnHeader::StaticClass());
  if (!continuesPreviousPage) columnBodyTop_ = CurY();
  FHeaderList->AddItem(FPage->FindBand(TfrxColumnHeader::StaticClass()), 0, false);
  FHeaderList->RemoveItem(title);
  OutlinePage();
}

// Adds a sheet and prints on it, in list order, the headers that are still in force. What the
// bands need to know about the new sheet is left in FFirstColumnY, columnBodyTop_ and the
// repeated-header marks. It can be entered again from inside itself when a band shown here breaks
// on to another sheet.
void TfrxEngine::OpenNewSheet() {
  FPrevFooterHeight = 0;
  repeatedHeaderMarks_.clear();
  PreviewPages()->AddPage(FPage);
  const Integer sheet = PreviewPages()->CurPage();
  SetCurY(0);
  columnBodyTop_ = 0;
  columnTopContinued_ = false;
  // An overlay that is not on top goes in first, so that the later bands are drawn over it. CurY
  // returns to 0 because it takes no room from them; EndPage places the on-top kind.
  if (auto* overlay = asClass<TfrxOverlay>(FPage->FindBand(TfrxOverlay::StaticClass()));
      overlay != nullptr && !overlay->PrintOnTop()) {
    ShowBand(overlay);
    SetCurY(0);
  }
  FFirstColumnY = 0;
  const Extended savedX = CurX();
  for (Integer i = 0; i < FHeaderList->Count(); ++i) {
    TfrxHeaderListItem* item = FHeaderList->Items(i);
    TfrxBand* band = item->Band;
    // The band that is opening this sheet is skipped because it will be shown itself right after;
    // repeating it here would print it twice.
    if (band == nullptr || band == FStartNewPageBand) continue;
    auto* pageHeader = asClass<TfrxPageHeader>(band);
    if (pageHeader != nullptr && FIsFirstPage && !pageHeader->PrintOnFirstPage()) {
      if (pageHeader->PrintChildIfInvisible() && pageHeader->Child() != nullptr) ShowBand(pageHeader->Child());
      continue;
    }
    if (!FKeepFooter && ((asClass<TfrxHeader>(band) != nullptr && FKeepHeader) || (item->IsInKeepList && FKeeping)))
      continue;
    const bool isHeader = asClass<TfrxHeader>(band) != nullptr || asClass<TfrxGroupHeader>(band) != nullptr;
    if (isHeader && (FDontShowHeaders || band == FLastBandOnPage)) continue;
    // A header whose subreports are still running opened this sheet from inside them:
    // shown again here, it would run the same rows over from inside their own run.
    if (std::find(subreportHosts_.begin(), subreportHosts_.end(), band) != subreportHosts_.end()) continue;
    SetCurX(item->Left);
    const Integer savedLine = CurLine(), savedThrough = CurLineThrough();
    SetCurLine(band->FLineN);
    SetCurLineThrough(band->FLineThrough);
    const bool title = asClass<TfrxReportTitle>(band) != nullptr;
    // Cleared before the title is shown. If the title itself runs on to another sheet, this method
    // walks the same list again and would otherwise start the title over.
    if (title) item->Band = nullptr;
    const RepeatedHeaderMark mark{PreviewPages()->GetCurPosition(), PreviewPages()->GetAnchorCurPosition(), CurY()};
    {
      ValueGuard<bool> fromAddPage(FCallFromAddPage, true);
      ValueGuard<bool> fromPageHeader(FCallFromPHeader, pageHeader != nullptr);
      ValueGuard<bool> repeatingHeader(repeatingHeader_, !title);
      OverflowScope overflow(*band);
      ShowBand(band);
    }
    // A mark is kept only when the header really added something to the sheet; an invisible one
    // leaves the position unchanged and has nothing to take back.
    if (isHeader && FStartNewPageBand != nullptr && PreviewPages()->GetCurPosition() > mark.position)
      repeatedHeaderMarks_.push_back(mark);
    SetCurLine(savedLine);
    SetCurLineThrough(savedThrough);
    // The next columns start below the page header's child bands too.
    if (pageHeader != nullptr) FFirstColumnY = CurY();
    if (title && FIsFirstBand) FTitlePrinted = true;
  }
  SetCurX(savedX);
  columnBodyTop_ = CurY();
  // A subreport beside a header may have carried the sheet on to another page.
  if (PreviewPages()->CurPage() != sheet) repeatedHeaderMarks_.clear();
  repeatedHeadersEnd_ = PreviewPages()->GetCurPosition();
}

// Closes a sheet in a fixed order: column footer, the last column noted, the summary on the last
// sheet, then page footer and on-top overlay. The overlay comes last so that it lies over all the
// rest.
void TfrxEngine::EndPage() {
  if (!FCallFromEndPage) PlaceColumnFooter();
  // A sheet the summary breaks is not the report page's last: the next starts at column 1.
  if (!FIsLastPage || FCallFromEndPage) {
    SetCurX(FPageCurX);
    SetCurColumn(1);
  }
  auto* prepared = asClass<TfrxPreviewPages>(PreviewPages());
  if (FPage->Columns() > 1 && prepared != nullptr) prepared->UpdatePageLastColumn(CurColumn(), CurX(), false);
  if (FIsLastPage && !FCallFromEndPage) {
    TfrxBand* summary = FPage->FindBand(TfrxReportSummary::StaticClass());
    if (summary != nullptr) {
      {
        // A summary that breaks enters EndPage again while it is being shown. With the flag set,
        // that inner call places no column footer, does not start the summary a second time and
        // treats the sheet as not the last.
        ValueGuard<bool> fromEndPage(FCallFromEndPage, true);
        ShowBand(summary);
      }
      // The summary may have gone on to the next column: a page printed on this one goes
      // on where the summary ends, not in a column it reaches over.
      if (FPage->Columns() > 1 && prepared != nullptr) prepared->UpdatePageLastColumn(CurColumn(), CurX(), false);
      if (FPage->EndlessHeight() && prepared != nullptr)
        prepared->UpdatePageDimensions(
            FPage, PageWidth() + (FPage->LeftMargin() + FPage->RightMargin()) * PixelsPerMillimetre,
            GetPageHeight() + (FPage->TopMargin() + FPage->BottomMargin()) * PixelsPerMillimetre);
    } else {
      FinishBandProcessing(nullptr, paReportFinished);
    }
  }
  if (auto* footer = asClass<TfrxPageFooter>(FPage->FindBand(TfrxPageFooter::StaticClass()))) {
    // The top is worked out from the height before stretching: on a page 1000 high a footer of 40
    // starts at 960, and keeps that top if Stretch makes it taller.
    SetCurY(GetPageHeight() - footer->Height());
    FPrevFooterHeight = FIsLastPage && footer->PrintOnLastPage() && !FCallFromEndPage ? footer->Height() : 0;
    PlaceBottomBand(footer);
  }
  if (auto* overlay = asClass<TfrxOverlay>(FPage->FindBand(TfrxOverlay::StaticClass()));
      overlay != nullptr && overlay->PrintOnTop()) {
    SetCurY(0);
    PlaceBottomBand(overlay);
  }
  FIsFirstPage = false;
}

// Puts a band at the current height straight on to the sheet, with no test for room, so closing a
// sheet cannot itself ask for another one.
void TfrxEngine::PlaceBottomBand(TfrxBand* band) {
  bool dropped = false;
  StretchScope scope(*this, band);
  Stretch(band);
  if (band->Visible()) {
    band->SetLeft(0);
    band->SetTop(CurY());
    auto* footer = asClass<TfrxPageFooter>(band);
    // The last-page rule does not apply while the summary is breaking: that sheet is followed by
    // another, so its footer prints even with PrintOnLastPage off.
    dropped = footer != nullptr && ((FIsFirstPage && !footer->PrintOnFirstPage()) ||
                                    (FIsLastPage && !footer->PrintOnLastPage() && !FCallFromEndPage));
    if (!dropped) {
      if (FinalPass()) band->CreateFillMemo();
      if (!PreviewPages()->BandExists(band)) PreviewPages()->AddObject(band);
      SetCurY(CurY() + band->Height());
    }
  }
  scope.Release();
  // A footer dropped by its first-page or last-page rule gets no post-processing, while one that
  // is merely invisible still does.
  if (!dropped) FinishBandProcessing(band, 0);
}

// Needs a further column to exist, since ColumnPosition raises an index error past the list.
// Headers are placed here directly and not through ShowBand, each at its listed left plus the
// column's offset.
void TfrxEngine::MoveToNextColumn() {
  SetCurColumn(CurColumn() + 1);
  const Extended cx = ColumnPosition(CurColumn());
  SetCurY(FFirstColumnY);
  columnBodyTop_ = FFirstColumnY;
  for (Integer i = 0; i < FHeaderList->Count(); ++i) {
    TfrxHeaderListItem* item = FHeaderList->Items(i);
    TfrxBand* band = item->Band;
    // The page header stands above all columns, and FFirstColumnY already lies below it. Headers
    // that belong to a keep block are left out as well, as on a new sheet.
    if (band == nullptr || asClass<TfrxPageHeader>(band) != nullptr || band == FLastBandOnPage ||
        item->IsInKeepList || FKeepHeader)
      continue;
    SetCurX(item->Left + cx);
    const bool isHeader = asClass<TfrxHeader>(band) != nullptr || asClass<TfrxGroupHeader>(band) != nullptr;
    for (TfrxBand* shown = band; shown != nullptr;) {
      // No post-processing runs for these copies.
      OverflowScope overflow(*shown);
      StretchScope scope(*this, shown);
      Stretch(shown);
      // As on a new page: a header that would leave the band that broke the column no
      // room gives way, with its children.
      if (shown == band && isHeader && shown->Visible() && roomForBreakingBand_ > 0 && !FPage->EndlessHeight() &&
          CurY() + shown->Height() + roomForBreakingBand_ >
              TfrxCustomEngine::GetPageHeight() - FooterHeight() + 0.0001L) {
        // With a page height of 1000, footers of 50, CurY at 100, a header of 60 and 800 needed by
        // the band, 960 exceeds 950: the header is left out and the band starts at 100.
        scope.Release();
        break;
      }
      if (shown->Visible()) {
        shown->SetLeft(CurX());
        shown->SetTop(CurY());
        if (FinalPass()) shown->CreateFillMemo();
        PreviewPages()->AddObject(shown);
        SetCurY(CurY() + shown->Height());
      }
      scope.Release();
      if (!(shown->Visible() || shown->PrintChildIfInvisible())) break;
      shown = shown->Child();
    }
  }
  SetCurX(FPageCurX + cx);
  columnBodyTop_ = CurY();
}

// Ends the current column with its footer. The post-processing for a finished column runs for an
// invisible footer too, but not while the footer is merely owed.
void TfrxEngine::PlaceColumnFooter() {
  TfrxBand* footer = FPage->FindBand(TfrxColumnFooter::StaticClass());
  if (footer == nullptr) return;
  if (sideBreaksKept_) {
    // Other subreports beside the band may still run on in this column.
    owedColumnFooters_.push_back({PreviewPages()->CurPage(), CurColumn(), CurX() - FPageCurX, CurY()});
    return;
  }
  StretchScope scope(*this, footer);
  Stretch(footer);
  if (footer->Visible()) {
    footer->SetLeft(CurX() - FPageCurX);
    // Below all the column holds: a subreport beside a row that breaks the column stands
    // above the row's foot.
    footer->SetTop(std::max(CurY(), PreviewPages()->GetLastY(footer->Left())));
    PreviewPages()->AddObject(footer);
    SetCurY(footer->Top() + footer->Height());
  }
  scope.Release();
  FinishBandProcessing(footer, paColumnFinished);
}

// Moves on within a data band that has columns of its own. With three columns, rows one and two
// send CurY back to the top of the row; after the third it goes below the tallest of them, held in
// FMaxY. cutPos, rowY and headerPos belong to the caller and may be changed.
void TfrxEngine::AdvanceBandColumn(TfrxDataBand* dataBand, Integer& cutPos, Extended headerY, Extended& rowY,
                                   Integer& headerPos) {
  if (dataBand->Columns() <= 1 || !dataBand->Visible()) return;
  dataBand->FMaxY = std::max(dataBand->FMaxY, CurY());
  if (dataBand->CurColumn() < dataBand->Columns()) {
    SetCurY(rowY);
  } else {
    const Extended pageHeight = TfrxCustomEngine::GetPageHeight();
    if (pageHeight - FooterHeight() - dataBand->FMaxY <= 0.0001 && !FPage->EndlessHeight() && FOutputTo == nullptr) {
      // A keep block too long for any column is given up, as moving it would not help. With height
      // 1000, footers 50 and headers 150 there is room for 800, so a block from 100 to 950 is
      // closed here.
      if (FKeeping && CurY() - FKeepCurY > pageHeight - FooterHeight() - HeaderHeight()) FinishKeep(FKeepBand);
      if (FKeeping) {
        NewColumn();
      } else {
        // The header moves along with its first line of columns, so that it is not left alone at
        // the foot. This is done only if header and rows together are lower than the page without
        // its footers.
        if (headerPos > 0 && dataBand->FMaxY - headerY < pageHeight - FooterHeight()) {
          cutPos = headerPos;
          rowY = headerY;
        }
        const Extended maxY = dataBand->FMaxY;
        // The rows are cut before the break, so that the footers and repeated headers the break
        // adds are not carried along with them.
        PreviewPages()->CutObjects(cutPos);
        NewColumn();
        PreviewPages()->PasteObjects(CurX(), CurY());
        // Goes on below the moved rows: a line from 900 to 960 pasted at 120 ends at 180.
        SetCurY(CurY() + maxY - rowY);
      }
    } else {
      SetCurY(dataBand->FMaxY);
    }
    headerPos = 0;
  }
  dataBand->SetCurColumn(dataBand->CurColumn() + 1);
}

void TfrxEngine::OutlinePage() {
  TfrxCustomOutline* outline = PreviewPages()->Outline();
  if (outline == nullptr || FPage->OutlineText().empty()) return;
  outline->LevelRoot();
  Report()->SetCurObject(FPage->Name());
  outline->AddItem(VarToStr(Report()->Calc(FPage->OutlineText())), 0);
}

// To be called after the band is shown, when CurY already stands below it. The entry points at the
// band's top: CurY 340 and a stretched height of 60 give 280.
void TfrxEngine::OutlineBand(TfrxBand* band) {
  TfrxCustomOutline* outline = PreviewPages()->Outline();
  if (outline == nullptr || band->OutlineText().empty()) return;
  Report()->SetCurObject(band->Name());
  const Extended height = band->Stretched() ? band->FStretchedHeight : band->Height();
  const Integer y = static_cast<Integer>(Round(CurY() - height));
  if (band->Visible()) outline->AddItem(VarToStr(Report()->Calc(band->OutlineText())), y);
}

void TfrxEngine::OutlineLevelUp(TfrxBand* band) {
  TfrxCustomOutline* outline = PreviewPages()->Outline();
  // A band without outline text opened no level, so there is none to leave.
  if (outline != nullptr && !band->OutlineText().empty()) outline->LevelUp();
}

}  // namespace velmora::report
