#pragma once
// The banded engine: walks the report pages, their bands and the report datasets and writes
// the prepared pages, in one pass or two. Also its header list and the shift engine that
// moves the objects below a grown object. Installed as the reports' engine by
// RegisterEngine at start-up.
//
// A run never leaves a band stretched: Stretch and UnStretch are paired on every path,
// also when an expression raises, and objects added to a band during the run are freed.

#include <memory>
#include <vector>

#include "platform/rtl/StringList.h"
#include "report/core/frxClass.h"
#include "report/core/frxClassEngine.h"
#include "report/engine/frxAggregate.h"
#include "report/engine/frxStorage.h"

namespace velmora::report {

// The unit's shift engine; frxClass's TfrxShiftEngine is the bands' enumeration of that name.
namespace frxEngine {
class TfrxShiftEngine;
}
using ShiftEngineClass = frxEngine::TfrxShiftEngine;
class TfrxGroupHeader;
using frxStorage::TfrxExtendedObjectList;

class TfrxHeaderListItem {
 public:
  TfrxBand* Band = nullptr;
  Extended Left = 0;
  bool IsInKeepList = false;
};

class TfrxHeaderList {
 public:
  void AddItem(TfrxBand* band, Extended left, bool isInKeepList);
  // The first item of that band.
  void RemoveItem(TfrxBand* band);
  void Clear() { FList.clear(); }
  Integer Count() const { return static_cast<Integer>(FList.size()); }
  TfrxHeaderListItem* Items(Integer index) const { return FList[index].get(); }

 private:
  std::vector<std::unique_ptr<TfrxHeaderListItem>> FList;
};

class TfrxEngine : public TfrxCustomEngine {
  VELMORA_CLASS(TfrxEngine, TfrxCustomEngine)

 public:
  explicit TfrxEngine(TfrxReport* report);
  ~TfrxEngine() override;

  Extended GetPageHeight() const override;
  void EndPage() override;
  void BreakAllKeep() override;
  void NewColumn() override;
  void NewPage() override;
  void PrepareShiftTree(TfrxReportComponent* container) override;
  TfrxBand* ShowBand(TfrxBand* band) override;
  void ShowBand(const rtl::TClassInfo& bandClass) override;
  void Stretch(TfrxReportComponent* container) override;
  void UnStretch(TfrxReportComponent* container) override;
  Extended HeaderHeight() override;
  Extended FooterHeight() override;
  Extended FreeSpace() override;
  rtl::Variant GetAggregateValue(const String& name, const String& expression, TfrxBand* band,
                                 Integer flags) override;
  void ProcessObject(TfrxView* reportObject) override;
  // True when the bands could be linked without error; the pages built so far stay when
  // the run is cancelled.
  bool Run(bool runDialogs, bool clearLast = false, TfrxPage* page = nullptr) override;

  TfrxAggregateList& Aggregates() { return *FAggregates; }
  TfrxHeaderList& HeaderList() { return *FHeaderList; }
  ShiftEngineClass& ShiftEngine() { return *FShiftEngine; }

 private:
  // Run and report pages (frxEngine.cpp).
  bool Initialize();
  void Finalize();
  void WalkReportPages(TfrxPage* page);
  void RunPages(TfrxPage* page);
  void BuildReportPage(TfrxReportPage* page);
  void BuildPageInstance(TfrxReportPage* page);
  bool HasPrintableRows(TfrxComponent* component, bool force);
  void EmitDataBands(TfrxComponent* container);
  void RepeatChild(TfrxDataBand* dataBand, TfrxBand* child);
  void FinishBandProcessing(TfrxBand* band, Integer mode);
  void ClearRepeatState(TfrxBand* band);
  void ProcessMessages();

  // Linking and groups (frxEngineGroups.cpp).
  void LinkBands(TfrxReportPage* page);
  void CheckSubreportCycles(TfrxReportPage* page);
  void OpenGroups(TfrxDataBand* dataBand, TfrxBand* group, bool initial, Integer from);
  void DetectGroupChange(TfrxDataBand* dataBand, TfrxBand* group, Extended rowY, Integer cutPos);
  void CloseGroups(TfrxBand* group, Integer from, TfrxDataBand* dataBand);
  void AddToHeaderList(TfrxBand* band);
  void RemoveFromHeaderList(TfrxBand* band);
  void ApplyDrillState(TfrxDataBand* dataBand, TfrxBand* group);

