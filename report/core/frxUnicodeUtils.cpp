#include "report/core/frxUnicodeUtils.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <iterator>
#include <string_view>

#include "platform/rtl/CodePages.h"
#include "platform/rtl/Filer.h"
#include "platform/rtl/OS.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"

namespace velmora::report {

using namespace rtl;

namespace {

constexpr Char kLineSeparator = u'\u2028';

[[noreturn]] void raiseOutOfBounds() { throw Exception(u"Wide String Out of Bounds"); }

// A position beyond the end makes the difference negative, which counts as nothing left to read.
// The stream is left at its end.
std::string readRest(TStream* stream) {
  const Int64 size = stream->Size() - stream->Position();
  std::string bytes(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  if (!bytes.empty()) stream->ReadBuffer(bytes.data(), static_cast<Integer>(bytes.size()));
  return bytes;
}

// Low byte first: the bytes 28 20 give U+2028. An odd last byte has no partner and is left out, so
// 5 bytes give 2 characters. The casts to Byte matter where char is signed, as a byte above 7F
// would otherwise spread its sign over the high half.
String utf16LEToString(std::string_view bytes) {
  String text(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < text.size(); ++i) {
    text[i] = static_cast<Char>(static_cast<Byte>(bytes[2 * i]) | (static_cast<Byte>(bytes[2 * i + 1]) << 8));
  }
  return text;
}

}  // namespace

TfrxWideStrings::~TfrxWideStrings() = default;

// The reference is good only until the next append, which may move the entries of moreLines_.
TfrxWideStrings::Entry& TfrxWideStrings::appendLine() {
  if (hasFirstLine_) return moreLines_.emplace_back();
  hasFirstLine_ = true;
  return firstLine_;
}

void TfrxWideStrings::truncateLines(std::size_t count) {
  if (count > 0) {
    moreLines_.erase(moreLines_.begin() + static_cast<std::ptrdiff_t>(count - 1), moreLines_.end());
    return;
  }
  // The first line keeps its room for the next text.
  hasFirstLine_ = false;
  firstLine_.text.clear();
  // Dropped so that an emptied list holds no pointer to an object that may be freed later.
  firstLine_.object = nullptr;
  moreLines_.clear();
}

String TfrxWideStrings::Get(Integer index) const {
  if (index < 0 || index >= GetCount()) return String();
  return entry(static_cast<std::size_t>(index)).text;
}

TObject* TfrxWideStrings::GetObject(Integer index) const {
  if (index < 0 || index >= GetCount()) return nullptr;
  return entry(static_cast<std::size_t>(index)).object;
}

void TfrxWideStrings::PutObject(Integer index, TObject* object) {
  if (index < 0 || index >= GetCount()) return;
  entry(static_cast<std::size_t>(index)).object = object;
}

// Passes the present object along, which is nullptr when index equals Count() and the call
// appends.
void TfrxWideStrings::Put(Integer index, const String& s) { InsertObject(index, s, GetObject(index)); }

Integer TfrxWideStrings::Add(const String& s) {
  if (hasFirstLine_) {
    moreLines_.push_back({s, nullptr});
  } else {
    firstLine_.text = s;
    firstLine_.object = nullptr;
    hasFirstLine_ = true;
  }
  return GetCount() - 1;
}

// Add leaves the new line without an object, so the reference is set afterwards through the index
// it returned.
Integer TfrxWideStrings::AddObject(const String& s, TObject* object) {
  const Integer index = Add(s);
  PutObject(index, object);
  return index;
}

void TfrxWideStrings::AddStrings(const TStrings* strings) {
  for (Integer i = 0; i < strings->Count(); ++i) AddObject(strings->Strings(i), strings->Objects(i));
}

// The object argument counts only when the line is appended. On an empty list index 0 appends,
// while -1 and 1 raise.
void TfrxWideStrings::InsertObject(Integer index, const String& s, TObject* object) {
  if (index >= 0 && index < GetCount()) {
    entry(static_cast<std::size_t>(index)).text = s;
  } else if (index == GetCount()) {
    AddObject(s, object);
  } else {
    raiseOutOfBounds();
  }
}

void TfrxWideStrings::Delete(Integer index) {
  if (index < 0 || index >= GetCount()) throw EListError(u"List index out of bounds (" + IntToStr(index) + u")");
  if (index > 0) {
    moreLines_.erase(moreLines_.begin() + (index - 1));
  } else if (moreLines_.empty()) {
    truncateLines(0);
  } else {
    // The second line moves into the object before its old slot is erased, so a, b, c becomes b,
    // c. Erasing first would lose it.
    firstLine_ = std::move(moreLines_.front());
    moreLines_.erase(moreLines_.begin());
  }
}

void TfrxWideStrings::Clear() { truncateLines(0); }

Integer TfrxWideStrings::IndexOf(const String& s) const {
  for (std::size_t i = 0; i < lineCount(); ++i) {
    if (entry(i).text == s) return static_cast<Integer>(i);
  }
  return -1;
}

void TfrxWideStrings::Assign(TPersistent* source) {
  if (auto* strings = dynamic_cast<TStrings*>(source)) {
    // Without this test Clear would empty the source before it is copied.
    if (strings == this) return;
    Clear();
    AddStrings(strings);
    return;
  }
  TStrings::Assign(source);
}

// A list of this class takes the lines over by its own Assign. Other string lists are filled
// between BeginUpdate and EndUpdate, and the handler keeps that pair balanced when adding a line
// throws.
void TfrxWideStrings::AssignTo(TPersistent* dest) {
  if (auto* wide = dynamic_cast<TfrxWideStrings*>(dest)) {
    wide->Assign(this);
    return;
  }
  if (auto* strings = dynamic_cast<TStrings*>(dest)) {
    strings->BeginUpdate();
    try {
      strings->Clear();
      for (std::size_t i = 0; i < lineCount(); ++i) strings->AddObject(entry(i).text, entry(i).object);
    } catch (...) {
      strings->EndUpdate();
      throw;
    }
    strings->EndUpdate();
    return;
  }
  TStrings::AssignTo(dest);
}

String TfrxWideStrings::GetTextStr() const {
  String text;
  TextInto(text);
  return text;
}

// The first loop adds up the exact length so that the text grows at most once: the lines "ab" and
// "c" need 4 + 3 = 7 characters. The last line gets its CR LF too, and SetTextView does not turn
// that into an extra empty line.
void TfrxWideStrings::TextInto(String& text) const {
  std::size_t length = 0;
  const std::size_t count = lineCount();
  for (std::size_t i = 0; i < count; ++i) length += entry(i).text.size() + 2;
  text.clear();
  text.reserve(length);
  for (std::size_t i = 0; i < count; ++i) {
    text += entry(i).text;
    text += u"\r\n";
  }
}

void TfrxWideStrings::SetTextStr(const String& text) { SetTextView(text); }

// "a", CR LF, CR LF, "b" gives the three lines "a", "" and "b": the second pass starts right on a
// line end and stores an empty line. The view must not point into this list's own lines, because
// they are overwritten while it is still being read.
void TfrxWideStrings::SetTextView(std::u16string_view text) {
  // The lines go into the entries already there, whose strings keep their room: a memo's
  // text is set again for every row it fills.
  std::size_t count = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    // One pass finds the line's end and any NUL to drop; most characters are above the
    // control range and cost a single comparison.
    std::size_t end = pos;
    bool hasNul = false;
    for (; end < text.size(); ++end) {
      const Char c = text[end];
      // NUL, LF and CR are all at or below CR (13), and U+2028 is the one line end above it. A tab
      // (9) passes the further tests and stays in the line.
      if (c > u'\r' && c != kLineSeparator) continue;
      if (c == u'\r' || c == u'\n' || c == kLineSeparator) break;
      if (c == u'\0') hasNul = true;
    }
    // Old entries are reused until they run out. From then on count equals lineCount() and each
    // line is appended.
    Entry& line = count == lineCount() ? appendLine() : entry(count);
    ++count;
    line.text.assign(text.substr(pos, end - pos));
    line.object = nullptr;
    if (hasNul) std::erase(line.text, u'\0');
    pos = end;
    if (pos < text.size() && text[pos] == u'\r') ++pos;
    if (pos < text.size() && text[pos] == u'\n') ++pos;
    if (pos < text.size() && text[pos] == kLineSeparator) ++pos;
  }
  // Removes what is left of a longer earlier text. An empty text skips the loop and clears the
  // list here.
  if (count != lineCount()) truncateLines(count);
}

void TfrxWideStrings::LoadFromStream(TStream* stream) {
  const std::string bytes = readRest(stream);
  if (bytes.size() > 2 && static_cast<Byte>(bytes[0]) == 0xFF && static_cast<Byte>(bytes[1]) == 0xFE) {
    SetTextStr(utf16LEToString(std::string_view(bytes).substr(2)));
  } else {
    SetTextStr(AnsiToString(bytes, CP_ACP));
  }
}

// No mark is looked for, so FF FE at the start would become the character U+FEFF in the first
// line.
void TfrxWideStrings::LoadFromWStream(TStream* stream) { SetTextStr(utf16LEToString(readRest(stream))); }

void TfrxWideStrings::SaveToStream(TStream* stream) const {
  const String text = GetTextStr();
  std::string bytes{'\xFF', '\xFE'};
  bytes.reserve(2 + 2 * text.size());
  for (Char c : text) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  stream->WriteBuffer(bytes.data(), static_cast<Integer>(bytes.size()));
}

void TfrxWideStrings::LoadFromFile(const String& fileName) {
  TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(&file);
}

void TfrxWideStrings::SaveToFile(const String& fileName) const {
  TFileStream file(fileName, fmCreate);
  SaveToStream(&file);
}

// For "UTF8" the reader has widened each byte through the system code page, so the bytes are
// recovered first and then decoded. With page 1252, U+00C3 U+00A9 goes back to C3 A9 and becomes
// U+00E9.
void TfrxWideStrings::readStrings(TReader& reader, bool utf8Bytes) {
  Clear();
  reader.ReadListBegin();
  while (!reader.EndOfList()) {
    const String value = reader.ReadString();
    Add(utf8Bytes ? UTF8ToString(StringToAnsi(value, CP_ACP)) : value);
  }
  reader.ReadListEnd();
}

void TfrxWideStrings::DefineProperties(TFiler& filer) {
  const auto* ancestor = dynamic_cast<const TfrxWideStrings*>(filer.Ancestor());
  bool hasData = Count() > 0;
  // Against an ancestor only a different text is stored, even an empty one, so that a cleared list
  // overrides inherited lines. An ancestor of another class counts as different. Objects are
  // neither compared nor written.
  if (filer.Ancestor() != nullptr) hasData = ancestor == nullptr || ancestor->GetTextStr() != GetTextStr();
  filer.DefineProperty(u"Strings", [this](TReader& reader) { readStrings(reader, false); }, nullptr, false);
  filer.DefineProperty(u"UTF8", [this](TReader& reader) { readStrings(reader, true); }, nullptr, false);
  filer.DefineProperty(
      u"UTF8W", [this](TReader& reader) { readStrings(reader, false); },
      [this](TWriter& writer) {
        writer.WriteListBegin();
        for (std::size_t i = 0; i < lineCount(); ++i) writer.WriteString(entry(i).text);
        writer.WriteListEnd();
      },
      hasData);
}

Cardinal CharsetToCodePage(Cardinal charset) {
  switch (charset) {
    case 1:
      return GetACP();
    case 77:
      return CP_MACCP;
    case 255:
      return CP_OEMCP;
    default:
      break;
  }
  Cardinal codePage = 0;
  if (!TranslateCharsetInfo(charset, codePage)) RaiseLastOSError(EINVAL);
  return codePage;
}

String AnsiToWideByCharset(const AnsiString& text, Cardinal charset, Cardinal codePage) {
  // A code page given by the caller wins over the character set. The lookup comes before the test
  // for empty text, so an unknown set raises even then.
  if (codePage == 0) codePage = CharsetToCodePage(charset);
  if (text.empty()) return String();
  const int size = static_cast<int>(text.size());
  // The first call only measures. As the length is passed explicitly, no terminator is counted and
  // NULs inside the text are converted as well.
  const int needed = MultiByteToWideChar(codePage, 0, text.data(), size, nullptr, 0);
  if (needed <= 0) return String();
  String result(static_cast<std::size_t>(needed), u'\0');
  const int written = MultiByteToWideChar(codePage, 0, text.data(), size, result.data(), needed);
  result.resize(static_cast<std::size_t>(written > 0 ? written : 0));
  return result;
}

AnsiString WideToAnsiByCharset(const String& text, Cardinal charset, Cardinal codePage) {
  if (codePage == 0) codePage = CharsetToCodePage(charset);
  if (text.empty()) return AnsiString();
  const int size = static_cast<int>(text.size());
  const int needed = WideCharToMultiByte(codePage, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return AnsiString();
  AnsiString result(static_cast<std::size_t>(needed), '\0');
  const int written = WideCharToMultiByte(codePage, 0, text.data(), size, result.data(), needed, nullptr, nullptr);
  result.resize(static_cast<std::size_t>(written > 0 ? written : 0));
  return result;
}

LCID CharsetToLocale(Cardinal charset) {
  struct Pair {
    Cardinal charset;
    LCID locale;
  };
  static constexpr Pair kLocales[] = {{128, 1041}, {129, 1042}, {130, 2066}, {134, 2052}, {136, 3076},
                                      {161, 1032}, {162, 1055}, {163, 1066}, {177, 1037}, {178, 13313},
                                      {186, 1061}, {204, 1049}, {222, 1054}, {238, 1029}};
  // Character set 204 gives 1049, for instance, while 0 is in no pair and falls through to the
  // thread's locale.
  for (const Pair& pair : kLocales) {
    if (pair.charset == charset) return pair.locale;
  }
  return GetThreadLocale();
}

}  // namespace velmora::report
