#pragma once
// Locale-aware comparison and case mapping. The locale is one process setting, so sorting
// and case do not depend on the machine a list happens to be sorted on.

#include <string>
#include <string_view>

#include "platform/rtl/Types.h"

namespace velmora::rtl {

using LCID = Cardinal;
constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;
constexpr LCID LOCALE_INVARIANT = 0x007F;

constexpr Cardinal NORM_IGNORECASE = 0x0001;
constexpr Cardinal SORT_STRINGSORT = 0x1000;

constexpr int CSTR_LESS_THAN = 1;
constexpr int CSTR_EQUAL = 2;
constexpr int CSTR_GREATER_THAN = 3;

// The process locale as an ICU name ("ro_RO", "en_US"). It starts as ICU's default locale
// from the environment, with the POSIX locale taken as "en_US".
std::string LocaleName();
void SetLocaleName(std::string_view name);
// The locale's Windows identifier (0x0418 for Romanian); user, system and thread locale
// are all the process locale.
LCID GetUserDefaultLCID();
LCID GetThreadLocale();

// CSTR_LESS_THAN, CSTR_EQUAL or CSTR_GREATER_THAN; 0 for flags other than NORM_IGNORECASE
// and SORT_STRINGSORT. A length of -1 means up to the terminating zero. Ignoring case
// compares at secondary strength (accents count, case does not); otherwise texts the
// collator finds equal but that differ in their units are ordered by those units, so only
// identical texts compare equal.
int CompareStringW(LCID locale, Cardinal flags, const Char* text1, int length1, const Char* text2, int length2);
// Bytes that order texts as CompareStringW does under the same locale and flags when
// compared as unsigned bytes, a prefix before the longer text (std::string's order), so
// that a sort can collate each text once instead of on every comparison.
std::string CompareStringSortKey(LCID locale, Cardinal flags, std::u16string_view text);
// The same for bytes in the ANSI code page.
int CompareStringA(LCID locale, Cardinal flags, const char* text1, int length1, const char* text2, int length2);

// Locale comparisons: negative, zero or positive.
int AnsiCompareText(const String& a, const String& b);
int AnsiCompareStr(const String& a, const String& b);
bool AnsiSameText(const String& a, const String& b);
bool AnsiSameStr(const String& a, const String& b);

// Simple case mapping, one code point at a time in the process locale (Turkish dotted and
// dotless i included); the length never changes.
String AnsiUpperCase(const String& s);
String AnsiLowerCase(const String& s);

// A letter or "_", then letters, digits or "_"; with allowDots, such names joined by ".".
bool IsValidIdent(const String& ident, bool allowDots = false);

}  // namespace velmora::rtl
