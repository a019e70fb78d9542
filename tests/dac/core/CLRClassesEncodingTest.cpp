/*
 * Checks the text encodings against hand-worked byte sequences and against iconv as an independent
 * reference. Helpers turn strings into byte arrays and UTF-16 units into little-endian bytes, so
 * that results from both sides can be compared directly. The tests go from object identity and
 * size limits through writes into part of a buffer to whole code pages, Unicode text and malformed
 * input. The process code page is shared state: tests that depend on it set it through a scope
 * object, which puts the old page back before the next test runs.
 */
#include <gtest/gtest.h>
#include <iconv.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "dac/core/CLRClasses.h"
#include "dac/core/CRFunctions.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Strings.h"

using namespace velmora::dac;
using velmora::rtl::EOSError;
using velmora::rtl::Exception;
using velmora::rtl::S;

namespace {

// iconv's conversion of a whole buffer; false when it refuses any of it.
bool iconvConvert(const char* to, const char* from, const std::string& input, std::string& output) {
  // iconv_open takes the target encoding first and the source second, the same order as this
  // helper's parameters.
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  std::string in = input;
  // Four output bytes per input byte cover the conversions used here, so a failure means refused
  // input and not a full buffer. The extra 16 keep the buffer non-empty for empty input.
  output.assign(in.size() * 4 + 16, '\0');
  char* inPtr = in.data();
  std::size_t inLeft = in.size();
  char* outPtr = output.data();
  std::size_t outLeft = output.size();
  const std::size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
  iconv_close(cd);
  // The descriptor is already closed here, so neither result leaks it. An incomplete sequence at
  // the end of the input also counts as a refusal.
  if (rc == static_cast<std::size_t>(-1)) return false;
  // iconv lowered outLeft by what it wrote. For the three bytes of U+20AC the buffer holds 28, 26
  // stay free, and the result is cut to 2.
  output.resize(output.size() - outLeft);
  return true;
}

TBytes bytesOf(const std::string& s) { return TBytes(s.begin(), s.end()); }
std::string textOf(const TBytes& b) { return std::string(b.begin(), b.end()); }

// Writes the low byte first whatever the host's byte order: 0x20AC becomes AC 20. A surrogate pair
// is simply two units in turn.
std::string utf16le(const String& s) {
  std::string out;
  for (Char c : s) {
    out.push_back(static_cast<char>(c & 0xFF));
    out.push_back(static_cast<char>(c >> 8));
  }
  return out;
}

class ACPScope {
 public:
  // The old page is read in the initializer, before the body replaces it. The destructor restores
  // it even when a failed ASSERT leaves the test early.
  explicit ACPScope(Cardinal page) : saved_(velmora::rtl::GetACP()) { velmora::rtl::SetACP(page); }
  ~ACPScope() { velmora::rtl::SetACP(saved_); }

 private:
  Cardinal saved_;
};

TEST(EncodingTest, SingletonsAndRegistry) {
  EXPECT_EQ(Encoding::ASCII(), Encoding::ANSI());
  EXPECT_EQ(Encoding::Default(), Encoding::ANSI());
  EXPECT_EQ(Encoding::GetEncoding(65001), Encoding::UTF8());
  EXPECT_EQ(Encoding::GetEncoding(1200), Encoding::Unicode());
  EXPECT_EQ(Encoding::GetEncoding(1201), Encoding::BigEndianUnicode());
  {
    // While 1250 is the process page, asking for it by number gives the ANSI object itself, not a
    // separate page encoding.
    ACPScope acp(1250);
    EXPECT_EQ(Encoding::GetEncoding(1250), Encoding::ANSI());
  }
  Encoding* cyrillic = Encoding::GetEncoding(1251);
  EXPECT_NE(cyrillic, Encoding::ANSI());
  EXPECT_EQ(Encoding::GetEncoding(1251), cyrillic);

  // First requests from several threads still give one encoding per page.
  std::vector<Encoding*> seen(8);
  std::vector<std::thread> threads;
  // Each thread writes only its own element of a vector that is already at full size, so no lock
  // is needed; the joins come before the reads.
  for (std::size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&seen, i] { seen[i] = Encoding::GetEncoding(1257); });
  for (auto& t : threads) t.join();
  for (Encoding* e : seen) EXPECT_EQ(e, seen[0]);
}

