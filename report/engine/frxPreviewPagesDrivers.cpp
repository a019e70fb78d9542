// The two drivers that walk a finished prepared report page by page: Export hands every page
// and printable object to an export filter, Print draws every page onto printer sheets.

#include <algorithm>
#include <cmath>
#include <set>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Strings.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Forms.h"
#include "report/core/frxClassInternal.h"
#include "report/core/frxClassMemo.h"
#include "report/core/frxIOTransports.h"
#include "report/core/frxPrinter.h"
#include "report/core/frxRes.h"
#include "report/core/frxUtils.h"
#include "report/engine/frxPreviewPages.h"

namespace velmora::report {

using namespace rtl;

namespace {

struct PrintHooks {
  TfrxPrintDialogHook dialog;
};

PrintHooks& printHooks() {
  static PrintHooks hooks;
  return hooks;
}

// Long loops let the message queue run, so that the user can stop them.
void letMessagesRun(TfrxReport* report) {
  if (!report->EngineOptions()->EnableThreadSafe() && ui::Application != nullptr) ui::Application->ProcessMessages();
}

String exceptionText(const std::exception& error) {
  if (const auto* framework = dynamic_cast<const Exception*>(&error)) return framework->Message();
  return UTF8ToString(error.what());
}

// Page numbers that name pages of which the report has none select nothing, not every page.
bool selectsNoPage(const String& numbers, const TStringList& pageList) {
  return pageList.Count() == 0 && !StringReplace(numbers, u" ", u"", rfReplaceAll).empty();
}

String noPageText(const String& numbers) {
  return u"No page of the report is among the page numbers \"" + numbers + u"\"";
}

// Whether printing only odd or only even page numbers leaves a page of the selection (every
// page of the report when the list is empty).
bool parityLeavesAPage(TfrxPrintPages which, const TStringList& pageList, Integer count) {
  if (which == ppAll) return true;
  const auto fits = [&](Integer index) { return index >= 0 && index < count && (index % 2 == 1) == (which == ppEven); };
  if (pageList.Count() == 0) return fits(0) || fits(1);
  for (Integer i = 0; i < pageList.Count(); ++i) {
    if (fits(StrToInt(pageList.Strings(i)) - 1)) return true;
  }
  return false;
}

// What a stopped print leaves: the document is aborted whole, every copy of it.
constexpr const char16_t* kCancelledText = u"Printing was cancelled: nothing was printed.";

// Sheets of length sheet needed for a length (millimetres): a small rest below 11 mm is
// rounded away.
Integer sheetsFor(Extended length, Extended sheet) {
  if (sheet <= 0) return 1;
  const auto whole = static_cast<Integer>(std::trunc(length / sheet));
  if (std::fabs(whole * sheet - length) < 11) return std::max<Integer>(RoundInt(length / sheet), 1);
  return whole + 1;
}

struct SheetCounts {
  Integer across = 1;
  Integer down = 1;
  bool rotated = false;
};

// Across from the widths and down from the heights; then once more with the first pair's
// width and height exchanged, taken when it needs fewer sheets.
SheetCounts countSheets(Extended width, Extended height, Extended otherWidth, Extended otherHeight) {
  SheetCounts straight{sheetsFor(width, otherWidth), sheetsFor(height, otherHeight), false};
  SheetCounts turned{sheetsFor(height, otherWidth), sheetsFor(width, otherHeight), true};
  return turned.across * turned.down < straight.across * straight.down ? turned : straight;
}

}  // namespace

void SetPrintDialogHook(TfrxPrintDialogHook hook) { printHooks().dialog = std::move(hook); }

// ---------------------------------------------------------------------------------------
// Export

void TfrxPreviewPages::exportObject(TfrxCustomExportFilter* filter, TfrxComponent* obj) {
  if (filter->DataOnly() && detail::asClass<TfrxDataBand>(obj->Parent()) == nullptr) return;
  if (auto* view = detail::asClass<TfrxView>(obj); view != nullptr && !view->Visibility().Contains(vsExport)) return;
  if (auto* memo = detail::asClass<TfrxCustomMemoView>(obj)) {
    memo->SetTotalPages(GetCount());
    memo->SetCopyNo(1);
    memo->ExtractMacros();
    if (memo->AutoWidth()) {
      // Drawing once fits the width to the text, which the filter then takes as it stands.
      graphics::TBitmap scratch;
      scratch.SetSize(1, 1);
      memo->Draw(scratch.Canvas(), 1, 1, 0, 0);
    }
  }
  if (!obj->ExportInternal(filter)) filter->ExportObject(obj);
  if (Report()->Terminated()) throw EExportTerminated();
}

void TfrxPreviewPages::exportPage(TfrxCustomExportFilter* filter, Integer index, const TStringList& pageList) {
  if (index >= GetCount()) return;
  if (pageList.Count() > 0 && pageList.IndexOf(IntToStr(index + 1)) < 0) return;
  TfrxReportPage* page = GetPage(index);
  if (page == nullptr) return;
  if (filter->ShowProgress()) Report()->InternalOnProgress(ptExporting, index + 1);
  filter->StartPage(page, index);
  try {
    const Extended left = page->MirrorMargins() && index % 2 == 1 ? page->RightMargin() : page->LeftMargin();
    page->SetLeft(left * PixelsPerMillimetre);
    page->SetTop(page->TopMargin() * PixelsPerMillimetre);
    {
      TfrxPictureView background(nullptr);
      background.SetName(u"_pagebackground");
      background.SetColor(page->Color());
      background.SetFrame(page->Frame());
      background.Picture()->Assign(page->BackPicture());
      background.SetStretched(true);
      background.SetKeepAspectRatio(false);
      background.SetBounds(page->Left(), page->Top(),
                           page->Width() - (page->LeftMargin() + page->RightMargin()) * PixelsPerMillimetre,
                           page->Height() - (page->TopMargin() + page->BottomMargin()) * PixelsPerMillimetre);
      exportObject(filter, &background);
    }
    const Integer last = GetCount() - 1;
    for (Integer i = 0; i < page->Objects().Count(); ++i) {
      auto* band = static_cast<TfrxComponent*>(page->Objects().Items(i));
      if (filter->SuppressPageHeadersFooters() && ((detail::asClass<TfrxPageHeader>(band) != nullptr && index != 0) ||
                                                   (detail::asClass<TfrxPageFooter>(band) != nullptr && index != last))) {
        continue;
      }
      exportObject(filter, band);
      for (Integer j = 0; j < band->Objects().Count(); ++j) {
        exportObject(filter, static_cast<TfrxComponent*>(band->Objects().Items(j)));
      }
    }
  } catch (...) {
    filter->FinishPage(page, index);
    throw;
  }
  filter->FinishPage(page, index);
  if (Report()->Preview() != nullptr) {
    page->SetLeft(0);
    page->SetTop(0);
  } else {
    ClearPageCache();
  }
}

bool TfrxPreviewPages::Export(TfrxCustomExportFilter* filter) {
  FCopyNo = 0;
  if (filter == nullptr) return false;
  filter->SetCreationTime(Now());
  filter->SetReport(Report());
  if (filter->OnBeforeExport) filter->OnBeforeExport(filter);
  if (filter->ShowDialog() && (!ReportCanAsk() || filter->ShowModal() != ui::mrOk)) return false;
  const bool ownTransport = filter->IOTransport() != nullptr;
  if (!ownTransport) filter->SetIOTransport(filter->DefaultIOTransport());
  TfrxCustomIOTransport* transport = filter->IOTransport();
  transport->InitFromExport(filter);
  const String savedFileName = filter->FileName();
  auto closeTransport = [&] {
    filter->SetFileName(savedFileName);
    transport->CloseFilter();
    if (!ownTransport) filter->SetIOTransport(nullptr);
  };
  if (!transport->OpenFilter()) {
    closeTransport();
    return false;
  }
  filter->SetFileName(transport->FileName());
  if (filter->CurPage() != 0) {
    filter->SetPageNumbers(Report()->Preview() != nullptr ? IntToStr(CurPreviewPage()) : String(u"1"));
  }
  bool result = true;
  Report()->SetTerminated(false);
  String error;
  try {
    TStringList pageList;
    ParsePageRanges(filter->PageNumbers(), &pageList, GetCount());
    if (selectsNoPage(filter->PageNumbers(), pageList)) throw Exception(noPageText(filter->PageNumbers()));
    if (filter->OnBeginExport) filter->OnBeginExport(filter);
    // A filter that did not start wrote nothing: no pages, no Finish, and no success.
    if (!filter->Start()) {
      result = false;
    } else {
      TfrxCustomPreview* preview = Report()->Preview();
      if (preview != nullptr) preview->Lock();
      bool progress = false;
      auto endLoop = [&] {
        if (preview != nullptr) preview->Unlock();
        if (progress) Report()->InternalOnProgressStop(ptExporting);
        filter->DoFinish();
      };
      try {
        // The pages go out as the window shows them, edited or opened from a file: the
        // preview is repainted, not built again.
        if (preview != nullptr) preview->Invalidate();
        // Cancelled before the first page: nothing is written.
        if (Report()->Terminated()) throw EExportTerminated();
        progress = filter->ShowProgress();
        if (progress) Report()->InternalOnProgressStart(ptExporting);
        const Integer count = GetCount();
        for (Integer i = 0; i < count; ++i) {
          exportPage(filter, i, pageList);
          letMessagesRun(Report());
        }
      } catch (...) {
        endLoop();
        throw;
      }
      endLoop();
      // Only a finished export replaces the target file.
      if (auto* file = dynamic_cast<TfrxIOTransportFile*>(transport)) file->Commit();
    }
  } catch (const EExportTerminated&) {
    // Stopped by the user: the partial output is dropped with the transport.
    result = false;
  } catch (const std::exception& failure) {
    result = false;
    error = exceptionText(failure);
  }
  closeTransport();
  if (!error.empty()) {
    Report()->Errors().Clear();
    Report()->Errors().Add(error);
    ReportErrorMessage(Report(), GetResources().Get(u"clErrors") + u"\r\n" + Report()->Errors().Text());
  }
  return result;
}

// ---------------------------------------------------------------------------------------
// Print

// One call of Print: the printer, the page list and what changed between pages.
class TfrxPrintRun {
 public:
  TfrxPrintRun(TfrxPreviewPages& pages, TfrxCustomPrinter& printer, TfrxDuplexMode duplex, Extended sheetWidth,
               Extended sheetHeight, Extended splicing)
      : pages_(pages),
        printer_(printer),
        report_(*pages.Report()),
        options_(*report_.PrintOptions()),
        duplex_(duplex),
        sheetWidth_(sheetWidth),
        sheetHeight_(sheetHeight),
        splicing_(splicing) {
    ParsePageRanges(options_.PageNumbers(), &pageList_, pages_.GetCount());
    toPrint_ = pageList_.Count() > 0 ? pageList_.Count() : pages_.GetCount();
  }

