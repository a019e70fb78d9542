/*
 * Builds SQL text in six string builders that are filled in whatever order suits and joined in one
 * fixed order. GenerateSQL picks the table and fields, GenerateSQLforUpdTable clears the old state
 * and dispatches to one method per statement, and AddParam records each placeholder's position
 * inside its builder. GetParamOffset turns such a position into one in the joined text, so it
 * holds only until the builders change. Smart fetch works in two steps on the same builders:
 * PrepareSmartFetchDataByKeySQL splits the query at its condition, then
 * GenerateSmartFetchDataByKeySQL puts the key tests for a block of rows between the halves.
 */
#include "dac/access/DASQLGenerator.h"

#include "dac/access/CRAccess.h"
#include "platform/rtl/Strings.h"

#include <algorithm>
#include <vector>

namespace velmora::dac {

namespace {

constexpr const char16_t* CRLF = u"\r\n";
constexpr const char16_t* SKeyFieldsNotFound = u"Key fields not found";

}  // namespace

void TSQLGeneratorService::RaiseError(const String& Message) { throw rtl::Exception(Message); }

// The service class is kept besides the service itself so that a clone can make its own.
// generatorClass_ starts as the base class; SQLGeneratorClassOf replaces it after construction, so
// a derived generator has to be made through that function to clone into its own class.
TDASQLGenerator::TDASQLGenerator(TSQLGeneratorServiceClass ServiceClass)
    : FService(ServiceClass()), serviceClass_(ServiceClass), generatorClass_(&SQLGeneratorClassOf<TDASQLGenerator>) {}

TDASQLGenerator::~TDASQLGenerator() = default;

// The clone shares the record set but gets a new service and empty builders. Settings such as
// design mode and the key sequence are not carried over and start at their defaults.
std::unique_ptr<TSQLGenerator> TDASQLGenerator::CloneGenerator() const {
  std::unique_ptr<TDASQLGenerator> clone = generatorClass_(serviceClass_);
  clone->SetIRecordSet(FIRecordSet);
  return clone;
}

void TDASQLGenerator::SetIRecordSet(TCRRecordSet* Value) {
  // The command is read from the record set once, here. A record set that later gets another
  // command has to be set again.
  FIRecordSet = Value;
  FICommand = Value != nullptr ? Value->GetCommand() : nullptr;
}

// ---- Shared helpers ----

TSQLInfo& TDASQLGenerator::GetSQLInfo() const {
  // Without a command the default SQL rules apply, so names can still be normalized before a
  // record set is attached.
  return FICommand != nullptr ? FICommand->SQLInfo() : DefaultSQLInfo();
}

TSQLParserClass TDASQLGenerator::GetParserClass() const {
  return FICommand != nullptr ? FICommand->GetParserClass() : &SQLParserClass<TSQLParser>;
}

bool TDASQLGenerator::GetQuoteNames() const { return FICommand != nullptr && FICommand->QuoteNames(); }

bool TDASQLGenerator::IsFullRefresh() const {
  if (FIRecordSet == nullptr) return false;
  rtl::Variant fullRefresh;
  rtl::Variant readOnly;
  FIRecordSet->GetProp(prFullRefresh, fullRefresh);
  FIRecordSet->GetProp(prReadOnly, readOnly);
  // A read-only record set counts as fully refreshed too: its rows are re-read through the
  // dataset's own query instead of a SELECT on the updating table.
  return fullRefresh.AsBoolean() || readOnly.AsBoolean();
}

String TDASQLGenerator::QuoteAlias(const String& Name) const {
  const TSQLInfo& info = GetSQLInfo();
  // The condition groups as (quote all names, or this name needs quotes), then picks the quoted or
  // the plain form.
  return GetQuoteNames() || info.QuotesNeeded(Name) ? info.Quote(Name) : Name;
}

String TDASQLGenerator::NormalizedName(const String& Name) const {
  return GetSQLInfo().NormalizeName(Name, GetQuoteNames(), false);
}

String TDASQLGenerator::GetActualFieldName(TCRFieldDesc& FieldDesc, bool Qualify) const {
  String name = FieldDesc.ActualNameQuoted(GetSQLInfo(), GetQuoteNames());
  // A prefix is needed only when the query does not have exactly one table. Columns without a
  // table, such as expressions, stay bare. The record set is touched only when Qualify is set.
  if (Qualify && FIRecordSet->TablesInfo().Count() != 1 && FieldDesc.FTableInfo != nullptr) {
    const TCRTableInfo& table = *FieldDesc.FTableInfo;
    // The alias wins over the table name, because SQL hides the original name of a table once it
    // has an alias.
    const String& prefix = table.TableAlias().empty() ? table.TableName() : table.TableAlias();
    name = NormalizedName(prefix) + u"." + name;
  }
  return name;
}

String TDASQLGenerator::TableName() const { return NormalizedName(FTableInfo->TableNameFull()); }

String TDASQLGenerator::GetFieldTableName(const TCRFieldDesc& FieldDesc) {
  return FieldDesc.FTableInfo != nullptr ? FieldDesc.FTableInfo->TableNameFull() : String();
}

String TDASQLGenerator::AssembleSQL() const {
  // GetParamOffset adds up builder lengths in this same order; a change here has to be made there
  // as well.
  return FHeaderSB.ToString() + FFldSB.ToString() + FMiddleSB.ToString() + FFldParamSB.ToString() +
         FCondSB.ToString() + FFooterSB.ToString();
}

Byte* TDASQLGenerator::OldRecBuf() {
  // A flag tells whether the buffers were fetched, because null is a valid answer from the service
  // and could not mark "not asked yet".
  if (!recBufsFetched_) {
    FOldRecBuf = FService->GetOldRecBuf();
    FNewRecBuf = FService->GetNewRecBuf();
    recBufsFetched_ = true;
  }
  return FOldRecBuf;
}

Byte* TDASQLGenerator::NewRecBuf() {
  // Called for its effect: it fetches both buffers, so the new one is set whichever accessor runs
  // first.
  OldRecBuf();
  return FNewRecBuf;
}

// Drops everything that belongs to one statement, including the buffer pointers, so the next
// statement asks the service again. Positions recorded earlier can no longer be converted
// afterwards, since the builder lengths are gone.
void TDASQLGenerator::Clear() {
  for (WideStringBuilder* builder : {&FHeaderSB, &FFldSB, &FMiddleSB, &FFldParamSB, &FCondSB, &FFooterSB})
    builder->SetLength(0);
  FRefreshSQLFields.clear();
  FOldRecBuf = nullptr;
  FNewRecBuf = nullptr;
  recBufsFetched_ = false;
}

// Builders are told apart by address, so a record works only with the generator that wrote it.
// With 20 characters in the header, 10 in the field list and 15 in the middle, a record in the
// parameter list gets offset 45, and its StartPosition 1 becomes 46. The middle builder has no
// branch: a record that points to it, or to null, fails the assertion.
Integer TDASQLGenerator::GetParamOffset(const TDAParamInfo& ParamInfo) const {
  const WideStringBuilder* builder = ParamInfo.SB;
  if (builder == &FHeaderSB) return 0;
  Integer offset = FHeaderSB.Length();
  if (builder == &FFldSB) return offset;
  offset += FFldSB.Length() + FMiddleSB.Length();
  if (builder == &FFldParamSB) return offset;
  offset += FFldParamSB.Length();
  if (builder == &FCondSB) return offset;
  offset += FCondSB.Length();
  VELMORA_ASSERT(builder == &FFooterSB, u"DASQLGenerator: parameter of a foreign builder");
  return offset;
}

// Reads back the aliases that GetFieldIndexAlias writes.
Integer TDASQLGenerator::DecodeFieldIndex(const String& FieldName) {
  if (FieldName.size() <= 1 || FieldName[0] != u'_') return -1;
  Integer result = 0;
  for (std::size_t i = 1; i < FieldName.size(); ++i) {
    const Char c = FieldName[i];
    // The limit is tested before multiplying, so the next step cannot overflow whatever the digit.
    // With a 32-bit Integer the bound is 214748363, which makes "_2147483639" the largest index
    // accepted; "_2147483640" gives -1.
    if (c < u'0' || c > u'9' || result > (std::numeric_limits<Integer>::max() - 9) / 10) return -1;
    result = result * 10 + (c - u'0');
  }
  return result;
}

// ---- Field tests ----

bool TDASQLGenerator::FieldIsNullInRecord(const TFieldDesc& FieldDesc, bool OldValue, TData& Data, Byte* NewRecBuf,
                                          Byte* OldRecBuf) {
  Byte* buffer = OldValue ? OldRecBuf : NewRecBuf;
  // A missing buffer counts as null for each field, so callers need no test of their own before
  // asking.
  return buffer == nullptr || Data.GetNull(FieldDesc, buffer);
}

bool TDASQLGenerator::FieldIsNull(const TFieldDesc& FieldDesc, bool OldValue) {
  return FieldIsNullInRecord(FieldDesc, OldValue, *FIRecordSet, NewRecBuf(), OldRecBuf());
}

// Blobs are judged by their handles and their own change state, not by content. Objects are judged
// by their children, other fields by null state and then by value.
bool TDASQLGenerator::FieldModifiedInRecord(const TFieldDesc& FieldDesc, TData& Data, Byte* NewRecBuf,
                                            Byte* OldRecBuf) {
  if (FieldDesc.IsBlob()) {
    TBlob* newBlob = NewRecBuf != nullptr ? Data.GetBlob(FieldDesc, NewRecBuf) : nullptr;
    // While cached updates are being applied, different blob objects in the old and new buffers
    // are enough to call the field modified. Otherwise the blob's rollback state decides, and the
    // service has the last word.
    if (Data.InCacheProcessing() && OldRecBuf != nullptr && Data.GetBlob(FieldDesc, OldRecBuf) != newBlob)
      return true;
    if (newBlob != nullptr && newBlob->CanRollback()) return true;
    return FService->BlobFieldModified(FieldDesc);
  }
  if (FieldDesc.IsObject()) {
    // Children are found by their parent pointer among all fields. The call recurses, so an object
    // nested in an object is covered too.
    for (Integer i = 0; i < Data.Fields().Count(); ++i) {
      const TFieldDesc& child = *Data.Fields()[i];
      if (child.ParentField() == &FieldDesc && FieldModifiedInRecord(child, Data, NewRecBuf, OldRecBuf)) return true;
    }
    return false;
  }
  const bool oldNull = FieldIsNullInRecord(FieldDesc, true, Data, NewRecBuf, OldRecBuf);
  const bool newNull = FieldIsNullInRecord(FieldDesc, false, Data, NewRecBuf, OldRecBuf);
  // Two nulls are equal, and a null against a value is a change. Since a missing buffer counts as
  // null, CompareFields below is reached only with both buffers present.
  if (oldNull || newNull) return oldNull != newNull;
  return Data.CompareFields(OldRecBuf, NewRecBuf, FieldDesc, TCompareOptions()) != 0;
}

bool TDASQLGenerator::FieldModified(const TFieldDesc& FieldDesc) {
  return FieldModifiedInRecord(FieldDesc, *FIRecordSet, NewRecBuf(), OldRecBuf());
}

// ---- Parameter references ----

void TDASQLGenerator::AddParam(TDAParamsInfo& ParamsInfo, WideStringBuilder& SB, TCRFieldDesc& FieldDesc,
                               _TStatementType StatementType, TParamDirection ParamType, Integer Index, bool OldValue,
                               bool /*AllowDuplicates*/) {
  const TSQLInfo& info = GetSQLInfo();
  const bool quoteAllowed = info.ParamQuoteAllowed();
  String name = FieldDesc.Name();
  // Where names cannot be quoted a space would end the parameter name, so "Order No" is written as
  // "Order_No". Unnamed markers do not need this.
  if (!quoteAllowed && !FSubstituteParamName) name = rtl::StringReplace(name, u" ", u"_", rtl::rfReplaceAll);
  String prefix = OldValue ? u"Old_" : u"";
  // A refresh may run inside the dataset's own query. If that already has a parameter of this
  // name, index 1 is forced, and "ID" becomes "P_1_ID" instead of clashing.
  if (StatementType == _stRefresh && FService->ParamExists(prefix + name)) Index = 1;
  if (Index >= 0) prefix = IndexedPrefix() + rtl::IntToStr(Index) + u"_" + prefix;
  // A name over the limit is replaced by its prefix and field number: for field 7 with an old
  // value, "Old_7". The prefix is kept, so old and new parameters of one field stay distinct. The
  // shortened form no longer holds the field's own characters, so quotes it would have needed are
  // not considered.
  const bool shortened = static_cast<Int64>(prefix.size() + name.size()) > MaxParamNameLength();
  name = shortened ? prefix + rtl::IntToStr(FieldDesc.FieldNo()) : prefix + name;
  if (quoteAllowed && (GetQuoteNames() || (!shortened && info.QuotesNeeded(FieldDesc.Name())))) name = info.Quote(name);

  TDAParamInfo& paramInfo = *ParamsInfo.AddInfo();
  // Positions are 1-based within this builder, and the end lies one past the placeholder. If the
  // builder holds 5 characters and ":ID" is added, they are 6 and 9. The start therefore has to be
  // taken before anything is appended.
  paramInfo.StartPosition = SB.Length() + 1;
  if (GetSubstituteParamName()) {
    // The new record is already in ParamsInfo at this point, so an override that numbers its
    // markers from the count includes the current parameter.
    SB.Append(GetUnnamedParamMarker(ParamsInfo));
  } else {
    SB.Append(GetParamMarker());
    SB.Append(name);
  }
  paramInfo.FieldDesc = &FieldDesc;
  paramInfo.Old = OldValue;
  paramInfo.ParamName = name;
  paramInfo.ParamType = ParamType;
  paramInfo.SB = &SB;
  paramInfo.EndPosition = SB.Length() + 1;
}

// ---- INSERT, UPDATE, DELETE ----

void TDASQLGenerator::AddFieldToInsertSQL(TDAParamsInfo& ParamsInfo, TCRFieldDesc& FieldDesc, Integer Index) {
  // One test serves both lists, because each field adds one entry to each of them. This keeps
  // columns and values aligned.
  if (FFldSB.Length() > 0) {
    FFldSB.Append(u", ");
    FFldParamSB.Append(u", ");
  }
  FFldSB.Append(GetActualFieldName(FieldDesc, false));
  AddParam(ParamsInfo, FFldParamSB, FieldDesc, _stInsert, pdInput, Index, false, true);
}

void TDASQLGenerator::GenerateInsertSQL(TDAParamsInfo& ParamsInfo, const TKeyAndDataFields& KeyAndDataFields,
                                        Integer Index, bool ModifiedFieldsOnly) {
  for (TFieldDesc* field : KeyAndDataFields.DataFieldDescs) {
    // A null value is skipped unless the record marks the field as changed. An untouched column is
    // thus left out and takes its server default, while a null that was assigned on purpose is
    // written.
    if (ModifiedFieldsOnly && FieldIsNull(*field, false) && !FIRecordSet->GetChanged(*field, NewRecBuf())) continue;
    AddFieldToInsertSQL(ParamsInfo, static_cast<TCRFieldDesc&>(*field), Index);
  }
  FHeaderSB.Append(u"INSERT INTO " + TableName() + CRLF + u"  (");
  FMiddleSB.Append(String(u")") + CRLF + u"VALUES" + CRLF + u"  (");
  FFooterSB.Append(u")");
}

void TDASQLGenerator::AddFieldToUpdateSQL(TDAParamsInfo& ParamsInfo, TCRFieldDesc& FieldDesc, Integer Index,
                                          bool ModifiedFieldsOnly) {
  if (ModifiedFieldsOnly && !FieldModified(FieldDesc)) return;
  if (FFldSB.Length() > 0) FFldSB.Append(u", ");
  FFldSB.Append(GetActualFieldName(FieldDesc, false));
  FFldSB.Append(u" = ");
  AddParam(ParamsInfo, FFldSB, FieldDesc, _stUpdate, pdInput, Index, false, true);
}

void TDASQLGenerator::GenerateUpdateSQL(TDAParamsInfo& ParamsInfo, const TKeyAndDataFields& KeyAndDataFields,
                                        Integer Index, bool ModifiedFieldsOnly) {
  for (TFieldDesc* field : KeyAndDataFields.DataFieldDescs)
    AddFieldToUpdateSQL(ParamsInfo, static_cast<TCRFieldDesc&>(*field), Index, ModifiedFieldsOnly);
  // With nothing to set, all builders are still empty and the assembled statement is an empty
  // string, which tells the caller there is nothing to run. The test has to stay ahead of the
  // header text.
  if (FFldSB.Length() == 0) return;
  FHeaderSB.Append(u"UPDATE " + TableName() + CRLF + u"SET" + CRLF + u"  ");
  FMiddleSB.Append(String(CRLF) + u"WHERE" + CRLF + u"  ");
  // Conditions come after the SET list so that the records in ParamsInfo follow the order of the
  // placeholders in the text, which unnamed markers depend on.
  GenerateConditions(ParamsInfo, FCondSB, KeyAndDataFields, _stUpdate, Index);
}

void TDASQLGenerator::GenerateDeleteSQL(TDAParamsInfo& ParamsInfo, const TKeyAndDataFields& KeyAndDataFields,
                                        Integer Index) {
  FHeaderSB.Append(u"DELETE FROM " + TableName() + CRLF + u"WHERE" + CRLF + u"  ");
  GenerateConditions(ParamsInfo, FCondSB, KeyAndDataFields, _stDelete, Index);
}

// ---- Key condition ----

void TDASQLGenerator::AddFieldToCondition(TDAParamsInfo& ParamsInfo, WideStringBuilder& SB, TCRFieldDesc& FieldDesc,
                                          _TStatementType StatementType, Integer Index) {
  const bool refresh = StatementType == _stRefresh;
  if (SB.Length() > 0) SB.Append(u" AND ");
  // A full refresh puts the condition into the dataset's own query, where joined tables may share
  // a column name, so the name is qualified there.
  SB.Append(GetActualFieldName(FieldDesc, refresh && IsFullRefresh()));
  // In SQL "= NULL" is never true, so a null key is tested with IS NULL and leaves no parameter.
  // Design mode does not look at the record and writes a parameter for each field.
  if (!FDesignMode && FieldIsNull(FieldDesc, !refresh)) {
    SB.Append(u" IS NULL");
    return;
  }
  // UPDATE and DELETE must find the row by the values it had before the edit. A refresh uses the
  // current values, except while cached edits are still waiting: the server then knows only the
  // old ones.
  const bool oldValue = !refresh || (FIRecordSet->CachedUpdates() && !FIRecordSet->InCacheProcessing());
  SB.Append(u" = ");
  AddParam(ParamsInfo, SB, FieldDesc, StatementType, pdInput, Index, oldValue, true);
}

// Looks for something to identify the row in three steps: key fields, then the identity field,
// then each data field that is not a blob. It either writes at least one test or raises an error,
// so an UPDATE or DELETE does not go out with an empty WHERE.
void TDASQLGenerator::GenerateConditions(TDAParamsInfo& ParamsInfo, WideStringBuilder& SB,
                                         const TKeyAndDataFields& KeyAndDataFields, _TStatementType StatementType,
                                         Integer Index) {
  if (!KeyAndDataFields.KeyFieldDescs.empty()) {
    for (TFieldDesc* field : KeyAndDataFields.KeyFieldDescs)
      AddFieldToCondition(ParamsInfo, SB, static_cast<TCRFieldDesc&>(*field), StatementType, Index);
    return;
  }
  if (TCRFieldDesc* identity = FIRecordSet->IdentityField()) {
    AddFieldToCondition(ParamsInfo, SB, *identity, StatementType, Index);
    return;
  }
  if (KeyAndDataFields.DataFieldDescs.empty()) FService->RaiseError(SKeyFieldsNotFound);
  for (TFieldDesc* field : KeyAndDataFields.DataFieldDescs)
    if (!field->IsBlob()) AddFieldToCondition(ParamsInfo, SB, static_cast<TCRFieldDesc&>(*field), StatementType, Index);
  // Reached with nothing written when the data fields are all blobs.
  if (SB.Length() == 0) FService->RaiseError(SKeyFieldsNotFound);
}

// ---- Refresh statements ----

void TDASQLGenerator::moveConditionIntoHeader(TDAParamsInfo& ParamsInfo, const String& SQL, const String& Lead) {
  const String condition = Lead + FCondSB.ToString();
  const String sql = AddWhereCondition(SQL, condition, GetParserClass(), String(), false);
  FHeaderSB.Append(sql);
  // The parameter positions travel with the condition.
  const std::size_t at = sql.rfind(condition);
  // Positions were relative to the condition, so they move by the place where it landed plus the
  // length of Lead. For "ID = :ID" the parameter spans 6 to 9; with the text found at 30 and a
  // Lead of 4 characters the shift is 34, giving 40 to 43.
  const Integer move = at == String::npos ? 0 : static_cast<Integer>(at + Lead.size());
  for (Integer i = 0; i < ParamsInfo.Count(); ++i) {
    TDAParamInfo& info = *ParamsInfo[i];
    if (info.SB != &FCondSB) continue;
    info.SB = &FHeaderSB;
    info.StartPosition += move;
    info.EndPosition += move;
  }
  FCondSB.SetLength(0);
}

void TDASQLGenerator::AddFieldToRefreshSQL(TCRFieldDesc& FieldDesc) {
  if (FFldSB.Length() > 0) FFldSB.Append(u", ");
  FFldSB.Append(GetActualFieldName(FieldDesc, false));
  if (FDesignMode) return;
  // Each column is named after its 0-based place in the record set's field list, so the third
  // field is selected as "_2" and DecodeFieldIndex gives 2 back, whatever the column is called.
  const String alias = GetFieldIndexAlias(rtl::IntToStr(FIRecordSet->Fields().IndexOf(&FieldDesc)));
  FFldSB.Append(u" AS " + alias);
  if (FieldDesc.FEncryptState >= 0) FRefreshSQLFields += u";" + alias;
}

void TDASQLGenerator::GenerateRefreshSQLSelectPart(const TKeyAndDataFields& KeyAndDataFields) {
  // Without data fields the keys are selected instead, so the select list is not left empty.
  const TFieldDescArray& fields =
      KeyAndDataFields.DataFieldDescs.empty() ? KeyAndDataFields.KeyFieldDescs : KeyAndDataFields.DataFieldDescs;
  for (TFieldDesc* field : fields) AddFieldToRefreshSQL(static_cast<TCRFieldDesc&>(*field));
  FIsUsedIndexNameForFields = true;
}

void TDASQLGenerator::GenerateRefreshSQLFromPart() {
  FMiddleSB.Append(u" FROM " + TableName());
  if (!FTableInfo->TableAlias().empty()) FMiddleSB.Append(u" " + NormalizedName(FTableInfo->TableAlias()));
  FMiddleSB.Append(String(CRLF) + u"WHERE" + CRLF + u"  ");
}

void TDASQLGenerator::GenerateRefreshSQL(TDAParamsInfo& ParamsInfo, const TKeyAndDataFields& KeyAndDataFields) {
  // The condition is built before the rest in either case: a partial refresh leaves it in its
  // builder behind the new SELECT, a full one moves it into the dataset's query.
  GenerateConditions(ParamsInfo, FCondSB, KeyAndDataFields, _stRefresh, -1);
  if (!IsFullRefresh()) {
    FHeaderSB.Append(u"SELECT ");
    GenerateRefreshSQLSelectPart(KeyAndDataFields);
    GenerateRefreshSQLFromPart();
  } else if (FCondSB.Length() > 0) {
    moveConditionIntoHeader(ParamsInfo, FService->BaseSQL(), String(CRLF) + u"  ");
  } else {
    FHeaderSB.Append(FService->FinalSQL());
  }
}

void TDASQLGenerator::GenerateRefreshQuickSQL(TDAParamsInfo& ParamsInfo, const TKeyAndDataFields& KeyAndDataFields) {
  GenerateConditions(ParamsInfo, FCondSB, KeyAndDataFields, _stRefreshQuick, -1);
  // The dataset's final SQL is kept as it is, select list included, and only gains the condition.
  // Its columns therefore carry no index aliases.
  moveConditionIntoHeader(ParamsInfo, FService->FinalSQL(), String());
}

// Selects the keys over the dataset's own FROM and WHERE, ordered by those keys. The footer holds
// the ORDER BY list and grows in step with the select list, so one pass over the keys fills both.
void TDASQLGenerator::GenerateRefreshCheckDeletedSQL(const TKeyAndDataFields& KeyAndDataFields) {
  FHeaderSB.Append(u"SELECT ");
  for (TFieldDesc* key : KeyAndDataFields.KeyFieldDescs) {
    auto& field = static_cast<TCRFieldDesc&>(*key);
    if (FFldSB.Length() > 0) {
      FFldSB.Append(u", ");
      FFooterSB.Append(u", ");
    }
    const String name = GetActualFieldName(field, true);
    FFldSB.Append(name);
    FFooterSB.Append(name);
    // The alias is added only where the column name differs from the field name, ignoring case, so
    // the result carries the field's name. The ORDER BY list keeps the actual name.
    if (!rtl::SameText(field.ActualName(), field.Name())) FFldSB.Append(u" AS " + QuoteAlias(field.Name()));
  }
  const String finalSQL = FService->FinalSQL();
  FMiddleSB.Append(u" FROM " + GetFromClauseText(finalSQL, GetParserClass(), false, String()));
  const String where = GetWhereClauseText(finalSQL, GetParserClass(), false, String());
  if (!where.empty()) FMiddleSB.Append(u" WHERE " + where);
  FMiddleSB.Append(u" ORDER BY ");
}

// ---- Whole statements ----

String TDASQLGenerator::GenerateSQL(TDAParamsInfo& ParamsInfo, _TStatementType StatementType,
                                    bool ModifiedFieldsOnly, Integer Index) {
  // Clear does not touch this flag, so it is lowered here; GenerateRefreshSQLSelectPart raises it
  // again.
  FIsUsedIndexNameForFields = false;
  VELMORA_ASSERT(FIRecordSet != nullptr, u"DASQLGenerator: no record set");
  TCRTableInfo* table = FIRecordSet->UpdatingTableInfo();
  // Returns before anything is cleared, so ParamsInfo keeps its earlier contents along with the
  // empty result.
  if (table == nullptr) return String();
  TKeyAndDataFields fields;
  const bool allFields =
      StatementType == _stRefresh && IsFullRefresh() && FIRecordSet->TablesInfo().Count() != 1;
  FIRecordSet->GetKeyAndDataFields(fields, allFields);
  return GenerateSQLforUpdTable(ParamsInfo, table, fields, StatementType, ModifiedFieldsOnly, Index);
}

String TDASQLGenerator::GenerateSQLforUpdTable(TDAParamsInfo& ParamsInfo, TCRTableInfo* UpdatingTableInfo,
                                               const TKeyAndDataFields& KeyAndDataFields,
                                               _TStatementType StatementType, bool ModifiedFieldsOnly,
                                               Integer Index) {
  // Checked ahead of Clear, so a failure here leaves the previous statement's builders and
  // parameters intact.
  if (UpdatingTableInfo->TableName().empty()) FService->RaiseError(u"TableInfo name must be provided");
  Clear();
  ParamsInfo.Clear();
  // Has to be set before the dispatch, because TableName reads it without a null test.
  FTableInfo = UpdatingTableInfo;
  switch (StatementType) {
    case _stInsert: GenerateInsertSQL(ParamsInfo, KeyAndDataFields, Index, ModifiedFieldsOnly); break;
    case _stUpdate: GenerateUpdateSQL(ParamsInfo, KeyAndDataFields, Index, ModifiedFieldsOnly); break;
    case _stDelete: GenerateDeleteSQL(ParamsInfo, KeyAndDataFields, Index); break;
    case _stLock: GenerateLockSQL(ParamsInfo, KeyAndDataFields, Index); break;
    case _stRefresh: GenerateRefreshSQL(ParamsInfo, KeyAndDataFields); break;
    case _stRefreshQuick: GenerateRefreshQuickSQL(ParamsInfo, KeyAndDataFields); break;
    case _stRefreshCheckDeleted: GenerateRefreshCheckDeletedSQL(KeyAndDataFields); break;
    // Returns at once because GenerateRecCountSQL clears the builders and assembles the text
    // itself.
    case _stRecCount: return GenerateRecCountSQL(true);
    default: FService->RaiseError(u"Bad statement type");
  }
  return AssembleSQL();
}

// The query is wrapped as a whole instead of having its select list replaced, so DISTINCT and
// GROUP BY still count the rows the query would return.
String TDASQLGenerator::GenerateRecCountSQL(bool UseBaseSQL) {
  const String sql = UseBaseSQL ? FService->BaseSQL() : FService->FinalSQL();
  if (sql.empty()) FService->RaiseError(u"No SQL statement provided");
  Clear();
  FHeaderSB.Append(u"SELECT COUNT(*) FROM (");
  FMiddleSB.Append(sql);
  FFooterSB.Append(u")");
  return AssembleSQL();
}

String TDASQLGenerator::GenerateTableSQL(const String& TableName, const String& OrderFields) {
  String sql = u"SELECT * FROM " + NormalizedName(TableName) + CRLF;
  const String order = rtl::Trim(OrderFields);
  // Trimming only decides whether there is an order; the text is written as given and unquoted, so
  // "Name DESC, ID" works.
  if (!order.empty()) sql += u"ORDER BY " + OrderFields + CRLF;
  return sql;
}

String TDASQLGenerator::GenerateSelectValues(const String& ValuesList) { return u"SELECT " + ValuesList; }

String TDASQLGenerator::GenerateEmptyTableSQL(const String& TableName) {
  return u"DELETE FROM " + NormalizedName(TableName);
}

// ---- Smart fetch ----

String TDASQLGenerator::GenerateSmartFetchMetaInfoSQL() {
  // The condition is false for each row, so the query describes its columns without returning
  // data.
  return AddWhereCondition(FIRecordSet->OriginalSQL(), u"1=0", GetParserClass(), String(), false);
}

String TDASQLGenerator::GenerateSmartFetchKeyOnlySQL(const TFieldDescArray& PrefetchedFields) {
  Clear();
  TFieldDescArray keys;
  FIRecordSet->GetKeyFieldDescs(keys);
  if (keys.empty()) throw ESmartFetchError(SKeyFieldsNotFound);
  TFieldDescArray fields = keys;
  for (TFieldDesc* field : PrefetchedFields)
    if (std::find(keys.begin(), keys.end(), field) == keys.end()) fields.push_back(field);
  String list;
  for (TFieldDesc* item : fields) {
    auto& field = static_cast<TCRFieldDesc&>(*item);
    if (!list.empty()) list += u", ";
    list += GetActualFieldName(field, true);
    if (!rtl::SameText(field.ActualName(), field.Name())) list += u" AS " + QuoteAlias(field.Name());
  }
  const String& sql = FIRecordSet->OriginalSQL();
  Int64 listStart = 0;
  Int64 fromStart = 0;
  if (!FindSelectList(sql, GetParserClass(), listStart, fromStart)) return String();
  // Both values serve as 0-based offsets. In "SELECT a, b FROM T", 6 and 12 with the key ID give
  // "SELECT ID FROM T".
  return sql.substr(0, static_cast<std::size_t>(listStart)) + u" " + list + u" " +
         sql.substr(static_cast<std::size_t>(fromStart));
}

// FParamsInfo must already hold the positions of the query's parameters in SQL. They are changed
// in place, so running this twice on the same records would shift them twice. The records then
// point to this generator's builders, so the same generator has to produce the data statement.
void TDASQLGenerator::PrepareSmartFetchDataByKeySQL(const String& SQL, TSmartFetchInfo* SmartFetchInfo) {
  // A marker stands for the condition so that the connector around it can be cut out.
  const String marker = u"\x01";
  String decorated = marker;
  Int64 endPos = -1;
  Int64 startPos = -1;
  FindWherePosition(SQL, decorated, GetParserClass(), endPos, startPos, String(), false);
  if (startPos == -1) throw ESmartFetchError(u"Only SELECT statement is allowed");
  const String connector = decorated.substr(0, decorated.find(marker));
  const bool bracketExisting = endPos >= startPos;
  String before = SQL.substr(0, static_cast<std::size_t>(endPos));
  // The existing condition is bracketed because AND binds tighter than OR: in "A OR B AND keys"
  // the key test would apply to B alone. Only the opening bracket is written here, so the closing
  // one has to come with the connector.
  if (bracketExisting) before.insert(static_cast<std::size_t>(startPos - 1), u"(");
  SmartFetchInfo->SqlBeforeWhere = before + connector;
  SmartFetchInfo->SqlAfterWhere = SQL.substr(static_cast<std::size_t>(endPos));
  TDAParamsInfo& positions = SmartFetchInfo->FParamsInfo;
  for (Integer i = 0; i < positions.Count(); ++i) {
    TDAParamInfo& info = *positions[i];
    // A parameter behind the split is counted from the start of the second half: with endPos 40,
    // positions 45 to 48 become 5 to 8. One inside the bracketed condition moves right by one, for
    // the inserted bracket.
    if (info.StartPosition > endPos) {
      info.SB = &FFooterSB;
      info.StartPosition -= static_cast<Integer>(endPos);
      info.EndPosition -= static_cast<Integer>(endPos);
    } else {
      info.SB = &FHeaderSB;
      if (bracketExisting && info.StartPosition >= startPos) {
        ++info.StartPosition;
        ++info.EndPosition;
      }
    }
  }
}

void TDASQLGenerator::addCommandParam(TDAParamInfo& Info, Byte* RecBuf) {
  TCRFieldDesc& field = *Info.FieldDesc;
  TParamDesc& param = *FICommand->AddParam();
  param.SetName(Info.ParamName);
  param.SetParamType(Info.ParamType);
  Word dataType = field.DataType();
  if (dataType == dtExtAStr) dataType = dtAStr;
  if (dataType == dtExtWStr) dataType = dtWStr;
  if (dataType == dtExtVarBytes) dataType = dtVarBytes;
  param.SetDataType(dataType);
  param.SetSubDataType(field.SubDataType());
  param.SetNational(field.FIsNational);
  param.SetSize(field.Length());
  param.SetConvertEOL(FIRecordSet->NeedConvertEOL());
  param.SetEncryptor(field.FEncryptor);
  // Links the position record to the command's parameter, so that both can be moved together when
  // the footer parameters are put last.
  Info.ParamRef = &param;
  if (FIRecordSet->RecordSetClass()->IsSharedObjectDataType(field.DataType())) {
    param.SetObject(ReadObjectSlot(RecBuf, field.Offset()));
  } else {
    rtl::Variant value;
    FIRecordSet->GetFieldAsVariant(field, RecBuf, value);
    param.SetValue(value);
  }
}

// For one key the row reads "(ID=?)", for two "((A=?) AND (B=?))". The bracket opened with each
// key is closed inside the loop only when there are several; for a single key the final bracket
// closes it.
void TDASQLGenerator::addSmartFetchRow(TSmartFetchInfo& SmartFetchInfo, TDAParamsInfo& ParamsInfo, Byte* RecBuf,
                                       Integer Row) {
  const bool severalKeys = SmartFetchInfo.KeyFieldDescs.size() > 1;
  if (Row > 0) FCondSB.Append(u" OR ");
  if (severalKeys) FCondSB.Append(u"(");
  bool first = true;
  for (TFieldDesc* item : SmartFetchInfo.KeyFieldDescs) {
    auto& key = static_cast<TCRFieldDesc&>(*item);
    if (!first) FCondSB.Append(u" AND ");
    first = false;
    FCondSB.Append(u"(" + GetActualFieldName(key, true));
    if (FIRecordSet->GetNull(key, RecBuf)) {
      FCondSB.Append(u" IS NULL");
    } else {
      FCondSB.Append(u"=");
      // The row number serves as the index, so each row's parameters have names of their own, such
      // as P_0_ID and P_1_ID. The next line relies on AddParam having appended its record at the
      // end.
      AddParam(ParamsInfo, FCondSB, key, _stCustom, pdInput, Row, false, true);
      addCommandParam(*ParamsInfo[ParamsInfo.Count() - 1], RecBuf);
    }
    if (severalKeys) FCondSB.Append(u")");
  }
  FCondSB.Append(u")");
}

String TDASQLGenerator::GenerateSmartFetchDataByKeySQL(TSmartFetchInfo* SmartFetchInfo, TDAParamsInfo* ParamsInfo,
                                                       TItemHeader* FirstItem, Integer RowCount) {
  Clear();
  FSubstituteParamName = true;
  ParamsInfo->Assign(&SmartFetchInfo->FParamsInfo);
  // The outer brackets hold the OR chain together, as the text in front may join it with AND.
  FCondSB.Append(u"(");
  TItemHeader* item = FirstItem;
  for (Integer row = 0; row < RowCount && item != nullptr; ++row, item = item->Next)
    addSmartFetchRow(*SmartFetchInfo, *ParamsInfo, FIRecordSet->ItemRecord(item), row);
  FCondSB.Append(u") ");
  FHeaderSB.Append(SmartFetchInfo->SqlBeforeWhere);
  FFooterSB.Append(SmartFetchInfo->SqlAfterWhere);
  const String result = AssembleSQL();

  // The user's parameters after the condition go last, in command and position order alike.
  std::vector<TDAParamInfo*> footer;
  // Parameters of the original query come before those of the keys, so the search stops at the
  // first key parameter. It has to run before the next loop, which resets the builder pointers it
  // tests.
  for (Integer i = 0; i < ParamsInfo->Count() && (*ParamsInfo)[i]->SB != &FCondSB; ++i)
    if ((*ParamsInfo)[i]->SB == &FFooterSB) footer.push_back((*ParamsInfo)[i]);
  for (Integer i = 0; i < ParamsInfo->Count(); ++i) {
    TDAParamInfo& info = *(*ParamsInfo)[i];
    if (info.SB == nullptr) continue;
    const Integer offset = GetParamOffset(info);
    info.StartPosition += offset;
    info.EndPosition += offset;
    // A null builder marks the positions as final; GetParamOffset must not be asked about this
    // record again.
    info.SB = nullptr;
  }
  for (TDAParamInfo* info : footer) {
    if (info->ParamRef != nullptr) {
      TParamDescs& params = FICommand->Params();
      // Unnamed markers are bound by order, so the command's list has to match the text. Moving
      // each record to the end in turn keeps their order: H, F1, F2, K becomes H, F2, K, F1 and
      // then H, K, F1, F2.
      params.Move(params.IndexOf(info->ParamRef), params.Count() - 1);
    }
    info->SetIndex(ParamsInfo->Count() - 1);
  }
  return result;
}

}  // namespace velmora::dac
