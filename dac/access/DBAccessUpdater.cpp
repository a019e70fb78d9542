// The updater's statements: the update command per statement type, the choice of the
// text, parameter filling, execution and the row-count checks.
#include "dac/access/DBAccessUpdater.h"

#include <algorithm>

#include "dac/access/CRAccessCommand.h"
#include "dac/access/DAConnectionOptions.h"
#include "dac/access/DASQLGenerator.h"
#include "dac/access/DBAccessConnection.h"
#include "dac/access/DBAccessDataSetService.h"
#include "dac/access/DBAccessTransaction.h"
#include "dac/access/DBAccessUpdateSQL.h"
#include "dac/access/DBAccessUtils.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {

namespace {

// Indexed by the value of TStatementType, so the order and number of names must follow that enum
// from stQuery to stRecCount.
constexpr const char16_t* kStatementTypeNames[] = {u"Query",   u"Insert",       u"Update",
                                                    u"Delete",  u"Lock",         u"Refresh",
                                                    u"Custom",  u"RefreshQuick", u"RefreshCheckDeleted",
                                                    u"BatchUpdate", u"RecCount"};

// The single type of the set; none or several mean a custom statement.
TStatementType singleType(TStatementTypes Types) {
  TStatementType found = stCustom;
  int count = 0;
  for (int t = stQuery; t <= stRecCount; ++t) {
    if (!Types.Contains(static_cast<TStatementType>(t))) continue;
    found = static_cast<TStatementType>(t);
    ++count;
  }
  // {stInsert} gives stInsert, while {stLock, stRefresh} counts two and gives stCustom; PrepareSQL
  // therefore drops stRefresh from that pair before it asks.
  return count == 1 ? found : stCustom;
}

bool isDateValue(const rtl::Variant& Value) { return Value.VarType() == rtl::varDate || db::VarIsSQLTimeStamp(Value); }

bool isRefreshKind(TStatementTypes Types) {
  return Types.Contains(stRefresh) || Types.Contains(stRefreshQuick) || Types.Contains(stRefreshCheckDeleted);
}

// "P_", digits, "_" in front of a batch statement's parameter names.
String withoutBatchPrefix(const String& Name) {
  // The test ignores case. "P_3_NAME" becomes "NAME"; "P_NAME" has no digits and "P_12" no second
  // underscore, so both stay whole.
  if (Name.size() < 4 || rtl::UpperCase(Name.substr(0, 2)) != u"P_") return Name;
  std::size_t at = 2;
  while (at < Name.size() && Name[at] >= u'0' && Name[at] <= u'9') ++at;
  if (at == 2 || at >= Name.size() || Name[at] != u'_') return Name;
  return Name.substr(at + 1);
}

}  // namespace

// Joins the names in enum order, whatever order the set was built in: insert and update together
// read "Insert,Update". An empty set gives an empty caption.
String StatementTypesCaption(TStatementTypes StatementTypes) {
  String caption;
  for (int t = stQuery; t <= stRecCount; ++t) {
    if (!StatementTypes.Contains(static_cast<TStatementType>(t))) continue;
    if (!caption.empty()) caption += u",";
    caption += kStatementTypeNames[t];
  }
  return caption;
}

// ---------------------------------------------------------------------------------------
// Construction and access

TDADataSetUpdater::TDADataSetUpdater(TDataSetService* AOwner)
    : TDataSetUpdater(AOwner), FParamsInfo(std::make_unique<TDAParamsInfo>()) {
  // DADataSetService casts the service without a check, so the class is verified here once.
  VELMORA_ASSERT(dynamic_cast<TDADataSetService*>(AOwner) != nullptr, u"DBAccess: an updater needs a dataset service");
}

// The array holds the commands made by SetUpdateQuery. A component taken from an update object is
// merely referenced through FUpdateQuery and so is not freed here.
TDADataSetUpdater::~TDADataSetUpdater() {
  for (rtl::TComponent*& component : FUpdateComponents) {
    rtl::TObject::Free(component);
    component = nullptr;
  }
}

TCustomDADataSet* TDADataSetUpdater::DADataSet() const { return static_cast<TCustomDADataSet*>(FDataSet); }

TDADataSetService* TDADataSetUpdater::DADataSetService() const {
  return static_cast<TDADataSetService*>(FDataSetService);
}

TCRRecordSet* TDADataSetUpdater::IRecordSet() const { return DADataSet()->GetIRecordSet(); }

TCustomDAConnection* TDADataSetUpdater::UsedConnection() const { return DADataSet()->UsedConnection(); }

// The statement runs in either a dataset or a plain command. This and UpdateSQLCommand return null
// for the other kind and before a query is set, so callers test one and fall back to the other.
TCustomDADataSet* TDADataSetUpdater::UpdateDataSet() const { return dynamic_cast<TCustomDADataSet*>(FUpdateQuery); }

TCustomDASQL* TDADataSetUpdater::UpdateSQLCommand() const { return dynamic_cast<TCustomDASQL*>(FUpdateQuery); }

// FUpdateQuery must be set first: the fallback to the command is not checked for null.
TDAParams& TDADataSetUpdater::UpdateQueryParams() const {
  if (TCustomDADataSet* dataSet = UpdateDataSet()) return dataSet->Params();
  return UpdateSQLCommand()->Params();
}

String TDADataSetUpdater::UpdateQuerySQL() const {
  if (TCustomDADataSet* dataSet = UpdateDataSet()) return dataSet->SQL().Text();
  return UpdateSQLCommand()->SQL().Text();
}

bool TDADataSetUpdater::UseParamDirection(const TDAParam&) const { return false; }

void TDADataSetUpdater::SetDefaultParamDirection(TDAParam& Param) { Param.SetParamType(db::ptInput); }

bool TDADataSetUpdater::NeedReturnParams() const {
  return DADataSet()->Options().ReturnParams() || DADataSet()->DMLRefresh();
}

