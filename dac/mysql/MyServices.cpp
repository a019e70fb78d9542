// The MySQL dataset service and field type map.
#include "dac/mysql/MyServices.h"

#include "dac/access/DASQLMonitor.h"
#include "dac/access/DBAccessGeneratorService.h"

#include <cmath>

#include "dac/mysql/MyAccess.h"
#include "dac/mysql/MyCall.h"
#include "dac/access/DBAccessUpdater.h"
#include "dac/mysql/MyDataSetUpdater.h"
#include "dac/mysql/MyParser.h"
#include "dac/mysql/MySQLGenerator.h"
#include "dac/mysql/MySqlInfo.h"
#include "dac/mysql/MySqlRecordSet.h"
#include "platform/db/DB.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {

Word TCustomMyFieldTypeMap::GetDataType(db::TFieldType FieldType, Word SubDataType) const {
  const Word dataType = TDAFieldTypeMap::GetDataType(FieldType, SubDataType);
  // The sub type counts only when the base has already answered dtDateTime; with any other base
  // type, a dtTime sub type changes nothing.
  return dataType == dtDateTime && SubDataType == dtTime ? dtTime : dataType;
}

TCustomMyDataSetService::TCustomMyDataSetService(TCustomDADataSet* AOwner) : TDADataSetService(AOwner) { Init(); }

std::unique_ptr<TSQLGenerator> TCustomMyDataSetService::CreateSQLGenerator() {
  return SQLGeneratorClassOf<TCustomMySQLGenerator>(&SQLGeneratorServiceClassOf<TDASQLGeneratorService>);
}

void TCustomMyDataSetService::CreateUpdater() { SetDataSetUpdater(std::make_unique<TCustomMyDataSetUpdater>(this)); }

void TMyDataSetService::CreateUpdater() { SetDataSetUpdater(std::make_unique<TMyDataSetUpdater>(this)); }

TCustomMySQLGenerator& TCustomMyDataSetService::generator() const {
  // The unchecked cast relies on CreateSQLGenerator above, so a subclass that overrides it must
  // still return a TCustomMySQLGenerator or a descendant.
  return static_cast<TCustomMySQLGenerator&>(*SQLGenerator());
}

bool TCustomMyDataSetService::SetProp(Integer Prop, const rtl::Variant& Value) {
  switch (Prop) {
    // Kept in the generator and not in this service, so replacing the generator would lose this
    // value and the lock type.
    case prCheckRowVersion: generator().SetCheckRowVersion(Value.AsBoolean()); return true;
    case prLockType: generator().SetLockRecordType(static_cast<TLockRecordTypeI>(Value.AsInteger())); return true;
    case prAutoIncrementReadOnly: FAutoIncrementReadOnly = Value.AsBoolean(); return true;
    case prSaveBlobsAsHex: FSaveBlobsAsHex = Value.AsBoolean(); return true;
    default: return TDADataSetService::SetProp(Prop, Value);
  }
}

bool TCustomMyDataSetService::IsUpdatable() {
  // The answer depends on the columns of the record set, so the question makes sense only once one
  // exists.
  VELMORA_ASSERT(GetIRecordSet() != nullptr, u"FIRecordSet must be setted to this time");
  if (TDADataSetService::IsUpdatable()) return true;
  TCustomDADataSet& dataSet = *DADataSet();
  if (dataSet.ReadOnly() || dataSet.UniDirectional()) return false;
  if (IsAnyFieldCanBeModified()) return true;
  // Reached when no field can be modified: one non-empty statement of the three is enough, as the
  // user's own SQL then does the writing.
  return dataSet.SQLInsert().Count() > 0 || dataSet.SQLUpdate().Count() > 0 || dataSet.SQLDelete().Count() > 0;
}

