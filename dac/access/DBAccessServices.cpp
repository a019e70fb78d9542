// Convenience operations of the connection component: one-off statements and procedure
// calls on its internal SQL component, name lists through a temporary metadata component,
// and transaction control delegated to its transaction components.
#include "dac/access/DBAccessConnection.h"

#include <algorithm>
#include <memory>

#include "dac/access/DBAccessCommand.h"
#include "dac/access/DBAccessDataSet.h"
#include "dac/access/DBAccessEncryption.h"
#include "dac/access/DBAccessMetaData.h"
#include "dac/access/DBAccessTransaction.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {

using namespace velmora::rtl;

namespace {

// An input value for a statement parameter; integer variants go as integers, a longword
// as a 64-bit one so that values from 2^31 keep their sign.
void assignValue(TDAParam& Param, const Variant& Value) {
  // Both statement calls, ExecSQL and ExecSQLEx, fill parameters here and mark each as
  // input/output. ExecProc and ExecProcEx call SetValue directly and keep the direction that the
  // procedure call gave.
  Param.SetParamType(db::ptInputOutput);
  switch (Value.VarType()) {
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord: Param.SetAsInteger(Value.AsInteger()); break;
    // As a 32-bit Integer 4294967295 would turn into -1; varWord can stay in the case above
    // because its largest value, 65535, fits.
    case varLongWord: Param.SetAsLargeInt(Value.AsInt64()); break;
    default: Param.SetValue(Value);
  }
}

// The pair count of a name and value array; a single Null counts as none.
std::size_t pairCount(const std::vector<Variant>& Params) {
  // An empty array gives 0 pairs, {"a", 1, "b", 2} gives 2, and three elements raise.
  if (Params.size() == 1 && VarIsNull(Params[0])) return 0;
  if (Params.size() % 2 != 0) throw Exception(SInvalidParamsArray);
  return Params.size() / 2;
}

String pairName(const std::vector<Variant>& Params, std::size_t Pair) {
  // Pair n has its name at index 2n and its value at 2n+1, so pair 1 reads elements 2 and 3. The
  // caller keeps Pair below pairCount.
  const Variant& name = Params[Pair * 2];
  if (!VarIsStr(name)) throw Exception(SInvalidParamsArray);
  return name.AsString();
}

// The metadata component of a name list, freed in every case; the connection is held
// around its use by all lists but the databases.
class TemporaryMetaData {
 public:
  TemporaryMetaData(TCustomDAConnection& Connection, bool HoldConnection)
      : connection_(Connection), held_(HoldConnection), metaData_(Connection.CreateMetaData()) {
    // If this raises, the destructor does not run, so no InternalDisconnect is made for a hold
    // that was never taken; the metadata component is still freed as a finished member.
    if (held_) connection_.InternalConnect();
  }
  ~TemporaryMetaData() {
    // The component goes first, while the connection is still held; the member's own destruction
    // would come only after InternalDisconnect.
    metaData_.reset();
    if (held_) connection_.InternalDisconnect();
  }
  TemporaryMetaData(const TemporaryMetaData&) = delete;
  TemporaryMetaData& operator=(const TemporaryMetaData&) = delete;

  TDAMetaData* operator->() const { return metaData_.get(); }
  TDAMetaData& operator*() const { return *metaData_; }

 private:
  TCustomDAConnection& connection_;
  bool held_;
  std::unique_ptr<TDAMetaData> metaData_;
};

// Fills List between BeginUpdate and EndUpdate, cleared first.
template <class Fill>
void fillList(TStrings& List, Fill fill) {
  List.BeginUpdate();
  try {
    // Clearing happens before the query runs, so a failing fill leaves the list empty or partly
    // filled, not with its old names.
    List.Clear();
    fill();
  } catch (...) {
    List.EndUpdate();
    throw;
  }
  List.EndUpdate();
}

String fieldText(const TDAMetaData& MetaData, const char16_t* Name) {
  // A column that the metadata does not have reads like an empty one, and the name lists take an
  // empty text as "no such qualifier".
  db::TField* field = MetaData.FindField(Name);
  return field != nullptr ? field->AsString() : String();
}

}  // namespace

// ---- statements ----

Variant TCustomDAConnection::ExecSQL(const String& Text) { return ExecSQL(Text, {}); }

