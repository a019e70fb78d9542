// Literals of parameter values: every piece is either UTF-16 text or bytes in a known code
// page, and goes into the builder converted from what it really is.
#include "dac/mysql/MySqlLiterals.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dac/core/MemData.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Reflection.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {

using rtl::Char;
using rtl::Variant;

namespace {

constexpr Integer MsPerDay = 86400000;
// Blobs up to this size go uncompressed even when compression is asked for.
constexpr rtl::Cardinal MinCompressedBlobSize = 50;

// One byte or character under backslash escaping; 0 when it needs no escape.
template <typename C>
C backslashEscapeOf(C value) {
  switch (static_cast<unsigned>(value)) {
    case 0: return C('0');
    case 10: return C('n');
    case 13: return C('r');
    case 26: return C('Z');
    case 34: return C('"');
    case 39: return C('\'');
    case 92: return C('\\');
    default: return C(0);
  }
}

template <typename C>
void appendEscaped(std::basic_string<C>& out, C value, bool needBackslashes) {
  if (!needBackslashes) {
    out += value;
    if (value == C('\'')) out += value;
    return;
  }
  const C escape = backslashEscapeOf(value);
  if (escape == C(0)) {
    out += value;
  } else {
    out += C('\\');
    out += escape;
  }
}

// What a literal is made of: UTF-16 text, or bytes together with the code page they are in.
// A literal of raw bytes keeps them too: in UTF-16 statement text it is written as a hex
// literal, since bytes that are no text in any code page cannot pass through UTF-16.
struct Piece {
  bool isText = true;
  String text;
  AnsiString bytes;
  rtl::Cardinal codePage = rtl::CP_ACP;
  bool binary = false;
  AnsiString raw;
};

Piece textPiece(String text) { return Piece{true, std::move(text), {}, rtl::CP_ACP, false, {}}; }
Piece bytesPiece(AnsiString bytes, rtl::Cardinal codePage) { return Piece{false, {}, std::move(bytes), codePage, false, {}}; }

Piece rawBytesPiece(const AnsiString& raw, const TMySqlEscapeMode& mode) {
  Piece piece = bytesPiece(EscapeAndQuoteStr(raw, static_cast<Integer>(raw.size()), mode), rtl::CP_ACP);
  piece.raw = raw;
  return piece;
}

// Escaped text goes to the session as UTF-8 or in the system code page.
Piece encodedText(const String& quoted, bool useUnicode) {
  const rtl::Cardinal codePage = useUnicode ? rtl::CP_UTF8 : rtl::CP_ACP;
  return bytesPiece(rtl::StringToAnsi(quoted, codePage), codePage);
}

// Bytes in the system code page escaped as they are, or recoded to UTF-8 for a Unicode session.
Piece encodedAnsi(const AnsiString& raw, bool useUnicode, const TMySqlEscapeMode& mode) {
  if (!useUnicode) return rawBytesPiece(raw, mode);
  const AnsiString quoted = EscapeAndQuoteStr(raw, static_cast<Integer>(raw.size()), mode);
  return bytesPiece(rtl::StringToAnsi(rtl::AnsiToString(quoted), rtl::CP_UTF8), rtl::CP_UTF8);
}

// X'..': ASCII only, and read the same whatever the session's escaping mode.
String hexLiteral(const AnsiString& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  String literal = u"X'";
  literal.reserve(bytes.size() * 2 + 3);
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    literal += static_cast<Char>(digits[byte >> 4]);
    literal += static_cast<Char>(digits[byte & 15]);
  }
  return literal + u"'";
}

void appendPiece(const Piece& piece, AnsiStringBuilder* sql, WideStringBuilder* wideSql) {
  if (sql != nullptr) {
    sql->Append(piece.isText ? rtl::StringToAnsi(piece.text) : piece.bytes);
  } else if (wideSql != nullptr) {
    if (piece.binary && !piece.raw.empty()) {
      wideSql->Append(hexLiteral(piece.raw));
      return;
    }
    wideSql->Append(piece.isText ? piece.text : rtl::AnsiToString(piece.bytes, piece.codePage));
  }
}

// A number's text must be one: a value of a number type that arrives as text (or a
// converter that yields words) must not reach the statement unquoted.
String checkedNumberText(String text) {
  bool digit = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const Char c = text[i];
    if (c >= u'0' && c <= u'9') {
      digit = true;
    } else if (!(c == u'-' || c == u'+' || c == u'.' || c == u'E' || c == u'e')) {
      digit = false;
      break;
    }
  }
  if (!digit) throw rtl::EConvertError(u"'" + text + u"' is not a valid number literal");
  return text;
}

