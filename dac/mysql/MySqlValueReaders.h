#pragma once
// Readers of single column values as the server sends them: the text forms of the text
// protocol and the binary forms of prepared statements. They parse straight from the
// received bytes, without building intermediate strings, and raise only on malformed input;
// "cannot be converted" (a zero date, an impossible date) is a false return, for the caller
// to turn into NULL or the zero date.

#include <cstddef>
#include <optional>

#include "platform/rtl/Types.h"

namespace velmora::dac {

// Decimal text of FLOAT and DOUBLE values: an optional sign, digits with at most one ".",
// an optional exponent "e"/"E" with a signed integer. Up to 36 significant digits count.
// Raises EConvertError "'%s' is not a valid floating point value" for any other character
// (or no digit at all) and "'%s' is not a valid integer value" for a bad exponent.
double ReadDecimalText(const char* Text, std::size_t Len);

// Integer text with an optional "-" (and "+"). Raises EConvertError "'%s' is not a valid
// integer value" for a malformed text and for a value outside the 64-bit range asked for.
rtl::Int64 ReadSignedText(const char* Text, std::size_t Len);
rtl::UInt64 ReadUnsignedText(const char* Text, std::size_t Len);

// TIMESTAMP and DATETIME text, chosen by length: 2 YY, 4 YYMM, 6 YYMMDD, 8 YYYYMMDD,
// 10 YYMMDDHHMM, 12 YYMMDDHHMMSS, 14 YYYYMMDDHHMMSS, 19 "YYYY-MM-DD HH:MM:SS" and 21 to 26
// with "." and fraction digits, of which Scale are read. Two-digit years below 70 are 20YY.
// Another length raises EDatabaseError "Invalid FIELD_TYPE_TIMESTAMP Field.Length (%d)"
// with FieldLength.
bool ReadTextDateTime(const char* Text, std::size_t Len, rtl::Integer Scale, rtl::Integer FieldLength,
                      rtl::TDateTime& Value);
// DATE text "YYYY-MM-DD".
bool ReadTextDate(const char* Text, std::size_t Len, rtl::TDateTime& Value);
// TIME text "[-]H...H:MM:SS[.f...]": hours may pass 24 (25:00:00 is one day and one hour).
// An hour part of more than three digits raises EDatabaseError "Wrong time format at field %s".
bool ReadTextTime(const char* Text, std::size_t Len, rtl::Integer Scale, const rtl::String& FieldName,
                  rtl::TDateTime& Value);

// Binary TIMESTAMP, DATE and DATETIME of a prepared statement, by length: 0 (not
// convertible), 4, 7 or 11 bytes. Another length raises EDatabaseError
// "Invalid FIELD_TYPE_DATETIME Length = %d".
bool ReadBinaryDateTime(const rtl::Byte* Data, std::size_t Len, rtl::TDateTime& Value);
// Binary TIME: 0 (not convertible), 8 or 12 bytes (sign, days, hour, minute, second,
// microseconds). Another length raises EAssertionFailed
// "Error ConvertToDateTimePrep function Length = %d".
bool ReadBinaryTime(const rtl::Byte* Data, std::size_t Len, rtl::TDateTime& Value);

// The text the server's text protocol gives for a value that a prepared statement sends in
// binary form, for a column read as text (FieldsAsString) or as a decimal: integers of 1, 2, 4
// or 8 bytes (Unsigned as read), FLOAT and DOUBLE, DATE, DATETIME and TIMESTAMP
// ("YYYY-MM-DD HH:MM:SS"), TIME ("[-]HH:MM:SS", hours past 24 kept); Decimals fraction digits
// for the time types (0 to 6). Nullopt for a type whose binary form is already its text.
// A length the type cannot have raises EDatabaseError "Invalid binary value length %d".
std::optional<rtl::AnsiString> BinaryValueText(rtl::Byte Type, bool Unsigned, rtl::Integer Decimals,
                                               const rtl::Byte* Data, std::size_t Len);

}  // namespace velmora::dac
