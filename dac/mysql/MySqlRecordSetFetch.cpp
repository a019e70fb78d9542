// Fetching: rows of the open result converted straight into the record buffers.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "dac/mysql/MySqlApiDirect.h"
#include "dac/mysql/MySqlClasses.h"
#include "dac/mysql/MySqlLiterals.h"
#include "dac/mysql/MySqlRecordSet.h"
#include "dac/mysql/MySqlValueReaders.h"
#include "platform/db/DB.h"
#include "platform/db/FMTBcd.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {

using namespace velmora::rtl;

namespace {

// An integer text that does not fit its field.
[[noreturn]] void raiseInvalidInteger(const char* Text, std::size_t Len) {
  throw EConvertError(u"'" + AnsiToString(std::string_view(Text, Len), CP_UTF8) + u"' is not a valid integer value");
}

constexpr TMySqlFieldType FIELD_TYPE_NEWDATE = 14;
constexpr TMySqlFieldType FIELD_TYPE_BIT = 16;

template <class T>
void store(Byte* Place, T Value) {
  // Copying bytes puts no alignment demand on the field's place in the record.
  std::memcpy(Place, &Value, sizeof Value);
}

// BIT values: big-endian unsigned bytes.
UInt64 bitValue(const char* Value, std::size_t Len) {
  UInt64 v = 0;
  // The first byte is the most significant: the bytes 01 02 give 1 * 256 + 2 = 258.
  for (std::size_t i = 0; i < Len; ++i) v = (v << 8) | static_cast<unsigned char>(Value[i]);
  return v;
}

// Binary integer of a prepared row, little-endian, sign- or zero-extended from its length.
// The kinds whose readers below take a prepared statement's binary form as it is.
bool readsBinaryForm(Word DataType) {
  // For a type not listed here, readFieldValue first turns the binary value into text with
  // BinaryValueText, BIT columns excepted.
  switch (DataType) {
    case dtInt8: case dtInt16: case dtInt32: case dtInt64: case dtUInt8: case dtUInt16: case dtUInt32:
    case dtUInt64: case dtBool: case dtSingle: case dtFloat: case dtDate: case dtTime: case dtDateTime:
      return true;
    default: return false;
  }
}

// Reads from the last byte down, because the lowest byte comes first. FE FF is 65534 when unsigned
// and -2 when signed. An unsigned 8-byte value above the Int64 range comes back negative, and
// storeValue has to check for that.
Int64 binaryInteger(const char* Value, std::size_t Len, bool Unsigned) {
  UInt64 v = 0;
  for (std::size_t i = Len; i > 0; --i) v = (v << 8) | static_cast<unsigned char>(Value[i - 1]);
  // Fills the upper bytes with ones for a negative value. A full 8-byte value needs none, and
  // shifting by 64 bits would be undefined.
  if (!Unsigned && Len > 0 && Len < 8 && (static_cast<unsigned char>(Value[Len - 1]) & 0x80) != 0)
    v |= ~UInt64{0} << (Len * 8);
  return static_cast<Int64>(v);
}

// UTF-8 to UTF-16 into Dest, at most Room units and never half a surrogate pair; a malformed
// sequence becomes U+FFFD. Returns the units written.
std::size_t decodeUtf8(const Byte* Source, std::size_t Len, Char* Dest, std::size_t Room) {
  std::size_t in = 0, out = 0;
  // Plain ASCII, most text, is widened eight bytes at a time.
  while (in + 8 <= Len && out + 8 <= Room) {
    uint64_t eight;
    std::memcpy(&eight, Source + in, sizeof eight);
    // A set top bit in one of the eight bytes means text beyond ASCII; the group is left unread
    // for the loops below.
    if ((eight & 0x8080808080808080ULL) != 0) break;
    using Bytes8 = Byte __attribute__((vector_size(8)));
    using Units8 = Char __attribute__((vector_size(16)));
    Bytes8 narrow;
    std::memcpy(&narrow, &eight, sizeof narrow);
    // Each byte is zero-extended to one 16-bit unit, which is the UTF-16 form of an ASCII
    // character.
    const Units8 wide = __builtin_convertvector(narrow, Units8);
    std::memcpy(Dest + out, &wide, sizeof wide);
    in += 8;
    out += 8;
  }
  // The ASCII rest needs none of the checks below.
  while (in < Len && out < Room && Source[in] < 0x80) Dest[out++] = Source[in++];
  while (in < Len) {
    const Byte lead = Source[in];
    // The defaults stand for a sequence that fails a check below: one replacement character is
    // written and only one byte is skipped, so decoding resumes at the very next byte.
    uint32_t code = 0xFFFD;
    std::size_t size = 1;
    if (lead < 0x80) {
      code = lead;
    } else {
      // The lead byte tells the length of the sequence. Continuation bytes (80 to BF) and the
      // leads C0 and C1 get 0 and keep the defaults.
      const std::size_t need = lead >= 0xF0 && lead < 0xF5 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
      if (need > 0 && in + need <= Len) {
        // The mask strips the length marker from the lead byte: 0x1F for two bytes, 0x0F for
        // three, 0x07 for four. E2 82 AC thus gives 2, then 0x82, then 0x20AC, the euro sign.
        uint32_t v = lead & (0x7F >> need);
        bool ok = true;
        for (std::size_t k = 1; k < need && ok; ++k) {
          ok = (Source[in + k] & 0xC0) == 0x80;
          v = (v << 6) | (Source[in + k] & 0x3F);
        }
        // The smallest code that needs this many bytes. It rejects overlong forms such as E0 80
        // AF, which would decode to 0x2F in three bytes. Codes in the surrogate range are refused
        // as well.
        const uint32_t least = need == 2 ? 0x80 : need == 3 ? 0x800 : 0x10000;
        if (ok && v >= least && v <= 0x10FFFF && (v < 0xD800 || v > 0xDFFF)) {
          code = v;
          size = need;
        }
      }
    }
    if (code >= 0x10000) {
      // Both halves must fit, otherwise the text ends before this character.
      if (out + 2 > Room) break;
      code -= 0x10000;
      // U+1F600 less 0x10000 is 0xF600; its upper ten bits give D83D and its lower ten DE00.
      Dest[out++] = static_cast<Char>(0xD800 + (code >> 10));
      Dest[out++] = static_cast<Char>(0xDC00 + (code & 0x3FF));
    } else {
      if (out + 1 > Room) break;
      Dest[out++] = static_cast<Char>(code);
    }
    in += size;
  }
  return out;
}

// A value the field's type cannot hold (a BIGINT(11) read as Int32) must not be cut short.
bool fitsField(Word DataType, Int64 Value) {
  // Int64 values fit by definition, and dtUInt64 values arrive as a bit pattern that may look
  // negative, so neither is tested. dtBool only asks for zero or not zero.
  switch (DataType) {
    case dtInt8: return Value >= INT8_MIN && Value <= INT8_MAX;
    case dtUInt8: return Value >= 0 && Value <= UINT8_MAX;
    case dtInt16: return Value >= INT16_MIN && Value <= INT16_MAX;
    case dtUInt16: return Value >= 0 && Value <= UINT16_MAX;
    case dtInt32: return Value >= INT32_MIN && Value <= INT32_MAX;
    case dtUInt32: return Value >= 0 && Value <= static_cast<Int64>(UINT32_MAX);
    default: return true;
  }
}

// The decimal text with its point in the locale's form, for the run-time library's readers.
String localeDecimal(const char* Value, std::size_t Len) {
  String text = AnsiToString(std::string_view(Value, Len), CP_UTF8);
  const std::size_t point = text.find(u'.');
  // Where the locale writes a comma, "12.50" becomes "12,50"; StrToCurr in storeValue gets its
  // text in this form.
  if (point != String::npos) text[point] = FormatSettings().DecimalSeparator;
  return text;
}

}  // namespace

