// Stored-routine calls of the MySQL provider command: the routine's declaration read from the
// server, its parameter list parsed, and the CALL (or SELECT) with its SET and output SELECT.
#include <algorithm>
#include <map>
#include <optional>
#include <vector>

#include "dac/access/CRAccessLexems.h"
#include "dac/core/MemData.h"
#include "dac/mysql/MyParser.h"
#include "dac/mysql/MySqlClasses.h"
#include "dac/mysql/MySqlCommand.h"
#include "dac/mysql/MySqlInfo.h"
#include "dac/mysql/MySqlValueReaders.h"
#include "platform/db/DB.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {

namespace {

constexpr int ER_SP_DOES_NOT_EXIST = 1305;

// The first row of a statement the command runs for itself, as texts (a NULL gives an empty
// text); False when there is no row. Errors raise as EMyError.
bool firstRow(TMySQLConnection& Connection, rtl::TObject* Component, const String& SQL, std::vector<String>& Values) {
  // Values is written once a row arrives. Without a row it keeps what the caller passed in, so a
  // caller that ignores the return value has to start with an empty vector.
  TMySQLAPI* api = Connection.MySQLAPI();
  const rtl::Cardinal codePage = Connection.IsUtf8() ? rtl::CP_UTF8 : rtl::CP_ACP;
  const AnsiString text = rtl::StringToAnsi(SQL, codePage);
  Connection.Check(api->mysql_real_query(Connection.MySQL(), text.data(), static_cast<uint32_t>(text.size())),
                   Component);
  // The rows are streamed instead of stored on the client, and MySQL expects them all to be
  // fetched before the next command. The loop therefore keeps fetching after the first row and
  // skips the rest.
  const PMYSQL_RES result = api->mysql_use_result(Connection.MySQL());
  Connection.Check(result, Component);
  const uint32_t columns = api->mysql_num_fields(result);
  bool found = false;
  for (PMYSQL_ROW row; (row = api->mysql_fetch_row(result)) != nullptr;) {
    if (found) continue;
    found = true;
    Values.assign(columns, String());
    for (uint32_t column = 0; column < columns; ++column)
      if (!api->_mysql_fetch_value_is_null(row, column))
        Values[column] = rtl::AnsiToString(api->_mysql_fetch_value_str(row, column), codePage);
  }
  api->mysql_free_result(result);
  // A null row means either the end of the rows or a failure while reading them; this check tells
  // the two apart.
  Connection.Check(Component);
  return found;
}

struct TypeEntry {
  Word dataType;
  bool isUnsigned;
};

// Keys are upper case, so a type word has to be upper-cased before the lookup. The table is built
// on the first call and shared afterwards. YEAR is the one entry that is unsigned without the word
// UNSIGNED.
const std::map<String, TypeEntry>& routineTypes() {
  static const std::map<String, TypeEntry> table = {
      {u"BIT", {dtBool, false}},         {u"TINYINT", {dtInt8, false}},      {u"SMALLINT", {dtInt16, false}},
      {u"MEDIUMINT", {dtInt32, false}},  {u"INT", {dtInt32, false}},         {u"INTEGER", {dtInt32, false}},
      {u"BIGINT", {dtInt64, false}},     {u"DOUBLE", {dtFloat, false}},      {u"FLOAT", {dtFloat, false}},
      {u"DECIMAL", {dtFloat, false}},    {u"NUMERIC", {dtFloat, false}},     {u"CHAR", {dtAStr, false}},
      {u"NCHAR", {dtAStr, false}},     {u"VARCHAR", {dtAStr, false}},    {u"NVARCHAR", {dtAStr, false}},
      {u"ENUM", {dtAStr, false}},      {u"SET", {dtAStr, false}},        {u"DATE", {dtDate, false}},
      {u"TIME", {dtTime, false}},        {u"TIMESTAMP", {dtDateTime, false}}, {u"DATETIME", {dtDateTime, false}},
      {u"YEAR", {dtUInt16, true}},       {u"BOOL", {dtInt8, false}},         {u"BOOLEAN", {dtInt8, false}},
      {u"BINARY", {dtBytes, false}},     {u"VARBINARY", {dtVarBytes, false}}, {u"TINYBLOB", {dtBlob, false}},
      {u"BLOB", {dtBlob, false}},        {u"MEDIUMBLOB", {dtBlob, false}},   {u"LONGBLOB", {dtBlob, false}},
      {u"GEOMETRY", {dtBlob, false}},    {u"POINT", {dtBlob, false}},        {u"LINESTRING", {dtBlob, false}},
      {u"POLYGON", {dtBlob, false}},     {u"GEOMETRYCOLLECTION", {dtBlob, false}},
      {u"MULTIPOINT", {dtBlob, false}},  {u"MULTILINESTRING", {dtBlob, false}},
      {u"MULTIPOLYGON", {dtBlob, false}}, {u"TINYTEXT", {dtMemo, false}},    {u"TEXT", {dtMemo, false}},
      {u"MEDIUMTEXT", {dtMemo, false}},  {u"LONGTEXT", {dtMemo, false}},     {u"JSON", {dtMemo, false}},
  };
  return table;
}

// The select expression that reads an output variable back in its declared type.
String outputExpression(const String& Variable, const TParamInfo& Info) {
  // A MySQL user variable keeps a value but not the declared type of the parameter, so the cast
  // restores it: an unsigned INT in @n becomes CAST(@n AS UNSIGNED). Types without a branch here,
  // such as VARCHAR, are selected as the bare variable.
  const String& type = Info.ParamType;
  if (type == u"TINYINT" || type == u"SMALLINT" || type == u"MEDIUMINT" || type == u"INT" || type == u"INTEGER" ||
      type == u"BIGINT")
    return u"CAST(" + Variable + (Info.Unsigned ? u" AS UNSIGNED)" : u" AS SIGNED)");
  if (type == u"YEAR") return u"CAST(" + Variable + u" AS UNSIGNED)";
  if (type == u"DATE") return u"CAST(" + Variable + u" AS DATE)";
  if (type == u"TIME") return u"CAST(" + Variable + u" AS TIME)";
  if (type == u"DATETIME") return u"CAST(" + Variable + u" AS DATETIME)";
  if (type == u"TINYBLOB" || type == u"BLOB" || type == u"MEDIUMBLOB" || type == u"LONGBLOB")
    return u"CAST(" + Variable + u" AS BINARY)";
  // The type word may carry its precision, so the first seven letters are compared. DECIMAL(10,2)
  // matches as DECIMAL, and the cast then uses the whole text with the precision.
  const String head = type.substr(0, 7);
  if (head == u"DECIMAL" || head == u"NUMERIC") return u"CAST(" + Variable + u" AS " + type + u")";
  return Variable;
}

// An output value of the text protocol in the parameter's type; a date the type cannot hold
// (a zero date) is NULL.
rtl::Variant outputValue(const TParamDesc& Param, const AnsiString& Text, bool Utf8) {
  const char* text = Text.data();
  const std::size_t length = Text.size();
  rtl::TDateTime moment = 0;
  // Counts the digits after the point: "12:30:45.120" has length 12 and its point at index 8,
  // which gives 12 - 8 - 1 = 3. Without a point the scale is 0.
  auto scale = [&] {
    const std::size_t point = Text.find('.');
    return static_cast<Integer>(point == AnsiString::npos ? 0 : length - point - 1);
  };
  switch (Param.GetDataType()) {
    case dtBool: return ReadSignedText(text, length) != 0;
    case dtInt8:
    case dtInt16:
    case dtInt32: return static_cast<Integer>(ReadSignedText(text, length));
    case dtInt64: return ReadSignedText(text, length);
    case dtUInt8:
    case dtUInt16:
    case dtUInt32:
    case dtUInt64: return ReadUnsignedText(text, length);
    case dtSingle:
    case dtFloat:
    case dtCurrency:
    case dtBCD:
    case dtFMTBCD: return ReadDecimalText(text, length);
    case dtDate: return ReadTextDate(text, length, moment) ? rtl::Variant::FromDate(moment) : rtl::Variant::Null();
    case dtTime:
      return ReadTextTime(text, length, scale(), Param.GetName(), moment) ? rtl::Variant::FromDate(moment)
                                                                          : rtl::Variant::Null();
    case dtDateTime:
      return ReadTextDateTime(text, length, scale(), static_cast<Integer>(length), moment)
                 ? rtl::Variant::FromDate(moment)
                 : rtl::Variant::Null();
    case dtBytes:
    case dtVarBytes:
    case dtBlob: return db::BytesToVariant(rtl::TBytes(Text.begin(), Text.end()));
    // Character and memo types end up here, decoded with the same code page choice that firstRow
    // uses for its texts.
    default: return rtl::AnsiToString(Text, Utf8 ? rtl::CP_UTF8 : rtl::CP_ACP);
  }
}

// Doubles inner quotes so that a name can stand as a column alias: it's becomes 'it''s'.
String singleQuoted(const String& Text) { return u"'" + rtl::StringReplace(Text, u"'", u"''", rtl::rfReplaceAll) + u"'"; }

}  // namespace