TEST(EncodingTest, SizesAndExamples) {
  // Three bytes per UTF-16 unit is enough: a surrogate pair takes four bytes, but it counts as two
  // units.
  EXPECT_EQ(Encoding::UTF8()->GetMaxByteCount(10), 30);
  EXPECT_EQ(Encoding::Unicode()->GetMaxCharCount(7), 3);
  // The odd fifth byte is half a unit and is dropped.
  EXPECT_EQ(Encoding::Unicode()->GetWideString(TBytes{0x41, 0, 0x42, 0, 0x43}), u"AB");
  EXPECT_EQ(Encoding::BigEndianUnicode()->GetBytes(WideString(u"AB")), (TBytes{0, 0x41, 0, 0x42}));
  // Every unit decodes, an embedded U+0000 included.
  EXPECT_EQ(Encoding::BigEndianUnicode()->GetWideString(TBytes{0, 0x41, 0, 0, 0, 0x42}), String(u"A\0B", 3));
  EXPECT_EQ(Encoding::BigEndianUnicode()->GetString(TBytes{0xD8, 0x3D, 0xDE, 0x00, 0x00}), u"\U0001F600");

  // The same encoding on both sides copies, valid or not.
  const TBytes junk{0xFF, 0xFE, 0x80, 0x41};
  // The range is a zero-based start and a length: from index 1, two bytes.
  EXPECT_EQ(Encoding::Convert(Encoding::UTF8(), Encoding::UTF8(), junk, 1, 2), (TBytes{0xFE, 0x80}));
  EXPECT_EQ(Encoding::Convert(Encoding::UTF8(), Encoding::Unicode(), bytesOf("a\xE2\x82\xAC")),
            (TBytes{0x61, 0, 0xAC, 0x20}));
  EXPECT_EQ(Encoding::Convert(Encoding::BigEndianUnicode(), Encoding::GetEncoding(1250), TBytes{0x01, 0x61}),
            (TBytes{0x9A}));
}

TEST(EncodingTest, RangedWrites) {
  TBytes out(6, 0xEE);
  // Positions in the string count from 1, indexes into the byte array from 0. Two characters from
  // position 2 are "yz", written at byte 1; the 0xEE on either side shows that nothing outside the
  // range is touched.
  EXPECT_EQ(Encoding::Unicode()->GetBytes(WideString(u"xyz"), 2, 2, out, 1), 4);
  EXPECT_EQ(out, (TBytes{0xEE, 'y', 0, 'z', 0, 0xEE}));
  TBytes be(4, 0);
  EXPECT_EQ(Encoding::BigEndianUnicode()->GetBytes(WideString(u"\u20AC"), 1, 1, be, 2), 2);
  EXPECT_EQ(be, (TBytes{0, 0, 0x20, 0xAC}));

  TBytes utf8(5, 0);
  EXPECT_EQ(Encoding::UTF8()->GetBytes(WideString(u"a\u20AC"), 1, 2, utf8, 1), 4);
  EXPECT_EQ(utf8, (TBytes{0, 'a', 0xE2, 0x82, 0xAC}));
  // Caught by hand because EXPECT_THROW would also accept a derived class; here the exact class
  // name and message matter.
  try {
    Encoding::UTF8()->GetBytes(WideString(u"a"), 1, 1, utf8, 5);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.ClassName(), u"Exception");
    EXPECT_EQ(e.Message(), u"Invalid buffer length");
  }
  // Two euro signs need six bytes and the buffer has five. The size must be checked before the
  // first byte is written, or the next expectation fails.
  EXPECT_THROW(Encoding::UTF8()->GetBytes(WideString(u"\u20AC\u20AC"), 1, 2, utf8, 0), Exception);
  EXPECT_EQ(utf8, (TBytes{0, 'a', 0xE2, 0x82, 0xAC}));  // nothing written
  EXPECT_EQ(Encoding::UTF8()->GetBytes(AnsiString("abc"), 1, 0, utf8, 0), 0);

  TBytes ansi(3, 0);
  EXPECT_EQ(Encoding::ANSI()->GetBytes(AnsiString("hello"), 2, 3, ansi, 0), 3);
  EXPECT_EQ(textOf(ansi), "ell");
  EXPECT_EQ(Encoding::ANSI()->GetAnsiString(bytesOf("hello"), 1, 3), "ell");

  // A page conversion that has no room fails with the system error.
  TBytes tight(1, 0);
  EXPECT_THROW(Encoding::GetEncoding(1250)->GetBytes(WideString(u"ab"), 1, 2, tight, 0), EOSError);
  EXPECT_THROW(Encoding::GetEncoding(1250)->GetBytes(WideString(u"ab"), 1, 2, tight, 1), EOSError);
  // A count of zero succeeds even at the very end of the buffer.
  EXPECT_EQ(Encoding::GetEncoding(1250)->GetBytes(WideString(u"ab"), 1, 0, tight, 1), 0);
  EXPECT_THROW(Encoding::GetEncoding(4242)->GetBytes(WideString(u"ab")), EOSError);
}

