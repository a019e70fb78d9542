// MySQL type codes, the code of a column from its wire description, the fetch converters and
// the default data type.
#include "dac/mysql/MyDataTypeMap.h"

#include "dac/core/MemData.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {

namespace {

// Wire column types of the protocol.
enum : Integer {
  // The same numbers as the FIELD_TYPE constants of the protocol header, with the codes that are
  // absent there, such as bit, new decimal, the blobs and geometry. They are plain integers
  // because GetDBType receives the type as one.
  wtDecimal = 0, wtTiny = 1, wtShort = 2, wtLong = 3, wtFloat = 4, wtDouble = 5, wtNull = 6, wtTimestamp = 7,
  wtLongLong = 8, wtInt24 = 9, wtDate = 10, wtTime = 11, wtDateTime = 12, wtYear = 13, wtNewDate = 14,
  wtVarchar = 15, wtBit = 16, wtJSON = 245, wtNewDecimal = 246, wtEnum = 247, wtSet = 248, wtTinyBlob = 249,
  wtMediumBlob = 250, wtLongBlob = 251, wtBlob = 252, wtVarString = 253, wtString = 254, wtGeometry = 255
};

// The two fixed-length string kinds a mapping rule may ask for on a CHAR column.
constexpr Word dtFixedAStr = 5;
constexpr Word dtFixedWStr = 6;

// Enters the type names into the global registry. The two flags of a row tell whether the type
// takes a length and a scale; decimal is the only one with both. MyConverterManager sees to it
// that this runs just once.
void registerTypes() {
  struct TypeRow {
    Word code;
    const char16_t* name;
    bool length;
    bool scale;
  };
  static const TypeRow rows[] = {
      {myBit, u"Bit", true, false},
      {myTiny, u"Tinyint", true, false},
      {myTinyUnsigned, u"Tinyint Unsigned", true, false},
      {mySmall, u"Smallint", false, false},
      {mySmallUnsigned, u"Smallint Unsigned", false, false},
      {myMedium, u"Mediumint", false, false},
      {myMediumUnsigned, u"Mediumint Unsigned", false, false},
      {myInt, u"Integer", false, false},
      {myIntUnsigned, u"Integer Unsigned", false, false},
      {myBigint, u"Bigint", true, false},
      {myBigintUnsigned, u"Bigint Unsigned", true, false},
      {myFloat, u"Float", false, false},
      {myDouble, u"Double", false, false},
      {myDecimal, u"Decimal", true, true},
      {myDate, u"Date", false, false},
      {myTime, u"Time", false, false},
      {myDateTime, u"Datetime", false, false},
      {myTimestamp, u"Timestamp", true, false},
      {myYear, u"Year", true, false},
      {myChar, u"Char", true, false},
      {myVarchar, u"Varchar", true, false},
      {myBinary, u"Binary", true, false},
      {myVarbinary, u"Varbinary", true, false},
      {myTinyBlob, u"TinyBlob", false, false},
      {myMediumBlob, u"MediumBlob", false, false},
      {myBlob, u"Blob", false, false},
      {myLongBlob, u"LongBlob", false, false},
      {myTinyText, u"TinyText", false, false},
      {myMediumText, u"MediumText", false, false},
      {myText, u"Text", false, false},
      {myLongText, u"LongText", false, false},
      {myEnum, u"Enum", false, false},
      {mySet, u"Set", false, false},
      {myJSON, u"JSON", false, false},
  };
  for (const TypeRow& row : rows) GlobalDBTypeInfos().Add(row.code, row.name, row.length, row.scale);
}

constexpr Word sevenIntegerKinds[] = {dtBool, dtInt8, dtInt16, dtUInt16, dtInt32, dtUInt32, dtInt64};
// Leaves out dtBool, so bigint and decimal columns get no entry for a Boolean here, unlike bit and
// tinyint.
constexpr Word sixIntegerKinds[] = {dtInt8, dtInt16, dtUInt16, dtInt32, dtUInt32, dtInt64};
constexpr Word largeTypes[] = {myTinyBlob, myBlob,     myMediumBlob, myLongBlob,   myTinyText,
                               myText,     myMediumText, myLongText, myJSON};

}  // namespace

