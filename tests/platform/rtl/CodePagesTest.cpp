#include "platform/rtl/CodePages.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/rtl/Strings.h"
#include "tests/support/Process.h"

namespace velmora::rtl {
namespace {

// Restores the process code page whatever a test sets.
class CodePages : public ::testing::Test {
 protected:
  void TearDown() override { SetACP(CP_UTF8); }
};

// One byte through iconv; nothing when iconv has no character for it.
std::optional<char16_t> iconvDecodeByte(const std::string& page, unsigned char byte) {
  iconv_t cd = iconv_open("UTF-16LE", page.c_str());
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1)) << page;
  char input = static_cast<char>(byte);
  char output[8];
  char* in = &input;
  char* out = output;
  std::size_t inLeft = 1, outLeft = sizeof output;
  const std::size_t rc = iconv(cd, &in, &inLeft, &out, &outLeft);
  iconv(cd, nullptr, nullptr, &out, &outLeft);
  iconv_close(cd);
  if (rc == static_cast<std::size_t>(-1) || out - output != 2) return std::nullopt;
  return static_cast<char16_t>(static_cast<unsigned char>(output[0]) | static_cast<unsigned char>(output[1]) << 8);
}

TEST_F(CodePages, SingleBytePagesAgreeWithIconvForEveryByte) {
  for (Cardinal page : {874u, 1250u, 1251u, 1252u, 1253u, 1254u, 1255u, 1256u, 1257u, 1258u}) {
    for (int byte = 0; byte < 256; ++byte) {
      const char source = static_cast<char>(byte);
      Char unit = 0;
      ASSERT_EQ(MultiByteToWideChar(page, 0, &source, 1, &unit, 1), 1) << page << " " << byte;
      const auto expected = iconvDecodeByte("CP" + std::to_string(page), static_cast<unsigned char>(byte));
      if (expected) {
        EXPECT_EQ(unit, *expected) << page << " byte " << byte;
      } else {
        EXPECT_EQ(unit, byte >= 0x80 && byte <= 0x9F ? Char(byte) : Char(0xFFFD)) << page << " byte " << byte;
      }
      if (unit == 0xFFFD) continue;
      char back = 0;
      bool usedDefault = true;
      ASSERT_EQ(WideCharToMultiByte(page, 0, &unit, 1, &back, 1, nullptr, &usedDefault), 1);
      EXPECT_EQ(back, source) << page << " byte " << byte;
      EXPECT_FALSE(usedDefault);
    }
  }
}

// python3's codecs name the platform's characters: every single byte of each page, and
// Johab's pairs led by 84 (the filler range), decode as they do there. A byte the codec
// refuses is a lead byte cut off or undefined: U+FFFD here, or the C1 control of its value
// (the single-byte tables keep 80..9F round-tripping).
TEST_F(CodePages, PagesAgreeWithTheCodecsOfPython) {
  const std::pair<Cardinal, const char*> pages[] = {
      {874, "cp874"},   {1250, "cp1250"}, {1251, "cp1251"}, {1252, "cp1252"},      {1253, "cp1253"},
      {1254, "cp1254"}, {1255, "cp1255"}, {1256, "cp1256"}, {1257, "cp1257"},      {1258, "cp1258"},
      {720, "cp720"},   {932, "cp932"},   {949, "cp949"},   {10000, "mac_roman"}, {1361, "johab"},
      {936, "cp936"},   {950, "cp950"},
  };
  std::string script = "import sys\n";
  script += "def show(page, codec, data):\n"
            "    try: text = data.decode(codec)\n"
            "    except UnicodeDecodeError: text = None\n"
            "    units = '-' if text is None else ','.join('%x' % ord(c) for c in text)\n"
            "    back = '-' if text is None else text.encode(codec).hex()\n"
            "    print(page, data.hex(), units, back)\n";
  for (const auto& [page, codec] : pages) {
    script += "for b in range(256): show(" + std::to_string(page) + ", '" + codec + "', bytes([b]))\n";
  }
  script += "for b in range(256): show(1361, 'johab', bytes([0x84, b]))\n";
  const auto python = velmora::testing::RunPython(script);
  ASSERT_EQ(python.exitCode, 0) << python.output;
  std::istringstream lines(python.output);
  Cardinal page = 0;
  std::string hex, units, backHex;
  int compared = 0;
  const auto fromHex = [](const std::string& text) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
      bytes.push_back(static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return bytes;
  };
  while (lines >> page >> hex >> units >> backHex) {
    const std::string bytes = fromHex(hex);
    String expected;
    if (units != "-") {
      std::istringstream each(units);
      std::string unit;
      while (std::getline(each, unit, ',')) expected.push_back(static_cast<Char>(std::stoi(unit, nullptr, 16)));
    }
    const String decoded = AnsiToString(bytes, page);
    ++compared;
    // The platform's 936 reads 80 as the euro sign, for which python3's codec has no byte.
    if (page == 936 && hex == "80") {
      EXPECT_EQ(decoded, u"\u20AC");
      continue;
    }
    if (units == "-") {
      const unsigned char first = static_cast<unsigned char>(bytes[0]);
      const bool control = bytes.size() == 1 && first >= 0x80 && first <= 0x9F && decoded == String(1, Char(first));
      EXPECT_TRUE(control || decoded.find(Char(0xFFFD)) != String::npos) << page << " " << hex;
      continue;
    }
    EXPECT_EQ(decoded, expected) << page << " " << hex;
    // Written back as the codec writes it (Johab's filler pairs have other bytes of their own).
    bool usedDefault = true;
    EXPECT_EQ(StringToAnsi(decoded, page, &usedDefault), fromHex(backHex)) << page << " " << hex;
    EXPECT_FALSE(usedDefault) << page << " " << hex;
  }
  EXPECT_EQ(compared, 18 * 256);
  // The won sign is no single Johab byte.
  bool usedDefault = false;
  EXPECT_EQ(StringToAnsi(u"\u20A9", 1361, &usedDefault), "?");
  EXPECT_TRUE(usedDefault);
}

