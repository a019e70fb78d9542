/*
 * Answers metadata requests by two routes. Tables, columns, routines and constraints are
 * information_schema queries whose open record set is itself the result. Indexes, databases and
 * routine parameters are copied row by row into the in-memory FMemData, because their source has
 * other columns than the caller expects. Both routes share the one FRecordSet, and each query
 * closes what it held before, so a result handed out earlier must be read before the next request.
 * The returned pointers stay owned by this object.
 */
#include "dac/mysql/MySqlMetaData.h"

#include "dac/access/CRAccessSQLInfo.h"
#include "dac/mysql/MySqlClasses.h"
#include "dac/mysql/MySqlCommand.h"
#include "dac/mysql/MySqlRecordSet.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {

using rtl::Variant;

namespace {

// Joins conditions with AND only; the WHERE keyword is added later by query(), so an empty string
// still means "no filter". A condition containing OR would have to bring its own parentheses.
void appendCondition(String& Where, const String& Condition) {
  if (!Where.empty()) Where += u" AND ";
  Where += Condition;
}

// Trimming makes a restriction of blanks count as not set, which the emptiness tests of the
// callers depend on.
String restriction(rtl::TStrings& Restrictions, const String& Name) { return rtl::Trim(Restrictions.Values(Name)); }

}  // namespace

TMySQLMetaData::TMySQLMetaData() { Init(); }

std::unique_ptr<TCRRecordSet> TMySQLMetaData::CreateRecordSet() {
  auto recordSet = std::make_unique<TMySQLRecordSet>();
  recordSet->SetTrimFixedChar(true);
  return recordSet;
}

// The cast is unchecked and the pointer is dereferenced at once: FRecordSet must already have a
// TMySQLConnection when a request is made.
TMySQLConnection& TMySQLMetaData::connection() const {
  return *static_cast<TMySQLConnection*>(FRecordSet->GetConnection());
}

// Builds the inside of an IN (...) list. With BaseTables the items TABLE and VIEW give 'BASE
// TABLE', 'VIEW', since information_schema calls ordinary tables BASE TABLE; without it the items
// keep their wording. Empty items are dropped, and a list with nothing left returns empty so that
// the caller leaves the condition out: IN () is a syntax error in MySQL.
String TMySQLMetaData::typeList(const String& Text, bool BaseTables) {
  rtl::TStringList items;
  ParseRestrictionList(Text, items);
  String list;
  for (Integer i = 0; i < items.Count(); ++i) {
    const String item = items.Strings(i);
    if (item.empty()) continue;
    if (!list.empty()) list += u", ";
    list += u"'" + (BaseTables && item == u"TABLE" ? String(u"BASE TABLE") : item) + u"'";
  }
  return list;
}

String TMySQLMetaData::requiredRestriction(rtl::TStrings& Restrictions, const String& Name) const {
  const String value = restriction(Restrictions, Name);
  if (value.empty()) throw rtl::Exception(rtl::Format(SRestrictionMustBeSet, {Name}));
  return value;
}

// Gives the schema name written into the result rows. An unset restriction falls back to the
// connection's Database(), so rows name a schema even when the caller gave none.
String TMySQLMetaData::schemaOf(rtl::TStrings& Restrictions, const String& Name) const {
  const String schema = restriction(Restrictions, Name);
  if (schema.empty()) return connection().Database();
  return FRecordSet->GetCommand()->SQLInfo().NormalizeName(schema, false, true);
}

// Template must hold exactly one %s, where the whole WHERE clause or nothing goes; any other
// percent sign in it would be read by Format as a specifier. Where is passed as an argument, so
// percent signs inside a condition are left alone.
TData* TMySQLMetaData::query(const String& Template, const String& Where) {
  // The record set may still be open from the previous request, so it is closed before its SQL is
  // replaced.
  FRecordSet->Close();
  FRecordSet->SetSQL(rtl::Format(Template, {Where.empty() ? String() : u"WHERE " + Where}));
  FRecordSet->Open();
  return FRecordSet.get();
}

// The fields of FMemData must be created before this call, which is why the callers run their
// Create...Fields method first. The record buffer is allocated before AddRows because the
// callbacks build each row in it, and the final rewind lets the reader start at the first row.
TData* TMySQLMetaData::fill(const std::function<void()>& AddRows) {
  FMemData->Open();
  FMemDataHelper->AllocBuffer();
  AddRows();
  FMemData->SetToBegin();
  return FMemData.get();
}

