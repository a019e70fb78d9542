#pragma once
// Bands: the horizontal strips of a report page, one class per moment the engine prints
// them (their order numbers are BandNumber), data bands with their columns and row count.
// Included at the end of frxClass.h.

#include <memory>

#include "report/core/frxClassViews.h"

namespace velmora::report {

class TfrxUserDataSet;

enum TfrxShiftEngine { seLinear, seTree, seDontShift };
VELMORA_ENUM_TYPE(TfrxShiftEngine, seLinear, seTree, seDontShift)

enum TfrxToNRowsMode { rmCount, rmAddToCount, rmTillPageEnds };
VELMORA_ENUM_TYPE(TfrxToNRowsMode, rmCount, rmAddToCount, rmTillPageEnds)

// Insets of a band's fill memo.
class TfrxFillGaps : public rtl::TPersistent {
  VELMORA_CLASS(TfrxFillGaps, rtl::TPersistent)

 public:
  TfrxFillGaps() = default;
  static void DefinePublished(rtl::TPublishedTable& table);
  void Assign(rtl::TPersistent* source) override;

  Integer Top() const { return FTop; }
  void SetTop(Integer value) { FTop = value; }
  Integer Left() const { return FLeft; }
  void SetLeft(Integer value) { FLeft = value; }
  Integer Bottom() const { return FBottom; }
  void SetBottom(Integer value) { FBottom = value; }
  Integer Right() const { return FRight; }
  void SetRight(Integer value) { FRight = value; }

 private:
  Integer FTop = 0, FLeft = 0, FBottom = 0, FRight = 0;
};

class TfrxChild;
class TfrxMemoView;

class TfrxBand : public TfrxReportComponent {
  VELMORA_CLASS(TfrxBand, TfrxReportComponent)

 public:
  explicit TfrxBand(rtl::TComponent* owner);
  ~TfrxBand() override;
  static void DefinePublished(rtl::TPublishedTable& table);

  String GetDescription() override;
  bool IsAcceptAsChild(TfrxComponent* parent) override;
  bool DiffAlwaysWritesTop() const override { return true; }
  // On a dot-matrix page Left snaps to the character width, Top and Height to its height.
  void SetLeft(Extended value) override;
  void SetTop(Extended value) override;
  void SetHeight(Extended value) override;
  // The base test widened by 2 to the right, 1 at the bottom and the caption strip above.
  bool IsContain(Extended x, Extended y) override;

  // The index of the band's class in the band class table; 0 when none.
  Integer BandNumber() const;
  // The class name without "Tfrx" and then without "Band": "MasterData", "Data4".
  String BandName() const;
  // The designer's caption strip colour.
  virtual TColor GetBandTitleColor() const { return graphics::clBtnFace; }
  // Only while designing (a printed band's fill and frame travel in its fill memo): the
  // fill, a grey outline, and above the band the caption strip with the band's kind and
  // name. Bands between the header and the column footer take a multi-column page's
  // column width first.
  void Draw(graphics::TCanvas& canvas, Extended scaleX, Extended scaleY, Extended offsetX, Extended offsetY) override;