void TMySQLCommand::GetSPParams(const String& Name, bool& IsFunc, String& ParamList, String& Returns) {
  IsFunc = false;
  ParamList.clear();
  Returns.clear();
  // Servers up to version 4 have no stored routines. The caller gets the cleared outputs, which
  // read like a procedure without parameters.
  if (FConnection->ServerPrimaryVer() <= 4) return;
  String database;
  String routine;
  MySQLInfo().SplitObjectName(Name, database, routine);
  database = MySQLInfo().UnQuote(database);
  routine = MySQLInfo().UnQuote(routine);
  // A name without a database part refers to the connection's current database.
  if (database.empty()) {
    rtl::Variant current;
    FConnection->GetProp(prDatabase, current);
    database = current.AsString();
  }
  rtl::Variant embedded;
  FConnection->GetProp(prEmbedded, embedded);
  // True for an embedded server and for 5.0.0 to 5.0.3; 5.0.4 or 5.1.0 already takes the SHOW
  // CREATE path below.
  const bool procTable = embedded.AsBoolean() || (FConnection->ServerPrimaryVer() == 5 &&
                                                  FConnection->ServerMinorVer() == 0 &&
                                                  FConnection->ServerReleaseVer() <= 3);
  std::vector<String> row;
  if (procTable) {
    // The routine table holds type, returns and parameter list in columns of their own.
    auto literal = [this](const String& Value) {
      return FConnection->EscapeAndQuoteWideStr(Value, static_cast<Integer>(Value.size()));
    };
    // The bracket opened before "name" is closed by the text each of the two queries appends.
    const String select = u"SELECT type, returns, param_list FROM mysql.proc WHERE (name = " + literal(routine);
    // The database name is tried as given first, then in lower case against LOWER(db). The second
    // query runs just when the first finds no row; if both miss, the outputs stay cleared.
    if (!firstRow(*FConnection, FComponent, select + u") AND (db = " + literal(database) + u")", row) &&
        !firstRow(*FConnection, FComponent,
                  select + u") AND (LOWER(db) = " + literal(rtl::LowerCase(database)) + u")", row))
      return;
    IsFunc = rtl::UpperCase(row[0]) == u"FUNCTION";
    Returns = row[1];
    ParamList = row[2];
    return;
  }
  const String qualified = BackquoteName(database) + u"." + BackquoteName(routine);
  try {
    firstRow(*FConnection, FComponent, u"SHOW CREATE PROCEDURE " + qualified, row);
  } catch (const EMyError& E) {
    // The routine's kind is not known beforehand, so it is first asked for as a procedure. "Does
    // not exist" leads to the second try as a function, while any other error goes to the caller.
    // An error from the second try is not caught either.
    if (E.ErrorCode() != ER_SP_DOES_NOT_EXIST) throw;
    IsFunc = true;
    firstRow(*FConnection, FComponent, u"SHOW CREATE FUNCTION " + qualified, row);
  }
  // The third column of SHOW CREATE holds the routine's source. The server gives NULL there when
  // the user may not see it, and firstRow turns that into an empty text, so the scan below finds
  // nothing.
  const String createText = row.size() > 2 ? row[2] : String();

  // RETURNS type [(...)], and the text between the first "(" and its match.
  TMyParser parser(createText);
  parser.SetOmitBlank(true);
  parser.SetOmitComment(true);
  parser.SetUppered(true);
  Integer depth = 0;
  Int64 listStart = -1;
  Int64 listEnd = -1;
  String lexemText;
  for (Integer code = parser.GetNext(lexemText); code != LexEnd; code = parser.GetNext(lexemText)) {
    if (listStart < 0 && code == lexem::LeftBracket) {
      // CurrPos stands just past the lexem read, so listStart is the first character of the list
      // and listEnd, one less than CurrPos, is the closing bracket. For "f(a INT)" they are 2 and
      // 7, and the five characters "a INT" are copied.
      listStart = parser.CurrPos();
      depth = 1;
      continue;
    }
    // Brackets are counted so that the one closing DECIMAL(10,2) does not end the list: depth goes
    // 1, 2, 1 there and reaches 0 at the list's own bracket. The continue also keeps a parameter
    // called returns from being taken for the RETURNS clause.
    if (listStart >= 0 && listEnd < 0) {
      if (code == lexem::LeftBracket) ++depth;
      if (code == lexem::RightBracket && --depth == 0) listEnd = parser.CurrPos() - 1;
      continue;
    }
    if (code == LexIdentifier && rtl::UpperCase(lexemText) == u"RETURNS") {
      parser.GetNext(lexemText);
      Returns = lexemText;
      // The bracketed part is rebuilt lexem by lexem without blanks, giving for example
      // VARCHAR(20). The break below then ends the scan, so the body of a function is not read.
      if (parser.GetNext(lexemText) == lexem::LeftBracket) {
        Returns += u"(";
        for (code = parser.GetNext(lexemText); code != LexEnd && code != lexem::RightBracket &&
                                               code != lexem::LeftBracket;
             code = parser.GetNext(lexemText))
          Returns += lexemText;
        Returns += u")";
      }
      break;
    }
  }
  // An empty list "()" has both positions equal and gives an empty text. A list that never closes
  // leaves listEnd at -1 and ParamList empty.
  if (listStart >= 0 && listEnd >= listStart)
    ParamList = createText.substr(static_cast<std::size_t>(listStart), static_cast<std::size_t>(listEnd - listStart));
}

