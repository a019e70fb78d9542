/*
 * Turns component trees and their published properties into XML descriptions and rebuilds them
 * from such descriptions. The writer walks a component, omits values equal to the ancestor's or
 * the default, and appends the rest to the innermost element on its targets_ stack. The reader
 * creates or fills components parent first, sets plain values at once, and queues component
 * references until the whole tree exists; then come the references and last the Loaded calls.
 * Custom data goes through DefineProperties callbacks, which consume values from the innermost
 * entry of the cursors_ stack. A compact record form carries defined properties alone, outside a
 * full description.
 */
#include "platform/rtl/Filer.h"

#include <algorithm>
#include <charconv>

#include "platform/rtl/ClassInfo.h"
#include "platform/rtl/Collection.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"

namespace velmora::rtl {

namespace {

[[noreturn]] void raiseInvalidValue() { throw EReadError(u"Invalid property value"); }

// Lets readProperties tell an error that may already carry its location from one that still needs
// it.
bool isReadError(const Exception& error) { return dynamic_cast<const EReadError*>(&error) != nullptr; }

// The whole text must be one decimal number that fits 64 bits. "-12" gives -12, while "+12", "12 "
// and an empty text are refused, the second because parsing stops before the end.
Int64 parseInteger(const String& text) {
  std::string ascii;
  for (Char c : text) {
    // Checked before the narrowing cast, which would otherwise turn U+0131 into 0x31, the digit 1.
    if (c > 0x7F) raiseInvalidValue();
    ascii.push_back(static_cast<char>(c));
  }
  Int64 value = 0;
  const auto [end, error] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
  if (ascii.empty() || error != std::errc() || end != ascii.data() + ascii.size()) raiseInvalidValue();
  return value;
}

// The high half of a byte comes first, the order hexToBytes expects: 0x3F becomes "3F".
String bytesToHex(const TBytes& bytes) {
  static constexpr char16_t digits[] = u"0123456789ABCDEF";
  String hex;
  hex.reserve(bytes.size() * 2);
  for (Byte b : bytes) {
    hex += digits[b >> 4];
    hex += digits[b & 0x0F];
  }
  return hex;
}

// Gives 0 to 15, or -1 for any other character. Lower case is accepted too, although bytesToHex
// produces upper case.
int hexDigit(Char c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}

// Each pair of digits makes one byte, so "3f" gives 3 * 16 + 15 = 63. The odd length is refused
// first, which keeps hex[i + 1] inside the text, and an empty text gives an empty array.
TBytes hexToBytes(const String& hex) {
  if (hex.size() % 2 != 0) throw EReadError(u"Invalid binary value: odd number of hexadecimal digits");
  TBytes bytes;
  bytes.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = hexDigit(hex[i]);
    const int low = hexDigit(hex[i + 1]);
    if (high < 0 || low < 0) throw EReadError(u"Invalid binary value: not a hexadecimal digit");
    bytes.push_back(static_cast<Byte>(high * 16 + low));
  }
  return bytes;
}

// Integer elements count as well, so a floating-point property can take a value that was stored as
// a whole number.
bool isFloatElement(const String& name) {
  return name == u"single" || name == u"double" || name == u"extended" || name == u"date" ||
         name == u"currency" || name == u"integer" || name == u"int64";
}

// The date types are recognised by name before FloatType is looked at, so they get their own
// element whatever their storage format is.
const char16_t* floatElementName(const TTypeInfo& type) {
  if (type.Name == u"TDateTime" || type.Name == u"TDate" || type.Name == u"TTime") return u"date";
  switch (type.FloatType) {
    case ftSingle: return u"single";
    case ftExtended: return u"extended";
    case ftCurr: return u"currency";
    default: return u"double";
  }
}

// A component reference stays a reference; anything else persistent is written as a part
// of its holder.
bool isReference(TObject* object) {
  // A null object fails the cast and gives false, so writeProperty has to test for null
  // separately. A component marked csSubComponent also gives false and is written in place.
  auto* component = dynamic_cast<TComponent*>(object);
  return component != nullptr && !component->ComponentStyle().Contains(csSubComponent);
}

// Property data: one record per value, in document order:
//   u8 kind, u32 name length + UTF-16LE name, u32 text length + UTF-16LE text,
//   u32 child count, then the child records (list and collection values, items).
// Lengths count UTF-16 units; numbers are little-endian.
struct RecordKind {
  // Stored as a single byte. The table's brace initialisation rejects a constant above 255 at
  // compile time.
  std::uint8_t code;
  const char16_t* element;
};
// Searched by name when writing and by code when reading, with the first match taken, so both
// columns must stay free of duplicates. Changing a code makes existing data unreadable or gives it
// another meaning.
constexpr RecordKind kRecordKinds[] = {
    {vaNull, u"null"},     {vaList, u"list"},     {vaInteger, u"integer"},   {vaInt64, u"int64"},
    {vaSingle, u"single"}, {vaDouble, u"double"}, {vaExtended, u"extended"}, {vaCurrency, u"currency"},
    {vaDate, u"date"},     {vaString, u"string"}, {vaIdent, u"ident"},       {vaBoolean, u"boolean"},
    {vaSet, u"set"},       {vaBinary, u"binary"}, {vaNil, u"nil"},           {vaCollection, u"collection"},
    {100, u"item"}};
// Bounds the recursion of RecordReader::element. Top records have depth 0, so 65 nested levels
// pass and the next one is refused.
constexpr int kMaxRecordDepth = 64;

// Appends records depth first, a parent before its children. The number of top records is not
// stored; the reader goes on until the bytes run out.
class RecordWriter {
 public:
  // A string element named "A" with the text "Hi" takes 1 + (4 + 2) + (4 + 4) + 4 = 19 bytes. A
  // missing name is written as an empty one, which the reader turns back into no attribute.
  void element(const XmlElement& value) {
    const auto kind = std::find_if(std::begin(kRecordKinds), std::end(kRecordKinds),
                                   [&value](const RecordKind& k) { return value.Name == k.element; });
    VELMORA_ASSERT(kind != std::end(kRecordKinds), u"Value element without a record kind");
    bytes_.push_back(kind->code);
    const String* name = value.Attribute(u"name");
    text(name != nullptr ? *name : String());
    text(value.Text);
    u32(static_cast<std::uint32_t>(value.Children.size()));
    for (const auto& child : value.Children) element(*child);
  }
  // Moves the buffer out, so this is the last call on a writer.
  TBytes take() { return std::move(bytes_); }

