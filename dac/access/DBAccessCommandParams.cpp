// The command component's parameter transfer: Params into the provider's descriptors
// before an execution, output values back after it, and Params rebuilt from descriptors.
#include "dac/access/DAMapRules.h"
#include "dac/access/DBAccessCommand.h"
#include "dac/access/DBAccessConnection.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Numbers.h"

namespace velmora::dac {

using namespace velmora::rtl;
using namespace velmora::db;

namespace {

// Inverse of paramTypeOf: ptUnknown goes out as pdUnknown and comes back as ptUnknown, so a
// direction survives the trip through a descriptor.
TParamDirection directionOf(TParamType Type) {
  switch (Type) {
    case ptInput: return pdInput;
    case ptOutput: return pdOutput;
    case ptInputOutput: return pdInputOutput;
    case ptResult: return pdResult;
    default: return pdUnknown;
  }
}

TParamType paramTypeOf(TParamDirection Direction) {
  switch (Direction) {
    case pdInput: return ptInput;
    case pdOutput: return ptOutput;
    case pdInputOutput: return ptInputOutput;
    case pdResult: return ptResult;
    default: return ptUnknown;
  }
}

// ptUnknown counts as input here whatever IsUnknownParamInOut says, so an undeclared parameter
// still sends its value. ptOutput and ptResult are the ones left out.
bool isInputKind(TParamType Type) { return Type == ptUnknown || Type == ptInput || Type == ptInputOutput; }

bool isMemoKind(TFieldType Type) {
  return Type == ftMemo || Type == ftFmtMemo || Type == ftOraClob || Type == ftWideMemo;
}

// Line ends converted in place; the rollback copy would otherwise keep the old text.
void convertLineEnds(TBlob& Blob, bool ToServer) {
  // The state is remembered so that a blob which had rollback off does not come out with it
  // switched on.
  const bool rollback = Blob.RollbackEnabled();
  if (rollback) Blob.SetUseRollback(false);
  if (ToServer)
    Blob.RemoveCR();
  else
    Blob.AddCR();
  if (rollback) Blob.EnableRollback();
}

}  // namespace

// Describes the parameter to the provider. The value is looked at only to work out a missing size;
// AssignParamDescValue transfers it, and needs the data type set here.
void TCustomDASQL::AssignParamDesc(TParamDesc& ParamDesc, TDAParam& Param) {
  ParamDesc.SetName(Param.Name());
  ParamDesc.SetDataType(GetFieldTypeMapClass().GetDataType(Param.DataType(), Param.SubDataType()));
  ParamDesc.SetSubDataType(Param.SubDataType());
  ParamDesc.SetNational(Param.National());
  ParamDesc.SetEncryptor(Param.Encryptor());
  ParamDesc.SetParamType(directionOf(Param.ParamType()));
  ParamDesc.SetIsBound(Param.Bound());
  ParamDesc.SetArraySize(Param.ValueCount());
  ParamDesc.SetPrecision(Param.Precision());
  ParamDesc.SetScale(Param.NumericScale());
  Integer size = Param.Size();
  const TFieldType type = Param.DataType();
  const bool sized = type == ftString || type == ftBytes || type == ftVarBytes || type == ftFixedChar ||
                     type == ftWideString || type == ftFixedWideChar;
  // A size may be taken from the current value only when nothing comes back: the length of what is
  // sent says nothing about the length of what the server returns. An unknown direction therefore
  // counts as input only if it is not treated as in/out.
  const bool input = Param.ParamType() == ptInput || (Param.ParamType() == ptUnknown && !IsUnknownParamInOut());
  if (size == 0 && sized && input && Param.ValueCount() <= 1) {
    const Variant value = Param.FrameworkValue();
    // A byte array with bounds 0 to 15 gives 16. Text is measured in bytes after the ANSI
    // conversion, with a minimum of 1, so an empty string gets size 1 and does not fall through to
    // the maximum below; a null value keeps 0 and does.
    if (value.VarType() == (varArray | varByte))
      size = VarArrayHighBound(value, 1) + 1;
    else if (value.VarType() == varString || value.VarType() == varUString || value.VarType() == varOleStr)
      size = std::max<Integer>(1, static_cast<Integer>(StringToAnsi(value.AsString()).size()));
  }
  // Whatever is still 0 ends here, including outputs and arrays. Without a provider connection the
  // size stays 0.
  if (size == 0 && UsedConnection() != nullptr && UsedConnection()->GetIConnection() != nullptr)
    size = ParamDesc.GetMaxStringSize(UsedConnection()->GetIConnection());
  ParamDesc.SetSize(size);
}

// Takes one of three routes: an array goes over whole, a shared object goes as a pointer, and a
// scalar is converted first. Call it after AssignParamDesc, whose data type decides the conversion
// to bytes.
void TCustomDASQL::AssignParamDescValue(TParamDesc& ParamDesc, TDAParam& Param) {
  const bool convertEOL = UsedConnection() != nullptr && UsedConnection()->ConvertEOL();
  // Array elements get none of the line-end, date or byte conversions below.
  if (Param.ValueCount() > 1) {
    ParamDesc.SetValue(Param.Value());
    return;
  }
  const TFieldType type = Param.DataType();
  if (Param.IsSharedObjectDataType()) {
    auto* blob = dynamic_cast<TBlob*>(Param.GetParamObject());
    if (blob != nullptr) {
      if (isInputKind(Param.ParamType())) {
        // This edits the parameter's own blob, not a copy, since the descriptor is handed the same
        // object below. The application therefore sees the text without its CRs too.
        if (convertEOL && (isMemoKind(type) || (type == ftBlob && TreatBlobAsMemo()))) convertLineEnds(*blob, true);
      } else {
        // An output blob is emptied before the call, so content from an earlier execution is not
        // taken for a new result.
        blob->Clear();
      }
    }
    ParamDesc.SetObject(Param.GetParamObject());
    ParamDesc.SetNull(Param.IsNull());
    return;
  }
  ParamDesc.SetConvertEOL(convertEOL);
  // An output or result parameter gets no value; only the line-end setting above reaches its
  // descriptor.
  if (!isInputKind(Param.ParamType())) return;
  Variant value = Param.Value();
  // A date parameter loses its time of day: 45356.75, which is 18:00 on that day, is sent as
  // 45356. Text is parsed to a date first.
  if (type == ftDate && !VarIsClear(value)) {
    const TDateTime date =
        value.VarType() == varUString || value.VarType() == varString ? StrToDateTime(value.AsString()) : VarToDateTime(value);
    value = Variant(static_cast<double>(Trunc(date)));
  }
  const Word internal = ParamDesc.GetDataType();
  // The test is on the provider's type, not the field type. Text bound to a binary parameter
  // becomes a byte array of its ANSI form, so "AB" is sent as the bytes 65 and 66.
  if ((internal == dtBytes || internal == dtVarBytes) && (value.VarType() == varUString || value.VarType() == varOleStr)) {
    const AnsiString bytes = StringToAnsi(value.AsString());
    value = BytesToVariant(TBytes(bytes.begin(), bytes.end()));
  }
  // WriteParamsInto reuses descriptors from one execution to the next, so the earlier state is
  // dropped before the new value goes in.
  ParamDesc.Clear();
  ParamDesc.SetValue(value);
}

// Takes over name, type, direction and size only. It assigns no value, which lets
// RefreshParamsFromDescs renew the description of an existing item.
void TCustomDASQL::AssignParam(TDAParam& Param, const TParamDesc& ParamDesc) {
  Param.SetName(ParamDesc.GetName());
  Param.SetDataType(GetFieldTypeMapClass().GetFieldType(ParamDesc.GetDataType()));
  Param.SetParamType(paramTypeOf(ParamDesc.GetParamType()));
  Param.SetSize(ParamDesc.GetSize());
}

void TCustomDASQL::AssignParamValue(TDAParam& Param, TParamDesc& ParamDesc) {
  const bool convertEOL = UsedConnection() != nullptr && UsedConnection()->ConvertEOL();
  const TFieldType type = Param.DataType();
  if (ParamDesc.GetArraySize() <= 1) {
    if (Param.IsSharedObjectDataType()) {
      auto* blob = dynamic_cast<TBlob*>(Param.GetParamObject());
      // The provider worked on the same blob object, so its content is already in the parameter
      // and only the line ends remain to be restored.
      if (blob != nullptr && convertEOL && isMemoKind(type)) convertLineEnds(*blob, false);
      // For shared objects that are not blobs only the null state is carried over; an empty string
      // stands for "not null".
      if (!Param.IsBlobDataType()) Param.SetValue(ParamDesc.GetNull() ? Variant::Null() : Variant(String()));
      return;
    }
    ParamDesc.SetConvertEOL(convertEOL);
    Param.SetValue(ParamDesc.GetValue());
    return;
  }
  if (ParamDesc.NeedAssignObjectValues() && Param.IsSharedObjectDataType()) {
    for (Integer i = 0; i < Param.ValueCount(); ++i) {
      TDAParamValue& element = Param.GetParamValue(i);
      // An element that already holds an object keeps it; only the ones without take the
      // descriptor's.
      if (TSharedObject::FromVariant(VarArrayGet(Param.Value(), {i})) != nullptr) continue;
      if (TSharedObject* object = ParamDesc.GetItemObject(i)) element.SetObject(object);
    }
    return;
  }
  if (ParamDesc.NeedAssignScalarValues() && !Param.IsSharedObjectDataType()) {
    ParamDesc.SetConvertEOL(convertEOL);
    if (FBatchIters == 1 && FBatchOffset == 0) {
      Param.SetValue(ParamDesc.GetValue());
      return;
    }
    // Item k of the descriptor belongs to element FBatchOffset + k of the parameter. With an
    // offset of 20 and 10 iterations, items 0 to 9 fill elements 20 to 29 and the other elements
    // keep their values.
    for (Integer k = 0; k < FBatchIters; ++k)
      Param.GetParamValue(FBatchOffset + k).SetValue(ParamDesc.GetItemValue(k));
    return;
  }
  // With no values to assign, only the element count follows the descriptor.
  Param.SetValueCount(ParamDesc.GetArraySize());
}

// Builds the list anew, so the previous items and their values are lost. EndUpdate runs on the
// failure path too, to keep the update count balanced.
void TCustomDASQL::CreateParamsFromDescs(TDAParams& Params, const TParamDescs& ParamDescs) {
  Params.BeginUpdate();
  try {
    Params.Clear();
    for (Integer i = 0; i < ParamDescs.Count(); ++i) AssignParam(*Params.AddParam(), *ParamDescs[i]);
  } catch (...) {
    Params.EndUpdate();
    throw;
  }
  Params.EndUpdate();
}

void TCustomDASQL::CreateParamsFromCommand() { CreateParamsFromDescs(*FParams, FICommand->Params()); }

// Matches by position, not by name, and keeps the existing items. With 3 parameters and 5
// descriptors the first 3 are described again and 2 are added; surplus parameters are removed from
// the end.
void TCustomDASQL::RefreshParamsFromDescs() {
  TParamDescs& descs = FICommand->Params();
  FParams->BeginUpdate();
  try {
    for (Integer i = 0; i < descs.Count(); ++i) {
      TDAParam* param = i < FParams->Count() ? FParams->Items(i) : FParams->AddParam();
      AssignParam(*param, *descs[i]);
    }
    while (FParams->Count() > descs.Count()) FParams->Delete(FParams->Count() - 1);
  } catch (...) {
    FParams->EndUpdate();
    throw;
  }
  FParams->EndUpdate();
}

void TCustomDASQL::WriteParams(bool WriteValue) { WriteParamsInto(*FICommand, WriteValue); }

void TCustomDASQL::WriteParamsInto(TCRCommand& Command, bool WriteValue) {
  TParamDescs& descs = Command.Params();
  // After a change by the user the order of the list need not match the descriptors, so they are
  // paired by name. Otherwise item i belongs to descriptor i.
  const bool byName = FParams->ParamsChangeType() == ctUsers;
  for (int i = 0; i < FParams->Count(); ++i) {
    TDAParam* param = FParams->Items(i);
    TParamDesc* desc = nullptr;
    if (byName && !param->Name().empty())
      desc = descs.FindParam(param->Name());
    else if (i < descs.Count())
      desc = descs[i];
    // No descriptor has that name or position, so the command gets a new one.
    if (desc == nullptr) desc = Command.AddParam();
    // A name used twice in the SQL takes what was set through ParamByName, which finds
    // the first item of that name.
    TDAParam* source = param->Name().empty() ? param : FParams->FindParam(param->Name());
    AssignParamDesc(*desc, *source);
    if (WriteValue) AssignParamDescValue(*desc, *source);
  }
  TDAParamsInfo& positions = Command.ParamsInfo();
  // Only a positional match proves that the trailing descriptors are surplus. When matching by
  // name, descriptors without a parameter stay.
  if (!byName) {
    while (descs.Count() > FParams->Count()) {
      TParamDesc* surplus = descs[descs.Count() - 1];
      // A position must not keep pointing at a descriptor that is gone.
      for (Integer i = 0; i < positions.Count(); ++i)
        if (positions[i]->ParamRef == surplus) positions[i]->ParamRef = nullptr;
      descs.Delete(descs.Count() - 1);
    }
  }
  // The next write pairs by position, until the change type is set to ctUsers again.
  FParams->SetParamsChangeType(ctGenerated);
  // Runs after the loop above because it finds descriptors by the names written there. Positions
  // that already have a reference keep it; those cleared with a surplus descriptor are looked up
  // again.
  for (Integer i = 0; i < positions.Count(); ++i) {
    TDAParamInfo* position = positions[i];
    if (!position->ParamName.empty() && position->ParamRef == nullptr)
      position->ParamRef = descs.FindParam(position->ParamName);
  }
}

void TCustomDASQL::ReadOutParams() {
  VELMORA_ASSERT(FICommand != nullptr, u"DBAccess: no provider command");
  ReadOutParamsFrom(*FICommand);
}

void TCustomDASQL::ReadOutParamsFrom(TCRCommand& Command) {
  Variant canRead;
  // The property works as a one-time permit. It is reset at the end, so a second call returns here
  // and does not overwrite values the application has set since.
  if (!Command.GetProp(prCanReadParams, canRead) || !canRead.AsBoolean()) return;
  TParamDescs& descs = Command.Params();
  // Pairs by position and stops at the shorter list: 5 parameters with 3 descriptors read back the
  // first 3.
  for (int i = 0; i < FParams->Count() && i < descs.Count(); ++i) {
    TDAParam* param = FParams->Items(i);
    if (param->ParamType() == ptInput || (param->ParamType() == ptUnknown && !IsUnknownParamInOut())) continue;
    AssignParamValue(*param, *descs[i]);
  }
  Command.SetProp(prCanReadParams, false);
}

// Searches from the end, so the last ptResult parameter wins if there are several; null if there
// is none.
TDAParam* TCustomDASQL::FindResultParam() const {
  for (int i = FParams->Count() - 1; i >= 0; --i)
    if (FParams->Items(i)->ParamType() == ptResult) return FParams->Items(i);
  return nullptr;
}

}  // namespace velmora::dac
