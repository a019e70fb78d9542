// The query dataset's SQL text: the final SQL with the filter and master/detail conditions,
// the clause editors and the saved base text, the update statements and their macros,
// master/detail through parameters, the stored values of a form, and copying a dataset.
#include "dac/access/DBAccessDataSet.h"

#include "dac/access/DBAccessConnection.h"
#include "platform/rtl/Filer.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {

// Builds the SQL that is sent to the server and keeps parameters, prepared state and saved text in
// step with it. The final text is the command's own SQL plus FilterSQL and the master/detail link;
// neither addition is written back to the SQL property. Clause edits do change that property, but
// keep the first text in FBaseSQL so it can be restored. A changed statement, filter or link also
// unprepares the dataset, so the next run starts from the new text. Values of the master's current
// record reach the statement through parameters matched by name.
TSQLParserClass TCustomDADataSet::GetParserClass() const { return &SQLParserClass<TSQLParser>; }

TSQLInfo& TCustomDADataSet::GetSQLInfo() const {
  if (FIRecordSet != nullptr) return FIRecordSet->GetCommand()->SQLInfo();
  return DefaultSQLInfo();
}

String TCustomDADataSet::QuoteName(const String& Name) {
  TSQLInfo& info = GetSQLInfo();
  if (!Options().QuoteNames() && !info.QuotesNeeded(Name)) return Name;
  return info.Quote(Name);
}

// ---- final SQL ----

void TCustomDADataSet::SQLChanged(bool KeepBaseSQL, bool FromCommand) {
  // FBaseSQL belongs to the edited text; a new statement makes it stale.
  if (!KeepBaseSQL) FBaseSQL.clear();
  // While a form is read nothing is open or prepared yet, and closing would forget a
  // stored Active.
  if (!ComponentState().Contains(rtl::csReading)) {
    Close();
    UnPrepare();
  }
  FieldDefs().SetUpdated(false);
  if (!FromCommand && FIRecordSet != nullptr) {
    FIRecordSet->GetCommand()->SetCursorState(csInactive);
    FIRecordSet->GetCommand()->SetCommandType(ctUnknown);
  }
  // The provider methods would otherwise keep answering with the table and keys of the old
  // statement.
  FOldTableName.clear();
  FOldKeyFields.clear();
  FWhereConditions->SQLChanged();
}

db::TDataSet* TCustomDADataSet::masterDataSet() const {
  db::TDataSource* source = MasterSource();
  return source != nullptr ? source->DataSet() : nullptr;
}

// Pairs the two field lists in step and stops when the shorter one ends. MasterFields ID;LANG with
// DetailFields ORDER_ID;LANG gives ORDER_ID = :ID AND LANG = :LANG when no quotes are needed. With
// LocalMasterDetail the result is empty, because the link is then not part of the SQL.
String TCustomDADataSet::masterDetailCondition() const {
  if (!HasMasterDetailLink() || Options().LocalMasterDetail()) return String();
  TSQLInfo& info = GetSQLInfo();
  const bool quote = Options().QuoteNames();
  String condition;
  std::size_t masterPos = 0;
  std::size_t detailPos = 0;
  for (;;) {
    // The base version returns the name as listed; this class's override would reduce a qualified
    // name to the object name alone.
    const String masterField = TMemDataSet::NextLinkFieldName(MasterFields(), masterPos);
    const String detailField = TMemDataSet::NextLinkFieldName(DetailFields(), detailPos);
    if (masterField.empty() || detailField.empty()) break;
    // The master name becomes a parameter name, so it is quoted only where quoted parameter names
    // are allowed.
    const String master = info.NormalizeName(masterField, quote && info.ParamQuoteAllowed());
    const String detail = info.NormalizeName(detailField, quote);
    if (!condition.empty()) condition += u" AND ";
    // In SQL a comparison with NULL is never true, so the option adds a branch that pairs a null
    // master with null details.
    if (Options().MasterFieldsNullable())
      condition += u" ( ( " + detail + u" = :" + master + u" ) OR ( ( " + detail + u" IS NULL ) AND ( :" + master +
                   u" IS NULL ) ) )";
    else
      condition += detail + u" = :" + master;
  }
  return condition;
}

String TCustomDADataSet::GetFinalSQL() const {
  auto* self = const_cast<TCustomDADataSet*>(this);
  String text = FCommand->FinalSQL();
  // The filter goes in before the link. Each is added as a further WHERE condition to the text so
  // far, and the command's own text stays as it was.
  if (!FFilterSQL.empty()) text = self->AddWhereConditionText(text, FFilterSQL);
  const String link = masterDetailCondition();
  if (!link.empty()) text = self->AddWhereConditionText(text, link);
  return text;
}

