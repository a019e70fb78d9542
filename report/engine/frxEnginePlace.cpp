// Stretching and placing one band: free space, page and column breaks, keep blocks,
// splitting a band across pages and subreports.

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/rtl/Numbers.h"
#include "report/core/frxClassMemo.h"
#include "report/core/frxDMPClass.h"
#include "report/engine/frxEngine.h"
#include "report/engine/frxEngineInternal.h"
#include "report/engine/frxPreviewPages.h"

namespace velmora::report {

using namespace rtl;

namespace {

constexpr Extended kEpsilon = 0.0001L;

std::vector<TfrxReportComponent*> objectsOf(TfrxComponent* container) {
  std::vector<TfrxReportComponent*> objects;
  objects.reserve(static_cast<std::size_t>(container->Objects().Count()));
  for (Integer i = 0; i < container->Objects().Count(); ++i)
    if (auto* object = asClass<TfrxReportComponent>(static_cast<TObject*>(container->Objects().Items(i))))
      objects.push_back(object);
  return objects;
}

// A dot-matrix text draws its bottom frame on the character line below it, which the band
// must hold.
bool framedBelowOnDotMatrix(const TfrxReportComponent* object) {
  const auto* memo = asClass<TfrxDMPMemoView>(object);
  return memo != nullptr && memo->Frame()->Typ().Contains(ftBottom);
}

// The height a part gives a text for its next line to show: one line of its font with its
// gaps and frame. A turned text runs across its lines and goes on whole.
Extended nextLineHeight(TfrxCustomMemoView* memo) {
  const Integer angle = (memo->Rotation() % 360 + 360) % 360;
  if (angle == 90 || angle == 270) return memo->Height();
  const String shown = memo->Text();
  memo->SetText(u"X");
  const Extended height = memo->CalcHeight();
  memo->SetText(shown);
  return std::min(height, memo->Height());
}

// What the next part of a split band must hold (its objects at their tops there), so that
// nothing it starts with stands on less room than it needs: the first unit of what goes on
// (a text's next line, any other object whole), and every unit that starts within that
// room. Lines and empty boxes go on in any room.
Extended roomForNextPart(const std::vector<TfrxReportComponent*>& pending) {
  std::vector<std::pair<Extended, Extended>> units;
  for (TfrxReportComponent* object : pending) {
    Extended unit = object->Height();
    if (auto* memo = asClass<TfrxCustomMemoView>(object)) {
      if (Trim(memo->PartMemo()).empty()) continue;
      unit = nextLineHeight(memo);
    } else if (asClass<TfrxStretcheable>(object) != nullptr) {
      continue;
    }
    units.emplace_back(object->Top(), object->Top() + unit);
  }
  if (units.empty()) return kEpsilon;
  Extended room = units.front().second;
  for (const auto& unit : units) room = std::min(room, unit.second);
  for (bool grown = true; grown;) {
    grown = false;
    for (const auto& [top, bottom] : units)
      if (top < room - kEpsilon && bottom > room) {
        room = bottom;
        grown = true;
      }
  }
  return std::max(room, kEpsilon);
}

}  // namespace

bool TfrxEngine::AtFreshPart() const { return !columnTopContinued_ && CurY() <= columnBodyTop_ + kEpsilon; }

Extended TfrxEngine::GetPageHeight() const {
  if (FPage != nullptr && FPage->EndlessHeight()) return const_cast<TfrxEngine*>(this)->FooterHeight() + CurY();
  return TfrxCustomEngine::GetPageHeight();
}

Extended TfrxEngine::HeaderHeight() {
  Extended result = 0;
  for (const TClassInfo* bandClass : {&TfrxColumnHeader::StaticClass(), &TfrxPageHeader::StaticClass()})
    for (TfrxBand* band = FPage != nullptr ? FPage->FindBand(*bandClass) : nullptr; band != nullptr;
         band = band->Child())
      // As shown on the sheet: a header grown by its content takes that much of every page.
      result += band->FStretchedHeight > 0 ? band->FStretchedHeight : band->Height();
  return result;
}

Extended TfrxEngine::FooterHeight() {
  Extended result = 0;
  if (FPage == nullptr) return 0;
  if (TfrxBand* band = FPage->FindBand(TfrxColumnFooter::StaticClass())) result += band->Height();
  if (TfrxBand* band = FPage->FindBand(TfrxPageFooter::StaticClass())) result += band->Height();
  return result;
}

Extended TfrxEngine::FreeSpace() {
  if (FPage != nullptr && FPage->EndlessHeight()) return 1000000;
  const Extended pageHeight = TfrxCustomEngine::GetPageHeight();
  if (FPrevFooterHeight != 0) return pageHeight - FPrevFooterHeight - CurY();
  return pageHeight - FooterHeight() - CurY();
}

void TfrxEngine::Stretch(TfrxReportComponent* container) {
  TfrxReport* report = Report();
  auto* band = asClass<TfrxBand>(container);
  if (band != nullptr) FCurBand = band;
  PrepareShiftTree(container);
  report->SetCurObject(container->Name());
  if (band != nullptr) band->BeforePrint();
  const Integer listed = container->Objects().Count();
  const std::vector<TfrxReportComponent*> objects = objectsOf(container);
  bool stretched = false;
  bool parentSubreports = false;
  // Each object saves its state just before its own event: what a program changes in it
  // from the container's event or an earlier object's is its state from this row on. When
  // something fails, the objects not reached yet save theirs too, so that UnStretch
  // restores every one of them.
  std::size_t saved = 0;
  try {
    report->DoBeforePrint(container);
    for (TfrxReportComponent* object : objects) {
      if (auto* subreport = asClass<TfrxSubreport>(object); subreport != nullptr && subreport->PrintOnParent())
        parentSubreports = true;
      report->SetCurObject(object->Name());
      ++saved;
      object->BeforePrint();
      if (container->Visible()) {
        report->DoBeforePrint(object);
        auto* view = asClass<TfrxView>(object);
        // A value fixed after output is the post-processor's to evaluate when its moment
        // comes: evaluated here it would fail or change state too soon and size the object
        // by it.
        if (object->Visible() && (view == nullptr || view->Processing()->ProcessAt() == paDefault)) {
          object->GetData();
          report->DoNotifyEvent(object, object->OnAfterData);
        }
      }
      FShiftEngine->InitShiftAmount(object, 0);
      auto* stretcheable = asClass<TfrxStretcheable>(object);
      if (container->Visible() && object->Visible() && stretcheable != nullptr &&
          (stretcheable->StretchMode() != smDontStretch || stretcheable->CanShrink())) {
        const Extended h0 = object->Height();
        const Extended h = stretcheable->CalcHeight();
        if ((stretcheable->StretchMode() != smDontStretch && h > h0) || (stretcheable->CanShrink() && h < h0)) {
          FShiftEngine->InitShiftAmount(object, h - h0);
          if (std::fabs(static_cast<double>(h - h0)) > 0.0001) object->SetHeight(h);
          stretched = true;
        }
      }
    }
  } catch (...) {
    for (; saved < objects.size(); ++saved) objects[saved]->BeforePrint();
    throw;
  }
  if (!container->Visible()) return;
  if (stretched) FShiftEngine->ShiftObjects(container);
  if (parentSubreports) MergeParentSubreports(container);
  // Merged subreports (or an event) may have added objects; otherwise the list is the one
  // taken above.
  std::vector<TfrxReportComponent*> added;
  if (container->Objects().Count() != listed) added = objectsOf(container);
  const std::vector<TfrxReportComponent*>& placed = container->Objects().Count() != listed ? added : objects;
  Extended bottom = 0;
  TfrxReportComponent* lowest = nullptr;
  for (TfrxReportComponent* object : placed) {
    if (object->Top() + object->Height() > bottom) {
      bottom = object->Top() + object->Height();
      lowest = object;
    }
  }
  if (framedBelowOnDotMatrix(lowest)) bottom += DotMatrixCharHeight;
  if (band == nullptr || band->Stretched()) container->SetHeight(bottom);
  report->SetCurObject(container->Name());
  if (band != nullptr) report->DoNotifyEvent(band, band->OnAfterCalcHeight);
  for (TfrxReportComponent* object : placed)
    if (auto* stretcheable = asClass<TfrxStretcheable>(object);
        stretcheable != nullptr && stretcheable->StretchMode() == smMaxHeight)
      object->SetHeight(bottom - object->Top() - (framedBelowOnDotMatrix(object) ? DotMatrixCharHeight : 0));
}

void TfrxEngine::UnStretch(TfrxReportComponent* container) {
  TfrxReport* report = Report();
  const std::vector<TfrxReportComponent*> objects = objectsOf(container);
  if (container->Visible()) {
    for (TfrxReportComponent* object : objects) {
      report->SetCurObject(object->Name());
      report->DoAfterPrint(object);
    }
  }
  container->LockAnchorsUpdate();
  try {
    for (TfrxReportComponent* object : objects) object->AfterPrint();
  } catch (...) {
    container->UnlockAnchorsUpdate();
    throw;
  }
  container->UnlockAnchorsUpdate();
  report->DoAfterPrint(container);
  if (auto* band = asClass<TfrxBand>(container)) {
    band->AfterPrint();
    if (FinalPass()) band->DisposeFillMemo();
  }
  if (container->OriginalObjectsCount != -1) {
    while (container->Objects().Count() > container->OriginalObjectsCount)
      TObject::Free(static_cast<TObject*>(container->Objects().Items(container->Objects().Count() - 1)));
    container->OriginalObjectsCount = -1;
  }
}

void TfrxEngine::PlaceBand(TfrxBand* band) {
  auto* dataBand = asClass<TfrxDataBand>(band);
  const bool multi = dataBand != nullptr && dataBand->Columns() > 1;
  auto* child = asClass<TfrxChild>(band);
  const bool rowBand = dataBand != nullptr || asClass<TfrxGroupHeader>(band) != nullptr;
  bool brokePage = false;
  if (!FCallFromAddPage && band->Visible() && band->StartNewPage() && FOutputTo == nullptr &&
      (!rowBand || band->FLineN != 1)) {
    FStartNewPageBand = band;
    if (auto* group = asClass<TfrxGroupHeader>(band); group != nullptr && group->ResetPageNumbers())
      PreviewPages()->ResetLogicalPageNumber();
    NewPage();
    FStartNewPageBand = nullptr;
    brokePage = true;
  }

  StretchScope scope(*this, band);
  Stretch(band);
  band->FStretchedHeight = band->Height();
  if (brokePage && band->Visible() && !multi) TakeBackRepeatedHeaders(band);
  // A header repeated on a new page that, at the height its content gives it, would leave
  // the band that broke the page no room gives way on this page, so that the band shows
  // rather than being pushed below the paper or onto one more page that it cannot hold
  // either.
  if (repeatingHeader_ && roomForBreakingBand_ > 0 && band->Visible() &&
      (asClass<TfrxHeader>(band) != nullptr || asClass<TfrxGroupHeader>(band) != nullptr) &&
      !FPage->EndlessHeight() &&
      CurY() + band->Height() + roomForBreakingBand_ > TfrxCustomEngine::GetPageHeight() - FooterHeight() + kEpsilon) {
    headerGaveWay_ = true;
    scope.Release();
    return;
  }
  bool placed = false;
  const bool isNull = asClass<TfrxNullBand>(band) != nullptr;
  if (band->Visible() && !multi && asClass<TfrxOverlay>(band) == nullptr && !isNull &&
      FreeSpace() < band->Height()) {
    if (child != nullptr && child->ToNRowsMode() == rmTillPageEnds) {
      FBreakShowBandTree = true;
      scope.Release();
      return;
    }
    // A header repeated at the top of a new page stands there: breaking again would only
    // repeat it on yet another page. Data and group headers that leave no room give way
    // before they are shown (OpenNewSheet).
    if (FOutputTo == nullptr && !repeatingHeader_) {
      const Extended h = band->Height();
      const Extended pageHeight = TfrxCustomEngine::GetPageHeight();
      // At the top of a fresh column a band that no column below the page's headers holds
      // would meet the same room on every later one: moved on, it would leave this page
      // empty. It stands there, ending at the room's end, unless some of its objects reach
      // beyond that end, over the page footer or below the paper: then it is split.
      const auto objectsBeyondTheRoom = [&] {
        const Extended room = FreeSpace();
        const std::vector<TfrxReportComponent*> objects = objectsOf(band);
        return std::any_of(objects.begin(), objects.end(), [room](TfrxReportComponent* object) {
          return object->Top() + object->Height() > room + kEpsilon;
        });
      };
      const bool freshColumn = AtFreshPart();
      const bool neverHeld =
          freshColumn && h > pageHeight - HeaderHeight() - FooterHeight() && objectsBeyondTheRoom();
      const bool split =
          (band->AllowSplit() && (!FKeeping || CurY() - FKeepCurY + h > pageHeight - HeaderHeight() - FooterHeight())) ||
          h > pageHeight - FooterHeight() || neverHeld;
      if (split) {
        if (!band->AllowSplit() && band->FLineThrough > 1 && !band->StartNewPage() && !freshColumn) {
          FCurBand = band;
          NewColumn();
        }
        if (FKeepBand == band) FinishKeep(band);
        BreakBandAcrossPages(band);
        placed = true;
      } else if (!freshColumn || h <= pageHeight - HeaderHeight() - FooterHeight()) {
        if (!FKeeping) RefreshSuppressedMemos(band);
        if (!(child != nullptr && FCallFromPHeader)) {
          NewColumn();
          // A column that is no fresh part and still lacks the room (below a kept block
          // pasted there, or below the previous report page's content) is no place for
          // the band either: it goes on until a fresh part.
          for (Integer moved = 0; !AtFreshPart() && FreeSpace() < band->Height() && moved <= FPage->Columns(); ++moved)
            NewColumn();
        }
        // The fresh column may be no roomier than this one was.
        if (AtFreshPart() && FreeSpace() < band->Height() && objectsBeyondTheRoom()) {
          if (FKeepBand == band) FinishKeep(band);
          BreakBandAcrossPages(band);
          placed = true;
        }
      }
      // Standing at a fresh column's top: what it holds ends inside the room, and so does it.
      // With no room at all (the grown page header and the footer fill the page) it keeps its
      // height: on none it would show nothing.
      if (!placed && AtFreshPart() && FreeSpace() < band->Height() && FreeSpace() > kEpsilon) {
        band->SetHeight(FreeSpace());
        band->FStretchedHeight = band->Height();
      }
    }
  }
  if (band->Visible() && !placed) {
    if (!isNull) {
      band->SetLeft(multi ? band->Left() + CurX() : CurX());
      band->SetTop(CurY());
    }
    if (FOutputTo != nullptr) {
      CopyToOutput(band);
    } else {
      if (FinalPass()) band->CreateFillMemo();
      if (!FCallFromAddPage || !PreviewPages()->BandExists(band)) PreviewPages()->AddObject(band);
    }
    SetCurY(CurY() + band->Height());
  }
  scope.Release();
  FinishBandProcessing(band, 0);
  // A row counts where it stands: its child and the subreports beside it may go on to the
  // next page, whose footer would count it otherwise.
  if (dataBand != nullptr) FAggregates->AddValue(band);
  if (band->Visible()) {
    // A subreport's rows beside a repeated header are not repeated bands themselves: they
    // break and are added as they would be anywhere.
    ValueGuard<bool> notRepeating(repeatingHeader_, false);
    ValueGuard<bool> notFromAddPage(FCallFromAddPage, false);
    ValueGuard<bool> notFromPageHeader(FCallFromPHeader, false);
    subreportHosts_.push_back(band);
    try {
      RunSideSubreports(band);
    } catch (...) {
      subreportHosts_.pop_back();
      throw;
    }
    subreportHosts_.pop_back();
  }
}

void TfrxEngine::RefreshSuppressedMemos(TfrxBand* band) {
  bool any = false;
  for (TfrxReportComponent* object : objectsOf(band))
    if (auto* memo = asClass<TfrxCustomMemoView>(object); memo != nullptr && memo->SuppressRepeated()) {
      memo->ResetSuppress();
      any = true;
    }
  if (!any) return;
  // The row is filled again, so that the values it suppressed show at the top of the new
  // page or column.
  UnStretch(band);
  SetCurLine(band->FLineN);
  SetCurLineThrough(band->FLineThrough);
  SetSecondScriptCall(true);
  try {
    Stretch(band);
  } catch (...) {
    SetSecondScriptCall(false);
    throw;
  }
  SetSecondScriptCall(false);
}

void TfrxEngine::TakeBackRepeatedHeaders(TfrxBand* band) {
  std::vector<RepeatedHeaderMark> marks;
  marks.swap(repeatedHeaderMarks_);
  if (PreviewPages()->GetCurPosition() != repeatedHeadersEnd_) return;
  while (!marks.empty() && FreeSpace() < band->Height()) {
    const RepeatedHeaderMark& mark = marks.back();
    PreviewPages()->DeleteObjects(mark.position);
    PreviewPages()->DeleteAnchors(mark.anchor);
    SetCurY(mark.y);
    columnBodyTop_ = mark.y;
    marks.pop_back();
  }
}

void TfrxEngine::BeginKeep(TfrxBand* band, Integer position) {
  if (FKeeping || FIsFirstBand) return;
  FKeepCurY = CurY();
  keepPageX_ = FPageCurX;
  FKeeping = true;
  FKeepBand = band;
  FKeepPosition = position != 0 ? position : PreviewPages()->GetCurPosition();
  FKeepOutline = PreviewPages()->Outline() != nullptr ? PreviewPages()->Outline()->GetCurPosition() : nullptr;
  FKeepAnchor = PreviewPages()->GetAnchorCurPosition();
  FAggregates->StartKeep();
}

void TfrxEngine::FinishKeep(TfrxBand* band) {
  if (band != FKeepBand) return;
  FKeepCurY = 0;
  FKeeping = false;
  FKeepBand = nullptr;
  FAggregates->EndKeep();
  FKeepHeader = false;
}

void TfrxEngine::NewPage() {
  const Extended pageHeight = TfrxCustomEngine::GetPageHeight();
  bool headerTaken = false;
  TfrxBand* takenHeader = nullptr;
  if (FKeepBand != nullptr) {
    const bool group = asClass<TfrxGroupHeader>(FKeepBand) != nullptr;
    // The block that would move is what is kept so far and the band that broke the page,
    // whichever band of the block that is (a header kept with its rows may be broken by
    // a group header between them).
    const Extended h = FCurBand != nullptr ? FCurBand->Height() : FKeepBand->Height();
    if (CurY() - FKeepCurY + h > pageHeight - FooterHeight() - HeaderHeight()) {
      // The block would not fit an empty page either: it breaks where it is.
      FKeeping = false;
      FAggregates->EndKeep();
      if (group) {
        RemoveFromHeaderList(FKeepBand);
        AddToHeaderList(FKeepBand);
      }
    }
  }
  if (FKeeping) {
    if (keptFooterRow_ > 0) FAggregates->TakeRowsSince(keptFooterRow_);
    PreviewPages()->CutObjects(FKeepPosition);
    auto* curData = asClass<TfrxDataBand>(FCurBand);
    if (std::fabs(static_cast<double>(PreviewPages()->GetLastY(0) - CurY())) >= 0.0001 && curData != nullptr &&
        curData->KeepHeader() && curData->FHeader != nullptr) {
      takenHeader = curData->FHeader;
      RemoveFromHeaderList(takenHeader);
      headerTaken = true;
    }
  }
  FLastBandOnPage = FCurBand;
  // What the next sheet must hold below its repeated headers: the kept block with the
  // band, the band, or for a band being split, its next part (below the kept block, which
  // holds the parts out so far).
  const Extended keptBlock = FKeeping ? CurY() - FKeepCurY : 0;
  Extended room = kEpsilon;
  if (FStartNewPageBand != nullptr)
    room = FStartNewPageBand->Height();
  else if (splitPartRoom_ > 0)
    room = keptBlock + splitPartRoom_;
  else if (FCurBand != nullptr)
    room = FCurBand->Height() + keptBlock;
  ValueGuard<Extended> roomForBand(roomForBreakingBand_, room);
  // An endless page ends where its content does; the last page of the run is sized by
  // the page's end instead.
  const Extended contentHeight = FooterHeight() + CurY();
  EndPage();
  if (FPage != nullptr && FPage->EndlessHeight()) {
    if (auto* prepared = asClass<TfrxPreviewPages>(PreviewPages()))
      prepared->UpdatePageDimension(prepared->Count() - 1,
                                    PageWidth() / PixelsPerMillimetre + FPage->LeftMargin() + FPage->RightMargin(),
                                    contentHeight / PixelsPerMillimetre + FPage->TopMargin() + FPage->BottomMargin(),
                                    FPage->Orientation());
  }
  OpenNewSheet();
  FLastBandOnPage = nullptr;
  if (FKeeping) {
    FAggregates->EndKeep();
    FSubSaveCurY = CurY();
    PreviewPages()->PasteObjects(0, CurY());
    FSubSavePageN = PreviewPages()->CurPage();
    const Integer y = static_cast<Integer>(Round(CurY()));
    if (PreviewPages()->Outline() != nullptr) PreviewPages()->Outline()->ShiftItems(FKeepOutline, y);
    PreviewPages()->ShiftAnchors(FKeepAnchor, y);
    SetCurY(PreviewPages()->GetLastY(0));
    if (keptFooterRow_ > 0) FAggregates->AddTakenRows();
    if (headerTaken) AddToHeaderList(takenHeader);
  }
  FKeeping = false;
  FKeepHeader = false;
  FKeepCurY = 0;
  OutlinePage();
}

void TfrxEngine::NewColumn() {
  const Integer fromPage = PreviewPages()->CurPage(), fromColumn = CurColumn();
  if (sideBreaksKept_ && !FKeeping) {
    for (const SideBreak& taken : sideBreaks_) {
      if (taken.page != fromPage || taken.column != fromColumn) continue;
      // A subreport beside the same band broke this column already: this one goes on in
      // the column that break opened, whose footer stands below both.
      for (OwedColumnFooter& owed : owedColumnFooters_)
        if (owed.page == fromPage && std::fabs(static_cast<double>(owed.left - (CurX() - FPageCurX))) < 0.001)
          owed.y = std::max(owed.y, CurY());
      PreviewPages()->SetCurPage(taken.toPage);
      SetCurColumn(taken.toColumn);
      SetCurX(FPageCurX + (taken.toColumn > 1 ? ColumnPosition(taken.toColumn) : 0));
      SetCurY(taken.toY);
      columnBodyTop_ = taken.toY;
      FFirstColumnY = taken.firstColumnY;
      columnTopContinued_ = taken.continued;
      return;
    }
  }
  const auto noteSideBreak = [&] {
    if (sideBreaksKept_)
      sideBreaks_.push_back({fromPage, fromColumn, PreviewPages()->CurPage(), CurColumn(), columnBodyTop_,
                             FFirstColumnY, columnTopContinued_});
  };
  if (FPage == nullptr || CurColumn() >= FPage->Columns()) {
    NewPage();
    noteSideBreak();
    return;
  }
  const Extended pageHeight = TfrxCustomEngine::GetPageHeight();
  if (FKeepBand != nullptr) {
    const bool group = asClass<TfrxGroupHeader>(FKeepBand) != nullptr;
    // As for a new page: the block with the band that broke the column.
    const Extended h = FCurBand != nullptr ? FCurBand->Height() : FKeepBand->Height();
    if (CurY() - FKeepCurY + h > pageHeight - FooterHeight() - std::max(HeaderHeight(), FFirstColumnY)) {
      // The block would not fit an empty column either: it breaks where it is.
      FKeeping = false;
      FAggregates->EndKeep();
      if (group) {
        RemoveFromHeaderList(FKeepBand);
        AddToHeaderList(FKeepBand);
      }
    }
  }
  // How far the block reaches below its top, subreports beside its rows included: those
  // stand off the column's left, where the column's last band is not looked for.
  const Extended blockHeight = FKeeping ? CurY() - FKeepCurY : 0;
  // What the next column must hold below its repeated headers, as for a new page.
  Extended room = kEpsilon;
  if (splitPartRoom_ > 0)
    room = blockHeight + splitPartRoom_;
  else if (FCurBand != nullptr)
    room = FCurBand->Height() + blockHeight;
  ValueGuard<Extended> roomForBand(roomForBreakingBand_, room);
  if (FKeeping) {
    if (keptFooterRow_ > 0) FAggregates->TakeRowsSince(keptFooterRow_);
    PreviewPages()->CutObjects(FKeepPosition);
    // In a later column what is left ends where this column's own bands do: the columns
    // before it, with their footers, reach lower.
    SetCurY(CurColumn() > 1 ? std::max(PreviewPages()->GetLastY(CurX()), columnBodyTop_)
                            : PreviewPages()->GetLastY(0));
  }
  FLastBandOnPage = FCurBand;
  // The summary shown at the page's end comes after the column's footer: moving it on
  // adds no second footer below the first.
  if (!FCallFromEndPage) PlaceColumnFooter();
  MoveToNextColumn();
  FLastBandOnPage = nullptr;
  if (FKeeping) {
    FAggregates->EndKeep();
    // The block goes to the new column's place on the page it opened on, also when a
    // subreport beside one of its rows broke the column.
    PreviewPages()->PasteObjects(CurX() - FPageCurX + keepPageX_, CurY());
    const Integer y = static_cast<Integer>(Round(CurY()));
    if (PreviewPages()->Outline() != nullptr) PreviewPages()->Outline()->ShiftItems(FKeepOutline, y);
    PreviewPages()->ShiftAnchors(FKeepAnchor, y);
    // The block may be empty, and the page header's child, drawn across the columns,
    // stands at the first column's place: the column's body starts below both.
    SetCurY(std::max({PreviewPages()->GetLastY(CurX()), columnBodyTop_, CurY() + blockHeight}));
    if (keptFooterRow_ > 0) FAggregates->AddTakenRows();
  }
  FKeeping = false;
  FKeepHeader = false;
  noteSideBreak();
}

void TfrxEngine::BreakBandAcrossPages(TfrxBand* band) {
  std::vector<TfrxReportComponent*> all = objectsOf(band);
  std::vector<TfrxReportComponent*> pending;
  for (TfrxReportComponent* object : all)
    if (asClass<TfrxSubreport>(object) == nullptr) pending.push_back(object);
  if (FinalPass()) band->CreateFillMemo();
  // Texts as high as their lines: a part counts a little less of such a text than its lines
  // take, so what is left of its height once every line is out is no text, only that
  // shortfall, and must not carry it onto parts of its own.
  std::vector<TfrxReportComponent*> sizedByText;
  for (TfrxReportComponent* object : pending)
    if (auto* stretcheable = asClass<TfrxStretcheable>(object)) {
      if (auto* memo = asClass<TfrxCustomMemoView>(object);
          memo != nullptr && memo->CalcHeight() >= object->Height() - kEpsilon)
        sizedByText.push_back(object);
      stretcheable->InitPart();
      stretcheable->FSaveHeight = object->Height();
    }
  band->Objects().Clear();
  const size_t initial = pending.size();
  Extended free = FreeSpace();
  bool partial = false;
  std::vector<TfrxReportComponent*> shifted;
  // The objects of which a part is out.
  std::vector<TfrxReportComponent*> begun;
  // What stands below the object (from bottom down) moves with it.
  auto shiftBelow = [&](TfrxReportComponent* object, Extended bottom, Extended amount) {
    for (TfrxReportComponent* other : pending) {
      if (other == object || std::find(shifted.begin(), shifted.end(), other) != shifted.end()) continue;
      if (other->Top() >= bottom &&
          object->Left() + object->Width() - other->Left() > kEpsilon &&
          other->Left() + other->Width() - object->Left() > kEpsilon) {
        other->SetTop(other->Top() + amount);
        shifted.push_back(other);
      }
    }
  };
  // An object that goes out whole takes all it still holds; a stretchable one lays that
  // out again, as its last part may have left it with the text of an earlier one. What
  // reaches below the part's bottom is cut there: below it lie the page footer and the
  // paper's edge.
  auto outputWhole = [&](size_t index, Extended partBottom) {
    TfrxReportComponent* object = pending[index];
    if (auto* stretcheable = asClass<TfrxStretcheable>(object)) {
      object->SetHeight(stretcheable->FSaveHeight);
      stretcheable->DrawPart();
      object->SetHeight(stretcheable->FSaveHeight);
    }
    if (object->Top() + object->Height() > partBottom)
      object->SetHeight(std::max<Extended>(0, partBottom - object->Top()));
    band->Objects().Add(object->GetSaveToComponent());
    pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(index));
  };
  // Whether an object raised to top on the current part would stand over another object
  // the part shows: one already out, or one still pending that starts on it.
  auto raisedOverlaps = [&](TfrxReportComponent* object, Extended top, Extended height) {
    const Extended bottom = std::min(free, top + height);
    const auto overlaps = [&](TfrxReportComponent* other) {
      if (other == object || other->Top() >= free - kEpsilon) return false;
      const Extended otherBottom = std::min(free, other->Top() + other->Height());
      return object->Left() + object->Width() - other->Left() > kEpsilon &&
             other->Left() + other->Width() - object->Left() > kEpsilon && bottom - other->Top() > kEpsilon &&
             otherBottom - top > kEpsilon;
    };
    const std::vector<TfrxReportComponent*> out = objectsOf(band);
    return std::any_of(out.begin(), out.end(), overlaps) || std::any_of(pending.begin(), pending.end(), overlaps);
  };
  try {
    while (!pending.empty() && !Report()->Terminated()) {
      ProcessMessages();
      shifted.clear();
      // A fresh part (nothing but the repeated headers above it) always receives something:
      // moved on, what it cannot hold would meet the same part again, or leave a page empty.
      const bool freshPart = AtFreshPart();
      // With no room at all (the page's header and footer fill it) a fresh part takes the
      // rest whole.
      const bool takeAll = freshPart && free <= 0;
      if (!takeAll) free = std::max<Extended>(free, 0);
      if (freshPart) {
        // Band space with nothing in it is not worth a page of its own.
        Extended firstTop = pending.front()->Top();
        for (TfrxReportComponent* object : pending) firstTop = std::min(firstTop, object->Top());
        if (firstTop >= free || takeAll)
          for (TfrxReportComponent* object : pending) object->SetTop(object->Top() - firstTop);
      }
      for (size_t i = 0; i < pending.size();) {
        TfrxReportComponent* object = pending[i];
        auto* stretcheable = asClass<TfrxStretcheable>(object);
        if (takeAll) {
          // Nothing fits: the rest goes out whole from the part's top, the nearest the paper
          // has to offer, each where it stands below the first; cut to no room it would show
          // nothing.
          outputWhole(i, std::numeric_limits<Extended>::max());
          continue;
        }
        Extended amount = 0;
        bool noLineFits = false;
        Extended h = object->Height();
        bool fits = object->Top() + h <= free;
        if (stretcheable != nullptr) {
          stretcheable->FSavedTop = object->Top();
          const auto drawPart = [&] {
            object->SetHeight(free - object->Top());
            amount = stretcheable->DrawPart();
            h = stretcheable->FSaveHeight;
            fits = !stretcheable->HasNextDataPart(free);
            // A text of which not even the first line fits goes on whole, whatever its
            // height: left here it would go out empty and its text would never show.
            noLineFits = false;
            if (auto* memo = asClass<TfrxCustomMemoView>(object);
                memo != nullptr && Trim(memo->Text()).empty() && !Trim(memo->PartMemo()).empty()) {
              fits = false;
              noLineFits = true;
              amount = object->Height();
            } else if (memo != nullptr && !fits && !Trim(memo->Text()).empty() && memo->PartMemo().empty() &&
                       std::find(sizedByText.begin(), sizedByText.end(), object) != sizedByText.end()) {
              fits = true;
              h = std::min(h, free - object->Top());
            }
          };
          if (object->Top() < free) {
            drawPart();
            // On a fresh part, what is taller than the room and finds none of it where it
            // stands starts at the part's top instead, where a text shows its first lines and
            // goes on: going out whole, it would be cut at the part's bottom and lose the
            // rest.
            if (freshPart && std::fabs(static_cast<double>(amount - object->Height())) < 0.0001 &&
                stretcheable->FSaveHeight > free && object->Top() > kEpsilon &&
                !raisedOverlaps(object, 0, stretcheable->FSaveHeight)) {
              object->SetTop(0);
              stretcheable->FSavedTop = 0;
              drawPart();
            }
          }
        }
        if (fits) {
          object->SetHeight(h);
          band->Objects().Add(object->GetSaveToComponent());
          pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(i));
          continue;
        }
        if (stretcheable != nullptr) {
          if (object->Top() < free) {
            // A text going on for want of room for its first line may end above the part's
            // bottom: what stands below it from there on goes on below it too, rather than
            // staying where the text is moved to.
            shiftBelow(object, std::min(free, object->Top() + stretcheable->FSaveHeight), amount);
            if (std::fabs(static_cast<double>(amount - object->Height())) < 0.0001) {
              const Extended raisedTop = std::min(object->Top(), std::max<Extended>(0, free - stretcheable->FSaveHeight));
              // Raised, a text lower than its first line would still show none of it; at the
              // part's top already, no later part holds that line either.
              // Raised over what the part shows, it would be drawn over that: it goes on to
              // the next part, at whose top it stands.
              const bool raisedFree = !raisedOverlaps(object, raisedTop, stretcheable->FSaveHeight);
              if (freshPart && ((stretcheable->FSaveHeight > free && (raisedFree || object->Top() <= kEpsilon)) ||
                                (noLineFits && object->Top() <= kEpsilon) || (!noLineFits && raisedFree))) {
                // Nothing of it fits even a fresh part: it goes out whole, raised as a picture
                // is, clipped at the part's bottom.
                object->SetTop(raisedTop);
                outputWhole(i, free);
                continue;
              }
              object->SetTop(free);
              object->SetHeight(stretcheable->FSaveHeight);
            } else {
              band->Objects().Add(object->GetSaveToComponent());
              stretcheable->FSaveHeight = stretcheable->FSaveHeight - object->Height() + amount;
              partial = true;
              begun.push_back(object);
            }
          }
        } else if (object->Top() < free) {
          const Extended raisedTop = std::min(object->Top(), std::max<Extended>(0, free - h));
          if (freshPart && ((h > free && object->Top() <= kEpsilon) || !raisedOverlaps(object, raisedTop, h))) {
            // A fresh part is as good as any later one: the object goes out whole here, raised
            // until it ends at the part's bottom, or, taller than the part, starting at its
            // top and clipped at its bottom. Left where it stands, it would show a sliver.
            // Raised over what the part shows above it, it would be drawn over that: then
            // it waits for the next part, which holds it.
            object->SetTop(raisedTop);
            outputWhole(i, free);
            continue;
          }
          shiftBelow(object, object->Top() + object->Height(), free - object->Top());
          object->SetTop(free);
        }
        ++i;
      }
      // What is left of texts whose lines are all out is box without text: alone it is not
      // worth a part of its own (a page with nothing on it), so it ends with this one.
      if (std::all_of(pending.begin(), pending.end(), [&](TfrxReportComponent* object) {
            auto* memo = asClass<TfrxCustomMemoView>(object);
            return memo != nullptr && Trim(memo->PartMemo()).empty() &&
                   std::find(begun.begin(), begun.end(), object) != begun.end();
          }))
        pending.clear();
      Extended bottom = 0;
      for (TfrxReportComponent* object : objectsOf(band)) bottom = std::max(bottom, object->Top() + object->Height());
      band->SetHeight(bottom);
      if (pending.empty()) {
        for (TfrxReportComponent* object : objectsOf(band)) {
          if (auto* view = asClass<TfrxView>(object); view != nullptr && view->Align() == baBottom)
            object->SetTop(band->Height() - object->Height());
          if (auto* stretcheable = asClass<TfrxStretcheable>(object);
              stretcheable != nullptr && stretcheable->StretchMode() == smMaxHeight)
            object->SetHeight(band->Height() - object->Top());
        }
      }
      band->SetLeft(CurX());
      band->SetTop(CurY());
      PreviewPages()->AddObject(band);
      SetCurY(CurY() + band->Height());
      FCurBand = band;
      for (TfrxReportComponent* object : pending) {
        object->SetTop(object->Top() - free);
        if (auto* stretcheable = asClass<TfrxStretcheable>(object)) {
          if (!partial && pending.size() == initial) object->SetTop(stretcheable->FSavedTop);
          object->SetTop(std::max<Extended>(object->Top(), 0));
          object->SetHeight(stretcheable->FSaveHeight);
        }
      }
      if (!pending.empty()) {
        ValueGuard<Extended> nextPart(splitPartRoom_, roomForNextPart(pending));
        NewColumn();
      }
      band->Objects().Clear();
      if (FinalPass()) band->CreateFillMemo();
      free = FreeSpace();
    }
  } catch (...) {
    band->Objects().Clear();
    for (TfrxReportComponent* object : all) band->Objects().Add(object);
    throw;
  }
  band->Objects().Clear();
  for (TfrxReportComponent* object : all) band->Objects().Add(object);
  // The subreports beside the band start on its last part, at their place below that
  // part's top: measured from the whole band's height they would start above it, over the
  // page's header or above the paper.
  band->FStretchedHeight = band->Height();
}

