/*
 * Reads XML into a tree of items, edits the tree in memory and writes it back. An item keeps its
 * attributes as one escaped text, which the property methods search and patch. The reader builds
 * items recursively from a byte stream, while the writer walks the tree with a list of its own. A
 * subtree marked ld="0" can stay out of memory: its item keeps a stream and an offset, and
 * LoadItem or the writer reads the children back from there. The document owns the root and these
 * streams, so a stream must stay open while an unloaded item refers to it.
 */
#include "report/core/frxXML.h"

#include <algorithm>
#include <utility>

#include "platform/rtl/CodePages.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/OS.h"
#include "platform/rtl/Strings.h"

namespace velmora::report {

using namespace rtl;

namespace {

// The standalone attribute matters: ReadHeader takes a version 1.0 header without it for the old
// format, whose attributes are ANSI and not UTF-8.
constexpr const char* kHeader = "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>";
constexpr const char16_t* kUnloadMarker = u" ld=\"0\"";
constexpr std::size_t kUnloadMarkerLength = 7;

// A raw quote would end an attribute value early in Prop, and a raw angle bracket would end or
// break the tag in ReadTag. The apostrophe may stay, since values stand in double quotes.
bool mustEscape(Char c) { return c < 32 || c == u'"' || c == u'&' || c == u'<' || c == u'>'; }

// Codes above 0xFFFF become a surrogate pair: 0x1F600 less 0x10000 is 0xF600, which gives 0xD83D
// and 0xDE00.
void appendCodePoint(String& out, char32_t code) {
  if (code > 0xFFFF) {
    code -= 0x10000;
    out += static_cast<Char>(0xD800 + (code >> 10));
    out += static_cast<Char>(0xDC00 + (code & 0x3FF));
  } else {
    out += static_cast<Char>(code);
  }
}

// "&#" digits ";" or "&#x" hexdigits ";" starting at text[pos]; returns the position after
// the ";". Anything else after "&#" is malformed.
std::size_t decodeReference(const String& text, std::size_t pos, String& out) {
  std::size_t i = pos + 2;
  const bool hex = i < text.size() && (text[i] == u'x' || text[i] == u'X');
  if (hex) ++i;
  const std::size_t digitsStart = i;
  char32_t code = 0;
  for (; i < text.size() && text[i] != u';'; ++i) {
    const Char c = text[i];
    int digit = -1;
    if (c >= u'0' && c <= u'9') digit = c - u'0';
    else if (hex && c >= u'a' && c <= u'f') digit = c - u'a' + 10;
    else if (hex && c >= u'A' && c <= u'F') digit = c - u'A' + 10;
    if (digit < 0) throw TfrxInvalidXMLException();
    code = code * (hex ? 16 : 10) + static_cast<char32_t>(digit);
    // Checked after each digit, so that code cannot overflow 32 bits however many digits follow.
    if (code > 0x10FFFF) throw TfrxInvalidXMLException();
  }
  // The text ended before the ";", or there were no digits at all.
  if (i >= text.size() || i == digitsStart) throw TfrxInvalidXMLException();
  // Surrogate halves are not characters, so a reference may not name one.
  if (code >= 0xD800 && code <= 0xDFFF) throw TfrxInvalidXMLException();
  appendCodePoint(out, code);
  return i + 1;
}

std::string indent(int depth, bool autoIndent) { return autoIndent ? std::string(2 * depth, ' ') : std::string(); }

}  // namespace

// ---------------------------------------------------------------------------------------
// Text helpers

void AppendXMLEscaped(String& out, std::u16string_view text) {
  // Runs between references are copied whole.
  std::size_t from = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!mustEscape(text[i])) continue;
    out.append(text.substr(from, i - from));
    out += u"&#";
    out += IntToStr(text[i]);
    out += u';';
    from = i + 1;
  }
  // The tail after the last reference; it is empty when the text ends with an escaped character.
  out.append(text.substr(from));
}

