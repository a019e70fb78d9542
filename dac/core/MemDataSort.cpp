// Local sorting by index field names, kept as records change and undone back to the
// order of arrival.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <string>
#include <unordered_map>
#include <vector>

#include "dac/core/MemData.h"
#include "dac/core/MemDataOrder.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/Collation.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {

using namespace velmora::rtl;

namespace {

constexpr Integer symLeftBracket = 11;
constexpr Integer symRightBracket = 12;

[[noreturn]] void invalidIndexFieldNames() { throw Exception(u"Invalid IndexFieldNames format!"); }

bool isSeparator(Integer code, const String& lexem) {
  return code == LexSymbol && (lexem == u";" || lexem == u",");
}

// How an index column's values are kept once read out of the records.
enum class KeyKind { Signed, Unsigned, Float, Extended, Date, Bytes, General };

// One index column's values in list order, read once so that the sort compares them in
// place instead of decoding two scattered records on every comparison. Every pair
// compares exactly as CompareFields compares the records, so the sort keeps its order.
// Texts and bytes are keyed once per distinct value and then stand as the rank of their
// key among the column's keys, so the sort compares numbers.
struct KeyColumn {
  const TFieldDesc* field = nullptr;
  TCompareOptions options;
  KeyKind kind = KeyKind::General;
  bool descending = false;
  Integer nullFirst = -1;
  std::vector<std::uint8_t> nulls;
  std::vector<Int64> signedValues;
  std::vector<UInt64> unsignedValues;
  std::vector<double> floats;
  std::vector<Extended> extendeds;
  // Texts and bytes while they are read: each record's distinct value, found by its stored
  // content, and each distinct value's key. Ranked, they become unsignedValues.
  std::vector<std::uint32_t> distinctOf;
  std::unordered_map<std::string, std::uint32_t> distinct;
  std::vector<std::string> distinctKeys;
  std::string content;
  int rankBits = 0;
};

// Texts compare as read with the field's length and fixedness, but the first of a pair has
// its trailing blanks cut as a varying text's are; only where both sides read alike can one
// key per record stand for the text.
bool textReadsAlike(const TFieldDesc& Field, bool TrimFixed, bool TrimVar) {
  return !(Field.Fixed() && TrimVar && !TrimFixed);
}

KeyKind keyKindOf(const TFieldDesc& Field, const TCompareOptions& Options, bool TrimFixed, bool TrimVar) {
  if (Field.HasParent() || Options.Contains(coPartialKey) || Options.Contains(coPartialCompare))
    return KeyKind::General;
  switch (Field.DataType()) {
    case dtInt8:
    case dtInt16:
    case dtInt32:
    case dtInt64:
    case dtBCD:
      return KeyKind::Signed;
    case dtUInt8:
    case dtUInt16:
    case dtUInt32:
    case dtUInt64:
    case dtBool:
      return KeyKind::Unsigned;
    case dtSingle:
    case dtFloat:
    case dtCurrency:
      return KeyKind::Float;
    case dtExtended:
      return KeyKind::Extended;
    case dtDate:
    case dtTime:
    case dtDateTime:
      return KeyKind::Date;
    case dtBytes:
    case dtVarBytes:
    case dtExtVarBytes:
      return KeyKind::Bytes;
    case dtAStr:
    case dtExtAStr:
    case dtWStr:
    case dtExtWStr:
      return textReadsAlike(Field, TrimFixed, TrimVar) ? KeyKind::Bytes : KeyKind::General;
    default:
      return KeyKind::General;
  }
}

void assignBytesValue(const Byte* Value, const TFieldDesc& Field, std::string& Out) {
  const Byte* data = Value;
  Integer length = Field.Length();
  if (Field.DataType() != dtBytes) {
    const Byte* buffer = Field.DataType() == dtVarBytes ? Value : static_cast<const Byte*>(ReadAddressSlot(Value, 0));
    length = buffer != nullptr ? ReadSlotValue<Word>(buffer) : 0;
    data = buffer != nullptr ? buffer + 2 : nullptr;
  }
  if (length <= 0)
    Out.clear();
  else
    Out.assign(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
}

// What a text or bytes slot holds, as bytes: the same content always reads as the same value.
void assignStoredContent(const Byte* Value, const TFieldDesc& Field, std::string& Out) {
  const Word type = Field.DataType();
  if (type == dtBytes || type == dtVarBytes || type == dtExtVarBytes) return assignBytesValue(Value, Field, Out);
  const auto* text = type == dtAStr || type == dtWStr ? reinterpret_cast<const char*>(Value)
                                                      : static_cast<const char*>(ReadAddressSlot(Value, 0));
  if (text == nullptr) {
    Out.clear();
  } else if (type == dtAStr || type == dtExtAStr) {
    Out.assign(text);
  } else {
    // UTF-16 up to its zero unit; the slot need not be aligned for it.
    std::size_t length = 0;
    while (text[length] != 0 || text[length + 1] != 0) length += 2;
    Out.assign(text, length);
  }
}

std::string wideBytes(const String& Text) {
  std::string key;
  key.reserve(2 * Text.size());
  for (const Char unit : Text) {
    key.push_back(static_cast<char>(unit >> 8));
    key.push_back(static_cast<char>(unit & 0xFF));
  }
  return key;
}

Integer compareKeys(const KeyColumn& Column, std::uint32_t A, std::uint32_t B) {
  switch (Column.kind) {
    case KeyKind::Signed:
      return OrderOf(Column.signedValues[A], Column.signedValues[B]);
    case KeyKind::Unsigned:
      return OrderOf(Column.unsignedValues[A], Column.unsignedValues[B]);
    case KeyKind::Float:
      return OrderOfFloats(Column.floats[A], Column.floats[B]);
    case KeyKind::Extended:
      return OrderOfFloats(Column.extendeds[A], Column.extendeds[B]);
    case KeyKind::Date:
      return OrderOfDates(Column.floats[A], Column.floats[B]);
    case KeyKind::Bytes:
      return OrderOf(Column.unsignedValues[A], Column.unsignedValues[B]);
    case KeyKind::General:
      break;
  }
  return 0;
}

std::string textOrBytesKey(TData& Data, const KeyColumn& Column, const Byte* Value) {
  const TFieldDesc& field = *Column.field;
  const Word type = field.DataType();
  if (type == dtBytes || type == dtVarBytes || type == dtExtVarBytes) return Column.content;
  // Read as the comparison reads a text, then keyed as CompareAnsiStr or CompareWideStr order it.
  Variant text;
  Data.GetDataAsVariant(Value, type, 0, field.Length(), field.Fixed(), text, false);
  const bool ordinal = Column.options.Contains(coOrdinalCompare);
  const Cardinal flags = SORT_STRINGSORT | (Column.options.Contains(coCaseInsensitive) ? NORM_IGNORECASE : 0);
  if (type == dtAStr || type == dtExtAStr) {
    const AnsiString bytes = text.AsAnsiString();
    return ordinal ? bytes : CompareStringSortKey(LOCALE_USER_DEFAULT, flags, AnsiToString(bytes));
  }
  const String wide = text.AsString();
  return ordinal ? wideBytes(wide) : CompareStringSortKey(LOCALE_USER_DEFAULT, flags, wide);
}

void readSortKey(TMemData& Data, KeyColumn& Column, TItemHeader* Item) {
  Byte* record = Data.ItemRecord(Item);
  const TFieldDesc& field = *Column.field;
  bool isNull = false;
  const Byte* value = nullptr;
  if (Column.kind != KeyKind::General) {
    Word dataType = 0;
    bool native = true;
    value = Data.GetFieldBuf(record, field, dataType, isNull, native);
  }
  Column.nulls.push_back(isNull ? 1 : 0);
  const Word type = field.DataType();
  switch (Column.kind) {
    case KeyKind::Signed:
      Column.signedValues.push_back(isNull ? 0 : ReadSignedSlot(value, type));
      break;
    case KeyKind::Unsigned:
      Column.unsignedValues.push_back(isNull ? 0 : ReadUnsignedSlot(value, type));
      break;
    case KeyKind::Float:
    case KeyKind::Date:
      Column.floats.push_back(isNull ? 0
                                     : (type == dtSingle ? ReadSlotValue<float>(value) : ReadSlotValue<double>(value)));
      break;
    case KeyKind::Extended:
      Column.extendeds.push_back(isNull ? 0 : ReadExtendedSlot(value));
      break;
    case KeyKind::Bytes: {
      if (isNull) {
        Column.distinctOf.push_back(0);
        break;
      }
      assignStoredContent(value, field, Column.content);
      const auto [entry, added] =
          Column.distinct.try_emplace(Column.content, static_cast<std::uint32_t>(Column.distinctKeys.size()));
      if (added) Column.distinctKeys.push_back(textOrBytesKey(Data, Column, value));
      Column.distinctOf.push_back(entry->second);
      break;
    }
    case KeyKind::General:
      break;
  }
}

// A text or bytes column's records get the rank of their key among the distinct keys: equal
// keys, equal ranks, and ranks in the keys' byte order.
void rankDistinctKeys(KeyColumn& Column) {
  if (Column.kind != KeyKind::Bytes) return;
  const std::vector<std::string>& keys = Column.distinctKeys;
  std::vector<std::uint32_t> byKey(keys.size());
  std::iota(byKey.begin(), byKey.end(), 0);
  std::sort(byKey.begin(), byKey.end(), [&](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; });
  std::vector<std::uint32_t> rankOf(keys.size());
  std::uint32_t rank = 0;
  for (std::size_t i = 0; i < byKey.size(); ++i) {
    if (i > 0 && keys[byKey[i]] != keys[byKey[i - 1]]) ++rank;
    rankOf[byKey[i]] = rank;
  }
  Column.unsignedValues.resize(Column.distinctOf.size());
  for (std::size_t i = 0; i < Column.distinctOf.size(); ++i)
    Column.unsignedValues[i] = Column.nulls[i] != 0 ? 0 : rankOf[Column.distinctOf[i]];
  int bits = 1;
  while (bits < 32 && (rank >> bits) != 0) ++bits;
  Column.rankBits = bits;
  Column.distinctOf = {};
  Column.distinct = {};
  Column.distinctKeys = {};
}

// Bits a column takes in a packed key, its null bit included; 0 where its values do not pack.
int packedBits(const KeyColumn& Column) {
  switch (Column.kind) {
    case KeyKind::Signed:
    case KeyKind::Unsigned:
      switch (Column.field->DataType()) {
        case dtBool:
          return 2;
        case dtInt8:
        case dtUInt8:
          return 9;
        case dtInt16:
        case dtUInt16:
          return 17;
        case dtInt32:
        case dtUInt32:
          return 33;
        default:
          return 65;
      }
    case KeyKind::Bytes:
      return Column.rankBits + 1;
    case KeyKind::Float:
      // An unordered value compares greater from both sides; no bit pattern orders that.
      for (std::size_t i = 0; i < Column.floats.size(); ++i)
        if (Column.nulls[i] == 0 && std::isnan(Column.floats[i])) return 0;
      return 65;
    default:
      // Extended values are wider than a word; dates are equal within a tolerance.
      return 0;
  }
}

using PackedKey = unsigned __int128;

// The column's value at Index as an unsigned number of Bits - 1 bits in the value's order,
// below its null bit, all inverted when descending.
PackedKey packedValue(const KeyColumn& Column, std::size_t Index, int Bits) {
  const int valueBits = Bits - 1;
  const std::uint64_t valueMask = valueBits == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << valueBits) - 1;
  const bool isNull = Column.nulls[Index] != 0;
  std::uint64_t value = 0;
  if (!isNull) {
    switch (Column.kind) {
      case KeyKind::Signed:
        // Offsetting by half the range keeps the order of negative values below positive.
        value = (static_cast<std::uint64_t>(Column.signedValues[Index]) + (std::uint64_t{1} << (valueBits - 1))) &
                valueMask;
        break;
      case KeyKind::Unsigned:
      case KeyKind::Bytes:
        value = Column.unsignedValues[Index];
        break;
      default: {
        // Zero's two signs are one value to the comparison.
        const double number = Column.floats[Index] == 0 ? 0.0 : Column.floats[Index];
        std::uint64_t bits = 0;
        std::memcpy(&bits, &number, sizeof bits);
        value = (bits >> 63) != 0 ? ~bits : bits | (std::uint64_t{1} << 63);
        break;
      }
    }
  }
  // A null is below every value where nulls come first, above otherwise.
  const bool nullsFirst = Column.nullFirst < 0;
  const std::uint64_t presence = isNull == nullsFirst ? 0 : 1;
  PackedKey packed = (static_cast<PackedKey>(presence) << valueBits) | value;
  if (Column.descending) packed = ~packed & ((static_cast<PackedKey>(1) << Bits) - 1);
  return packed;
}

// The index columns ready to take keys; false where a column is calculated, since those
// values come through the record cache pairwise and sort the general way.
bool prepareKeyColumns(TMemData& Data, std::vector<KeyColumn>& Columns) {
  for (Integer i = 0; i < Data.IndexFieldCount(); ++i) {
    const TSortColumn* index = Data.GetIndexField(i);
    if (index->FieldDesc->FieldDescKind() == fdkCalculated) return false;
    KeyColumn column;
    column.field = index->FieldDesc;
    column.options = Data.GetSortOptions(*index);
    column.kind = keyKindOf(*column.field, column.options, Data.TrimFixedChar(), Data.TrimVarChar());
    column.descending = index->DescendingOrder;
    column.nullFirst = column.options.Contains(coInvertNullOrder) ? 1 : -1;
    Columns.push_back(std::move(column));
  }
  return true;
}

// Whether the record comparison over these columns ranks records as a sort key would: each
// pair in one order, and a before b before c meaning a before c. Dates are equal within a
// tolerance and so do not chain; the general kinds are not known to.
bool ranksTotally(const std::vector<KeyColumn>& Columns) {
  return std::all_of(Columns.begin(), Columns.end(), [](const KeyColumn& column) {
    return column.kind != KeyKind::Date && column.kind != KeyKind::General;
  });
}

// A NaN in a floating-point index column: the comparison puts it after everything, from
// either side.
bool holdsUnrankedValue(TMemData& Data, TItemHeader* Item) {
  Byte* record = Data.ItemRecord(Item);
  for (Integer i = 0; i < Data.IndexFieldCount(); ++i) {
    const TFieldDesc& field = *Data.GetIndexField(i)->FieldDesc;
    const Word type = field.DataType();
    if (type != dtSingle && type != dtFloat && type != dtCurrency && type != dtExtended) continue;
    Word dataType = 0;
    bool isNull = false;
    bool native = true;
    const Byte* value = Data.GetFieldBuf(record, field, dataType, isNull, native);
    if (isNull) continue;
    const bool nan = type == dtExtended ? std::isnan(ReadExtendedSlot(value))
                                        : std::isnan(type == dtSingle ? ReadSlotValue<float>(value)
                                                                      : ReadSlotValue<double>(value));
    if (nan) return true;
  }
  return false;
}

// Items, with every column's key read, in the order of the keys; equal keys keep their order.
void sortByKeys(TMemData& Data, const std::vector<KeyColumn>& Columns, std::vector<TItemHeader*>& Items) {
  // The leading Columns that fit in 128 bits are packed into one number per record; the
  // Columns after them are compared only between records whose numbers are equal.
  std::size_t packedColumns = 0;
  int totalBits = 0;
  std::vector<int> bits;
  for (const KeyColumn& column : Columns) {
    const int width = packedBits(column);
    if (width == 0 || totalBits + width > 128) break;
    bits.push_back(width);
    totalBits += width;
    ++packedColumns;
  }
  struct Entry {
    PackedKey key;
    std::uint32_t index;
  };
  std::vector<Entry> entries(Items.size());
  for (std::uint32_t i = 0; i < entries.size(); ++i) {
    PackedKey key = 0;
    for (std::size_t c = 0; c < packedColumns; ++c) key = (key << bits[c]) | packedValue(Columns[c], i, bits[c]);
    entries[i] = {key, i};
  }
  if (packedColumns == Columns.size()) {
    // The numbers decide alone, and the arrival position breaks their ties as a stable sort
    // would, so the faster unstable sort gives the same order.
    std::sort(entries.begin(), entries.end(), [](const Entry& first, const Entry& second) {
      return first.key != second.key ? first.key < second.key : first.index < second.index;
    });
  } else {
    std::stable_sort(entries.begin(), entries.end(), [&](const Entry& first, const Entry& second) {
      if (first.key != second.key) return first.key < second.key;
      const std::uint32_t a = first.index, b = second.index;
      for (std::size_t c = packedColumns; c < Columns.size(); ++c) {
        const KeyColumn& column = Columns[c];
        Integer result;
        if (column.kind == KeyKind::General) {
          result =
              Data.CompareFields(Data.ItemRecord(Items[a]), Data.ItemRecord(Items[b]), *column.field, column.options);
        } else if (column.nulls[a] != 0 || column.nulls[b] != 0) {
          const Integer nullOrder = column.nulls[a] != 0 ? column.nullFirst : -column.nullFirst;
          result = column.nulls[a] == column.nulls[b] ? 0 : nullOrder;
        } else {
          result = compareKeys(column, a, b);
        }
        if (result != 0) return (column.descending ? -result : result) < 0;
      }
      return false;
    });
  }
  std::vector<TItemHeader*> sorted(Items.size());
  for (std::size_t i = 0; i < entries.size(); ++i) sorted[i] = Items[entries[i].index];
  Items.swap(sorted);
}

}  // namespace