// Prepares what lasts across blocks: the null flags and lengths, sized once and without the
// calculated fields at the end of the list, and the bindings of a client library, built while
// there is no fetch buffer yet.
void TMySQLRecordSet::AllocFetchBuffer() {
  if (FNulls.empty()) {
    Integer count = Fields().Count();
    while (count > 0 && Fields()[count - 1]->FieldDescKind() == fdkCalculated) --count;
    FNulls.assign(static_cast<std::size_t>(count), 0);
    // At least one entry is kept so that the array has storage even when no field is counted.
    FValueLens.assign(static_cast<std::size_t>(std::max<Integer>(count, 1)), 0);
  }
  if (FFetchBuffer == nullptr && usesResultBindings()) buildResultBindings();
}

// Rows arrive in one of three ways. A client library writes a prepared row into bound memory, the
// built-in session returns a prepared row in binary form, and a text row comes from
// mysql_fetch_row. Text rows of the built-in session take the shorter path of readDirectTextRow;
// the remaining unbound rows go through readRow.
void TMySQLRecordSet::FetchBlock(TBlockHeader* Block, bool, Integer& RowsObtained) {
  RowsObtained = 0;
  TMySQLCommand* command = Command();
  FMySQLAPI = command->Connection()->MySQLAPI();
  GetUseUnicode();
  FNullForZeroVantryDate = command->Connection()->NullForZeroVantryDate();
  const bool prepared = Prepared();
  // The same condition as in usesResultBindings, under which AllocFetchBuffer has built the
  // bindings used below.
  const bool bound = prepared && FMySQLAPI != &MySQLAPIDirect();
  // The row lengths cover every column of the result, described fields or not.
  const uint32_t columns = FMySQLAPI->mysql_num_fields(command->SQLResult());
  if (FValueLens.size() < columns) FValueLens.resize(columns);
  // Gathered anew for each block, as the slot kinds depend on FUseUnicode and FTrimFixedChar.
  // Bound rows use boundColumns_ instead.
  if (!bound) collectRowFields();
  prepareEmptyRecord();
  const bool directText = !prepared && FMySQLAPI == &MySQLAPIDirect();
  try {
    // The block's own capacity limits the count even when FFetchRows is larger.
    const Integer rows = std::min<Integer>(FFetchRows, Block->ItemCount);
    for (Integer i = 0; i < rows; ++i) {
      PMYSQL_ROW row = nullptr;
      Byte* record = BlockMan->GetRecordPtr(BlockMan->BlockItem(Block, i));
      if (bound) {
        // The library writes the row into the record and the slots of the fetch buffer.
        emptyRecord(record);
        bindFetchRow(record);
        // Binding is repeated for each row, because the addresses of in-place values and null
        // flags move to the next record.
        command->CheckStmt(FMySQLAPI->_mysql_stmt_bind_result(command->Stmt(), FFetchBnd));
        const int outcome = FMySQLAPI->_mysql_stmt_fetch(command->Stmt(), row);
        // 100 means there are no more rows. RowsObtained then holds the rows converted so far,
        // which may be none.
        if (outcome == 100) {
          CloseResult(false, true);
          command->SetCursorState(csFetched);
          return;
        }
        // 101: a value longer than its slot, read piece by piece below.
        if (outcome != 0 && outcome != 101) command->CheckStmt(outcome);
        ReadBoundRow(record);
        ++RowsObtained;
        continue;
      }
      if (prepared) {
        const int outcome = FMySQLAPI->_mysql_stmt_fetch(command->Stmt(), row);
        // The end of a prepared result is turned into a null row, so it shares the closing steps
        // below with the text path.
        if (outcome == 100) row = nullptr;
        else if (outcome != 0 && outcome != 101) command->CheckStmt(outcome);
      } else {
        row = FMySQLAPI->mysql_fetch_row(command->SQLResult());
        // A null row stands for the end of the rows as well as for a failure; Check raises in the
        // second case, and otherwise the result is closed as finished.
        if (row == nullptr) command->Check();
      }
      if (row == nullptr) {
        // Only a text statement reads ahead to its next result. The cursor state is set after the
        // close has succeeded.
        CloseResult(!prepared, true);
        command->SetCursorState(csFetched);
        return;
      }
      if (directText)
        readDirectTextRow(record, *static_cast<const TMySqlBinds*>(row));
      else
        readRow(record, row, prepared);
      // Counted after the conversion, so a row whose value raised an error is not included.
      ++RowsObtained;
    }
    // In this mode the result is closed after one block, even if rows are left in it.
    if (FSmartFetchState == sfDataByKey) {
      CloseResult(!prepared, true);
      command->SetCursorState(csFetched);
    }
  } catch (...) {
    // The fetch's error is the one to report; freeing the result must not replace it.
    try {
      CloseResult(false, false);
    } catch (const Exception&) {
    }
    // Rethrows the fetch's own exception, which is current again once the inner handler has ended.
    throw;
  }
}

