// Metadata and bulk loading of the SQLite test provider.
#include "tests/dac/access/sqlite/SqliteMetaData.h"

#include "tests/dac/access/sqlite/SqliteProvider.h"

namespace velmora::dac::testing {

namespace {

// Every table and view of sqlite_master m but SQLite's own.
constexpr const char16_t* userTables = u"m.type IN ('table', 'view') AND m.name NOT LIKE 'sqlite\\_%' ESCAPE '\\'";

}  // namespace

std::unique_ptr<TCRRecordSet> TSqliteMetaData::CreateRecordSet() { return std::make_unique<TSqliteRecordSet>(); }

// Shared tail of the metadata queries. The caller first declares the result columns with a
// Create...Fields method, then passes a query returning its columns in that same order. The
// returned data stays owned by FMemData.
TData* TSqliteMetaData::answer(const String& Query, rtl::TStrings& Restrictions,
                               const std::vector<const char16_t*>& Filters, const String& OrderBy) {
  String where;
  for (const char16_t* name : Filters) AddWhere(where, name, false, Restrictions.Values(name));
  // Wrapping the query lets the filters and the order name its aliases, and makes them apply to
  // both halves of a UNION ALL. Without conditions the WHERE is left out.
  FRecordSet->SetSQL(u"SELECT * FROM (" + Query + u")" + (where.empty() ? String() : u" WHERE " + where) +
                     u" ORDER BY " + OrderBy);
  FRecordSet->Open();
  FMemData->Open();
  FMemDataHelper->AllocBuffer();
  FRecordSetHelper->AllocBuffer();
  std::vector<Integer> columns;
  // The copy goes by position, 1 to the number of declared fields, so names need not match. With
  // four fields the list is 1, 2, 3, 4, and a further query column can serve sorting alone.
  for (Integer i = 1; i <= FMemData->Fields().Count(); ++i) columns.push_back(i);
  while (FRecordSetHelper->NextRecord()) {
    FMemDataHelper->InitRecord();
    CopyRecord(columns, columns);
    FMemDataHelper->AppendRecord();
  }
  FRecordSet->Close();
  // The rows were appended, so the position goes back to the start for the caller to read from the
  // first one.
  FMemData->SetToBegin();
  return FMemData.get();
}

TData* TSqliteMetaData::GetTables(rtl::TStrings& Restrictions) {
  CreateTablesFields();
  // The type is translated before the filter applies, so a TABLE_TYPE restriction is compared with
  // 'TABLE' or 'VIEW', not with SQLite's lower-case words.
  return answer(String(u"SELECT '' AS TABLE_CATALOG, '' AS TABLE_SCHEMA, m.name AS TABLE_NAME, "
                       u"CASE m.type WHEN 'table' THEN 'TABLE' ELSE 'VIEW' END AS TABLE_TYPE FROM sqlite_master m WHERE ") +
                    userTables,
                Restrictions, {u"TABLE_NAME", u"TABLE_TYPE"}, u"TABLE_NAME");
}

TData* TSqliteMetaData::GetColumns(rtl::TStrings& Restrictions) {
  CreateColumnsFields();
  // SQLite numbers columns from 0, so cid 0 becomes position 1. The notnull flag is turned round
  // into nullable: 1 - 1 gives 0 for a NOT NULL column. The bare NULLs hold the places of declared
  // columns that get no value.
  return answer(String(u"SELECT '' AS TABLE_CATALOG, '' AS TABLE_SCHEMA, m.name AS TABLE_NAME, p.name AS "
                       u"COLUMN_NAME, p.cid + 1 AS POSITION, p.type AS DATA_TYPE, NULL, NULL, NULL, 1 - p.\"notnull\", "
                       u"p.dflt_value FROM sqlite_master m JOIN pragma_table_info(m.name) p WHERE ") +
                    userTables,
                Restrictions, {u"TABLE_NAME", u"COLUMN_NAME"}, u"TABLE_NAME, POSITION");
}

TData* TSqliteMetaData::GetConstraints(rtl::TStrings& Restrictions) {
  CreateConstraintsFields();
  // EXISTS gives a composite key one row instead of one per column. In the second half, origin 'u'
  // selects the indexes behind UNIQUE constraints and leaves out those made by CREATE INDEX or for
  // the primary key.
  return answer(String(u"SELECT '' AS TABLE_CATALOG, '' AS TABLE_SCHEMA, m.name AS TABLE_NAME, 'pk_' || m.name AS "
                       u"CONSTRAINT_NAME, 'PRIMARY KEY' AS CONSTRAINT_TYPE, '', '', '' FROM sqlite_master m WHERE ") +
                    userTables +
                    u" AND EXISTS (SELECT 1 FROM pragma_table_info(m.name) WHERE pk > 0) "
                    u"UNION ALL SELECT '', '', m.name, i.name, 'UNIQUE', '', '', i.name "
                    u"FROM sqlite_master m JOIN pragma_index_list(m.name) i WHERE m.type = 'table' AND i.origin = 'u'",
                Restrictions, {u"TABLE_NAME", u"CONSTRAINT_NAME", u"CONSTRAINT_TYPE"}, u"TABLE_NAME, CONSTRAINT_NAME");
}

TData* TSqliteMetaData::GetConstraintColumns(rtl::TStrings& Restrictions) {
  CreateConstraintColumnsFields();
  return answer(String(u"SELECT '' AS TABLE_CATALOG, '' AS TABLE_SCHEMA, m.name AS TABLE_NAME, 'pk_' || m.name AS "
                       u"CONSTRAINT_NAME, p.name AS COLUMN_NAME, p.pk AS COLUMN_POSITION "
                       u"FROM sqlite_master m JOIN pragma_table_info(m.name) p WHERE ") +
                    userTables +
                    u" AND p.pk > 0 "
                    u"UNION ALL SELECT '', '', m.name, i.name, c.name, c.seqno + 1 FROM sqlite_master m "
                    u"JOIN pragma_index_list(m.name) i JOIN pragma_index_info(i.name) c "
                    u"WHERE m.type = 'table' AND i.origin = 'u'",
                Restrictions, {u"TABLE_NAME", u"CONSTRAINT_NAME", u"COLUMN_NAME"},
                u"TABLE_NAME, CONSTRAINT_NAME, COLUMN_POSITION");
}

TData* TSqliteMetaData::GetIndexColumns(rtl::TStrings& Restrictions) {
  CreateIndexColumnsFields();
  // UNIQUE is not a result column, so it cannot go through Filters. It narrows only the second
  // half of the query, as a primary key is unique anyway.
  const String uniqueOnly = Restrictions.Values(u"UNIQUE") == u"1" ? u" AND i.\"unique\" = 1" : u"";
  return answer(String(u"SELECT '' AS TABLE_CATALOG, '' AS TABLE_SCHEMA, m.name AS TABLE_NAME, '' AS INDEX_CATALOG, "
                       u"'' AS INDEX_SCHEMA, 'pk_' || m.name AS INDEX_NAME, p.name AS COLUMN_NAME, p.pk AS "
                       u"COLUMN_POSITION, 'ASC' AS SORT_ORDER, 0 AS ord "
                       u"FROM sqlite_master m JOIN pragma_table_info(m.name) p WHERE ") +
                    userTables +
                    u" AND p.pk > 0 UNION ALL SELECT '', '', m.name, '', '', i.name, c.name, c.seqno + 1, "
                    u"CASE c.\"desc\" WHEN 1 THEN 'DESC' ELSE 'ASC' END, 1 FROM sqlite_master m "
                    u"JOIN pragma_index_list(m.name) i JOIN pragma_index_xinfo(i.name) c "
                    u"WHERE m.type = 'table' AND i.origin <> 'pk' AND c.key = 1" +
                    uniqueOnly,
                Restrictions, {u"TABLE_NAME", u"INDEX_NAME"}, u"TABLE_NAME, ord, INDEX_NAME, COLUMN_POSITION");
}

TData* TSqliteMetaData::GetDatabases(rtl::TStrings& Restrictions) {
  CreateDatabasesFields();
  // No filters are named, so restrictions have no effect here.
  return answer(u"SELECT name AS DATABASE_NAME, seq FROM pragma_database_list", Restrictions, {}, u"seq");
}

// ---- TSqliteLoader ----

void TSqliteLoader::Load() {
  Prepare();
  // Opens the window in which IsPutColumnDataAllowed answers true; it spans just the handler.
  inPutData_ = true;
  try {
    if (OnPutData) OnPutData(this);
  } catch (...) {
    // Without this a handler that throws would leave the loader accepting values outside
    // OnPutData.
    inPutData_ = false;
    throw;
  }
  inPutData_ = false;
  DoLoad();
  Finish();
}

void TSqliteLoader::DoPrepare() {
  // Columns the caller has set up are kept; only an empty list is filled. Clearing rows_ drops
  // what an earlier failed load left behind.
  if (FColumns.Count() == 0) CreateColumns();
  rows_.clear();
}

void TSqliteLoader::DoPutColumnData(Integer Col, Integer Row, const rtl::Variant& Value) {
  // Row counts from 1 over the whole load: with 10 rows already loaded, row 11 goes to index 0.
  // Row must be above FLoadedRows, since the index is unsigned.
  const auto index = static_cast<std::size_t>(Row - 1 - FLoadedRows);
  // Rows skipped over are created too, with empty values that are bound as NULL.
  if (rows_.size() <= index) rows_.resize(index + 1, std::vector<rtl::Variant>(static_cast<std::size_t>(FColumns.Count())));
  rows_[index][static_cast<std::size_t>(Col)] = Value;
}

void TSqliteLoader::DoLoad() {
  const TSQLInfo& dialect = FConnection->SQLInfo();
  String names;
  String values;
  for (Integer i = 0; i < FColumns.Count(); ++i) {
    // Names and placeholders grow in step; two columns a and b give "(a, b) VALUES (:p0, :p1)".
    // Numbered placeholders keep column names out of the parameter syntax.
    names += (i > 0 ? u", " : u"") + dialect.NormalizeName(FColumns.GetColumn(i)->FName, FQuoteNames);
    values += (i > 0 ? u", :p" : u":p") + rtl::IntToStr(i);
  }
  // The command is borrowed from the connection, so both the normal and the failing path must give
  // it back.
  std::unique_ptr<TCRCommand> command = FConnection->GetCommand();
  command->SetSQL(u"INSERT INTO " + dialect.NormalizeName(FTableName, FQuoteNames) + u" (" + names + u") VALUES (" +
                  values + u")");
  // Rows past the current one were discarded.
  const auto pending = static_cast<std::size_t>(FLastRow + 1 - FLoadedRows);
  try {
    // Two limits apply: rows beyond the current one are left out, and so are trailing rows that
    // never received a value.
    for (std::size_t row = 0; row < pending && row < rows_.size(); ++row) {
      for (Integer i = 0; i < FColumns.Count(); ++i)
        command->Params()[i]->SetValue(rows_[row][static_cast<std::size_t>(i)]);
      command->Execute();
      // Counted after each insert, so after a failure FLoadedRows tells how many rows went in.
      ++FLoadedRows;
    }
  } catch (...) {
    FConnection->ReleaseCommand(command);
    throw;
  }
  FConnection->ReleaseCommand(command);
  rows_.clear();
}

}  // namespace velmora::dac::testing