  // False when the user stopped it: the printer's job was aborted.
  bool Run() {
    report_.InternalOnProgressStart(ptPrinting);
    try {
      runCopies();
    } catch (...) {
      // A page that failed leaves no half document on the printer.
      if (open_) abort();
      report_.InternalOnProgressStop(ptPrinting);
      throw;
    }
    report_.InternalOnProgressStop(ptPrinting);
    // A stop that comes once the document was handed to the printer finds nothing left to
    // stop: the printer has the whole job.
    if (sent_) {
      report_.SetTerminated(false);
      return true;
    }
    return !report_.Terminated();
  }

 private:
  void runCopies() {
    printer_.SetTitle(!report_.ReportOptions()->Name().empty() ? report_.ReportOptions()->Name()
                                                               : report_.FileName());
    copies_ = std::max<Integer>(options_.Copies(), 1);
    if (options_.Collate()) {
      for (Integer copy = 1; copy <= copies_; ++copy) {
        modeLoop(copy);
        if (parity_) {
          // The next copy starts on a sheet of its own.
          parity_ = false;
          printer_.BeginPage();
          printer_.EndPage();
        }
        if (report_.Terminated()) break;
      }
    } else {
      modeLoop(1);
    }
    // Stopped after its last page was drawn: the document is not sent either.
    if (report_.Terminated() && open_) abort();
    if (begun_) {
      const bool whole = open_;
      open_ = false;
      printer_.EndDoc();
      sent_ = whole;
    }
  }