// A pair that does not convert stands for itself alone: the text after it is all there,
// also after 949's A2 E8, which the platform's converter swallows without a character.
TEST_F(CodePages, AnUndefinedPairKeepsTheTextAfterIt) {
  const struct {
    Cardinal page;
    const char* bytes;
  } cases[] = {{949, "A\xA2\xE8yz"}, {949, "A\xA2\xE8\xA2\xE8yz"}, {949, "A\xA2\xE8\xFFyz"}, {949, "A\xA2\xE8"},
               {949, "A\xA2\x80yz"}};
  for (const auto& c : cases) {
    const String decoded = AnsiToString(c.bytes, c.page);
    SCOPED_TRACE(::testing::Message() << c.page << " " << StringToUTF8(decoded));
    EXPECT_EQ(decoded.substr(0, 2), u"A\uFFFD");
    const std::string_view bytes = c.bytes;
    if (bytes.ends_with("yz")) EXPECT_TRUE(decoded.ends_with(u"\uFFFDyz"));
    else EXPECT_EQ(decoded, u"A\uFFFD");
  }
}

// Every pair of the Chinese pages 936 and 950 (lead 81..FE, trail 40..FF) reads and writes
// as python3's codecs do; 950's ETEN kana, Cyrillic and circled numbers at C6A1..C7FC among
// them. The pairs of one lead byte go through in one call, each followed by a line feed,
// which no pair takes as its trail byte; a pair the codec refuses reads with U+FFFD.
TEST_F(CodePages, ChinesePairsAgreeWithTheCodecsOfPython) {
  const auto python = velmora::testing::RunPython(
      "for page, codec in ((936, 'cp936'), (950, 'cp950')):\n"
      "    for lead in range(0x81, 0xFF):\n"
      "        for trail in range(0x40, 0x100):\n"
      "            data = bytes([lead, trail])\n"
      "            try: text = data.decode(codec)\n"
      "            except UnicodeDecodeError: text = None\n"
      "            units = '-' if text is None else ','.join('%x' % ord(c) for c in text)\n"
      "            back = '-' if text is None else text.encode(codec).hex()\n"
      "            print(page, lead, trail, units, back)\n");
  ASSERT_EQ(python.exitCode, 0) << python.output;
  struct Pair {
    int trail;
    std::optional<String> text;
    std::string back;
  };
  std::map<std::pair<Cardinal, int>, std::vector<Pair>> rows;
  std::istringstream lines(python.output);
  Cardinal page = 0;
  int lead = 0, trail = 0;
  std::string units, backHex;
  while (lines >> page >> lead >> trail >> units >> backHex) {
    Pair pair{trail, std::nullopt, {}};
    if (units != "-") {
      String text;
      std::istringstream each(units);
      std::string unit;
      while (std::getline(each, unit, ',')) text.push_back(static_cast<Char>(std::stoi(unit, nullptr, 16)));
      pair.text = text;
      for (std::size_t i = 0; i + 1 < backHex.size(); i += 2)
        pair.back.push_back(static_cast<char>(std::stoi(backHex.substr(i, 2), nullptr, 16)));
    }
    rows[{page, lead}].push_back(std::move(pair));
  }
  ASSERT_EQ(rows.size(), 2u * 0x7E);
  for (const auto& [key, pairs] : rows) {
    const auto [rowPage, rowLead] = key;
    SCOPED_TRACE(::testing::Message() << rowPage << " lead " << std::hex << rowLead);
    ASSERT_EQ(pairs.size(), 0xC0u);
    std::string bytes;
    for (const Pair& pair : pairs) bytes += {static_cast<char>(rowLead), static_cast<char>(pair.trail), '\n'};
    const String decoded = AnsiToString(bytes, rowPage);
    std::vector<String> pieces;
    std::size_t from = 0;
    for (std::size_t at; (at = decoded.find(u'\n', from)) != String::npos; from = at + 1)
      pieces.push_back(decoded.substr(from, at - from));
    ASSERT_EQ(pieces.size(), pairs.size());
    String accepted;
    std::string writtenBack;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
      if (!pairs[i].text) {
        EXPECT_NE(pieces[i].find(Char(0xFFFD)), String::npos) << "trail " << std::hex << pairs[i].trail;
        continue;
      }
      EXPECT_EQ(pieces[i], *pairs[i].text) << "trail " << std::hex << pairs[i].trail;
      accepted += *pairs[i].text + u"\n";
      writtenBack += pairs[i].back + "\n";
    }
    bool usedDefault = true;
    EXPECT_EQ(StringToAnsi(accepted, rowPage, &usedDefault), writtenBack);
    EXPECT_FALSE(usedDefault);
  }
}

