#include <algorithm>
#include <string_view>

#include "platform/graphics/Graphemes.h"
#include "platform/rtl/Collation.h"
#include "report/core/frxGraphicUtils.h"

namespace velmora::report {

namespace {

// Syllable rules of Russian orthography; words are upper-cased before they are tested.
constexpr std::u16string_view kVowels = u"АЕЁИОУЫЭЮЯ";
constexpr std::u16string_view kConsonants = u"БВГДЖЗЙКЛМНПРСТФХЦЧШЩЬЪ";
constexpr std::u16string_view kSigns = u"ЬЪ";
constexpr char16_t kShortI = u'Й';
constexpr std::u16string_view kWordDelimiters = u" .,-;";

bool isVowel(char16_t c) { return kVowels.find(c) != std::u16string_view::npos; }
bool isConsonant(char16_t c) { return kConsonants.find(c) != std::u16string_view::npos; }
bool isSign(char16_t c) { return kSigns.find(c) != std::u16string_view::npos; }

}  // namespace

bool PartHasVowel(std::u16string_view text) {
  if (text.size() < 2) return false;
  for (char16_t c : text) {
    if (isVowel(c)) return true;
  }
  return false;
}

std::vector<Integer> SyllableBreakPositions(std::u16string_view word) {
  std::vector<Integer> positions;
  const std::size_t n = word.size();
  if (n <= 3) return positions;
  // 1-based p as the rules count; W(k) is the k-th character.
  const auto W = [&](std::size_t k) { return word[k - 1]; };
  // vowels[k]: the vowels among the first k characters, so that each side of a break is
  // tested at once rather than read again for every candidate.
  std::vector<std::size_t> vowels(n + 1, 0);
  for (std::size_t k = 1; k <= n; ++k) vowels[k] = vowels[k - 1] + (isVowel(W(k)) ? 1 : 0);
  // As PartHasVowel of W[from + 1 .. from + length].
  const auto hasVowel = [&](std::size_t from, std::size_t length) {
    return length >= 2 && vowels[from + length] > vowels[from];
  };
  for (std::size_t p = 1; p <= n; ++p) {
    bool candidate = false;
    if (isConsonant(W(p))) {
      candidate = !(p < n && isVowel(W(p + 1))) && !(p < n && isSign(W(p + 1)));
    } else if (isVowel(W(p))) {
      const bool beforeShortI = p < n && W(p + 1) == kShortI;
      const bool beforeDouble = p + 2 < n && isConsonant(W(p + 1)) && W(p + 2) == W(p + 1) && isVowel(W(p + 3));
      candidate = !beforeShortI && !beforeDouble;
    }
    if (candidate && hasVowel(0, p) && hasVowel(p, std::min<std::size_t>(255, n - p))) {
      positions.push_back(static_cast<Integer>(p));
    }
  }
  return positions;
}

String FindHyphenPart(const String& s, Integer start, Integer stop, Integer n) {
  // Only breaks before stop are wanted, and the rules look no further than 255 characters
  // past a break: the word is read no further than that, so that each line of a long word
  // costs its own length, not the rest of the word's.
  const Integer reach = stop + 256;
  Integer e = stop;
  while (e <= n && e < reach && kWordDelimiters.find(s[e - 1]) == std::u16string_view::npos) ++e;
  if (e < start) e = start;
  const String word = s.substr(start - 1, e - start);
  const auto positions = SyllableBreakPositions(rtl::AnsiUpperCase(word));
  const Integer limit = stop - start;
  Integer best = 0;
  // A syllable ends after a letter's marks, never between them.
  for (Integer b : positions) {
    if (b < limit && !graphics::JoinsPrevious(word, static_cast<std::size_t>(b))) best = b;
  }
  return word.substr(0, best);
}

}  // namespace velmora::report
