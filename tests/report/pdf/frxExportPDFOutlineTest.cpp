// The report's outline as bookmarks and page links over prepared pages, exported as the
// export driver does, with and without a page selection.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/report/engine/frxPreviewPagesFixture.h"
#include "tests/report/pdf/frxExportPDFTestSupport.h"

namespace velmora::report {
namespace {

using namespace testing;

// Three prepared pages; page 1 has "Capitol 1" with the child "Secțiunea 1.1" and the
// fixture's "Rows & totals", page 3 "Capitol 2"; on every page a shape links to page 3
// and a line to the fixture's anchor on page 1.
class frxExportPDFOutline : public ::testing::Test {
 protected:
  void SetUp() override {
    fixture.headerShape->SetURL(u"@3");
    fixture.line->SetURL(u"#first");
    fixture.beforePage = [this](Integer page) {
      TfrxCustomOutline& outline = *fixture.Pages().Outline();
      if (page == 0) {
        fixture.Engine().SetCurY(0);
        outline.AddItem(u"Capitol 1", 0);
        outline.AddItem(u"Secțiunea 1.1", 200);
        outline.LevelUp();
        outline.LevelUp();
      } else if (page == 2) {
        outline.AddItem(u"Capitol 2", 100);
        outline.LevelUp();
      }
    };
    fixture.Run(3, 1);
  }

  std::string exportPages(const String& pageNumbers, const std::string& password = "") {
    auto filter = MakeFilter();
    filter->SetOutline(true);
    filter->SetPageNumbers(pageNumbers);
    filter->SetUserPassword(rtl::UTF8ToString(password));
    path_ = WriteTemp("", ".pdf");
    filter->SetFileName(rtl::UTF8ToString(path_));
    EXPECT_TRUE(fixture.Pages().Export(filter.get()));
    return velmora::testing::ReadFileBytes(path_);
  }

