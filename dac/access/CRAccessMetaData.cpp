// The kinds, restriction names and result columns of provider metadata, and the row
// helpers a server provider fills its results with.
#include "dac/access/CRAccessMetaData.h"

#include <algorithm>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {

using rtl::TStrings;
using rtl::Variant;

namespace {

// The result store: its columns are declared by the metadata object, and opening it lays
// them out.
class TMetaDataStore : public TMemData {
 public:
  // Automatic field setup is switched off because the columns are added through AddField after
  // construction; InternalOpen lays them out instead.
  TMetaDataStore() { SetAutoInitFields(false); }

 protected:
  // Opening does no more than compute the layout from the declared columns, so the columns must be
  // in place before Open. With DisableInitFields the present layout is kept.
  void InternalOpen(bool DisableInitFields) override {
    if (!DisableInitFields) InitFields();
  }
};

// Kind is spelled in lower case because InternalGetRestrictionsList compares it exactly with a
// normalized name.
struct KindRestrictions {
  const char16_t* Kind;
  std::vector<const char16_t*> Names;
};

// The table is built on the first call and then shared by all metadata objects, hence the const
// reference. The order of names within an entry is the order in which restriction rows are listed.
const std::vector<KindRestrictions>& restrictionTable() {
  static const std::vector<KindRestrictions> table = {
      {u"restrictions", {u"METADATA_NAME"}},
      {u"tables", {u"TABLE_CATALOG", u"TABLE_SCHEMA", u"TABLE_NAME", u"TABLE_TYPE"}},
      {u"columns", {u"TABLE_CATALOG", u"TABLE_SCHEMA", u"TABLE_NAME", u"COLUMN_NAME"}},
      {u"procedures", {u"PROCEDURE_CATALOG", u"PROCEDURE_SCHEMA", u"PROCEDURE_NAME", u"PROCEDURE_TYPE"}},
      {u"procedureparameters", {u"PROCEDURE_CATALOG", u"PROCEDURE_SCHEMA", u"PROCEDURE_NAME", u"PARAMETER_NAME"}},
      {u"indexes", {u"TABLE_CATALOG", u"TABLE_SCHEMA", u"TABLE_NAME", u"INDEX_NAME"}},
      {u"indexcolumns", {u"TABLE_CATALOG", u"TABLE_SCHEMA", u"TABLE_NAME", u"INDEX_NAME"}},
      {u"constraints", {u"TABLE_CATALOG", u"TABLE_SCHEMA", u"TABLE_NAME", u"CONSTRAINT_NAME", u"CONSTRAINT_TYPE"}},
      {u"constraintcolumns", {u"TABLE_CATALOG", u"TABLE_SCHEMA", u"TABLE_NAME", u"CONSTRAINT_NAME", u"COLUMN_NAME"}},
  };
  return table;
}

// Being noreturn lets functions with a TData* result end in this call without a return statement.
[[noreturn]] void unsupportedKind() { throw rtl::Exception(SUnsupportedMetaDataKind); }

[[noreturn]] void abstractKind() { throw rtl::EAbstractError(u"Abstract Error"); }

// " Tables " becomes "tables". The kind comparisons are exact, so names from callers have to pass
// through here first.
String normalizedKind(const String& Kind) { return rtl::LowerCase(rtl::Trim(Kind)); }

}  // namespace

// ---- TDataHelper ----

TDataHelper::~TDataHelper() { freeBuffer(); }

// Complex fields are reached through the record buffer, so they are released before it. The null
// test allows a call when AllocBuffer never ran. Both releases go through FData, so a helper must
// be destroyed while its store still exists.
void TDataHelper::freeBuffer() {
  if (FRecBuf == nullptr) return;
  if (ownsComplexFields_) FData->FreeComplexFields(FRecBuf, true);
  ownsComplexFields_ = false;
  FData->FreeRecBuf(FRecBuf);
  FRecBuf = nullptr;
}

// To be called after the store is open, since the record size follows from the field layout. The
// new buffer holds no usable record until InitRecord or NextRecord has run.
void TDataHelper::AllocBuffer() {
  freeBuffer();
  FData->AllocRecBuf(FRecBuf);
}