void TMemData::InitSortColumn(TSortColumn& SortColumn) {
  SortColumn.DescendingOrder = false;
  SortColumn.SortType = stCaseSensitive;
}

void TMemData::SetIndexFieldNames(const String& Value) {
  if (Value == FIndexFieldNames) return;
  FIndexFieldNames = Value;
  if (Active()) {
    ParseIndexFieldNames();
    SortItems();
  } else if (Prepared()) {
    ParseIndexFieldNames();
  }
}

void TMemData::ClearIndexFields() {
  dropPositions();
  listUnordered_ = false;
  FCalcRecBuf.clear();
  FCalcRecBuf2.clear();
  FIndexFields.clear();
}

void TMemData::ParseIndexFieldNames() {
  ClearIndexFields();
  const String text = Trim(FIndexFieldNames);
  if (text.empty()) return;
  TBoolParser parser(text);
  parser.SetQuotedString(true);
  String lexem;
  Integer code = parser.GetNext(lexem);
  while (code != LexEnd) {
    if (isSeparator(code, lexem)) {
      code = parser.GetNext(lexem);
      continue;
    }
    String name;
    if (code == LexIdentifier || code == LexNumber || code == LexString) {
      name = lexem;
      code = parser.GetNext(lexem);
    } else if (code == symLeftBracket) {
      parser.SetOmitBlank(false);
      parser.SetOmitStringQuote(true);
      code = parser.GetNext(lexem);
      while (code != LexEnd && code != symRightBracket) {
        name += lexem;
        code = parser.GetNext(lexem);
      }
      parser.SetOmitBlank(true);
      parser.SetOmitStringQuote(false);
      if (code != LexEnd) code = parser.GetNext(lexem);
    } else {
      invalidIndexFieldNames();
    }
    TFieldDesc* field = FindField(name);
    if (field == nullptr && name.size() >= 2) {
      const bool singleQuoted = name.front() == u'\'' && name.back() == u'\'' && name.size() > 2;
      const bool doubleQuoted = name.front() == u'"' && name.back() == u'"';
      if (singleQuoted || doubleQuoted) field = FindField(name.substr(1, name.size() - 2));
    }
    if (field == nullptr) throw Exception(Format(u"Field %s not found", {name}));
    auto column = std::make_unique<TSortColumn>();
    column->FieldDesc = field;
    InitSortColumn(*column);
    TSortColumn& added = *column;
    FIndexFields.push_back(std::move(column));
    bool direction = false;
    bool comparison = false;
    while (code != LexEnd && !isSeparator(code, lexem)) {
      if (code != LexIdentifier) invalidIndexFieldNames();
      const String word = UpperCase(lexem);
      if ((word == u"ASC" || word == u"DESC") && !direction) {
        direction = true;
        added.DescendingOrder = word == u"DESC";
      } else if ((word == u"CS" || word == u"CIS" || word == u"BIN") && !comparison) {
        comparison = true;
        added.SortType = word == u"CS" ? stCaseSensitive : (word == u"CIS" ? stCaseInsensitive : stBinary);
      } else {
        invalidIndexFieldNames();
      }
      code = parser.GetNext(lexem);
    }
  }
}