// Fills the table of conversions. An entry names a column type, the kind asked for and the kind
// the value is fetched as; the short form fetches it directly as the kind asked for. The range
// helper adds one entry per kind for a span of lengths and scales, where -1 leaves a bound open.
TMyConverterManager::TMyConverterManager() {
  auto range = [this](Word dbType, Integer lengthMin, Integer lengthMax, Integer scaleMin, Integer scaleMax,
                      auto& kinds, Word fetchedAs) {
    for (Word kind : kinds)
      AddFetchConverter(dbType, lengthMin, lengthMax, scaleMin, scaleMax, kind, fetchedAs, nullptr, nullptr);
  };
  range(myBit, 1, 8, -1, -1, sevenIntegerKinds, dtUInt16);
  range(myBit, 9, 32, -1, -1, sevenIntegerKinds, dtUInt32);
  range(myBit, 33, 64, -1, -1, sevenIntegerKinds, dtInt64);
  // The width counts the sign: -128 takes four places and fits an Int8, so wider columns are
  // fetched as Int16. Unsigned values need no sign, which moves the border below to three places,
  // enough for 255.
  range(myTiny, 1, 4, -1, -1, sevenIntegerKinds, dtInt8);
  range(myTiny, 5, -1, -1, -1, sevenIntegerKinds, dtInt16);
  range(myTinyUnsigned, 1, 3, -1, -1, sevenIntegerKinds, dtUInt8);
  range(myTinyUnsigned, 4, -1, -1, -1, sevenIntegerKinds, dtUInt16);
  AddFetchConverter(myMediumUnsigned, dtUInt32);
  for (Word bigint : {myBigint, myBigintUnsigned}) {
    range(bigint, 1, 9, -1, -1, sixIntegerKinds, dtInt32);
    range(bigint, 10, 20, -1, -1, sixIntegerKinds, dtInt64);
  }
  // Unsigned values go up to 18446744073709551615, beyond the 9223372036854775807 of an Int64, so
  // a decimal and a text are offered as well.
  AddFetchConverter(myBigintUnsigned, dtFMTBCD);
  AddFetchConverter(myBigintUnsigned, dtAStr);
  // Without decimals the digits decide: four reach 9999 and fit an Int16, nine reach 999999999 and
  // fit an Int32, and longer ones are fetched as Int64.
  range(myDecimal, 1, 4, 0, 0, sixIntegerKinds, dtInt16);
  range(myDecimal, 5, 9, 0, 0, sixIntegerKinds, dtInt32);
  range(myDecimal, 10, -1, 0, 0, sixIntegerKinds, dtInt64);
  for (Word kind : {dtAStr, dtFloat, dtBCD, dtFMTBCD}) AddFetchConverter(myDecimal, kind);
  // Whichever of these kinds is asked for, the time is fetched as a date-time first.
  for (Word kind : {dtDateTime, dtDate, dtBytes, dtVarBytes})
    AddFetchConverter(myTime, kind, dtDateTime, nullptr, nullptr);
  for (Word text : {myChar, myVarchar}) {
    AddFetchConverter(text, dtBytes, dtVarBytes, nullptr, nullptr);
    for (Word kind : {dtVarBytes, dtAStr, dtWStr}) AddFetchConverter(text, kind);
  }
  // The fixed-length kinds are offered for CHAR alone and are fetched as ordinary strings.
  AddFetchConverter(myChar, dtFixedAStr, dtAStr, nullptr, nullptr);
  AddFetchConverter(myChar, dtFixedWStr, dtWStr, nullptr, nullptr);
  for (Word binary : {myBinary, myVarbinary})
    for (Word kind : {dtBytes, dtVarBytes, dtAStr, dtWStr}) AddFetchConverter(binary, kind);
  for (Word list : {myEnum, mySet})
    for (Word kind : {dtAStr, dtWStr}) AddFetchConverter(list, kind);
  for (Word large : largeTypes) {
    AddFetchConverter(large, dtMemo);
    AddFetchConverter(large, dtWideMemo);
    // A large value asked for as a string is still fetched as a memo and converted from there,
    // narrow from narrow and wide from wide.
    AddFetchConverter(large, dtAStr, dtMemo, nullptr, nullptr);
    AddFetchConverter(large, dtWStr, dtWideMemo, nullptr, nullptr);
  }
}

