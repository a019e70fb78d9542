#pragma once
// The converter routines of each source family under their registered names.

#include <vector>

#include "dac/core/CRFunctions.h"
#include "dac/types/CRDataConverters.h"
#include "dac/types/CRDataTypeMap.h"
#include "platform/db/FMTBcd.h"
#include "platform/db/SqlTimSt.h"

namespace velmora::dac {

struct NamedConverter {
  String Name;
  TConvertProcedure Procedure;
};

const std::vector<NamedConverter>& CopyConverters();
const std::vector<NamedConverter>& IntegerConverters();
const std::vector<NamedConverter>& FloatConverters();
const std::vector<NamedConverter>& ByteConverters();
const std::vector<NamedConverter>& DecimalConverters();
const std::vector<NamedConverter>& VariantConverters();
const std::vector<NamedConverter>& DateConverters();
const std::vector<NamedConverter>& TextCopyConverters();
const std::vector<NamedConverter>& TextParseConverters();

enum class ByteTarget { Bytes, VarBytes, ExtVarBytes, Blob };

// Stores bytes into one of the byte-array destinations, from SourceOffset of the data into
// DestOffset of the destination, within DestLen.
TConvertStatus StoreBytes(TConvertInfo& ConvertInfo, const void* Data, ByteTarget Target, Integer& DestLen,
                          Integer SourceOffset, Integer DestOffset);

// The source's memory image of Width bytes into a byte-array destination; DestLen is left as it was.
template <Integer Width, ByteTarget Target>
TConvertStatus ImageToBytes(TConvertInfo& info) {
  info.SourceLen = Width;
  Integer limit = info.DestLen;
  return StoreBytes(info, info.Source, Target, limit, 0, 0);
}

// The date-time pattern for a text destination of DestLen characters.
String ShortenedDatePattern(const String& Format, Integer DestLen);

// A floating-point value into dtBCD: the BCD window, then the fraction digits five to
// eight (with the currency tolerance up to 0900), then the destination scale.
TConvertStatus StoreFloatAsBCD(TConvertInfo& ConvertInfo, rtl::Extended Value, bool CurrencyTolerance);
// A TBcd into dtBCD: at most four decimals, then 64 bits (an overflow is clamped and
// stored), then the destination scale.
TConvertStatus StoreDecimalAsBCD(TConvertInfo& ConvertInfo, db::TBcd Value);
// General format with 15 significant digits; "NAN" keeps the sign of a NaN.
String FloatDecimalText(rtl::Extended Value);

// The value with its fraction digits beyond Scale dropped, toward zero.
db::TBcd BcdCutToScale(const db::TBcd& Value, int Scale);

enum class TextTarget { AStr, ExtAStr, WStr, ExtWStr };

// Stores 8-bit or UTF-16 text into a fixed text field or, with Heap, into a string-heap slot,
// from SourceOffset of the text into DestOffset of the destination.
TConvertStatus StoreAnsiText(TConvertInfo& ConvertInfo, const char* Text, bool Heap, Integer SourceOffset = 0,
                             Integer DestOffset = 0);
TConvertStatus StoreWideText(TConvertInfo& ConvertInfo, const Char* Text, bool Heap, Integer SourceOffset = 0,
                             Integer DestOffset = 0);
// A text into one of the four targets; the 8-bit ones get it in the ANSI code page.
TConvertStatus StoreText(TConvertInfo& ConvertInfo, const String& Text, TextTarget Target, Integer SourceOffset = 0,
                         Integer DestOffset = 0);

// A number's text into a text target. A text longer than DestLen reports
// csFractionTruncated when only fraction digits are lost, csValueOverflow
// otherwise.
TConvertStatus StoreNumberText(TConvertInfo& ConvertInfo, const String& Text, TextTarget Target);

// Checks the date and time fields; an invalid value becomes 1899-12-30 00:00:00
// with Fractions 0 (the zone fields stay) and csInvalidSQLTimeStampValue is
// returned.
TConvertStatus CheckSQLTimeStampFields(db::TSQLTimeStampOffset& Value);

}  // namespace velmora::dac