Integer TMemData::CompareRecords(Byte* RecBuf1, Byte* RecBuf2) {
  bool calcFilled = false;
  for (const auto& column : FIndexFields) {
    const TFieldDesc& field = *column->FieldDesc;
    Byte* first = RecBuf1;
    Byte* second = RecBuf2;
    if (field.FieldDescKind() == fdkCalculated) {
      Byte* calc1 = calcBuffer(FCalcRecBuf);
      Byte* calc2 = calcBuffer(FCalcRecBuf2);
      if (!calcFilled) {
        calcFilled = true;
        if (OnGetCachedBuffer) {
          OnGetCachedBuffer(calc1, RecBuf1);
          OnGetCachedBuffer(calc2, RecBuf2);
        } else {
          std::memcpy(calc1, RecBuf1, static_cast<std::size_t>(RecordSize()));
          std::memcpy(calc2, RecBuf2, static_cast<std::size_t>(RecordSize()));
        }
      }
      first = calc1;
      second = calc2;
    }
    const Integer result = CompareFields(first, second, field, GetSortOptions(*column));
    if (result != 0) return column->DescendingOrder ? -result : result;
  }
  return 0;
}

void TMemData::exchangeWithNext(TItemHeader* Item) {
  TItemHeader* next = Item->Next;
  unlink(next);
  linkBefore(next, Item);
}