  // Placement, keep blocks and splitting (frxEnginePlace.cpp).
  void PlaceBand(TfrxBand* band);
  void RefreshSuppressedMemos(TfrxBand* band);
  void TakeBackRepeatedHeaders(TfrxBand* band);
  void BeginKeep(TfrxBand* band, Integer position);
  void FinishKeep(TfrxBand* band);
  void BreakBandAcrossPages(TfrxBand* band);
  void RunSideSubreports(TfrxBand* band);
  void MergeParentSubreports(TfrxReportComponent* container);
  void CopyToOutput(TfrxBand* band);
  void RunSubreportPage(TfrxReportPage* page);

  // Page frame, columns and outline (frxEngineFrame.cpp).
  void BeginReportPage();
  // Whether the current sheet was laid out in the page's columns.
  bool SheetHasColumnsOf(TfrxReportPage* page);
  void OpenNewSheet();
  void PlaceBottomBand(TfrxBand* band);
  void MoveToNextColumn();
  void PlaceColumnFooter();
  void AdvanceBandColumn(TfrxDataBand* dataBand, Integer& cutPos, Extended headerY, Extended& rowY,
                         Integer& headerPos);
  void OutlinePage();
  void OutlineBand(TfrxBand* band);
  void OutlineLevelUp(TfrxBand* band);
  Extended ColumnPosition(Integer column) const;

  std::unique_ptr<TfrxAggregateList> FAggregates;
  bool FCallFromAddPage = false;
  bool FCallFromEndPage = false;
  TfrxBand* FCurBand = nullptr;
  TfrxBand* FLastBandOnPage = nullptr;
  bool FDontShowHeaders = false;
  std::unique_ptr<TfrxHeaderList> FHeaderList;
  bool FFirstReportPage = false;
  Extended FFirstColumnY = 0;
  bool FIsFirstBand = false;
  bool FIsFirstPage = false;
  bool FIsLastPage = false;
  bool FTitlePrinted = false;
  rtl::TStringList FHBandNamesTree;
  TfrxBand* FKeepBand = nullptr;
  bool FKeepFooter = false;
  bool FKeeping = false;
  bool FKeepHeader = false;
  Extended FKeepCurY = 0;
  Extended FPrevFooterHeight = 0;
  TfrxXMLItem* FKeepOutline = nullptr;
  Integer FKeepPosition = 0;
  Integer FKeepAnchor = 0;
  bool FCallFromPHeader = false;
  TfrxNullBand* FOutputTo = nullptr;
  TfrxReportPage* FPage = nullptr;
  Extended FPageCurX = 0;
  TfrxBand* FStartNewPageBand = nullptr;
  Integer FSubSavePageN = -1;
  Extended FSubSaveCurY = -1;
  bool FBreakShowBandTree = false;
  bool FLockResetAggregates = false;
  std::unique_ptr<ShiftEngineClass> FShiftEngine;
  // Where the current column's own content starts, below what opening it repeated: a part
  // of a split band that starts here is fresh.
  Extended columnBodyTop_ = 0;
  // The columns of the sheet start below content of the report page before (a page
  // printed on the previous one): a later sheet has more room than such a column.
  bool columnTopContinued_ = false;
  // At the top of a fresh part: nothing but the repeated headers above, on a sheet that
  // no later one would give more room.
  bool AtFreshPart() const;
  // While a page break opens the next sheet: how much room the band that caused it needs
  // below the repeated headers (0 while no break is under way).
  Extended roomForBreakingBand_ = 0;
  // While a band is being split across pages: the room its next part needs (0 otherwise).
  Extended splitPartRoom_ = 0;
  // The page's left edge where the keep block opened: a subreport's run beside a row, which
  // may move the block on, has its own.
  Extended keepPageX_ = 0;
  // While a footer kept with the last row is shown: the number of that row's first total
  // (its details' follow), which move on with the footer; 0 otherwise.
  Integer keptFooterRow_ = 0;
  // A band of the header list other than the report title (with its children) is being
  // repeated at the top of a new page.
  bool repeatingHeader_ = false;
  // The bands whose side subreports are running, outermost first.
  std::vector<TfrxBand*> subreportHosts_;
  // The header just placed gave way on the new page instead (its children go with it).
  bool headerGaveWay_ = false;
  // While two or more subreports beside one band run: the column breaks taken, so that a
  // later subreport reaching a column's foot goes on where an earlier one went rather than
  // break that column again, and the column footers those breaks owe, placed once all
  // subreports have run, below what each of them left in the column.
  struct SideBreak {
    Integer page = 0, column = 0;
    Integer toPage = 0, toColumn = 0;
    Extended toY = 0, firstColumnY = 0;
    bool continued = false;
  };
  struct OwedColumnFooter {
    Integer page = 0, column = 0;
    Extended left = 0, y = 0;
  };
  bool sideBreaksKept_ = false;
  std::vector<SideBreak> sideBreaks_;
  std::vector<OwedColumnFooter> owedColumnFooters_;
  // Where the sheet that a band starting a new page opened stood before each header (with
  // its children) repeated on it. Until that band is stretched its height is only the
  // design one: it then takes back, the last first, the headers that leave it no room.
  struct RepeatedHeaderMark {
    Integer position = 0;
    Integer anchor = 0;
    Extended y = 0;
  };
  std::vector<RepeatedHeaderMark> repeatedHeaderMarks_;
  // The sheet's end right after those headers: what came after them keeps them.
  Integer repeatedHeadersEnd_ = 0;
};

// --- Shift engine ------------------------------------------------------------------------

class TfrxShiftItem : public rtl::TObject, public TfrxShiftObject {
 public:
  TfrxShiftItem(TfrxShiftItem* parent, TfrxReportComponent* object);
  ~TfrxShiftItem() override;
  void ForgetObject(TfrxReportComponent* object) override;