String XMLEscapeText(const String& text) {
  String out;
  out.reserve(text.size() + text.size() / 8);
  AppendXMLEscaped(out, text);
  return out;
}

// Works in a single pass, so the result of one reference is not decoded again: "&amp;lt;" gives
// "&lt;" and not "<".
String XMLUnescapeText(const String& text) {
  if (text.find(u'&') == String::npos) return text;
  struct Entity {
    const char16_t* name;
    Char value;
  };
  static constexpr Entity kEntities[] = {{u"&quot;", u'"'}, {u"&amp;", u'&'}, {u"&lt;", u'<'}, {u"&gt;", u'>'}};
  String out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != u'&' || i + 1 >= text.size()) {
      out += text[i++];
      continue;
    }
    if (text[i + 1] == u'#') {
      i = decodeReference(text, i, out);
      continue;
    }
    bool matched = false;
    for (const Entity& entity : kEntities) {
      const std::u16string_view name(entity.name);
      if (std::u16string_view(text).substr(i, name.size()) == name) {
        out += entity.value;
        i += name.size();
        matched = true;
        break;
      }
    }
    // An unknown entity is no error: its "&" is copied and the rest follows as plain text, so
    // "&apos;" stays as it is.
    if (!matched) out += text[i++];
  }
  return out;
}

// Only text can hold characters that need escaping, so the other types go out as they are
// formatted. A type not listed, such as null, gives an empty text.
String VariantToXMLText(const Variant& value) {
  switch (VarType(value)) {
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
      return IntToStr(value.AsInt64());
    case varSingle:
    case varDouble:
    case varCurrency:
      return FloatToStr(value.AsDouble());
    case varDate:
      return DateToStr(value.AsDouble());
    case varOleStr:
    case varString:
    case varUString:
      return XMLEscapeText(value.AsString());
    case varBoolean:
      return value.AsBoolean() ? u"1" : u"0";
    default:
      return String();
  }
}

// ---------------------------------------------------------------------------------------
// Items

TfrxXMLItem::~TfrxXMLItem() {
  Clear();
  // An item deleted on its own leaves its parent's list, so the parent does not free it a second
  // time.
  if (FParent != nullptr) FParent->detach(this);
}

// Unlinks without freeing; the caller becomes the owner of the item.
void TfrxXMLItem::detach(TfrxXMLItem* item) {
  const auto found = std::find(FItems.begin(), FItems.end(), item);
  if (found != FItems.end()) FItems.erase(found);
  item->FParent = nullptr;
}

void TfrxXMLItem::Clear() {
  // Each item's children are taken over before it is freed, so no destructor frees a
  // subtree: an outline nests as deep as a report's script makes it, beyond the stack.
  std::vector<TfrxXMLItem*> items;
  items.swap(FItems);
  while (!items.empty()) {
    TfrxXMLItem* item = items.back();
    items.pop_back();
    items.insert(items.end(), item->FItems.begin(), item->FItems.end());
    item->FItems.clear();
    // The parent may already be freed at this point, and the destructor would otherwise call
    // detach on it.
    item->FParent = nullptr;
    delete item;
  }
  // Marks the children as absent, so that LoadItem or the writer knows to fetch them again.
  if (FUnloadable) FLoaded = false;
}

TfrxXMLItem* TfrxXMLItem::Add() {
  // Held by a smart pointer until it is linked, so that a failing insertion does not leak it.
  auto item = std::make_unique<TfrxXMLItem>();
  AddItem(item.get());
  return item.release();
}

TfrxXMLItem* TfrxXMLItem::Add(const String& name) {
  TfrxXMLItem* item = Add();
  item->FName = name;
  return item;
}

TfrxXMLItem* TfrxXMLItem::Add(String&& name) {
  TfrxXMLItem* item = Add();
  item->FName = std::move(name);
  return item;
}