// Fills two parallel lists for the block: the descriptors readRow goes through, and the slots of
// readDirectTextRow with the way to read each value already decided, so the choice is not repeated
// for every row.
void TMySQLRecordSet::collectRowFields() {
  rowFields_.clear();
  textSlots_.clear();
  for (Integer i = 0; i < Fields().Count(); ++i) {
    const TFieldDesc* field = Fields()[i];
    // Fields without a result column, and those that are not plain data, take nothing from the
    // row.
    if (field->ActualFieldNo() == -1 || field->FieldDescKind() != fdkData) continue;
    const auto* myField = static_cast<const TMySQLFieldDesc*>(field);
    rowFields_.push_back(myField);
    // The kinds storeValue and readDateValue read from text the same way whatever the row:
    // integers and floats that are no BIT column, UTF-8 text kept unpadded in the record, and
    // date-times read as a date-time text.
    TTextSlotKind kind = TTextSlotKind::Other;
    const bool bit = myField->FMySQLType == FIELD_TYPE_BIT;
    const TMySqlFieldType type = myField->FMySQLType;
    switch (field->DataType()) {
      case dtInt32: if (!bit) kind = TTextSlotKind::Int32; break;
      case dtInt64: if (!bit) kind = TTextSlotKind::Int64; break;
      case dtFloat: kind = TTextSlotKind::Float; break;
      case dtWStr:
        // Text that must be padded with blanks, or that is not UTF-8, is left to storeValue, which
        // handles padding and the code page.
        if (FUseUnicode && !(field->Fixed() && !FTrimFixedChar)) kind = TTextSlotKind::WideInPlace;
        break;
      case dtDateTime:
        // These column types have text readers of their own in readDateValue, so they must not be
        // read as a date-time text.
        if (type != FIELD_TYPE_TIME && type != FIELD_TYPE_DATE && type != FIELD_TYPE_NEWDATE)
          kind = TTextSlotKind::DateTime;
        break;
      default: break;
    }
    // The index is FieldNo less one and serves both FNulls and the null bytes of the record, while
    // the column number addresses the row; the two can differ.
    textSlots_.push_back({myField, static_cast<std::size_t>(field->ActualFieldNo()),
                          static_cast<std::size_t>(field->FieldNo() - 1), field->Offset(), field->Length(), kind});
  }
}

