// The query dataset's provider support: the answers a resolver reads (table, keys, order,
// parameters), the statements it runs on a dataset of the same connection, and the quick
// open that gives a closed dataset its field descriptors.
#include "dac/access/DBAccessDataSet.h"

#include "dac/access/CRAccessLexems.h"
#include "dac/access/DBAccessConnection.h"
#include "dac/access/DBAccessTransaction.h"
#include "dac/access/DBAccessUpdater.h"
#include "dac/access/DBAccessUtils.h"
#include "dac/core/CRParser.h"
#include "dac/core/MemData.h"
#include "platform/db/DBSQLTable.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {

// Lets a resolver run its own SQL through this dataset and learn which table, keys and order the
// rows came from. Statements with question marks are rewritten to numbered parameters and run
// either on the updater's query or on a new dataset handed to the caller. Table and key names are
// kept in members, so a closed dataset can still answer. When a closed dataset has no field
// descriptors, it is executed briefly with one row per fetch and then put back as it was.
Integer TCustomDADataSet::PSExecuteStatement(const String& ASQL, db::TParams* AParams) {
  TDataSetService* service = GetDataSetService();
  auto* updater = static_cast<TDADataSetUpdater*>(service->Updater());
  updater->SetUpdateQuery(stCustom);
  auto* target = static_cast<TCustomDADataSet*>(updater->UpdateQuery());
  // The resolver's statements are traced as the update dataset's own.
  TDBAccessUtils::SetLockDebug(target, false);
  target->SetTransaction(UsedUpdateTransaction());
  return ExecuteOnUpdateQuery(ASQL, AParams, *target);
}

Integer TCustomDADataSet::PSExecuteStatement(const String& ASQL, db::TParams* AParams,
                                             std::unique_ptr<db::TDataSet>& ResultSet) {
  // The old result is dropped at once, so a failure below leaves the caller with an empty pointer.
  ResultSet.reset();
  TCustomDAConnection* connection = UsedConnection();
  if (connection == nullptr) db::DatabaseError(SConnectionNotDefined, this);
  std::unique_ptr<TCustomDADataSet> target(connection->CreateDataSet(nullptr));
  const Integer rows = ExecuteOnUpdateQuery(ASQL, AParams, *target);
  // Handed over only after the statement ran; if it throws, the unique_ptr frees the new dataset.
  ResultSet = std::move(target);
  return rows;
}

// Asks the cheapest source first: the inherited keys, the remembered ones, KeyFields, and only
// then the descriptors, which may need a quick open. What the last two steps find stays in
// FOldKeyFields until SQLChanged clears it.
String TCustomDADataSet::PSGetKeyFields() {
  String keys = db::TDataSet::PSGetKeyFields();
  if (!keys.empty()) return keys;
  if (!FOldKeyFields.empty()) return FOldKeyFields;
  if (!FKeyFields.empty()) {
    FOldKeyFields = FKeyFields;
    return FKeyFields;
  }
  GetDataSetService();
  AssignPSKeyFields(*this);
  return FOldKeyFields;
}

String TCustomDADataSet::PSGetTableName() {
  TSQLInfo& info = GetSQLInfo();
  if (Active()) {
    if (FIRecordSet != nullptr)
      if (TCRTableInfo* table = FIRecordSet->UpdatingTableInfo()) return table->TableName();
    return info.NormalizeName(FUpdatingTable);
  }
  if (!FOldTableName.empty()) return FOldTableName;
  if (!FUpdatingTable.empty()) return info.NormalizeName(FUpdatingTable);
  return info.NormalizeName(db::GetTableNameFromSQL(SQL().Text()));
}

void TCustomDADataSet::DoAfterOpen() {
  // Saved while the dataset is open, because once it is closed the record set's updating table is
  // no longer asked.
  FOldTableName = PSGetTableName();
  TMemDataSet::DoAfterOpen();
}

void TCustomDADataSet::PSSetCommandText(const String& CommandText) {
  if (!CommandText.empty()) SQL().SetText(CommandText);
}