void TfrxXMLItem::AddItem(TfrxXMLItem* item) { InsertItem(Count(), item); }

// Takes ownership of the item, moving it out of any former parent.
void TfrxXMLItem::InsertItem(Integer index, TfrxXMLItem* item) {
  if (item->FParent != nullptr) item->FParent->detach(item);
  // Clamped after the detach, which shortens the list if the item was already a child here. With
  // three children, AddItem on one of them passes 3, but only 2 is still valid.
  index = std::clamp<Integer>(index, 0, Count());
  FItems.insert(FItems.begin() + index, item);
  item->FParent = this;
}

Integer TfrxXMLItem::Find(const String& name) const {
  for (std::size_t i = 0; i < FItems.size(); ++i) {
    if (SameText(FItems[i]->FName, name)) return static_cast<Integer>(i);
  }
  return -1;
}

// Adds the item when the name is missing, so the result is not null and a mere lookup can change
// the tree.
TfrxXMLItem* TfrxXMLItem::FindItem(const String& name) {
  const Integer index = Find(name);
  return index >= 0 ? FItems[static_cast<std::size_t>(index)] : Add(name);
}

Integer TfrxXMLItem::IndexOf(const TfrxXMLItem* item) const {
  const auto found = std::find(FItems.begin(), FItems.end(), item);
  return found == FItems.end() ? -1 : static_cast<Integer>(found - FItems.begin());
}

TfrxXMLItem* TfrxXMLItem::Root() {
  TfrxXMLItem* item = this;
  while (item->FParent != nullptr) item = item->FParent;
  return item;
}

TfrxXMLItem* TfrxXMLItem::Items(Integer index) const {
  if (index < 0 || index >= Count()) throw EListError(u"List index out of bounds (" + IntToStr(index) + u")");
  return FItems[static_cast<std::size_t>(index)];
}

// Returns where the name starts in FText. The added blank shifts the text by one, and the match
// begins at the blank before the name, so the two cancel out: in a="1" b="2" the match for b is at
// 6, which is also the index of b in FText.
std::size_t TfrxXMLItem::findProp(const String& name) const {
  // A blank in front, so that an attribute at the very start is found like the others.
  const String text = u" " + UpperCase(FText);
  const std::size_t found = text.find(u" " + UpperCase(name) + u"=\"");
  return found == String::npos ? String::npos : found;
}

bool TfrxXMLItem::PropExists(const String& name) const { return findProp(name) != String::npos; }

String TfrxXMLItem::Prop(const String& name) const {
  const std::size_t at = findProp(name);
  if (at == String::npos) return String();
  // Skips the name, the equals sign and the opening quote.
  const std::size_t start = at + name.size() + 2;
  const std::size_t end = FText.find(u'"', start);
  // A value without a closing quote runs to the end of the text.
  return XMLUnescapeText(FText.substr(start, end == String::npos ? String::npos : end - start));
}

// Replaces an existing attribute in place, keeping the order, and appends a new one. The value is
// escaped here, so callers pass plain text.
void TfrxXMLItem::SetProp(const String& name, const String& value) {
  const String attribute = name + u"=\"" + XMLEscapeText(value) + u"\"";
  std::size_t at = findProp(name);
  if (at != String::npos) {
    const std::size_t valueEnd = FText.find(u'"', at + name.size() + 2);
    const std::size_t end = valueEnd == String::npos ? FText.size() : valueEnd + 1;
    FText.erase(at, end - at);
  } else {
    at = FText.size();
  }
  // Keeps attributes apart by a blank, as findProp needs one before each name, without doubling a
  // blank already there.
  const bool blankBefore = at > 0 && FText[at - 1] != u' ';
  FText.insert(at, blankBefore ? u" " + attribute : attribute);
}

