// Sorting by keys read once per record orders random stores exactly as sorting with the
// general record comparison does, the compiled filter passes exactly the records the
// interpreted expression passes, and a sorted store that takes records one at a time puts
// each where single steps with the general comparison would (also after records were
// refreshed out of order) and numbers them as the single steps do; the general ways stay
// here as the references.

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "RecordStoreFixture.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {
namespace {

using rtl::Variant;
using testing::FieldSpec;
using testing::TestStore;

// Every field type the store keeps, each with a small domain so that values repeat.
const std::vector<FieldSpec>& allTypes() {
  static const std::vector<FieldSpec> specs = {
      {u"ID", dtInt32},      {u"I8", dtInt8},         {u"I16", dtInt16},      {u"I64", dtInt64},
      {u"U8", dtUInt8},      {u"U16", dtUInt16},      {u"U32", dtUInt32},
      {u"B", dtBool},        {u"S", dtSingle},        {u"F", dtFloat},        {u"C", dtCurrency},
      {u"X", dtExtended},    {u"BCD", dtBCD},         {u"FB", dtFMTBCD},      {u"D", dtDate},
      {u"T", dtTime},        {u"DT", dtDateTime},     {u"TS", dtSQLTimeStamp}, {u"A", dtAStr, 6},
      {u"EA", dtExtAStr, 6}, {u"W", dtWStr, 6},       {u"EW", dtExtWStr, 6},  {u"BY", dtBytes, 3},
      {u"VB", dtVarBytes, 4}, {u"EVB", dtExtVarBytes, 4}, {u"V", dtVariant},  {u"M", dtMemo},
      {u"WM", dtWideMemo}};
  return specs;
}

Variant bytes(const std::vector<int>& values) {
  Variant result = rtl::VarArrayCreate({0, static_cast<Integer>(values.size()) - 1}, rtl::varByte);
  Integer i = 0;
  for (int v : values) rtl::VarArrayPut(result, Variant(static_cast<unsigned char>(v)), {i++});
  return result;
}

class RandomValues {
 public:
  explicit RandomValues(unsigned seed) : random_(seed) {}

  int pick(int count) { return std::uniform_int_distribution<int>(0, count - 1)(random_); }

  // Texts that differ only in case, accents or trailing blanks, so that every comparison
  // option decides something.
  String text() {
    static const char16_t* pieces[] = {u"",   u"a",  u"A",  u"b",       u"B",       u"\u00e1",
                                       u"\u00c1", u"ab", u"aB", u"a ", u"z", u"\u00df"};
    String result = pieces[pick(12)];
    if (pick(3) == 0) result += pieces[pick(12)];
    return result.substr(0, 6);
  }

  Variant valueFor(Word type) {
    if (pick(7) == 0) return rtl::Null();
    static const double reals[] = {-1.5, 0.0, 0.25, 2.0, 1e10, -0.0};
    // Dates a fraction of a millisecond apart compare equal.
    static const double days[] = {45000.0, 45000.5, 45000.5 + 0.6e-8, 45001.0, 1.25};
    switch (type) {
      case dtInt8:
      case dtInt16:
      case dtInt32:
      case dtInt64:
        return Variant(pick(7) - 3);
      case dtUInt8:
      case dtUInt16:
      case dtUInt32:
      case dtUInt64:
        return Variant(pick(5));
      case dtBool:
        return Variant(pick(2) == 0);
      case dtSingle:
      case dtFloat:
      case dtCurrency:
      case dtExtended:
      case dtBCD:
      case dtFMTBCD:
        return Variant(reals[pick(6)]);
      case dtDate:
        return Variant::FromDate(static_cast<double>(45000 + pick(3)));
      case dtTime:
        return Variant::FromDate(pick(4) * 0.125);
      case dtDateTime:
      case dtSQLTimeStamp:
        return Variant::FromDate(days[pick(5)]);
      case dtBytes:
        return bytes({pick(3) * 127, pick(2) * 255, pick(2)});
      case dtVarBytes:
      case dtExtVarBytes: {
        std::vector<int> values(static_cast<std::size_t>(1 + pick(3)));
        for (int& v : values) v = pick(3) * 127;
        return bytes(values);
      }
      case dtVariant:
        return pick(2) == 0 ? Variant(pick(5)) : Variant(text());
      default:
        return Variant(text());
    }
  }