  bool AllowSplit() const { return FAllowSplit; }
  void SetAllowSplit(bool value) { FAllowSplit = value; }
  TfrxChild* Child() const { return FChild; }
  // A chain of children leading back here raises "Circular child reference is not
  // allowed" and keeps the old child.
  void SetChild(TfrxChild* value);
  bool KeepChild() const { return FKeepChild; }
  void SetKeepChild(bool value) { FKeepChild = value; }
  const String& OutlineText() const { return FOutlineText; }
  void SetOutlineText(const String& value) { FOutlineText = value; }
  bool Overflow() const { return FOverflow; }
  void SetOverflow(bool value) { FOverflow = value; }
  bool StartNewPage() const { return FStartNewPage; }
  void SetStartNewPage(bool value) { FStartNewPage = value; }
  bool Stretched() const { return FStretched; }
  void SetStretched(bool value) { FStretched = value; }
  bool PrintChildIfInvisible() const { return FPrintChildIfInvisible; }
  void SetPrintChildIfInvisible(bool value) { FPrintChildIfInvisible = value; }
  // Vertical bands are not available: always False.
  bool Vertical() const { return false; }
  void SetVertical(bool) {}
  TfrxCustomFill* Fill() const { return FFill.get(); }
  void SetFill(TfrxCustomFill* value);
  TfrxFillType FillType() const { return FFillType; }
  void SetFillType(TfrxFillType value);
  TfrxFillGaps* FillGap() const { return &FFillgap; }
  TfrxFrame* Frame() const { return &FFrame; }
  void SetFrame(TfrxFrame* value) { FFrame.Assign(value); }
  Extended BandDesignHeader() const { return FBandDesignHeader; }
  void SetBandDesignHeader(Extended value) { FBandDesignHeader = value; }
  TfrxShiftEngine ShiftEngine() const { return FShiftEngine; }
  void SetShiftEngine(TfrxShiftEngine value) { FShiftEngine = value; }
  // A printed band paints nothing itself: a memo first among its objects carries its
  // fill and frame. Made once, before the band is output, unless the band has neither;
  // the gaps apply as stored (the right gap shortens the memo, the bottom gap narrows it).
  void CreateFillMemo();
  void DisposeFillMemo();
  TfrxMemoView* FillMemo() const { return FFillMemo; }
  String OnAfterCalcHeight;

  // Links and counters the engine keeps.
  rtl::TList FSubBands;
  TfrxBand* FHeader = nullptr;
  TfrxBand* FFooter = nullptr;
  TfrxBand* FGroup = nullptr;
  Integer FLineN = 0;
  Integer FLineThrough = 0;
  bool FHasVBands = false;
  Extended FStretchedHeight = 0;

 protected:
  void Notification(rtl::TComponent* component, rtl::TOperation operation) override;
  // Text right-aligned in the caption strip the last Draw painted; where the text begins.
  Integer drawStripText(graphics::TCanvas& canvas, const String& text);
  // The caption strip of the last design drawing, in device pixels.
  const graphics::TRect& designStrip() const { return designStrip_; }
  static constexpr TColor kBandOutlineColor = 0x808080;
  // The published groups the band classes share.
  static void PublishChildLinks(rtl::TPublishedTable& table, bool keepChild);
  static void PublishStretch(rtl::TPublishedTable& table);

 private:
  const String& getOnAfterCalcHeight() const { return OnAfterCalcHeight; }
  void setOnAfterCalcHeight(const String& value) { OnAfterCalcHeight = value; }
  const String& getOnAfterPrint() const { return OnAfterPrint; }
  void setOnAfterPrint(const String& value) { OnAfterPrint = value; }
  const String& getOnBeforePrint() const { return OnBeforePrint; }
  void setOnBeforePrint(const String& value) { OnBeforePrint = value; }
  bool onDotMatrixPage() const;

  bool FAllowSplit = false;
  TfrxChild* FChild = nullptr;
  bool FKeepChild = false;
  String FOutlineText;
  bool FOverflow = false;
  bool FStartNewPage = false;
  bool FStretched = false;
  bool FPrintChildIfInvisible = false;
  std::unique_ptr<TfrxCustomFill> FFill;
  TfrxFillType FFillType = ftBrush;
  // Held in the band: a rebuilt page makes a band per row. Mutable as the owning pointers
  // were: the const getters hand out parts to change.
  mutable TfrxFillGaps FFillgap;
  mutable TfrxFrame FFrame;
  Extended FBandDesignHeader = 0;
  TfrxShiftEngine FShiftEngine = seTree;
  TfrxMemoView* FFillMemo = nullptr;
  // The caption strip of the last design drawing, in device pixels.
  graphics::TRect designStrip_{};
};

#define VELMORA_BAND_CLASS(Class, Base)                                                   \
  class Class : public Base {                                                             \
    VELMORA_CLASS(Class, Base)                                                            \
                                                                                          \
   public:                                                                                \
    explicit Class(rtl::TComponent* owner) : Base(owner) {}                               \
    static void DefinePublished(rtl::TPublishedTable& table);                             \
  };

VELMORA_BAND_CLASS(TfrxReportTitle, TfrxBand)
VELMORA_BAND_CLASS(TfrxReportSummary, TfrxBand)

class TfrxPageHeader : public TfrxBand {
  VELMORA_CLASS(TfrxPageHeader, TfrxBand)

