/*
 * Converts between UTF-16 text and byte strings in Windows code pages. A page number is first
 * resolved from its alias and then served by the UTF-8 helpers, the symbol page's direct mapping,
 * a 256-entry table or iconv, in that order; iconv's results are adjusted where pages 932, 949,
 * 950 and 1361 differ from the platform's. The public conversions share decode and encode, which
 * return false for an unusable page: the buffer functions turn that into 0, the string functions
 * into EEncodingError. The process-wide ANSI page is held in an atomic and steers the aliases, the
 * OEM page and the locale.
 */
#include "platform/rtl/CodePages.h"

#include <iconv.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/rtl/CodePageTables.h"
#include "platform/rtl/Strings.h"

namespace velmora::rtl {

namespace {

// Relaxed access is enough because the number guards no other data. SetACP refuses the alias
// numbers, so an alias resolved through this value ends at a real page.
std::atomic<Cardinal> g_ansiCodePage{CP_UTF8};

// Stands for bytes without a character, and in the single-byte tables marks a byte as undefined.
constexpr char16_t kReplacement = 0xFFFD;
// The page of symbol fonts: a byte is the character of that number, and back.
constexpr Cardinal CP_SYMBOL = 42;

// One step is enough, since neither GetACP nor GetOEMCP returns an alias.
Cardinal resolveAlias(Cardinal codePage) {
  switch (codePage) {
    case CP_ACP:
    case CP_THREAD_ACP:
      return GetACP();
    case CP_OEMCP:
      return GetOEMCP();
    case CP_MACCP:
      return 10000;
    default:
      return codePage;
  }
}

// The iconv name of a page without a table; empty when there is none.
std::string iconvName(Cardinal codePage) {
  switch (codePage) {
    case CP_UTF7: return "UTF-7";
    case 932: return "CP932";
    case 936: return "CP936";
    case 949: return "CP949";
    case 950: return "CP950";
    case 1361: return "JOHAB";
    case 20127: return "ASCII";
    case 20866: return "KOI8-R";
    case 21866: return "KOI8-U";
    case 20932: return "EUC-JP";
    case 51932: return "EUC-JP";
    case 51949: return "EUC-KR";
    case 54936: return "GB18030";
    case 50220: return "ISO-2022-JP";
    default: break;
  }
  // 28591 gives ISO-8859-1 and 28605 gives ISO-8859-15. 28600 and 28602, which would be parts 10
  // and 12, get no name here.
  if (codePage >= 28591 && codePage <= 28606 && codePage != 28600 && codePage != 28602)
    return "ISO-8859-" + std::to_string(codePage - 28590);
  // Other three-digit pages take the CP prefix, as 866 becomes CP866. Whether iconv knows the name
  // is settled by iconvAvailable.
  if (codePage >= 437 && codePage < 1000) return "CP" + std::to_string(codePage);
  return {};
}

// Owns one conversion descriptor. iconv keeps its shift state in there between calls, so two
// conversions must not share one.
class Iconv {
 public:
  Iconv(const std::string& to, const std::string& from) : handle_(iconv_open(to.c_str(), from.c_str())) {}
  ~Iconv() {
    if (valid()) iconv_close(handle_);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  // iconv_open reports failure as -1 and not as null, so the destructor must ask here before
  // closing.
  bool valid() const { return handle_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t handle() const { return handle_; }

 private:
  iconv_t handle_;
};

// Where iconv's double-byte pages differ from the platform's: characters iconv has no
// bytes for, read and written here. Johab's 5C, which iconv reads as the won sign, is the
// backslash (iconv reads the won sign from no other bytes).
struct ExtraCharacter {
  Cardinal codePage;
  std::string_view bytes;
  char16_t unit;
};
constexpr ExtraCharacter kExtraCharacters[] = {
    {932, "\x80", 0x0080}, {932, "\xA0", 0xF8F0}, {932, "\xFD", 0xF8F1}, {932, "\xFE", 0xF8F2},
    {932, "\xFF", 0xF8F3}, {1361, "\x5C", 0x005C}, {1361, "\x84\x41", 0x3000}, {1361, "\x84\x42", 0x3131},
    {1361, "\x84\x43", 0x3132}, {1361, "\x84\x45", 0x3134}, {1361, "\x84\x48", 0x3137},
    {1361, "\x84\x49", 0x3139}, {1361, "\x84\x51", 0x3141}, {1361, "\x84\x53", 0x3142},
    {1361, "\x84\x55", 0x3145}, {1361, "\x84\x56", 0x3146}, {1361, "\x84\x57", 0x3147},
    {1361, "\x84\x58", 0x3148}, {1361, "\x84\x59", 0x314A}, {1361, "\x84\x5A", 0x314B},
    {1361, "\x84\x5B", 0x314C}, {1361, "\x84\x5C", 0x314D}, {1361, "\x84\x5D", 0x314E},
};
constexpr Cardinal kJohab = 1361;
constexpr char16_t kWonSign = 0x20A9;

// Matches at the start of the remaining input, so a two-byte entry needs both bytes: in page 1361,
// 84 41 gives U+3000, while a lone 84 at the end finds nothing.
const ExtraCharacter* extraAtBytes(Cardinal page, std::string_view bytes) {
  for (const ExtraCharacter& extra : kExtraCharacters)
    if (extra.codePage == page && bytes.starts_with(extra.bytes)) return &extra;
  return nullptr;
}

const ExtraCharacter* extraOfUnit(Cardinal page, char16_t unit) {
  for (const ExtraCharacter& extra : kExtraCharacters)
    if (extra.codePage == page && extra.unit == unit) return &extra;
  return nullptr;
}

// Code page 950 as the platform reads it: C6A1..C7FC hold the kana, Cyrillic letters and
// circled numbers of the ETEN extension, where iconv gives the private-use characters of its
// user-defined block instead (C6A1..C8FE at U+F6B1..U+F848); the rest of that block is no
// character at all. Runs stay within one row's trail range.
struct EtenRun {
  std::uint16_t firstBytes;
  std::uint16_t count;
  char16_t firstUnit;
};
// The katakana show how runs are split: seven from U+30A1 fill C6F8..C6FE, the next 63 from U+30A8
// fill C740..C77E, and C7A1 goes on with U+30E7.
constexpr EtenRun kEtenRuns[] = {
    {0xC6A1, 1, 0x30FE},  {0xC6A2, 2, 0x309D},  {0xC6A4, 1, 0x3005},  {0xC6A5, 83, 0x3041},
    {0xC6F8, 7, 0x30A1},  {0xC740, 63, 0x30A8}, {0xC7A1, 16, 0x30E7}, {0xC7B1, 2, 0x0414},
    {0xC7B3, 1, 0x0401},  {0xC7B4, 7, 0x0416},  {0xC7BB, 19, 0x0423}, {0xC7CE, 1, 0x0451},
    {0xC7CF, 26, 0x0436}, {0xC7E9, 10, 0x2460}, {0xC7F3, 10, 0x2474},
};
constexpr Cardinal kBig5 = 950;
constexpr char16_t kBig5UserFirst = 0xF6B1;
constexpr char16_t kBig5UserLast = 0xF848;

bool inBig5UserBlock(char16_t unit) { return unit >= kBig5UserFirst && unit <= kBig5UserLast; }

// The bytes iconv reads as a unit of the user-defined block: row C6 from trail A1, then rows
// C7 and C8 with the trail bytes 40..7E and A1..FE.
std::uint16_t big5UserBytes(char16_t unit) {
  // Row C6 has 94 cells from A1 on, a full row 63 + 94 = 157. 94 + 2 * 157 = 408 is exactly the
  // length of U+F6B1..U+F848, so for a unit of the block the lead byte stays within C6..C8.
  constexpr int kFirstRow = 0xFE - 0xA1 + 1;
  constexpr int kRow = (0x7E - 0x40 + 1) + kFirstRow;
  const int index = unit - kBig5UserFirst;
  if (index < kFirstRow) return static_cast<std::uint16_t>(0xC6A1 + index);
  const int lead = 0xC7 + (index - kFirstRow) / kRow;
  const int column = (index - kFirstRow) % kRow;
  // The trail bytes jump from 7E to A1. U+F74E has index 157, which is column 63 of row C7, and
  // gives C7A1; U+F70F, index 94, is column 0 and gives C740.
  const int trail = column < 0x7E - 0x40 + 1 ? 0x40 + column : 0xA1 + column - (0x7E - 0x40 + 1);
  return static_cast<std::uint16_t>(lead << 8 | trail);
}

char16_t etenUnitOfBytes(std::uint16_t bytes) {
  for (const EtenRun& run : kEtenRuns)
    if (bytes >= run.firstBytes && bytes < run.firstBytes + run.count)
      return static_cast<char16_t>(run.firstUnit + (bytes - run.firstBytes));
  return kReplacement;
}

// The way back: U+2462 is two past U+2460 and gives C7EB. When no run holds the unit, bytes stays
// untouched and the caller can try the near characters.
bool etenBytesOfUnit(char16_t unit, std::uint16_t& bytes) {
  for (const EtenRun& run : kEtenRuns) {
    if (unit >= run.firstUnit && unit < run.firstUnit + run.count) {
      bytes = static_cast<std::uint16_t>(run.firstBytes + (unit - run.firstUnit));
      return true;
    }
  }
  return false;
}

// Characters that iconv refuses and the platform writes to code page 950 as the bytes of a
// near one (the cent sign as the full-width cent's); those bytes read back as that one.
struct NearCharacter {
  char16_t unit;
  std::uint16_t bytes;
};
constexpr NearCharacter kBig5NearCharacters[] = {
    {0x00A2, 0xA246}, {0x00A3, 0xA247}, {0x00A5, 0xA244}, {0x2022, 0xA145}, {0x203E, 0xA1C2},
    {0x223C, 0xA1E3}, {0x2609, 0xA1F3}, {0x2641, 0xA1F2}, {0xFF64, 0xA14E},
};

bool big5NearBytesOfUnit(char16_t unit, std::uint16_t& bytes) {
  for (const NearCharacter& near : kBig5NearCharacters) {
    if (near.unit == unit) {
      bytes = near.bytes;
      return true;
    }
  }
  return false;
}

// Each page is tried once by opening a converter, and the answer is kept, whether yes or no. The
// lock is held during the trial, so threads asking together do not repeat it.
bool iconvAvailable(Cardinal codePage) {
  static std::mutex mutex;
  static std::unordered_map<Cardinal, bool> known;
  std::lock_guard lock(mutex);
  auto it = known.find(codePage);
  if (it != known.end()) return it->second;
  const std::string name = iconvName(codePage);
  const bool available = !name.empty() && Iconv("UTF-16LE", name).valid();
  known.emplace(codePage, available);
  return available;
}

// Split by hand, so the result does not depend on the machine's byte order and matches the
// "UTF-16LE" given to iconv, which neither writes nor expects a byte order mark.
void appendUtf16Le(std::string& bytes, char16_t unit) {
  bytes.push_back(static_cast<char>(unit & 0xFF));
  bytes.push_back(static_cast<char>(unit >> 8));
}

char16_t readUtf16Le(const char* bytes, std::size_t size, std::size_t index) {
  // The index counts units, not bytes: index 3 reads bytes 6 and 7.
  VELMORA_ASSERT(2 * index + 1 < size, u"UTF-16 read past the end");
  // Without the casts a byte of 80 or above would be sign-extended where char is signed and spoil
  // the other half.
  return static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * index]) |
                               (static_cast<unsigned char>(bytes[2 * index + 1]) << 8));
}

bool isHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Runs iconv over the whole input; onInvalid is told the offset of each byte it could not
// convert and returns how many input bytes to skip (0: try that byte again).
template <typename OnInvalid>
std::string runIconv(const Iconv& converter, std::string_view input, OnInvalid onInvalid) {
  std::string output;
  std::vector<char> chunk(4096);
  // iconv's signature wants a non-const pointer, but it only advances it and does not write to the
  // input.
  char* in = const_cast<char*>(input.data());
  std::size_t inLeft = input.size();
  bool flushing = false;
  for (;;) {
    char* out = chunk.data();
    std::size_t outLeft = chunk.size();
    // Once the input is used up, a call with null input makes iconv write whatever returns to the
    // initial shift state, as ISO-2022-JP needs.
    const std::size_t rc = flushing ? iconv(converter.handle(), nullptr, nullptr, &out, &outLeft)
                                    : iconv(converter.handle(), &in, &inLeft, &out, &outLeft);
    // Taken at once, because the append below may allocate and change errno.
    const int error = errno;
    // out points past what was written even when iconv stopped with an error. Appending before the
    // handler runs keeps its substitute in the right place.
    output.append(chunk.data(), out);
    if (rc != static_cast<std::size_t>(-1)) {
      if (flushing) break;
      flushing = true;
      continue;
    }
    // The chunk was full and has just been emptied into output; the next round goes on where in
    // stopped.
    if (error == E2BIG) continue;
    if (flushing) break;  // a shift state that cannot be closed leaves nothing more to write
    // EILSEQ or EINVAL (cut off at the end)
    const std::size_t offset = static_cast<std::size_t>(in - input.data());
    // Capped at what is left, so a handler that skips two or four bytes cannot run past a cut-off
    // end. A handler returning 0 must not do so again for the same offset, or the loop would not
    // end.
    const std::size_t skip = std::min(inLeft, onInvalid(offset, output));
    in += skip;
    inLeft -= skip;
  }
  return output;
}

String decodeIconv(Cardinal page, std::string_view bytes) {
  Iconv converter("UTF-16LE", iconvName(page));
  // iconv reads 949's undefined A2 E8 without a character and stops at the byte after it:
  // the replacement stands for the pair, and that byte is read again (once).
  std::size_t swallowedAt = std::string_view::npos;
  const std::string utf16 = runIconv(converter, bytes, [&](std::size_t offset, std::string& output) {
    if (page == 949 && offset >= 2 && offset - 2 != swallowedAt && bytes.substr(offset - 2, 2) == "\xA2\xE8") {
      // For A2 E8 41, iconv stops at offset 2: one replacement is written, and 41 is tried again.
      // Should it fail a second time, the remembered position sends it on to the ordinary handling
      // below, which skips at least one byte.
      swallowedAt = offset - 2;
      appendUtf16Le(output, kReplacement);
      return std::size_t{0};
    }
    if (const ExtraCharacter* extra = extraAtBytes(page, bytes.substr(offset))) {
      appendUtf16Le(output, extra->unit);
      return extra->bytes.size();
    }
    appendUtf16Le(output, kReplacement);
    // Just one byte is skipped, so the byte after a stray lead byte still gets its own reading.
    return std::size_t{1};
  });
  String text;
  text.reserve(utf16.size() / 2);
  // These changes are made after the conversion because iconv accepts the bytes concerned and so
  // does not call the handler for them.
  for (std::size_t i = 0; i < utf16.size() / 2; ++i) {
    const char16_t unit = readUtf16Le(utf16.data(), utf16.size(), i);
    if (page == kJohab && unit == kWonSign) text.push_back(u'\\');
    else if (page == kBig5 && inBig5UserBlock(unit)) text.push_back(etenUnitOfBytes(big5UserBytes(unit)));
    else text.push_back(unit);
  }
  return text;
}

std::string encodeIconv(Cardinal page, std::u16string_view text, std::string_view defaultChar, bool& usedDefault) {
  std::string utf16;
  utf16.reserve(text.size() * 2);
  // Johab has no won sign of one byte: the byte is the backslash's. Code page 950's
  // user-defined block has no characters, so none is written there.
  for (char16_t unit : text) {
    // iconv would accept these units, so they are swapped for one it has no bytes for in these
    // pages. It then stops, and the handler looks at the original text.
    const bool none = (page == kJohab && unit == kWonSign) || (page == kBig5 && inBig5UserBlock(unit));
    appendUtf16Le(utf16, none ? kReplacement : unit);
  }
  Iconv converter(iconvName(page), "UTF-16LE");
  return runIconv(converter, utf16, [&](std::size_t offset, std::string& output) {
    // Each unit was written as exactly two bytes, so half the offset is the index into text.
    const std::size_t unit = offset / 2;
    if (const ExtraCharacter* extra = unit < text.size() ? extraOfUnit(page, text[unit]) : nullptr) {
      output.append(extra->bytes);
      return std::size_t{2};
    }
    std::uint16_t big5 = 0;
    if (page == kBig5 && unit < text.size() &&
        (etenBytesOfUnit(text[unit], big5) || big5NearBytesOfUnit(text[unit], big5))) {
      // Lead byte first: the cent sign U+00A2 is found among the near characters and goes out as
      // A2 46.
      output.push_back(static_cast<char>(big5 >> 8));
      output.push_back(static_cast<char>(big5 & 0xFF));
      return std::size_t{2};
    }
    usedDefault = true;
    output.append(defaultChar);
    // A surrogate pair is one character: it gets one default and four bytes are skipped, while a
    // lone half skips two.
    const bool pair = unit + 1 < text.size() && isHighSurrogate(text[unit]) && isLowSurrogate(text[unit + 1]);
    return std::size_t{pair ? 4u : 2u};
  });
}

// Reverse lookup for a single-byte page, built on first use.
class SingleByteEncoder {
 public:
  explicit SingleByteEncoder(const SingleByteCodePage& page) {
    for (int byte = 0; byte < 256; ++byte) {
      const char16_t unit = page.toUnicode[byte];
      // Undefined bytes are left out; otherwise U+FFFD would be encoded as one of them instead of
      // counting as missing.
      if (unit != kReplacement) entries_.emplace_back(unit, static_cast<char>(byte));
    }
    // The binary search in find relies on this order.
    std::sort(entries_.begin(), entries_.end());
  }
  bool find(char16_t unit, char& byte) const {
    // Only the units are compared, so the zero byte in the searched pair plays no part.
    auto it = std::lower_bound(entries_.begin(), entries_.end(), std::make_pair(unit, char{0}),
                               [](const auto& a, const auto& b) { return a.first < b.first; });
    if (it == entries_.end() || it->first != unit) return false;
    byte = it->second;
    return true;
  }