  void beginDoc() {
    printer_.BeginDoc();
    open_ = true;
  }

  void abort() {
    open_ = false;
    printer_.Abort();
  }

  Integer indexAt(Integer position) const {
    if (pageList_.Count() > 0) {
      if (position >= pageList_.Count()) return -1;
      const Integer index = StrToInt(pageList_.Strings(position)) - 1;
      return index < 0 ? -1 : index;
    }
    return position >= 0 && position < toPrint_ ? position : -1;
  }

  TfrxDuplexMode duplexOf(TfrxReportPage* page) const { return duplex_ == dmNone ? page->Duplex() : duplex_; }

  void modeLoop(Integer copy) {
    switch (options_.PrintMode()) {
      case pmJoin:
        joinLoop(copy);
        return;
      case pmSplit:
      case pmDefault:
      case pmScale:
        for (Integer q = 0; q < toPrint_; ++q) {
          const Integer position = options_.Reverse() ? toPrint_ - 1 - q : q;
          const bool goOn = options_.PrintMode() == pmSplit ? splitPage(position, copy) : printPage(position, copy);
          if (!goOn) return;
        }
        return;
    }
  }

  // Steps shared by the page and split loops; nullptr to skip the position, stop set to end.
  TfrxReportPage* pageAt(Integer position, Integer copy, Integer& index, bool& stop) {
    stop = false;
    index = indexAt(position);
    if (index < 0 || index >= pages_.GetCount()) return nullptr;
    const bool even = (index + 1) % 2 == 0;
    if ((options_.PrintPages() == ppOdd && even) || (options_.PrintPages() == ppEven && !even)) return nullptr;
    if (report_.Terminated()) {
      abort();
      stop = true;
      return nullptr;
    }
    TfrxReportPage* page = pages_.GetPage(index);
    if (options_.Collate()) {
      pages_.FCopyNo = copy;
      printerCopies_ = 1;
    } else {
      pages_.FCopyNo = 1;
      printerCopies_ = copies_;
    }
    if (report_.OnPrintPage) report_.OnPrintPage(page, pages_.FCopyNo);
    return page;
  }