 public:
  explicit TfrxPageHeader(rtl::TComponent* owner) : TfrxBand(owner) {}
  static void DefinePublished(rtl::TPublishedTable& table);
  bool PrintOnFirstPage() const { return FPrintOnFirstPage; }
  void SetPrintOnFirstPage(bool value) { FPrintOnFirstPage = value; }

 private:
  bool FPrintOnFirstPage = true;
};

class TfrxPageFooter : public TfrxBand {
  VELMORA_CLASS(TfrxPageFooter, TfrxBand)

 public:
  explicit TfrxPageFooter(rtl::TComponent* owner) : TfrxBand(owner) {}
  static void DefinePublished(rtl::TPublishedTable& table);
  bool PrintOnFirstPage() const { return FPrintOnFirstPage; }
  void SetPrintOnFirstPage(bool value) { FPrintOnFirstPage = value; }
  bool PrintOnLastPage() const { return FPrintOnLastPage; }
  void SetPrintOnLastPage(bool value) { FPrintOnLastPage = value; }

 private:
  bool FPrintOnFirstPage = true;
  bool FPrintOnLastPage = true;
};

class TfrxHeader : public TfrxBand {
  VELMORA_CLASS(TfrxHeader, TfrxBand)

 public:
  explicit TfrxHeader(rtl::TComponent* owner) : TfrxBand(owner) {}
  static void DefinePublished(rtl::TPublishedTable& table);
  bool ReprintOnNewPage() const { return FReprintOnNewPage; }
  void SetReprintOnNewPage(bool value) { FReprintOnNewPage = value; }

 private:
  bool FReprintOnNewPage = false;
};

VELMORA_BAND_CLASS(TfrxFooter, TfrxBand)

// The levels of data bands; never used directly.
class TfrxDataBand : public TfrxBand {
  VELMORA_CLASS(TfrxDataBand, TfrxBand)

 public:
  explicit TfrxDataBand(rtl::TComponent* owner);
  ~TfrxDataBand() override;
  static void DefinePublished(rtl::TPublishedTable& table);
  String GetDescription() override;
  TColor GetBandTitleColor() const override { return 0x30A7E0; }
  // The band, then its dataset's alias (or its row count) at the right of the strip, a
  // small table mark before it from the scale 0.7 up, and with several columns the
  // dotted outlines of the columns after the first.
  void Draw(graphics::TCanvas& canvas, Extended scaleX, Extended scaleY, Extended offsetX, Extended offsetY) override;