TEST(EncodingTest, ANSIFollowsTheProcessCodePage) {
  {
    ACPScope acp(1250);
    EXPECT_EQ(Encoding::ANSI()->GetWideString(TBytes{0x8A, 0x41}), u"\u0160A");
    // U+0219 has no place in page 1250 and becomes a question mark.
    EXPECT_EQ(Encoding::ANSI()->GetBytes(WideString(u"\u0160\u0219")), (TBytes{0x8A, '?'}));
    // The narrow string is read through the process page first: 8A is U+0160 in 1250, which is C5
    // A0 in UTF-8.
    EXPECT_EQ(Encoding::UTF8()->GetBytes(AnsiString("\x8A")), bytesOf("\xC5\xA0"));
    EXPECT_EQ(AnsiToUtf8("\x8A"), "\xC5\xA0");
    EXPECT_EQ(Utf8ToAnsi("\xC5\xA0"), "\x8A");
    EXPECT_EQ(Encoding::Unicode()->GetBytes(AnsiString("\x8A")), (TBytes{0x60, 0x01}));
    EXPECT_EQ(Encoding::ANSI()->GetMaxByteCount(4), 4);
  }
  ACPScope acp(65001);
  // With a UTF-8 ANSI page a character may take three bytes.
  EXPECT_EQ(Encoding::ANSI()->GetMaxByteCount(4), 12);
  TBytes out(Encoding::ANSI()->GetMaxByteCount(2), 0);
  EXPECT_EQ(Encoding::ANSI()->GetBytes(WideString(u"\u20ACx"), 1, 2, out, 0), 4);
}

TEST(EncodingTest, SingleBytePagesAgreeWithIconv) {
  const struct {
    Cardinal page;
    const char* iconvName;
  } pages[] = {{1250, "CP1250"}, {1252, "CP1252"}};
  for (const auto& page : pages) {
    // Looked up before the page is switched: afterwards the same call would return the ANSI
    // object, and the comparisons below would test it against itself.
    Encoding* byPage = Encoding::GetEncoding(page.page);
    ACPScope acp(page.page);
    for (int b = 0; b < 256; ++b) {
      const std::string byte(1, static_cast<char>(b));
      std::string utf16;
      const String fromPage = byPage->GetWideString(bytesOf(byte));
      EXPECT_EQ(Encoding::ANSI()->GetWideString(bytesOf(byte)), fromPage) << page.page << " byte " << b;
      // iconv's refusal marks a byte as undefined, such as 0x81 in page 1252, which must then
      // decode to U+0081. Such bytes skip the round trip, as iconv offers nothing to compare with.
      if (!iconvConvert("UTF-16LE", page.iconvName, byte, utf16)) {
        // Bytes the page leaves undefined come through as the C1 control of the same value.
        EXPECT_EQ(fromPage, String(1, static_cast<Char>(b))) << page.page << " byte " << b;
        continue;
      }
      EXPECT_EQ(utf16le(fromPage), utf16) << page.page << " byte " << b;
      std::string back;
      ASSERT_TRUE(iconvConvert(page.iconvName, "UTF-16LE", utf16le(fromPage), back));
      EXPECT_EQ(textOf(byPage->GetBytes(fromPage)), back) << page.page << " byte " << b;
      EXPECT_EQ(textOf(Encoding::ANSI()->GetBytes(fromPage)), back) << page.page << " byte " << b;
    }
  }
}

