// The MySQL SQL generator.
#include "dac/mysql/MySQLGenerator.h"

#include "dac/access/CRAccessLexems.h"
#include "dac/core/CRParser.h"
#include <bitset>

#include "dac/mysql/MyParser.h"
#include "dac/mysql/MySqlClasses.h"
#include "dac/mysql/MySqlInfo.h"
#include "dac/mysql/MySqlRecordSet.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {

namespace {

constexpr const char16_t* CRLF = u"\r\n";

// A name the server would read as something else than one identifier: one that needs
// quotes by its characters, or a keyword (a table named order).
String quoteIfNeed(const String& Name) {
  TMyParser parser(Name);
  // Blanks and comments must come back as tokens here. Otherwise a name with a trailing blank or
  // comment would look like a single identifier followed by the end.
  parser.SetOmitBlank(false);
  parser.SetOmitComment(false);
  const bool plainIdentifier = parser.GetNextToken() == LexIdentifier && parser.GetNextToken() == LexEnd;
  // For my table the second token is a blank, not LexEnd, so the name is quoted; for order the
  // first token is a keyword, with the same outcome.
  return plainIdentifier && !MySQLInfo().QuotesNeeded(Name) ? Name : MySQLInfo().Quote(Name);
}

}  // namespace

TCustomMySQLGenerator::TCustomMySQLGenerator(TSQLGeneratorServiceClass ServiceClass)
    : TDASQLGenerator(ServiceClass) {}

// Fills the header, middle, condition and footer builders separately and leaves joining them to
// others. ilrImmediately takes exclusive row locks with FOR UPDATE; any other lock type takes
// shared ones.
void TCustomMySQLGenerator::GenerateLockSQL(TDAParamsInfo& ParamsInfo, const TKeyAndDataFields& KeyAndDataFields,
                                            Integer Index) {
  FHeaderSB.Append(u"SELECT * FROM " + quoteIfNeed(FTableInfo->TableName()));
  FMiddleSB.Append(String(CRLF) + u"WHERE" + CRLF + u"  ");
  GenerateConditions(ParamsInfo, FCondSB, KeyAndDataFields, _stLock, Index);
  FFooterSB.Append(String(CRLF) + (FLockRecordType == ilrImmediately ? u"FOR UPDATE" : u"LOCK IN SHARE MODE"));
}

namespace {

// The column type code of TIMESTAMP columns.
constexpr TMySqlFieldType kTimestampType = 7;

}  // namespace

void TCustomMySQLGenerator::AddFieldToCondition(TDAParamsInfo& ParamsInfo, WideStringBuilder& SB,
                                                TCRFieldDesc& FieldDesc, _TStatementType StatementType,
                                                Integer Index) {
  auto* field = dynamic_cast<TMySQLFieldDesc*>(&FieldDesc);
  VELMORA_ASSERT(field != nullptr, u"Assertion failure");
  // A column that comes from no table, such as an expression, has nothing to be compared with in a
  // WHERE clause and adds no condition.
  if (field->FTableInfo == nullptr) return;
  // A TIMESTAMP that reads as null is looked up by the server's zero value, since an equality test
  // against NULL would match no row.
  if (StatementType == _stRefresh && field->FMySQLType == kTimestampType && FieldIsNull(FieldDesc, true)) {
    if (SB.Length() > 0) SB.Append(u" AND ");
    SB.Append(GetActualFieldName(FieldDesc, IsFullRefresh() && FIRecordSet->TablesInfo().Count() > 1) +
              u" = '00000000'");
    return;
  }
  TDASQLGenerator::AddFieldToCondition(ParamsInfo, SB, FieldDesc, StatementType, Index);
}

// When several fields carry FIsCurrentTimestamp, the last one wins. With Required set, the caller
// uses the result without a null test and so relies on RaiseError not returning.
TCRFieldDesc* TCustomMySQLGenerator::timestampField(const TKeyAndDataFields& KeyAndDataFields, bool Required) {
  TCRFieldDesc* found = nullptr;
  for (TFieldDesc* field : KeyAndDataFields.DataFieldDescs)
    if (auto* my = dynamic_cast<TMySQLFieldDesc*>(field); my != nullptr && my->FIsCurrentTimestamp) found = my;
  if (found == nullptr && Required) FService->RaiseError(STimestampFieldRequired);
  return found;
}

