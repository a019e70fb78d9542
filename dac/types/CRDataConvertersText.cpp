// Converters that copy a text into another text, a memo, a byte string or a Variant.

#include <cstring>
#include <vector>

#include "dac/types/CRDataConverters.h"
#include "dac/types/ConverterFamilies.h"
#include "dac/types/ConverterMemory.h"
#include "platform/rtl/CodePages.h"

namespace velmora::dac {

using detail::ReadSlotAddress;

namespace {

// The source text of each family: in place or behind a heap slot (empty for no buffer).
template <TextTarget Family>
const void* TextAddress(const TConvertInfo& info) {
  // For the two Ext families the record holds a slot with a buffer's address, not the characters,
  // so the slot is read first. A null buffer is swapped for a static zero character. Being two
  // bytes of zero, it ends both a narrow and a wide text, so the callers need no null test.
  if constexpr (Family == TextTarget::ExtAStr || Family == TextTarget::ExtWStr) {
    const void* buffer = ReadSlotAddress(info.Source);
    static const Char empty = 0;
    return buffer == nullptr ? &empty : buffer;
  } else {
    return info.Source;
  }
}

// Being constexpr, this can steer the if constexpr branches below, so each instantiation compiles
// just the conversion for its own character kind.
constexpr bool IsWide(TextTarget family) { return family == TextTarget::WStr || family == TextTarget::ExtWStr; }

template <TextTarget Family>
AnsiString NarrowText(const TConvertInfo& info) {
  // No length is passed, so the source is read up to its terminator and the record must hold one.
  if constexpr (IsWide(Family))
    return rtl::StringToAnsi(static_cast<const Char*>(TextAddress<Family>(info)));
  else
    return AnsiString(static_cast<const char*>(TextAddress<Family>(info)));
}

template <TextTarget Family>
String WideText(const TConvertInfo& info) {
  if constexpr (IsWide(Family))
    return String(static_cast<const Char*>(TextAddress<Family>(info)));
  else
    return rtl::AnsiToString(static_cast<const char*>(TextAddress<Family>(info)));
}

template <TextTarget Family, TextTarget Target>
TConvertStatus TextToText(TConvertInfo& info) {
  // The target's character kind decides the intermediate form. AStr to WStr widens before storing,
  // while AStr to ExtAStr stays narrow throughout. The flag handed to the store selects a heap
  // destination for the Ext targets.
  if constexpr (IsWide(Target)) {
    const String text = WideText<Family>(info);
    return StoreWideText(info, text.c_str(), Target == TextTarget::ExtWStr, info.SourceOffset, info.DestOffset);
  } else {
    const AnsiString text = NarrowText<Family>(info);
    return StoreAnsiText(info, text.c_str(), Target == TextTarget::ExtAStr, info.SourceOffset, info.DestOffset);
  }
}

// A limit of 0 or less means the whole text; a blob of the other character kind that
// already holds content is an internal error.
template <TextTarget Family, bool WideMemo>
TConvertStatus TextToMemo(TConvertInfo& info) {
  std::vector<Byte> bytes;
  // Counted in characters, as are the offsets and limits below; only the blob calls work in bytes.
  Integer length;
  if constexpr (WideMemo) {
    const String text = WideText<Family>(info);
    length = static_cast<Integer>(text.size());
    bytes.resize(text.size() * 2);
    if (!bytes.empty()) std::memcpy(bytes.data(), text.data(), bytes.size());
  } else {
    const AnsiString text = NarrowText<Family>(info);
    length = static_cast<Integer>(text.size());
    bytes.assign(text.begin(), text.end());
  }
  const Integer unit = WideMemo ? 2 : 1;
  // Both lengths now describe what remains after the offsets. With 10 characters, both offsets 4
  // and a limit of 8, SourceLen becomes 6 and DestLen 4, so the text is too long by 2.
  info.SourceLen = length - info.SourceOffset;
  if (info.DestLen > 0) info.DestLen -= info.DestOffset;
  Integer count = info.SourceLen;
  TConvertStatus status = csSuccess;
  if (info.DestLen > 0 && info.DestLen < info.SourceLen) {
    status = csStringTruncated;
    // Leaving here keeps the blob as it was; with errors ignored, the part that fits is written
    // and the truncation is still reported.
    if (!info.IgnoreConvertErrors) return status;
    count = info.DestLen;
  }
  // The slot holds a handle to the object, not the memo's characters.
  auto* blob = dynamic_cast<TBlob*>(GCHandleToObject(ReadSlotAddress(info.Dest)));
  VELMORA_ASSERT(blob != nullptr, u"CRDataTypeMap: the destination slot holds no blob");
  // An empty blob takes on the character kind of this converter.
  if (blob->Size() == 0)
    blob->SetIsUnicode(WideMemo);
  else
    VELMORA_ASSERT(blob->IsUnicode() == WideMemo, u"CRDataTypeMap: the memo is of the other character kind");
  // Must come before Clear and Write, the two calls that change the content.
  blob->EnableRollback();
  // Offset 0 starts a new value. A later offset keeps what is already there, so a long text can be
  // written in pieces.
  if (info.DestOffset == 0) blob->Clear();
  if (count > 0)
    blob->Write(static_cast<Cardinal>(info.DestOffset * unit), static_cast<Cardinal>(count * unit),
                bytes.data() + info.SourceOffset * unit);
  // Reports the end position in characters, offset included: 4 + 4 = 8 in the example above.
  info.DestLen = info.DestOffset + (count > 0 ? count : 0);
  return status;
}

// The text's own bytes: one per 8-bit character, two per UTF-16 code unit, low byte first.
template <TextTarget Family, ByteTarget Target>
TConvertStatus TextToBytes(TConvertInfo& info) {
  std::vector<Byte> bytes;
  if constexpr (IsWide(Family)) {
    const String text = WideText<Family>(info);
    bytes.resize(text.size() * 2);
    if (!bytes.empty()) std::memcpy(bytes.data(), text.data(), bytes.size());
  } else {
    const AnsiString text = NarrowText<Family>(info);
    bytes.assign(text.begin(), text.end());
  }
  // This is the size of the whole byte image, before any offset: "AB" gives 2 for a narrow source
  // and 4 for a wide one. The offsets go to StoreBytes separately.
  info.SourceLen = static_cast<Integer>(bytes.size());
  return StoreBytes(info, bytes.data(), Target, info.DestLen, info.SourceOffset, info.DestOffset);
}

template <TextTarget Family>
TConvertStatus TextToVariant(TConvertInfo& info) {
  // The Variant takes the whole text, so offsets, limits and IgnoreConvertErrors play no part and
  // the result is csSuccess.
  auto* object = dynamic_cast<TVariantObject*>(GCHandleToObject(ReadSlotAddress(info.Dest)));
  VELMORA_ASSERT(object != nullptr, u"CRDataTypeMap: the destination slot holds no Variant object");
  if constexpr (IsWide(Family)) {
    const String text = WideText<Family>(info);
    object->SetValue(rtl::Variant(text));
    // SourceLen is in bytes: "abc" reports 6 here and 3 in the narrow branch.
    info.SourceLen = static_cast<Integer>(text.size() * 2);
  } else {
    const AnsiString text = NarrowText<Family>(info);
    object->SetValue(rtl::Variant::FromAnsiString(text));
    info.SourceLen = static_cast<Integer>(text.size());
  }
  return csSuccess;
}

template <TextTarget Family>
void AddTextFamily(std::vector<NamedConverter>& list, const String& source) {
  // Builds names such as AStrToWideMemo from the two parts, so a name and its template arguments
  // must be kept in step by hand.
  const auto add = [&](const char16_t* target, TConvertProcedure procedure) {
    list.push_back({source + u"To" + target, procedure});
  };
  add(u"AStr", &TextToText<Family, TextTarget::AStr>);
  add(u"ExtAStr", &TextToText<Family, TextTarget::ExtAStr>);
  add(u"WStr", &TextToText<Family, TextTarget::WStr>);
  add(u"ExtWStr", &TextToText<Family, TextTarget::ExtWStr>);
  add(u"Memo", &TextToMemo<Family, false>);
  add(u"WideMemo", &TextToMemo<Family, true>);
  add(u"Bytes", &TextToBytes<Family, ByteTarget::Bytes>);
  add(u"VarBytes", &TextToBytes<Family, ByteTarget::VarBytes>);
  add(u"ExtVarBytes", &TextToBytes<Family, ByteTarget::ExtVarBytes>);
  add(u"Variant", &TextToVariant<Family>);
}

}  // namespace

// The list is built on the first call and shared afterwards, so the returned reference stays
// valid. Four sources with ten targets each give 40 entries.
const std::vector<NamedConverter>& TextCopyConverters() {
  static const std::vector<NamedConverter> list = [] {
    std::vector<NamedConverter> all;
    AddTextFamily<TextTarget::AStr>(all, u"AStr");
    AddTextFamily<TextTarget::ExtAStr>(all, u"ExtAStr");
    AddTextFamily<TextTarget::WStr>(all, u"WStr");
    AddTextFamily<TextTarget::ExtWStr>(all, u"ExtWStr");
    return all;
  }();
  return list;
}

}  // namespace velmora::dac
