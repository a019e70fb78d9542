/*
 * Stores one row of known values, reads it back through a record set and compares each field's
 * descriptor and value with a fixed list. createTypesTable sends its statements through whatever
 * function the caller supplies, and expectColumns walks the fields of the opened kTypesSelect and
 * the expectations side by side. Values leave rowValues as variants and become text in show, so
 * one string comparison serves numbers, dates and blobs alike. The column definitions, the
 * inserted values and kColumns are tied by position alone: a column added to one needs the same
 * place in the others.
 */
#pragma once
// One table of every column type the server has, the descriptors and values the provider must
// give for it, and how record values are shown for comparison.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "dac/mysql/MySqlRecordSet.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac::typestable {

using rtl::Variant;

inline std::string u8(const String& text) { return rtl::StringToUTF8(text); }

// The values of one record as texts: NULL, numbers, dates as ISO text, blobs as their bytes.
inline std::vector<Variant> rowValues(TMySQLRecordSet& recordSet, Integer rowIndex = 0) {
  Byte* record = nullptr;
  recordSet.AllocRecBuf(record);
  recordSet.SetToBegin();
  // rowIndex counts from zero, so 0 takes one step and 2 takes three, each into the same buffer.
  // The outcome of a step is not looked at: rowIndex has to lie within the rows of the set.
  for (Integer i = 0; i <= rowIndex; ++i) recordSet.GetNextRecord(record);
  std::vector<Variant> values;
  for (Integer f = 0; f < recordSet.Fields().Count(); ++f) {
    Variant value;
    recordSet.GetFieldAsVariant(*recordSet.Fields()[f], record, value);
    values.push_back(value);
  }
  recordSet.FreeRecBuf(record);
  return values;
}


// A value as text: NULL, TIME as signed hours:minutes:seconds.milliseconds, dates in ISO form,
// byte arrays in hex, anything else through its text.
inline std::string show(const Variant& value, Word dataType) {
  // Null is settled first, whatever the column's type; the zero DATETIME of the table comes out
  // here as NULL.
  if (rtl::VarIsNull(value)) return "NULL";
  if (rtl::VarIsArray(value)) {
    Variant bytes = value;
    // The high bound is the last index, and with arrays starting at 0 one more gives the byte
    // count: bound 1 means two bytes, such as 00 FF, shown as 0x00FF.
    const Integer count = rtl::VarArrayHighBound(bytes, 1) + 1;
    const auto* data = static_cast<const unsigned char*>(rtl::VarArrayLock(bytes));
    std::string hex = "0x";
    for (Integer i = 0; i < count; ++i) {
      char buf[3];
      std::snprintf(buf, sizeof buf, "%02X", data[i]);
      hex += buf;
    }
    rtl::VarArrayUnlock(bytes);
    return hex;
  }
  if (value.VarType() == rtl::varDate) {
    const double v = value.AsDouble();
    char buf[64];
    // The same variant type carries times and dates, so the field's type has to tell them apart. A
    // time is a signed part of a day: -0.0625 becomes 5400000 ms and prints as -1:30:00.000. Hours
    // are neither padded nor wrapped at 24, which lets 838:59:59 through, and rounding to whole
    // milliseconds removes the error of the binary fraction.
    if (dataType == dtTime) {
      const long long ms = std::llround(std::fabs(v) * rtl::MSecsPerDay);
      std::snprintf(buf, sizeof buf, "%s%lld:%02lld:%02lld.%03lld", v < 0 ? "-" : "", ms / 3600000, ms / 60000 % 60,
                    ms / 1000 % 60, ms % 1000);
      return buf;
    }
    Word y, mo, d, h, mi, sec, msec;
    rtl::DecodeDateTime(v, y, mo, d, h, mi, sec, msec);
    std::snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u.%03u", y, mo, d, h, mi, sec, msec);
    return buf;
  }
  // Control characters show as \xNN so that binary text stays readable.
  std::string text;
  for (char c : u8(value.AsString())) {
    // The cast matters where char is signed: bytes of 0x80 and above would be negative and be
    // escaped as control characters, breaking UTF-8 text such as ăîșț.
    if (static_cast<unsigned char>(c) < 0x20) {
      char buf[5];
      std::snprintf(buf, sizeof buf, "\\x%02X", static_cast<unsigned char>(c));
      text += buf;
    } else {
      text += c;
    }
  }
  return text;
}

