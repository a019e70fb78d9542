// Field definitions built from the store's descriptors, child definitions of object and
// array columns, and the choice of field classes.

#include "dac/core/MemDS.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {

namespace {

// ADT and array columns are the two types whose definitions get child definitions and whose fields
// are descended into below.
bool isObjectFieldType(db::TFieldType type) { return type == db::ftADT || type == db::ftArray; }

// Copies the current set, adds one attribute and stores the set back, so attributes given earlier
// stay: faReadonly survives a later faHiddenCol on the same definition.
void includeAttribute(db::TFieldDef& def, db::TFieldAttribute attribute) {
  db::TFieldAttributes attributes = def.Attributes();
  attributes.Include(attribute);
  def.SetAttributes(attributes);
}

// Numeric definitions carry the column's digits; decimal ones also its scale.
void setNumericPrecision(db::TFieldDef& def, Integer length, Integer scale) {
  // Types not listed keep what the caller stored. For the decimal types the scale replaces the
  // size, so this has to run after SetSize: length 10 and scale 2 end as Precision 10 and Size 2.
  switch (def.DataType()) {
    case db::ftSmallint:
    case db::ftInteger:
    case db::ftWord:
    case db::ftFloat:
    case db::ftLargeint:
    case db::ftLongWord:
    case db::ftShortint:
    case db::ftByte:
    case db::ftSingle: def.SetPrecision(length); break;
    case db::ftBCD:
    case db::ftFMTBcd:
      def.SetPrecision(length);
      def.SetSize(scale);
      break;
    default: break;
  }
}

}  // namespace

// A field list that depends on parameters is built again even when the definitions are marked as
// updated, because new parameter values may change the columns.
bool TMemDataSet::NeedInitFieldDefs() { return !FieldDefs().Updated() || FData->FieldListDependsOnParams(); }

db::TFieldType TMemDataSet::GetFieldTypeOf(Word DataType) const {
  return GetFieldTypeMapClass().GetFieldType(DataType);
}

// A string or GUID column of length 0 still gets size 1, while byte columns keep their length as
// it is, 0 included. Other types get 0, as their size does not come from the length.
Integer TMemDataSet::GetFieldDefSize(db::TFieldType FieldType, Integer Length) const {
  switch (FieldType) {
    case db::ftString:
    case db::ftWideString:
    case db::ftGuid: return Length == 0 ? 1 : Length;
    case db::ftBytes:
    case db::ftVarBytes: return Length;
    default: return 0;
  }
}

db::TFieldDef* TMemDataSet::CreateFieldDefFromDesc(const TFieldDesc& FieldDesc) {
  Integer size = 0;
  Integer length = 0;
  Integer scale = 0;
  const db::TFieldType type = GetFieldDefInfo(FieldDesc, size, length, scale);
  // Raised before AddFieldDef, so an unsupported column leaves no half-filled definition in the
  // list.
  if (type == db::ftUnknown) db::DatabaseError(u"Data type is not supported", this);
  db::TFieldDef* def = FieldDefs().AddFieldDef();
  def->SetName(FieldDesc.Name());
  def->SetDataType(type);
  def->SetSize(size);
  // A required column is passed on as required only while FLocalConstraints is on; otherwise a
  // missing value is not refused on account of this definition.
  def->SetRequired(FieldDesc.Required() && FLocalConstraints);
  def->SetFieldNo(FieldDesc.FieldNo());
  // Has to come before the children are made: CreateObjectFieldDefs copies faReadonly from the
  // parent. The hidden and fixed attributes are added afterwards and are not copied down.
  if (FieldDesc.ReadOnly()) includeAttribute(*def, db::faReadonly);
  setNumericPrecision(*def, length, scale);
  // The descriptors of an object's attributes follow the column's own number, so a column numbered
  // 3 has its first attribute at 4.
  if (isObjectFieldType(type) && FieldDesc.ObjectType() != nullptr)
    CreateObjectFieldDefs(*FieldDesc.ObjectType(), *def, FieldDesc.FieldNo() + 1);
  if (FieldDesc.Hidden()) includeAttribute(*def, db::faHiddenCol);
  if (FieldDesc.Fixed()) includeAttribute(*def, db::faFixed);
  return def;
}