 private:
  std::mt19937 random_;
};

// A store that can ask for nulls after values, or for more comparison options, as a
// provider's store may.
class RandomStore : public TestStore {
 public:
  explicit RandomStore(const std::vector<FieldSpec>& Specs) : TestStore(Specs) {}
  TCompareOptions GetSortOptions(const TSortColumn& SortColumn) const override {
    TCompareOptions options = TestStore::GetSortOptions(SortColumn);
    if (nullsLast) options.Include(coInvertNullOrder);
    return options + extraSortOptions;
  }
  bool nullsLast = false;
  TCompareOptions extraSortOptions;
};

// A store of random rows; ID numbers them in arrival order.
std::vector<Variant> randomRow(RandomValues& random, const std::vector<FieldSpec>& specs, int id) {
  std::vector<Variant> row{Variant(id)};
  for (std::size_t i = 1; i < specs.size(); ++i) row.push_back(random.valueFor(specs[i].dataType));
  return row;
}

std::unique_ptr<RandomStore> randomStore(RandomValues& random, int count,
                                         const std::vector<FieldSpec>& specs = allTypes()) {
  auto store = std::make_unique<RandomStore>(specs);
  for (int id = 0; id < count; ++id) {
    const std::vector<Variant> row = randomRow(random, specs, id);
    store->rows.push_back(row);
  }
  store->Open();
  return store;
}

std::vector<TItemHeader*> listOrder(const TMemData& store) {
  std::vector<TItemHeader*> items;
  for (TItemHeader* item = store.GetFirstItem(); item != nullptr; item = item->Next) items.push_back(item);
  return items;
}

String randomIndex(RandomValues& random) {
  static const char16_t* directions[] = {u"", u" ASC", u" DESC"};
  static const char16_t* comparisons[] = {u"", u" CS", u" CIS", u" BIN"};
  String names;
  const int columns = 1 + random.pick(3);
  for (int i = 0; i < columns; ++i) {
    if (i > 0) names += u"; ";
    names += allTypes()[static_cast<std::size_t>(1 + random.pick(static_cast<int>(allTypes().size()) - 1))].name;
    names += directions[random.pick(3)];
    names += comparisons[random.pick(4)];
  }
  return names;
}

TEST(KeyedSortAgreement, RandomStoresSortAsTheRecordComparisonSorts) {
  RandomValues random(20261212);
  for (int round = 0; round < 12; ++round) {
    auto store = randomStore(random, 150);
    store->SetTrimVarChar(round % 3 == 1);
    store->SetTrimFixedChar(round % 3 == 2);
    store->nullsLast = round % 2 == 1;
    for (int sort = 0; sort < 25; ++sort) {
      store->SetIndexFieldNames(u"");
      const std::vector<TItemHeader*> arrival = listOrder(*store);
      const String names = randomIndex(random);
      store->SetIndexFieldNames(names);
      std::vector<TItemHeader*> expected = arrival;
      std::stable_sort(expected.begin(), expected.end(), [&](TItemHeader* a, TItemHeader* b) {
        return store->CompareRecords(store->ItemRecord(a), store->ItemRecord(b)) < 0;
      });
      ASSERT_EQ(listOrder(*store), expected) << rtl::StringToUTF8(names) << " in round " << round;
    }
  }
}

// Texts of up to six units over letters that differ in case, accents and blanks, so that
// a store holds a few hundred distinct ones.
String manyText(RandomValues& random) {
  static const char16_t units[] = u"aAbB\u00e1\u00c1\u00df z-";
  String result;
  for (int length = random.pick(7); length > 0; --length) result += units[random.pick(10)];
  return result;
}

// Text keys under each comparison the store offers (case-sensitive, case-insensitive,
// ordinal, and ordinal with case ignored, which stays ordinal), each way, for fixed and
// varying texts under every trimming, with nulls first or last, and a tie-breaking integer.
TEST(KeyedSortAgreement, TextKeysSortAsTheRecordComparisonSortsUnderEveryCollation) {
  const std::vector<FieldSpec> specs = {{u"ID", dtInt32}, {u"A", dtAStr, 6}, {u"EA", dtExtAStr, 6},
                                        {u"W", dtWStr, 6}, {u"EW", dtExtWStr, 6}, {u"N", dtInt16}};
  struct Collation {
    const char16_t* suffix;
    TCompareOptions extra;
  };
  const Collation collations[] = {{u"", {}},      {u" CS", {}},
                                  {u" CIS", {}},  {u" BIN", {}},
                                  {u"", {coCaseInsensitive}}, {u" BIN", {coCaseInsensitive}}};
  RandomValues random(20261213);
  for (int round = 0; round < 12; ++round) {
    // Half the rounds take few distinct texts, half a few hundred.
    auto store = std::make_unique<RandomStore>(specs);
    for (int id = 0; id < 400; ++id) {
      std::vector<Variant> row{Variant(id)};
      for (int field = 1; field <= 4; ++field) {
        if (random.pick(9) == 0)
          row.push_back(rtl::Null());
        else
          row.push_back(Variant(round % 2 == 0 ? random.text() : manyText(random)));
      }
      row.push_back(Variant(random.pick(3)));
      store->rows.push_back(row);
    }
    store->Open();
    const bool fixed = round % 4 >= 2;
    for (const char16_t* name : {u"A", u"W"}) store->FieldByName(name)->SetFixed(fixed);
    store->SetTrimVarChar(round % 3 == 1);
    store->SetTrimFixedChar(round % 3 == 2);
    store->nullsLast = round % 2 == 1;
    for (const char16_t* name : {u"A", u"EA", u"W", u"EW"}) {
      for (const Collation& collation : collations) {
        for (const char16_t* direction : {u"", u" DESC"}) {
          store->SetIndexFieldNames(u"");
          store->extraSortOptions = collation.extra;
          const std::vector<TItemHeader*> arrival = listOrder(*store);
          const String names = String(name) + direction + collation.suffix + u"; N DESC";
          store->SetIndexFieldNames(names);
          std::vector<TItemHeader*> expected = arrival;
          std::stable_sort(expected.begin(), expected.end(), [&](TItemHeader* a, TItemHeader* b) {
            return store->CompareRecords(store->ItemRecord(a), store->ItemRecord(b)) < 0;
          });
          ASSERT_EQ(listOrder(*store), expected)
              << rtl::StringToUTF8(names) << " with extra options " << collation.extra.Contains(coCaseInsensitive)
              << " in round " << round;
        }
      }
    }
  }
}

// Every field type but those held as shared objects (variants and memos): an edit here
// posts a copy of the record, and only the store's own editing releases such a copy's objects.
std::vector<FieldSpec> plainTypes() {
  std::vector<FieldSpec> specs;
  for (const FieldSpec& spec : allTypes())
    if (spec.dataType != dtVariant && spec.dataType != dtMemo && spec.dataType != dtWideMemo) specs.push_back(spec);
  return specs;
}

// Index columns whose comparison ranks records totally, so that a sorted store searches
// them; with Walked, also dates (equal within a tolerance) and decimals, which it walks.
String rankedIndex(RandomValues& random, bool Walked) {
  static const char16_t* names[] = {u"I8", u"I16", u"I64", u"U8", u"U16", u"B",  u"F",  u"S",   u"C", u"X",
                                    u"BCD", u"A",  u"EA",  u"W",  u"EW",  u"BY", u"VB", u"EVB", u"D", u"DT",
                                    u"T",  u"TS", u"FB"};
  static const char16_t* suffixes[] = {u"", u" DESC", u" CIS", u" DESC BIN", u" CS"};
  String text;
  const int columns = 1 + random.pick(2);
  for (int i = 0; i < columns; ++i) {
    if (i > 0) text += u"; ";
    text += String(names[random.pick(Walked ? 23 : 18)]) + suffixes[random.pick(5)];
  }
  return text;
}

// Where single steps put the record at At of Order: back past every record that compares
// above it, or forwards past every record that compares below it.
void stepIntoPlace(TMemData& store, std::vector<TItemHeader*>& order, std::size_t at, Integer direction) {
  auto compare = [&](TItemHeader* a, TItemHeader* b) {
    return store.CompareRecords(store.ItemRecord(a), store.ItemRecord(b));
  };
  if (direction < 0) {
    for (; at > 0 && compare(order[at - 1], order[at]) > 0; --at) std::swap(order[at - 1], order[at]);
  } else if (direction > 0) {
    for (; at + 1 < order.size() && compare(order[at + 1], order[at]) < 0; ++at) std::swap(order[at + 1], order[at]);
  }
}

// Record numbers run 1, 2, ... over the visible records in list order, and the count is theirs.
void expectNumbersInListOrder(RandomStore& store, const std::string& context) {
  std::vector<TItemHeader*> visible;
  for (TItemHeader* item : listOrder(store))
    if (!store.OmitRecord(item)) visible.push_back(item);
  // The count first: a reading of any number may bring it up to date on the way.
  ASSERT_EQ(store.RecordCount(), static_cast<Integer>(visible.size())) << context;
  for (std::size_t i = 0; i < visible.size(); ++i) {
    const auto number = static_cast<Integer>(i + 1);
    store.SetToItem(visible[i]);
    ASSERT_EQ(store.RecordNo(), number) << context;
    // And back: the number leads to the same record.
    store.SetToBegin();
    store.SetRecordNo(number);
    ASSERT_EQ(store.GetCurrentItem(), visible[i]) << context;
  }
}

TEST(SortedChangeAgreement, RandomInsertsEditsAndDeletesLandWhereSingleStepsPutThem) {
  RandomValues random(5150);
  for (int round = 0; round < 24; ++round) {
    auto store = randomStore(random, 60 + random.pick(60), plainTypes());
    store->nullsLast = round % 5 == 4;
    const String names = rankedIndex(random, round % 4 == 3);
    // A filter numbers only the records it passes, and the numbering is not put off.
    const bool filtered = round % 6 == 5;
    if (filtered) {
      store->SetFilterText(u"I16 > -2");
      store->FilterUpdated();
    }
    store->SetIndexFieldNames(names);
    std::vector<TItemHeader*> model = listOrder(*store);
    for (int step = 0; step < 150; ++step) {
      const std::string context = rtl::StringToUTF8(names) + " in round " + std::to_string(round) + ", step " +
                                  std::to_string(step);
      const int action = model.empty() ? 0 : random.pick(11);
      // The records a dataset stands on are the visible ones.
      const auto at = static_cast<std::size_t>(model.empty() ? 0 : random.pick(static_cast<int>(model.size())));
      if (action >= 4 && store->OmitRecord(model[at])) continue;
      if (action < 4) {
        // Inserted before a visible record, at the start or appended at the end.
        std::size_t place = at;
        const int where = random.pick(4);
        if (where == 0) {
          store->SetToBegin();
          place = 0;
        } else if (where == 1 || model.empty() || store->OmitRecord(model[at])) {
          store->SetToEnd();
          place = model.size();
        } else {
          store->SetToItem(model[at]);
        }
        std::vector<Byte> record = store->makeRecord(randomRow(random, plainTypes(), 1000 + step));
        TItemHeader* old = store->GetCurrentItem();
        const Integer direction = old != nullptr ? store->CompareRecords(record.data(), store->ItemRecord(old)) : -1;
        store->InsertRecord(record.data());
        model.insert(model.begin() + static_cast<std::ptrdiff_t>(place), store->GetCurrentItem());
        stepIntoPlace(*store, model, place, direction);
      } else if (action < 8) {
        // One or two index fields get a new value, now and then one no order ranks.
        store->SetToItem(model[at]);
        std::vector<Byte> record = store->current();
        store->AddRefComplexFields(record.data(), false);
        for (int change = random.pick(2); change >= 0; --change) {
          const TFieldDesc& field = *store->GetIndexField(random.pick(store->IndexFieldCount()))->FieldDesc;
          const bool unranked = field.DataType() == dtFloat && random.pick(12) == 0;
          store->PutFieldAsVariant(field, record.data(),
                                   unranked ? Variant(std::numeric_limits<double>::quiet_NaN())
                                            : random.valueFor(field.DataType()));
        }
        const Integer direction = store->CompareRecords(record.data(), store->ItemRecord(model[at]));
        store->PostRecord(record.data());
        stepIntoPlace(*store, model, at, direction);
      } else if (action == 10) {
        // New values from the server replace the record's in place, whatever their rank; a
        // refresh counts no records, so none comes while a filter could hide one.
        if (filtered) continue;
        store->SetToItem(model[at]);
        std::vector<Byte> record = store->makeRecord(randomRow(random, plainTypes(), 2000 + step));
        store->RefreshRecord(record.data());
      } else {
        store->SetToItem(model[at]);
        store->DeleteRecord();
        model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
      }
      ASSERT_EQ(listOrder(*store), model) << context;
      // Numbers read now and then, so that several changes come between two readings.
      if (step % 7 == 6) expectNumbersInListOrder(*store, context);
    }
    expectNumbersInListOrder(*store, rtl::StringToUTF8(names));
  }
}

// The ID of every record in list order.
std::vector<int> idsInListOrder(RandomStore& store) {
  std::vector<int> ids;
  const TFieldDesc& id = *store.FieldByName(u"ID");
  for (TItemHeader* item : listOrder(store)) ids.push_back(store.GetFieldValue(id, store.ItemRecord(item)).AsInteger());
  return ids;
}

// The numbers written in the items, in list order.
std::vector<Integer> itemNumbers(RandomStore& store) {
  std::vector<Integer> numbers;
  for (TItemHeader* item : listOrder(store)) numbers.push_back(item->Order);
  return numbers;
}

// A store sorted while empty numbers its records one step at a time, and the first full
// renumbering (after an edit that moves a record) saves those numbers as the order to
// return to; the records numbered 0 or below by then go last. The reference takes the same
// changes with a filter function that passes every record, which keeps every numbering on
// the steps.
TEST(SortedWhileEmptyAgreement, ClearingTheIndexReturnsToTheOrderTheStepsNumbered) {
  RandomValues random(7321);
  for (int round = 0; round < 32; ++round) {
    RandomStore store(plainTypes());
    RandomStore reference(plainTypes());
    reference.FilterFunc = [](Byte*) { return true; };
    const String names = rankedIndex(random, round % 8 == 7);
    for (RandomStore* each : {&store, &reference}) {
      each->Open();
      each->SetIndexFieldNames(names);
    }
    // Edits that move a record come from some point on, or never: before the first one no
    // order is saved. Records refreshed out of order or inserted first whatever their rank
    // (no step is due at the start), which leave the list to be walked, come in some rounds
    // only.
    const int movesFrom = round % 4 < 2 ? 1000 : random.pick(400);
    const int disorderFrom = round % 4 == 1 ? random.pick(400) : 1000;
    // Some rounds delete almost as often as they insert, so that the store stays small and
    // the steps often start from either end.
    const int inserts = round % 3 == 2 ? 8 : 11;
    int nextId = 0;
    bool keyEdited = false;
    for (int step = 0; step < 400; ++step) {
      const std::string context = rtl::StringToUTF8(names) + " in round " + std::to_string(round) + ", step " +
                                  std::to_string(step);
      const std::vector<TItemHeader*> storeItems = listOrder(store);
      const std::vector<TItemHeader*> referenceItems = listOrder(reference);
      const int count = static_cast<int>(storeItems.size());
      const int action = count == 0 ? 0 : (step == disorderFrom ? 17 : random.pick(20));
      const auto at = static_cast<std::size_t>(count == 0 ? 0 : random.pick(count));
      const int where = random.pick(3);
      const std::vector<Variant> row = randomRow(random, plainTypes(), nextId++);
      const TFieldDesc& indexField = *store.GetIndexField(random.pick(store.IndexFieldCount()))->FieldDesc;
      const Variant newValue = random.valueFor(indexField.DataType());
      for (RandomStore* each : {&store, &reference}) {
        TItemHeader* item = count == 0 ? nullptr : (each == &store ? storeItems : referenceItems)[at];
        if (action < inserts) {
          // Appended, inserted before a record, or inserted at the start.
          if (where == 0 || item == nullptr)
            each->SetToEnd();
          else if (where == 1 || step < disorderFrom)
            each->SetToItem(item);
          else
            each->SetToBegin();
          std::vector<Byte> record = each->makeRecord(row);
          each->InsertRecord(record.data());
          continue;
        }
        each->SetToItem(item);
        if (action < 15) {
          each->DeleteRecord();
        } else if (action < 17 || (action == 17 && step < disorderFrom)) {
          // Written again unchanged, as a refresh or an edit given up does: not yet checked
          // against the filter, and still in order.
          each->RefreshRecord(each->current().data());
        } else if (action == 17) {
          // New values from the server, whatever their rank.
          std::vector<Variant> values = row;
          values[0] = each->value(each->current(), u"ID");
          std::vector<Byte> record = each->makeRecord(values);
          each->RefreshRecord(record.data());
        } else if (action == 18 && step >= movesFrom) {
          keyEdited = true;
          std::vector<Byte> record = each->current();
          each->AddRefComplexFields(record.data(), false);
          each->PutFieldAsVariant(indexField, record.data(), newValue);
          each->PostRecord(record.data());
        } else {
          // A field outside the index changes: the record stays.
          std::vector<Byte> record = each->current();
          each->AddRefComplexFields(record.data(), false);
          each->PutFieldAsVariant(*each->FieldByName(u"U32"), record.data(), Variant(step));
          each->PostRecord(record.data());
        }
      }
      ASSERT_EQ(idsInListOrder(store), idsInListOrder(reference)) << context;
      // Numbers read now and then, so that several changes come between two readings.
      if (step % 5 != 4) continue;
      ASSERT_EQ(store.RecordCount(), reference.RecordCount()) << context;
      ASSERT_EQ(store.RecordNo(), reference.RecordNo()) << context;
      // Until an edit may have saved an order, the numbers in the items are those the steps
      // wrote, and so are the records they checked against the filter on the way: those make
      // the number index. (Once an order is saved, a store that puts its numbering off
      // numbers every record afresh.)
      if (keyEdited) continue;
      Integer indexed = 0;
      Integer referenceIndexed = 0;
      store.PrepareRecNoCache(indexed);
      reference.PrepareRecNoCache(referenceIndexed);
      ASSERT_EQ(indexed, referenceIndexed) << context;
      ASSERT_EQ(itemNumbers(store), itemNumbers(reference)) << context;
    }
    for (RandomStore* each : {&store, &reference}) each->SetIndexFieldNames(u"");
    ASSERT_EQ(idsInListOrder(store), idsInListOrder(reference)) << rtl::StringToUTF8(names) << " in round " << round;
  }
}

// A random filter over the numeric and text fields, with the relations and patterns the
// compiled filter reads in place and some it leaves to the interpreter.
String randomFilter(RandomValues& random, int depth) {
  static const char16_t* numbers[] = {u"I8", u"I16", u"ID", u"I64", u"U8", u"U16", u"U32", u"S", u"F", u"C"};
  static const char16_t* texts[] = {u"A", u"EA", u"W", u"EW"};
  static const char16_t* relations[] = {u" > ", u" < ", u" >= ", u" <= "};
  static const char16_t* constants[] = {u"-2", u"0", u"1", u"2.5", u"-0.5", u"3", u"0.25", u"100"};
  static const char16_t* patterns[] = {u"'a%'", u"'A%'", u"'%b'", u"'_'",   u"'%'",  u"'a_'", u"'%a%'",
                                       u"'\\_'", u"'a*'", u"''",   u"'\u00e1%'", u"'b%a'", u"'a '", u"'%a%b%'"};
  static const char16_t* others[] = {u"W = 'a'", u"I16 = 1", u"F IS NULL", u"A IN ('a', 'b')", u"UPPER(W) LIKE 'A%'",
                                     u"2 < I16", u"B = TRUE", u"W NOT IN ('a')", u"EW IS NOT NULL", u"TRUE"};
  if (depth > 0 && random.pick(2) == 0) {
    const String left = randomFilter(random, depth - 1);
    const String right = randomFilter(random, depth - 1);
    switch (random.pick(3)) {
      case 0:
        return u"(" + left + u" AND " + right + u")";
      case 1:
        return u"(" + left + u" OR " + right + u")";
      default:
        return u"NOT (" + left + u")";
    }
  }
  switch (random.pick(3)) {
    case 0:
      return String(numbers[random.pick(10)]) + relations[random.pick(4)] + constants[random.pick(8)];
    case 1:
      return String(texts[random.pick(4)]) + (random.pick(3) == 0 ? u" NOT LIKE " : u" LIKE ") +
             patterns[random.pick(14)];
    default:
      return others[random.pick(10)];
  }
}

std::vector<TItemHeader*> passingRecords(TestStore& store) {
  std::vector<TItemHeader*> passing;
  for (TItemHeader* item = store.GetFirstItem(); item != nullptr; item = item->Next)
    if (!store.OmitRecord(item)) passing.push_back(item);
  return passing;
}

// Over random stores under every case and partial-compare setting, the compiled filter
// passes exactly the records Eval passes for each filter Next makes.
template <class Next>
void expectCompiledFiltersAgree(unsigned seed, Next next) {
  RandomValues random(seed);
  for (int round = 0; round < 8; ++round) {
    auto store = randomStore(random, 120);
    store->SetFilterCaseInsensitive(round % 2 == 1);
    store->SetFilterNoPartialCompare(round % 4 >= 2);
    for (int filter = 0; filter < 40; ++filter) {
      const String text = next(random);
      store->SetFilterText(text);
      store->FilterUpdated();
      std::vector<TItemHeader*> expected;
      for (TItemHeader* item = store->GetFirstItem(); item != nullptr; item = item->Next) {
        store->FilterRecBuf = store->ItemRecord(item);
        if (store->Eval(store->FilterExpression())) expected.push_back(item);
      }
      ASSERT_EQ(passingRecords(*store), expected) << rtl::StringToUTF8(text) << " in round " << round;
    }
  }
}

TEST(CompiledFilterAgreement, RandomFiltersPassTheRecordsTheExpressionPasses) {
  expectCompiledFiltersAgree(1212, [](RandomValues& random) { return randomFilter(random, 3); });
}

// Equalities and inequalities of text and numeric fields with literals, which the compiled
// filter reads in place, among the other shapes.
String randomEquality(RandomValues& random, int depth) {
  static const char16_t* numbers[] = {u"I8", u"I16", u"ID", u"I64", u"U8", u"U16", u"U32", u"S", u"F", u"C"};
  static const char16_t* texts[] = {u"A", u"EA", u"W", u"EW"};
  static const char16_t* constants[] = {u"-2", u"0", u"1", u"2.5", u"-0.5", u"3", u"0.25", u"100", u"-1.5", u"2"};
  static const char16_t* literals[] = {u"'a'", u"'A'",  u"''",  u"'a '", u"'ab'", u"'\u00e1'", u"'a%'",
                                       u"'_'", u"'B'", u"'%'", u"'z'",  u"'aB'", u"'\u00df'"};
  if (depth > 0 && random.pick(2) == 0) {
    const String left = randomEquality(random, depth - 1);
    const String right = randomEquality(random, depth - 1);
    return random.pick(2) == 0 ? u"(" + left + u" AND " + right + u")" : u"NOT (" + left + u" OR " + right + u")";
  }
  const char16_t* relation = random.pick(2) == 0 ? u" = " : u" <> ";
  switch (random.pick(3)) {
    case 0:
      return String(texts[random.pick(4)]) + relation + literals[random.pick(13)];
    case 1:
      return String(numbers[random.pick(10)]) + relation + constants[random.pick(10)];
    default:
      return randomFilter(random, 0);
  }
}

TEST(CompiledFilterAgreement, RandomEqualitiesPassTheRecordsTheExpressionPasses) {
  expectCompiledFiltersAgree(1313, [](RandomValues& random) { return randomEquality(random, 2); });
}

}  // namespace
}  // namespace velmora::dac