void TMySQLRecordSet::prepareEmptyRecord() {
  // An empty buffer is the sign for emptyRecord to call InitRecord on each record, so it must stay
  // empty when the loop below returns early.
  emptyRecord_.clear();
  // An attribute of an object field is emptied in its object, not in the record.
  for (Integer i = 0; i < Fields().Count(); ++i)
    if (Fields()[i]->HasParent()) return;
  // Zeroed first, so bytes that InitRecord leaves alone have a fixed value in each copy.
  emptyRecord_.assign(static_cast<std::size_t>(RecordSize()), 0);
  InitRecord(emptyRecord_.data());
}

void TMySQLRecordSet::emptyRecord(Byte* RecBuf) {
  if (emptyRecord_.empty())
    InitRecord(RecBuf);
  else
    std::memcpy(RecBuf, emptyRecord_.data(), emptyRecord_.size());
}

// Starts from an emptied record, then fills one slot at a time from the packet's offsets and
// lengths. Each case must store just what storeValue would for the same text, since the choice of
// path must not change the data.
void TMySQLRecordSet::readDirectTextRow(Byte* RecBuf, const TMySqlBinds& Row) {
  emptyRecord(RecBuf);
  Byte* indicators = RecBuf + DataSize();
  const TMySqlBind* items = Row.Items.data();
  const std::size_t columns = Row.Items.size();
  for (const TTextSlot& slot : textSlots_) {
    VELMORA_ASSERT(slot.Column < columns, u"Column index out of range");
    const TMySqlBind& item = items[slot.Column];
    // Held as a reference on purpose: storeDate may set the same element to 1 further down, and
    // the record's null byte is written from it at the end.
    Byte& isNull = FNulls[slot.Index];
    if (item.IsNull) {
      isNull = 1;
      storeNull(*slot.Field, RecBuf);
      indicators[slot.Index] = 1;
      continue;
    }
    isNull = 0;
    // Offset 0 marks a value without bytes in the packet. It is not null, so it is read as an
    // empty text.
    const char* value = item.Offset == 0 ? "" : reinterpret_cast<const char*>(Row.Buffer + item.Offset);
    const std::size_t len = item.Offset == 0 ? 0 : static_cast<std::size_t>(item.Length);
    Byte* place = RecBuf + slot.Offset;
    switch (slot.Kind) {
      case TTextSlotKind::Int32: {
        const Int64 v = ReadSignedText(value, len);
        // The text is read as 64 bits first, so 3000000000 in an Int32 field raises an error and
        // is not stored as a negative number.
        if (v < INT32_MIN || v > INT32_MAX) raiseInvalidInteger(value, len);
        store<int32_t>(place, static_cast<int32_t>(v));
        break;
      }
      case TTextSlotKind::Int64: store<Int64>(place, ReadSignedText(value, len)); break;
      case TTextSlotKind::Float: store<double>(place, ReadDecimalText(value, len)); break;
      case TTextSlotKind::WideInPlace: {
        auto* dest = reinterpret_cast<Char*>(place);
        // At most Length units are written, so the terminator lands at index Length at the latest,
        // and the place must have Length + 1 units.
        dest[decodeUtf8(reinterpret_cast<const Byte*>(value), len, dest, static_cast<std::size_t>(slot.Length))] = 0;
        break;
      }
      case TTextSlotKind::DateTime: {
        TDateTime v = 0;
        const bool converted = ReadTextDateTime(value, len, slot.Field->Scale(), slot.Length, v);
        storeDate(*slot.Field, RecBuf, converted, v);
        break;
      }
      case TTextSlotKind::Other: storeValue(*slot.Field, RecBuf, value, len, false); break;
    }
    indicators[slot.Index] = isNull;
  }
}

// The lengths must be fetched before the fields are read, because readFieldValue takes each
// value's size from FValueLens.
void TMySQLRecordSet::readRow(Byte* RecBuf, PMYSQL_ROW Row, bool Prepared) {
  if (Prepared)
    FMySQLAPI->_mysql_stmt_fetch_lengths(Row, FValueLens);
  else
    FMySQLAPI->_mysql_fetch_lengths(Command()->SQLResult(), FValueLens);
  emptyRecord(RecBuf);
  Byte* indicators = RecBuf + DataSize();
  for (const TMySQLFieldDesc* field : rowFields_) {
    readFieldValue(*field, RecBuf, Row, Prepared);
    const auto index = static_cast<std::size_t>(field->FieldNo() - 1);
    // Copied after the value is stored, since a zero date may have become null in the meantime.
    indicators[index] = FNulls[index];
  }
}

