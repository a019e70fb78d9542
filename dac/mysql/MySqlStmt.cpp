/*
 * Runs one server-side prepared statement over a session's connection: it prepares the text, sends
 * parameter values in binary form, and hands back rows one at a time. Prepare must come first,
 * because it obtains the statement id that Execute, SendLongData and Close send. Execute turns
 * each parameter into a wire type and its bytes, then leaves the session in msUseResult when
 * columns were announced, the state Fetch needs to read rows. The connection and its status belong
 * to the session and are shared, so unread rows are dropped before the statement is closed. The
 * session is held by plain pointer and may go first.
 */
#include "dac/mysql/MySqlStmt.h"

#include <cmath>

#include "dac/access/CRAccessParams.h"
#include "dac/core/CLRClasses.h"
#include "dac/core/MemData.h"
#include "dac/mysql/MySqlApi.h"
#include "dac/mysql/MySqlErrors.h"
#include "dac/mysql/MySqlLiterals.h"
#include "dac/mysql/MySqlSession.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {

using rtl::Byte;
using rtl::Integer;
using rtl::Variant;

namespace {

constexpr uint16_t kUnsignedFlag = 0x8000;
constexpr Integer kMillisecondsPerDay = 86400000;

bool IsTextType(Word dataType) {
  return dataType == dtAStr || dataType == dtWStr || dataType == dtMemo || dataType == dtWideMemo;
}

bool IsByteArray(const Variant& value) { return value.VarType() == (rtl::varArray | rtl::varByte); }

// Array bounds are inclusive, hence the + 1: bounds 0 and 3 give four bytes. The locked pointer is
// used only until the unlock, so the bytes are copied out first.
AnsiString ByteArrayOf(Variant value) {
  const Integer count = VarArrayHighBound(value, 1) - VarArrayLowBound(value, 1) + 1;
  const auto* data = static_cast<const char*>(VarArrayLock(value));
  AnsiString bytes(data, static_cast<std::size_t>(std::max(count, 0)));
  VarArrayUnlock(value);
  return bytes;
}

// Text in the ANSI code page as the server's UTF-8.
AnsiString AnsiToUTF8(const AnsiString& text) { return rtl::StringToUTF8(rtl::AnsiToString(text)); }

// The blob's own encoding and the requested one together decide the conversion. A Unicode blob
// holds two bytes per character, so 6 bytes become 3 characters, which leave as ANSI only for a
// text type without Unicode and as UTF-8 otherwise. Other blobs go out untouched, except text
// under Unicode, which is converted from ANSI to UTF-8.
AnsiString BlobBytes(TBlob& blob, Word dataType, bool Unicode) {
  AnsiString bytes(blob.Size(), '\0');
  if (!bytes.empty()) blob.Read(0, static_cast<Cardinal>(bytes.size()), bytes.data());
  const bool binary = dataType == dtBytes || dataType == dtVarBytes || dataType == dtBlob;
  if (blob.IsUnicode()) {
    String text(bytes.size() / 2, u'\0');
    std::memcpy(text.data(), bytes.data(), text.size() * 2);
    if (!binary && !Unicode) return rtl::StringToAnsi(text);
    return rtl::StringToUTF8(text);
  }
  if (binary || !Unicode) return bytes;
  return AnsiToUTF8(bytes);
}

}  // namespace

AnsiString ParamStringBytes(const TParamDesc& param, Word dataType, bool Unicode) {
  const Variant value = param.GetValue();
  // Tested before the data type, so that raw bytes skip every code page conversion, even for a
  // text parameter.
  if (IsByteArray(value)) return ByteArrayOf(value);
  // A blob parameter holds its blob; a memo may also carry plain text.
  if (auto* blob = dynamic_cast<TBlob*>(value.RefObject())) return BlobBytes(*blob, dataType, Unicode);
  if (IsTextType(dataType)) {
    if (Unicode) return dataType == dtWStr ? rtl::StringToUTF8(value.AsString()) : AnsiToUTF8(value.AsAnsiString());
    return value.AsAnsiString();
  }
  // A binary value given as text: never more than the declared size, never past its own end.
  AnsiString bytes = value.AsAnsiString();
  // A declared size of zero or less sets no limit. With size 4, ten bytes are cut to four, while
  // three stay three and are not padded.
  if (param.GetSize() > 0 && bytes.size() > static_cast<std::size_t>(param.GetSize()))
    bytes.resize(static_cast<std::size_t>(param.GetSize()));
  return bytes;
}