// With DMLRefresh the write itself brings the values back, so a separate select is needed after it
// just for a full refresh.
bool TDADataSetUpdater::NeedRefreshAfterDML() const {
  return !DADataSet()->DMLRefresh() || DADataSet()->Options().FullRefresh();
}

// A provider that can tell the generated key overrides this; false makes PerformAppend leave the
// identity field alone.
bool TDADataSetUpdater::GetIdentityFieldValue(rtl::Variant&) { return false; }

bool TDADataSetUpdater::GetDefaultExpressionValue(const String&, rtl::Variant&) { return false; }

bool TDADataSetUpdater::IsConnectionHeld() const {
  const db::TDataSetState state = FDataSet->State();
  return (state == db::dsEdit && HoldConnectionOnEdit()) || (state == db::dsInsert && HoldConnectionOnInsert());
}

// ---------------------------------------------------------------------------------------
// Batches

bool TDADataSetUpdater::IsBatchUpdate() const {
  // Statements are gathered while cached updates are being applied, with a batch size above 1.
  // Linking an update object turns batching off, so its statements run one by one.
  TData* data = FDataSet->Data();
  return IsBatchSupported() && data != nullptr && data->InCacheProcessing() &&
         DADataSet()->Options().UpdateBatchSize() > 1 && DADataSet()->UpdateObject() == nullptr;
}

bool TDADataSetUpdater::IsBatchFull() const {
  // With a batch size of 25 this turns true once the 25th statement has been collected; an empty
  // batch is not full.
  return IsBatchUpdate() && FBatchStatements > 0 && FBatchStatements >= DADataSet()->Options().UpdateBatchSize();
}

// Sends the collected statements as one through PerformSQL, which reads FBatchSQLs and
// FBatchParams. They must therefore be cleared after the call, and also after a failure, or the
// failed statements would go out again with the next batch and the parameter numbering would not
// restart at 0.
void TDADataSetUpdater::FlushBatch() {
  if (FBatchStatements == 0) return;
  auto clear = [this] {
    FBatchSQLs.SetLength(0);
    if (FBatchParams != nullptr) FBatchParams->Clear();
    FBatchStatements = 0;
  };
  try {
    PerformSQL(String(), TStatementTypes{stBatchUpdate});
  } catch (...) {
    clear();
    throw;
  }
  clear();
}

// ---------------------------------------------------------------------------------------
// The update command

String TDADataSetUpdater::GetUserUpdateSQL(TStatementType StatementType) {
  // An empty result tells PrepareSQL that the user gave no text, so that it may generate one.
  if (!DADataSet()->GetUpdateSQLStatementTypes().Contains(StatementType)) return String();
  String text = DADataSet()->updateSQL(StatementType).Text();
  const String trimmed = rtl::Trim(text);
  // A refresh text may be just a condition: "WHERE ID = :ID" adds "ID = :ID" to the dataset's own
  // final select.
  if (StatementType == stRefresh && rtl::UpperCase(trimmed.substr(0, 5)) == u"WHERE") {
    return DADataSet()->AddWhereConditionText(DADataSet()->FinalSQL(), rtl::Trim(trimmed.substr(5)));
  }
  // A lock text may be just the locking clause: "FOR UPDATE" is put on a new line after the
  // refresh statement. The recursion ends there, since the stRefresh call cannot reach this
  // branch.
  if (StatementType == stLock && rtl::UpperCase(trimmed.substr(0, 3)) == u"FOR")
    return GetUserUpdateSQL(stRefresh) + u"\r\n" + text;
  return text;
}

// Selects the command for a statement type as FUpdateQuery, creating it on first use and keeping
// it for later statements of that type. On each call it is tied again to the current connection
// and transaction, and a dataset command also gets its options copied anew, as these may have
// changed in between.
void TDADataSetUpdater::SetUpdateQuery(TStatementType StatementType) {
  TCustomDADataSet& dataSet = *DADataSet();
  TCustomDAConnection* connection = UsedConnection();
  rtl::TComponent*& component = FUpdateComponents[StatementType];
  if (component == nullptr) {
    component = connection->CreateDataSet(nullptr);
  } else if (auto* updateDataSet = dynamic_cast<TCustomDADataSet*>(component)) {
    updateDataSet->SetConnection(connection);
  } else if (auto* command = dynamic_cast<TCustomDASQL*>(component)) {
    command->SetConnection(connection);
  } else {
    VELMORA_ASSERT(false, u"DBAccess: wrong update query class " + component->ClassName());
  }
  FUpdateQuery = component;
  // The updater traces these statements itself, under the dataset's name.
  TDBAccessUtils::SetLockDebug(component, true);

  // A fixed transaction wins. Otherwise refresh and custom selects run in the update transaction
  // while it is active, so that they see changes not yet committed there, and else in the
  // dataset's own transaction. Other statements take the update transaction, which is also the
  // last resort.
  TDATransaction* transaction = FFixedTransaction;
  if (transaction == nullptr) {
    if (StatementType == stRefresh || StatementType == stCustom) {
      TDATransaction* update = dataSet.UpdateTransaction();
      transaction = update != nullptr && update->Active() ? update : dataSet.UsedTransaction();
    }
    if (transaction == nullptr) transaction = dataSet.UsedUpdateTransaction();
  }
  if (auto* updateDataSet = dynamic_cast<TCustomDADataSet*>(component)) {
    updateDataSet->Close();
    TDBAccessUtils::CheckIRecordSet(updateDataSet);
    updateDataSet->SetTransaction(transaction);
    updateDataSet->Encryption()->Assign(dataSet.Encryption());
    updateDataSet->SetReadOnly(true);
    TDADataSetOptions& options = updateDataSet->Options();
    const TDADataSetOptions& source = dataSet.Options();
    options.SetNumberRange(false);
    options.SetTrimFixedChar(source.TrimFixedChar());
    options.SetTrimVarChar(source.TrimVarChar());
    options.SetSetEmptyStrToNull(source.SetEmptyStrToNull());
    options.SetFullRefresh(source.FullRefresh());
    options.SetInsertAllSetFields(source.InsertAllSetFields());
    options.SetEnableBCD(source.EnableBCD());
    options.SetEnableFMTBCD(source.EnableFMTBCD());
    options.SetCompressBlobMode(source.CompressBlobMode());
    options.SetFlatBuffers(true);
    if (isRefreshKind(TStatementTypes{StatementType})) options.SetLongStrings(source.LongStrings());
    // The batch text brings the parameters collected in FBatchParams, which PerformSQL assigns
    // later, so the command must not build a list of its own from the text.
    if (StatementType == stBatchUpdate) {
      updateDataSet->SetParamCheck(false);
      updateDataSet->Params().Clear();
    }
  } else if (auto* command = dynamic_cast<TCustomDASQL*>(component)) {
    command->SetTransaction(transaction);
  }
  // Runs last, so that what it sets is not overwritten by the options copied above.
  InitUpdateQueryOptions(StatementType);
}

