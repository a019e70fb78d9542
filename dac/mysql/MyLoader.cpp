/*
 * Collects the values of one row at a time in FRowValues, turns a finished row into SQL literals
 * in FRowBuffer and appends it to the batch in FBuffer. A row counts as finished when a value of
 * the next one arrives, so the last row waits for DoLoad. DoPrepare must run first, because it
 * builds the statement header each batch starts with and takes the table lock; Finish releases the
 * lock and resets. An FBuffer longer than FInsHeader is the sign that rows are waiting.
 */
#include "dac/mysql/MyLoader.h"

#include "dac/access/CRAccessSQLInfo.h"
#include "dac/mysql/MySqlClasses.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {

using rtl::Variant;

namespace {

// The table name as one backquoted identifier, whatever characters it holds.
String backquoted(const String& Name) {
  return u"`" + rtl::StringReplace(Name, u"`", u"``", rtl::rfReplaceAll) + u"`";
}

}  // namespace

TMySQLLoader::TMySQLLoader() = default;

void TMySQLLoader::SetConnection(TCRConnection* Value) {
  TCRLoader::SetConnection(Value);
  FMyConnection = static_cast<TMySQLConnection*>(Value);
}

void TMySQLLoader::FillColumn(TCRLoaderColumn& Column, const TFieldDesc& FieldDesc) {
  TCRLoader::FillColumn(Column, FieldDesc);
  if (Column.FDataType == dtBool) Column.FDataType = dtInt32;
}

bool TMySQLLoader::SetProp(TPropId Prop, const Variant& Value) {
  switch (Prop) {
    case prLock: FLock = Value.AsBoolean(); return true;
    case prDelayed: FDelayed = Value.AsBoolean(); return true;
    case prRowsPerQuery: FRowsPerQuery = Value.AsInteger(); return true;
    // Must be 0, 1 or 2, as DoPrepare uses it as the first index into its verb table. A change
    // after DoPrepare does not touch the header already built.
    case prDuplicateKeys: FDuplicateKeys = static_cast<_TMyDuplicateKeys>(Value.AsInteger()); return true;
    default: return TCRLoader::SetProp(Prop, Value);
  }
}

bool TMySQLLoader::GetProp(TPropId Prop, Variant& Value) {
  switch (Prop) {
    case prLock: Value = FLock; return true;
    case prDelayed: Value = FDelayed; return true;
    case prRowsPerQuery: Value = FRowsPerQuery; return true;
    case prDuplicateKeys: Value = static_cast<Integer>(FDuplicateKeys); return true;
    default: return TCRLoader::GetProp(Prop, Value);
  }
}

void TMySQLLoader::DoPrepare() {
  if (FColumns.Count() == 0) CreateColumns();
  const TSQLInfo& dialect = FMyConnection->SQLInfo();
  String columns;
  for (Integer i = 0; i < FColumns.Count(); ++i)
    columns += (i > 0 ? u", " : u"") + dialect.NormalizeName(FColumns.GetColumn(i)->FName, FQuoteNames);
  static const char16_t* const verbs[3][2] = {{u"INSERT INTO ", u"INSERT DELAYED INTO "},
                                              {u"INSERT IGNORE INTO ", u"INSERT DELAYED IGNORE INTO "},
                                              {u"REPLACE INTO ", u"REPLACE DELAYED INTO "}};
  // With _dkReplace and FDelayed the verb is verbs[2][1], so table t with columns a and b gives
  // REPLACE DELAYED INTO `t` (a, b) VALUES.
  const String header =
      String(verbs[FDuplicateKeys][FDelayed ? 1 : 0]) + backquoted(FTableName) + u" (" + columns + u") VALUES ";
  FInsHeader = rtl::StringToAnsi(header, FMyConnection->IsUtf8() ? rtl::CP_UTF8 : rtl::CP_ACP);
  FBuffer.SetLength(0);
  FBuffer.Append(FInsHeader);
  FRowValues.assign(static_cast<std::size_t>(FColumns.Count()), Variant());
  if (FLock) execute(u"LOCK TABLES " + backquoted(FTableName) + u" WRITE");
}

void TMySQLLoader::Reset() {
  FInsHeader.clear();
  FBuffer.SetLength(0);
  TCRLoader::Reset();
}

bool TMySQLLoader::IsPutColumnDataAllowed() const { return !FInsHeader.empty(); }

