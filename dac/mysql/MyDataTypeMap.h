#pragma once
// MySQL's side of the data type mapping: the database type codes 201 to 234 (provider 200),
// the code of a column from its wire description, the fetch converters a mapping rule may ask
// for, the map-rules class of the provider, and the default data type of a column.

#include "dac/types/CRDataTypeMap.h"

namespace velmora::dac {

constexpr Word myProviderNumber = 200;

constexpr Word myBit = 201;
constexpr Word myTiny = 202;
constexpr Word myTinyUnsigned = 203;
constexpr Word mySmall = 204;
constexpr Word mySmallUnsigned = 205;
constexpr Word myMedium = 206;
constexpr Word myMediumUnsigned = 207;
constexpr Word myInt = 208;
constexpr Word myIntUnsigned = 209;
constexpr Word myBigint = 210;
constexpr Word myBigintUnsigned = 211;
constexpr Word myFloat = 212;
constexpr Word myDouble = 213;
constexpr Word myDecimal = 214;
constexpr Word myDate = 215;
constexpr Word myTime = 216;
constexpr Word myDateTime = 217;
constexpr Word myTimestamp = 218;
constexpr Word myYear = 219;
constexpr Word myChar = 220;
constexpr Word myVarchar = 221;
constexpr Word myBinary = 222;
constexpr Word myVarbinary = 223;
constexpr Word myTinyBlob = 224;
constexpr Word myBlob = 225;
constexpr Word myTinyText = 226;
constexpr Word myText = 227;
constexpr Word myEnum = 228;
constexpr Word mySet = 229;
constexpr Word myLongBlob = 230;
constexpr Word myMediumBlob = 231;
constexpr Word myLongText = 232;
constexpr Word myMediumText = 233;
constexpr Word myJSON = 234;
// Not registered; the default data type treats it as a character column.
constexpr Word myCharacterOther = 235;

// Column flags of the wire description that the type code depends on.
constexpr rtl::Cardinal MYSQL_UNSIGNED_FLAG = 32;
constexpr rtl::Cardinal MYSQL_BINARY_FLAG = 128;
constexpr rtl::Cardinal MYSQL_ENUM_FLAG = 256;
constexpr rtl::Cardinal MYSQL_SET_FLAG = 2048;
// The character set number of binary data.
constexpr Integer MYSQL_BINARY_CHARSET = 63;

class TMyConverterManager : public TConverterManager {
 public:
  // The conversion matrix, then the MySQL fetch converters.
  TMyConverterManager();

  String GetDateFormat() const override { return u"YYYY-MM-DD"; }
  String GetTimeFormat() const override { return u"HH:NN:SS"; }
  String GetDateTimeFormat() const override { return u"YYYY-MM-DD HH:NN:SS"; }
  Word GetDBProvider() const override { return myProviderNumber; }

  // The MySQL type code of a column from its wire type, its length in characters, its flags and
  // its character set number; 0 for a wire type without one.
  static Word GetDBType(Integer SQLType, Int64 LengthInChars, rtl::Cardinal Flags, Integer CharsetNr);
};

// Registers the MySQL type codes in the global type registry (once) and gives the one manager.
TMyConverterManager& MyConverterManager();

class TMyMapRules : public TCRMapRules {
 public:
  // Rules check their type codes against the registry: the MySQL codes are registered first.
  TMyMapRules();
  TConverterManager* GetConverterManager() const override;
};

// The switches of the connection, command and record set that the default data type reads.
struct TMyDataTypeOptions {
  bool CheckPrecision = false;
  bool EnableBCD = false;
  bool EnableFMTBCD = false;
  bool UseUnicode = false;
  bool BinaryAsString = false;
  bool OptimizedBigInt = false;
  bool EnableBoolean = false;
};

// The internal data type of a column no mapping rule covers. Length is in bytes (for DECIMAL
// after the sign and point correction). Fixed says whether the value is fixed length. A code
// outside 201-235 fails the assertion "Unknown MySQL datatype (<code>)".
Word MyDefaultDataType(Word DBType, Integer Length, Integer Scale, const TMyDataTypeOptions& Options, bool& Fixed);

}  // namespace velmora::dac