void TMySQLCommand::readOutputValues() {
  TMySQLAPI* api = FConnection->MySQLAPI();
  const PMYSQL mysql = FConnection->MySQL();
  // The column names and values of the last row read; a NULL is an empty optional.
  std::vector<String> names;
  std::vector<std::optional<AnsiString>> values;
  for (;;) {
    // No result and no error means a statement without rows, such as the SET or the CALL itself;
    // the loop then moves on to the next reply.
    const PMYSQL_RES result = api->mysql_use_result(mysql);
    Check();
    if (result != nullptr) {
      const uint32_t columns = api->mysql_num_fields(result);
      for (PMYSQL_ROW row; (row = api->mysql_fetch_row(result)) != nullptr;) {
        // Each row overwrites the one before, so what remains is the last row of the last result
        // that had any. For a call built by CreateProcCallByParams with output parameters, that is
        // the closing SELECT of the variables.
        names.assign(columns, String());
        values.assign(columns, std::nullopt);
        for (uint32_t column = 0; column < columns; ++column) {
          names[column] = rtl::AnsiToString(api->_mysql_fetch_field_direct(result, column, false).Name,
                                            FConnection->IsUtf8() ? rtl::CP_UTF8 : rtl::CP_ACP);
          if (!api->_mysql_fetch_value_is_null(row, column)) values[column] = api->_mysql_fetch_value_str(row, column);
        }
      }
      api->mysql_free_result(result);
      Check();
    }
    // Clients before 4.1 know no further results. Otherwise mysql_next_result gives 0 for another
    // result, -1 for none and a positive number for an error, which Check receives.
    if (!FConnection->IsClient41()) break;
    const int next = api->mysql_next_result(mysql);
    if (next > 0) Check(next);
    if (next != 0) break;
  }
  // Every reply of the call has been read.
  setSkipPacket(false);
  // Without a row the parameters keep their values and the two flags at the end are not set.
  if (values.empty()) return;
  for (Integer i = 0; i < FParams.Count(); ++i) {
    TParamDesc* param = FParams[i];
    // One past the last column stands for "not found", and such a parameter is skipped below. A
    // function's result is column 0, because the call is a plain SELECT of the function.
    std::size_t column = values.size();
    if (param->GetParamType() == pdResult) {
      column = 0;
    } else if (param->GetParamType() == pdOutput || param->GetParamType() == pdInputOutput) {
      // The name searched for is the alias that CreateProcCallByParams gives the column, "@" plus
      // the parameter name, so both places must build it alike. The comparison is exact, and a
      // miss yields names.size(), which equals values.size().
      column = static_cast<std::size_t>(std::find(names.begin(), names.end(), u"@" + param->GetName()) - names.begin());
    }
    if (column >= values.size()) continue;
    param->SetValue(values[column] ? outputValue(*param, *values[column], FConnection->IsUtf8()) : rtl::Variant::Null());
  }
  FCanReadParams = true;
  FIsSelectParams = true;
}

