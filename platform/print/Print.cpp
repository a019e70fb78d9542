/*
 * Queries the CUPS scheduler about its queues and turns drawn pages or raw bytes into print jobs.
 * Queries build a DestinationInfo, which keeps the destination list and the queue's details alive
 * while the CUPS lookups read from them. A drawn job collects its PDF in memory: BeginPage opens a
 * canvas on the cairo surface, EndPage closes it, and End finishes the surface, then writes a file
 * or hands the bytes to a JobSender. The scheduler hears of a drawn job only in End, whereas a raw
 * job holds a JobSender, and so a scheduler job, from construction on.
 */
#include "platform/print/Print.h"

#include <cups/cups.h>

#include <cairo-pdf.h>
#include <cairo.h>

#include <charconv>
#include <cmath>
#include <fstream>
#include <utility>

#include "platform/rtl/Strings.h"

namespace velmora::print {

using rtl::StringToUTF8;
using rtl::UTF8ToString;

namespace {

// A PDF point is 1/72 inch and an inch is 25.4 mm, so 210 mm become about 595.28 points.
constexpr double kPointsPerMillimetre = 72 / 25.4;

// Reads CUPS's last error, so it has to run before another request replaces that text.
[[noreturn]] void raiseScheduler() {
  const char* text = cupsLastErrorString();
  throw EPrintError(UTF8ToString(text != nullptr ? text : "The print scheduler failed"));
}

// The scheduler is looked up again on every call, so that a changed CUPS_SERVER holds.
void followEnvironment() { cupsSetServer(nullptr); }

// The destination list of the scheduler, freed with the object.
class DestinationList {
 public:
  DestinationList() {
    followEnvironment();
    count_ = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests_);
  }
  // Frees the names and options along with the array, so a pointer from Find or operator[] must
  // not outlive the list.
  ~DestinationList() { cupsFreeDests(count_, dests_); }
  DestinationList(const DestinationList&) = delete;
  DestinationList& operator=(const DestinationList&) = delete;

  int Count() const { return count_; }
  cups_dest_t& operator[](int index) const { return dests_[index]; }
  // The null instance asks for the queue itself, not for one of its saved instances; the result is
  // null when no queue matches.
  cups_dest_t* Find(const std::string& name) const { return cupsGetDest(name.c_str(), nullptr, count_, dests_); }

 private:
  cups_dest_t* dests_ = nullptr;
  int count_ = 0;
};

// A queue's detailed information; raises when the queue does not answer.
class DestinationInfo {
 public:
  explicit DestinationInfo(const String& destination) : name_(StringToUTF8(destination)) {
    // Points into list_, which is why the list is a member and not a local of this constructor.
    dest_ = list_.Find(name_);
    if (dest_ == nullptr) throw EPrintError(u"The printer \"" + destination + u"\" is not known to the print scheduler");
    info_ = cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest_);
    // Throwing here skips this class's destructor, but list_ is already built and is still
    // destroyed.
    if (info_ == nullptr) raiseScheduler();
  }
  // Runs before the members are destroyed, so the details are freed while the list they were made
  // from still exists.
  ~DestinationInfo() { cupsFreeDestInfo(info_); }
  DestinationInfo(const DestinationInfo&) = delete;
  DestinationInfo& operator=(const DestinationInfo&) = delete;

  cups_dest_t* Dest() const { return dest_; }
  cups_dinfo_t* Info() const { return info_; }

 private:
  std::string name_;
  DestinationList list_;
  cups_dest_t* dest_ = nullptr;
  cups_dinfo_t* info_ = nullptr;
};

// A value that CUPS has no text for is shown by its raw keyword.
String localized(const DestinationInfo& info, const char* option, const char* value) {
  const char* text = cupsLocalizeDestValue(CUPS_HTTP_DEFAULT, info.Dest(), info.Info(), option, value);
  return UTF8ToString(text != nullptr ? text : value);
}