// Asks for the qualified form once the record set reads more than one table, because a bare column
// name could then be ambiguous.
String TCustomMySQLGenerator::qualifiedName(TCRFieldDesc& FieldDesc) const {
  return GetActualFieldName(FieldDesc, FIRecordSet->TablesInfo().Count() > 1);
}

// Takes one of three routes: a quick refresh compares the timestamp column with the newest value
// seen, an update or delete with row version checking compares keys plus a version, and the rest
// is left to the base class.
void TCustomMySQLGenerator::GenerateConditions(TDAParamsInfo& ParamsInfo, WideStringBuilder& SB,
                                               const TKeyAndDataFields& KeyAndDataFields,
                                               _TStatementType StatementType, Integer Index) {
  if (StatementType == _stRefreshQuick) {
    TCRFieldDesc* stamp = timestampField(KeyAndDataFields, true);
    auto* table = static_cast<TMyTableInfo*>(stamp->FTableInfo);
    WideStringBuilder literal(32);
    static_cast<TMySQLConnection*>(FICommand->GetConnection())
        ->AppendValueToSQL(literal, dtDateTime, rtl::Variant::FromDate(table->MaxTimestamp()), false, true, false);
    // The comparison includes equality, so rows changed within the same timestamp value as the
    // last one seen are fetched too, at the cost of reading some known rows again.
    SB.Append(qualifiedName(*stamp) + u" >= " + literal.ToString());
    return;
  }
  if ((StatementType == _stUpdate || StatementType == _stDelete) && FCheckRowVersion) {
    std::bitset<256> keyNumbers;
    for (TFieldDesc* key : KeyAndDataFields.KeyFieldDescs) {
      AddFieldToCondition(ParamsInfo, SB, static_cast<TCRFieldDesc&>(*key), StatementType, Index);
      // The bound matters because std::bitset::set throws for a position of 256 or more. Such a
      // key is not recorded here.
      if (key->FieldNo() < 256) keyNumbers.set(static_cast<std::size_t>(key->FieldNo()));
    }
    TCRFieldDesc* stamp = timestampField(KeyAndDataFields, false);
    // A filled timestamp stands for the whole row version, so keys plus timestamp are enough.
    // Without one, the remaining data fields are compared one by one.
    if (stamp != nullptr && !FieldIsNull(*stamp, false)) {
      AddFieldToCondition(ParamsInfo, SB, *stamp, StatementType, Index);
      return;
    }
    VELMORA_ASSERT(!KeyAndDataFields.DataFieldDescs.empty(), u"Assertion failure");
    for (TFieldDesc* field : KeyAndDataFields.DataFieldDescs) {
      if (field->IsBlob()) continue;
      if (field->FieldNo() < 256 && keyNumbers.test(static_cast<std::size_t>(field->FieldNo())))
        continue;
      AddFieldToCondition(ParamsInfo, SB, static_cast<TCRFieldDesc&>(*field), StatementType, Index);
    }
    return;
  }
  TDASQLGenerator::GenerateConditions(ParamsInfo, SB, KeyAndDataFields, StatementType, Index);
}

