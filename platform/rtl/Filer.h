#pragma once
// Component streaming: a form or data module and the components it owns, stored as one
// XML form description and built back from it.
//
//   <object class="TForm1" name="Form1">
//     <integer name="Left">10</integer>
//     <string name="Font.Name">Arial</string>
//     <ident name="Connection">Connection1</ident>
//     <collection name="Conditions"><item><string name="Name">a</string></item></collection>
//     <object class="TMyQuery" name="Query1">...</object>
//   </object>
//
// Each property is one value element named by its value type and carrying the property's
// name; sub-object properties use dotted names; list and collection elements hold
// unnamed values; a string-list property stores its lines as "<name>.Strings", a list of
// strings. Properties appear in the order of the class's property list, so reading
// runs the setters in declaration order.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/Component.h"
#include "platform/rtl/Reflection.h"
#include "platform/rtl/XmlTree.h"

namespace velmora::rtl {

class TCollection;
class TStream;
class TStrings;
class TReader;
class TWriter;

enum TValueType {
  vaNull,
  vaList,
  vaInteger,
  vaInt64,
  vaSingle,
  vaDouble,
  vaExtended,
  vaCurrency,
  vaDate,
  vaString,
  vaIdent,
  vaBoolean,
  vaSet,
  vaBinary,
  vaNil,
  vaCollection
};

class TFiler {
 public:
  using TReaderProc = std::function<void(TReader& reader)>;
  using TWriterProc = std::function<void(TWriter& writer)>;
  using TStreamProc = std::function<void(TStream& stream)>;

  TFiler() = default;
  TFiler(const TFiler&) = delete;
  TFiler& operator=(const TFiler&) = delete;
  virtual ~TFiler() = default;

  TComponent* Root() const { return root_; }
  // While writing with an ancestor: the ancestor counterpart of the object whose
  // properties are being written (nullptr when it has none).
  TPersistent* Ancestor() const { return ancestor_; }

  // Called from DefineProperties: a value stored under name besides the published
  // properties. hasData tells the writer whether there is anything to store.
  virtual void DefineProperty(const String& name, const TReaderProc& readData, const TWriterProc& writeData,
                              bool hasData) = 0;
  // The same for raw bytes, stored as hexadecimal text: writeData fills a memory stream,
  // readData gets one holding the stored bytes, positioned at its start.
  virtual void DefineBinaryProperty(const String& name, const TStreamProc& readData, const TStreamProc& writeData,
                                    bool hasData) = 0;

 protected:
  TComponent* root_ = nullptr;
  TPersistent* ancestor_ = nullptr;
};

class TReader final : public TFiler {
 public:
  // Raises EReadError for text that is not a well-formed description.
  explicit TReader(std::string_view xml);

  // Reads the description into root (a new instance of the stored class when root is
  // nullptr): stored values replace constructor defaults, the components it names are
  // created owned by root, references and handlers are bound, then every component read
  // gets Loaded. A failure raises EReadError naming the component and property.
  TComponent* ReadRootComponent(TComponent* root);
  // Applies property data made by TWriter::WriteDefinedProperties to instance; references
  // are looked up in root. Raises EReadError for data that is cut short or malformed.
  static void ReadDefinedProperties(const TBytes& data, TPersistent* instance, TComponent* root);

  void DefineProperty(const String& name, const TReaderProc& readData, const TWriterProc& writeData,
                      bool hasData) override;
  void DefineBinaryProperty(const String& name, const TStreamProc& readData, const TStreamProc& writeData,
                            bool hasData) override;

  // Values of a defined property, read in the order they were written.
  TValueType NextValue() const;
  Integer ReadInteger();
  Int64 ReadInt64();
  bool ReadBoolean();
  Double ReadFloat();
  Single ReadSingle();
  Extended ReadExtended();
  TDateTime ReadDate();
  String ReadString();
  String ReadIdent();
  TBytes ReadBinary();
  // Empty, Null, numbers, Currency, dates, Booleans and strings.
  Variant ReadVariant();
  void ReadListBegin();
  bool EndOfList() const;
  void ReadListEnd();
  // Clears the collection and reads its stored items into it.
  void ReadCollection(TCollection* collection);