// More records written without being placed than this are not worth checking one by one.
constexpr std::size_t MaxUnplacedItems = 8;
// More records written and unchecked than this are left to the steps.
constexpr std::size_t MaxUncheckedItems = 8;

namespace {

// Adds Item to Items once; false, with Items as they were, where that would make more than Most.
bool noteOnce(std::vector<TItemHeader*>& Items, TItemHeader* Item, std::size_t Most) {
  if (std::find(Items.begin(), Items.end(), Item) != Items.end()) return true;
  if (Items.size() == Most) return false;
  Items.push_back(Item);
  return true;
}

}  // namespace

void TMemData::dropPositions() {
  // Numbers owed by place are found through the tree only.
  writePlaceNumbers();
  positions_.reset();
  unplacedItems_.clear();
}

void TMemData::noteUnplaced(TItemHeader* Item) {
  if (!noteOnce(unplacedItems_, Item, MaxUnplacedItems)) dropPositions();
}

void TMemData::noteUnchecked(TItemHeader* Item) {
  if (!noteOnce(uncheckedItems_, Item, MaxUncheckedItems)) leavePlaceNumbering();
}

void TMemData::forgetUnplaced(const TItemHeader* Item) {
  unplacedItems_.erase(std::remove(unplacedItems_.begin(), unplacedItems_.end(), Item), unplacedItems_.end());
}