// Copies the values out, because they belong to the queue's details. A null attribute, the
// lookup's answer for an option the queue does not offer, gives an empty list, so callers pass the
// lookup's result straight in.
std::vector<std::string> keywords(ipp_attribute_t* attribute) {
  std::vector<std::string> result;
  if (attribute == nullptr) return result;
  for (int i = 0; i < ippGetCount(attribute); ++i) {
    if (const char* value = ippGetString(attribute, i, nullptr)) result.emplace_back(value);
  }
  return result;
}

// Takes the first value only. A missing attribute and a value that is not text both end as an
// empty string.
std::string defaultKeyword(const DestinationInfo& info, const char* option) {
  ipp_attribute_t* attribute = cupsFindDestDefault(CUPS_HTTP_DEFAULT, info.Dest(), info.Info(), option);
  const char* value = attribute != nullptr ? ippGetString(attribute, 0, nullptr) : nullptr;
  return value != nullptr ? value : "";
}

TPrintMedia mediaOf(const DestinationInfo& info, cups_size_t& size) {
  TPrintMedia media;
  media.Keyword = size.media;
  // A size without margins is listed as its borderless variant; the queue takes the
  // plain keyword.
  constexpr std::string_view borderless = "_borderless";
  // A keyword ending in "_210x297mm_borderless" loses its last 11 characters and ends in
  // "_210x297mm".
  if (media.Keyword.ends_with(borderless)) media.Keyword.resize(media.Keyword.size() - borderless.size());
  const char* name = cupsLocalizeDestMedia(CUPS_HTTP_DEFAULT, info.Dest(), info.Info(), CUPS_MEDIA_FLAGS_DEFAULT, &size);
  media.Name = UTF8ToString(name != nullptr ? name : size.media);
  // The scheduler counts hundredths of a millimetre.
  media.Width = size.width / 100.0;
  // CUPS calls a sheet's height its length: A4 arrives as 21000 by 29700 and ends as 210 by 297
  // mm.
  media.Height = size.length / 100.0;
  media.Left = size.left / 100.0;
  media.Top = size.top / 100.0;
  media.Right = size.right / 100.0;
  media.Bottom = size.bottom / 100.0;
  return media;
}

void appendBytes(std::string& target, const unsigned char* data, unsigned int length) {
  target.append(reinterpret_cast<const char*>(data), length);
}

// Cairo's stream callback, called as often as cairo has output, also while the surface is being
// finished. The closure is the job's pdf string, which must therefore stay at one address as long
// as the surface exists.
cairo_status_t writeToString(void* closure, const unsigned char* data, unsigned int length) {
  appendBytes(*static_cast<std::string*>(closure), data, length);
  return CAIRO_STATUS_SUCCESS;
}

// Sends a document of the given format to a new job; the job is cancelled when sending fails.
class JobSender {
 public:
  // Makes the job and opens its single document. The base information is built first, so an
  // unknown queue raises before any job exists.
  JobSender(const String& destination, const String& title, const std::vector<std::pair<std::string, std::string>>& options,
            const char* format)
      : info_(destination) {
    cups_option_t* list = nullptr;
    int count = 0;
    // cupsAddOption may move the array and returns the new count, so both are carried from one
    // call to the next.
    for (const auto& [name, value] : options) count = cupsAddOption(name.c_str(), value.c_str(), count, &list);
    const std::string title8 = StringToUTF8(title);
    const ipp_status_t status =
        cupsCreateDestJob(CUPS_HTTP_DEFAULT, info_.Dest(), info_.Info(), &jobId_, title8.c_str(), count, list);
    // The status values up to IPP_STATUS_OK_CONFLICTING are the successful ones, including those
    // for ignored or conflicting options; a valid job number must have come back as well.
    if (status > IPP_STATUS_OK_CONFLICTING || jobId_ <= 0) {
      cupsFreeOptions(count, list);
      raiseScheduler();
    }
    // The closing 1 marks this as the job's last document, so the scheduler waits for no further
    // one.
    const http_status_t started = cupsStartDestDocument(CUPS_HTTP_DEFAULT, info_.Dest(), info_.Info(), jobId_,
                                                        title8.c_str(), format, 0, nullptr, 1);
    cupsFreeOptions(count, list);
    // The destructor does not run when a constructor throws, so the job made above has to be
    // cancelled here.
    if (started != HTTP_STATUS_CONTINUE) cancelAndRaise();
  }
  // A sender dropped before Finish, as when a raw job is destroyed without End, takes its job back
  // instead of leaving it half sent.
  ~JobSender() {
    if (jobId_ > 0 && !finished_) cupsCancelDestJob(CUPS_HTTP_DEFAULT, info_.Dest(), jobId_);
  }
  JobSender(const JobSender&) = delete;
  JobSender& operator=(const JobSender&) = delete;