void TfrxXMLItem::DeleteProp(const String& name) {
  if (!PropExists(name)) return;
  // Emptying the value first gives the attribute a known length: the name, the three characters
  // ="" and one blank after it, hence the 4 below. The last attribute has no such blank, so the
  // length is capped.
  SetProp(name, String());
  const std::size_t at = findProp(name);
  FText.erase(at, std::min(FText.size() - at, name.size() + 4));
}

// ---------------------------------------------------------------------------------------
// Reader

TfrxXMLReader::TfrxXMLReader(TStream* stream) : FStream(stream) {
  FPosition = stream->Position();
  FSize = stream->Size();
}

// The buffer reads ahead of what was parsed, so the stream is put back to just after the last byte
// consumed.
TfrxXMLReader::~TfrxXMLReader() { FStream->SetPosition(FPosition); }

void TfrxXMLReader::RaiseException() { throw TfrxInvalidXMLException(); }

void TfrxXMLReader::SetPosition(Int64 value) {
  FPosition = value;
  FStream->SetPosition(value);
  // Buffered bytes belong to the old position and must be dropped.
  FBufPos = 0;
  FBufEnd = 0;
}

void TfrxXMLReader::ReadBuffer() {
  FBufEnd = FStream->Read(FBuffer, static_cast<Integer>(sizeof FBuffer));
  FBufPos = 0;
}

bool TfrxXMLReader::readByte(char& byte) {
  if (FBufPos >= FBufEnd) {
    ReadBuffer();
    if (FBufEnd <= 0) return false;
  }
  byte = FBuffer[FBufPos++];
  ++FPosition;
  return true;
}

// Gives the next tag without its brackets, split at the first blank into name and attributes. Text
// between tags and comments are skipped. An empty name reports the end of the stream, while an end
// inside a tag raises.
void TfrxXMLReader::ReadTag(String& name, String& text) {
  for (;;) {
    char byte = 0;
    do {
      if (!readByte(byte)) {
        name.clear();
        text.clear();
        return;
      }
    } while (byte != '<');
    tag_.clear();
    bool comment = false;
    for (;;) {
      if (!readByte(byte)) RaiseException();
      if (comment) {
        tag_ += byte;
        // Six characters are the shortest full comment, "!---->"; without this test the opening
        // dashes of "<!-->" would also count as the closing ones.
        if (byte == '>' && tag_.size() >= 6 && tag_.compare(tag_.size() - 3, 3, "-->") == 0) break;
        continue;
      }
      if (byte == '>') break;
      if (byte == '<') RaiseException();
      tag_ += byte;
      if (tag_.size() == 3 && tag_ == "!--") comment = true;
    }
    if (!comment) break;
  }
  if (!tag_.empty() && tag_.back() == ' ') tag_.pop_back();
  const std::size_t blank = tag_.find(' ');
  const std::string_view whole(tag_);
  // Names are in the ANSI code page in both formats, matching what writeItem produces.
  name = AnsiToString(whole.substr(0, blank), CP_ACP);
  if (blank == std::string::npos) {
    text.clear();
  } else if (FOldFormat) {
    text = AnsiToString(whole.substr(blank + 1), CP_ACP);
  } else {
    text = UTF8ToString(whole.substr(blank + 1));
  }
}

void TfrxXMLReader::ReadHeader() {
  String name;
  String text;
  ReadTag(name, text);
  if (Pos(u"?xml", name) != 1) RaiseException();
  String version;
  const int at = Pos(u"version=", text);
  // Pos counts from 1, and 9 covers "version=" and the opening quote.
  if (at > 0) version = Copy(text, at + 9, 3);
  FOldFormat = version == u"1.0" && Pos(u"standalone=", text) == 0;
}

void TfrxXMLReader::ReadRootItem(TfrxXMLItem* item, bool readChildren) {
  String endTag;
  readElement(item, readChildren, 0, endTag);
}