// Chooses the statement and leaves it in FUpdateQuery, ready for its parameters. The order is: the
// update object's component, the SQL passed in, the update object's text, the dataset's own update
// text, and a generated statement if CanGenerate is true. Without any of these the command's text
// ends up empty, which the callers take as nothing to run. While batching, the text is also added
// to the batch.
void TDADataSetUpdater::PrepareSQL(const String& SQL, TStatementTypes StatementTypes, bool CanGenerate) {
  TCustomDADataSet& dataSet = *DADataSet();
  // The records are matched to parameters by position, so none may remain from the previous
  // statement.
  FParamsInfo->Clear();
  FIsUsedIndexNameForFields = false;
  TStatementTypes chosen = StatementTypes;
  // The lock statement then serves as the refresh.
  if (chosen.Contains(stLock) && chosen.Contains(stRefresh)) chosen.Exclude(stRefresh);
  const TStatementType type = singleType(chosen);

  FUpdateQuery = nullptr;
  TCustomDAUpdateSQL* updateObject = dataSet.UpdateObject();
  if (updateObject != nullptr) {
    if (rtl::TComponent* component = updateObject->UpdateObjectOf(type)) {
      FUpdateQuery = component;
      // The dataset hears when this component goes, and the updater forgets it then.
      component->FreeNotification(&dataSet);
      auto* userDataSet = dynamic_cast<TCustomDADataSet*>(component);
      const bool empty = userDataSet != nullptr ? userDataSet->SQL().Count() == 0
                                                 : static_cast<TCustomDASQL*>(component)->SQL().Count() == 0;
      // An empty component is an error rather than a reason to generate a statement, except for a
      // dataset that allows an empty SQL.
      if (empty && !(userDataSet != nullptr && userDataSet->AllowsEmptySQL()))
        db::DatabaseError(SUpdateObjectEmptySQL);
      // The user's component runs as it was set up: its transaction, auto-commit setting and text
      // are not touched here.
      return;
    }
  }
  SetUpdateQuery(type);
  VELMORA_ASSERT(FUpdateQuery != nullptr,
                 u"DBAccess: FUpdateQuery = nil. StatementTypes = " + rtl::IntToStr(static_cast<Integer>(StatementTypes.toInt())));
  // Locks, refreshes and custom statements get no auto-commit; a commit right after a lock would
  // release it.
  const bool writes = type == stInsert || type == stUpdate || type == stDelete || type == stBatchUpdate;
  TCustomDADataSet* updateDataSet = UpdateDataSet();
  if (updateDataSet != nullptr) updateDataSet->SetAutoCommit(writes && dataSet.AutoCommit());
  else UpdateSQLCommand()->SetAutoCommit(writes && dataSet.AutoCommit());

  const bool batching = IsBatchUpdate();
  String text;
  bool generated = false;
  if (type == stBatchUpdate) {
    text = PrepareBatchSQL(FBatchSQLs.ToString());
  } else if (!SQL.empty()) {
    text = SQL;
  } else if (updateObject != nullptr && updateObject->SQLText(type) != nullptr &&
             updateObject->SQLText(type)->Count() > 0) {
    text = updateObject->SQLText(type)->Text();
  } else {
    text = GetUserUpdateSQL(type);
    // Macros are expanded here for the dataset's own update texts; a text passed in or taken from
    // the update object is used as it stands.
    if (!text.empty() && dataSet.MacroCount() > 0) dataSet.Macros().Expand(text);
  }

  TCustomDAConnection* connection = UsedConnection();
  const bool disconnected = connection->Options().DisconnectedMode();
  if (text.empty() && CanGenerate) {
    auto* generator = dynamic_cast<TDASQLGenerator*>(DADataSetService()->SQLGenerator());
    VELMORA_ASSERT(generator != nullptr, u"DBAccess: the dataset has no SQL generator");
    // True when the generator's records describe the parameters, which are then built from them.
    // Otherwise the command finds the parameters by scanning the text, and WriteUQParams matches
    // by name those that have no record.
    const bool canUseParamsInfo =
        type != stRefreshQuick && type != stRefreshCheckDeleted &&
        !(type == stRefresh && (dataSet.ParamCount() > 0 || dataSet.Options().FullRefresh()));
    generator->SetSubstituteParamName(canUseParamsInfo);
    // At design time, or with UpdateAllFields, the statement covers all fields instead of the
    // modified ones.
    const bool modifiedOnly =
        !dataSet.ComponentState().Contains(rtl::csDesigning) && !dataSet.Options().UpdateAllFields();
    // While batching, the number of statements collected so far is passed as the index of this
    // one, which keeps its parameter names apart from the others'; -1 stands for a statement on
    // its own.
    text = generator->GenerateSQL(*FParamsInfo, static_cast<_TStatementType>(type), modifiedOnly,
                                  batching ? FBatchStatements : -1);
    FIsUsedIndexNameForFields = generator->IsUsedIndexNameForFields();
    generated = true;
    TDAParams& params = UpdateQueryParams();
    if (canUseParamsInfo) {
      params.Clear();
      for (Integer i = 0; i < FParamsInfo->Count(); ++i) {
        const TDAParamInfo& info = *(*FParamsInfo)[i];
        TDAParam* param = params.AddParam();
        param->SetName(info.ParamName);
        param->SetParamType(info.ParamType == pdOutput        ? db::ptOutput
                            : info.ParamType == pdInputOutput ? db::ptInputOutput
                            : info.ParamType == pdResult      ? db::ptResult
                                                              : db::ptInput);
      }
    }
    // With PrepareUpdateSQL an unchanged text is not set again, so that the prepared statement can
    // be reused. In disconnected mode it is set each time.
    if (UpdateQuerySQL() != text || !dataSet.Options().PrepareUpdateSQL() || disconnected) {
      // The text is final: the update command neither scans it for macros nor (with its
      // parameters made above) for parameters.
      if (updateDataSet != nullptr) {
        updateDataSet->SetParamCheck(!canUseParamsInfo);
        updateDataSet->SQL().SetText(text);
      } else {
        UpdateSQLCommand()->SetParamCheck(!canUseParamsInfo);
        UpdateSQLCommand()->SQL().SetText(text);
      }
      if (canUseParamsInfo) {
        // Setting the text may have rebuilt the list; the records name the parameters.
        if (params.Count() != FParamsInfo->Count()) {
          params.Clear();
          for (Integer i = 0; i < FParamsInfo->Count(); ++i) params.AddParam()->SetName((*FParamsInfo)[i]->ParamName);
        }
      }
    }
  }

  // The text joins the batch here, and PerformSQL does not execute it on its own; it runs when
  // FlushBatch sends the batch.
  if (batching && type != stBatchUpdate && type != stLock && type != stRefresh) {
    // A user statement's parameters are numbered per statement, as the generated ones are,
    // so that the statements of one batch do not share parameters.
    if (!generated) {
      TCRCommand* command = TDBAccessUtils::GetICommand(FUpdateQuery);
      VELMORA_ASSERT(command != nullptr, u"DBAccess: the update command has no provider command");
      text = command->ParseSQL(text, nullptr,
                               u":" + TDASQLGenerator::IndexedPrefix() + rtl::IntToStr(FBatchStatements) + u"_");
    }
    if (FBatchSQLs.Length() > 0) FBatchSQLs.Append(u"\r\n");
    FBatchSQLs.Append(text);
    FBatchSQLs.Append(GetSQLSeparator());
    // Counted after the text was made, so the numbers in the parameter names start at 0: the third
    // statement of a batch carries 2.
    ++FBatchStatements;
  }

  if (!generated && UpdateQuerySQL() != text) {
    if (updateDataSet != nullptr) {
      // A user's text is scanned for its parameters. A batch text is not, because its parameters
      // have already been collected.
      updateDataSet->SetParamCheck(type != stBatchUpdate);
      updateDataSet->Params().Clear();
      updateDataSet->SQL().SetText(text);
    } else {
      UpdateSQLCommand()->Params().Clear();
      UpdateSQLCommand()->SQL().SetText(text);
    }
  }

  // While batching, the single statements are not executed, so preparing them would be wasted
  // work.
  if (dataSet.Options().PrepareUpdateSQL() && !disconnected && !batching) {
    if (updateDataSet != nullptr) updateDataSet->Options().SetAutoPrepare(true);
    else UpdateSQLCommand()->SetPrepared(true);
  }
}