  bool printPage(Integer position, Integer copy) {
    Integer index = 0;
    bool stop = false;
    TfrxReportPage* page = pageAt(position, copy, index, stop);
    if (page == nullptr) return !stop;
    const Integer bin = binsUsed_.insert(page->Bin()).second ? page->Bin() : page->BinOtherPages();
    const TfrxDuplexMode duplex = duplexOf(page);
    if (duplex != lastDuplex_) parity_ = false;
    if (duplex == dmVertical || duplex == dmHorizontal) parity_ = !parity_;
    const bool scaled = options_.PrintMode() == pmScale;
    if (scaled) {
      if (!begun_ || bin != lastBin_ || page->Orientation() != lastOrientation_ || duplex != lastDuplex_) {
        printer_.SetPrintParams(options_.PrintOnSheet(), sheetWidth_, sheetHeight_, page->Orientation(), bin,
                                duplex, printerCopies_);
        sheetWidth_ = printer_.PaperWidth();
        sheetHeight_ = printer_.PaperHeight();
      }
    } else if (!begun_ || page->PaperSize() != lastPaperSize_ || RoundInt(page->PaperWidth()) != lastPaperWidth_ ||
               RoundInt(page->PaperHeight()) != lastPaperHeight_ || bin != lastBin_ ||
               page->Orientation() != lastOrientation_ || duplex != lastDuplex_) {
      printer_.SetPrintParams(page->PaperSize(), page->PaperWidth(), page->PaperHeight(), page->Orientation(), bin,
                              duplex, printerCopies_);
    }
    if (!begun_) beginDoc();
    printer_.BeginPage();
    Extended fx = 1;
    Extended fy = 1;
    if (scaled) {
      fx = sheetWidth_ / page->PaperWidth();
      fy = sheetHeight_ / page->PaperHeight();
      pages_.FPrintScale = std::min(fx, fy);
    }
    const TPoint dpi = printer_.DPI();
    pages_.DrawPage(index, &printer_.Canvas(), fx * dpi.X / 96, fy * dpi.Y / 96,
                    -printer_.LeftMargin() * dpi.X / 25.4L, -printer_.TopMargin() * dpi.Y / 25.4L, false);
    report_.InternalOnProgress(ptPrinting, index + 1);
    printer_.EndPage();
    letMessagesRun(&report_);
    begun_ = true;
    lastPaperSize_ = page->PaperSize();
    lastPaperWidth_ = RoundInt(page->PaperWidth());
    lastPaperHeight_ = RoundInt(page->PaperHeight());
    lastBin_ = bin;
    lastOrientation_ = page->Orientation();
    lastDuplex_ = duplex;
    pages_.ClearPageCache();
    return true;
  }