void TDataHelper::InitRecord() {
  // A record that was initialized but never appended still owns its complex fields; without this
  // step a second InitRecord would overwrite and leak them.
  if (ownsComplexFields_) FData->FreeComplexFields(FRecBuf, true);
  ownsComplexFields_ = false;
  FData->InitRecord(FRecBuf);
  if (FData->HasComplexFields()) {
    FData->CreateComplexFields(FRecBuf, true);
    ownsComplexFields_ = true;
  }
}

void TDataHelper::AppendRecord() {
  FData->AppendRecord(FRecBuf);
  // The flag has to drop here, or the next InitRecord would free values that now belong to the
  // stored row. The buffer itself stays with the helper and serves the next row.
  ownsComplexFields_ = false;
}

bool TDataHelper::NextRecord() {
  // Reading overwrites the buffer, so complex fields left from an unappended InitRecord are
  // released first.
  if (ownsComplexFields_) FData->FreeComplexFields(FRecBuf, true);
  ownsComplexFields_ = false;
  FData->GetNextRecord(FRecBuf);
  // Eof is asked after the read, so False means that the buffer holds no new row.
  return !FData->Eof();
}

Variant TDataHelper::GetFieldValue(Integer Index) {
  Variant value;
  // Column numbers start at 1 and the field list at 0: Index 3 reads Items(2).
  FData->GetFieldAsVariant(*FData->Fields().Items(Index - 1), FRecBuf, value);
  return value;
}

// Uses the same numbering from 1 as GetFieldValue, and writes into the helper's buffer; the store
// sees the value once AppendRecord runs.
void TDataHelper::SetFieldValue(Integer Index, const Variant& Value) {
  FData->PutFieldAsVariant(*FData->Fields().Items(Index - 1), FRecBuf, Value);
}

// ---- TCRMetaData ----

TCRMetaData::~TCRMetaData() = default;

// Not done in the base constructor, because CreateRecordSet is pure virtual and the derived part
// of the object does not exist there yet.
void TCRMetaData::Init() {
  createMemData();
  createRecordSet();
}

void TCRMetaData::createMemData() {
  // The old helper frees its buffer through the store it was made for, so it goes before that
  // store is replaced.
  FMemDataHelper.reset();
  FMemData = std::make_unique<TMetaDataStore>();
  FMemDataHelper = std::make_unique<TDataHelper>(FMemData.get());
}

void TCRMetaData::createRecordSet() {
  // Same order as in createMemData: the helper is dropped while its record set is still alive. In
  // GetMetaData the local owner keeps the old one alive across this call.
  FRecordSetHelper.reset();
  FRecordSet = CreateRecordSet();
  // These settings are applied to each new record set, because GetMetaData gives the previous one
  // away to its caller.
  FRecordSet->DataTypeMap().SetEnabled(false);
  FRecordSet->SetProp(prFetchAll, true);
  FRecordSet->SetProp(prFlatBuffers, false);
  FRecordSetHelper = std::make_unique<TDataHelper>(FRecordSet.get());
}

std::unique_ptr<TData> TCRMetaData::GetMetaData(TCRConnection* Connection, TCRTransaction* Transaction,
                                                const String& MetaDataKind, TStrings& Restrictions) {
  // When a question raises, both stores stay in this object, possibly open or partly filled.
  // Closing them first gives the next question a clean start.
  FMemData->Close();
  FRecordSet->Close();
  FRecordSet->SetConnection(Connection);
  FRecordSet->SetTransaction(Transaction);
  // The answer is a plain pointer used to tell which of the two stores holds the rows; ownership
  // moves in the steps below.
  TData* result = InternalGetMetaData(normalizedKind(MetaDataKind), Restrictions);
  if (result == FMemData.get()) {
    // The store is moved to a local owner before createMemData runs, so the old helper can still
    // free its buffer. If creating the replacement raises, the local owner releases the result.
    std::unique_ptr<TData> owned = std::move(FMemData);
    createMemData();
    return owned;
  }
  VELMORA_ASSERT(result == FRecordSet.get(), u"The metadata result must be one of the metadata object's stores");
  std::unique_ptr<TData> owned = std::move(FRecordSet);
  createRecordSet();
  return owned;
}

