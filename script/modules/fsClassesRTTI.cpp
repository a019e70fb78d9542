// The classes module. Every handler starts from the integer 0, picks the branch by the class
// the member was registered under and then by the upper-cased member name; a name no
// branch knows leaves 0.
#include "script/modules/fsClassesRTTI.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "script/modules/fsModuleTools.h"
#include "platform/rtl/Collection.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Lists.h"
#include "platform/rtl/Persistent.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"
#include "script/fsXML.h"

namespace velmora::script::classes {

using namespace velmora::rtl;

namespace {

// One byte per character, as the stream holds it; a character above 255 keeps its low byte.
Integer writeText(TStream& stream, const String& buffer, Integer count) {
  // A negative count is raised to 0 and one past the end is cut to the text's length, so the range
  // copied below stays inside buffer: for "abc" a count of 10 gives 3 and a count of -1 gives 0.
  std::size_t length = std::min<std::size_t>(buffer.size(), static_cast<std::size_t>(std::max(count, 0)));
  std::vector<Byte> bytes(length);
  std::transform(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(length), bytes.begin(),
                 [](Char c) { return static_cast<Byte>(c & 0xFF); });
  // With nothing to write the stream is not called at all, since data() of an empty vector may be
  // null; otherwise the stream's own count goes back to the script as the result of Write.
  return length == 0 ? 0 : stream.Write(bytes.data(), static_cast<Integer>(length));
}

// A script may give any integer where an enumeration is meant: only its own values pass.
TDuplicates duplicatesOf(Integer value) {
  // The range is tested on the plain integer, before the cast, so a TDuplicates outside the three
  // values cannot come into being. SetProp calls this before the list is touched; GetProp does the
  // reverse conversion without a check.
  if (value < dupIgnore || value > dupError) throw EConvertError(u"Invalid duplicates value " + IntToStr(value));
  return static_cast<TDuplicates>(value);
}

// The checked origin also selects the overload: with a TSeekOrigin and an Int64 offset the SEEK
// branch reaches the 64-bit Seek, not the one that takes a Word.
TSeekOrigin seekOriginOf(Integer value) {
  if (value < 0 || value > static_cast<Integer>(TSeekOrigin::soEnd))
    throw EConvertError(u"Invalid seek origin " + IntToStr(value));
  return static_cast<TSeekOrigin>(value);
}

// Read piece by piece: a count far beyond what the stream holds allocates only what it gives.
String readText(TStream& stream, Integer count) {
  // The largest single read, 65536 bytes.
  constexpr Integer kPiece = 0x10000;
  // The buffer is never larger than one piece and is reused for each read. A count of 100
  // allocates 100 bytes and one of 200000 allocates 65536; a negative count becomes 0 here and
  // then skips the loop, giving an empty string.
  std::vector<Byte> bytes(static_cast<std::size_t>(std::clamp(count, 0, kPiece)));
  String text;
  while (count > 0) {
    // A short read does not end the loop; the rest is simply asked for again. A count of 200000 on
    // a stream that fills every request takes three reads of 65536 bytes and a last one of 3392.
    const Integer read = stream.Read(bytes.data(), std::min(count, kPiece));
    // Without this exit a count larger than the stream would loop forever, because count would
    // stop shrinking.
    if (read <= 0) break;
    // Each byte becomes one character, the inverse of writeText, so the length of the text is also
    // the number of bytes read. The READ branch relies on that for its result.
    text.append(bytes.begin(), bytes.begin() + read);
    count -= read;
  }
  return text;
}

// An item handed to AddItem or InsertItem leaves the parent it had. Refused before anything
// moves: nil, a document's root (its document owns it) and the new parent itself or one of
// its ancestors, which would leave the item inside itself and owned by nobody.
std::unique_ptr<TfsXMLItem> adopt(const TfsXMLItem& parent, TfsXMLItem* item) {
  // Each refusal throws while the item still sits where it was, so a script that catches the error
  // finds both trees unchanged.
  if (item == nullptr) throw Exception(u"Item is nil");
  if (item->IsDocumentRoot()) throw Exception(u"The root item of a document cannot be moved");
  // The walk starts at the new parent itself, which covers adding an item to itself, and climbs to
  // the top. With A holding B, moving A under B visits B and then A, and is refused; moving B
  // under A visits A and its ancestors without meeting B, and is allowed.
  for (const TfsXMLItem* above = &parent; above != nullptr; above = above->Parent()) {
    if (above == item) throw Exception(u"An item cannot be placed inside itself");
  }
  // Detach gives back the pointer the old parent owned. Wrapping the raw pointer while that parent
  // still held it would give the item two owners and free it twice.
  if (item->Parent() != nullptr) return item->Detach();
  // An item without a parent is owned by no other item, so the raw pointer can be wrapped
  // directly. From here on the tree frees it, and a throw before it is inserted frees it too.
  return std::unique_ptr<TfsXMLItem>(item);
}

// The limit is exclusive. Reading a child passes the child count; inserting passes one more than
// the number of children that will be there, since the place after the last child is valid as
// well.
void checkIndex(Integer index, Integer limit) {
  if (index < 0 || index >= limit) throw EListError(u"List index out of bounds (" + IntToStr(index) + u")");
}

// Items would throw std::out_of_range for a bad index; checking first gives the script an
// EListError that names the index it used.
TfsXMLItem* checkedChild(const TfsXMLItem& item, Integer index) {
  checkIndex(index, item.Count());
  return item.Items(index);
}

// What a script gets when it constructs an abstract class: an object of that class whose
// abstract members raise EAbstractError when called.
class AbstractStrings final : public TStrings {
 public:
  // Reports TStrings rather than this helper, so code that compares ClassType() with the class the
  // script named finds a match.
  const TClassInfo* ClassType() const override { return &TStrings::StaticClass(); }
  void InsertObject(Integer, const String&, TObject*) override { RaiseAbstractError(); }
  void Delete(Integer) override { RaiseAbstractError(); }
  void Clear() override { RaiseAbstractError(); }