// Reads one element with its subtree. False means that a closing tag or the end of the stream came
// instead, and endTag then tells the caller which: a name with a slash, or nothing.
bool TfrxXMLReader::readElement(TfrxXMLItem* item, bool readChildren, int depth, String& endTag) {
  // The reader recurses, so the depth is bounded to protect the stack.
  if (depth > kMaxXMLDepth) RaiseException();
  // Taken before the tag is read; ReadTag skips to the next "<" when reading starts again from
  // here.
  const Int64 start = FPosition;
  String name;
  String text;
  ReadTag(name, text);
  if (name.empty() || name[0] == u'/') {
    endTag = name;
    return false;
  }
  // A named item that is not loaded is being read back: it keeps the name and attributes it has in
  // memory, which may have changed since, and takes only its children from the stream.
  const bool own = item->FName.empty() || item->FLoaded;
  bool empty = false;
  // In <a/> the slash ends the name, in <a b="1"/> it ends the attributes.
  if (name.back() == u'/') {
    name.pop_back();
    empty = true;
  } else if (!text.empty() && text.back() == u'/') {
    text.pop_back();
    empty = true;
  }
  if (own) {
    item->FName = name;
    item->FText = text;
  }
  if (empty) return true;

  for (;;) {
    auto child = std::make_unique<TfrxXMLItem>();
    String childEnd;
    if (!readElement(child.get(), readChildren, depth + 1, childEnd)) {
      // A stream that ends inside an open element is a cut-off file, not a shorter report.
      if (childEnd.empty() || !SameText(childEnd, u"/" + name)) RaiseException();
      break;
    }
    item->AddItem(child.release());
  }

  // Searched with a blank in front: an item without other attributes has the marker first.
  String& ownText = own ? item->FText : text;
  // An index here is one more than in ownText. In a="1" ld="0" the marker is found at 6 and its
  // blank is at 5, so seven characters go from there. At index 0 the blank is the added one, and
  // the seventh character is the blank after the marker, if there is one.
  const std::size_t marker = (u" " + LowerCase(ownText)).find(kUnloadMarker);
  if (marker != String::npos) {
    if (marker == 0) {
      ownText.erase(0, std::min(ownText.size(), kUnloadMarkerLength));
    } else {
      ownText.erase(marker - 1, kUnloadMarkerLength);
    }
    // Read whole or not, the element stays unloadable, so that it is written back so.
    item->FUnloadable = true;
    if (!readChildren) {
      // The children had to be parsed to find the end of the element; now they are dropped and
      // only the place to read them from is kept.
      item->Clear();
      item->FOffset = start;
      item->FUnloadable = true;
      item->FLoaded = false;
      item->holder_ = FStream;
    }
  }
  return true;
}

// ---------------------------------------------------------------------------------------
// Writer

TfrxXMLWriter::TfrxXMLWriter(TStream* stream) : FStream(stream) {}

void TfrxXMLWriter::WriteLine(const std::string& line) {
  FBuffer += line;
  if (FAutoIndent) FBuffer += "\r\n";
  // Output is gathered so that the stream gets few large writes.
  if (FBuffer.size() > 4096) FlushBuffer();
}

void TfrxXMLWriter::FlushBuffer() {
  if (!FBuffer.empty()) FStream->WriteBuffer(FBuffer.data(), static_cast<Integer>(FBuffer.size()));
  FBuffer.clear();
}

void TfrxXMLWriter::WriteHeader() { WriteLine(kHeader); }

void TfrxXMLWriter::WriteRootItem(TfrxXMLItem* rootItem) {
  writeItem(rootItem, 0);
  // Whatever is still below the buffer limit, the header included, reaches the stream here.
  FlushBuffer();
}