// Every character of the Basic Multilingual Plane is written to code page 950 as python3's
// codec writes it, "?" where it has no bytes; among them the characters it writes as the
// bytes of a near one (U+00A2 as A246, which reads back as U+FFE0). The characters of one
// row go through in one call, each followed by a line feed, which is no trail byte.
TEST_F(CodePages, Big5WritesEveryCharacterAsTheCodecOfPython) {
  const auto python = velmora::testing::RunPython(
      "for row in range(256):\n"
      "    units = [u for u in range(row * 256, row * 256 + 256) if u != 10 and not 0xD800 <= u < 0xE000]\n"
      "    if units: print(row, ''.join(chr(u) + '\\n' for u in units).encode('cp950', 'replace').hex())\n");
  ASSERT_EQ(python.exitCode, 0) << python.output;
  const auto split = [](const std::string& bytes) {
    std::vector<std::string> pieces;
    std::size_t from = 0;
    for (std::size_t at; (at = bytes.find('\n', from)) != std::string::npos; from = at + 1)
      pieces.push_back(bytes.substr(from, at - from));
    return pieces;
  };
  std::istringstream lines(python.output);
  int row = 0, rows = 0;
  std::string hex;
  while (lines >> row >> hex) {
    ++rows;
    String text;
    std::vector<int> units;
    for (int unit = row * 256; unit < row * 256 + 256; ++unit) {
      if (unit == '\n' || (unit >= 0xD800 && unit < 0xE000)) continue;
      units.push_back(unit);
      text += {static_cast<Char>(unit), u'\n'};
    }
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
      bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    const std::vector<std::string> expected = split(bytes);
    const std::vector<std::string> written = split(StringToAnsi(text, 950));
    ASSERT_EQ(expected.size(), units.size()) << "row " << row;
    ASSERT_EQ(written.size(), units.size()) << "row " << row;
    for (std::size_t i = 0; i < units.size(); ++i) {
      // The platform reads byte 80 as U+0080 and writes it back; the codec has neither.
      if (units[i] == 0x80) {
        EXPECT_EQ(written[i], "\x80");
        continue;
      }
      EXPECT_EQ(written[i], expected[i]) << "unit " << std::hex << units[i];
    }
  }
  EXPECT_EQ(rows, 256 - 8);
  // What the codec writes as another character's bytes still reads as that one.
  EXPECT_EQ(AnsiToString("\xA2\x46\xA1\x45", 950), u"\uFFE0\u2027");
}