 private:
  std::vector<std::pair<char16_t, char>> entries_;
};

// Encoders are not removed once built and find only reads, so the returned reference can be used
// after the lock is released, by several threads at once.
const SingleByteEncoder& encoderFor(const SingleByteCodePage& page) {
  static std::mutex mutex;
  static std::unordered_map<Cardinal, std::unique_ptr<SingleByteEncoder>> encoders;
  std::lock_guard lock(mutex);
  auto& encoder = encoders[page.codePage];
  if (!encoder) encoder = std::make_unique<SingleByteEncoder>(page);
  return *encoder;
}

// Lists the same routes as decode and encode. A route added there has to be added here too, or
// SetACP and IsValidCodePage will refuse its pages.
bool canConvert(Cardinal page) {
  return page == CP_UTF8 || page == CP_SYMBOL || FindSingleByteCodePage(page) != nullptr || iconvAvailable(page);
}

// The conversions on a resolved page; false for a page that cannot be converted.
bool decode(Cardinal page, std::string_view bytes, String& text) {
  if (page == CP_UTF8) {
    text = UTF8ToString(bytes);
    return true;
  }
  if (page == CP_SYMBOL) {
    text.resize(bytes.size());
    // The cast keeps byte 80 at U+0080; sign-extended it would become U+FF80.
    for (std::size_t i = 0; i < bytes.size(); ++i) text[i] = static_cast<unsigned char>(bytes[i]);
    return true;
  }
  if (const SingleByteCodePage* table = FindSingleByteCodePage(page)) {
    text.resize(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) text[i] = table->toUnicode[static_cast<unsigned char>(bytes[i])];
    return true;
  }
  if (!iconvAvailable(page)) return false;
  text = decodeIconv(page, bytes);
  return true;
}

bool encode(Cardinal page, std::u16string_view text, const char* defaultChar, std::string& bytes,
            bool& usedDefault) {
  // Reset for all routes; the UTF-8 one leaves it false.
  usedDefault = false;
  if (page == CP_UTF8) {
    bytes = StringToUTF8(text);
    return true;
  }
  // The default is inserted as ready bytes in the target page, not converted, and may be longer
  // than one byte. A null pointer means a question mark.
  const std::string_view fallback = defaultChar ? std::string_view(defaultChar) : std::string_view("?");
  if (page == CP_SYMBOL) {
    bytes.clear();
    bytes.reserve(text.size());
    for (const char16_t unit : text) {
      // A symbol font's glyphs are also reached at U+F000 and above.
      if (unit <= 0xFF || (unit >= 0xF000 && unit <= 0xF0FF)) {
        // U+0041 and U+F041 both give byte 41, which decode reads back as U+0041.
        bytes.push_back(static_cast<char>(unit & 0xFF));
      } else {
        usedDefault = true;
        bytes.append(fallback);
      }
    }
    return true;
  }
  if (const SingleByteCodePage* table = FindSingleByteCodePage(page)) {
    const SingleByteEncoder& encoder = encoderFor(*table);
    bytes.clear();
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
      char byte;
      if (encoder.find(text[i], byte)) {
        bytes.push_back(byte);
        continue;
      }
      usedDefault = true;
      bytes.append(fallback);
      // Steps over the low half, so a surrogate pair gets one default, as in encodeIconv.
      if (isHighSurrogate(text[i]) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) ++i;
    }
    return true;
  }
  if (!iconvAvailable(page)) return false;
  bytes = encodeIconv(page, text, fallback, usedDefault);
  return true;
}

