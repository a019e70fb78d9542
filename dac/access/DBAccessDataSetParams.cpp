// The query dataset's parameters filled from its fields, for the update statements.
#include "dac/access/DBAccessDataSet.h"

namespace velmora::dac {

// Turns a dataset field, or its record descriptor, into the type and value of a statement
// parameter. One path starts from a descriptor: it sets the type first, then reads the old or new
// record buffer. The other starts from a field, sets the value first and lets the descriptor
// settle type, size and scale last. In both, shared-object types such as blobs travel as object
// references and other types as variants.
void TCustomDADataSet::AssignFieldType(TDAParam& Param, const TFieldDesc& FieldDesc) const {
  db::TFieldType type = GetFieldTypeOf(FieldDesc.DataType());
  if (type == db::ftString && FieldDesc.Fixed())
    type = db::ftFixedChar;
  else if (type == db::ftWideString && FieldDesc.Fixed())
    type = db::ftFixedWideChar;
  else if (type == db::ftMemo && FieldDesc.Length() > 255)
    type = db::ftString;
  else if (type == db::ftWideMemo && FieldDesc.Length() > 255)
    type = db::ftWideString;
  Param.SetDataType(type);
  // A zero subtype means the descriptor has none, so the main data type is used instead.
  Param.SetSubDataType(FieldDesc.SubDataType() != 0 ? FieldDesc.SubDataType() : FieldDesc.DataType());
  if (const auto* desc = dynamic_cast<const TCRFieldDesc*>(&FieldDesc)) {
    Param.SetNational(desc->FIsNational);
    Param.SetEncryptor(desc->FEncryptor);
  }
  Param.SetSize(FieldDesc.Length());
  Param.SetNumericScale(FieldDesc.Scale());
}

void TCustomDADataSet::AssignFieldValue(TDAParam& Param, const TFieldDesc& FieldDesc, bool Old) {
  // The type has to be set first: the parameter is asked below whether it holds a shared object.
  AssignFieldType(Param, FieldDesc);
  db::TRecordBuffer buffer = Old ? GetOldValueRecBuf() : GetNewValueRecBuf();
  if (Param.IsSharedObjectDataType()) {
    Param.SetParamObject(buffer != nullptr ? ReadObjectSlot(buffer, FieldDesc.Offset()) : nullptr);
    return;
  }
  rtl::Variant value;
  if (buffer != nullptr) Data()->GetFieldAsVariant(FieldDesc, buffer, value);
  if (rtl::VarIsNull(value) || rtl::VarIsEmpty(value))
    Param.Clear();
  else
    Param.SetValue(value);
}

void TCustomDADataSet::AssignFieldToParam(TDAParam& Param, db::TField& Field, bool Old) {
  TFieldDesc* desc = GetFieldDesc(&Field);
  if (Param.IsSharedObjectDataType(Field.DataType())) {
    Param.SetDataType(Field.DataType());
    TBlob* blob = GetBlob(&Field);
    if (Old && blob != nullptr) {
      // The parameter holds its own blob, not the record's.
      TBlob* copy = blob->Clone();
      Param.SetParamObject(copy);
      copy->Release();
    } else {
      db::TRecordBuffer buffer = Old ? GetOldValueRecBuf() : GetNewValueRecBuf();
      Param.SetParamObject(buffer != nullptr && desc != nullptr ? ReadObjectSlot(buffer, desc->Offset()) : nullptr);
    }
  } else {
    rtl::Variant value;
    ReadStateFieldValue(Old ? db::dsOldValue : db::dsNewValue, &Field, value);
    Param.AssignFieldValue(&Field, value);
  }
  // Runs last so that the descriptor's type and size replace what the field assignment set.
  if (desc != nullptr) AssignFieldType(Param, *desc);
}

}  // namespace velmora::dac