void TfrxEngine::CopyToOutput(TfrxBand* band) {
  auto* copy = new TfrxBand(FOutputTo);
  copy->AssignAllWithOriginals(band);
  copy->SetName(band->Name());
  if (FinalPass()) copy->CreateFillMemo();
}

void TfrxEngine::RunSubreportPage(TfrxReportPage* page) {
  if (page != nullptr) EmitDataBands(page);
}

void TfrxEngine::RunSideSubreports(TfrxBand* band) {
  const Extended x0 = FPageCurX, xc = CurX();
  Extended y = CurY();
  Integer p = PreviewPages()->CurPage();
  const Integer startPage = p;
  const Integer c = CurColumn();
  Integer bestPage = p, bestColumn = c;
  Extended bestY = y;
  // Taken before any runs: a subreport's run may change the band's objects.
  std::vector<TfrxSubreport*> subreports;
  for (Integer i = 0; i < band->Objects().Count(); ++i)
    if (auto* subreport = asClass<TfrxSubreport>(static_cast<TObject*>(band->Objects().Items(i))))
      subreports.push_back(subreport);
  // With more than one beside the band, each column break is taken once (NewColumn).
  const bool owner =
      !sideBreaksKept_ && std::count_if(subreports.begin(), subreports.end(), [](TfrxSubreport* subreport) {
        return subreport->Visible() && !subreport->PrintOnParent();
      }) > 1;
  if (owner) {
    sideBreaks_.clear();
    owedColumnFooters_.clear();
  }
  ValueGuard<bool> keptBreaks(sideBreaksKept_, sideBreaksKept_ || owner);
  // Where each subreport ended: a column footer owed goes below those that end in its column.
  struct End {
    Integer page, column;
    Extended y;
  };
  std::vector<End> ends;
  const auto endSideBreaks = [&] {
    if (!owner) return;
    sideBreaksKept_ = false;
    sideBreaks_.clear();
    std::vector<OwedColumnFooter> owed;
    owed.swap(owedColumnFooters_);
    if (owed.empty()) return;
    const Integer page = PreviewPages()->CurPage();
    const Extended x = CurX(), y = CurY();
    for (const OwedColumnFooter& footer : owed) {
      Extended top = footer.y;
      for (const End& end : ends)
        if (end.page == footer.page && end.column == footer.column) top = std::max(top, end.y);
      PreviewPages()->SetCurPage(footer.page);
      SetCurX(FPageCurX + footer.left);
      SetCurY(top);
      PlaceColumnFooter();
    }
    PreviewPages()->SetCurPage(page);
    SetCurX(x);
    SetCurY(y);
  };
  bool ran = false;
  for (TfrxSubreport* subreport : subreports) {
    if (!subreport->Visible() || subreport->PrintOnParent()) continue;
    ran = true;
    FSubSavePageN = -1;
    FSubSaveCurY = -1;
    const Extended offset = FKeeping ? y - FKeepCurY : 0;
    PreviewPages()->SetCurPage(p);
    FPageCurX = x0 + subreport->Left();
    SetCurColumn(c);
    SetCurX(xc + subreport->Left());
    SetCurY(subreport->Top() + (y - band->FStretchedHeight));
    RunSubreportPage(subreport->Page());
    if (FSubSavePageN != -1 && FSubSaveCurY >= 0) {
      y = offset + FSubSaveCurY;
      p = FSubSavePageN;
    }
    const Integer page = PreviewPages()->CurPage();
    ends.push_back({page, CurColumn(), CurY()});
    if (page > bestPage || (page == bestPage && (CurColumn() > bestColumn ||
                                                 (CurColumn() == bestColumn && CurY() > bestY)))) {
      bestPage = page;
      bestColumn = CurColumn();
      bestY = CurY();
    }
  }
  if (!ran) return;
  PreviewPages()->SetCurPage(bestPage);
  SetCurColumn(bestColumn);
  SetCurY(bestY);
  FPageCurX = x0;
  endSideBreaks();
  // Still in the band's column, the band's own place stands: in a subreport printed on a
  // row it is a place inside the row, which no column's place on the page gives.
  if (bestPage == startPage && bestColumn == c)
    SetCurX(xc);
  else
    SetCurX(bestColumn > 1 ? x0 + ColumnPosition(bestColumn) : x0);
  FPageCurX = x0;
}