// The length counts units. A negative one means that the source ends with a zero, which is counted
// in so that the output is terminated as well: "abc" with -1 gives 4.
std::size_t sourceSize(const void* source, int length, std::size_t unitSize) {
  if (length >= 0) return static_cast<std::size_t>(length);
  if (unitSize == 1) return std::strlen(static_cast<const char*>(source)) + 1;
  return std::char_traits<char16_t>::length(static_cast<const char16_t*>(source)) + 1;
}

[[noreturn]] void raiseInvalidCodePage() { throw EEncodingError(u"Invalid code page"); }

}  // namespace

Cardinal GetACP() { return g_ansiCodePage.load(std::memory_order_relaxed); }

void SetACP(Cardinal codePage) {
  // Numbers up to CP_THREAD_ACP are aliases; storing one would leave the aliases pointing at each
  // other instead of at a page.
  if (codePage <= CP_THREAD_ACP || !canConvert(codePage)) raiseInvalidCodePage();
  g_ansiCodePage.store(codePage, std::memory_order_relaxed);
}

Cardinal GetOEMCP() {
  switch (GetACP()) {
    case 1250: return 852;
    case 1251: return 866;
    case 1252: return 850;
    case 1253: return 737;
    case 1254: return 857;
    case 1255: return 862;
    case 1256: return 720;
    case 1257: return 775;
    // ANSI pages without a separate OEM partner, such as 932 or UTF-8, serve as their own.
    default: return GetACP();
  }
}

