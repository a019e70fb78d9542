#pragma once
// The report engine's own XML layer: an element tree under a document, a streaming reader
// and writer, and the escaping of attribute values. It is not a general XML parser: an
// element keeps its attributes as one undivided, still-escaped text, character data between
// tags is not read, and elements marked unloadable can move out of memory into a temporary
// stream and come back on demand.
//
// Raises TfrxInvalidXMLException "Invalid file format" for malformed input: a header that is
// not "?xml", a "<" inside a tag, a stream ending inside a tag or inside an open element, an
// end tag that does not match its element, nesting deeper than kMaxXMLDepth, and malformed
// or out-of-range character references. Stream and file errors of the platform propagate.

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Object.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Variant.h"

namespace velmora::report {

using rtl::Int64;
using rtl::Integer;
using rtl::String;

class TfrxInvalidXMLException : public rtl::Exception {
 public:
  TfrxInvalidXMLException() : Exception(u"Invalid file format") {}
  String ClassName() const override { return u"TfrxInvalidXMLException"; }
};

// Elements nested deeper than this are refused; report files nest a few levels.
inline constexpr int kMaxXMLDepth = 256;

class TfrxXMLItem : public rtl::TObject {
  VELMORA_CLASS(TfrxXMLItem, rtl::TObject)

 public:
  TfrxXMLItem() = default;
  // Clears, then leaves its parent.
  ~TfrxXMLItem() override;

  // Frees the children; an unloadable item is then no longer loaded.
  void Clear();
  TfrxXMLItem* Add();
  TfrxXMLItem* Add(const String& name);
  TfrxXMLItem* Add(String&& name);
  // Appends (or inserts) an existing item, taking it from its former parent.
  void AddItem(TfrxXMLItem* item);
  void InsertItem(Integer index, TfrxXMLItem* item);
  // The first child of that name ignoring case, or -1.
  Integer Find(const String& name) const;
  // That child, or a new child of that name appended.
  TfrxXMLItem* FindItem(const String& name);
  Integer IndexOf(const TfrxXMLItem* item) const;
  TfrxXMLItem* Root();

  // Attributes inside Text, by name ignoring case. GetProp unescapes (an absent attribute is
  // empty); SetProp escapes and replaces in place or appends.
  String Prop(const String& name) const;
  void SetProp(const String& name, const String& value);
  bool PropExists(const String& name) const;
  void DeleteProp(const String& name);

  Integer Count() const { return static_cast<Integer>(FItems.size()); }
  // Room for count children in all, so that adding them one by one grows the list once.
  void ReserveItems(Integer count) { FItems.reserve(static_cast<std::size_t>(std::max<Integer>(count, 0))); }
  // Raises EListError for a bad index.
  TfrxXMLItem* Items(Integer index) const;
  void* Data() const { return FData; }
  void SetData(void* value) { FData = value; }
  bool Loaded() const { return FLoaded; }
  bool Modified() const { return FModified; }
  void SetModified(bool value) { FModified = value; }
  const String& Name() const { return FName; }
  void SetName(const String& value) { FName = value; }
  Int64 Offset() const { return FOffset; }
  void SetOffset(Int64 value) { FOffset = value; }
  TfrxXMLItem* Parent() const { return FParent; }
  const String& Text() const { return FText; }
  void SetText(const String& value) { FText = value; }
  void SetText(String&& value) { FText = std::move(value); }
  bool Unloadable() const { return FUnloadable; }
  void SetUnloadable(bool value) { FUnloadable = value; }
  const String& Value() const { return FValue; }
  void SetValue(const String& value) { FValue = value; }

 private:
  friend class TfrxXMLReader;
  friend class TfrxXMLWriter;
  friend class TfrxXMLDocument;

  // Position of "name=\"" inside Text (0-based), or npos.
  std::size_t findProp(const String& name) const;
  void detach(TfrxXMLItem* item);

  void* FData = nullptr;
  Int64 FOffset = 0;
  std::vector<TfrxXMLItem*> FItems;
  bool FLoaded = true;
  bool FModified = false;
  String FName;
  TfrxXMLItem* FParent = nullptr;
  String FText;
  bool FUnloadable = false;
  String FValue;
  // The stream that holds the children of an unloaded item at FOffset: the document's own
  // temporary file, or the source stream a partial load kept.
  rtl::TStream* holder_ = nullptr;
};

class TfrxXMLReader {
 public:
  // Reads from the stream's current position; the stream is not owned.
  explicit TfrxXMLReader(rtl::TStream* stream);
  // Leaves the stream right after the last consumed tag.
  ~TfrxXMLReader();
  TfrxXMLReader(const TfrxXMLReader&) = delete;
  TfrxXMLReader& operator=(const TfrxXMLReader&) = delete;

  [[noreturn]] void RaiseException();
  // Reads the "?xml" header and decides OldFormat: version "1.0" without "standalone=".
  void ReadHeader();
  // Reads one element into item, with its children. Elements marked ld="0" keep their
  // children in the stream unless readChildren is set.
  void ReadRootItem(TfrxXMLItem* item, bool readChildren = true);

