// The FMTBCD store shared by the numeric converters, and the digit measures it
// needs.

#include <vector>

#include "dac/core/CRFunctions.h"
#include "dac/types/CRDataConverters.h"
#include "dac/types/ConverterMemory.h"
#include "platform/rtl/FormatSettings.h"

namespace velmora::dac {

using db::TBcd;

namespace {

// The sign is the top bit of SignSpecialPlaces and the number of fraction digits its low six bits.
// The bit between them (0x40) is ignored when reading and cleared by MakeBcd.
constexpr std::uint8_t BcdSignBit = 0x80;
constexpr std::uint8_t BcdPlacesMask = 0x3F;

int Places(const TBcd& value) { return value.SignSpecialPlaces & BcdPlacesMask; }
bool Negative(const TBcd& value) { return (value.SignSpecialPlaces & BcdSignBit) != 0; }

// Digit i of the value, counting from its first stored digit.
int DigitAt(const TBcd& value, int index) {
  // Two digits share a byte, the earlier one in the high half: digit 2 is the high half of
  // Fraction[1], digit 3 its low half.
  const std::uint8_t pair = value.Fraction[static_cast<std::size_t>(index / 2)];
  return index % 2 == 0 ? pair >> 4 : pair & 0x0F;
}

std::vector<int> Digits(const TBcd& value) {
  std::vector<int> digits;
  for (int i = 0; i < value.Precision; ++i) digits.push_back(DigitAt(value, i));
  return digits;
}

// Packs one digit per vector element, so each element must be 0 to 9 and the count must fit
// Fraction. {1, 2, 3} with places 2 is 1.23.
TBcd MakeBcd(const std::vector<int>& digits, int places, bool negative) {
  TBcd result;
  result.Precision = static_cast<std::uint8_t>(digits.size());
  result.SignSpecialPlaces = static_cast<std::uint8_t>((negative ? BcdSignBit : 0) | (places & BcdPlacesMask));
  for (std::size_t i = 0; i < digits.size(); ++i) {
    std::uint8_t& pair = result.Fraction[i / 2];
    // Each write keeps the other half of the byte, so the second digit of a pair does not erase
    // the first.
    pair = static_cast<std::uint8_t>(i % 2 == 0 ? (pair & 0x0F) | (digits[i] << 4) : (pair & 0xF0) | digits[i]);
  }
  return result;
}

// The zero written when a value cannot keep any digit: precision 8, scale 2.
TBcd ZeroBcd() { return MakeBcd(std::vector<int>(8, 0), 2, false); }

}  // namespace

// Drops the fraction digits beyond `scale`, toward zero.
TBcd BcdCutToScale(const TBcd& value, int scale) {
  // 1.239 cut to scale 2 has digits 1, 2, 3, 9 and places 3, so one digit is dropped and 1.23
  // remains. The drop must not exceed the digit count, because the new size is computed unsigned.
  std::vector<int> digits = Digits(value);
  const int drop = Places(value) - scale;
  digits.resize(digits.size() - static_cast<std::size_t>(drop));
  return MakeBcd(digits, scale, Negative(value));
}

namespace {

// Substitute for a value with too many digits, keeping its sign: precision 5 and scale 2 give
// 999.99, precision 2 and scale 2 give 0.99.
TBcd NinesBcd(bool negative, Integer precision, Integer scale) {
  String text = negative ? u"-" : u"";
  text += precision - scale > 0 ? String(static_cast<std::size_t>(precision - scale), u'9') : String(u"0");
  if (scale > 0) {
    text += rtl::FormatSettings().DecimalSeparator;
    text += String(static_cast<std::size_t>(scale), u'9');
  }
  return db::StrToBcd(text);
}

}  // namespace

TConvertStatus TDataConverters::StoreFMTBCD(TConvertInfo& ConvertInfo, db::TBcd Value) {
  TConvertStatus status = csSuccess;
  const Integer destLen = ConvertInfo.DestLen, destScale = ConvertInfo.DestScale;
  // With neither a positive length nor a positive scale the target sets no limit, and the value is
  // stored as it came.
  if (destLen > 0 || destScale > 0) {
    // The scale is checked before the length, so digits cut here no longer count against destLen.
    if (destScale >= 0 && destScale < BcdUsedScale(Value)) {
      status = csInvalidValueScale;
      if (!ConvertInfo.IgnoreConvertErrors) return status;
      Value = BcdCutToScale(Value, destScale);
    }
    // A failure here replaces the scale status. Without IgnoreConvertErrors the method returns
    // before the write, so the destination keeps its old content.
    if (destLen >= 0 && destLen < BcdDigitSpan(Value)) {
      status = csValueOutOfRange;
      if (!ConvertInfo.IgnoreConvertErrors) return status;
      Value = destLen == 0 ? ZeroBcd() : NinesBcd(Negative(Value), destLen, destScale);
    }
  }
  detail::WriteSlotValue<TBcd>(ConvertInfo.Dest, Value);
  return status;
}

TConvertStatus TDataConverters::StoreFMTBCDText(TConvertInfo& ConvertInfo, const String& Text) {
  TBcd value;
  // An unreadable text gives a zero under IgnoreConvertErrors but still reports csValueOutOfRange.
  if (!db::TryStrToBcd(Text, value)) {
    if (!ConvertInfo.IgnoreConvertErrors) return csValueOutOfRange;
    detail::WriteSlotValue<TBcd>(ConvertInfo.Dest, ZeroBcd());
    return csValueOutOfRange;
  }
  return StoreFMTBCD(ConvertInfo, value);
}

}  // namespace velmora::dac
