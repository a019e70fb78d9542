// Converters whose source is a byte array or a GUID text.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "dac/core/CRFunctions.h"
#include "dac/core/MemUtils.h"
#include "dac/types/CRDataConverters.h"
#include "dac/types/ConverterFamilies.h"
#include "dac/types/ConverterMemory.h"
#include "platform/db/FMTBcd.h"
#include "platform/db/SqlTimSt.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {

using detail::BytePtr;
using detail::ReadSlotAddress;
using detail::ReadSlotValue;
using detail::WriteSlotAddress;
using detail::WriteSlotValue;

namespace {

// The binary size of a GUID. Targets need this much room and byte sources must have exactly this
// length, while the text form carries twice as many hex digits.
constexpr Integer GuidByteCount = 16;
// Day 693594 in milliseconds, 59926521600000, which a double holds exactly. It is the same day
// that the Date converters substitute, so both targets fall back to one date.
constexpr double ZeroDateTimeMSecs = 693594.0 * 86400000.0;

// ---- GUID text
// ------------------------------------------------------------------------

// Blanks trimmed, braces added where missing.
String NormalizedGuidText(const String& text) {
  String result = rtl::Trim(text);
  // Adding the opening brace first also guarantees a non-empty string, which back() on the next
  // line needs. An empty text thus becomes "{}" and is left for the GUID parser to reject.
  if (result.empty() || result.front() != u'{') result.insert(result.begin(), u'{');
  if (result.back() != u'}') result.push_back(u'}');
  return result;
}

// The 16 bytes in text order (not the in-memory GUID layout); false for a
// malformed text.
bool GuidTextBytes(const String& text, Byte (&bytes)[GuidByteCount]) {
  const String normalized = NormalizedGuidText(text);
  rtl::TGUID guid{};
  // The parse serves only as validation; guid itself is not used afterwards, because its memory
  // layout differs from the text order wanted here.
  if (!TryTextToGUID(normalized, guid)) return false;
  String digits;
  // Skips the opening brace and takes the 36 characters of the 8-4-4-4-12 form; without the four
  // dashes 32 digits remain, two for each byte.
  for (Char c : normalized.substr(1, 36))
    if (c != u'-') digits.push_back(c);
  std::fill(std::begin(bytes), std::end(bytes), Byte{0});
  // Fewer than 16 decoded bytes count as a malformed text.
  return HexWideToBytes(digits.c_str(), bytes, GuidByteCount) == GuidByteCount;
}

// Reads Source as terminated ANSI text; neither SourceLen nor SourceOffset takes part.
String GuidSourceText(const TConvertInfo& info) { return rtl::AnsiToString(static_cast<const char*>(info.Source)); }

// A malformed text or a small area is reported; with IgnoreConvertErrors the
// area gets zeros.
TConvertStatus GuidTextToBytes(const String& text, bool ignore, Integer room, void* dest) {
  // The room is tested before the text is parsed, so a malformed text with a small area reports
  // csBinaryTruncated. The test for a positive room matters because a negative one would become a
  // huge size in memset.
  if (room < GuidByteCount) {
    if (ignore && room > 0) std::memset(dest, 0, static_cast<std::size_t>(room));
    return csBinaryTruncated;
  }
  // Decoding goes to a local array so that a malformed text leaves the destination as it was
  // unless IgnoreConvertErrors asks for zeros.
  Byte bytes[GuidByteCount];
  if (!GuidTextBytes(text, bytes)) {
    if (ignore) std::memset(dest, 0, GuidByteCount);
    return csInvalidGUIDValue;
  }
  std::memcpy(dest, bytes, GuidByteCount);
  return csSuccess;
}

// The source is ANSI text already and is stored as it stands: no braces are added and the GUID
// form is not checked.
TConvertStatus GuidToAStr(TConvertInfo& info) {
  return StoreAnsiText(info, static_cast<const char*>(info.Source), false, info.SourceOffset, info.DestOffset);
}

TConvertStatus GuidToExtAStr(TConvertInfo& info) {
  return StoreAnsiText(info, static_cast<const char*>(info.Source), true, info.SourceOffset, info.DestOffset);
}

TConvertStatus GuidToWStr(TConvertInfo& info) {
  const String text = GuidSourceText(info);
  // The incoming length belongs to the ANSI source and not to the converted copy, so it is
  // replaced before the store.
  info.SourceLen = -1;
  return StoreWideText(info, text.c_str(), false, info.SourceOffset, info.DestOffset);
}

TConvertStatus GuidToExtWStr(TConvertInfo& info) {
  const String text = GuidSourceText(info);
  info.SourceLen = -1;
  return StoreWideText(info, text.c_str(), true, info.SourceOffset, info.DestOffset);
}

TConvertStatus GuidToBytes(TConvertInfo& info) {
  // Set before the conversion, so the caller finds 16 here even when the status reports a failure.
  info.SourceLen = GuidByteCount;
  return GuidTextToBytes(GuidSourceText(info), info.IgnoreConvertErrors, info.DestLen, info.Dest);
}

TConvertStatus GuidToVarBytes(TConvertInfo& info) {
  // The data starts behind the two-byte length word. DestLen is compared with 16 as it is, so it
  // has to count the data bytes without that word.
  const TConvertStatus status =
      GuidTextToBytes(GuidSourceText(info), info.IgnoreConvertErrors, info.DestLen, BytePtr(info.Dest, 2));
  // On failure the length is 0 even if IgnoreConvertErrors has zero-filled the area; the zeros are
  // then not part of the value.
  info.SourceLen = status == csSuccess ? GuidByteCount : 0;
  // The length word never claims bytes the area did not receive.
  if (status == csSuccess || info.IgnoreConvertErrors)
    WriteSlotValue<Word>(info.Dest, static_cast<Word>(info.SourceLen));
  return status;
}

TConvertStatus GuidToExtVarBytes(TConvertInfo& info) {
  // Starts as zeros because, with IgnoreConvertErrors, the array is stored even when the text
  // could not be parsed.
  Byte bytes[GuidByteCount] = {};
  if (!GuidTextBytes(GuidSourceText(info), bytes) && !info.IgnoreConvertErrors) return csInvalidGUIDValue;
  info.SourceLen = GuidByteCount;
  return TDataConverters::StoreExtVarBytes(bytes, 0, info.IgnoreConvertErrors, info.DestLen, 0, info.Dest,
                                           info.StringHeap, info.SourceLen);
}

// ---- Byte-array sources
// ---------------------------------------------------------------

enum class ByteSourceKind { Bytes, VarBytes, ExtVarBytes };

// A view into the source that owns nothing. For plain byte arrays count is the caller's SourceLen
// and may be negative, so users that turn it into a size clamp it or compare it first.
struct ByteSpan {
  const Byte* data;
  Integer count;
};

// The length word is read unsigned: a length of 32768 or more is a length, not
// a negative.
template <ByteSourceKind Kind>
ByteSpan SourceBytes(const TConvertInfo& info) {
  // Plain bytes have no length of their own, so SourceLen is the only measure.
  if constexpr (Kind == ByteSourceKind::Bytes) {
    return {static_cast<const Byte*>(info.Source), info.SourceLen};
  } else if constexpr (Kind == ByteSourceKind::VarBytes) {
    // Here the value carries its own length in the first two bytes, and SourceLen is ignored.
    return {BytePtr(info.Source, 2), ReadSlotValue<Word>(info.Source)};
  } else {
    // The slot holds the address of a buffer laid out like VarBytes. The length word is read
    // through it without a test, so the slot must point to a real buffer.
    const void* buffer = ReadSlotAddress(info.Source);
    return {BytePtr(buffer, 2), ReadSlotValue<Word>(buffer)};
  }
}

// Length rule of the fixed-size targets: with IgnoreConvertErrors a wrong
// length zero-fills the destination first, so no old bytes survive a short
// source.
TConvertStatus CopyFixedImage(const ByteSpan& source, Integer width, bool ignore, void* dest) {
  if (source.count == width) {
    std::memcpy(dest, source.data, static_cast<std::size_t>(width));
    return csSuccess;
  }
  // Without IgnoreConvertErrors the destination is not touched on a length mismatch.
  if (!ignore) return csInvalidBinaryValue;
  std::memset(dest, 0, static_cast<std::size_t>(width));
  // Example for width 4: the source 01 02 gives 01 02 00 00, and a source of six bytes gives its
  // first four. Both still return csInvalidBinaryValue, so the caller learns that the value was
  // adjusted.
  if (source.count > 0) std::memcpy(dest, source.data, static_cast<std::size_t>(std::min(source.count, width)));
  return csInvalidBinaryValue;
}

// The bytes are taken as the in-memory image of the target: no byte swapping and no range check.
// That is why signed and unsigned targets of one width can share an instance.
template <ByteSourceKind Kind, Integer Width>
TConvertStatus BytesToFixed(TConvertInfo& info) {
  return CopyFixedImage(SourceBytes<Kind>(info), Width, info.IgnoreConvertErrors, info.Dest);
}

// For targets held as a 32-bit count. The image is copied first and then judged in the
// destination; a negative count is rejected, and Substitute takes its place when
// IgnoreConvertErrors is set.
template <ByteSourceKind Kind, std::int32_t Substitute>
TConvertStatus BytesToDayOrTime(TConvertInfo& info) {
  const TConvertStatus copied = CopyFixedImage(SourceBytes<Kind>(info), 4, info.IgnoreConvertErrors, info.Dest);
  if (copied != csSuccess && !info.IgnoreConvertErrors) return copied;
  if (ReadSlotValue<std::int32_t>(info.Dest) < 0) {
    if (info.IgnoreConvertErrors) WriteSlotValue<std::int32_t>(info.Dest, Substitute);
    return csInvalidDateTimeValue;
  }
  // May still be csInvalidBinaryValue: with IgnoreConvertErrors an adjusted image that passes the
  // sign check keeps the status of its wrong length.
  return copied;
}

template <ByteSourceKind Kind>
TConvertStatus BytesToDateTime(TConvertInfo& info) {
  TConvertStatus status = CopyFixedImage(SourceBytes<Kind>(info), 8, info.IgnoreConvertErrors, info.Dest);
  if (status == csSuccess) {
    // Rounding serves the check only; the destination keeps the double it received. For example,
    // 86400500 splits into day 1 and time 500, while -1 gives a time of -1 and is rejected.
    const double msecs = std::nearbyint(ReadSlotValue<double>(info.Dest));
    const double day = std::trunc(msecs / 86400000.0);
    const double time = msecs - day * 86400000.0;
    // Written as a negated conjunction so that NaN fails too, since its comparisons are false. An
    // infinity ends up here as well, because its time part becomes NaN.
    if (!(day >= 0 && time >= 0)) status = csInvalidDateTimeValue;
  } else if (!info.IgnoreConvertErrors) {
    return status;
  }
  // A wrong length also gets the substitute, so the padded or cut image from CopyFixedImage does
  // not remain as a date.
  if (status != csSuccess && info.IgnoreConvertErrors) WriteSlotValue<double>(info.Dest, ZeroDateTimeMSecs);
  return status;
}

template <ByteSourceKind Kind>
TConvertStatus BytesToBool(TConvertInfo& info) {
  // The raw value goes to a local first because the destination must receive only 0 or -1. The
  // bytes 01 00, for instance, are stored as -1.
  std::int16_t staging = 0;
  const TConvertStatus status = CopyFixedImage(SourceBytes<Kind>(info), 2, info.IgnoreConvertErrors, &staging);
  if (status != csSuccess && !info.IgnoreConvertErrors) return status;
  WriteSlotValue<std::int16_t>(info.Dest, staging != 0 ? -1 : 0);
  return status;
}

template <ByteSourceKind Kind, bool WithOffset>
TConvertStatus BytesToSQLTimeStamp(TConvertInfo& info) {
  // Both timestamp forms are checked through the larger type. Without an offset only 16 bytes are
  // filled, and the zone fields stay zero.
  db::TSQLTimeStampOffset staging{};
  const Integer width = WithOffset ? 20 : 16;
  Byte image[20] = {};
  const TConvertStatus length = CopyFixedImage(SourceBytes<Kind>(info), width, info.IgnoreConvertErrors, image);
  if (length != csSuccess && !info.IgnoreConvertErrors) return length;
  std::memcpy(&staging, image, sizeof staging);
  TConvertStatus check = CheckSQLTimeStampFields(staging);
  // The minute carries the sign of the offset, as SQLTimeStampToOffset produces it, so the range
  // is symmetric: -30 is valid and 60 is not.
  if (WithOffset && check == csSuccess && (staging.TimeZoneMinute < -59 || staging.TimeZoneMinute > 59)) {
    staging.TimeZoneMinute = 0;
    check = csInvalidSQLTimeStampValue;
  }
  // The fields may have been replaced by the checks, so staging is copied back before the store.
  // Only width bytes go out; a target without offset has no room for the zone fields.
  if (check == csSuccess || info.IgnoreConvertErrors) {
    std::memcpy(image, &staging, sizeof staging);
    std::memcpy(info.Dest, image, static_cast<std::size_t>(width));
  }
  // A wrong length takes precedence over a field error when both occur.
  return length != csSuccess ? length : check;
}

template <ByteSourceKind Kind, bool Heap>
TConvertStatus BytesToAnsiText(TConvertInfo& info) {
  const ByteSpan source = SourceBytes<Kind>(info);
  Integer count = std::max<Integer>(source.count, 0);
  // A fixed-size byte array is padded with zeros, so these are cut from the end: 41 42 00 00
  // becomes "AB". The other two kinds know their true length and keep such bytes.
  if constexpr (Kind == ByteSourceKind::Bytes)
    while (count > 0 && source.data[count - 1] == 0) --count;
  // The copy supplies the terminator that c_str() promises and a byte array need not have.
  const AnsiString text(reinterpret_cast<const char*>(source.data), static_cast<std::size_t>(count));
  info.SourceLen = -1;
  return StoreAnsiText(info, text.c_str(), Heap, info.SourceOffset, info.DestOffset);
}

template <ByteSourceKind Kind, bool Heap>
TConvertStatus BytesToWideText(TConvertInfo& info) {
  const ByteSpan source = SourceBytes<Kind>(info);
  // An odd last byte is dropped: five bytes give two characters.
  Integer units = std::max<Integer>(source.count, 0) / 2;
  String text;
  text.reserve(static_cast<std::size_t>(units));
  for (Integer i = 0; i < units; ++i) text.push_back(ReadSlotValue<Char>(source.data + 2 * i));
  // The same padding rule as for ANSI text, applied to whole characters, so a zero high byte of
  // the last character is not cut off.
  if constexpr (Kind == ByteSourceKind::Bytes)
    while (!text.empty() && text.back() == 0) text.pop_back();
  info.SourceLen = -1;
  return StoreWideText(info, text.c_str(), Heap, info.SourceOffset, info.DestOffset);
}

template <ByteSourceKind Kind, ByteTarget Target>
TConvertStatus BytesToByteForm(TConvertInfo& info) {
  const ByteSpan source = SourceBytes<Kind>(info);
  // For the kinds with a length word this replaces the caller's SourceLen by the real one. It must
  // precede StoreBytes, which is given the length only through info.
  info.SourceLen = source.count;
  return StoreBytes(info, source.data, Target, info.DestLen, info.SourceOffset, info.DestOffset);
}

template <ByteSourceKind Kind>
TConvertStatus BytesToVariant(TConvertInfo& info) {
  const ByteSpan source = SourceBytes<Kind>(info);
  // An offset at or beyond the end gives an empty array with the bounds 0 to -1, and the locking
  // below is skipped. Ten bytes with offset 3 give seven elements, 0 to 6.
  const Integer count = std::max<Integer>(source.count - info.SourceOffset, 0);
  rtl::Variant array = rtl::VarArrayCreate({0, count - 1}, rtl::varByte);
  if (count > 0) {
    std::memcpy(rtl::VarArrayLock(array), source.data + info.SourceOffset, static_cast<std::size_t>(count));
    rtl::VarArrayUnlock(array);
  }
  // The destination slot holds a handle to an existing TVariantObject; the converter sets the
  // value of that object and does not replace the slot.
  auto* object = dynamic_cast<TVariantObject*>(GCHandleToObject(ReadSlotAddress(info.Dest)));
  VELMORA_ASSERT(object != nullptr, u"CRDataTypeMap: the destination slot holds no Variant object");
  object->SetValue(array);
  // Reports the bytes after SourceOffset, not the full source length.
  info.SourceLen = count;
  return csSuccess;
}

template <ByteSourceKind Kind>
TConvertStatus BytesToGuid(TConvertInfo& info) {
  const ByteSpan source = SourceBytes<Kind>(info);
  // For plain bytes SourceLen is already the count.
  if constexpr (Kind != ByteSourceKind::Bytes) info.SourceLen = source.count;
  if (source.count != GuidByteCount) {
    if (!info.IgnoreConvertErrors) return csInvalidGUIDValue;
    return TDataConverters::StoreAnsiString("{00000000-0000-0000-0000-000000000000}", info);
  }
  char hex[2 * GuidByteCount];
  BytesToHexAnsi(source.data, hex, GuidByteCount);
  // The hex buffer has no terminator, hence the explicit size.
  const AnsiString digits(hex, sizeof hex);
  // The digits keep the byte order, which makes this the inverse of GuidTextBytes: bytes 00 01 02
  // and so on give a text starting with {00010203-0405-0607-0809-.
  const AnsiString text = "{" + digits.substr(0, 8) + "-" + digits.substr(8, 4) + "-" + digits.substr(12, 4) + "-" +
                          digits.substr(16, 4) + "-" + digits.substr(20, 12) + "}";
  return TDataConverters::StoreAnsiString(text, info);
}

// Registers one set of targets for a source kind. The name is built as source, "To", target, for
// example "VarBytesToInt8", so both parts must match the spelling used for lookup.
template <ByteSourceKind Kind>
void AddByteSource(std::vector<NamedConverter>& list, const String& source) {
  const auto add = [&](const char16_t* target, TConvertProcedure procedure) {
    list.push_back({source + u"To" + target, procedure});
  };
  add(u"Int8", &BytesToFixed<Kind, 1>);
  add(u"UInt8", &BytesToFixed<Kind, 1>);
  add(u"Int16", &BytesToFixed<Kind, 2>);
  add(u"UInt16", &BytesToFixed<Kind, 2>);
  add(u"Int32", &BytesToFixed<Kind, 4>);
  add(u"UInt32", &BytesToFixed<Kind, 4>);
  add(u"Int64", &BytesToFixed<Kind, 8>);
  add(u"UInt64", &BytesToFixed<Kind, 8>);
  add(u"Single", &BytesToFixed<Kind, 4>);
  add(u"Float", &BytesToFixed<Kind, 8>);
  add(u"Extended", &BytesToFixed<Kind, rtl::kExtendedSize>);
  add(u"BCD", &BytesToFixed<Kind, 8>);
  add(u"FMTBCD", &BytesToFixed<Kind, sizeof(db::TBcd)>);
  add(u"Bool", &BytesToBool<Kind>);
  // Date and Time share one routine and differ only in the substitute for a negative value.
  add(u"Date", &BytesToDayOrTime<Kind, 693594>);
  add(u"Time", &BytesToDayOrTime<Kind, 0>);
  add(u"DateTime", &BytesToDateTime<Kind>);
  add(u"SQLTimeStamp", &BytesToSQLTimeStamp<Kind, false>);
  add(u"SQLTimeStampOffset", &BytesToSQLTimeStamp<Kind, true>);
  add(u"AStr", &BytesToAnsiText<Kind, false>);
  add(u"ExtAStr", &BytesToAnsiText<Kind, true>);
  add(u"WStr", &BytesToWideText<Kind, false>);
  add(u"ExtWStr", &BytesToWideText<Kind, true>);
  add(u"Bytes", &BytesToByteForm<Kind, ByteTarget::Bytes>);
  add(u"VarBytes", &BytesToByteForm<Kind, ByteTarget::VarBytes>);
  add(u"ExtVarBytes", &BytesToByteForm<Kind, ByteTarget::ExtVarBytes>);
  add(u"Blob", &BytesToByteForm<Kind, ByteTarget::Blob>);
  add(u"Variant", &BytesToVariant<Kind>);
  add(u"Guid", &BytesToGuid<Kind>);
}

// ---- Blob sources ----------------------------------------------------------------------

TBlob& SourceBlob(const TConvertInfo& info) {
  // The slot holds a handle, not the blob. The cast gives null for an object of another type,
  // which the assertion catches; the returned reference does not own the blob.
  auto* blob = dynamic_cast<TBlob*>(GCHandleToObject(ReadSlotAddress(info.Source)));
  VELMORA_ASSERT(blob != nullptr, u"CRDataTypeMap: the source slot holds no blob");
  return *blob;
}

std::vector<Byte> BlobContent(TBlob& blob, Integer from = 0) {
  const Integer size = static_cast<Integer>(blob.Size());
  // A start at or beyond the end gives an empty vector, and Read is then not called.
  std::vector<Byte> content(static_cast<std::size_t>(from < size ? size - from : 0));
  if (!content.empty()) blob.Read(static_cast<Cardinal>(from), static_cast<Cardinal>(content.size()), content.data());
  return content;
}

// A blob holds a fixed-size value as its bytes; an empty blob is the all-zero value. The
// byte-array rules then apply, with the blob's own status for a wrong size.
template <TConvertProcedure ByteRule, Integer Width>
TConvertStatus BlobToFixed(TConvertInfo& info) {
  std::vector<Byte> content = BlobContent(SourceBlob(info));
  // Without this step an empty blob would fail the length rule. As zeros it passes even for the
  // timestamps, because CheckSQLTimeStampFields accepts an all-zero date and time.
  if (content.empty()) content.assign(static_cast<std::size_t>(Width), 0);
  // Works on a copy so that the caller's Source and SourceLen stay unchanged; content must live
  // until ByteRule returns, because the copy points into it.
  TConvertInfo fromBytes = info;
  fromBytes.Source = content.data();
  fromBytes.SourceLen = static_cast<Integer>(content.size());
  const TConvertStatus status = ByteRule(fromBytes);
  // Only the length status is translated; a date or timestamp error passes through unchanged.
  return status == csInvalidBinaryValue ? csInvalidBlobValue : status;
}

template <ByteTarget Target>
TConvertStatus BlobToByteForm(TConvertInfo& info) {
  TBlob& blob = SourceBlob(info);
  // An offset equal to the size is still allowed and leaves nothing to copy; only one beyond the
  // end is refused here.
  if (info.SourceOffset > static_cast<Integer>(blob.Size())) {
    info.SourceLen = 0;
    return csBinaryTruncated;
  }
  // The whole blob is read, although an offset may be set: SourceOffset travels on in the copied
  // info and is applied by the store.
  std::vector<Byte> content = BlobContent(blob);
  TConvertInfo fromBytes = info;
  fromBytes.Source = content.data();
  fromBytes.SourceLen = static_cast<Integer>(content.size());
  const TConvertStatus status = BytesToByteForm<ByteSourceKind::Bytes, Target>(fromBytes);
  // The store worked on the copy, so the lengths it reports have to be carried back to the caller.
  info.SourceLen = fromBytes.SourceLen;
  info.DestLen = fromBytes.DestLen;
  return status;
}

TConvertStatus BlobToVariant(TConvertInfo& info) {
  std::vector<Byte> content = BlobContent(SourceBlob(info));
  TConvertInfo fromBytes = info;
  fromBytes.Source = content.data();
  fromBytes.SourceLen = static_cast<Integer>(content.size());
  const TConvertStatus status = BytesToVariant<ByteSourceKind::Bytes>(fromBytes);
  // Only SourceLen is carried back, since BytesToVariant leaves DestLen alone.
  info.SourceLen = fromBytes.SourceLen;
  return status;
}

// The memo is read only as far as the room goes, so a long memo is cut without a status.
template <bool WideMemo, TextTarget Target>
TConvertStatus MemoToText(TConvertInfo& info) {
  TBlob& blob = SourceBlob(info);
  // The bytes are about to be read as one character kind, so the converter must fit the memo: a
  // wide memo read as ANSI would be cut at the wrong places.
  VELMORA_ASSERT(blob.IsUnicode() == WideMemo, u"CRDataTypeMap: the memo is of the other character kind");
  const Integer unit = WideMemo ? 2 : 1;
  // Counted in characters, like the offsets. A wide memo of 20 bytes with SourceOffset 2 has 8
  // left; with DestLen 10 and DestOffset 5 only 5 are taken, read as 10 bytes from byte 4.
  const Integer available = static_cast<Integer>(blob.Size()) / unit - info.SourceOffset;
  const Integer count = std::min(available, info.DestLen - info.DestOffset);
  // An offset beyond the memo or a full destination makes count zero or negative, and the text is
  // then empty.
  std::vector<Byte> bytes(static_cast<std::size_t>(count > 0 ? count * unit : 0));
  if (!bytes.empty())
    blob.Read(static_cast<Cardinal>(info.SourceOffset * unit), static_cast<Cardinal>(bytes.size()), bytes.data());
  // The read has already skipped these characters; keeping the offset would skip them twice.
  info.SourceOffset = 0;
  String wide;
  AnsiString narrow;
  // Both forms are built whatever the target is, so the switch below only has to pick one.
  if constexpr (WideMemo) {
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) wide.push_back(ReadSlotValue<Char>(bytes.data() + i));
    narrow = rtl::StringToAnsi(wide);
  } else {
    narrow.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    wide = rtl::AnsiToString(narrow);
  }
  info.SourceLen = -1;
  switch (Target) {
    case TextTarget::AStr:
      return StoreAnsiText(info, narrow.c_str(), false, 0, info.DestOffset);
    case TextTarget::ExtAStr:
      return StoreAnsiText(info, narrow.c_str(), true, 0, info.DestOffset);
    case TextTarget::WStr:
      return StoreWideText(info, wide.c_str(), false, 0, info.DestOffset);
    case TextTarget::ExtWStr:
      return StoreWideText(info, wide.c_str(), true, 0, info.DestOffset);
  }
  // Reached only by a Target outside the four text forms.
  return csInvalidDataMapping;
}

