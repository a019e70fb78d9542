// Local sorting by index field names, kept as records change and undone back to the
// order of arrival.

#include <algorithm>
#include <cstring>
#include <vector>

#include "dac/core/MemData.h"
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

void TMemData::moveSortedItem(TItemHeader* Item, Integer Direction) {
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
  // Sorting an array of item pointers keeps the cost at n log n and the stack flat; the list
  // is relinked only once the order is known, so a failing comparison leaves it as it was.
  std::vector<TItemHeader*> items;
  for (TItemHeader* item = FirstItem; item != nullptr; item = item->Next) items.push_back(item);
  if (!FIndexFields.empty()) {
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
  if (!FIndexFields.empty()) {
    RenumberItems(nullptr, 2);
  } else {
    FOrderSaved = true;
    RenumberItems(nullptr, 2);
    FOrderSaved = false;
  }
}

}  // namespace velmora::dac
