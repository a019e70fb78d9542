// Object types, their attributes and attribute paths, and the attribute fields of object
// fields that the store reads through the object held in the parent's slot.

#include <cstdlib>

#include "dac/core/MemData.h"
#include "platform/rtl/Collation.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {

using namespace velmora::rtl;

namespace {

// Resolves dotted and indexed attribute names against object types, and reaches a store's nested
// fields through the object in the outermost field's slot. ParseAttributeChain walks a name from
// type to type and builds a doubly linked chain, which FindAttribute reduces to its last attribute
// and GetAttributeChain hands out from its first step. For the store, GetChildFieldInfo turns a
// nested field into a root field and a path, and the child field methods pass that path to the
// object. Holders of an object type take and drop their counted reference through assignType.
bool isObjectKind(Word type) { return type == dtObject || type == dtReference || type == dtArray || type == dtTable; }

// Counted assignment of an object type reference.
void assignType(TObjectType*& Slot, TObjectType* Value) {
  // Without this check, assigning the same type again could free its last reference before the
  // count is raised.
  if (Slot == Value) return;
  if (Slot != nullptr) Slot->Free();
  Slot = Value;
  if (Slot != nullptr) Slot->AddRef();
}

}  // namespace

TFieldDesc::~TFieldDesc() { assignType(FObjectType, nullptr); }

void TFieldDesc::SetObjectType(TObjectType* Value) { assignType(FObjectType, Value); }

TObjectType::~TObjectType() { ClearAttributes(); }

TAttribute* TObjectType::Attributes(Integer Index) const { return static_cast<TAttribute*>(FAttributes.Items(Index)); }

void TObjectType::AddAttribute(TAttribute* Attribute) {
  Attribute->SetOwner(this);
  FAttributes.Add(Attribute);
}

// Returns the last step of the chain, which the caller owns, or nullptr when a part does not
// resolve. ARR[2].NAME gives the steps ARR, ELEMENT with index 2, and NAME.
TAttributeChain* TObjectType::ParseAttributeChain(const String& Name) {
  String rest = AnsiUpperCase(Name);
  TObjectType* type = this;
  TAttributeChain* last = nullptr;
  auto fail = [&last]() -> TAttributeChain* {
    delete last;
    return nullptr;
  };
  for (;;) {
    rest = TrimLeft(rest);
    // Taken before this round cuts its part off, so the tests at the end of the loop still see a
    // dot that the round itself consumed.
    const bool hasDot = rest.find(u'.') != String::npos;
    const std::size_t bracket = rest.find(u'[');
    const bool hasBracket = bracket != String::npos;
    String part;
    Integer index = -1;
    if (!rest.empty() && rest[0] == u'[') {
      const std::size_t close = rest.find(u']');
      if (close == String::npos) return fail();
      if (!TryStrToInt(rest.substr(1, close - 1), index)) return fail();
      part = u"ELEMENT";
      std::size_t next = close + 1;
      // The dot after a bracket goes with the index: [2].NAME leaves NAME, while [2][3] leaves [3]
      // for the next round.
      if (next < rest.size() && rest[next] == u'.') ++next;
      rest = rest.substr(next);
    } else if (hasDot && (!hasBracket || rest.find(u'.') < bracket)) {
      const std::size_t dot = rest.find(u'.');
      part = rest.substr(0, dot);
      rest = rest.substr(dot + 1);
    } else if (!hasBracket) {
      part = rest;
      rest.clear();
    } else {
      part = rest.substr(0, bracket);
      rest = rest.substr(bracket);
    }
    // The attribute of the previous round had no object type, so there is nothing to look this
    // part up in.
    if (type == nullptr) return fail();
    TAttribute* attribute = nullptr;
    for (Integer i = 0; i < type->AttributeCount() && attribute == nullptr; ++i)
      if (AnsiUpperCase(type->Attributes(i)->Name()) == part) attribute = type->Attributes(i);
    if (attribute == nullptr) return fail();
    last = new TAttributeChain(attribute, last, index);
    // A dot in the text means a further part is expected, which only an attribute of an object
    // kind can have.
    if (hasDot && !isObjectKind(attribute->DataType())) return fail();
    type = attribute->ObjectType();
    if (!(hasDot || (hasBracket && !rest.empty()))) return last;
  }
}

TAttribute* TObjectType::FindAttribute(const String& Name) {
  TAttributeChain* chain = ParseAttributeChain(Name);
  if (chain == nullptr) return nullptr;
  // Deleting the chain frees its steps but not the attributes they point to, so the result stays
  // usable.
  TAttribute* attribute = chain->Attribute();
  delete chain;
  return attribute;
}

TAttribute* TObjectType::GetAttribute(const String& Name) {
  TAttribute* attribute = FindAttribute(Name);
  if (attribute == nullptr) throw Exception(Format(u"Attribute %s not found", {Name}));
  return attribute;
}