  TfrxShiftItem* Add(TfrxReportComponent* object);
  void AddExist(TfrxShiftItem* item);
  Integer Count() const { return static_cast<Integer>(FShiftChildren.size()); }
  TfrxShiftItem* Items(Integer index) const { return FShiftChildren[index]; }
  void DeleteClildren(TfrxShiftItem* item);

  Extended FShiftAmount = 0;
  Extended FShiftedTo = 0;
  Extended FMinDist = 0;
  std::vector<TfrxShiftItem*> FShiftChildren;
  bool FShifted = false;
  TfrxReportComponent* FReportObject = nullptr;
  Integer FRefCount = 0;
};

class TfrxShiftRootItem : public TfrxShiftItem {
 public:
  TfrxShiftRootItem(ShiftEngineClass* engine, TfrxReportComponent* object)
      : TfrxShiftItem(nullptr, object), FShiftEngine(engine) {}
  void ForgetObject(TfrxReportComponent* object) override;

  ShiftEngineClass* FShiftEngine;
};

class TfrxShiftedObjectList : public TfrxExtendedObjectList, public TfrxShiftObject {
 public:
  explicit TfrxShiftedObjectList(ShiftEngineClass* engine) : FShiftEngine(engine) {}
  ~TfrxShiftedObjectList() override;
  void ForgetObject(TfrxReportComponent* object) override;
  TfrxShiftItem* Item(Integer index) const { return static_cast<TfrxShiftItem*>(GetObject(index)); }

  ShiftEngineClass* FShiftEngine;
  TfrxReportComponent* FParentContainer = nullptr;
};

namespace frxEngine {

class TfrxShiftEngine {
 public:
  TfrxShiftEngine() = default;
  ~TfrxShiftEngine();
  TfrxShiftEngine(const TfrxShiftEngine&) = delete;
  TfrxShiftEngine& operator=(const TfrxShiftEngine&) = delete;

  void PrepareShiftTree(TfrxReportComponent* container);
  void InitShiftAmount(TfrxReportComponent* object, Extended amount);
  void ShiftObjects(TfrxReportComponent* container);
  void Clear();
  void ClearContainer(TfrxReportComponent* container);
  void ClearDestroyQueue();
  void ContainerToDestroyQueue(rtl::TObject* structure);

 private:
  void ShiftTreeBelow(TfrxReportComponent* parent, Extended amount);
  void ShiftLinearList(TfrxShiftedObjectList* list);
  void Unregister(rtl::TObject* structure);

  std::vector<rtl::TObject*> FContainers;
  std::vector<rtl::TObject*> FDestroyQueue;
};

}  // namespace frxEngine

// Installs TfrxEngine as the engine every new report makes; start-up of frxEngine.
void RegisterEngine();

}  // namespace velmora::report
