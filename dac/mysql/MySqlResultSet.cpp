/*
 * Turns MySQL result packets into column positions: each bind receives a NULL flag, an offset and
 * a length that point into the packet instead of holding a copy of the value. Text rows and binary
 * rows have their own decoders, and the result set picks one by whether it is prepared. Column
 * definitions travel as text rows too, so the text decoder also serves the metadata, which is read
 * from a batch of rows held by the session's net object. Fetch receives one packet at a time and
 * moves the session to ready once an EOF or a server error ends the rows.
 */
#include "dac/mysql/MySqlResultSet.h"

#include <optional>
#include <span>

#include "dac/core/CLRClasses.h"
#include "dac/mysql/MySqlErrors.h"
#include "dac/mysql/MySqlSession.h"
#include "platform/rtl/Exceptions.h"

namespace velmora::dac {

using rtl::Byte;
using rtl::Integer;

namespace {

constexpr Integer kEofMaxLength = 8;

// A row can also begin with 0xFE, as the prefix of an eight-byte length, but it then takes at
// least 9 bytes, so the limit of 8 tells the two apart. The length test comes before the first
// byte is read, and an empty packet is not an EOF.
bool IsEofPacket(TMySqlNet& net) { return net.GetLength() <= kEofMaxLength && net.GetLength() > 0 && net.GetRow()[0] == 0xFE; }

// Little-endian fixed fields inside one column value.
class FieldBytes {
 public:
  FieldBytes(const TMySqlBinds& binds, std::size_t item)
      : data_(binds.Buffer + binds.Items[item].Offset), length_(binds.Items[item].Length) {}
  // Each call continues where the last one stopped, so callers must read the fields in wire order.
  // A NULL item has length 0 and raises on the first read.
  uint32_t Read(int size) {
    if (length_ - position_ < size) throw EMySqlException(CR_MALFORMED_PACKET);
    const std::span<const Byte> rest(data_ + position_, static_cast<std::size_t>(length_ - position_));
    position_ += size;
    switch (size) {
      case 1: return rest[0];
      case 2: return ReadLittleEndian<2>(rest);
      case 3: return ReadLittleEndian<3>(rest);
      default: return ReadLittleEndian<4>(rest);
    }
  }

