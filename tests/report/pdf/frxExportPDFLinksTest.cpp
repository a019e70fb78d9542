// Link annotations of views: addresses, page links and their destinations.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "report/core/frxClassShapes.h"
#include "tests/report/pdf/frxExportPDFTestSupport.h"

namespace velmora::report {
namespace {

using namespace testing;

std::unique_ptr<TfrxView> linkedView(Extended top, const String& url) {
  auto view = std::make_unique<TfrxShapeView>(nullptr);
  view->SetBounds(10, top, 100, 20);
  view->SetColor(graphics::clNone);
  view->SetURL(url);
  return view;
}

// Page one holds the links, pages two and three are empty: links 2 .. 5 in the order
// drawn (reserved before the page's content), content 6, page 7; page 2 is 9, page 3 is 11.
std::string exportLinks(TfrxPDFExport& filter, std::vector<std::unique_ptr<TfrxView>>& views) {
  return ExportToMemory(filter, {[&](TfrxPDFExport& f) {
                                   for (auto& view : views) f.ExportObject(view.get());
                                 },
                                 nullptr, nullptr});
}

std::vector<std::unique_ptr<TfrxView>> sampleLinks() {
  std::vector<std::unique_ptr<TfrxView>> views;
  views.push_back(linkedView(10, u"@3"));
  views.push_back(linkedView(40, u"https://example.com/a(b)"));
  views.push_back(linkedView(70, u"https://example.ro/pâine?x=ă"));
  auto byNumber = linkedView(100, u"");
  byNumber->Hyperlink()->SetKind(hkPageNumber);
  byNumber->Hyperlink()->SetValue(u"2");
  views.push_back(std::move(byNumber));
  return views;
}

TEST(frxExportPDFLinks, AddressesAndPageLinksBecomeAnnotations) {
  auto views = sampleLinks();
  auto filter = MakeFilter();
  const std::string pdf = exportLinks(*filter, views);
  EXPECT_NE(pdf.find("/Annots [2 0 R\r\n3 0 R\r\n4 0 R\r\n5 0 R\r\n]"), std::string::npos);
  // "@3": the third page, at the top of its printable area.
  EXPECT_NE(pdf.find("2 0 obj\r\n<<\r\n/Type /Annot\r\n/Subtype /Link\r\n/Rect [7.50 819.39 82.50 834.39]\r\n"
                     "/Border [16 16 0]\r\n/Dest [11 0 R /XYZ null 842 null]\r\n>>"),
            std::string::npos);
  EXPECT_NE(pdf.find("/URI (https://example.com/a\\(b\\))"), std::string::npos);
  EXPECT_NE(pdf.find("/URI (https://example.ro/p%C3%A2ine?x=%C4%83)"), std::string::npos);
  EXPECT_NE(pdf.find("/Dest [9 0 R /XYZ null 842 null]"), std::string::npos);
  const std::string path = WriteTemp(pdf);
  ExpectReadersAccept(path);
  // qpdf reads each annotation: the addresses as written, the page links to their pages.
  const auto json = RunCommand("qpdf --json=2 --json-key=qpdf '" + path + "' 2>&1").output;
  EXPECT_NE(json.find("\"/URI\": \"u:https://example.com/a(b)\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"/URI\": \"u:https://example.ro/p%C3%A2ine?x=%C4%83\""), std::string::npos) << json;
  EXPECT_EQ(count(json, "\"/Subtype\": \"/Link\""), 4u) << json;
  EXPECT_EQ(count(json, "\"/Dest\": ["), 2u) << json;
  const auto urls = RunCommand("pdfinfo -url '" + path + "' 2>&1");
  EXPECT_NE(urls.output.find("https://example.com/a(b)"), std::string::npos) << urls.output;
  EXPECT_NE(urls.output.find("https://example.ro/p%C3%A2ine?x=%C4%83"), std::string::npos) << urls.output;
}

TEST(frxExportPDFLinks, APageBeyondTheDocumentGetsNoDestination) {
  std::vector<std::unique_ptr<TfrxView>> views;
  views.push_back(linkedView(10, u"@9"));
  views.push_back(linkedView(40, u"@x"));
  // Pages before the first, down to the smallest number a page number can be.
  views.push_back(linkedView(70, u"@0"));
  views.push_back(linkedView(100, u"@-2147483648"));
  auto filter = MakeFilter();
  const std::string pdf = exportLinks(*filter, views);
  // The text that is no number links nowhere and reserves nothing.
  EXPECT_NE(pdf.find("/Annots [2 0 R\r\n3 0 R\r\n4 0 R\r\n]"), std::string::npos);
  EXPECT_NE(pdf.find("2 0 obj\r\n<<\r\n/Type /Annot\r\n/Subtype /Link\r\n/Rect [7.50 819.39 82.50 834.39]\r\n>>"),
            std::string::npos);
  EXPECT_EQ(count(pdf, "/Dest"), 0u);
  ExpectReadersAccept(WriteTemp(pdf));
}

// A link lands where its target page's top is, whatever the size of the page it stands
// on: from A5 across to A4, from A4 to A3, and to a page with a top margin. qpdf reads
// each destination beside its page's box.
TEST(frxExportPDFLinks, APageLinkLandsOnItsTargetPagesTop) {
  struct Paper {
    Extended width, height, topMargin;
  };
  const Paper papers[] = {{210, 148, 0}, {210, 297, 0}, {297, 420, 0}, {210, 297, 20}};
  std::vector<std::unique_ptr<TfrxReportPage>> pages;
  for (const Paper& paper : papers) {
    pages.push_back(MakePage(paper.width, paper.height));
    pages.back()->SetTopMargin(paper.topMargin);
  }
  // Each page links to the next; the last one back to the first.
  std::vector<std::unique_ptr<TfrxView>> views;
  for (std::size_t i = 0; i < pages.size(); ++i)
    views.push_back(linkedView(10, u"@" + rtl::UTF8ToString(std::to_string((i + 1) % pages.size() + 1))));
  auto filter = MakeFilter();
  rtl::TMemoryStream out;
  filter->SetStream(&out);
  ASSERT_TRUE(filter->Start());
  for (std::size_t i = 0; i < pages.size(); ++i) {
    filter->StartPage(pages[i].get(), static_cast<Integer>(i));
    filter->ExportObject(views[i].get());
    filter->FinishPage(pages[i].get(), static_cast<Integer>(i));
  }
  filter->DoFinish();
  filter->SetStream(nullptr);
  const std::string path =
      WriteTemp(std::string(reinterpret_cast<const char*>(out.Memory()), static_cast<std::size_t>(out.Size())));
  ExpectReadersAccept(path);
  const auto read = velmora::testing::RunPython(
      "import json, subprocess\n"
      "doc = json.loads(subprocess.run(['qpdf', '--json=2', '" + path + "'], capture_output=True).stdout)\n"
      "objects = doc['qpdf'][1]\n"
      "pages = [p['object'] for p in doc['pages']]\n"
      "for p in pages:\n"
      "    for a in objects['obj:' + p]['value']['/Annots']:\n"
      "        d = objects['obj:' + a]['value']['/Dest']\n"
      "        box = objects['obj:' + d[0]]['value']['/MediaBox']\n"
      "        print(pages.index(d[0]) + 1, d[3], box[3])\n");
  // The target's height in points, less its top margin as the page's content takes it.
  EXPECT_EQ(read.output, "2 842 841.89\n3 1191 1190.55\n4 841 841.89\n1 420 419.53\n");
}

TEST(frxExportPDFLinks, EncryptedAddressesReadBackInClear) {
  auto views = sampleLinks();
  auto filter = MakeFilter();
  filter->SetUserPassword(u"citire");
  const std::string pdf = exportLinks(*filter, views);
  EXPECT_EQ(pdf.find("example.com"), std::string::npos);
  const std::string path = WriteTemp(pdf);
  ExpectReadersAccept(path, "citire");
  const auto urls = RunCommand("pdfinfo -upw citire -url '" + path + "' 2>&1");
  EXPECT_NE(urls.output.find("https://example.com/a(b)"), std::string::npos) << urls.output;
  EXPECT_NE(urls.output.find("https://example.ro/p%C3%A2ine?x=%C4%83"), std::string::npos) << urls.output;
}

}  // namespace
}  // namespace velmora::report
