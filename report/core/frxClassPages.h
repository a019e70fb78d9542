#pragma once
// The printable report page (paper, margins, columns, background) and the subreport object
// that shows a page inside a band. Included at the end of frxClass.h.

#include <memory>

#include "platform/rtl/StringList.h"
#include "report/core/frxClassViews.h"
#include "report/core/frxPrinter.h"

namespace velmora::report {

class TfrxBand;
class TfrxPictureView;

class TfrxSubreport;

// Paper sizes, margins and column widths in millimetres; Width and Height are the whole
// paper in pixels, except while AlignChildren runs (the printable area then).
class TfrxReportPage : public TfrxPage {
  VELMORA_CLASS(TfrxReportPage, TfrxPage)

 public:
  // A4 portrait, margins 0.
  explicit TfrxReportPage(rtl::TComponent* owner);
  // A page of prepared pages, made for the report it came from.
  TfrxReportPage(rtl::TComponent* owner, TfrxReport* report);
  ~TfrxReportPage() override;
  static void DefinePublished(rtl::TPublishedTable& table);
  String GetDescription() override;

  // Margins of 10 mm and the current printer's paper and orientation.
  virtual void SetDefaults();
  // Paper number and dimensions (each rounded to 8 decimals) at once.
  void SetSizeAndDimensions(Integer size, Extended width, Extended height);
  // The first child of that band class (or a descendant class); nullptr when none.
  TfrxBand* FindBand(const rtl::TClassInfo& band) const;
  bool IsSubReport() const { return FSubReport != nullptr; }
  // The printable area while the children align; bands get the column or page width.
  void AlignChildren(bool ignoreInvisible = false) override;
  // The background object (fill, picture, frame) over the printable area.
  void Draw(TCanvas& canvas, Extended scaleX, Extended scaleY, Extended offsetX, Extended offsetY) override;
  void ClearGuides();

  TPrinterOrientation Orientation() const { return FOrientation; }
  // Turns the paper and the margins with it.
  virtual void SetOrientation(TPrinterOrientation value);
  Extended PaperWidth() const { return FPaperWidth; }
  // Rounded to 8 decimals; the paper becomes custom (256).
  virtual void SetPaperWidth(Extended value);
  Extended PaperHeight() const { return FPaperHeight; }
  virtual void SetPaperHeight(Extended value);
  Integer PaperSize() const { return FPaperSize; }
  // A table paper takes its dimensions (swapped for landscape); 256 and above only the number.
  virtual void SetPaperSize(Integer value);
  Extended LeftMargin() const { return FLeftMargin; }
  void SetLeftMargin(Extended value) { FLeftMargin = value; }
  Extended RightMargin() const { return FRightMargin; }
  void SetRightMargin(Extended value) { FRightMargin = value; }
  Extended TopMargin() const { return FTopMargin; }
  void SetTopMargin(Extended value) { FTopMargin = value; }
  Extended BottomMargin() const { return FBottomMargin; }
  void SetBottomMargin(Extended value) { FBottomMargin = value; }
  bool MirrorMargins() const { return FMirrorMargins; }
  void SetMirrorMargins(bool value) { FMirrorMargins = value; }
  Integer Columns() const { return FColumns; }
  // Also divides the printable width into equal columns and lists their left edges.
  void SetColumns(Integer value);
  Extended ColumnWidth() const { return FColumnWidth; }
  void SetColumnWidth(Extended value) { FColumnWidth = value; }
  rtl::TStrings* ColumnPositions() const { return FColumnPositions.get(); }
  void SetColumnPositions(rtl::TStrings* value) { FColumnPositions->Assign(value); }
  Integer Bin() const { return FBin; }
  void SetBin(Integer value) { FBin = value; }
  Integer BinOtherPages() const { return FBinOtherPages; }
  void SetBinOtherPages(Integer value) { FBinOtherPages = value; }
  graphics::TPicture* BackPicture() const;
  void SetBackPicture(graphics::TPicture* value);
  TfrxPictureView* BackPictureView() const { return FBackPicture.get(); }
  bool BackPictureVisible() const { return FBackPictureVisible; }
  void SetBackPictureVisible(bool value) { FBackPictureVisible = value; }
  bool BackPicturePrintable() const { return FBackPicturePrintable; }
  void SetBackPicturePrintable(bool value) { FBackPicturePrintable = value; }
  bool BackPictureStretched() const { return FBackPictureStretched; }
  void SetBackPictureStretched(bool value) { FBackPictureStretched = value; }
  Integer PageCount() const { return FPageCount; }
  // Only values above 0 are taken.
  void SetPageCount(Integer value);
  TColor Color() const;
  void SetColor(TColor value);
  TfrxFrame* Frame() const;
  void SetFrame(TfrxFrame* value);
  TfrxDataSet* DataSet() const { return FDataSet.DataSet(); }
  void SetDataSet(TfrxDataSet* value) { FDataSet.SetDataSet(value); }
  String DataSetName() const { return FDataSet.DataSetName(); }
  void SetDataSetName(const String& value) { FDataSet.SetDataSetName(value); }
  TfrxDuplexMode Duplex() const { return FDuplex; }
  void SetDuplex(TfrxDuplexMode value) { FDuplex = value; }
  bool EndlessHeight() const { return FEndlessHeight; }
  void SetEndlessHeight(bool value) { FEndlessHeight = value; }
  bool EndlessWidth() const { return FEndlessWidth; }
  void SetEndlessWidth(bool value) { FEndlessWidth = value; }
  bool LargeDesignHeight() const { return FLargeDesignHeight; }
  void SetLargeDesignHeight(bool value) { FLargeDesignHeight = value; }
  const String& OutlineText() const { return FOutlineText; }
  void SetOutlineText(const String& value) { FOutlineText = value; }
  bool PrintIfEmpty() const { return FPrintIfEmpty; }
  void SetPrintIfEmpty(bool value) { FPrintIfEmpty = value; }
  bool PrintOnPreviousPage() const { return FPrintOnPreviousPage; }
  void SetPrintOnPreviousPage(bool value) { FPrintOnPreviousPage = value; }
  bool ShowTitleOnPreviousPage() const { return FShowTitleOnPreviousPage; }
  void SetShowTitleOnPreviousPage(bool value) { FShowTitleOnPreviousPage = value; }
  bool ResetPageNumbers() const { return FResetPageNumbers; }
  void SetResetPageNumbers(bool value) { FResetPageNumbers = value; }
  bool TitleBeforeHeader() const { return FTitleBeforeHeader; }
  void SetTitleBeforeHeader(bool value) { FTitleBeforeHeader = value; }
  rtl::TStrings* HGuides() const { return FHGuides.get(); }
  void SetHGuides(rtl::TStrings* value) { FHGuides->Assign(value); }
  rtl::TStrings* VGuides() const { return FVGuides.get(); }
  void SetVGuides(rtl::TStrings* value) { FVGuides->Assign(value); }
  String OnAfterPrint, OnBeforePrint, OnManualBuild;
  TfrxSubreport* SubReport() const { return FSubReport; }
  TfrxReport* ParentReport() const { return FReport; }
  TfrxReport* PageParentReport() const override { return FReport; }