// Walks the descriptors depth first and returns the first number it did not use, from which the
// calling level goes on. For an object column 3 with a plain A, an object B of two plain
// attributes and a plain C, A takes 4, B 5, B's children 6 and 7, C 8, and the result is 9.
Integer TMemDataSet::CreateObjectFieldDefs(const TObjectType& ObjectType, db::TFieldDef& ParentDef,
                                           Integer NextFieldNo) {
  const bool isObject = ObjectType.DataType() == dtObject;
  // An object, or any type while arrays are sparse, gives one child per attribute. A full array
  // gives one per element, cut off at MaxArrayItem.
  const Integer elements = isObject || SparseArrays() ? 1 : std::min(ObjectType.Size(), MaxArrayItem);
  for (Integer attributeIndex = 0; attributeIndex < ObjectType.AttributeCount(); ++attributeIndex) {
    const TAttribute& attribute = *ObjectType.Attributes(attributeIndex);
    for (Integer element = 0; element < elements; ++element) {
      const TFieldDesc* desc = GetFieldDesc(NextFieldNo);
      VELMORA_ASSERT(desc != nullptr, u"MemDS: an object column without descriptors for its attributes");
      Integer size = 0;
      Integer length = 0;
      Integer scale = 0;
      const db::TFieldType type = GetFieldDefInfo(*desc, size, length, scale);
      const String name = isObject ? attribute.Name() : GetArrayFieldDefName(ParentDef, element, ObjectType);
      // A top-level column may already be called "Parent.Name" (an alias with a dot).
      String candidate = name;
      // With a top-level column "Addr.City" present, the child City of Addr becomes City_1, then
      // City_2 if "Addr.City_1" is taken as well.
      for (Integer suffix = 1; FieldDefs().IndexOf(ParentDef.Name() + u"." + candidate) >= 0; ++suffix)
        candidate = name + u"_" + rtl::IntToStr(suffix);
      db::TFieldDef* child = ParentDef.ChildDefs().AddFieldDef();
      child->SetName(candidate);
      child->SetDataType(type);
      child->SetSize(size);
      child->SetRequired(false);
      // The number of the descriptor read: a nested object before this attribute holds the
      // numbers in between, so counting attributes would point at its children.
      child->SetFieldNo(NextFieldNo);
      // Each child is the parent at the next level of the recursion, so the attribute reaches
      // nested children of any depth.
      if (ParentDef.Attributes().Contains(db::faReadonly)) includeAttribute(*child, db::faReadonly);
      setNumericPrecision(*child, length, scale);
      ++NextFieldNo;
      if (isObjectFieldType(type) && attribute.ObjectType() != nullptr)
        NextFieldNo = CreateObjectFieldDefs(*attribute.ObjectType(), *child, NextFieldNo);
    }
  }
  return NextFieldNo;
}

// Gives the bare index, such as "2", unless full names are on and the type is an array. Then the
// names of the enclosing definitions are put in front up to the nearest enclosing array, so
// element 0 of Tags inside Addr is "Addr.Tags[0]".
String TMemDataSet::GetArrayFieldDefName(const db::TFieldDef& ParentDef, Integer Index,
                                         const TObjectType& ObjectType) const {
  if (!UseFullFieldNames() || ObjectType.DataType() != dtArray) return rtl::IntToStr(Index);
  String name = ParentDef.Name();
  for (const db::TFieldDef* ancestor = ParentDef.ParentDef();
       ancestor != nullptr && ancestor->DataType() != db::ftArray; ancestor = ancestor->ParentDef())
    name = ancestor->Name() + u"." + name;
  return name + u"[" + rtl::IntToStr(Index) + u"]";
}

void TMemDataSet::UpdateFieldDefList() { FieldDefList().Update(); }

void TMemDataSet::SetObjectTypeNames(db::TFields& Fields) {
  for (db::TField* field : Fields) {
    auto* object = dynamic_cast<db::TObjectField*>(field);
    if (object == nullptr) continue;
    const TFieldDesc* desc = GetFieldDesc(field);
    if (desc != nullptr && desc->ObjectType() != nullptr) object->SetObjectType(desc->ObjectType()->Name());
    // Object fields of other types have received their type name above but are not descended into.
    if (!isObjectFieldType(field->DataType())) continue;
    // A sparse array shows one element: the element's attributes carry the types.
    if (field->DataType() == db::ftArray && SparseArrays() && object->FieldCount() > 0 &&
        object->Fields()[0]->DataType() == db::ftADT) {
      SetObjectTypeNames(static_cast<db::TObjectField*>(object->Fields()[0])->Fields());
      continue;
    }
    SetObjectTypeNames(object->Fields());
  }
}

// Accepts the pairs listed here and leaves every other pair to the base class. The offset pair
// works one way: the definition must have the pseudo type, while the field may have either.
void TMemDataSet::CheckFieldCompatibility(db::TField* Field, const db::TFieldDef& FieldDef) {
  const db::TFieldType fieldType = Field->DataType();
  const db::TFieldType defType = FieldDef.DataType();
  const auto pseudoOffset = static_cast<db::TFieldType>(ftTimeStampOffsetPseudo);
  // The store keeps these pairs in one value form, so a field of either type reads the column.
  const bool floats = (fieldType == db::ftFloat || fieldType == db::ftCurrency) &&
                      (defType == db::ftFloat || defType == db::ftCurrency);
  const bool sameExact =
      (fieldType == db::ftBCD || fieldType == db::ftFMTBcd || fieldType == db::ftSingle) && fieldType == defType;
  const bool offsetStamp =
      (fieldType == pseudoOffset || fieldType == db::ftTimeStampOffset) && defType == pseudoOffset;
  if (floats || sameExact || offsetStamp) return;
  db::TDataSet::CheckFieldCompatibility(Field, FieldDef);
}

db::TFieldClass TMemDataSet::ResolveFieldClass(db::TFieldType FieldType, Word DataType) {
  return DataSetService()->ResolveFieldClass(FieldType, DataType);
}

// The framework asks from const code; choosing a class may first make the service.
db::TFieldClass TMemDataSet::FieldClassOf(db::TFieldType FieldType) const {
  // No column is known here, so the data type is passed as 0.
  return const_cast<TMemDataSet*>(this)->ResolveFieldClass(FieldType, 0);
}

db::TFieldClass TMemDataSet::FieldClassOf(const db::TFieldDef& FieldDef) const {
  // Without a store or a descriptor the choice rests on the field type alone, as in the overload
  // above.
  const TFieldDesc* desc = FData != nullptr ? GetFieldDesc(FieldDef.FieldNo()) : nullptr;
  return const_cast<TMemDataSet*>(this)->ResolveFieldClass(FieldDef.DataType(),
                                                            desc != nullptr ? desc->DataType() : 0);
}

}  // namespace velmora::dac