namespace {

// The column type code of DECIMAL columns of servers from 5.0.3 on.
constexpr TMySqlFieldType kNewDecimal = 246;

void setIntegerRange(db::TField* Field, Int64 Min, Int64 Max) {
  auto* integer = dynamic_cast<db::TIntegerField*>(Field);
  // Stricter than setFloatRange, which skips a field of another class: here the caller has to know
  // that the column maps to an integer field.
  VELMORA_ASSERT(integer != nullptr, u"Assertion failure");
  integer->SetMinValue(Min);
  integer->SetMaxValue(Max);
}

void setFloatRange(db::TField* Field, Integer Precision, double Max) {
  auto* floatField = dynamic_cast<db::TFloatField*>(Field);
  if (floatField == nullptr) return;
  floatField->SetPrecision(Precision);
  floatField->SetMinValue(-Max);
  floatField->SetMaxValue(Max);
}

// The largest value of DECIMAL(Length, Scale) as text: Length - Scale nines, a point and
// Scale nines.
String decimalMaxText(Integer Length, Integer Scale) {
  // The lower bound of 1 keeps a zero or negative count from turning into a huge unsigned size;
  // the next line then replaces that nine with 0. DECIMAL(5,2) gives 999.99 and DECIMAL(2,2) gives
  // 0.99.
  String text(static_cast<std::size_t>(std::max(Length - Scale, 1)), u'9');
  if (Length - Scale <= 0) text = u"0";
  if (Scale > 0) text += u"." + String(static_cast<std::size_t>(Scale), u'9');
  return text;
}

}  // namespace

void TCustomMyDataSetService::SetNumberRange(db::TFieldDef& FieldDef) {
  db::TField* field = FDataSet->FindField(FieldDef.Name());
  auto* desc = dynamic_cast<TMySQLFieldDesc*>(FDataSet->GetFieldDesc(FieldDef.Name()));
  // Either lookup can fail, for a column without a field object or a descriptor of another class;
  // such a field keeps the range it has.
  if (field == nullptr || desc == nullptr) return;
  const bool isUnsigned = desc->FIsUnsigned;
  const Integer length = desc->Length();
  const Integer scale = desc->Scale();
  switch (desc->FMySQLType) {
    case FIELD_TYPE_DECIMAL:
    case kNewDecimal: {
      // For DECIMAL(5,2) this is 10^3 - 10^-2 = 999.99, the same limit that decimalMaxText spells
      // out as digits.
      const double maxValue = std::pow(10.0, length - scale) - std::pow(10.0, -scale);
      if (auto* floatField = dynamic_cast<db::TFloatField*>(field)) {
        floatField->SetMinValue(-maxValue);
        floatField->SetMaxValue(maxValue);
      } else if (auto* bcd = dynamic_cast<db::TBCDField*>(field)) {
        bcd->SetMinValue(rtl::Currency::FromDouble(-maxValue));
        bcd->SetMaxValue(rtl::Currency::FromDouble(maxValue));
      } else if (auto* fmtBcd = dynamic_cast<db::TFMTBCDField*>(field)) {
        // Taken from text because a double holds only about 15 to 17 significant digits, so the
        // limit of a longer DECIMAL would be rounded, perhaps up to a value outside the column.
        const String maxText = decimalMaxText(length, scale);
        fmtBcd->SetMinValue(u"-" + maxText);
        fmtBcd->SetMaxValue(maxText);
      } else {
        // A DECIMAL column bound to a field of any other class is a mapping error and is reported
        // by class name, not skipped.
        rtl::AssertFailed(field->ClassName(), __FILE__, __LINE__);
      }
      break;
    }
    case FIELD_TYPE_TINY: isUnsigned ? setIntegerRange(field, 0, 255) : setIntegerRange(field, -128, 127); break;
    case FIELD_TYPE_SHORT: isUnsigned ? setIntegerRange(field, 0, 65535) : setIntegerRange(field, -32768, 32767); break;
    case FIELD_TYPE_LONG:
    case FIELD_TYPE_LONGLONG:
      // Only a 32-bit field is checked; unsigned columns are not.
      if (field->DataType() != db::ftInteger) break;
      isUnsigned ? setIntegerRange(field, 0, 0) : setIntegerRange(field, -2147483647, 2147483647);
      break;
    case FIELD_TYPE_FLOAT: setFloatRange(field, length, 3.402823466e38); break;
    case FIELD_TYPE_DOUBLE: setFloatRange(field, length, 1.7976931348623157e308); break;
    case FIELD_TYPE_INT24:
      isUnsigned ? setIntegerRange(field, 0, 16777215) : setIntegerRange(field, -8388608, 8388607);
      break;
    case FIELD_TYPE_YEAR:
      VELMORA_ASSERT(length == 2 || length == 4, u"Assertion failure");
      setIntegerRange(field, 0, length == 2 ? 99 : 255);
      break;
    default: break;
  }
}