  void Write(std::string_view bytes) {
    if (bytes.empty()) return;
    // HTTP_STATUS_CONTINUE means the server is still taking data; with any other answer the job is
    // given up.
    if (cupsWriteRequestData(CUPS_HTTP_DEFAULT, bytes.data(), bytes.size()) != HTTP_STATUS_CONTINUE) cancelAndRaise();
  }
  void Finish() {
    const ipp_status_t status = cupsFinishDestDocument(CUPS_HTTP_DEFAULT, info_.Dest(), info_.Info());
    if (status > IPP_STATUS_OK_CONFLICTING) cancelAndRaise();
    // Set only after the scheduler has accepted the document; from here on the destructor leaves
    // the job alone.
    finished_ = true;
  }

 private:
  [[noreturn]] void cancelAndRaise() {
    // Read before cancelling, because the cancel request sets a last error of its own.
    const String text = UTF8ToString(cupsLastErrorString());
    cupsCancelDestJob(CUPS_HTTP_DEFAULT, info_.Dest(), jobId_);
    // Keeps the destructor from cancelling the same job a second time.
    finished_ = true;
    throw EPrintError(text);
  }

  DestinationInfo info_;
  int jobId_ = 0;
  bool finished_ = false;
};

constexpr int kDefaultResolution = 300;

// The scheduler reads a decimal point; the C library's locale (set from LANG by the desktop)
// may write a comma, so the number is written without it.
std::string millimetres(double value) {
  char text[32];
  // Rounding to hundredths first keeps the shortest form brief: 215.9 stays 215.9 and 99.996
  // becomes 100. The shortest form of any double fits in the 32 characters.
  const auto end = std::to_chars(text, text + sizeof text, std::round(value * 100) / 100).ptr;
  return std::string(text, end);
}

}  // namespace

std::vector<TPrintDestination> Destinations() {
  DestinationList list;
  std::vector<TPrintDestination> result;
  for (int i = 0; i < list.Count(); ++i) {
    // Instances (queue/instance) are the user's option sets, not printers of their own.
    if (list[i].instance != nullptr) continue;
    result.push_back({UTF8ToString(list[i].name), list[i].is_default != 0});
  }
  return result;
}

// Fetches the list anew on each call, so a default changed in the meantime is seen.
String DefaultDestination() {
  for (const TPrintDestination& destination : Destinations()) {
    if (destination.IsDefault) return destination.Name;
  }
  return {};
}