// Expects a normalized kind. An empty kind is answered like "metadatakinds". An override can
// handle kinds of its own and pass the rest on to this method.
TData* TCRMetaData::InternalGetMetaData(const String& MetaDataKind, TStrings& Restrictions) {
  const String& kind = MetaDataKind;
  if (kind.empty() || kind == u"metadatakinds") return GetMetaDataKinds();
  if (kind == u"restrictions") return GetRestrictions(Restrictions);
  if (kind == u"tables") return GetTables(Restrictions);
  if (kind == u"columns") return GetColumns(Restrictions);
  if (kind == u"procedures") return GetProcedures(Restrictions);
  if (kind == u"procedureparameters") return GetProcedureParameters(Restrictions);
  if (kind == u"indexes") return GetIndexes(Restrictions);
  if (kind == u"indexcolumns") return GetIndexColumns(Restrictions);
  if (kind == u"constraints") return GetConstraints(Restrictions);
  if (kind == u"constraintcolumns") return GetConstraintColumns(Restrictions);
  if (kind == u"databases") return GetDatabases(Restrictions);
  if (kind == u"datatypes") return GetDataTypes(Restrictions);
  if (kind == u"users") return GetUsers(Restrictions);
  if (kind == u"roles") return GetRoles(Restrictions);
  if (kind == u"userdefinedtypes") return GetUDTs(Restrictions);
  if (kind == u"packages") return GetPackages(Restrictions);
  unsupportedKind();
}

void TCRMetaData::GetMetaDataKindsList(TStrings& List) { InternalGetMetaDataKindsList(List); }

// Normalizing here means that overrides of InternalGetRestrictionsList can compare with lower-case
// names.
void TCRMetaData::GetRestrictionsList(TStrings& List, const String& MetaDataKind) {
  InternalGetRestrictionsList(List, normalizedKind(MetaDataKind));
}

void TCRMetaData::InternalGetMetaDataKindsList(TStrings& List) {
  List.Clear();
  for (const char16_t* kind : {u"MetaDataKinds", u"Restrictions", u"Tables", u"Columns", u"Procedures",
                               u"ProcedureParameters", u"Indexes", u"IndexColumns", u"Constraints",
                               u"ConstraintColumns"})
    List.Add(kind);
  // Sorting is offered by TStringList and not by the TStrings interface; another kind of list
  // keeps the order given above.
  if (auto* sortable = dynamic_cast<rtl::TStringList*>(&List)) sortable->Sort();
}

void TCRMetaData::InternalGetRestrictionsList(TStrings& List, const String& MetaDataKind) {
  List.Clear();
  // A kind without an entry, such as "metadatakinds" or "databases", leaves the list empty and
  // raises nothing.
  for (const KindRestrictions& entry : restrictionTable()) {
    if (MetaDataKind != entry.Kind) continue;
    for (const char16_t* name : entry.Names) List.Add(name);
  }
}

void TCRMetaData::CreateMetaDataKindsFields() {
  // The store may still carry the columns of an earlier question that raised, so the list is
  // emptied before new ones are declared.
  FMemData->Fields().Clear();
  AddField(u"METADATA_NAME", dtAStr, 50);
}

// Shows the order a store-filled answer needs: declare the columns, open the store, allocate the
// buffer, then initialize, set and append each row, and finally go back to the beginning.
TData* TCRMetaData::GetMetaDataKinds() {
  rtl::TStringList kinds;
  GetMetaDataKindsList(kinds);
  // An override of InternalGetMetaDataKindsList may deliver its names unsorted, so the rows are
  // put in order here.
  kinds.Sort();
  CreateMetaDataKindsFields();
  FMemData->Open();
  FMemDataHelper->AllocBuffer();
  for (Integer i = 0; i < kinds.Count(); ++i) {
    FMemDataHelper->InitRecord();
    FMemDataHelper->SetFieldValue(1, kinds.Strings(i));
    FMemDataHelper->AppendRecord();
  }
  FMemData->SetToBegin();
  return FMemData.get();
}

