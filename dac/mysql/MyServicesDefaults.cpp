// The default expressions of a MySQL dataset's fields, read from the server's column catalog.
#include <memory>

#include "dac/access/DBAccessMetaData.h"
#include "dac/mysql/MyAccess.h"
#include "dac/mysql/MyCall.h"
#include "dac/mysql/MyDataTypeMap.h"
#include "dac/mysql/MyServices.h"
#include "dac/mysql/MySqlInfo.h"
#include "dac/mysql/MySqlRecordSet.h"
#include "dac/mysql/MySqlValueReaders.h"
#include "platform/db/DB.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {

namespace {

constexpr TMySqlFieldType kNewDate = 14;

bool mariaDbFrom1027(const TMySQLConnection& Connection) {
  if (!Connection.IsMariaDB()) return false;
  const Integer major = Connection.ServerPrimaryVer();
  const Integer minor = Connection.ServerMinorVer();
  return major > 10 || (major == 10 && (minor > 2 || (minor == 2 && Connection.ServerReleaseVer() >= 7)));
}

// 'text' with doubled quotes inside becomes text; anything else stays as it is.
String unquoted(const String& Text) {
  if (Text.size() < 2 || Text.front() != u'\'' || Text.back() != u'\'') return Text;
  return rtl::StringReplace(Text.substr(1, Text.size() - 2), u"''", u"'", rtl::rfReplaceAll);
}

// MariaDB writes the current-time default as current_timestamp() or current_timestamp(n), and
// accepts the bare word too.
bool isCurrentTimestamp(const String& Text) {
  const String upper = rtl::UpperCase(Text);
  const String name = u"CURRENT_TIMESTAMP";
  if (upper.rfind(name, 0) != 0) return false;
  const String rest = upper.substr(name.size());
  if (rest.empty()) return true;
  if (rest.front() != u'(' || rest.back() != u')') return false;
  for (std::size_t i = 1; i + 1 < rest.size(); ++i)
    if (rest[i] < u'0' || rest[i] > u'9') return false;
  return true;
}

// TIME text: "-"?, hours of any length, ":MM:SS"; an hour digit after the hours reached 1000
// raises.
bool isDefaultTime(const std::string& Text, const String& FieldName) {
  std::size_t i = Text.empty() || Text[0] != '-' ? 0 : 1;
  long hours = 0;
  const std::size_t hoursStart = i;
  for (; i < Text.size() && Text[i] >= '0' && Text[i] <= '9'; ++i) {
    if (hours >= 1000) db::DatabaseError(rtl::Format(u"Wrong time format at field %s", {FieldName}));
    hours = hours * 10 + (Text[i] - '0');
  }
  auto twoDigits = [&](std::size_t At) {
    return At + 2 <= Text.size() && Text[At] >= '0' && Text[At] <= '5' && Text[At + 1] >= '0' && Text[At + 1] <= '9';
  };
  return i > hoursStart && i + 6 == Text.size() && Text[i] == ':' && twoDigits(i + 1) && Text[i + 3] == ':' &&
         twoDigits(i + 4);
}

// Whether the default text is a value of the column's date or time type.
bool isDateTimeDefault(const TMySQLFieldDesc& Desc, const String& Text, const String& FieldName) {
  const std::string text = rtl::StringToUTF8(Text);
  rtl::TDateTime value = 0;
  switch (Desc.FMySQLType) {
    case FIELD_TYPE_TIMESTAMP:
      // Every TIMESTAMP layout is as long as the column.
      return text.size() == Desc.Length() &&
             ReadTextDateTime(text.data(), text.size(), Desc.Scale(), Desc.Length(), value);
    case FIELD_TYPE_DATE:
    case kNewDate: return text.size() == 10 && ReadTextDate(text.data(), text.size(), value);
    case FIELD_TYPE_TIME: return isDefaultTime(text, FieldName);
    case FIELD_TYPE_DATETIME:
      return text.size() >= 19 && ReadTextDateTime(text.data(), text.size(), Desc.Scale(), Desc.Length(), value);
    default: return false;
  }
}

bool isDateTimeField(const db::TField& Field) {
  switch (Field.DataType()) {
    case db::ftDate:
    case db::ftTime:
    case db::ftDateTime:
    case db::ftTimeStamp: return true;
    default: return false;
  }
}

int hexDigit(Char C) {
  if (C >= u'0' && C <= u'9') return C - u'0';
  if (C >= u'a' && C <= u'f') return C - u'a' + 10;
  if (C >= u'A' && C <= u'F') return C - u'A' + 10;
  return 0;
}

// "0x6162" as the bytes it spells, read as UTF-8.
String fromHexLiteral(const String& Text) {
  std::string bytes;
  for (std::size_t i = 2; i + 1 < Text.size(); i += 2)
    bytes += static_cast<char>(hexDigit(Text[i]) * 16 + hexDigit(Text[i + 1]));
  return rtl::UTF8ToString(bytes);
}

}  // namespace