// Each property is looked up on its own, and one the queue does not report keeps its preset or
// falls back, so a queue that tells little still gives an answer. An unknown or silent queue
// raises while info is built.
TPrintCapabilities Capabilities(const String& destination) {
  const DestinationInfo info(destination);
  TPrintCapabilities caps;
  const int mediaCount = cupsGetDestMediaCount(CUPS_HTTP_DEFAULT, info.Dest(), info.Info(), CUPS_MEDIA_FLAGS_DEFAULT);
  for (int i = 0; i < mediaCount; ++i) {
    cups_size_t size{};
    // A size whose lookup fails is left out and the loop goes on with the next.
    if (!cupsGetDestMediaByIndex(CUPS_HTTP_DEFAULT, info.Dest(), info.Info(), i, CUPS_MEDIA_FLAGS_DEFAULT, &size)) continue;
    bool known = false;
    for (const TPrintMedia& media : caps.Media) known = known || media.Keyword == size.media;
    if (!known) caps.Media.push_back(mediaOf(info, size));
  }
  caps.DefaultMedia = defaultKeyword(info, CUPS_MEDIA);

  for (const std::string& keyword :
       keywords(cupsFindDestSupported(CUPS_HTTP_DEFAULT, info.Dest(), info.Info(), CUPS_MEDIA_SOURCE))) {
    caps.Sources.push_back({keyword, localized(info, CUPS_MEDIA_SOURCE, keyword.c_str())});
  }
  caps.DefaultSource = defaultKeyword(info, CUPS_MEDIA_SOURCE);
  caps.Sides = keywords(cupsFindDestSupported(CUPS_HTTP_DEFAULT, info.Dest(), info.Info(), CUPS_SIDES));
  caps.DefaultSides = defaultKeyword(info, CUPS_SIDES);

  // The limit comes as a range or as a single number: a range of 1 to 99 gives 99, a plain 50
  // gives 50. Without the attribute MaxCopies stays 1.
  if (ipp_attribute_t* copies = cupsFindDestSupported(CUPS_HTTP_DEFAULT, info.Dest(), info.Info(), CUPS_COPIES)) {
    if (ippGetValueTag(copies) == IPP_TAG_RANGE) {
      // The range's lower end is the answer; its upper end, set through the pointer, is the most.
      int most = 1;
      ippGetRange(copies, 0, &most);
      caps.MaxCopies = most;
    } else {
      caps.MaxCopies = ippGetInteger(copies, 0);
    }
  }
  // The queue's default comes first; the first supported value is taken only when no default is
  // reported.
  ipp_attribute_t* resolution = cupsFindDestDefault(CUPS_HTTP_DEFAULT, info.Dest(), info.Info(), "printer-resolution");
  if (resolution == nullptr)
    resolution = cupsFindDestSupported(CUPS_HTTP_DEFAULT, info.Dest(), info.Info(), "printer-resolution");
  if (resolution != nullptr) {
    ipp_res_t units = IPP_RES_PER_INCH;
    int y = 0;
    const int x = ippGetResolution(resolution, 0, &y, &units);
    // Dots per centimetre become dots per inch.
    const double factor = units == IPP_RES_PER_CM ? 2.54 : 1;
    // 118 dots per centimetre give 299.72, which rounds to 300 dots per inch.
    caps.ResolutionX = static_cast<int>(std::lround(x * factor));
    caps.ResolutionY = static_cast<int>(std::lround(y * factor));
  }
  // A raw or driverless queue tells none; its jobs are drawn at a common printer resolution.
  if (caps.ResolutionX <= 0 || caps.ResolutionY <= 0) caps.ResolutionX = caps.ResolutionY = kDefaultResolution;
  if (ipp_attribute_t* orientation =
          cupsFindDestDefault(CUPS_HTTP_DEFAULT, info.Dest(), info.Info(), CUPS_ORIENTATION)) {
    caps.DefaultLandscape = ippGetInteger(orientation, 0) == IPP_ORIENT_LANDSCAPE;
  }
  return caps;
}

