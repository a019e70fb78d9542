/*
 * Helper functions for the MySQL protocol layer: a table of character sets, a reader for the
 * server's version text and a routine that fills a column description. The character set lookups
 * by name share one constant table and fall back to a neutral value for an unknown name. The
 * functions keep no state between calls, so they can be used in any order.
 */
#include "dac/mysql/MyCall.h"

#include "platform/rtl/Strings.h"

namespace velmora::dac {

// Each entry holds the id, the name and the most bytes one character can take. The table is built
// on first use and never changes, so FindCharset may return pointers into it.
const std::vector<TCharset>& MySqlCharsets() {
  static const std::vector<TCharset> charsets = {
      {1, u"big5", 2},      {3, u"dec8", 1},     {4, u"cp850", 1},    {6, u"hp8", 1},
      {7, u"koi8r", 1},     {8, u"latin1", 1},   {9, u"latin2", 1},   {10, u"swe7", 1},
      {11, u"ascii", 1},    {12, u"ujis", 3},    {13, u"sjis", 2},    {16, u"hebrew", 1},
      {18, u"tis620", 1},   {19, u"euckr", 2},   {22, u"koi8u", 1},   {24, u"gb2312", 2},
      {25, u"greek", 1},    {26, u"cp1250", 1},  {28, u"gbk", 2},     {30, u"latin5", 1},
      {32, u"armscii8", 1}, {33, u"utf8", 3},    {35, u"ucs2", 2},    {36, u"cp866", 1},
      {37, u"keybcs2", 1},  {38, u"macce", 1},   {39, u"macroman", 1}, {40, u"cp852", 1},
      {41, u"latin7", 1},   {45, u"utf8mb4", 4}, {51, u"cp1251", 1},  {54, u"utf16", 4},
      {56, u"utf16le", 4},  {57, u"cp1256", 1},  {59, u"cp1257", 1},  {60, u"utf32", 4},
      {63, u"binary", 1},   {92, u"geostd8", 1}, {95, u"cp932", 2},   {97, u"eucjpms", 3},
  };
  return charsets;
}

namespace {

const TCharset* FindCharset(const String& name) {
  if (name.empty()) return nullptr;
  // The comparison is exact, so the name has to be in lower case as in the table.
  for (const TCharset& charset : MySqlCharsets())
    if (name == charset.CharSetName) return &charset;
  return nullptr;
}

// The run of digits starting at index; the index moves behind it.
rtl::Integer ReadDigits(const String& text, std::size_t& index) {
  rtl::Integer value = 0;
  while (index < text.size() && text[index] >= u'0' && text[index] <= u'9') {
    value = value * 10 + (text[index] - u'0');
    ++index;
  }
  return value;
}

}  // namespace

uint16_t GetCharsetID(const String& name) {
  const TCharset* charset = FindCharset(name);
  // 0 is not the id of any entry, so it can stand for an unknown name.
  return charset ? charset->CharsetID : 0;
}

rtl::Integer GetCharsetWidth(const String& name) {
  const TCharset* charset = FindCharset(name);
  return charset ? charset->CharSetWidth : 1;
}

// For example, 5.5.5-10.3.12-MariaDB loses its first six characters and gives 10, 3 and 12 with
// IsMariaDB set. Parts that are absent keep the defaults of the result.
TMySqlServerVersion ParseServerVersion(const String& version) {
  String text = version;
  // Some servers put the replication prefix in front of their real version.
  if (text.find(u"5.5.5-") != String::npos && text.size() > 6 && text[6] >= u'0' && text[6] <= u'9')
    text = text.substr(6);
  TMySqlServerVersion result;
  std::size_t index = 0;
  result.Major = ReadDigits(text, index);
  if (index < text.size() && text[index] == u'.') {
    ++index;
    result.Minor = ReadDigits(text, index);
    if (index < text.size()) {
      // Whatever character follows the minor number is skipped as the separator.
      ++index;
      result.Patch = ReadDigits(text, index);
    }
  }
  result.IsMariaDB = text.find(u"MariaDB") != String::npos;
  return result;
}

bool FillFieldInfo(TMySqlFieldInfo& info, const AnsiString& name, const AnsiString& orgName,
                   const AnsiString& table, const AnsiString& orgTable, const AnsiString& database,
                   uint32_t length, rtl::Integer scale, rtl::Integer flags, rtl::Integer charsetNr,
                   TMySqlFieldType myType) {
  info.Name = name;
  info.OrgName = orgName;
  info.Table = table;
  info.OrgTable = orgTable;
  info.Database = database;
  info.DefaultValue.clear();
  info.Length = length;
  info.Scale = scale;
  info.MaxLength = 0;
  info.Flags = flags;
  info.CharsetNr = charsetNr;
  info.MyType = myType;
  // TIMESTAMP counts as numeric only with a length of 14 or 8. The result is returned and also
  // recorded as NUM_FLAG, on top of the flags passed in.
  const bool numeric = (myType <= FIELD_TYPE_INT24 && myType != FIELD_TYPE_TIMESTAMP) ||
                       (myType == FIELD_TYPE_TIMESTAMP && (length == 14 || length == 8)) ||
                       myType == FIELD_TYPE_YEAR;
  if (numeric) info.Flags |= NUM_FLAG;
  return numeric;
}

}  // namespace velmora::dac
