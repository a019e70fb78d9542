// Searching a memory dataset: key values are prepared once in the store's own format, then
// a binary search runs over the store's sort order where its leading columns decide, and a
// scan does the rest.

#include <algorithm>
#include <cmath>
#include <limits>

#include "dac/core/MemDS.h"
#include "platform/db/FMTBcd.h"
#include "platform/db/SqlTimSt.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {

using db::WriteValue;
using rtl::Variant;

namespace {

// An unassigned variant counts as a null key too.
bool isNullKey(const Variant& value) { return rtl::VarIsNull(value) || rtl::VarIsEmpty(value); }

// A child of an object column has its null state asked through its own call, not through GetNull.
bool fieldIsNull(TData& data, const TFieldDesc& field, Byte* recBuf) {
  return field.HasParent() ? data.GetChildFieldIsNull(field, recBuf) : data.GetNull(field, recBuf);
}

template <class T>
void putBlock(std::vector<Byte>& block, const T& value) {
  block.assign(sizeof(T), 0);
  WriteValue<T>(block, 0, value);
}

[[noreturn]] void outOfRange(const Variant& value) {
  throw rtl::EConvertError(u"Value " + value.AsString() + u" is out of range");
}

// A key for an integer column must be a value the column can hold: a wider or fractional
// key cut down to the column's width would match an unrelated record.
rtl::Int64 integerKey(const Variant& value, rtl::Int64 min, rtl::Int64 max) {
  rtl::Int64 number = 0;
  if (rtl::VarIsFloat(value)) {
    const double real = value.AsDouble();
    // 3.5 fails the first test because it differs from its truncated value 3, and so does NaN,
    // which differs from everything. A whole 300 for a column limited to 255 fails the second.
    if (real != std::trunc(real) || !(real >= static_cast<double>(min) && real <= static_cast<double>(max)))
      outOfRange(value);
    number = static_cast<rtl::Int64>(real);
  } else {
    number = value.AsInt64();
  }
  if (number < min || number > max) outOfRange(value);
  return number;
}

// A value already held as UInt64 is taken as it is, since the upper half of its range does not fit
// Int64. All others pass the signed check from 0 up, so -1 is refused.
rtl::UInt64 unsignedKey(const Variant& value) {
  if (value.VarType() == rtl::varUInt64) return value.AsUInt64();
  return static_cast<rtl::UInt64>(integerKey(value, 0, std::numeric_limits<rtl::Int64>::max()));
}

// The closing zero matters beyond ending the text: an empty text still gives a block of one byte,
// while a block without bytes stands for a null key.
void putText(std::vector<Byte>& block, const AnsiString& text) {
  block.assign(text.begin(), text.end());
  block.push_back(0);
}

void putWideText(std::vector<Byte>& block, const String& text) {
  // Room for the text and a closing zero character, so "ab" takes three Chars and an empty text
  // one.
  block.assign((text.size() + 1) * sizeof(Char), 0);
  for (std::size_t i = 0; i < text.size(); ++i) WriteValue<Char>(block, i * sizeof(Char), text[i]);
}

TBytes keyBytes(const Variant& value) {
  // A string key gives the bytes of its ANSI form; any other key must be an array of bytes, read
  // from its own low bound to its high bound.
  if (rtl::VarIsStr(value)) {
    const AnsiString text = value.AsAnsiString();
    return TBytes(text.begin(), text.end());
  }
  VELMORA_ASSERT(rtl::VarIsArray(value) && (value.VarType() & rtl::varTypeMask) == rtl::varByte,
                 u"MemDS: a byte key must be a byte array");
  TBytes bytes;
  for (Integer i = rtl::VarArrayLowBound(value, 1); i <= rtl::VarArrayHighBound(value, 1); ++i)
    bytes.push_back(static_cast<Byte>(rtl::VarArrayGet(value, {i}).AsInteger()));
  return bytes;
}

// A text key for a field of another type, read as that type under the current locale.
Variant parseKey(const String& text, Word dataType) {
  switch (dataType) {
    case dtInt64:
    case dtUInt32:
    case dtUInt64: return Variant(static_cast<long long>(rtl::StrToInt64(text)));
    case dtSingle: return Variant(static_cast<float>(rtl::StrToFloat(text)));
    case dtFloat:
    case dtCurrency:
    case dtBCD:
    case dtFMTBCD: return Variant(static_cast<double>(rtl::StrToFloat(text)));
    case dtDate: return Variant::FromDate(rtl::StrToDate(text));
    case dtTime: return Variant::FromDate(rtl::StrToTime(text));
    case dtDateTime: return Variant::FromDate(rtl::StrToDateTime(text));
    case dtSQLTimeStamp: return db::VarSQLTimeStampCreate(db::StrToSQLTimeStamp(text));
    // The smaller integer types come here and are parsed as a plain Integer. Their limits are
    // applied afterwards in PrepareKeyValue, so "300" for dtInt8 parses and is then refused by
    // integerKey.
    default: return Variant(rtl::StrToInt(text));
  }
}

// One key field with its value, as given and as prepared.
struct LocateKey {
  TFieldDesc* field = nullptr;
  Variant value;
  std::vector<Byte> block;  // empty: a null key
  // The form in which the block is written, which may differ from the field's type: a date key is
  // written as dtFloat, and a text kept as text for an integer field as dtWStr.
  Word type = dtUnknown;
};

// Key i of the given values: a single value (or a whole array for one field, such as a byte
// array) belongs to the first key; missing elements are null.
std::vector<LocateKey> splitKeys(const std::vector<TFieldDesc*>& fields, const Variant& values) {
  std::vector<LocateKey> keys(fields.size());
  const bool array = rtl::VarIsArray(values);
  const Integer low = array ? rtl::VarArrayLowBound(values, 1) : 0;
  const Integer high = array ? rtl::VarArrayHighBound(values, 1) : 0;
  // An array of several elements for a single field is one value. An array of one element is not,
  // and its element is taken as the key.
  const bool whole = !array || (fields.size() == 1 && high - low > 0);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    keys[i].field = fields[i];
    // The array's own low bound is the base, so with bounds 1 to 2 the first key reads element 1.
    // With three fields the third key is then past the high bound and becomes null.
    const Integer at = low + static_cast<Integer>(i);
    if (whole)
      keys[i].value = i == 0 ? values : rtl::Null();
    else
      keys[i].value = at <= high ? rtl::VarArrayGet(values, {at}) : rtl::Null();
  }
  return keys;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Key values

void TMemDataSet::PrepareKeyValue(const Variant& KeyValue, std::vector<Byte>& ValuePtr, bool ConvertStrings,
                                  Word DataType, Word& ValueType) {
  // Clearing first makes an early return for a null key leave an empty block, which the search
  // reads as null.
  ValuePtr.clear();
  ValueType = DataType;
  if (isNullKey(KeyValue)) return;
  if (rtl::VarIsStr(KeyValue)) {
    // Text that is not to be converted stays text: the listed types go on to their own cases
    // below, and for every other type, an integer column for example, the key is written as wide
    // text.
    if (!ConvertStrings) {
      switch (DataType) {
        case dtAStr:
        case dtExtAStr:
        case dtBool:
        case dtBytes:
        case dtVarBytes:
        case dtExtVarBytes:
        case dtBlob:
        case dtMemo:
        case dtGuid: break;
        default: ValueType = dtWStr;
      }
    } else if (DataType >= dtInt8 && DataType <= dtSQLTimeStamp && DataType != dtExtended) {
      // parseKey never returns a string, so this second call goes straight to the cases below and
      // the recursion ends there.
      PrepareKeyValue(parseKey(KeyValue.AsString(), DataType), ValuePtr, ConvertStrings, DataType, ValueType);
      return;
    }
  }
  // When the store wants empty strings as nulls, an empty text leaves the block empty, and the key
  // then matches null values instead of empty ones.
  const bool emptyIsNull = FData != nullptr && FData->RequireEmptyStrToNull();
  switch (ValueType) {
    case dtAStr:
    case dtExtAStr: {
      const AnsiString text = KeyValue.AsAnsiString();
      if (!(text.empty() && emptyIsNull)) putText(ValuePtr, text);
      ValueType = dtAStr;
      break;
    }
    case dtWStr:
    case dtExtWStr: {
      const String text = KeyValue.AsString();
      if (!(text.empty() && emptyIsNull)) putWideText(ValuePtr, text);
      ValueType = dtWStr;
      break;
    }
    // The 8-bit and 16-bit integers are written as 32-bit values, but the limits are those of the
    // column's own width. ValueType keeps the column's type.
    case dtInt8: putBlock<std::int32_t>(ValuePtr, static_cast<std::int32_t>(integerKey(KeyValue, -128, 127))); break;
    case dtInt16:
      putBlock<std::int32_t>(ValuePtr, static_cast<std::int32_t>(integerKey(KeyValue, -32768, 32767)));
      break;
    case dtInt32:
      putBlock<std::int32_t>(ValuePtr,
                             static_cast<std::int32_t>(integerKey(KeyValue, std::numeric_limits<std::int32_t>::min(),
                                                                  std::numeric_limits<std::int32_t>::max())));
      break;
    case dtUInt8: putBlock<std::int32_t>(ValuePtr, static_cast<std::int32_t>(integerKey(KeyValue, 0, 255))); break;
    case dtUInt16: putBlock<std::int32_t>(ValuePtr, static_cast<std::int32_t>(integerKey(KeyValue, 0, 65535))); break;
    case dtInt64:
      putBlock<std::int64_t>(ValuePtr, integerKey(KeyValue, std::numeric_limits<rtl::Int64>::min(),
                                                  std::numeric_limits<rtl::Int64>::max()));
      break;
    case dtUInt32:
      putBlock<std::uint32_t>(ValuePtr, static_cast<std::uint32_t>(integerKey(KeyValue, 0, 0xFFFFFFFFLL)));
      break;
    case dtUInt64: putBlock<std::uint64_t>(ValuePtr, unsignedKey(KeyValue)); break;
    // The key is narrowed to the precision of the type: 0.1 as a double is not equal to 0.1 as a
    // float.
    case dtSingle: putBlock<float>(ValuePtr, static_cast<float>(KeyValue.AsDouble())); break;
    case dtFloat:
    case dtCurrency: putBlock<double>(ValuePtr, KeyValue.AsDouble()); break;
    case dtExtended:
      ValuePtr.assign(10, 0);
      WriteExtendedSlot(ValuePtr.data(), static_cast<rtl::Extended>(KeyValue.AsDouble()));
      break;
    // Written as the scaled 64-bit integer inside a Currency, not as a floating number.
    case dtBCD: putBlock<rtl::Int64>(ValuePtr, KeyValue.AsCurrency().raw); break;
    case dtFMTBCD: putBlock<db::TBcd>(ValuePtr, db::VarToBcd(KeyValue)); break;
    case dtDate:
    case dtTime:
    case dtDateTime:
      // All three kinds are written as a date-time double, so the block is marked dtFloat for the
      // comparison.
      putBlock<double>(ValuePtr, KeyValue.AsDateTime());
      ValueType = dtFloat;
      break;
    case dtSQLTimeStamp: putBlock<db::TSQLTimeStamp>(ValuePtr, db::VarToSQLTimeStamp(KeyValue)); break;
    case dtBool: ValuePtr.assign(1, KeyValue.AsBoolean() ? 1 : 0); break;
    case dtBytes:
    case dtVarBytes:
    case dtExtVarBytes: {
      const TBytes bytes = keyBytes(KeyValue);
      // The length is written as a Word in front of the data, so a key of more than 65535 bytes
      // has no form here.
      if (bytes.size() > std::numeric_limits<Word>::max()) outOfRange(KeyValue);
      // Three bytes of data make a block of five: two for the count, then the data. An empty byte
      // key still has its count and so is not taken for null.
      ValuePtr.assign(sizeof(Word) + bytes.size(), 0);
      WriteValue<Word>(ValuePtr, 0, static_cast<Word>(bytes.size()));
      std::copy(bytes.begin(), bytes.end(), ValuePtr.begin() + sizeof(Word));
      ValueType = dtVarBytes;
      break;
    }
    case dtBlob:
    case dtMemo:
    case dtVariant:
    case dtGuid:
      // These types are searched by their text. An empty text keeps its closing zero here,
      // whatever the store says about empty strings.
      putText(ValuePtr, KeyValue.AsAnsiString());
      ValueType = dtAStr;
      break;
    case dtWideMemo:
      putWideText(ValuePtr, KeyValue.AsString());
      ValueType = dtWStr;
      break;
    // LocateRecord catches this while it prepares the keys and reports that no record was found.
    default: throw rtl::EConvertError(u"Cannot convert type");
  }
}

// Tells whether the block can be compared in the column's own order. With conversion asked for,
// "abc" on an integer column fails to parse, is written again as wide text and gives false, and
// LocateRecord then gives up the binary search.
bool TMemDataSet::prepareKey(const Variant& KeyValue, std::vector<Byte>& ValuePtr, bool ConvertStrings, Word DataType,
                             Word& ValueType) {
  if (ConvertStrings && rtl::VarIsStr(KeyValue)) {
    try {
      PrepareKeyValue(KeyValue, ValuePtr, true, DataType, ValueType);
      return true;
    } catch (const rtl::Exception&) {
      // Not a value of the field's type: compared as text it matches no record, not even a
      // null one.
    }
  }
  // Starts from a cleared block, so nothing of a failed conversion remains.
  PrepareKeyValue(KeyValue, ValuePtr, false, DataType, ValueType);
  // With conversion on, a string gets here only after its conversion failed. A value of another
  // kind counts as typed, and with conversion off the answer is true for all.
  return !ConvertStrings || !rtl::VarIsStr(KeyValue);
}

// ---------------------------------------------------------------------------------------
// The search

std::vector<TFieldDesc*> TMemDataSet::keyDescs(const String& KeyFields) const {
  std::vector<TFieldDesc*> result;
  std::size_t start = 0;
  // Start passes the length after the last piece, which ends the loop. Blank pieces are dropped,
  // so "A; ;B;" gives the descriptors of A and B.
  while (start <= KeyFields.size()) {
    std::size_t end = KeyFields.find(u';', start);
    if (end == String::npos) end = KeyFields.size();
    String name = rtl::Trim(KeyFields.substr(start, end - start));
    if (!name.empty()) result.push_back(FData->FieldByName(name));
    start = end + 1;
  }
  return result;
}

std::vector<TFieldDesc*> TMemDataSet::keyDescs(const std::vector<db::TField*>& KeyFields) const {
  std::vector<TFieldDesc*> result;
  for (db::TField* field : KeyFields) {
    if (field == nullptr) continue;
    TFieldDesc* desc = GetFieldDesc(field);
    if (desc == nullptr) throw rtl::Exception(rtl::StringReplace(u"Field %s not found", u"%s", field->FieldName(), {}));
    result.push_back(desc);
  }
  return result;
}

bool TMemDataSet::LocateRecord(const String& KeyFields, const Variant& KeyValues, bool SavePos,
                               TLocateExOptions Options) {
  // Comes before keyDescs, which looks the names up in the store and so needs an open dataset.
  CheckActive();
  return LocateRecord(keyDescs(KeyFields), KeyValues, SavePos, Options);
}

bool TMemDataSet::LocateRecord(const std::vector<db::TField*>& KeyFields, const Variant& KeyValues, bool SavePos,
                               TLocateExOptions Options) {
  CheckActive();
  return LocateRecord(keyDescs(KeyFields), KeyValues, SavePos, Options);
}

bool TMemDataSet::LocateRecord(const std::vector<TFieldDesc*>& KeyFields, const Variant& KeyValues, bool SavePos,
                               TLocateExOptions Options) {
  // Without key fields nothing is searched, and neither a pending edit nor the cursor is touched.
  if (KeyFields.empty()) return false;
  // A pending edit is settled first. Then the store's cursor is brought to the dataset's current
  // record, where lxNext and lxUp start and which the bookmark below remembers.
  CheckBrowseMode();
  CursorPosChanged();
  UpdateCursorPos();
  TCompareOptions compareOptions;
  if (Options.Contains(lxCaseInsensitive)) compareOptions.Include(coCaseInsensitive);
  if (Options.Contains(lxPartialKey)) compareOptions.Include(coPartialKey);
  if (Options.Contains(lxPartialCompare)) compareOptions.Include(coPartialCompare);
  const bool next = Options.Contains(lxNext);
  const bool up = Options.Contains(lxUp);
  const bool nearest = Options.Contains(lxNearest);
  // Records are read into a buffer of the search's own, so those of the window stay as they are.
  // Lookup reads the match from it afterwards.
  FLocateBuf.assign(static_cast<std::size_t>(FRecBufSize), 0);
  Byte* work = FLocateBuf.data();
  TRecBookmark saved;
  FData->GetBookmark(saved);
  auto* mem = dynamic_cast<TMemData*>(FData.get());

  std::vector<LocateKey> keys = splitKeys(KeyFields, KeyValues);
  const bool needCalc = std::any_of(KeyFields.begin(), KeyFields.end(),
                                    [](TFieldDesc* f) { return f->FieldDescKind() == fdkCalculated; });
  // The keys that are the leading columns of the sort order, in that order, come first.
  std::vector<TSortColumn*> prefix;
  if (mem != nullptr && !Options.Contains(lxPartialKey) && !Options.Contains(lxPartialCompare) && !nearest) {
    // With the sort order A, B, C and keys given as B, A, both keys are moved to the front as A, B
    // and the prefix has two columns. If the order begins with a column that is no key, the prefix
    // stays empty and the scan does all the work.
    for (Integer i = 0; i < mem->IndexFieldCount() && prefix.size() < keys.size(); ++i) {
      TSortColumn* column = mem->GetIndexField(i);
      // A column sorted under another case rule than the search uses is not ordered by the
      // comparison made here, so neither it nor the columns after it can guide a binary search.
      if (Options.Contains(lxCaseInsensitive) != (column->SortType == stCaseInsensitive)) break;
      auto at = std::find_if(keys.begin() + static_cast<std::ptrdiff_t>(prefix.size()), keys.end(),
                             [&](const LocateKey& key) { return key.field == column->FieldDesc; });
      if (at == keys.end()) break;
      // Moves the found key to the next prefix position and leaves the others in their order. Each
      // key carries its field and value, so the pairs stay together.
      std::rotate(keys.begin() + static_cast<std::ptrdiff_t>(prefix.size()), at, at + 1);
      prefix.push_back(column);
    }
  }
  bool typedPrefix = true;
  try {
    // Runs after the reordering, since conversion from text is asked for the prefix keys only, and
    // these are now the first ones.
    for (std::size_t i = 0; i < keys.size(); ++i)
      typedPrefix &=
          prepareKey(keys[i].value, keys[i].block, i < prefix.size(), keys[i].field->MappedDataType(), keys[i].type);
  } catch (const rtl::Exception&) {
    return false;  // a key the field's type has no form for matches no record
  }
  // A key kept as text does not follow the column's order.
  if (!typedPrefix) prefix.clear();

  // Positive when the key sorts after the record in the work buffer.
  auto comparePrefix = [&]() -> Integer {
    for (std::size_t i = 0; i < prefix.size(); ++i) {
      const LocateKey& key = keys[i];
      const TSortColumn& column = *prefix[i];
      const bool keyNull = key.block.empty();
      const bool valueNull = fieldIsNull(*FData, *key.field, work);
      // Where nulls stand among the values depends on the column's options, and the search must
      // agree with the sort: normally a null key lies before a value, with inverted nulls after
      // it.
      const bool invertNulls = mem->GetSortOptions(column).Contains(coInvertNullOrder);
      Integer result = 0;
      if (keyNull && valueNull)
        result = 0;
      else if (valueNull)
        result = invertNulls ? -1 : 1;
      else if (keyNull)
        result = invertNulls ? 1 : -1;
      else
        result = FData->CompareFieldValue(
            key.block.data(), key.type, *key.field, work,
            column.SortType == stBinary ? compareOptions + TCompareOptions{coOrdinalCompare} : compareOptions);
      // Turns the null results as well. The key 5 against the record 7 gives -1 in ascending order
      // and 1 in descending order, where the 7 comes first.
      if (column.DescendingOrder) result = -result;
      if (result != 0) return result;
    }
    return 0;
  };
  // 0 for a match; negative when the first key that differs sorts before the record.
  auto matchKeys = [&]() -> Integer {
    for (const LocateKey& key : keys) {
      const bool keyNull = key.block.empty();
      const bool valueNull = fieldIsNull(*FData, *key.field, work);
      if (keyNull || valueNull) {
        // Positive whichever side is null, so a nearest search never stops on such a record.
        if (keyNull != valueNull) return 1;
        continue;
      }
      const Integer result = FData->CompareFieldValue(key.block.data(), key.type, *key.field, work, compareOptions);
      if (result != 0) return result < 0 ? -1 : 1;
    }
    return 0;
  };
  auto computeCalculated = [&]() {
    // The values are worked out for the record just read and only when a key field is calculated,
    // so this must run between reading a record and comparing it.
    if (needCalc) GetCalcFields(work);
  };

  bool found = false;
  try {
    // Record numbers count from 1.
    Integer low = 1;
    Integer high = FData->GetRecordCount();
    if (next) {
      // The binary search tests its end points, so the current record is stepped over here to keep
      // it from being found again. The scan needs no such step, because it moves before it looks.
      if (!prefix.empty()) {
        FData->GetNextRecord(work);
        if (FData->Eof()) {
          // Eof and Bof together mean that there is no record to return to.
          if (!FData->Bof()) FData->SetToBookmark(&saved);
          return false;
        }
      }
      low = FData->GetRecordNo();
    }
    if (up) {
      // The same step in the other direction: the current record must not be the upper end of the
      // search.
      if (!prefix.empty()) FData->GetPriorRecord(work);
      high = FData->GetRecordNo();
    }

    const bool bisect = !prefix.empty();
    if (bisect) {
      // Jumps go through the store's record-number index. It lists only records whose filter
      // state is known, so a partial index is rebuilt after one walk has checked them all.
      Integer indexed = 0;
      mem->PrepareRecNoCache(indexed);
      if (indexed < FData->GetRecordCount()) {
        mem->SetToBegin();
        for (mem->GetNextRecord(nullptr); !mem->Eof(); mem->GetNextRecord(nullptr)) {
        }
        mem->RenumberItems(nullptr, 0);  // drops the partial index only
        mem->PrepareRecNoCache(indexed);
      }
      // Numbers past the index cannot be reached by a jump.
      high = std::min(high, indexed);
      // Moves the store's cursor as a side effect, so after a hit the cursor stands on the
      // matching record. A positive result means the key lies after that record.
      auto compareAt = [&](Integer recNo) {
        FData->SetRecordNo(recNo);
        FData->GetRecord(work);
        computeCalculated();
        return comparePrefix();
      };
      if (high >= low) {
        // Both ends are tested first. A key before the first record or after the last is settled
        // at once, and the loop can rely on its invariant.
        Integer result = compareAt(low);
        if (result <= 0) {
          found = result == 0;
        } else if ((result = compareAt(high)) >= 0) {
          found = result == 0;
        } else {
          // The record at low always sorts before the key and the one at high after it. For 10,
          // 20, 30, 40, 50 and the key 35, middle 3 moves low to 3, middle 4 moves high to 4, and
          // the loop ends without a match.
          while (high - low > 1) {
            const Integer middle = (low + high) / 2;
            result = compareAt(middle);
            if (result == 0) {
              found = true;
              break;
            }
            if (result > 0)
              low = middle;
            else
              high = middle;
          }
        }
      }
      // To the first match (the last going up); with keys beyond the prefix the scan goes on
      // from the record just outside the matches.
      if (found) {
        // The hit may lie anywhere in a run of equal keys. For 10, 20, 20, 20, 30 and the key 20,
        // the hit is record 3; the steps back reach record 1, which differs, and one step forward
        // ends on record 2.
        while (up ? FData->GetRecordNo() < high : FData->GetRecordNo() > low) {
          if (up)
            FData->GetNextRecord(work);
          else
            FData->GetPriorRecord(work);
          computeCalculated();
          if (comparePrefix() != 0) {
            // The step back puts the cursor on the outermost match and also reads that record into
            // the work buffer again, which Lookup depends on.
            if (prefix.size() == keys.size()) {
              if (up)
                FData->GetPriorRecord(work);
              else
                FData->GetNextRecord(work);
            }
            break;
          }
        }
      }
    }

    // A binary search without a hit needs no scan: no record in its bounds has the prefix values,
    // whatever the other keys are.
    if (!bisect || (found && prefix.size() < keys.size())) {
      // Only a plain search starts from the beginning; lxNext and lxUp go on from the current
      // record.
      if (!bisect && !next && !up) FData->SetToBegin();
      // After the binary search the cursor may already stand on a match for all keys, so that
      // record is examined before the first step.
      bool examineCurrent = bisect;
      found = false;
      for (;;) {
        if (examineCurrent)
          FData->GetRecord(work);
        else if (up)
          FData->GetPriorRecord(work);
        else
          FData->GetNextRecord(work);
        examineCurrent = false;
        if (FData->Eof() || FData->Bof()) {
          found = nearest;  // past the end, nothing is above the key
          break;
        }
        computeCalculated();
        const Integer result = matchKeys();
        // For 10, 20, 30 and the key 25, a nearest search passes the first two records with a
        // positive result and stops at 30, the first record above the key.
        if (result == 0 || (nearest && result < 0)) {
          found = true;
          break;
        }
      }
    }
  } catch (...) {
    // A failure in a calculated field or in a filter must not leave the cursor in the middle of
    // the search.
    FData->SetToBookmark(&saved);
    throw;
  }
  // The cursor goes back, but the work buffer keeps the record read last, so a caller that passes
  // SavePos can still read the match from it.
  if ((SavePos || !found) && !(FData->Eof() && FData->Bof())) FData->SetToBookmark(&saved);
  return found;
}

// ---------------------------------------------------------------------------------------
// Locate, Lookup and Find

namespace {
TLocateExOptions locateExOptions(db::TLocateOptions Options) {
  TLocateExOptions result;
  if (Options.Contains(db::loCaseInsensitive)) result.Include(lxCaseInsensitive);
  if (Options.Contains(db::loPartialKey)) result.Include(lxPartialKey);
  return result;
}
}  // namespace

// The search leaves the store's cursor on the match, and Resync then builds the window around it.
// Without a match the cursor is back at its old place, so the window is not reloaded and no
// after-scroll event follows.
bool TMemDataSet::locateAndShow(const std::vector<TFieldDesc*>& KeyFields, const Variant& KeyValues,
                                TLocateExOptions Options, bool LocateEx) {
  const bool found = LocateRecord(KeyFields, KeyValues, false, Options);
  SetFound(found);
  if (found) {
    // A nearest match past the end stands on no record: the window shows the last one.
    if (LocateEx && (FData->Eof() || FData->Bof()))
      Resync({});
    else
      Resync({db::rmExact, db::rmCenter});
    DoAfterScroll();
  }
  return found;
}

bool TMemDataSet::Locate(const String& KeyFields, const Variant& KeyValues, db::TLocateOptions Options) {
  CheckActive();
  // Comes before the search, so it takes place even when no record is found later.
  DoBeforeScroll();
  return locateAndShow(keyDescs(KeyFields), KeyValues, locateExOptions(Options), false);
}

bool TMemDataSet::Locate(const std::vector<db::TField*>& KeyFields, const Variant& KeyValues,
                         db::TLocateOptions Options) {
  CheckActive();
  DoBeforeScroll();
  return locateAndShow(keyDescs(KeyFields), KeyValues, locateExOptions(Options), false);
}

bool TMemDataSet::LocateEx(const String& KeyFields, const Variant& KeyValues, TLocateExOptions Options) {
  CheckActive();
  DoBeforeScroll();
  // The last argument allows for lxNearest, which can report success while the cursor stands past
  // the last record.
  return locateAndShow(keyDescs(KeyFields), KeyValues, Options, true);
}

bool TMemDataSet::LocateEx(const std::vector<db::TField*>& KeyFields, const Variant& KeyValues,
                           TLocateExOptions Options) {
  CheckActive();
  DoBeforeScroll();
  return locateAndShow(keyDescs(KeyFields), KeyValues, Options, true);
}

// Searches with SavePos, so the cursor does not stay on the match; the result is read from the
// search buffer.
Variant TMemDataSet::Lookup(const String& KeyFields, const Variant& KeyValues, const String& ResultFields) {
  if (Active() && Filtered()) {
    // Filter verdicts may depend on more than the records: ask again before searching.
    const db::TBookmark bookmark = GetBookmark();
    CheckBrowseMode();
    CursorPosChanged();
    UpdateCursorPos();
    FData->FilterUpdated();
    Resync({});
    try {
      GotoBookmark(bookmark);
    } catch (const rtl::Exception&) {
      First();  // the record is filtered out now
    }
  }
  if (!LocateRecord(KeyFields, KeyValues, true, TLocateExOptions{})) return rtl::Null();
  // In this state the fields read the record handed to GetCalcFields, not the current one. The
  // former state has to come back after a failure too, or later reads would use the wrong record.
  const db::TDataSetState saved = SetTempState(db::dsCalcFields);
  Variant result;
  try {
    GetCalcFields(FLocateBuf.data());
    result = GetFieldValue(ResultFields);
  } catch (...) {
    RestoreState(saved);
    throw;
  }
  RestoreState(saved);
  return result;
}

// Restart moving forward gives the first matching record and moving backward the last; without it
// the search goes to the next or prior match from the current record.
bool TMemDataSet::FindFilteredRecord(bool Restart, bool GoForward) {
  CheckBrowseMode();
  DoBeforeScroll();
  SetFound(false);
  UpdateCursorPos();
  CursorPosChanged();
  // An unfiltered dataset still steps by its filter: switched on for this one move.
  const bool temporary = !Filtered();
  auto* mem = dynamic_cast<TMemData*>(FData.get());
  auto switchFilters = [&](bool on) {
    if (on)
      ActivateFilters();
    else
      DeactivateFilters();
    // The store remembers which records were left out. These marks belong to the filter in force
    // when they were made, so they are dropped at both switches.
    if (mem != nullptr) mem->ClearItemsOmittedStatus();
  };
  try {
    // Inside the try, so that a filter text the store refuses also ends with the filters switched
    // off.
    if (temporary) switchFilters(true);
    if (GoForward) {
      if (Restart) FData->SetToBegin();
      FData->GetNextRecord(nullptr);
    } else {
      if (Restart) FData->SetToEnd();
      FData->GetPriorRecord(nullptr);
    }
  } catch (...) {
    if (temporary) switchFilters(false);
    throw;
  }
  // Switched off before the window is loaded, so an unfiltered dataset shows all its records
  // around the match.
  if (temporary) switchFilters(false);
  if (!FData->Bof() && !FData->Eof()) {
    Resync({db::rmExact, db::rmCenter});
    SetFound(true);
  }
  if (Found()) DoAfterScroll();
  return Found();
}

}  // namespace velmora::dac