void TMySQLRecordSet::readFieldValue(const TMySQLFieldDesc& Field, Byte* RecBuf, PMYSQL_ROW Row, bool Prepared) {
  const auto column = static_cast<uint32_t>(Field.ActualFieldNo());
  const std::size_t index = static_cast<std::size_t>(Field.FieldNo() - 1);
  if (FMySQLAPI->_mysql_fetch_value_is_null(Row, column)) {
    FNulls[index] = 1;
    storeNull(Field, RecBuf);
    return;
  }
  FNulls[index] = 0;
  const char* value = static_cast<const char*>(FMySQLAPI->_mysql_fetch_value_ptr(Command()->SQLResult(), Row, column));
  std::size_t len = FValueLens[column];
  // An empty value may come without a pointer; the readers below still need a valid address.
  if (value == nullptr) {
    value = "";
    len = 0;
  }
  // A field that is not of the value's own binary kind (text, a decimal) takes the text the
  // server would have sent without the prepared statement.
  if (Prepared && !readsBinaryForm(Field.DataType()) && Field.FMySQLType != FIELD_TYPE_BIT) {
    const std::optional<AnsiString> text = BinaryValueText(
        static_cast<Byte>(Field.FMySQLType), Field.FIsUnsigned, Field.Scale(), reinterpret_cast<const Byte*>(value), len);
    // Without a text form the raw bytes are passed on, still marked as prepared.
    if (text) {
      // The value is text from here on, so Prepared is False whatever the row was.
      storeValue(Field, RecBuf, text->data(), text->size(), false);
      return;
    }
  }
  storeValue(Field, RecBuf, value, len, Prepared);
}

// Leaves the field's place in a state that can be read and freed: blob fields get an empty blob
// object, and fields whose text or bytes live in the heap get a null address. Other types keep
// what the record holds; the null flag is the caller's to write.
void TMySQLRecordSet::storeNull(const TMySQLFieldDesc& Field, Byte* RecBuf) {
  const Word dataType = Field.DataType();
  if (dataType == dtBlob || dataType == dtMemo || dataType == dtWideMemo) {
    // A blob object already in the slot is kept, so that it is not replaced without being
    // released.
    if (ReadObjectSlot(RecBuf, Field.Offset()) == nullptr) {
      TBlob* blob = createFieldBlob(Field);
      blob->EnableRollback();
      SetBlob(Field, RecBuf, blob);
    }
  } else if (dataType == dtExtAStr || dataType == dtExtWStr || dataType == dtExtVarBytes) {
    WriteAddressSlot(RecBuf, Field.Offset(), nullptr);
  }
}

