/*
 * Exercises the store helpers of TDataConverters directly, then numeric and boolean conversions
 * between field types through the Conversion fixture. A conversion test puts raw bytes in the
 * source slot, calls Run with source type, target type, length, scale and the ignore flag, then
 * compares the status with the bytes in the destination slot. Strict runs that report a problem
 * are expected to leave the destination untouched, while lenient runs return the same status but
 * store a cut or substitute value. Lengths go in as capacities and come back through the same
 * variables or record, so they must be set again before reuse. The two random-value tests hand the
 * same inputs to python3 and compare the collected texts.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <sstream>

#include "dac/core/MemUtils.h"
#include "dac/types/CRDataConverters.h"
#include "tests/dac/types/ConverterFixture.h"
#include "tests/support/Process.h"

namespace velmora::dac {
namespace {

using testing::Conversion;
using testing::Slot;

// ---- Shared stores
// ----------------------------------------------------------------------

TEST(TextStoreTest, ExactFitSucceedsOneMoreTruncates) {
  // destLen goes in as a capacity in characters, without the terminator, and comes back as the
  // count stored. A strict refusal leaves it as it was: "abcdef" into 5 returns 5 with nothing
  // written. The lenient row returns the same status although "abcde" was stored, so the status
  // alone does not tell whether the destination changed.
  struct Case {
    const char* text;
    Integer destLen;
    bool ignore;
    TConvertStatus status;
    const char* stored;  // nullptr: nothing written
    Integer destLenAfter;
  } cases[] = {
      {"abcde", 5, false, csSuccess, "abcde", 5},
      {"abcdef", 5, false, csStringTruncated, nullptr, 5},
      {"abcdef", 5, true, csStringTruncated, "abcde", 5},
      {"", 5, false, csSuccess, "", 0},
  };
  for (const Case& c : cases) {
    // A fresh slot for each row keeps Untouched() from seeing what an earlier row wrote.
    Slot dest;
    Integer destLen = c.destLen, sourceLen = 0;
    EXPECT_EQ(TDataConverters::StoreAStr(c.text, 0, c.ignore, destLen, 0, dest.Data(), sourceLen), c.status);
    // The source length is the full one even when the text is cut: 6 for "abcdef", of which 5
    // characters are stored.
    EXPECT_EQ(sourceLen, static_cast<Integer>(std::strlen(c.text)));
    EXPECT_EQ(destLen, c.destLenAfter);
    if (c.stored == nullptr)
      EXPECT_TRUE(dest.Untouched());
    else
      EXPECT_STREQ(dest.AnsiText(), c.stored);
  }
}

TEST(TextStoreTest, OffsetsKeepWhatLiesBefore) {
  Slot dest;
  // Two 16-bit characters take four bytes, and no terminator is copied. The store below starts at
  // destination offset 2, counted in characters, so it must begin right behind them.
  std::memcpy(dest.Data(), u"XY", 4);
  // The capacity covers the whole destination, including the part before the offset. Source offset
  // 1 skips the "h", leaving the 4 characters "ello", and 2 kept plus 4 written fill the 6
  // exactly.
  Integer destLen = 6, sourceLen = 0;
  EXPECT_EQ(TDataConverters::StoreWStr(u"hello", 1, false, destLen, 2, dest.Data(), sourceLen), csSuccess);
  EXPECT_EQ(sourceLen, 4);
  EXPECT_EQ(destLen, 6);
  // Six characters plus the terminator, which String(text) needs to find the end.
  Char text[7];
  std::memcpy(text, dest.Data(), sizeof text);
  EXPECT_EQ(String(text), u"XYello");
}

TEST(TextStoreTest, HeapStoreAlwaysReplacesTheBuffer) {
  TStringHeap heap;
  void* slot = nullptr;
  // The capacity is overwritten by the call with the resulting length, which is why it is set back
  // to 10 before the second store.
  Integer destLen = 10, sourceLen = 0;
  ASSERT_EQ(TDataConverters::StoreExtAStr("first", 0, false, destLen, 0, &slot, &heap, sourceLen), csSuccess);
  void* firstBuffer = slot;
  EXPECT_STREQ(static_cast<const char*>(firstBuffer), "first");
  destLen = 10;
  ASSERT_EQ(TDataConverters::StoreExtAStr("ab", 0, false, destLen, 3, &slot, &heap, sourceLen), csSuccess);
  // The new buffer carries over the characters in front of the offset: "fir" from the old text
  // plus "ab" gives a length of 5. The old pointer is compared by address only and must not be
  // read after this store.
  EXPECT_NE(slot, firstBuffer);
  EXPECT_STREQ(static_cast<const char*>(slot), "firab");
  EXPECT_EQ(destLen, 5);

  // The slot starts as null, so this store has no earlier buffer to take a prefix from. A capacity
  // of 3 with the ignore flag cuts "wxyz" to "wxy" and still reports the truncation.
  void* wide = nullptr;
  destLen = 3;
  EXPECT_EQ(TDataConverters::StoreExtWStr(u"wxyz", 0, true, destLen, 0, &wide, &heap, sourceLen), csStringTruncated);
  EXPECT_EQ(String(static_cast<const Char*>(wide)), u"wxy");
  // The final buffers belong to the caller and go back to the heap that was passed to the stores.
  heap.DisposeBuf(slot);
  heap.DisposeBuf(wide);
}

TEST(ByteStoreTest, FixedVarAndHeapForms) {
  const unsigned char source[] = {1, 2, 3};
  {
    Slot dest;
    // Unlike the text stores, the byte stores take sourceLen as input, since raw bytes have no
    // terminator to measure by.
    Integer destLen = 5, sourceLen = 3;
    EXPECT_EQ(TDataConverters::StoreFixedBytes(source, 0, false, destLen, 0, dest.Data(), sourceLen), csSuccess);
    // The returned length counts the bytes taken from the source, not the field width. Three bytes
    // in a field of 5 give 3, with two zero bytes of padding behind them and the marker intact at
    // index 5.
    EXPECT_EQ(destLen, 3);
    EXPECT_EQ((std::vector<unsigned char>(dest.bytes.begin(), dest.bytes.begin() + 6)),
              (std::vector<unsigned char>{1, 2, 3, 0, 0, Slot::Marker}));
  }
  {
    Slot dest;
    Integer destLen = 2, sourceLen = 3;
    EXPECT_EQ(TDataConverters::StoreVarBytes(source, 0, false, destLen, 0, dest.Data(), sourceLen), csBinaryTruncated);
    EXPECT_TRUE(dest.Untouched());
    // Both lengths are passed by reference, so they are restored before the lenient attempt
    // instead of relying on what the refused call left in them.
    destLen = 2;
    sourceLen = 3;
    EXPECT_EQ(TDataConverters::StoreVarBytes(source, 0, true, destLen, 0, dest.Data(), sourceLen), csBinaryTruncated);
    // The variable form puts a two-byte count in front of the data. The capacity of 2 limits the
    // data alone, so four bytes are written in total and index 4 must still hold the marker.
    EXPECT_EQ(dest.Get<Word>(), 2);
    EXPECT_EQ(dest.bytes[2], 1);
    EXPECT_EQ(dest.bytes[3], 2);
    EXPECT_EQ(dest.bytes[4], Slot::Marker);
  }
  {
    TStringHeap heap;
    void* slot = nullptr;
    Integer destLen = 10, sourceLen = 3;
    // Source offset 1 leaves two of the three bytes, so the count is 2 and the data is 2, 3.
    EXPECT_EQ(TDataConverters::StoreExtVarBytes(source, 1, false, destLen, 0, &slot, &heap, sourceLen), csSuccess);
    EXPECT_EQ(destLen, 2);
    const auto* buffer = static_cast<const unsigned char*>(slot);
    // Joins the count from single bytes, low byte first, which avoids reading a Word through the
    // raw buffer pointer.
    EXPECT_EQ(buffer[0] | buffer[1] << 8, 2);
    EXPECT_EQ(buffer[2], 2);
    EXPECT_EQ(buffer[3], 3);
    heap.DisposeBuf(slot);
  }
}

TEST(ByteStoreTest, BlobWithoutLimitTakesEverything) {
  auto* blob = new TBlob();
  // The destination of a blob store is the address of a handle slot, not a data buffer. The handle
  // leads back to the object, and the test keeps ownership and frees it at the end.
  void* slot = NewGCHandle(blob);
  const unsigned char source[] = {9, 8, 7, 6};
  // A capacity of 0 means no limit here, and the call replaces it with the number of bytes stored.
  // With a positive capacity the same four bytes can be refused, as the next call shows with 2.
  Integer destLen = 0, sourceLen = 4;
  EXPECT_EQ(TDataConverters::StoreBlobBytes(source, 0, false, destLen, 0, &slot, sourceLen), csSuccess);
  EXPECT_EQ(destLen, 4);
  EXPECT_EQ(blob->Size(), 4u);
  destLen = 2;
  sourceLen = 4;
  EXPECT_EQ(TDataConverters::StoreBlobBytes(source, 0, false, destLen, 0, &slot, sourceLen), csBinaryTruncated);
  // The refused store must neither empty nor shorten the blob, so the four bytes from the first
  // call remain.
  EXPECT_EQ(blob->Size(), 4u);
  // A slot without a blob object is treated as a caller's mistake and raises an assertion, not a
  // conversion status.
  void* empty = nullptr;
  destLen = 0;
  sourceLen = 4;
  EXPECT_THROW(TDataConverters::StoreBlobBytes(source, 0, false, destLen, 0, &empty, sourceLen), rtl::EAssertionFailed);
  blob->Free();
}

TEST(ScaledBCDStoreTest, ScaleTestDropsSurplusDigitsTowardZero) {
  // Values are 64-bit integers with four implied decimals, so 12345 stands for 1.2345. With scale
  // 2 the last two digits are surplus: -12345 becomes -12300, where rounding downward would give
  // -12400. With scale 0 and a precision of 5 the four decimals go, leaving 10000. The row with
  // 70000 passes at scale 2 because its surplus digits are zeros. The -1 sentinel works because no
  // row expects -1 to be stored.
  struct Case {
    Int64 value;
    Integer destLen, destScale;
    bool ignore;
    TConvertStatus status;
    Int64 written;  // -1: nothing written
  } cases[] = {
      {-12345, 10, 2, false, csInvalidValueScale, -1}, {-12345, 10, 2, true, csInvalidValueScale, -12300},
      {12345, 0, 0, false, csSuccess, 12345},  // no precision and scale 0: no test
      {12345, 5, 0, true, csInvalidValueScale, 10000}, {12345, 10, 4, false, csSuccess, 12345},
      {70000, 0, 2, false, csSuccess, 70000},
  };
  for (const Case& c : cases) {
    Slot dest;
    EXPECT_EQ(TDataConverters::StoreScaledBCD(dest.Data(), c.destLen, c.ignore, c.destScale, c.value), c.status);
    if (c.written == -1)
      EXPECT_TRUE(dest.Untouched());
    else
      EXPECT_EQ(dest.Get<Int64>(), c.written);
  }
}

TEST(DecimalSeparatorTest, OnlyTheFirstSeparatorChanges) {
  String num = u"1.234,5";
  TDataConverters::ChangeDecimalSeparator(num, u',');
  EXPECT_EQ(num, u"1,234,5");
  // With no separator to find, the call must return without indexing into the text.
  String empty;
  TDataConverters::ChangeDecimalSeparator(empty, u',');
  EXPECT_EQ(empty, u"");
}

// ---- Integer sources
// --------------------------------------------------------------------

TEST(IntegerConvertersTest, NarrowingClampsOnlyWhenIgnoring) {
  // The value column holds bits, not always the number meant. As dtInt8 the -1 is minus one and
  // clamps to 0 for an unsigned target; as dtUInt64 the same bits are 2^64-1 and clamp to 127 for
  // dtInt8. Clamping goes to the nearer end of the target range: 300 gives 127 and -300 gives
  // -128.
  struct Case {
    Word from, to;
    Int64 value;  // bit image of the source
    TConvertStatus status;
    Int64 clamped;  // written with IgnoreConvertErrors, read back as the
                    // target's type
  } cases[] = {
      {dtInt8, dtUInt8, -1, csValueOutOfRange, 0},
      {dtInt16, dtInt8, 300, csValueOutOfRange, 127},
      {dtInt16, dtInt8, -300, csValueOutOfRange, -128},
      {dtUInt32, dtInt32, 4294967295LL, csValueOutOfRange, 2147483647},
      {dtUInt64, dtInt64, INT64_MIN, csValueOutOfRange, INT64_MAX},  // 2^63 unsigned
      {dtUInt64, dtInt8, -1, csValueOutOfRange, 127},
      {dtInt64, dtUInt32, -5, csValueOutOfRange, 0},
      {dtInt64, dtUInt32, 4294967296LL, csValueOutOfRange, 4294967295LL},
      {dtInt32, dtInt16, -32768, csSuccess, -32768},
      {dtInt8, dtInt64, -7, csSuccess, -7},
      {dtUInt16, dtInt32, 65535, csSuccess, 65535},
  };
  for (const Case& c : cases) {
    Conversion strict, lenient;
    // All eight bytes are stored whatever the source type. A narrower source reads the low ones,
    // which come first on a little-endian machine, so one Put serves every row.
    strict.source.Put<Int64>(c.value);
    lenient.source.Put<Int64>(c.value);
    EXPECT_EQ(strict.Run(c.from, c.to), c.status) << c.from << "->" << c.to << " " << c.value;
    if (c.status != csSuccess) {
      EXPECT_TRUE(strict.dest.Untouched());
    }
    // This run also covers the values of the successful rows, which the strict run checks by
    // status only.
    EXPECT_EQ(lenient.Run(c.from, c.to, 0, 0, true), c.status);
    EXPECT_EQ(testing::ReadInteger(c.to, lenient.dest), c.clamped) << c.from << "->" << c.to << " " << c.value;
  }
}

// Losing low digits to floating-point rounding counts as success here, in contrast to narrowing
// between integers. UINT64_MAX becomes 2^64 as a double, and 16777217, halfway between two floats,
// goes to the even neighbour 16777216.
TEST(IntegerConvertersTest, FloatingTargetsRoundToNearest) {
  Conversion c;
  c.source.Put<std::uint64_t>(UINT64_MAX);
  EXPECT_EQ(c.Run(dtUInt64, dtFloat), csSuccess);
  EXPECT_EQ(c.dest.Get<double>(), 18446744073709551616.0);
  c.source.Put<std::int32_t>(16777217);
  EXPECT_EQ(c.Run(dtInt32, dtSingle), csSuccess);
  EXPECT_EQ(c.dest.Get<float>(), 16777216.0f);
  c.source.Put<std::int64_t>(INT64_MAX);
  EXPECT_EQ(c.Run(dtInt64, dtExtended), csSuccess);
  // Starts from zero because rtl::Extended may take more room in memory than the kExtendedSize
  // bytes that are copied. The marker check below proves that the converter wrote no more than
  // that size.
  rtl::Extended wide = 0;
  std::memcpy(&wide, c.dest.Data(), rtl::kExtendedSize);
  EXPECT_EQ(wide, static_cast<rtl::Extended>(INT64_MAX));
  EXPECT_EQ(c.dest.bytes[rtl::kExtendedSize], Slot::Marker);
}

TEST(IntegerConvertersTest, BCDTargetLimitsAndScale) {
  // The stored integer is the value times 10000, so the limit lies at 922337203685477: one more
  // would give 9223372036854780000, above INT64_MAX. The lenient substitute is that largest whole
  // value, 9223372036854770000, with the sign of the source. The dtUInt64 row reads -1 as 2^64-1
  // and therefore gets the positive limit.
  struct Case {
    Word from;
    Int64 value;
    Integer destScale;
    bool ignore;
    TConvertStatus status;
    Int64 written;  // -1: nothing written
  } cases[] = {
      {dtInt64, 922337203685477, 0, false, csSuccess, 9223372036854770000},
      {dtInt64, 922337203685478, 0, false, csValueOutOfRange, -1},
      {dtInt64, 922337203685478, 0, true, csValueOutOfRange, 9223372036854770000},
      {dtInt64, -922337203685478, 0, true, csValueOutOfRange, -9223372036854770000},
      {dtUInt64, -1, 0, true, csValueOutOfRange, 9223372036854770000},
      {dtInt32, 7, 2, false, csSuccess, 70000},
      {dtInt8, -128, 0, false, csSuccess, -1280000},
  };
  for (const Case& c : cases) {
    Conversion conversion;
    conversion.source.Put<Int64>(c.value);
    EXPECT_EQ(conversion.Run(c.from, dtBCD, 0, c.destScale, c.ignore), c.status) << c.value;
    if (c.written == -1)
      EXPECT_TRUE(conversion.dest.Untouched());
    else
      EXPECT_EQ(conversion.dest.Get<Int64>(), c.written) << c.value;
  }
}

// The 2 shows that the word is normalized and not copied: it must come out as -1, not 2. The 65535
// has the bit pattern of -1 already, so it could not show this alone.
TEST(IntegerConvertersTest, BoolTargetIsMinusOneForAnyNonZero) {
  for (auto [value, expected] : {std::pair<std::uint16_t, std::int16_t>{0, 0}, {2, -1}, {65535, -1}}) {
    Conversion c;
    c.source.Put(value);
    EXPECT_EQ(c.Run(dtUInt16, dtBool), csSuccess);
    EXPECT_EQ(c.dest.Get<std::int16_t>(), expected);
  }
}

// The sign counts towards the capacity, so "-12345" needs 6 characters. A capacity of 5 reports
// csValueOverflow, not the csStringTruncated of the plain text stores, because a number with
// digits missing is another number: the lenient run stores "-1234".
TEST(IntegerConvertersTest, TextTargetsReportOverflow) {
  Conversion strict;
  strict.source.Put<std::int16_t>(-12345);
  EXPECT_EQ(strict.Run(dtInt16, dtAStr, 5), csValueOverflow);
  EXPECT_TRUE(strict.dest.Untouched());

  Conversion lenient;
  lenient.source.Put<std::int16_t>(-12345);
  EXPECT_EQ(lenient.Run(dtInt16, dtAStr, 5, 0, true), csValueOverflow);
  EXPECT_STREQ(lenient.dest.AnsiText(), "-1234");
  EXPECT_EQ(lenient.info.DestLen, 5);

  Conversion fits;
  fits.source.Put<std::int16_t>(-12345);
  EXPECT_EQ(fits.Run(dtInt16, dtAStr, 6), csSuccess);
  EXPECT_STREQ(fits.dest.AnsiText(), "-12345");
  EXPECT_EQ(fits.info.DestLen, 6);
  EXPECT_EQ(fits.info.SourceLen, 6);

  Conversion wide;
  wide.source.Put<std::uint32_t>(4000000000u);
  EXPECT_EQ(wide.Run(dtUInt32, dtWStr, 20), csSuccess);
  // Ten digits and the terminator.
  Char text[11];
  std::memcpy(text, wide.dest.Data(), sizeof text);
  EXPECT_EQ(String(text), u"4000000000");

  Conversion heap;
  void* slot = nullptr;
  // For a heap text target the record must point to a pointer variable, which receives the address
  // of the new buffer. INT64_MIN is the hard case, as its magnitude does not fit in a signed
  // 64-bit integer.
  heap.info.Dest = &slot;
  heap.source.Put<std::int64_t>(INT64_MIN);
  EXPECT_EQ(heap.Run(dtInt64, dtExtWStr, 30), csSuccess);
  EXPECT_EQ(String(static_cast<const Char*>(slot)), u"-9223372036854775808");
  // The buffer came from the fixture's own heap member, so it must be returned to that one.
  heap.heap.DisposeBuf(slot);
}

TEST(IntegerConvertersTest, ByteTargetsKeepTheRecordsDestLen) {
  Conversion cut;
  // The bytes ascend from the lowest, so the result shows which end survives a cut: four bytes
  // keep 01 02 03 04, read back as 0x04030201. The same fixture can run twice because the strict
  // attempt writes nothing.
  cut.source.Put<std::int64_t>(0x0807060504030201);
  EXPECT_EQ(cut.Run(dtInt64, dtBytes, 4), csBinaryTruncated);
  EXPECT_TRUE(cut.dest.Untouched());
  EXPECT_EQ(cut.Run(dtInt64, dtBytes, 4, 0, true), csBinaryTruncated);
  EXPECT_EQ(cut.dest.Get<std::uint32_t>(), 0x04030201u);
  EXPECT_EQ(cut.dest.bytes[4], Slot::Marker);

  Conversion padded;
  padded.source.Put<std::int8_t>(-2);
  EXPECT_EQ(padded.Run(dtInt8, dtBytes, 4), csSuccess);
  // The padding is zero, not sign extension: -2 is the single byte FE, and the other three bytes
  // are 00. The record keeps the field width of 4 as DestLen, whereas StoreFixedBytes called
  // directly returns the source count.
  EXPECT_EQ(padded.dest.Get<std::uint32_t>(), 0x000000FEu);
  EXPECT_EQ(padded.info.DestLen, 4);
  EXPECT_EQ(padded.info.SourceLen, 1);

  Conversion var;
  var.source.Put<std::uint16_t>(0xBEEF);
  EXPECT_EQ(var.Run(dtUInt16, dtVarBytes, 10), csSuccess);
  // The count in front is 2, the width of the source type, although the capacity is 10. The data
  // follows with the low byte first.
  EXPECT_EQ(var.dest.Get<std::uint16_t>(), 2);
  EXPECT_EQ(var.dest.bytes[2], 0xEF);
  EXPECT_EQ(var.dest.bytes[3], 0xBE);
}

TEST(IntegerConvertersTest, VariantTargetKeepsTheSourceKind) {
  // The kind follows the source type, not the size of the value: a dtUInt64 holding 5 stays
  // varUInt64 and is not reduced to a smaller kind.
  struct Case {
    Word from;
    Int64 value;
    rtl::TVarType kind;
  } cases[] = {
      {dtInt8, -3, rtl::varShortInt},  {dtUInt8, 200, rtl::varByte},   {dtInt16, -3, rtl::varSmallint},
      {dtUInt16, 60000, rtl::varWord}, {dtInt32, -3, rtl::varInteger}, {dtUInt32, 4000000000LL, rtl::varLongWord},
      {dtInt64, -3, rtl::varInt64},    {dtUInt64, 5, rtl::varUInt64},
  };
  for (const Case& c : cases) {
    auto* object = new TVariantObject();
    void* slot = NewGCHandle(object);
    Conversion conversion;
    // A variant target is reached through a handle slot, like a blob, so Dest is redirected away
    // from the fixture's own slot. The test frees the object itself.
    conversion.info.Dest = &slot;
    conversion.source.Put<Int64>(c.value);
    EXPECT_EQ(conversion.Run(c.from, dtVariant), csSuccess);
    EXPECT_EQ(object->Value().VarType(), c.kind) << c.from;
    object->Free();
  }
}

// Random values of every integer source written as text agree with python3's
// str().
TEST(IntegerConvertersTest, TextAgreesWithPythonOnRandomValues) {
  // The fixed seed makes a failing value come up again on the next run.
  std::mt19937_64 random(20261212);
  struct Source {
    Word type;
    int bits;
    bool isSigned;
  } sources[] = {{dtInt8, 8, true},   {dtUInt8, 8, false},   {dtInt16, 16, true}, {dtUInt16, 16, false},
                 {dtInt32, 32, true}, {dtUInt32, 32, false}, {dtInt64, 64, true}, {dtUInt64, 64, false}};
  std::ostringstream script, ours;
  script << "import sys\nvals = [\n";
  for (const Source& s : sources) {
    for (int i = 0; i < 40; ++i) {
      const std::uint64_t raw = random();
      Conversion c;
      // All 64 random bits are stored and the converter reads the low bits of its type. The script
      // repeats this by masking, then subtracts 2^bits when the top bit is set: for 8 bits, 254
      // becomes -2.
      c.source.Put(raw);
      ASSERT_EQ(c.Run(s.type, dtAStr, 30), csSuccess);
      ours << c.dest.AnsiText() << "\n";
      script << "(" << raw << "," << s.bits << "," << (s.isSigned ? "True" : "False") << "),\n";
    }
  }
  script << "]\nfor raw, bits, signed in vals:\n"
            "    v = raw & ((1 << bits) - 1)\n"
            "    if signed and v >= 1 << (bits - 1): v -= 1 << bits\n"
            "    sys.stdout.write(str(v) + '\\n')\n";
  // Both sides build one line per value in the same order, so the whole outputs can be compared at
  // once. The exit code is checked first, so that a script failure is not taken for a conversion
  // mismatch.
  const auto result = velmora::testing::RunPython(script.str());
  ASSERT_EQ(result.exitCode, 0) << result.output;
  EXPECT_EQ(ours.str(), result.output);
}

}  // namespace
}  // namespace velmora::dac

namespace velmora::dac {
namespace {

using testing::Conversion;
using testing::Slot;

// ---- Floating-point sources
// -------------------------------------------------------------

rtl::Extended ReadExtendedSlot(const Slot& slot) {
  // Zeroed first for the bytes beyond kExtendedSize that rtl::Extended may have in memory and the
  // copy does not fill.
  rtl::Extended value = 0;
  std::memcpy(&value, slot.bytes.data(), rtl::kExtendedSize);
  return value;
}

TEST(FloatConvertersTest, IntegerTargetsReportTheFirstProblem) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The fraction is looked at before the target range. 300.5 to dtInt8 reports
  // csFractionTruncated, yet stores 127, because the truncated 300 is clamped afterwards. -0.5 to
  // dtUInt8 truncates to 0, which is in range. A value outside the signed 64-bit range, such as
  // 1E19, stores 0 instead of the nearest limit, and so does NaN. -2^63 is the lower edge and
  // passes exactly.
  struct Case {
    double value;
    Word to;
    TConvertStatus status;
    Int64 written;  // with IgnoreConvertErrors, read as the target
  } cases[] = {
      {2.5, dtInt32, csFractionTruncated, 2},
      {-2.5, dtInt32, csFractionTruncated, -2},
      {40000.0, dtInt16, csValueOutOfRange, 32767},
      {40000.0, dtUInt16, csSuccess, 40000},
      {300.5, dtInt8, csFractionTruncated, 127},
      {1E30, dtInt8, csValueOutOfRange, 0},  // beyond 64 bits the substitute is 0
      {-0.5, dtUInt8, csFractionTruncated, 0},
      {1E19, dtInt64, csValueOutOfRange, 0},
      {nan, dtInt32, csValueOutOfRange, 0},
      {-9223372036854775808.0, dtInt64, csSuccess, INT64_MIN},
  };
  for (const Case& c : cases) {
    Conversion strict, lenient;
    strict.source.Put(c.value);
    lenient.source.Put(c.value);
    EXPECT_EQ(strict.Run(dtFloat, c.to), c.status) << c.value << "->" << c.to;
    if (c.status != csSuccess) {
      EXPECT_TRUE(strict.dest.Untouched()) << c.value;
    }
    EXPECT_EQ(lenient.Run(dtFloat, c.to, 0, 0, true), c.status);
    EXPECT_EQ(testing::ReadInteger(c.to, lenient.dest), c.written) << c.value << "->" << c.to;
  }
}

TEST(FloatConvertersTest, UInt64WindowExcludesEveryNegative) {
  // This target has its own range test, up to 2^64, so 1E19 fits although dtInt64 refuses it. The
  // sign is tested before the fraction: -0.5 is out of range here, while dtUInt8 reports only a
  // lost fraction. Values out of range store 0, also above the top, as 2E19 shows.
  struct Case {
    double value;
    TConvertStatus status;
    std::uint64_t written;
  } cases[] = {
      {1E19, csSuccess, 10000000000000000000ull},
      {-0.5, csValueOutOfRange, 0},
      {1.5, csFractionTruncated, 1},
      {2E19, csValueOutOfRange, 0},
  };
  for (const Case& c : cases) {
    Conversion conversion;
    conversion.source.Put(c.value);
    EXPECT_EQ(conversion.Run(dtFloat, dtUInt64, 0, 0, true), c.status) << c.value;
    EXPECT_EQ(conversion.dest.Get<std::uint64_t>(), c.written) << c.value;
  }
  Conversion single;
  single.source.Put(-5.0f);
  EXPECT_EQ(single.Run(dtSingle, dtUInt16), csValueOutOfRange);
  EXPECT_TRUE(single.dest.Untouched());
}

TEST(FloatConvertersTest, SingleWindowAndWidening) {
  Conversion nan;
  nan.source.Put(std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(nan.Run(dtFloat, dtSingle, 0, 0, true), csValueOutOfRange);
  // NaN lands on the lower limit as its substitute, so a lenient caller gets a large negative
  // number and can tell only by the status.
  EXPECT_EQ(nan.dest.Get<float>(), -3.4E38f);

  Conversion high;
  // A float could hold this value, but the accepted window ends at 3.4E38, which is also the
  // substitute stored.
  high.source.Put(3.40282E38);
  EXPECT_EQ(high.Run(dtFloat, dtSingle), csValueOutOfRange);
  EXPECT_TRUE(high.dest.Untouched());
  EXPECT_EQ(high.Run(dtFloat, dtSingle, 0, 0, true), csValueOutOfRange);
  EXPECT_EQ(high.dest.Get<float>(), 3.4E38f);

  Conversion single;
  single.source.Put(0.1f);
  EXPECT_EQ(single.Run(dtSingle, dtExtended), csSuccess);
  // Widening keeps the exact value of the float, so the expectation is built from 0.1f; the
  // extended value nearest to 0.1 would differ.
  EXPECT_EQ(ReadExtendedSlot(single.dest), static_cast<rtl::Extended>(0.1f));

  Conversion extended;
  const rtl::Extended third = 1.0L / 3;
  std::memcpy(extended.source.Data(), &third, rtl::kExtendedSize);
  EXPECT_EQ(extended.Run(dtExtended, dtFloat), csSuccess);
  EXPECT_EQ(extended.dest.Get<double>(), 1.0 / 3);
  // An extended value takes more than 8 bytes, so this field is too short. The lenient run keeps
  // the leading bytes of the memory image, which are not a usable number by themselves.
  EXPECT_EQ(extended.Run(dtExtended, dtBytes, 8), csBinaryTruncated);
  EXPECT_EQ(extended.Run(dtExtended, dtBytes, 8, 0, true), csBinaryTruncated);
  EXPECT_EQ(std::memcmp(extended.dest.Data(), &third, 8), 0);
}

TEST(FloatConvertersTest, BCDTargetsCheckFractionDigits) {
  // The value is scaled by 10000 and then tested. 1E15 would need 1E19 and exceeds 64 bits. 12.345
  // at scale 2 drops the third decimal, giving 123400. 1.23456 has more than four decimals and is
  // cut to 12345, not rounded to 12346. A dtCurrency source accepts 1.000001 without a complaint,
  // while dtFloat reports the lost fraction. 0.1 passes although it has no exact binary form.
  struct Case {
    Word from;
    double value;
    Integer destScale;
    bool ignore;
    TConvertStatus status;
    Int64 written;  // -1: nothing written
  } cases[] = {
      {dtFloat, 1E15, 4, false, csValueOutOfRange, -1},
      {dtFloat, 1E15, 4, true, csValueOutOfRange, 9223372036854770000},
      {dtFloat, -1E15, 4, true, csValueOutOfRange, -9223372036854770000},
      {dtFloat, 12.345, 2, false, csInvalidValueScale, -1},
      {dtFloat, 12.345, 2, true, csInvalidValueScale, 123400},
      {dtFloat, -12.345, 2, true, csInvalidValueScale, -123400},
      {dtCurrency, 1.000001, 4, false, csSuccess, 10000},
      {dtFloat, 1.000001, 4, false, csFractionTruncated, -1},
      {dtFloat, 1.23456, 4, true, csFractionTruncated, 12345},
      {dtFloat, 0.1, 4, false, csSuccess, 1000},
  };
  for (const Case& c : cases) {
    Conversion conversion;
    conversion.source.Put(c.value);
    EXPECT_EQ(conversion.Run(c.from, dtBCD, 0, c.destScale, c.ignore), c.status) << c.from << " " << c.value;
    if (c.written == -1) {
      EXPECT_TRUE(conversion.dest.Untouched()) << c.value;
    } else {
      EXPECT_EQ(conversion.dest.Get<Int64>(), c.written) << c.value;
    }
  }
  Conversion single;
  // 0.1f differs from 0.1 from the ninth decimal on, and this must not count as a lost fraction
  // for a single source.
  single.source.Put(0.1f);
  EXPECT_EQ(single.Run(dtSingle, dtBCD, 0, 4), csSuccess);
  EXPECT_EQ(single.dest.Get<Int64>(), 1000);
}

TEST(FloatConvertersTest, TextTargetsTellFractionLossFromOverflow) {
  // What matters is where the cut falls. 1234.5678 in 6 characters loses decimals only and gives
  // "1234.5" with csFractionTruncated; in 3 characters it loses integer digits and gives "123"
  // with csValueOverflow. Exponents are written without a plus sign or leading zeros, and infinity
  // is an ordinary text with status csSuccess.
  struct Case {
    double value;
    Integer destLen;
    TConvertStatus status;
    const char* cut;  // what IgnoreConvertErrors stores
  } cases[] = {
      {0.1, 10, csSuccess, "0.1"},
      {1234.5678, 6, csFractionTruncated, "1234.5"},
      {1234.5678, 3, csValueOverflow, "123"},
      {3.14159, 4, csFractionTruncated, "3.14"},
      {123456.5, 4, csValueOverflow, "1234"},
      {1E20, 10, csSuccess, "1E20"},
      {0.00001, 10, csSuccess, "1E-5"},
      {-std::numeric_limits<double>::infinity(), 10, csSuccess, "-INF"},
  };
  for (const Case& c : cases) {
    Conversion strict, lenient;
    strict.source.Put(c.value);
    lenient.source.Put(c.value);
    EXPECT_EQ(strict.Run(dtFloat, dtAStr, c.destLen), c.status) << c.value;
    if (c.status != csSuccess) {
      EXPECT_TRUE(strict.dest.Untouched());
    }
    EXPECT_EQ(lenient.Run(dtFloat, dtAStr, c.destLen, 0, true), c.status);
    EXPECT_STREQ(lenient.dest.AnsiText(), c.cut);
  }
  Conversion single;
  single.source.Put(0.1f);
  EXPECT_EQ(single.Run(dtSingle, dtWStr, 20), csSuccess);
  // Seventeen characters and the terminator. The text shows 15 significant digits of the widened
  // float, so the single's own error becomes visible.
  Char text[18];
  std::memcpy(text, single.dest.Data(), sizeof text);
  EXPECT_EQ(String(text), u"0.100000001490116");
}

TEST(FloatConvertersTest, BoolAndVariantTargets) {
  // Negative zero equals zero and gives false. NaN is unequal to zero and therefore counts as
  // true.
  for (auto [value, expected] : {std::pair<double, std::int16_t>{0.0, 0},
                                 {-0.0, 0},
                                 {0.5, -1},
                                 {std::numeric_limits<double>::quiet_NaN(), -1}}) {
    Conversion c;
    c.source.Put(value);
    EXPECT_EQ(c.Run(dtFloat, dtBool), csSuccess);
    EXPECT_EQ(c.dest.Get<std::int16_t>(), expected) << value;
  }
  auto* object = new TVariantObject();
  void* slot = NewGCHandle(object);
  Conversion c;
  c.info.Dest = &slot;
  c.source.Put(2.5f);
  EXPECT_EQ(c.Run(dtSingle, dtVariant), csSuccess);
  // A single source is widened to varDouble, unlike the integer sources, whose variants keep their
  // own kind.
  EXPECT_EQ(object->Value().VarType(), rtl::varDouble);
  object->Free();
}

// Random doubles written as text agree with python3's 15-digit general form.
TEST(FloatConvertersTest, TextAgreesWithPythonOnRandomValues) {
  std::mt19937_64 random(12122026);
  std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
  std::uniform_int_distribution<int> exponent(-30, 30);
  std::ostringstream script, ours;
  script << "import struct, sys\nfor h in [\n";
  for (int i = 0; i < 300; ++i) {
    // Products of a mantissa and a power of ten cover moderate magnitudes. Every third value is
    // replaced by random bits to reach the extreme exponents as well.
    double value = mantissa(random) * std::pow(10.0, exponent(random));
    if (i % 3 == 0) {
      const std::uint64_t bits = random();
      std::memcpy(&value, &bits, sizeof value);
      // Infinities and NaNs are skipped before either stream gets a line, which keeps the two
      // outputs aligned.
      if (!std::isfinite(value)) continue;
    }
    Conversion c;
    c.source.Put(value);
    ASSERT_EQ(c.Run(dtFloat, dtAStr, 40), csSuccess);
    ours << c.dest.AnsiText() << "\n";
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    // Passing the bit pattern gives Python exactly the same double, with no decimal text in
    // between that could round it.
    script << bits << ",\n";
  }
  // Python's general form needs adjusting to match: "1e-05" becomes "1E-5", "1e+20" becomes
  // "1E20", and "-0" becomes "0".
  script << "]:\n"
            "    x = struct.unpack('<d', struct.pack('<Q', h))[0]\n"
            "    t = format(x, '.15g')\n"
            "    if 'e' in t:\n"
            "        m, e = t.split('e')\n"
            "        t = m + 'E' + str(int(e))\n"
            "    if t == '-0': t = '0'\n"
            "    sys.stdout.write(t + '\\n')\n";
  const auto result = velmora::testing::RunPython(script.str());
  ASSERT_EQ(result.exitCode, 0) << result.output;
  EXPECT_EQ(ours.str(), result.output);
}

// ---- Boolean sources
// --------------------------------------------------------------------

TEST(BoolConvertersTest, AnyNonZeroWordIsTrue) {
  // True is written as 1 to numeric, byte and BCD targets, in contrast to the -1 stored for a
  // dtBool target. The source word is normalized first, so 2 and -1 both give the bytes 1, 0, and
  // the BCD value is 10000, that is 1 with four decimals.
  for (std::int16_t word : {std::int16_t{2}, std::int16_t{-1}, std::int16_t{1}}) {
    Conversion toInt, toText, toBytes, toBCD;
    toInt.source.Put(word);
    toText.source.Put(word);
    toBytes.source.Put(word);
    toBCD.source.Put(word);
    EXPECT_EQ(toInt.Run(dtBool, dtInt32), csSuccess);
    EXPECT_EQ(toInt.dest.Get<std::int32_t>(), 1);
    EXPECT_EQ(toText.Run(dtBool, dtAStr, 10), csSuccess);
    EXPECT_STREQ(toText.dest.AnsiText(), "True");
    EXPECT_EQ(toBytes.Run(dtBool, dtBytes, 2), csSuccess);
    EXPECT_EQ(toBytes.dest.bytes[0], 1);
    EXPECT_EQ(toBytes.dest.bytes[1], 0);
    EXPECT_EQ(toBCD.Run(dtBool, dtBCD, 0, 2), csSuccess);
    EXPECT_EQ(toBCD.dest.Get<Int64>(), 10000);
    // The bytes written can differ from those in the source slot, but the record must still point
    // to that slot after the run.
    EXPECT_EQ(toBytes.info.Source, toBytes.source.Data());
  }
}

TEST(BoolConvertersTest, ShortDestinations) {
  Conversion text;
  text.source.Put<std::int16_t>(0);
  // "False" needs five characters. Like a number that does not fit, it reports csValueOverflow,
  // and the lenient run stores "Fal".
  EXPECT_EQ(text.Run(dtBool, dtAStr, 3), csValueOverflow);
  EXPECT_TRUE(text.dest.Untouched());
  EXPECT_EQ(text.Run(dtBool, dtAStr, 3, 0, true), csValueOverflow);
  EXPECT_STREQ(text.dest.AnsiText(), "Fal");

  Conversion bytes;
  bytes.source.Put<std::int16_t>(7);
  EXPECT_EQ(bytes.Run(dtBool, dtBytes, 1, 0, true), csBinaryTruncated);
  // The 7 is normalized to the word 1 before the cut, so the one byte that fits is 1 and not 7.
  EXPECT_EQ(bytes.dest.bytes[0], 1);
  EXPECT_EQ(bytes.dest.bytes[1], Slot::Marker);
  EXPECT_EQ(bytes.info.DestLen, 1);

  auto* object = new TVariantObject();
  void* slot = NewGCHandle(object);
  Conversion variant;
  variant.info.Dest = &slot;
  variant.source.Put<std::int16_t>(5);
  EXPECT_EQ(variant.Run(dtBool, dtVariant), csSuccess);
  EXPECT_EQ(object->Value().VarType(), rtl::varBoolean);
  object->Free();
}

}  // namespace
}  // namespace velmora::dac

namespace velmora::dac {
namespace {

using testing::Conversion;

// ---- FMTBCD targets of the numeric sources
// ----------------------------------------------

TEST(FMTBCDTargetTest, ScaleThenPrecision) {
  // The scale is tested before the precision. An out-of-range value is replaced by nines in the
  // target's shape: length 2 and scale 1 give 9.9, and length 2 with scale 3 gives 0.999, raising
  // the precision to 3. With length 0 and a nonzero scale the substitute is a zero record of
  // precision 8 and 2 places. A surplus decimal is cut, not rounded: -12.345 becomes -12.34.
  struct Case {
    Word from;
    double value;  // converted to the source's type
    Integer destLen, destScale;
    bool ignore;
    TConvertStatus status;
    const char16_t* written;  // nullptr: nothing written
    int precision, places;
  } cases[] = {
      {dtInt32, 12345, 4, 0, false, csValueOutOfRange, nullptr, 0, 0},
      {dtInt32, 12345, 4, 0, true, csValueOutOfRange, u"9999", 4, 0},
      {dtInt32, 12345, 6, 2, false, csSuccess, u"12345", 5, 0},
      {dtInt32, 100, 2, 0, false, csSuccess, u"100", 3, 0},
      {dtInt16, -123, 2, 1, true, csValueOutOfRange, u"-9.9", 2, 1},
      {dtInt8, 5, 0, 2, true, csValueOutOfRange, u"0", 8, 2},
      {dtFloat, 12.5, 2, 1, true, csValueOutOfRange, u"9.9", 2, 1},
      {dtFloat, 12.345, 10, 2, false, csInvalidValueScale, nullptr, 0, 0},
      {dtFloat, -12.345, 10, 2, true, csInvalidValueScale, u"-12.34", 4, 2},
      {dtFloat, -123, 2, 3, true, csValueOutOfRange, u"-0.999", 3, 3},
      {dtBool, 1, 0, 1, true, csValueOutOfRange, u"0", 8, 2},
      {dtBool, 1, 1, 0, false, csSuccess, u"1", 1, 0},
  };
  for (const Case& c : cases) {
    Conversion conversion;
    // The table keeps its values as doubles, so each must be converted and stored in the width its
    // source type reads. Putting the double's bytes directly would suit dtFloat alone.
    switch (c.from) {
      case dtInt32:
        conversion.source.Put<std::int32_t>(static_cast<std::int32_t>(c.value));
        break;
      case dtInt16:
        conversion.source.Put<std::int16_t>(static_cast<std::int16_t>(c.value));
        break;
      case dtInt8:
        conversion.source.Put<std::int8_t>(static_cast<std::int8_t>(c.value));
        break;
      case dtBool:
        conversion.source.Put<std::int16_t>(static_cast<std::int16_t>(c.value));
        break;
      default:
        conversion.source.Put(c.value);
    }
    EXPECT_EQ(conversion.Run(c.from, dtFMTBCD, c.destLen, c.destScale, c.ignore), c.status) << c.from << " " << c.value;
    if (c.written == nullptr) {
      EXPECT_TRUE(conversion.dest.Untouched());
      continue;
    }
    const auto bcd = conversion.dest.Get<db::TBcd>();
    EXPECT_EQ(db::BcdToStr(bcd), c.written) << c.from << " " << c.value;
    EXPECT_EQ(bcd.Precision, c.precision) << c.value;
    // The low six bits hold the number of decimals and the higher bits carry the sign, so without
    // the mask the negative rows would not match.
    EXPECT_EQ(bcd.SignSpecialPlaces & 0x3F, c.places) << c.value;
  }
}

TEST(FMTBCDTargetTest, SingleDigitsAndUnparsableTexts) {
  Conversion single;
  single.source.Put(0.1f);
  // The single is judged by its widened digits, 0.100000001490116, which exceed two decimals. The
  // cut leaves 0.10, shown as "0.1". With length and scale both 0 there is no limit, and all
  // digits are kept.
  EXPECT_EQ(single.Run(dtSingle, dtFMTBCD, 20, 2), csInvalidValueScale);
  EXPECT_EQ(single.Run(dtSingle, dtFMTBCD, 20, 2, true), csInvalidValueScale);
  EXPECT_EQ(db::BcdToStr(single.dest.Get<db::TBcd>()), u"0.1");
  EXPECT_EQ(single.Run(dtSingle, dtFMTBCD, 0, 0), csSuccess);
  EXPECT_EQ(db::BcdToStr(single.dest.Get<db::TBcd>()), u"0.100000001490116");

  Conversion infinite;
  // Infinity converts to text but has no decimal digits to store, so it is out of range. The
  // lenient record has precision 8, as in the zero substitutes of the table above.
  infinite.source.Put(std::numeric_limits<double>::infinity());
  EXPECT_EQ(infinite.Run(dtFloat, dtFMTBCD, 10, 2), csValueOutOfRange);
  EXPECT_TRUE(infinite.dest.Untouched());
  EXPECT_EQ(infinite.Run(dtFloat, dtFMTBCD, 10, 2, true), csValueOutOfRange);
  EXPECT_EQ(infinite.dest.Get<db::TBcd>().Precision, 8);
}

}  // namespace
}  // namespace velmora::dac
