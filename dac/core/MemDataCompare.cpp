// Comparison of field values: sorting, locating and ranges all come through here.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "dac/core/MemData.h"
#include "dac/core/MemDataOrder.h"
#include "dac/core/CRTimeStamp.h"
#include "platform/db/FMTBcd.h"
#include "platform/rtl/Collation.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {

using namespace velmora::rtl;

namespace {

// On success CompareStringA and CompareStringW return 1, 2 or 3 for less, equal and greater;
// taking off CSTR_EQUAL, which is 2, turns that into -1, 0 or 1.
Integer fromCollation(int result) { return result - CSTR_EQUAL; }

// The slots of these three types hold a double, so they can be read and ordered alike. The SQL
// timestamp types have slots of another layout and stay out.
bool isDateKind(Word type) { return type == dtDate || type == dtTime || type == dtDateTime; }

String wideFromAnsi(const AnsiString& Text) { return Variant::FromAnsiString(Text).AsString(); }

AnsiString ansiFromWide(const String& Text) { return Variant(Text).AsAnsiString(); }

}  // namespace

// With coOrdinalCompare the raw characters decide and coCaseInsensitive has no effect. Otherwise
// the collation of the user's locale decides, with SORT_STRINGSORT so that hyphens and apostrophes
// are weighed as symbols.
Integer TData::CompareAnsiStr(const AnsiString& S1, const AnsiString& S2, const TCompareOptions& Options) {
  if (Options.Contains(coOrdinalCompare)) {
    const int result = S1.compare(S2);
    return result < 0 ? -1 : (result > 0 ? 1 : 0);
  }
  const Cardinal flags = SORT_STRINGSORT | (Options.Contains(coCaseInsensitive) ? NORM_IGNORECASE : 0);
  return fromCollation(CompareStringA(LOCALE_USER_DEFAULT, flags, S1.data(), static_cast<int>(S1.size()), S2.data(),
                                      static_cast<int>(S2.size())));
}

Integer TData::CompareWideStr(const String& S1, const String& S2, const TCompareOptions& Options) {
  if (Options.Contains(coOrdinalCompare)) {
    // compare() promises just the sign of its result, so it is brought down to -1, 0 or 1, the
    // same values the collation branch gives.
    const int result = S1.compare(S2);
    return result < 0 ? -1 : (result > 0 ? 1 : 0);
  }
  const Cardinal flags = SORT_STRINGSORT | (Options.Contains(coCaseInsensitive) ? NORM_IGNORECASE : 0);
  return fromCollation(CompareStringW(LOCALE_USER_DEFAULT, flags, S1.data(), static_cast<int>(S1.size()), S2.data(),
                                      static_cast<int>(S2.size())));
}

// Cuts S2 to the length of S1 before comparing, so "ab" against "abc" gives 0. A shorter S2 is
// compared whole, a case MatchWideKey rules out beforehand.
Integer TData::CompareWidePrefix(const String& S1, const String& S2, const TCompareOptions& Options) {
  return CompareWideStr(S1, S2.substr(0, S1.size()), Options);
}

// Matches a search key against a stored text. coPartialCompare accepts the key anywhere and is
// tested first, coPartialKey wants it at the start, and with neither the whole texts are ordered.
// A 1 from the search or from the length test means "no match" and says nothing about order.
Integer TData::MatchAnsiKey(const AnsiString& Key, const AnsiString& Value, const TCompareOptions& Options) {
  if (Options.Contains(coPartialCompare)) {
    // Upper-casing is done on wide text, so both sides are converted there and back before the
    // search. coOrdinalCompare is not consulted in this branch.
    if (Options.Contains(coCaseInsensitive))
      return ansiFromWide(AnsiUpperCase(wideFromAnsi(Value))).find(ansiFromWide(AnsiUpperCase(wideFromAnsi(Key)))) !=
                     AnsiString::npos
                 ? 0
                 : 1;
    return Value.find(Key) != AnsiString::npos ? 0 : 1;
  }
  if (Options.Contains(coPartialKey)) {
    // An empty key takes the full length of the value, so CompareAnsiStr sees the whole value
    // instead of an empty prefix, which would match anything.
    const std::size_t n = Key.empty() ? Value.size() : Key.size();
    if (Value.size() < n) return 1;
    return CompareAnsiStr(Key, Value.substr(0, n), Options);
  }
  return CompareAnsiStr(Key, Value, Options);
}

