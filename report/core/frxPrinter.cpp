/*
 * Keeps the process-wide list of printers and turns a report's paper, tray and duplex settings
 * into print jobs. GetPrinters builds the list on first use from the registered source, falling
 * back to one virtual printer when none is found, and selecting a printer initialises it.
 * TfrxPrinter reads its queue's capabilities once, after which SetViewParams and SetPrintParams
 * write the wanted settings into FMode and UpdateDeviceCaps derives paper size and margins from
 * them. BeginDoc copies FMode into a job, so print settings must be in place before it. While the
 * job exists, drawing on the printer's canvas goes to the job's page canvas.
 */
#include "report/core/frxPrinter.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "platform/print/Print.h"
#include "platform/rtl/Collation.h"
#include "platform/rtl/Strings.h"
#include "platform/ui/Dialogs.h"
#include "report/core/frxRes.h"
#include "report/core/frxUtils.h"

namespace velmora::report {

using rtl::IntFromObject;
using rtl::ObjectFromInt;

namespace {

// The names are what the virtual printer's lists show; a real printer lists its own.
constexpr TPaperInfo kPapers[] = {
    {1, u"Letter", 2159, 2794},
    {2, u"Letter Small", 2159, 2794},
    {3, u"Tabloid", 2794, 4318},
    {4, u"Ledger", 4318, 2794},
    {5, u"Legal", 2159, 3556},
    {6, u"Statement", 1397, 2159},
    {7, u"Executive", 1842, 2667},
    {8, u"A3", 2970, 4200},
    {9, u"A4", 2100, 2970},
    {10, u"A4 Small", 2100, 2970},
    {11, u"A5", 1480, 2100},
    {12, u"B4 (JIS)", 2500, 3540},
    {13, u"B5 (JIS)", 1820, 2570},
    {14, u"Folio", 2159, 3302},
    {15, u"Quarto", 2150, 2750},
    {16, u"10x14", 2540, 3556},
    {17, u"11x17", 2794, 4318},
    {18, u"Note", 2159, 2794},
    {19, u"Envelope #9", 984, 2254},
    {20, u"Envelope #10", 1048, 2413},
    {21, u"Envelope #11", 1143, 2635},
    {22, u"Envelope #12", 1207, 2794},
    {23, u"Envelope #14", 1270, 2921},
    {24, u"C size sheet", 4318, 5588},
    {25, u"D size sheet", 5588, 8636},
    {26, u"E size sheet", 8636, 11176},
    {27, u"Envelope DL", 1100, 2200},
    {28, u"Envelope C5", 1620, 2290},
    {29, u"Envelope C3", 3240, 4580},
    {30, u"Envelope C4", 2290, 3240},
    {31, u"Envelope C6", 1140, 1620},
    {32, u"Envelope C65", 1140, 2290},
    {33, u"Envelope B4", 2500, 3530},
    {34, u"Envelope B5", 1760, 2500},
    {35, u"Envelope B6", 1760, 1250},
    {36, u"Envelope Italy", 1100, 2300},
    {37, u"Envelope Monarch", 984, 1905},
    {38, u"6 3/4 Envelope", 920, 1651},
    {39, u"US Std Fanfold", 3778, 2794},
    {40, u"German Std Fanfold", 2159, 3048},
    {41, u"German Legal Fanfold", 2159, 3302},
    {42, u"B4 (ISO)", 2500, 3530},
    {43, u"Japanese Postcard", 1000, 1480},
    {44, u"9x11", 2286, 2794},
    {45, u"10x11", 2540, 2794},
    {46, u"15x11", 3810, 2794},
    {47, u"Envelope Invite", 2200, 2200},
    {50, u"Letter Extra", 2355, 3048},
    {51, u"Legal Extra", 2355, 3810},
    {52, u"Tabloid Extra", 2969, 4572},
    {53, u"A4 Extra", 2354, 3223},
    {54, u"Letter Transverse", 2101, 2794},
    {55, u"A4 Transverse", 2100, 2970},
    {56, u"Letter Extra Transverse", 2355, 3048},
    {57, u"Super A", 2270, 3560},
    {58, u"Super B", 3050, 4870},
    {59, u"Letter Plus", 2159, 3223},
    {60, u"A4 Plus", 2100, 3300},
    {61, u"A5 Transverse", 1480, 2100},
    {62, u"B5 (JIS) Transverse", 1820, 2570},
    {63, u"A3 Extra", 3220, 4450},
    {64, u"A5 Extra", 1740, 2350},
    {65, u"B5 (ISO) Extra", 2010, 2760},
    {66, u"A2", 4200, 5940},
    {67, u"A3 Transverse", 2970, 4200},
    {68, u"A3 Extra Transverse", 3220, 4450},
};
// Numbers 48 and 49 are absent, so 1 to 47 and 50 to 68 make 66 entries. A paper's number is
// therefore not its position, and lookups have to compare Typ.
static_assert(std::size(kPapers) == 66);

// The numbers travel as the objects of the list's strings; -1 means the number is not listed.
Integer indexOfNumber(const rtl::TStrings& list, Integer number) {
  for (Integer i = 0; i < list.Count(); ++i) {
    if (IntFromObject(list.Objects(i)) == number) return i;
  }
  return -1;
}

// The name must match exactly, case included. An unknown name yields the number of entry 0, so the
// list must not be empty; the TfrxCustomPrinter constructor sees to that for bins and papers.
Integer numberOfName(const rtl::TStrings& list, const String& name) {
  for (Integer i = 0; i < list.Count(); ++i) {
    if (list.Strings(i) == name) return static_cast<Integer>(IntFromObject(list.Objects(i)));
  }
  return static_cast<Integer>(IntFromObject(list.Objects(0)));
}

}  // namespace

// The span views a constant table, so it stays valid for the whole run.
std::span<const TPaperInfo> PaperInfoTable() { return kPapers; }

// The table holds tenths of a millimetre and the results are millimetres: paper 9 is stored as
// 2100 by 2970 and comes out as 210 by 297. For an unknown number both outputs are left as the
// caller set them.
bool FindPaperDimensions(Integer paperSize, Extended& width, Extended& height) {
  for (const TPaperInfo& paper : kPapers) {
    if (paper.Typ == paperSize) {
      width = paper.X / 10.0L;
      height = paper.Y / 10.0L;
      return true;
    }
  }
  return false;
}

// Asking for the defaults builds the printer list if it does not exist yet. Without an initialised
// current printer the result is a value-initialised structure, so callers get no paper from a
// queue that did not answer.
TfrxPrinterDefaults CurrentPrinterDefaults() {
  const TfrxCustomPrinter* printer = GetPrinters().Printer();
  if (printer == nullptr || !printer->Initialized()) return {};
  return {printer->DefPaper(), printer->DefPaperWidth(), printer->DefPaperHeight(), printer->DefOrientation()};
}

void TfrxPrinterCanvas::Changing() {
  graphics::TFont& font = Font();
  const Integer ppi = FPrinter.DPI().Y;
  if (ppi > 0 && font.PixelsPerInch() != ppi) {
    // The size is read before the resolution changes and set again after it, so the text keeps its
    // point size while its pixel height follows the printer. Ten points at 600 pixels per inch are
    // about 83 pixels.
    const Integer size = font.Size();
    font.SetPixelsPerInch(ppi);
    font.SetSize(size);
  }
}

// A printer without a running job has no page canvas; the record then goes to this canvas itself.
void TfrxPrinterCanvas::Perform(const TDrawRecord& record) {
  if (TCanvas* page = FPrinter.PageCanvas()) return page->Perform(record);
  TCanvas::Perform(record);
}

TfrxCustomPrinter::TfrxCustomPrinter(const String& name, const String& port)
    : FCanvas(std::make_unique<TfrxPrinterCanvas>(*this)), FName(name), FPort(port) {
  // These entries must come first: the name lookups fall back to entry 0, which makes an unknown
  // tray automatic and an unknown paper user-defined. Init only appends behind them.
  FBins.AddObject(GetResources().Get(u"prDefault"), ObjectFromInt(kAutomaticTray));
  FPapers.AddObject(GetResources().Get(u"prCustom"), ObjectFromInt(kUserDefinedPaper));
}

TfrxCustomPrinter::~TfrxCustomPrinter() = default;

// The canvas has to follow every change of resolution, otherwise its measurements would disagree
// with the printer's.
void TfrxCustomPrinter::SetDPI(TPoint value) {
  FDPI = value;
  FCanvas->SetPixelsPerInch(value.X, value.Y);
}

Integer TfrxCustomPrinter::BinIndex(Integer bin) const { return indexOfNumber(FBins, bin); }
Integer TfrxCustomPrinter::PaperIndex(Integer paper) const { return indexOfNumber(FPapers, paper); }
Integer TfrxCustomPrinter::BinNameToNumber(const String& name) const { return numberOfName(FBins, name); }
Integer TfrxCustomPrinter::PaperNameToNumber(const String& name) const { return numberOfName(FPapers, name); }

void TfrxVirtualPrinter::Init() {
  // A second run would append the whole paper table to FPapers again.
  if (FInitialized) return;
  SetDPI({600, 600});
  FDefPaper = FPaper = 9;
  FDefOrientation = FOrientation = poPortrait;
  FDefPaperWidth = FPaperWidth = 210;
  FDefPaperHeight = FPaperHeight = 297;
  for (const TPaperInfo& paper : kPapers) FPapers.AddObject(paper.Name, ObjectFromInt(paper.Typ));
  FBin = -1;
  FDuplex = -1;
  FInitialized = true;
}

// For a paper in the table the passed width and height are ignored and the table's size is turned
// to suit the orientation: paper 9 in landscape becomes 297 by 210. Any other number becomes a
// user-defined paper whose size is taken as passed, already turned by the caller.
void TfrxVirtualPrinter::SetViewParams(Integer paperSize, Extended paperWidth, Extended paperHeight,
                                       TPrinterOrientation orientation) {
  Extended width = 0, height = 0;
  if (FindPaperDimensions(paperSize, width, height)) {
    if (orientation == poLandscape) std::swap(width, height);
    FPaper = paperSize;
    FPaperWidth = width;
    FPaperHeight = height;
  } else {
    FPaper = kUserDefinedPaper;
    FPaperWidth = paperWidth;
    FPaperHeight = paperHeight;
  }
  FLeftMargin = FTopMargin = FRightMargin = FBottomMargin = 5;
  FOrientation = orientation;
}

// Only the tray is added to the view settings; the duplex mode and the number of copies are
// ignored here.
void TfrxVirtualPrinter::SetPrintParams(Integer paperSize, Extended paperWidth, Extended paperHeight,
                                        TPrinterOrientation orientation, Integer bin, Integer, Integer) {
  SetViewParams(paperSize, paperWidth, paperHeight, orientation);
  FBin = bin;
}

namespace {

// Set at start-up by the printing system, before or after the list is first used.
TfrxPrinterSource& printerSource() {
  static TfrxPrinterSource source;
  return source;
}

String defaultPrinterName() {
  const auto& source = printerSource();
  return source.DefaultPrinterName ? rtl::Trim(source.DefaultPrinterName()) : String();
}

// Lets RegisterPrinterSource find out whether the list exists without calling GetPrinters, which
// would build it.
bool& printerListMade() {
  static bool made = false;
  return made;
}

}  // namespace

TfrxPrinters::TfrxPrinters() { FillPrinters(); }

TfrxPrinters::~TfrxPrinters() = default;

void TfrxPrinters::Clear() {
  FPrinterList.clear();
  FPrinters.Clear();
  FPrinterIndex = -1;
}

// Appends to the list, so a refill needs Clear first. FPrinters and FPrinterList are filled in
// step, which is why an index found by name also selects the printer object.
void TfrxPrinters::FillPrinters() {
  std::vector<std::unique_ptr<TfrxCustomPrinter>> found;
  if (printerSource().Enumerate) found = printerSource().Enumerate();
  // Null entries must go before the sort, whose comparison dereferences both printers.
  std::erase(found, nullptr);
  std::stable_sort(found.begin(), found.end(),
                   [](const auto& a, const auto& b) { return rtl::AnsiCompareText(a->Name(), b->Name()) < 0; });
  for (auto& printer : found) {
    FPrinters.Add(printer->Name());
    FPrinterList.push_back(std::move(printer));
  }
  FHasPhysicalPrinters = !FPrinterList.empty();
  if (FHasPhysicalPrinters) {
    // A default printer that is missing from the list, or not named at all, gives way to the first
    // one in name order.
    const Integer index = IndexOf(defaultPrinterName());
    SetPrinterIndex(index == -1 ? 0 : index);
  } else {
    // With this entry the filled list is never empty, so index 0 can be selected on a machine
    // without printers.
    FPrinterList.push_back(std::make_unique<TfrxVirtualPrinter>(GetResources().Get(u"prVirtual"), String()));
    SetPrinterIndex(0);
  }
}

// Names are compared without regard to case; -1 when there is no match.
Integer TfrxPrinters::IndexOf(const String& name) const {
  for (Integer i = 0; i < FPrinters.Count(); ++i) {
    if (rtl::AnsiSameText(FPrinters.Strings(i), name)) return i;
  }
  return -1;
}

TfrxCustomPrinter* TfrxPrinters::GetItem(Integer index) const {
  if (index < 0 || index >= static_cast<Integer>(FPrinterList.size())) return nullptr;
  return FPrinterList[static_cast<std::size_t>(index)].get();
}

// The value -1 asks for the system's default printer; if that is not listed the index stays -1.
// Only the selected printer is initialised, so a long list does not query every queue. Init
// returns at once for a ready printer, while a queue that failed earlier is tried again.
void TfrxPrinters::SetPrinterIndex(Integer value) {
  FPrinterIndex = value == -1 ? IndexOf(defaultPrinterName()) : value;
  if (TfrxCustomPrinter* printer = Printer()) printer->Init();
}

TfrxPrinters& GetPrinters() {
  // Made in the initialiser, so that what the printers' canvases start on their first use
  // lives until after the list is freed at exit.
  static const std::unique_ptr<TfrxPrinters> list = [] {
    auto made = std::make_unique<TfrxPrinters>();
    printerListMade() = true;
    return made;
  }();
  return *list;
}

// The source is stored first because the refill reads it. When the list already exists, Clear
// destroys its printers, so pointers obtained from it earlier must not be used afterwards.
void RegisterPrinterSource(TfrxPrinterSource source) {
  printerSource() = std::move(source);
  if (!printerListMade()) return;
  GetPrinters().Clear();
  GetPrinters().FillPrinters();
}

}  // namespace velmora::report