Integer TCustomMyDataSetService::GetRecCount() {
  TCustomDADataSet& dataSet = *DADataSet();
  if (dataSet.FetchAll() || !dataSet.Options().QueryRecCount()) return 0;
  TDAParams& params = dataSet.Params();
  if (params.Count() > 0 && params.Items(0)->ParamType() == db::ptResult) return 0;
  // A count statement set by the user wins; the generator is asked only when that text is blank.
  // If both are empty, the count is 0 and nothing is sent.
  String sql = rtl::Trim(dataSet.SQLRecCount().Text());
  if (sql.empty()) sql = SQLGenerator()->GenerateRecCountSQL(false);
  if (sql.empty()) return 0;

  auto& updater = static_cast<TDADataSetUpdater&>(*Updater());
  // The count runs on the updater's own query, so the dataset being opened keeps its statement and
  // cursor. The update query has to be set up before it is fetched on the next line.
  updater.SetUpdateQuery(stCustom);
  auto& query = static_cast<TCustomDADataSet&>(*updater.UpdateQuery());
  // Stored before FInRecCount goes up, because BreakExec follows this pointer as soon as that flag
  // is true.
  FRecCountQuery = &query;
  query.SQL().SetText(sql);
  query.Macros().Assign(&dataSet.Macros());
  TDAParams& countParams = query.Params();
  // Values go across by position, not by name, and stop at the shorter list. A user's SQLRecCount
  // must therefore list its parameters in the order of the main statement; parameters left over at
  // the end are ignored.
  for (Integer i = 0; i < countParams.Count() && i < params.Count(); ++i) countParams.Items(i)->Assign(params.Items(i));

  TDASQLMonitorClass monitor = UsedConnection()->SQLMonitorClass();
  // Read once, so that the before and after events come in pairs even if a monitor appears or goes
  // away during the count. Both events share messageID. When the query fails, the exception leaves
  // without an after event.
  const bool trace = monitor->HasMonitor();
  Cardinal messageID = 0;
  if (trace) monitor->SQLExecute(&dataSet, sql, &countParams, u"Get RecCount", messageID, true);
  // Executing and BreakExec look at this flag; it has to come down on the failure path too, or the
  // dataset would look busy for good.
  FInRecCount = true;
  Integer count = 0;
  try {
    query.Open();
    count = query.Fields().Fields(0)->AsInteger();
    query.Close();
  } catch (...) {
    query.Close();
    FInRecCount = false;
    throw;
  }
  FInRecCount = false;
  if (trace) monitor->SQLExecute(&dataSet, sql, &countParams, u"Get RecCount", messageID, false);
  return count;
}

void TCustomMyDataSetService::BreakExec() {
  // The flag is tested first because FRecCountQuery is null until the first count and is not reset
  // after one.
  if (FInRecCount) FRecCountQuery->GetIRecordSet()->GetCommand()->BreakExec();
}

bool TCustomMyDataSetService::OpenNext() {
  TCustomDADataSet& dataSet = *DADataSet();
  // Tested before Active, so a prepared dataset raises even when it is closed and a plain Open
  // would do.
  if (dataSet.Prepared()) db::DatabaseError(SOpenNextPrepared);
  if (!dataSet.Active()) {
    dataSet.Open();
    return true;
  }
  // Both ways out below, the rethrow and the normal return, call EndConnection once to balance
  // this.
  BeginConnection();
  TCRRecordSet* recordSet = GetIRecordSet();
  bool opened = false;
  try {
    // Raised inside the try block, so the handler still resets the property and ends the
    // connection use.
    if (dataSet.FetchAll()) db::DatabaseError(SOpenNextFetchAll);
    // Set before Close and UnPrepare so that the record set knows, while it is being closed, that
    // another result is wanted. It is reset on both exits, as a later ordinary Close must not see
    // it.
    recordSet->SetProp(prOpenNext, true);
    dataSet.Close();
    dataSet.UnPrepare();
    if (static_cast<TMySQLRecordSet*>(recordSet)->CheckNextResult()) {
      // The next result may have other columns; without this, Open could reuse the field
      // definitions of the previous one.
      dataSet.FieldDefs().SetUpdated(false);
      dataSet.Open();
      opened = true;
    }
  } catch (...) {
    recordSet->SetProp(prOpenNext, false);
    EndConnection();
    throw;
  }
  recordSet->SetProp(prOpenNext, false);
  EndConnection();
  // False leaves the dataset closed, so one more call takes the branch for inactive datasets and
  // opens the statement from its beginning.
  return opened;
}

