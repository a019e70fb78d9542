#pragma once
// Printers of the print scheduler the environment names (CUPS_SERVER, else the system's),
// their papers, trays, sides and resolution, and print jobs: pages drawn on a canvas at the
// printer's resolution into a PDF that goes to the printer as one job when it ends, or to a
// file without a job. Every failure of the scheduler raises EPrintError with its text.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/graphics/Graphics.h"
#include "platform/rtl/Exceptions.h"

namespace velmora::print {

using rtl::String;

using rtl::Exception;
VELMORA_EXCEPTION(EPrintError, Exception);

struct TPrintDestination {
  String Name;
  bool IsDefault = false;
};

// A paper a queue offers: its keyword, display name, size and unprintable margins (mm).
struct TPrintMedia {
  std::string Keyword;
  String Name;
  double Width = 0, Height = 0;
  double Left = 0, Top = 0, Right = 0, Bottom = 0;
};

// A paper source (tray): its keyword and display name.
struct TPrintSource {
  std::string Keyword;
  String Name;
};

struct TPrintCapabilities {
  std::vector<TPrintMedia> Media;  // in the queue's order, each keyword once
  std::string DefaultMedia;        // keyword; empty when the queue names none
  std::vector<TPrintSource> Sources;
  std::string DefaultSource;
  std::vector<std::string> Sides;  // "one-sided", "two-sided-long-edge", "two-sided-short-edge"
  std::string DefaultSides;
  int MaxCopies = 1;
  int ResolutionX = 0, ResolutionY = 0;  // default resolution in dots per inch; 300 when the queue tells none
  bool DefaultLandscape = false;
};

// The queues of the scheduler, in its order; none when it has none or cannot be reached.
std::vector<TPrintDestination> Destinations();
// The default queue's name; empty when there is none.
String DefaultDestination();
// Raises EPrintError when the queue is unknown or does not answer.
TPrintCapabilities Capabilities(const String& destination);

// How a job goes out. Media: a queue keyword, or empty for a custom size of
// CustomWidth × CustomHeight mm. Empty Sides / Source leave the queue's default.
struct TJobSettings {
  String Title;
  std::string Media;
  double CustomWidth = 0, CustomHeight = 0;
  std::string Sides;
  std::string Source;
  int Copies = 1;
  bool Collate = false;
  // Set: the PDF is written to this file and no job is made.
  String FileName;
};

// The option values of a job as they go to the scheduler, name and value each.
std::vector<std::pair<std::string, std::string>> JobOptions(const TJobSettings& settings);

class TPrintPageCanvas;

// One document: pages drawn at dpiX × dpiY device units per inch into a PDF, sent (or
// written) by End. Abort, or destroying an unfinished job, discards everything.
class TPrintJob {
 public:
  // Raises EPrintError when the PDF cannot be started.
  TPrintJob(const String& destination, TJobSettings settings, int dpiX, int dpiY);
  ~TPrintJob();
  TPrintJob(const TPrintJob&) = delete;
  TPrintJob& operator=(const TPrintJob&) = delete;

  // A new page of width × height mm as the page is seen (landscape pages wider).
  void BeginPage(double width, double height);
  void EndPage();
  // The canvas of the open page; nullptr between pages.
  graphics::TCanvas* PageCanvas();
  // Finishes the PDF and sends it, or leaves it in the file. Raises EPrintError with the
  // scheduler's text when the job cannot be made or the document not sent; the job made
  // then is cancelled.
  void End();
  void Abort();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A document of printer-language bytes, passed to the printer unchanged.
class TRawJob {
 public:
  // Makes the job and starts its document; raises EPrintError.
  TRawJob(const String& destination, const String& title);
  ~TRawJob();
  TRawJob(const TRawJob&) = delete;
  TRawJob& operator=(const TRawJob&) = delete;

  void Write(std::string_view bytes);
  // Ends the document; raises EPrintError when the scheduler refuses it.
  void End();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace velmora::print