TEST_F(CodePages, Utf8AndUtf16RoundTripACorpusWithSurrogates) {
  const String corpus[] = {
      u"",
      u"plain ASCII",
      u"Ciorb\u0103 de burt\u0103, pl\u0103cint\u0103 \u0219i \u021Buic\u0103",
      u"\u65E5\u672C\u8A9E \uD55C\uAD6D\uC5B4 \u0395\u03BB\u03BB\u03B7\u03BD\u03B9\u03BA\u03AC",
      u"\U0001F600\U0001F355\U00010000\U0010FFFF",
      u"a\U0001D11Eb\uFFFF\u0080\u07FF\u0800",
  };
  for (Cardinal page : {CP_UTF8, CP_ACP}) {
    for (const String& text : corpus) {
      const AnsiString bytes = StringToAnsi(text, page);
      EXPECT_EQ(bytes, StringToUTF8(text));
      EXPECT_EQ(AnsiToString(bytes, page), text);
    }
  }
  // Lone surrogates cannot travel in UTF-8: they become U+FFFD and are not a default char.
  const String lone = String(u"x") + Char(0xD83D) + u"y";
  bool usedDefault = true;
  EXPECT_EQ(StringToAnsi(lone, CP_UTF8, &usedDefault), "x\xEF\xBF\xBDy");
  EXPECT_FALSE(usedDefault);
  EXPECT_EQ(AnsiToString("a\xC3", CP_UTF8), u"a\uFFFD");
}

TEST_F(CodePages, AnsiPageIsUtf8UntilSetAndThenFollowsTheSetting) {
  EXPECT_EQ(GetACP(), CP_UTF8);
  EXPECT_EQ(GetOEMCP(), CP_UTF8);
  EXPECT_EQ(StringToAnsi(u"\u0103"), "\xC4\x83");
  SetACP(1250);
  EXPECT_EQ(GetACP(), 1250u);
  EXPECT_EQ(GetOEMCP(), 852u);
  EXPECT_EQ(StringToAnsi(u"\u0103"), "\xE3");
  EXPECT_EQ(AnsiToString("\xE3\xE2\xEE"), u"\u0103\u00E2\u00EE");
  EXPECT_THROW(SetACP(1234567), EEncodingError);
  EXPECT_EQ(GetACP(), 1250u);
}

TEST_F(CodePages, CharactersOutsideThePageAreReportedThroughTheDefaultFlag) {
  SetACP(1250);
  struct Case {
    String text;
    const char* defaultChar;
    AnsiString bytes;
    bool usedDefault;
  };
  const Case cases[] = {
      {u"Gat\u0103", nullptr, "Gat\xE3", false},
      {u"\u0219i \u021B", nullptr, "?i ?", true},          // ș and ț are not in 1250
      {u"\u0219", "*", "*", true},
      {u"\U0001F600!", nullptr, "?!", true},             // a pair counts as one character
      {String(1, Char(0xDC00)), nullptr, "?", true},     // a lone low surrogate
  };
  for (const auto& c : cases) {
    char buffer[16];
    bool usedDefault = !c.usedDefault;
    const int written = WideCharToMultiByte(CP_ACP, 0, c.text.data(), static_cast<int>(c.text.size()), buffer,
                                            sizeof buffer, c.defaultChar, &usedDefault);
    EXPECT_EQ(AnsiString(buffer, written), c.bytes) << StringToUTF8(c.text);
    EXPECT_EQ(usedDefault, c.usedDefault) << StringToUTF8(c.text);
  }
}

TEST_F(CodePages, BufferCallsFollowTheSizeProtocol) {
  const char source[] = "\xC8\x99" "ab";
  // Size query, then the -1 form counting the terminator.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, source, 4, nullptr, 0), 3);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, source, -1, nullptr, 0), 4);
  Char wide[4] = {1, 1, 1, 1};
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, source, -1, wide, 4), 4);
  EXPECT_EQ(String(wide, 4), String(u"\u0219ab\0", 4));
  // Failures return 0 and write nothing past the buffer.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, source, 4, wide, 2), 0);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 8, source, 4, wide, 4), 0);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, source, 0, wide, 4), 0);
  EXPECT_EQ(MultiByteToWideChar(1234567, 0, source, 4, wide, 4), 0);
  char narrow[2];
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u0219a", 2, nullptr, 0, nullptr, nullptr), 3);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u0219a", 2, narrow, 2, nullptr, nullptr), 0);
  EXPECT_FALSE(IsValidCodePage(1234567));
  EXPECT_THROW(AnsiToString("x", 1234567), EEncodingError);
}