// ---------------------------------------------------------------------------------------
// Parameters

db::TField* TDADataSetUpdater::FieldByParamName(String& ParamName, bool& Old, bool& Master, Integer& FieldNo) {
  TCustomDADataSet& dataSet = *DADataSet();
  Old = false;
  Master = false;
  FieldNo = -1;
  db::TDataSet* master = dataSet.masterDataSet();
  const String upper = rtl::UpperCase(ParamName.substr(0, 4));
  // Without an active master, "MAS_" is an ordinary part of the name.
  if (upper == u"OLD_") Old = true;
  else if (upper == u"MAS_" && master != nullptr && master->Active()) Master = true;
  if (Old || Master) {
    // A field really called "OLD_ID" wins over reading the name as the old value of ID.
    if (db::TField* whole = dataSet.FindField(ParamName)) {
      Old = false;
      Master = false;
      return whole;
    }
    ParamName = ParamName.substr(4);
    if (Master) return master->FindField(ParamName);
  }
  if (!ParamName.empty() && ParamName[0] >= u'0' && ParamName[0] <= u'9') {
    Integer number = 0;
    // FieldNo is passed back only when a field has that number; otherwise the digits are looked up
    // as a plain field name below.
    if (rtl::TryStrToInt(ParamName, number)) {
      for (db::TField* field : dataSet.Fields())
        if (field->FieldNo() == number) {
          FieldNo = number;
          return field;
        }
    }
  }
  return dataSet.FindField(ParamName);
}