// Rewrites the statement so that it returns its row count, by putting COUNT in place of the select
// list or by wrapping the whole statement as a derived table. Gives an empty string when no
// SELECT, or no FROM belonging to it, is found, as for SHOW TABLES or SELECT 1.
String TCustomMySQLGenerator::GenerateRecCountSQL(bool UseBaseSQL) {
  Clear();
  // The new order list is empty because sorting does not change how many rows there are.
  const String sql = SetOrderByText(UseBaseSQL ? FService->BaseSQL() : FService->FinalSQL(), String(),
                                    &SQLParserClass<TMyParser>);
  TMyParser parser(sql);
  parser.SetOmitBlank(true);
  parser.SetOmitComment(true);
  Integer code = parser.GetNextToken();
  while (code != LexEnd && code != lexem::Select) code = parser.GetNextToken();
  if (code == LexEnd) return String();
  const auto afterSelect = static_cast<std::size_t>(parser.CurrPos());

  code = parser.GetNextToken();
  const String first = rtl::UpperCase(parser.Lexem());
  const bool distinct = first == u"DISTINCT" || first == u"DISTINCTROW";
  bool distinctAlias = false;
  if (distinct) {
    while (code != LexEnd && code != lexem::As && code != lexem::From) code = parser.GetNextToken();
    // An alias is not allowed inside COUNT(DISTINCT ...), so a distinct list with AS has to be
    // wrapped.
    distinctAlias = code == lexem::As;
  }
  // FROM outside parentheses.
  Integer depth = 0;
  // In SELECT (SELECT MAX(x) FROM u), a FROM t the first FROM is met at depth 1 and passed over;
  // the second, at depth 0, ends the search.
  while (code != LexEnd && !(code == lexem::From && depth == 0)) {
    if (code == lexem::LeftBracket) ++depth;
    if (code == lexem::RightBracket) --depth;
    code = parser.GetNextToken();
  }
  if (code == LexEnd) return String();
  // CurrPos stands just behind the token, so taking off its length gives the offset where FROM
  // begins: 16 - 4 = 12 in SELECT a, b FROM t.
  const std::size_t fromStart = static_cast<std::size_t>(parser.CurrPos()) - parser.Lexem().size();

  // What follows FROM: a LIMIT anywhere, or a grouping or union of the outer statement, means
  // the rows of the statement are not those COUNT(*) in its place would count.
  bool wrap = distinctAlias;
  std::size_t semicolon = String::npos;
  depth = 0;
  for (code = parser.GetNextToken(); code != LexEnd; code = parser.GetNextToken()) {
    if (code == lexem::LeftBracket) ++depth;
    if (code == lexem::RightBracket) --depth;
    if (code == lexem::Limit) wrap = true;
    if (depth == 0 && (code == lexem::Group || code == lexem::Having || code == lexem::Union)) wrap = true;
    if (code == lexem::Semicolon && semicolon == String::npos) {
      // Offset of the semicolon itself. Wrapping closes the derived table in front of it, and the
      // text from there on is kept.
      semicolon = static_cast<std::size_t>(parser.CurrPos()) - 1;
      break;
    }
  }

  String text;
  if (wrap) {
    const std::size_t end = semicolon == String::npos ? sql.size() : semicolon;
    // SELECT a FROM t LIMIT 5 becomes SELECT COUNT(*) FROM (SELECT a FROM t LIMIT 5) q, which
    // counts at most 5. The alias q is there because MySQL demands a name for a derived table.
    text = sql.substr(0, afterSelect) + u" COUNT(*) FROM (SELECT " + sql.substr(afterSelect, end - afterSelect) +
           u") q" + sql.substr(end);
  } else {
    const std::size_t blank = fromStart - 1;
    // SELECT DISTINCT a FROM t becomes SELECT COUNT( DISTINCT a ) FROM t, and SELECT a, b FROM t
    // becomes SELECT COUNT(*) FROM t. The character before FROM is kept as the separator.
    if (distinct)
      text = sql.substr(0, afterSelect) + u" COUNT(" + sql.substr(afterSelect, blank + 1 - afterSelect) + u")" +
             sql.substr(blank);
    else
      text = sql.substr(0, afterSelect) + u" COUNT(*)" + sql.substr(blank);
  }
  FHeaderSB.Append(text);
  return AssembleSQL();
}

String TCustomMySQLGenerator::GenerateTableSQL(const String& TableName, const String& OrderFields) {
  String sql = u"SELECT * FROM " + NormalizedName(TableName);
  // OrderFields goes in exactly as given, so it must already be a valid ORDER BY list with any
  // quoting it needs.
  if (!OrderFields.empty()) sql += u" ORDER BY " + OrderFields;
  return sql;
}

String TCustomMySQLGenerator::GenerateEmptyTableSQL(const String& TableName) {
  // TRUNCATE commits the open transaction implicitly in MySQL and restarts the AUTO_INCREMENT
  // counter, unlike a DELETE without conditions.
  return u"TRUNCATE TABLE " + MySQLInfo().NormalizeName(TableName, true, false);
}

String TCustomMySQLGenerator::GenerateSmartFetchMetaInfoSQL() { return FIRecordSet->OriginalSQL(); }

}  // namespace velmora::dac