  bool splitPage(Integer position, Integer copy) {
    Integer index = 0;
    bool stop = false;
    TfrxReportPage* page = pageAt(position, copy, index, stop);
    if (page == nullptr) return !stop;
    const Integer bin = index == 0 ? page->Bin() : page->BinOtherPages();
    const TfrxDuplexMode duplex = duplexOf(page);
    const Extended pageWidth = page->PaperWidth();
    const Extended pageHeight = page->PaperHeight();
    SheetCounts counts = countSheets(pageWidth, pageHeight, sheetWidth_, sheetHeight_);
    Extended overlapWidth = counts.across > 1 ? splicing_ + printer_.TopMargin() + printer_.BottomMargin() : 0;
    Extended overlapHeight = counts.down > 1 ? splicing_ + printer_.LeftMargin() + printer_.RightMargin() : 0;
    if (counts.rotated) std::swap(overlapWidth, overlapHeight);
    counts = countSheets(pageWidth, pageHeight, sheetWidth_ - overlapWidth, sheetHeight_ - overlapHeight);
    const TPrinterOrientation orientation = counts.rotated ? poLandscape : poPortrait;
    if (!begun_ || orientation != lastOrientation_) {
      printer_.SetPrintParams(options_.PrintOnSheet(), sheetWidth_, sheetHeight_, orientation, bin, duplex,
                              printerCopies_);
    }
    if (!begun_) beginDoc();
    begun_ = true;
    const TPoint dpi = printer_.DPI();
    const Extended mmX = dpi.X / 25.4L;
    const Extended mmY = dpi.Y / 25.4L;
    const Extended stepX = mmX * (counts.rotated ? sheetHeight_ : sheetWidth_) -
                           (printer_.LeftMargin() + printer_.RightMargin()) * mmX - splicing_ * mmX;
    const Extended stepY = mmY * (counts.rotated ? sheetWidth_ : sheetHeight_) -
                           (printer_.TopMargin() + printer_.BottomMargin()) * mmY - splicing_ * mmY;
    for (Integer row = 0; row < counts.down; ++row) {
      for (Integer column = 0; column < counts.across; ++column) {
        printer_.BeginPage();
        TCanvas& canvas = printer_.Canvas();
        const Integer saved = canvas.SaveDC();
        const graphics::TRect area{
            RoundInt(mmX * printer_.LeftMargin() + (column > 0 ? mmX * splicing_ : 0)),
            RoundInt(mmY * printer_.TopMargin() + (row > 0 ? mmY * splicing_ : 0)),
            RoundInt(pageWidth * PixelsPerMillimetre * dpi.X / 96 - mmX * printer_.RightMargin()) - 1,
            RoundInt(pageHeight * PixelsPerMillimetre * dpi.Y / 96 - mmY * printer_.BottomMargin()) - 1};
        canvas.IntersectClipRect(area);
        const Extended offsetX = column == 0 ? -printer_.LeftMargin() * mmX : -column * stepX;
        const Extended offsetY = row == 0 ? -printer_.TopMargin() * mmY : -row * stepY;
        pages_.DrawPage(index, &canvas, dpi.X / 96.0L, dpi.Y / 96.0L, offsetX, offsetY, false);
        canvas.RestoreDC(saved);
        printer_.EndPage();
      }
    }
    report_.InternalOnProgress(ptPrinting, index + 1);
    letMessagesRun(&report_);
    lastOrientation_ = orientation;
    pages_.ClearPageCache();
    return true;
  }

