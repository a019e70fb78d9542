#include <gtest/gtest.h>

#include "report/core/frxGraphicUtils.h"

namespace velmora::report {
namespace {

TEST(SyllableHyphenationTest, BreakPositions) {
  struct Case {
    std::u16string_view word;
    std::vector<Integer> positions;
  };
  const Case cases[] = {
      {u"МОЛОКО", {2, 4}},       // the final position has nothing after it
      {u"КАССА", {3}},           // the vowel before a doubled consonant takes no break
      {u"ПОДЪЕЗД", {2}},         // none before a hard sign, none leaving "ЗД" or "Д"
      {u"СОЙКА", {3}},           // none before Й
      {u"КОТ", {}},              // three letters or fewer
      {u"MOLOKO", {}},           // not Cyrillic
      {u"АБВГДЕЁЖ", {2, 3, 4, 6}},  // consonant runs break after each consonant
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SyllableBreakPositions(c.word), c.positions) << String(c.word).size();
  }
  EXPECT_FALSE(PartHasVowel(u"А")) << "one character is too short";
  EXPECT_TRUE(PartHasVowel(u"БА"));
  EXPECT_FALSE(PartHasVowel(u"БВ"));
}

TEST(SyllableHyphenationTest, FindHyphenPart) {
  struct Case {
    String s;
    Integer start, stop;
    String part;
  };
  const Case cases[] = {
      {u"молоко", 1, 6, u"моло"},       // the largest break before the overflow, as written
      {u"молоко", 1, 5, u"мо"},         // 4 is not below the limit 4
      {u"молоко", 1, 3, u""},           // overflow before the first break
      {u"да молоко, нет", 4, 9, u"моло"},  // the word ends at the comma
      {u"milkshake", 1, 8, u""},        // Latin words are never broken
      {u"ab", 3, 2, u""},               // overflow at the end: no word
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FindHyphenPart(c.s, c.start, c.stop, static_cast<Integer>(c.s.size())), c.part)
        << c.start << " " << c.stop;
  }
}

}  // namespace
}  // namespace velmora::report
