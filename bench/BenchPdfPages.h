/*
 * Lays the report out as plain cells first and replays them through the PDF filter afterwards, so
 * a caller can build the pages once and time the export alone. The cells carry only text, weight
 * and bounds; the filter's fonts, views and text blocks are made from them during the export. The
 * finished document stays in a memory stream, and its length is the result.
 */
#pragma once
// The benchmark report of the PDF benchmarks: 300 pages shaped like the who-ordered-what
// report (a group header in bold, then rows of five memos: name, dish, portions, price,
// total, Romanian text in Liberation Sans), and its export through our PDF filter.

#include <memory>
#include <vector>

#include "platform/rtl/Strings.h"
#include "report/pdf/frxExportPDF.h"

namespace velmora::report::bench {

inline constexpr int kPages = 300;
inline constexpr int kRows = 36;
inline const char* const kRegular = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
inline const char* const kBold = "/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf";

struct TCell {
  rtl::String text;
  bool bold;
  double left, top, width, height;
};

// Each page holds 1 header and 36 rows of 5 cells, 181 in all, so 300 pages give 54,300 cells.
inline std::vector<std::vector<TCell>> reportPages() {
  const char16_t* names[] = {u"Ștefan Țurcanu", u"Ioana Bălan", u"Andrei Mărgineanu", u"Mihaela Roșu"};
  const char16_t* dishes[] = {u"Ciorbă de perișoare", u"Mămăligă cu brânză", u"Sarmale cu smântână",
                              u"Plăcintă cu dovleac"};
  std::vector<std::vector<TCell>> pages(kPages);
  for (int p = 0; p < kPages; ++p) {
    pages[p].push_back({u"Secția " + rtl::IntToStr(p + 1) + u" – comenzi pentru ziua de mâine", true, 40, 40, 700, 24});
    for (int r = 0; r < kRows; ++r) {
      const double top = 70 + r * 28;
      // Numbers the rows across pages so that the texts vary: row 5 of page 0 takes the second
      // name, the second dish, 3 portions and "36,50 lei".
      const int i = p * kRows + r;
      pages[p].push_back({names[i % 4], false, 40, top, 180, 24});
      pages[p].push_back({dishes[(i / 4) % 4], false, 220, top, 220, 24});
      pages[p].push_back({rtl::IntToStr(1 + i % 3) + u" porții", false, 440, top, 100, 24});
      pages[p].push_back({u"12,50", false, 540, top, 90, 24});
      pages[p].push_back({rtl::IntToStr(12 * (1 + i % 3)) + u",50 lei", true, 630, top, 110, 24});
    }
  }
  return pages;
}

// The file's size; with a password the document is encrypted.
inline std::size_t exportOurs(const std::vector<std::vector<TCell>>& pages, const rtl::String& password = {}) {
  TfrxPDFExport filter(nullptr);
  filter.SetShowDialog(false);
  filter.SetUserPassword(password);
  rtl::TMemoryStream out;
  filter.SetStream(&out);
  auto page = std::make_unique<TfrxReportPage>(nullptr);
  graphics::TFont regular, bold;
  regular.SetName(u"Liberation Sans");
  regular.SetSize(10);
  // Copied after name and size are set, so the two fonts differ only in style.
  bold.Assign(&regular);
  bold.SetStyle({graphics::fsBold});
  filter.Start();
  for (std::size_t p = 0; p < pages.size(); ++p) {
    filter.StartPage(page.get(), static_cast<rtl::Integer>(p));
    for (const TCell& cell : pages[p]) {
      TfrxView view(nullptr);
      view.SetBounds(cell.left, cell.top, cell.width, cell.height);
      view.Frame()->SetTyp({ftBottom});
      TfrxWideStrings lines;
      lines.Add(cell.text);
      TfrxPDFTextBlock text;
      // The block points at the local list and the shared fonts, which must outlive the ExportText
      // call.
      text.Lines = &lines;
      text.Font = cell.bold ? &bold : &regular;
      filter.ExportText(&view, text);
    }
    filter.FinishPage(page.get(), static_cast<rtl::Integer>(p));
  }
  filter.Finish();
  // The stream is declared after the filter and so destroyed before it; detaching it leaves the
  // filter no dangling pointer.
  filter.SetStream(nullptr);
  return static_cast<std::size_t>(out.Size());
}

}  // namespace velmora::report::bench