void TCRMetaData::CreateRestrictionsFields() {
  FMemData->Fields().Clear();
  AddField(u"METADATA_NAME", dtAStr, 50);
  AddField(u"RESTRICTION_NAME", dtAStr, 50);
}

TData* TCRMetaData::GetRestrictions(TStrings& Restrictions) {
  // The kind's own name; the older name of the restriction is still read.
  String kind = Restrictions.Values(u"METADATA_NAME");
  if (kind.empty()) kind = Restrictions.Values(u"METAINFO_NAME");
  // With a kind given, the first column shows this normalized form, for example "tables". When all
  // kinds are listed it shows the spelling of the kinds list, such as "Tables".
  kind = normalizedKind(kind);
  CreateRestrictionsFields();
  FMemData->Open();
  FMemDataHelper->AllocBuffer();
  rtl::TStringList names;
  // The names list is reused between kinds, which works because InternalGetRestrictionsList clears
  // it first. A kind without restrictions adds no row.
  auto addRows = [&](const String& listedKind) {
    GetRestrictionsList(names, listedKind);
    for (Integer i = 0; i < names.Count(); ++i) {
      FMemDataHelper->InitRecord();
      FMemDataHelper->SetFieldValue(1, listedKind);
      FMemDataHelper->SetFieldValue(2, names.Strings(i));
      FMemDataHelper->AppendRecord();
    }
  };
  if (!kind.empty()) {
    addRows(kind);
  } else {
    rtl::TStringList kinds;
    GetMetaDataKindsList(kinds);
    // No kind was named, so the rows of all listed kinds follow each other in the order of the
    // kinds list.
    for (Integer i = 0; i < kinds.Count(); ++i) addRows(kinds.Strings(i));
  }
  FMemData->SetToBegin();
  return FMemData.get();
}

// The order of the AddField calls is part of the contract: SetFieldValue and CopyRecord address
// columns by number, so TABLE_NAME is 3 here. Moving a column means changing the code that fills
// it.
void TCRMetaData::CreateTablesFields() {
  FMemData->Fields().Clear();
  AddField(u"TABLE_CATALOG", dtAStr, 100);
  AddField(u"TABLE_SCHEMA", dtAStr, 100);
  AddField(u"TABLE_NAME", dtAStr, 100);
  AddField(u"TABLE_TYPE", dtAStr, 50);
}

void TCRMetaData::CreateColumnsFields() {
  FMemData->Fields().Clear();
  AddField(u"TABLE_CATALOG", dtAStr, 100);
  AddField(u"TABLE_SCHEMA", dtAStr, 100);
  AddField(u"TABLE_NAME", dtAStr, 100);
  AddField(u"COLUMN_NAME", dtAStr, 100);
  AddField(u"POSITION", dtInt32);
  AddField(u"DATA_TYPE", dtAStr, 50);
  AddField(u"DATA_LENGTH", dtInt32);
  AddField(u"DATA_PRECISION", dtInt32);
  AddField(u"DATA_SCALE", dtInt32);
  AddField(u"NULLABLE", dtInt32);
  // A memo is a complex field, so each row has to pass through InitRecord before this column is
  // set.
  AddField(u"DEFAULT_VALUE", dtMemo);
}

void TCRMetaData::CreateProceduresFields() {
  FMemData->Fields().Clear();
  AddField(u"PROCEDURE_CATALOG", dtAStr, 100);
  AddField(u"PROCEDURE_SCHEMA", dtAStr, 100);
  AddField(u"PROCEDURE_NAME", dtAStr, 100);
  AddField(u"PROCEDURE_TYPE", dtAStr, 50);
}

