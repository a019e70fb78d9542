// MySQL identifier quoting, name splitting and the literal of the dialect.
#include "dac/mysql/MySqlInfo.h"

#include "dac/mysql/MyParser.h"
#include "dac/mysql/MySqlClasses.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {

namespace {

bool isQuoteChar(Char c) { return c == u'`' || c == u'"' || c == u'\''; }

}  // namespace

TMySQLInfo::TMySQLInfo(TSQLParserClass ParserClass) : TSQLInfo(ParserClass) {}

bool TMySQLInfo::IsCursorSQLType(Integer Code) const { return Code == mylexem::Show; }

bool TMySQLInfo::IsQuoted(const String& Value) const {
  if (Value.size() < 2) return false;
  const Char quote = Value.front();
  if (!isQuoteChar(quote) || Value.back() != quote) return false;
  // Inside, the quote character may only stand doubled; a lone one would end the name early.
  for (std::size_t i = 1; i + 1 < Value.size(); ++i) {
    if (Value[i] != quote) continue;
    if (i + 2 >= Value.size() || Value[i + 1] != quote) return false;
    ++i;
  }
  return true;
}

String BackquoteName(const String& Name) {
  String result = u"`";
  for (Char c : Name) {
    if (c == u'`') result += u'`';
    result += c;
  }
  return result + u"`";
}

String TMySQLInfo::Quote(const String& Value, Char, Char) const {
  return IsQuoted(Value) ? Value : BackquoteName(Value);
}

String TMySQLInfo::UnQuote(const String& Value) const {
  if (!IsQuoted(Value)) return Value;
  const Char quote = Value.front();
  String result;
  for (std::size_t i = 1; i + 1 < Value.size(); ++i) {
    result += Value[i];
    if (Value[i] == quote) ++i;
  }
  return result;
}

void TMySQLInfo::SplitObjectName(const String& Name, TSQLObjectInfo& Info) const {
  TSQLInfo::SplitObjectName(Name, Info);
  Info.Catalog = Info.Schema;
  Info.Schema.clear();
}

void TMySQLInfo::SplitObjectName(const String& Name, String& DataBase, String& ObjName) const {
  TSQLObjectInfo info;
  TSQLInfo::SplitObjectName(Name, info);
  DataBase = info.Schema;
  ObjName = info.Name;
}

String TMySQLInfo::NamesFromList(const rtl::TStrings& List, bool NormalizedName, const String&) const {
  return TSQLInfo::NamesFromList(List, NormalizedName, u",");
}

String TMySQLInfo::ToStringConst(const String& Value) const {
  // Only an open session knows its escaping mode; before that the literal must hold in both.
  if (connection_ != nullptr && connection_->GetConnected())
    return connection_->EscapeAndQuoteWideStr(Value, static_cast<Integer>(Value.size()));
  bool needsHex = false;
  for (Char c : Value)
    if (c == u'\\' || c < 0x20) needsHex = true;
  if (!needsHex) return TSQLInfo::ToStringConst(Value);
  // A hex literal reads the same whether the session treats backslashes as escapes or not.
  static const char digits[] = "0123456789ABCDEF";
  String result = u"_utf8mb4 X'";
  for (unsigned char byte : rtl::StringToUTF8(Value)) {
    result += static_cast<Char>(digits[byte >> 4]);
    result += static_cast<Char>(digits[byte & 15]);
  }
  return result + u"'";
}

TMySQLInfo& MySQLInfo() {
  static TMySQLInfo instance(&SQLParserClass<TMyParser>);
  return instance;
}

}  // namespace velmora::dac
