#include "report/core/frxPrinter.h"

#include <algorithm>
#include <iterator>

#include "platform/rtl/Collation.h"
#include "platform/rtl/Strings.h"
#include "report/core/frxRes.h"

namespace velmora::report {

using rtl::IntFromObject;
using rtl::ObjectFromInt;

namespace {

// Names are left empty: the lists show the printer's own names.
constexpr TPaperInfo kPapers[] = {
    {1, u"", 2159, 2794},   {2, u"", 2159, 2794},   {3, u"", 2794, 4318},   {4, u"", 4318, 2794},
    {5, u"", 2159, 3556},   {6, u"", 1397, 2159},   {7, u"", 1842, 2667},   {8, u"", 2970, 4200},
    {9, u"", 2100, 2970},   {10, u"", 2100, 2970},  {11, u"", 1480, 2100},  {12, u"", 2500, 3540},
    {13, u"", 1820, 2570},  {14, u"", 2159, 3302},  {15, u"", 2150, 2750},  {16, u"", 2540, 3556},
    {17, u"", 2794, 4318},  {18, u"", 2159, 2794},  {19, u"", 984, 2254},   {20, u"", 1048, 2413},
    {21, u"", 1143, 2635},  {22, u"", 1207, 2794},  {23, u"", 1270, 2921},  {24, u"", 4318, 5588},
    {25, u"", 5588, 8636},  {26, u"", 8636, 11176}, {27, u"", 1100, 2200},  {28, u"", 1620, 2290},
    {29, u"", 3240, 4580},  {30, u"", 2290, 3240},  {31, u"", 1140, 1620},  {32, u"", 1140, 2290},
    {33, u"", 2500, 3530},  {34, u"", 1760, 2500},  {35, u"", 1760, 1250},  {36, u"", 1100, 2300},
    {37, u"", 984, 1905},   {38, u"", 920, 1651},   {39, u"", 3778, 2794},  {40, u"", 2159, 3048},
    {41, u"", 2159, 3302},  {42, u"", 2500, 3530},  {43, u"", 1000, 1480},  {44, u"", 2286, 2794},
    {45, u"", 2540, 2794},  {46, u"", 3810, 2794},  {47, u"", 2200, 2200},  {50, u"", 2355, 3048},
    {51, u"", 2355, 3810},  {52, u"", 2969, 4572},  {53, u"", 2354, 3223},  {54, u"", 2101, 2794},
    {55, u"", 2100, 2970},  {56, u"", 2355, 3048},  {57, u"", 2270, 3560},  {58, u"", 3050, 4870},
    {59, u"", 2159, 3223},  {60, u"", 2100, 3300},  {61, u"", 1480, 2100},  {62, u"", 1820, 2570},
    {63, u"", 3220, 4450},  {64, u"", 1740, 2350},  {65, u"", 2010, 2760},  {66, u"", 4200, 5940},
    {67, u"", 2970, 4200},  {68, u"", 3220, 4450},
};
static_assert(std::size(kPapers) == 66);

Integer indexOfNumber(const rtl::TStrings& list, Integer number) {
  for (Integer i = 0; i < list.Count(); ++i) {
    if (IntFromObject(list.Objects(i)) == number) return i;
  }
  return -1;
}

Integer numberOfName(const rtl::TStrings& list, const String& name) {
  for (Integer i = 0; i < list.Count(); ++i) {
    if (list.Strings(i) == name) return static_cast<Integer>(IntFromObject(list.Objects(i)));
  }
  return static_cast<Integer>(IntFromObject(list.Objects(0)));
}

}  // namespace

std::span<const TPaperInfo> PaperInfoTable() { return kPapers; }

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

TfrxPrinterDefaults CurrentPrinterDefaults() {
  const TfrxCustomPrinter* printer = GetPrinters().Printer();
  if (printer == nullptr || !printer->Initialized()) return {};
  return {printer->DefPaper(), printer->DefPaperWidth(), printer->DefPaperHeight(), printer->DefOrientation()};
}

void TfrxPrinterCanvas::Changing() {
  graphics::TFont& font = Font();
  const Integer ppi = FPrinter.DPI().Y;
  if (ppi > 0 && font.PixelsPerInch() != ppi) {
    const Integer size = font.Size();
    font.SetPixelsPerInch(ppi);
    font.SetSize(size);
  }
}

void TfrxPrinterCanvas::Perform(const TDrawRecord& record) {
  if (TCanvas* page = FPrinter.PageCanvas()) return page->Perform(record);
  TCanvas::Perform(record);
}

TfrxCustomPrinter::TfrxCustomPrinter(const String& name, const String& port)
    : FCanvas(std::make_unique<TfrxPrinterCanvas>(*this)), FName(name), FPort(port) {
  FBins.AddObject(GetResources().Get(u"prDefault"), ObjectFromInt(kAutomaticTray));
  FPapers.AddObject(GetResources().Get(u"prCustom"), ObjectFromInt(kUserDefinedPaper));
}

TfrxCustomPrinter::~TfrxCustomPrinter() = default;

void TfrxCustomPrinter::SetDPI(TPoint value) {
  FDPI = value;
  FCanvas->SetPixelsPerInch(value.X, value.Y);
}

Integer TfrxCustomPrinter::BinIndex(Integer bin) const { return indexOfNumber(FBins, bin); }
Integer TfrxCustomPrinter::PaperIndex(Integer paper) const { return indexOfNumber(FPapers, paper); }
Integer TfrxCustomPrinter::BinNameToNumber(const String& name) const { return numberOfName(FBins, name); }
Integer TfrxCustomPrinter::PaperNameToNumber(const String& name) const { return numberOfName(FPapers, name); }

void TfrxVirtualPrinter::Init() {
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

void TfrxPrinters::FillPrinters() {
  std::vector<std::unique_ptr<TfrxCustomPrinter>> found;
  if (printerSource().Enumerate) found = printerSource().Enumerate();
  std::erase(found, nullptr);
  std::stable_sort(found.begin(), found.end(),
                   [](const auto& a, const auto& b) { return rtl::AnsiCompareText(a->Name(), b->Name()) < 0; });
  for (auto& printer : found) {
    FPrinters.Add(printer->Name());
    FPrinterList.push_back(std::move(printer));
  }
  FHasPhysicalPrinters = !FPrinterList.empty();
  if (FHasPhysicalPrinters) {
    const Integer index = IndexOf(defaultPrinterName());
    SetPrinterIndex(index == -1 ? 0 : index);
  } else {
    FPrinterList.push_back(std::make_unique<TfrxVirtualPrinter>(GetResources().Get(u"prVirtual"), String()));
    SetPrinterIndex(0);
  }
}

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

void RegisterPrinterSource(TfrxPrinterSource source) {
  printerSource() = std::move(source);
  if (!printerListMade()) return;
  GetPrinters().Clear();
  GetPrinters().FillPrinters();
}

}  // namespace velmora::report