void TMySQLCommand::ParseSPParams(const String& ParamList, bool IsResult, TParamDescs* Params, TParamInfos& Infos) {
  TMyParser parser(ParamList);
  parser.SetOmitBlank(true);
  parser.SetOmitComment(true);
  // Parameter names have to keep their case, so the keywords are upper-cased one by one where they
  // are compared.
  parser.SetUppered(false);
  String text;
  Integer code = parser.GetNext(text);
  while (code != LexEnd) {
    TParamInfo info;
    String name;
    if (IsResult) {
      info.Direction = pdResult;
    } else {
      info.Direction = pdInput;
      const String upper = rtl::UpperCase(text);
      // The direction word is optional; a parameter without one is an input, as in the parameter
      // list of a function.
      if (code == LexIdentifier && (upper == u"IN" || upper == u"OUT" || upper == u"INOUT")) {
        info.Direction = upper == u"IN" ? pdInput : upper == u"OUT" ? pdOutput : pdInputOutput;
        code = parser.GetNext(text);
      }
      // SET and STATUS come from the parser as keywords of their own but are accepted as parameter
      // names. SET is accepted again below as a type word.
      VELMORA_ASSERT(code == LexIdentifier || code == lexem::Set || code == mylexem::Status,
                     text + u" in " + ParamList + u", Name = " + name);
      name = text;
      code = parser.GetNext(text);
    }
    VELMORA_ASSERT(code == LexIdentifier || code == lexem::Set, text + u" in " + ParamList + u", Name = " + name);
    info.Name = MySQLInfo().UnQuote(name);
    info.ParamType = rtl::UpperCase(text);
    const auto type = routineTypes().find(info.ParamType);
    if (type == routineTypes().end())
      throw rtl::Exception(u"Unknown column type \"" + info.ParamType + u"\" in \"" + ParamList + u"\"");
    Word dataType = type->second.dataType;
    info.Unsigned = type->second.isUnsigned;
    const bool decimal = info.ParamType == u"DECIMAL" || info.ParamType == u"NUMERIC";
    // The rest of the declaration up to the next ",": size, precision, UNSIGNED.
    bool sizeSeen = false;
    Integer depth = 0;
    // A comma ends the declaration only outside brackets, so those in DECIMAL(10,2) or
    // ENUM('a','b') do not split it.
    for (code = parser.GetNext(text); code != LexEnd && !(depth == 0 && code == lexem::Comma);
         code = parser.GetNext(text)) {
      if (code == lexem::LeftBracket) ++depth;
      // The depth rises before this line and falls after it, so both brackets are copied: DECIMAL
      // grows to DECIMAL(10,2), the form outputExpression casts to.
      if (depth > 0 && decimal) info.ParamType += text;
      if (code == lexem::RightBracket) --depth;
      // The first number in the brackets is the size: 20 for VARCHAR(20), 10 for DECIMAL(10,2).
      // TINYINT(1) becomes a Boolean when FEnableBoolean is set, while TINYINT(4) stays an
      // integer.
      if (depth > 0 && code == LexNumber && !sizeSeen) {
        sizeSeen = true;
        info.Size = rtl::StrToIntDef(text, -1);
        if (dataType == dtInt8 && text == u"1" && FEnableBoolean) dataType = dtBool;
      }
      if (code == LexIdentifier && rtl::UpperCase(text) == u"UNSIGNED") info.Unsigned = true;
    }
    if (code == lexem::Comma) code = parser.GetNext(text);
    // The connection may be nil here; the character types then keep their ANSI form.
    if (FConnection != nullptr && FConnection->UseUnicode()) {
      if (dataType == dtAStr) dataType = dtWStr;
      if (dataType == dtMemo) dataType = dtWideMemo;
    }
    // Params is tested for nil and not otherwise used: the new descriptor comes from AddParam.
    // With nil, just Infos is filled and the existing parameters stay as they are.
    if (Params != nullptr) {
      TParamDesc* param = AddParam();
      param->SetName(IsResult ? String(u"Result") : info.Name);
      param->SetParamType(info.Direction);
      param->SetDataType(dataType);
      // A type without a declared size still has Size -1 here, which is stored as 0.
      if (dataType == dtAStr || dataType == dtWStr) param->SetSize(std::max<Integer>(info.Size, 0));
    }
    Infos.push_back(std::move(info));
    if (IsResult) break;
  }
}