namespace {
// Compares whole names between semicolons, so ID is not found in ORDER_ID;NAME. An empty list
// holds one empty piece and matches only an empty name.
bool listsName(const String& List, const String& Name) {
  for (std::size_t start = 0; start <= List.size();) {
    std::size_t end = List.find(u';', start);
    if (end == String::npos) end = List.size();
    if (List.compare(start, end - start, Name) == 0) return true;
    start = end + 1;
  }
  return false;
}

// The resolver keeps its own transaction only where the connection would commit each
// statement by itself.
bool resolverTransaction(const TCustomDADataSet& DataSet) {
  const TCustomDAConnection* connection = DataSet.UsedConnection();
  return connection != nullptr && connection->AutoCommit() && DataSet.AutoCommit();
}
}  // namespace

void TCustomDADataSet::PSStartTransaction() {
  if (resolverTransaction(*this)) UsedUpdateTransaction()->StartTransaction();
}

void TCustomDADataSet::PSEndTransaction(bool Commit) {
  if (!resolverTransaction(*this)) return;
  if (Commit)
    UsedUpdateTransaction()->Commit();
  else
    UsedUpdateTransaction()->Rollback();
}

bool TCustomDADataSet::PSInTransaction() {
  TDATransaction* transaction = UsedUpdateTransaction();
  return transaction != nullptr && transaction->Active();
}

// Reads the ORDER BY list token by token; null means there is none. NAME DESC, 1 with ID as the
// first field gives Fields NAME;ID and DescFields NAME.
std::unique_ptr<db::TIndexDef> TCustomDADataSet::PSGetDefaultOrder() {
  const String text = GetOrderBy();
  if (text.empty()) return nullptr;
  auto order = std::make_unique<db::TIndexDef>(nullptr);
  auto add = [](String& List, const String& Name) { List += (List.empty() ? u"" : u";") + Name; };
  TBoolParser parser(text);
  parser.SetDecSeparator(u'.');
  String last;
  for (Integer code = parser.GetNextToken(); code != LexEnd; code = parser.GetNextToken()) {
    if (code == LexIdentifier || code == LexString) {
      const String name = parser.Lexem();
      if (rtl::SameText(name, u"DESC")) {
        if (!last.empty()) add(order->DescFields, last);
      } else if (FindField(name) != nullptr) {
        add(order->Fields, name);
        last = name;
      }
    } else if (code == LexNumber) {
      const Integer position = rtl::StrToIntDef(parser.Lexem(), 0);
      // Positions count from 1 while FieldDefs counts from 0; numbers outside the list are
      // ignored.
      if (position < 1 || position > FieldDefs().Count()) continue;
      last = FieldDefs().Items(position - 1)->Name();
      add(order->Fields, last);
    }
  }
  return order;
}

void TCustomDADataSet::PSSetParams(db::TParams* AParams) {
  if (AParams == nullptr || AParams->Count() == 0) return;
  TDAParams& params = Params();
  // A list at least as long as this one replaces it whole. A shorter one is merged by name, then
  // by index, which stays in range because the source has fewer items. Parameters that no item
  // reaches keep their values.
  if (AParams->Count() >= params.Count()) {
    params.Assign(AParams);
    return;
  }
  params.BeginUpdate();
  try {
    for (int i = 0; i < AParams->Count(); ++i) {
      db::TParam* source = AParams->Items(i);
      db::TParam* target = params.FindParam(source->Name());
      if (target == nullptr) target = params.Items(i);
      target->Assign(source);
    }
  } catch (...) {
    params.EndUpdate();
    throw;
  }
  params.EndUpdate();
}

void TCustomDADataSet::PSReset() {
  db::TDataSet::PSReset();
  if (!Active()) return;
  Close();
  Open();
}

bool TCustomDADataSet::PSUpdateRecord(db::TUpdateKind UpdateKind, db::TDataSet* Delta) {
  // Without a handler the updater applies the change, and a null Delta counts as not applied. With
  // one, only uaApplied counts as success; the preset uaFail covers a handler that leaves the
  // action alone.
  if (!OnUpdateRecord) return Delta != nullptr && GetUpdater()->PerformPSUpdateRecord(UpdateKind, Delta);
  db::TUpdateAction action = db::uaFail;
  OnUpdateRecord(Delta, UpdateKind, action);
  return action == db::uaApplied;
}