  // Band lists the engine fills.
  rtl::TList FSubBands, FVSubBands;

 protected:
  void Notification(rtl::TComponent* component, rtl::TOperation operation) override;
  // Width and Height from the paper.
  void UpdateDimensions();

 private:
  friend class TfrxSubreport;
  bool isPaperWidthStored() const { return FPaperWidth != 0; }
  bool isPaperHeightStored() const { return FPaperHeight != 0; }
  bool isLeftMarginStored() const { return FLeftMargin != 0; }
  bool isRightMarginStored() const { return FRightMargin != 0; }
  bool isTopMarginStored() const { return FTopMargin != 0; }
  bool isBottomMarginStored() const { return FBottomMargin != 0; }
  bool isColumnWidthStored() const { return FColumnWidth != 0; }
#define VELMORA_PAGE_EVENT_ACCESS(Name) \
  const String& get##Name() const { return Name; } \
  void set##Name(const String& value) { Name = value; }
  VELMORA_PAGE_EVENT_ACCESS(OnAfterPrint)
  VELMORA_PAGE_EVENT_ACCESS(OnBeforePrint)
  VELMORA_PAGE_EVENT_ACCESS(OnManualBuild)
#undef VELMORA_PAGE_EVENT_ACCESS

  std::unique_ptr<TfrxPictureView> FBackPicture;
  Integer FBin = kAutomaticTray, FBinOtherPages = kAutomaticTray;
  Extended FBottomMargin = 0;
  Integer FColumns = 0;
  Extended FColumnWidth = 0;
  std::unique_ptr<rtl::TStringList> FColumnPositions;
  TfrxDataSetLink FDataSet{*this};
  TfrxDuplexMode FDuplex = dmNone;
  bool FEndlessHeight = false, FEndlessWidth = false;
  std::unique_ptr<rtl::TStringList> FHGuides;
  bool FLargeDesignHeight = false;
  Extended FLeftMargin = 0;
  bool FMirrorMargins = false;
  TPrinterOrientation FOrientation = poPortrait;
  String FOutlineText;
  bool FPrintIfEmpty = true, FPrintOnPreviousPage = false, FResetPageNumbers = false;
  Extended FRightMargin = 0;
  TfrxSubreport* FSubReport = nullptr;
  bool FTitleBeforeHeader = true;
  Extended FTopMargin = 0;
  std::unique_ptr<rtl::TStringList> FVGuides;
  bool FBackPictureVisible = true, FBackPicturePrintable = true, FBackPictureStretched = true;
  Integer FPageCount = 1;
  bool FShowTitleOnPreviousPage = true;
  TfrxReport* FReport = nullptr;
  Extended FPaperHeight = 0;
  Integer FPaperSize = 0;
  Extended FPaperWidth = 0;
};

// Shows another report page inside a band; never reaches prepared pages itself.
class TfrxSubreport : public TfrxView {
  VELMORA_CLASS(TfrxSubreport, TfrxView)

 public:
  // All four frame sides, Tahoma 8, colour $C0C0C0.
  explicit TfrxSubreport(rtl::TComponent* owner);
  ~TfrxSubreport() override;
  static void DefinePublished(rtl::TPublishedTable& table);
  String GetDescription() override;

  TfrxReportPage* Page() const { return FPage; }
  // The page learns that this object shows it.
  void SetPage(TfrxReportPage* value);
  bool PrintOnParent() const { return FPrintOnParent; }
  void SetPrintOnParent(bool value) { FPrintOnParent = value; }
  // The view, with the object's name written in its top left corner.
  void Draw(TCanvas& canvas, Extended scaleX, Extended scaleY, Extended offsetX, Extended offsetY) override;

 protected:
  void Notification(rtl::TComponent* component, rtl::TOperation operation) override;

 private:
  friend class TfrxReportPage;
  TfrxReportPage* FPage = nullptr;
  bool FPrintOnParent = false;
};

}  // namespace velmora::report
