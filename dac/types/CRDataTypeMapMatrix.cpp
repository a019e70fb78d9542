// The on-demand converter pairs a base manager registers, derived from the type
// groups.

#include <algorithm>
#include <initializer_list>

#include "dac/types/CRDataConverters.h"
#include "dac/types/CRDataTypeMap.h"

namespace velmora::dac {

namespace {

using TypeList = std::vector<Word>;

// These lists are built during static initialization, so a manager must not be constructed before
// that has run, or the groups would be empty. A type added to a group gains conversions in both
// directions, and also needs a routine name and a place in sourceOrder.
const TypeList NumericTypes = {dtBool,   dtInt8,   dtUInt8, dtInt16,    dtUInt16,   dtInt32, dtUInt32, dtInt64,
                               dtUInt64, dtSingle, dtFloat, dtCurrency, dtExtended, dtBCD,   dtFMTBCD};
const TypeList DateTimeTypes = {dtDate, dtTime, dtDateTime, dtSQLTimeStamp, dtSQLTimeStampOffset};
const TypeList TextTypes = {dtAStr, dtExtAStr, dtWStr, dtExtWStr};
const TypeList BytesTypes = {dtBytes, dtVarBytes, dtExtVarBytes};

// Keeps duplicates, so the joined lists must not overlap: a repeated destination would make the
// dictionary throw during registration.
TypeList Join(std::initializer_list<TypeList> lists) {
  TypeList all;
  for (const TypeList& list : lists) all.insert(all.end(), list.begin(), list.end());
  return all;
}

// Works on its own copy, so the shared group lists stay unchanged; a type that is not in the list
// changes nothing.
TypeList Without(TypeList list, Word type) {
  list.erase(std::remove(list.begin(), list.end(), type), list.end());
  return list;
}

bool In(const TypeList& list, Word type) { return std::find(list.begin(), list.end(), type) != list.end(); }

// Routine names spell a currency value as Float: it travels in the float form.
std::u16string_view RoutineTypeName(Word type) {
  switch (type) {
    case dtAStr:
      return u"AStr";
    case dtExtAStr:
      return u"ExtAStr";
    case dtWStr:
      return u"WStr";
    case dtExtWStr:
      return u"ExtWStr";
    case dtInt8:
      return u"Int8";
    case dtInt16:
      return u"Int16";
    case dtInt32:
      return u"Int32";
    case dtInt64:
      return u"Int64";
    case dtUInt8:
      return u"UInt8";
    case dtUInt16:
      return u"UInt16";
    case dtUInt32:
      return u"UInt32";
    case dtUInt64:
      return u"UInt64";
    case dtSingle:
      return u"Single";
    case dtFloat:
      return u"Float";
    case dtExtended:
      return u"Extended";
    case dtCurrency:
      return u"Float";
    case dtBCD:
      return u"BCD";
    case dtFMTBCD:
      return u"FMTBCD";
    case dtDate:
      return u"Date";
    case dtTime:
      return u"Time";
    case dtDateTime:
      return u"DateTime";
    case dtSQLTimeStamp:
      return u"SQLTimeStamp";
    case dtSQLTimeStampOffset:
      return u"SQLTimeStampOffset";
    case dtBool:
      return u"Bool";
    case dtBytes:
      return u"Bytes";
    case dtVarBytes:
      return u"VarBytes";
    case dtExtVarBytes:
      return u"ExtVarBytes";
    case dtBlob:
      return u"Blob";
    case dtMemo:
      return u"Memo";
    case dtWideMemo:
      return u"WideMemo";
    case dtVariant:
      return u"Variant";
    case dtGuid:
      return u"Guid";
    // A type without a case yields an empty part, so a pair with dtInt32 would ask for a routine
    // named "ToInt32".
    default:
      return u"";
  }
}

String RoutineName(Word from, Word to) { return String(RoutineTypeName(from)) + u"To" + String(RoutineTypeName(to)); }

// The get routine converts source to destination, and the put routine converts back.
struct RoutinePair {
  String get;
  String put;
};

// Builds the names of both routines for a pair. The general rule is the last line: dtAStr to
// dtInt32 gives AStrToInt32 and Int32ToAStr. The cases before it cover pairs where that rule would
// not give the wanted name, so they must be tested first.
RoutinePair RoutineNames(Word source, Word dest) {
  const auto memoPair = [](Word s, Word d) {
    return (s == dtMemo && d == dtWideMemo) || (s == dtWideMemo && d == dtMemo) ||
           (s == dtBlob && (d == dtMemo || d == dtWideMemo));
  };
  // Since currency is spelled as Float, the general rule would ask for FloatToFloat here.
  if ((source == dtFloat && dest == dtCurrency) || (source == dtCurrency && dest == dtFloat))
    return {u"CopyInt64", u"CopyInt64"};
  // Only the get name differs from the general rule, which would give FloatToBCD.
  if (source == dtCurrency && dest == dtBCD) return {u"CurrencyToBCD", u"BCDToFloat"};
  if (memoPair(source, dest)) return {u"CopyPtr", u"CopyPtr"};
  if ((source == dtMemo || source == dtWideMemo) && dest == dtBytes) return {u"BlobToBytes", u"BytesToBlob"};
  // A blob going to text borrows the memo routines: dtBlob to dtWStr uses MemoToWStr and
  // WStrToMemo. Blob to bytes needs no case, as the general rule already gives BlobToBytes.
  if (source == dtBlob && In(TextTypes, dest)) return {RoutineName(dtMemo, dest), RoutineName(dest, dtMemo)};
  return {RoutineName(source, dest), RoutineName(dest, source)};
}

struct SizeRoutines {
  TCalcSizeFunc length = nullptr;
  TCalcSizeFunc scale = nullptr;
};

// Picks the length and scale functions for a pair; the first matching case wins. Pairs that match
// none, such as dtInt32 to dtAStr or dtVariant to dtBCD, get two null pointers.
SizeRoutines SizeRoutinesFor(Word source, Word dest) {
  const bool sourceDecimal = source == dtBCD || source == dtFMTBCD;
  const bool destDecimal = dest == dtBCD || dest == dtFMTBCD;
  const bool sourceText = In(TextTypes, source), destText = In(TextTypes, dest);
  const bool sourceBytes = In(BytesTypes, source), destBytes = In(BytesTypes, dest);
  const bool sourceWide = source == dtWStr || source == dtExtWStr;
  const bool destWide = dest == dtWStr || dest == dtExtWStr;
  // Must come before the next test, because the decimal types are also in NumericTypes and would
  // get Size0 instead of keeping their size.
  if (destDecimal && sourceDecimal) return {&TSizeConverters::CopySize, &TSizeConverters::CopySize};
  if (destDecimal && (In(NumericTypes, source) || sourceText || sourceBytes))
    return {&TSizeConverters::Size0, &TSizeConverters::Size0};
  if ((sourceText || sourceBytes) && dest == dtGuid) return {&TSizeConverters::GuidSize, nullptr};
  if (source == dtGuid && (destText || destBytes)) return {&TSizeConverters::GuidSize, nullptr};
  if (sourceText && destText) return {&TSizeConverters::CopySize, nullptr};
  // Wide text and bytes count length in different units, so going to bytes uses SizeX2 and coming
  // back uses SizeDiv2; narrow text copies the length.
  if (sourceText && destBytes) return {sourceWide ? &TSizeConverters::SizeX2 : &TSizeConverters::CopySize, nullptr};
  if (sourceBytes && destText) return {destWide ? &TSizeConverters::SizeDiv2 : &TSizeConverters::CopySize, nullptr};
  if (sourceBytes && destBytes) return {&TSizeConverters::CopySize, nullptr};
  return {};
}

// Lists the destinations registered for a source. Order matters, because the special types are
// tested before the group that contains them. A source that matches no case gets an empty list and
// so no converters.
TypeList DestinationsOf(Word source) {
  const TypeList numericTextBytesVariant = Join({NumericTypes, TextTypes, BytesTypes, {dtVariant}});
  // The two decimal types keep themselves as a destination, so dtBCD to dtBCD is registered, while
  // the next line removes the source from the list for the other numeric types.
  if (source == dtBCD || source == dtFMTBCD) return numericTextBytesVariant;
  if (In(NumericTypes, source)) return Without(numericTextBytesVariant, source);
  // Date and time do not convert to each other, only to the three combined types among the date
  // and time group. Tested after the general case below, they would gain that pair.
  if (source == dtDate || source == dtTime)
    return Join({{dtDateTime, dtSQLTimeStamp, dtSQLTimeStampOffset}, TextTypes, BytesTypes, {dtVariant}});
  if (In(DateTimeTypes, source)) return Join({Without(DateTimeTypes, source), TextTypes, BytesTypes, {dtVariant}});
  if (In(TextTypes, source)) return Join({NumericTypes, DateTimeTypes, TextTypes, BytesTypes, {dtVariant, dtGuid}});
  // Of the bytes types, a memo reaches only dtBytes, which matches the special case in
  // RoutineNames.
  if (source == dtMemo) return Join({TextTypes, {dtWideMemo, dtBytes}});
  if (source == dtWideMemo) return Join({TextTypes, {dtMemo, dtBytes}});
  if (source == dtBlob)
    return Join({NumericTypes, DateTimeTypes, TextTypes, {dtMemo, dtWideMemo}, BytesTypes, {dtVariant}});
  if (In(BytesTypes, source))
    return Join({NumericTypes, DateTimeTypes, TextTypes, BytesTypes, {dtVariant, dtBlob, dtGuid}});
  if (source == dtVariant) return Join({NumericTypes, DateTimeTypes, TextTypes, BytesTypes});
  if (source == dtGuid) return Join({TextTypes, BytesTypes});
  return {};
}

}  // namespace

// Runs from the constructor and expects none of these pairs to be present: a second run on a
// filled table throws at the first pair.
void TConverterManager::RegisterConversionMatrix() {
  static const Word sourceOrder[] = {dtBool,     dtInt8,     dtUInt8,    dtInt16,        dtUInt16,
                                     dtInt32,    dtUInt32,   dtInt64,    dtUInt64,       dtSingle,
                                     dtFloat,    dtCurrency, dtExtended, dtBCD,          dtFMTBCD,
                                     dtDate,     dtTime,     dtDateTime, dtSQLTimeStamp, dtSQLTimeStampOffset,
                                     dtAStr,     dtWStr,     dtExtAStr,  dtExtWStr,      dtMemo,
                                     dtWideMemo, dtBlob,     dtBytes,    dtVarBytes,     dtExtVarBytes,
                                     dtVariant,  dtGuid};
  // The 32 sources yield 672 pairs, below the grow threshold of 1024 that the manager's requested
  // capacity gives, so the table is not rehashed while it fills.
  for (Word source : sourceOrder) {
    for (Word dest : DestinationsOf(source)) {
      const RoutinePair names = RoutineNames(source, dest);
      const SizeRoutines sizes = SizeRoutinesFor(source, dest);
      // The opposite direction is an entry of its own when its source lists it: dtInt32 to dtAStr
      // is stored apart from dtAStr to dtInt32, with the two routines swapped.
      AddOnDemandConverter(source, dest, ConverterByName(names.get), ConverterByName(names.put), sizes.length,
                           sizes.scale);
    }
  }
}

}  // namespace velmora::dac