  Integer Columns() const { return FColumns; }
  void SetColumns(Integer value) { FColumns = value; }
  Extended ColumnWidth() const { return FColumnWidth; }
  void SetColumnWidth(Extended value) { FColumnWidth = value; }
  Extended ColumnGap() const { return FColumnGap; }
  void SetColumnGap(Extended value) { FColumnGap = value; }
  Integer CurColumn() const { return FCurColumn; }
  // Beyond Columns it wraps to 1 (which also resets FMaxY); Left follows the column.
  void SetCurColumn(Integer value);
  TfrxDataSet* DataSet() const { return FDataSet.DataSet(); }
  void SetDataSet(TfrxDataSet* value) { FDataSet.SetDataSet(value); }
  String DataSetName() const { return FDataSet.DataSetName(); }
  void SetDataSetName(const String& value) { FDataSet.SetDataSetName(value); }
  const String& Filter() const { return FFilter; }
  void SetFilter(const String& value) { FFilter = value; }
  bool FooterAfterEach() const { return FFooterAfterEach; }
  void SetFooterAfterEach(bool value) { FFooterAfterEach = value; }
  bool KeepFooter() const { return FKeepFooter; }
  void SetKeepFooter(bool value) { FKeepFooter = value; }
  bool KeepHeader() const { return FKeepHeader; }
  void SetKeepHeader(bool value) { FKeepHeader = value; }
  bool KeepTogether() const { return FKeepTogether; }
  void SetKeepTogether(bool value) { FKeepTogether = value; }
  bool PrintIfDetailEmpty() const { return FPrintIfDetailEmpty; }
  void SetPrintIfDetailEmpty(bool value) { FPrintIfDetailEmpty = value; }
  Integer RowCount() const { return FRowCount; }
  // Also the number of rows the band's own dataset walks.
  void SetRowCount(Integer value);
  // The dataset walking RowCount rows, made on first use: most bands never walk one.
  TfrxUserDataSet* VirtualDataSet() const;
  String OnMasterDetail;

  Extended FMaxY = 0;

 protected:
  void Notification(rtl::TComponent* component, rtl::TOperation operation) override;

 private:
  bool isColumnWidthStored() const { return FColumnWidth != 0; }
  bool isColumnGapStored() const { return FColumnGap != 0; }
  const String& getOnMasterDetail() const { return OnMasterDetail; }
  void setOnMasterDetail(const String& value) { OnMasterDetail = value; }
  void drawRowsMark(graphics::TCanvas& canvas, Integer left);
  void drawColumnOutlines(graphics::TCanvas& canvas, Extended scaleX, Extended scaleY, Extended offsetX,
                          Extended offsetY);
  static constexpr Integer kRowsMarkSize = 12;

  Extended FColumnGap = 0, FColumnWidth = 0;
  Integer FColumns = 0, FCurColumn = 0;
  TfrxDataSetLink FDataSet{*this};
  String FFilter;
  bool FFooterAfterEach = false, FKeepFooter = false, FKeepHeader = false, FKeepTogether = false;
  bool FPrintIfDetailEmpty = false;
  Integer FRowCount = 0;
  mutable std::unique_ptr<TfrxUserDataSet> FVirtualDataSet;
};

VELMORA_BAND_CLASS(TfrxMasterData, TfrxDataBand)
VELMORA_BAND_CLASS(TfrxDetailData, TfrxDataBand)
VELMORA_BAND_CLASS(TfrxSubdetailData, TfrxDataBand)
VELMORA_BAND_CLASS(TfrxDataBand4, TfrxDataBand)
VELMORA_BAND_CLASS(TfrxDataBand5, TfrxDataBand)
VELMORA_BAND_CLASS(TfrxDataBand6, TfrxDataBand)

class TfrxGroupHeader : public TfrxBand {
  VELMORA_CLASS(TfrxGroupHeader, TfrxBand)

 public:
  explicit TfrxGroupHeader(rtl::TComponent* owner) : TfrxBand(owner) {}
  static void DefinePublished(rtl::TPublishedTable& table);
  // The base difference, then DrillName (unescaped) while DrillDown is set.
  String Diff(TfrxComponent* component) override;
  // The band, then its condition at the right of the strip.
  void Draw(graphics::TCanvas& canvas, Extended scaleX, Extended scaleY, Extended offsetX, Extended offsetY) override;