// A media keyword wins over a custom size. With neither, no media option is sent and the queue
// chooses the paper.
std::vector<std::pair<std::string, std::string>> JobOptions(const TJobSettings& settings) {
  std::vector<std::pair<std::string, std::string>> options;
  if (!settings.Media.empty()) {
    options.emplace_back(CUPS_MEDIA, settings.Media);
  } else if (settings.CustomWidth > 0 && settings.CustomHeight > 0) {
    // A sheet of 100 by 150 mm becomes custom_100x150mm_100x150mm, the size serving as the name
    // too.
    const std::string size = millimetres(settings.CustomWidth) + "x" + millimetres(settings.CustomHeight) + "mm";
    // The self-describing form: class, name, then the size.
    options.emplace_back(CUPS_MEDIA, "custom_" + size + "_" + size);
  }
  if (!settings.Sides.empty()) options.emplace_back(CUPS_SIDES, settings.Sides);
  if (!settings.Source.empty()) options.emplace_back(CUPS_MEDIA_SOURCE, settings.Source);
  // A count of zero or less goes out as one copy.
  options.emplace_back(CUPS_COPIES, std::to_string(std::max(settings.Copies, 1)));
  // Sent in both cases, so the queue's own collation default does not decide.
  options.emplace_back("multiple-document-handling",
                       settings.Collate ? "separate-documents-collated-copies" : "separate-documents-uncollated-copies");
  return options;
}

// ---- Pages ----

// The open page of a job: device units at the job's resolution, scaled onto the PDF's points.
class TPrintPageCanvas : public graphics::TCanvas {
 public:
  TPrintPageCanvas(cairo_surface_t* surface, int dpiX, int dpiY, graphics::TSize size) : size_(size) {
    SetPixelsPerInch(dpiX, dpiY);
    cr_ = cairo_create(surface);
    // Makes one drawing unit 72/dpi points: at 600 dpi a line of 600 units is 72 points long, one
    // inch.
    cairo_scale(cr_, 72.0 / dpiX, 72.0 / dpiY);
  }
  ~TPrintPageCanvas() override { cairo_destroy(cr_); }

 protected:
  cairo_t* context() override { return cr_; }
  graphics::TSize deviceSize() const override { return size_; }

 private:
  cairo_t* cr_ = nullptr;
  graphics::TSize size_;
};

struct TPrintJob::Impl {
  String destination;
  TJobSettings settings;
  int dpiX = 0, dpiY = 0;
  // Its address was given to the surface as the stream's closure; living in the heap-held Impl
  // keeps that address fixed.
  std::string pdf;
  // Null once the job has ended or been aborted; BeginPage and End test it for that.
  cairo_surface_t* surface = nullptr;
  std::unique_ptr<TPrintPageCanvas> page;
  bool pageShown = false;

  void discard() {
    // The canvas goes first: its cairo context holds a reference that would keep the surface alive
    // past the destroy below.
    page.reset();
    if (surface != nullptr) {
      cairo_surface_destroy(surface);
      surface = nullptr;
    }
    // Cleared last, because destroying an unfinished surface still writes to this string.
    pdf.clear();
  }
};

TPrintJob::TPrintJob(const String& destination, TJobSettings settings, int dpiX, int dpiY)
    : impl_(std::make_unique<Impl>()) {
  if (dpiX <= 0 || dpiY <= 0) throw EPrintError(u"The printer reports no resolution");
  impl_->destination = destination;
  impl_->settings = std::move(settings);
  impl_->dpiX = dpiX;
  impl_->dpiY = dpiY;
  // The size is set again for each page.
  impl_->surface = cairo_pdf_surface_create_for_stream(writeToString, &impl_->pdf, 595, 842);
  if (cairo_surface_status(impl_->surface) != CAIRO_STATUS_SUCCESS) {
    const String text = UTF8ToString(cairo_status_to_string(cairo_surface_status(impl_->surface)));
    // The destructor will not run after this throw, so the surface is released here, after its
    // status text has been taken.
    impl_->discard();
    throw EPrintError(text);
  }
  const std::string title = StringToUTF8(impl_->settings.Title);
  cairo_pdf_surface_set_metadata(impl_->surface, CAIRO_PDF_METADATA_TITLE, title.c_str());
}

TPrintJob::~TPrintJob() { impl_->discard(); }