void TCustomMyDataSetService::SetFieldsDefaultExpression() {
  TCustomDADataSet& dataSet = *DADataSet();
  TCRRecordSet* recordSet = GetIRecordSet();
  if (dataSet.Fields().Count() == 0 || recordSet == nullptr) return;
  if (recordSet->GetUpdatingTableInfo() == nullptr) recordSet->InitUpdatingTableIdx();
  const TCRTableInfo* table = recordSet->GetUpdatingTableInfo();
  if (table == nullptr) return;
  auto& connection = static_cast<TMySQLConnection&>(*UsedConnection()->GetIConnection());
  String schema;
  String tableName;
  MySQLInfo().SplitObjectName(table->TableName(), schema, tableName);
  if (schema.empty()) {
    rtl::Variant database;
    connection.GetProp(prDatabase, database);
    schema = database.AsString();
  }
  const bool mariaDb1027 = mariaDbFrom1027(connection);
  const bool binaryAsHex = !connection.IsMariaDB() && connection.ServerPrimaryVer() >= 8;

  std::unique_ptr<TDAMetaData> columns(UsedConnection()->CreateMetaData());
  columns->SetMetaDataKind(u"Columns");
  columns->Restrictions().Add(u"table_schema=" + schema);
  columns->Restrictions().Add(u"table_name=" + tableName);
  columns->Open();
  for (; !columns->Eof(); columns->Next()) {
    const db::TField* defaultValue = columns->FieldByName(u"DEFAULT_VALUE");
    if (defaultValue->IsNull()) continue;
    auto* desc = dynamic_cast<TMySQLFieldDesc*>(recordSet->Fields().FindField(columns->FieldByName(u"COLUMN_NAME")->AsString()));
    if (desc == nullptr) continue;
    db::TField* field = dataSet.GetField(desc);
    // A field added in the designer is bound to its column by name, not yet by number.
    if (field == nullptr) field = dataSet.FindField(desc->Name());
    if (field == nullptr || field->FieldKind() != db::fkData) continue;
    String text = defaultValue->AsString();
    bool currentTime = text == u"CURRENT_TIMESTAMP";
    if (mariaDb1027) {
      // From 10.2.7 on the catalog writes defaults as SQL: literals quoted, the current time as
      // a function call, NULL as a word, which means no default at all.
      if (text == u"NULL") {
        field->SetDefaultExpression(String());
        continue;
      }
      currentTime = isCurrentTimestamp(text);
      text = unquoted(text);
    }
    if (currentTime) {
      text = u"CURRENT_TIMESTAMP";
    } else if (isDateTimeField(*field) && !isDateTimeDefault(*desc, text, field->FieldName())) {
      text.clear();
    } else {
      const bool binary = desc->FDBType == myBinary || desc->FDBType == myVarbinary;
      if (binary && binaryAsHex) text = fromHexLiteral(text);
      // The catalog pads a BINARY default with escaped zero bytes.
      if (desc->FDBType == myBinary && mariaDb1027) {
        const std::size_t padding = text.find(u"\\0");
        if (padding != String::npos) text.resize(padding);
      }
      text = u"'" + rtl::StringReplace(text, u"'", u"''", rtl::rfReplaceAll) + u"'";
    }
    field->SetDefaultExpression(text);
  }
}

}  // namespace velmora::dac
