#pragma once
// The printer base of the report engine: the paper table, the abstract printer with its
// paper and tray lists, and the canvas that draws on the page a printer has open.

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/graphics/Graphics.h"
#include "platform/rtl/StringList.h"

namespace velmora::print {
struct TPrintCapabilities;
class TPrintJob;
class TRawJob;
}  // namespace velmora::print

namespace velmora::report {

using graphics::TCanvas;
using graphics::TDrawRecord;
using graphics::TPoint;
using rtl::Extended;
using rtl::Integer;
using rtl::String;

enum TPrinterOrientation { poPortrait, poLandscape };
VELMORA_ENUM_TYPE(TPrinterOrientation, poPortrait, poLandscape)

// Paper numbers and tray numbers with a fixed meaning.
constexpr Integer kUserDefinedPaper = 256;
constexpr Integer kAutomaticTray = 7;

// A paper of the table: number, name, width and height in tenths of a millimetre.
struct TPaperInfo {
  Integer Typ;
  const char16_t* Name;
  Integer X, Y;
};

// The 66 papers the engine knows, in number order.
std::span<const TPaperInfo> PaperInfoTable();
// Width and height in millimetres of a paper number of the table; false for any other.
bool FindPaperDimensions(Integer paperSize, Extended& width, Extended& height);

// What the current printer starts a new page with: paper number, size in millimetres
// and orientation.
struct TfrxPrinterDefaults {
  Integer PaperSize = 9;
  Extended PaperWidth = 210;
  Extended PaperHeight = 297;
  TPrinterOrientation Orientation = poPortrait;
};
// The defaults of the printer GetPrinters has selected; A4 portrait while none is selected
// or the selected one could not be opened.
TfrxPrinterDefaults CurrentPrinterDefaults();

class TfrxCustomPrinter;

// Draws on the page the printer has open, at the printer's resolution. Before each drawing
// call the font keeps its point size at the printer's vertical resolution.
class TfrxPrinterCanvas : public TCanvas {
  VELMORA_CLASS(TfrxPrinterCanvas, TCanvas)

 public:
  explicit TfrxPrinterCanvas(TfrxCustomPrinter& printer) : FPrinter(printer) {}

  TfrxCustomPrinter& Printer() const { return FPrinter; }
  // Goes to the open page; without one the canvas only measures and raises
  // EInvalidOperation "Canvas does not allow drawing".
  void Perform(const TDrawRecord& record) override;

 protected:
  void Changing() override;

 private:
  TfrxCustomPrinter& FPrinter;
};

// A printer: its papers and trays, resolution, paper size and margins in millimetres, and
// the operations of a print job.
class TfrxCustomPrinter {
 public:
  // Name and port; the paper list starts with "Custom" (256), the tray list with
  // "Default" (7).
  TfrxCustomPrinter(const String& name, const String& port);
  virtual ~TfrxCustomPrinter();
  TfrxCustomPrinter(const TfrxCustomPrinter&) = delete;
  TfrxCustomPrinter& operator=(const TfrxCustomPrinter&) = delete;

  virtual void Init() = 0;
  virtual void Abort() = 0;
  virtual void BeginDoc() = 0;
  virtual void BeginPage() = 0;
  virtual void BeginRAWDoc() = 0;
  virtual void EndDoc() = 0;
  virtual void EndPage() = 0;
  virtual void EndRAWDoc() = 0;
  virtual void WriteRAWDoc(const rtl::AnsiString& buffer) = 0;
  virtual void SetViewParams(Integer paperSize, Extended paperWidth, Extended paperHeight,
                             TPrinterOrientation orientation) = 0;
  virtual void SetPrintParams(Integer paperSize, Extended paperWidth, Extended paperHeight,
                              TPrinterOrientation orientation, Integer bin, Integer duplex, Integer copies) = 0;
  virtual bool PropertiesDlg() = 0;

  // Position of the number among the trays / papers, -1 when absent.
  Integer BinIndex(Integer bin) const;
  Integer PaperIndex(Integer paper) const;
  // The number of the entry with that name; the first entry's (7, 256) for another name.
  Integer BinNameToNumber(const String& name) const;
  Integer PaperNameToNumber(const String& name) const;

