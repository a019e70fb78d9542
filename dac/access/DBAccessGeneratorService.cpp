/*
 * Forwards the SQL generator's requests to the dataset given by SetDataSet, which must be set
 * before any method except RaiseError runs.
 */
#include "dac/access/DBAccessGeneratorService.h"

#include "dac/access/DBAccessDataSet.h"

namespace velmora::dac {

void TDASQLGeneratorService::RaiseError(const String& Message) { db::DatabaseError(Message); }

Byte* TDASQLGeneratorService::GetOldRecBuf() { return FDataSet->GetOldValueRecBuf(); }

Byte* TDASQLGeneratorService::GetNewRecBuf() { return FDataSet->GetNewValueRecBuf(); }

// A descriptor with no field, or with a field that is not a blob, gives a null cast and so counts
// as unmodified.
bool TDASQLGeneratorService::BlobFieldModified(const TFieldDesc& FieldDesc) {
  auto* field = dynamic_cast<db::TBlobField*>(FDataSet->GetField(&FieldDesc));
  return field != nullptr && field->Modified();
}

// Reads the object from the slot at the field's offset in the new-value buffer, and gives null
// without a buffer or for a field that is not complex.
TSharedObject* TDASQLGeneratorService::GetFieldObject(const TFieldDesc& FieldDesc) {
  Byte* buffer = FDataSet->GetNewValueRecBuf();
  return buffer != nullptr && FieldDesc.IsComplex() ? ReadObjectSlot(buffer, FieldDesc.Offset()) : nullptr;
}

bool TDASQLGeneratorService::ParamExists(const String& ParamName) { return FDataSet->FindParam(ParamName) != nullptr; }

String TDASQLGeneratorService::BaseSQL() { return FDataSet->BaseSQL(); }

String TDASQLGeneratorService::FinalSQL() { return FDataSet->FinalSQL(); }

String TDASQLGeneratorService::FilterSQL() { return FDataSet->FilterSQL(); }

}  // namespace velmora::dac
