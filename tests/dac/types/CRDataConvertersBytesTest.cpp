/*
 * Converts GUID text, byte arrays, blobs and memos to other data types and checks the status, the
 * bytes written and the lengths reported. A test fills a Conversion's source slot, or points
 * info.Source or info.Dest at its own storage, then calls Run with a source and a target type
 * code. Many cases run one Conversion twice, first strict and then with errors ignored. That order
 * matters: Untouched can hold only while no earlier run has written, and the second run shows what
 * replaces bad input.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "dac/core/MemUtils.h"
#include "platform/db/SqlTimSt.h"
#include "tests/dac/types/ConverterFixture.h"

namespace velmora::dac {
namespace {

using testing::Conversion;
using testing::Slot;

// 36 characters of digits and dashes plus two braces make 38, the room the text tests ask for.
constexpr const char* SampleGuid = "{00112233-4455-6677-8899-AABBCCDDEEFF}";
// The bytes stand in the order the text shows them. A Windows GUID structure in little-endian
// memory would swap the first group to 33 22 11 00.
const std::vector<unsigned char> SampleGuidBytes = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                                    0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};

// Copies count bytes starting at from; a start of 2 skips the length word of a dtVarBytes value.
// There is no bounds check, so from + count must stay inside the slot.
std::vector<unsigned char> Head(const Slot& slot, std::size_t count, std::size_t from = 0) {
  return {slot.bytes.begin() + static_cast<long>(from), slot.bytes.begin() + static_cast<long>(from + count)};
}

// ---- GUID sources
// -----------------------------------------------------------------------

void PutText(Slot& slot, const char* text) { std::memcpy(slot.Data(), text, std::strlen(text) + 1); }

TEST(GuidConvertersTest, TextTargetsCopyTheText) {
  Conversion whole, cut;
  PutText(whole.source, SampleGuid);
  PutText(cut.source, SampleGuid);
  EXPECT_EQ(whole.Run(dtGuid, dtAStr, 38), csSuccess);
  EXPECT_STREQ(whole.dest.AnsiText(), SampleGuid);
  // Two characters short is enough for a strict run to refuse the whole text.
  EXPECT_EQ(cut.Run(dtGuid, dtAStr, 36), csStringTruncated);
  EXPECT_TRUE(cut.dest.Untouched());
  EXPECT_EQ(cut.Run(dtGuid, dtAStr, 36, 0, true), csStringTruncated);
  // The ignoring run keeps the first 36 characters, so the closing "F}" is lost, and still ends
  // the text with a zero.
  EXPECT_EQ(std::string(cut.dest.AnsiText()), std::string(SampleGuid).substr(0, 36));

  Conversion wide;
  PutText(wide.source, SampleGuid);
  EXPECT_EQ(wide.Run(dtGuid, dtWStr, 38), csSuccess);
  // Room for 38 characters and the terminator. The slot holds raw bytes, so the text is copied out
  // before it is read as Char.
  Char text[39];
  std::memcpy(text, wide.dest.Data(), sizeof text);
  EXPECT_EQ(String(text), u"{00112233-4455-6677-8899-AABBCCDDEEFF}");
}

TEST(GuidConvertersTest, BytesFollowTheTextOrder) {
  // Braces are optional in the source text. Failed rows with ignore set expect zeros across the
  // whole room: 8 zero bytes for a room of 8, not the first half of the GUID.
  struct Case {
    const char* text;
    Integer room;
    bool ignore;
    TConvertStatus status;
    std::vector<unsigned char> written;  // empty: nothing written
  } cases[] = {
      {SampleGuid, 16, false, csSuccess, SampleGuidBytes},
      {"00112233-4455-6677-8899-AABBCCDDEEFF", 16, false, csSuccess, SampleGuidBytes},
      {SampleGuid, 8, false, csBinaryTruncated, {}},
      {SampleGuid, 8, true, csBinaryTruncated, std::vector<unsigned char>(8, 0)},
      {"{00112233-4455-66X7-8899-AABBCCDDEEFF}", 16, false, csInvalidGUIDValue, {}},
      {"{00112233-4455-66X7-8899-AABBCCDDEEFF}", 16, true, csInvalidGUIDValue, std::vector<unsigned char>(16, 0)},
  };
  for (const Case& c : cases) {
    Conversion conversion;
    PutText(conversion.source, c.text);
    EXPECT_EQ(conversion.Run(dtGuid, dtBytes, c.room, 0, c.ignore), c.status) << c.text;
    // The room passed in comes back unchanged, on failure as well as on success.
    EXPECT_EQ(conversion.info.DestLen, c.room);
    if (c.written.empty()) {
      EXPECT_TRUE(conversion.dest.Untouched()) << c.text;
    } else {
      EXPECT_EQ(Head(conversion.dest, c.written.size()), c.written) << c.text;
      // The byte just behind the expected ones must still hold the marker, which catches a write
      // past the room.
      EXPECT_EQ(conversion.dest.bytes[c.written.size()], Slot::Marker);
    }
  }
}

TEST(GuidConvertersTest, VarAndHeapBytes) {
  Conversion var;
  PutText(var.source, SampleGuid);
  EXPECT_EQ(var.Run(dtGuid, dtVarBytes, 20), csSuccess);
  // A dtVarBytes value starts with a two-byte length, so the 16 data bytes follow at offset 2.
  EXPECT_EQ(var.dest.Get<Word>(), 16);
  EXPECT_EQ(Head(var.dest, 16, 2), SampleGuidBytes);

  Conversion small;
  PutText(small.source, SampleGuid);
  EXPECT_EQ(small.Run(dtGuid, dtVarBytes, 10, 0, true), csBinaryTruncated);
  // A room that is too small yields length 0 instead of a partial GUID.
  EXPECT_EQ(small.dest.Get<Word>(), 0);

  Conversion heap;
  void* slot = nullptr;
  // For dtExtVarBytes, Dest is the address of a pointer, and the converter stores a newly
  // allocated buffer there.
  heap.info.Dest = &slot;
  PutText(heap.source, SampleGuid);
  EXPECT_EQ(heap.Run(dtGuid, dtExtVarBytes, 16), csSuccess);
  ASSERT_NE(slot, nullptr);
  const auto* buffer = static_cast<const unsigned char*>(slot);
  // The low byte of the length word comes first, so 16 shows up in buffer[0] and the data runs
  // from 2 to 18.
  EXPECT_EQ(buffer[0], 16);
  EXPECT_EQ(std::vector<unsigned char>(buffer + 2, buffer + 18), SampleGuidBytes);
  // The buffer belongs to the caller after the run and goes back to the heap of the same
  // Conversion.
  heap.heap.DisposeBuf(slot);
}

// ---- Byte-array sources
// -----------------------------------------------------------------

void PutBytes(Conversion& c, Word type, const std::vector<unsigned char>& bytes) {
  // dtBytes data carries no length of its own, so it travels in info.SourceLen. The other type
  // used here keeps it in a leading Word.
  if (type == dtBytes) {
    std::memcpy(c.source.Data(), bytes.data(), bytes.size());
    c.info.SourceLen = static_cast<Integer>(bytes.size());
  } else {
    c.source.Put<Word>(static_cast<Word>(bytes.size()));
    // An empty vector may return a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!bytes.empty()) std::memcpy(c.source.bytes.data() + 2, bytes.data(), bytes.size());
  }
}

TEST(ByteConvertersTest, FixedTargetsNeedTheExactWidth) {
  Conversion exact;
  PutBytes(exact, dtBytes, {1, 0, 0, 0});
  EXPECT_EQ(exact.Run(dtBytes, dtInt32), csSuccess);
  EXPECT_EQ(exact.dest.Get<std::int32_t>(), 1);

  Conversion wrong;
  PutBytes(wrong, dtBytes, {1, 0, 0, 0});
  EXPECT_EQ(wrong.Run(dtBytes, dtInt16), csInvalidBinaryValue);
  EXPECT_TRUE(wrong.dest.Untouched());
  // When ignoring, the first two bytes, 01 00, are still copied and read as 1, while the status
  // keeps reporting the wrong width.
  EXPECT_EQ(wrong.Run(dtBytes, dtInt16, 0, 0, true), csInvalidBinaryValue);
  EXPECT_EQ(wrong.dest.Get<std::int16_t>(), 1);

  // A short source leaves no old bytes behind in the destination.
  Conversion shortSource;
  PutBytes(shortSource, dtVarBytes, {7, 7, 7});
  EXPECT_EQ(shortSource.Run(dtVarBytes, dtInt32, 0, 0, true), csInvalidBinaryValue);
  // Three bytes of 7 fill the low end and the fourth byte is cleared, which gives 0x00070707.
  EXPECT_EQ(shortSource.dest.Get<std::uint32_t>(), 0x00070707u);
  EXPECT_EQ(shortSource.dest.bytes[4], Slot::Marker);
}

TEST(ByteConvertersTest, TemporalTargetsCheckTheirContent) {
  Conversion date;
  // Four bytes are the right width for a date, but they read as -1, so the content check fails
  // rather than the width check.
  PutBytes(date, dtBytes, {0xFF, 0xFF, 0xFF, 0xFF});
  EXPECT_EQ(date.Run(dtBytes, dtDate), csInvalidDateTimeValue);
  EXPECT_EQ(date.Run(dtBytes, dtDate, 0, 0, true), csInvalidDateTimeValue);
  // 693594 is day zero of the date-time scale, 1899-12-30, and replaces the bad date.
  EXPECT_EQ(date.dest.Get<std::int32_t>(), 693594);

  Conversion dateTime;
  PutBytes(dateTime, dtBytes, {1, 2, 3});
  EXPECT_EQ(dateTime.Run(dtBytes, dtDateTime, 0, 0, true), csInvalidBinaryValue);
  // Three bytes cannot fill a double, so the same replacement day is stored, here in milliseconds.
  EXPECT_EQ(dateTime.dest.Get<double>(), 693594.0 * 86400000.0);

  db::TSQLTimeStamp stamp{};
  stamp.Year = 2024;
  stamp.Month = 13;
  stamp.Day = 1;
  std::vector<unsigned char> image(sizeof stamp);
  std::memcpy(image.data(), &stamp, sizeof stamp);
  Conversion invalid;
  PutBytes(invalid, dtBytes, image);
  // The image has exactly the size of the record, so month 13 is what gets it rejected.
  EXPECT_EQ(invalid.Run(dtBytes, dtSQLTimeStamp), csInvalidSQLTimeStampValue);
  EXPECT_TRUE(invalid.dest.Untouched());
  EXPECT_EQ(invalid.Run(dtBytes, dtSQLTimeStamp, 0, 0, true), csInvalidSQLTimeStampValue);
  const auto stored = invalid.dest.Get<db::TSQLTimeStamp>();
  // The replacement for a bad time stamp is again 1899-12-30.
  EXPECT_EQ(stored.Year, 1899);
  EXPECT_EQ(stored.Month, 12);
  EXPECT_EQ(stored.Day, 30);

  // The year is still 2024, a leap year, so 29 February passes. The image is a copy and has to be
  // refreshed after the change.
  stamp.Month = 2;
  stamp.Day = 29;
  std::memcpy(image.data(), &stamp, sizeof stamp);
  Conversion leap;
  PutBytes(leap, dtBytes, image);
  EXPECT_EQ(leap.Run(dtBytes, dtSQLTimeStamp), csSuccess);
  EXPECT_EQ(leap.dest.Get<db::TSQLTimeStamp>().Day, 29);

  db::TSQLTimeStampOffset zoned{};
  // 75 is outside the minutes of an hour; the replacement record has a zone minute of 0.
  zoned.TimeZoneMinute = 75;
  std::vector<unsigned char> zonedImage(sizeof zoned);
  std::memcpy(zonedImage.data(), &zoned, sizeof zoned);
  Conversion offset;
  PutBytes(offset, dtBytes, zonedImage);
  EXPECT_EQ(offset.Run(dtBytes, dtSQLTimeStampOffset, 0, 0, true), csInvalidSQLTimeStampValue);
  EXPECT_EQ(offset.dest.Get<db::TSQLTimeStampOffset>().TimeZoneMinute, 0);

  // Zone minutes are signed like the zone: -05:30 is hour -5, minute -30.
  zoned.TimeZoneHour = -5;
  zoned.TimeZoneMinute = -30;
  std::memcpy(zonedImage.data(), &zoned, sizeof zoned);
  Conversion westward;
  PutBytes(westward, dtBytes, zonedImage);
  // The date fields of zoned are still zero, so this also shows that an all-zero date is accepted.
  EXPECT_EQ(westward.Run(dtBytes, dtSQLTimeStampOffset), csSuccess);
  EXPECT_EQ(westward.dest.Get<db::TSQLTimeStampOffset>().TimeZoneMinute, -30);
}

TEST(ByteConvertersTest, TextTargets) {
  Conversion fixed;
  PutBytes(fixed, dtBytes, {0x41, 0x42, 0, 0});
  EXPECT_EQ(fixed.Run(dtBytes, dtAStr, 10), csSuccess);
  EXPECT_STREQ(fixed.dest.AnsiText(), "AB");
  // Text ends at the first zero byte, and DestLen drops from the room of 10 to the 2 characters
  // stored.
  EXPECT_EQ(fixed.info.DestLen, 2);

  Conversion var;
  PutBytes(var, dtVarBytes, {0x41, 0x42, 0, 0});
  EXPECT_EQ(var.Run(dtVarBytes, dtAStr, 10), csSuccess);
  EXPECT_STREQ(var.dest.AnsiText(), "AB");

  Conversion wide;
  // Five bytes hold two whole UTF-16 units; the odd fifth byte, 0x43, is dropped.
  PutBytes(wide, dtBytes, {0x41, 0, 0x42, 0, 0x43});
  EXPECT_EQ(wide.Run(dtBytes, dtWStr, 10), csSuccess);
  Char text[3];
  std::memcpy(text, wide.dest.Data(), sizeof text);
  EXPECT_EQ(String(text), u"AB");
}

TEST(ByteConvertersTest, ByteTargetsUpdateTheRecord) {
  Conversion var;
  PutBytes(var, dtVarBytes, {1, 2, 3, 4, 5});
  EXPECT_EQ(var.Run(dtVarBytes, dtBytes, 3), csBinaryTruncated);
  EXPECT_TRUE(var.dest.Untouched());
  EXPECT_EQ(var.Run(dtVarBytes, dtBytes, 3, 0, true), csBinaryTruncated);
  EXPECT_EQ(Head(var.dest, 4), (std::vector<unsigned char>{1, 2, 3, Slot::Marker}));
  // After a cut, DestLen gives the bytes written and SourceLen the full length taken from the
  // source's length word.
  EXPECT_EQ(var.info.DestLen, 3);
  EXPECT_EQ(var.info.SourceLen, 5);

  // Lengths of 32768 bytes and more are read as lengths.
  std::vector<unsigned char> large(40000, 0x5A);
  std::vector<unsigned char> source(2 + large.size());
  // Read as a signed 16-bit number, 40000 would be -25536.
  const Word length = 40000;
  std::memcpy(source.data(), &length, 2);
  std::memcpy(source.data() + 2, large.data(), large.size());
  Conversion heap;
  void* slot = nullptr;
  heap.info.Source = source.data();
  heap.info.Dest = &slot;
  EXPECT_EQ(heap.Run(dtVarBytes, dtExtVarBytes, 50000), csSuccess);
  EXPECT_EQ(heap.info.DestLen, 40000);
  heap.heap.DisposeBuf(slot);
}

TEST(ByteConvertersTest, VariantAndGuidTargets) {
  auto* object = new TVariantObject();
  // For a variant target, Dest points to a slot holding a handle to the TVariantObject, and the
  // result is read from that object.
  void* slot = NewGCHandle(object);
  for (const auto& bytes : {std::vector<unsigned char>{9, 8, 7}, std::vector<unsigned char>{}}) {
    Conversion c;
    c.info.Dest = &slot;
    PutBytes(c, dtVarBytes, bytes);
    EXPECT_EQ(c.Run(dtVarBytes, dtVariant), csSuccess);
    const rtl::Variant& value = object->Value();
    EXPECT_EQ(value.VarType(), rtl::varArray | rtl::varByte);
    // The array starts at 0, so three bytes give a high bound of 2 and an empty source gives -1,
    // an array without elements.
    EXPECT_EQ(rtl::VarArrayHighBound(value, 1), static_cast<Integer>(bytes.size()) - 1);
    EXPECT_EQ(c.info.SourceLen, static_cast<Integer>(bytes.size()));
  }
  object->Free();

  Conversion guid;
  PutBytes(guid, dtBytes, SampleGuidBytes);
  EXPECT_EQ(guid.Run(dtBytes, dtGuid, 38), csSuccess);
  EXPECT_STREQ(guid.dest.AnsiText(), SampleGuid);

  Conversion shortGuid;
  PutBytes(shortGuid, dtVarBytes, std::vector<unsigned char>(15, 1));
  EXPECT_EQ(shortGuid.Run(dtVarBytes, dtGuid, 38), csInvalidGUIDValue);
  EXPECT_TRUE(shortGuid.dest.Untouched());
  // With errors ignored, a GUID of the wrong length reports csSuccess and stores the zero GUID, so
  // the status no longer tells the caller about the replacement.
  EXPECT_EQ(shortGuid.Run(dtVarBytes, dtGuid, 38, 0, true), csSuccess);
  EXPECT_STREQ(shortGuid.dest.AnsiText(), "{00000000-0000-0000-0000-000000000000}");
}

}  // namespace
}  // namespace velmora::dac

namespace velmora::dac {
namespace {

using testing::Conversion;
using testing::Slot;

// ---- Blob and memo sources --------------------------------------------------------------

// A conversion whose source slot holds a blob with the given content.
class BlobSource {
 public:
  // info.Source is set to the address of the handle_ member, so an instance must stay where it was
  // built: a copy's conversion would still point into the first object.
  BlobSource(const std::vector<unsigned char>& content, bool unicode = false) : blob_(new TBlob(unicode)) {
    if (!content.empty()) blob_->Write(0, static_cast<Cardinal>(content.size()), content.data());
    handle_ = NewGCHandle(blob_);
    conversion.info.Source = &handle_;
  }
  ~BlobSource() { blob_->Free(); }
  TConvertStatus Run(Word from, Word to, Integer destLen = 0, bool ignore = false) {
    return conversion.Run(from, to, destLen, 0, ignore);
  }
  Conversion conversion;

 private:
  // Created in the constructor and freed in the destructor, so it outlives the runs made through
  // this object.
  TBlob* blob_;
  void* handle_;
};

TEST(BlobConvertersTest, FixedSizeTargets) {
  BlobSource empty({});
  // An empty blob is not an error: it converts to zeros, which is why the time stamp below has
  // year 0 and not the replacement year 1899.
  EXPECT_EQ(empty.Run(dtBlob, dtInt32), csSuccess);
  EXPECT_EQ(empty.conversion.dest.Get<std::int32_t>(), 0);
  EXPECT_EQ(empty.Run(dtBlob, dtSQLTimeStamp), csSuccess);
  EXPECT_EQ(empty.conversion.dest.Get<db::TSQLTimeStamp>().Year, 0);

  BlobSource three({7, 7, 7});
  EXPECT_EQ(three.Run(dtBlob, dtInt32), csInvalidBlobValue);
  EXPECT_TRUE(three.conversion.dest.Untouched());
  EXPECT_EQ(three.Run(dtBlob, dtInt32, 0, true), csInvalidBlobValue);
  // No old byte survives a short blob.
  EXPECT_EQ(three.conversion.dest.Get<std::uint32_t>(), 0x00070707u);

  // A dtBool takes two bytes, so one byte is too short. When ignoring, the value 1 is stored as
  // -1, the form true takes in this type.
  BlobSource one({1});
  EXPECT_EQ(one.Run(dtBlob, dtBool), csInvalidBlobValue);
  EXPECT_TRUE(one.conversion.dest.Untouched());
  EXPECT_EQ(one.Run(dtBlob, dtBool, 0, true), csInvalidBlobValue);
  EXPECT_EQ(one.conversion.dest.Get<std::int16_t>(), -1);

  // These bytes read as -5: the width is right, but the date is not valid.
  BlobSource negative({0xFB, 0xFF, 0xFF, 0xFF});
  EXPECT_EQ(negative.Run(dtBlob, dtDate, 0, true), csInvalidDateTimeValue);
  EXPECT_EQ(negative.conversion.dest.Get<std::int32_t>(), 693594);
}

TEST(BlobConvertersTest, BytesVariantAndMemoTargets) {
  BlobSource ten({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  EXPECT_EQ(ten.Run(dtBlob, dtBytes, 4), csBinaryTruncated);
  EXPECT_TRUE(ten.conversion.dest.Untouched());
  EXPECT_EQ(ten.Run(dtBlob, dtBytes, 4, true), csBinaryTruncated);
  EXPECT_EQ(ten.conversion.info.DestLen, 4);
  EXPECT_EQ(Head(ten.conversion.dest, 5), (std::vector<unsigned char>{0, 1, 2, 3, Slot::Marker}));
  // An offset of 11 lies past the end of the ten bytes and is reported as truncation, although the
  // room of 40 is ample.
  ten.conversion.info.SourceOffset = 11;
  EXPECT_EQ(ten.Run(dtBlob, dtBytes, 40), csBinaryTruncated);

  auto* object = new TVariantObject();
  void* slot = NewGCHandle(object);
  BlobSource empty({});
  empty.conversion.info.Dest = &slot;
  EXPECT_EQ(empty.Run(dtBlob, dtVariant), csSuccess);
  EXPECT_EQ(rtl::VarArrayHighBound(object->Value(), 1), -1);
  EXPECT_EQ(empty.conversion.info.SourceLen, 0);
  object->Free();

  std::vector<unsigned char> letters(100, 'x');
  BlobSource memo(letters);
  // A memo longer than the room is cut to 20 characters and still reports csSuccess, unlike the
  // blob-to-bytes case above.
  EXPECT_EQ(memo.Run(dtMemo, dtAStr, 20), csSuccess);
  EXPECT_EQ(std::string(memo.conversion.dest.AnsiText()), std::string(20, 'x'));

  // The zero byte ends the text, so the 'c' behind it is not converted.
  BlobSource zero({'a', 'b', 0, 'c'});
  EXPECT_EQ(zero.Run(dtMemo, dtAStr, 20), csSuccess);
  EXPECT_STREQ(zero.conversion.dest.AnsiText(), "ab");

  BlobSource wide({'h', 0, 'i', 0}, true);
  EXPECT_EQ(wide.Run(dtWideMemo, dtAStr, 20), csSuccess);
  EXPECT_STREQ(wide.conversion.dest.AnsiText(), "hi");
  // The same source under dtBlob instead of dtWideMemo raises an assertion rather than returning a
  // status.
  EXPECT_THROW(wide.Run(dtBlob, dtAStr, 20), rtl::EAssertionFailed);
}

}  // namespace
}  // namespace velmora::dac