bool TMemData::othersStandInOrder(TItemHeader* Item) {
  for (TItemHeader* unplaced : unplacedItems_) {
    if (unplaced == Item) continue;
    TItemHeader* previous = unplaced->Prev == Item ? Item->Prev : unplaced->Prev;
    TItemHeader* next = unplaced->Next == Item ? Item->Next : unplaced->Next;
    if ((previous != nullptr && CompareRecords(ItemRecord(previous), ItemRecord(unplaced)) > 0) ||
        (next != nullptr && CompareRecords(ItemRecord(unplaced), ItemRecord(next)) > 0))
      return false;
  }
  const bool held = std::find(unplacedItems_.begin(), unplacedItems_.end(), Item) != unplacedItems_.end();
  unplacedItems_.clear();
  if (held) unplacedItems_.push_back(Item);
  return true;
}

bool TMemData::placeBySearch(TItemHeader* Item, Integer Direction) {
  // A record edited in place or refreshed from the server mostly keeps its rank; only one
  // that left the order takes the tree with it.
  if (positions_ != nullptr && !othersStandInOrder(Item)) dropPositions();
  if (listUnordered_) return false;
  if (positions_ == nullptr) {
    std::vector<KeyColumn> columns;
    if (!prepareKeyColumns(*this, columns) || !ranksTotally(columns)) return false;
    // The list is searched only once it is seen to be in order, Item aside.
    TItemHeader* previous = nullptr;
    for (TItemHeader* item = FirstItem; item != nullptr; item = item->Next) {
      if (item == Item) continue;
      if (holdsUnrankedValue(*this, item) ||
          (previous != nullptr && CompareRecords(ItemRecord(previous), ItemRecord(item)) > 0)) {
        listUnordered_ = true;
        return false;
      }
      previous = item;
    }
    positions_ = std::make_unique<ItemPositions>(FirstItem);
    unplacedItems_.assign(1, Item);
  }
  if (holdsUnrankedValue(*this, Item)) {
    dropPositions();
    listUnordered_ = true;
    return false;
  }
  // The rest of the list is in order, so when the first step is due the neighbour on the
  // far side already ranks beyond Item, and the steps end where halving over the whole list
  // ends: after the last record not above Item going back, before the first not below it
  // going forwards.
  Byte* record = ItemRecord(Item);
  const bool moves =
      (Direction < 0 && Item->Prev != nullptr && CompareRecords(ItemRecord(Item->Prev), record) > 0) ||
      (Direction > 0 && Item->Next != nullptr && CompareRecords(ItemRecord(Item->Next), record) < 0);
  if (!moves) {
    // Staying, as the steps would, need not mean standing in order: a record inserted at
    // the start with no step due may rank above the next one.
    const bool inOrder = (Item->Prev == nullptr || CompareRecords(ItemRecord(Item->Prev), record) <= 0) &&
                         (Item->Next == nullptr || CompareRecords(ItemRecord(Item->Next), record) >= 0);
    if (inOrder)
      forgetUnplaced(Item);
    else
      noteUnplaced(Item);
    return true;
  }
  positions_->Erase(Item);
  TItemHeader* place;
  try {
    place = positions_->FindFirst([&](TItemHeader* other) {
      const Integer order = CompareRecords(ItemRecord(other), record);
      return Direction < 0 ? order > 0 : order >= 0;
    });
  } catch (...) {
    dropPositions();
    throw;
  }
  unlink(Item);
  linkBefore(Item, place);
  forgetUnplaced(Item);
  return true;
}

