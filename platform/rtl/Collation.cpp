/*
 * Compares, sorts, case-maps and checks UTF-16 text with ICU under one process-wide locale name.
 * That name sits behind a mutex with a change counter beside it, and each thread caches its
 * collators and rebuilds the process one when the counter has moved. A comparison picks a collator
 * from the locale identifier, runs it, and falls back to code-unit order when there is none or it
 * fails. Sort keys repeat the same order in bytes, so the comparison and the key code must change
 * together.
 */
#include "platform/rtl/Collation.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/uloc.h>
#include <unicode/utf16.h>

#include <atomic>
#include <memory>
#include <mutex>

#include "platform/rtl/CodePages.h"

namespace velmora::rtl {

namespace {

// ICU reports a POSIX locale when the environment names no language, and its collation follows
// ASCII order, so en_US stands in for it.
std::string defaultLocaleName() {
  const std::string name = icu::Locale::getDefault().getName();
  if (name.empty() || name == "en_US_POSIX" || name == "c" || name == "C") return "en_US";
  return name;
}

// The mutex guards only the name; the counter is atomic so that a comparison can check for a
// change without locking.
struct LocaleSetting {
  std::mutex mutex;
  std::string name = defaultLocaleName();
  // Bumped on every change so that threads rebuild their collators.
  std::atomic<unsigned> generation{0};
};

LocaleSetting& localeSetting() {
  static LocaleSetting setting;
  return setting;
}

// Both strengths of one locale's collator; nullptr where ICU has none.
class CollatorPair {
 public:
  void build(const std::string& locale) {
    locale_ = locale;
    // Set even if ICU yields no collator, so holds() stays true and the failed creation isn't
    // repeated on every comparison.
    built_ = true;
    caseSensitive_ = create(locale, icu::Collator::TERTIARY);
    // Secondary strength drops case but keeps accents: "a" equals "A" yet differs from "á".
    ignoringCase_ = create(locale, icu::Collator::SECONDARY);
  }
  bool holds(const std::string& locale) const { return built_ && locale_ == locale; }
  const icu::Collator* get(bool ignoreCase) const { return ignoreCase ? ignoringCase_.get() : caseSensitive_.get(); }

 private:
  static std::unique_ptr<icu::Collator> create(const std::string& locale, icu::Collator::ECollationStrength strength) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(icu::Locale(locale.c_str()), status));
    if (U_FAILURE(status) || !collator) return nullptr;
    collator->setStrength(strength);
    // Composed and decomposed forms of a letter are the same text to a reader.
    collator->setAttribute(UCOL_NORMALIZATION_MODE, UCOL_ON, status);
    return U_FAILURE(status) ? nullptr : std::move(collator);
  }

  std::string locale_;
  bool built_ = false;
  std::unique_ptr<icu::Collator> caseSensitive_;
  std::unique_ptr<icu::Collator> ignoringCase_;
};

// A collator is not safe for concurrent use, so each thread keeps its own: one for the
// process locale, rebuilt only when the setting changes, and one for the last other locale.
class ThreadCollators {
 public:
  const icu::Collator* process(bool ignoreCase) {
    // The counter is read before the name. If the setting changes in between, the newer name is
    // stored under the older number and the next call merely rebuilds; the reverse order could
    // keep an outdated collator.
    const unsigned generation = localeSetting().generation.load();
    if (generation != generation_) {
      process_.build(LocaleName());
      generation_ = generation;
    }
    return process_.get(ignoreCase);
  }
  const icu::Collator* named(const std::string& locale, bool ignoreCase) {
    // There is a single slot, so asking for another locale destroys the previous pair and any
    // pointer obtained from it.
    if (!named_.holds(locale)) named_.build(locale);
    return named_.get(ignoreCase);
  }

 private:
  // Differs from the counter's initial 0, so the first call in a thread builds the pair.
  unsigned generation_ = ~0u;
  CollatorPair process_;
  CollatorPair named_;
};

ThreadCollators& threadCollators() {
  thread_local ThreadCollators collators;
  return collators;
}