bool IsValidCodePage(Cardinal codePage) { return canConvert(resolveAlias(codePage)); }

int MultiByteToWideChar(Cardinal codePage, Cardinal flags, const char* source, int sourceLength,
                        Char* destination, int destinationLength) {
  // An empty source returns 0, the same answer as a failure, so callers must handle empty text
  // themselves.
  if (flags != 0 || source == nullptr || sourceLength == 0 || destinationLength < 0) return 0;
  String text;
  if (!decode(resolveAlias(codePage), std::string_view(source, sourceSize(source, sourceLength, 1)), text))
    return 0;
  const int needed = static_cast<int>(text.size());
  // The sizing call: a destination length of 0 returns the units needed and writes nothing, even
  // with a null destination.
  if (destinationLength == 0) return needed;
  // A buffer that is too small gets nothing at all, not a cut-off text.
  if (destination == nullptr || needed > destinationLength) return 0;
  std::copy(text.begin(), text.end(), destination);
  return needed;
}

int WideCharToMultiByte(Cardinal codePage, Cardinal flags, const Char* source, int sourceLength,
                        char* destination, int destinationLength, const char* defaultChar,
                        bool* usedDefaultChar) {
  if (flags != 0 || source == nullptr || sourceLength == 0 || destinationLength < 0) return 0;
  std::string bytes;
  bool usedDefault = false;
  if (!encode(resolveAlias(codePage), std::u16string_view(source, sourceSize(source, sourceLength, 2)),
              defaultChar, bytes, usedDefault))
    return 0;
  // Set before the size checks, so a sizing call and a buffer that is too small report it as well.
  // The earlier returns leave the caller's flag unchanged.
  if (usedDefaultChar) *usedDefaultChar = usedDefault;
  const int needed = static_cast<int>(bytes.size());
  if (destinationLength == 0) return needed;
  if (destination == nullptr || needed > destinationLength) return 0;
  std::copy(bytes.begin(), bytes.end(), destination);
  return needed;
}

