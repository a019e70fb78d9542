/*
 * Checks how tags are taken out of a text while each character left keeps a record of its source
 * position, style and colour. Most tests go through expand, which runs one source through a fresh
 * TfrxHTMLTagsList and returns the stripped text beside its records. The long random test builds
 * the wanted records along with its source instead of listing them. The last test drives the list
 * itself, because wrapping works on the records that an earlier expansion left there.
 */
#include <gtest/gtest.h>

#include <random>

#include "platform/graphics/Colors.h"
#include "report/core/frxGraphicUtils.h"

namespace velmora::report {
namespace {

using graphics::clBlack;
using graphics::clRed;
using graphics::fsBold;
using graphics::fsItalic;
using graphics::fsStrikeOut;
using graphics::fsUnderline;

struct Expanded {
  String text;
  std::vector<TfrxHTMLTag> records;
};

// Permission and defaults are set before the expansion, which rewrites result.text in place. The
// records of all lines are joined into one vector, so for these texts record i belongs to
// character i of the result.
Expanded expand(const String& source, bool allowTags = true) {
  TfrxHTMLTagsList tags;
  tags.SetAllowTags(allowTags);
  tags.SetDefaults(clBlack, 10, {});
  Expanded result{source, {}};
  tags.ExpandHTMLTags(result.text);
  for (Integer line = 0; line < tags.Count(); ++line) {
    for (Integer i = 0; i < tags.Items(line).Count(); ++i) result.records.push_back(tags.Items(line).Items(i));
  }
  return result;
}

TEST(HTMLTagsTest, TagsLeaveTheTextAndTheirPositions) {
  const auto e = expand(u"a<b>b</b>c");
  EXPECT_EQ(e.text, u"abc");
  ASSERT_EQ(e.records.size(), 3u);
  // Positions count from 1 in the source, tags included: "a" is 1, "b" follows the three
  // characters of <b> at 5, and "c" follows </b> at 10.
  EXPECT_EQ(e.records[0].Position, 1);
  EXPECT_EQ(e.records[1].Position, 5);
  EXPECT_EQ(e.records[2].Position, 10);
  EXPECT_TRUE(e.records[0].Default);
  EXPECT_FALSE(e.records[1].Default) << "bold starts here";
  EXPECT_FALSE(e.records[2].Default) << "bold ends here";
  EXPECT_TRUE(e.records[1].Style.Contains(fsBold));
  EXPECT_FALSE(e.records[2].Style.Contains(fsBold));
}

TEST(HTMLTagsTest, WhatStaysText) {
  struct Case {
    String source, text;
    TColor color;
  };
  // A colour name is taken only without quotes and a # number only within them; the swapped forms
  // stay text. TColor keeps red in its low byte, so "#0000FF" becomes 0xFF0000. Where one font tag
  // starts inside another's value, just the inner one is removed: "<font color=zz" stays and the
  // "r" after it turns red.
  const Case cases[] = {
      {u"<x>y", u"<x>y", clBlack},
      {u"a < b", u"a < b", clBlack},
      {u"<", u"<", clBlack},
      {u"</>", u"</>", clBlack},
      {u"</q>z", u"</q>z", clBlack},
      {u"<font color=red>r", u"r", clRed},
      {u"<font color=\"#FF0000\">r", u"r", clRed},
      {u"<FONT COLOR = \"#ff0000\">r", u"r", clRed},
      {u"<font color=\"red\">r", u"<font color=\"red\">r", clBlack},
      {u"<font color=#FF0000>r", u"<font color=#FF0000>r", clBlack},
      // A malformed number leaves the tag as text instead of failing the report.
      {u"<font color=\"#FF00G0\">r", u"<font color=\"#FF00G0\">r", clBlack},
      {u"<font color=\"#\">r", u"<font color=\"#\">r", clBlack},
      {u"<font color=>r", u"<font color=>r", clBlack},
      {u"<font color=\"#0000FF\"", u" ", static_cast<TColor>(0xFF0000)},  // unclosed: to the end
      // Font tags that share a later "=" or ">", or whose value is longer than any colour.
      {u"<font color<font color= red>r", u"r", clRed},
      {u"<font color=zz<font color=red>r", u"<font color=zzr", clRed},
      {u"<font color=zz>a<font color=red>r", u"<font color=zz>ar", clRed},
      {u"<font color=" + String(70, u'x') + u">r", u"<font color=" + String(70, u'x') + u">r", clBlack},
      {u"<strike>s</strike>", u"s", clBlack},
      {u"<nowrap>n</nowrap>", u"n", clBlack},
  };
  for (const auto& c : cases) {
    const auto e = expand(c.source);
    EXPECT_EQ(e.text, c.text) << rtl::String(c.source).size();
    ASSERT_FALSE(e.records.empty());
    // The last record is compared because the colour in force at the end shows whether the tag was
    // obeyed.
    EXPECT_EQ(e.records.back().Color, c.color) << e.records.size();
  }
  EXPECT_TRUE(expand(u"<strike>s").records[0].Style.Contains(fsStrikeOut));
  // Record 1 is the blank, the place where a line could break: it is barred inside the run and
  // free again after the closing tag.
  EXPECT_TRUE(expand(u"<nowrap>a b").records[1].DontWRAP);
  EXPECT_FALSE(expand(u"<nowrap>a</nowrap> b").records[1].DontWRAP);
}

TEST(HTMLTagsTest, TagsNotAllowedAndEmptyTexts) {
  const auto plain = expand(u"<b>x</b>", false);
  EXPECT_EQ(plain.text, u"<b>x</b>");
  for (const auto& record : plain.records) EXPECT_TRUE(record.Default);

  // A text with nothing left becomes one blank with one record, so the line is not left without a
  // record to take its style from.
  for (const String source : {u"", u"<b></b>"}) {
    const auto e = expand(source);
    EXPECT_EQ(e.text, u" ");
    EXPECT_EQ(e.records.size(), 1u);
  }
}

TEST(HTMLTagsTest, SubscriptAndSuperscript) {
  const auto sub = expand(u"H<sub>2</sub>O");
  EXPECT_EQ(sub.text, u"H2O");
  EXPECT_EQ(sub.records[1].Size, 7) << "Round(10 / 1.5)";
  EXPECT_EQ(sub.records[1].AddY, 1);
  EXPECT_TRUE(sub.records[1].Small);
  EXPECT_EQ(sub.records[1].SubType, ssSubscript);
  EXPECT_FALSE(sub.records[2].Small);
  // "H" is 1, <sub> takes 2 to 6, "2" is 7 and </sub> takes 8 to 13, which puts "O" at 14.
  EXPECT_EQ(sub.records[2].Position, 14);

  const auto sup = expand(u"m<sup>2</sup>");
  EXPECT_EQ(sup.records[1].AddY, 0);
  EXPECT_EQ(sup.records[1].SubType, ssSuperscript);
}

// A long text with tens of thousands of tags, built piece by piece beside what each piece
// must leave: every character keeps its source position and the style of the tags before it.
TEST(HTMLTagsTest, ALongTaggedTextKeepsEveryCharactersPlaceAndStyle) {
  struct Piece {
    const char16_t* source;
    // What the piece does to the state; none for plain text.
    int bold, italic, colour;
  };
  const TColor red = clRed;
  const Piece pieces[] = {
      {u"<b>", 1, 0, 0},    {u"</b>", -1, 0, 0},  {u"<i>", 0, 1, 0},
      {u"</I>", 0, -1, 0},  {u"<font color=\"#FF0000\">", 0, 0, 1}, {u"</font>", 0, 0, -1},
      {u"ciorbă", 0, 0, 0}, {u" ", 0, 0, 0},      {u"a<x>", 0, 0, 0},  {u"<", 0, 0, 0},
  };
  // The fixed seed makes a failing text come back on the next run.
  std::mt19937 random(67);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
  String source, text;
  std::vector<TfrxHTMLTag> wanted;
  bool bold = false, italic = false, coloured = false;
  Integer tagCount = 0;
  while (tagCount < 20000) {
    const Piece& piece = pieces[pick(random)];
    const String part = piece.source;
    if (piece.bold != 0 || piece.italic != 0 || piece.colour != 0) {
      ++tagCount;
      // The state is a flag, not a depth: after <b><b> a single </b> ends bold. A zero leaves the
      // state as it was.
      if (piece.bold != 0) bold = piece.bold > 0;
      if (piece.italic != 0) italic = piece.italic > 0;
      if (piece.colour != 0) coloured = piece.colour > 0;
    } else {
      for (std::size_t k = 0; k < part.size(); ++k) {
        TfrxHTMLTag& record = wanted.emplace_back();
        // source does not hold this piece yet, so its length is the offset of the piece, and 1
        // more makes the position count from 1. Appending the piece before this loop would shift
        // every wanted position.
        record.Position = static_cast<Integer>(source.size() + k + 1);
        if (bold) record.Style.Include(fsBold);
        if (italic) record.Style.Include(fsItalic);
        record.Color = coloured ? red : clBlack;
      }
      text += part;
    }
    source += part;
  }
  const auto e = expand(source);
  EXPECT_EQ(e.text, text);
  // Stops before the loop, which indexes both vectors by the same i.
  ASSERT_EQ(e.records.size(), wanted.size());
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    ASSERT_EQ(e.records[i].Position, wanted[i].Position) << i;
    ASSERT_EQ(e.records[i].Style, wanted[i].Style) << i;
    ASSERT_EQ(e.records[i].Color, wanted[i].Color) << i;
  }
}

TEST(HTMLTagsTest, WrapMovesRecordsAndAddsTheHyphenRecord) {
  TfrxHTMLTagsList tags;
  tags.SetDefaults(clBlack, 10, {});
  String text = u"ab<u>cd";
  tags.ExpandHTMLTags(text);
  // Four characters are left, with positions 1, 2, 6 and 7, so a break after the fourth has
  // nothing to move.
  tags.Wrap(4, false);
  EXPECT_EQ(tags.Count(), 1) << "nothing to split";
  tags.Wrap(3, true);
  ASSERT_EQ(tags.Count(), 2);
  EXPECT_EQ(tags.Items(0).Count(), 4) << "three kept and the hyphen's";
  // The hyphen has no character in the source, so its record repeats the position and the
  // underline of "c", the last one kept.
  EXPECT_EQ(tags.Items(0).Items(3).Position, tags.Items(0).Items(2).Position);
  EXPECT_TRUE(tags.Items(0).Items(3).Style.Contains(fsUnderline));
  EXPECT_EQ(tags.Items(1).Items(0).Position, 7) << "a hyphenated split keeps the position";
  EXPECT_EQ(tags.PrevTag(), &tags.Items(0).Items(3)) << "across the line break";

  String more = u"wxyz";
  // Starts a fresh line for the second text: its records land in Items(2), and the split moves the
  // tail to Items(3).
  tags.NewLine();
  tags.ExpandHTMLTags(more);
  tags.Wrap(2, false);
  // "x" and "y" both report position 2 here, although "y" is the third character of the source.
  EXPECT_EQ(tags.Items(3).Items(0).Position, tags.Items(2).Items(1).Position)
      << "a plain split gives the next line the kept record's position";
}

}  // namespace
}  // namespace velmora::report