TEST(EncodingTest, UnicodeCorpusAgreesWithIconv) {
  // Some literals are split because a hex escape would otherwise swallow a following letter such
  // as "a". The last entry gives its length, 13, so that the text does not end at the embedded
  // zero.
  const std::string corpus[] = {
      "",
      "plain ASCII, SELECT * FROM t;",
      "Ciorb\xC4\x83 de burt\xC4\x83, \xC8\x99nitel, \xC8\x9B""ap\xC4\x83",
      "\xE2\x82\xAC 12,50 \xE2\x80\x94 \xE2\x80\x9Equoted\xE2\x80\x9D",
      "\xF0\x9F\x8D\xB2\xF0\x9F\x98\x80 pairs \xF0\x90\x80\x80 and \xF4\x8F\xBF\xBF",
      "\xE4\xB8\xAD\xE6\x96\x87 \xD0\xBA\xD0\xB8\xD1\x80\xD0\xB8\xD0\xBB\xD0\xBB\xD0\xB8\xD1\x86\xD0\xB0",
      "\xEF\xBB\xBF" "BOM kept as a character",
      std::string("embedded\0zero", 13),
  };
  for (const std::string& utf8 : corpus) {
    std::string le, be;
    // Naming the byte order keeps iconv from adding a byte order mark of its own, which would
    // upset the comparisons.
    ASSERT_TRUE(iconvConvert("UTF-16LE", "UTF-8", utf8, le));
    ASSERT_TRUE(iconvConvert("UTF-16BE", "UTF-8", utf8, be));
    const String wide = Encoding::UTF8()->GetWideString(bytesOf(utf8));
    EXPECT_EQ(utf16le(wide), le) << utf8;
    EXPECT_EQ(textOf(Encoding::Unicode()->GetBytes(wide)), le) << utf8;
    EXPECT_EQ(textOf(Encoding::BigEndianUnicode()->GetBytes(wide)), be) << utf8;
    EXPECT_EQ(Encoding::Unicode()->GetWideString(bytesOf(le)), wide) << utf8;
    EXPECT_EQ(Encoding::BigEndianUnicode()->GetWideString(bytesOf(be)), wide) << utf8;
    std::string back;
    ASSERT_TRUE(iconvConvert("UTF-8", "UTF-16LE", le, back));
    EXPECT_EQ(textOf(Encoding::UTF8()->GetBytes(wide)), back) << utf8;
  }
}

TEST(EncodingTest, InvalidSequencesAreReplacedNotRaised) {
  struct Case {
    std::string utf8;
    String expected;
  };
  // The number of replacements matters as well as their presence. C0 can never start a sequence,
  // so C0 AF gives two, while the three bytes of the surrogate and the four beyond the range give
  // one each. After a broken lead the next character survives, as the "(" shows.
  const Case cases[] = {
      {"a\xFF" "b", u"a\uFFFDb"},
      {"\xC3", u"\uFFFD"},                        // cut short at the end
      {"\xC3(", u"\uFFFD("},                      // lead without its continuation
      {"\x80" "x", u"\uFFFDx"},                   // stray continuation
      {"\xC0\xAF", u"\uFFFD\uFFFD"},              // overlong slash
      {"\xED\xA0\x80", u"\uFFFD"},                // an encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD"},         // beyond U+10FFFF
  };
  for (const auto& c : cases) {
    std::string refused;
    // Confirms through iconv that the input really is malformed, so that a mistyped case cannot
    // pass as a valid one.
    EXPECT_FALSE(iconvConvert("UTF-16LE", "UTF-8", c.utf8, refused)) << "iconv accepts it";
    EXPECT_EQ(Encoding::UTF8()->GetWideString(bytesOf(c.utf8)), c.expected);
  }
  // Unpaired surrogates in UTF-16 become U+FFFD in UTF-8.
  const String lone = String(u"x") + Char(0xDC00) + u"y" + Char(0xD800);
  // DC00 is a low half with no high half before it, and D800 a high half at the end of the text;
  // each gives EF BF BD, and the letters around them stay.
  EXPECT_EQ(textOf(Encoding::UTF8()->GetBytes(lone)), "x\xEF\xBF\xBDy\xEF\xBF\xBD");
}

}  // namespace