void TMemData::moveSortedItem(TItemHeader* Item, Integer Direction) {
  // A record that moves shifts the places of those it passes, not their numbers.
  if (Item != unnumberedItem_) leavePlaceNumbering();
  if (placeBySearch(Item, Direction)) return;
  if (Direction < 0) {
    while (Item->Prev != nullptr && CompareRecords(ItemRecord(Item->Prev), ItemRecord(Item)) > 0)
      exchangeWithNext(Item->Prev);
  } else if (Direction > 0) {
    while (Item->Next != nullptr && CompareRecords(ItemRecord(Item->Next), ItemRecord(Item)) < 0)
      exchangeWithNext(Item);
  }
}

void TMemData::MoveSortedItem(Integer Direction) {
  if (CurrentItem != nullptr) moveSortedItem(CurrentItem, Direction);
}

void TMemData::SortItems() {
  if ((FIndexFields.empty() && !FOrderSaved) || FirstItem == nullptr) return;
  leavePlaceNumbering();
  dropPositions();
  listUnordered_ = false;
  // The order is found on an array and the list relinked only once it is known, so a
  // failing comparison leaves the list as it was.
  std::vector<TItemHeader*> items;
  std::vector<KeyColumn> columns;
  const bool keyed = !FIndexFields.empty() && prepareKeyColumns(*this, columns);
  // Keys are read on the walk that collects the items: each item is visited once while its
  // memory is at hand.
  for (TItemHeader* item = FirstItem; item != nullptr; item = item->Next) {
    items.push_back(item);
    if (keyed)
      for (KeyColumn& column : columns) readSortKey(*this, column, item);
  }
  if (keyed) {
    for (KeyColumn& column : columns) rankDistinctKeys(column);
    sortByKeys(*this, columns, items);
  } else if (!FIndexFields.empty()) {
    std::stable_sort(items.begin(), items.end(), [this](TItemHeader* a, TItemHeader* b) {
      return CompareRecords(ItemRecord(a), ItemRecord(b)) < 0;
    });
  } else {
    std::stable_sort(items.begin(), items.end(), [](const TItemHeader* a, const TItemHeader* b) {
      if ((a->SavedOrder > 0) != (b->SavedOrder > 0)) return a->SavedOrder > 0;
      return a->SavedOrder > 0 && a->SavedOrder < b->SavedOrder;
    });
  }
  FirstItem = nullptr;
  LastItem = nullptr;
  for (TItemHeader* item : items) linkBefore(item, nullptr);
  numbersStale_ = false;
  if (!FIndexFields.empty()) {
    renumberList(items);
  } else {
    FOrderSaved = true;
    renumberList(items);
    FOrderSaved = false;
  }
}

}  // namespace velmora::dac
