/*
 * Checks prepared statements and binary result rows byte by byte, without a server. Canned replies
 * are queued in a memory transport before the call that reads them, and the packets written by the
 * statement are then taken out and compared as hex. Since taking them also clears the output,
 * tests drop the prepare packet first when they want to see what an execute or close sends. The
 * row tests skip the session and pass raw bytes straight to the decoder, checking the offsets and
 * lengths it records.
 */
#include "dac/mysql/MySqlStmt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "dac/access/CRAccessParams.h"
#include "dac/core/MemData.h"
#include "dac/mysql/MySqlErrors.h"
#include "dac/mysql/MySqlSession.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/Strings.h"
#include "tests/dac/mysql/MemoryVio.h"
#include "tests/support/Hex.h"

namespace velmora::dac {
namespace {

using ::velmora::testing::Concat;
using ::velmora::testing::MemoryVio;
using ::velmora::testing::Packet;
using ::velmora::testing::ToHex;

// Payloads without a packet header; Packet adds that. Here 0xFE is followed by a two-byte warning
// count of 0 and two-byte status flags of 2.
const TBytes kEof = {0xFE, 0, 0, 2, 0};
// After the zero header come one affected row, insert id 0, status flags 2 and no warnings.
const TBytes kOk = {0x00, 1, 0, 2, 0, 0, 0};

// A column definition of the protocol 4.1 layout.
TBytes Column(const std::string& name, Byte type) {
  // Each string has a one-byte length in front: "def", then three empty names, then the column
  // name. A name must therefore stay below 251 bytes, where longer length prefixes begin.
  TBytes column = {3, 'd', 'e', 'f', 0, 0, 0, static_cast<Byte>(name.size())};
  column.insert(column.end(), name.begin(), name.end());
  column.push_back(0);
  // The leading 12 is the length of what follows: character set 33 in two bytes, display length 10
  // in four, the type, two flag bytes, decimals and two filler bytes.
  const TBytes fixed = {12, 33, 0, 10, 0, 0, 0, type, 0, 0, 0, 0, 0};
  column.insert(column.end(), fixed.begin(), fixed.end());
  return column;
}

// The reply to a prepare of a statement with this many parameters and columns.
TBytes PrepareReply(uint16_t params, const std::vector<TBytes>& columns, uint32_t stmtId = 7) {
  // The statement id fills four bytes but the upper two are fixed at zero, so it must fit in 16
  // bits; the column count must fit in one byte.
  std::vector<TBytes> packets = {{0x00, static_cast<Byte>(stmtId), static_cast<Byte>(stmtId >> 8), 0, 0,
                                  static_cast<Byte>(columns.size()), 0, static_cast<Byte>(params),
                                  static_cast<Byte>(params >> 8), 0, 0, 0}};
  for (uint16_t i = 0; i < params; ++i) packets.push_back(Column("?", FIELD_TYPE_VAR_STRING));
  // An EOF closes a group of definitions only if the group has entries, so a statement with
  // neither parameters nor columns gets a single packet.
  if (params > 0) packets.push_back(kEof);
  for (const TBytes& column : columns) packets.push_back(column);
  if (!columns.empty()) packets.push_back(kEof);
  TBytes stream;
  // The command itself is packet 0, so the reply counts from 1. Nine parameters and no columns
  // give packets 1 to 11: header, nine definitions, EOF.
  Byte sequence = 1;
  for (const TBytes& packet : packets) {
    const TBytes framed = Packet(packet, sequence++);
    stream.insert(stream.end(), framed.begin(), framed.end());
  }
  return stream;
}

// A protocol-4.1 session over a memory transport whose output the test reads.
struct CapturedSession {
  CapturedSession() {
    auto transport = std::make_unique<MemoryVio>();
    // The raw pointer is taken before ownership moves to session.net, and is usable as long as the
    // session keeps that transport.
    vio = transport.get();
    session.serverCapabilities = CLIENT_PROTOCOL_41 | CLIENT_TRANSACTIONS;
    session.SetClientFlag(CLIENT_PROTOCOL_41 | CLIENT_TRANSACTIONS);
    session.net.Setvio(std::move(transport));
  }
  // The payloads written since the last call, without packet headers.
  std::vector<TBytes> Sent() {
    std::vector<TBytes> payloads;
    const TBytes& out = vio->Output();
    // A header is three little-endian length bytes and a sequence byte. For the bytes 1 0 0 0 14
    // the length is 1, the payload is the single byte 14, and the next packet would start at 5.
    for (std::size_t at = 0; at + 4 <= out.size();) {
      const std::size_t length = out[at] | out[at + 1] << 8 | out[at + 2] << 16;
      payloads.emplace_back(out.begin() + static_cast<std::ptrdiff_t>(at + 4),
                            out.begin() + static_cast<std::ptrdiff_t>(at + 4 + length));
      at += 4 + length;
    }
    // out refers to the transport's own buffer, so it may be cleared only after the payloads have
    // been copied.
    vio->ClearOutput();
    return payloads;
  }