void TfrxEngine::MergeParentSubreports(TfrxReportComponent* container) {
  const bool owner = FOutputTo == nullptr;
  std::unique_ptr<TfrxNullBand, FreeObject> collector;
  if (owner) {
    container->OriginalObjectsCount = container->Objects().Count();
    collector.reset(new TfrxNullBand(nullptr));
    FOutputTo = collector.get();
  }
  const Extended savedX = CurX(), savedY = CurY(), savedPageX = FPageCurX;
  const Integer savedPage = PreviewPages()->CurPage();
  // The subreports' own bands are the current band while they run; a break for the
  // container must measure the container's band again.
  ValueGuard<TfrxBand*> currentBand(FCurBand, FCurBand);
  try {
    if (owner) {
      for (TfrxReportComponent* object : objectsOf(container)) {
        auto* subreport = asClass<TfrxSubreport>(object);
        if (subreport == nullptr || !subreport->Visible() || !subreport->PrintOnParent()) continue;
        FPageCurX = savedPageX + subreport->Left();
        SetCurX(subreport->Left());
        SetCurY(subreport->Top());
        const bool keepFooter = FKeepFooter;
        RunSubreportPage(subreport->Page());
        PreviewPages()->SetCurPage(savedPage);
        FKeepFooter = keepFooter;
      }
    }
  } catch (...) {
    if (owner) FOutputTo = nullptr;
    throw;
  }
  SetCurX(savedX);
  SetCurY(savedY);
  FPageCurX = savedPageX;
  if (!owner) return;
  FOutputTo = nullptr;
  std::vector<TfrxView*> views;
  rtl::TList& collected = collector->AllObjects();
  for (Integer i = 0; i < collected.Count(); ++i) {
    auto* view = asClass<TfrxView>(static_cast<TObject*>(collected.Items(i)));
    if (view != nullptr && asClass<TfrxSubreport>(view) == nullptr && asClass<TfrxView>(view->Parent()) == nullptr)
      views.push_back(view);
  }
  const bool isBand = asClass<TfrxBand>(container) != nullptr;
  for (TfrxView* view : views) {
    const Extended left = view->AbsLeft(), top = view->AbsTop();
    view->SetLeft(left);
    view->SetTop(top);
    view->SetParentFont(false);
    view->SetParent(container);
    if (!isBand) view->SetName(String());
    if (auto* stretcheable = asClass<TfrxStretcheable>(view)) stretcheable->SetStretchMode(smDontStretch);
  }
}

}  // namespace velmora::report