  void joinLoop(Integer collatedCopy) {
    if (toPrint_ == 0) return;
    const Integer firstIndex = indexAt(0);
    TfrxReportPage* first = pages_.GetPage(firstIndex);
    if (first == nullptr) return;
    // How many pages fit on the sheet; a turned sheet is taken when it holds them better.
    const SheetCounts counts = countSheets(sheetWidth_, sheetHeight_, first->PaperWidth(), first->PaperHeight());
    const Extended pageWidth = first->PaperWidth();
    const Extended pageHeight = first->PaperHeight();
    printer_.SetPrintParams(options_.PrintOnSheet(), sheetWidth_, sheetHeight_,
                            counts.rotated ? poLandscape : poPortrait, first->Bin(), duplexOf(first), 1);
    // Collated copies go on in the one document.
    if (!begun_) beginDoc();
    begun_ = true;
    const TPoint dpi = printer_.DPI();
    Integer position = 0;
    Integer index = -1;
    Integer drawn = -1;
    // Collated copies run this loop once each. Otherwise each page stands here once per copy,
    // side by side, and copies left over go on onto the next sheet.
    const Integer perPage = options_.Collate() ? 1 : copies_;
    Integer copiesDrawn = perPage;
    while (position < toPrint_ || copiesDrawn < perPage) {
      printer_.BeginPage();
      bool ended = false;
      for (Integer row = 0; row < counts.down && !ended; ++row) {
        for (Integer column = 0; column < counts.across; ++column) {
          if (copiesDrawn >= perPage) {
            index = -1;
            while (position < toPrint_ && index < 0) {
              const Integer candidate = indexAt(position++);
              if (candidate >= 0 && candidate < pages_.GetCount()) index = candidate;
            }
            if (index < 0) {
              ended = true;
              break;
            }
            copiesDrawn = 0;
          } else {
            pages_.ClearPageCache();
          }
          ++copiesDrawn;
          pages_.FCopyNo = options_.Collate() ? collatedCopy : copiesDrawn;
          const Extended x = -printer_.LeftMargin() * dpi.X / 25.4L + column * dpi.X / 25.4L * pageWidth;
          const Extended y = -printer_.TopMargin() * dpi.Y / 25.4L + row * dpi.Y / 25.4L * pageHeight;
          pages_.DrawPage(index, &printer_.Canvas(), dpi.X / 96.0L, dpi.Y / 96.0L, x, y, false);
          drawn = index;
        }
      }
      printer_.EndPage();
      report_.InternalOnProgress(ptPrinting, drawn + 1);
      letMessagesRun(&report_);
      if (report_.Terminated()) {
        abort();
        return;
      }
      pages_.ClearPageCache();
    }
  }