// Fills the parameters of the statement PrepareSQL has just chosen. While batching, copies of them
// are appended to FBatchParams and filled there instead, because the command's own list is reused
// by the next statement before the batch runs.
void TDADataSetUpdater::WriteUQParams(TStatementTypes StatementTypes) {
  TDAParams& params = UpdateQueryParams();
  TDAParams* target = &params;
  Integer first = 0;
  if (IsBatchUpdate() && !StatementTypes.Contains(stBatchUpdate)) {
    if (FBatchParams == nullptr) FBatchParams = std::make_unique<TDAParams>(nullptr);
    // The filling starts behind the parameters of the earlier statements: after two statements
    // with three each, the third fills positions 6 to 8.
    first = FBatchParams->Count();
    for (Integer i = 0; i < params.Count(); ++i) {
      TDAParam* source = params[i];
      TDAParam* added = FBatchParams->AddParam();
      added->SetDataType(source->DataType());
      added->SetName(source->Name());
      added->SetParamType(source->ParamType());
    }
    target = FBatchParams.get();
  }
  const Integer count = target->Count() - first;
  const bool quick = StatementTypes.Contains(stRefreshQuick) || StatementTypes.Contains(stRefreshCheckDeleted);
  Integer infoOffset = 0;
  // A refresh may have leading parameters without a record. With 5 parameters and 3 records the
  // offset is 2: the first two get a negative index and are matched by name, the other three use
  // records 0 to 2.
  if (StatementTypes.Contains(stRefresh) && count > FParamsInfo->Count()) infoOffset = count - FParamsInfo->Count();
  for (Integer i = 0; i < count; ++i)
    fillParam(*(*target)[first + i], quick ? -1 : i - infoOffset, StatementTypes);
  // The quick refresh text also carries the master's parameters, so these are set from the active
  // master after the fields.
  if (quick) {
    db::TDataSet* master = DADataSet()->masterDataSet();
    if (master != nullptr && master->Active()) DADataSet()->SetMasterParams(*target);
  }
}

// Gives one parameter its value. With a valid InfoIndex the generator's record names the column
// and whether its old value is wanted; otherwise the parameter's name decides, with quotes and
// batch prefix removed. The value then comes from the old or new record buffer, from the master's
// field, or from the dataset's own parameter of that name.
void TDADataSetUpdater::fillParam(TDAParam& Param, Integer InfoIndex, TStatementTypes StatementTypes) {
  TCustomDADataSet& dataSet = *DADataSet();
  TData& data = *dataSet.Data();
  const bool refreshKind = isRefreshKind(StatementTypes);
  bool old = false;
  bool master = false;
  Integer fieldNo = -1;
  db::TField* field = nullptr;
  TFieldDesc* desc = nullptr;
  String name;

  if (InfoIndex >= 0 && InfoIndex < FParamsInfo->Count()) {
    const TDAParamInfo& info = *(*FParamsInfo)[InfoIndex];
    old = info.Old;
    desc = info.FieldDesc;
    field = dataSet.GetField(desc);
  } else {
    name = withoutBatchPrefix(dataSet.GetSQLInfo().UnQuote(Param.Name()));
    // A detail's parameter named after its master's field keeps the dataset's value.
    const bool byDataSource = StatementTypes.Contains(stRefresh) && dataSet.ParamCount() > 0 &&
                              dataSet.MasterSource() != nullptr && dataSet.MasterFields().empty() &&
                              dataSet.DetailFields().empty();
    if (byDataSource) {
      if (TDAParam* own = dataSet.FindParam(name)) {
        Param.Assign(own);
        return;
      }
    }
    field = FieldByParamName(name, old, master, fieldNo);
  }

  // A field without a positive FieldNo has no column behind it. It gets no descriptor, and the
  // check below raises an error for it.
  if (field != nullptr && desc == nullptr && !master) desc = field->FieldNo() > 0 ? dataSet.GetFieldDesc(field) : nullptr;
  if (field != nullptr) {
    // A record being inserted has no earlier version, so an "OLD_" parameter takes the new value
    // then, unless a deferred post is running.
    old = old && (dataSet.State() != db::dsInsert || dataSet.InDeferredPost());
    if (master) {
      Param.AssignFieldValue(field, field->Value());
      return;
    }
    if (desc == nullptr) db::DatabaseError(rtl::Format(SNoCorrespondParam, {Param.Name()}));
  }
  if (desc == nullptr) {
    // The column may exist in the data without a field object, so it is looked up by number or
    // name there.
    desc = fieldNo > 0 ? data.Fields().Items(fieldNo - 1) : data.FindField(name);
    TDAParam* own = dataSet.FindParam(name);
    // In a refresh, and for a result parameter, the dataset's own parameter goes before a column
    // of the same name.
    if (own != nullptr && (refreshKind || Param.ParamType() == db::ptResult)) {
      Param.Assign(own);
      return;
    }
    if (desc == nullptr) {
      // A parameter that matches nothing is an error, unless a BeforeUpdateExecute handler may
      // still fill it or the server does, as for output and result parameters.
      if (!dataSet.HasBeforeUpdateExecute() && Param.ParamType() != db::ptOutput &&
          Param.ParamType() != db::ptResult)
        db::DatabaseError(rtl::Format(SNoCorrespondParam, {Param.Name()}));
      return;
    }
  }
  // Object, array and table values have no old copy.
  if (desc->DataType() == dtObject || desc->DataType() == dtArray || desc->DataType() == dtTable) old = false;
  // A new value of an encrypted field is written encrypted; an old one is compared as stored.
  if (const auto* crDesc = dynamic_cast<const TCRFieldDesc*>(desc))
    Param.SetEncryptor(old ? TEncryptionMethod() : crDesc->FEncryptor);
  Byte* buffer = old ? dataSet.GetOldValueRecBuf() : dataSet.GetNewValueRecBuf();
  rtl::Variant value;
  data.GetFieldAsVariant(*desc, buffer, value);
  if (field != nullptr) Param.AssignFieldValue(field, value);
  else Param.SetValue(value);
}

// ---------------------------------------------------------------------------------------
// Execution