// For changes outside the SQL property, such as the filter or the link: the parameters are scanned
// again, since a condition may add or drop one, and the statement must be prepared anew.
void TCustomDADataSet::SQLModified() {
  FCommand->FSQLModified = true;
  FCommand->ScanParams();
  UnPrepare();
}

void TCustomDADataSet::SetFilterSQL(const String& Value) {
  if (Value == FFilterSQL) return;
  const String old = FFilterSQL;
  FFilterSQL = rtl::Trim(Value);
  const bool wasActive = Active();
  if (!ComponentState().Contains(rtl::csReading)) {
    Close();
    UnPrepare();
  }
  SQLModified();
  if (!wasActive) return;
  try {
    Open();
  } catch (...) {
    // The old filter returns together with its parameters, but the dataset is not opened again.
    FFilterSQL = old;
    SQLModified();
    throw;
  }
  // FilterSQL is evaluated by the server and Filter by the client, so the reloaded rows are
  // filtered again.
  if (Filtered() && !Filter().empty()) {
    Data()->FilterUpdated();
    Resync({});
    First();
  }
}

// ---- clause editors ----

String TCustomDADataSet::GetFromClause(const String& Text) {
  return GetFromClauseText(Text, GetParserClass(), false, String(1, MacroChar));
}

String TCustomDADataSet::GetWhereClause(const String& Text) {
  return GetWhereClauseText(Text, GetParserClass(), false, String(1, MacroChar));
}

String TCustomDADataSet::AddWhereConditionText(const String& Text, const String& Condition) {
  return AddWhereCondition(Text, Condition, GetParserClass(), String(1, MacroChar), false);
}

String TCustomDADataSet::SetWhereConditionText(const String& Text, const String& Condition) {
  return SetWhereCondition(Text, Condition, GetParserClass(), false);
}

String TCustomDADataSet::GetOrderByClause(const String& Text) { return GetOrderByText(Text, GetParserClass()); }

String TCustomDADataSet::SetOrderByClause(const String& Text, const String& Fields) {
  return SetOrderByText(Text, Fields, GetParserClass());
}

// AddWhere, DeleteWhere and SetOrderBy all go through here. FBaseSQL is set by the first edit
// only: after AddWhere and then SetOrderBy it still holds the text from before AddWhere. An edit
// that changes nothing returns early and saves no base.
void TCustomDADataSet::setSQLTextKeepBase(const String& NewText) {
  if (NewText == rtl::Trim(SQL().Text())) return;
  if (FBaseSQL.empty()) FBaseSQL = SQL().Text();
  // SQLChanged clears FBaseSQL unless told to keep it, so a copy is put back after the text is
  // set.
  const String base = FBaseSQL;
  SQL().SetText(NewText);
  FBaseSQL = base;
}

void TCustomDADataSet::AddWhere(const String& Condition) {
  CheckClauseSQL();
  setSQLTextKeepBase(AddWhereConditionText(rtl::Trim(SQL().Text()), Condition));
}

void TCustomDADataSet::DeleteWhere() {
  CheckClauseSQL();
  // An empty condition removes the WHERE clause.
  setSQLTextKeepBase(SetWhereConditionText(rtl::Trim(SQL().Text()), String()));
}

void TCustomDADataSet::SetOrderBy(const String& Fields) {
  CheckClauseSQL();
  setSQLTextKeepBase(SetOrderByClause(rtl::Trim(SQL().Text()), Fields));
}

String TCustomDADataSet::GetOrderBy() {
  CheckClauseSQL();
  return GetOrderByClause(rtl::Trim(SQL().Text()));
}

String TCustomDADataSet::BaseSQL() const {
  String text = FBaseSQL.empty() ? SQL().Text() : FBaseSQL;
  // Macros are expanded in the returned copy; the saved text keeps them.
  if (Macros().Count() > 0) Macros().Expand(text);
  return text;
}

void TCustomDADataSet::SaveSQL() { FBaseSQL = SQL().Text(); }

void TCustomDADataSet::RestoreSQL() {
  if (FBaseSQL.empty()) return;
  SQL().SetText(FBaseSQL);
  FBaseSQL.clear();
}

// ---- update statements and macros ----

rtl::TStrings& TCustomDADataSet::updateSQL(TStatementType Type) const {
  VELMORA_ASSERT(FUpdateSQL[Type] != nullptr, u"DBAccess: no update statement of this type");
  return *FUpdateSQL[Type];
}

void TCustomDADataSet::setUpdateSQL(TStatementType Type, const rtl::TStrings& Value) {
  rtl::TStrings& list = updateSQL(Type);
  list.BeginUpdate();
  try {
    list.Assign(const_cast<rtl::TStrings*>(&Value));
  } catch (...) {
    list.EndUpdate();
    throw;
  }
  list.EndUpdate();
}