void TfrxXMLWriter::writeItem(TfrxXMLItem* top, int topDepth) {
  // The open elements stand in a list, not on the stack: items nest as deep as an outline.
  struct TOpen {
    TfrxXMLItem* item;
    int depth;
    bool readBack;
    std::size_t next;
  };
  std::vector<TOpen> open;
  const auto finish = [&](TfrxXMLItem* item, int depth, bool readBack) {
    // Children fetched only for writing are dropped again, so saving does not pull the whole
    // document into memory.
    if (readBack) item->Clear();
    // The root has depth 0, so this runs once for each finished grandchild of the root.
    if (depth == 2 && OnRecordWritten) OnRecordWritten();
  };
  // Writes the item's start, or all of it when it has no children.
  const auto start = [&](TfrxXMLItem* item, int depth) {
    // The stream an item was unloaded to goes before the writer's own.
    TStream* holder = item->holder_ != nullptr ? item->holder_ : FTempStream;
    const bool readBack = item->FUnloadable && !item->FLoaded && holder != nullptr;
    if (readBack) {
      TfrxXMLReader reader(holder);
      reader.SetPosition(item->FOffset);
      reader.ReadRootItem(item, true);
    }
    std::string attributes = StringToUTF8(item->FText);
    // The reader strips the marker from the attributes, so it is put back for the next load.
    if (item->FUnloadable) attributes += " ld=\"0\"";
    if (!attributes.empty() && attributes[0] != ' ') attributes.insert(0, 1, ' ');
    const std::string name = StringToAnsi(item->FName, CP_ACP);
    const std::string pad = indent(depth, FAutoIndent);
    // Children take precedence: FValue is written only for an item without any.
    if (item->Count() > 0) {
      WriteLine(pad + "<" + name + attributes + ">");
      open.push_back({item, depth, readBack, 0});
      return;
    }
    if (!item->FValue.empty()) {
      WriteLine(pad + "<" + name + attributes + ">" + StringToUTF8(XMLEscapeText(item->FValue)) + "</" + name + ">");
    } else {
      WriteLine(pad + "<" + name + attributes + "/>");
    }
    finish(item, depth, readBack);
  };
  start(top, topDepth);
  while (!open.empty()) {
    TOpen& parent = open.back();
    if (parent.next < parent.item->FItems.size()) {
      TfrxXMLItem* child = parent.item->FItems[parent.next++];
      // Opening a child may grow the list and leave parent dangling, so next is advanced before
      // this call and parent is not used after it.
      start(child, parent.depth + 1);
      continue;
    }
    // Copied because pop_back destroys the entry.
    const TOpen done = parent;
    open.pop_back();
    WriteLine(indent(done.depth, FAutoIndent) + "</" + StringToAnsi(done.item->FName, CP_ACP) + ">");
    finish(done.item, done.depth, done.readBack);
  }
}

// ---------------------------------------------------------------------------------------
// Document

TfrxXMLDocument::TfrxXMLDocument() : FRoot(std::make_unique<TfrxXMLItem>()) {}

TfrxXMLDocument::~TfrxXMLDocument() {
  // Unloaded items point into the streams that DeleteTempFile closes, so the tree goes first.
  FRoot.reset();
  DeleteTempFile();
}

void TfrxXMLDocument::Clear() {
  FRoot->Clear();
  DeleteTempFile();
}

void TfrxXMLDocument::CreateTempFile() {
  if (FTempFileCreated) return;
  const String folder = !FTempDir.empty() && DirectoryExists(FTempDir) ? FTempDir : String();
  FTempFile = rtl::CreateTempFile(folder, u"rpx");
  FTempStream = std::make_unique<TFileStream>(FTempFile, fmOpenReadWrite);
  FTempFileCreated = true;
}

void TfrxXMLDocument::DeleteTempFile() {
  // The streams are closed before the file is deleted, as Windows does not normally delete a file
  // that is open. Items still unloaded cannot be read back afterwards, so callers clear or rebuild
  // the tree.
  FTempStream.reset();
  sourceStream_.reset();
  if (FTempFileCreated) DeleteFile(FTempFile);
  FTempFileCreated = false;
  FTempFile.clear();
}