// FCommand is shared by all the one-off calls, and each call replaces its text. Parameters may be
// filled only after this step.
void TCustomDAConnection::setInternalSQL(const String& Text) {
  CreateInternalSQL();
  FCommand->SQL().Clear();
  FCommand->SQL().SetText(Text);
}

// Counterpart of setInternalSQL for a procedure: the call text is built from Name, and ExecProc
// and ExecProcEx then work on the parameters found in FCommand.
void TCustomDAConnection::setInternalProc(const String& Name) {
  CreateInternalSQL();
  FCommand->SQL().Clear();
  FCommand->InternalCreateProcCall(Name, true, false);
}

// The result parameter is looked up before the execution and read after it. NoResult tells the
// caller that there was none: Null from ExecSQL, Unassigned from the other calls.
Variant TCustomDAConnection::executeInternal(bool TypeResult, const Variant& NoResult) {
  TDAParam* result = FCommand->FindResultParam();
  // The type has to be settled before Execute; only an unknown one becomes a string, a known type
  // is kept.
  if (TypeResult && result != nullptr && result->DataType() == db::ftUnknown) result->SetDataType(db::ftString);
  FCommand->Execute();
  return result != nullptr ? result->Value() : NoResult;
}

Variant TCustomDAConnection::ExecSQL(const String& Text, const std::vector<Variant>& Params) {
  setInternalSQL(Text);
  // Values go to parameters by position, and the shorter side ends the loop: with three parameters
  // and two values the third is left alone, and with two parameters a third value is ignored.
  for (int i = 0; i < FCommand->Params().Count() && static_cast<std::size_t>(i) < Params.size(); ++i)
    assignValue(*FCommand->Params().Items(i), Params[static_cast<std::size_t>(i)]);
  return executeInternal(true, Null());
}

Variant TCustomDAConnection::ExecSQLEx(const String& Text, const std::vector<Variant>& Params) {
  setInternalSQL(Text);
  // The array is checked for an even length before any parameter is touched; a name that is not a
  // string raises only when its pair is reached.
  const std::size_t pairs = pairCount(Params);
  for (std::size_t pair = 0; pair < pairs; ++pair)
    assignValue(*FCommand->ParamByName(pairName(Params, pair)), Params[pair * 2 + 1]);
  return executeInternal(true, Unassigned());
}

Variant TCustomDAConnection::ExecProc(const String& Name, const std::vector<Variant>& Params) {
  setInternalProc(Name);
  // Values go by position to the parameters other than the result, which takes none. With result,
  // a, b, c and the single value 1, a gets 1, firstUnset becomes 2, and b and c are unbound below
  // if they are pure inputs.
  TDAParams& params = FCommand->Params();
  std::size_t next = 0;
  // Count() stands for "none yet", so the loop below does nothing when the values reach every
  // parameter.
  int firstUnset = params.Count();
  for (int i = 0; i < params.Count(); ++i) {
    TDAParam& param = *params.Items(i);
    if (param.ParamType() == db::ptResult) continue;
    if (next < Params.size()) {
      param.SetValue(Params[next++]);
    } else if (firstUnset == params.Count()) {
      firstUnset = i;
    }
  }
  for (int i = firstUnset; i < params.Count(); ++i)
    if (params.Items(i)->ParamType() == db::ptInput) params.Items(i)->SetBound(false);
  return executeInternal(false, Unassigned());
}

Variant TCustomDAConnection::ExecProcEx(const String& Name, const std::vector<Variant>& Params) {
  setInternalProc(Name);
  const std::size_t pairs = pairCount(Params);
  TDAParams& params = FCommand->Params();
  // All inputs are unbound before the named values are set; in the reverse order this loop would
  // also unbind the inputs just given. An input that no pair names stays unbound.
  for (int i = 0; i < params.Count(); ++i)
    if (params.Items(i)->ParamType() == db::ptInput) params.Items(i)->SetBound(false);
  for (std::size_t pair = 0; pair < pairs; ++pair)
    FCommand->ParamByName(pairName(Params, pair))->SetValue(Params[pair * 2 + 1]);
  return executeInternal(false, Unassigned());
}

// ---- name lists ----