void TCustomDADataSet::ScanMacros() {
  // All statements are scanned as one text, so a macro used only in an update statement is kept
  // too.
  String text = SQL().Text();
  for (const auto& list : FUpdateSQL)
    if (list != nullptr) text += list->Text();
  Macros().Scan(text);
}

// ---- master/detail through parameters ----

bool TCustomDADataSet::UseLocalMasterDetail() const { return Options().LocalMasterDetail(); }

void TCustomDADataSet::MasterDetailChanged() {
  if (Options().LocalMasterDetail()) {
    TMemDataSet::MasterDetailChanged();
    return;
  }
  // The link is part of the SQL here, so a changed link needs a new statement, not only new
  // values. A dataset that was open is opened again.
  const bool wasActive = Active();
  Close();
  UnPrepare();
  SQLModified();
  if (wasActive) Open();
}

bool TCustomDADataSet::UpdateLocalMDLinks(db::TField* Field) { return SetMasterParams(Params(), Field); }

String TCustomDADataSet::NextLinkFieldName(const String& Fields, std::size_t& Position) const {
  const String name = TMemDataSet::NextLinkFieldName(Fields, Position);
  if (name.empty()) return name;
  TSQLObjectInfo info;
  GetSQLInfo().SplitObjectName(name, info);
  return info.Name;
}

void TCustomDADataSet::GetDetailLinkFields(std::vector<db::TField*>& MasterFields,
                                           std::vector<db::TField*>& DetailFields) {
  db::TDataSet* master = masterDataSet();
  if (master == nullptr || Params().Count() == 0) {
    TMemDataSet::GetDetailLinkFields(MasterFields, DetailFields);
    return;
  }
  MasterFields.clear();
  DetailFields.clear();
  for (int i = 0; i < Params().Count(); ++i) {
    const String name = Params().Items(i)->Name();
    db::TField* masterField = master->FindField(name);
    if (masterField == nullptr) continue;
    MasterFields.push_back(masterField);
    if (db::TField* detailField = FindField(name)) DetailFields.push_back(detailField);
  }
}

bool TCustomDADataSet::AssignParamObject(TDAParam& Param, TSharedObject* Object) {
  // Taken before the set, as the result compares identities: the same object again counts as no
  // change.
  const TSharedObject* old = Param.GetParamObject();
  if (Object != nullptr) Param.SetParamObject(Object);
  else Param.RenewParamObject();
  return Object != old;
}

// Fills parameters from the master's current record and tells whether any changed. Parameters are
// matched by unquoted name, first against the master's fields, then against the columns of its
// record store. One that matches neither keeps its value.
bool TCustomDADataSet::SetMasterParams(TDAParams& Params, db::TField* Field) {
  if (Options().LocalMasterDetail()) return TMemDataSet::UpdateLocalMDLinks(Field);
  db::TDataSet* master = masterDataSet();
  if (master == nullptr || !master->Active()) return false;
  auto* daMaster = dynamic_cast<TCustomDADataSet*>(master);
  TSQLInfo& info = GetSQLInfo();
  // A field of the master (first choice), or else a column its record store keeps, with the
  // field that shows it when there is one (second choice).
  struct Source {
    db::TField* field = nullptr;
    TFieldDesc* desc = nullptr;
    bool second = false;
  };
  std::vector<Source> sources(static_cast<std::size_t>(Params.Count()));
  for (int i = 0; i < Params.Count(); ++i) {
    const String name = info.UnQuote(Params.Items(i)->Name());
    Source& source = sources[static_cast<std::size_t>(i)];
    source.field = master->FindField(name);
    if (source.field != nullptr || daMaster == nullptr || daMaster->GetIRecordSet() == nullptr) continue;
    source.desc = daMaster->GetIRecordSet()->FindField(name);
    if (source.desc == nullptr) continue;
    source.field = daMaster->GetField(source.desc);
    source.second = true;
  }
  // A field found through another name belongs to the parameter named after it.
  for (Source& source : sources) {
    // If column A is shown by field X and parameters A and X both exist, X gets the field and A is
    // left unassigned.
    if (!source.second || source.field == nullptr) continue;
    for (const Source& other : sources)
      if (!other.second && other.field == source.field) source = Source{};
  }
  bool changed = false;
  auto assign = [&](TDAParam& param, const Source& source) {
    // A source without a field comes from daMaster's record store, so the pointer is set whenever
    // the second branch is taken.
    const db::TFieldType type =
        source.field != nullptr ? source.field->DataType() : daMaster->GetFieldTypeOf(source.desc->DataType());
    if (param.IsSharedObjectDataType(type)) {
      param.SetDataType(type);
      TBlob* blob = nullptr;
      if (daMaster != nullptr) blob = source.field != nullptr ? daMaster->GetBlob(source.field) : daMaster->GetBlob(*source.desc);
      if (AssignParamObject(param, blob)) changed = true;
    } else {
      rtl::Variant value;
      if (source.field != nullptr) {
        value = source.field->IsNull() ? rtl::Variant::Null() : source.field->AsVariant();
      } else if (db::TRecordBuffer buffer = daMaster->GetActiveRecBuf()) {
        daMaster->Data()->GetFieldAsVariant(*source.desc, buffer, value);
      }
      const bool paramEmpty = param.IsNull();
      const bool valueNull = rtl::VarIsNull(value) || rtl::VarIsEmpty(value);
      // Only an open dataset can skip an assignment: while it is closed, each plain value counts
      // as changed. Two nulls are the same; a null and a value are not.
      const bool same = Active() && ((!paramEmpty && !valueNull && rtl::VarSameValue(param.Value(), value)) ||
                                     (paramEmpty && valueNull));
      if (!same) {
        param.SetDataType(type);
        if (valueNull) param.Clear();
        else param.SetValue(value);
        changed = true;
      }
    }
    if (param.ParamType() == db::ptUnknown) param.SetParamType(db::ptInput);
  };
  for (bool second : {false, true})
    for (int i = 0; i < Params.Count(); ++i) {
      const Source& source = sources[static_cast<std::size_t>(i)];
      if (source.second == second && (source.field != nullptr || source.desc != nullptr))
        assign(*Params.Items(i), source);
    }
  return changed;
}

