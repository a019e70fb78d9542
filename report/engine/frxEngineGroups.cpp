// Linking the bands of a page into a tree, groups and drill-down.

#include <algorithm>
#include <set>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Strings.h"
#include "report/core/frxDataSet.h"
#include "report/core/frxRes.h"
#include "report/engine/frxEngine.h"

namespace velmora::report {

using namespace rtl;

namespace {

bool isDataBand(TfrxBand* band) { return asClass<TfrxDataBand>(band) != nullptr; }

// Errors are collected in the report and not raised, so linking goes on and one run can name
// several misplaced bands.
void addError(TfrxReport* report, const String& key, TfrxComponent* component) {
  report->Errors().Add(GetResources().Get(key) + u" " + component->Name());
}

// The first header's FSubBands holds the whole chain, that header included, outermost first; index
// 0 is therefore the group itself. The copy lets callers index the levels while bands are being
// shown.
std::vector<TfrxBand*> groupChain(TfrxBand* group) {
  std::vector<TfrxBand*> chain;
  for (Integer i = 0; i < group->FSubBands.Count(); ++i) chain.push_back(static_cast<TfrxBand*>(group->FSubBands.Items(i)));
  return chain;
}

// Whether a group condition gave the same value as on the row before. Values of types that
// cannot be compared (a text against a number) differ.
bool sameGroupValue(const Variant& value, const Variant& last) {
  try {
    return VarCompareValue(value, last) == vrEqual;
  } catch (const EVariantError&) {
    return false;
  } catch (const EConvertError&) {
    return false;
  }
}

}  // namespace

// Turns the flat list of bands into links, working from top to bottom of the page. Each pass
// removes the bands it has placed, so a later pass sees a simpler list, and whatever is left at
// the end has no valid place and is reported. The order of the passes matters: groups first, then
// headers and footers, then masters with their details.
void TfrxEngine::LinkBands(TfrxReportPage* page) {
  TfrxReport* report = Report();
  page->AlignChildren();
  page->FSubBands.Clear();
  TStringList order;
  // The list sorts text, which gives the order of the tops because the key below is padded to nine
  // characters: 20.00 with its leading blanks comes before 100.00, where unpadded text would put
  // 100.00 first.
  order.SetSorted(true);
  order.SetDuplicates(dupIgnore);
  for (Integer i = 0; i < page->Objects().Count(); ++i) {
    auto* band = asClass<TfrxBand>(static_cast<TObject*>(page->Objects().Items(i)));
    if (band == nullptr) continue;
    PrepareShiftTree(band);
    band->FSubBands.Clear();
    // Links left from an earlier linking would otherwise remain on bands that have since been
    // moved or separated.
    band->FHeader = band->FFooter = band->FGroup = nullptr;
    if (auto* dataBand = asClass<TfrxDataBand>(band);
        dataBand != nullptr && dataBand->DataSet() == nullptr && dataBand->RowCount() > 0) {
      // A band with a row count but no dataset runs over its virtual one. This has to happen
      // before the masters and details are linked, as a data band without a dataset is left out
      // there.
      dataBand->SetDataSet(dataBand->VirtualDataSet());
      dataBand->VirtualDataSet()->Initialize();
    }
    const Integer number = band->BandNumber();
    if (number < 4 || number > 13) continue;
    // Two bands at the same top: the one entered first is linked, the other ignored.
    const String key = Format(u"%9.2f", {Variant(static_cast<double>(band->Top()))});
    Integer at = 0;
    if (!order.Find(key, at)) order.AddObject(key, band);
  }
  std::vector<TfrxBand*> bands;
  for (Integer i = 0; i < order.Count(); ++i) bands.push_back(static_cast<TfrxBand*>(static_cast<TObject*>(order.Objects(i))));

  // Groups: chains of headers, their data band and their footers.
  for (size_t k = 0; k < bands.size();) {
    // Headers that follow one another form one chain, kept in the topmost. The next data band
    // below gets the chain as its group, whatever stands between them.
    auto* group = asClass<TfrxGroupHeader>(bands[k]);
    if (group == nullptr) {
      ++k;
      continue;
    }
    size_t next = k;
    while (next < bands.size() && asClass<TfrxGroupHeader>(bands[next]) != nullptr)
      group->FSubBands.Add(bands[next++]);
    size_t data = next;
    while (data < bands.size() && !isDataBand(bands[data])) ++data;
    if (data < bands.size())
      bands[data]->FGroup = group;
    else
      addError(report, u"enUnconnGroup", group);
    k = next;
  }
  for (size_t k = 0; k < bands.size();) {
    if (asClass<TfrxGroupFooter>(bands[k]) == nullptr) {
      ++k;
      continue;
    }
    // Footers pair with the nearest group header above that is still on the list, like brackets.
    // In H1 H2 Data F2 F1, F2 takes H2 and both go, leaving H1 Data F1, where F1 takes H1.
    size_t header = k;
    while (header > 0 && asClass<TfrxGroupHeader>(bands[header - 1]) == nullptr) --header;
    if (header == 0) {
      ++k;
      continue;
    }
    bands[header - 1]->FFooter = bands[k];
    // The footer is erased before the header: the other way round, the footer's index would have
    // moved by one.
    bands.erase(bands.begin() + static_cast<std::ptrdiff_t>(k));
    bands.erase(bands.begin() + static_cast<std::ptrdiff_t>(header - 1));
    k = header - 1;
  }
  // A group header needs no footer and is simply taken off the list, as its chain is already
  // linked. A footer still here found no header above it and is an error.
  for (size_t k = 0; k < bands.size();) {
    if (asClass<TfrxGroupHeader>(bands[k]) != nullptr) {
      bands.erase(bands.begin() + static_cast<std::ptrdiff_t>(k));
    } else if (asClass<TfrxGroupFooter>(bands[k]) != nullptr) {
      addError(report, u"enUnconnGFooter", bands[k]);
      bands.erase(bands.begin() + static_cast<std::ptrdiff_t>(k));
    } else {
      ++k;
    }
  }

  // Headers and footers beside their data bands, the innermost level first: a band's
  // footer is the first footer after it once the deeper data bands are passed over (their
  // own headers and footers are taken by then), so that a master's footer may stand below
  // its detail's footer.
  constexpr Integer kFirstDataLevel = 6, kLastDataLevel = 11;
  // For a master, its detail, the detail's footer and the master's footer, level 7 runs first and
  // the detail takes its own footer. At level 6 the detail is passed over and the master finds the
  // remaining one.
  for (Integer level = kLastDataLevel; level >= kFirstDataLevel; --level) {
    for (size_t k = 0; k < bands.size(); ++k) {
      if (!isDataBand(bands[k]) || bands[k]->BandNumber() != level) continue;
      TfrxBand* dataBand = bands[k];
      size_t after = k + 1;
      while (after < bands.size() && isDataBand(bands[after]) && bands[after]->BandNumber() > level) ++after;
      if (after < bands.size() && bands[after]->ClassType() == &TfrxFooter::StaticClass()) {
        dataBand->FFooter = bands[after];
        bands.erase(bands.begin() + static_cast<std::ptrdiff_t>(after));
      }
      if (k > 0 && bands[k - 1]->ClassType() == &TfrxHeader::StaticClass()) {
        dataBand->FHeader = bands[k - 1];
        bands.erase(bands.begin() + static_cast<std::ptrdiff_t>(k - 1));
        // Erasing the header moved the data band down one place. Without this step the loop would
        // jump over the band that follows it.
        --k;
      }
    }
  }
  for (size_t k = 0; k < bands.size();) {
    const Integer number = bands[k]->BandNumber();
    if (number == 4 || number == 5) {
      addError(report, u"enUnconnHeader", bands[k]);
      bands.erase(bands.begin() + static_cast<std::ptrdiff_t>(k));
    } else {
      ++k;
    }
  }

  // Masters and their details.
  std::function<void(TfrxBand*, size_t)> scanDetails = [&](TfrxBand* master, size_t position) {
    // Collects the bands one level below the master until one of the same or a higher level ends
    // its range. A band two or more levels deeper is passed over and stays for the final error. A
    // detail without a dataset is taken off the list but not linked, so its own details are not
    // reached either.
    const Integer masterNumber = master->BandNumber();
    while (position < bands.size()) {
      TfrxBand* band = bands[position];
      const Integer number = band->BandNumber();
      if (number == masterNumber + 1) {
        bands.erase(bands.begin() + static_cast<std::ptrdiff_t>(position));
        if (static_cast<TfrxDataBand*>(band)->DataSet() != nullptr) master->FSubBands.Add(band);
        if (number != 11) scanDetails(band, position);
      } else if (number <= masterNumber) {
        return;
      } else {
        ++position;
      }
    }
  };
  for (size_t k = 0; k < bands.size();) {
    if (bands[k]->BandNumber() != 6) {
      ++k;
      continue;
    }
    TfrxBand* master = bands[k];
    bands.erase(bands.begin() + static_cast<std::ptrdiff_t>(k));
    if (static_cast<TfrxDataBand*>(master)->DataSet() != nullptr) page->FSubBands.Add(master);
    scanDetails(master, k);
  }
  for (TfrxBand* band : bands) addError(report, u"enBandPos", band);
}

// Walks the subreport pages depth first, with path holding the pages from the start to the current
// one. A target already on the path is a cycle; the first one found ends the search. A page used
// by two subreports side by side is no cycle, because it leaves the path when its visit ends.
void TfrxEngine::CheckSubreportCycles(TfrxReportPage* page) {
  std::vector<TfrxReportPage*> path;
  std::function<bool(TfrxReportPage*)> visit = [&](TfrxReportPage* current) {
    path.push_back(current);
    rtl::TList& objects = current->AllObjects();
    std::vector<TfrxSubreport*> subreports;
    for (Integer i = 0; i < objects.Count(); ++i)
      if (auto* subreport = asClass<TfrxSubreport>(static_cast<TObject*>(objects.Items(i))))
        subreports.push_back(subreport);
    for (TfrxSubreport* subreport : subreports) {
      TfrxReportPage* target = subreport->Page();
      if (target == nullptr) continue;
      if (std::find(path.begin(), path.end(), target) != path.end()) {
        addError(Report(), u"enSubCycle", subreport);
        return false;
      }
      if (!visit(target)) return false;
    }
    path.pop_back();
    return true;
  };
  visit(page);
}

// Called after the band has been shown, so that a sheet opened by the band itself does not repeat
// it. For a group header the list also notes whether a keep block was open, which OpenNewSheet and
// MoveToNextColumn test.
void TfrxEngine::AddToHeaderList(TfrxBand* band) {
  if (auto* header = asClass<TfrxHeader>(band); header != nullptr && header->ReprintOnNewPage())
    FHeaderList->AddItem(band, FPageCurX, false);
  else if (auto* group = asClass<TfrxGroupHeader>(band); group != nullptr && group->ReprintOnNewPage())
    FHeaderList->AddItem(band, FPageCurX, FKeeping);
}

void TfrxEngine::RemoveFromHeaderList(TfrxBand* band) {
  if (band != nullptr) FHeaderList->RemoveItem(band);
}

// Opens the levels from the given one inwards, in two passes: all line numbers are set first,
// because the drill state of a level is looked up by its number and decides whether the bands
// shown in the second pass are visible.
void TfrxEngine::OpenGroups(TfrxDataBand* dataBand, TfrxBand* group, bool initial, Integer from) {
  const std::vector<TfrxBand*> chain = groupChain(group);
  for (size_t k = static_cast<size_t>(from); k < chain.size(); ++k) {
    if (initial) {
      chain[k]->FLineN = 1;
      chain[k]->FLineThrough = 1;
      ClearRepeatState(chain[k]);
    } else {
      ++chain[k]->FLineN;
      // The inner level is set to 0 and the next turn of the loop raises it to 1. When the outer
      // of two levels changes, its line goes from 1 to 2 and the inner one starts again at 1,
      // while FLineThrough counts on in both.
      if (k + 1 < chain.size()) chain[k + 1]->FLineN = 0;
      ++chain[k]->FLineThrough;
    }
  }
  dataBand->SetCurColumn(1);
  ApplyDrillState(dataBand, group);
  for (size_t k = static_cast<size_t>(from); k < chain.size(); ++k) {
    auto* header = static_cast<TfrxGroupHeader*>(chain[k]);
    SetCurLine(header->FLineN);
    SetCurLineThrough(header->FLineThrough);
    Report()->SetCurObject(header->Name());
    header->FLastValue = Report()->Calc(header->Condition());
    // The block is opened before the header is shown, so that the header belongs to it.
    if (header->KeepTogether()) BeginKeep(header, 0);
    ShowBand(header);
    OutlineBand(header);
    AddToHeaderList(header);
  }
}

// Compares the conditions from the outermost level inwards. The first that differs closes and
// reopens that level with all levels inside it, so the inner conditions need no test of their own.
// Without a change only the drill state is applied.
void TfrxEngine::DetectGroupChange(TfrxDataBand* dataBand, TfrxBand* group, Extended rowY, Integer cutPos) {
  ApplyDrillState(dataBand, group);
  // Read in place, with no copy per row: the chain changes only when the bands are linked.
  const TList& chain = group->FSubBands;
  for (Integer k = 0; k < chain.Count(); ++k) {
    auto* header = static_cast<TfrxGroupHeader*>(chain.Items(k));
    Report()->SetCurObject(header->Name());
    const Variant value = Report()->Calc(header->Condition());
    if (sameGroupValue(value, header->FLastValue)) continue;
    // Presenting the row as the last column makes AdvanceBandColumn go below the tallest row, so
    // the group footers do not land beside a half-filled line.
    dataBand->SetCurColumn(dataBand->Columns());
    bool stepped = true;
    try {
      // The change shows on the first row of the new group, while the footers belong to the old
      // one: the dataset goes back a row for them and forward again before the new headers are
      // shown.
      dataBand->DataSet()->Prior();
    } catch (const Exception&) {
      // A dataset that cannot step back: the footers show on the current row.
      stepped = false;
    }
    Integer headerPos = 0;
    AdvanceBandColumn(dataBand, cutPos, 0, rowY, headerPos);
    CloseGroups(group, k, dataBand);
    if (stepped) dataBand->DataSet()->Next();
    OpenGroups(dataBand, group, false, k);
    dataBand->FLineN = 1;
    ClearRepeatState(dataBand);
    return;
  }
}

// Closes from the innermost level out to the given one. A header leaves the header list after its
// footer is shown, so a footer that opens a new sheet still gets the header repeated above it. The
// keep block ends last and thus includes the footer.
void TfrxEngine::CloseGroups(TfrxBand* group, Integer from, TfrxDataBand* dataBand) {
  const std::vector<TfrxBand*> chain = groupChain(group);
  for (Integer k = static_cast<Integer>(chain.size()) - 1; k >= from; --k) {
    auto* header = static_cast<TfrxGroupHeader*>(chain[k]);
    if (TfrxBand* footer = header->FFooter) {
      auto* groupFooter = asClass<TfrxGroupFooter>(footer);
      if (groupFooter != nullptr && groupFooter->HideIfSingleDataRecord() && dataBand->FLineN < 3)
        FinishBandProcessing(footer, paGroupFinished);
      else
        ShowBand(footer);
    }
    OutlineLevelUp(header);
    RemoveFromHeaderList(header);
    if (header->KeepTogether()) FinishKeep(header);
  }
}

// Sets the visibility of the bands below each drill-down header, from the outermost inwards.
// Levels without drill-down change nothing.
void TfrxEngine::ApplyDrillState(TfrxDataBand* dataBand, TfrxBand* group) {
  // Every row comes here: the chain is read in place.
  const TList& chain = group->FSubBands;
  auto* first = static_cast<TfrxGroupHeader*>(group);
  for (Integer k = 0; k < chain.Count(); ++k) {
    auto* header = static_cast<TfrxGroupHeader*>(chain.Items(k));
    if (!header->DrillDown()) continue;
    String name;
    for (Integer i = 0; i < FHBandNamesTree.Count(); ++i)
      name += FHBandNamesTree.Strings(i) + u"." +
              IntToStr(static_cast<Integer>(reinterpret_cast<std::intptr_t>(FHBandNamesTree.Objects(i)))) + u".";
    // The name tells one printed group from another: with Master1 at number 2 in the tree and the
    // third GroupHeader1, it is "Master1.2.GroupHeader1.3". FLineThrough is used because it does
    // not restart when an outer group changes.
    name += header->Name() + u"." + IntToStr(header->FLineThrough);
    header->SetDrillName(name);
    // Being listed in the drill state reverses the header's default: a listed group is open when
    // ExpandDrillDown is off and closed when it is on.
    const bool expanded = (Report()->DrillState().IndexOf(name) >= 0) != header->ExpandDrillDown();
    if (header->Child() != nullptr && !first->ShowChildIfDrillDown()) header->Child()->SetVisible(expanded);
    for (Integer later = k + 1; later < chain.Count(); ++later) {
      auto* band = static_cast<TfrxBand*>(chain.Items(later));
      band->SetVisible(expanded);
      if (band->FFooter != nullptr) band->FFooter->SetVisible(expanded);
    }
    dataBand->SetVisible(expanded);
    if (header->FFooter != nullptr && !header->ShowFooterIfDrillDown()) header->FFooter->SetVisible(expanded);
    // Stops at the first closed level, since an open one further in would make the bands just
    // hidden visible again.
    if (!expanded) return;
  }
}

}  // namespace velmora::report