// One table of every column type the server has, with one row of values worth reading.
inline void createTypesTable(const std::function<void(const std::string&)>& exec) {
  exec("DROP TABLE IF EXISTS rs_types");
  // SELECT t.* returns the columns in this order, the one kColumns relies on. The UNIQUE KEY makes
  // c_vc40 a key column in the expectations, next to the primary key.
  exec("CREATE TABLE rs_types (id INT NOT NULL AUTO_INCREMENT PRIMARY KEY, c_bit1 BIT(1), c_bit16 BIT(16), "
       "c_bool TINYINT(1), c_tiny TINYINT(4), c_utiny TINYINT UNSIGNED, c_usmall SMALLINT UNSIGNED, "
       "c_umedium MEDIUMINT UNSIGNED, c_uint INT UNSIGNED, c_big11 BIGINT(11), c_big20 BIGINT(20), "
       "c_ubig BIGINT UNSIGNED, c_dec16 DECIMAL(16,2), c_dec17 DECIMAL(17,2), c_dec15 DECIMAL(15,0), "
       "c_dec10 DECIMAL(10,5), c_float FLOAT, c_double DOUBLE, c_date DATE, c_time TIME(3), c_time_max TIME, "
       "c_dt DATETIME(6), c_zero DATETIME, "
       "c_ts TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP, c_year YEAR, "
       "c_char CHAR(5), c_vc40 VARCHAR(40) NOT NULL, c_vc300 VARCHAR(300), c_bin BINARY(4), c_vbin VARBINARY(10), "
       "c_tinyblob TINYBLOB, c_blob BLOB, c_mblob MEDIUMBLOB, c_lblob LONGBLOB, c_tinytext TINYTEXT, c_text TEXT, "
       "c_mtext MEDIUMTEXT, c_ltext LONGTEXT, c_enum ENUM('a','bc'), c_set SET('x','y'), c_json JSON, c_point POINT, "
       "UNIQUE KEY (c_vc40))");
  // The zero date goes in under an empty SQL mode.
  exec("SET SESSION sql_mode = ''");
  // The value for c_ts is given outright, otherwise the server would put in the current time and
  // no fixed text could match. x'0102' in the BIT(16) column is 1 * 256 + 2, read back as 258.
  exec("INSERT INTO rs_types VALUES (1, b'1', x'0102', 1, -5, 255, 65535, 16777215, 4294967295, 12345678901, "
       "-9223372036854775808, 9223372036854775807, 12345678901234.56, 123456789012345.67, 123456789012345, "
       "12345.6789, 0.5, 1.5e3, '2024-02-29', '-01:30:00', '838:59:59', '2024-02-29 23:59:58.123456', "
       "'0000-00-00 00:00:00', '2024-03-01 10:00:00', 2024, 'ab', 'v40', REPEAT('x', 300), x'01020304', x'0A0B', "
       "x'00FF', 'blob', 'mblob', 'lblob', 'tiny', 'text', 'mtext', 'ăîșț', 'bc', 'x,y', '{\"k\": 1}', POINT(1, 2))");
  // The mode belongs to the session, so exec must run these statements on one connection; the
  // default returns only once the zero date is stored.
  exec("SET SESSION sql_mode = DEFAULT");
}

// The two computed columns come from no table column: CONCAT of 40 and 5 characters is expected
// with length 45, and the bare NULL still gets a text type.
inline const char* const kTypesSelect = "SELECT t.*, CONCAT(c_vc40, c_char) AS c_concat, NULL AS c_null FROM rs_types t";

// Expected descriptor and text of one column; the entry's index is the field's index in the record
// set.
struct ColumnCase {
  const char* name;
  Word dbType;
  Word dataType;
  // Blobs and memos have 0 here. Fractions of a second widen the date types: DATETIME is 19,
  // DATETIME(6) is 19 + 1 + 6 = 26.
  Word length;
  Word scale;
  bool fixed;
  // A NOT NULL column is not required when the server can fill it: id is left to AUTO_INCREMENT
  // and stays false.
  bool required;
  bool key;
  bool identity;
  // Text as show gives it; nullptr stands for 300 times x, which expectColumns builds itself.
  // Decimals read as doubles are expected with 15 significant digits, so 12345678901234.56 becomes
  // 12345678901234.6.
  const char* value;
};