void TCustomDAConnection::GetDatabaseNames(TStrings& List) {
  // No hold is taken on the connection here, unlike in the other lists.
  TemporaryMetaData metaData(*this, false);
  fillList(List, [&] {
    metaData->SetMetaDataKind(u"Databases");
    metaData->Open();
    for (metaData->First(); !metaData->Eof(); metaData->Next()) List.Add(fieldText(*metaData, u"DATABASE_NAME"));
  });
}

void TCustomDAConnection::GetTableNames(TStrings& List, bool AllTables, bool OnlyTables) {
  TemporaryMetaData metaData(*this, true);
  fillList(List, [&] {
    // The provider connection is asked for only here, after TemporaryMetaData has connected.
    const TSQLInfo& dialect = GetIConnection()->SQLInfo();
    metaData->SetMetaDataKind(u"tables");
    if (!AllTables) metaData->Restrictions().Add(u"SCOPE=LOCAL");
    if (OnlyTables) metaData->Restrictions().Add(u"TABLE_TYPE=TABLE");
    metaData->Open();
    const String currentSchema = GetCurrentSchema();
    for (metaData->First(); !metaData->Eof(); metaData->Next()) {
      const TDAMetaData& row = *metaData;
      String name = dialect.QuoteIfNeed(fieldText(row, u"TABLE_NAME"));
      const String schema = fieldText(row, u"TABLE_SCHEMA");
      // Qualifiers are put in front from the inside out, each quoted on its own: table t, schema s
      // and catalog c give c.s.t, and an empty part leaves no stray dot.
      if (AllTables) {
        if (!schema.empty()) name = dialect.QuoteIfNeed(schema) + u"." + name;
        const String catalog = fieldText(row, u"TABLE_CATALOG");
        if (!catalog.empty()) name = dialect.QuoteIfNeed(catalog) + u"." + name;
      } else if (!currentSchema.empty() && !schema.empty() && LowerCase(schema) != currentSchema) {
        name = schema + u"." + name;
      }
      List.Add(name);
    }
  });
}

void TCustomDAConnection::GetStoredProcNames(TStrings& List, bool AllProcs) {
  TemporaryMetaData metaData(*this, true);
  fillList(List, [&] {
    const TSQLInfo& dialect = GetIConnection()->SQLInfo();
    metaData->SetMetaDataKind(u"procedures");
    if (!AllProcs) metaData->Restrictions().Add(u"SCOPE=LOCAL");
    metaData->Open();
    for (metaData->First(); !metaData->Eof(); metaData->Next()) {
      const TDAMetaData& row = *metaData;
      String name = dialect.QuoteIfNeed(fieldText(row, u"PROCEDURE_NAME"));
      const String package = fieldText(row, u"PROCEDURE_PACKAGE");
      // The package is part of the name in either scope; schema and catalog are added only for
      // AllProcs. The order of these steps sets the order of the parts: catalog, schema, package,
      // procedure.
      if (!package.empty()) name = dialect.QuoteIfNeed(package) + u"." + name;
      if (AllProcs) {
        const String schema = fieldText(row, u"PROCEDURE_SCHEMA");
        if (!schema.empty()) name = dialect.QuoteIfNeed(schema) + u"." + name;
        const String catalog = fieldText(row, u"PROCEDURE_CATALOG");
        if (!catalog.empty()) name = dialect.QuoteIfNeed(catalog) + u"." + name;
      }
      const String overload = fieldText(row, u"OVERLOAD");
      // The overload comes last and unquoted, after all prefixes, so that the separator follows
      // the complete name.
      if (!overload.empty()) name += String(1, dialect.ProcedureOverloadSeparator()) + overload;
      List.Add(name);
    }
  });
}

void TCustomDAConnection::GetFieldNames(const String& TableName, TStrings& List) {
  TemporaryMetaData metaData(*this, true);
  fillList(List, [&] {
    const TSQLInfo& dialect = GetIConnection()->SQLInfo();
    metaData->SetMetaDataKind(u"columns");
    metaData->Restrictions().Add(u"SCOPE=LOCAL");
    // Restrictions are in place before Open, since they narrow the rows that it fetches.
    metaData->Restrictions().Add(u"TABLE_NAME=" + TableName);
    metaData->Open();
    for (metaData->First(); !metaData->Eof(); metaData->Next())
      List.Add(dialect.QuoteIfNeed(fieldText(*metaData, u"COLUMN_NAME")));
  });
}