void TPrintJob::BeginPage(double width, double height) {
  if (impl_->surface == nullptr) throw EPrintError(u"The print job has ended");
  // Closes a page left open, so callers may go from page to page without EndPage. It also has to
  // precede the new size, which cairo accepts only before anything is drawn on a page.
  EndPage();
  cairo_pdf_surface_set_size(impl_->surface, width * kPointsPerMillimetre, height * kPointsPerMillimetre);
  // The same sheet in device units for the canvas: A4 at 600 dpi is 4961 by 7016.
  const graphics::TSize size{static_cast<rtl::Integer>(std::lround(width / 25.4 * impl_->dpiX)),
                             static_cast<rtl::Integer>(std::lround(height / 25.4 * impl_->dpiY))};
  impl_->page = std::make_unique<TPrintPageCanvas>(impl_->surface, impl_->dpiX, impl_->dpiY, size);
}

// Destroys the canvas before the page is shown, so no context is left drawing on it. Without an
// open page it does nothing, which lets BeginPage and End call it freely.
void TPrintJob::EndPage() {
  if (!impl_->page) return;
  impl_->page.reset();
  cairo_surface_show_page(impl_->surface);
  impl_->pageShown = true;
}

// The job keeps ownership; the pointer is invalid after the next EndPage, BeginPage, End or Abort.
graphics::TCanvas* TPrintJob::PageCanvas() { return impl_->page.get(); }

// A second End, or one after Abort, returns at once because the surface is gone, even when the
// first End raised.
void TPrintJob::End() {
  if (impl_->surface == nullptr) return;
  EndPage();
  const bool anyPage = impl_->pageShown;
  // Finishing writes the remainder of the PDF to the string, so only now are the bytes complete
  // and the status final.
  cairo_surface_finish(impl_->surface);
  const cairo_status_t status = cairo_surface_status(impl_->surface);
  // Moved out ahead of discard, which clears the string. Cairo's objects are then released before
  // anything below can throw.
  std::string pdf = std::move(impl_->pdf);
  impl_->discard();
  if (status != CAIRO_STATUS_SUCCESS) throw EPrintError(UTF8ToString(cairo_status_to_string(status)));
  // A document without pages prints nothing.
  if (!anyPage) return;
  if (!impl_->settings.FileName.empty()) {
    std::ofstream out(StringToUTF8(impl_->settings.FileName), std::ios::binary | std::ios::trunc);
    out.write(pdf.data(), static_cast<std::streamsize>(pdf.size()));
    // Closed before the test so that a failure of the last flush is noticed too.
    out.close();
    if (!out) throw EPrintError(u"Cannot write the file \"" + impl_->settings.FileName + u"\"");
    return;
  }
  // The queue is looked up only now, so an unknown printer is reported here and not when the job
  // object is made.
  JobSender sender(impl_->destination, impl_->settings.Title, JobOptions(impl_->settings), CUPS_FORMAT_PDF);
  sender.Write(pdf);
  sender.Finish();
}

// Afterwards BeginPage raises and End does nothing.
void TPrintJob::Abort() { impl_->discard(); }

// ---- Raw documents ----

struct TRawJob::Impl {
  // Null once End has been called; while set, it stands for a job the scheduler already has.
  std::unique_ptr<JobSender> sender;
};

TRawJob::TRawJob(const String& destination, const String& title) : impl_(std::make_unique<Impl>()) {
  impl_->sender = std::make_unique<JobSender>(destination, title, std::vector<std::pair<std::string, std::string>>{},
                                              CUPS_FORMAT_RAW);
}

// Defined here, where Impl is complete. A sender still held cancels its job as it goes.
TRawJob::~TRawJob() = default;

void TRawJob::Write(std::string_view bytes) {
  if (!impl_->sender) throw EPrintError(u"The print job has ended");
  impl_->sender->Write(bytes);
}

void TRawJob::End() {
  if (!impl_->sender) return;
  // Moved out first, so the job counts as ended even when Finish raises.
  auto sender = std::move(impl_->sender);
  sender->Finish();
}

}  // namespace velmora::print