Integer TData::MatchWideKey(const String& Key, const String& Value, const TCompareOptions& Options) {
  if (Options.Contains(coPartialCompare)) {
    if (Options.Contains(coCaseInsensitive))
      return AnsiUpperCase(Value).find(AnsiUpperCase(Key)) != String::npos ? 0 : 1;
    return Value.find(Key) != String::npos ? 0 : 1;
  }
  if (Options.Contains(coPartialKey)) {
    // A value shorter than the key cannot start with it: "abcd" against "ab" gives 1 without a
    // comparison.
    if (Value.size() < Key.size()) return 1;
    return CompareWidePrefix(Key, Value, Options);
  }
  return CompareWideStr(Key, Value, Options);
}

// Mind the parameter order: the second length comes before the second buffer. The options work as
// for text, with coPartialCompare tested before coPartialKey. A buffer may be null if its length
// is 0, since memcmp is then not reached.
Integer TData::CompareBinary(const Byte* Buf1, Integer Len1, const TCompareOptions& Options, Integer Len2,
                             const Byte* Buf2) {
  if (Options.Contains(coPartialCompare)) {
    if (Len1 > Len2) return 1;
    // The key is tried at each offset where it still fits: 2 key bytes in 5 value bytes are tried
    // at 0 to 3. An empty key matches at once.
    for (Integer at = 0; at <= Len2 - Len1; ++at)
      if (Len1 == 0 || std::memcmp(Buf1, Buf2 + at, static_cast<std::size_t>(Len1)) == 0) return 0;
    return 1;
  }
  if (Options.Contains(coPartialKey)) {
    if (Len1 > Len2) return 1;
    const int result = Len1 > 0 ? std::memcmp(Buf1, Buf2, static_cast<std::size_t>(Len1)) : 0;
    return result < 0 ? -1 : (result > 0 ? 1 : 0);
  }
  // The shared bytes decide first and the length after them: {1, 2} and {1, 2, 0} agree over two
  // bytes, then the lengths 2 and 3 are ordered.
  const Integer common = std::min(Len1, Len2);
  const int result = common > 0 ? std::memcmp(Buf1, Buf2, static_cast<std::size_t>(common)) : 0;
  if (result != 0) return result < 0 ? -1 : 1;
  return OrderOf(Len1, Len2);
}

// Gives the field value as text for a comparison with a text key. IsString tells the caller
// whether the field itself holds text, because trailing blanks of the key may be dropped only
// then.
AnsiString TData::valueAsAnsiText(const Byte* Value, Word DataType, Integer Length, bool Fixed, bool& IsString) {
  IsString = DataType == dtAStr || DataType == dtExtAStr || DataType == dtWStr || DataType == dtExtWStr;
  Variant value;
  GetDataAsVariant(Value, DataType, 0, Length, Fixed, value, false);
  // Dates are formatted here from the raw double, so the key has to match the text DateToStr,
  // TimeToStr or DateTimeToStr gives, not the Variant's own conversion.
  if (isDateKind(DataType)) {
    const double date = ReadSlotValue<double>(Value);
    if (DataType == dtDate) return ansiFromWide(DateToStr(date));
    if (DataType == dtTime) return ansiFromWide(TimeToStr(date));
    return ansiFromWide(DateTimeToStr(date));
  }
  return value.AsAnsiString();
}