Word ParamWireDataType(const TParamDesc& param) {
  const Word dataType = param.GetDataType();
  // Null is ruled out before the value is asked for its type. Execute announces types through this
  // function and WriteValue picks the layout through it, so the two cannot disagree.
  if (dataType == dtInt64 && !param.GetNull() && param.GetValue().VarType() == rtl::varUInt64) return dtUInt64;
  return dataType;
}

AnsiString ParamDecimalText(const Variant& value, Word dataType) {
  String text = dataType == dtBCD ? rtl::CurrToStr(value.AsCurrency()) : rtl::VarToStr(value);
  const rtl::Char separator = rtl::FormatSettings().DecimalSeparator;
  // Under a locale that writes "1,5" this gives "1.5"; where the separator is already a point the
  // text stays as it is.
  for (rtl::Char& c : text)
    if (c == separator) c = u'.';
  return rtl::StringToAnsi(text);
}

namespace {

// An empty value still sends its zero length, which keeps it distinct from null: a null sends no
// bytes here and is told by the bitmap in Execute.
void WriteLengthEncoded(TMySqlNet& net, const AnsiString& bytes) {
  net.WriteFieldLength(static_cast<int64_t>(bytes.size()));
  net.WriteBytes(bytes.data(), 0, static_cast<Integer>(bytes.size()));
}

// Sign, whole days and the time of day below 24 hours, so that negative times and times of a
// day or more survive.
void WriteTime(TMySqlNet& net, rtl::TDateTime value) {
  // Rounding to whole milliseconds happens once, before the split, so no field can round up to 60.
  // For example -1.5 gives 129600000 ms: sign 1, 1 day, 12 hours, and zeros after that.
  const auto total = static_cast<int64_t>(std::llround(std::fabs(value) * kMillisecondsPerDay));
  const int64_t inDay = total % kMillisecondsPerDay;
  // The length of what follows: 1 sign byte, 4 for days, 3 for the time of day and 4 for
  // microseconds.
  net.WriteByte(12);
  // A negative value so small that it rounds to zero is sent without a sign.
  net.WriteByte(value < 0 && total != 0 ? 1 : 0);
  net.WriteInt32(static_cast<uint32_t>(total / kMillisecondsPerDay));
  net.WriteByte(static_cast<Byte>(inDay / 3600000));
  net.WriteByte(static_cast<Byte>(inDay / 60000 % 60));
  net.WriteByte(static_cast<Byte>(inDay / 1000 % 60));
  net.WriteInt32(static_cast<uint32_t>(inDay % 1000 * 1000));
}

void WriteDateTime(TMySqlNet& net, rtl::TDateTime value, bool withTime) {
  // The zero date stands for "0000-00-00": a value of no bytes.
  if (value == MySqlZeroDate()) {
    net.WriteByte(0);
    return;
  }
  Word year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
  rtl::DecodeDateTime(value, year, month, day, hour, minute, second, msec);
  // Counts the bytes after it: year 2, month 1, day 1, and with a time 3 more plus 4 for
  // microseconds. It must change together with the writes below.
  net.WriteByte(withTime ? 11 : 4);
  net.WriteInt16(year);
  net.WriteByte(static_cast<Byte>(month));
  net.WriteByte(static_cast<Byte>(day));
  if (!withTime) return;
  net.WriteByte(static_cast<Byte>(hour));
  net.WriteByte(static_cast<Byte>(minute));
  net.WriteByte(static_cast<Byte>(second));
  // The wire field is in microseconds, so 250 ms is sent as 250000.
  net.WriteInt32(static_cast<uint32_t>(msec) * 1000);
}

// The caller must leave out null parameters. Each width written here has to match the type code
// announced for the parameter, or the server would read the following values from the wrong place.
void WriteValue(TMySqlNet& net, const TParamDesc& param, bool Unicode) {
  const Word dataType = ParamWireDataType(param);
  const Variant value = param.GetValue();
  switch (dataType) {
    case dtInt8: net.WriteByte(static_cast<Byte>(value.AsInteger())); break;
    case dtBool: net.WriteByte(value.AsBoolean() ? 1 : 0); break;
    case dtInt16: net.WriteInt16(static_cast<uint16_t>(value.AsInteger())); break;
    // Unsigned types up to 32 bits go out in the next wider signed size, so they need no unsigned
    // flag: 200 fits 16 bits as it is. The mask drops any sign extension.
    case dtUInt8: net.WriteInt16(static_cast<uint16_t>(value.AsInteger() & 0xFF)); break;
    case dtInt32: net.WriteInt32(static_cast<uint32_t>(value.AsInteger())); break;
    case dtUInt16: net.WriteInt32(static_cast<uint32_t>(value.AsInteger() & 0xFFFF)); break;
    case dtInt64: net.WriteInt64(value.AsInt64()); break;
    case dtUInt32: net.WriteInt64(static_cast<int64_t>(value.AsInt64() & 0xFFFFFFFF)); break;
    case dtUInt64: net.WriteInt64(static_cast<int64_t>(value.AsUInt64())); break;
    // All three travel as the 8 bytes of a double, the single included.
    case dtSingle:
    case dtFloat:
    case dtCurrency: net.WriteInt64(BitConverter::DoubleToInt64Bits(value.AsDouble())); break;
    case dtBCD:
    case dtFMTBCD: WriteLengthEncoded(net, ParamDecimalText(value, dataType)); break;
    case dtDate: WriteDateTime(net, value.AsDateTime(), false); break;
    case dtTime: WriteTime(net, value.AsDateTime()); break;
    case dtDateTime: WriteDateTime(net, value.AsDateTime(), true); break;
    case dtAStr:
    case dtWStr:
    case dtBytes:
    case dtVarBytes:
    case dtBlob:
    case dtMemo:
    case dtWideMemo: WriteLengthEncoded(net, ParamStringBytes(param, dataType, Unicode)); break;
    default: InvalidInternalFieldType(dataType);
  }
}

}  // namespace