// The source query is opened before FMemData, so a statement the server rejects raises before any
// target is opened. Copy runs once for each source row and decides itself whether to append one.
TData* TMySQLMetaData::reshape(const String& SQL, const std::function<void()>& Copy) {
  FRecordSet->Close();
  FRecordSet->SetSQL(SQL);
  FRecordSet->Open();
  return fill([&] {
    FRecordSetHelper->AllocBuffer();
    while (FRecordSetHelper->NextRecord()) Copy();
    FRecordSet->Close();
  });
}

// SCOPE=LOCAL, in any letter case, wins over a named schema and lets the server compare with its
// current database. Column and SchemaRestriction are separate because they can differ: routines
// filter ROUTINE_SCHEMA by the restriction PROCEDURE_SCHEMA.
void TMySQLMetaData::scopeCondition(String& Where, rtl::TStrings& Restrictions, const String& Column,
                                    const String& SchemaRestriction) {
  if (rtl::UpperCase(restriction(Restrictions, u"SCOPE")) == u"LOCAL")
    appendCondition(Where, Column + u" = DATABASE()");
  else
    AddWhere(Where, Column, false, restriction(Restrictions, SchemaRestriction));
}

TData* TMySQLMetaData::GetTables(rtl::TStrings& Restrictions) {
  String where;
  scopeCondition(where, Restrictions, u"TABLE_SCHEMA", u"TABLE_SCHEMA");
  AddWhere(where, u"TABLE_NAME", false, restriction(Restrictions, u"TABLE_NAME"));
  const String types = typeList(restriction(Restrictions, u"TABLE_TYPE"), true);
  if (!types.empty()) appendCondition(where, u"TABLE_TYPE IN (" + types + u")");
  // The empty cast keeps a TABLE_CATALOG column in the result without a value. COLLATE applies to
  // TABLE_NAME alone, not to the schema before it.
  return query(u"SELECT cast('' as char(1)) TABLE_CATALOG, TABLE_SCHEMA, TABLE_NAME, TABLE_TYPE FROM "
               u"information_schema.TABLES %s ORDER BY TABLE_SCHEMA, TABLE_NAME COLLATE utf8_unicode_ci ",
               where);
}

TData* TMySQLMetaData::GetColumns(rtl::TStrings& Restrictions) {
  String where;
  scopeCondition(where, Restrictions, u"TABLE_SCHEMA", u"TABLE_SCHEMA");
  AddWhere(where, u"TABLE_NAME", false, restriction(Restrictions, u"TABLE_NAME"));
  AddWhere(where, u"COLUMN_NAME", false, restriction(Restrictions, u"COLUMN_NAME"));
  // Servers 5.6 and later 5.x give the fraction digits of temporal columns a column of their own.
  const bool datetimePrecision = connection().ServerPrimaryVer() == 5 && connection().ServerMinorVer() > 5;
  // Both variants must yield the same column names in the same order. With the IF, a datetime(3)
  // column reports precision 3, while a decimal(10,2) has no DATETIME_PRECISION and reports its
  // numeric 10.
  return query(String(u"SELECT cast('' as char(1)) TABLE_CATALOG, TABLE_SCHEMA, TABLE_NAME, COLUMN_NAME, "
                      u"ORDINAL_POSITION POSITION, DATA_TYPE, CHARACTER_MAXIMUM_LENGTH DATA_LENGTH, ") +
                   (datetimePrecision ? u"IF(DATETIME_PRECISION IS NULL, NUMERIC_PRECISION, DATETIME_PRECISION) "
                                        u"DATA_PRECISION, "
                                      : u"NUMERIC_PRECISION DATA_PRECISION, ") +
                   u"NUMERIC_SCALE DATA_SCALE, (case IS_NULLABLE when 'YES' then 1 else 0 end) NULLABLE, "
                   u"COLUMN_DEFAULT DEFAULT_VALUE FROM information_schema.COLUMNS %s ORDER BY TABLE_SCHEMA, "
                   u"TABLE_NAME, ORDINAL_POSITION ",
               where);
}

TData* TMySQLMetaData::GetProcedures(rtl::TStrings& Restrictions) {
  String where;
  scopeCondition(where, Restrictions, u"ROUTINE_SCHEMA", u"PROCEDURE_SCHEMA");
  AddWhere(where, u"ROUTINE_NAME", false, restriction(Restrictions, u"PROCEDURE_NAME"));
  const String types = typeList(restriction(Restrictions, u"PROCEDURE_TYPE"), false);
  if (!types.empty()) appendCondition(where, u"ROUTINE_TYPE IN (" + types + u")");
  return query(u"SELECT cast('' as char(1)) PROCEDURE_CATALOG, ROUTINE_SCHEMA PROCEDURE_SCHEMA, ROUTINE_NAME "
               u"PROCEDURE_NAME, ROUTINE_TYPE PROCEDURE_TYPE FROM information_schema.ROUTINES %s ORDER BY "
               u"ROUTINE_SCHEMA, ROUTINE_NAME ",
               where);
}