// The common end of the row paths. The field's type decides the form in the record, and Prepared
// matters only for integers, floats and dates, whose binary form differs from text. Heap and blob
// types store an address in the record and not the value.
void TMySQLRecordSet::storeValue(const TMySQLFieldDesc& Field, Byte* RecBuf, const char* value, std::size_t len,
                                 bool Prepared) {
  Byte* place = RecBuf + Field.Offset();
  const Word dataType = Field.DataType();
  const bool useUnicode = FUseUnicode;
  const Integer fieldLength = Field.Length();
  // Fixed-width text keeps its trailing blanks up to the declared length.
  const bool pad = Field.Fixed() && !FTrimFixedChar;
  switch (dataType) {
    case dtAStr: {
      AnsiString text = useUnicode ? StringToAnsi(UTF8ToString(std::string_view(value, len)))
                                   : AnsiString(value, len);
      // Cut to the declared length so that the text and its terminator fit the place: at length 10
      // the terminator is at index 10 at most.
      if (text.size() > static_cast<std::size_t>(fieldLength)) text.resize(static_cast<std::size_t>(fieldLength));
      if (pad) text.resize(static_cast<std::size_t>(fieldLength), ' ');
      std::memcpy(place, text.data(), text.size());
      place[text.size()] = 0;
      break;
    }
    case dtExtAStr: {
      // The row's bytes go straight into the heap; only padded text needs a copy first.
      if (pad && len < static_cast<std::size_t>(fieldLength)) {
        AnsiString text(value, len);
        text.resize(static_cast<std::size_t>(fieldLength), ' ');
        WriteAddressSlot(RecBuf, Field.Offset(),
                         StringHeap().AllocStr(text.data(), false, static_cast<Integer>(text.size())));
      } else {
        WriteAddressSlot(RecBuf, Field.Offset(), StringHeap().AllocStr(value, false, static_cast<Integer>(len)));
      }
      break;
    }
    case dtWStr:
    case dtExtWStr: {
      // UTF-16 goes straight into the place (or the reused buffer), without a string per value.
      const bool inPlace = dataType == dtWStr;
      // UTF-16 never needs more units than UTF-8 has bytes, so len is enough for heap text. The
      // declared length is the lower bound because padding may fill up to it.
      const std::size_t room = inPlace ? static_cast<std::size_t>(fieldLength) : std::max(len, std::size_t(fieldLength));
      Char* dest;
      if (inPlace) {
        dest = reinterpret_cast<Char*>(place);
      } else {
        // One unit more than the room, for the terminator written below.
        if (FWsBuff.size() < room + 1) FWsBuff.resize(room + 1);
        dest = FWsBuff.data();
      }
      std::size_t units;
      if (useUnicode) {
        units = decodeUtf8(reinterpret_cast<const Byte*>(value), len, dest, room);
      } else {
        const String text = AnsiToString(std::string_view(value, len), CP_ACP);
        units = std::min(text.size(), room);
        std::memcpy(dest, text.data(), units * 2);
      }
      if (pad)
        for (; units < static_cast<std::size_t>(fieldLength); ++units) dest[units] = u' ';
      // units is at most room here, also after padding, so this stays within the place or the
      // buffer.
      dest[units] = 0;
      if (!inPlace)
        WriteAddressSlot(RecBuf, Field.Offset(), StringHeap().AllocWideStr(dest, false, static_cast<Integer>(units)));
      break;
    }
    case dtInt8:
    case dtInt16:
    case dtInt32:
    case dtInt64:
    case dtUInt8:
    case dtUInt16:
    case dtUInt32:
    case dtUInt64:
    case dtBool: {
      Int64 v;
      if (Field.FMySQLType == FIELD_TYPE_BIT) {
        const UInt64 bits = bitValue(value, len);
        v = dataType == dtBool ? (len > 0 && value[len - 1] != 0) : static_cast<Int64>(bits);
      } else if (Prepared) {
        v = binaryInteger(value, len, Field.FIsUnsigned);
        // An unsigned 64-bit value above the signed range only fits an unsigned field.
        if (Field.FIsUnsigned && len == 8 && v < 0 && dataType != dtUInt64)
          throw EConvertError(u"'" + UIntToStr(static_cast<UInt64>(v)) + u"' is not a valid integer value");
      } else if (dataType == dtUInt64) {
        // Carried in a signed variable with its bits unchanged: 18446744073709551615 shows as -1
        // here and is stored as the same 64 bits.
        v = static_cast<Int64>(ReadUnsignedText(value, len));
      } else {
        v = ReadSignedText(value, len);
      }
      if (!fitsField(dataType, v)) raiseInvalidInteger(value, len);
      switch (dataType) {
        // Boolean fields take 16 bits, with True as -1.
        case dtBool: store<int16_t>(place, v != 0 ? -1 : 0); break;
        case dtInt8:
        case dtInt16:
        case dtUInt8:
        // 8-bit types take 16 bits in the record as well. For dtUInt16 the cast only changes how
        // the bits are read: 60000 passes as -5536 and is the same two bytes.
        case dtUInt16: store<int16_t>(place, static_cast<int16_t>(v)); break;
        case dtInt32:
        case dtUInt32: store<int32_t>(place, static_cast<int32_t>(v)); break;
        default: store<Int64>(place, v); break;
      }
      break;
    }
    case dtSingle:
    case dtFloat: {
      double v;
      // The length is tested along with the column type, so memcpy never reads past the value. A
      // DECIMAL column is sent as text even in a prepared row and falls through to the text
      // reader.
      if (Prepared && Field.FMySQLType == FIELD_TYPE_FLOAT && len == 4) {
        float f;
        std::memcpy(&f, value, 4);
        v = f;
      } else if (Prepared && Field.FMySQLType == FIELD_TYPE_DOUBLE && len == 8) {
        std::memcpy(&v, value, 8);
      } else {
        v = ReadDecimalText(value, len);
      }
      if (dataType == dtSingle)
        store<float>(place, static_cast<float>(v));
      else
        store<double>(place, v);
      break;
    }
    // Exact decimals go from text to Currency, without a double in between in this code.
    case dtBCD:
      store<Currency>(place, StrToCurr(localeDecimal(value, len)));
      break;
    case dtFMTBCD: {
      const db::TBcd bcd = db::StrToBcd(AnsiToString(std::string_view(value, len), CP_UTF8));
      std::memcpy(place, &bcd, sizeof bcd);
      break;
    }
    case dtDate:
    case dtTime:
    case dtDateTime:
      readDateValue(Field, RecBuf, value, len, Prepared);
      break;
    case dtBytes: {
      // A longer value is cut to the field; after a shorter one the rest of the place keeps the
      // content of the emptied record.
      const std::size_t n = std::min<std::size_t>(len, static_cast<std::size_t>(fieldLength));
      std::memcpy(place, value, n);
      break;
    }
    case dtVarBytes: {
      const std::size_t n = std::min<std::size_t>(len, static_cast<std::size_t>(fieldLength));
      // The record holds a 16-bit count followed by the bytes, so the data starts at place + 2.
      store<Word>(place, static_cast<Word>(n));
      std::memcpy(place + 2, value, n);
      break;
    }
    case dtExtVarBytes: {
      // The count in front of the data has 16 bits, so at most 65535 bytes are kept: a value of
      // 70000 bytes is cut there.
      const std::size_t n = std::min<std::size_t>(len, 0xFFFF);
      auto* buffer = static_cast<Byte*>(StringHeap().NewBuf(static_cast<Integer>(n + 2)));
      store<Word>(buffer, static_cast<Word>(n));
      std::memcpy(buffer + 2, value, n);
      WriteAddressSlot(RecBuf, Field.Offset(), buffer);
      break;
    }
    case dtBlob:
    case dtMemo:
    case dtWideMemo:
      readBlobValue(Field, RecBuf, value, len);
      break;
    default:
      VELMORA_ASSERT(false, u"Unsupported data type of field " + Field.Name());
  }
}

