#pragma once
// Driving the PDF export as the export driver does, with a fixed identifier and clock, and
// the readers every written file is checked with.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Strings.h"
#include "report/core/frxChBox.h"
#include "report/core/frxClassMemo.h"
#include "report/pdf/ReportPdf.h"
#include "report/pdf/frxExportPDF.h"
#include "tests/support/Process.h"

namespace velmora::report::testing {

using velmora::testing::RunCommand;

inline const rtl::TGUID kFixedGuid{0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};

// A filter with stable identifier and dates (2026-12-13 10:20:30, two hours east of UTC).
inline std::unique_ptr<TfrxPDFExport> MakeFilter(bool compressed = false) {
  StartReportPdf();
  auto filter = std::make_unique<TfrxPDFExport>(nullptr);
  filter->SetShowDialog(false);
  filter->SetCompressed(compressed);
  filter->GuidSource = [] { return kFixedGuid; };
  filter->Clock = [] { return TfrxPDFClockReading{rtl::EncodeDateTime(2026, 12, 13, 10, 20, 30, 0), 120}; };
  return filter;
}

// A page of paper width x height millimetres without margins.
inline std::unique_ptr<TfrxReportPage> MakePage(Extended widthMm = 210, Extended heightMm = 297) {
  auto page = std::make_unique<TfrxReportPage>(nullptr);
  page->SetPaperWidth(widthMm);
  page->SetPaperHeight(heightMm);
  page->SetLeftMargin(0);
  page->SetRightMargin(0);
  page->SetTopMargin(0);
  page->SetBottomMargin(0);
  return page;
}

// What one page holds: a callback that exports its objects through the filter.
using PageContent = std::function<void(TfrxPDFExport&)>;

// One page with one line of text in an embedded font.
struct TTextPage {
  TfrxView view{nullptr};
  TfrxWideStrings lines;
  graphics::TFont font;
  TfrxPDFTextBlock block;

  TTextPage() {
    view.SetBounds(10, 100, 400, 50);
    view.SetColor(graphics::clNone);
    lines.Add(u"Raport zilnic: 125 porții");
    font.SetName(u"Liberation Sans");
    font.SetSize(10);
    block.Lines = &lines;
    block.Font = &font;
  }
  PageContent Export() {
    return [this](TfrxPDFExport& filter) { filter.ExportText(&view, block); };
  }
};

// The protocol as the export driver runs it, into a memory stream; the bytes written.
inline std::string ExportToMemory(TfrxPDFExport& filter, const std::vector<PageContent>& pages,
                                  TfrxReportPage* page = nullptr) {
  auto own = MakePage();
  if (page == nullptr) page = own.get();
  rtl::TMemoryStream out;
  filter.SetStream(&out);
  EXPECT_TRUE(filter.Start());
  for (std::size_t i = 0; i < pages.size(); ++i) {
    filter.StartPage(page, static_cast<Integer>(i));
    if (pages[i]) pages[i](filter);
    filter.FinishPage(page, static_cast<Integer>(i));
  }
  filter.DoFinish();
  filter.SetStream(nullptr);
  return std::string(reinterpret_cast<const char*>(out.Memory()), static_cast<std::size_t>(out.Size()));
}

// Through the filter's file transport, as the driver does: the transport opened for the
// file name, the pages, Finish, the transport closed. False when a step raised.
inline bool ExportToFile(TfrxPDFExport& filter, const std::string& path, const std::vector<PageContent>& pages,
                         TfrxReportPage* page = nullptr) {
  auto own = MakePage();
  if (page == nullptr) page = own.get();
  filter.SetFileName(rtl::UTF8ToString(path));
  TfrxCustomIOTransport* transport = filter.DefaultIOTransport();
  filter.SetIOTransport(transport);
  transport->InitFromExport(&filter);
  transport->OpenFilter();
  bool ok = true;
  try {
    if (filter.Start()) {
      for (std::size_t i = 0; i < pages.size(); ++i) {
        filter.StartPage(page, static_cast<Integer>(i));
        if (pages[i]) pages[i](filter);
        filter.FinishPage(page, static_cast<Integer>(i));
      }
      filter.DoFinish();
    }
  } catch (...) {
    ok = false;
  }
  transport->CloseFilter();
  filter.SetIOTransport(nullptr);
  return ok;
}

// The content streams' bytes in file order (pages come first, fonts at the end).
inline std::vector<std::string> Streams(const std::string& pdf) {
  std::vector<std::string> found;
  std::size_t at = 0;
  while ((at = pdf.find(">>\r\nstream\r\n", at)) != std::string::npos) {
    at += 12;
    const std::size_t end = pdf.find("\nendstream", at);
    found.push_back(pdf.substr(at, end - at));
    at = end;
  }
  return found;
}

inline std::string WriteTemp(const std::string& bytes, const std::string& suffix = ".pdf") {
  static std::vector<std::unique_ptr<velmora::testing::TempFile>> kept;
  kept.push_back(std::make_unique<velmora::testing::TempFile>(bytes, suffix));
  return kept.back()->Path();
}

// qpdf, mutool and ghostscript read the file (encrypted: with the password) without a
// word on stderr.
inline void ExpectReadersAccept(const std::string& path, const std::string& password = "") {
  const std::string qpdfPassword = password.empty() ? "" : " --password='" + password + "'";
  const std::string mutoolPassword = password.empty() ? "" : " -p '" + password + "'";
  const std::string gsPassword = password.empty() ? "" : " -sPDFPassword='" + password + "'";
  const auto qpdf = RunCommand("qpdf --check" + qpdfPassword + " '" + path + "' 2>&1");
  EXPECT_EQ(qpdf.exitCode, 0) << qpdf.output;
  EXPECT_NE(qpdf.output.find("No syntax or stream encoding errors"), std::string::npos) << qpdf.output;
  EXPECT_EQ(qpdf.output.find("WARNING"), std::string::npos) << qpdf.output;
  // This build of mutool always notes that it lacks colour management.
  const auto mutool = RunCommand("mutool draw -q" + mutoolPassword + " -F pnm -o /dev/null '" + path +
                                 "' 2>&1 | grep -v '^warning: ICC support is not available$'");
  EXPECT_EQ(mutool.output, "");
  const auto gs = RunCommand("gs -q -dBATCH -dNOPAUSE -dPDFSTOPONERROR -sDEVICE=nullpage" + gsPassword + " '" + path +
                             "' 2>&1");
  EXPECT_EQ(gs.exitCode, 0);
  EXPECT_EQ(gs.output, "");
}

// The page rendered at 100 dpi: RGB of the pixel at a point in PDF units.
class TRendered {
 public:
  explicit TRendered(const std::string& pdf) {
    const std::string path = WriteTemp(pdf);
    const auto rendered = RunCommand("pdftoppm -r 100 -f 1 -l 1 '" + path + "' '" + path + "' 2>&1");
    EXPECT_EQ(rendered.exitCode, 0) << rendered.output;
    std::ifstream in(path + "-1.ppm", std::ios::binary);
    std::string magic;
    int maxValue = 0;
    in >> magic >> width_ >> height_ >> maxValue;
    in.get();
    pixels_.resize(static_cast<std::size_t>(width_) * height_ * 3);
    in.read(pixels_.data(), static_cast<std::streamsize>(pixels_.size()));
    std::remove((path + "-1.ppm").c_str());
  }
  std::array<int, 3> at(double x, double y) const {
    const int px = static_cast<int>(x * 100 / 72), py = static_cast<int>(height_ - y * 100 / 72);
    const std::size_t i = (static_cast<std::size_t>(py) * width_ + px) * 3;
    return {static_cast<unsigned char>(pixels_[i]), static_cast<unsigned char>(pixels_[i + 1]),
            static_cast<unsigned char>(pixels_[i + 2])};
  }
  int width() const { return width_; }
  int height() const { return height_; }
  // The darkest channel of the pixel at (px, py), counted from the top left; 255 outside.
  int darkness(int px, int py) const {
    if (px < 0 || py < 0 || px >= width_ || py >= height_) return 255;
    const std::size_t i = (static_cast<std::size_t>(py) * width_ + px) * 3;
    return std::min({static_cast<unsigned char>(pixels_[i]), static_cast<unsigned char>(pixels_[i + 1]),
                     static_cast<unsigned char>(pixels_[i + 2])});
  }