void TCustomDAConnection::GetKeyFieldNames(const String& TableName, TStrings& List) {
  TemporaryMetaData metaData(*this, true);
  fillList(List, [&] {
    const TSQLInfo& dialect = GetIConnection()->SQLInfo();
    // Two queries run on one component: the first finds the name of the primary key constraint,
    // the second lists the columns of that constraint.
    metaData->SetMetaDataKind(u"Constraints");
    metaData->Restrictions().Add(u"SCOPE=LOCAL");
    metaData->Restrictions().SetValues(u"Table_Name", TableName);
    metaData->SetFilter(u"CONSTRAINT_TYPE = \"PRIMARY KEY\"");
    metaData->SetFiltered(true);
    metaData->Open();
    metaData->First();
    // This leaves only the lambda; fillList still ends the update, and a table without a primary
    // key gives an empty list.
    if (metaData->Eof()) return;
    const String constraint = fieldText(*metaData, u"CONSTRAINT_NAME");
    metaData->SetMetaDataKind(u"ConstraintColumns");
    // Filtering is still on from the first query, so the new text replaces the primary key
    // condition. The constraint name goes in as a string literal, which keeps quotes within it
    // from ending the expression.
    metaData->SetFilter(u"CONSTRAINT_NAME = " + DefaultSQLInfo().ToStringConst(constraint));
    metaData->Open();
    for (metaData->First(); !metaData->Eof(); metaData->Next())
      List.Add(dialect.QuoteIfNeed(fieldText(*metaData, u"COLUMN_NAME")));
  });
}

// ---- transactions ----

void TCustomDAConnection::StartTransaction() {
  // Without a used transaction this and the delegating calls below do nothing and raise nothing.
  if (TDATransaction* transaction = UsedTransaction()) transaction->StartTransaction();
}

void TCustomDAConnection::Commit() {
  if (TDATransaction* transaction = UsedTransaction()) transaction->Commit();
}

void TCustomDAConnection::Rollback() {
  if (TDATransaction* transaction = UsedTransaction()) transaction->Rollback();
}

void TCustomDAConnection::DoCommitRetaining() {
  if (TDATransaction* transaction = UsedTransaction()) transaction->DoCommitRetaining();
}

void TCustomDAConnection::DoRollbackRetaining() {
  if (TDATransaction* transaction = UsedTransaction()) transaction->DoRollbackRetaining();
}

void TCustomDAConnection::DoSavepoint(const String& Name) {
  if (TDATransaction* transaction = UsedTransaction()) transaction->DoSavepoint(Name);
}

void TCustomDAConnection::DoRollbackToSavepoint(const String& Name) {
  if (TDATransaction* transaction = UsedTransaction()) transaction->DoRollbackToSavepoint(Name);
}

void TCustomDAConnection::DoReleaseSavepoint(const String& Name) {
  if (TDATransaction* transaction = UsedTransaction()) transaction->DoReleaseSavepoint(Name);
}

TDATransaction* TCustomDAConnection::GetUsedTransaction() const {
  // Where a connection can run only one transaction at a time, the one already active is taken,
  // even if another is assigned. TDATransaction::StartTransaction refuses a second one there, so
  // the first match is enough.
  if (!IsMultipleTransactionsSupported())
    for (TDATransaction* transaction : FTransactions)
      if (transaction->Active()) return transaction;
  return UsedTransaction();
}

// ---- cached updates of several datasets ----

void TCustomDAConnection::ApplyUpdates() {
  std::vector<TCustomDADataSet*> dataSets;
  // Datasets of other classes on this connection are passed over.
  for (int i = 0; i < DataSetCount(); ++i)
    if (auto* dataSet = dynamic_cast<TCustomDADataSet*>(DataSets(i))) dataSets.push_back(dataSet);
  ApplyUpdates(dataSets);
}