// Only UInt64 has no wider signed type to move into, so it alone carries the flag.
uint16_t MySqlParamType(Word DataType) {
  const uint16_t type = MySqlWireType(DataType);
  return DataType == dtUInt64 ? static_cast<uint16_t>(type | kUnsignedFlag) : type;
}

TMySqlStmt::TMySqlStmt(TMySqlSession* session) : fsession(session) {
  VELMORA_ASSERT(session != nullptr, u"A statement needs its session");
  fsession->AttachStatement(this);
}

TMySqlStmt::~TMySqlStmt() {
  try {
    Close();
  } catch (const rtl::Exception&) {
    // A destructor cannot report; the server drops a session's statements when the session ends.
  }
  // The pointer is already null if SessionClosed ran. Otherwise the session must forget this
  // object before its memory goes.
  if (fsession != nullptr) fsession->DetachStatement(this);
}

// Resetting the state as well makes a later Close send nothing, since the server-side statement
// ended with its session.
void TMySqlStmt::SessionClosed() {
  if (fresult != nullptr) fresult->DetachSession();
  fsession = nullptr;
  fstate = psUnknown;
}

void TMySqlStmt::Prepare(const char* query, Integer length) {
  requireConnection();
  requireConnection();
  TMySqlNet& net = fsession->net;
  const TBytes text(query, query + length);
  fsession->SimpleCommand(scPrepare, &text, true);
  // The reply fields are read in their fixed order: a status byte, the statement id, the column
  // count, then the parameter count.
  fsession->guardStream([&] {
    net.ReceiveRow();
    net.ReadByte();
    fstmtId = net.ReadInt32();
    ffieldCount = static_cast<int16_t>(net.ReadInt16());
    fparamCount = static_cast<int16_t>(net.ReadInt16());
  });
  // Counts are taken as signed 16-bit, so 40000 would arrive as -25536 and is refused here.
  if (ffieldCount < 0 || fparamCount < 0) throw EMySqlException(CR_MALFORMED_PACKET);
  fresult.reset();
  // A new statement id has no types on the server yet, so the first execution must send them.
  FSendedTypes.clear();
  TMySqlResultSet reader(fsession, 0, {});
  // Parameter definitions precede the column definitions in the stream and have to be read past,
  // or they would be taken for columns.
  if (fparamCount > 0) reader.SkipRows(fparamCount);
  if (ffieldCount > 0) {
    fresult = std::make_unique<TMySqlResultSet>(fsession, ffieldCount, reader.ReadFieldsInfo(ffieldCount));
    fresult->SetIsPrepared(true);
  }
  fstate = psPrepare;
}

void TMySqlStmt::BindResult() {
  if (fstate == psUnknown) throw EMySqlException(CR_NO_PREPARE_STMT);
  if (ffieldCount == 0 || fresult == nullptr || fresult->FieldCount() != ffieldCount)
    throw EMySqlException(CR_UNKNOWN_ERROR);
  fresult->SetIsPrepared(true);
}

