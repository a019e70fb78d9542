// The run, the report pages, the data band loop and the bands' children.

#include "report/engine/frxEngine.h"
#include "report/engine/frxEngineInternal.h"

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Strings.h"
#include "platform/ui/Forms.h"
#include "report/core/frxClassMemo.h"
#include "report/core/frxDataSet.h"
#include "report/core/frxRes.h"
#include "report/engine/frxPreviewPages.h"

#include <utility>

namespace velmora::report {

using namespace rtl;

namespace {

// Keeps the order of the report's object list and picks by type alone, so hidden pages and
// subreport pages are in the result too; a caller that wants only printable pages must filter
// them. The pointers are borrowed from the report.
std::vector<TfrxReportPage*> reportPages(TfrxReport* report) {
  std::vector<TfrxReportPage*> pages;
  for (Integer i = 0; i < report->Objects().Count(); ++i)
    if (auto* page = asClass<TfrxReportPage>(static_cast<TObject*>(report->Objects().Items(i))))
      pages.push_back(page);
  return pages;
}

}  // namespace

// --- Header list ---------------------------------------------------------------------------

void TfrxHeaderList::AddItem(TfrxBand* band, Extended left, bool isInKeepList) {
  auto item = std::make_unique<TfrxHeaderListItem>();
  item->Band = band;
  item->Left = left;
  item->IsInKeepList = isInKeepList;
  FList.push_back(std::move(item));
}

// Removes the first entry for the band and leaves at once, because erasing invalidates the
// iterator. A band that is not listed leaves the list unchanged.
void TfrxHeaderList::RemoveItem(TfrxBand* band) {
  for (auto it = FList.begin(); it != FList.end(); ++it) {
    if ((*it)->Band == band) {
      FList.erase(it);
      return;
    }
  }
}

// --- Engine ----------------------------------------------------------------------------------

TfrxEngine::TfrxEngine(TfrxReport* report)
    : TfrxCustomEngine(report),
      FAggregates(std::make_unique<TfrxAggregateList>(report)),
      FHeaderList(std::make_unique<TfrxHeaderList>()),
      FShiftEngine(std::make_unique<ShiftEngineClass>()) {}

TfrxEngine::~TfrxEngine() = default;

void RegisterEngine() {
  SetEngineFactory([](TfrxReport* report) { return std::make_unique<TfrxEngine>(report); });
}

// The lookup is made in the context of FCurBand. FinishBandProcessing sets that field while the
// post-processor evaluates its expressions, so a value asked for from there belongs to the band
// that is ending, or to no band when a whole page instance ends.
Variant TfrxEngine::GetAggregateValue(const String& name, const String& expression, TfrxBand* band, Integer flags) {
  return FAggregates->GetValue(FCurBand, name, expression, band, flags);
}

void TfrxEngine::ProcessObject(TfrxView* reportObject) {
  auto* memo = asClass<TfrxCustomMemoView>(reportObject);
  if (memo != nullptr && memo->Processing()->ProcessAt() == paCustom)
    PreviewPages()->PostProcessor()->ProcessObject(Report(), reportObject);
}

// Resets the state of the keep block and tells the aggregates that it has ended. Nothing already
// placed is moved or cut here.
void TfrxEngine::BreakAllKeep() {
  FKeepCurY = 0;
  FKeeping = false;
  FKeepBand = nullptr;
  FAggregates->EndKeep();
  FKeepHeader = false;
}

void TfrxEngine::PrepareShiftTree(TfrxReportComponent* container) { FShiftEngine->PrepareShiftTree(container); }

// Pumping messages lets user code run in the middle of a report, which is why EmitDataBands looks
// at Terminated right after this call. In thread-safe mode, or with no application object, the
// call does nothing.
void TfrxEngine::ProcessMessages() {
  if (!Report()->EngineOptions()->EnableThreadSafe() && ui::Application != nullptr) ui::Application->ProcessMessages();
}

// --- Run ------------------------------------------------------------------------------------

bool TfrxEngine::Initialize() {
  TfrxReport* report = Report();
  FPrevFooterHeight = 0;
  PreviewPages()->Initialize();
  PreviewPages()->SetAddPageAction(apAdd);
  SetStartDate(Date());
  SetStartTime(Now());
  SetRunning(true);
  FKeeping = false;
  SetCurVColumn(0);
  FOutputTo = nullptr;
  FAggregates->Clear();
  // All pages are linked and checked, even when Run was asked for a single page, so an error on
  // another page also stops that run.
  const std::vector<TfrxReportPage*> pages = reportPages(report);
  for (TfrxReportPage* page : pages) {
    FPage = page;
    LinkBands(page);
  }
  for (TfrxReportPage* page : pages) CheckSubreportCycles(page);
  for (TfrxReportPage* page : pages) {
    // Each level moves its dataset with its own First and Next loop. If two levels shared one, the
    // inner loop would move the outer loop's cursor and the outer walk would lose its place. The
    // null test keeps two unset datasets from counting as shared.
    if (report->DataSet() != nullptr && report->DataSet() == page->DataSet()) {
      report->Errors().Add(u"Cannot use the same dataset for Report.DataSet and Page.DataSet");
      break;
    }
    // Looks at the page's direct data bands, not at their details. The break leaves just this
    // inner loop, so a page adds at most one band error and the next page is still examined.
    for (Integer i = 0; i < page->FSubBands.Count(); ++i) {
      TfrxDataSet* bandDataSet = static_cast<TfrxDataBand*>(page->FSubBands.Items(i))->DataSet();
      if (bandDataSet == nullptr) continue;
      if (bandDataSet == report->DataSet()) {
        report->Errors().Add(u"Cannot use the same dataset for Report.DataSet and Band.DataSet");
        break;
      }
      if (bandDataSet == page->DataSet()) {
        report->Errors().Add(u"Cannot use the same dataset for Page.DataSet and Band.DataSet");
        break;
      }
    }
  }
  return report->Errors().Count() == 0;
}

// The closing steps stand on both paths so that the preview is finished, the shift tree cleared
// and the running flag dropped even if closing the datasets throws. Run also comes here when
// Initialize reported errors.
void TfrxEngine::Finalize() {
  try {
    Report()->DataSets()->Finalize();
  } catch (...) {
    PreviewPages()->Finish();
    FShiftEngine->Clear();
    SetRunning(false);
    throw;
  }
  PreviewPages()->Finish();
  FShiftEngine->Clear();
  SetRunning(false);
}

// Both flags are ignored. A page that is not a report page casts to null and is treated like no
// page, so the whole report runs. The result turns true once the start event has returned and
// stays so if the run is terminated later; it is false when Initialize finds errors.
bool TfrxEngine::Run(bool, bool, TfrxPage* page) {
  auto* onePage = asClass<TfrxReportPage>(page);
  bool result = false;
  try {
    if (Initialize()) {
      TfrxReport* report = Report();
      try {
        report->DataSets()->Initialize();
        report->DoNotifyEvent(report, report->OnStartReport());
        // Dialog pages are not run: the dialog step always lets the run continue.
        result = true;
        const std::vector<TfrxReportPage*> pages =
            onePage != nullptr ? std::vector<TfrxReportPage*>{onePage} : reportPages(report);
        // Registration covers hidden and subreport pages as well, although RunPages skips them as
        // pages of their own in a full run.
        for (TfrxReportPage* sourcePage : pages) {
          FPage = sourcePage;
          PreviewPages()->AddSourcePage(sourcePage);
          FAggregates->AddItems(sourcePage);
        }
        // A single pass is already the final one. With two passes the first runs with this flag
        // off and a page total of 0, since the total is known only after it.
        SetFinalPass(!DoublePass());
        SetTotalPages(0);
        PreviewPages()->BeginPass();
        auto* prepared = asClass<TfrxPreviewPages>(PreviewPages());
        // Pages appended to earlier ones: the first pass must not leave its column marks on
        // the last page it continues.
        Integer lastColumn = 0;
        Extended lastColumnX = 0;
        if (prepared != nullptr && prepared->Count() > 0 && DoublePass())
          prepared->GetLastColumnPos(lastColumn, lastColumnX);
        WalkReportPages(onePage);
        // The page total must be read before the first pass's pages are cleared. The aggregates
        // are emptied as well, otherwise a sum that reached 10 in the first pass would go on from
        // 10 in the second and print 20.
        if (DoublePass()) {
          SetTotalPages(PreviewPages()->Count());
          PreviewPages()->SetCurPage(PreviewPages()->Count() - 1);
          PreviewPages()->ClearFirstPassPages();
          if (prepared != nullptr && prepared->CurPage() >= 0)
            prepared->UpdatePageLastColumn(lastColumn, lastColumnX, true);
          FAggregates->ClearValues();
          SetFinalPass(true);
          WalkReportPages(onePage);
        }
        // Values waiting for an event that never came (a report end on a page with a summary)
        // are fixed now, so that no total stays empty.
        PreviewPages()->PostProcessor()->ProcessRemaining(report);
      } catch (...) {
        // The stop event goes out on a failed run too, before the outer handler calls Finalize, so
        // its handler runs before the datasets are finalized.
        report->DoNotifyEvent(report, report->OnStopReport());
        throw;
      }
      report->DoNotifyEvent(report, report->OnStopReport());
    }
  } catch (...) {
    Finalize();
    throw;
  }
  Finalize();
  return result;
}

// With a report dataset the whole set of pages is built once per record: 3 records and 2 printable
// pages give 6 calls of BuildReportPage. An empty dataset gives none. FFirstReportPage is set once
// per pass, not once per record.
void TfrxEngine::WalkReportPages(TfrxPage* page) {
  FFirstReportPage = true;
  TfrxDataSet* dataSet = Report()->DataSet();
  if (dataSet == nullptr) {
    RunPages(page);
    return;
  }
  dataSet->First();
  while (!dataSet->Eof() && !Report()->Terminated()) {
    RunPages(page);
    dataSet->Next();
  }
}

void TfrxEngine::RunPages(TfrxPage* page) {
  // A page asked for by name of argument is built without the visibility and subreport tests that
  // the full run applies below.
  if (auto* onePage = asClass<TfrxReportPage>(page)) {
    FPage = onePage;
    BuildReportPage(onePage);
    FFirstReportPage = false;
    return;
  }
  for (TfrxReportPage* reportPage : reportPages(Report())) {
    FPage = reportPage;
    if (!reportPage->IsSubReport() && reportPage->Visible()) BuildReportPage(reportPage);
    if (Report()->Terminated()) break;
    FFirstReportPage = false;
  }
}

void TfrxEngine::BuildReportPage(TfrxReportPage* page) {
  // A subreport page built directly gets just its data bands: no page events, no page start or
  // end, and no loop over a page dataset.
  if (page->IsSubReport()) {
    EmitDataBands(page);
    return;
  }
  FIsFirstBand = true;
  Report()->DoNotifyEvent(page, page->OnBeforePrint);
  TfrxDataSet* dataSet = page->DataSet();
  if (dataSet != nullptr) {
    dataSet->First();
    while (!dataSet->Eof() && !Report()->Terminated()) {
      BuildPageInstance(page);
      dataSet->Next();
    }
  } else {
    // PageCount applies only without a page dataset; with one, the number of instances follows its
    // records.
    for (Integer i = 0; i < page->PageCount() && !Report()->Terminated(); ++i) BuildPageInstance(page);
  }
  Report()->DoNotifyEvent(page, page->OnAfterPrint);
}

void TfrxEngine::BuildPageInstance(TfrxReportPage* page) {
  // An empty page is built only if both the page option and the engine option allow it. Otherwise
  // the probe must find a row first. It moves the dataset cursors, which does no harm because
  // EmitDataBands calls First again.
  if (!(page->PrintIfEmpty() && Report()->EngineOptions()->PrintIfEmpty()) && !HasPrintableRows(page, false)) return;
  BeginReportPage();

  std::vector<TfrxComponent*> loose;
  for (Integer i = 0; i < page->Objects().Count(); ++i) {
    auto* object = static_cast<TfrxComponent*>(page->Objects().Items(i));
    if (asClass<TfrxBand>(object) == nullptr) loose.push_back(object);
  }
  if (!loose.empty()) {
    // The page's own objects keep their page coordinates inside an unpositioned band.
    std::unique_ptr<TfrxNullBand, FreeObject> holder(new TfrxNullBand(nullptr));
    holder->SetWidth(PageWidth());
    holder->SetHeight(PageHeight());
    for (TfrxComponent* object : loose) holder->Objects().Add(object);
    // The loose objects take no vertical space: the position is put back afterwards, so the bands
    // start where they would have started without them.
    const Extended savedY = CurY();
    try {
      ShowBand(holder.get());
    } catch (...) {
      // The holder merely borrows objects that belong to the page, so its list is emptied on the
      // failing path as well as the normal one before the holder is freed.
      holder->Objects().Clear();
      throw;
    }
    SetCurY(savedY);
    holder->Objects().Clear();
  }

  // The three ways exclude one another: a native handler wins over the page's script event, and
  // either replaces the normal data band walk, so a manual build has to show its bands itself.
  if (Report()->OnManualBuild)
    Report()->OnManualBuild(page);
  else if (!Trim(page->OnManualBuild).empty())
    Report()->DoNotifyEvent(page, page->OnManualBuild);
  else
    EmitDataBands(page);

  FIsLastPage = true;
  if (page->EndlessWidth() || page->EndlessHeight()) {
    const Extended width = page->EndlessWidth()
                               ? PageWidth() + (page->LeftMargin() + page->RightMargin()) * PixelsPerMillimetre
                               : page->PaperWidth() * PixelsPerMillimetre;
    Extended height = page->PaperHeight() * PixelsPerMillimetre;
    if (page->EndlessHeight()) {
      // An endless page is cut to its content: with CurY at 500 and a footer of 40 the height
      // becomes 540. This comes before EndPage, while the footer still has to be accounted for.
      SetPageHeight(FooterHeight() + CurY());
      height = PageHeight() + (page->TopMargin() + page->BottomMargin()) * PixelsPerMillimetre;
    }
    if (auto* prepared = asClass<TfrxPreviewPages>(PreviewPages()))
      prepared->UpdatePageDimensions(page, width, height);
  }
  {
    ValueGuard<bool> last(FIsLastPage, true);
    EndPage();
  }
  FIsLastPage = false;
  FinishBandProcessing(nullptr, paReportPageFinished);
}

// A band without details counts as printable as soon as it has a row, whereas a page without data
// bands does not. A band with details needs a printable row in at least one of them, unless force
// is set. If only the third of three master rows has details, the scan rejects two rows and stops
// at the third.
bool TfrxEngine::HasPrintableRows(TfrxComponent* component, bool force) {
  if (force) return true;
  rtl::TList* subBands = nullptr;
  if (auto* page = asClass<TfrxReportPage>(component))
    subBands = &page->FSubBands;
  else if (auto* band = asClass<TfrxBand>(component))
    subBands = &band->FSubBands;
  bool result = subBands == nullptr || subBands->Count() == 0;
  if (asClass<TfrxReportPage>(component) != nullptr) result = false;
  if (subBands == nullptr) return result;
  for (Integer i = 0; i < subBands->Count(); ++i) {
    auto* band = static_cast<TfrxDataBand*>(subBands->Items(i));
    TfrxDataSet* dataSet = band->DataSet();
    if (dataSet == nullptr) continue;
    // Fired before First, so that what the handler does to the detail dataset for the current
    // master row is in place when the scan starts.
    Report()->DoNotifyEvent(band, band->OnMasterDetail);
    dataSet->First();
    while (!dataSet->Eof()) {
      if (HasPrintableRows(band, band->PrintIfDetailEmpty())) {
        result = true;
        // Ends the scan of this dataset only. The remaining sub-bands are still probed, so their
        // OnMasterDetail events fire even though the answer is already known.
        break;
      }
      dataSet->Next();
    }
  }
  return result;
}

// Forgets the last values before a new walk of the band. Without this, a first row equal to the
// last row of the previous walk would be taken for a repeat.
void TfrxEngine::ClearRepeatState(TfrxBand* band) {
  PreviewPages()->PostProcessor()->ResetDuplicates(band->Name());
  for (Integer i = 0; i < band->Objects().Count(); ++i)
    if (auto* memo = asClass<TfrxCustomMemoView>(static_cast<TObject*>(band->Objects().Items(i))))
      memo->ResetLastValue();
}

void TfrxEngine::FinishBandProcessing(TfrxBand* band, Integer mode) {
  // While EmitDataBands holds back a footer for filler rows, neither expressions nor totals may be
  // settled. It makes the skipped call itself once the lock is off.
  if (FLockResetAggregates) return;
  // Mode 0 means that the event follows from the kind of band. Other kinds, such as a data band,
  // keep 0 and go straight to the reset.
  if (mode == 0 && band != nullptr) {
    if (asClass<TfrxGroupFooter>(band) != nullptr)
      mode = paGroupFinished;
    else if (asClass<TfrxFooter>(band) != nullptr)
      mode = paDataFinished;
    else if (asClass<TfrxPageFooter>(band) != nullptr)
      mode = paPageFinished;
    else if (asClass<TfrxReportSummary>(band) != nullptr)
      mode = paReportPageFinished;
  }
  if (mode != 0) {
    ValueGuard<TfrxBand*> current(FCurBand, band);
    TfrxPostProcessor* postProcessor = PreviewPages()->PostProcessor();
    postProcessor->ProcessExpressions(Report(), band, static_cast<TfrxProcessAtMode>(mode));
    // A page with a summary never reaches the report's end event on its own: the summary
    // is that end, and its totals are still whole here, before they are reset.
    if (asClass<TfrxReportSummary>(band) != nullptr)
      postProcessor->ProcessExpressions(Report(), band, paReportFinished);
  }
  // The reset has to come after the expressions above, which still need the totals. With a null
  // band, as at the end of a page instance, nothing is reset.
  if (band != nullptr) FAggregates->Reset(band);
}

void TfrxEngine::EmitDataBands(TfrxComponent* container) {
  ProcessMessages();
  TfrxReport* report = Report();
  if (report->Terminated()) return;
  Integer footerKeepPos = 0;
  Extended footerKeepY = 0;
  // The last row's first total and where the row was to stand: a row that went on to
  // another page or column (or whose details did) stands at the top of a fresh part, or
  // did not end where it began; its footer is not kept with it.
  Integer footerKeepRow = 0, footerKeepPage = -1, footerKeepColumn = 0;
  // Returns the first row number to hold with the footer, or 0 when the footer stands alone. A row
  // noted on page 4 with the engine now on page 5 gives 0. So does a keep block that was already
  // open, since that block has its own start.
  const auto keepFooterWithRow = [&](TfrxDataBand* d) -> Integer {
    if (PreviewPages()->CurPage() != footerKeepPage || CurColumn() != footerKeepColumn) return 0;
    const bool opened = !FKeeping;
    BeginKeep(d, footerKeepPos);
    if (!opened || !FKeeping) return 0;
    // The block starts at the row, not at the footer: measured from there, it is known
    // whether it fits an empty page or column, and what repeated headers leave it.
    FKeepCurY = footerKeepY;
    return footerKeepRow;
  };
  Integer columnCutPos = 0;
  Integer headerKeepPos = 0;
  Extended rowY = CurY();
  rtl::TList* subBands = nullptr;
  if (auto* page = asClass<TfrxReportPage>(container))
    subBands = &page->FSubBands;
  else
    subBands = &static_cast<TfrxBand*>(container)->FSubBands;
  std::vector<TfrxDataBand*> bands;
  for (Integer i = 0; i < subBands->Count(); ++i) bands.push_back(static_cast<TfrxDataBand*>(subBands->Items(i)));

  for (TfrxDataBand* d : bands) {
    TfrxDataSet* dataSet = d->DataSet();
    if (dataSet == nullptr) continue;
    dataSet->First();
    // The counters restart on each walk, so a detail band numbers its rows from 1 again under
    // every master row.
    d->FLineN = 1;
    d->FLineThrough = 1;
    d->SetCurColumn(1);
    bool first = true;
    bool headerKept = false;
    ClearRepeatState(d);
    Extended columnStartY = 0;
    TfrxBand* deferred = nullptr;
    bool shown = false;
    PreviewPages()->PostProcessor()->EnterData();

    while (!dataSet->Eof()) {
      // Reached on the second record when a footer is to be kept: the header need not stay with
      // more than the first row. If there was just one record, the block stays open and holds
      // header, row and footer together.
      if (headerKept && d->KeepHeader() && d->FHeader != nullptr) {
        FinishKeep(d);
        headerKept = false;
      }
      bool passes = Trim(d->Filter()).empty();
      if (!passes) {
        report->SetCurObject(d->Name());
        const Variant filter = report->Calc(d->Filter());
        // A filter that yields anything but a boolean rejects the row, just like false.
        passes = filter.VarType() == varBoolean && filter.AsBoolean();
      }
      if (passes && HasPrintableRows(d, d->PrintIfDetailEmpty())) {
        shown = true;
        if (first) {
          if (d->KeepHeader() && d->FHeader != nullptr) {
            // A header with nothing above it is not flagged for keeping; a printed title counts as
            // something above it.
            if (FIsFirstBand) FIsFirstBand = !FTitlePrinted;
            FKeepHeader = !FIsFirstBand;
            if (d->Columns() > 1 && d->CurColumn() == 1) {
              headerKeepPos = PreviewPages()->GetCurPosition();
              columnStartY = CurY();
            }
            BeginKeep(d, 0);
            headerKept = true;
          }
          AddToHeaderList(d->FHeader);
          ShowBand(d->FHeader);
          // Without groups, the block covers one row and its details and is closed at the end of
          // the loop body. With groups, it is opened here once and closed after the footer. An
          // open header block takes its place, so the two are not nested.
          if (d->KeepTogether() && !headerKept) BeginKeep(d, 0);
        } else if (d->FGroup == nullptr && d->KeepTogether() && !headerKept) {
          BeginKeep(d, 0);
        }
        // At this point rowY still holds the top of the previous row, because it is updated
        // further down; the group change is handled with that older position.
        if (d->FGroup != nullptr) {
          if (first)
            OpenGroups(d, d->FGroup, true, 0);
          else
            DetectGroupChange(d, d->FGroup, rowY, columnCutPos);
        }
        // Noted after the group headers and before the row, so that the footer's block starts
        // exactly at the row. Each printed row overwrites the values, which leaves those of the
        // last one for the footer.
        if (d->KeepFooter()) {
          footerKeepPos = PreviewPages()->GetCurPosition();
          footerKeepY = CurY();
          footerKeepRow = FAggregates->NextRow();
          footerKeepPage = PreviewPages()->CurPage();
          footerKeepColumn = CurColumn();
        }
        if (d->Columns() > 1 && d->CurColumn() == 1) columnCutPos = PreviewPages()->GetCurPosition();
        rowY = CurY();
        SetCurLine(d->FLineN);
        SetCurLineThrough(d->FLineThrough);
        // Not null when the row's child has to be repeated up to a row count or the page end. Each
        // row overwrites it, so after the loop it speaks for the last printed row.
        deferred = ShowBand(d);
        FKeepHeader = false;
        for (Integer i = 0; i < NotifyList().Count(); ++i)
          static_cast<TfrxComponent*>(NotifyList().Items(i))->OnNotify(d);
        if (first && (!d->KeepFooter() || d->FFooter == nullptr) && d->KeepHeader() && d->FHeader != nullptr) {
          FinishKeep(d);
          headerKept = false;
        }
        first = false;
        // The object slot carries the row number as a plain integer and must not be used or freed
        // as an object. The entry stays on the list while the row's details are printed and is
        // removed after them.
        FHBandNamesTree.AddObject(d->Name(), reinterpret_cast<TObject*>(static_cast<std::intptr_t>(d->FLineThrough)));
        ++d->FLineN;
        ++d->FLineThrough;
        AdvanceBandColumn(d, columnCutPos, columnStartY, rowY, headerKeepPos);
        OutlineBand(d);
        EmitDataBands(d);
        FHBandNamesTree.Delete(FHBandNamesTree.Count() - 1);
        OutlineLevelUp(d);
        FIsFirstBand = false;
        if (d->FooterAfterEach()) {
          if (d->KeepFooter()) {
            ValueGuard<Integer> keptRow(keptFooterRow_, keepFooterWithRow(d));
            FKeepFooter = true;
            ShowBand(d->FFooter);
            FinishKeep(d);
            FKeepFooter = false;
          } else {
            ShowBand(d->FFooter);
          }
        }
      }
      if (d->FGroup == nullptr && d->KeepTogether() && !headerKept) FinishKeep(d);
      dataSet->Next();
      // FLineN already points to the next row, and rejected rows do not advance it, so the limit
      // counts printed rows. With RowCount 2 it is 2 after the first row, which goes on, and 3
      // after the second, which stops.
      if ((d->RowCount() != 0 && d->RowCount() < d->FLineN) || report->Terminated()) break;
    }

    // Closes a line of columns that may be partly filled: with 3 columns and 4 rows the last line
    // holds one row, and naming the last column as current makes the advance treat the line as
    // complete.
    d->SetCurColumn(d->Columns());
    AdvanceBandColumn(d, columnCutPos, columnStartY, rowY, headerKeepPos);
    if (!d->Visible() && d->Columns() > 1 && d->FMaxY > CurY()) SetCurY(d->FMaxY);

    Integer deferredPosition = 0;
    Integer deferredAnchor = 0;
    TfrxXMLItem* deferredOutline = nullptr;
    Integer pageCount = 0;
    // Group ends and footer are first printed right below the rows and moved later. The positions
    // noted here mark where that movable part begins.
    if (deferred != nullptr) {
      deferredPosition = PreviewPages()->GetCurPosition();
      if (PreviewPages()->Outline() != nullptr) deferredOutline = PreviewPages()->Outline()->GetCurPosition();
      deferredAnchor = PreviewPages()->GetAnchorCurPosition();
      FLockResetAggregates = true;
      pageCount = PreviewPages()->Count();
    }
    try {
      // When no row was printed there was no header or group header either, so the group ends and
      // the footer are left out.
      if (shown) {
        if (d->FGroup != nullptr) CloseGroups(d->FGroup, 0, d);
        if (FKeeping) RemoveFromHeaderList(d->FHeader);
        if (!d->FooterAfterEach()) {
          ValueGuard<Integer> keptRow(keptFooterRow_, d->KeepFooter() && !headerKept ? keepFooterWithRow(d) : 0);
          FKeepFooter = true;
          ShowBand(d->FFooter);
          if (d->KeepFooter()) FinishKeep(d);
          FKeepFooter = false;
        }
        RemoveFromHeaderList(d->FHeader);
        if (d->FGroup != nullptr && d->KeepTogether()) FinishKeep(d);
      }
    } catch (...) {
      // The lock is a member and would outlive this call, leaving FinishBandProcessing idle from
      // then on.
      FLockResetAggregates = false;
      throw;
    }

    if (deferred != nullptr) {
      FLockResetAggregates = false;
      // Moving is possible only while the footer part is still on the page where it began.
      if (PreviewPages()->Count() == pageCount) {
        PreviewPages()->CutObjects(deferredPosition);
        // Reserves room for the part just cut. If the rows end at 300, the cut part ended at 360
        // and the page footer takes 40, the reserve is 40 + 60 = 100. It has to be worked out
        // before CurY is set back.
        FPrevFooterHeight = FooterHeight() + (CurY() - PreviewPages()->GetLastY(0));
        SetCurY(PreviewPages()->GetLastY(0));
        // RepeatChild stops filling to the page end when this flag is set, so a value left from
        // earlier would suppress the filler rows.
        FBreakShowBandTree = false;
        RepeatChild(d, deferred->Child());
        PreviewPages()->PasteObjects(CurX(), CurY());
        const Integer shift = static_cast<Integer>(Round(CurY()));
        if (PreviewPages()->Outline() != nullptr) PreviewPages()->Outline()->ShiftItems(deferredOutline, shift);
        PreviewPages()->ShiftAnchors(deferredAnchor, shift);
        SetCurY(PreviewPages()->GetLastY(CurX()));
        FPrevFooterHeight = 0;
      }
      // Makes up for the call suppressed by the lock, now that the footer is in its final place.
      FinishBandProcessing(d->FFooter, paDataFinished);
    }
    PreviewPages()->PostProcessor()->LeaveData();
    if (report->Terminated()) break;
    FIsFirstBand = false;
  }
}

// Null is accepted, so callers can pass a header or footer that does not exist. A child to be
// repeated is not shown here: the band is returned instead, and EmitDataBands repeats the child
// once the rows are done. Other children are shown by recursion, down the whole chain.
TfrxBand* TfrxEngine::ShowBand(TfrxBand* band) {
  if (band == nullptr) return nullptr;
  if (asClass<TfrxGroupHeader>(band) != nullptr) PreviewPages()->PostProcessor()->EnterGroup();
  if (band->KeepChild()) BeginKeep(band, 0);
  PlaceBand(band);
  // A repeated header that gave way takes its children with it.
  const bool gaveWay = std::exchange(headerGaveWay_, false);
  auto* dataBand = asClass<TfrxDataBand>(band);
  // In a band with several columns the child follows the row in the first column only, so it
  // appears once per line of columns.
  TfrxChild* child = gaveWay || (dataBand != nullptr && dataBand->CurColumn() > 1) ? nullptr : band->Child();
  TfrxBand* result = nullptr;
  if (child != nullptr && (child->ToNRowsMode() == rmTillPageEnds || child->ToNRows() > 0)) {
    result = band;
  } else if (child != nullptr && (band->Visible() || band->PrintChildIfInvisible())) {
    FIsFirstBand = false;
    ShowBand(child);
  }
  if (band->KeepChild()) FinishKeep(band);
  return result;
}

void TfrxEngine::ShowBand(const TClassInfo& bandClass) {
  if (FPage != nullptr) ShowBand(FPage->FindBand(bandClass));
}

void TfrxEngine::RepeatChild(TfrxDataBand* dataBand, TfrxBand* child) {
  auto* c = asClass<TfrxChild>(child);
  if (c == nullptr) return;
  // FLineN is the next row number: after 3 rows it is 4, and with ToNRows 10 the loop adds 7
  // children, up to row 10. In rmAddToCount the count starts at 1 and 10 are added whatever came
  // before. After 12 rows the first case adds none.
  Integer i = dataBand->FLineN;
  c->FLineN = 1;
  if (c->ToNRowsMode() == rmAddToCount) i = 1;
  while ((c->ToNRows() >= i || (c->ToNRowsMode() == rmTillPageEnds && !FBreakShowBandTree)) &&
         !Report()->Terminated()) {
    SetCurLine(dataBand->FLineN);
    SetCurLineThrough(dataBand->FLineThrough);
    PlaceBand(c);
    ++i;
    // Filler rows carry on the data band's numbering, so the line numbers run through without a
    // gap.
    ++dataBand->FLineN;
    ++dataBand->FLineThrough;
  }
}

}  // namespace velmora::report