// The routine's declaration as the provider command reads and parses it for a call: a
// function's result first, at position 0 and without a name; a procedure's parameters from 1.
TData* TMySQLMetaData::GetProcedureParameters(rtl::TStrings& Restrictions) {
  // The parsing methods belong to TMySQLCommand, so the record set's command must be of that type.
  // The bare names are kept for the rows, and only the lookup gets them quoted.
  auto& command = static_cast<TMySQLCommand&>(*FRecordSet->GetCommand());
  const TSQLInfo& dialect = command.SQLInfo();
  const String routine = dialect.NormalizeName(requiredRestriction(Restrictions, u"PROCEDURE_NAME"), false, true);
  const String schema = schemaOf(Restrictions, u"PROCEDURE_SCHEMA");
  bool isFunction = false;
  String parameterList;
  String returns;
  command.GetSPParams(dialect.Quote(schema) + u"." + dialect.Quote(routine), isFunction, parameterList, returns);
  TParamInfos entries;
  // The result has to be parsed before the parameters: the position written below relies on it
  // being entry 0.
  if (isFunction) command.ParseSPParams(returns, true, nullptr, entries);
  command.ParseSPParams(parameterList, false, nullptr, entries);
  CreateProcedureParametersFields();
  return fill([&] {
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const TParamInfo& entry = entries[i];
      FMemDataHelper->InitRecord();
      FMemDataHelper->SetFieldValue(2, schema);
      FMemDataHelper->SetFieldValue(3, routine);
      if (!entry.Name.empty()) FMemDataHelper->SetFieldValue(4, entry.Name);
      // A function with two parameters numbers its entries 0, 1, 2; a procedure with two numbers
      // them 1, 2.
      FMemDataHelper->SetFieldValue(5, static_cast<Integer>(isFunction ? i : i + 1));
      // Every direction other than input and input/output is reported as OUT.
      FMemDataHelper->SetFieldValue(6, entry.Direction == pdInput          ? String(u"IN")
                                       : entry.Direction == pdInputOutput ? String(u"IN/OUT")
                                                                          : String(u"OUT"));
      FMemDataHelper->SetFieldValue(7, entry.ParamType);
      // A negative size means none is known, and the field stays as InitRecord left it.
      if (entry.Size >= 0) FMemDataHelper->SetFieldValue(8, entry.Size);
      FMemDataHelper->AppendRecord();
    }
  });
}

// Table orders in schema shop gives SHOW INDEX FROM orders FROM shop; without a schema the server
// looks in its current database. A missing table name raises here, before the callers create any
// fields.
String TMySQLMetaData::showIndex(rtl::TStrings& Restrictions) {
  const TSQLInfo& dialect = FRecordSet->GetCommand()->SQLInfo();
  const String table = requiredRestriction(Restrictions, u"TABLE_NAME");
  const String schema = restriction(Restrictions, u"TABLE_SCHEMA");
  return u"SHOW INDEX FROM " + dialect.NormalizeName(table) +
         (schema.empty() ? String() : u" FROM " + dialect.NormalizeName(schema));
}

// SHOW INDEX columns: 1 Table, 2 Non_unique, 3 Key_name, 4 Seq_in_index, 5 Column_name, 6 Collation.
TData* TMySQLMetaData::GetIndexes(rtl::TStrings& Restrictions) {
  const String sql = showIndex(Restrictions);
  const String schema = schemaOf(Restrictions, u"TABLE_SCHEMA");
  CreateIndexesFields();
  // SHOW INDEX returns a row for each column of an index, and this pair reduces them to one row
  // per index. PRIMARY, PRIMARY, idx_a becomes PRIMARY, idx_a; only neighbouring rows are
  // compared, so the rows of an index must arrive together. The callback holds both by reference,
  // which works because reshape runs it before returning.
  String lastKey;
  bool first = true;
  return reshape(sql, [&] {
    const String key = FRecordSetHelper->GetFieldValue(3).AsString();
    if (!first && key == lastKey) return;
    first = false;
    lastKey = key;
    FMemDataHelper->InitRecord();
    FMemDataHelper->SetFieldValue(2, schema);
    FMemDataHelper->SetFieldValue(3, FRecordSetHelper->GetFieldValue(1));
    FMemDataHelper->SetFieldValue(5, schema);
    FMemDataHelper->SetFieldValue(6, key);
    // Non_unique is inverted into a uniqueness flag: 0 becomes 1, anything else 0.
    FMemDataHelper->SetFieldValue(7, FRecordSetHelper->GetFieldValue(2).AsInteger() == 0 ? 1 : 0);
    FMemDataHelper->AppendRecord();
  });
}