// Default options on a Unicode connection.
inline const ColumnCase kColumns[] = {
    {"id", myInt, dtInt32, 11, 0, false, false, true, true, "1"},
    {"c_bit1", myBit, dtInt64, 1, 0, false, false, false, false, "1"},
    {"c_bit16", myBit, dtInt64, 16, 0, false, false, false, false, "258"},
    {"c_bool", myTiny, dtBool, 1, 0, false, false, false, false, "True"},
    {"c_tiny", myTiny, dtInt8, 4, 0, false, false, false, false, "-5"},
    {"c_utiny", myTinyUnsigned, dtUInt8, 3, 0, false, false, false, false, "255"},
    {"c_usmall", mySmallUnsigned, dtUInt16, 5, 0, false, false, false, false, "65535"},
    {"c_umedium", myMediumUnsigned, dtInt32, 8, 0, false, false, false, false, "16777215"},
    {"c_uint", myIntUnsigned, dtUInt32, 10, 0, false, false, false, false, "4294967295"},
    {"c_big11", myBigint, dtInt64, 11, 0, false, false, false, false, "12345678901"},
    {"c_big20", myBigint, dtInt64, 20, 0, false, false, false, false, "-9223372036854775808"},
    {"c_ubig", myBigintUnsigned, dtFMTBCD, 20, 0, false, false, false, false, "9223372036854775807"},
    // DECIMAL lengths without the sign and the point.
    {"c_dec16", myDecimal, dtFloat, 16, 2, false, false, false, false, "12345678901234.6"},
    {"c_dec17", myDecimal, dtFloat, 17, 2, false, false, false, false, "123456789012346"},
    {"c_dec15", myDecimal, dtFloat, 15, 0, false, false, false, false, "123456789012345"},
    {"c_dec10", myDecimal, dtFloat, 10, 5, false, false, false, false, "12345.6789"},
    {"c_float", myFloat, dtFloat, 12, 31, false, false, false, false, "0.5"},
    {"c_double", myDouble, dtFloat, 22, 31, false, false, false, false, "1500"},
    {"c_date", myDate, dtDate, 10, 0, false, false, false, false, "2024-02-29 00:00:00.000"},
    {"c_time", myTime, dtTime, 14, 3, false, false, false, false, "-1:30:00.000"},
    {"c_time_max", myTime, dtTime, 10, 0, false, false, false, false, "838:59:59.000"},
    {"c_dt", myDateTime, dtDateTime, 26, 6, false, false, false, false, "2024-02-29 23:59:58.123"},
    {"c_zero", myDateTime, dtDateTime, 19, 0, false, false, false, false, "NULL"},
    // NOT NULL, but the server fills a TIMESTAMP itself.
    {"c_ts", myTimestamp, dtDateTime, 19, 0, false, false, false, false, "2024-03-01 10:00:00.000"},
    {"c_year", myYear, dtUInt16, 4, 0, false, false, false, false, "2024"},
    {"c_char", myChar, dtWStr, 5, 0, true, false, false, false, "ab   "},
    {"c_vc40", myVarchar, dtWStr, 40, 0, false, true, true, false, "v40"},
    {"c_vc300", myVarchar, dtWStr, 300, 0, false, false, false, false, nullptr},
    {"c_bin", myBinary, dtWStr, 4, 0, true, false, false, false, "\\x01\\x02\\x03\\x04"},
    {"c_vbin", myVarbinary, dtWStr, 10, 0, false, false, false, false, "\\x0A\\x0B"},
    {"c_tinyblob", myTinyBlob, dtBlob, 0, 0, false, false, false, false, "0x00FF"},
    {"c_blob", myBlob, dtBlob, 0, 0, false, false, false, false, "0x626C6F62"},
    {"c_mblob", myMediumBlob, dtBlob, 0, 0, false, false, false, false, "0x6D626C6F62"},
    {"c_lblob", myLongBlob, dtBlob, 0, 0, false, false, false, false, "0x6C626C6F62"},
    {"c_tinytext", myTinyText, dtWideMemo, 0, 0, false, false, false, false, "tiny"},
    {"c_text", myText, dtWideMemo, 0, 0, false, false, false, false, "text"},
    {"c_mtext", myMediumText, dtWideMemo, 0, 0, false, false, false, false, "mtext"},
    {"c_ltext", myLongText, dtWideMemo, 0, 0, false, false, false, false, "ăîșț"},
    {"c_enum", myEnum, dtWStr, 2, 0, true, false, false, false, "bc"},
    {"c_set", mySet, dtWStr, 3, 0, true, false, false, false, "x,y"},
    // The server sends JSON as a text blob.
    {"c_json", myLongText, dtWideMemo, 0, 0, false, false, false, false, "{\"k\": 1}"},
    {"c_point", myLongBlob, dtBlob, 0, 0, false, false, false, false,
     "0x000000000101000000000000000000F03F0000000000000040"},
    {"c_concat", myVarchar, dtWStr, 45, 0, false, false, false, false, "v40ab"},
    {"c_null", myVarchar, dtExtWStr, 65530, 0, false, false, false, false, "NULL"},
};

inline void expectColumns(TMySQLRecordSet& rs) {
  // A fatal check, since the loop indexes kColumns by field number and must not run past its end.
  // It leaves only this function; the calling test goes on unless it asks about fatal failures.
  ASSERT_EQ(rs.Fields().Count(), static_cast<Integer>(std::size(kColumns)));
  const auto values = rowValues(rs);
  for (Integer i = 0; i < rs.Fields().Count(); ++i) {
    const ColumnCase& c = kColumns[i];
    auto* f = static_cast<TMySQLFieldDesc*>(rs.Fields()[i]);
    SCOPED_TRACE(c.name);
    EXPECT_EQ(u8(f->Name()), c.name);
    EXPECT_EQ(f->FDBType, c.dbType);
    EXPECT_EQ(f->DataType(), c.dataType);
    EXPECT_EQ(f->Length(), c.length);
    EXPECT_EQ(f->Scale(), c.scale);
    EXPECT_EQ(f->Fixed(), c.fixed);
    EXPECT_EQ(f->Required(), c.required);
    EXPECT_EQ(f->IsKey(), c.key);
    EXPECT_EQ(f->IsAutoIncrement(), c.identity);
    const std::string value = show(values[static_cast<std::size_t>(i)], f->DataType());
    EXPECT_EQ(value, c.value != nullptr ? std::string(c.value) : std::string(300, 'x'));
  }
}

}  // namespace velmora::dac::typestable