  const String& Condition() const { return FCondition; }
  void SetCondition(const String& value) { FCondition = value; }
  const String& DrillName() const { return FDrillName; }
  void SetDrillName(const String& value) { FDrillName = value; }
  bool DrillDown() const { return FDrillDown; }
  void SetDrillDown(bool value) { FDrillDown = value; }
  bool ExpandDrillDown() const { return FExpandDrillDown; }
  void SetExpandDrillDown(bool value) { FExpandDrillDown = value; }
  bool ShowFooterIfDrillDown() const { return FShowFooterIfDrillDown; }
  void SetShowFooterIfDrillDown(bool value) { FShowFooterIfDrillDown = value; }
  bool ShowChildIfDrillDown() const { return FShowChildIfDrillDown; }
  void SetShowChildIfDrillDown(bool value) { FShowChildIfDrillDown = value; }
  bool KeepTogether() const { return FKeepTogether; }
  void SetKeepTogether(bool value) { FKeepTogether = value; }
  bool ReprintOnNewPage() const { return FReprintOnNewPage; }
  void SetReprintOnNewPage(bool value) { FReprintOnNewPage = value; }
  bool ResetPageNumbers() const { return FResetPageNumbers; }
  void SetResetPageNumbers(bool value) { FResetPageNumbers = value; }

  // The condition's value on the previous record, kept by the engine.
  rtl::Variant FLastValue;

 private:
  String FCondition, FDrillName;
  bool FDrillDown = false, FExpandDrillDown = false, FShowFooterIfDrillDown = false, FShowChildIfDrillDown = false;
  bool FKeepTogether = false, FReprintOnNewPage = false, FResetPageNumbers = false;
};

class TfrxGroupFooter : public TfrxBand {
  VELMORA_CLASS(TfrxGroupFooter, TfrxBand)

 public:
  explicit TfrxGroupFooter(rtl::TComponent* owner) : TfrxBand(owner) {}
  static void DefinePublished(rtl::TPublishedTable& table);
  bool HideIfSingleDataRecord() const { return FHideIfSingleDataRecord; }
  void SetHideIfSingleDataRecord(bool value) { FHideIfSingleDataRecord = value; }

 private:
  bool FHideIfSingleDataRecord = false;
};

class TfrxChild : public TfrxBand {
  VELMORA_CLASS(TfrxChild, TfrxBand)

 public:
  explicit TfrxChild(rtl::TComponent* owner) : TfrxBand(owner) {}
  static void DefinePublished(rtl::TPublishedTable& table);
  Integer ToNRows() const { return FToNRows; }
  void SetToNRows(Integer value) { FToNRows = value; }
  TfrxToNRowsMode ToNRowsMode() const { return FToNRowsMode; }
  void SetToNRowsMode(TfrxToNRowsMode value) { FToNRowsMode = value; }

 private:
  Integer FToNRows = 0;
  TfrxToNRowsMode FToNRowsMode = rmCount;
};

VELMORA_BAND_CLASS(TfrxColumnHeader, TfrxBand)
VELMORA_BAND_CLASS(TfrxColumnFooter, TfrxBand)

class TfrxOverlay : public TfrxBand {
  VELMORA_CLASS(TfrxOverlay, TfrxBand)

 public:
  explicit TfrxOverlay(rtl::TComponent* owner) : TfrxBand(owner) {}
  static void DefinePublished(rtl::TPublishedTable& table);
  bool PrintOnTop() const { return FPrintOnTop; }
  void SetPrintOnTop(bool value) { FPrintOnTop = value; }

 private:
  bool FPrintOnTop = false;
};

// A band outside the table: its prepared records always name their position.
class TfrxNullBand : public TfrxBand {
  VELMORA_CLASS(TfrxNullBand, TfrxBand)

 public:
  explicit TfrxNullBand(rtl::TComponent* owner) : TfrxBand(owner) {}
  bool DiffAlwaysWritesPosition() const override { return true; }
};

#undef VELMORA_BAND_CLASS

// The eighteen band classes in their fixed order; BandNumber is the index.
const std::vector<const rtl::TClassInfo*>& BandClassTable();

}  // namespace velmora::report