TEST_F(CodePages, DoubleBytePagesConvertThroughIconv) {
  struct Case {
    Cardinal page;
    String text;
    AnsiString bytes;
  };
  const Case cases[] = {
      {932, u"\u65E5\u672C\u8A9Ea", "\x93\xFA\x96\x7B\x8C\xEA" "a"},
      {936, u"\u4E2D\u6587", "\xD6\xD0\xCE\xC4"},
      {949, u"\uD55C\uAD6D", "\xC7\xD1\xB1\xB9"},
      {950, u"\u4E2D\u6587", "\xA4\xA4\xA4\xE5"},
  };
  for (const auto& c : cases) {
    bool usedDefault = true;
    EXPECT_EQ(StringToAnsi(c.text, c.page, &usedDefault), c.bytes) << c.page;
    EXPECT_FALSE(usedDefault);
    EXPECT_EQ(AnsiToString(c.bytes, c.page), c.text) << c.page;
  }
  bool usedDefault = false;
  EXPECT_EQ(StringToAnsi(u"a\u0219b", 932, &usedDefault), "a?b");
  EXPECT_TRUE(usedDefault);
  // A lead byte cut off at the end does not decode.
  EXPECT_EQ(AnsiToString("a\x93", 932), u"a\uFFFD");
}

TEST_F(CodePages, LeadBytesAndFarEastFollowThePage) {
  struct Case {
    Cardinal page;
    Byte value;
    bool lead;
  };
  const Case cases[] = {
      {932, 0x81, true}, {932, 0x9F, true}, {932, 0xA0, false}, {932, 0xE0, true}, {932, 0xFD, false},
      {936, 0x80, false}, {936, 0x81, true}, {936, 0xFE, true}, {936, 0xFF, false},
      {949, 0xB0, true}, {950, 0xA4, true}, {1250, 0x81, false}, {CP_UTF8, 0xC3, false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsDBCSLeadByteEx(c.page, c.value), c.lead) << c.page << " " << int(c.value);
  EXPECT_FALSE(SysLocale().FarEast);
  EXPECT_FALSE(IsDBCSLeadByte(0x93));
  SetACP(932);
  EXPECT_TRUE(SysLocale().FarEast);
  EXPECT_TRUE(IsDBCSLeadByte(0x93));
}

TEST_F(CodePages, CharsetsTranslateToCodePages) {
  SetACP(1250);
  struct Case {
    Cardinal charset;
    Cardinal page;
  };
  const Case cases[] = {{0, 1250},   {1, 1250},   {2, 42},     {77, CP_MACCP}, {128, 932},  {129, 949},
                        {134, 936},  {136, 950},  {161, 1253}, {162, 1254},    {177, 1255}, {178, 1256},
                        {186, 1257}, {204, 1251}, {222, 874},  {238, 1250},    {255, CP_OEMCP}};
  for (const auto& c : cases) {
    Cardinal page = 0;
    EXPECT_TRUE(TranslateCharsetInfo(c.charset, page)) << c.charset;
    EXPECT_EQ(page, c.page) << c.charset;
  }
  Cardinal page = 7;
  EXPECT_FALSE(TranslateCharsetInfo(99, page));
  // The aliases convert through the pages they stand for.
  EXPECT_EQ(AnsiToString("\x8E", CP_MACCP), u"\u00E9");
  EXPECT_EQ(AnsiToString("\x82", CP_OEMCP), u"\u00E9");
  // A symbol font's page hands its bytes through; its glyphs are also reached at U+F0xx.
  TranslateCharsetInfo(2, page);
  EXPECT_EQ(AnsiToString("A [1+1] \xB7\xFF", page), u"A [1+1] \u00B7\u00FF");
  bool usedDefault = true;
  EXPECT_EQ(StringToAnsi(u"A\u00B7\uF0FF", page, &usedDefault), "A\xB7\xFF");
  EXPECT_FALSE(usedDefault);
  EXPECT_EQ(StringToAnsi(u"\u20AC", page, &usedDefault), "?");
  EXPECT_TRUE(usedDefault);
}

TEST_F(CodePages, ByteOrderMarksAreRecognised) {
  struct Case {
    std::string bytes;
    TBomKind kind;
  };
  const Case cases[] = {
      {"\xEF\xBB\xBFx", TBomKind::UTF8}, {"\xFF\xFEx\0", TBomKind::UTF16LE}, {"\xFE\xFF\0x", TBomKind::UTF16BE},
      {"\xEF\xBB", TBomKind::None},      {"plain", TBomKind::None},         {"", TBomKind::None},
  };
  for (const auto& c : cases) EXPECT_EQ(DetectBom(c.bytes), c.kind) << c.bytes;
  EXPECT_EQ(BomBytes(TBomKind::UTF8), "\xEF\xBB\xBF");
  EXPECT_EQ(BomBytes(TBomKind::None), "");
}

}  // namespace
}  // namespace velmora::rtl