void TMySQLCommand::CreateProcCallByParams(const String& Name, bool IsFunc, const TParamInfos& Infos, String& SQL,
                                           String& UserSQL) {
  const String routine = MySQLInfo().NormalizeName(Name, FQuoteNames);
  String sent = (IsFunc ? u"SELECT " : u"CALL ") + routine + u"(";
  String user = sent;
  String setSent;
  String setUser;
  String outputs;
  bool first = true;
  // Index 0 of a function is its result, which is not an argument. The same index is used for
  // FParams and Infos, so both must hold the parameters in declaration order with the result
  // first.
  for (Integer i = IsFunc ? 1 : 0; i < FParams.Count(); ++i) {
    TParamDesc* param = FParams[i];
    const TParamInfo* info = static_cast<std::size_t>(i) < Infos.size() ? &Infos[static_cast<std::size_t>(i)] : nullptr;
    const TParamDirection direction = param->GetParamType();
    if (direction == pdResult) continue;
    if (!first) {
      sent += u", ";
      user += u", ";
    }
    first = false;
    // Inputs are bound directly, as "?" in the sent text and ":name" in the user's text. An
    // unknown direction counts as input.
    if (direction == pdUnknown || direction == pdInput) {
      sent += u"?";
      user += u":" + param->GetName();
      continue;
    }
    // The other directions pass through a session variable, since CALL needs something it can
    // write to.
    const String variable = u"@" + MySQLInfo().NormalizeName(param->GetName(), FQuoteNames);
    sent += variable;
    user += variable;
    if (direction == pdInputOutput) {
      if (!setSent.empty()) {
        setSent += u", ";
        setUser += u", ";
      }
      setSent += variable + u" = ?";
      setUser += variable + u" = :" + param->GetName();
    }
    if (!outputs.empty()) outputs += u", ";
    outputs += (info != nullptr ? outputExpression(variable, *info) : variable) + u" AS " +
               singleQuoted(u"@" + param->GetName());
  }
  sent += u")";
  user += u")";
  // The SET has to run before the call and the SELECT after it. With unquoted names, p(IN a INT,
  // INOUT b INT) becomes "SET @b = ?; CALL p(?, @b); SELECT CAST(@b AS SIGNED) AS '@b'". The first
  // "?" belongs to b and the second to a, so placeholder order can differ from parameter order.
  if (!setSent.empty()) {
    sent = u"SET " + setSent + u"; " + sent;
    user = u"SET " + setUser + u"; " + user;
  }
  if (!outputs.empty()) {
    sent += u"; SELECT " + outputs;
    user += u"; SELECT " + outputs;
  }
  SQL = sent;
  UserSQL = user;
}