// The first decimal separator of the process settings becomes ".".
String withDecimalPoint(String text) {
  const Char separator = rtl::FormatSettings().DecimalSeparator;
  if (separator != u'.') {
    const std::size_t at = text.find(separator);
    if (at != String::npos) text[at] = u'.';
  }
  return checkedNumberText(std::move(text));
}

String numberText(Word dataType, const Variant& value) {
  if (dataType == dtCurrency || dataType == dtBCD) return withDecimalPoint(rtl::CurrToStr(value.AsCurrency()));
  if (dataType == dtFMTBCD) return withDecimalPoint(value.AsString());
  const double number = value.AsDouble();
  if (std::isnan(number) || std::isinf(number))
    throw rtl::EConvertError(u"NaN and infinite values have no SQL literal");
  // The shortest text that reads back to the same double: fifteen digits would lose the last
  // bits, and round the largest doubles past the range the server takes.
  return checkedNumberText(rtl::FloatToPropText(number, rtl::ftDouble));
}

String integerText(const Variant& value) {
  if (value.VarType() == rtl::varUInt64) return rtl::UIntToStr(value.AsUInt64());
  return rtl::IntToStr(value.AsInt64());
}

String timeLiteral(rtl::TDateTime value) {
  const rtl::Int64 ms = rtl::Round(static_cast<long double>(value) * MsPerDay);
  const rtl::Int64 magnitude = ms < 0 ? -ms : ms;
  String literal = ms < 0 ? u"'-" : u"'";
  literal += rtl::IntToStr(magnitude / 3600000);
  const auto twoDigits = [](rtl::Int64 n) { return String{Char(u'0' + n / 10), Char(u'0' + n % 10)}; };
  literal += u":" + twoDigits((magnitude / 60000) % 60) + u":" + twoDigits((magnitude / 1000) % 60);
  if (magnitude % 1000 != 0) {
    const rtl::Int64 millis = magnitude % 1000;
    literal += u"." + String{Char(u'0' + millis / 100), Char(u'0' + millis / 10 % 10), Char(u'0' + millis % 10)};
  }
  return literal + u"'";
}

String dateTimeLiteral(rtl::TDateTime value) {
  // C++ remainder keeps the dividend's sign, so values before the origin have none above 0.
  const rtl::Int64 remainder = rtl::Round(static_cast<long double>(value) * MsPerDay) % 1000;
  const String format = remainder > 0 ? u"yyyy-mm-dd hh:nn:ss.zzz" : u"yyyy-mm-dd hh:nn:ss";
  return u"'" + rtl::FormatDateTime(format, value) + u"'";
}

// The blob's stored bytes (compressed form included) after Defrag has made one piece.
AnsiString storedBytes(TBlob& blob) {
  const PPieceHeader piece = blob.FirstPiece();
  if (piece == nullptr) return AnsiString();
  return AnsiString(reinterpret_cast<const char*>(PieceData(piece)), static_cast<std::size_t>(piece->Used));
}

Piece storedContentLiteral(TBlob& blob, bool compressed, bool useUnicode, const TMySqlEscapeMode& mode) {
  const AnsiString stored = storedBytes(blob);
  if (stored.empty()) return bytesPiece("''", rtl::CP_ACP);
  // Compressed content is binary whatever the blob holds: it goes out as its bytes.
  if (compressed) {
    Piece piece = rawBytesPiece(stored, mode);
    piece.binary = true;
    return piece;
  }
  if (blob.IsUnicode()) {
    String text(stored.size() / 2, u'\0');
    std::memcpy(text.data(), stored.data(), text.size() * 2);
    return encodedText(EscapeAndQuoteWideStr(text, static_cast<Integer>(text.size()), mode), useUnicode);
  }
  return encodedAnsi(stored, useUnicode, mode);
}