// The collator for a locale identifier; the process locale's for the default identifiers.
const icu::Collator* collatorForLcid(LCID locale, bool ignoreCase) {
  if (locale == LOCALE_USER_DEFAULT || locale == LOCALE_SYSTEM_DEFAULT || locale == 0 ||
      locale == GetUserDefaultLCID())
    return threadCollators().process(ignoreCase);
  if (locale == LOCALE_INVARIANT) return threadCollators().named("root", ignoreCase);
  char name[ULOC_FULLNAME_CAPACITY];
  UErrorCode status = U_ZERO_ERROR;
  uloc_getLocaleForLCID(locale, name, sizeof name, &status);
  // An identifier ICU cannot map is compared under the process locale instead of failing.
  if (U_FAILURE(status)) return threadCollators().process(ignoreCase);
  return threadCollators().named(name, ignoreCase);
}

// Reduces any result to -1, 0 or 1, which CompareStringW relies on when it adds CSTR_EQUAL.
int sign(int value) { return (value > 0) - (value < 0); }

int ordinalCompare(std::u16string_view a, std::u16string_view b) { return sign(a.compare(b)); }

// Negative, zero or positive; ordinal where there is no collator.
int compareText(const icu::Collator* collator, bool ignoreCase, std::u16string_view a, std::u16string_view b) {
  if (!collator) return ordinalCompare(a, b);
  UErrorCode status = U_ZERO_ERROR;
  const UCollationResult result = collator->compare(a.data(), static_cast<int32_t>(a.size()), b.data(),
                                                    static_cast<int32_t>(b.size()), status);
  if (U_FAILURE(status)) return ordinalCompare(a, b);
  if (result != UCOL_EQUAL) return result == UCOL_LESS ? -1 : 1;
  // When case matters, texts the collator holds equal are still ordered by code units, so 0 means
  // identical. Composed U+00E9 against "e" plus U+0301 gives 1, as 0xE9 > 0x65; ignoring case it
  // gives 0.
  return ignoreCase ? 0 : ordinalCompare(a, b);
}

// Null counts as empty text, and a negative length means the text runs up to its terminating zero.
std::u16string_view viewOf(const Char* text, int length) {
  if (!text) return {};
  return length < 0 ? std::u16string_view(text) : std::u16string_view(text, static_cast<std::size_t>(length));
}

std::string_view viewOf(const char* text, int length) {
  if (!text) return {};
  return length < 0 ? std::string_view(text) : std::string_view(text, static_cast<std::size_t>(length));
}

bool turkishCasing() {
  const std::string locale = LocaleName();
  // "tr_TR" gives "tr"; with no separator, find_first_of returns npos and the whole name is kept.
  const std::string language = locale.substr(0, locale.find_first_of("_-@"));
  return language == "tr" || language == "az";
}

template <typename MapCodePoint>
String mapCodePoints(const String& s, MapCodePoint map) {
  String result(s);
  std::size_t i = 0;
  while (i < result.size()) {
    UChar32 c;
    const std::size_t start = i;
    // Moves i past the code point, two units for a surrogate pair; an unpaired surrogate comes
    // through as its own value.
    U16_NEXT(result.data(), i, result.size(), c);
    const UChar32 mapped = map(c);
    // A mapping that would change the text's length is left out.
    if (mapped == c || U16_LENGTH(mapped) != static_cast<int>(i - start)) continue;
    // Writing goes through a copy of start, so i stays on the next unread character. The equal
    // length checked above keeps the write within the units just read.
    std::size_t at = start;
    U16_APPEND_UNSAFE(result.data(), at, mapped);
  }
  return result;
}

bool isIdentStart(UChar32 c) { return c == '_' || u_isalpha(c); }
bool isIdentPart(UChar32 c) { return c == '_' || u_isalnum(c); }

}  // namespace

std::string LocaleName() {
  LocaleSetting& setting = localeSetting();
  std::lock_guard lock(setting.mutex);
  return setting.name;
}

void SetLocaleName(std::string_view name) {
  LocaleSetting& setting = localeSetting();
  std::lock_guard lock(setting.mutex);
  setting.name = std::string(name);
  // Raised after the name is stored, so a thread that sees the new number also reads the new name.
  ++setting.generation;
}

LCID GetUserDefaultLCID() { return uloc_getLCID(LocaleName().c_str()); }

LCID GetThreadLocale() { return GetUserDefaultLCID(); }

int CompareStringW(LCID locale, Cardinal flags, const Char* text1, int length1, const Char* text2, int length2) {
  // Unsupported flags give 0 instead of a comparison result. SORT_STRINGSORT is accepted but
  // doesn't alter the order.
  if ((flags & ~(NORM_IGNORECASE | SORT_STRINGSORT)) != 0) return 0;
  const bool ignoreCase = (flags & NORM_IGNORECASE) != 0;
  return compareText(collatorForLcid(locale, ignoreCase), ignoreCase, viewOf(text1, length1), viewOf(text2, length2)) +
         CSTR_EQUAL;
}