  test::PreparedReport fixture;
  std::string path_;
};

TEST_F(frxExportPDFOutline, ItemsBecomeBookmarksInPreOrder) {
  const std::string pdf = exportPages(u"");
  ExpectReadersAccept(path_);
  EXPECT_NE(pdf.find("/PageMode /UseOutlines"), std::string::npos);
  const auto outline = RunCommand("mutool show '" + path_ + "' outline 2>&1");
  // Positions from the page's top: item top x 0.75 less the rounding of the 841.89-point page.
  EXPECT_EQ(outline.output, "-\t\"Capitol 1\"\t#page=1&zoom=100,0,-.10998535\n"
                            "|\t\t\"Sec\xC8\x9Biunea 1.1\"\t#page=1&zoom=100,0,149.89002\n"
                            "|\t\"Rows & totals\"\t#page=1&zoom=100,0,44.890016\n"
                            "|\t\"Capitol 2\"\t#page=3&zoom=100,0,74.890018\n")
      << outline.output;
  // The anchor's links, one a page, lead to the first page, where "Capitol 1" points.
  const std::size_t bookmark = pdf.find(" 0 R /XYZ 0 842 0]");
  ASSERT_NE(bookmark, std::string::npos);
  const std::string firstPage = pdf.substr(pdf.rfind('[', bookmark) + 1, bookmark - pdf.rfind('[', bookmark) - 1);
  EXPECT_EQ(count(pdf, "/Dest [" + firstPage + " 0 R /XYZ null "), 3u) << firstPage;
  const std::size_t root = pdf.find("/Type /Outlines\r\n/Count 4\r\n");
  EXPECT_NE(root, std::string::npos);
  EXPECT_NE(pdf.find("/Count 1\r\n"), std::string::npos);
}

TEST_F(frxExportPDFOutline, APageSelectionDropsItemsAndMapsLinks) {
  const std::string pdf = exportPages(u"2-3");
  ExpectReadersAccept(path_);
  EXPECT_EQ(PdfInfo(path_, "Pages"), "2");
  const auto outline = RunCommand("mutool show '" + path_ + "' outline 2>&1");
  EXPECT_EQ(outline.output, "|\t\"Capitol 2\"\t#page=2&zoom=100,0,74.890018\n") << outline.output;
  // "@3" is prepared page 3: the second page written, where "Capitol 2" (on page 2 for
  // mutool) points too.
  const std::size_t bookmark = pdf.find(" 0 R /XYZ 0 767 0]");
  ASSERT_NE(bookmark, std::string::npos);
  const std::string secondPage = pdf.substr(pdf.rfind('[', bookmark) + 1, bookmark - pdf.rfind('[', bookmark) - 1);
  EXPECT_EQ(count(pdf, "/Dest [" + secondPage + " 0 R /XYZ null "), 2u) << secondPage;
  // The anchor's page is not exported: its two links have no destination.
  EXPECT_EQ(count(pdf, "/Subtype /Link"), 4u);
  EXPECT_EQ(count(pdf, "/XYZ null "), 2u);
}

// The page objects' numbers in page order, from the page tree's /Kids.
std::vector<std::string> PageObjects(const std::string& pdf) {
  const std::size_t kids = pdf.find("/Kids [");
  std::istringstream in(pdf.substr(kids + 7, pdf.find(']', kids) - kids - 7));
  std::vector<std::string> pages;
  for (std::string number, generation, r; in >> number >> generation >> r;) pages.push_back(number);
  return pages;
}

// Pages are written in prepared order whatever order the selection names them in, once
// each: a bookmark or link reaches the PDF page its prepared page became.
TEST_F(frxExportPDFOutline, SelectionsOutOfOrderOrOverlappingKeepTargets) {
  struct Case {
    const char16_t* selection;
    std::string outline;
    // Page links ("@3" and the anchor's "#first") arriving at each PDF page.
    std::vector<std::size_t> linksTo;
  };
  const Case cases[] = {
      {u"3,1",
       "-\t\"Capitol 1\"\t#page=1&zoom=100,0,-.10998535\n"
       "|\t\t\"Sec\xC8\x9Biunea 1.1\"\t#page=1&zoom=100,0,149.89002\n"
       "|\t\"Rows & totals\"\t#page=1&zoom=100,0,44.890016\n"
       "|\t\"Capitol 2\"\t#page=2&zoom=100,0,74.890018\n",
       {2, 2}},
      {u"1-2,2-3",
       "-\t\"Capitol 1\"\t#page=1&zoom=100,0,-.10998535\n"
       "|\t\t\"Sec\xC8\x9Biunea 1.1\"\t#page=1&zoom=100,0,149.89002\n"
       "|\t\"Rows & totals\"\t#page=1&zoom=100,0,44.890016\n"
       "|\t\"Capitol 2\"\t#page=3&zoom=100,0,74.890018\n",
       {3, 0, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(rtl::StringToUTF8(c.selection));
    const std::string pdf = exportPages(c.selection);
    ExpectReadersAccept(path_);
    const auto outline = RunCommand("mutool show '" + path_ + "' outline 2>&1");
    EXPECT_EQ(outline.output, c.outline);
    const std::vector<std::string> pages = PageObjects(pdf);
    ASSERT_EQ(pages.size(), c.linksTo.size());
    for (std::size_t i = 0; i < pages.size(); ++i)
      EXPECT_EQ(count(pdf, "/Dest [" + pages[i] + " 0 R /XYZ null "), c.linksTo[i]) << "page " << i + 1;
    EXPECT_EQ(count(pdf, "/XYZ null "), 2 * pages.size());
  }
}

// A script may add an outline level per row: the depth is the data's, not the writer's,
// and the prepared report holding it is freed after the export like any other.
TEST(frxExportPDFDeepOutline, TwentyThousandLevelsAreWritten) {
  constexpr int kDepth = 20000;
  test::PreparedReport fixture;
  fixture.beforePage = [&](Integer page) {
    if (page != 0) return;
    TfrxCustomOutline& outline = *fixture.Pages().Outline();
    for (int level = 0; level < kDepth; ++level) outline.AddItem(u"Nivel " + rtl::IntToStr(level), level % 900);
    outline.LevelRoot();
  };
  fixture.Run(1, 1);
  auto filter = MakeFilter(true);
  filter->SetOutline(true);
  const std::string path = WriteTemp("", ".pdf");
  filter->SetFileName(rtl::UTF8ToString(path));
  ASSERT_TRUE(fixture.Pages().Export(filter.get()));
  ExpectReadersAccept(path);
  const std::string pdf = velmora::testing::ReadFileBytes(path);
  EXPECT_NE(pdf.find("/Type /Outlines\r\n/Count " + std::to_string(kDepth + 1) + "\r\n"), std::string::npos);
  // Titles are UTF-16 text strings: the first level's, and the last level's.
  const auto utf16 = [](const std::string& ascii) {
    std::string bytes;
    for (const char c : ascii) bytes += std::string(1, '\0') + c;
    return bytes;
  };
  EXPECT_EQ(count(pdf, "/Title (\xFE\xFF" + utf16("Nivel ")), static_cast<std::size_t>(kDepth));
  EXPECT_EQ(count(pdf, utf16("Nivel " + std::to_string(kDepth - 1)) + ")\r\n/Parent "), 1u);
  // Each level the only child of the one above; one more for the page tree.
  EXPECT_EQ(count(pdf, "/Count 1\r\n"), static_cast<std::size_t>(kDepth));
}

TEST_F(frxExportPDFOutline, EncryptedBookmarkTitlesReadBack) {
  exportPages(u"", "citire");
  ExpectReadersAccept(path_, "citire");
  const auto outline = RunCommand("mutool show -p citire '" + path_ + "' outline 2>&1");
  EXPECT_NE(outline.output.find("\"Sec\xC8\x9Biunea 1.1\""), std::string::npos) << outline.output;
}

}  // namespace
}  // namespace velmora::report
