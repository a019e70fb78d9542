/*
 * Reads XML into a tree of items, lets callers search and change the tree, and writes it back.
 * Each parent owns its children, and a child holds a plain pointer back to its parent, which has
 * to be kept in step whenever items move. An item stores its attributes as one escaped text, which
 * the property methods search and edit in place. Loading clears the root, then has the reader take
 * the header and the root element in that order; saving runs the same order through a buffering
 * writer that must be flushed at the end. Freeing, copying and writing use explicit lists instead
 * of recursion, while reading recurses up to a fixed depth.
 */
#include "script/fsXML.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/rtl/CodePages.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"

namespace velmora::script {

using namespace velmora::rtl;

namespace {

// Both the size of the reader's blocks and the amount of text above which the writer passes its
// buffer on.
constexpr std::size_t kBufferSize = 4096;
// Deeper documents are refused rather than risking the stack; no grammar or program nests so far.
constexpr int kMaxDepth = 5000;

// The format text ends with an opening quote, which is closed here after the file name.
String fileError(const String& format, const String& fileName, int error) {
  return format + fileName + u"\". " + UTF8ToString(std::strerror(error));
}

}  // namespace

// ---- TfsXMLItem

TfsXMLItem::~TfsXMLItem() {
  Clear();
  // A parent is still set only when the item is deleted directly; Clear and Detach reset the
  // pointer before they let an item go.
  if (parent_ != nullptr) {
    // The parent holds this item's owner: hand it back without freeing it a second time.
    for (auto& child : parent_->items_) {
      if (child.get() == this) {
        child.release();
        break;
      }
    }
    std::erase(parent_->items_, nullptr);
  }
}

void TfsXMLItem::Clear() {
  // Without recursion: a script can build a tree deeper than the stack has frames.
  std::vector<std::unique_ptr<TfsXMLItem>> children;
  // The children are moved out first, so this item is already empty while they are being freed.
  children.swap(items_);
  std::vector<std::unique_ptr<TfsXMLItem>> pending;
  for (auto& child : children) {
    pending.push_back(std::move(child));
    while (!pending.empty()) {
      std::unique_ptr<TfsXMLItem> item = std::move(pending.back());
      pending.pop_back();
      // With no parent set, the item's destructor does not search a list for itself.
      item->parent_ = nullptr;
      // The grandchildren move to the pending list before their parent dies at the end of this
      // round, so its destructor finds no children and does not descend further.
      for (auto& grandchild : item->items_) pending.push_back(std::move(grandchild));
      item->items_.clear();
    }
  }
}

TfsXMLItem* TfsXMLItem::Add() {
  auto item = std::make_unique<TfsXMLItem>();
  TfsXMLItem* result = item.get();
  AddItem(std::move(item));
  return result;
}

void TfsXMLItem::AddItem(std::unique_ptr<TfsXMLItem> item) {
  InsertItem(Count(), std::move(item));
}

void TfsXMLItem::InsertItem(int index, std::unique_ptr<TfsXMLItem> item) {
  VELMORA_ASSERT(item != nullptr && item->parent_ == nullptr, u"TfsXMLItem.InsertItem: item is attached");
  // An index equal to Count is valid and appends. If this raises, the item is freed with the
  // parameter that owns it.
  if (index < 0 || index > Count()) throw EListError(u"List index out of bounds (" + IntToStr(index) + u")");
  item->parent_ = this;
  items_.insert(items_.begin() + index, std::move(item));
}

// Ownership passes to the caller; dropping the result frees the item with its whole subtree.
std::unique_ptr<TfsXMLItem> TfsXMLItem::Detach() {
  VELMORA_ASSERT(parent_ != nullptr, u"TfsXMLItem.Detach: item has no parent");
  auto& siblings = parent_->items_;
  for (auto it = siblings.begin(); it != siblings.end(); ++it) {
    if (it->get() == this) {
      // Taken out of the slot before the erase, which then destroys only an empty pointer.
      std::unique_ptr<TfsXMLItem> self = std::move(*it);
      siblings.erase(it);
      parent_ = nullptr;
      return self;
    }
  }
  VELMORA_ASSERT(false, u"TfsXMLItem.Detach: item missing from its parent");
  return nullptr;
}

// Looks at direct children only and returns the first match, ignoring case.
int TfsXMLItem::Find(const String& name) const {
  for (int i = 0; i < Count(); ++i) {
    if (SameText(items_[static_cast<std::size_t>(i)]->name_, name)) return i;
  }
  return -1;
}

// Adds an empty child of that name when there is none, so the result is never null; use Find to
// look without changing the tree.
TfsXMLItem* TfsXMLItem::FindItem(const String& name) {
  int index = Find(name);
  if (index >= 0) return Items(index);
  TfsXMLItem* item = Add();
  item->name_ = name;
  return item;
}

int TfsXMLItem::IndexOf(const TfsXMLItem* item) const {
  for (int i = 0; i < Count(); ++i) {
    if (items_[static_cast<std::size_t>(i)].get() == item) return i;
  }
  return -1;
}

TfsXMLItem* TfsXMLItem::Root() {
  TfsXMLItem* item = this;
  while (item->parent_ != nullptr) item = item->parent_;
  return item;
}

void TfsXMLItem::Assign(const TfsXMLItem* item) {
  // A null source removes the children but leaves the name and text as they are.
  if (item == nullptr) {
    Clear();
    return;
  }
  // Copied aside first, then taken over: the source may be this item, an ancestor (whose copy
  // would take in what is being added to it) or a descendant (which Clear frees).
  TfsXMLItem copy;
  copy.name_ = item->name_;
  copy.text_ = item->text_;
  copy.data_ = item->data_;
  // Copied without recursion, as Clear frees.
  std::vector<std::pair<TfsXMLItem*, const TfsXMLItem*>> pending;
  // Each pair is a new, still empty item and its source. The new item is added to its parent as it
  // is queued, so siblings keep their order although the list is worked off from the back.
  for (const auto& child : item->items_) pending.emplace_back(copy.Add(), child.get());
  while (!pending.empty()) {
    auto [to, from] = pending.back();
    pending.pop_back();
    to->name_ = from->name_;
    to->text_ = from->text_;
    to->data_ = from->data_;
    for (const auto& child : from->items_) pending.emplace_back(to->Add(), child.get());
  }
  // From here on the source must not be read, since it may just have been freed.
  Clear();
  name_ = std::move(copy.name_);
  text_ = std::move(copy.text_);
  data_ = copy.data_;
  items_ = std::move(copy.items_);
  // The children still point to the local copy as their parent and have to be turned to this item
  // before the copy goes away.
  for (const auto& child : items_) child->parent_ = this;
}

std::size_t TfsXMLItem::findProp(const String& name) const {
  // The name must stand first or after a blank and be followed by "=" and a double quote;
  // letters compare ignoring case.
  const std::size_t n = name.size();
  // The bound leaves room for the name, "=" and the quote, so the reads below stay inside the
  // text.
  for (std::size_t i = 0; i + n + 2 <= text_.size(); ++i) {
    if (i > 0 && text_[i - 1] != u' ') continue;
    bool equal = true;
    for (std::size_t k = 0; k < n && equal; ++k) equal = UpCase(text_[i + k]) == UpCase(name[k]);
    if (equal && text_[i + n] == u'=' && text_[i + n + 1] == u'"') return i;
  }
  return String::npos;
}

// With the text a="1" b="2" and the name b, the match is at 6, the value starts at 6 + 1 + 2 = 9
// and the next quote is at 10, which gives 2. A missing property gives the empty string, just as
// an empty value does.
String TfsXMLItem::Prop(const String& name) const {
  std::size_t found = findProp(name);
  if (found == String::npos) return String();
  std::size_t valueStart = found + name.size() + 2;  // after the name, "=" and the quote
  std::size_t valueEnd = text_.find(u'"', valueStart);
  if (valueEnd == String::npos) valueEnd = text_.size();
  return UnescapeXMLText(text_.substr(valueStart, valueEnd - valueStart));
}

// Tells a missing property from an empty one, which Prop cannot.
bool TfsXMLItem::PropExists(const String& name) const { return findProp(name) != String::npos; }

void TfsXMLItem::SetProp(const String& name, const String& value) {
  // Escaping turns a quote inside the value into a number, so the next plain quote is sure to be
  // the closing one when the value is searched for later.
  String attribute = name + u"=\"" + EscapeXMLText(value) + u"\"";
  std::size_t found = findProp(name);
  if (found != String::npos) {
    std::size_t valueStart = found + name.size() + 2;
    std::size_t valueEnd = text_.find(u'"', valueStart);
    // The old closing quote is replaced too, since the new attribute brings its own; a value
    // without one runs to the end of the text.
    std::size_t end = valueEnd == String::npos ? text_.size() : valueEnd + 1;
    text_.replace(found, end - found, attribute);
    return;
  }
  // findProp accepts a name only at the start or after a blank, so the new attribute must be set
  // apart from the one before it.
  if (!text_.empty() && text_.back() != u' ') text_ += u' ';
  text_ += attribute;
}

// ---- TfsXMLDocument

TfsXMLDocument::TfsXMLDocument() : root_(std::make_unique<TfsXMLItem>()) { root_->documentRoot_ = true; }

// The root item itself stays, with its name and text, so pointers to it remain valid.
void TfsXMLDocument::Clear() { root_->Clear(); }

void TfsXMLDocument::LoadFromStream(std::istream& stream) {
  // The reader fetches whole blocks but on destruction sets the stream back to just behind the
  // last byte it used, so data after the document can still be read.
  TfsXMLReader reader(stream);
  root_->Clear();
  reader.ReadHeader();
  reader.ReadRootItem(root_.get());
}

void TfsXMLDocument::SaveToStream(std::ostream& stream) const {
  TfsXMLWriter writer(stream, autoIndent_);
  writer.WriteHeader();
  writer.WriteRootItem(root_.get());
  // The writer hands on its buffer only when that grows past the limit; the rest would stay behind
  // without this call.
  writer.Flush();
}

void TfsXMLDocument::LoadFromStream(rtl::TStream& stream) {
  rtl::Int64 start = stream.Position();
  // Takes everything from the current position to the end, or nothing when the position is already
  // past the end.
  std::string bytes(static_cast<std::size_t>(std::max<rtl::Int64>(stream.Size() - start, 0)), '\0');
  if (!bytes.empty()) stream.ReadBuffer(bytes.data(), static_cast<rtl::Integer>(bytes.size()));
  std::istringstream in(bytes);
  LoadFromStream(in);
  in.clear();
  std::streamoff consumed = in.tellg();
  // Leaves the source just behind the document, not at its end: starting at 100 with 250 bytes
  // used, the position becomes 350.
  stream.SetPosition(start + (consumed < 0 ? static_cast<rtl::Int64>(bytes.size()) : consumed));
}

void TfsXMLDocument::SaveToStream(rtl::TStream& stream) const {
  std::ostringstream out;
  SaveToStream(out);
  const std::string bytes = out.str();
  if (!bytes.empty()) stream.WriteBuffer(bytes.data(), static_cast<rtl::Integer>(bytes.size()));
}

void TfsXMLDocument::LoadFromFile(const String& fileName) {
  std::ifstream file(ToSystemPath(fileName), std::ios::binary);
  if (!file) throw EFOpenError(fileError(u"Cannot open file \"", fileName, errno));
  LoadFromStream(file);
}

void TfsXMLDocument::SaveToFile(const String& fileName) const {
  // Binary mode, because the writer produces its own "\r\n" and a text mode could change the line
  // ends again.
  std::ofstream file(ToSystemPath(fileName), std::ios::binary | std::ios::trunc);
  if (!file) throw EFCreateError(fileError(u"Cannot create file \"", fileName, errno));
  SaveToStream(file);
  // Flushed before the test, so that a write that fails late, as on a full disk, is reported here
  // and not lost when the file closes.
  file.flush();
  if (!file) throw EWriteError(u"Stream write error");
}

// ---- TfsXMLReader

TfsXMLReader::TfsXMLReader(std::istream& stream) : buffer_(kBufferSize), stream_(stream) {
  // Positions count from the start of the stream, not from where reading began; a stream that
  // cannot tell its position counts from 0.
  std::streampos start = stream_.tellg();
  position_ = start < 0 ? 0 : static_cast<Int64>(start);
}

TfsXMLReader::~TfsXMLReader() {
  // Reading up to the end leaves the stream in a failed state, in which the seek would do nothing.
  stream_.clear();
  stream_.seekg(static_cast<std::streamoff>(position_));
}

void TfsXMLReader::SetPosition(Int64 value) {
  stream_.clear();
  stream_.seekg(static_cast<std::streamoff>(value));
  position_ = value;
  // Drops the bytes read ahead, so that the next read fetches from the new position.
  bufPos_ = bufEnd_ = 0;
}

void TfsXMLReader::RaiseException() { throw Exception(u"Invalid file format"); }

// Returns 0 to 255, or -1 at the end of the data. The position counts the bytes handed out, not
// those fetched into the buffer.
int TfsXMLReader::readByte() {
  if (bufPos_ == bufEnd_) {
    stream_.read(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    bufEnd_ = static_cast<std::size_t>(stream_.gcount());
    bufPos_ = 0;
    if (bufEnd_ == 0) return -1;
  }
  ++position_;
  return static_cast<unsigned char>(buffer_[bufPos_++]);
}

// Splits the next tag at its first blank: for <a b="1"/> the name is a and the text is b="1"/, the
// slash being left for readItem. Characters between tags are skipped, and an empty name reports
// the end of the data.
void TfsXMLReader::readTag(String& name, String& text) {
  name.clear();
  text.clear();
  int c;
  do {
    c = readByte();
    if (c < 0) return;  // the data ended outside a tag
  } while (c != '<');

  std::string tag;
  for (;;) {
    c = readByte();
    if (c < 0) RaiseException();
    if (c == '>') break;
    if (c == '<') RaiseException();
    tag.push_back(static_cast<char>(c));
    // Tested as soon as three characters are in, because a comment may hold "<" and ">" that must
    // not be taken for the bounds of a tag.
    if (tag.size() == 3 && tag == "!--") {
      int dashes = 0;
      for (;;) {
        c = readByte();
        if (c < 0) RaiseException();
        if (c == '>' && dashes == 2) break;
        // A third dash does not extend the closing pair: it starts the count afresh.
        dashes = (c == '-' && dashes < 2) ? dashes + 1 : 0;
      }
      // The comment is dropped and collecting starts again at the next "<", so callers do not see
      // comments.
      tag.clear();
      do {
        c = readByte();
        if (c < 0) return;
      } while (c != '<');
    }
  }
  if (!tag.empty() && tag.back() == ' ') tag.pop_back();
  std::size_t blank = tag.find(' ');
  if (blank == std::string::npos) {
    // Names are read as ANSI and attributes as UTF-8; the writer converts them the same way round,
    // and the two must stay in step.
    name = AnsiToString(tag);
  } else {
    name = AnsiToString(std::string_view(tag).substr(0, blank));
    text = UTF8ToString(std::string_view(tag).substr(blank + 1));
  }
}

void TfsXMLReader::ReadHeader() {
  String name, text;
  readTag(name, text);
  if (name.compare(0, 4, u"?xml") != 0) RaiseException();
}

void TfsXMLReader::ReadRootItem(TfsXMLItem* item) { readItem(item, 0); }

// Returns false when it met an end tag or the end of the data instead of an element. For
// <a><b/></a>, reading a adds b, then tries another child, which meets "/a" and is thrown away.
bool TfsXMLReader::readItem(TfsXMLItem* item, int depth) {
  if (depth > kMaxDepth) RaiseException();
  String name, text;
  readTag(name, text);
  item->SetName(name);
  item->SetText(text);
  // Kept in the reader because the item that met the end tag is discarded; the enclosing element
  // compares this name with its own.
  lastName_ = name;
  if (name.empty() || name[0] == u'/') return false;
  // <b/> has no blank, so its slash ends up in the name; with a blank or attributes it ends the
  // text instead, which the next branch handles.
  if (name.back() == u'/') {
    name.pop_back();
    item->SetName(name);
  } else if (!text.empty() && text.back() == u'/') {
    text.pop_back();
    item->SetText(text);
  } else {
    for (;;) {
      auto child = std::make_unique<TfsXMLItem>();
      if (!readItem(child.get(), depth + 1)) break;
      item->AddItem(std::move(child));
    }
    // Data that ends before the closing tags counts as closed.
    if (!lastName_.empty() && !SameText(lastName_, u"/" + item->Name())) RaiseException();
  }
  return true;
}

// ---- TfsXMLWriter

TfsXMLWriter::TfsXMLWriter(std::ostream& stream, bool autoIndent) : autoIndent_(autoIndent), stream_(stream) {}

void TfsXMLWriter::writeLine(const std::string& line) {
  buffer_ += line;
  if (autoIndent_) buffer_ += "\r\n";
  if (buffer_.size() > kBufferSize) Flush();
}

// Empties only the writer's own buffer into the stream; the stream itself is not flushed.
void TfsXMLWriter::Flush() {
  stream_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
  buffer_.clear();
}

void TfsXMLWriter::WriteHeader() { writeLine("<?xml version=\"1.0\"?>"); }

void TfsXMLWriter::WriteRootItem(const TfsXMLItem* rootItem) { writeItem(rootItem, 0); }

void TfsXMLWriter::writeItem(const TfsXMLItem* root, int rootLevel) {
  // Elements whose end tag is still to come, with the next child to write; a loop instead of
  // recursion, for trees deeper than the stack has frames.
  struct Open {
    const TfsXMLItem* item;
    int level;
    int next;
  };
  std::vector<Open> open;
  auto indent = [this](int level) { return std::string(autoIndent_ ? static_cast<std::size_t>(level) : 0, ' '); };
  auto start = [&](const TfsXMLItem* item, int level) {
    std::string attributes = StringToUTF8(item->Text());
    // The text is stored without the blank that separates it from the element name, so it is put
    // back here.
    if (!attributes.empty() && attributes[0] != ' ') attributes.insert(0, " ");
    attributes += item->Count() > 0 ? ">" : "/>";
    writeLine(indent(level) + "<" + StringToAnsi(item->Name()) + attributes);
    // An item without children was closed with "/>" and gets no end tag, so it is not put on the
    // list.
    if (item->Count() > 0) open.push_back({item, level, 0});
  };
  start(root, rootLevel);
  while (!open.empty()) {
    Open& top = open.back();
    if (top.next < top.item->Count()) {
      // The counter moves on before start is called, because start may add to the list and move
      // its entries, after which top must not be used.
      const TfsXMLItem* child = top.item->Items(top.next++);
      start(child, top.level + 2);
    } else {
      writeLine(indent(top.level) + "</" + StringToAnsi(top.item->Name()) + ">");
      open.pop_back();
    }
  }
}

// ---- escaping

String EscapeXMLText(const String& s) {
  String result;
  result.reserve(s.size());
  for (Char c : s) {
    switch (c) {
      case u'\n':
      case u'\r':
      case u'"':
      case u'<':
      case u'>':
      case u'&':  // escaped too, so that a value holding "&#65;" reads back unchanged
        // The number is the decimal character code: a<b becomes a&#60;b.
        result += u"&#" + IntToStr(c) + u";";
        break;
      default:
        result.push_back(c);
    }
  }
  return result;
}

String UnescapeXMLText(const String& s) {
  String result;
  result.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    // The only named entity that is decoded; others, such as &lt;, are copied as they stand.
    if (s[i] == u'&' && s.compare(i, 6, u"&quot;") == 0) {
      result.push_back(u'"');
      i += 6;
      continue;
    }
    if (s[i] == u'&' && i + 1 < s.size() && s[i + 1] == u'#') {
      std::size_t j = i + 2;
      std::uint32_t code = 0;
      while (j < s.size() && s[j] >= u'0' && s[j] <= u'9') {
        // Adding stops once the code is past the Unicode range, so a long run of digits cannot
        // overflow; the remaining digits are still skipped and the code is refused below.
        if (code <= 0x10FFFF) code = code * 10 + static_cast<std::uint32_t>(s[j] - u'0');
        ++j;
      }
      // Needs at least one digit, the closing semicolon and a code in range; otherwise the "&" is
      // copied as plain text and the scan goes on with the next character.
      if (j > i + 2 && j < s.size() && s[j] == u';' && code <= 0x10FFFF) {
        if (code > 0xFFFF) {
          // Codes beyond 16 bits become a surrogate pair: 128512 is 0x1F600, less 0x10000 leaves
          // 0xF600, which gives 0xD83D and 0xDE00.
          code -= 0x10000;
          result.push_back(static_cast<Char>(0xD800 + (code >> 10)));
          result.push_back(static_cast<Char>(0xDC00 + (code & 0x3FF)));
        } else {
          result.push_back(static_cast<Char>(code));
        }
        i = j + 1;
        continue;
      }
    }
    result.push_back(s[i]);
    ++i;
  }
  return result;
}

}  // namespace velmora::script