namespace {

// The database as a quoted lower-case literal; 'mysql' when none is given.
String databaseLiteral(TMySQLConnection& Connection, const String& Database) {
  if (Database.empty()) return u"'mysql'";
  // Lower case because the callers compare with LOWER(...) of the catalog column; a mixed-case
  // name could otherwise miss its match. The fallback above is already quoted and skips this step.
  const String name = rtl::LowerCase(MySQLInfo().NormalizeName(Database, false, true));
  return Connection.EscapeAndQuoteWideStr(name, static_cast<Integer>(name.size()));
}

// Appends to List without clearing it, which is the caller's job. Query is left closed, with its
// former SQL text replaced.
void addFirstColumn(TCustomMyDataSet& Query, const String& SQL, rtl::TStrings& List) {
  Query.SQL().SetText(SQL);
  Query.Open();
  for (; !Query.Eof(); Query.Next()) List.Add(Query.Fields().Fields(0)->AsString());
  Query.Close();
}

}  // namespace

void TCustomMyDataSetService::GetStoredProcNames(TCustomMyConnection& Connection, TCustomMyDataSet& Query,
                                                 rtl::TStrings& List, const String& Database) {
  List.Clear();
  auto& provider = static_cast<TMySQLConnection&>(*Connection.GetIConnection());
  const Integer major = provider.ServerPrimaryVer();
  const Integer minor = provider.ServerMinorVer();
  const Integer release = provider.ServerReleaseVer();
  if (major <= 4) return;
  // For 5.0.0 the list covers the routines of all databases: the statement has no filter, and
  // Database is not used.
  if (major == 5 && minor == 0 && release == 0) {
    addFirstColumn(Query, u"SELECT name FROM mysql.proc ORDER BY name", List);
    return;
  }
  const String database = databaseLiteral(provider, Database);
  // 5.0.1 to 5.0.3 read mysql.proc with a database filter. 5.0.4 fails the release test and 5.1.2
  // the minor test, so both read information_schema.
  if (major == 5 && minor == 0 && release <= 3)
    addFirstColumn(Query, u"SELECT name FROM mysql.proc WHERE LOWER(db) = " + database + u" ORDER BY name", List);
  else
    addFirstColumn(Query,
                   u"SELECT ROUTINE_NAME FROM information_schema.routines WHERE LOWER(routine_schema) = " + database +
                       u" ORDER BY ROUTINE_NAME",
                   List);
}

void TCustomMyDataSetService::GetTriggerNames(TCustomMyConnection& Connection, TCustomMyDataSet& Query,
                                              bool AllTriggers, rtl::TStrings& List, const String& Database) {
  List.Clear();
  auto& provider = static_cast<TMySQLConnection&>(*Connection.GetIConnection());
  if (provider.ServerPrimaryVer() <= 4) return;
  const String filter =
      AllTriggers ? String() : u"WHERE LOWER(TRIGGER_SCHEMA) = " + databaseLiteral(provider, Database);
  Query.SQL().SetText(u"SELECT TRIGGER_SCHEMA, TRIGGER_NAME FROM information_schema.TRIGGERS " + filter +
                      u" ORDER BY TRIGGER_SCHEMA, TRIGGER_NAME ");
  Query.Open();
  for (; !Query.Eof(); Query.Next()) {
    const String schema = Query.FieldByName(u"TRIGGER_SCHEMA")->AsString();
    const String name = Query.FieldByName(u"TRIGGER_NAME")->AsString();
    // Names from several schemas can coincide, so the full list writes shop.trg where the list for
    // one database writes just trg.
    List.Add(AllTriggers && !schema.empty() ? schema + u"." + name : name);
  }
  Query.Close();
}

}  // namespace velmora::dac