 private:
  struct Fixup {
    TObject* instance;
    const TPropInfo* prop;
    String name;
    String where;
  };
  struct Cursor {
    std::vector<const XmlElement*> values;
    std::size_t index;
  };

  TReader() = default;

  void readComponent(const XmlElement& element, TComponent* component, TComponent* parent);
  void readProperties(const XmlElement& element, TPersistent* instance, const String& where);
  void readProperty(TPersistent* instance, const String& path, const XmlElement& value, const String& where);
  void readPropValue(TPersistent* instance, const TPropInfo& prop, const XmlElement& value, const String& where);
  void readStrings(TStrings* strings, const XmlElement& value);
  const XmlElement& nextValue(const char16_t* expected);
  void resolveFixups();

  std::unique_ptr<XmlElement> document_;
  std::vector<Cursor> cursors_;
  std::vector<TComponent*> loaded_;
  std::vector<Fixup> fixups_;
  // The defined property being looked for while a DefineProperties runs.
  String definedName_;
  bool definedFound_ = false;
  // Names the collection being read in messages.
  String collectionWhere_;
};

class TWriter final : public TFiler {
 public:
  TWriter() = default;

  // The description of root and its children, in UTF-8.
  std::string WriteRootComponent(TComponent* root);
  // Only what differs from ancestor (an instance of the same form as first created).
  std::string WriteDescendent(TComponent* root, TComponent* ancestor);
  // Only what one object stores through DefineProperties, as compact type-length-value
  // records (empty when it stores nothing); report objects carry these bytes as their
  // "PropData". With an ancestor, its counterpart is offered to DefineProperties.
  static TBytes WriteDefinedProperties(TPersistent* instance, TComponent* root, TPersistent* ancestor = nullptr);

  void DefineProperty(const String& name, const TReaderProc& readData, const TWriterProc& writeData,
                      bool hasData) override;
  void DefineBinaryProperty(const String& name, const TStreamProc& readData, const TStreamProc& writeData,
                            bool hasData) override;

  void WriteInteger(Integer value);
  void WriteInt64(Int64 value);
  void WriteBoolean(bool value);
  void WriteFloat(Double value);
  void WriteSingle(Single value);
  void WriteExtended(Extended value);
  void WriteDate(TDateTime value);
  void WriteString(const String& value);
  void WriteIdent(const String& value);
  void WriteBinary(const TBytes& value);
  // Raises EWriteError for a variant that has no stored form (arrays, objects, ...).
  void WriteVariant(const Variant& value);
  void WriteListBegin();
  void WriteListEnd();
  void WriteCollection(TCollection* collection);

 private:
  void writeComponent(XmlElement& parent, TComponent* component, TComponent* ancestor);
  void writeProperties(TPersistent* instance, TPersistent* ancestor, const String& prefix);
  void writeProperty(TPersistent* instance, TPersistent* ancestor, const TPropInfo& prop, const String& prefix);
  // Whether the items need no writing: none without an ancestor, or the same stored form as its.
  bool sameStoredItems(TCollection* collection, bool hasAncestor, TObject* ancestorObject);
  void writeDefined(const String& name, const std::function<void()>& write);
  XmlElement& addValue(const char16_t* type);
  String referenceName(TComponent* component) const;
  static std::string storedForm(const Variant& value);

  // Where values go: the current object element, or the list or item being written.
  std::vector<XmlElement*> targets_;
  TComponent* ancestorRoot_ = nullptr;
  // The dotted prefix of the sub-object whose DefineProperties runs.
  String definedPrefix_;
};

}  // namespace velmora::rtl