// The width given to BlobToFixed must equal that of its byte rule, because an empty blob is
// expanded to that many zeros; a different number would turn it into a length error.
void AddBlobSource(std::vector<NamedConverter>& list) {
  constexpr ByteSourceKind B = ByteSourceKind::Bytes;
  const auto add = [&](const char16_t* name, TConvertProcedure procedure) { list.push_back({name, procedure}); };
  add(u"BlobToInt8", &BlobToFixed<&BytesToFixed<B, 1>, 1>);
  add(u"BlobToUInt8", &BlobToFixed<&BytesToFixed<B, 1>, 1>);
  add(u"BlobToInt16", &BlobToFixed<&BytesToFixed<B, 2>, 2>);
  add(u"BlobToUInt16", &BlobToFixed<&BytesToFixed<B, 2>, 2>);
  add(u"BlobToInt32", &BlobToFixed<&BytesToFixed<B, 4>, 4>);
  add(u"BlobToUInt32", &BlobToFixed<&BytesToFixed<B, 4>, 4>);
  add(u"BlobToInt64", &BlobToFixed<&BytesToFixed<B, 8>, 8>);
  add(u"BlobToUInt64", &BlobToFixed<&BytesToFixed<B, 8>, 8>);
  add(u"BlobToSingle", &BlobToFixed<&BytesToFixed<B, 4>, 4>);
  add(u"BlobToFloat", &BlobToFixed<&BytesToFixed<B, 8>, 8>);
  add(u"BlobToExtended", &BlobToFixed<&BytesToFixed<B, rtl::kExtendedSize>, rtl::kExtendedSize>);
  add(u"BlobToBCD", &BlobToFixed<&BytesToFixed<B, 8>, 8>);
  add(u"BlobToFMTBCD", &BlobToFixed<&BytesToFixed<B, sizeof(db::TBcd)>, sizeof(db::TBcd)>);
  // The width is 2 here because BytesToBool reads a 16-bit value.
  add(u"BlobToBool", &BlobToFixed<&BytesToBool<B>, 2>);
  add(u"BlobToDate", &BlobToFixed<&BytesToDayOrTime<B, 693594>, 4>);
  add(u"BlobToTime", &BlobToFixed<&BytesToDayOrTime<B, 0>, 4>);
  add(u"BlobToDateTime", &BlobToFixed<&BytesToDateTime<B>, 8>);
  add(u"BlobToSQLTimeStamp", &BlobToFixed<&BytesToSQLTimeStamp<B, false>, 16>);
  add(u"BlobToSQLTimeStampOffset", &BlobToFixed<&BytesToSQLTimeStamp<B, true>, 20>);
  add(u"BlobToBytes", &BlobToByteForm<ByteTarget::Bytes>);
  add(u"BlobToVarBytes", &BlobToByteForm<ByteTarget::VarBytes>);
  add(u"BlobToExtVarBytes", &BlobToByteForm<ByteTarget::ExtVarBytes>);
  add(u"BlobToVariant", &BlobToVariant);
  add(u"MemoToAStr", &MemoToText<false, TextTarget::AStr>);
  add(u"MemoToExtAStr", &MemoToText<false, TextTarget::ExtAStr>);
  add(u"MemoToWStr", &MemoToText<false, TextTarget::WStr>);
  add(u"MemoToExtWStr", &MemoToText<false, TextTarget::ExtWStr>);
  add(u"WideMemoToAStr", &MemoToText<true, TextTarget::AStr>);
  add(u"WideMemoToExtAStr", &MemoToText<true, TextTarget::ExtAStr>);
  add(u"WideMemoToWStr", &MemoToText<true, TextTarget::WStr>);
  add(u"WideMemoToExtWStr", &MemoToText<true, TextTarget::ExtWStr>);
}

}  // namespace