// Wide counterpart of valueAsAnsiText. It refuses a dtGuid field, which the ansi route accepts.
String TData::valueAsWideText(const Byte* Value, Word DataType, Integer Length, bool Fixed, bool& IsString) {
  IsString = DataType == dtAStr || DataType == dtExtAStr || DataType == dtWStr || DataType == dtExtWStr;
  if (DataType == dtGuid) throw EConvertError(u"Cannot convert type");
  Variant value;
  GetDataAsVariant(Value, DataType, 0, Length, Fixed, value, false);
  if (isDateKind(DataType)) {
    const double date = ReadSlotValue<double>(Value);
    if (DataType == dtDate) return DateToStr(date);
    if (DataType == dtTime) return TimeToStr(date);
    return DateTimeToStr(date);
  }
  return value.AsString();
}

// Value1 is the key and Value2 the stored value, and the result tells how the key stands to the
// value. The key's type picks the case. The numeric, date and timestamp cases read both slots in a
// layout fixed by that type, so the caller must bring a key in the field's own representation;
// text and blob keys instead turn the field value into text. Length2 and Fixed2 describe the
// stored value. Neither side is checked for null here.
Integer TData::CompareBufValues(const Byte* Value1, Word DataType1, const Byte* Value2, Word DataType2,
                                Integer Length2, bool Fixed2, const TCompareOptions& Options) {
  const bool partial = Options.Contains(coPartialKey) || Options.Contains(coPartialCompare);
  switch (DataType1) {
    case dtAStr:
    case dtExtAStr:
    case dtGuid: {
      Variant key;
      // The key is read as not fixed. If blanks have to go, that is done below by the field's
      // Fixed flag, the one that also governs the value.
      GetDataAsVariant(Value1, DataType1, 0, 0, false, key, false);
      const AnsiString keyText = key.AsAnsiString();
      // Two plain ansi texts with nothing to trim skip the detour: without partial options
      // MatchAnsiKey would end in this same CompareAnsiStr call.
      if ((DataType2 == dtAStr || DataType2 == dtExtAStr) && !partial && !trimApplies(Fixed2)) {
        Variant value;
        GetDataAsVariant(Value2, DataType2, 0, Length2, Fixed2, value, false);
        return CompareAnsiStr(keyText, value.AsAnsiString(), Options);
      }
      bool isString = false;
      const AnsiString valueText = valueAsAnsiText(Value2, DataType2, Length2, Fixed2, isString);
      // Letter case carries no meaning in the text of a guid or number, so "{ab...}" finds
      // "{AB...}". In CompareAnsiStr coOrdinalCompare still takes precedence.
      if (DataType2 == dtBCD || DataType2 == dtFMTBCD || DataType2 == dtGuid)
        return MatchAnsiKey(keyText, valueText, Options + TCompareOptions{coCaseInsensitive});
      AnsiString trimmedKey = keyText;
      // GetDataAsVariant has already trimmed the stored value, so the key must lose its trailing
      // blanks too: "AB  " would otherwise miss a value that now reads "AB".
      if (isString && trimApplies(Fixed2))
        while (!trimmedKey.empty() && trimmedKey.back() == ' ') trimmedKey.pop_back();
      return MatchAnsiKey(trimmedKey, valueText, Options);
    }
    case dtWStr:
    case dtExtWStr: {
      Variant key;
      GetDataAsVariant(Value1, DataType1, 0, 0, false, key, false);
      String keyText = key.AsString();
      bool isString = false;
      const String valueText = valueAsWideText(Value2, DataType2, Length2, Fixed2, isString);
      if (isString && trimApplies(Fixed2))
        while (!keyText.empty() && keyText.back() == u' ') keyText.pop_back();
      return MatchWideKey(keyText, valueText, Options);
    }
    case dtInt8:
      return OrderOf(ReadSlotValue<std::int8_t>(Value1), ReadSlotValue<std::int8_t>(Value2));
    case dtInt16:
      return OrderOf(ReadSlotValue<std::int16_t>(Value1), ReadSlotValue<std::int16_t>(Value2));
    case dtInt32:
      return OrderOf(ReadSlotValue<std::int32_t>(Value1), ReadSlotValue<std::int32_t>(Value2));
    case dtInt64:
      return OrderOf(ReadSlotValue<std::int64_t>(Value1), ReadSlotValue<std::int64_t>(Value2));
    case dtUInt8:
      return OrderOf(ReadSlotValue<std::uint8_t>(Value1), ReadSlotValue<std::uint8_t>(Value2));
    case dtUInt16:
      return OrderOf(ReadSlotValue<std::uint16_t>(Value1), ReadSlotValue<std::uint16_t>(Value2));
    case dtUInt32:
      return OrderOf(ReadSlotValue<std::uint32_t>(Value1), ReadSlotValue<std::uint32_t>(Value2));
    case dtUInt64:
      return OrderOf(ReadSlotValue<std::uint64_t>(Value1), ReadSlotValue<std::uint64_t>(Value2));
    case dtSingle:
      return OrderOfFloats(ReadSlotValue<float>(Value1), ReadSlotValue<float>(Value2));
    case dtFloat:
    case dtCurrency:
      // Date fields hold doubles as well, but a float key against one must follow the date order
      // rather than the float order.
      if (isDateKind(DataType2)) return OrderOfDates(ReadSlotValue<double>(Value1), ReadSlotValue<double>(Value2));
      return OrderOfFloats(ReadSlotValue<double>(Value1), ReadSlotValue<double>(Value2));
    case dtExtended:
      return OrderOfFloats(ReadExtendedSlot(Value1), ReadExtendedSlot(Value2));
    case dtBCD:
      // Both slots hold raw Currency integers of the same scale, so integer order is numeric order
      // and no rounding comes in.
      return OrderOf(ReadSlotValue<Int64>(Value1), ReadSlotValue<Int64>(Value2));
    case dtFMTBCD:
      return db::BcdCompare(ReadSlotValue<db::TBcd>(Value1), ReadSlotValue<db::TBcd>(Value2));
    case dtDate:
    case dtTime:
    case dtDateTime:
      return OrderOfDates(ReadSlotValue<double>(Value1), ReadSlotValue<double>(Value2));
    case dtSQLTimeStamp: {
      const int result =
          CompareSQLTimeStamps(ReadSlotValue<db::TSQLTimeStamp>(Value1), ReadSlotValue<db::TSQLTimeStamp>(Value2));
      return OrderOf(result, 0);
    }
    case dtSQLTimeStampOffset: {
      const int result = CompareSQLTimeStampOffsets(ReadSlotValue<db::TSQLTimeStampOffset>(Value1),
                                                    ReadSlotValue<db::TSQLTimeStampOffset>(Value2));
      return OrderOf(result, 0);
    }
    case dtBool:
      // Any nonzero byte counts as true, so 1 and 255 compare as equal.
      return OrderOf(Value1[0] != 0, Value2[0] != 0);
    case dtBytes:
      // The slot carries no length, so the key must have at least Length2 bytes. With equal
      // lengths the partial modes can match at offset 0 alone.
      return CompareBinary(Value1, Length2, Options, Length2, Value2);
    case dtVarBytes:
    case dtExtVarBytes: {
      // Both forms start with a Word count followed by the bytes; dtVarBytes has them in the slot,
      // dtExtVarBytes has their address there. A null address counts as zero bytes.
      const Byte* key = DataType1 == dtVarBytes ? Value1 : static_cast<const Byte*>(ReadAddressSlot(Value1, 0));
      const Integer keyLength = key != nullptr ? ReadSlotValue<Word>(key) : 0;
      const Byte* keyBytes = key != nullptr ? key + 2 : nullptr;
      if (DataType2 == dtBytes) return CompareBinary(keyBytes, keyLength, Options, Length2, Value2);
      const Byte* value = DataType2 == dtVarBytes ? Value2 : static_cast<const Byte*>(ReadAddressSlot(Value2, 0));
      const Integer valueLength = value != nullptr ? ReadSlotValue<Word>(value) : 0;
      return CompareBinary(keyBytes, keyLength, Options, valueLength, value != nullptr ? value + 2 : nullptr);
    }
    case dtVariant: {
      auto* first = static_cast<TVariantObject*>(ReadObjectSlot(Value1, 0));
      auto* second = static_cast<TVariantObject*>(ReadObjectSlot(Value2, 0));
      const Variant a = first != nullptr ? first->Value() : Variant();
      const Variant b = second != nullptr ? second->Value() : Variant();
      // VarCompareValue is asked only for like types or two numbers. A result that is neither
      // less, greater nor equal comes out as 1.
      if (a.VarType() == b.VarType() || (VarIsNumeric(a) && VarIsNumeric(b))) {
        switch (VarCompareValue(a, b)) {
          case vrLessThan:
            return -1;
          case vrGreaterThan:
            return 1;
          case vrEqual:
            return 0;
          default:
            return 1;
        }
      }
      // Different kinds without a string among them are ordered by type number, which keeps each
      // kind together when sorting: a date (7) comes before a Boolean (11).
      if (!VarIsStr(a) && !VarIsStr(b)) return OrderOf(a.VarType(), b.VarType());
      return MatchAnsiKey(a.AsAnsiString(), b.AsAnsiString(), Options);
    }
    case dtBlob:
    case dtMemo:
    case dtWideMemo: {
      auto* blob = static_cast<TBlob*>(ReadObjectSlot(Value1, 0));
      const AnsiString keyText = blob != nullptr ? blob->AsAnsiString() : AnsiString();
      bool isString = false;
      const AnsiString valueText = valueAsAnsiText(Value2, DataType2, Length2, false, isString);
      return MatchAnsiKey(keyText, valueText, Options);
    }
    default:
      VELMORA_ASSERT(false, u"MemData: no comparison for data type " + IntToStr(DataType1));
      return 0;
  }
}