// DIRECTION shifts what follows it: DATA_TYPE is column 7 here but 6 in the columns result, so the
// two cannot share a destination list for CopyRecord.
void TCRMetaData::CreateProcedureParametersFields() {
  FMemData->Fields().Clear();
  AddField(u"PROCEDURE_CATALOG", dtAStr, 100);
  AddField(u"PROCEDURE_SCHEMA", dtAStr, 100);
  AddField(u"PROCEDURE_NAME", dtAStr, 100);
  AddField(u"PARAMETER_NAME", dtAStr, 100);
  AddField(u"POSITION", dtInt32);
  AddField(u"DIRECTION", dtAStr, 10);
  AddField(u"DATA_TYPE", dtAStr, 50);
  AddField(u"DATA_LENGTH", dtInt32);
  AddField(u"DATA_PRECISION", dtInt32);
  AddField(u"DATA_SCALE", dtInt32);
}

void TCRMetaData::CreateIndexesFields() {
  FMemData->Fields().Clear();
  for (const char16_t* name :
       {u"TABLE_CATALOG", u"TABLE_SCHEMA", u"TABLE_NAME", u"INDEX_CATALOG", u"INDEX_SCHEMA", u"INDEX_NAME"})
    AddField(name, dtAStr, 100);
  // Follows the six names, so this is column 7.
  AddField(u"UNIQUE", dtInt32);
}

void TCRMetaData::CreateIndexColumnsFields() {
  FMemData->Fields().Clear();
  for (const char16_t* name : {u"TABLE_CATALOG", u"TABLE_SCHEMA", u"TABLE_NAME", u"INDEX_CATALOG", u"INDEX_SCHEMA",
                               u"INDEX_NAME", u"COLUMN_NAME"})
    AddField(name, dtAStr, 100);
  // The seven names come first, which makes this column 8 and SORT_ORDER column 9.
  AddField(u"COLUMN_POSITION", dtInt32);
  AddField(u"SORT_ORDER", dtAStr, 4);
}

void TCRMetaData::CreateConstraintsFields() {
  FMemData->Fields().Clear();
  for (const char16_t* name : {u"TABLE_CATALOG", u"TABLE_SCHEMA", u"TABLE_NAME", u"CONSTRAINT_NAME",
                               u"CONSTRAINT_TYPE", u"INDEX_CATALOG", u"INDEX_SCHEMA", u"INDEX_NAME"})
    AddField(name, dtAStr, 100);
}

void TCRMetaData::CreateConstraintColumnsFields() {
  FMemData->Fields().Clear();
  for (const char16_t* name : {u"TABLE_CATALOG", u"TABLE_SCHEMA", u"TABLE_NAME", u"CONSTRAINT_NAME", u"COLUMN_NAME"})
    AddField(name, dtAStr, 100);
  AddField(u"COLUMN_POSITION", dtInt32);
}

void TCRMetaData::CreateDatabasesFields() {
  FMemData->Fields().Clear();
  AddField(u"DATABASE_NAME", dtAStr, 100);
}

// This and the following defaults that raise EAbstractError belong to kinds a provider has to
// override.
TData* TCRMetaData::GetTables(TStrings&) { abstractKind(); }
TData* TCRMetaData::GetColumns(TStrings&) { abstractKind(); }
TData* TCRMetaData::GetProcedures(TStrings&) { abstractKind(); }
TData* TCRMetaData::GetProcedureParameters(TStrings&) { abstractKind(); }
TData* TCRMetaData::GetIndexes(TStrings&) { abstractKind(); }
TData* TCRMetaData::GetIndexColumns(TStrings&) { abstractKind(); }
TData* TCRMetaData::GetConstraints(TStrings&) { abstractKind(); }
// From here on the kinds are optional: without an override the caller gets the same error as for
// an unknown kind.
TData* TCRMetaData::GetConstraintColumns(TStrings&) { unsupportedKind(); }
TData* TCRMetaData::GetDatabases(TStrings&) { unsupportedKind(); }
TData* TCRMetaData::GetDataTypes(TStrings&) { unsupportedKind(); }
TData* TCRMetaData::GetUsers(TStrings&) { unsupportedKind(); }
TData* TCRMetaData::GetRoles(TStrings&) { unsupportedKind(); }
TData* TCRMetaData::GetUDTs(TStrings&) { unsupportedKind(); }
TData* TCRMetaData::GetPackages(TStrings&) { unsupportedKind(); }