Piece blobLiteral(TBlob& blob, bool useUnicode, bool sendBlobCompressed, const TMySqlEscapeMode& mode) {
  blob.Defrag();
  auto* compressedBlob = dynamic_cast<TCompressedBlob*>(&blob);
  if (sendBlobCompressed) {
    if (compressedBlob != nullptr) {
      compressedBlob->SetCompressed(true);
      return storedContentLiteral(blob, compressedBlob->Compressed(), useUnicode, mode);
    }
    if (blob.GetSize() > MinCompressedBlobSize) {
      auto* copy = new TCompressedBlob(blob.IsUnicode());
      try {
        copy->Assign(blob);
        copy->SetCompressed(true);
        copy->Defrag();
        Piece piece = storedContentLiteral(*copy, copy->Compressed(), useUnicode, mode);
        copy->Free();
        return piece;
      } catch (...) {
        copy->Free();
        throw;
      }
    }
    return storedContentLiteral(blob, false, useUnicode, mode);
  }
  if (compressedBlob != nullptr && compressedBlob->Compressed()) {
    if (blob.IsUnicode()) {
      const String text = blob.AsWideString();
      if (text.empty()) return bytesPiece("''", rtl::CP_ACP);
      return encodedText(EscapeAndQuoteWideStr(text, static_cast<Integer>(text.size()), mode), useUnicode);
    }
    const rtl::TBytes bytes = blob.AsBytes();
    if (bytes.empty()) return bytesPiece("''", rtl::CP_ACP);
    const AnsiString raw(bytes.begin(), bytes.end());
    return encodedAnsi(raw, useUnicode, mode);
  }
  return storedContentLiteral(blob, false, useUnicode, mode);
}

bool isByteArray(const Variant& value) {
  return (value.VarType() & rtl::varArray) != 0 && (value.VarType() & rtl::varTypeMask) == rtl::varByte;
}

Piece textLiteral(const Variant& value, bool useUnicode, bool sendBlobCompressed, const TMySqlEscapeMode& mode) {
  if (value.VarType() == rtl::varByRef) {
    auto* blob = dynamic_cast<TBlob*>(value.RefObject());
    VELMORA_ASSERT(blob != nullptr, u"A blob parameter without its blob");
    return blobLiteral(*blob, useUnicode, sendBlobCompressed, mode);
  }
  if (isByteArray(value)) {
    Variant array = value;
    const Integer count = rtl::VarArrayHighBound(array, 1) - rtl::VarArrayLowBound(array, 1) + 1;
    const auto* data = static_cast<const char*>(rtl::VarArrayLock(array));
    const AnsiString raw(data, static_cast<std::size_t>(std::max<Integer>(count, 0)));
    rtl::VarArrayUnlock(array);
    return rawBytesPiece(raw, mode);
  }
  const rtl::TVarType type = value.VarType();
  if (type == rtl::varUString || type == rtl::varOleStr) {
    const String text = value.AsString();
    if (text.empty()) return bytesPiece("''", rtl::CP_ACP);
    return encodedText(EscapeAndQuoteWideStr(text, static_cast<Integer>(text.size()), mode), useUnicode);
  }
  const AnsiString bytes = value.AsAnsiString();
  if (bytes.empty()) return bytesPiece("''", rtl::CP_ACP);
  return encodedAnsi(bytes, useUnicode, mode);
}

Piece literalOf(Word dataType, const Variant& value, bool isNull, bool useUnicode, bool sendBlobCompressed,
                const TMySqlEscapeMode& mode) {
  if (isNull) return textPiece(u"NULL");
  if ((dataType == dtDate || dataType == dtTime || dataType == dtDateTime) && value.AsDateTime() == MySqlZeroDate())
    return textPiece(u"'0000-00-00 00:00:00'");
  switch (dataType) {
    case dtUnknown:
    case dtBytes:
    case dtVarBytes:
    case dtExtVarBytes:
    case dtBlob: {
      Piece piece = textLiteral(value, false, sendBlobCompressed, mode);
      piece.binary = true;
      return piece;
    }
    case dtAStr:
    case dtExtAStr:
    case dtWStr:
    case dtExtWStr:
    case dtMemo:
    case dtWideMemo: return textLiteral(value, useUnicode, sendBlobCompressed, mode);
    case dtInt8:
    case dtUInt8:
    case dtInt16:
    case dtUInt16:
    case dtInt32:
    case dtUInt32:
    case dtInt64:
    case dtUInt64: return textPiece(integerText(value));
    case dtSingle:
    case dtFloat:
    case dtExtended:
    case dtCurrency:
    case dtBCD:
    case dtFMTBCD: return textPiece(numberText(dataType, value));
    case dtDate: return textPiece(u"'" + rtl::FormatDateTime(u"yyyy-mm-dd", value.AsDateTime()) + u"'");
    case dtTime: return textPiece(timeLiteral(value.AsDateTime()));
    case dtDateTime:
    case dtSQLTimeStamp: return textPiece(dateTimeLiteral(value.AsDateTime()));
    case dtBool: return textPiece(value.AsBoolean() ? u"1" : u"0");
    // Every other type (GUIDs, variants, ...) is text to the server, quoted like any text.
    default: return textLiteral(value, useUnicode, sendBlobCompressed, mode);
  }
}

}  // namespace