// Compares a key with a field of a record. The blank flag is not looked at, so the caller has to
// deal with null first, as CompareFields does.
Integer TData::CompareFieldValue(const Byte* ValuePtr, Word ValueType, const TFieldDesc& FieldDesc, Byte* RecBuf,
                                 const TCompareOptions& Options) {
  Word dataType = 0;
  bool isBlank = false;
  bool native = true;
  Byte* buffer = GetFieldBuf(RecBuf, FieldDesc, dataType, isBlank, native);
  if (native) return CompareBufValues(ValuePtr, ValueType, buffer, dataType, FieldDesc.Length(), FieldDesc.Fixed(), Options);
  // A buffer that is not native is a temporary copy from std::malloc's heap; the holder frees it
  // after the comparison, also when that throws.
  std::unique_ptr<Byte, decltype(&std::free)> owner(buffer, &std::free);
  return CompareBufValues(ValuePtr, ValueType, buffer, dataType, FieldDesc.Length(), FieldDesc.Fixed(), Options);
}

// Orders two records by one field. Nulls are settled first, so CompareFieldValue sees real values;
// the value of the first record then serves as the key against the second.
Integer TData::CompareFields(Byte* RecBuf1, Byte* RecBuf2, const TFieldDesc& FieldDesc,
                             const TCompareOptions& Options) {
  const bool child = FieldDesc.HasParent();
  const bool null1 = child ? GetChildFieldIsNull(FieldDesc, RecBuf1) : GetNull(FieldDesc, RecBuf1);
  const bool null2 = child ? GetChildFieldIsNull(FieldDesc, RecBuf2) : GetNull(FieldDesc, RecBuf2);
  // Nulls come before values unless coInvertNullOrder is set: a null in the first record gives -1,
  // or 1 with the option, and a null in the second gives the opposite.
  const Integer nullFirst = Options.Contains(coInvertNullOrder) ? 1 : -1;
  if (null1 && null2) return 0;
  if (null1) return nullFirst;
  if (null2) return -nullFirst;
  Word dataType = 0;
  bool isBlank = false;
  bool native = true;
  Byte* value = GetFieldBuf(RecBuf1, FieldDesc, dataType, isBlank, native);
  std::unique_ptr<Byte, decltype(&std::free)> owner(native ? nullptr : value, &std::free);
  return CompareFieldValue(value, dataType, FieldDesc, RecBuf2, Options);
}

}  // namespace velmora::dac