void TDADataSetUpdater::trace(TStatementTypes StatementTypes, bool Before, Cardinal& MessageID) {
  TCustomDADataSet& dataSet = *DADataSet();
  TDASQLMonitorClass monitor = UsedConnection()->SQLMonitorClass();
  if (TDBAccessUtils::GetLockDebug(&dataSet) || !(monitor->HasMonitor() || dataSet.Debug())) return;
  TCustomDADataSet* updateDataSet = UpdateDataSet();
  const String sql = updateDataSet != nullptr ? updateDataSet->FinalSQL() : UpdateSQLCommand()->FinalSQL();
  monitor->SQLExecute(&dataSet, sql, &UpdateQueryParams(), StatementTypesCaption(StatementTypes), MessageID, Before);
}

void TDADataSetUpdater::ExecuteUpdateQuery(TStatementTypes StatementTypes) {
  Cardinal messageID = 0;
  trace(StatementTypes, true, messageID);
  if (TCustomDADataSet* updateDataSet = UpdateDataSet()) updateDataSet->Execute();
  else UpdateSQLCommand()->Execute();
  // Not reached when the execution raises, so a failed statement has no closing trace from here.
  trace(StatementTypes, false, messageID);
}

// Runs one statement from start to end: chooses the text, fills the parameters, calls the
// handlers, executes, checks the row count and copies returned values into the record. The
// connection is held throughout and given back on each way out. False means there was no statement
// to run. While batching, true may mean that the statement was merely collected.
bool TDADataSetUpdater::PerformSQL(const String& SQL, TStatementTypes StatementTypes) {
  TCustomDADataSet& dataSet = *DADataSet();
  dataSet.BeginConnection(true);
  try {
    PrepareSQL(SQL, StatementTypes, true);
    if (rtl::Trim(UpdateQuerySQL()).empty()) {
      dataSet.EndConnection();
      return false;
    }
    TDAParams& params = UpdateQueryParams();
    const bool batchRun = StatementTypes.Contains(stBatchUpdate);
    // The batch parameters were filled as each statement was collected, when its record was
    // current, so they are taken over as they are.
    if (batchRun) params.Assign(FBatchParams.get());
    else WriteUQParams(StatementTypes);

    const bool batching = IsBatchUpdate();
    if (!batching || batchRun) {
      if (dataSet.HasBeforeUpdateExecute()) {
        // Values set by the handler are marked as the user's. The mark must go back to ctGenerated
        // on failure too, or later generated values would pass as the user's.
        params.SetParamsChangeType(ctUserChecked);
        try {
          dataSet.DoBeforeUpdateExecute(&dataSet, StatementTypes, params);
        } catch (...) {
          params.SetParamsChangeType(ctGenerated);
          throw;
        }
        params.SetParamsChangeType(ctGenerated);
        // A handler may leave a parameter without a type, so the types are checked after it has
        // run and before the statement goes to the server.
        for (Integer i = 0; i < params.Count(); ++i)
          if (params[i]->DataType() == db::ftUnknown && params[i]->ParamType() != db::ptResult)
            db::DatabaseError(rtl::Format(SUnknownParamDataType, {params[i]->Name()}));
      }
      if (needsGuardedWrite(StatementTypes)) runGuarded(StatementTypes);
      else ExecuteUpdateQuery(StatementTypes);
    }

    TCustomDADataSet* updateDataSet = UpdateDataSet();
    const bool strict = dataSet.Options().StrictUpdate();
    const bool lock = StatementTypes.Contains(stLock);
    const bool refresh = StatementTypes.Contains(stRefresh);
    if (StatementTypes.Contains(stRefreshCheckDeleted) && updateDataSet != nullptr && updateDataSet->Active()) {
      dropDeletedRecords();
    } else if (StatementTypes.Contains(stRefreshQuick) && updateDataSet != nullptr && updateDataSet->Active()) {
      mergeQuickRows();
    } else if ((lock || refresh) && updateDataSet != nullptr && updateDataSet->Active()) {
      Integer rows = 0;
      // One row is expected, so counting stops at two. When there are more, Last moves to the end
      // and RecordCount supplies the number for the message.
      for (updateDataSet->First(); !updateDataSet->Eof() && rows < 2; updateDataSet->Next()) ++rows;
      if (rows > 1) {
        updateDataSet->Last();
        rows = updateDataSet->RecordCount();
      }
      updateDataSet->First();
      dataSet.FRowsAffected = rows;
      // No row means the record is gone or its key no longer matches; several mean the condition
      // does not identify one record.
      if (strict && rows != 1) db::DatabaseError(rtl::Format(SRefreshFailed, {rows}));
      // A lock's row is copied into the record when changes are to be checked and no refresh
      // before editing has been asked for; a refresh copies its row regardless.
      const bool checkOnLock = FCheckMode != cmNone && !dataSet.RefreshOptions().Contains(roBeforeEdit);
      if (rows > 0 && (refresh || checkOnLock)) copyReturnedRow(StatementTypes);
    } else if (!batching) {
      const Integer rows = updateDataSet != nullptr ? updateDataSet->RowsAffected() : UpdateSQLCommand()->RowsAffected();
      dataSet.FRowsAffected = rows;
      // With StrictUpdate a write must touch exactly one row: an update that finds 0 rows raises
      // SUpdateFailed with 0. For a lock the same result raises SRecordChanged instead.
      if (strict && rows != 1) {
        if (lock) db::DatabaseError(SRecordChanged);
        db::DatabaseError(rtl::Format(SUpdateFailed, {rows}));
      }
      if (NeedReturnParams() || refresh) {
        // The server's values come back either as a row or in the output parameters, depending on
        // the provider.
        if (DMLReturnsRecord()) {
          if (updateDataSet != nullptr && updateDataSet->Active()) copyReturnedRow(StatementTypes);
        } else {
          readUQParams(StatementTypes);
        }
      }
    }

    // The record now agrees with the server: no field counts as assigned since.
    if (Byte* record = dataSet.GetNewValueRecBuf(); record != nullptr && IRecordSet() != nullptr)
      IRecordSet()->ClearChangedIndicators(record);
    // A lock that ran as a statement without rows is no work of the transaction's to keep.
    if (lock && FFixedTransaction != nullptr && UsedConnection()->IsMultipleTransactionsSupported() &&
        (updateDataSet == nullptr || !updateDataSet->Active()) && FFixedTransaction->FUnCommitedStatementCount > 0)
      --FFixedTransaction->FUnCommitedStatementCount;

    // Called before the command is closed, so the handler can still read the returned row and
    // parameters.
    if (dataSet.HasAfterUpdateExecute()) dataSet.DoAfterUpdateExecute(&dataSet, StatementTypes, params);
    if (updateDataSet != nullptr) updateDataSet->Close();
  } catch (...) {
    // FUpdateQuery may be null here if choosing the statement failed; UpdateDataSet then returns
    // null as well.
    if (TCustomDADataSet* updateDataSet = UpdateDataSet()) updateDataSet->Close();
    dataSet.EndConnection();
    throw;
  }
  dataSet.EndConnection();
  return true;
}

