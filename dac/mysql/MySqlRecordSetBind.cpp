// Result bindings: how a client library fetches a prepared statement's rows straight into the
// record, or into slots of the fetch buffer for values that need converting afterwards.
//
// Slot layout (every slot starts 8-byte aligned):
//   unsigned long length   the value's full length, written by the library
//   data[SlotData]         as much of the value as fits
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "dac/mysql/MySqlApiDirect.h"
#include "dac/mysql/MySqlClasses.h"
#include "dac/mysql/MySqlRecordSet.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"

namespace velmora::dac {

using namespace velmora::rtl;

namespace {

constexpr TMySqlFieldType FIELD_TYPE_BIT = 16;
constexpr TMySqlFieldType FIELD_TYPE_NEWDECIMAL = 246;
constexpr TMySqlFieldType FIELD_TYPE_TINY_BLOB = 249;
constexpr TMySqlFieldType FIELD_TYPE_BLOB = 252;
// Lengths are written through an unsigned long pointer, so the word has that type's size on the
// platform, and the data starts right behind it.
constexpr Integer kLengthWord = sizeof(unsigned long);

// Rounds up to a multiple of 8: 30 becomes 37 / 8 * 8 = 32, while 32 stays 32.
Integer alignSlot(Integer offset) { return (offset + 7) / 8 * 8; }

bool isTemporal(Word dataType) { return dataType == dtDate || dataType == dtTime || dataType == dtDateTime; }
bool isBlob(Word dataType) { return dataType == dtBlob || dataType == dtMemo || dataType == dtWideMemo; }

// A value of the library's time structure; False when its parts give no valid date.
bool timeValue(const MYSQL_TIME& time, Word dataType, TDateTime& value) {
  // The library marks a value it could not read in the structure itself. The False return sends
  // storeDate to its zero-date rule.
  if (time.time_type == MYSQL_TIMESTAMP_NONE || time.time_type == MYSQL_TIMESTAMP_ERROR) return false;
  // second_part counts microseconds, and the division drops what is below a millisecond: 123456
  // gives 123.
  const double msecs = static_cast<double>(time.second_part / 1000);
  if (dataType == dtTime) {
    // The library may carry whole days in the hours or in the day part.
    const double hours = static_cast<double>(time.hour) + 24.0 * static_cast<double>(time.day);
    // A time is a fraction of a day and may exceed one: 36 hours give 129600000 ms, which is 1.5.
    // The sign covers the whole total, so it is applied last.
    const double total = hours * 3600000.0 + time.minute * 60000.0 + time.second * 1000.0 + msecs;
    value = (time.neg != 0 ? -total : total) / MSecsPerDay;
    return true;
  }
  TDateTime date = 0;
  // A date such as 0000-00-00 has no month or day that can be encoded and ends here as not
  // converted.
  if (!TryEncodeDate(static_cast<Word>(time.year), static_cast<Word>(time.month), static_cast<Word>(time.day), date))
    return false;
  value = date;
  if (dataType == dtDate) return true;
  TDateTime timeOfDay = 0;
  if (!TryEncodeTime(static_cast<Word>(time.hour), static_cast<Word>(time.minute), static_cast<Word>(time.second),
                     static_cast<Word>(msecs), timeOfDay))
    return false;
  value = date + timeOfDay;
  return true;
}

}  // namespace

// Only the binding changes for such a column. The slot receives decimal text, and storeValue,
// which goes by the field's own dtFloat, parses it with ReadDecimalText.
Word TMySQLRecordSet::GetBindDataType(const TMySQLFieldDesc& Field) {
  if (Field.DataType() == dtFloat && (Field.FMySQLType == FIELD_TYPE_DECIMAL || Field.FMySQLType == FIELD_TYPE_NEWDECIMAL) &&
      GetServerPrimaryVer() > 4)
    return dtBCD;
  return Field.DataType();
}

// The listed types need work after the fetch: decoding to UTF-16, parsing, a time structure, a
// length prefix, or a heap or blob object behind a pointer. Plain numbers, dtAStr and dtBytes can
// be written into the record as they are.
bool TMySQLRecordSet::IsBufferedBindType(Word DataType) {
  switch (DataType) {
    case dtExtAStr: case dtWStr: case dtExtWStr: case dtBCD: case dtFMTBCD: case dtDate: case dtTime:
    case dtDateTime: case dtVarBytes: case dtExtVarBytes: case dtBlob: case dtMemo: case dtWideMemo:
      return true;
    default: return false;
  }
}

// Only plans the layout; the memory is allocated once the total is known, which is why an offset
// is returned and not a pointer. After a first slot of 30 bytes at offset 0, the next one starts
// at 32.
Integer TMySQLRecordSet::ReserveBindBuffer(Integer Size) {
  VELMORA_ASSERT(Size > kLengthWord, u"A bind slot needs room for data");
  const Integer slot = alignSlot(FFetchBufferSize);
  FFetchBufferSize = slot + Size;
  return slot;
}

// The built-in session hands over its rows itself, so bindings are used only with another API
// object and only for prepared statements. Without a connection the answer is False.
bool TMySQLRecordSet::usesResultBindings() const {
  return Prepared() && connection() != nullptr && connection()->MySQLAPI() != &MySQLAPIDirect();
}

// Works in two passes. The first picks a wire type for the column of every data field and plans
// the slots; the second, after the allocation, points the buffered bindings at their slots.
// Bindings stored in place get their address later, from bindFetchRow, because it changes with the
// record.
void TMySQLRecordSet::buildResultBindings() {
  TMySQLAPI* api = connection()->MySQLAPI();
  const uint32_t columns = api->mysql_num_fields(Command()->SQLResult());
  FFetchBnd.assign(columns, MYSQL_BIND());
  boundColumns_.assign(columns, TBoundColumn());
  FFetchBufferSize = 0;
  // A UTF-8 character takes up to 4 bytes; for other character sets the connection's width counts,
  // with at least 1.
  const Integer bytesPerChar = GetIsUtf8() ? 4 : std::max<Integer>(connection()->DBCharLength(), 1);
  for (Integer i = 0; i < Fields().Count(); ++i) {
    const auto* field = static_cast<const TMySQLFieldDesc*>(Fields()[i]);
    // Skipped fields have no result column of their own. A column that no field claims keeps a
    // null Field, which the later loops test for.
    if (field->ActualFieldNo() < 0 || field->FieldDescKind() != fdkData) continue;
    const auto column = static_cast<std::size_t>(field->ActualFieldNo());
    TBoundColumn& bound = boundColumns_[column];
    MYSQL_BIND& bind = FFetchBnd[column];
    bound.Field = field;
    bound.BindDataType = GetBindDataType(*field);
    // BIT values are big-endian bytes whatever the field's type: they are decoded from a slot.
    bound.Buffered = IsBufferedBindType(bound.BindDataType) || field->FMySQLType == FIELD_TYPE_BIT;
    const Integer length = field->Length();
    if (bound.Buffered) {
      Integer data;
      bind.buffer_type = FIELD_TYPE_VAR_STRING;
      if (field->FMySQLType == FIELD_TYPE_BIT) {
        // BIT holds at most 64 bits, so 8 bytes take any value.
        data = 8;
        bind.buffer_type = FIELD_TYPE_BLOB;
      } else {
        switch (bound.BindDataType) {
          case dtExtAStr: case dtVarBytes: case dtExtVarBytes: data = length + 2; break;
          // Sized in bytes, not characters: a length of 10 gives 11 * 4 = 44 bytes on a UTF-8
          // connection.
          case dtWStr: case dtExtWStr: data = (length + 1) * bytesPerChar; break;
          // Leaves room for the sign and the point besides the digits: length 10 and scale 2 give
          // 17 bytes, and -99999999.99 needs 12.
          case dtBCD: case dtFMTBCD: data = length + field->Scale() + 5; break;
          case dtDate: case dtTime: case dtDateTime:
            // The library fills a whole MYSQL_TIME here, which ReadBoundRow copies out and passes
            // to timeValue.
            data = sizeof(MYSQL_TIME);
            bind.buffer_type = MySqlWireType(bound.BindDataType);
            break;
          default:
            // A tiny blob cannot exceed 255 bytes. Other blobs get room for a first piece only,
            // and ReadBoundRow fetches what is left of a longer value.
            data = field->FMySQLType == FIELD_TYPE_TINY_BLOB ? 255 : DefaultPieceSize;
            bind.buffer_type = FIELD_TYPE_BLOB;
            break;
        }
      }
      bound.SlotData = data;
      bound.Slot = ReserveBindBuffer(kLengthWord + data);
      bind.buffer_length = static_cast<unsigned long>(data);
      continue;
    }
    // In place: the library writes the value in the record's own width.
    switch (bound.BindDataType) {
      // The library writes one byte although the record keeps 16 bits for these types;
      // ReadBoundRow widens it afterwards.
      case dtInt8: case dtBool: bind.buffer_type = FIELD_TYPE_TINY; bind.buffer_length = 1; break;
      // dtUInt8 is fetched as a signed 16-bit number, which holds 0 to 255, so it needs no
      // unsigned flag below.
      case dtInt16: case dtUInt8: case dtUInt16: bind.buffer_type = FIELD_TYPE_SHORT; bind.buffer_length = 2; break;
      case dtInt32: case dtUInt32: bind.buffer_type = FIELD_TYPE_LONG; bind.buffer_length = 4; break;
      case dtInt64: case dtUInt64: bind.buffer_type = FIELD_TYPE_LONGLONG; bind.buffer_length = 8; break;
      case dtSingle: bind.buffer_type = FIELD_TYPE_FLOAT; bind.buffer_length = 4; break;
      case dtFloat: bind.buffer_type = FIELD_TYPE_DOUBLE; bind.buffer_length = 8; break;
      case dtAStr: case dtBytes:
        bind.buffer_type = FIELD_TYPE_VAR_STRING;
        bind.buffer_length = static_cast<unsigned long>(field->Size());
        break;
      default:
        AssertFailed(Format(u"Invalid internal field type $%X (%d) for field %s",
                            {bound.BindDataType, bound.BindDataType, field->Name()}),
                     __FILE__, __LINE__);
    }
    bind.is_unsigned = bound.BindDataType == dtUInt16 || bound.BindDataType == dtUInt32 ||
                       bound.BindDataType == dtUInt64;
  }
  // A buffer from an earlier build is released first. At least one byte is allocated even without
  // slots, because AllocFetchBuffer takes a null buffer to mean that the bindings are still to be
  // built.
  std::free(FFetchBuffer);
  FFetchBuffer = std::calloc(static_cast<std::size_t>(std::max<Integer>(FFetchBufferSize, 1)), 1);
  if (FFetchBuffer == nullptr) throw EOutOfMemory(u"Out of memory");
  auto* buffer = static_cast<Byte*>(FFetchBuffer);
  for (std::size_t column = 0; column < boundColumns_.size(); ++column) {
    const TBoundColumn& bound = boundColumns_[column];
    if (!bound.Buffered) continue;
    // Slot addresses exist only from here on. Writing through an unsigned long pointer relies on
    // the 8-byte alignment that ReserveBindBuffer gives each slot.
    FFetchBnd[column].length = reinterpret_cast<unsigned long*>(buffer + bound.Slot);
    FFetchBnd[column].buffer = buffer + bound.Slot + kLengthWord;
  }
}

// Must run for every record before the library fetches into it, since in-place values and null
// flags live in the record itself. The slot pointers set by buildResultBindings stay as they are.
void TMySQLRecordSet::bindFetchRow(Byte* RecBuf) {
  for (std::size_t column = 0; column < boundColumns_.size(); ++column) {
    const TBoundColumn& bound = boundColumns_[column];
    MYSQL_BIND& bind = FFetchBnd[column];
    if (bound.Field == nullptr) {
      // A column no field shows is still read, into a slot of its own.
      bind.is_null = &bind.is_null_value;
      continue;
    }
    // The null flags follow the record's data, one byte per field. FieldNo counts from 1, so field
    // 1 uses the byte at DataSize().
    bind.is_null = reinterpret_cast<char*>(RecBuf + DataSize() + bound.Field->FieldNo() - 1);
    if (!bound.Buffered) {
      bind.buffer = RecBuf + bound.Field->Offset();
      bind.length = nullptr;
    }
  }
}

// Expects that bindFetchRow aimed the bindings at this same record and that the fetch has
// succeeded. Null fields are emptied, in-place values are widened where needed, and slot values go
// through storeDate or storeValue.
void TMySQLRecordSet::ReadBoundRow(Byte* RecBuf) {
  auto* buffer = static_cast<Byte*>(FFetchBuffer);
  for (std::size_t column = 0; column < boundColumns_.size(); ++column) {
    const TBoundColumn& bound = boundColumns_[column];
    if (bound.Field == nullptr) continue;
    const TMySQLFieldDesc& field = *bound.Field;
    const auto index = static_cast<std::size_t>(field.FieldNo() - 1);
    Byte& nullFlag = RecBuf[DataSize() + field.FieldNo() - 1];
    // The library's flag may be any non-zero byte; it is brought to 0 or 1 so that FNulls and the
    // record agree.
    FNulls[index] = nullFlag != 0 ? 1 : 0;
    Byte* place = RecBuf + field.Offset();
    if (FNulls[index] != 0) {
      // The library wrote nothing for NULL; pointer-held values must not keep stale addresses.
      storeNull(field, RecBuf);
      nullFlag = 1;
      continue;
    }
    if (!bound.Buffered) {
      // One byte written by the library, the record keeps 16 bits.
      if (field.DataType() == dtBool) {
        // True is kept as -1, all 16 bits set, as storeValue does for rows of the other paths.
        const int16_t v = place[0] != 0 ? -1 : 0;
        std::memcpy(place, &v, sizeof v);
      } else if (field.DataType() == dtInt8) {
        // Going through int8_t keeps the sign: the byte 0xFF becomes -1, not 255.
        const int16_t v = static_cast<int8_t>(place[0]);
        std::memcpy(place, &v, sizeof v);
      }
      continue;
    }
    unsigned long length = 0;
    std::memcpy(&length, buffer + bound.Slot, sizeof length);
    const char* data = reinterpret_cast<const char*>(buffer + bound.Slot + kLengthWord);
    if (isTemporal(bound.BindDataType)) {
      MYSQL_TIME time;
      std::memcpy(&time, data, sizeof time);
      TDateTime value = 0;
      const bool converted = timeValue(time, field.DataType(), value);
      storeDate(field, RecBuf, converted, value);
    } else if (isBlob(field.DataType()) && length > static_cast<unsigned long>(bound.SlotData)) {
      // The rest of a long value comes piece by piece from the library.
      AnsiString whole(data, static_cast<std::size_t>(bound.SlotData));
      // The first SlotData bytes are already in the string; the loop fills the remainder directly
      // into its storage.
      whole.resize(length);
      MYSQL_BIND& bind = FFetchBnd[column];
      // The binding is aimed at a local string for the piece reads, so its slot pointers are kept
      // for the next row.
      const MYSQL_BIND saved = bind;
      unsigned long pieceLength = 0;
      for (std::size_t offset = static_cast<std::size_t>(bound.SlotData); offset < length;) {
        bind.buffer = whole.data() + offset;
        bind.buffer_length = static_cast<unsigned long>(std::min<std::size_t>(length - offset, DefaultPieceSize));
        bind.length = &pieceLength;
        const int status = FMySQLAPI->_mysql_stmt_fetch_column(Command()->Stmt(), FFetchBnd,
                                                               static_cast<uint32_t>(column),
                                                               static_cast<uint32_t>(offset));
        // Restored before the status is checked, because CheckStmt may raise and the binding must
        // not go on pointing at the local string.
        bind = saved;
        Command()->CheckStmt(status);
        offset += std::min<std::size_t>(length - offset, DefaultPieceSize);
      }
      storeValue(field, RecBuf, whole.data(), whole.size(), false);
    } else {
      // Text, bytes, BIT bytes and decimal text: the forms of the text protocol.
      storeValue(field, RecBuf, data, std::min<std::size_t>(length, static_cast<std::size_t>(bound.SlotData)), false);
    }
    // Copied back last, since storeDate may have turned a zero date into null after the flag was
    // first read.
    nullFlag = FNulls[index];
  }
}

}  // namespace velmora::dac