 private:
  void u32(std::uint32_t value) {
    // The lowest byte goes first: 258 is stored as 02 01 00 00.
    for (int shift = 0; shift < 32; shift += 8) bytes_.push_back(static_cast<Byte>(value >> shift));
  }
  void text(const String& value) {
    u32(static_cast<std::uint32_t>(value.size()));
    for (Char unit : value) {
      bytes_.push_back(static_cast<Byte>(unit & 0xFF));
      bytes_.push_back(static_cast<Byte>(unit >> 8));
    }
  }
  TBytes bytes_;
};

// Mirrors RecordWriter field by field, so a change to the layout must be made in both. Every read
// passes through need first, which makes truncated data an EReadError instead of an access past
// the end.
class RecordReader {
 public:
  explicit RecordReader(const TBytes& bytes) : bytes_(bytes) {}
  bool atEnd() const { return pos_ == bytes_.size(); }

  // Reads one record and its children. The caller passes 0 for a top record and the depth grows by
  // one per level.
  std::unique_ptr<XmlElement> element(int depth) {
    if (depth > kMaxRecordDepth) fail();
    const std::uint8_t code = u8();
    const auto kind = std::find_if(std::begin(kRecordKinds), std::end(kRecordKinds),
                                   [code](const RecordKind& k) { return k.code == code; });
    // Must come before the table entry is used, since an unknown code leaves the iterator at the
    // end.
    if (kind == std::end(kRecordKinds)) fail();
    auto value = std::make_unique<XmlElement>(kind->element);
    String name = text();
    if (!name.empty()) value->SetAttribute(u"name", name);
    value->Text = text();
    // The 13 in the test below is the size of an empty record: one kind byte and three 4-byte
    // numbers. With 26 bytes left, a count of 3 is refused before any child is built.
    const std::uint32_t children = u32();
    // Each child takes at least 13 bytes, so a count the data cannot hold is refused early.
    if (children > (bytes_.size() - pos_) / 13) fail();
    for (std::uint32_t i = 0; i < children; ++i) value->Children.push_back(element(depth + 1));
    return value;
  }