// Keeps every SHOW INDEX row, since here each index column is a row of its own.
TData* TMySQLMetaData::GetIndexColumns(rtl::TStrings& Restrictions) {
  const String sql = showIndex(Restrictions);
  const String schema = schemaOf(Restrictions, u"TABLE_SCHEMA");
  CreateIndexColumnsFields();
  return reshape(sql, [&] {
    FMemDataHelper->InitRecord();
    FMemDataHelper->SetFieldValue(2, schema);
    FMemDataHelper->SetFieldValue(3, FRecordSetHelper->GetFieldValue(1));
    FMemDataHelper->SetFieldValue(5, schema);
    FMemDataHelper->SetFieldValue(6, FRecordSetHelper->GetFieldValue(3));
    // Name and position swap places: source column 5 goes to field 7 and source column 4 to field
    // 8.
    FMemDataHelper->SetFieldValue(7, FRecordSetHelper->GetFieldValue(5));
    FMemDataHelper->SetFieldValue(8, FRecordSetHelper->GetFieldValue(4));
    // Collation is NULL for an index column that is not sorted, and gives an empty order; values
    // other than A and D pass through unchanged.
    const Variant collation = FRecordSetHelper->GetFieldValue(6);
    const String order = rtl::VarIsNull(collation) ? String() : collation.AsString();
    FMemDataHelper->SetFieldValue(9, order == u"A" ? String(u"ASC") : order == u"D" ? String(u"DESC") : order);
    FMemDataHelper->AppendRecord();
  });
}

// Constraints and their columns honour SCOPE too: a table of the same name in another database
// must not lend its keys to the current one.
TData* TMySQLMetaData::GetConstraints(rtl::TStrings& Restrictions) {
  String where;
  scopeCondition(where, Restrictions, u"TABLE_SCHEMA", u"TABLE_SCHEMA");
  AddWhere(where, u"TABLE_NAME", false, restriction(Restrictions, u"TABLE_NAME"));
  AddWhere(where, u"CONSTRAINT_NAME", false, restriction(Restrictions, u"CONSTRAINT_NAME"));
  const String types = typeList(restriction(Restrictions, u"CONSTRAINT_TYPE"), false);
  if (!types.empty()) appendCondition(where, u"CONSTRAINT_TYPE IN (" + types + u")");
  // The three INDEX_ columns are always empty; they only keep the shape of the result.
  return query(u"SELECT cast('' as char(1)) TABLE_CATALOG, TABLE_SCHEMA, TABLE_NAME, CONSTRAINT_NAME, "
               u"CONSTRAINT_TYPE, cast('' as char(1)) INDEX_CATALOG, cast('' as char(1)) INDEX_OWNER, "
               u"cast('' as char(1)) INDEX_NAME FROM information_schema.table_constraints %s ORDER BY TABLE_SCHEMA, "
               u"TABLE_NAME, CONSTRAINT_NAME",
               where);
}

TData* TMySQLMetaData::GetConstraintColumns(rtl::TStrings& Restrictions) {
  String where;
  scopeCondition(where, Restrictions, u"TABLE_SCHEMA", u"TABLE_SCHEMA");
  AddWhere(where, u"TABLE_NAME", false, restriction(Restrictions, u"TABLE_NAME"));
  AddWhere(where, u"CONSTRAINT_NAME", false, restriction(Restrictions, u"CONSTRAINT_NAME"));
  AddWhere(where, u"COLUMN_NAME", false, restriction(Restrictions, u"COLUMN_NAME"));
  // The columns of one key in key order, as a key-field list needs them.
  return query(u"SELECT cast('' as char(1)) TABLE_CATALOG, TABLE_SCHEMA, TABLE_NAME, CONSTRAINT_NAME, COLUMN_NAME, "
               u"ORDINAL_POSITION AS COLUMN_POSITION FROM information_schema.KEY_COLUMN_USAGE %s ORDER BY "
               u"TABLE_SCHEMA, TABLE_NAME, CONSTRAINT_NAME, ORDINAL_POSITION",
               where);
}

// Restrictions are ignored; the list holds the databases the server shows to the connected user.
TData* TMySQLMetaData::GetDatabases(rtl::TStrings&) {
  CreateDatabasesFields();
  return reshape(u"SHOW DATABASES", [&] {
    FMemDataHelper->InitRecord();
    FMemDataHelper->SetFieldValue(1, FRecordSetHelper->GetFieldValue(1));
    FMemDataHelper->AppendRecord();
  });
}

}  // namespace velmora::dac