// ---- stored values and copying ----

void TCustomDADataSet::DefineProperties(rtl::TFiler& Filer) {
  TMemDataSet::DefineProperties(Filer);
  // In an inherited form the ancestor's command is the reference for stored values; without such
  // an ancestor null is passed.
  auto* ancestor = dynamic_cast<TCustomDADataSet*>(Filer.Ancestor());
  FCommand->DefineStoredValues(Filer, ancestor != nullptr ? ancestor->FCommand.get() : nullptr);
  Filer.DefineProperty(
      u"Conditions", [this](rtl::TReader& Reader) { Reader.ReadCollection(FWhereConditions.get()); },
      [this](rtl::TWriter& Writer) { Writer.WriteCollection(FWhereConditions.get()); },
      FWhereConditions->Count() > 0);
}

void TCustomDADataSet::AssignTo(rtl::TPersistent* Dest) {
  TMemDataSet::AssignTo(Dest);
  auto* dest = dynamic_cast<TCustomDADataSet*>(Dest);
  if (dest == nullptr) return;
  dest->SetConnection(FConnection);
  dest->SetTransaction(FTransaction);
  dest->SetUpdateTransaction(FUpdateTransaction);
  // ParamCheck comes before the text, since it decides whether setting the text builds the
  // parameter list.
  dest->SetParamCheck(ParamCheck());
  dest->SQL().SetText(SQL().Text());
  for (int type = stQuery; type <= stRecCount; ++type)
    if (FUpdateSQL[type] != nullptr && dest->FUpdateSQL[type] != nullptr)
      dest->FUpdateSQL[type]->SetText(FUpdateSQL[type]->Text());
  dest->SetFilterSQL(FFilterSQL);
  dest->Macros().Assign(&Macros());
  // Parameters come after the text and the filter, since a new filter makes the target scan its
  // parameters again and could disturb values set earlier.
  dest->Params().Assign(&Params());
  dest->SetDebug(Debug());
  dest->SetFetchRows(FFetchRows);
  dest->SetUniDirectional(FUniDirectional);
  dest->SetAutoCommit(FAutoCommit);
  dest->SetRefreshOptions(FRefreshOptions);
  dest->SetUpdatingTable(FUpdatingTable);
  dest->SetKeyFields(FKeyFields);
  dest->SetLockMode(FLockMode);
  dest->SetDMLRefresh(FDMLRefresh);
  dest->Options().Assign(FOptions.get());
  dest->DataTypeMap().Assign(FDataTypeMap.get());
  if (FEncryption != nullptr && dest->FEncryption != nullptr) dest->FEncryption->Assign(FEncryption.get());
  dest->SmartFetch().Assign(FSmartFetchOptions.get());
  dest->Conditions().Assign(FWhereConditions.get());
  dest->FCommand->FStoredProcName = FCommand->FStoredProcName;
  dest->FCommand->FStoredProcIsQuery = FCommand->FStoredProcIsQuery;
}

}  // namespace velmora::dac
