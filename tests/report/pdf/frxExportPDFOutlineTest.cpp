// The report's outline as bookmarks and page links over prepared pages, exported as the
// export driver does, with and without a page selection.

#include <gtest/gtest.h>

#include <string>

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

TEST_F(frxExportPDFOutline, EncryptedBookmarkTitlesReadBack) {
  exportPages(u"", "citire");
  ExpectReadersAccept(path_, "citire");
  const auto outline = RunCommand("mutool show -p citire '" + path_ + "' outline 2>&1");
  EXPECT_NE(outline.output.find("\"Sec\xC8\x9Biunea 1.1\""), std::string::npos) << outline.output;
}

}  // namespace
}  // namespace velmora::report