 private:
  int width_ = 0, height_ = 0;
  std::string pixels_;
};

// The lines of a text.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// How often what occurs in text.
inline std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The numeric operands of every content line ending in " op", in order.
inline std::vector<std::vector<double>> operands(const std::string& content, const std::string& op) {
  std::vector<std::vector<double>> found;
  for (std::string line : Lines(content)) {
    line = line.substr(0, line.find('\r'));
    if (line.size() <= op.size() || line.compare(line.size() - op.size() - 1, std::string::npos, " " + op) != 0)
      continue;
    std::istringstream in(line.substr(0, line.size() - op.size() - 1));
    std::vector<double> numbers;
    for (double value; in >> value;) numbers.push_back(value);
    found.push_back(numbers);
  }
  return found;
}

// Every font pdffonts lists is an embedded, subset CID TrueType font with a ToUnicode map
// and a six-letter subset tag; the count of fonts.
inline int ExpectFontsEmbeddedSubsets(const std::string& path) {
  const auto listed = RunCommand("pdffonts '" + path + "' 2>&1");
  EXPECT_EQ(listed.exitCode, 0) << listed.output;
  const auto lines = Lines(listed.output);
  int fonts = 0;
  for (std::size_t i = 2; i < lines.size(); ++i) {
    // Names may hold blanks; the type column follows them.
    const std::size_t type = lines[i].find(" CID TrueType ");
    const std::string name = lines[i].substr(0, type);
    std::istringstream row(type == std::string::npos ? std::string() : lines[i].substr(type));
    std::string cid, trueType, encoding, emb, sub, uni;
    row >> cid >> trueType >> encoding >> emb >> sub >> uni;
    const bool tagged = name.size() > 7 && name[6] == '+' &&
                        std::all_of(name.begin(), name.begin() + 6, [](char c) { return c >= 'A' && c <= 'Z'; });
    EXPECT_TRUE(tagged) << lines[i];
    EXPECT_EQ(cid + " " + trueType + " " + encoding + " " + emb + " " + sub + " " + uni,
              "CID TrueType Identity-H yes yes yes")
        << lines[i];
    ++fonts;
  }
  return fonts;
}

// The value pdfinfo gives for key; "<none>" when it lists no such key.
inline std::string PdfInfo(const std::string& path, const std::string& key, const std::string& options = "") {
  const auto info = RunCommand("pdfinfo " + options + " '" + path + "' 2>&1");
  for (const std::string& line : Lines(info.output)) {
    if (line.rfind(key + ":", 0) != 0) continue;
    const std::size_t value = line.find_first_not_of(' ', key.size() + 1);
    return value == std::string::npos ? std::string() : line.substr(value);
  }
  return "<none>";
}

}  // namespace velmora::report::testing
