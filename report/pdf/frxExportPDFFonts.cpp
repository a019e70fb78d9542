/*
 * Writes one font of a PDF document as a chain of objects that refer to each other by number.
 * WriteFont drives the work: it takes a number from the writer just before an object goes out, so
 * an object is written ahead of those that refer to it, and the Type0 font comes last. The helpers
 * build the map, width and stream contents from the font's parallel lists, in which one index
 * means the same glyph in UsedAlphabet, UsedCodes, UsedAlphabetUnicode and Widths.
 */
#include "report/pdf/frxExportPDFFonts.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "platform/rtl/Streams.h"
#include "report/pdf/frxmd5.h"

namespace velmora::report {

using rtl::AnsiString;
using rtl::Integer;

namespace {

// A CMap's bfchar block holds at most 100 entries.
constexpr std::size_t kBfcharBlock = 100;

std::string decimal(Integer value) { return std::to_string(value); }

void line(rtl::TStream* out, const AnsiString& text) { PdfWriteLn(out, text); }

// The ToUnicode CMap: every glyph that stands for text of its own maps to that text. A
// glyph met only inside another glyph's cluster has none and is left out.
AnsiString toUnicodeMap(const TfrxPDFFont& font, const AnsiString& name) {
  // Gathered before any block is written, because the count in front of beginbfchar must leave out
  // the skipped glyphs.
  std::vector<AnsiString> entries;
  for (std::size_t i = 0; i < font.UsedAlphabet().size(); ++i) {
    const String& text = font.UsedAlphabetUnicode()[i];
    if (text.empty()) continue;
    // The left side is the code from UsedCodes, not the glyph id; the right side may hold several
    // characters, as for a ligature.
    entries.push_back("<" + UnicodeToHex(String(1, static_cast<char16_t>(font.UsedCodes()[i]))) + "> <" +
                      UnicodeToHex(text) + ">");
  }
  // Only the CMap's copy of the name changes: "ABCDEF+Arial,Bold" becomes "ABCDEF+Arial+Bold"
  // here, while the font objects keep the comma.
  AnsiString cmapName = name;
  std::replace(cmapName.begin(), cmapName.end(), ',', '+');
  AnsiString map =
      "/CIDInit /ProcSet findresource begin\r\n12 dict begin\r\nbegincmap\r\n/CIDSystemInfo\r\n"
      "<< /Registry (Adobe)\r\n/Ordering (UCS)\r\n/Supplement 0\r\n>> def\r\n/CMapName /" +
      cmapName + " def\r\n/CMapType 2 def\r\n1 begincodespacerange\r\n<0000> <FFFF>\r\nendcodespacerange\r\n";
  // With 250 entries the blocks count 100, 100 and 50; with no entries no block is written.
  for (std::size_t start = 0; start < entries.size(); start += kBfcharBlock) {
    const std::size_t end = std::min(entries.size(), start + kBfcharBlock);
    map += decimal(static_cast<Integer>(end - start)) + " beginbfchar\r\n";
    for (std::size_t k = start; k < end; ++k) map += entries[k] + "\r\n";
    map += "endbfchar\r\n";
  }
  map += "endcmap\r\nCMapName currentdict /CMap defineresource pop\r\nend\r\nend\r\n";
  return map;
}

AnsiString widthArray(const TfrxPDFFont& font) {
  AnsiString widths = "/W [ ";
  for (std::size_t i = 0; i < font.UsedAlphabet().size(); ++i) {
    // A width of -1 is written as 0. Code 36 with width 667 gives the item "36 [667]", a run of
    // one code.
    const Integer width = font.Widths()[i];
    widths += decimal(font.UsedCodes()[i]) + " [" + decimal(width == -1 ? 0 : width) + "] ";
  }
  return widths + "]";
}

// The glyph of every code up to the highest used, two bytes each, high byte first; codes
// below the face's glyph count are the glyph ids themselves.
std::string codeToGlyphMap(const TfrxPDFFont& font) {
  // The list of codes must not be empty, since the result of max_element is dereferenced. A
  // highest code of 5 gives 12 bytes; glyph 0x0123 for it puts 0x01 at offset 10 and 0x23 at
  // offset 11. Codes not in use keep glyph 0.
  const std::uint16_t highest = *std::max_element(font.UsedCodes().begin(), font.UsedCodes().end());
  std::string map(2 * (static_cast<std::size_t>(highest) + 1), '\0');
  for (std::size_t i = 0; i < font.UsedCodes().size(); ++i) {
    const std::size_t at = 2 * static_cast<std::size_t>(font.UsedCodes()[i]);
    map[at] = static_cast<char>(font.UsedAlphabet()[i] >> 8);
    map[at + 1] = static_cast<char>(font.UsedAlphabet()[i] & 0xFF);
  }
  return map;
}

// The number must come from UpdateXRef with nothing written in between, so that the recorded
// position is that of the header written here. WriteStream adds the rest, up to "endobj".
void writeStreamObject(TfrxPDFObjectWriter& writer, Integer number, const void* bytes, std::size_t size) {
  line(writer.Output(), ObjNumber(number));
  rtl::TMemoryStream data;
  if (size > 0) data.WriteBuffer(bytes, static_cast<Integer>(size));
  writer.WriteStream(data, number);
}

}  // namespace

AnsiString SubsetTag(const TfrxPDFFont& font) {
  // A sorted copy makes the tag independent of the order in which the glyphs were registered, and
  // leaves the font's parallel lists untouched.
  std::vector<std::uint16_t> glyphs = font.UsedAlphabet();
  std::sort(glyphs.begin(), glyphs.end());
  AnsiString material = font.GetFontName();
  for (const std::uint16_t glyph : glyphs) {
    material.push_back(static_cast<char>(glyph >> 8));
    material.push_back(static_cast<char>(glyph & 0xFF));
  }
  const auto digest = MD5Buffer(material.data(), material.size());
  AnsiString tag;
  // A digest byte of 200 gives 200 % 26 = 18, the letter S.
  for (int k = 0; k < 6; ++k) tag.push_back(static_cast<char>('A' + digest[k] % 26));
  return tag;
}

void WriteFont(TfrxPDFFont& font, TfrxPDFObjectWriter& writer) {
  rtl::TStream* out = writer.Output();
  font.PackTTFFont();
  const AnsiString name = SubsetTag(font) + "+" + font.GetFontName();

  // Zero means that no font file was written; it is free for this use because PDF reserves object
  // number 0.
  Integer fontFile = 0;
  if (!font.FontData().empty()) {
    fontFile = writer.UpdateXRef();
    writeStreamObject(writer, fontFile, font.FontData().data(), font.FontData().size());
  }

  if (font.TextMetric() == nullptr) font.LoadTextMetric();
  const graphics::TOutlineTextMetricA& tm = *font.TextMetric();
  const Integer descriptor = writer.UpdateXRef();
  line(out, ObjNumber(descriptor));
  line(out, "<<");
  line(out, "/Type /FontDescriptor");
  line(out, "/FontName /" + name);
  line(out, "/Flags 32");
  line(out, "/FontBBox [" + decimal(tm.otmrcFontBox.Left) + " " + decimal(tm.otmrcFontBox.Bottom) + " " +
                decimal(tm.otmrcFontBox.Right) + " " + decimal(tm.otmrcFontBox.Top) + " ]");
  line(out, "/ItalicAngle " + decimal(tm.otmItalicAngle));
  line(out, "/Ascent " + decimal(tm.otmAscent));
  line(out, "/Descent " + decimal(tm.otmDescent));
  line(out, "/Leading " + decimal(tm.otmTextMetrics.tmInternalLeading));
  line(out, "/CapHeight " + decimal(tm.otmTextMetrics.tmHeight));
  // An estimate of the stem from the weight: 400 / 65 squared is about 37.9, rounded to 38, plus
  // 50 gives 88; a weight of 700 gives 166.
  const double stem = tm.otmTextMetrics.tmWeight / 65.0;
  line(out, "/StemV " + decimal(static_cast<Integer>(std::nearbyint(stem * stem)) + 50));
  line(out, "/AvgWidth " + decimal(tm.otmTextMetrics.tmAveCharWidth));
  line(out, "/MxWidth " + decimal(tm.otmTextMetrics.tmMaxCharWidth));
  line(out, "/MissingWidth " + decimal(tm.otmTextMetrics.tmAveCharWidth));
  if (fontFile != 0) line(out, "/FontFile2 " + ObjRef(fontFile));
  line(out, ">>");
  line(out, "endobj");

  const Integer toUnicode = writer.UpdateXRef();
  const AnsiString map = toUnicodeMap(font, name);
  writeStreamObject(writer, toUnicode, map.data(), map.size());

  const Integer systemInfo = writer.UpdateXRef();
  line(out, ObjNumber(systemInfo));
  line(out, "<<");
  // The strings take the number of the object they stand in, as the encryption depends on it.
  line(out, "/Registry " + writer.LiteralString("Adobe", systemInfo) + " /Ordering " +
                writer.LiteralString("Identity", systemInfo) + " /Supplement 0");
  line(out, ">>");
  line(out, "endobj");

  Integer codeMap = 0;
  if (font.CodeToGlyphMapped()) {
    codeMap = writer.UpdateXRef();
    const std::string map = codeToGlyphMap(font);
    writeStreamObject(writer, codeMap, map.data(), map.size());
  }

  const Integer descendant = writer.UpdateXRef();
  line(out, ObjNumber(descendant));
  line(out, "<<");
  line(out, "/Type /Font");
  line(out, "/Subtype /CIDFontType2");
  line(out, "/BaseFont /" + name);
  line(out, codeMap == 0 ? AnsiString("/CIDToGIDMap /Identity") : "/CIDToGIDMap " + ObjRef(codeMap));
  line(out, "/CIDSystemInfo " + ObjRef(systemInfo));
  line(out, "/FontDescriptor " + ObjRef(descriptor));
  line(out, widthArray(font));
  line(out, ">>");
  line(out, "endobj");

  // Binds the reserved number to the current position, so it must directly precede the header. The
  // pages already refer to this number.
  writer.SetXRef(font.Reference);
  line(out, ObjNumber(font.Reference));
  line(out, "<<");
  line(out, "/Type /Font");
  line(out, "/Subtype /Type0");
  line(out, "/BaseFont /" + name);
  line(out, "/Encoding /Identity-H");
  line(out, "/DescendantFonts [" + ObjRef(descendant) + "]");
  line(out, "/ToUnicode " + ObjRef(toUnicode));
  line(out, ">>");
  line(out, "endobj");
}

}  // namespace velmora::report