Integer TCustomDADataSet::ExecuteOnUpdateQuery(const String& Text, db::TParams* Source, TCustomDADataSet& Target) {
  // "?" outside strings and comments becomes ":<position>"; the rest is copied as written.
  std::unique_ptr<TSQLParser> parser = GetParserClass()(Text);
  parser->SetOmitBlank(false);
  parser->SetOmitComment(true);
  parser->SetQuotedString(true);
  parser->SetDecSeparator(u'.');
  String numbered;
  std::size_t copyFrom = 0;
  Integer position = 0;
  for (Integer code = parser->GetNextToken(); code != LexEnd; code = parser->GetNextToken()) {
    if (code != lexem::Question) continue;
    // CurrPos stands just past the question mark, so one less is its index. UPDATE T SET A=? WHERE
    // B=? becomes UPDATE T SET A=:1 WHERE B=:2.
    const auto mark = static_cast<std::size_t>(parser->CurrPos()) - 1;
    numbered += Text.substr(copyFrom, mark - copyFrom) + u":" + rtl::IntToStr(++position);
    copyFrom = mark + 1;
  }
  numbered += Text.substr(copyFrom);

  Target.SQL().SetText(numbered);
  TDAParams& targetParams = Target.Params();
  const int available = Source != nullptr ? Source->Count() : 0;
  // Missing values raise an error naming the first parameter without one; surplus source items are
  // ignored. The check also covers a null Source: the loop below then has nothing to visit.
  if (targetParams.Count() > available)
    db::DatabaseErrorFmt(u"Parameter '%s' not found", {targetParams.Items(available)->Name()}, this);
  for (int i = 0; i < targetParams.Count(); ++i) {
    TDAParam* param = targetParams.Items(i);
    param->Assign(Source->Items(i));
    // Assign can bring the source's name along, so the number used in the text is put back.
    param->SetName(rtl::IntToStr(i + 1));
    if (param->ParamType() == db::ptUnknown) param->SetParamType(db::ptInput);
  }
  Target.SetDebug(Debug());
  Target.Execute();
  return Target.RowsAffected();
}

void TCustomDADataSet::AssignPSKeyFields(db::TDataSet& DataSet) {
  const bool needsDescriptors = !Active() && UsedConnection() != nullptr &&
                                (FIRecordSet == nullptr || FIRecordSet->Fields().Count() == 0);
  TQuickOpenInfo info;
  if (needsDescriptors) {
    if (std::exception_ptr failure = QuickOpen(info)) std::rethrow_exception(failure);
  }
  try {
    TFieldDescArray keys;
    if (FIRecordSet != nullptr) FIRecordSet->GetKeyFieldDescs(keys, true);
    for (const TFieldDesc* desc : keys) {
      if (db::TField* field = DataSet.FindField(desc->Name()))
        field->SetProviderFlags(field->ProviderFlags() + db::TProviderFlags{db::pfInKey});
      // The quick open stored the keys already: each name is listed once.
      if (!listsName(FOldKeyFields, desc->Name())) FOldKeyFields += (FOldKeyFields.empty() ? u"" : u";") + desc->Name();
    }
  } catch (...) {
    if (needsDescriptors) Restore(info);
    throw;
  }
  if (needsDescriptors) Restore(info);
}

// Runs the statement with one row per fetch to obtain descriptors. An error is returned, not
// thrown, after the settings are restored; on success the caller must call Restore. An active
// dataset is left alone unless Force is set, yet Info is filled either way.
std::exception_ptr TCustomDADataSet::QuickOpen(TQuickOpenInfo& Info, bool Force) {
  Info = {Active(), Debug(), FetchAll(), FetchRows()};
  if (!Force && Active()) return nullptr;
  try {
    SetDebug(false);
    SetFetchAll(false);
    Close();
    SetFetchRows(1);
    Execute();
  } catch (...) {
    std::exception_ptr failure = std::current_exception();
    Restore(Info);
    return failure;
  }
  return nullptr;
}

void TCustomDADataSet::Restore(const TQuickOpenInfo& Info, bool Reopen) {
  SetDebug(Info.OldDebug);
  SetFetchAll(Info.OldFetchAll);
  if (!Reopen) return;
  // FetchRows is changed only after a Close, as in QuickOpen; SetActive then returns to the
  // earlier state.
  if (Info.OldFetchRows != FetchRows()) {
    Close();
    SetFetchRows(Info.OldFetchRows);
  }
  SetActive(Info.OldActive);
}

}  // namespace velmora::dac
