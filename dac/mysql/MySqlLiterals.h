#pragma once
// Parameter values written into statement text as MySQL literals, and the quoting and
// escaping of text and bytes. The provider connection calls these with its own session
// settings; every function raises rather than write text that is not a valid literal.

#include "dac/core/CLRClasses.h"
#include "platform/rtl/Types.h"
#include "platform/rtl/Variant.h"

namespace velmora::dac {

using rtl::AnsiString;
using rtl::Integer;
using rtl::String;
using rtl::Word;

// The session settings that decide how a string literal is escaped.
struct TMySqlEscapeMode {
  // Backslash escapes; off (NO_BACKSLASH_ESCAPES in force) only quotes are doubled.
  bool NeedBackslashes = true;
  // The character set in force; "gbk" and "euckr" add the lead-byte rule on a Far-East locale.
  String UsedCharset;
};

// MySQL's zero date "0000-00-00" stands as 0100-01-01, the earliest date of the date type.
rtl::TDateTime MySqlZeroDate();

// The bytes escaped and enclosed in single quotes.
AnsiString EscapeAndQuoteStr(const char* Value, Integer Len, const TMySqlEscapeMode& Mode);
AnsiString EscapeAndQuoteStr(const AnsiString& Value, Integer Len, const TMySqlEscapeMode& Mode);
// The UTF-16 characters escaped and enclosed in single quotes.
String EscapeAndQuoteWideStr(const rtl::Char* Value, Integer Len, const TMySqlEscapeMode& Mode);
String EscapeAndQuoteWideStr(const String& Value, Integer Len, const TMySqlEscapeMode& Mode);

// Appends the literal of one value of an internal data type to the builder that is given
// (the other is null). Raises EConvertError for a NaN or an infinity and for a value that
// does not convert to the number type it is declared with; an unset blob reference is an
// assertion failure.
void AppendValueToSQL(AnsiStringBuilder* SQL, WideStringBuilder* WideSQL, Word DataType, const rtl::Variant& Value,
                      bool IsNull, bool UseUnicode, bool SendBlobCompressed, const TMySqlEscapeMode& Mode);

// Text conversions into caller buffers for the record set. Sizes and results count bytes.
// UTF-8 to UTF-16: without a terminator the zero character is not written or counted;
// with one and nothing converted, a zero character is written and 2 returned.
Integer Utf8ToWs(const char* Source, Integer SourceBytes, rtl::Char* Dest, Integer DestBytes, bool AddNull);
// UTF-16 (length in bytes) to the system ANSI code page; the zero byte is counted when asked for.
Integer WsToAnsi(const rtl::Char* Source, Integer SourceBytes, char* Dest, Integer DestBytes, bool AddNull);
// System ANSI code page to UTF-16; the zero character is counted when asked for.
Integer AnsiToWs(const char* Source, Integer SourceBytes, rtl::Char* Dest, Integer DestBytes, bool AddNull);

// Blob, Memo and WideMemo parameters.
bool IsLargeDataTypeUsed(Word DataType);

}  // namespace velmora::dac