// With FLastRow at 0, Row 1 still belongs to the row being collected, Row 2 finishes it and Row 3
// raises. The finished row is written before the base call, so the new value cannot replace one of
// its values first.
void TMySQLLoader::PutColumnData(Integer Col, Integer Row, const Variant& Value) {
  if (FLastRow != -1 && Row > FLastRow + 1) {
    // Only the next row may start; the finished one is written before anything of it is sent.
    if (Row != FLastRow + 2) throw rtl::Exception(SInvalidRowNumber);
    writeRow();
    if (FRowsPerQuery <= 0) {
      // A full batch leaves before the new row joins it. A row too big for the limit on its own
      // still goes out, because a buffer holding just the header is not flushed.
      if (FBuffer.Length() + FRowBuffer.Length() + 10 > MyLoaderBatchSize &&
          FBuffer.Length() > static_cast<Integer>(FInsHeader.size()))
        flush();
      appendRow();
    } else {
      appendRow();
      // Row - 1 rows are finished here: with FRowsPerQuery 100, starting row 101 sends rows 1 to
      // 100.
      if ((Row - 1) % FRowsPerQuery == 0) flush();
    }
  }
  TCRLoader::PutColumnData(Col, Row, Value);
}

void TMySQLLoader::DoPutColumnData(Integer Col, Integer, const Variant& Value) {
  // A second value for the same column of a row replaces the first, whose reference is given up
  // before the slot is overwritten.
  Variant& slot = FRowValues[static_cast<std::size_t>(Col)];
  ReleaseObjectRef(slot);
  slot = Value;
  AddObjectRef(slot);
}

void TMySQLLoader::writeRow() {
  FRowBuffer.SetLength(0);
  for (std::size_t i = 0; i < FRowValues.size(); ++i) {
    if (i > 0) FRowBuffer.Append(AnsiString(", "));
    Variant& value = FRowValues[i];
    const bool isNull = rtl::VarIsEmpty(value) || rtl::VarIsNull(value);
    if (isNull)
      FRowBuffer.Append(AnsiString("NULL"));
    else
      FMyConnection->AppendValueToSQL(FRowBuffer, FColumns.GetColumn(static_cast<Integer>(i))->FDataType, value,
                                      false, FMyConnection->UseUnicode(), false);
    ReleaseObjectRef(value);
    // A column not put in the next row is NULL there rather than this row's value again.
    if (FUseBlankValues) value = rtl::Null();
  }
}

void TMySQLLoader::appendRow() {
  if (FBuffer.Length() > static_cast<Integer>(FInsHeader.size())) FBuffer.Append(AnsiString(", "));
  FBuffer.Append('(');
  FBuffer.Append(&FRowBuffer);
  FBuffer.Append(')');
  ++FLoadedRows;
}

void TMySQLLoader::flush() {
  if (FBuffer.Length() <= static_cast<Integer>(FInsHeader.size())) return;
  TMySQLAPI& api = *FMyConnection->MySQLAPI();
  Variant timeout;
  FMyConnection->GetProp(prConnectionTimeout, timeout);
  api.SetTimeout(FMyConnection->MySQL(), timeout.AsInteger());
  const AnsiString text = FBuffer.ToString();
  FMyConnection->Check(api.mysql_real_query(FMyConnection->MySQL(), text.data(), static_cast<uint32_t>(text.size())),
                       nullptr);
  // Every result of the batch is read, and the first failure among them is the one raised.
  for (;;) {
    // The client library accepts no further command until pending results are read.
    // mysql_next_result gives 0 for another result, -1 for none left and a positive code for an
    // error.
    if (PMYSQL_RES result = api.mysql_use_result(FMyConnection->MySQL())) api.mysql_free_result(result);
    const int next = api.mysql_next_result(FMyConnection->MySQL());
    if (next > 0) FMyConnection->Check(next, nullptr);
    if (next != 0) break;
  }
  FBuffer.SetLength(0);
  FBuffer.Append(FInsHeader);
}

void TMySQLLoader::DoLoad() {
  // With FLastRow 2 and FLoadedRows 2 the third row is still pending and is added here; appendRow
  // then raises FLoadedRows to 3.
  if (FLastRow >= FLoadedRows) {
    writeRow();
    appendRow();
  }
  flush();
}

void TMySQLLoader::Finish() {
  // FLock must keep its value from DoPrepare to here, or lock and unlock no longer pair up.
  if (FLock) execute(u"UNLOCK TABLES");
  Reset();
}

void TMySQLLoader::execute(const String& SQL) { FMyConnection->ExecuteDirect(SQL); }

}  // namespace velmora::dac