// Chooses the reader by the column's type, not the field's, because the column decides the form of
// the bytes. A failed conversion is not an error here; storeDate decides what it becomes.
void TMySQLRecordSet::readDateValue(const TMySQLFieldDesc& Field, Byte* RecBuf, const char* Value, std::size_t Len,
                                    bool Prepared) {
  const auto* bytes = reinterpret_cast<const Byte*>(Value);
  TDateTime v = 0;
  bool converted;
  const TMySqlFieldType type = Field.FMySQLType;
  // A NEWDATE value is read as text even when the row is a prepared one.
  if (Prepared && type != FIELD_TYPE_NEWDATE) {
    converted = type == FIELD_TYPE_TIME ? ReadBinaryTime(bytes, Len, v) : ReadBinaryDateTime(bytes, Len, v);
  } else if (type == FIELD_TYPE_TIME) {
    converted = ReadTextTime(Value, Len, Field.Scale(), Field.Name(), v);
  } else if (type == FIELD_TYPE_DATE || type == FIELD_TYPE_NEWDATE) {
    converted = ReadTextDate(Value, Len, v);
  } else if (type == FIELD_TYPE_TIMESTAMP || type == FIELD_TYPE_DATETIME) {
    converted = ReadTextDateTime(Value, Len, Field.Scale(), Field.Length(), v);
  } else {
    // A temporal field over another column type (a mapping rule): its text is a date-time.
    converted = ReadTextDateTime(Value, Len, Field.Scale(), Field.Length(), v);
  }
  storeDate(Field, RecBuf, converted, v);
}

void TMySQLRecordSet::storeDate(const TMySQLFieldDesc& Field, Byte* RecBuf, bool Converted, TDateTime v) {
  const std::size_t index = static_cast<std::size_t>(Field.FieldNo() - 1);
  if (!Converted) {
    if (FNullForZeroDate) {
      // Only FNulls changes here. Each caller copies it to the record's null byte after this
      // returns, which is what makes the field null.
      FNulls[index] = 1;
      return;
    }
    v = MySqlZeroDate();
  } else if (v == 0 && FNullForZeroVantryDate) {
    FNulls[index] = 1;
    return;
  }
  store<double>(RecBuf + Field.Offset(), v);
  // Remembers the highest timestamp seen among the fetched rows of a table. Only the field the
  // table itself names as its timestamp counts, and the maximum never goes down.
  if (Field.FIsCurrentTimestamp && Field.FTableInfo != nullptr) {
    auto* table = static_cast<TMyTableInfo*>(Field.FTableInfo);
    if (table->TimestampField() == &Field && v > table->MaxTimestamp()) table->SetMaxTimestamp(v);
  }
}

// The kind of blob depends on the command's compression setting: with cbNone a plain blob is
// enough, otherwise the object must be able to hold its data compressed.
TBlob* TMySQLRecordSet::createFieldBlob(const TMySQLFieldDesc& Field) const {
  const bool unicode = Field.DataType() == dtWideMemo;
  if (Command()->CompressBlob() != cbNone) return new TCompressedBlob(unicode);
  return new TBlob(unicode);
}

void TMySQLRecordSet::readBlobValue(const TMySQLFieldDesc& Field, Byte* RecBuf, const char* Value, std::size_t Len) {
  // A new blob takes the fetched value before it starts keeping a rollback copy.
  TBlob* blob = createFieldBlob(Field);
  SetBlob(Field, RecBuf, blob);
  if (Len > 0) {
    if (Field.DataType() == dtWideMemo) {
      const String text = AnsiToString(std::string_view(Value, Len), FUseUnicode ? CP_UTF8 : CP_ACP);
      // Blob sizes are counted in bytes, two for each UTF-16 unit.
      blob->Write(0, static_cast<Cardinal>(text.size() * 2), text.data());
    } else {
      blob->Write(0, static_cast<Cardinal>(Len), Value);
    }
    if (auto* compressed = dynamic_cast<TCompressedBlob*>(blob)) {
      const TCompressBlobMode mode = Command()->CompressBlob();
      try {
        // Called after the write, as it acts on the fetched data. Modes other than the two named
        // here pass False.
        compressed->SetCompressed(mode == cbClient || mode == cbClientServer);
      } catch (const Exception& e) {
        // Raised again with the field's name in front, because the original message does not know
        // which column failed.
        throw db::EDatabaseError(u"Field " + Field.Name() + u": " + e.Message());
      }
    }
  }
  blob->EnableRollback();
}

// Output parameters are read only when a stored procedure has left exactly one record, the row
// that carries their values.
void TMySQLRecordSet::ProcessFetchedBlock(TBlockHeader* Block, bool) {
  TMySQLCommand* command = Command();
  if (command->StoredProc() && RecordCount() == 1 && command->Params().Count() > 0 && Block->UsedItems > 0)
    readOutParams();
}