 private:
  const Byte* data_;
  Integer length_;
  Integer position_ = 0;
};

// A NULL item has offset and length 0 and so gives an empty string.
AnsiString Text(const TMySqlBinds& binds, std::size_t item) {
  const TMySqlBind& bind = binds.Items[item];
  return AnsiString(reinterpret_cast<const char*>(binds.Buffer + bind.Offset), static_cast<std::size_t>(bind.Length));
}

// Size of a value of a fixed-size type in the binary layout; 0 for a length-prefixed one.
Integer FixedBinarySize(TMySqlFieldType type) {
  switch (type) {
    case FIELD_TYPE_TINY: return 1;
    case FIELD_TYPE_SHORT:
    case FIELD_TYPE_YEAR: return 2;
    case FIELD_TYPE_LONG:
    case FIELD_TYPE_FLOAT:
    case FIELD_TYPE_INT24: return 4;
    case FIELD_TYPE_DOUBLE:
    case FIELD_TYPE_LONGLONG: return 8;
    // Zero sends DecodeBinaryRow to ReadValueLength for the size.
    default: return 0;
  }
}

// Reads the length-encoded prefix at position and moves past it: the value's length, or nothing
// for NULL (251). Raises 2027 for 255 or a prefix cut short.
std::optional<uint64_t> ReadValueLength(std::span<const Byte> bytes, Integer& position) {
  const auto remaining = static_cast<Integer>(bytes.size()) - position;
  if (remaining < 1) throw EMySqlException(CR_MALFORMED_PACKET);
  const Byte prefix = bytes[static_cast<std::size_t>(position)];
  Integer header = 1;
  switch (prefix) {
    case 251: ++position; return std::nullopt;
    case 252: header = 3; break;
    case 253: header = 4; break;
    case 254: header = 9; break;
    case 255: throw EMySqlException(CR_MALFORMED_PACKET);
    default: ++position; return prefix;
  }
  // The count in remaining includes the prefix byte, as header does. For bytes 252, 44, 1 the
  // header is 3, the value length is 44 + 256 = 300, and position moves by 3.
  if (remaining < header) throw EMySqlException(CR_MALFORMED_PACKET);
  const auto at = static_cast<std::size_t>(position + 1);
  position += header;
  if (header == 3) return ReadLittleEndian<2>(bytes, at);
  if (header == 4) return ReadLittleEndian<3>(bytes, at);
  return ReadLittleEndian<8>(bytes, at);
}

// Places a value of valueLength bytes at position, which must lie inside the packet.
void PlaceValue(TMySqlBind& bind, uint64_t valueLength, Integer length, Integer& position) {
  // The comparison is made in 64 bits before narrowing, so a huge announced length cannot wrap to
  // a small Integer and pass. It relies on position not exceeding length.
  if (valueLength > static_cast<uint64_t>(length - position)) throw EMySqlException(CR_MALFORMED_PACKET);
  bind = {false, position, static_cast<Integer>(valueLength)};
  position += static_cast<Integer>(valueLength);
}

}  // namespace

void DecodeTextRow(const Byte* row, Integer length, TMySqlBinds* binds) {
  if (binds == nullptr) throw EMySqlException(CR_NULL_POINTER);
  const std::span<const Byte> bytes(row, static_cast<std::size_t>(length));
  Integer position = 0;
  for (TMySqlBind& bind : binds->Items) {
    // Most values are shorter than 251 bytes: a one-byte length.
    if (position < length && row[position] < 251) {
      const Integer valueLength = row[position++];
      if (valueLength > length - position) throw EMySqlException(CR_MALFORMED_PACKET);
      bind = {false, position, valueLength};
      position += valueLength;
      continue;
    }
    const std::optional<uint64_t> valueLength = ReadValueLength(bytes, position);
    if (valueLength)
      PlaceValue(bind, *valueLength, length, position);
    else
      bind = {true, 0, 0};
  }
  // Offsets count from the start of the row, so the binds are usable only while the packet memory
  // stays in place. Buffer is set last: after a raise, Items may be partly rewritten while Buffer
  // is still the old one.
  binds->Buffer = row;
}

void DecodeBinaryRow(const Byte* row, Integer length, const TMySqlFieldInfos& fields, TMySqlBinds* binds) {
  if (binds == nullptr) throw EMySqlException(CR_NULL_POINTER);
  VELMORA_ASSERT(binds->Items.size() == fields.size(), u"One bind per column");
  const auto columns = static_cast<Integer>(fields.size());
  // The values follow one header byte and the NULL bitmap, whose first two bits are reserved. With
  // 7 columns the bitmap takes (7 + 9) / 8 = 2 bytes and values start at 3; column 6 uses bit 8,
  // the lowest bit of row[2].
  Integer position = 1 + (columns + 9) / 8;
  if (length < position) throw EMySqlException(CR_MALFORMED_PACKET);
  const std::span<const Byte> bytes(row, static_cast<std::size_t>(length));
  for (Integer i = 0; i < columns; ++i) {
    TMySqlBind& bind = binds->Items[static_cast<std::size_t>(i)];
    const Integer bit = i + 2;
    // A NULL column has no bytes among the values, so position stays put.
    if ((row[1 + bit / 8] & (1 << (bit % 8))) != 0) {
      bind = {true, 0, 0};
      continue;
    }
    const Integer fixedSize = FixedBinarySize(fields[static_cast<std::size_t>(i)].MyType);
    const std::optional<uint64_t> valueLength =
        fixedSize > 0 ? std::optional<uint64_t>(fixedSize) : ReadValueLength(bytes, position);
    if (valueLength)
      PlaceValue(bind, *valueLength, length, position);
    else
      bind = {true, 0, 0};
  }
  binds->Buffer = row;
}

TMySqlResultSet::TMySqlResultSet(TMySqlSession* session)
    : TMySqlResultSet(session, session->fieldCount, session->fields) {}

TMySqlResultSet::TMySqlResultSet(TMySqlSession* session, Integer fieldCount, const TMySqlFieldInfos& fields)
    : ffieldCount(fieldCount), ffields(fields), fsession(session),
      FBinds(std::make_unique<TMySqlBinds>(std::max(fieldCount, 0))) {
  VELMORA_ASSERT(session != nullptr, u"A result set needs its session");
}

void TMySqlResultSet::SkipRows(Integer count) {
  TMySqlNet& net = fsession->net;
  // One place more than the count, for the EOF that follows the rows. The rows stay readable
  // through GetRows afterwards, which ReadFieldsInfo depends on.
  net.SetRowCount(count + 1);
  Integer received = 0;
  for (;;) {
    fsession->guardStream([&] { net.ReceiveRow(); });
    if (IsEofPacket(net)) {
      fsession->readEofStatus();
      net.SetEof();
      break;
    }
    // More packets than the ring holds cannot be the announced columns.
    if (++received > count) break;
  }
  // Catches both too few and too many: with a count of 3, an EOF after 2 rows raises, and so does
  // a fourth packet that is not an EOF.
  if (received != count) throw EMySqlException(CR_UNKNOWN_ERROR);
}

TMySqlFieldInfos TMySqlResultSet::ReadFieldsInfo(Integer fieldCount) {
  TMySqlNet& net = fsession->net;
  TMySqlFieldInfos result(static_cast<std::size_t>(fieldCount));
  try {
    SkipRows(fieldCount);
    const bool protocol41 = fsession->Protocol41();
    TMySqlBinds binds(protocol41 ? 7 : 5);
    for (Integer i = 0; i < fieldCount; ++i) {
      DecodeTextRow(net.GetRows(i), net.GetRowLength(i), &binds);
      TMySqlFieldInfo& info = result[static_cast<std::size_t>(i)];
      if (protocol41) {
        // Item 6 packs the numeric attributes together. Each goes into its own local because Read
        // advances, and reads placed in the argument list would run in no guaranteed order.
        FieldBytes fixed(binds, 6);
        const auto charsetNr = static_cast<Integer>(fixed.Read(2));
        const uint32_t length = fixed.Read(4);
        const auto type = static_cast<TMySqlFieldType>(fixed.Read(1));
        const auto flags = static_cast<Integer>(fixed.Read(2));
        const auto scale = static_cast<Integer>(fixed.Read(2));
        FillFieldInfo(info, Text(binds, 4), Text(binds, 5), Text(binds, 2), Text(binds, 3), Text(binds, 1), length,
                      scale, flags, charsetNr, type);
      } else {
        const uint32_t length = FieldBytes(binds, 2).Read(3);
        const auto type = static_cast<TMySqlFieldType>(FieldBytes(binds, 3).Read(1));
        FieldBytes rest(binds, 4);
        // The width of the flags decides where scale begins: byte 2 with the long flag, byte 1
        // without.
        const bool longFlag = (fsession->serverCapabilities & CLIENT_LONG_FLAG) != 0;
        const auto flags = static_cast<Integer>(rest.Read(longFlag ? 2 : 1));
        const auto scale = static_cast<Integer>(rest.Read(1));
        FillFieldInfo(info, Text(binds, 1), AnsiString(), Text(binds, 0), Text(binds, 0), AnsiString(), length, scale,
                      flags, 0, type);
      }
    }
  } catch (...) {
    // The row count must return to 1 on failure as well as success, since Fetch works with a
    // single current row.
    net.SetRowCount(1);
    throw;
  }
  net.SetRowCount(1);
  return result;
}

bool TMySqlResultSet::Fetch(TMySqlBinds* binds) {
  // Once the end is reached, further calls return false without touching the session or the binds.
  if (feof) return false;
  TMySqlNet& net = fsession->net;
  try {
    fsession->guardStream([&] { net.ReceiveRow(); });
  } catch (const EMySqlException& e) {
    // An error packet ends the result in place of the EOF: nothing is left to drain.
    if (e.IsServerError()) {
      fsession->status = msReady;
      fsession->serverStatus &= ~SERVER_MORE_RESULTS_EXISTS;
      frowBuffer = nullptr;
      feof = true;
    }
    throw;
  }
  if (!IsEofPacket(net)) {
    frowBuffer = net.GetRow();
    fsession->guardStream([&] { decodeRow(frowBuffer, net.GetLength(), binds); });
    return true;
  }
  fsession->readEofStatus();
  net.SetEof();
  fsession->status = msReady;
  frowBuffer = nullptr;
  feof = true;
  return false;
}

// Decodes a row the net object already holds, without receiving anything; index must refer to such
// a row.
bool TMySqlResultSet::ReadRow(TMySqlBinds* binds, Integer index) {
  TMySqlNet& net = fsession->net;
  decodeRow(net.GetRows(index), net.GetRowLength(index), binds);
  return true;
}

void TMySqlResultSet::decodeRow(const Byte* row, Integer length, TMySqlBinds* binds) const {
  // The binary layout needs the column types to size its values, whereas text values carry their
  // own lengths.
  if (FIsPrepared)
    DecodeBinaryRow(row, length, ffields, binds);
  else
    DecodeTextRow(row, length, binds);
}

void TMySqlResultSet::ClearBuffer() {
  frowBuffer = nullptr;
  ffields.clear();
  if (fsession != nullptr) fsession->DiscardResults();
  // Dropping the session makes a second call harmless, but ReadRow must not be called after this
  // because it goes through fsession.
  fsession = nullptr;
}

}  // namespace velmora::dac