// Changes its argument on failure: the caller gets a valid replacement together with the status.
// The zone fields are neither checked nor changed, so BytesToSQLTimeStamp looks at the zone minute
// itself.
TConvertStatus CheckSQLTimeStampFields(db::TSQLTimeStampOffset& Value) {
  // An all-zero date is accepted as "no date", which lets a pure time pass. A partly zero one,
  // such as year 0 with month 5, is invalid.
  const bool emptyDate = Value.Year == 0 && Value.Month == 0 && Value.Day == 0;
  bool dateValid = emptyDate;
  if (!emptyDate && Value.Year != 0 && Value.Month >= 1 && Value.Month <= 12) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int year = Value.Year;
    // The Gregorian rule: 2000 is a leap year, 1900 is not, so 29 February 1900 is rejected.
    const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    const int monthDays = days[Value.Month - 1] + (Value.Month == 2 && leap ? 1 : 0);
    dateValid = Value.Day >= 1 && Value.Day <= monthDays;
  }
  const bool emptyTime = Value.Hour == 0 && Value.Minute == 0 && Value.Second == 0;
  const bool timeValid = emptyTime || (Value.Hour <= 23 && Value.Minute <= 59 && Value.Second <= 59);
  if (dateValid && timeValid) return csSuccess;
  // One bad part replaces everything: a valid date with hour 24 also becomes 1899-12-30 00:00:00.
  Value.Year = 1899;
  Value.Month = 12;
  Value.Day = 30;
  Value.Hour = 0;
  Value.Minute = 0;
  Value.Second = 0;
  Value.Fractions = 0;
  return csInvalidSQLTimeStampValue;
}

const std::vector<NamedConverter>& ByteConverters() {
  // Built on the first call and kept for the rest of the program, so the returned reference stays
  // valid and later calls do no work; the language makes this initialization thread-safe.
  static const std::vector<NamedConverter> list = [] {
    std::vector<NamedConverter> all = {
        {u"GuidToAStr", &GuidToAStr},
        {u"GuidToExtAStr", &GuidToExtAStr},
        {u"GuidToWStr", &GuidToWStr},
        {u"GuidToExtWStr", &GuidToExtWStr},
        {u"GuidToBytes", &GuidToBytes},
        {u"GuidToVarBytes", &GuidToVarBytes},
        {u"GuidToExtVarBytes", &GuidToExtVarBytes},
    };
    // The three source kinds get the same targets, so a target added in AddByteSource appears for
    // each of them; the blob list is kept separately and needs its own entry.
    AddByteSource<ByteSourceKind::Bytes>(all, u"Bytes");
    AddByteSource<ByteSourceKind::VarBytes>(all, u"VarBytes");
    AddByteSource<ByteSourceKind::ExtVarBytes>(all, u"ExtVarBytes");
    AddBlobSource(all);
    return all;
  }();
  return list;
}

}  // namespace velmora::dac