TAttributeChain* TObjectType::GetAttributeChain(const String& Name) {
  TAttributeChain* chain = ParseAttributeChain(Name);
  if (chain == nullptr) throw Exception(Format(u"Attribute %s not found", {Name}));
  // Parsing ends on the last step, so the chain is rewound for callers that follow it from the
  // outermost attribute.
  return chain->First();
}

TAttribute::~TAttribute() { assignType(FObjectType, nullptr); }

void TAttribute::SetObjectType(TObjectType* Value) { assignType(FObjectType, Value); }

TAttributeChain::TAttributeChain(TAttribute* Attribute, TAttributeChain* Prev, Integer Index)
    : FAttribute(Attribute), FIndex(Index), FPrev(Prev) {
  if (FPrev != nullptr) FPrev->FNext = this;
}

// Deleting any one step frees the whole chain in both directions, so it must be deleted once,
// through a single step.
TAttributeChain::~TAttributeChain() {
  // Each neighbour is detached first, so it frees only the steps beyond it.
  if (FPrev != nullptr) {
    FPrev->FNext = nullptr;
    delete FPrev;
  }
  if (FNext != nullptr) {
    FNext->FPrev = nullptr;
    delete FNext;
  }
}

TAttributeChain* TAttributeChain::First() {
  TAttributeChain* step = this;
  while (step->FPrev != nullptr) step = step->FPrev;
  return step;
}

TAttributeChain* TAttributeChain::Last() {
  TAttributeChain* step = this;
  while (step->FNext != nullptr) step = step->FNext;
  return step;
}

String TAttributeChain::AsString() const {
  String text;
  // The text starts at this step, so only the first step gives the full path. An indexed step
  // prints its number in place of its name and takes no dot: ARR, 2 and NAME become ARR[2].NAME.
  for (const TAttributeChain* step = this; step != nullptr; step = step->FNext) {
    if (step->FIndex >= 0) {
      text += u"[" + IntToStr(step->FIndex) + u"]";
    } else {
      if (!text.empty()) text += u'.';
      text += step->FAttribute->Name();
    }
  }
  return text;
}

TDBObject::~TDBObject() { assignType(FObjectType, nullptr); }

void TDBObject::SetObjectType(TObjectType* Value) { assignType(FObjectType, Value); }

bool TDBObject::GetIsNull() const { throw EAbstractError(u"Abstract error: TDBObject.GetIsNull"); }

// The base object knows no attributes: it answers blank with no buffer, whatever the name.
void TDBObject::GetAttributeValue(const String&, Byte*& AttrBuf, bool& IsBlank, bool& NativeBuffer) {
  AttrBuf = nullptr;
  IsBlank = true;
  NativeBuffer = true;
}

// ---- Attribute fields of the store ----

void TData::GetChildFieldInfo(const TFieldDesc& Field, const TFieldDesc*& RootField, String& AttrName) const {
  AttrName.clear();
  const TFieldDesc* field = &Field;
  // Climbing from the innermost field, each name is put in front of the path so far. The root's
  // own name stays out, since the path is resolved by the object in its slot; a field without a
  // parent is its own root with an empty path.
  while (field->ParentField() != nullptr) {
    // An element follows its array's name directly: ARR[2], not ARR.[2].
    if (AttrName.empty())
      AttrName = field->Name();
    else
      AttrName = field->Name() + (AttrName[0] == u'[' ? u"" : u".") + AttrName;
    field = field->ParentField();
  }
  RootField = field;
}

namespace {

TDBObject* objectOf(const TFieldDesc& Root, const Byte* RecBuf) {
  // The cast gives nullptr both for an empty slot and for an object of another class, so callers
  // test just once.
  return dynamic_cast<TDBObject*>(ReadObjectSlot(RecBuf, Root.Offset()));
}

}  // namespace

Byte* TData::GetChildField(const TFieldDesc& Field, Byte* RecBuf, bool& NativeBuffer, bool& IsBlank) {
  const TFieldDesc* root = nullptr;
  String path;
  GetChildFieldInfo(Field, root, path);
  // These answers stand when the record holds no object: a blank value without a buffer.
  NativeBuffer = true;
  IsBlank = true;
  TDBObject* object = objectOf(*root, RecBuf);
  if (object == nullptr) return nullptr;
  Byte* buffer = nullptr;
  object->GetAttributeValue(path, buffer, IsBlank, NativeBuffer);
  return buffer;
}

void TData::PutChildField(const TFieldDesc& Field, Byte* RecBuf, const void* ValuePtr) {
  const TFieldDesc* root = nullptr;
  String path;
  GetChildFieldInfo(Field, root, path);
  // With no object in the slot there is nothing to hold the attribute, and the value is not
  // stored.
  if (TDBObject* object = objectOf(*root, RecBuf)) object->SetAttributeValue(path, ValuePtr);
}

bool TData::GetChildFieldIsNull(const TFieldDesc& Field, Byte* RecBuf) {
  const TFieldDesc* root = nullptr;
  String path;
  GetChildFieldInfo(Field, root, path);
  TDBObject* object = objectOf(*root, RecBuf);
  return object == nullptr || object->GetAttrIsNull(path);
}

}  // namespace velmora::dac