// ---- A queue of the print scheduler ----

namespace velmora::report {

namespace {

constexpr Integer kManualTray = 4;
constexpr Integer kEnvelopeTray = 5;
constexpr Integer kLargeCapacityTray = 11;
// Trays whose keyword is not recognised are numbered upwards from here in the order the queue
// reports them.
constexpr Integer kFirstOtherTray = 256;

// The numbering of FMode.Duplex and FDuplex. The report's own duplex modes are numbered
// differently, and SetPrintParams translates them.
constexpr Integer kOneSided = 1;
constexpr Integer kLongEdge = 2;
constexpr Integer kShortEdge = 3;

// The first paper of the table with the size (either way round is not the same paper);
// 256 when none is within 1 mm.
Integer paperNumberFor(Extended width, Extended height) {
  for (const TPaperInfo& paper : kPapers) {
    if (std::fabs(paper.X / 10.0L - width) <= 1 && std::fabs(paper.Y / 10.0L - height) <= 1) return paper.Typ;
  }
  return kUserDefinedPaper;
}

// Any unrecognised keyword counts as one-sided.
Integer duplexOfSides(const std::string& sides) {
  if (sides == "two-sided-long-edge") return kLongEdge;
  if (sides == "two-sided-short-edge") return kShortEdge;
  return kOneSided;
}

std::string sidesOfDuplex(Integer duplex) {
  switch (duplex) {
    case kLongEdge: return "two-sided-long-edge";
    case kShortEdge: return "two-sided-short-edge";
    default: return "one-sided";
  }
}

Integer roundMillimetres(Extended value) { return static_cast<Integer>(std::lround(value)); }

}  // namespace

// Ties a number of the paper table to the queue's own medium. Init stores each number once and
// never the user-defined one, so a lookup by number is unambiguous.
struct TfrxPrinter::QueuePaper {
  Integer Number;
  print::TPrintMedia Media;
};

TfrxPrinter::TfrxPrinter(const String& name, const String& port) : TfrxCustomPrinter(name, port) {}

TfrxPrinter::~TfrxPrinter() = default;

// Returns nullptr when the queue does not offer the paper. The pointer leads into papers_ and is
// good only until that vector changes.
const TfrxPrinter::QueuePaper* TfrxPrinter::paperOf(Integer number) const {
  for (const QueuePaper& paper : papers_) {
    if (paper.Number == number) return &paper;
  }
  return nullptr;
}

// The automatic tray gives no keyword even when the queue reports an "auto" source, and neither
// does a number the queue does not have.
std::string TfrxPrinter::sourceOf(Integer bin) const {
  for (const auto& [number, keyword] : sources_) {
    if (number == bin && bin != kAutomaticTray) return keyword;
  }
  return {};
}

// Drops everything a failed Init gathered, so that a later attempt starts from empty vectors.
void TfrxPrinter::release() {
  job_.reset();
  rawJob_.reset();
  caps_.reset();
  papers_.clear();
  sources_.clear();
}

// Works in two stages: the queue's answers go into caps_, papers_, sources_ and FMode, and only
// after UpdateDeviceCaps accepts them are the defaults and the visible lists filled. A failed
// attempt thus leaves FPapers and FBins with their first entries alone and can be repeated.
void TfrxPrinter::Init() {
  if (FInitialized) return;
  try {
    caps_ = std::make_unique<print::TPrintCapabilities>(print::Capabilities(FName));
  } catch (const print::EPrintError&) {
    // A queue that does not answer stays uninitialised, as a printer that cannot be opened.
    return;
  }
  Integer defaultPaper = kUserDefinedPaper;
  Extended defaultWidth = 0, defaultHeight = 0;
  for (const print::TPrintMedia& media : caps_->Media) {
    const Integer number = paperNumberFor(media.Width, media.Height);
    // The default is noted before the skip below, so a default medium that matches no table paper
    // still passes on its own size.
    if (media.Keyword == caps_->DefaultMedia) {
      defaultPaper = number;
      defaultWidth = media.Width;
      defaultHeight = media.Height;
    }
    // Media outside the table are not listed, and of several that map to one number the first
    // wins.
    if (number == kUserDefinedPaper || paperOf(number) != nullptr) continue;
    papers_.push_back({number, media});
  }
  Integer nextOther = kFirstOtherTray;
  Integer defaultBin = kAutomaticTray;
  // Each source adds exactly one entry, keeping sources_ in step with caps_->Sources. Sources
  // "auto", "tray-1" and "tray-2" would get kAutomaticTray, 256 and 257.
  for (const print::TPrintSource& source : caps_->Sources) {
    Integer number = kFirstOtherTray;
    if (source.Keyword == "auto") number = kAutomaticTray;
    else if (source.Keyword == "manual") number = kManualTray;
    else if (source.Keyword == "envelope") number = kEnvelopeTray;
    else if (source.Keyword == "large-capacity") number = kLargeCapacityTray;
    else number = nextOther++;
    sources_.emplace_back(number, source.Keyword);
    if (source.Keyword == caps_->DefaultSource) defaultBin = number;
  }

  FMode.PaperSize = defaultPaper;
  FMode.PaperWidth = defaultWidth;
  FMode.PaperHeight = defaultHeight;
  FMode.Orientation = caps_->DefaultLandscape ? poLandscape : poPortrait;
  FMode.DefaultSource = defaultBin;
  FMode.Duplex = duplexOfSides(caps_->DefaultSides);
  // FMode must be complete by now, because UpdateDeviceCaps computes the paper size and margins
  // from it.
  RecreateDC();
  if (!UpdateDeviceCaps()) {
    release();
    return;
  }
  FDefPaper = FPaper = FMode.PaperSize;
  FDefBin = FMode.DefaultSource;
  FDefDuplex = FMode.Duplex;
  // Taken after UpdateDeviceCaps, so for a queue that defaults to landscape these are the turned
  // dimensions in whole millimetres.
  FDefPaperWidth = FPaperWidth;
  FDefPaperHeight = FPaperHeight;
  FDefOrientation = FOrientation = FMode.Orientation;
  FMaxCopies = std::max(caps_->MaxCopies, 1);
  for (const QueuePaper& paper : papers_) FPapers.AddObject(paper.Media.Name, rtl::ObjectFromInt(paper.Number));
  // The names come from caps_->Sources by the same index. The automatic tray is left out because
  // the constructor has already listed it.
  for (std::size_t i = 0; i < sources_.size(); ++i) {
    if (sources_[i].first != kAutomaticTray) {
      FBins.AddObject(caps_->Sources[i].Name, rtl::ObjectFromInt(sources_[i].first));
    }
  }
  // Here -1 means that no tray or duplex choice overrides the report's settings.
  FBin = -1;
  FDuplex = -1;
  FInitialized = true;
}

void TfrxPrinter::RecreateDC() {
  if (caps_) SetDPI({caps_->ResolutionX, caps_->ResolutionY});
}

// Derives size and margins from FMode, whose dimensions are kept portrait-wise. A user-defined
// paper, or one the queue does not offer, gets zero margins. On failure it tells the user and
// leaves the previous size and margins untouched.
bool TfrxPrinter::UpdateDeviceCaps() {
  if (!caps_ || caps_->ResolutionX == 0 || caps_->ResolutionY == 0) {
    ShowErrorBox(u"Printer selected is not valid");
    return false;
  }
  Extended width = FMode.PaperWidth, height = FMode.PaperHeight;
  Extended left = 0, top = 0, right = 0, bottom = 0;
  if (const QueuePaper* paper = FMode.PaperSize != kUserDefinedPaper ? paperOf(FMode.PaperSize) : nullptr) {
    width = paper->Media.Width;
    height = paper->Media.Height;
    left = paper->Media.Left;
    top = paper->Media.Top;
    right = paper->Media.Right;
    bottom = paper->Media.Bottom;
  }
  if (FMode.Orientation == poLandscape) {
    // The sheet turns a quarter counter-clockwise: its bottom edge comes to the left.
    std::swap(width, height);
    // The old left and top are saved because both are overwritten before they are needed, and
    // bottom must take right before right changes. Margins of left 3, top 5, right 4, bottom 12
    // become left 12, top 3, right 5, bottom 4.
    const Extended oldLeft = left, oldTop = top;
    left = bottom;
    top = oldLeft;
    bottom = right;
    right = oldTop;
  }
  FPaperWidth = roundMillimetres(width);
  FPaperHeight = roundMillimetres(height);
  FLeftMargin = roundMillimetres(left);
  FTopMargin = roundMillimetres(top);
  FRightMargin = roundMillimetres(right);
  FBottomMargin = roundMillimetres(bottom);
  return true;
}

// A paper the queue offers is applied directly. A user-defined or unknown one borrows the margins
// of a substitute, paper 9 or else the first offered, and then takes the requested size.
void TfrxPrinter::SetViewParams(Integer paperSize, Extended paperWidth, Extended paperHeight,
                                TPrinterOrientation orientation) {
  const Integer paper = paperSize == kUserDefinedPaper || paperOf(paperSize) != nullptr ? paperSize : kUserDefinedPaper;
  // The value -1 comes from the call below when the queue offers no table paper. It is applied as
  // a user-defined size here, which also ends the recursion after one step.
  if (paper != kUserDefinedPaper || paperSize == -1) {
    FMode.PaperSize = paper;
    if (paper == kUserDefinedPaper) {
      // Stored portrait-wise, since UpdateDeviceCaps swaps the sides for landscape: 300 by 200 is
      // kept as 200 by 300 and turned back.
      FMode.PaperWidth = orientation == poLandscape ? paperHeight : paperWidth;
      FMode.PaperHeight = orientation == poLandscape ? paperWidth : paperHeight;
    }
    FMode.Orientation = orientation;
    RecreateDC();
    if (!UpdateDeviceCaps()) return;
  } else {
    Integer substitute = -1;
    if (paperOf(9) != nullptr) substitute = 9;
    else if (!papers_.empty()) substitute = papers_.front().Number;
    SetViewParams(substitute, paperWidth, paperHeight, orientation);
    // Must follow the call above, which has just set the substitute's size. FMode still holds the
    // substitute; SetPrintParams is what puts a user-defined size there for printing.
    FPaperWidth = paperWidth;
    FPaperHeight = paperHeight;
  }
  FPaper = paper;
  FOrientation = orientation;
}

// Unlike the view settings, a paper the queue lacks gets no substitute here: it is sent as a
// user-defined size. FPaper and FOrientation change only if the device accepts the settings.
void TfrxPrinter::SetPrintParams(Integer paperSize, Extended paperWidth, Extended paperHeight,
                                 TPrinterOrientation orientation, Integer bin, Integer duplex, Integer copies) {
  const Integer paper = paperSize != kUserDefinedPaper && paperOf(paperSize) != nullptr ? paperSize : kUserDefinedPaper;
  FMode.PaperSize = paper;
  if (paper == kUserDefinedPaper) {
    // Whole tenths of a millimetre, portrait-wise.
    const Extended width = std::round((orientation == poLandscape ? paperHeight : paperWidth) * 10) / 10;
    const Extended height = std::round((orientation == poLandscape ? paperWidth : paperHeight) * 10) / 10;
    FMode.PaperWidth = width;
    FMode.PaperHeight = height;
  }
  FMode.Orientation = orientation;
  FMode.Copies = copies;
  FMode.Collate = false;
  // A tray named by the report wins; only for the automatic one does FBin step in, and after it
  // the queue's default.
  FMode.DefaultSource = bin == kAutomaticTray ? (FBin != -1 ? FBin : FDefBin) : bin;
  // The report's duplex mode: none, vertical (long edge), horizontal (short edge), simplex.
  switch (duplex) {
    case 1: FMode.Duplex = kLongEdge; break;
    case 2: FMode.Duplex = kShortEdge; break;
    case 3: FMode.Duplex = kOneSided; break;
    default: FMode.Duplex = FDefDuplex; break;
  }
  // Here the printer's own choice beats the report's mode, the reverse of the tray rule. FDuplex
  // is copied untranslated, so it must use the 1 to 3 numbering of FMode.Duplex.
  if (FDuplex != -1) FMode.Duplex = FDuplex;
  RecreateDC();
  if (UpdateDeviceCaps()) {
    FPaper = paper;
    FOrientation = orientation;
  }
}

void TfrxPrinter::BeginDoc() {
  // A queue that never answered has no settings to print with.
  if (!FInitialized || !caps_) throw print::EPrintError(u"Printer selected is not valid");
  FPrinting = true;
  print::TJobSettings settings;
  settings.Title = !FTitle.empty() ? FTitle : String(u"Zuro Reviva Document");
  if (FMode.PaperSize != kUserDefinedPaper) {
    if (const QueuePaper* paper = paperOf(FMode.PaperSize)) settings.Media = paper->Media.Keyword;
  } else {
    settings.CustomWidth = static_cast<double>(FMode.PaperWidth);
    settings.CustomHeight = static_cast<double>(FMode.PaperHeight);
  }
  // Sides are requested only from a queue that reports supporting any.
  if (!caps_->Sides.empty()) settings.Sides = sidesOfDuplex(FMode.Duplex);
  settings.Source = sourceOf(FMode.DefaultSource);
  settings.Copies = std::max<Integer>(FMode.Copies, 1);
  settings.Collate = FMode.Collate;
  settings.FileName = FFileName;
  RecreateDC();
  job_ = std::make_unique<print::TPrintJob>(FName, std::move(settings), FDPI.X, FDPI.Y);
}

// The page size is the turned one from UpdateDeviceCaps, whereas a custom size in the job settings
// is portrait-wise. Without a job the call does nothing.
void TfrxPrinter::BeginPage() {
  if (job_) job_->BeginPage(static_cast<double>(FPaperWidth), static_cast<double>(FPaperHeight));
}

void TfrxPrinter::EndPage() {
  if (job_) job_->EndPage();
}

TCanvas* TfrxPrinter::PageCanvas() { return job_ ? job_->PageCanvas() : nullptr; }

void TfrxPrinter::EndDoc() {
  // The job is taken out and the printer reset before End runs, so an exception from End still
  // leaves the printer ready for the next document. Tray and duplex choices last for one document
  // only.
  std::unique_ptr<print::TPrintJob> job = std::move(job_);
  FPrinting = false;
  RecreateDC();
  FBin = -1;
  FDuplex = -1;
  FMode.DefaultSource = FDefBin;
  FMode.Duplex = FDefDuplex;
  // A job that cannot be sent is an error the caller must see, not a printed report.
  if (job) job->End();
}

// EndDoc does the resetting, which means End is also called on the aborted job.
void TfrxPrinter::Abort() {
  if (job_) job_->Abort();
  EndDoc();
}

void TfrxPrinter::BeginRAWDoc() {
  RecreateDC();
  rawJob_ = std::make_unique<print::TRawJob>(FName, FTitle);
}

void TfrxPrinter::WriteRAWDoc(const rtl::AnsiString& buffer) {
  if (rawJob_) rawJob_->Write(buffer);
}

void TfrxPrinter::EndRAWDoc() {
  // Moved out first, so the printer no longer holds the raw job even if End throws.
  std::unique_ptr<print::TRawJob> job = std::move(rawJob_);
  if (job) job->End();
}

bool TfrxPrinter::PropertiesDlg() {
  ui::MessageBox(u"The printer's own settings dialog is not available: the print scheduler offers none. "
                 u"Choose paper, tray and sides in the print dialog.",
                 GetResources().Get(u"mbInfo"), rtl::MB_OK | rtl::MB_ICONINFORMATION);
  // Reports that no settings were changed.
  return false;
}

// Creating a TfrxPrinter does not contact its queue; that happens in Init once the printer is
// selected. Both callbacks ask the print system anew on each call, so a refill sees the current
// queues and default.
void RegisterSchedulerPrinters() {
  RegisterPrinterSource({[] {
                           std::vector<std::unique_ptr<TfrxCustomPrinter>> printers;
                           for (const print::TPrintDestination& destination : print::Destinations()) {
                             printers.push_back(std::make_unique<TfrxPrinter>(destination.Name, String()));
                           }
                           return printers;
                         },
                         [] { return print::DefaultDestination(); }});
}

}  // namespace velmora::report