// Turns the wire description of a column into one of this provider's type codes. The wire type
// alone is often not enough: sign, binary or text, and enumeration or set come from the flags, and
// the size of a blob comes from its length.
Word TMyConverterManager::GetDBType(Integer SQLType, Int64 LengthInChars, rtl::Cardinal Flags, Integer CharsetNr) {
  // Both conditions are needed, because the server also sets the binary flag on text columns with
  // a binary collation. Going by the flag alone would turn such texts into bytes.
  const bool binary = (Flags & MYSQL_BINARY_FLAG) != 0 && CharsetNr == MYSQL_BINARY_CHARSET;
  const bool isUnsigned = (Flags & MYSQL_UNSIGNED_FLAG) != 0;
  // Holds only while each unsigned code is the signed code plus one; keep the pairs together when
  // codes are added.
  auto sign = [isUnsigned](Word signedCode) { return static_cast<Word>(isUnsigned ? signedCode + 1 : signedCode); };
  auto pick = [binary](Word binaryCode, Word textCode) { return binary ? binaryCode : textCode; };
  switch (SQLType) {
    case wtDecimal:
    case wtNewDecimal: return myDecimal;
    case wtTiny: return sign(myTiny);
    case wtShort: return sign(mySmall);
    case wtLong: return sign(myInt);
    case wtFloat: return myFloat;
    case wtDouble: return myDouble;
    // A bare NULL in a select list has no type of its own and is treated as text.
    case wtNull: return myVarchar;
    case wtTimestamp: return myTimestamp;
    case wtLongLong: return sign(myBigint);
    case wtInt24: return sign(myMedium);
    case wtDate:
    case wtNewDate: return myDate;
    case wtTime: return myTime;
    case wtDateTime: return myDateTime;
    case wtYear: return myYear;
    case wtVarchar:
    case wtVarString: return pick(myVarbinary, myVarchar);
    case wtBit: return myBit;
    case wtJSON: return myJSON;
    case wtEnum: return myEnum;
    case wtSet: return mySet;
    case wtTinyBlob: return pick(myTinyBlob, myTinyText);
    case wtMediumBlob: return pick(myMediumBlob, myMediumText);
    case wtLongBlob: return pick(myLongBlob, myLongText);
    case wtBlob:
    case wtGeometry:
      // The server reports blobs of different sizes under one wire type, so the length decides.
      // The limits are the largest sizes of the tiny, normal and medium kinds: 65535 still gives
      // myBlob or myText, 65536 the medium one.
      if (LengthInChars <= 255) return pick(myTinyBlob, myTinyText);
      if (LengthInChars <= 65535) return pick(myBlob, myText);
      if (LengthInChars <= 16777215) return pick(myMediumBlob, myMediumText);
      return pick(myLongBlob, myLongText);
    case wtString:
      // Enumerations and sets arrive as strings and show only in the flags, so these have to be
      // tested before the column is taken for a CHAR.
      if (binary) return myBinary;
      if ((Flags & MYSQL_ENUM_FLAG) != 0) return myEnum;
      if ((Flags & MYSQL_SET_FLAG) != 0) return mySet;
      return myChar;
    // A wire type without a counterpart gives 0 and raises no error here.
    default: return 0;
  }
}

// The initializer of a local static runs once, also when several threads arrive together. The type
// names are therefore registered once, and before the manager is built.
TMyConverterManager& MyConverterManager() {
  static TMyConverterManager& instance = [] () -> TMyConverterManager& {
    registerTypes();
    static TMyConverterManager manager;
    return manager;
  }();
  return instance;
}

// The call is made for its effect: the types are registered before any rule of this object can
// refer to them.
TMyMapRules::TMyMapRules() { MyConverterManager(); }

// The one shared manager, which the caller must not delete.
TConverterManager* TMyMapRules::GetConverterManager() const { return &MyConverterManager(); }