 private:
  [[noreturn]] static void fail() { throw EReadError(u"Invalid property data"); }
  // pos_ never passes the size, so the subtraction cannot wrap. Comparing with the bytes left also
  // avoids the overflow that pos_ + count could cause.
  void need(std::size_t count) const {
    if (bytes_.size() - pos_ < count) fail();
  }
  std::uint8_t u8() {
    need(1);
    return bytes_[pos_++];
  }
  std::uint32_t u32() {
    need(4);
    std::uint32_t value = 0;
    // The cast comes before the shift so that a high bit in the fourth byte does not land in the
    // sign bit of an int.
    for (int i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(bytes_[pos_++]) << (8 * i);
    return value;
  }
  String text() {
    const std::uint32_t length = u32();
    // Widened before doubling, so with a 64-bit size_t a length of 0x80000000 does not wrap to
    // zero. Checking ahead of reserve keeps a false length from causing a huge allocation.
    need(static_cast<std::size_t>(length) * 2);
    String value;
    value.reserve(length);
    for (std::uint32_t i = 0; i < length; ++i) {
      value += static_cast<Char>(bytes_[pos_] | (bytes_[pos_ + 1] << 8));
      pos_ += 2;
    }
    return value;
  }

  // A reference, so the byte array must outlive the reader.
  const TBytes& bytes_;
  std::size_t pos_ = 0;
};

}  // namespace

// ---------------------------------------------------------------------------------------
// Reading

TReader::TReader(std::string_view xml) : document_(ParseXml(xml)) {}

// With a null root the stored class is created and the caller receives the new object. A given
// root is filled instead, and it must be of the stored class or a descendant of it. After a
// failure, a root that was passed in keeps the properties set so far.
TComponent* TReader::ReadRootComponent(TComponent* root) {
  const XmlElement& top = *document_;
  const String* className = top.Attribute(u"class");
  if (top.Name != u"object" || className == nullptr) throw EReadError(u"Invalid form description: no root object");
  // Holds only a root made here. Any exception below then disposes of it, while a root passed in
  // is left to its caller.
  std::unique_ptr<TComponent, FreeObject> created;
  if (root == nullptr) {
    TObject* made = FindClass(*className).Create(nullptr);
    root = dynamic_cast<TComponent*>(made);
    if (root == nullptr) {
      TObject::Free(made);
      throw EReadError(u"Invalid form description: " + *className + u" is not a component class");
    }
    created.reset(root);
  } else if (!root->InheritsFrom(*className)) {
    throw EReadError(u"Invalid form description: " + *className + u" stored, " + root->ClassName() + u" given");
  }
  // Set before anything is read, because child owners, event handlers and references are all
  // looked up through root_.
  root_ = root;
  loaded_.clear();
  fixups_.clear();
  try {
    readComponent(top, root, nullptr);
    resolveFixups();
  } catch (...) {
    // The states are cleared before the exception travels on, so a surviving root is not left
    // marked as loading. The pointers are still good here, as a root made above is released only
    // once this handler has been left.
    for (TComponent* component : loaded_) {
      component->ExcludeState(csReading);
      component->ExcludeState(csLoading);
    }
    throw;
  }
  // Two passes, so that a Loaded method looking at another component finds that one no longer
  // marked as reading. Parents stand before their children in loaded_, so they are also notified
  // first.
  for (TComponent* component : loaded_) component->ExcludeState(csReading);
  for (TComponent* component : loaded_) component->Loaded();
  // Given up only after the last Loaded call, since an exception from one of those must still free
  // a root made here.
  created.release();
  return root;
}

// Applies data made by TWriter::WriteDefinedProperties to one instance, using a reader of its own.
// The root serves to look up names. Without it a plain reference cannot be resolved, and only the
// form Owner.Name has a chance, through the global lookup.
void TReader::ReadDefinedProperties(const TBytes& data, TPersistent* instance, TComponent* root) {
  // Gathers the top records as children, so that readProperties can treat them like the values of
  // an object element.
  XmlElement holder(u"");
  RecordReader records(data);
  while (!records.atEnd()) holder.Children.push_back(records.element(0));
  TReader reader;
  reader.root_ = root;
  reader.readProperties(holder, instance, root != nullptr ? root->Name() : instance->ClassName());
  reader.resolveFixups();
}

namespace {

// The owner that the components read below the current one get. A component that names a
// child owner (a report, whose objects belong to it) hands its children to that owner; the
// others pass on the one they were read under, which starts as the root.
thread_local std::vector<TComponent*> childOwners;

// Ties each push to a pop in the destructor, so the stack stays balanced when an exception leaves
// readComponent at any depth.
class ChildOwnerScope {
 public:
  explicit ChildOwnerScope(TComponent* owner) { childOwners.push_back(owner); }
  ~ChildOwnerScope() { childOwners.pop_back(); }
  ChildOwnerScope(const ChildOwnerScope&) = delete;
  ChildOwnerScope& operator=(const ChildOwnerScope&) = delete;
};

// Where the names of an owner's children are unique: the owner's own outermost owner below
// the root (a report for every object of its layout), or the root.
TComponent* nameScope(TComponent* owner, TComponent* root) {
  // Example: for a band owned by a report that the root owns, the climb stops at the report. The
  // root as owner gives the root itself, and so does a null owner.
  TComponent* scope = owner;
  while (scope != nullptr && scope != root && scope->Owner() != nullptr && scope->Owner() != root)
    scope = scope->Owner();
  return scope != nullptr ? scope : root;
}

}  // namespace

// Handles one object element and recurses for its child objects. The component's own values are
// read before the children, whatever their order in the description.
void TReader::readComponent(const XmlElement& element, TComponent* component, TComponent* parent) {
  TComponent* childOwner = component->GetChildOwner();
  // A null parent marks the start of a read. It begins with root_ even if an outer read on the
  // same thread has left owners on the stack.
  if (childOwner == nullptr) childOwner = childOwners.empty() || parent == nullptr ? root_ : childOwners.back();
  const ChildOwnerScope ownerScope(childOwner);
  TComponent* scope = nameScope(childOwner, root_);
  component->IncludeState(csLoading);
  component->IncludeState(csReading);
  // Entered before the children are read. The duplicate check below and the parent-first order of
  // the Loaded calls both depend on it.
  loaded_.push_back(component);
  if (parent == nullptr) {
    // Only the root is named here. A child was found by its name or given it in the loop below
    // before the recursive call.
    if (const String* name = element.Attribute(u"name")) component->SetName(*name);
  } else {
    // Done ahead of the properties, so that their setters already run with the parent in place.
    component->SetParentComponent(parent);
  }
  const String where = component->Name().empty() ? component->ClassName() : component->Name();
  readProperties(element, component, where);
  for (const auto& child : element.Children) {
    // readProperties has handled the other elements and skips objects, so each child element is
    // processed by exactly one of the two loops.
    if (child->Name != u"object") continue;
    const String* className = child->Attribute(u"class");
    if (className == nullptr) throw EReadError(u"Error reading " + where + u": an object without class");
    const TClassInfo& childClass = FindClass(*className);
    const String* nameAttribute = child->Attribute(u"name");
    const String name = nameAttribute != nullptr ? *nameAttribute : String();
    // A component the root made itself (or an ancestor description made) is filled in.
    TComponent* childComponent = name.empty() ? nullptr : scope->FindComponent(name);
    // An existing component may be filled once. Finding it in loaded_ means the description uses
    // the name a second time in this scope.
    if (childComponent != nullptr && std::find(loaded_.begin(), loaded_.end(), childComponent) != loaded_.end()) {
      throw EReadError(u"Error reading " + where + u": A component named " + name + u" already exists");
    }
    // A component found under the name but with a different class is not filled. A new one is
    // created, and if SetName refuses the name, the error is reported with the place in the
    // description.
    if (childComponent == nullptr || childComponent->ClassType() != &childClass) {
      TObject* made = childClass.Create(childOwner);
      childComponent = dynamic_cast<TComponent*>(made);
      if (childComponent == nullptr) {
        TObject::Free(made);
        throw EReadError(u"Error reading " + where + u": " + *className + u" is not a component class");
      }
      try {
        childComponent->SetName(name);
      } catch (const Exception& error) {
        // The new component is not in loaded_ yet, so freeing it leaves no dangling pointer there.
        TObject::Free(childComponent);
        throw EReadError(u"Error reading " + where + u": " + error.Message());
      }
    }
    readComponent(*child, childComponent, component);
  }
}

// Names are paths such as Font.Size, resolved by readProperty. The where text is used for messages
// alone and grows as reading descends into collections.
void TReader::readProperties(const XmlElement& element, TPersistent* instance, const String& where) {
  for (const auto& child : element.Children) {
    if (child->Name == u"object") continue;
    const String* path = child->Attribute(u"name");
    if (path == nullptr) throw EReadError(u"Error reading " + where + u": a value without property name");
    try {
      readProperty(instance, *path, *child, where);
    } catch (const Exception& error) {
      // An error that already starts with the prefix was located further in, for example at
      // Form1.Columns[0].Width, and passes unchanged. Wrapping it again at each level would bury
      // the exact place under outer ones.
      if (isReadError(error) && Pos(u"Error reading ", error.Message()) == 1) throw;
      throw EReadError(u"Error reading " + where + u"." + *path + u": " + error.Message());
    }
  }
}

// Tries the path in a fixed order: a string list, a part reached over the first dot, a published
// property, and finally the instance's own DefineProperties. For Font.Size it finds the object in
// Font and calls itself with Size.
void TReader::readProperty(TPersistent* instance, const String& path, const XmlElement& value, const String& where) {
  const auto dot = path.find(u'.');
  if (dot != String::npos) {
    const TPropInfo* holder = GetPropInfo(*instance, path.substr(0, dot));
    if (holder != nullptr && holder->PropType()->Kind == tkClass) {
      TObject* object = GetObjectProp(*instance, *holder);
      // Matches the ".Strings" ending that writeProperty gives a string list. It must be tested
      // before the general part case, which would look for a property called Strings.
      if (auto* strings = dynamic_cast<TStrings*>(object); strings != nullptr && path.substr(dot + 1) == u"Strings") {
        readStrings(strings, value);
        return;
      }
      auto* part = dynamic_cast<TPersistent*>(object);
      // The path does not lead into a component that is merely referred to, because that
      // component's properties are stored in its own object element.
      if (part != nullptr && !isReference(part)) {
        readProperty(part, path.substr(dot + 1), value, where);
        return;
      }
    }
  }
  if (const TPropInfo* prop = dot == String::npos ? GetPropInfo(*instance, path) : nullptr) {
    readPropValue(instance, *prop, value, where);
    return;
  }
  // These two members are how DefineProperty and DefineBinaryProperty learn which value is meant
  // and report that they took it. Prefixes of parts have been removed by the recursion, so the
  // name compared is the one the part itself defines.
  definedName_ = path;
  definedFound_ = false;
  // The callbacks see exactly one value, which is why writeDefined insists on storing exactly one.
  cursors_.push_back({{&value}, 0});
  try {
    instance->DefineProperties(*this);
  } catch (...) {
    cursors_.pop_back();
    throw;
  }
  cursors_.pop_back();
  if (!definedFound_) throw EReadError(u"Property " + path + u" does not exist");
}

// The element name must suit the kind of the property, otherwise the value is refused. Errors
// raised here carry no location; readProperties adds it.
void TReader::readPropValue(TPersistent* instance, const TPropInfo& prop, const XmlElement& value,
                            const String& where) {
  const TTypeInfo& type = *prop.PropType();
  const String& kind = value.Name;
  switch (type.Kind) {
    case tkInteger:
    case tkInt64:
      if (kind != u"integer" && kind != u"int64") raiseInvalidValue();
      SetOrdProp(*instance, prop, parseInteger(value.Text));
      return;
    case tkChar:
    case tkWChar:
      if (kind != u"string" || value.Text.size() != 1) raiseInvalidValue();
      SetOrdProp(*instance, prop, value.Text[0]);
      return;
    case tkEnumeration:
      if (kind != u"ident") raiseInvalidValue();
      SetEnumProp(*instance, prop, value.Text);
      return;
    case tkSet:
      if (kind != u"set") raiseInvalidValue();
      SetSetProp(*instance, prop, value.Text);
      return;
    case tkFloat:
      if (!isFloatElement(kind)) raiseInvalidValue();
      SetFloatProp(*instance, prop, PropTextToFloat(value.Text));
      return;
    case tkString:
    case tkLString:
    case tkWString:
    case tkUString:
      if (kind != u"string") raiseInvalidValue();
      SetStrProp(*instance, prop, value.Text);
      return;
    case tkClass:
      if (kind == u"ident") {
        // The target may appear later in the description, so the assignment waits for
        // resolveFixups. The location is kept with it, as the path is no longer known by then.
        fixups_.push_back({instance, &prop, value.Text, where + u"." + prop.Name()});
      } else if (kind == u"nil") {
        SetObjectProp(*instance, prop, nullptr);
      } else if (kind == u"collection") {
        // The collection the instance already owns is filled in place and the property is not
        // assigned, so a null collection is an error.
        auto* collection = dynamic_cast<TCollection*>(GetObjectProp(*instance, prop));
        if (collection == nullptr) raiseInvalidValue();
        // ReadCollection takes its element through nextValue, as it does when a DefineProperties
        // callback calls it, and so needs a cursor to read from.
        cursors_.push_back({{&value}, 0});
        collectionWhere_ = where + u"." + prop.Name();
        try {
          ReadCollection(collection);
        } catch (...) {
          cursors_.pop_back();
          throw;
        }
        cursors_.pop_back();
      } else {
        raiseInvalidValue();
      }
      return;
    case tkVariant: {
      cursors_.push_back({{&value}, 0});
      Variant read;
      try {
        read = ReadVariant();
      } catch (...) {
        cursors_.pop_back();
        throw;
      }
      // Popped before the setter runs, so the setter's own exceptions need no clean-up here.
      cursors_.pop_back();
      SetVariantProp(*instance, prop, read);
      return;
    }
    case tkMethod: {
      if (kind != u"ident") raiseInvalidValue();
      if (prop.IsReadOnly()) return;
      // Handlers are looked up in the class of the root, not of the instance: a button's event
      // names a method of its form.
      const TMethodTable::Entry* method = root_ != nullptr ? FindMethodEntry(*root_->ClassType(), value.Text) : nullptr;
      if (method == nullptr) {
        throw EMethodNotFound(u"Method " + value.Text + u" not found" +
                              (root_ != nullptr ? u" in " + root_->ClassName() : String()));
      }
      // Refused here, while the description names the property, rather than when it fires.
      if (*method->type->Signature != *type.Signature) {
        throw EReadError(u"Method " + method->name + u" of type " + method->type->Name + u" does not fit " +
                         type.Name);
      }
      // The method is bound to the root object, which is the one that runs when the instance fires
      // the event.
      prop.Access().SetMethod(*instance, method->bind(*root_));
      return;
    }
    default:
      throw EReadError(u"Properties of type " + type.Name + u" cannot be read");
  }
}

// Collects and checks every line before touching the list, so a wrong element leaves the old
// contents as they were.
void TReader::readStrings(TStrings* strings, const XmlElement& value) {
  if (value.Name != u"list") raiseInvalidValue();
  std::vector<String> lines;
  for (const auto& line : value.Children) {
    if (line->Name != u"string") raiseInvalidValue();
    lines.push_back(line->Text);
  }
  strings->BeginUpdate();
  try {
    strings->Clear();
    for (const String& line : lines) strings->Add(line);
  } catch (...) {
    // Each BeginUpdate needs its EndUpdate, on failure as well, or the list would remain in its
    // updating state.
    strings->EndUpdate();
    throw;
  }
  strings->EndUpdate();
}

// Runs once all components exist. A plain name is sought in the instance's own scope and then in
// the root, and may also mean the scope or the root itself. Report1.Band1 is split at its first
// dot into an owner and a component of that owner.
void TReader::resolveFixups() {
  for (const Fixup& fixup : fixups_) {
    TComponent* found = nullptr;
    const auto dot = fixup.name.find(u'.');
    if (dot == String::npos) {
      // A name inside a report (any owner below the root) means that owner's object first.
      auto* instance = dynamic_cast<TComponent*>(fixup.instance);
      // An instance that is not a component, such as a collection item, has no owner to start from
      // here and is resolved from the root.
      TComponent* scope = instance != nullptr && root_ != nullptr ? nameScope(instance->Owner(), root_) : nullptr;
      if (scope != nullptr && scope != root_)
        found = SameText(scope->Name(), fixup.name) ? scope : scope->FindComponent(fixup.name);
      if (found == nullptr && root_ != nullptr)
        found = SameText(root_->Name(), fixup.name) ? root_ : root_->FindComponent(fixup.name);
    } else {
      const String ownerName = fixup.name.substr(0, dot);
      TComponent* owner = nullptr;
      if (root_ != nullptr) owner = SameText(root_->Name(), ownerName) ? root_ : root_->FindComponent(ownerName);
      // Reached when the root does not know the owner, which allows references to components under
      // another root.
      if (owner == nullptr) owner = FindGlobalComponent(ownerName);
      if (owner != nullptr) found = owner->FindComponent(fixup.name.substr(dot + 1));
    }
    if (found == nullptr) {
      throw EReadError(u"Error reading " + fixup.where + u": Unresolved reference to " + fixup.name);
    }
    try {
      SetObjectProp(*fixup.instance, *fixup.prop, found);
    } catch (const Exception& error) {
      // readProperties is no longer on the call stack, so the location saved with the entry is
      // added here.
      throw EReadError(u"Error reading " + fixup.where + u": " + error.Message());
    }
  }
  fixups_.clear();
}

// Called back by the instance for each property it defines. Names other than the wanted one are
// ignored, and so is a second match, because the single value has been consumed by then.
void TReader::DefineProperty(const String& name, const TReaderProc& readData, const TWriterProc&, bool) {
  if (definedFound_ || !SameText(name, definedName_)) return;
  definedFound_ = true;
  if (readData) {
    readData(*this);
  } else {
    nextValue(nullptr);  // stored by an older writer; nothing reads it now
  }
}

void TReader::DefineBinaryProperty(const String& name, const TStreamProc& readData, const TStreamProc&, bool) {
  if (definedFound_ || !SameText(name, definedName_)) return;
  definedFound_ = true;
  // Decoded even when there is no procedure to receive it, so malformed digits are reported in
  // that case too.
  const TBytes bytes = ReadBinary();
  if (!readData) return;
  TMemoryStream stream;
  if (!bytes.empty()) stream.WriteBuffer(bytes.data(), static_cast<Integer>(bytes.size()));
  // Writing left the position at the end, and the procedure expects to read from the start.
  stream.SetPosition(0);
  readData(stream);
}

// A null argument accepts any kind. The index moves only after the kind has been checked, so a
// mismatch leaves the value unread. The reference points into the element tree and stays good
// after the cursor is popped.
const XmlElement& TReader::nextValue(const char16_t* expected) {
  if (cursors_.empty() || cursors_.back().index >= cursors_.back().values.size()) {
    throw EReadError(u"No more values stored");
  }
  Cursor& cursor = cursors_.back();
  const XmlElement& value = *cursor.values[cursor.index];
  if (expected != nullptr && value.Name != expected) {
    throw EReadError(u"Invalid property value: " + value.Name + u" stored, " + expected + u" expected");
  }
  ++cursor.index;
  return value;
}

// Looks at the next value without consuming it. Elements outside the table, such as item, raise an
// error.
TValueType TReader::NextValue() const {
  if (cursors_.empty() || cursors_.back().index >= cursors_.back().values.size()) {
    throw EReadError(u"No more values stored");
  }
  const String& name = cursors_.back().values[cursors_.back().index]->Name;
  static const std::pair<const char16_t*, TValueType> kinds[] = {
      {u"null", vaNull},         {u"list", vaList},   {u"integer", vaInteger},   {u"int64", vaInt64},
      {u"single", vaSingle},     {u"double", vaDouble}, {u"extended", vaExtended}, {u"currency", vaCurrency},
      {u"date", vaDate},         {u"string", vaString}, {u"ident", vaIdent},       {u"boolean", vaBoolean},
      {u"set", vaSet},           {u"binary", vaBinary}, {u"nil", vaNil},           {u"collection", vaCollection}};
  for (const auto& [text, type] : kinds) {
    if (name == text) return type;
  }
  throw EReadError(u"Invalid property value: " + name);
}

// Parsed with 64 bits and then checked, so 2147483648 is refused instead of wrapping to a negative
// number.
Integer TReader::ReadInteger() {
  const Int64 value = parseInteger(nextValue(u"integer").Text);
  if (value < INT32_MIN || value > INT32_MAX) raiseInvalidValue();
  return static_cast<Integer>(value);
}

// Also accepts a value stored as integer. The reverse does not hold: ReadInteger refuses an int64
// element even when its number is small.
Int64 TReader::ReadInt64() {
  if (NextValue() == vaInteger) return parseInteger(nextValue(u"integer").Text);
  return parseInteger(nextValue(u"int64").Text);
}

// The two spellings are the ones WriteBoolean produces, and case matters.
bool TReader::ReadBoolean() {
  const String& text = nextValue(u"boolean").Text;
  if (text == u"True") return true;
  if (text == u"False") return false;
  raiseInvalidValue();
}

// Takes a double element and nothing else, so callbacks must read with the counterpart of the
// method they wrote with. Published float properties are more tolerant, see isFloatElement.
Double TReader::ReadFloat() { return static_cast<Double>(PropTextToFloat(nextValue(u"double").Text)); }

Single TReader::ReadSingle() { return static_cast<Single>(PropTextToFloat(nextValue(u"single").Text)); }

Extended TReader::ReadExtended() { return PropTextToFloat(nextValue(u"extended").Text); }

TDateTime TReader::ReadDate() { return static_cast<TDateTime>(PropTextToFloat(nextValue(u"date").Text)); }

String TReader::ReadString() { return nextValue(u"string").Text; }

String TReader::ReadIdent() { return nextValue(u"ident").Text; }

TBytes TReader::ReadBinary() { return hexToBytes(nextValue(u"binary").Text); }

// Inverse of WriteVariant: nil stands for an empty variant and null for the Null value.
Variant TReader::ReadVariant() {
  const XmlElement& value = nextValue(nullptr);
  const String& kind = value.Name;
  if (kind == u"nil") return Variant();
  if (kind == u"null") return Null();
  if (kind == u"integer") {
    const Int64 number = parseInteger(value.Text);
    // An integer element beyond 32 bits becomes a 64-bit variant instead of an error.
    if (number >= INT32_MIN && number <= INT32_MAX) return Variant(static_cast<Integer>(number));
    return Variant(static_cast<long long>(number));
  }
  if (kind == u"int64") return Variant(static_cast<long long>(parseInteger(value.Text)));
  if (kind == u"single") return Variant(static_cast<float>(PropTextToFloat(value.Text)));
  // An extended value is narrowed to double here.
  if (kind == u"double" || kind == u"extended") return Variant(static_cast<double>(PropTextToFloat(value.Text)));
  if (kind == u"currency") return Variant(Currency::FromDouble(PropTextToFloat(value.Text)));
  if (kind == u"date") return Variant::FromDate(static_cast<TDateTime>(PropTextToFloat(value.Text)));
  if (kind == u"boolean") {
    if (value.Text == u"True") return Variant(true);
    if (value.Text == u"False") return Variant(false);
  }
  if (kind == u"string") return Variant(value.Text);
  raiseInvalidValue();
}

// The list is consumed from the outer cursor before its own cursor is pushed, so after ReadListEnd
// reading goes on with the value behind the list.
void TReader::ReadListBegin() {
  const XmlElement& list = nextValue(u"list");
  Cursor cursor{{}, 0};
  for (const auto& child : list.Children) cursor.values.push_back(child.get());
  cursors_.push_back(std::move(cursor));
}

bool TReader::EndOfList() const { return cursors_.empty() || cursors_.back().index >= cursors_.back().values.size(); }

// A list must be read completely. The lowest cursor was pushed by readProperty or readPropValue,
// which pop it themselves, so it may not be ended here.
void TReader::ReadListEnd() {
  if (!EndOfList()) throw EReadError(u"List not read to its end");
  if (cursors_.size() <= 1) throw EReadError(u"No list to end");
  cursors_.pop_back();
}

// Replaces the present items with the stored ones. Each item is read like an independent instance,
// and its messages name it by index, as in Form1.Columns[0].
void TReader::ReadCollection(TCollection* collection) {
  const XmlElement& stored = nextValue(u"collection");
  // Copied before the items are read, because a collection nested inside an item overwrites
  // collectionWhere_.
  const String where = collectionWhere_.empty() ? String(u"item") : collectionWhere_;
  collection->BeginUpdate();
  try {
    collection->Clear();
    for (const auto& item : stored.Children) {
      if (item->Name != u"item") throw EReadError(u"Invalid collection item: " + item->Name);
      TCollectionItem* added = collection->Add();
      readProperties(*item, added, where + u"[" + IntToStr(added->Index()) + u"]");
    }
  } catch (...) {
    collection->EndUpdate();
    throw;
  }
  collection->EndUpdate();
}

// ---------------------------------------------------------------------------------------
// Writing

TBytes TWriter::WriteDefinedProperties(TPersistent* instance, TComponent* root, TPersistent* ancestor) {
  // Stores what the instance's DefineProperties yields and leaves its published properties out.
  // The ancestor is kept in ancestor_ for the duration of the call, and ReadDefinedProperties
  // reads the result back.
  TWriter writer;
  writer.root_ = root;
  writer.ancestor_ = ancestor;
  XmlElement holder(u"");
  writer.targets_.push_back(&holder);
  instance->DefineProperties(writer);
  RecordWriter records;
  for (const auto& value : holder.Children) records.element(*value);
  return records.take();
}

std::string TWriter::WriteRootComponent(TComponent* root) { return WriteDescendent(root, nullptr); }

// Writes the differences from the ancestor. With a null ancestor, values are compared with their
// defaults instead.
std::string TWriter::WriteDescendent(TComponent* root, TComponent* ancestor) {
  root_ = root;
  ancestorRoot_ = ancestor;
  XmlElement top(u"object");
  writeComponent(top, root, ancestor);
  return WriteXml(top);
}

void TWriter::writeComponent(XmlElement& element, TComponent* component, TComponent* ancestor) {
  element.SetAttribute(u"class", component->ClassName());
  if (!component->Name().empty()) element.SetAttribute(u"name", component->Name());
  component->IncludeState(csWriting);
  targets_.push_back(&element);
  try {
    writeProperties(component, ancestor, String());
    component->GetChildren(
        [this, &element](TComponent* child) {
          // The counterpart of a child is found by name in the ancestor's root. A child without
          // one is written in full, and an unchanged child still gets its object element.
          TComponent* childAncestor = ancestorRoot_ != nullptr ? ancestorRoot_->FindComponent(child->Name()) : nullptr;
          writeComponent(element.AddChild(u"object"), child, childAncestor);
        },
        root_);
  } catch (...) {
    targets_.pop_back();
    component->ExcludeState(csWriting);
    throw;
  }
  targets_.pop_back();
  component->ExcludeState(csWriting);
}

// Published properties come first, then the defined ones. The prefix is the path to a part, so
// with "Font." the property Size is stored as Font.Size.
void TWriter::writeProperties(TPersistent* instance, TPersistent* ancestor, const String& prefix) {
  for (const TPropInfo* prop : GetPropList(*instance->ClassType())) {
    if (prop->IsStored(*instance)) writeProperty(instance, ancestor, *prop, prefix);
  }
  // Parts and collection items lead back into this method, so the enclosing call's values must be
  // restored on both ways out.
  TPersistent* const savedAncestor = ancestor_;
  const String savedPrefix = definedPrefix_;
  ancestor_ = ancestor;
  definedPrefix_ = prefix;
  try {
    instance->DefineProperties(*this);
  } catch (...) {
    ancestor_ = savedAncestor;
    definedPrefix_ = savedPrefix;
    throw;
  }
  ancestor_ = savedAncestor;
  definedPrefix_ = savedPrefix;
}

// Without an ancestor only an empty collection counts as unchanged. If the ancestor holds no
// collection object, its side stays without a collection element, so even an empty collection
// differs and is written.
bool TWriter::sameStoredItems(TCollection* collection, bool hasAncestor, TObject* ancestorObject) {
  if (!hasAncestor) return collection->Count() == 0;
  // Compared by their stored form, which is what a reader would rebuild.
  TWriter ours;
  TWriter theirs;
  XmlElement oursTop(u"");
  XmlElement theirsTop(u"");
  ours.root_ = theirs.root_ = root_;
  ours.targets_.push_back(&oursTop);
  theirs.targets_.push_back(&theirsTop);
  ours.WriteCollection(collection);
  if (auto* ancestorCollection = dynamic_cast<TCollection*>(ancestorObject)) theirs.WriteCollection(ancestorCollection);
  return WriteXml(oursTop) == WriteXml(theirsTop);
}

void TWriter::writeProperty(TPersistent* instance, TPersistent* ancestor, const TPropInfo& prop,
                            const String& prefix) {
  const TTypeInfo& type = *prop.PropType();
  const String name = prefix + prop.Name();
  // Places the name in front of the other attributes, after the value element has been added.
  auto named = [&name](XmlElement& value) { value.Attributes.insert(value.Attributes.begin(), {u"name", name}); };

  if (type.Kind == tkClass) {
    TObject* object = GetObjectProp(*instance, prop);
    TObject* ancestorObject = ancestor != nullptr ? GetObjectProp(*ancestor, prop) : nullptr;
    // Null takes the same path as a reference, since there is no object whose properties could be
    // written.
    if (object == nullptr || isReference(object)) {
      if (prop.IsReadOnly()) return;
      auto* component = static_cast<TComponent*>(object);
      auto* ancestorComponent = static_cast<TComponent*>(ancestorObject);
      if (ancestor != nullptr) {
        // Compared by name and not by address, because the ancestor's component is a separate
        // object.
        const String ours = component != nullptr ? component->Name() : String();
        const String theirs = ancestorComponent != nullptr ? ancestorComponent->Name() : String();
        if (SameText(ours, theirs)) return;
      }
      if (component == nullptr) {
        // Needed to clear a reference that the ancestor has set. Without an ancestor a null
        // reference is left out.
        if (ancestorComponent != nullptr) named(addValue(u"nil"));
        return;
      }
      XmlElement& value = addValue(u"ident");
      value.Text = referenceName(component);
      named(value);
      return;
    }
    if (auto* strings = dynamic_cast<TStrings*>(object); strings != nullptr && !strings->StoresItself()) {
      if (prop.IsReadOnly()) return;
      const auto* ancestorStrings = dynamic_cast<TStrings*>(ancestorObject);
      // Equal text means nothing is written. Without an ancestor, an empty list is skipped.
      if (ancestor != nullptr ? ancestorStrings != nullptr && strings->Text() == ancestorStrings->Text()
                              : strings->Count() == 0) {
        return;
      }
      WriteListBegin();
      for (Integer i = 0; i < strings->Count(); ++i) WriteString(strings->Strings(i));
      WriteListEnd();
      // WriteListEnd has just closed the list, which makes it the last child of the current
      // target. The ".Strings" ending is what readProperty recognises.
      targets_.back()->Children.back()->Attributes.insert(
          targets_.back()->Children.back()->Attributes.begin(), {u"name", name + u".Strings"});
      return;
    }
    auto* part = dynamic_cast<TPersistent*>(object);
    if (part == nullptr) return;
    if (auto* collection = dynamic_cast<TCollection*>(part)) {
      if (prop.IsReadOnly()) return;
      if (!sameStoredItems(collection, ancestor != nullptr, ancestorObject)) {
        WriteCollection(collection);
        named(*targets_.back()->Children.back());
      }
      // The collection's own published properties follow its items, as for any other part.
      writeProperties(part, dynamic_cast<TPersistent*>(ancestorObject), name + u".");
      return;
    }
    // Parts are flattened into dotted names instead of nested elements. A read-only property is
    // fine here, because the reader fills the existing part and does not assign the property.
    writeProperties(part, dynamic_cast<TPersistent*>(ancestorObject), name + u".");
    return;
  }

  if (prop.IsReadOnly()) return;
  switch (type.Kind) {
    case tkInteger:
    case tkInt64:
    case tkChar:
    case tkWChar:
    case tkEnumeration:
    case tkSet: {
      const Int64 value = GetOrdProp(*instance, prop);
      // With an ancestor the declared default plays no role: default 5, ancestor 7 and value 5
      // means the 5 is written. Without an ancestor, a property lacking a default is written
      // whatever its value.
      if (ancestor != nullptr ? value == GetOrdProp(*ancestor, prop) : prop.HasDefault() && value == prop.Default()) {
        return;
      }
      XmlElement* element = nullptr;
      if (type.Kind == tkEnumeration) {
        element = &addValue(u"ident");
        element->Text = GetEnumName(&type, value);
      } else if (type.Kind == tkSet) {
        element = &addValue(u"set");
        element->Text = GetSetProp(*instance, prop);
      } else if (type.Kind == tkChar || type.Kind == tkWChar) {
        element = &addValue(u"string");
        element->Text = String(1, static_cast<Char>(value));
      } else {
        element = &addValue(type.Kind == tkInt64 ? u"int64" : u"integer");
        element->Text = IntToStr(value);
      }
      named(*element);
      return;
    }
    case tkFloat: {
      const Extended value = GetFloatProp(*instance, prop);
      // Without an ancestor zero is the value left out; no declared default is consulted.
      if (ancestor != nullptr ? value == GetFloatProp(*ancestor, prop) : value == 0) return;
      XmlElement& element = addValue(floatElementName(type));
      element.Text = FloatToPropText(value, type.FloatType);
      named(element);
      return;
    }
    case tkString:
    case tkLString:
    case tkWString:
    case tkUString: {
      const String value = GetStrProp(*instance, prop);
      if (ancestor != nullptr ? value == GetStrProp(*ancestor, prop) : value.empty()) return;
      XmlElement& element = addValue(u"string");
      element.Text = value;
      named(element);
      return;
    }
    case tkVariant: {
      const Variant value = GetVariantProp(*instance, prop);
      if (ancestor != nullptr) {
        // The stored form includes the element name, so an integer 1 and a double 1 differ, while
        // a byte 1 and an integer 1 are equal, as both are stored as integer.
        if (storedForm(value) == storedForm(GetVariantProp(*ancestor, prop))) return;
      } else if (VarIsEmpty(value)) {
        return;
      }
      WriteVariant(value);
      named(*targets_.back()->Children.back());
      return;
    }
    case tkMethod: {
      // Only handlers of the root have a name to store.
      const String handler = MethodName(*root_, *instance, prop);
      // Each handler is named through its own root, so the same method name in both descriptions
      // counts as unchanged.
      if (ancestor != nullptr && ancestorRoot_ != nullptr &&
          SameText(handler, MethodName(*ancestorRoot_, *ancestor, prop))) {
        return;
      }
      if (handler.empty()) return;
      XmlElement& element = addValue(u"ident");
      element.Text = handler;
      named(element);
      return;
    }
    default:
      throw EWriteError(u"Properties of type " + type.Name + u" cannot be written");
  }
}

// A component whose owner is neither the root nor null gets the owner's name in front, as in
// Report1.Band1, the form resolveFixups splits at the dot.
String TWriter::referenceName(TComponent* component) const {
  if (component == root_ || component->Owner() == root_ || component->Owner() == nullptr) return component->Name();
  return component->Owner()->Name() + u"." + component->Name();
}

void TWriter::DefineProperty(const String& name, const TReaderProc&, const TWriterProc& writeData, bool hasData) {
  // Capturing the procedure by reference is enough, as writeDefined calls the lambda before it
  // returns.
  if (hasData && writeData) writeDefined(name, [this, &writeData] { writeData(*this); });
}

void TWriter::DefineBinaryProperty(const String& name, const TStreamProc&, const TStreamProc& writeData,
                                   bool hasData) {
  if (!hasData || !writeData) return;
  writeDefined(name, [this, &writeData] {
    TMemoryStream stream;
    writeData(stream);
    WriteBinary(stream.Bytes());
  });
}

// The callback writes into a temporary holder, so the number of values is known before anything
// reaches the output. Data made of several values has to be wrapped in a list or collection.
void TWriter::writeDefined(const String& name, const std::function<void()>& write) {
  const String fullName = definedPrefix_ + name;
  XmlElement holder(u"");
  targets_.push_back(&holder);
  try {
    write();
  } catch (...) {
    targets_.pop_back();
    throw;
  }
  targets_.pop_back();
  if (holder.Children.size() != 1) throw EWriteError(u"Property " + fullName + u" must store exactly one value");
  auto value = std::move(holder.Children.front());
  value->Attributes.insert(value->Attributes.begin(), {u"name", fullName});
  targets_.back()->Children.push_back(std::move(value));
}

// Children are held by pointer, so the returned reference and the addresses in targets_ stay good
// when siblings are added.
XmlElement& TWriter::addValue(const char16_t* type) { return targets_.back()->AddChild(type); }

void TWriter::WriteInteger(Integer value) { addValue(u"integer").Text = IntToStr(value); }

void TWriter::WriteInt64(Int64 value) { addValue(u"int64").Text = IntToStr(value); }

void TWriter::WriteBoolean(bool value) { addValue(u"boolean").Text = value ? u"True" : u"False"; }

void TWriter::WriteFloat(Double value) { addValue(u"double").Text = FloatToPropText(value, ftDouble); }

void TWriter::WriteSingle(Single value) { addValue(u"single").Text = FloatToPropText(value, ftSingle); }

void TWriter::WriteExtended(Extended value) { addValue(u"extended").Text = FloatToPropText(value, ftExtended); }

// The number is formatted as in WriteFloat, but the element name differs, so ReadFloat refuses it
// and ReadDate is needed.
void TWriter::WriteDate(TDateTime value) { addValue(u"date").Text = FloatToPropText(value, ftDouble); }

void TWriter::WriteString(const String& value) { addValue(u"string").Text = value; }

void TWriter::WriteIdent(const String& value) { addValue(u"ident").Text = value; }

void TWriter::WriteBinary(const TBytes& value) { addValue(u"binary").Text = bytesToHex(value); }

// The smaller integer types share one element and come back as Integer, so their original width is
// not kept.
void TWriter::WriteVariant(const Variant& value) {
  const TVarType type = VarType(value);
  switch (type) {
    case varEmpty: addValue(u"nil"); return;
    case varNull: addValue(u"null"); return;
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord: addValue(u"integer").Text = IntToStr(value.AsInteger()); return;
    // An unsigned 32-bit value reaches 4294967295, more than an Integer can hold, and therefore
    // shares the 64-bit element.
    case varLongWord:
    case varInt64: addValue(u"int64").Text = IntToStr(value.AsInt64()); return;
    case varSingle: addValue(u"single").Text = FloatToPropText(value.AsDouble(), ftSingle); return;
    case varDouble: addValue(u"double").Text = FloatToPropText(value.AsDouble(), ftDouble); return;
    case varCurrency: addValue(u"currency").Text = FloatToPropText(value.AsCurrency().ToDouble(), ftCurr); return;
    case varDate: addValue(u"date").Text = FloatToPropText(value.AsDateTime(), ftDouble); return;
    case varBoolean: WriteBoolean(value.AsBoolean()); return;
    case varOleStr:
    case varString:
    case varUString: WriteString(value.AsString()); return;
    default: throw EWriteError(u"A variant of type " + VarTypeAsText(type) + u" cannot be stored");
  }
}

// Serves as a comparison key for two variants. It fails like WriteVariant for a type that cannot
// be stored.
std::string TWriter::storedForm(const Variant& value) {
  TWriter writer;
  XmlElement holder(u"");
  writer.targets_.push_back(&holder);
  writer.WriteVariant(value);
  return WriteXml(holder);
}

// The list is added to the current target first and then becomes the target, so later values go
// into it until WriteListEnd.
void TWriter::WriteListBegin() { targets_.push_back(&addValue(u"list")); }

void TWriter::WriteListEnd() {
  if (targets_.size() <= 1 || targets_.back()->Name != u"list") throw EWriteError(u"No list to end");
  targets_.pop_back();
}

// Items are written against their defaults, never against an ancestor's items, which fits a reader
// that clears the collection before adding.
void TWriter::WriteCollection(TCollection* collection) {
  XmlElement& stored = addValue(u"collection");
  const std::size_t depth = targets_.size();
  targets_.push_back(&stored);
  try {
    for (int i = 0; i < collection->Count(); ++i) {
      XmlElement& item = stored.AddChild(u"item");
      targets_.push_back(&item);
      writeProperties(collection->Items(i), nullptr, String());
      targets_.pop_back();
    }
  } catch (...) {
    // An exception can strike with one or two extra targets on the stack, the collection and
    // perhaps an item. Cutting back to the recorded depth covers both cases.
    targets_.resize(depth);
    throw;
  }
  targets_.pop_back();
}

}  // namespace velmora::rtl
