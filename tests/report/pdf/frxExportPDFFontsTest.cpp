/*
 * Writes the font objects of the PDF export into a tiny hand-built document and lets qpdf,
 * pdffonts, pdftotext and fontTools judge the result. Text is first remapped through a font, which
 * records the glyphs used and returns the codes to draw. The document then reserves its object
 * numbers, writes the page, has the font written and closes with a cross-reference table made from
 * the recorded offsets. The order of these steps fixes the object numbers, and some expectations
 * name them. The subset tag is tested on remapped fonts alone, without a document.
 */
#include "report/pdf/frxExportPDFFonts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "platform/rtl/CodePages.h"
#include "platform/rtl/Streams.h"
#include "tests/support/Process.h"

namespace velmora::report {
namespace {

using rtl::AnsiString;
using rtl::Integer;

// A one-page document around the font objects: pages root 1, content 2, the font's Type0
// under 3 (reserved as a page does), page 4, the font's objects, catalog, table, trailer.
class TMinimalDocument : public TfrxPDFObjectWriter {
 public:
  rtl::TStream* Output() override { return &out_; }
  // Object numbers count from 1, so the new number is the size of the list after the push. The
  // recorded offset is right only if the object is written next; a number reserved for later needs
  // SetXRef at the time of writing.
  Integer UpdateXRef() override {
    xref_.push_back(out_.Position());
    return static_cast<Integer>(xref_.size());
  }
  // Moves a reserved object's offset to the current position, so it must be called just before the
  // object's header is written.
  void SetXRef(Integer number) override { xref_[static_cast<std::size_t>(number - 1)] = out_.Position(); }
  // Expects the object's header to be written already and closes the object itself. The object
  // number is not needed, because nothing is encrypted here.
  void WriteStream(rtl::TMemoryStream& data, Integer) override {
    PdfWriteLn(&out_, "<</Length " + std::to_string(data.Size()) + ">>");
    PdfWriteLn(&out_, "stream");
    if (data.Size() > 0) out_.WriteBuffer(data.Memory(), static_cast<Integer>(data.Size()));
    // This line break only separates the data from endstream and is not counted in /Length.
    PdfWrite(&out_, "\n");
    PdfWriteLn(&out_, "endstream");
    PdfWriteLn(&out_, "endobj");
  }
  // Writes the bytes as they are, so they must not hold a backslash or an unbalanced parenthesis.
  AnsiString LiteralString(const AnsiString& bytes, Integer) override { return "(" + bytes + ")"; }

  // The whole file with the glyphs drawn in one line of the font.
  std::string Build(TfrxPDFFont& font, const String& glyphs) {
    PdfWriteLn(&out_, "%PDF-1.7");
    // Number 1 is only reserved here, because the page needs it as its parent; the offset is
    // corrected by SetXRef before the object is written.
    const Integer pages = UpdateXRef();
    const Integer content = UpdateXRef();
    PdfWriteLn(&out_, ObjNumber(content));
    rtl::TMemoryStream text;
    PdfWrite(&text, "BT /F0 5 Tf 1 0 0 1 10 700 Tm <" + UnicodeToHex(glyphs) + "> Tj ET");
    WriteStream(text, content);
    // Reserved before the page is written, since the page's resources refer to the font by this
    // number.
    font.Reference = UpdateXRef();
    const Integer page = UpdateXRef();
    PdfWriteLn(&out_, ObjNumber(page));
    for (const char* item : {"<<", "/Type /Page", "/Parent 1 0 R", "/MediaBox [0 0 612 792 ]"}) PdfWriteLn(&out_, item);
    PdfWriteLn(&out_, "/Resources << /Font << /F0 " + ObjRef(font.Reference) + " >> >>");
    PdfWriteLn(&out_, "/Contents " + ObjRef(content));
    PdfWriteLn(&out_, ">>");
    PdfWriteLn(&out_, "endobj");
    // Takes the numbers from 5 on for the font's own objects, so it must come after the four
    // reservations above and before the table is written.
    WriteFont(font, *this);
    SetXRef(pages);
    PdfWriteLn(&out_, ObjNumber(pages));
    PdfWriteLn(&out_, "<< /Type /Pages /Kids [" + ObjRef(page) + " ] /Count 1 >>");
    PdfWriteLn(&out_, "endobj");
    const Integer catalog = UpdateXRef();
    PdfWriteLn(&out_, ObjNumber(catalog));
    PdfWriteLn(&out_, "<< /Type /Catalog /Pages 1 0 R >>");
    PdfWriteLn(&out_, "endobj");
    // Taken before the keyword is written, because startxref has to point at the word xref itself.
    const rtl::Int64 start = out_.Position();
    PdfWriteLn(&out_, "xref");
    // One more than the objects written, as the table begins with the free entry 0.
    PdfWriteLn(&out_, "0 " + std::to_string(xref_.size() + 1));
    PdfWriteLn(&out_, "0000000000 65535 f");
    // The format wants entries of exactly 20 bytes: ten digits, a space, five digits, a space, the
    // letter and the two-byte line end PdfWriteLn adds.
    for (const rtl::Int64 offset : xref_) PdfWriteLn(&out_, XRefOffset(offset) + " 00000 n");
    PdfWriteLn(&out_, "trailer");
    PdfWriteLn(&out_, "<< /Size " + std::to_string(xref_.size() + 1) + " /Root " + ObjRef(catalog) + " >>");
    PdfWriteLn(&out_, "startxref");
    PdfWriteLn(&out_, std::to_string(start));
    PdfWriteLn(&out_, "%%EOF");
    // The stream and the offsets are not reset, so a document object is good for one Build.
    return std::string(reinterpret_cast<const char*>(out_.Memory()), static_cast<std::size_t>(out_.Size()));
  }

