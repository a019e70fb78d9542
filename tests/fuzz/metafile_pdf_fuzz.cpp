// A metafile (a placeable WMF or an EMF) in a 200 x 100 picture view, exported to a PDF in
// memory as vector paths. What the PDF costs must follow from what the file holds and the
// view it shows in: at most 64 KB, 64 bytes per byte of the file, 1 KB per record the
// player made of it and, per image, four bytes per pixel of the view drawn at twice its
// size; and one input takes under five seconds. A clip region written again for each of
// its rectangles, hatch lines over the whole of a huge shape or a region flipped one
// rectangle at a time fails one or the other.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/graphics/Metafile.h"
#include "platform/graphics/Pictures.h"
#include "platform/rtl/Streams.h"
#include "report/core/frxClassPages.h"
#include "report/core/frxClassShapes.h"
#include "report/pdf/ReportPdf.h"
#include "report/pdf/frxExportPDF.h"

using namespace velmora;

namespace {

constexpr rtl::Integer kViewWidth = 200, kViewHeight = 100;
constexpr std::size_t kImageBytes = 4 * (2 * kViewWidth) * (2 * kViewHeight);
constexpr auto kLongestRun = std::chrono::seconds(5);

std::size_t occurrences(std::string_view text, std::string_view what) {
  std::size_t found = 0;
  for (auto at = text.find(what); at != std::string_view::npos; at = text.find(what, at + what.size())) ++found;
  return found;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1 << 18)) return 0;
  const auto started = std::chrono::steady_clock::now();
  rtl::TMemoryStream stream;
  if (size > 0) stream.WriteBuffer(data, static_cast<rtl::Integer>(size));
  stream.SetPosition(0);
  graphics::TMetafile metafile;
  try {
    metafile.LoadFromStream(stream);
  } catch (const graphics::EInvalidGraphic&) {
    return 0;  // the expected outcome for bad data
  }
  report::StartReportPdf();
  report::TfrxPictureView view(nullptr);
  view.SetName(u"Picture1");
  view.SetBounds(0, 0, kViewWidth, kViewHeight);
  view.Picture()->SetGraphic(&metafile);
  report::TfrxReportPage page(nullptr);
  page.SetPaperWidth(210);
  page.SetPaperHeight(297);
  for (auto set : {&report::TfrxReportPage::SetLeftMargin, &report::TfrxReportPage::SetRightMargin,
                   &report::TfrxReportPage::SetTopMargin, &report::TfrxReportPage::SetBottomMargin})
    (page.*set)(0);
  // Uncompressed and without fonts: the bound is about the drawing, which deflating would
  // hide.
  report::TfrxPDFExport filter(nullptr);
  filter.SetShowDialog(false);
  filter.SetCompressed(false);
  filter.SetEmbeddedFonts(false);
  rtl::TMemoryStream out;
  filter.SetStream(&out);
  if (!filter.Start()) std::abort();
  filter.StartPage(&page, 0);
  filter.ExportObject(&view);
  filter.FinishPage(&page, 0);
  filter.DoFinish();
  filter.SetStream(nullptr);

  const std::string_view pdf(reinterpret_cast<const char*>(out.Memory()), static_cast<std::size_t>(out.Size()));
  const std::size_t bound = (std::size_t{64} << 10) + 64 * size + 1024 * metafile.Records().size() +
                            kImageBytes * occurrences(pdf, "/Subtype /Image");
  if (pdf.size() > bound) std::abort();
  if (std::chrono::steady_clock::now() - started > kLongestRun) std::abort();
  return 0;
}
