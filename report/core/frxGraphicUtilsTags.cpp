#include "report/core/frxGraphicUtilsTags.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>

#include "platform/graphics/Colors.h"
#include "platform/graphics/Graphemes.h"
#include "platform/graphics/FontFaces.h"
#include "platform/rtl/Numbers.h"

namespace velmora::report {

using namespace graphics;

namespace {

char16_t upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

// Whether s holds name at index at, ignoring ASCII case.
bool namedAt(const String& s, std::size_t at, std::u16string_view name) {
  if (at + name.size() > s.size()) return false;
  for (std::size_t k = 0; k < name.size(); ++k) {
    if (upper(s[at + k]) != name[k]) return false;
  }
  return true;
}

std::optional<unsigned> hexValue(std::u16string_view digits) {
  if (digits.empty() || digits.size() > 8) return std::nullopt;
  unsigned value = 0;
  for (char16_t c : digits) {
    const char16_t u = upper(c);
    unsigned digit;
    if (u >= u'0' && u <= u'9') digit = u - u'0';
    else if (u >= u'A' && u <= u'F') digit = u - u'A' + 10;
    else return std::nullopt;
    value = value << 4 | digit;
  }
  return value;
}

// The colour of a font tag's value: "#RRGGBB" in double quotes, or a colour name.
std::optional<TColor> tagColor(const String& value) {
  if (value.size() > 3 && value[0] == u'"' && value[1] == u'#' && value.back() == u'"') {
    // A malformed number is no colour: the tag stays text rather than failing the report.
    const auto rgb = hexValue(std::u16string_view(value).substr(2, value.size() - 3));
    if (!rgb) return std::nullopt;
    return static_cast<TColor>((*rgb & 0xFF00FF00u) | (*rgb & 0xFF) << 16 | (*rgb >> 16 & 0xFF));
  }
  TColor color;
  if (IdentToColor(u"cl" + value, color)) return color;
  return std::nullopt;
}

}  // namespace

void TfrxHTMLTag::Assign(const TfrxHTMLTag& tag) {
  Position = tag.Position;
  Size = tag.Size;
  AddY = tag.AddY;
  Style = tag.Style;
  Color = tag.Color;
  Default = tag.Default;
  Small = tag.Small;
  SubType = tag.SubType;
}

TfrxHTMLTagsList::TfrxHTMLTagsList() = default;

void TfrxHTMLTagsList::SetDefaults(TColor defColor, Integer defSize, TFontStyles defStyle) {
  FDefColor = defColor;
  FDefSize = defSize;
  FDefStyle = defStyle;
  FColor = defColor;
  FSize = defSize;
  FStyle = defStyle;
  FAddY = 0;
  FDontWRAP = false;
  FSubStyle = ssNormal;
  FPosition = 1;
  Clear();
}

void TfrxHTMLTagsList::NewLine() {
  if (!FItems.empty()) FItems.push_back(std::make_unique<TfrxHTMLTags>());
}

TfrxHTMLTag& TfrxHTMLTagsList::Add() {
  if (FItems.empty()) FItems.push_back(std::make_unique<TfrxHTMLTags>());
  return FItems.back()->FItems.emplace_back();
}

const TfrxHTMLTag* TfrxHTMLTagsList::PrevTag() const {
  if (FItems.empty()) return nullptr;
  const TfrxHTMLTags& last = *FItems.back();
  if (last.Count() >= 2) return &last.Items(last.Count() - 2);
  if (FItems.size() >= 2) {
    const TfrxHTMLTags& before = *FItems[FItems.size() - 2];
    if (before.Count() > 0) return &before.Items(before.Count() - 1);
  }
  return nullptr;
}

void TfrxHTMLTagsList::addRecord() {
  TfrxHTMLTag& tag = Add();
  tag.Position = FPosition;
  tag.Size = FSize;
  tag.Style = FStyle;
  tag.Color = FColor;
  tag.AddY = FAddY;
  tag.DontWRAP = FDontWRAP;
  tag.SubType = FSubStyle;
  if (FAllowTags) {
    if (const TfrxHTMLTag* prev = PrevTag()) {
      tag.Default = tag.Style == prev->Style && tag.Color == prev->Color && tag.Size == prev->Size &&
                    tag.AddY == prev->AddY && tag.DontWRAP == prev->DontWRAP;
    } else {
      tag.Default = tag.Style == FDefStyle && tag.Color == FDefColor && tag.Size == FDefSize;
    }
  } else {
    tag.Default = true;
  }
  tag.Small = tag.Size != FDefSize;
}

// The tests run in this order, each at the "<" at index p; the first that decides wins.
// A tag taken advances Position by its length; s itself is left as it is.
bool TfrxHTMLTagsList::expandTag(String& s, std::size_t p) {
  const auto at = [&](std::size_t i) { return i < s.size() ? upper(s[i]) : u'\0'; };
  const auto take = [&](std::size_t length) {
    FPosition += static_cast<Integer>(length);
    return true;
  };
  const auto styleOf = [](char16_t letter) -> std::optional<TFontStyle> {
    switch (letter) {
      case u'B': return fsBold;
      case u'I': return fsItalic;
      case u'U': return fsUnderline;
      default: return std::nullopt;
    }
  };
  if (at(p + 2) == u'>') {
    const auto style = styleOf(at(p + 1));
    if (!style) return false;
    FStyle.Include(*style);
    return take(3);
  }
  if (at(p + 1) == u'/') {
    if (at(p + 3) == u'>') {
      const auto style = styleOf(at(p + 2));
      if (!style) return false;
      FStyle.Exclude(*style);
      return take(4);
    }
    if (namedAt(s, p + 2, u"STRIKE>")) {
      FStyle.Exclude(fsStrikeOut);
      return take(9);
    }
    if (namedAt(s, p + 2, u"NOWRAP>")) {
      FDontWRAP = false;
      return take(9);
    }
    if (namedAt(s, p + 2, u"FONT>")) {
      FColor = FDefColor;
      return take(7);
    }
    if (namedAt(s, p + 2, u"SUB>") || namedAt(s, p + 2, u"SUP>")) {
      FSize = FDefSize;
      FAddY = 0;
      FSubStyle = ssNormal;
      return take(6);
    }
    return false;
  }
  if (at(p + 4) == u'>') {
    const bool sub = namedAt(s, p + 1, u"SUB>");
    if (!sub && !namedAt(s, p + 1, u"SUP>")) return false;
    FSize = static_cast<Integer>(rtl::Round(FDefSize / 1.5L));
    FAddY = sub ? 1 : 0;
    FSubStyle = sub ? ssSubscript : ssSuperscript;
    return take(5);
  }
  if (at(p + 5) == u'>') return false;
  if (s.size() - p - 1 >= 7 && at(p + 1) == u'N') {
    if (!namedAt(s, p + 1, u"NOWRAP>")) return false;
    FDontWRAP = true;
    return take(8);
  }
  if (at(p + 1) == u'S') {
    if (!namedAt(s, p + 1, u"STRIKE>")) return false;
    FStyle.Include(fsStrikeOut);
    return take(8);
  }
  if (!namedAt(s, p + 1, u"FONT COLOR")) return false;
  const std::size_t equals = nextOf(s, u'=', p + 11, nextEquals_);
  if (equals == String::npos) return false;
  // The value starts at the first character after the "=" that is not a blank.
  if (nextValue_.from != equals) nextValue_ = {equals, std::min(s.find_first_not_of(u' ', equals + 1), s.size())};
  const std::size_t q = nextValue_.at;
  const std::size_t close = nextOf(s, u'>', q, nextClose_);
  const std::size_t end = close == String::npos ? s.size() : close;
  if (end == q) return false;
  // Longer than any colour name or quoted number: no colour, told without copying it.
  constexpr std::size_t kLongestColourValue = 64;
  if (end - q > kLongestColourValue) return false;
  const auto color = tagColor(s.substr(q, end - q));
  if (!color) return false;
  FColor = *color;
  return take((close == String::npos ? end : end + 1) - p);
}

std::size_t TfrxHTMLTagsList::nextOf(const String& s, char16_t c, std::size_t from, Found& found) {
  // A search from an earlier place answers for a later one unless it stopped before it.
  if (found.from == String::npos || found.from > from || (found.at != String::npos && found.at < from)) {
    found.from = from;
    found.at = s.find(c, from);
  }
  return found.at;
}

void TfrxHTMLTagsList::ExpandHTMLTags(String& s) {
  nextEquals_ = nextClose_ = nextValue_ = Found{};
  // The text is copied without its tags rather than each tag erased in place, which would
  // move the rest of the text once per tag.
  String text;
  text.reserve(s.size());
  std::size_t p = 0;
  while (p < s.size()) {
    const Integer before = FPosition;
    if (s[p] == u'<' && FAllowTags && expandTag(s, p)) {
      p += static_cast<std::size_t>(FPosition - before);
      continue;
    }
    addRecord();
    text += s[p];
    ++p;
    ++FPosition;
  }
  if (text.empty()) {
    addRecord();
    text = u" ";
  }
  s = std::move(text);
}

void TfrxHTMLTagsList::Wrap(Integer tagsCount, bool addBreak) {
  if (FItems.empty()) return;
  // The last line keeps the records still to be placed; its front becomes the line before.
  TfrxHTMLTags& rest = *FItems.back();
  if (rest.Count() <= tagsCount) return;
  auto kept = std::make_unique<TfrxHTMLTags>();
  const auto cut = rest.FItems.begin() + tagsCount;
  kept->FItems.assign(rest.FItems.begin(), cut);
  rest.FItems.erase(rest.FItems.begin(), cut);
  if (tagsCount > 0) {
    const TfrxHTMLTag last = kept->FItems.back();
    if (addBreak) {
      kept->FItems.emplace_back().Assign(last);
    } else if (rest.FItems.front().Default) {
      rest.FItems.front().Assign(last);
    }
  }
  FItems.insert(FItems.end() - 1, std::move(kept));
}

Integer TfrxHTMLTagsList::FillCharSpacingArray(std::vector<Integer>& advances, const String& text, TCanvas& canvas,
                                               Integer lineIndex, Integer spacing, bool accumulate) {
  const std::size_t n = text.size();
  if (advances.size() < n) advances.resize(n);
  const TfrxHTMLTags* line = lineIndex >= 0 && lineIndex < Count() ? FItems[lineIndex].get() : nullptr;
  const auto record = [&](std::size_t i) -> const TfrxHTMLTag* {
    return line != nullptr && i < line->FItems.size() ? &line->FItems[i] : nullptr;
  };
  if (const TfrxHTMLTag* first = record(0); first != nullptr && !first->Default) canvas.Font().SetStyle(first->Style);
  // Without kerning a character's advance does not depend on its neighbours, so each
  // style is measured once over the whole text.
  std::array<std::vector<Integer>, 16> extentsByStyle;
  const auto extents = [&]() -> const std::vector<Integer>& {
    auto& cached = extentsByStyle[canvas.Font().Style().toInt()];
    if (cached.size() != n) cached = canvas.ScaledFont().CumulativeAdvances(text);
    return cached;
  };
  const std::vector<Integer>* current = &extents();
  // Summed wide: a long line of wide spacing would pass the integers' range.
  const auto saturated = [](rtl::Int64 value) {
    return static_cast<Integer>(std::clamp<rtl::Int64>(value, std::numeric_limits<Integer>::min(),
                                                  std::numeric_limits<Integer>::max()));
  };
  rtl::Int64 sum = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const TfrxHTMLTag* r = record(i);
    if (i > 0 && r != nullptr && !r->Default) {
      canvas.Font().SetStyle(r->Style);
      current = &extents();
    }
    // Spacing goes between letters: a mark or a pair's second unit keeps to its letter.
    const Integer gap = spacing != 0 && graphics::JoinsPrevious(text, i) ? 0 : spacing;
    Integer advance = (*current)[i] - (i == 0 ? 0 : (*current)[i - 1]) + gap;
    if (r != nullptr && r->Small) advance = static_cast<Integer>(rtl::Round(advance / 1.5L));
    sum += advance;
    advances[i] = accumulate && i > 0 ? saturated(rtl::Int64{advance} + advances[i - 1]) : advance;
  }
  return saturated(sum);
}

}  // namespace velmora::report
