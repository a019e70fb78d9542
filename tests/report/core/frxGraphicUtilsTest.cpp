#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <tuple>
#include <utility>

#include "platform/graphics/Colors.h"
#include "platform/graphics/Graphics.h"
#include "platform/rtl/Strings.h"
#include "report/core/frxGraphicUtils.h"

namespace velmora::report {
namespace {

using graphics::TFont;
using Lines = std::vector<std::pair<String, Integer>>;

struct Options {
  Integer width = 80, height = 100;
  bool wordWrap = true, tags = false, wordBreak = false;
  Extended paragraphGap = 0, charSpacing = 0, lineSpacing = 0;
  bool firstParaBreak = false;
  Integer rotation = 0;
};

struct FontSpec {
  String name = u"Courier New";
  Integer size = 10;
  graphics::TFontStyles style{};
};

std::unique_ptr<rtl::TStringList> paragraphs(std::initializer_list<String> texts) {
  auto list = std::make_unique<rtl::TStringList>();
  for (const auto& text : texts) list->Add(text);
  return list;
}

// Courier New resolves to Liberation Mono: every character advances 50 layout units at
// 10 points (8 report pixels), so 80 pixels hold exactly ten.
void layOut(TfrxDrawText& drawText, const std::unique_ptr<rtl::TStringList>& text, const Options& o,
            const FontSpec& spec = {}) {
  TFont f;
  f.SetName(spec.name);
  f.SetSize(spec.size);
  f.SetStyle(spec.style);
  drawText.SetFont(f);
  drawText.SetOptions(o.wordWrap, o.tags, false, o.wordBreak, false, true, o.rotation);
  drawText.SetGaps(o.paragraphGap, o.charSpacing, o.lineSpacing);
  drawText.SetDimensions(1, 1, 1, TRect{0, 0, o.width, o.height}, TRect{0, 0, o.width, o.height});
  drawText.SetText(*text, o.firstParaBreak);
}

Lines linesOf(const TfrxDrawText& drawText) {
  Lines lines;
  for (Integer i = 0; i < drawText.Text().Count(); ++i) {
    lines.emplace_back(drawText.Text().Strings(i), static_cast<Integer>(rtl::IntFromObject(drawText.Text().Objects(i))));
  }
  return lines;
}

TEST(DrawTextLayoutTest, LineBreaks) {
  struct Case {
    const char* name;
    std::initializer_list<String> text;
    Options options;
    Lines lines;
  };
  const Case cases[] = {
      {"fits", {u"hello"}, {}, {{u"hello", 3}}},
      {"empty paragraph", {u""}, {}, {{u" ", 3}}},
      {"tags only", {u"<b></b>"}, {.tags = true}, {{u" ", 3}}},
      {"at a blank", {u"hello world"}, {}, {{u"hello", 1}, {u"world", 2}}},
      {"overflow at the blank drops it", {u"abcdefghij klm"}, {}, {{u"abcdefghij", 1}, {u"klm", 2}}},
      {"break after a run of blanks", {u"abcd   efghijk"}, {}, {{u"abcd  ", 1}, {u"efghijk", 2}}},
      {"overflow inside a run of blanks", {u"abcdefghi   xyz"}, {}, {{u"abcdefghi ", 1}, {u" xyz", 2}}},
      {"a leading blank is no break", {u" abcdefghijklmn"}, {}, {{u" abcdefghi", 1}, {u"jklmn", 2}}},
      {"a word wider than the line",
       {u"abcdefghijklmnopqrstuvwxy"},
       {},
       {{u"abcdefghij", 1}, {u"klmnopqrst", 0}, {u"uvwxy", 2}}},
      {"latin words are not hyphenated", {u"abcdefghijkl"}, {.wordBreak = true}, {{u"abcdefghij", 1}, {u"kl", 2}}},
      {"a syllable break", {u"молоко"}, {.width = 40, .wordBreak = true}, {{u"моло-", 1}, {u"ко", 2}}},
      {"a syllable break after a blank",
       {u"да молоко"},
       {.width = 56, .wordBreak = true},
       {{u"да мо-", 1}, {u"локо", 2}}},
      {"without word break", {u"да молоко"}, {.width = 56}, {{u"да", 1}, {u"молоко", 2}}},
      {"one character wider than the line", {u"abc"}, {.width = 5}, {{u"a", 1}, {u"b", 0}, {u"c", 2}}},
      {"a surrogate pair wider than the line stays whole",
       {u"\U0001D400\U0001D401"},
       {.width = 5},
       {{u"\U0001D400", 1}, {u"\U0001D401", 2}}},
      {"a letter and its mark wider than the line stay together",
       {u"a\u0306b"},
       {.width = 5},
       {{u"a\u0306", 1}, {u"b", 2}}},
      {"no wrap", {u"hello world"}, {.wordWrap = false}, {{u"hello world", 3}}},
      {"no-wrap run",
       {u"ab <nowrap>cd ef gh</nowrap> ij"},
       {.tags = true},
       {{u"ab", 1}, {u"cd ef gh", 0}, {u"ij", 2}}},
      {"without the no-wrap run", {u"ab cd ef gh ij"}, {}, {{u"ab cd ef", 1}, {u"gh ij", 2}}},
      {"paragraph gap", {u"abcdefghijklmnop"}, {.paragraphGap = 16}, {{u"abcdefgh", 1}, {u"ijklmnop", 2}}},
      {"first paragraph continued",
       {u"abcdefghijklmnop", u"abcdefghijklmnop"},
       {.paragraphGap = 16, .firstParaBreak = true},
       {{u"abcdefghij", 1}, {u"klmnop", 2}, {u"abcdefgh", 1}, {u"ijklmnop", 2}}},
      {"character spacing", {u"abcdefghij"}, {.charSpacing = 2}, {{u"abcdefgh", 1}, {u"ij", 2}}},
      {"turned text takes the height", {u"abcdefghijklm"}, {.width = 200, .height = 80, .rotation = 90},
       {{u"abcdefghij", 1}, {u"klm", 2}}},
      {"-90 turns as 270", {u"abcdefghijklm"}, {.width = 200, .height = 80, .rotation = -90},
       {{u"abcdefghij", 1}, {u"klm", 2}}},
  };
  TfrxDrawText drawText;
  DrawTextLock lock(drawText);
  for (const auto& c : cases) {
    layOut(drawText, paragraphs(c.text), c.options);
    EXPECT_EQ(linesOf(drawText), c.lines) << c.name;
  }
}

// Decomposed Romanian (letters followed by combining breve, comma below and circumflex)
// and decomposed Russian (short i and yo as a letter and its mark, where hyphenation
// looks for syllables) laid out at widths from 30 to 200 pixels in steps of 7, with and
// without character spacing and word breaking, in a proportional and a fixed font: no
// line starts with a mark, and the lines put together give the text back.
TEST(DrawTextLayoutTest, ALetterAndItsMarksStayOnOneLine) {
  const String texts[] = {
      u"Supa\u0306 de pui cu ta\u0306it\u0326ei s\u0326i sma\u0302nta\u0302na\u0306, mica\u0306 s\u0326i "
      u"ma\u0306rita\u0306 pentru copii\u0306 s\u0326i pa\u0306rint\u0326i",
      u"Кои\u0306ка заи\u0306чика, мои\u0306ка и чаи\u0306ник; е\u0308лочка и звезда\u0308 на ёлке",
  };
  const auto isMark = [](char16_t c) { return c == 0x0306 || c == 0x0326 || c == 0x0302 || c == 0x0308; };
  TfrxDrawText drawText;
  DrawTextLock lock(drawText);
  for (const String& text : texts) {
    for (const char16_t* face : {u"Arial", u"Courier New"}) {
      for (const Extended spacing : {0.0, 3.0}) {
        for (const bool wordBreak : {false, true}) {
          for (Integer width = 30; width <= 200; width += 7) {
            layOut(drawText, paragraphs({text}), {.width = width, .wordBreak = wordBreak, .charSpacing = spacing},
                   {.name = face});
            String joined;
            for (const auto& [line, flags] : linesOf(drawText)) {
              ASSERT_FALSE(line.empty());
              EXPECT_FALSE(isMark(line[0])) << rtl::StringToUTF8(line) << " at width " << width;
              joined += line;
            }
            String withoutBlanks = text, joinedWithoutBlanks;
            std::erase(withoutBlanks, u' ');
            for (char16_t c : joined) {
              if (c != u' ' && c != u'-') joinedWithoutBlanks += c;
            }
            std::erase(withoutBlanks, u'-');
            EXPECT_EQ(joinedWithoutBlanks, withoutBlanks) << "width " << width;
          }
        }
      }
    }
  }
}

TEST(DrawTextLayoutTest, EmptyListAndParagraphBreaks) {
  TfrxDrawText drawText;
  DrawTextLock lock(drawText);
  layOut(drawText, paragraphs({}), {});
  EXPECT_EQ(drawText.Text().Count(), 0);
  EXPECT_EQ(drawText.CalcHeight(), 0);
  EXPECT_EQ(drawText.CalcWidth(), 0);
  bool paraBreak = true;
  EXPECT_EQ(drawText.GetOutBoundsText(paraBreak), u"");
  EXPECT_FALSE(paraBreak);

  layOut(drawText, paragraphs({u"hello world"}), {});
  drawText.SetParaBreaks(true, true);
  EXPECT_EQ(linesOf(drawText), (Lines{{u"hello", 0}, {u"world", 0}}));
  EXPECT_EQ(drawText.WrappedText(), u"hello\r\nworld\r\n");
}

TEST(DrawTextLayoutTest, Heights) {
  TfrxDrawText drawText;
  DrawTextLock lock(drawText);
  // The day reports' memo: Arial 10 points, line spacing 2.
  layOut(drawText, paragraphs({u"Ciorbă"}), {.width = 200, .lineSpacing = 2}, FontSpec{u"Arial", 10});
  EXPECT_DOUBLE_EQ(static_cast<double>(drawText.TextHeight()), 13.28);
  EXPECT_DOUBLE_EQ(static_cast<double>(drawText.CalcHeight()), 15.28);
  layOut(drawText, paragraphs({u"Ciorbă", u"de perișoare"}), {.width = 200, .lineSpacing = 2}, FontSpec{u"Arial", 10});
  EXPECT_DOUBLE_EQ(static_cast<double>(drawText.CalcHeight()), 30.56);
  // The last line's negative spacing is not taken.
  layOut(drawText, paragraphs({u"a", u"b"}), {.lineSpacing = -2}, FontSpec{u"Arial", 10});
  EXPECT_DOUBLE_EQ(static_cast<double>(drawText.CalcHeight()), 24.56);
  // Above 12 points the cell's extra height is added once: 14 points are 117 units of em
  // and 131 of cell in Liberation Sans.
  layOut(drawText, paragraphs({u"a"}), {}, FontSpec{u"Arial", 14});
  EXPECT_DOUBLE_EQ(static_cast<double>(drawText.CalcHeight()), 20.96);
}

TEST(DrawTextLayoutTest, Widths) {
  TfrxDrawText drawText;
  DrawTextLock lock(drawText);
  layOut(drawText, paragraphs({u"abc", u"abcdef"}), {.width = 200, .paragraphGap = 4});
  EXPECT_DOUBLE_EQ(static_cast<double>(drawText.CalcWidth()), 52) << "six characters and the indent";
  layOut(drawText, paragraphs({u"ab", u"abc"}), {.width = 200, .charSpacing = 1.5});
  EXPECT_DOUBLE_EQ(static_cast<double>(drawText.CalcWidth()), 24 + 28.0 / 6.25) << "Round(6.25 * 3 * 1.5)";
  // Bold runs are measured in bold: Liberation Mono's bold is as wide as its regular.
  layOut(drawText, paragraphs({u"a<b>bc</b>d"}), {.width = 200, .tags = true});
  EXPECT_DOUBLE_EQ(static_cast<double>(drawText.CalcWidth()), 32);
  layOut(drawText, paragraphs({u"t<b>t</b>"}), {.width = 200, .tags = true}, FontSpec{u"Arial", 10});
  const Extended mixed = drawText.CalcWidth();
  layOut(drawText, paragraphs({u"tt"}), {.width = 200}, FontSpec{u"Arial", 10});
  EXPECT_GT(mixed, drawText.CalcWidth()) << "the bold t is wider";
}

TEST(DrawTextLayoutTest, UnusedSpace) {
  // Courier New 9 points: 75 layout units, exactly 12 report pixels a line.
  struct Case {
    Integer height;
    Extended unused;
  };
  const Case cases[] = {{23, 0.0001L}, {25, 2}, {10, 0}, {11, 0.0001L}, {12, 1}};
  TfrxDrawText drawText;
  DrawTextLock lock(drawText);
  for (const auto& c : cases) {
    layOut(drawText, paragraphs({u"a"}), {.height = c.height}, FontSpec{u"Courier New", 9});
    EXPECT_EQ(drawText.UnusedSpace(), c.unused) << c.height;
  }
}

TEST(DrawTextLayoutTest, OutBoundsText) {
  TfrxDrawText drawText;
  DrawTextLock lock(drawText);
  bool paraBreak = false;

  // Superscript characters advance 30 units at 9 points, so the first line holds 16.
  const String styled = u"<font color=\"#FF0000\"><sup><u><b>aaaa bbbb cccc dddd eeee</b></u></sup></font>";
  layOut(drawText, paragraphs({styled}), {.height = 12, .tags = true}, FontSpec{u"Courier New", 9});
  EXPECT_EQ(linesOf(drawText), (Lines{{u"aaaa bbbb cccc", 1}, {u"dddd eeee", 2}}));
  EXPECT_EQ(drawText.GetOutBoundsText(paraBreak),
            u"<font color=\"#FF0000\"><sup><u><b>dddd eeee</b></u></sup></font>\r\n");
  EXPECT_TRUE(paraBreak);
  EXPECT_EQ(drawText.GetInBoundsText(), styled.substr(0, 47));
  EXPECT_EQ(linesOf(drawText), (Lines{{u"aaaa bbbb cccc", 1}}));

  // A word broken inside continues with its next character, not its last placed one.
  layOut(drawText, paragraphs({u"abcdefghijklmno", u"p"}), {.height = 13});
  EXPECT_EQ(drawText.GetOutBoundsText(paraBreak), u"klmno\r\np\r\n");
  EXPECT_EQ(drawText.GetInBoundsText(), u"abcdefghij");

  // A hyphenated line keeps its hyphen in the part that fits.
  layOut(drawText, paragraphs({u"молоко"}), {.width = 40, .height = 13, .wordBreak = true});
  EXPECT_EQ(drawText.GetOutBoundsText(paraBreak), u"ко\r\n");
  EXPECT_EQ(drawText.GetInBoundsText(), u"моло-");

  // A cut between paragraphs is no paragraph break.
  layOut(drawText, paragraphs({u"one", u"two"}), {.height = 13});
  EXPECT_EQ(drawText.GetOutBoundsText(paraBreak), u"two\r\n");
  EXPECT_FALSE(paraBreak);
  EXPECT_EQ(drawText.GetInBoundsText(), u"one\r\n");

  layOut(drawText, paragraphs({u"one", u"two"}), {.height = 40});
  EXPECT_EQ(drawText.GetOutBoundsText(paraBreak), u"") << "everything fits";
}

// A part whose last line ends with a hyphen of the text keeps that hyphen once; only a word
// the layout broke gains one.
TEST(DrawTextLayoutTest, APartEndingWithAHyphenOfTheTextKeepsItOnce) {
  struct Case {
    const char* what;
    String text;
    Integer width;
    String inBounds, outBounds;
  };
  const Case cases[] = {
      {"broken at the blank after it", u"caise- mere", 80, u"caise-", u"mere\r\n"},
      {"a word cut after it", u"abcdefghi-jklm", 80, u"abcdefghi-", u"jklm\r\n"},
      {"a paragraph ending with it", u"ab-\r\ncd", 80, u"ab-\r\n", u"cd\r\n"},
      {"a syllable break", u"молоко", 40, u"моло-", u"ко\r\n"},
  };
  TfrxDrawText drawText;
  DrawTextLock lock(drawText);
  for (const Case& c : cases) {
    auto text = std::make_unique<rtl::TStringList>();
    text->SetText(c.text);
    layOut(drawText, text, {.width = c.width, .height = 13, .wordBreak = true});
    bool paraBreak = false;
    EXPECT_EQ(drawText.GetOutBoundsText(paraBreak), c.outBounds) << c.what;
    EXPECT_EQ(drawText.GetInBoundsText(), c.inBounds) << c.what;
  }
}

// A character spacing read from a file may be any number: a huge one lays each character on
// a line of its own, a huge negative one puts all on one line, and nothing overflows.
TEST(DrawTextLayoutTest, AHugeCharacterSpacingKeepsItsLayout) {
  struct Case {
    Extended spacing;
    Integer lines;
  };
  const Case cases[] = {{1e8L, 6}, {1e9L, 6}, {1e30L, 6}, {-1e9L, 1}, {-1e30L, 1}};
  TfrxDrawText drawText;
  DrawTextLock lock(drawText);
  for (const Case& c : cases) {
    layOut(drawText, paragraphs({u"abcdef"}), {.charSpacing = c.spacing});
    EXPECT_EQ(drawText.Text().Count(), c.lines) << static_cast<double>(c.spacing);
    EXPECT_GE(drawText.CalcWidth(), 0) << static_cast<double>(c.spacing);
    graphics::TBitmap bitmap;
    bitmap.SetSize(100, 100);
    drawText.DrawText(bitmap.Canvas(), haLeft, vaTop, ulmNone);
  }
}

// The cut goes before the tags that open the next part's first line: the part that fits
// never ends with a paragraph of tags only, and the next part opens the styles again.
TEST(DrawTextLayoutTest, ACutLeavesTheTagsOfTheNextLineToTheNextPart) {
  struct Case {
    const char* what;
    std::initializer_list<String> text;
    String inBounds, outBounds;
  };
  const String black = u"<font color=\"#000000\">";
  const Case cases[] = {
      {"between tagged paragraphs", {u"<b>one</b>", u"<b>two</b>"}, u"<b>one</b>\r\n",
       black + u"<b><b>two</b>\r\n"},
      {"inside a paragraph", {u"aaaa bbbb <i>cccc</i>"}, u"aaaa bbbb", black + u"<i><i>cccc</i>\r\n"},
      {"after a paragraph of tags only", {u"<b></b>", u"<u>two</u>"}, u"<b></b>\r\n", black + u"<u><u>two</u>\r\n"},
      {"strike-out is opened again", {u"<strike>aaaa bbbb cccc</strike>"}, u"<strike>aaaa bbbb",
       black + u"<strike>cccc</strike>\r\n"},
  };
  TfrxDrawText drawText;
  DrawTextLock lock(drawText);
  for (const Case& c : cases) {
    layOut(drawText, paragraphs(c.text), {.height = 13, .tags = true});
    bool paraBreak = false;
    EXPECT_EQ(drawText.GetOutBoundsText(paraBreak), c.outBounds) << c.what;
    EXPECT_EQ(drawText.GetInBoundsText(), c.inBounds) << c.what;
  }
}

// A text of 20,000 tags that change no width (underline, colour, bold over a font already
// bold) wraps as the same text without them, line for line: taking the tags out of a long
// text leaves its layout as it was.
TEST(DrawTextLayoutTest, ALargeTaggedTextWrapsAsItsTextWithoutTags) {
  struct Case {
    const char* name;
    String open, close;
    graphics::TFontStyles style;
  };
  const Case cases[] = {
      {"underlined words", u"<u>", u"</u>", {}},
      {"coloured words", u"<font color=\"#C00000\">", u"</font>", {}},
      {"bold words in a bold font", u"<b>", u"</b>", graphics::TFontStyles{graphics::fsBold}},
  };
  const String words[] = {u"Ciorbă", u"de", u"perișoare", u"cu", u"smântână", u"și", u"ardei", u"iute,"};
  TfrxDrawText drawText;
  DrawTextLock lock(drawText);
  for (const Case& c : cases) {
    // Four paragraphs of 2,500 words, two tags a word.
    auto plain = std::make_unique<rtl::TStringList>();
    auto tagged = std::make_unique<rtl::TStringList>();
    for (std::size_t paragraph = 0; paragraph < 4; ++paragraph) {
      String plainText, taggedText;
      for (std::size_t i = 0; i < 2500; ++i) {
        const String& word = words[(3 * i + paragraph) % std::size(words)];
        if (i > 0) {
          plainText += u' ';
          taggedText += u' ';
        }
        plainText += word;
        taggedText += c.open + word + c.close;
      }
      plain->Add(plainText);
      tagged->Add(taggedText);
    }
    const FontSpec font{.name = u"Liberation Sans", .size = 10, .style = c.style};
    layOut(drawText, plain, {.width = 300}, font);
    const Lines expected = linesOf(drawText);
    ASSERT_GT(expected.size(), 400u) << c.name;
    layOut(drawText, tagged, {.width = 300, .tags = true}, font);
    EXPECT_EQ(linesOf(drawText), expected) << c.name;
  }
}

// Random tagged texts cut again and again at random heights, as a text split over pages
// is: the lines of the parts, each laid out on its own as the next page lays it out, are
// the lines of the whole text with the same styles, and no part gains a line.
TEST(DrawTextLayoutTest, PartsOfATaggedTextAreTheLinesOfTheWhole) {
  const String words[] = {u"aa", u"bbbb", u"c", u"dddddd", u"eeeeeeeeeeeeeee", u"молоко", u"да", u"  "};
  const String tags[] = {u"<b>",   u"</b>",   u"<i>",        u"</i>", u"<u>",
                         u"</u>",  u"<sub>",  u"</sub>",     u"<sup>", u"</sup>",
                         u"<strike>", u"</strike>", u"<font color=\"#FF0000\">", u"<font color=red>", u"</font>"};
  std::mt19937 random(96);
  const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  const auto styleOf = [](const TfrxHTMLTag& r) {
    return std::tuple(static_cast<int>(r.Style.Contains(graphics::fsBold)) + 2 * r.Style.Contains(graphics::fsItalic) +
                          4 * r.Style.Contains(graphics::fsUnderline) + 8 * r.Style.Contains(graphics::fsStrikeOut),
                      graphics::ColorToRGB(r.Color), static_cast<int>(r.SubType));
  };
  using Styled = std::vector<std::pair<String, std::vector<std::tuple<int, graphics::TColor, int>>>>;
  const auto styledLines = [&](const TfrxDrawText& drawText) {
    Styled result;
    for (Integer i = 0; i < drawText.Text().Count(); ++i) {
      auto& [line, styles] = result.emplace_back(drawText.Text().Strings(i), decltype(result[0].second){});
      const TfrxHTMLTags& records = drawText.HTMLTags().Items(i);
      for (Integer j = 0; j < records.Count() && j < static_cast<Integer>(line.size()); ++j)
        styles.push_back(styleOf(records.Items(j)));
    }
    return result;
  };
  TfrxDrawText drawText;
  DrawTextLock lock(drawText);
  for (int round = 0; round < 400; ++round) {
    auto whole = std::make_unique<rtl::TStringList>();
    for (std::size_t p = 1 + pick(5); p > 0; --p) {
      String paragraph;
      for (std::size_t t = pick(12); t > 0; --t) {
        if (pick(3) == 0) paragraph += tags[pick(std::size(tags))];
        else paragraph += words[pick(std::size(words))] + (pick(4) == 0 ? u"" : u" ");
      }
      whole->Add(paragraph);
    }
    const Options options{.width = 40 + static_cast<Integer>(pick(120)), .tags = true, .wordBreak = pick(2) == 0};
    const String source = whole->Text();
    layOut(drawText, whole, options);
    const Styled expected = styledLines(drawText);

    Styled parts;
    String rest = source;
    bool paraBreak = false;
    for (int part = 0; !rest.empty(); ++part) {
      ASSERT_LT(part, 200) << rtl::StringToUTF8(source);
      auto text = std::make_unique<rtl::TStringList>();
      text->SetText(rest);
      Options o = options;
      o.height = 13 + static_cast<Integer>(pick(60));
      o.firstParaBreak = paraBreak;
      layOut(drawText, text, o);
      rest = drawText.GetOutBoundsText(paraBreak);
      const Integer kept = drawText.Text().Count();
      auto in = std::make_unique<rtl::TStringList>();
      in->SetText(drawText.GetInBoundsText());
      o.height = 10000;
      layOut(drawText, in, o);
      ASSERT_EQ(drawText.Text().Count(), kept)
          << "a part gains a line: " << rtl::StringToUTF8(drawText.GetInBoundsText()) << "\nof "
          << rtl::StringToUTF8(source);
      for (auto& line : styledLines(drawText)) parts.push_back(std::move(line));
    }
    ASSERT_EQ(parts.size(), expected.size()) << rtl::StringToUTF8(source);
    for (std::size_t i = 0; i < parts.size(); ++i) {
      ASSERT_EQ(rtl::StringToUTF8(parts[i].first), rtl::StringToUTF8(expected[i].first))
          << "line " << i << " of " << rtl::StringToUTF8(source);
      ASSERT_EQ(parts[i].second, expected[i].second) << "styles of line " << i << " of " << rtl::StringToUTF8(source);
    }
  }
}

TEST(DrawTextLayoutTest, SpreadIncrements) {
  struct Case {
    Integer a, b, count;
    std::vector<Integer> result;
  };
  const Case cases[] = {
      {0, 7, 0, {0, 0, 0, 0, 0, 0, 0, 0}}, {0, 7, 1, {0, 0, 0, 1, 0, 0, 0, 0}},
      {0, 7, 2, {0, 1, 0, 0, 0, 1, 0, 0}}, {0, 7, 3, {0, 1, 0, 0, 1, 0, 1, 0}},
      {0, 7, 8, {1, 1, 1, 1, 1, 1, 1, 1}}, {2, 4, 2, {0, 0, 1, 1, 0, 0, 0, 0}},
      {0, 0, 1, {1, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    std::vector<Integer> values(8, 0);
    SpreadIncrements(values, c.a, c.b, 1, c.count);
    EXPECT_EQ(values, c.result) << c.a << ".." << c.b << " x" << c.count;
  }
}

}  // namespace
}  // namespace velmora::report