void TMySQLCommand::CreateProcCall(const String& Name, bool NeedDescribe, bool IsQuery) {
  (void)IsQuery;  // MySQL calls a routine the same way whether it returns rows or not
  bool isFunc = false;
  TParamInfos infos;
  // Parameters set by the caller also need the declaration, for the casts and to tell a function
  // from a procedure. With neither a describe nor parameters the server is not asked, and the text
  // is a CALL.
  if (NeedDescribe || FParams.Count() > 0) {
    String paramList;
    String returns;
    GetSPParams(Name, isFunc, paramList, returns);
    if (NeedDescribe) FParams.Clear();
    TParamDescs* target = NeedDescribe ? &FParams : nullptr;
    // The result is parsed first so that it lands at index 0, where CreateProcCallByParams expects
    // it.
    if (isFunc) ParseSPParams(returns, true, target, infos);
    ParseSPParams(paramList, false, target, infos);
    VELMORA_ASSERT(infos.size() >= static_cast<std::size_t>(FParams.Count()),
                   u"The routine declares fewer parameters than the command holds");
  }
  CreateProcCallByParams(Name, isFunc, infos, FSQL, FUserSQL);
  // The cached pieces and the parameter positions belong to the previous text and would not fit
  // the new one.
  FCachedSQL->Clear();
  FParamsInfo.Clear();
}

}  // namespace velmora::dac