// ---------------------------------------------------------------------------------------
// Insert, update, delete

bool TDADataSetUpdater::PerformAppend() {
  // Inserts the current record, then brings back what the server made: the identity value first,
  // then the last insert id, and a refresh if one is wanted. The refresh comes last, so that it
  // can find the new row by its identity.
  TCustomDADataSet& dataSet = *DADataSet();
  if (!PerformSQL(String(), TStatementTypes{stInsert})) {
    if (dataSet.Options().StrictUpdate()) db::DatabaseError(rtl::Format(SUpdateFailed, {0}));
    return false;
  }
  rtl::Variant identity;
  if (TCRFieldDesc* identityDesc = DADataSetService()->GetIdentityField();
      identityDesc != nullptr && GetIdentityFieldValue(identity)) {
    // While cached updates are applied the dataset browses: the value goes into the cache's record.
    db::TField* field = dataSet.Data()->InCacheProcessing() ? nullptr : dataSet.GetField(identityDesc);
    if (field != nullptr) {
      // An identity field is often read-only to the user, so the flag is lifted for this one
      // assignment and restored even if the assignment fails.
      const bool readOnly = field->ReadOnly();
      field->SetReadOnly(false);
      try {
        field->SetValue(identity);
      } catch (...) {
        field->SetReadOnly(readOnly);
        throw;
      }
      field->SetReadOnly(readOnly);
    } else {
      dataSet.Data()->PutFieldAsVariant(*identityDesc, dataSet.GetNewValueRecBuf(), identity);
    }
  }
  if (TCustomDADataSet* updateDataSet = UpdateDataSet()) dataSet.FLastInsertId = updateDataSet->LastInsertId();
  else if (TCustomDASQL* command = UpdateSQLCommand()) dataSet.FLastInsertId = command->LastInsertId();
  if (dataSet.RefreshOptions().Contains(roAfterInsert) && NeedRefreshAfterDML()) PerformRefreshRecordInUpdate();
  return true;
}

bool TDADataSetUpdater::PerformUpdate() { return PerformUpdateDelete(stUpdate); }

bool TDADataSetUpdater::PerformDelete() { return PerformUpdateDelete(stDelete); }

// Shared by update and delete. The connection is held across lock, write, refresh and unlock, so
// that these steps run on one connection. The outer handler gives it back when one of them fails,
// and the error goes on to the caller.
bool TDADataSetUpdater::PerformUpdateDelete(TStatementType StatementType) {
  TCustomDADataSet& dataSet = *DADataSet();
  dataSet.BeginConnection(true);
  bool result = false;
  try {
    const bool cached = dataSet.CachedUpdates();
    const bool optimistic = dataSet.LockMode() == lmOptimistic;
    // Optimistic locking takes the lock here, right before the write, instead of when editing
    // began.
    if (optimistic && IsRecordLockable()) {
      try {
        if (cached) BeginCachedLock();
        PerformLock();
      } catch (...) {
        unlockQuietly(true);
        throw;
      }
    }
    try {
      result = PerformSQL(String(), TStatementTypes{StatementType});
      // The refresh belongs to the locked section: it runs before EndUpdateLock, and if it fails
      // the lock is released just as for a failed write.
      if (StatementType == stUpdate && dataSet.RefreshOptions().Contains(roAfterUpdate) &&
          (dataSet.Options().FullRefresh() || !dataSet.DMLRefresh()))
        PerformRefreshRecordInUpdate();
    } catch (...) {
      // Without cached updates a lock of either mode is released after a failure. With them this
      // happens for the optimistic lock alone, which was taken above.
      if (dataSet.LockMode() != lmNone && (!cached || optimistic)) unlockQuietly(cached && optimistic);
      throw;
    }
    EndUpdateLock(result);
  } catch (...) {
    dataSet.EndConnection();
    throw;
  }
  dataSet.EndConnection();
  return result;
}

// ---------------------------------------------------------------------------------------
// Provider support