void TCustomDAConnection::ApplyUpdates(const std::vector<TCustomDADataSet*>& DataSets) {
  std::vector<TCustomDADataSet*> dataSets;
  std::vector<TDATransaction*> transactions;
  for (TCustomDADataSet* dataSet : DataSets) {
    // All checks come before the first transaction is started, so a foreign dataset or a missing
    // transaction raises with nothing to undo. Closed datasets and those without cached updates
    // are skipped silently.
    if (dataSet->Connection() != this) db::DatabaseError(Format(SNotOwnedDataSet, {dataSet->Name(), Name()}));
    if (!dataSet->Active() || !dataSet->CachedUpdates()) continue;
    dataSets.push_back(dataSet);
    TDATransaction* transaction = dataSet->UsedUpdateTransaction();
    if (transaction == nullptr) throw Exception(STransactionNotAssigned);
    // Datasets may share a transaction; it must be started and ended once, and startedHere uses
    // the same index as this list.
    if (std::find(transactions.begin(), transactions.end(), transaction) == transactions.end())
      transactions.push_back(transaction);
  }

  PushOperation(clConnectionApply, IsFailOverAllowed());
  try {
    std::vector<bool> startedHere(transactions.size(), false);
    bool firstPass = true;
    for (;;) {
      try {
        for (std::size_t i = 0; i < transactions.size(); ++i) {
          if (transactions[i]->Active()) continue;
          transactions[i]->StartTransaction();
          // Transactions that were already active belong to the caller and stay unmarked. A repeat
          // after a fail-over has to start them again, yet must not claim them, or the end of the
          // loop would commit them fully.
          if (firstPass) startedHere[i] = true;
        }
        firstPass = false;
        for (TCustomDADataSet* dataSet : dataSets) {
          const bool autoCommit = dataSet->AutoCommit();
          // A dataset committing on its own would make its part permanent before the others are
          // written. The old setting is put back on success and on failure.
          dataSet->SetAutoCommit(false);
          try {
            dataSet->ApplyUpdates();
          } catch (...) {
            dataSet->SetAutoCommit(autoCommit);
            throw;
          }
          dataSet->SetAutoCommit(autoCommit);
        }
        // With AutoCommit off the work stays open, even in transactions started here. Otherwise a
        // transaction started here is committed fully, while a caller's own is only
        // commit-retained and goes on, provided several transactions are enabled and supported.
        if (AutoCommit()) {
          for (std::size_t i = 0; i < transactions.size(); ++i) {
            if (!MultipleTransactionsEnabled() || startedHere[i])
              transactions[i]->Commit();
            else if (IsMultipleTransactionsSupported())
              transactions[i]->DoCommitRetaining();
          }
        }
        break;
      } catch (const EFailOver&) {
        // What was applied went with the lost transaction: it is applied again.
        for (TCustomDADataSet* dataSet : dataSets) dataSet->RestoreUpdates();
        // The loop then starts again from the transactions. An error raised in this handler skips
        // the rollback below and reaches the outer catch, which only pops the operation.
        RestoreAfterFailOver();
      } catch (...) {
        // Same choice as for the commit, but made whatever AutoCommit says: a failure in one
        // dataset undoes the work of all of them.
        for (std::size_t i = 0; i < transactions.size(); ++i) {
          if (!transactions[i]->Active()) continue;
          if (!MultipleTransactionsEnabled() || startedHere[i])
            transactions[i]->Rollback();
          else if (IsMultipleTransactionsSupported())
            transactions[i]->DoRollbackRetaining();
        }
        // The rolled-back updates stay cached as not applied, so that a later apply writes them.
        for (TCustomDADataSet* dataSet : dataSets) dataSet->RestoreUpdates();
        throw;
      }
    }
  } catch (...) {
    PopOperation();
    throw;
  }
  PopOperation();
  // The caches are settled only after every dataset has been applied and the commits have passed;
  // until then RestoreUpdates must still be able to bring the changes back.
  for (TCustomDADataSet* dataSet : dataSets) dataSet->CommitUpdates();
}

// ---- encryption of a table ----

void TCustomDAConnection::EncryptTable(const String& TableName, TCREncryptor* Encryptor, const String& Fields) {
  const std::unique_ptr<TCustomDADataSet> dataSet(CreateDataSet(nullptr));
  // Encryptor and fields are set before Open, so they are in force when the rows are read. The
  // dataset has no owner and is freed here, also when a step raises.
  dataSet->Encryption()->SetEncryptor(Encryptor);
  dataSet->Encryption()->SetFields(Fields);
  dataSet->SQL().SetText(u"SELECT * FROM " + dataSet->GetSQLInfo().NormalizeName(TableName));
  dataSet->Open();
  dataSet->Encryption()->EncryptDataSet(false);
}

}  // namespace velmora::dac
