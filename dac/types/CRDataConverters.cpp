/*
 * Writes converted values into the destination a TConvertInfo describes: plain copies, text, byte
 * blocks, blobs and scaled integers. The free Store functions pick a TDataConverters store by
 * target kind. A text or byte store first measures the source against the room left and then
 * copies, so DestLen enters as capacity and, once data is written, leaves as its end position.
 * Data that does not fit gives a truncation status, and IgnoreConvertErrors decides whether the
 * fitting part is still written. ConverterByName joins several converter lists into one lookup
 * table.
 */
#include "dac/types/CRDataConverters.h"

#include <cstring>
#include <unordered_map>

#include "dac/core/CRFunctions.h"
#include "dac/types/ConverterFamilies.h"
#include "dac/types/ConverterMemory.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/FormatSettings.h"

namespace velmora::dac {

using detail::BytePtr;
using detail::ReadSlotAddress;
using detail::WriteSlotAddress;
using detail::WriteSlotValue;

// memcpy rather than a typed assignment, so neither address has to be aligned; the same holds for
// the copies below.
TConvertStatus TDataConverters::CopyByte(TConvertInfo& ConvertInfo) {
  std::memcpy(ConvertInfo.Dest, ConvertInfo.Source, 1);
  return csSuccess;
}

TConvertStatus TDataConverters::CopyInt16(TConvertInfo& ConvertInfo) {
  std::memcpy(ConvertInfo.Dest, ConvertInfo.Source, 2);
  return csSuccess;
}

TConvertStatus TDataConverters::CopyInt32(TConvertInfo& ConvertInfo) {
  std::memcpy(ConvertInfo.Dest, ConvertInfo.Source, 4);
  return csSuccess;
}

TConvertStatus TDataConverters::CopyInt64(TConvertInfo& ConvertInfo) {
  std::memcpy(ConvertInfo.Dest, ConvertInfo.Source, 8);
  return csSuccess;
}

// Copies the address itself, not what it points to, so both slots then refer to the same object.
TConvertStatus TDataConverters::CopyPtr(TConvertInfo& ConvertInfo) {
  std::memcpy(ConvertInfo.Dest, ConvertInfo.Source, sizeof(void*));
  return csSuccess;
}

// Num is taken to have no thousands separators, as just the first comma or point is replaced:
// "3,14" with '.' becomes "3.14".
void TDataConverters::ChangeDecimalSeparator(String& Num, Char NewDecimalSeparator) {
  const auto at = Num.find_first_of(u",.");
  if (at != String::npos) Num[at] = NewDecimalSeparator;
}

void TDataConverters::ChangeDecimalSeparator(String& Num) {
  ChangeDecimalSeparator(Num, rtl::FormatSettings().DecimalSeparator);
}

namespace {

// Counts units, not bytes, and needs a zero terminator; a zero inside the text ends it early.
template <typename C>
Integer TextLength(const C* Text) {
  Integer length = 0;
  while (Text[length] != 0) ++length;
  return length;
}

// Steps shared by every text store: measure, compare with the room, decide the
// count.
template <typename C>
TConvertStatus MeasureText(const C* Text, Integer SourceOffset, bool IgnoreConvertErrors, Integer& DestLen,
                           Integer DestOffset, Integer& SourceLen, bool& Proceed) {
  // Capacity 10, offset 4 and a source of 8 units leave a room of 6, so the status is
  // csStringTruncated and DestLen becomes 6. With 5 units it is csSuccess and DestLen becomes 5.
  SourceLen = TextLength(Text) - SourceOffset;
  const Integer room = DestLen - DestOffset;
  // Set before the test, so on truncation DestLen holds the room even when nothing is written.
  DestLen = room;
  if (SourceLen > room) {
    Proceed = IgnoreConvertErrors;
    return csStringTruncated;
  }
  DestLen = SourceLen;
  Proceed = true;
  return csSuccess;
}

// Dest must have space for one unit beyond the capacity in DestLen, because the terminator is
// written after a text that fills it exactly.
template <typename C>
TConvertStatus StoreTextInPlace(const C* Text, Integer SourceOffset, bool IgnoreConvertErrors, Integer& DestLen,
                                Integer DestOffset, void* Dest, Integer& SourceLen) {
  bool proceed = false;
  const TConvertStatus status =
      MeasureText(Text, SourceOffset, IgnoreConvertErrors, DestLen, DestOffset, SourceLen, proceed);
  if (!proceed) return status;
  // Negative when SourceOffset lies past the end of the text or DestOffset past the capacity;
  // nothing is copied then.
  if (DestLen >= 0) {
    const Integer unit = static_cast<Integer>(sizeof(C));
    std::memcpy(BytePtr(Dest, DestOffset * unit), Text + SourceOffset, static_cast<std::size_t>(DestLen * unit));
    std::memset(BytePtr(Dest, (DestOffset + DestLen) * unit), 0, sizeof(C));
  }
  // The caller gets the end position counted from the start of the buffer, so a next piece can go
  // on from there: offset 4 plus 5 units gives 9.
  DestLen += DestOffset;
  return status;
}

// Like StoreTextInPlace, but DestSlot holds the address of a buffer from Heap. Each store
// allocates a new buffer of the exact size, takes over the part before DestOffset and gives the
// old buffer back.
template <typename C>
TConvertStatus StoreTextInHeap(const C* Text, Integer SourceOffset, bool IgnoreConvertErrors, Integer& DestLen,
                               Integer DestOffset, void* DestSlot, TStringHeap* Heap, Integer& SourceLen) {
  bool proceed = false;
  const TConvertStatus status =
      MeasureText(Text, SourceOffset, IgnoreConvertErrors, DestLen, DestOffset, SourceLen, proceed);
  if (!proceed) return status;
  if (DestLen >= 0) {
    const Integer unit = static_cast<Integer>(sizeof(C));
    void* fresh = Heap->NewBuf((DestOffset + DestLen + 1) * unit);
    void* old = ReadSlotAddress(DestSlot);
    if (old != nullptr) {
      // The old buffer must hold at least DestOffset units, and they have to be copied before it
      // is disposed of.
      if (DestOffset > 0) std::memcpy(fresh, old, static_cast<std::size_t>(DestOffset * unit));
      Heap->DisposeBuf(old);
    }
    std::memcpy(BytePtr(fresh, DestOffset * unit), Text + SourceOffset, static_cast<std::size_t>(DestLen * unit));
    std::memset(BytePtr(fresh, (DestOffset + DestLen) * unit), 0, sizeof(C));
    WriteSlotAddress(DestSlot, fresh);
  }
  DestLen += DestOffset;
  return status;
}

// Shared check of the byte stores; the count to write lands in Count.
TConvertStatus MeasureBytes(Integer& SourceLen, Integer SourceOffset, Integer DestLen, Integer DestOffset,
                            bool IgnoreConvertErrors, Integer& Count, bool& Proceed) {
  // SourceLen is an input here, unlike in the text stores, and is lowered to what remains after
  // the offset.
  SourceLen -= SourceOffset;
  const Integer room = DestLen - DestOffset;
  if (SourceLen > room) {
    Proceed = IgnoreConvertErrors;
    // Clamped at zero, so the memcpy in the stores is never given a negative size.
    Count = room < 0 ? 0 : room;
    return csBinaryTruncated;
  }
  Proceed = true;
  Count = SourceLen < 0 ? 0 : SourceLen;
  return csSuccess;
}

}  // namespace

TConvertStatus TDataConverters::StoreAStr(const char* Text, Integer SourceOffset, bool IgnoreConvertErrors,
                                          Integer& DestLen, Integer DestOffset, void* Dest, Integer& SourceLen) {
  return StoreTextInPlace(Text, SourceOffset, IgnoreConvertErrors, DestLen, DestOffset, Dest, SourceLen);
}

TConvertStatus TDataConverters::StoreWStr(const Char* Text, Integer SourceOffset, bool IgnoreConvertErrors,
                                          Integer& DestLen, Integer DestOffset, void* Dest, Integer& SourceLen) {
  return StoreTextInPlace(Text, SourceOffset, IgnoreConvertErrors, DestLen, DestOffset, Dest, SourceLen);
}

TConvertStatus TDataConverters::StoreExtAStr(const char* Text, Integer SourceOffset, bool IgnoreConvertErrors,
                                             Integer& DestLen, Integer DestOffset, void* DestSlot, TStringHeap* Heap,
                                             Integer& SourceLen) {
  return StoreTextInHeap(Text, SourceOffset, IgnoreConvertErrors, DestLen, DestOffset, DestSlot, Heap, SourceLen);
}

TConvertStatus TDataConverters::StoreExtWStr(const Char* Text, Integer SourceOffset, bool IgnoreConvertErrors,
                                             Integer& DestLen, Integer DestOffset, void* DestSlot, TStringHeap* Heap,
                                             Integer& SourceLen) {
  return StoreTextInHeap(Text, SourceOffset, IgnoreConvertErrors, DestLen, DestOffset, DestSlot, Heap, SourceLen);
}

TConvertStatus TDataConverters::StoreAnsiString(const AnsiString& Text, TConvertInfo& ConvertInfo) {
  ConvertInfo.SourceLen = -1;
  return StoreAStr(Text.c_str(), 0, ConvertInfo.IgnoreConvertErrors, ConvertInfo.DestLen, 0, ConvertInfo.Dest,
                   ConvertInfo.SourceLen);
}

// For a fixed-size field: the rest of the room is filled with zeros, yet DestLen reports only the
// bytes up to the end of the source data. With DestLen 8 and 5 source bytes, three zeros follow
// and DestLen becomes 5.
TConvertStatus TDataConverters::StoreFixedBytes(const void* Source, Integer SourceOffset, bool IgnoreConvertErrors,
                                                Integer& DestLen, Integer DestOffset, void* Dest, Integer& SourceLen) {
  Integer count = 0;
  bool proceed = false;
  const TConvertStatus status =
      MeasureBytes(SourceLen, SourceOffset, DestLen, DestOffset, IgnoreConvertErrors, count, proceed);
  if (!proceed) return status;
  const Integer room = DestLen - DestOffset;
  std::memcpy(BytePtr(Dest, DestOffset), BytePtr(Source, SourceOffset), static_cast<std::size_t>(count));
  if (room > count) std::memset(BytePtr(Dest, DestOffset + count), 0, static_cast<std::size_t>(room - count));
  DestLen = count + DestOffset;
  return status;
}

// The layout is a two-byte count followed by the data, so data offsets are shifted by 2 and Dest
// needs space for DestLen plus 2 bytes.
TConvertStatus TDataConverters::StoreVarBytes(const void* Source, Integer SourceOffset, bool IgnoreConvertErrors,
                                              Integer& DestLen, Integer DestOffset, void* Dest, Integer& SourceLen) {
  Integer count = 0;
  bool proceed = false;
  const TConvertStatus status =
      MeasureBytes(SourceLen, SourceOffset, DestLen, DestOffset, IgnoreConvertErrors, count, proceed);
  if (!proceed) return status;
  // The count covers earlier pieces as well: 5 bytes at offset 10 store 15.
  WriteSlotValue<Word>(Dest, static_cast<Word>(count + DestOffset));
  std::memcpy(BytePtr(Dest, 2 + DestOffset), BytePtr(Source, SourceOffset), static_cast<std::size_t>(count));
  DestLen = count + DestOffset;
  return status;
}

// As StoreVarBytes, but in a fresh heap buffer whose address replaces the one in DestSlot; bytes
// before DestOffset are carried over from behind the old count.
TConvertStatus TDataConverters::StoreExtVarBytes(const void* Source, Integer SourceOffset, bool IgnoreConvertErrors,
                                                 Integer& DestLen, Integer DestOffset, void* DestSlot,
                                                 TStringHeap* Heap, Integer& SourceLen) {
  Integer count = 0;
  bool proceed = false;
  const TConvertStatus status =
      MeasureBytes(SourceLen, SourceOffset, DestLen, DestOffset, IgnoreConvertErrors, count, proceed);
  if (!proceed) return status;
  void* fresh = Heap->NewBuf(count + DestOffset + 2);
  void* old = ReadSlotAddress(DestSlot);
  if (old != nullptr) {
    if (DestOffset > 0) std::memcpy(BytePtr(fresh, 2), BytePtr(old, 2), static_cast<std::size_t>(DestOffset));
    Heap->DisposeBuf(old);
  }
  WriteSlotValue<Word>(fresh, static_cast<Word>(count + DestOffset));
  std::memcpy(BytePtr(fresh, 2 + DestOffset), BytePtr(Source, SourceOffset), static_cast<std::size_t>(count));
  WriteSlotAddress(DestSlot, fresh);
  DestLen = count + DestOffset;
  return status;
}

// DestSlot holds a handle to a TBlob. A DestLen of zero or less on entry means no limit, and then
// the whole remaining source is written.
TConvertStatus TDataConverters::StoreBlobBytes(const void* Source, Integer SourceOffset, bool IgnoreConvertErrors,
                                               Integer& DestLen, Integer DestOffset, void* DestSlot,
                                               Integer& SourceLen) {
  SourceLen -= SourceOffset;
  if (DestLen > 0) DestLen -= DestOffset;
  TConvertStatus status = csSuccess;
  if (DestLen > 0 && DestLen < SourceLen) {
    status = csBinaryTruncated;
    if (!IgnoreConvertErrors) return status;
  } else {
    DestLen = SourceLen;
  }
  auto* blob = dynamic_cast<TBlob*>(GCHandleToObject(ReadSlotAddress(DestSlot)));
  VELMORA_ASSERT(blob != nullptr, u"CRDataTypeMap: the destination slot holds no blob");
  blob->EnableRollback();
  // A write at offset 0 starts a new value; later pieces must keep what is there.
  if (DestOffset == 0) blob->Clear();
  blob->Write(static_cast<Cardinal>(DestOffset), static_cast<Cardinal>(DestLen), BytePtr(Source, SourceOffset));
  DestLen += DestOffset;
  return status;
}

// Value carries four implied decimals, and DestScale says how many of them may be used. For scale
// 2 the divisor is 100: 12345 leaves 45, so the status is csInvalidValueScale, and if errors are
// ignored 12300 is stored.
TConvertStatus TDataConverters::StoreScaledBCD(void* Dest, Integer DestLen, bool IgnoreConvertErrors, Integer DestScale,
                                               Int64 Value) {
  static constexpr Int64 divisors[] = {10000, 1000, 100, 10};
  TConvertStatus status = csSuccess;
  // Scales above 3 keep every digit and need no check; a scale of 0 is checked only when DestLen
  // is positive.
  if (DestScale >= 0 && DestScale <= 3 && (DestLen > 0 || DestScale >= 1)) {
    const Int64 divisor = divisors[DestScale];
    if (Value % divisor != 0) {
      status = csInvalidValueScale;
      if (!IgnoreConvertErrors) return status;
      Value = Value / divisor * divisor;
    }
  }
  WriteSlotValue<Int64>(Dest, Value);
  return status;
}

// DestLen is passed apart from ConvertInfo, so a caller can choose which variable receives the
// result. ConvertInfo.SourceLen must be set beforehand, as the byte stores read it.
TConvertStatus StoreBytes(TConvertInfo& ConvertInfo, const void* Data, ByteTarget Target, Integer& DestLen,
                          Integer SourceOffset, Integer DestOffset) {
  const bool ignore = ConvertInfo.IgnoreConvertErrors;
  switch (Target) {
    case ByteTarget::Bytes:
      return TDataConverters::StoreFixedBytes(Data, SourceOffset, ignore, DestLen, DestOffset, ConvertInfo.Dest,
                                              ConvertInfo.SourceLen);
    case ByteTarget::VarBytes:
      return TDataConverters::StoreVarBytes(Data, SourceOffset, ignore, DestLen, DestOffset, ConvertInfo.Dest,
                                            ConvertInfo.SourceLen);
    case ByteTarget::ExtVarBytes:
      return TDataConverters::StoreExtVarBytes(Data, SourceOffset, ignore, DestLen, DestOffset, ConvertInfo.Dest,
                                               ConvertInfo.StringHeap, ConvertInfo.SourceLen);
    case ByteTarget::Blob:
      return TDataConverters::StoreBlobBytes(Data, SourceOffset, ignore, DestLen, DestOffset, ConvertInfo.Dest,
                                             ConvertInfo.SourceLen);
  }
  return csInvalidDataMapping;
}

// With Heap set, ConvertInfo.Dest is taken as a slot holding a buffer address, otherwise as the
// buffer itself.
TConvertStatus StoreAnsiText(TConvertInfo& ConvertInfo, const char* Text, bool Heap, Integer SourceOffset,
                             Integer DestOffset) {
  if (Heap)
    return TDataConverters::StoreExtAStr(Text, SourceOffset, ConvertInfo.IgnoreConvertErrors, ConvertInfo.DestLen,
                                         DestOffset, ConvertInfo.Dest, ConvertInfo.StringHeap, ConvertInfo.SourceLen);
  return TDataConverters::StoreAStr(Text, SourceOffset, ConvertInfo.IgnoreConvertErrors, ConvertInfo.DestLen,
                                    DestOffset, ConvertInfo.Dest, ConvertInfo.SourceLen);
}

TConvertStatus StoreWideText(TConvertInfo& ConvertInfo, const Char* Text, bool Heap, Integer SourceOffset,
                             Integer DestOffset) {
  if (Heap)
    return TDataConverters::StoreExtWStr(Text, SourceOffset, ConvertInfo.IgnoreConvertErrors, ConvertInfo.DestLen,
                                         DestOffset, ConvertInfo.Dest, ConvertInfo.StringHeap, ConvertInfo.SourceLen);
  return TDataConverters::StoreWStr(Text, SourceOffset, ConvertInfo.IgnoreConvertErrors, ConvertInfo.DestLen,
                                    DestOffset, ConvertInfo.Dest, ConvertInfo.SourceLen);
}

TConvertStatus StoreText(TConvertInfo& ConvertInfo, const String& Text, TextTarget Target, Integer SourceOffset,
                         Integer DestOffset) {
  switch (Target) {
    case TextTarget::AStr:
    case TextTarget::ExtAStr:
      // The temporary ANSI string lives until the full call returns, so its c_str pointer stays
      // valid during the store.
      return StoreAnsiText(ConvertInfo, rtl::StringToAnsi(Text).c_str(), Target == TextTarget::ExtAStr, SourceOffset,
                           DestOffset);
    case TextTarget::WStr:
    case TextTarget::ExtWStr:
      return StoreWideText(ConvertInfo, Text.c_str(), Target == TextTarget::ExtWStr, SourceOffset, DestOffset);
  }
  return csSuccess;
}

// Losing digits after the separator is reported apart from losing whole digits: "12.345", with a
// point as separator, has it at index 2, so DestLen 3 gives csFractionTruncated and DestLen 1
// gives csValueOverflow.
TConvertStatus StoreNumberText(TConvertInfo& ConvertInfo, const String& Text, TextTarget Target) {
  TConvertStatus fit = csSuccess;
  // Tested before StoreText, which overwrites DestLen.
  if (ConvertInfo.DestLen < static_cast<Integer>(Text.size())) {
    const auto separator = Text.find(rtl::FormatSettings().DecimalSeparator);
    fit = separator != String::npos && ConvertInfo.DestLen >= static_cast<Integer>(separator) ? csFractionTruncated
                                                                                              : csValueOverflow;
  }
  ConvertInfo.SourceLen = -1;
  const TConvertStatus stored = StoreText(ConvertInfo, Text, Target);
  return fit != csSuccess ? fit : stored;
}

// The clock fields are copied unshifted; only the offset is added to them.
void TDataConverters::SQLTimeStampToOffset(const db::TSQLTimeStamp& Value, db::TSQLTimeStampOffset& Result) {
  const Integer offset = LocalUtcOffsetMinutes();
  Result.Year = Value.Year;
  Result.Month = Value.Month;
  Result.Day = Value.Day;
  Result.Hour = Value.Hour;
  Result.Minute = Value.Minute;
  Result.Second = Value.Second;
  Result.Fractions = Value.Fractions;
  // Both parts take the sign of the offset, since C++ division truncates towards zero: -210
  // minutes gives -3 and -30.
  Result.TimeZoneHour = static_cast<std::int16_t>(offset / 60);
  Result.TimeZoneMinute = static_cast<std::int16_t>(offset % 60);
}

// ---- Name table
// -----------------------------------------------------------------------

TConvertProcedure ConverterByName(std::u16string_view Name) {
  // Built on the first call, and later calls only read it. emplace keeps the entry already
  // present, so for a name in two lists the earlier list wins.
  static const std::unordered_map<String, TConvertProcedure> table = [] {
    std::unordered_map<String, TConvertProcedure> all;
    for (const NamedConverter& entry : CopyConverters()) all.emplace(entry.Name, entry.Procedure);
    for (const NamedConverter& entry : IntegerConverters()) all.emplace(entry.Name, entry.Procedure);
    for (const NamedConverter& entry : FloatConverters()) all.emplace(entry.Name, entry.Procedure);
    for (const NamedConverter& entry : ByteConverters()) all.emplace(entry.Name, entry.Procedure);
    for (const NamedConverter& entry : DecimalConverters()) all.emplace(entry.Name, entry.Procedure);
    for (const NamedConverter& entry : VariantConverters()) all.emplace(entry.Name, entry.Procedure);
    for (const NamedConverter& entry : DateConverters()) all.emplace(entry.Name, entry.Procedure);
    for (const NamedConverter& entry : TextCopyConverters()) all.emplace(entry.Name, entry.Procedure);
    for (const NamedConverter& entry : TextParseConverters()) all.emplace(entry.Name, entry.Procedure);
    return all;
  }();
  const auto found = table.find(String(Name));
  // An unknown name gives null, so callers have to test the result.
  return found == table.end() ? nullptr : found->second;
}

const std::vector<NamedConverter>& CopyConverters() {
  static const std::vector<NamedConverter> list = {
      {u"CopyInt64", &TDataConverters::CopyInt64},
      {u"CopyPtr", &TDataConverters::CopyPtr},
  };
  return list;
}

}  // namespace velmora::dac