void TMySqlStmt::Execute(TParamDescs* Params, bool Unicode) {
  std::vector<TParamDesc*> values;
  if (Params != nullptr) {
    for (Integer i = 0; i < Params->Count(); ++i) {
      TParamDesc* param = Params->GetItems(i);
      if (i == 0 && param->GetParamType() == pdResult) continue;
      values.push_back(param);
    }
  }
  if (static_cast<Integer>(values.size()) != fparamCount) throw EMySqlException(CR_PARAMS_NOT_BOUND);
  TMySqlFieldTypes types;
  types.reserve(values.size());
  for (const TParamDesc* param : values) types.push_back(MySqlParamType(ParamWireDataType(*param)));

  requireConnection();
  TMySqlNet& net = fsession->net;
  net.vio()->SetReceiveTimeout(fsession->commandTimeout);
  fsession->WriteCommand(scExecute);
  net.WriteInt32(static_cast<uint32_t>(fstmtId));
  net.WriteByte(0);
  net.WriteInt32(1);
  if (fparamCount > 0) {
    // One bit per parameter, lowest bit first, rounded up to whole bytes. Ten parameters take (10
    // + 7) / 8 = 2 bytes, and the tenth (n = 9) is bit 1 of byte 1.
    TBytes nullBitmap(static_cast<std::size_t>((fparamCount + 7) / 8), 0);
    for (std::size_t n = 0; n < values.size(); ++n)
      if (values[n]->GetNull()) nullBitmap[n / 8] |= static_cast<Byte>(1 << (n % 8));
    net.WriteBytes(nullBitmap);
    // The server keeps the types of the previous execution, so they are repeated only after a
    // change, for instance when an Int64 parameter now holds an unsigned value. Null parameters
    // are listed too, as the list is positional.
    const bool newTypes = types != FSendedTypes;
    net.WriteByte(newTypes ? 1 : 0);
    if (newTypes) {
      for (const uint16_t type : types) net.WriteInt16(type);
      FSendedTypes = types;
    }
    for (const TParamDesc* param : values)
      if (!param->GetNull()) WriteValue(net, *param, Unicode);
  }
  net.Send();
  fsession->ReadQueryResult();
  // Rows follow only when this reply announced columns, whatever the prepare said.
  if (fsession->status == msGetResult) {
    // The columns pass from the session to this statement's own result, and the session's copy is
    // emptied. Fetch reads rows only while the status is msUseResult.
    ffieldCount = fsession->fieldCount;
    fresult = std::make_unique<TMySqlResultSet>(fsession, fsession->fieldCount, fsession->fields);
    fresult->SetIsPrepared(true);
    fsession->fieldCount = 0;
    fsession->fields.clear();
    fsession->status = msUseResult;
  }
  faffectedRows = fsession->affectedRows;
}

int TMySqlStmt::Fetch(TMySqlBinds*& binds) {
  binds = nullptr;
  requireConnection();
  if (fresult != nullptr && fsession->status == msUseResult && fresult->Fetch(&fresult->Binds())) {
    binds = &fresult->Binds();
    return 0;
  }
  // At the end of the rows, a packet the session has marked for skipping is read off the stream if
  // more results follow. The mark is cleared first, so a repeated call does not read another one.
  if (fsession->SkipPacket() && fsession->MoreResults()) {
    fsession->SetSkipPacket(false);
    fsession->guardStream([&] { fsession->net.ReceiveRow(); });
  }
  return MYSQL_NO_DATA;
}

void TMySqlStmt::SendLongData(Integer ParamNumber, const void* Data, Integer Count) {
  requireConnection();
  TMySqlNet& net = fsession->net;
  fsession->WriteCommand(scLongData);
  net.WriteInt32(static_cast<uint32_t>(fstmtId));
  net.WriteInt16(static_cast<uint16_t>(ParamNumber));
  // The data has no length prefix, unlike the values in WriteValue; it simply fills the rest of
  // the command.
  net.WriteOrSendBytes(Data, 0, Count);
  net.Send();
}

void TMySqlStmt::FreeResult() {
  if (fsession != nullptr) fsession->FreeQuery();
  if (fresult != nullptr) fresult->ClearBuffer();
  fresult.reset();
}

void TMySqlStmt::Close() {
  // Unread rows must leave the connection before another command is written to it.
  if (fsession != nullptr) fsession->FreeQuery();
  if (fsession != nullptr && fstate != psUnknown && fsession->net.vio() != nullptr) {
    fsession->WriteCommand(scCloseStmt);
    fsession->net.WriteInt32(static_cast<uint32_t>(fstmtId));
    fsession->net.Send();
    // With the state reset, a second Close, such as the destructor's after an explicit one, sends
    // nothing.
    fstate = psUnknown;
    fstmtId = 0;
  }
  fparamCount = 0;
  ffieldCount = 0;
  if (fresult != nullptr) fresult->ClearBuffer();
  fresult.reset();
}

void TMySqlStmt::requireConnection() const {
  if (fsession == nullptr || fsession->net.vio() == nullptr) throw EMySqlException(CR_SERVER_GONE_ERROR);
}

}  // namespace velmora::dac