 protected:
  String Get(Integer) const override { RaiseAbstractError(); }
  Integer GetCount() const override { RaiseAbstractError(); }
};

// The stream counterpart of AbstractStrings. Both Seek overloads are overridden, so a seek raises
// the same error whichever integer width the caller uses.
class AbstractStream final : public TStream {
 public:
  const TClassInfo* ClassType() const override { return &TStream::StaticClass(); }
  Integer Read(void*, Integer) override { RaiseAbstractError(); }
  Integer Write(const void*, Integer) override { RaiseAbstractError(); }
  Integer Seek(Integer, Word) override { RaiseAbstractError(); }
  Int64 Seek(Int64, TSeekOrigin) override { RaiseAbstractError(); }
};

// The object the script's Create names: components get their owner, file streams their
// file and mode, every other class its plain constructor.
Variant construct(const TClassInfo* named, const Variant& params) {
  // InheritsFrom is also true for descendants, so a component class registered by another module
  // gets its owner here too. The object is made through the class reference, which yields the
  // named class and not a bare TComponent.
  if (named->InheritsFrom(&TComponent::StaticClass())) return Variant::FromObject(named->Create(ModuleObjectArg<TObject>(params, 0)));
  if (named->InheritsFrom(&TFileStream::StaticClass())) {
    // The arguments follow the registered Create(Filename, Mode); the mode is an integer that
    // scripts build from the fm constants and is narrowed to a Word.
    auto stream = std::make_unique<TFileStream>(ModuleArg(params, 0).AsString(), static_cast<Word>(ModuleArg(params, 1).AsInteger()));
    // The Variant takes a raw pointer, so ownership is let go here and the script has to call Free
    // on the object.
    return Variant::FromObject(stream.release());
  }
  if (named == &TStrings::StaticClass()) return Variant::FromObject(std::make_unique<AbstractStrings>().release());
  if (named == &TStream::StaticClass()) return Variant::FromObject(std::make_unique<AbstractStream>().release());
  return Variant::FromObject(named->Create());
}

}  // namespace

// Registers constants, then enumerations, then classes, each class after the ancestor it names. A
// member declared here works only if CallMethod, GetProp or SetProp has a branch for the same
// class and the upper-cased name, so a declaration and its branch have to be changed together.
TFunctions::TFunctions(TfsScript* AScript) : TfsRTTIModule(AScript) {
  // The events are bound to this object, so it must live as long as the script can call a member
  // registered with them.
  TfsCallMethodEvent call(this, &TFunctions::CallMethod);
  TfsGetValueEvent get(this, &TFunctions::GetProp);
  TfsSetValueEvent set(this, &TFunctions::SetProp);

  // The braces make the compiler reject a constant that does not fit into Integer, where a cast
  // would quietly change it.
  AScript->AddConst(u"fmCreate", u"Integer", Integer{fmCreate});
  AScript->AddConst(u"fmOpenRead", u"Integer", Integer{fmOpenRead});
  AScript->AddConst(u"fmOpenWrite", u"Integer", Integer{fmOpenWrite});
  AScript->AddConst(u"fmOpenReadWrite", u"Integer", Integer{fmOpenReadWrite});
  AScript->AddConst(u"fmShareExclusive", u"Integer", Integer{fmShareExclusive});
  AScript->AddConst(u"fmShareDenyWrite", u"Integer", Integer{fmShareDenyWrite});
  AScript->AddConst(u"fmShareDenyNone", u"Integer", Integer{fmShareDenyNone});
  AScript->AddConst(u"soFromBeginning", u"Integer", Integer{soFromBeginning});
  AScript->AddConst(u"soFromCurrent", u"Integer", Integer{soFromCurrent});
  AScript->AddConst(u"soFromEnd", u"Integer", Integer{soFromEnd});

  // The names stand in the order of the C++ enumeration, because duplicatesOf and GetProp convert
  // by number and not by name.
  AScript->AddEnum(u"TDuplicates", u"dupIgnore, dupAccept, dupError");
  AScript->AddEnum(u"TPrinterOrientation", u"poPortrait, poLandscape");

  // The empty ancestor makes TObject the root. Free and ClassName are registered only here, so
  // calls to them on objects of other classes arrive in CallMethod with TObject as the class.
  TfsClassVariable* c = AScript->AddClass(&TObject::StaticClass(), u"");
  c->AddConstructor(u"constructor Create", call);
  c->AddMethod(u"procedure Free", call);
  c->AddMethod(u"function ClassName: String", call);

  c = AScript->AddClass(&TPersistent::StaticClass(), u"TObject");
  c->AddMethod(u"procedure Assign(Source: TPersistent)", call);

  // It has no members of its own here, but it has to be known as a class because the Items
  // property of TCollection names it as its type.
  AScript->AddClass(&TCollectionItem::StaticClass(), u"TPersistent");

  c = AScript->AddClass(&TCollection::StaticClass(), u"TPersistent");
  c->AddMethod(u"procedure Clear", call);
  // A property given only a getter is read-only for scripts; those that can be written pass set as
  // well.
  c->AddProperty(u"Count", u"Integer", get);
  // Indexed properties go through CallMethod, not GetProp, under the names "ITEMS.GET" and
  // "ITEMS.SET". The last argument true marks the property read-only, which is why the handler has
  // no "ITEMS.SET" branch for this class.
  c->AddDefaultProperty(u"Items", u"Integer", u"TCollectionItem", call, true);

  c = AScript->AddClass(&TList::StaticClass(), u"TObject");
  c->AddMethod(u"function Add(Item: TObject): Integer", call);
  c->AddMethod(u"procedure Clear", call);
  c->AddMethod(u"procedure Delete(Index: Integer)", call);
  c->AddMethod(u"function IndexOf(Item: TObject): Integer", call);
  c->AddMethod(u"procedure Insert(Index: Integer; Item: TObject)", call);
  c->AddMethod(u"function Remove(Item: TObject): Integer", call);
  c->AddProperty(u"Count", u"Integer", get);
  c->AddDefaultProperty(u"Items", u"Integer", u"TObject", call);

  // TStringList is registered with only the members it adds. What is listed here reaches the
  // handlers with TStrings as the class even when the object is a TStringList.
  c = AScript->AddClass(&TStrings::StaticClass(), u"TPersistent");
  c->AddConstructor(u"constructor Create", call);
  c->AddMethod(u"function Add(const S: string): Integer", call);
  c->AddMethod(u"function AddObject(const S: string; AObject: TObject): Integer", call);
  c->AddMethod(u"procedure Clear", call);
  c->AddMethod(u"procedure Delete(Index: Integer)", call);
  c->AddMethod(u"function IndexOf(const S: string): Integer", call);
  c->AddMethod(u"function IndexOfName(const Name: string): Integer", call);
  c->AddMethod(u"function IndexOfObject(AObject: TObject): Integer", call);
  c->AddMethod(u"procedure Insert(Index: Integer; const S: string)", call);
  c->AddMethod(u"procedure InsertObject(Index: Integer; const S: string; AObject: TObject)", call);
  c->AddMethod(u"procedure LoadFromFile(const FileName: string)", call);
  c->AddMethod(u"procedure LoadFromStream(Stream: TStream)", call);
  c->AddMethod(u"procedure SaveToFile(const FileName: string)", call);
  c->AddMethod(u"procedure Move(CurIndex, NewIndex: Integer)", call);
  c->AddMethod(u"procedure SaveToStream(Stream: TStream)", call);
  c->AddProperty(u"CommaText", u"string", get, set);
  c->AddProperty(u"Count", u"Integer", get);
  c->AddIndexProperty(u"Names", u"Integer", u"string", call, true);
  c->AddIndexProperty(u"Objects", u"Integer", u"TObject", call);
  // The index is a name and not a number, so the handler reads the first argument with AsString.
  c->AddIndexProperty(u"Values", u"String", u"string", call);
  c->AddDefaultProperty(u"Strings", u"Integer", u"string", call);
  c->AddProperty(u"Text", u"string", get, set);

  c = AScript->AddClass(&TStringList::StaticClass(), u"TStrings");
  // Index is a var parameter: the handler writes it back into the second element of the argument
  // array.
  c->AddMethod(u"function Find(s: String; var Index: Integer): Boolean", call);
  c->AddMethod(u"procedure Sort", call);
  c->AddProperty(u"Duplicates", u"TDuplicates", get, set);
  c->AddProperty(u"Sorted", u"Boolean", get, set);

  c = AScript->AddClass(&TStream::StaticClass(), u"TObject");
  // Buffer is a var parameter that Read fills, whereas Write below takes its text by value.
  c->AddMethod(u"function Read(var Buffer: string; Count: Longint): Longint", call);
  c->AddMethod(u"function Write(Buffer: string; Count: Longint): Longint", call);
  c->AddMethod(u"function Seek(Offset: Longint; Origin: Word): Longint", call);
  c->AddMethod(u"function CopyFrom(Source: TStream; Count: Longint): Longint", call);
  c->AddProperty(u"Position", u"Longint", get, set);
  c->AddProperty(u"Size", u"Longint", get);

  c = AScript->AddClass(&TFileStream::StaticClass(), u"TStream");
  // The two arguments are read by position in construct, so their order here has to stay as it is.
  c->AddConstructor(u"constructor Create(Filename: String; Mode: Word)", call);

  c = AScript->AddClass(&TMemoryStream::StaticClass(), u"TStream");
  c->AddMethod(u"procedure Clear", call);
  c->AddMethod(u"procedure LoadFromStream(Stream: TStream)", call);
  c->AddMethod(u"procedure LoadFromFile(Filename: String)", call);
  c->AddMethod(u"procedure SaveToStream(Stream: TStream)", call);
  c->AddMethod(u"procedure SaveToFile(Filename: String)", call);

  c = AScript->AddClass(&TComponent::StaticClass(), u"TPersistent");
  c->AddConstructor(u"constructor Create(AOwner: TComponent)", call);
  c->AddProperty(u"Owner", u"TComponent", get);

  c = AScript->AddClass(&TfsXMLItem::StaticClass(), u"TObject");
  c->AddConstructor(u"constructor Create", call);
  c->AddMethod(u"procedure AddItem(Item: TfsXMLItem)", call);
  c->AddMethod(u"procedure Clear", call);
  c->AddMethod(u"procedure InsertItem(Index: Integer; Item: TfsXMLItem)", call);
  c->AddMethod(u"function Add: TfsXMLItem", call);
  c->AddMethod(u"function Find(const Name: String): Integer", call);
  c->AddMethod(u"function FindItem(const Name: String): TfsXMLItem", call);
  c->AddMethod(u"function Root: TfsXMLItem", call);
  // The item stores a pointer while scripts see an Integer; GetProp and SetProp convert between
  // the two.
  c->AddProperty(u"Data", u"Integer", get, set);
  c->AddProperty(u"Count", u"Integer", get);
  // Read-only, so a script cannot overwrite a child in place: children enter through Add, AddItem,
  // InsertItem or a FindItem that misses.
  c->AddDefaultProperty(u"Items", u"Integer", u"TfsXMLItem", call, true);
  c->AddIndexProperty(u"Prop", u"String", u"String", call);
  c->AddProperty(u"Name", u"String", get, set);
  // Read-only because a parent changes only together with ownership, which AddItem and InsertItem
  // transfer through adopt.
  c->AddProperty(u"Parent", u"TfsXMLItem", get);
  c->AddProperty(u"Text", u"String", get, set);

  c = AScript->AddClass(&TfsXMLDocument::StaticClass(), u"TObject");
  c->AddConstructor(u"constructor Create", call);
  c->AddMethod(u"procedure SaveToStream(Stream: TStream)", call);
  c->AddMethod(u"procedure LoadFromStream(Stream: TStream)", call);
  c->AddMethod(u"procedure SaveToFile(const FileName: String)", call);
  c->AddMethod(u"procedure LoadFromFile(const FileName: String)", call);
  // Read-only, as the document owns its root; adopt refuses to move that item elsewhere.
  c->AddProperty(u"Root", u"TfsXMLItem", get);
}

std::unique_ptr<TfsRTTIModule> TFunctions::Make(TfsScript* script) { return std::make_unique<TFunctions>(script); }

// ClassType is compared for identity with the class a member was registered under, while Instance
// may be of any descendant. That pairing is what makes the unchecked static_casts below valid, so
// a branch must not be reached for a class registered elsewhere. Params is taken by reference
// because var parameters are returned by writing into it.
Variant TFunctions::CallMethod(TObject* Instance, const TClassInfo* ClassType, const String& MethodName,
                               Variant& Params) {
  Variant result = 0;
  // Handled ahead of the class branches, since construct makes its own choice by class and no
  // instance is needed yet.
  if (MethodName == u"CREATE") return construct(ClassType, Params);

  if (ClassType == &TObject::StaticClass()) {
    if (MethodName == u"FREE") FreeScriptObject(Instance);
    else if (MethodName == u"CLASSNAME") result = Instance->ClassName();
  } else if (ClassType == &TPersistent::StaticClass()) {
    if (MethodName == u"ASSIGN") static_cast<TPersistent*>(Instance)->Assign(ModuleObjectArg<TPersistent>(Params, 0));
  } else if (ClassType == &TCollection::StaticClass()) {
    auto* collection = static_cast<TCollection*>(Instance);
    if (MethodName == u"CLEAR") collection->Clear();
    else if (MethodName == u"ITEMS.GET") result = ObjectValue(collection->Items(ModuleArg(Params, 0).AsInteger()));
  } else if (ClassType == &TList::StaticClass()) {
    // Items go in as TObject pointers, exactly the type the untyped pointer is cast back to on
    // reading. Storing a pointer of another type would break that cast.
    auto* list = static_cast<TList*>(Instance);
    if (MethodName == u"ADD") result = list->Add(ModuleObjectArg<TObject>(Params, 0));
    else if (MethodName == u"CLEAR") list->Clear();
    else if (MethodName == u"DELETE") list->Delete(ModuleArg(Params, 0).AsInteger());
    else if (MethodName == u"INDEXOF") result = list->IndexOf(ModuleObjectArg<TObject>(Params, 0));
    else if (MethodName == u"INSERT") list->Insert(ModuleArg(Params, 0).AsInteger(), ModuleObjectArg<TObject>(Params, 1));
    else if (MethodName == u"REMOVE") result = list->Remove(ModuleObjectArg<TObject>(Params, 0));
    else if (MethodName == u"ITEMS.GET")  // The list holds the objects scripts added, as untyped pointers.
      result = ObjectValue(static_cast<TObject*>(list->Items(ModuleArg(Params, 0).AsInteger())));
    else if (MethodName == u"ITEMS.SET") list->SetItems(ModuleArg(Params, 0).AsInteger(), ModuleObjectArg<TObject>(Params, 1));
  } else if (ClassType == &TStrings::StaticClass()) {
    // For the indexed properties the index or name is argument 0 and, in the SET forms, the new
    // value is argument 1.
    auto* strings = static_cast<TStrings*>(Instance);
    if (MethodName == u"ADD") result = strings->Add(ModuleArg(Params, 0).AsString());
    else if (MethodName == u"ADDOBJECT") result = strings->AddObject(ModuleArg(Params, 0).AsString(), ModuleObjectArg<TObject>(Params, 1));
    else if (MethodName == u"CLEAR") strings->Clear();
    else if (MethodName == u"DELETE") strings->Delete(ModuleArg(Params, 0).AsInteger());
    else if (MethodName == u"INDEXOF") result = strings->IndexOf(ModuleArg(Params, 0).AsString());
    else if (MethodName == u"INDEXOFNAME") result = strings->IndexOfName(ModuleArg(Params, 0).AsString());
    else if (MethodName == u"INDEXOFOBJECT") result = strings->IndexOfObject(ModuleObjectArg<TObject>(Params, 0));
    else if (MethodName == u"INSERT") strings->Insert(ModuleArg(Params, 0).AsInteger(), ModuleArg(Params, 1).AsString());
    else if (MethodName == u"INSERTOBJECT")
      strings->InsertObject(ModuleArg(Params, 0).AsInteger(), ModuleArg(Params, 1).AsString(), ModuleObjectArg<TObject>(Params, 2));
    else if (MethodName == u"LOADFROMFILE") strings->LoadFromFile(ModuleArg(Params, 0).AsString());
    else if (MethodName == u"LOADFROMSTREAM") strings->LoadFromStream(ModuleObjectArg<TStream>(Params, 0));
    else if (MethodName == u"SAVETOFILE") strings->SaveToFile(ModuleArg(Params, 0).AsString());
    else if (MethodName == u"MOVE") strings->Move(ModuleArg(Params, 0).AsInteger(), ModuleArg(Params, 1).AsInteger());
    else if (MethodName == u"SAVETOSTREAM") strings->SaveToStream(ModuleObjectArg<TStream>(Params, 0));
    else if (MethodName == u"NAMES.GET") result = strings->Names(ModuleArg(Params, 0).AsInteger());
    else if (MethodName == u"OBJECTS.GET") result = ObjectValue(strings->Objects(ModuleArg(Params, 0).AsInteger()));
    else if (MethodName == u"OBJECTS.SET") strings->SetObjects(ModuleArg(Params, 0).AsInteger(), ModuleObjectArg<TObject>(Params, 1));
    else if (MethodName == u"VALUES.GET") result = strings->Values(ModuleArg(Params, 0).AsString());
    else if (MethodName == u"VALUES.SET") strings->SetValues(ModuleArg(Params, 0).AsString(), ModuleArg(Params, 1).AsString());
    else if (MethodName == u"STRINGS.GET") result = strings->Strings(ModuleArg(Params, 0).AsInteger());
    else if (MethodName == u"STRINGS.SET") strings->SetStrings(ModuleArg(Params, 0).AsInteger(), ModuleArg(Params, 1).AsString());
  } else if (ClassType == &TStringList::StaticClass()) {
    auto* list = static_cast<TStringList*>(Instance);
    if (MethodName == u"FIND") {
      // A local receives the position because Find needs an Integer to write to, not a Variant in
      // the array.
      Integer index = 0;
      result = list->Find(ModuleArg(Params, 0).AsString(), index);
      // Written back whether or not the string was found; the Boolean result tells the script
      // which case it is.
      VarArrayPut(Params, index, {1});
    } else if (MethodName == u"SORT") {
      list->Sort();
    }
  } else if (ClassType == &TStream::StaticClass()) {
    auto* stream = static_cast<TStream*>(Instance);
    if (MethodName == u"READ") {
      // The old content of Buffer is ignored and replaced. With 5 bytes left in the stream,
      // Read(S, 10) leaves 5 characters in S and returns 5.
      String text = readText(*stream, ModuleArg(Params, 1).AsInteger());
      result = static_cast<Integer>(text.size());
      VarArrayPut(Params, text, {0});
    } else if (MethodName == u"WRITE") {
      result = writeText(*stream, ModuleArg(Params, 0).AsString(), ModuleArg(Params, 1).AsInteger());
    } else if (MethodName == u"SEEK") {
      // The origin is checked while the arguments are evaluated, so an invalid one raises before
      // the stream moves.
      result = stream->Seek(ModuleArg(Params, 0).AsInt64(), seekOriginOf(ModuleArg(Params, 1).AsInteger()));
    } else if (MethodName == u"COPYFROM") {
      result = stream->CopyFrom(ModuleObjectArg<TStream>(Params, 0), ModuleArg(Params, 1).AsInt64());
    }
  } else if (ClassType == &TMemoryStream::StaticClass()) {
    // Only the members TMemoryStream adds; Read, Write, Seek and Position on such an object come
    // in under TStream.
    auto* stream = static_cast<TMemoryStream*>(Instance);
    if (MethodName == u"CLEAR") stream->Clear();
    else if (MethodName == u"LOADFROMSTREAM") stream->LoadFromStream(ModuleObjectArg<TStream>(Params, 0));
    else if (MethodName == u"LOADFROMFILE") stream->LoadFromFile(ModuleArg(Params, 0).AsString());
    else if (MethodName == u"SAVETOSTREAM") stream->SaveToStream(ModuleObjectArg<TStream>(Params, 0));
    else if (MethodName == u"SAVETOFILE") stream->SaveToFile(ModuleArg(Params, 0).AsString());
  } else if (ClassType == &TfsXMLItem::StaticClass()) {
    auto* item = static_cast<TfsXMLItem*>(Instance);
    // An item that is already a child of this one is detached first and then appended, so adding
    // it again moves it to the end and does not duplicate it.
    if (MethodName == u"ADDITEM") item->AddItem(adopt(*item, ModuleObjectArg<TfsXMLItem>(Params, 0)));
    else if (MethodName == u"CLEAR") item->Clear();
    else if (MethodName == u"INSERTITEM") {
      // Checked before the item leaves its old parent, against the children left once it has
      // (one fewer when it moves within this item), so a bad index loses nothing.
      Integer index = ModuleArg(Params, 0).AsInteger();
      auto* moved = ModuleObjectArg<TfsXMLItem>(Params, 1);
      // With three children an item from elsewhere may go to 0 through 3 (3 - 0 + 1 = 4 as the
      // limit), but one of the three only to 0 through 2 (3 - 1 + 1 = 3). A nil item counts as
      // coming from elsewhere and is then refused by adopt.
      checkIndex(index, item->Count() - (moved != nullptr && moved->Parent() == item ? 1 : 0) + 1);
      // The index counts the children without the moved one: in A, B, C, inserting A at 2 first
      // leaves B, C and ends as B, C, A.
      item->InsertItem(index, adopt(*item, moved));
    }
    else if (MethodName == u"ADD") result = ObjectValue(item->Add());
    else if (MethodName == u"FIND") result = item->Find(ModuleArg(Params, 0).AsString());
    else if (MethodName == u"FINDITEM") result = ObjectValue(item->FindItem(ModuleArg(Params, 0).AsString()));
    else if (MethodName == u"ROOT") result = ObjectValue(item->Root());
    else if (MethodName == u"ITEMS.GET") result = ObjectValue(checkedChild(*item, ModuleArg(Params, 0).AsInteger()));
    else if (MethodName == u"PROP.GET") result = item->Prop(ModuleArg(Params, 0).AsString());
    else if (MethodName == u"PROP.SET") item->SetProp(ModuleArg(Params, 0).AsString(), ModuleArg(Params, 1).AsString());
  } else if (ClassType == &TfsXMLDocument::StaticClass()) {
    // The stream forms use the runtime's TStream overloads, which work from the current position,
    // so a document can share a stream with other data.
    auto* document = static_cast<TfsXMLDocument*>(Instance);
    if (MethodName == u"SAVETOSTREAM") document->SaveToStream(*ModuleObjectArg<TStream>(Params, 0));
    else if (MethodName == u"LOADFROMSTREAM") document->LoadFromStream(*ModuleObjectArg<TStream>(Params, 0));
    else if (MethodName == u"SAVETOFILE") document->SaveToFile(ModuleArg(Params, 0).AsString());
    else if (MethodName == u"LOADFROMFILE") document->LoadFromFile(ModuleArg(Params, 0).AsString());
  }
  return result;
}

// Serves only the plain properties; indexed ones are read through CallMethod. The class is matched
// by identity here too, so Count of a TStringList is answered in the TStrings branch.
Variant TFunctions::GetProp(TObject* Instance, const TClassInfo* ClassType, const String& PropName) {
  Variant result = 0;
  if (ClassType == &TCollection::StaticClass()) {
    if (PropName == u"COUNT") result = static_cast<TCollection*>(Instance)->Count();
  } else if (ClassType == &TList::StaticClass()) {
    if (PropName == u"COUNT") result = static_cast<TList*>(Instance)->Count();
  } else if (ClassType == &TStrings::StaticClass()) {
    auto* strings = static_cast<TStrings*>(Instance);
    if (PropName == u"COMMATEXT") result = strings->CommaText();
    else if (PropName == u"COUNT") result = strings->Count();
    else if (PropName == u"TEXT") result = strings->Text();
  } else if (ClassType == &TStringList::StaticClass()) {
    auto* list = static_cast<TStringList*>(Instance);
    // Handed out as its number, the form duplicatesOf accepts when the script assigns it back.
    if (PropName == u"DUPLICATES") result = static_cast<Integer>(list->Duplicates());
    else if (PropName == u"SORTED") result = list->Sorted();
  } else if (ClassType == &TStream::StaticClass()) {
    auto* stream = static_cast<TStream*>(Instance);
    if (PropName == u"POSITION") result = stream->Position();
    else if (PropName == u"SIZE") result = stream->Size();
  } else if (ClassType == &TComponent::StaticClass()) {
    if (PropName == u"OWNER") result = ObjectValue(static_cast<TComponent*>(Instance)->Owner());
  } else if (ClassType == &TfsXMLItem::StaticClass()) {
    auto* item = static_cast<TfsXMLItem*>(Instance);
    // Goes through intptr_t because a pointer cannot be converted straight to a narrower integer.
    // A number stored by SetProp was widened the same way, so it comes back unchanged, negative
    // ones included.
    if (PropName == u"DATA") result = static_cast<Integer>(reinterpret_cast<std::intptr_t>(item->Data()));
    else if (PropName == u"COUNT") result = item->Count();
    else if (PropName == u"NAME") result = item->Name();
    else if (PropName == u"PARENT") result = ObjectValue(item->Parent());
    else if (PropName == u"TEXT") result = item->Text();
  } else if (ClassType == &TfsXMLDocument::StaticClass()) {
    // The script gets a pointer to an item the document goes on owning.
    if (PropName == u"ROOT") result = ObjectValue(static_cast<TfsXMLDocument*>(Instance)->Root());
  }
  return result;
}

// A name without a branch is ignored without an error, and so is a class that has no writable
// property.
void TFunctions::SetProp(TObject* Instance, const TClassInfo* ClassType, const String& PropName, const Variant& Value) {
  if (ClassType == &TStrings::StaticClass()) {
    auto* strings = static_cast<TStrings*>(Instance);
    if (PropName == u"COMMATEXT") strings->SetCommaText(Value.AsString());
    else if (PropName == u"TEXT") strings->SetText(Value.AsString());
  } else if (ClassType == &TStringList::StaticClass()) {
    auto* list = static_cast<TStringList*>(Instance);
    // The conversion throws before SetDuplicates runs, so a bad number leaves the list's setting
    // as it was.
    if (PropName == u"DUPLICATES") list->SetDuplicates(duplicatesOf(Value.AsInteger()));
    else if (PropName == u"SORTED") list->SetSorted(Value.AsBoolean());
  } else if (ClassType == &TStream::StaticClass()) {
    if (PropName == u"POSITION") static_cast<TStream*>(Instance)->SetPosition(Value.AsInt64());
  } else if (ClassType == &TfsXMLItem::StaticClass()) {
    // Text is the raw attribute text and is stored as given, with no escaping; a script that wants
    // a single value encoded and decoded for it uses Prop instead.
    auto* item = static_cast<TfsXMLItem*>(Instance);
    // The tag is a free integer the script keeps with the item.
    if (PropName == u"DATA") item->SetData(reinterpret_cast<void*>(static_cast<std::intptr_t>(Value.AsInteger())));
    else if (PropName == u"NAME") item->SetName(Value.AsString());
    else if (PropName == u"TEXT") item->SetText(Value.AsString());
  }
}

// Hands over the factory and not a module object, so a separate TFunctions can be made for each
// script.
void RegisterModule() { AppendRTTIModule(&TFunctions::Make, TfsClassesRTTI::StaticClass()); }

}  // namespace velmora::script::classes