 private:
  rtl::TMemoryStream out_;
  // The offset of object n is at index n - 1.
  std::vector<rtl::Int64> xref_;
};

// Each call gives a separate font with no glyphs used yet, so the tests do not affect one
// another's subsets.
std::unique_ptr<TfrxPDFFont> pdfFont(const String& name) {
  graphics::TFont font;
  font.SetName(name);
  font.SetSize(12);
  auto made = std::make_unique<TfrxPDFFont>(font);
  made->LoadTextMetric();
  return made;
}

std::string utf8(const String& text) { return rtl::StringToAnsi(text, rtl::CP_UTF8); }

std::size_t occurrences(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  // The search moves on by one character, so overlapping matches count too: "aa" occurs twice in
  // "aaa".
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

// More than a hundred glyphs, so the ToUnicode map needs two bfchar blocks.
TEST(frxExportPDFFontsTest, EmbeddedSubsetPassesTheReaders) {
  const String shown =
      u"ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz 0123456789 \u0103\u00e2\u00ee\u0219\u021b "
      u"\u0102\u00c2\u00ce\u0218\u021a \u0410\u0411\u0412\u0413\u0414\u0415\u0416\u0417\u0418\u041a\u041b\u041c"
      u"\u041d\u041e\u041f\u0420\u0421\u0422\u0423\u0424\u0425\u0426\u0427\u0428\u0429\u042d\u042e\u042f "
      u"\u0430\u0431\u0432\u0433\u0434\u0435\u0436\u0437\u0438\u043a\u043b\u043c\u043d\u043e\u043f";
  auto font = pdfFont(u"Arial");
  // The remapping has two results: the font remembers the glyphs for its subset, and Data holds
  // the codes that the content stream must draw.
  const TRemapedString remapped = font->SoftRemapString(shown, false, false, false);
  ASSERT_GT(font->UsedAlphabet().size(), 100u);
  TMinimalDocument document;
  const std::string pdf = document.Build(*font, remapped.Data);
  velmora::testing::TempFile file(pdf, ".pdf");

  const auto check = velmora::testing::RunCommand("qpdf --check '" + file.Path() + "' 2>&1");
  EXPECT_EQ(check.exitCode, 0) << check.output;
  EXPECT_EQ(check.output.find("WARNING"), std::string::npos) << check.output;

  const auto fonts = velmora::testing::RunCommand("pdffonts '" + file.Path() + "' 2>&1");
  // name, type, encoding, emb, sub, uni, object number
  const std::size_t row = fonts.output.find("+Liberation");
  ASSERT_NE(row, std::string::npos) << fonts.output;
  // Six letters of the subset tag stand before the plus sign; this keeps row - 6 from wrapping
  // below zero.
  ASSERT_GE(row, 6u);
  const std::string line = fonts.output.substr(row - 6, fonts.output.find('\n', row) - (row - 6));
  EXPECT_EQ(line.substr(0, 6), SubsetTag(*font)) << line;
  const std::size_t encoding = line.find("CID TrueType");
  ASSERT_NE(encoding, std::string::npos) << line;
  // The type "CID TrueType" is 12 characters long and holds a space, so reading by columns starts
  // only after it.
  std::istringstream columns(line.substr(encoding + 12));
  std::string identity, emb, sub, uni;
  columns >> identity >> emb >> sub >> uni;
  EXPECT_EQ(identity + " " + emb + " " + sub + " " + uni, "Identity-H yes yes yes") << line;

  const auto text = velmora::testing::RunCommand("pdftotext -enc UTF-8 '" + file.Path() + "' - 2>&1");
  // The page draws codes, not characters, so the text comes back only if the ToUnicode map covers
  // each of them correctly.
  EXPECT_NE(text.output.find(utf8(shown)), std::string::npos) << text.output;

  // The descriptor's box and typographic heights against fontTools, in 1000 units per em.
  const auto metrics = velmora::testing::RunPython(
      "from fontTools.ttLib import TTFont\n"
      "f = TTFont('/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf')\n"
      "h, o, k = f['head'], f['OS/2'], 1000 / f['head'].unitsPerEm\n"
      "print(*[round(v * k) for v in (h.xMin, h.yMin, h.xMax, h.yMax, o.sTypoAscender, o.sTypoDescender)])\n");
  // Returns what stands between the key and the end of its line, or an empty string if the key is
  // missing.
  auto numbersAfter = [&pdf](const std::string& key) {
    const std::size_t at = pdf.find(key);
    return at == std::string::npos ? std::string() : pdf.substr(at + key.size(), pdf.find('\r', at) - at - key.size());
  };
  std::string box = numbersAfter("/FontBBox [");
  // A bracket would stop the reading of numbers, and the ascent and descent after it would never
  // be reached.
  std::replace(box.begin(), box.end(), ']', ' ');
  std::istringstream written(box + numbersAfter("/Ascent ") + " " + numbersAfter("/Descent "));
  std::istringstream expected(metrics.output);
  for (const char* what : {"left", "bottom", "right", "top", "ascent", "descent"}) {
    int got = 0, want = 0;
    written >> got;
    expected >> want;
    // One unit of tolerance allows for a different rounding when the font's units are scaled to
    // 1000.
    EXPECT_NEAR(got, want, 1) << what;
  }

  // A bfchar block may hold at most 100 entries, so 130 glyphs, for example, make one full block
  // and one of 30.
  EXPECT_EQ(occurrences(pdf, "100 beginbfchar"), 1u);
  EXPECT_EQ(occurrences(pdf, "/Ordering (UCS)"), 1u);
  EXPECT_EQ(occurrences(pdf, "/FontFile2 "), 1u);
  EXPECT_NE(pdf.find("/CIDSystemInfo 8 0 R\r\n/FontDescriptor 6 0 R\r\n"), std::string::npos)
      << "file 5, descriptor 6, map 7, system information 8, descendant 9";
  EXPECT_NE(pdf.find("3 0 obj\r\n<<\r\n/Type /Font\r\n/Subtype /Type0\r\n"), std::string::npos);
  EXPECT_NE(pdf.find("/DescendantFonts [9 0 R]\r\n/ToUnicode 7 0 R\r\n"), std::string::npos);
}

TEST(frxExportPDFFontsTest, SubsetTagFollowsTheGlyphSet) {
  auto first = pdfFont(u"Arial");
  auto same = pdfFont(u"Arial");
  auto other = pdfFont(u"Arial");
  // The same letters in another order must give the same tag, while one different letter must
  // change it.
  first->SoftRemapString(u"abc", false, false, false);
  same->SoftRemapString(u"cba", false, false, false);
  other->SoftRemapString(u"abd", false, false, false);
  const AnsiString tag = SubsetTag(*first);
  ASSERT_EQ(tag.size(), 6u);
  for (const char c : tag) EXPECT_TRUE(c >= 'A' && c <= 'Z') << tag;
  EXPECT_EQ(SubsetTag(*first), SubsetTag(*same));
  EXPECT_NE(SubsetTag(*first), SubsetTag(*other));
}

// A font without data gets no font file, and the rest of its objects still form a valid
// document.
TEST(frxExportPDFFontsTest, FontWithoutDataHasNoFontFile) {
  // Nothing is remapped through this font, so it has neither data nor used glyphs when it is
  // written.
  auto font = pdfFont(u"Arial");
  ASSERT_TRUE(font->FontData().empty());
  TMinimalDocument document;
  const std::string pdf = document.Build(*font, u"");
  EXPECT_EQ(pdf.find("/FontFile2"), std::string::npos);
  // The width array must still be there, only empty.
  EXPECT_NE(pdf.find("/W [ ]"), std::string::npos);
  EXPECT_EQ(pdf.find("beginbfchar"), std::string::npos) << "no glyphs, no block";
  velmora::testing::TempFile file(pdf, ".pdf");
  const auto check = velmora::testing::RunCommand("qpdf --check '" + file.Path() + "' 2>&1");
  EXPECT_EQ(check.exitCode, 0) << check.output;
  EXPECT_EQ(check.output.find("WARNING"), std::string::npos) << check.output;
}

}  // namespace
}  // namespace velmora::report
