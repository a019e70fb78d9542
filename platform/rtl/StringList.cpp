/*
 * Implements a list of text lines, each paired with an object pointer, on two levels. The base
 * level builds the text, delimited, name=value and stream forms out of a few virtual primitives
 * such as Get, InsertObject and Delete, so a descendant only has to supply storage. The in-memory
 * level keeps the pairs in one vector and can hold them sorted, in which case lookups bisect and
 * positional inserts are refused. Loading runs from bytes through mark detection and decoding to
 * line splitting, and saving runs the other way with the remembered encoding. Bulk edits share a
 * nesting counter, so listeners hear once before and once after the outermost one.
 */
#include "platform/rtl/StringList.h"

#include <algorithm>
#include <numeric>

#include "platform/rtl/Collation.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"

namespace velmora::rtl {

namespace {

constexpr Char kNameValueSeparator = u'=';

// Code units 1 to 32 count as blank, so tabs and line breaks are treated like spaces.
bool isBlank(Char c) { return c >= 1 && c <= u' '; }

// Wraps s in quotes and doubles the inner ones, so a"b becomes "a""b". extractQuoted undoes
// exactly this.
String quoted(const String& s, Char quote) {
  String result(1, quote);
  for (Char c : s) {
    result.push_back(c);
    if (c == quote) result.push_back(quote);
  }
  result.push_back(quote);
  return result;
}

// Reads a quoted item at text[pos] (the opening quote); doubled quotes stand for one. An
// item without its closing quote runs to the end of the text.
String extractQuoted(const String& text, std::size_t& pos, Char quote) {
  String result;
  // Steps over the opening quote. For "a""b",c read from 0, the result is a"b and pos ends at 6,
  // on the comma, so the caller goes on from there.
  ++pos;
  while (pos < text.size()) {
    if (text[pos] == quote) {
      // Looks one unit ahead: a second quote makes this a literal quote, anything else makes it
      // the closing one.
      if (pos + 1 < text.size() && text[pos + 1] == quote) {
        result.push_back(quote);
        pos += 2;
        continue;
      }
      ++pos;
      return result;
    }
    result.push_back(text[pos++]);
  }
  return result;
}

// Drops the mark for the given kind and decodes the rest. UTF-16 is put together byte by byte, so
// the result does not depend on the machine's byte order.
String decodeText(const std::string& bytes, TBomKind kind) {
  const std::string_view body = std::string_view(bytes).substr(BomBytes(kind).size());
  if (kind == TBomKind::UTF8) return UTF8ToString(body);
  if (kind == TBomKind::None) return AnsiToString(body);
  String text;
  text.reserve(body.size() / 2);
  const bool little = kind == TBomKind::UTF16LE;
  for (std::size_t i = 0; i + 1 < body.size(); i += 2) {
    const auto first = static_cast<unsigned char>(body[i]);
    const auto second = static_cast<unsigned char>(body[i + 1]);
    // The shift binds tighter than the or: bytes 0x41 0x30 give 0x3041 in little-endian and 0x4130
    // in big-endian order.
    text.push_back(static_cast<Char>(little ? first | second << 8 : first << 8 | second));
  }
  // An odd byte left at the end cannot form a code unit and becomes the replacement character
  // instead of being dropped silently.
  if (body.size() % 2 != 0) text.push_back(Char(0xFFFD));
  return text;
}

// The inverse of decodeText: writes the mark first, then the text in the same encoding. Text
// without a mark goes out in the ANSI code page.
std::string encodeText(const String& text, TBomKind kind) {
  std::string bytes(BomBytes(kind));
  if (kind == TBomKind::UTF8) return bytes + StringToUTF8(text);
  if (kind == TBomKind::None) return StringToAnsi(text);
  bytes.reserve(bytes.size() + 2 * text.size());
  const bool little = kind == TBomKind::UTF16LE;
  for (Char unit : text) {
    const char low = static_cast<char>(unit & 0xFF);
    const char high = static_cast<char>(unit >> 8);
    bytes.push_back(little ? low : high);
    bytes.push_back(little ? high : low);
  }
  return bytes;
}

// Runs body with the list in its update state. The change notification at the end may
// raise, so it is not left to a destructor.
template <typename Body>
void whileUpdating(TStrings& strings, Body body) {
  // Stands outside the try: when BeginUpdate raises, the counter has not been raised yet, so no
  // EndUpdate may follow.
  strings.BeginUpdate();
  try {
    body();
  } catch (...) {
    strings.EndUpdate();
    throw;
  }
  strings.EndUpdate();
}

}  // namespace

// ---- TStrings

void TStrings::Error(const String& message) const { throw EStringListError(message); }

void TStrings::IndexError(Integer index) const { Error(u"List index out of bounds (" + IntToStr(index) + u")"); }

Integer TStrings::Add(const String& s) { return AddObject(s, nullptr); }

// The count before the insertion is the new line's index. TStringList overrides this, because in a
// sorted list the place comes from the text.
Integer TStrings::AddObject(const String& s, TObject* object) {
  const Integer index = GetCount();
  InsertObject(index, s, object);
  return index;
}

void TStrings::AddStrings(const TStrings* strings) {
  whileUpdating(*this, [&] {
    // Counted first, so that a list can add itself to itself.
    const Integer count = strings->Count();
    for (Integer i = 0; i < count; ++i) AddObject(strings->Get(i), strings->GetObject(i));
  });
}

// newIndex is the line's final position, counted after its removal. With A B C D, Move(0, 2)
// deletes A, inserts it at 2 of B C D and gives B C A D.
void TStrings::Move(Integer curIndex, Integer newIndex) {
  if (curIndex == newIndex) return;
  whileUpdating(*this, [&] {
    const String s = Get(curIndex);
    TObject* object = GetObject(curIndex);
    // Must come before Delete, or a bad target would lose the line that was just taken out.
    if (newIndex < 0 || newIndex >= GetCount()) IndexError(newIndex);
    Delete(curIndex);
    InsertObject(newIndex, s, object);
  });
}

void TStrings::Exchange(Integer index1, Integer index2) {
  whileUpdating(*this, [&] {
    // The first line's text and object are saved up front, since the Put and PutObject calls on
    // index1 overwrite them.
    const String s1 = Get(index1);
    TObject* object1 = GetObject(index1);
    Put(index1, Get(index2));
    PutObject(index1, GetObject(index2));
    Put(index2, s1);
    PutObject(index2, object1);
  });
}

Integer TStrings::IndexOf(const String& s) const {
  for (Integer i = 0; i < GetCount(); ++i)
    if (CompareStrings(Get(i), s) == 0) return i;
  return -1;
}

Integer TStrings::IndexOfName(const String& name) const {
  for (Integer i = 0; i < GetCount(); ++i) {
    const String line = Get(i);
    const std::size_t separator = line.find(kNameValueSeparator);
    // A line without a separator has no name and is passed over, even when its whole text equals
    // the name. Names compare by the list's own CompareStrings, so case matters only where the
    // list says so.
    if (separator != String::npos && CompareStrings(line.substr(0, separator), name) == 0) return i;
  }
  return -1;
}

Integer TStrings::IndexOfObject(const TObject* object) const {
  for (Integer i = 0; i < GetCount(); ++i)
    if (GetObject(i) == object) return i;
  return -1;
}

void TStrings::Assign(TPersistent* persistent) {
  auto* source = dynamic_cast<TStrings*>(persistent);
  if (!source) {
    // A source that is not a string list, null included, is left to the base class.
    TPersistent::Assign(persistent);
    return;
  }
  // Without this test, Clear would empty the source before its lines were copied.
  if (source == this) return;
  whileUpdating(*this, [&] {
    Clear();
    delimiter_ = source->delimiter_;
    quoteChar_ = source->quoteChar_;
    strictDelimiter_ = source->strictDelimiter_;
    AddStrings(source);
  });
}

String TStrings::Names(Integer index) const {
  const String line = Get(index);
  const std::size_t separator = line.find(kNameValueSeparator);
  return separator == String::npos ? String() : line.substr(0, separator);
}

String TStrings::Values(const String& name) const {
  const Integer index = IndexOfName(name);
  if (index < 0) return String();
  // The line's own name may differ in length from the one asked for (case, composition).
  const String line = Get(index);
  // IndexOfName returns only lines that hold a separator, so find succeeds here. Only the first
  // one splits: "a=b=c" has the name a and the value "b=c".
  return line.substr(line.find(kNameValueSeparator) + 1);
}

void TStrings::SetValues(const String& name, const String& value) {
  const Integer index = IndexOfName(name);
  const String line = name + kNameValueSeparator + value;
  if (value.empty()) {
    if (index >= 0) Delete(index);
    return;
  }
  if (index < 0) {
    Add(line);
    return;
  }
  // A sorted list refuses Put; the line then moves to its sorted place instead.
  try {
    // Replaces the whole line, so the name takes on the spelling passed in.
    Put(index, line);
  } catch (const EStringListError&) {
    whileUpdating(*this, [&] {
      Delete(index);
      Add(line);
    });
  }
}

String TStrings::GetTextStr() const {
  String text;
  for (Integer i = 0; i < GetCount(); ++i) {
    text += Get(i);
    text += u"\r\n";
  }
  return text;
}

void TStrings::SetTextStr(const String& text) {
  whileUpdating(*this, [&] {
    Clear();
    std::size_t pos = 0;
    while (pos < text.size()) {
      const std::size_t end = text.find_first_of(u"\r\n", pos);
      if (end == String::npos) {
        Add(text.substr(pos));
        break;
      }
      Add(text.substr(pos, end - pos));
      pos = end + 1;
      // Takes CR LF as one break. In "a\r\n\r\nb" the breaks start at 1 and 3, which gives the
      // lines a, an empty one and b; counting each character as a break would double the empty
      // lines.
      if (text[end] == u'\r' && pos < text.size() && text[pos] == u'\n') ++pos;
    }
  });
}

String TStrings::joinDelimited(Char delimiter, Char quote, bool strict) const {
  const Integer count = GetCount();
  // A lone empty line would otherwise give an empty string, which reads back as a list with no
  // lines.
  if (count == 1 && Get(0).empty()) return String(2, quote);
  String result;
  for (Integer i = 0; i < count; ++i) {
    const String s = Get(i);
    const bool needsQuotes = std::any_of(s.begin(), s.end(), [&](Char c) {
      return c == quote || c == delimiter || (!strict && isBlank(c));
    });
    if (i > 0) result.push_back(delimiter);
    result += needsQuotes ? quoted(s, quote) : s;
  }
  return result;
}

// Each round takes one item, quoted or plain, then the delimiter after it. When not strict, blanks
// end a plain item too, so "a b,c" gives a, b and c; when strict they belong to the item, giving
// "a b" and c.
void TStrings::splitDelimited(const String& text, Char delimiter, Char quote, bool strict) {
  whileUpdating(*this, [&] {
    Clear();
    std::size_t pos = 0;
    auto skipBlanks = [&] {
      if (!strict)
        while (pos < text.size() && isBlank(text[pos])) ++pos;
    };
    skipBlanks();
    while (pos < text.size()) {
      if (text[pos] == quote) {
        Add(extractQuoted(text, pos, quote));
      } else {
        const std::size_t start = pos;
        while (pos < text.size() && text[pos] != delimiter && (strict || text[pos] > u' ')) ++pos;
        Add(text.substr(start, pos - start));
      }
      skipBlanks();
      if (pos < text.size() && text[pos] == delimiter) {
        // A delimiter at the very end has an empty item after it, but the loop stops there, so the
        // item is added here: "a," gives a and an empty line.
        if (pos + 1 == text.size()) Add(String());
        ++pos;
        skipBlanks();
      }
    }
  });
}

String TStrings::DelimitedText() const { return joinDelimited(delimiter_, quoteChar_, strictDelimiter_); }

void TStrings::SetDelimitedText(const String& text) { splitDelimited(text, delimiter_, quoteChar_, strictDelimiter_); }

String TStrings::CommaText() const { return joinDelimited(u',', u'"', false); }

void TStrings::SetCommaText(const String& text) { splitDelimited(text, u',', u'"', false); }

void TStrings::BeginUpdate() {
  // Called while the counter is still 0, because TStringList::Changing stays silent at other
  // values. If it raises, the counter is unchanged.
  if (updateCount_ == 0) SetUpdateState(true);
  ++updateCount_;
}

void TStrings::EndUpdate() {
  // Lowered before the test, so that Changed sees 0 and notifies. Each BeginUpdate needs exactly
  // one EndUpdate, or notifications stay held back.
  --updateCount_;
  if (updateCount_ == 0) SetUpdateState(false);
}

void TStrings::LoadFromStream(TStream* stream) {
  // Reads from the stream's current position to its end, not from its start. A position beyond the
  // end gives a negative size, which is taken as no bytes.
  const Int64 size = stream->Size() - stream->Position();
  std::string bytes(static_cast<std::size_t>(std::max<Int64>(size, 0)), '\0');
  if (!bytes.empty()) stream->ReadBuffer(bytes.data(), static_cast<Integer>(bytes.size()));
  const TBomKind kind = DetectBom(bytes);
  // The old lines are cleared only in here, after the bytes are read and decoded, so a failed read
  // leaves the list as it was.
  SetTextStr(decodeText(bytes, kind));
  encoding_ = kind;
}

void TStrings::SaveToStream(TStream* stream) const {
  const std::string bytes = encodeText(GetTextStr(), encoding_);
  stream->WriteBuffer(bytes.data(), static_cast<Integer>(bytes.size()));
}

void TStrings::LoadFromFile(const String& fileName) {
  TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(&file);
}

void TStrings::SaveToFile(const String& fileName) const {
  TFileStream file(fileName, fmCreate);
  SaveToStream(&file);
}

// This default and the empty PutObject below suit a list that stores no objects: reads give null
// and writes are ignored.
TObject* TStrings::GetObject(Integer) const { return nullptr; }

void TStrings::Put(Integer index, const String& s) {
  // Fetched before the deletion, after which the index would name the following line or none.
  TObject* object = GetObject(index);
  whileUpdating(*this, [&] {
    Delete(index);
    InsertObject(index, s, object);
  });
}

void TStrings::PutObject(Integer, TObject*) {}

void TStrings::SetUpdateState(bool) {}

int TStrings::CompareStrings(const String& s1, const String& s2) const { return AnsiCompareText(s1, s2); }

// ---- TStringList

TStringList::~TStringList() {
  // Nobody is told about the lines going with the list.
  OnChange = nullptr;
  OnChanging = nullptr;
}

// Accepts 0 to count - 1. Insertion has its own test, as it also allows the count itself.
void TStringList::checkIndex(Integer index) const {
  if (index < 0 || index >= GetCount()) IndexError(index);
}

// Silent during an update. The edits made inside still call this, but only the outermost EndUpdate
// gets through to the handler.
void TStringList::Changed() {
  if (UpdateCount() == 0 && OnChange) OnChange(this);
}

void TStringList::Changing() {
  if (UpdateCount() == 0 && OnChanging) OnChanging(this);
}

void TStringList::SetUpdateState(bool updating) {
  if (updating)
    Changing();
  else
    Changed();
}

// The one comparison behind sorting, bisection, IndexOf and name lookup. A change to either
// setting can therefore invalidate a sorted order, which is why both setters call resort.
int TStringList::CompareStrings(const String& s1, const String& s2) const {
  if (compareMode_ == TStringCompare::Ascii) return caseSensitive_ ? CompareStr(s1, s2) : CompareText(s1, s2);
  return caseSensitive_ ? AnsiCompareStr(s1, s2) : AnsiCompareText(s1, s2);
}

String TStringList::Get(Integer index) const {
  checkIndex(index);
  return items_[static_cast<std::size_t>(index)].text;
}

TObject* TStringList::GetObject(Integer index) const {
  checkIndex(index);
  return items_[static_cast<std::size_t>(index)].object;
}

void TStringList::Put(Integer index, const String& s) {
  if (sorted_) Error(u"Operation not allowed on sorted list");
  checkIndex(index);
  // Changing precedes the edit here and in the other mutators, so a handler sees the old content,
  // and one that raises stops the edit.
  Changing();
  items_[static_cast<std::size_t>(index)].text = s;
  Changed();
}

void TStringList::PutObject(Integer index, TObject* object) {
  checkIndex(index);
  Changing();
  items_[static_cast<std::size_t>(index)].object = object;
  Changed();
}

// Does not test sorted_ or the index: AddObject passes the place found by bisection, and
// InsertObject checks both before calling.
void TStringList::insertItem(Integer index, const String& s, TObject* object) {
  Changing();
  items_.insert(items_.begin() + index, Item{s, object});
  Changed();
}

Integer TStringList::AddObject(const String& s, TObject* object) {
  Integer index = GetCount();
  // Find sets index even when it returns false, and that is the insertion place. The duplicates
  // setting is consulted only for a sorted list.
  if (sorted_ && Find(s, index)) {
    switch (duplicates_) {
      // Returns the line already present; the object passed in is not stored.
      case dupIgnore: return index;
      case dupError: Error(u"String list does not allow duplicates");
      // Error does not return, so the case above cannot fall through. An accepted duplicate goes
      // in front of its equals, as Find gives the lowest one.
      case dupAccept: break;
    }
  }
  insertItem(index, s, object);
  return index;
}

void TStringList::InsertObject(Integer index, const String& s, TObject* object) {
  if (sorted_) Error(u"Operation not allowed on sorted list");
  // An index equal to the count is allowed and appends.
  if (index < 0 || index > GetCount()) IndexError(index);
  insertItem(index, s, object);
}

void TStringList::Delete(Integer index) {
  checkIndex(index);
  Changing();
  items_.erase(items_.begin() + index);
  Changed();
}

void TStringList::Clear() {
  // An empty list has nothing to change, so no notification is sent.
  if (items_.empty()) return;
  Changing();
  items_.clear();
  Changed();
}

void TStringList::Move(Integer curIndex, Integer newIndex) {
  if (curIndex == newIndex) return;
  // Checked before anything moves, so a refused move loses no line.
  if (sorted_) Error(u"Operation not allowed on sorted list");
  checkIndex(curIndex);
  checkIndex(newIndex);
  Changing();
  const Item item = items_[static_cast<std::size_t>(curIndex)];
  items_.erase(items_.begin() + curIndex);
  // The list is one shorter here, so a newIndex of the old last position equals the current size
  // and appends.
  items_.insert(items_.begin() + newIndex, item);
  Changed();
}

void TStringList::Exchange(Integer index1, Integer index2) {
  checkIndex(index1);
  checkIndex(index2);
  Changing();
  std::swap(items_[static_cast<std::size_t>(index1)], items_[static_cast<std::size_t>(index2)]);
  Changed();
}

// Keeps the lines before low less than s and those after high not less. In a, b, b, c a search for
// b hits index 1, sets high to 0, finds a too small and ends with low at 1. The lines must be in
// CompareStrings order.
bool TStringList::Find(const String& s, Integer& index) const {
  Integer low = 0;
  Integer high = GetCount() - 1;
  bool found = false;
  while (low <= high) {
    const Integer middle = low + (high - low) / 2;
    const int c = CompareStrings(items_[static_cast<std::size_t>(middle)].text, s);
    if (c < 0) {
      low = middle + 1;
    } else {
      // Goes on to the left even after a match, to reach the first of several equal lines.
      high = middle - 1;
      if (c == 0) found = true;
    }
  }
  index = low;
  return found;
}

Integer TStringList::IndexOf(const String& s) const {
  if (!sorted_) return TStrings::IndexOf(s);
  Integer index;
  return Find(s, index) ? index : -1;
}

void TStringList::CustomSort(TStringListSortCompare compare) {
  // Does nothing on a sorted list, whose order must stay that of CompareStrings. Callers that need
  // to sort again clear sorted_ first.
  if (sorted_ || items_.size() < 2) return;
  Changing();
  // Sorts indexes rather than the items, because compare receives positions in the list and needs
  // the items to stay put until the order is settled.
  std::vector<Integer> order(items_.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](Integer a, Integer b) { return compare(this, a, b) < 0; });
  std::vector<Item> sortedItems;
  sortedItems.reserve(items_.size());
  for (Integer i : order) sortedItems.push_back(std::move(items_[static_cast<std::size_t>(i)]));
  items_ = std::move(sortedItems);
  Changed();
}

void TStringList::Sort() {
  CustomSort([](TStringList* list, Integer a, Integer b) {
    return list->CompareStrings(list->items_[static_cast<std::size_t>(a)].text,
                                list->items_[static_cast<std::size_t>(b)].text);
  });
}

void TStringList::resort() {
  if (!sorted_) return;
  // Cleared for the moment, since CustomSort would otherwise return at once and leave the order of
  // the old comparison.
  sorted_ = false;
  Sort();
  sorted_ = true;
}

void TStringList::SetSorted(bool value) {
  if (value == sorted_) return;
  // Sorts before the flag is set, for CustomSort skips a list already marked sorted.
  if (value) Sort();
  sorted_ = value;
}

void TStringList::SetCaseSensitive(bool value) {
  if (value == caseSensitive_) return;
  // Set before resort, which must compare by the new rule.
  caseSensitive_ = value;
  resort();
}

void TStringList::SetCompareMode(TStringCompare value) {
  if (value == compareMode_) return;
  compareMode_ = value;
  resort();
}

}  // namespace velmora::rtl