  Integer Bin() const { return FBin; }
  void SetBin(Integer value) { FBin = value; }
  Integer Duplex() const { return FDuplex; }
  const rtl::TStrings& Bins() const { return FBins; }
  TfrxPrinterCanvas& Canvas() const { return *FCanvas; }
  TPrinterOrientation DefOrientation() const { return FDefOrientation; }
  Integer DefPaper() const { return FDefPaper; }
  Extended DefPaperHeight() const { return FDefPaperHeight; }
  Extended DefPaperWidth() const { return FDefPaperWidth; }
  Integer DefBin() const { return FDefBin; }
  Integer DefDuplex() const { return FDefDuplex; }
  TPoint DPI() const { return FDPI; }
  const String& FileName() const { return FFileName; }
  void SetFileName(const String& value) { FFileName = value; }
  const String& Name() const { return FName; }
  Integer Paper() const { return FPaper; }
  const rtl::TStrings& Papers() const { return FPapers; }
  Extended PaperHeight() const { return FPaperHeight; }
  Extended PaperWidth() const { return FPaperWidth; }
  Extended LeftMargin() const { return FLeftMargin; }
  Extended TopMargin() const { return FTopMargin; }
  Extended RightMargin() const { return FRightMargin; }
  Extended BottomMargin() const { return FBottomMargin; }
  TPrinterOrientation Orientation() const { return FOrientation; }
  const String& Port() const { return FPort; }
  const String& Title() const { return FTitle; }
  void SetTitle(const String& value) { FTitle = value; }
  bool Initialized() const { return FInitialized; }
  // The most copies of a page the printer makes of one document; 0 when it names no limit.
  Integer MaxCopies() const { return FMaxCopies; }

  // The canvas of the page being printed; nullptr between pages.
  virtual TCanvas* PageCanvas() = 0;

 protected:
  // The resolution; the printer canvas takes it as its own.
  void SetDPI(TPoint value);

  Integer FBin = -1;
  Integer FDuplex = -1;
  rtl::TStringList FBins;
  std::unique_ptr<TfrxPrinterCanvas> FCanvas;
  TPrinterOrientation FDefOrientation = poPortrait;
  Integer FDefPaper = 0;
  Extended FDefPaperHeight = 0;
  Extended FDefPaperWidth = 0;
  Integer FDefDuplex = 0;
  Integer FDefBin = 0;
  TPoint FDPI;
  String FFileName;
  bool FInitialized = false;
  Integer FMaxCopies = 0;
  String FName;
  Integer FPaper = 0;
  rtl::TStringList FPapers;
  Extended FPaperHeight = 0, FPaperWidth = 0;
  Extended FLeftMargin = 0, FTopMargin = 0, FRightMargin = 0, FBottomMargin = 0;
  TPrinterOrientation FOrientation = poPortrait;
  String FPort;
  bool FPrinting = false;
  String FTitle;
};

// The printer that stands in when the machine has none: the paper table at 600 dpi, A4
// portrait by default, margins of 5 mm. Print jobs go nowhere.
class TfrxVirtualPrinter : public TfrxCustomPrinter {
 public:
  using TfrxCustomPrinter::TfrxCustomPrinter;

  // Once: the resolution, the A4 default and every paper of the table.
  void Init() override;
  void Abort() override {}
  void BeginDoc() override {}
  void BeginPage() override {}
  void BeginRAWDoc() override {}
  void EndDoc() override {}
  void EndPage() override {}
  void EndRAWDoc() override {}
  void WriteRAWDoc(const rtl::AnsiString&) override {}
  // A paper of the table keeps its number and takes the table's size, turned for
  // landscape; any other number becomes 256 with the given size.
  void SetViewParams(Integer paperSize, Extended paperWidth, Extended paperHeight,
                     TPrinterOrientation orientation) override;
  void SetPrintParams(Integer paperSize, Extended paperWidth, Extended paperHeight, TPrinterOrientation orientation,
                      Integer bin, Integer duplex, Integer copies) override;
  bool PropertiesDlg() override { return false; }
  TCanvas* PageCanvas() override { return nullptr; }
};

// The settings a real printer's next page goes out with: paper number (256 with the
// custom size in millimetres, portrait-wise), orientation, copies, tray and duplex
// (1 one-sided, 2 long edge, 3 short edge).
struct TfrxDeviceMode {
  Integer PaperSize = 0;
  Extended PaperWidth = 0, PaperHeight = 0;
  TPrinterOrientation Orientation = poPortrait;
  Integer Copies = 1;
  bool Collate = false;
  Integer DefaultSource = kAutomaticTray;
  Integer Duplex = 1;
};

// A queue of the print scheduler. Papers take the first number of the paper table with
// the same size within 1 mm (others are not listed and go as custom sizes); trays "auto"
// 7, "manual" 4, "envelope" 5, "large-capacity" 11, any other 256 upward in the queue's
// order. A job's pages go to the queue as one PDF at EndDoc, or to FileName without a
// job; scheduler failures raise print::EPrintError with its text.
class TfrxPrinter : public TfrxCustomPrinter {
 public:
  TfrxPrinter(const String& name, const String& port);
  ~TfrxPrinter() override;