void TfrxXMLDocument::UnloadItem(TfrxXMLItem* item) {
  if (!item->FLoaded || !item->FUnloadable) return;
  CreateTempFile();
  // Each unload appends at the end, so the offsets of items unloaded earlier stay valid.
  item->FOffset = FTempStream->Size();
  FTempStream->SetPosition(item->FOffset);
  TfrxXMLWriter writer(FTempStream.get());
  writer.WriteRootItem(item);
  // Clear also marks the item as not loaded, so it must come after the writing.
  item->Clear();
  item->holder_ = FTempStream.get();
}

void TfrxXMLDocument::LoadItem(TfrxXMLItem* item) {
  if (item->holder_ == nullptr || !item->FUnloadable || item->FLoaded) return;
  TfrxXMLReader reader(item->holder_);
  reader.SetPosition(item->FOffset);
  reader.ReadRootItem(item, true);
  // Set only after reading: while it is false, the reader keeps the item's own name and
  // attributes.
  item->FLoaded = true;
}

void TfrxXMLDocument::LoadFromStream(TStream* stream) { readDocument(stream, false); }

void TfrxXMLDocument::readDocument(TStream* stream, bool allowPartialLoading) {
  DeleteTempFile();
  FRoot->Clear();
  // With an empty name the reader takes name and attributes from the stream and not from the
  // previous document.
  FRoot->FName.clear();
  FRoot->FText.clear();
  FRoot->FLoaded = true;
  FRoot->FUnloadable = false;
  FRoot->FOffset = 0;
  TfrxXMLReader reader(stream);
  try {
    reader.ReadHeader();
    FOldVersion = reader.OldFormat();
    reader.ReadRootItem(FRoot.get(), !allowPartialLoading);
  } catch (...) {
    // A failed read leaves no half-built tree.
    FRoot->Clear();
    throw;
  }
}

void TfrxXMLDocument::LoadFromStream(std::unique_ptr<TStream> stream, bool allowPartialLoading) {
  readDocument(stream.get(), allowPartialLoading);
  // Stored only after reading, since readDocument releases the previous source stream. Moving the
  // pointer leaves the stream object in place, so the items' pointers to it hold. After a full
  // load the stream is simply freed.
  if (allowPartialLoading) sourceStream_ = std::move(stream);
}

void TfrxXMLDocument::SaveToStream(TStream* stream, const std::function<void()>& onRecordWritten) {
  TfrxXMLWriter writer(stream);
  writer.OnRecordWritten = onRecordWritten;
  writer.SetAutoIndent(FAutoIndent);
  writer.WriteHeader();
  writer.WriteRootItem(FRoot.get());
}

void TfrxXMLDocument::SaveToFile(const String& fileName) {
  const String tempName = fileName + u".tmp";
  try {
    // The inner scope closes the file before it is renamed.
    TFileStream file(tempName, fmCreate);
    SaveToStream(&file);
  } catch (...) {
    DeleteFile(tempName);
    throw;
  }
  // Must follow the writing, which may read unloaded items from these streams, and precede the
  // rename, since the source stream may hold open the very file being replaced.
  DeleteTempFile();
  if (!RenameFileReplacing(tempName, fileName)) {
    // Saved first, because DeleteFile can overwrite the last error.
    const Cardinal error = GetLastError();
    DeleteFile(tempName);
    RaiseLastOSError(error);
  }
  // Rebuilds the tree on the new file, as the old offsets and streams are gone.
  LoadFromFile(fileName);
}

void TfrxXMLDocument::LoadFromFile(const String& fileName) {
  // The file stays open after loading so that marked items can be fetched later. It is opened
  // before the current tree is touched, so a failure to open changes nothing.
  LoadFromStream(std::make_unique<TFileStream>(fileName, fmOpenRead | fmShareDenyWrite), true);
}

}  // namespace velmora::report