  Int64 Position() const { return FPosition; }
  void SetPosition(Int64 value);
  Int64 Size() const { return FSize; }
  bool OldFormat() const { return FOldFormat; }

 private:
  bool readByte(char& byte);
  void ReadBuffer();
  // The next tag's name and attribute text; an empty name at the end of the stream.
  void ReadTag(String& name, String& text);
  // Element := "<" Name Attributes "/>" | "<" Name Attributes ">" Element* "</" Name ">"
  // False when an end tag (or the end of the stream) came instead; its name is in endTag.
  bool readElement(TfrxXMLItem* item, bool readChildren, int depth, String& endTag);

  char FBuffer[4096];
  Integer FBufPos = 0;
  Integer FBufEnd = 0;
  Int64 FPosition = 0;
  Int64 FSize = 0;
  rtl::TStream* FStream;
  bool FOldFormat = false;
  std::string tag_;
};

class TfrxXMLWriter {
 public:
  explicit TfrxXMLWriter(rtl::TStream* stream);
  TfrxXMLWriter(const TfrxXMLWriter&) = delete;
  TfrxXMLWriter& operator=(const TfrxXMLWriter&) = delete;

  void WriteHeader();
  // Writes the item and its children; unloaded items are read back from the stream that
  // holds them (or TempStream) for the write and unloaded again afterwards.
  void WriteRootItem(TfrxXMLItem* rootItem);

  rtl::TStream* TempStream() const { return FTempStream; }
  void SetTempStream(rtl::TStream* value) { FTempStream = value; }
  bool AutoIndent() const { return FAutoIndent; }
  void SetAutoIndent(bool value) { FAutoIndent = value; }
  // Called after each element two levels below the root (a page of the prepared report's
  // pages) is written; what it raises ends the writing.
  std::function<void()> OnRecordWritten;

 private:
  void writeItem(TfrxXMLItem* item, int depth);
  void WriteLine(const std::string& line);
  void FlushBuffer();

  bool FAutoIndent = false;
  std::string FBuffer;
  rtl::TStream* FStream;
  rtl::TStream* FTempStream = nullptr;
};

class TfrxXMLDocument {
 public:
  TfrxXMLDocument();
  // Deletes the document's temporary file.
  ~TfrxXMLDocument();
  TfrxXMLDocument(const TfrxXMLDocument&) = delete;
  TfrxXMLDocument& operator=(const TfrxXMLDocument&) = delete;

  void Clear();
  // Brings an unloaded item's children back from the stream that holds them.
  void LoadItem(TfrxXMLItem* item);
  // Moves a loaded, unloadable item's children to the document's own temporary file.
  void UnloadItem(TfrxXMLItem* item);
  // onRecordWritten as TfrxXMLWriter's OnRecordWritten.
  void SaveToStream(rtl::TStream* stream, const std::function<void()>& onRecordWritten = {});
  // Reads the whole document; the stream stays the caller's.
  void LoadFromStream(rtl::TStream* stream);
  // With partial loading the document keeps the stream until Clear, the next load or its
  // end, the ld="0" elements staying in it until LoadItem asks for them.
  void LoadFromStream(std::unique_ptr<rtl::TStream> stream, bool allowPartialLoading);
  // Writes fileName.tmp, then renames it over fileName in one step, so that the old file
  // stays whole until the new one is complete; then loads the new file.
  void SaveToFile(const String& fileName);
  void LoadFromFile(const String& fileName);

  bool AutoIndent() const { return FAutoIndent; }
  void SetAutoIndent(bool value) { FAutoIndent = value; }
  TfrxXMLItem* Root() const { return FRoot.get(); }
  const String& TempDir() const { return FTempDir; }
  void SetTempDir(const String& value) { FTempDir = value; }
  bool OldVersion() const { return FOldVersion; }

 private:
  void CreateTempFile();
  void DeleteTempFile();
  void readDocument(rtl::TStream* stream, bool allowPartialLoading);

  bool FAutoIndent = false;
  std::unique_ptr<TfrxXMLItem> FRoot;
  String FTempDir;
  String FTempFile;
  bool FTempFileCreated = false;
  // The document's own temporary file, written by UnloadItem.
  std::unique_ptr<rtl::TStream> FTempStream;
  // The stream a partial load kept; its ld="0" elements are read back from it.
  std::unique_ptr<rtl::TStream> sourceStream_;
  bool FOldVersion = false;
};

// "&", "<", ">", '"' and every character below 32 (NUL included) become decimal character
// references; everything else is copied.
String XMLEscapeText(const String& text);
// The same escaping appended to out.
void AppendXMLEscaped(String& out, std::u16string_view text);
// Decimal ("&#38;") and hexadecimal ("&#x26;") references up to U+10FFFF and "&quot;",
// "&amp;", "&lt;", "&gt;" are decoded; other "&" sequences stay. A reference that is
// malformed, a surrogate or beyond U+10FFFF raises TfrxInvalidXMLException.
String XMLUnescapeText(const String& text);
// Integers in decimal, floats by the locale, dates by the short date format, strings
// escaped, Booleans "1"/"0", anything else "".
String VariantToXMLText(const rtl::Variant& value);

}  // namespace velmora::report
