#pragma once
// The script engine's small XML tree: grammars and intermediate programs are held in it.
// Only elements and attributes are kept; text between tags is dropped. The attributes of an
// element stay one raw text, parsed on request.

#include <istream>
#include <memory>
#include <ostream>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Object.h"
#include "platform/rtl/Types.h"

namespace velmora::rtl {
class TStream;
}  // namespace velmora::rtl

namespace velmora::script {

using rtl::String;

// Objects of both classes are TObjects so that scripts can hold them; freeing an item
// takes it out of its parent first.
class TfsXMLItem : public rtl::TObject {
  VELMORA_CLASS(TfsXMLItem, TObject)

 public:
  TfsXMLItem() = default;
  ~TfsXMLItem() override;

  // Frees every child.
  void Clear();
  // A new last child.
  TfsXMLItem* Add();
  // Appends an item that has no parent (see Detach) and takes ownership of it.
  void AddItem(std::unique_ptr<TfsXMLItem> item);
  void InsertItem(int index, std::unique_ptr<TfsXMLItem> item);
  // Takes this item out of its parent's children and hands it to the caller.
  std::unique_ptr<TfsXMLItem> Detach();

  // Index of the first child of that name (ignoring case), else -1.
  int Find(const String& name) const;
  // That child; a missing one is appended, so a lookup can add an element.
  TfsXMLItem* FindItem(const String& name);
  int IndexOf(const TfsXMLItem* item) const;
  TfsXMLItem* Root();

  // Deep copy of name, text, data and children; nullptr only clears.
  void Assign(const TfsXMLItem* item);

  // Attribute values, decoded; names are case-insensitive. A missing attribute reads empty.
  String Prop(const String& name) const;
  void SetProp(const String& name, const String& value);
  bool PropExists(const String& name) const;

  int Count() const { return static_cast<int>(items_.size()); }
  TfsXMLItem* Items(int index) const { return items_.at(static_cast<std::size_t>(index)).get(); }
  const String& Name() const { return name_; }
  void SetName(String name) { name_ = std::move(name); }
  // The attribute text as written after the name, entities not decoded.
  const String& Text() const { return text_; }
  void SetText(String text) { text_ = std::move(text); }
  void* Data() const { return data_; }
  void SetData(void* data) { data_ = data; }
  TfsXMLItem* Parent() const { return parent_; }
  // The root item of a document, which the document owns: nothing else may free it or take
  // it as a child.
  bool IsDocumentRoot() const { return documentRoot_; }

 private:
  friend class TfsXMLDocument;
  // Index in text_ of the attribute's name, or npos.
  std::size_t findProp(const String& name) const;

  void* data_ = nullptr;
  std::vector<std::unique_ptr<TfsXMLItem>> items_;
  String name_;
  TfsXMLItem* parent_ = nullptr;
  String text_;
  bool documentRoot_ = false;
};

class TfsXMLDocument : public rtl::TObject {
  VELMORA_CLASS(TfsXMLDocument, TObject)

 public:
  TfsXMLDocument();

  void Clear();
  // Leaves the stream just after the bytes that were consumed.
  void LoadFromStream(std::istream& stream);
  void SaveToStream(std::ostream& stream) const;
  // The same over the runtime's streams, from and at their positions.
  void LoadFromStream(rtl::TStream& stream);
  void SaveToStream(rtl::TStream& stream) const;
  void LoadFromFile(const String& fileName);
  void SaveToFile(const String& fileName) const;

  bool AutoIndent() const { return autoIndent_; }
  void SetAutoIndent(bool value) { autoIndent_ = value; }
  TfsXMLItem* Root() const { return root_.get(); }

 private:
  bool autoIndent_ = false;
  std::unique_ptr<TfsXMLItem> root_;
};

class TfsXMLReader {
 public:
  explicit TfsXMLReader(std::istream& stream);
  TfsXMLReader(const TfsXMLReader&) = delete;
  TfsXMLReader& operator=(const TfsXMLReader&) = delete;
  // Puts the stream just after the last byte consumed.
  ~TfsXMLReader();

  void ReadHeader();
  void ReadRootItem(TfsXMLItem* item);
  [[noreturn]] void RaiseException();

  rtl::Int64 Position() const { return position_; }
  void SetPosition(rtl::Int64 value);

 private:
  // The next byte, or -1 at the end of the data.
  int readByte();
  void readTag(String& name, String& text);
  // False when an end tag (or the end of the data) was read instead of an element.
  bool readItem(TfsXMLItem* item, int depth);

  std::vector<char> buffer_;
  std::size_t bufPos_ = 0;
  std::size_t bufEnd_ = 0;
  rtl::Int64 position_ = 0;
  std::istream& stream_;
  String lastName_;
};

class TfsXMLWriter {
 public:
  TfsXMLWriter(std::ostream& stream, bool autoIndent);

  void WriteHeader();
  void WriteRootItem(const TfsXMLItem* rootItem);
  void Flush();

 private:
  void writeLine(const std::string& line);
  void writeItem(const TfsXMLItem* item, int level);

  bool autoIndent_;
  std::string buffer_;
  std::ostream& stream_;
};

// Line feed, carriage return, double quote, "<", ">" and "&" become "&#" code ";".
String EscapeXMLText(const String& s);
// "&#" decimal code ";" and "&quot;" back to their characters; any other "&" stays.
String UnescapeXMLText(const String& s);

}  // namespace velmora::script