String AnsiToString(std::string_view bytes, Cardinal codePage) {
  String text;
  // An empty input gives an empty string, but the page is still checked and an unusable one
  // raises.
  if (!decode(resolveAlias(codePage), bytes, text)) raiseInvalidCodePage();
  return text;
}

AnsiString StringToAnsi(std::u16string_view text, Cardinal codePage, bool* usedDefaultChar) {
  AnsiString bytes;
  bool usedDefault = false;
  if (!encode(resolveAlias(codePage), text, nullptr, bytes, usedDefault)) raiseInvalidCodePage();
  if (usedDefaultChar) *usedDefaultChar = usedDefault;
  return bytes;
}

bool IsDBCSLeadByteEx(Cardinal codePage, Byte value) {
  switch (resolveAlias(codePage)) {
    case 932:
      // The bytes between the two ranges are not lead bytes; A1 to DF are the half-width katakana,
      // one byte each.
      return (value >= 0x81 && value <= 0x9F) || (value >= 0xE0 && value <= 0xFC);
    case 936:
    case 949:
    case 950:
      return value >= 0x81 && value <= 0xFE;
    default:
      return false;
  }
}

bool IsDBCSLeadByte(Byte value) { return IsDBCSLeadByteEx(CP_ACP, value); }

TSysLocale SysLocale() {
  TSysLocale locale;
  const Cardinal page = GetACP();
  locale.FarEast = page == 932 || page == 936 || page == 949 || page == 950;
  return locale;
}