rtl::TDateTime MySqlZeroDate() {
  static const rtl::TDateTime zeroDate = rtl::EncodeDate(100, 1, 1);
  return zeroDate;
}

AnsiString EscapeAndQuoteStr(const char* Value, Integer Len, const TMySqlEscapeMode& Mode) {
  AnsiString out;
  out.reserve(static_cast<std::size_t>(Len) * 2 + 2);
  out += '\'';
  const bool leadByteRule = Mode.NeedBackslashes && rtl::SysLocale().FarEast &&
                            (Mode.UsedCharset == u"gbk" || Mode.UsedCharset == u"euckr");
  for (Integer i = 0; i < Len; ++i) {
    const char value = Value[i];
    if (leadByteRule && rtl::IsDBCSLeadByte(static_cast<rtl::Byte>(value))) {
      out += '\\';
      out += value;
      if (Mode.UsedCharset == u"euckr" && i + 1 < Len) appendEscaped(out, Value[++i], true);
      continue;
    }
    appendEscaped(out, value, Mode.NeedBackslashes);
  }
  out += '\'';
  return out;
}

AnsiString EscapeAndQuoteStr(const AnsiString& Value, Integer Len, const TMySqlEscapeMode& Mode) {
  return EscapeAndQuoteStr(Value.data(), Len, Mode);
}

String EscapeAndQuoteWideStr(const Char* Value, Integer Len, const TMySqlEscapeMode& Mode) {
  String out;
  out.reserve(static_cast<std::size_t>(Len) * 2 + 2);
  out += u'\'';
  for (Integer i = 0; i < Len; ++i) appendEscaped(out, Value[i], Mode.NeedBackslashes);
  out += u'\'';
  return out;
}

String EscapeAndQuoteWideStr(const String& Value, Integer Len, const TMySqlEscapeMode& Mode) {
  return EscapeAndQuoteWideStr(Value.data(), Len, Mode);
}

void AppendValueToSQL(AnsiStringBuilder* SQL, WideStringBuilder* WideSQL, Word DataType, const Variant& Value,
                      bool IsNull, bool UseUnicode, bool SendBlobCompressed, const TMySqlEscapeMode& Mode) {
  appendPiece(literalOf(DataType, Value, IsNull, UseUnicode, SendBlobCompressed, Mode), SQL, WideSQL);
}

Integer Utf8ToWs(const char* Source, Integer SourceBytes, Char* Dest, Integer DestBytes, bool AddNull) {
  const int capacity = DestBytes / 2;
  int written = SourceBytes > 0 ? rtl::MultiByteToWideChar(rtl::CP_UTF8, 0, Source, SourceBytes, Dest, capacity) : 0;
  if (AddNull && written < capacity) Dest[written++] = u'\0';
  return written * 2;
}

Integer WsToAnsi(const Char* Source, Integer SourceBytes, char* Dest, Integer DestBytes, bool AddNull) {
  int written = SourceBytes > 1
                    ? rtl::WideCharToMultiByte(rtl::CP_ACP, 0, Source, SourceBytes / 2, Dest, DestBytes, nullptr, nullptr)
                    : 0;
  if (AddNull && written < DestBytes) Dest[written++] = '\0';
  return written;
}

Integer AnsiToWs(const char* Source, Integer SourceBytes, Char* Dest, Integer DestBytes, bool AddNull) {
  const int capacity = DestBytes / 2;
  int written = SourceBytes > 0 ? rtl::MultiByteToWideChar(rtl::CP_ACP, 0, Source, SourceBytes, Dest, capacity) : 0;
  if (AddNull && written < capacity) Dest[written++] = u'\0';
  return written * 2;
}

bool IsLargeDataTypeUsed(Word DataType) { return DataType == dtBlob || DataType == dtMemo || DataType == dtWideMemo; }

}  // namespace velmora::dac