  // Once: reads the queue; a queue that does not answer leaves the printer uninitialised.
  void Init() override;
  void Abort() override;
  void BeginDoc() override;
  void BeginPage() override;
  void BeginRAWDoc() override;
  void EndDoc() override;
  void EndPage() override;
  void EndRAWDoc() override;
  void WriteRAWDoc(const rtl::AnsiString& buffer) override;
  void SetViewParams(Integer paperSize, Extended paperWidth, Extended paperHeight,
                     TPrinterOrientation orientation) override;
  void SetPrintParams(Integer paperSize, Extended paperWidth, Extended paperHeight, TPrinterOrientation orientation,
                      Integer bin, Integer duplex, Integer copies) override;
  // The scheduler has no driver dialog: says so and changes nothing (False).
  bool PropertiesDlg() override;
  TCanvas* PageCanvas() override;

  // Resolution, paper size and margins of the device mode's paper, whole millimetres;
  // False (with the message) for a queue without a resolution.
  bool UpdateDeviceCaps();
  // Takes the queue's resolution as the canvas's again.
  void RecreateDC();
  const TfrxDeviceMode& DeviceMode() const { return FMode; }

 private:
  struct QueuePaper;
  const QueuePaper* paperOf(Integer number) const;
  std::string sourceOf(Integer bin) const;
  void release();

  TfrxDeviceMode FMode;
  std::unique_ptr<print::TPrintCapabilities> caps_;
  std::vector<QueuePaper> papers_;
  std::vector<std::pair<Integer, std::string>> sources_;
  std::unique_ptr<print::TPrintJob> job_;
  std::unique_ptr<print::TRawJob> rawJob_;
};

// The printer list's source over the print scheduler the environment names.
void RegisterSchedulerPrinters();

// What a printing system offers the printer list: its printers, not yet initialised, and
// the name of the system's default printer.
struct TfrxPrinterSource {
  std::function<std::vector<std::unique_ptr<TfrxCustomPrinter>>()> Enumerate;
  std::function<String()> DefaultPrinterName;
};

// The printers of the machine, sorted by name. Without any, a virtual printer named
// "Virtual" is the only printer object, selected, while Printers stays empty.
class TfrxPrinters {
 public:
  TfrxPrinters();
  ~TfrxPrinters();
  TfrxPrinters(const TfrxPrinters&) = delete;
  TfrxPrinters& operator=(const TfrxPrinters&) = delete;

  // Frees every printer and empties both lists; no printer is selected afterwards.
  void Clear();
  // Asks the registered source for the printers and selects the default one, or printer
  // 0 when the default is not listed.
  void FillPrinters();
  // The first printer of that name, ignoring case; -1 when none.
  Integer IndexOf(const String& name) const;
  // nullptr for an index outside the list.
  TfrxCustomPrinter* GetItem(Integer index) const;
  TfrxCustomPrinter* Printer() const { return GetItem(FPrinterIndex); }
  Integer PrinterIndex() const { return FPrinterIndex; }
  // -1 selects the system's default printer by name (which may again give -1); a selected
  // printer is initialised.
  void SetPrinterIndex(Integer value);
  bool HasPhysicalPrinters() const { return FHasPhysicalPrinters; }
  const rtl::TStrings& Printers() const { return FPrinters; }

 private:
  bool FHasPhysicalPrinters = false;
  rtl::TStringList FPrinters;
  Integer FPrinterIndex = -1;
  std::vector<std::unique_ptr<TfrxCustomPrinter>> FPrinterList;
};

// The process's printer list, made on first use. All on the user-interface thread.
TfrxPrinters& GetPrinters();
// The one place a printing system joins: the list is refilled from the new source at
// once when it exists already. An empty source leaves only the virtual printer.
void RegisterPrinterSource(TfrxPrinterSource source);

}  // namespace velmora::report