// Charsets 77 and 255 yield the aliases CP_MACCP and CP_OEMCP, which the conversions resolve
// themselves; a caller comparing page numbers has to expect them. For an unknown charset codePage
// keeps its old value.
bool TranslateCharsetInfo(Cardinal charset, Cardinal& codePage) {
  switch (charset) {
    case 0:
    case 1: codePage = GetACP(); return true;
    case 2: codePage = CP_SYMBOL; return true;
    case 77: codePage = CP_MACCP; return true;
    case 128: codePage = 932; return true;
    case 129: codePage = 949; return true;
    case 130: codePage = 1361; return true;
    case 134: codePage = 936; return true;
    case 136: codePage = 950; return true;
    case 161: codePage = 1253; return true;
    case 162: codePage = 1254; return true;
    case 163: codePage = 1258; return true;
    case 177: codePage = 1255; return true;
    case 178: codePage = 1256; return true;
    case 186: codePage = 1257; return true;
    case 204: codePage = 1251; return true;
    case 222: codePage = 874; return true;
    case 238: codePage = 1250; return true;
    case 255: codePage = CP_OEMCP; return true;
    default: return false;
  }
}

// substr stops at the end of the input, so data shorter than a mark compares unequal. The three
// marks begin with different bytes, so the order of the tries does not matter.
TBomKind DetectBom(std::string_view bytes) {
  for (TBomKind kind : {TBomKind::UTF8, TBomKind::UTF16LE, TBomKind::UTF16BE})
    if (bytes.substr(0, BomBytes(kind).size()) == BomBytes(kind)) return kind;
  return TBomKind::None;
}

// The views refer to literals and stay valid for the whole run; None gives an empty view, so its
// size can be skipped without a special case.
std::string_view BomBytes(TBomKind kind) {
  switch (kind) {
    case TBomKind::UTF8: return std::string_view("\xEF\xBB\xBF", 3);
    case TBomKind::UTF16LE: return std::string_view("\xFF\xFE", 2);
    case TBomKind::UTF16BE: return std::string_view("\xFE\xFF", 2);
    case TBomKind::None: break;
  }
  return {};
}

}  // namespace velmora::rtl