// Keys made with the same locale and flags compare bytewise as CompareStringW orders the texts.
// Without a collator the key is the code units alone, even when ignoring case, just as compareText
// falls back.
std::string CompareStringSortKey(LCID locale, Cardinal flags, std::u16string_view text) {
  const bool ignoreCase = (flags & NORM_IGNORECASE) != 0;
  const icu::Collator* collator = collatorForLcid(locale, ignoreCase);
  std::string key;
  if (collator != nullptr) {
    const auto length = static_cast<int32_t>(text.size());
    key.resize(64 + 4 * text.size());
    int32_t needed = collator->getSortKey(text.data(), length, reinterpret_cast<uint8_t*>(key.data()),
                                          static_cast<int32_t>(key.size()));
    // getSortKey returns the full size needed even when the buffer is too small, so a second call
    // with that size completes the key.
    if (needed > static_cast<int32_t>(key.size())) {
      key.resize(static_cast<std::size_t>(needed));
      needed = collator->getSortKey(text.data(), length, reinterpret_cast<uint8_t*>(key.data()), needed);
    }
    // The key ends with its only zero byte, so a tie-break appended below never reaches
    // into the comparison of two different keys.
    key.resize(static_cast<std::size_t>(needed));
    if (ignoreCase) return key;
  }
  // Code units big-endian: byte order is then code-unit order, as compareText's tie-break.
  key.reserve(key.size() + 2 * text.size());
  // High byte first: U+00FF gives 00 FF and U+0100 gives 01 00, which sort correctly; low byte
  // first would reverse them.
  for (const Char unit : text) {
    key.push_back(static_cast<char>(unit >> 8));
    key.push_back(static_cast<char>(unit & 0xFF));
  }
  return key;
}

int CompareStringA(LCID locale, Cardinal flags, const char* text1, int length1, const char* text2, int length2) {
  // Both texts are decoded with the process ANSI page, whatever locale is passed, and the lengths
  // then become UTF-16 units.
  const String a = AnsiToString(viewOf(text1, length1));
  const String b = AnsiToString(viewOf(text2, length2));
  return CompareStringW(locale, flags, a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()));
}

int AnsiCompareText(const String& a, const String& b) {
  return compareText(threadCollators().process(true), true, a, b);
}

int AnsiCompareStr(const String& a, const String& b) {
  return compareText(threadCollators().process(false), false, a, b);
}

bool AnsiSameText(const String& a, const String& b) { return AnsiCompareText(a, b) == 0; }

// Agrees with AnsiCompareStr returning 0, since ties there are broken by code units, but needs no
// collator.
bool AnsiSameStr(const String& a, const String& b) { return a == b; }

String AnsiUpperCase(const String& s) {
  const bool turkish = turkishCasing();
  return mapCodePoints(s, [turkish](UChar32 c) -> UChar32 {
    // Turkish and Azeri pair "i" with dotted U+0130, whereas u_toupper knows no language and would
    // give "I".
    if (turkish && c == 'i') return 0x0130;
    return u_toupper(c);
  });
}

String AnsiLowerCase(const String& s) {
  const bool turkish = turkishCasing();
  return mapCodePoints(s, [turkish](UChar32 c) -> UChar32 {
    // The counterpart for lower case: "I" becomes dotless U+0131.
    if (turkish && c == 'I') return 0x0131;
    return u_tolower(c);
  });
}

bool IsValidIdent(const String& ident, bool allowDots) {
  bool atStart = true;
  std::size_t i = 0;
  while (i < ident.size()) {
    UChar32 c;
    U16_NEXT(ident.data(), i, ident.size(), c);
    // A dot is accepted only after a name part and with more text following, and the next
    // character must then start a new part. "A.B" passes; "A." and "A..B" fail because the dot
    // reaches the identifier test below.
    if (allowDots && c == '.' && !atStart && i < ident.size()) {
      atStart = true;
      continue;
    }
    if (!(atStart ? isIdentStart(c) : isIdentPart(c))) return false;
    atStart = false;
  }
  // Still true here only for an empty string, which is therefore rejected.
  return !atStart;
}

}  // namespace velmora::rtl