bool TDADataSetUpdater::PerformPSUpdateRecord(db::TUpdateKind UpdateKind, db::TDataSet* Delta) {
  TCustomDADataSet& dataSet = *DADataSet();
  const TStatementType type = UpdateKind == db::ukModify ? stUpdate : UpdateKind == db::ukInsert ? stInsert : stDelete;
  // Generation is off, so just a statement supplied by the user is run here. False tells the
  // caller that there is none and that it has to apply the change itself.
  PrepareSQL(String(), TStatementTypes{type}, false);
  if (rtl::Trim(UpdateQuerySQL()).empty()) {
    // The key fields are gathered from the delta once and kept, joined by semicolons: ID and LINE
    // give "ID;LINE". An insert has no existing record to find and does not need them.
    if (UpdateKind != db::ukInsert && dataSet.FOldKeyFields.empty()) {
      for (db::TField* field : Delta->Fields())
        if (field->ProviderFlags().Contains(db::pfInKey))
          dataSet.FOldKeyFields += (dataSet.FOldKeyFields.empty() ? u"" : u";") + field->FieldName();
    }
    return false;
  }
  TDAParams& params = UpdateQueryParams();
  for (Integer i = 0; i < params.Count(); ++i) {
    TDAParam& param = *params[i];
    String name = param.Name();
    // "OLD_ID" takes the old value of the delta's field ID and "ID" its new one. A parameter
    // without such a field keeps the value it has.
    const bool old = rtl::UpperCase(name.substr(0, 4)) == u"OLD_";
    if (old) name = name.substr(4);
    db::TField* field = Delta->FindField(name);
    if (field == nullptr) continue;
    rtl::Variant value = old ? field->OldValue() : field->NewValue();
    // The delta leaves the new value empty for a field that was not changed, so the old value is
    // still the current one. A field set to null is not empty in this sense and is sent as null.
    if (!old && rtl::VarIsEmpty(value)) value = field->OldValue();
    param.AssignFieldValue(field, value);
  }
  // Executed directly, without PerformSQL's update handlers and row-count check.
  ExecuteUpdateQuery(TStatementTypes{type});
  return true;
}

// ---------------------------------------------------------------------------------------
// Values

bool TDADataSetUpdater::IsEqualValues(const rtl::Variant& Value1, const rtl::Variant& Value2) {
  // A date met by a text is compared as the date the text reads as; a text that is no date
  // differs from every date.
  const bool date1 = isDateValue(Value1);
  const bool date2 = isDateValue(Value2);
  if (date1 != date2 && rtl::VarIsStr(date1 ? Value2 : Value1)) {
    const rtl::Variant& date = date1 ? Value1 : Value2;
    rtl::TDateTime read = 0;
    if (!rtl::TryStrToDateTime((date1 ? Value2 : Value1).AsString(), read)) return false;
    // Both sides are dates now, so the call goes no deeper and the comparison gets the tolerance
    // for dates below.
    return IsEqualValues(rtl::Variant::FromDate(rtl::VarToDateTime(date)), rtl::Variant::FromDate(read));
  }
  try {
    if (VariantsEqual(Value1, Value2)) return true;
  } catch (const rtl::EVariantError&) {
    // Values that cannot be read as each other's kind differ.
    return false;
  }
  // The tolerances below are for two values of the same type; other pairs that did not compare
  // equal above differ.
  if (Value1.VarType() != Value2.VarType()) return false;
  switch (Value1.VarType()) {
    // Dates count in days, so 1.15e-8 is about one millisecond (86400 s * 1.15e-8 = 0.00099 s).
    // This absorbs rounding in the stored fraction of the day.
    case rtl::varDate: return std::abs(Value1.AsDouble() - Value2.AsDouble()) < 1.15e-8;
    case rtl::varDouble: {
      const double a = Value1.AsDouble();
      const double b = Value2.AsDouble();
      // The tolerance grows with the values: at 1000000 it is 1e-6. Below 1 it stays at 1e-12, as
      // a purely relative one would shrink to nothing near zero.
      const double tolerance = std::max(std::max(std::abs(a), std::abs(b)) * 1e-12, 1e-12);
      return std::abs(a - b) <= tolerance;
    }
    default: break;
  }
  if (db::VarIsSQLTimeStamp(Value1)) {
    const double a = rtl::VarToDateTime(Value1);
    const double b = rtl::VarToDateTime(Value2);
    return std::abs(a - b) < 1.15e-8;
  }
  return false;
}

// Runs a select in the custom command and returns the first column of its first row, or an empty
// variant when there is no row. FUpdateQuery points to the custom command afterwards, so a
// statement prepared earlier must be prepared again before it is run.
rtl::Variant TDADataSetUpdater::SelectDbValue(const String& OperationName, const String& SQL) {
  TCustomDADataSet& dataSet = *DADataSet();
  dataSet.BeginConnection(true);
  rtl::Variant value;
  try {
    SetUpdateQuery(stCustom);
    TCustomDADataSet* query = UpdateDataSet();
    VELMORA_ASSERT(query != nullptr, u"DBAccess: the custom update command must be a dataset");
    query->SQL().SetText(SQL);
    Cardinal messageID = 0;
    TDASQLMonitorClass monitor = UsedConnection()->SQLMonitorClass();
    const bool traced = monitor->HasMonitor() || dataSet.Debug();
    // Traced here under the caller's OperationName, as the select is opened directly and does not
    // pass through ExecuteUpdateQuery.
    if (traced) monitor->SQLExecute(&dataSet, SQL, &query->Params(), OperationName, messageID, true);
    query->Open();
    if (traced) monitor->SQLExecute(&dataSet, SQL, &query->Params(), OperationName, messageID, false);
    if (!query->Eof() && query->Fields().Count() > 0) value = query->Fields()[0]->Value();
    query->Close();
  } catch (...) {
    if (TCustomDADataSet* query = UpdateDataSet()) query->Close();
    dataSet.EndConnection();
    throw;
  }
  dataSet.EndConnection();
  return value;
}

// Unprepares the commands kept per statement type, whose slots may still be null, and forgets the
// parameter types of the current query, so that these are determined afresh when the parameters
// are next filled.
void TDADataSetUpdater::UnprepareUpdateObjects() {
  for (rtl::TComponent* component : FUpdateComponents) {
    if (auto* updateDataSet = dynamic_cast<TCustomDADataSet*>(component)) updateDataSet->UnPrepare();
    else if (auto* command = dynamic_cast<TCustomDASQL*>(component)) command->UnPrepare();
  }
  if (FUpdateQuery == nullptr) return;
  TDAParams& params = UpdateQueryParams();
  for (Integer i = 0; i < params.Count(); ++i) params[i]->SetDataType(db::ftUnknown);
}

}  // namespace velmora::dac