void TMySQLRecordSet::readOutParams() {
  TMySQLCommand* command = Command();
  Byte* record = nullptr;
  AllocRecBuf(record);
  // Frees the record buffer on each way out, including an exception from a conversion.
  struct Free {
    const TMySQLRecordSet* self;
    Byte* record;
    ~Free() { self->FreeRecBuf(record); }
  } release{this, record};
  SetToBegin();
  GetNextRecord(record);
  for (Integer i = 0; i < command->Params().Count(); ++i) {
    TParamDesc* param = command->Params()[i];
    TFieldDesc* field = nullptr;
    const TParamDirection direction = param->GetParamType();
    // An output parameter is matched with a column called "@" plus its name, so a parameter p
    // takes the column @p. The function result has no such name and takes the first column.
    if (direction == pdOutput || direction == pdInputOutput)
      field = Fields().FindField(u"@" + param->GetName());
    else if (direction == pdResult && Fields().Count() > 0)
      field = Fields()[0];
    // A parameter without a matching column keeps the value it had.
    if (field == nullptr) continue;
    const Word type = param->GetDataType();
    if (type == dtBlob || type == dtMemo || type == dtWideMemo) {
      readOutBlobParam(*param, *field, record);
      continue;
    }
    Variant value;
    GetFieldAsVariant(*field, record, value);
    param->SetValue(value);
  }
  // The flags and the callback come after the loop, so the callback finds the parameters already
  // filled.
  command->SetCanReadParams(true);
  command->SetIsSelectParams(true);
  if (command->FReadParams) command->FReadParams();
}

// Writes into the blob the parameter already holds, or into a new one if there is none, so that
// whoever shares that object sees the value. Blob fields are assigned or transcoded, bytes are
// copied, and text goes through writeBlobText.
void TMySQLRecordSet::readOutBlobParam(TParamDesc& Param, const TFieldDesc& Field, Byte* RecBuf) {
  auto* blob = dynamic_cast<TBlob*>(Param.GetObject());
  if (blob == nullptr) {
    // The descriptor's value holder keeps its own reference to the new blob.
    auto* created = new TBlob(Param.GetDataType() == dtWideMemo);
    Param.SetObject(created);
    created->Release();
    blob = created;
  }
  // Cleared before anything is written, so nothing of an earlier, longer value remains; a null
  // field leaves it empty.
  blob->Clear();
  const Word source = Field.DataType();
  const bool isText = source == dtAStr || source == dtExtAStr || source == dtWStr || source == dtExtWStr;
  const bool isBytes = source == dtBytes || source == dtVarBytes || source == dtExtVarBytes;
  const bool isBlob = source == dtBlob || source == dtMemo || source == dtWideMemo;
  if (!isText && !isBytes && !isBlob) throw Exception(u"Data type is not supported");
  if (GetNull(Field, RecBuf)) {
    Param.SetNull(true);
    return;
  }
  if (isBlob) {
    TBlob* value = GetBlob(Field, RecBuf);
    // Blobs of the same form can be assigned directly. When one is UTF-16 and the other 8-bit, the
    // content is decoded to a string and written in the target's form.
    if (value->IsUnicode() == blob->IsUnicode()) {
      blob->Assign(*value);
    } else {
      const Cardinal size = value->Size();
      std::string bytes(size, '\0');
      if (size > 0) value->Read(0, size, bytes.data());
      // The size is in bytes, so half of it is the number of UTF-16 units.
      const String text = value->IsUnicode() ? String(reinterpret_cast<const Char*>(bytes.data()), size / 2)
                                             : AnsiToString(bytes, FUseUnicode ? CP_UTF8 : CP_ACP);
      writeBlobText(*blob, text);
    }
  } else {
    Variant value;
    GetFieldAsVariant(Field, RecBuf, value);
    if (VarIsArray(value)) {
      // Bytes go in as they are.
      const Integer count = VarArrayHighBound(value, 1) - VarArrayLowBound(value, 1) + 1;
      if (count > 0) {
        blob->Write(0, static_cast<Cardinal>(count), VarArrayLock(value));
        VarArrayUnlock(value);
      }
    } else {
      writeBlobText(*blob, value.AsString());
    }
  }
  // A value without any bytes ends as null too, even if the field itself was not null.
  if (blob->Size() == 0) Param.SetNull(true);
}

void TMySQLRecordSet::writeBlobText(TBlob& Blob, const String& Text) const {
  if (Blob.IsUnicode()) {
    if (!Text.empty()) Blob.Write(0, static_cast<Cardinal>(Text.size() * 2), Text.data());
    return;
  }
  // The size is taken after encoding, since it can differ from the number of characters: one
  // accented letter may take two bytes in UTF-8.
  const AnsiString bytes = StringToAnsi(Text, FUseUnicode ? CP_UTF8 : CP_ACP);
  if (!bytes.empty()) Blob.Write(0, static_cast<Cardinal>(bytes.size()), bytes.data());
}

// After the base class has stopped the fetch, a cursor still in a fetching state is marked as
// fetched; other states are left alone.
void TMySQLRecordSet::BreakFetch() {
  TCRRecordSet::BreakFetch();
  TMySQLCommand* command = Command();
  if (command->GetCursorState() == csFetching || command->GetCursorState() == csFetchingAll)
    command->SetCursorState(csFetched);
}

void TMySQLRecordSet::SetToEnd() {
  // The last record is known only when the remaining rows have been read, so this has to come
  // before the base class moves the position.
  FetchAll();
  TCRRecordSet::SetToEnd();
}

}  // namespace velmora::dac