  TfrxPreviewPages& pages_;
  TfrxCustomPrinter& printer_;
  TfrxReport& report_;
  TfrxPrintOptions& options_;
  TfrxDuplexMode duplex_;
  Extended sheetWidth_;
  Extended sheetHeight_;
  Extended splicing_;
  TStringList pageList_;
  Integer toPrint_ = 0;
  Integer copies_ = 1;
  Integer printerCopies_ = 1;
  std::set<Integer> binsUsed_;
  bool begun_ = false;
  // A document begun and neither ended nor aborted.
  bool open_ = false;
  // The document was ended, not aborted: the printer has it.
  bool sent_ = false;
  bool parity_ = false;
  Integer lastPaperSize_ = -1;
  Integer lastPaperWidth_ = -1;
  Integer lastPaperHeight_ = -1;
  Integer lastBin_ = -1;
  TPrinterOrientation lastOrientation_ = poPortrait;
  TfrxDuplexMode lastDuplex_ = dmNone;
};

bool TfrxPreviewPages::Print() {
  const PrintHooks& hooks = printHooks();
  TfrxPrinters& printers = GetPrinters();
  if (!printers.HasPhysicalPrinters()) {
    ShowErrorBox(GetResources().Get(u"clNoPrinters"));
    return false;
  }
  FPrintScale = 1;
  // A run or an export stopped before does not stop this print.
  Report()->SetTerminated(false);
  TfrxPrintOptions* options = Report()->PrintOptions();
  TfrxPrintOptions saved;
  saved.Assign(options);
  saved.SetDuplex(options->Duplex());
  saved.SetPrnOutFileName(options->PrnOutFileName());
  saved.SetPagesOnSheet(options->PagesOnSheet());
  saved.SetSwapPageSize(options->SwapPageSize());
  // Choices made during printing, in the dialog too, hold for this print run only.
  auto restoreOptions = [&] {
    FCopyNo = 0;
    FPrintScale = 1;
    options->Assign(&saved);
    options->SetDuplex(saved.Duplex());
    options->SetPrnOutFileName(saved.PrnOutFileName());
    options->SetPagesOnSheet(saved.PagesOnSheet());
    options->SetSwapPageSize(saved.SwapPageSize());
  };
  TfrxDuplexMode duplex = options->Duplex();
  // The report's PrintOptions.Printer, when the list has it; else the selected one.
  Report()->SelectPrinter();
  if (options->ShowDialog()) {
    if (!hooks.dialog || !ReportCanAsk() || !hooks.dialog(Report(), duplex)) {
      restoreOptions();
      return false;
    }
    options->SetDuplex(duplex);
  }
  // Taken after the dialog: the printer chosen there prints this run.
  TfrxCustomPrinter* printer = printers.Printer();
  TfrxCustomPreview* preview = Report()->Preview();
  bool locked = false;
  // A file named for this run (here or in the dialog) is not the target of the next one.
  auto endRun = [&] {
    if (locked) preview->Unlock();
    if (printer != nullptr) printer->SetFileName(String());
    restoreOptions();
  };
  bool result = true;
  bool cancelled = false;
  try {
    TStringList selected;
    ParsePageRanges(options->PageNumbers(), &selected, GetCount());
    if (selectsNoPage(options->PageNumbers(), selected)) {
      ShowErrorBox(noPageText(options->PageNumbers()));
      endRun();
      return false;
    }
    // The join loop prints every page chosen; the others print odd or even numbers only.
    if (options->PrintMode() != pmJoin && !parityLeavesAPage(options->PrintPages(), selected, GetCount())) {
      ShowErrorBox(options->PrintPages() == ppOdd ? u"Nothing to print: no page chosen has an odd number."
                                                  : u"Nothing to print: no page chosen has an even number.");
      endRun();
      return false;
    }
    const bool valid = printer != nullptr && printer->Initialized();
    Extended sheetWidth = 0;
    Extended sheetHeight = 0;
    if (valid) {
      if (!options->PrnOutFileName().empty()) printer->SetFileName(options->PrnOutFileName());
      if (options->PrintMode() != pmDefault) {
        const bool custom = options->PrintOnSheet() == kUserDefinedPaper;
        printer->SetViewParams(options->PrintOnSheet(), custom ? printer->PaperWidth() : 0,
                               custom ? printer->PaperHeight() : 0, poPortrait);
        sheetWidth = printer->PaperWidth() != 0 ? printer->PaperWidth() : printer->DefPaperWidth();
        sheetHeight = printer->PaperHeight() != 0 ? printer->PaperHeight() : printer->DefPaperHeight();
      }
    }
    // The print events come in pairs, also when the printer turns out not to be usable.
    if (Report()->OnPrintReport) Report()->OnPrintReport(Report());
    Report()->DoNotifyEvent(Report(), Report()->OnReportPrint());
    if (preview != nullptr) {
      preview->Lock();
      locked = true;
      // The pages print as the window shows them, edited or opened from a file.
      preview->Invalidate();
    }
    if (!valid) {
      ShowErrorBox(u"Printer selected is not valid");
      result = false;
    } else if (Report()->Terminated()) {
      // Cancelled before the first page: nothing is printed.
      result = false;
      cancelled = true;
    } else {
      ClearPageCache();
      TfrxPrintRun run(*this, *printer, duplex, sheetWidth, sheetHeight, options->SplicingLine());
      result = run.Run();
      cancelled = !result;
    }
    if (locked) {
      locked = false;
      preview->Unlock();
    }
    if (cancelled) {
      ui::MessageBox(kCancelledText, GetResources().Get(u"mbInfo"), MB_OK | MB_ICONINFORMATION);
    }
    if (Report()->OnAfterPrintReport) Report()->OnAfterPrintReport(Report());
  } catch (...) {
    endRun();
    throw;
  }
  endRun();
  return result;
}

}  // namespace velmora::report