// Chooses the field type for a column that no rule maps. The switch picks a type from code, length
// and options, and the last step widens text for Unicode. Fixed comes back true for CHAR,
// enumeration, set and BINARY columns, also when BINARY is shown as a string.
Word MyDefaultDataType(Word DBType, Integer Length, Integer Scale, const TMyDataTypeOptions& Options, bool& Fixed) {
  Fixed = false;
  Word result = dtUnknown;
  switch (DBType) {
    // 31 bits reach 2147483647, the largest Int32; from 32 bits on an Int64 is needed.
    case myBit: result = Length < 32 && Options.OptimizedBigInt ? dtInt32 : dtInt64; break;
    // TINYINT(1) is what MySQL makes of a BOOL column, so width 1 is the sign of a Boolean.
    case myTiny: result = Length == 1 && Options.EnableBoolean ? dtBool : dtInt8; break;
    case myTinyUnsigned: result = Length == 1 && Options.EnableBoolean ? dtBool : dtUInt8; break;
    case mySmall: result = dtInt16; break;
    case mySmallUnsigned:
    case myYear: result = dtUInt16; break;
    case myMedium:
    case myMediumUnsigned:
    // Shares the case with unsigned mediumint, whose largest value 16777215 fits a signed 32-bit
    // field.
    case myInt: result = dtInt32; break;
    case myIntUnsigned: result = dtUInt32; break;
    case myBigint: result = Length <= 11 && Options.OptimizedBigInt ? dtInt32 : dtInt64; break;
    // Values above the signed 64-bit range would not fit an Int64 field: a decimal holds them all.
    case myBigintUnsigned: result = Length <= 11 && Options.OptimizedBigInt ? dtInt32 : dtFMTBCD; break;
    case myFloat:
    case myDouble: result = dtFloat; break;
    case myDecimal:
      // Without the precision check the options alone decide, and EnableFMTBCD wins when both
      // decimal options are on.
      if (!Options.CheckPrecision) {
        result = Options.EnableFMTBCD ? dtFMTBCD : Options.EnableBCD ? dtBCD : dtFloat;
      } else {
        // The length counts a place for the sign and, when there are decimals, one for the point:
        // DECIMAL(10,2) arrives as 12, and 12 - 1 - 1 gives 10.
        const Integer precision = Length - 1 - (Scale > 0 ? 1 : 0);
        // A dtBCD field is used only up to 14 digits with 4 decimals; a larger column takes
        // dtFMTBCD if enabled and otherwise becomes a floating-point field.
        if (Options.EnableBCD && precision <= 14 && Scale <= 4)
          result = dtBCD;
        else
          result = Options.EnableFMTBCD ? dtFMTBCD : dtFloat;
      }
      break;
    case myDate: result = dtDate; break;
    case myTime: result = dtTime; break;
    case myDateTime:
    case myTimestamp: result = dtDateTime; break;
    case myChar:
    case myEnum:
    case mySet:
      result = dtAStr;
      Fixed = true;
      break;
    case myVarchar:
    case myCharacterOther: result = dtAStr; break;
    case myBinary:
      result = Options.BinaryAsString ? dtAStr : dtBytes;
      Fixed = true;
      break;
    case myVarbinary: result = Options.BinaryAsString ? dtAStr : dtVarBytes; break;
    case myTinyBlob:
    case myBlob:
    case myLongBlob:
    case myMediumBlob: result = dtBlob; break;
    case myTinyText:
    case myText:
    case myLongText:
    case myMediumText:
    case myJSON: result = dtMemo; break;
    default:
      rtl::AssertFailed(u"Unknown MySQL datatype (" + rtl::IntToStr(DBType) + u")", __FILE__, __LINE__);
  }
  // Stands after the switch so that it covers every text result, including binary columns shown as
  // strings. Blobs and byte fields pass unchanged.
  if (Options.UseUnicode) {
    if (result == dtAStr) result = dtWStr;
    if (result == dtMemo) result = dtWideMemo;
  }
  return result;
}

}  // namespace velmora::dac