  TMySqlSession session;
  MemoryVio* vio = nullptr;
};

struct Value {
  Word dataType;
  rtl::Variant value;
  // Zero means no declared size: the "Bytes" case then expects the whole value, whereas a size of
  // 2 cuts three bytes to two and a size of 16 adds nothing to a two-byte value.
  rtl::Integer size = 0;  // the declared size
};

// Clears the list first, so the parameters end up in the order of the values and nothing remains
// from an earlier fill.
void Fill(TParamDescs& params, const std::vector<Value>& values) {
  params.Clear();
  for (const Value& v : values) {
    auto* param = static_cast<TParamDesc*>(params.Items(params.Add(new TParamDesc())));
    param->SetDataType(v.dataType);
    param->SetValue(v.value);
    param->SetSize(v.size);
  }
}

// The execute packet after the fixed part (command, statement id, flags, iteration count).
TBytes ExecuteBody(const TBytes& payload) {
  EXPECT_GE(payload.size(), 10u);
  EXPECT_EQ(payload[0], scExecute);
  return TBytes(payload.begin() + 10, payload.end());
}

// Copies the double as it lies in memory, which gives the wire order on a little-endian host.
TBytes LittleEndianDouble(double value) {
  TBytes bytes(8);
  std::memcpy(bytes.data(), &value, 8);
  return bytes;
}

// A TDateTime counts days, so 26 hours becomes about 1.0833. The sign is applied to the total,
// making -838:59:59 a little under 35 days below zero.
rtl::TDateTime TimeOf(double hours, double minutes, double seconds, double msec, bool negative = false) {
  const double days = (hours * 3600000 + minutes * 60000 + seconds * 1000 + msec) / 86400000;
  return negative ? -days : days;
}

TEST(MySqlStmt, ParameterBytes) {
  // One parameter needs one bitmap byte, then comes 1 for "types follow" and a two-byte type.
  // UInt8 200 does not fit a signed byte, so it travels as a two-byte SHORT. 838 hours split into
  // 34 days and 22 hours, and 250 ms becomes 250000 microseconds, or 90 D0 03 00 in little-endian
  // order. For 2^63+5 the second type byte is 0x80, marking the value unsigned.
  const struct Case {
    const char* name;
    std::vector<Value> values;
    TBytes expected;  // null bitmap, new-types byte, types, values
    bool commaLocale = false;
  } cases[] = {
      {"UInt8 200 goes as SHORT", {{dtUInt8, 200}}, {0, 1, 2, 0, 200, 0}},
      {"Int8 -1", {{dtInt8, -1}}, {0, 1, 1, 0, 0xFF}},
      {"UInt16 as LONG", {{dtUInt16, 65535}}, {0, 1, 3, 0, 0xFF, 0xFF, 0, 0}},
      {"UInt32 as LONGLONG", {{dtUInt32, 4294967295LL}}, {0, 1, 8, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}},
      {"UInt64 above 2^63 carries the unsigned flag",
       {{dtUInt64, 9223372036854775813ULL}},
       {0, 1, 8, 0x80, 5, 0, 0, 0, 0, 0, 0, 0x80}},
      {"Boolean", {{dtBool, true}}, {0, 1, 1, 0, 1}},
      {"Float", {{dtFloat, 1.5}}, Concat({{0, 1, 5, 0}, LittleEndianDouble(1.5)})},
      {"Time 13:05:07.250", {{dtTime, rtl::Variant::FromDate(TimeOf(13, 5, 7, 250))}},
       {0, 1, 11, 0, 12, 0, 0, 0, 0, 0, 13, 5, 7, 0x90, 0xD0, 0x03, 0x00}},
      {"Time -838:59:59 keeps sign and days", {{dtTime, rtl::Variant::FromDate(TimeOf(838, 59, 59, 0, true))}},
       {0, 1, 11, 0, 12, 1, 34, 0, 0, 0, 22, 59, 59, 0, 0, 0, 0}},
      {"Time 26:00:00 keeps the day", {{dtTime, rtl::Variant::FromDate(TimeOf(26, 0, 0, 0))}},
       {0, 1, 11, 0, 12, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0}},
      {"Date", {{dtDate, rtl::Variant::FromDate(rtl::EncodeDate(2023, 5, 19))}}, {0, 1, 10, 0, 4, 0xE7, 0x07, 5, 19}},
      {"DateTime with milliseconds",
       {{dtDateTime, rtl::Variant::FromDate(rtl::EncodeDate(2023, 5, 19) + rtl::EncodeTime(10, 20, 30, 5))}},
       {0, 1, 12, 0, 11, 0xE7, 0x07, 5, 19, 10, 20, 30, 0x88, 0x13, 0, 0}},
      {"8-bit text keeps bytes after a zero", {{dtAStr, rtl::Variant::FromAnsiString(AnsiString("a\0b", 3))}},
       {0, 1, 253, 0, 3, 'a', 0, 'b'}},
      {"Bytes", {{dtVarBytes, rtl::Variant::FromAnsiString("\x01\x02")}}, {0, 1, 253, 0, 2, 1, 2}},
      {"Bytes never past the value", {{dtBytes, rtl::Variant::FromAnsiString("\x01\x02"), 16}},
       {0, 1, 253, 0, 2, 1, 2}},
      {"Bytes cut to the declared size", {{dtBytes, rtl::Variant::FromAnsiString("\x01\x02\x03"), 2}},
       {0, 1, 253, 0, 2, 1, 2}},
      {"BCD under a comma locale", {{dtBCD, rtl::Currency::FromRaw(-15000)}}, {0, 1, 253, 0, 4, '-', '1', '.', '5'},
       true},
      {"FMTBCD under a comma locale", {{dtFMTBCD, 2.25}}, {0, 1, 253, 0, 4, '2', '.', '2', '5'}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rtl::TFormatSettings& settings = rtl::FormatSettings();
    // The format settings are shared, so the separator is saved here and put back after the
    // comparison. The comma cases expect a point in the number text all the same.
    const rtl::Char separator = settings.DecimalSeparator;
    settings.DecimalSeparator = c.commaLocale ? u',' : u'.';
    CapturedSession captured;
    captured.vio->Append(PrepareReply(static_cast<uint16_t>(c.values.size()), {}));
    // Queued behind the prepare reply, so Execute finds it next. It is numbered 1 because each
    // command restarts the sequence.
    captured.vio->Append(Packet(kOk, 1));
    TMySqlStmt stmt(&captured.session);
    stmt.Prepare("INSERT INTO t VALUES (?)", 24);
    captured.Sent();
    TParamDescs params;
    Fill(params, c.values);
    stmt.Execute(&params, false);
    const auto sent = captured.Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(ToHex(ExecuteBody(sent[0])), ToHex(c.expected));
    settings.DecimalSeparator = separator;
  }
}

TEST(MySqlStmt, NullBitmapAndTypesResentOnlyOnChange) {
  CapturedSession captured;
  captured.vio->Append(PrepareReply(9, {}));
  TMySqlStmt stmt(&captured.session);
  stmt.Prepare("INSERT INTO t VALUES (?,?,?,?,?,?,?,?,?)", 40);
  captured.Sent();
  TParamDescs params;
  std::vector<Value> values(9, Value{dtInt16, 1});
  // A null is marked in the bitmap and adds no value bytes, which is why shorts below holds eight
  // values while types holds nine entries.
  values[8].value = rtl::Null();
  Fill(params, values);

  TBytes types;
  for (int i = 0; i < 9; ++i) types.insert(types.end(), {2, 0});
  TBytes shorts;
  for (int i = 0; i < 8; ++i) shorts.insert(shorts.end(), {1, 0});

  // The steps share one statement and must run in this order, as each depends on the types sent
  // before it. In the last one, parameter 0 turns from type 2 with two bytes into type 3 with
  // four, and the other eight types are repeated unchanged.
  const struct Step {
    const char* name;
    std::function<void()> change;
    TBytes expected;
  } steps[] = {
      {"first execution: parameter 8 null sets bit 0 of the second byte", [] {},
       Concat({{0x00, 0x01, 1}, types, shorts})},
      {"same types: no types", [] {}, Concat({{0x00, 0x01, 0}, shorts})},
      {"one type changed: all types again",
       [&] {
         params.GetItems(0)->SetDataType(dtInt32);
         params.GetItems(0)->SetValue(1);
       },
       Concat({{0x00, 0x01, 1, 3, 0}, TBytes(types.begin() + 2, types.end()), {1, 0, 0, 0},
               TBytes(shorts.begin() + 2, shorts.end())})},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.change();
    captured.vio->Append(Packet(kOk, 1));
    stmt.Execute(&params, false);
    const auto sent = captured.Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(ToHex(ExecuteBody(sent[0])), ToHex(step.expected));
  }
}

TEST(MySqlStmt, ParameterCountMismatchSendsNothing) {
  // The statement has two parameters, so this tries one too few and one too many; both must fail
  // before anything is written.
  for (const std::size_t given : {std::size_t{1}, std::size_t{3}}) {
    SCOPED_TRACE(given);
    CapturedSession captured;
    captured.vio->Append(PrepareReply(2, {}));
    TMySqlStmt stmt(&captured.session);
    stmt.Prepare("DO ?, ?", 7);
    captured.Sent();
    TParamDescs params;
    Fill(params, std::vector<Value>(given, Value{dtInt32, 1}));
    try {
      stmt.Execute(&params, false);
      ADD_FAILURE() << "no error";
    } catch (const EMySqlException& e) {
      EXPECT_EQ(e.ErrorCode(), CR_PARAMS_NOT_BOUND);
      EXPECT_EQ(e.Message(), u"Not all parameters data supplied");
    }
    EXPECT_TRUE(captured.Sent().empty());
  }
  // A leading result parameter is not a value of the statement.
  CapturedSession captured;
  captured.vio->Append(PrepareReply(1, {}));
  captured.vio->Append(Packet(kOk, 1));
  TMySqlStmt stmt(&captured.session);
  stmt.Prepare("DO ?", 4);
  TParamDescs params;
  Fill(params, {{dtInt32, 9}, {dtInt8, 4}});
  params.GetItems(0)->SetParamType(pdResult);
  stmt.Execute(&params, false);
  // The prepare packet was not taken out here, so back() picks the execute. Its single value is
  // the Int8 4; the 9 of the result parameter does not appear.
  EXPECT_EQ(ToHex(ExecuteBody(captured.Sent().back())), ToHex(TBytes{0, 1, 1, 0, 4}));
}

TEST(MySqlStmt, UnsupportedTypesAreRefusedBeforeSending) {
  // The expected text shows the type number in hex and then in decimal, such as $11 and 17. The
  // value is "1" throughout, so the type alone decides the refusal.
  const struct {
    Word dataType;
    const char16_t* text;
  } cases[] = {{dtExtended, u"$11 (17)"}, {dtSQLTimeStamp, u"$18 (24)"}, {dtExtVarBytes, u"$1D (29)"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dataType);
    CapturedSession captured;
    captured.vio->Append(PrepareReply(1, {}));
    TMySqlStmt stmt(&captured.session);
    stmt.Prepare("DO ?", 4);
    captured.Sent();
    TParamDescs params;
    Fill(params, {{c.dataType, rtl::Variant::FromAnsiString("1")}});
    try {
      stmt.Execute(&params, false);
      ADD_FAILURE() << "accepted";
    } catch (const rtl::Exception& e) {
      EXPECT_NE(e.Message().find(String(u"Invalid internal field type ") + c.text), String::npos)
          << rtl::StringToUTF8(e.Message());
    }
    EXPECT_TRUE(captured.Sent().empty());
  }
}

TEST(MySqlStmt, CloseSendsOnlyForAPreparedStatement) {
  CapturedSession captured;
  {
    TMySqlStmt unprepared(&captured.session);
    unprepared.Close();
  }
  EXPECT_TRUE(captured.Sent().empty());
  // With id 0x0102 the two low bytes differ, so the close packet shows their order: 02 01 00 00.
  // No reply is queued for the close, because the protocol sends none.
  captured.vio->Append(PrepareReply(0, {}, 0x0102));
  {
    TMySqlStmt stmt(&captured.session);
    stmt.Prepare("DO 1", 4);
    captured.Sent();
    stmt.Close();
    EXPECT_EQ(stmt.State(), psUnknown);
    const auto sent = captured.Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(ToHex(sent[0]), ToHex(TBytes{scCloseStmt, 0x02, 0x01, 0, 0}));
  }
  // Already closed: the destructor sends nothing more.
  EXPECT_TRUE(captured.Sent().empty());
}

TEST(MySqlStmt, BindResultNeedsAPreparedStatementWithColumns) {
  CapturedSession captured;
  TMySqlStmt stmt(&captured.session);
  // Returns 0 when BindResult succeeds, so all three stages can be compared as numbers: not
  // prepared, prepared without columns, prepared with one column.
  const auto errorOf = [&] {
    try {
      stmt.BindResult();
      return 0;
    } catch (const EMySqlException& e) {
      return e.ErrorCode();
    }
  };
  EXPECT_EQ(errorOf(), CR_NO_PREPARE_STMT);
  captured.vio->Append(PrepareReply(0, {}));
  stmt.Prepare("DO 1", 4);
  EXPECT_EQ(errorOf(), CR_UNKNOWN_ERROR);
  captured.vio->Append(PrepareReply(0, {Column("a", FIELD_TYPE_LONG)}));
  stmt.Prepare("SELECT 1", 8);
  EXPECT_EQ(errorOf(), 0);
}

// ---- Binary rows ----

TMySqlFieldInfos Fields(std::initializer_list<TMySqlFieldType> types) {
  // Sets just the type, which is all these row tests give the decoder to tell a fixed-size value
  // from one with a length prefix.
  TMySqlFieldInfos fields;
  for (const TMySqlFieldType type : types) {
    TMySqlFieldInfo info;
    info.MyType = type;
    fields.push_back(info);
  }
  return fields;
}

// A row starts with a zero byte and a null bitmap whose first two bits are unused, so the bitmap
// takes (columns + 9) / 8 bytes. Three columns need one byte and values start at 2; seven need two
// and values start at 3. There 0xFC sets bits 2 to 7, making columns 0 to 5 null, while column 6
// uses bit 0 of the next byte.
TEST(MySqlBinaryRow, Layout) {
  const TMySqlFieldInfos three = Fields({FIELD_TYPE_TINY, FIELD_TYPE_VAR_STRING, FIELD_TYPE_LONGLONG});
  // Offsets count from the start of the row and point past any length prefix: a string whose
  // length byte is at 3 has offset 4, and a prefix of 252 with its two length bytes moves the text
  // to 5. Nulls report 0 for both numbers.
  struct Expect {
    bool isNull;
    rtl::Integer offset;
    rtl::Integer length;
  };
  const struct Case {
    const char* name;
    TMySqlFieldInfos fields;
    TBytes row;
    std::vector<Expect> expected;
  } cases[] = {
      {"3 columns: values from byte 2", three, {0, 0, 5, 2, 'h', 'i', 1, 0, 0, 0, 0, 0, 0, 0},
       {{false, 2, 1}, {false, 4, 2}, {false, 6, 8}}},
      {"NULL in column 0 sets bit 2 of byte 1", three, {0, 0x04, 2, 'h', 'i', 1, 0, 0, 0, 0, 0, 0, 0},
       {{true, 0, 0}, {false, 3, 2}, {false, 5, 8}}},
      {"7 columns need a 2-byte bitmap",
       Fields({FIELD_TYPE_TINY, FIELD_TYPE_TINY, FIELD_TYPE_TINY, FIELD_TYPE_TINY, FIELD_TYPE_TINY, FIELD_TYPE_TINY,
               FIELD_TYPE_TINY}),
       {0, 0xFC, 0x00, 9},
       {{true, 0, 0}, {true, 0, 0}, {true, 0, 0}, {true, 0, 0}, {true, 0, 0}, {true, 0, 0}, {false, 3, 1}}},
      {"TIME with its 12-byte body", Fields({FIELD_TYPE_TIME}), {0, 0, 12, 1, 34, 0, 0, 0, 22, 59, 59, 0, 0, 0, 0},
       {{false, 3, 12}}},
      {"2-byte length prefix", Fields({FIELD_TYPE_STRING}), Concat({{0, 0, 252, 3, 0}, {'a', 'b', 'c'}}),
       {{false, 5, 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMySqlBinds binds(static_cast<rtl::Integer>(c.fields.size()));
    DecodeBinaryRow(c.row.data(), static_cast<rtl::Integer>(c.row.size()), c.fields, &binds);
    ASSERT_EQ(binds.Items.size(), c.expected.size());
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(binds.Items[i].IsNull, c.expected[i].isNull);
      EXPECT_EQ(binds.Items[i].Offset, c.expected[i].offset);
      EXPECT_EQ(binds.Items[i].Length, c.expected[i].length);
    }
  }
}

TEST(MySqlBinaryRow, EveryCutAndBadPrefixIsMalformed) {
  const TMySqlFieldInfos fields = Fields({FIELD_TYPE_SHORT, FIELD_TYPE_VAR_STRING, FIELD_TYPE_DOUBLE});
  const TBytes row = Concat({{0, 0, 1, 0, 3, 'a', 'b', 'c'}, LittleEndianDouble(2.5)});
  TMySqlBinds binds(3);
  // The full row has 16 bytes, and every shorter length from 0 to 15 is tried. The cuts fall in
  // the header, the bitmap, the fixed-size values, the length prefix and the text.
  for (std::size_t cut = 0; cut < row.size(); ++cut) {
    SCOPED_TRACE(cut);
    try {
      DecodeBinaryRow(row.data(), static_cast<rtl::Integer>(cut), fields, &binds);
      ADD_FAILURE() << "accepted a cut row";
    } catch (const EMySqlException& e) {
      EXPECT_EQ(e.ErrorCode(), CR_MALFORMED_PACKET);
    }
  }
  // 255 is no valid length prefix. The second row uses 254 with an eight-byte length of 2^63-1, so
  // large that adding it to a position could overflow; it too must be rejected.
  for (const TBytes& bad : {TBytes{0, 0, 1, 0, 255, 0, 0, 0, 0, 0, 0, 0, 0},
                            TBytes{0, 0, 1, 0, 254, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}}) {
    EXPECT_THROW(DecodeBinaryRow(bad.data(), static_cast<rtl::Integer>(bad.size()), fields, &binds), EMySqlException);
  }
}

}  // namespace
}  // namespace velmora::dac
