/*
 * Checks how a MySQL column description becomes a data type. GetDBType first turns the wire type,
 * length, flags and character set into a my* code; from that code MyDefaultDataType picks the
 * default field type, while DetectFetchConverter finds a converter when a mapping rule asks for a
 * particular type. A further test covers the registry that ties the codes to their names. The
 * tests are mostly tables run through one function, with the inputs printed on a mismatch, so a
 * new case is usually one more row.
 */
#include "dac/mysql/MyDataTypeMap.h"

#include <gtest/gtest.h>

#include "dac/core/MemData.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {
namespace {

constexpr rtl::Cardinal UNS = MYSQL_UNSIGNED_FLAG;
constexpr rtl::Cardinal BIN = MYSQL_BINARY_FLAG;

// The wire type alone does not settle the result. The unsigned flag separates myInt from
// myIntUnsigned, and wire type 254 becomes binary, enum, set or char depending on the flags and
// the character set.
TEST(TMyConverterManagerTest, DBTypeFromWireDescription) {
  struct Case {
    Integer sqlType;
    // 64 bits wide, since the longest LONGBLOB length, 4294967295, does not fit a signed 32-bit
    // integer.
    Int64 length;
    rtl::Cardinal flags;
    Integer charset;
    Word expected;
  };
  // Wire type 252 is divided by length: 255 is tiny, 256 and 65535 are plain, 65536 and 16777215
  // are medium, and 16777216 is long. The rows sit on both sides of these limits, so a comparison
  // that is off by one shows up. Character set 63 with the binary flag gives the blob types, 45
  // without it the text types. The last two wire types have no code and give 0 instead of an
  // exception.
  const Case cases[] = {
      {0, 10, 0, 63, myDecimal},          {246, 10, 0, 63, myDecimal},        {1, 4, 0, 63, myTiny},
      {1, 3, UNS, 63, myTinyUnsigned},    {2, 6, 0, 63, mySmall},             {2, 5, UNS, 63, mySmallUnsigned},
      {3, 11, 0, 63, myInt},              {3, 10, UNS, 63, myIntUnsigned},    {4, 12, 0, 63, myFloat},
      {5, 22, 0, 63, myDouble},           {6, 0, 0, 63, myVarchar},           {7, 19, 0, 63, myTimestamp},
      {8, 20, 0, 63, myBigint},           {8, 20, UNS, 63, myBigintUnsigned}, {9, 9, 0, 63, myMedium},
      {9, 8, UNS, 63, myMediumUnsigned},  {10, 10, 0, 63, myDate},            {14, 10, 0, 63, myDate},
      {11, 10, 0, 63, myTime},            {12, 19, 0, 63, myDateTime},        {13, 4, UNS, 63, myYear},
      {15, 40, 0, 45, myVarchar},         {253, 40, BIN, 63, myVarbinary},
      // The binary flag alone (a binary collation of a text set) is still text.
      {253, 40, BIN, 8, myVarchar},       {16, 16, UNS, 63, myBit},           {245, 0, 0, 45, myJSON},
      {247, 5, 0, 45, myEnum},            {248, 5, 0, 45, mySet},             {249, 255, BIN, 63, myTinyBlob},
      {249, 255, 0, 45, myTinyText},      {250, 1, BIN, 63, myMediumBlob},    {250, 1, 0, 45, myMediumText},
      {251, 1, BIN, 63, myLongBlob},      {251, 1, 0, 45, myLongText},        {252, 255, BIN, 63, myTinyBlob},
      {252, 256, BIN, 63, myBlob},        {252, 65535, 0, 45, myText},        {252, 65536, BIN, 63, myMediumBlob},
      {252, 65536, 0, 45, myMediumText},  {252, 16777215, 0, 45, myMediumText}, {252, 16777216, BIN, 63, myLongBlob},
      {252, 4294967295LL, 0, 45, myLongText}, {255, 4294967295LL, BIN, 63, myLongBlob},
      {254, 5, BIN, 63, myBinary},        {254, 5, MYSQL_ENUM_FLAG, 45, myEnum}, {254, 5, MYSQL_SET_FLAG, 45, mySet},
      {254, 5, 0, 45, myChar},            {17, 0, 0, 63, 0},                  {244, 0, 0, 63, 0},
  };
  // EXPECT lets the loop go on, so one run reports all the wrong rows.
  for (const Case& c : cases)
    EXPECT_EQ(TMyConverterManager::GetDBType(c.sqlType, c.length, c.flags, c.charset), c.expected)
        << "wire type " << c.sqlType << " length " << c.length << " flags " << c.flags;
}

TEST(TMyConverterManagerTest, TypeNamesAreRegistered) {
  // A rule on a MySQL type is accepted before anything else has touched the converters.
  TMyMapRules rules;
  EXPECT_NE(rules.AddRule(String(), myBit, -1, -1, -1, -1, dtBool, -1, -1, false, String()), nullptr);
  struct Case {
    Word code;
    const char16_t* name;
    bool length;
    bool scale;
  };
  const Case cases[] = {{myBit, u"Bit", true, false},           {mySmall, u"Smallint", false, false},
                        {myDecimal, u"Decimal", true, true},     {myTimestamp, u"Timestamp", true, false},
                        {myMediumText, u"MediumText", false, false}, {myJSON, u"JSON", false, false}};
  for (const Case& c : cases) {
    TDBTypeInfo* info = GlobalDBTypeInfos().FindTypeInfo(c.code);
    // Stops the test on a missing entry, because the lines below dereference info.
    ASSERT_NE(info, nullptr) << c.code;
    EXPECT_EQ(info->Name(), String(c.name));
    EXPECT_EQ(info->Length(), c.length) << c.code;
    EXPECT_EQ(info->Scale(), c.scale) << c.code;
    // The lookup by name, which also needs the provider number, must find the very same object as
    // the lookup by code.
    EXPECT_EQ(GlobalDBTypeInfos().FindTypeInfo(c.name, myProviderNumber), info);
  }
  // This code has a default field type, as the table in the last test shows, but no registered
  // name, so the lookup gives null.
  EXPECT_EQ(GlobalDBTypeInfos().FindTypeInfo(myCharacterOther), nullptr);
  EXPECT_EQ(MyConverterManager().GetDateTimeFormat(), u"YYYY-MM-DD HH:NN:SS");
  // Compared by address: the rules use the one shared manager, not an equal copy.
  EXPECT_EQ(TMyMapRules().GetConverterManager(), &MyConverterManager());
}

// InternalDataType is the type a value is fetched as before it is converted, and it may differ
// from the type the rule requires: a one-bit myBit wanted as dtBool is fetched as dtUInt16.
TEST(TMyConverterManagerTest, FetchConvertersForMappingRules) {
  struct Case {
    Word dbType;
    Integer length;
    Integer scale;
    Word required;
    Word fetchedAs;  // dtUnknown: no MySQL converter
  };
  // The source decides how wide the fetched integer is. A myDecimal with scale 0 comes as dtInt16
  // at length 4, dtInt32 at 9 and dtInt64 at 12, even where the rule wants only dtInt16, so the
  // whole value is there before it is narrowed. With scale 2 the same request finds no converter.
  // The bare required codes 5 and 6 are fetched as dtAStr and dtWStr.
  const Case cases[] = {
      {myBit, 1, 0, dtBool, dtUInt16},        {myBit, 16, 0, dtInt32, dtUInt32},    {myBit, 64, 0, dtInt64, dtInt64},
      {myTiny, 4, 0, dtBool, dtInt8},         {myTiny, 5, 0, dtInt32, dtInt16},     {myTinyUnsigned, 3, 0, dtInt16, dtUInt8},
      {myTinyUnsigned, 4, 0, dtInt16, dtUInt16}, {myMediumUnsigned, 8, 0, dtUInt32, dtUInt32},
      {myBigint, 9, 0, dtInt64, dtInt32},     {myBigint, 20, 0, dtInt32, dtInt64},  {myBigint, 20, 0, dtBool, dtUnknown},
      {myBigintUnsigned, 20, 0, dtFMTBCD, dtFMTBCD}, {myDecimal, 4, 0, dtInt32, dtInt16},
      {myDecimal, 9, 0, dtInt64, dtInt32},    {myDecimal, 12, 0, dtInt16, dtInt64}, {myDecimal, 12, 2, dtInt16, dtUnknown},
      {myDecimal, 12, 2, dtBCD, dtBCD},       {myTime, 10, 0, dtDate, dtDateTime},  {myChar, 5, 0, dtBytes, dtVarBytes},
      {myChar, 5, 0, 5, dtAStr},              {myChar, 5, 0, 6, dtWStr},            {myVarbinary, 5, 0, dtWStr, dtWStr},
      {myEnum, 5, 0, dtWStr, dtWStr},         {myLongText, 0, 0, dtAStr, dtMemo},   {myBlob, 0, 0, dtWStr, dtWideMemo},
      {myJSON, 0, 0, dtWideMemo, dtWideMemo},
  };
  for (const Case& c : cases) {
    TFetchConverter* converter = MyConverterManager().DetectFetchConverter(c.dbType, c.length, c.scale, c.required);
    if (c.fetchedAs == dtUnknown) {
      EXPECT_EQ(converter, nullptr) << c.dbType << " -> " << c.required;
    } else {
      // A null converter must end the test here, before the next line calls it.
      ASSERT_NE(converter, nullptr) << c.dbType << " -> " << c.required;
      EXPECT_EQ(converter->InternalDataType(), c.fetchedAs) << c.dbType << " -> " << c.required;
    }
  }
}

// The result depends on the options as much as on the column. The function also reports through
// its last argument whether the field has a fixed length.
TEST(TMyDefaultDataTypeTest, Table) {
  struct Case {
    Word dbType;
    Integer length;
    Integer scale;
    TMyDataTypeOptions options;
    Word expected;
    bool fixed;
  };
  // Relies on a new options object having the switches off: under it a myTiny of length 1 stays
  // dtInt8, while EnableBoolean makes it dtBool.
  TMyDataTypeOptions none;
  TMyDataTypeOptions boolean;
  boolean.EnableBoolean = true;
  TMyDataTypeOptions optimized;
  optimized.OptimizedBigInt = true;
  TMyDataTypeOptions bcd;
  bcd.CheckPrecision = bcd.EnableBCD = true;
  // A copy, so CheckPrecision and EnableBCD stay on and only FMTBCD is added.
  TMyDataTypeOptions bcdFmt = bcd;
  bcdFmt.EnableFMTBCD = true;
  TMyDataTypeOptions fmtOnly;
  // CheckPrecision stays off here. With both BCD switches on, FMTBCD wins: decimal 10/2 gives
  // dtFMTBCD.
  fmtOnly.EnableFMTBCD = fmtOnly.EnableBCD = true;
  TMyDataTypeOptions unicode;
  unicode.UseUnicode = unicode.BinaryAsString = true;
  // In the decimal rows, 16/2 is precision 14 and still dtBCD, while 17/2 is precision 15 and goes
  // to dtFMTBCD when that is enabled. 10/5 is short enough but has too many decimals for dtBCD, so
  // it falls back to dtFloat. OptimizedBigInt goes by length: a myBit of 16 fits dtInt32, but one
  // of 32 could overflow a signed 32-bit value and gets dtInt64. BinaryAsString turns myBinary
  // into text but leaves myMediumBlob a blob.
  const Case cases[] = {
      {myTiny, 1, 0, boolean, dtBool, false},       {myTiny, 1, 0, none, dtInt8, false},
      {myTiny, 4, 0, boolean, dtInt8, false},       {myTinyUnsigned, 1, 0, boolean, dtBool, false},
      {myBit, 16, 0, optimized, dtInt32, false},    {myBit, 32, 0, optimized, dtInt64, false},
      {myBit, 1, 0, none, dtInt64, false},          {myBigint, 20, 0, optimized, dtInt64, false},
      {myBigint, 11, 0, optimized, dtInt32, false}, {myBigint, 11, 0, none, dtInt64, false},
      // The upper half of BIGINT UNSIGNED does not fit an Int64 field.
      {myBigintUnsigned, 20, 0, none, dtFMTBCD, false}, {myBigintUnsigned, 11, 0, optimized, dtInt32, false},
      {myYear, 4, 0, none, dtUInt16, false},        {myIntUnsigned, 10, 0, none, dtUInt32, false},
      {myDouble, 22, 0, none, dtFloat, false},
      // DECIMAL lengths after the record set's correction: 12/2 is precision 10, 20/2 is 18.
      {myDecimal, 12, 2, bcd, dtBCD, false},        {myDecimal, 20, 2, bcd, dtFloat, false},
      {myDecimal, 20, 2, bcdFmt, dtFMTBCD, false},  {myDecimal, 16, 2, bcd, dtBCD, false},
      {myDecimal, 17, 2, bcdFmt, dtFMTBCD, false},  {myDecimal, 15, 0, bcd, dtBCD, false},
      {myDecimal, 10, 5, bcd, dtFloat, false},      {myDecimal, 10, 2, fmtOnly, dtFMTBCD, false},
      {myDecimal, 10, 2, none, dtFloat, false},     {myDate, 10, 0, none, dtDate, false},
      {myTime, 10, 0, none, dtTime, false},         {myTimestamp, 19, 0, none, dtDateTime, false},
      {myChar, 5, 0, none, dtAStr, true},           {myChar, 5, 0, unicode, dtWStr, true},
      {mySet, 5, 0, none, dtAStr, true},            {myCharacterOther, 5, 0, none, dtAStr, false},
      {myBinary, 5, 0, none, dtBytes, true},        {myBinary, 5, 0, unicode, dtWStr, true},
      {myVarbinary, 5, 0, none, dtVarBytes, false}, {myMediumBlob, 0, 0, unicode, dtBlob, false},
      {myJSON, 0, 0, none, dtMemo, false},          {myText, 0, 0, unicode, dtWideMemo, false},
  };
  for (const Case& c : cases) {
    // Starts as the opposite of the expected value, so the check passes only if the function
    // really writes it, for false as well as for true.
    bool fixed = !c.fixed;
    EXPECT_EQ(MyDefaultDataType(c.dbType, c.length, c.scale, c.options, fixed), c.expected)
        << c.dbType << " length " << c.length << " scale " << c.scale;
    EXPECT_EQ(fixed, c.fixed) << c.dbType;
  }
  bool fixed = false;
  try {
    MyDefaultDataType(236, 0, 0, none, fixed);
    // FAIL records the failure and returns from the test; it does not throw an rtl::Exception, so
    // the handler below cannot hide it.
    FAIL() << "no assertion";
  } catch (const rtl::Exception& e) {
    // The message must carry the code, so that an unknown column type can be identified from the
    // error alone.
    EXPECT_NE(e.Message().find(u"Unknown MySQL datatype (236)"), String::npos) << rtl::StringToUTF8(e.Message());
  }
}

}  // namespace
}  // namespace velmora::dac