// Works on FMemData alone, before it is opened. The size set here is the width in the record
// buffer, while the length is the declared number of characters.
void TCRMetaData::AddField(const String& Name, Word DataType, Integer Length) {
  TFieldDesc* field = FMemData->CreateFieldDesc();
  field->SetName(Name);
  field->SetActualName(Name);
  field->SetDataType(DataType);
  switch (DataType) {
    // One extra byte holds the terminating zero: a length of 100 gives size 101. The default
    // length of -1 would give size 0, so text columns must state a length.
    case dtAStr: field->SetSize(Length + 1); break;
    case dtInt8:
    case dtUInt8:
    case dtBool: field->SetSize(1); break;
    case dtInt16:
    case dtUInt16: field->SetSize(2); break;
    case dtInt64:
    case dtFloat:
    case dtDateTime: field->SetSize(8); break;
    // A memo or object slot holds an address, whose width the store decides.
    default: field->SetSize(std::max<Integer>(4, FMemData->RecordSetClass()->GetBufferSize(DataType, Length)));
  }
  // The length is narrowed to a Word, so it must not exceed 65535. Columns declared without a
  // length skip this.
  if (Length > 0) field->SetLength(static_cast<Word>(Length));
  // Taken before the field joins the list, so the first column gets number 1.
  field->SetFieldNo(static_cast<Word>(FMemData->Fields().Count() + 1));
  FMemData->Fields().Add(field);
}

// Needs a row read by the record set's helper and an initialized row in the result's helper. {1,
// 3} with {2, 4} copies column 1 to 2 and 3 to 4. Pairs run from the last to the first, so a
// destination list that is too short raises in at() before anything is copied.
void TCRMetaData::CopyRecord(const std::vector<Integer>& SourceColumns, const std::vector<Integer>& DestColumns) {
  for (std::size_t i = SourceColumns.size(); i-- > 0;)
    FMemDataHelper->SetFieldValue(DestColumns.at(i), FRecordSetHelper->GetFieldValue(SourceColumns[i]));
}

void TCRMetaData::ParseRestrictionList(const String& Text, TStrings& List) {
  rtl::TStringList parsed;
  // Both settings must precede the first Add, as they govern how items are inserted. "b, a,,B"
  // ends as A, B.
  parsed.SetSorted(true);
  parsed.SetDuplicates(rtl::dupIgnore);
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = Text.find(u',', start);
    // Without a further comma the count is far larger than the rest of the text, and substr stops
    // at the end.
    const String item = rtl::UpperCase(rtl::Trim(Text.substr(start, comma - start)));
    if (!item.empty()) parsed.Add(item);
    if (comma == String::npos) break;
    start = comma + 1;
  }
  // The empty entry lets a caller that loops over the list run once even when no restriction was
  // given.
  if (parsed.Count() == 0) parsed.Add(String());
  List.Assign(&parsed);
}

void TCRMetaData::AddWhere(String& Where, const String& Name, bool AddNull, const String& Value) {
  if (!AddNull && Value.empty()) return;
  // The dialect comes from the record set's command, so Init must have run before a condition is
  // built.
  const TSQLInfo& dialect = FRecordSet->GetCommand()->SQLInfo();
  const String normalized = dialect.NormalizeName(Value, false, true);
  // A value can also become empty through normalization; without AddNull it then adds no
  // condition.
  if (!AddNull && normalized.empty()) return;
  if (!Where.empty()) Where += u" AND ";
  // An empty value gets this far when AddNull is set, and then becomes the IS NULL test. With the
  // default operator, Name T and a value that normalizes to EMP append T = 'EMP'.
  if (!Value.empty())
    Where += Name + u" " + FOperator + u" " + dialect.ToStringConst(normalized);
  else
    Where += Name + u" IS NULL";
}

}  // namespace velmora::dac
