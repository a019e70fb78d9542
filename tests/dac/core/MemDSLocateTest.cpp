/*
 * Tests record search in TMemDataSet: finding by key, looking up values, stepping by filter, and
 * following a master through text link values. The tests fill a TestStore with rows, hand it to
 * the dataset with SetData, open it, and then repeat the same searches under several sort orders.
 * An empty order makes the dataset go through the stored records, while a sort order allows a
 * binary search, and both must end on the same record. The number in column N identifies the
 * record reached, so the checks compare N and not only the returned flag.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "RecordStoreFixture.h"
#include "dac/core/MemDS.h"
#include "platform/db/FMTBcd.h"
#include "platform/db/SqlTimSt.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {
namespace {

using rtl::Null;
using rtl::Variant;
using rtl::VarArrayOf;
using testing::TestStore;

// Test messages are streamed as narrow text, so UTF-16 field names and sort orders are converted
// to UTF-8 first.
std::string text(const char16_t* value) { return rtl::StringToUTF8(value); }

// The menu is stored in the order of every sort used below, so that a scan over the stored
// order and a binary search over a sort order walk the same sequence of records.
std::unique_ptr<TestStore> menuStore() {
  auto store = std::make_unique<TestStore>(
      std::vector<testing::FieldSpec>{{u"N", dtInt32}, {u"CAT", dtWStr, 12}, {u"PRICE", dtFloat}});
  // N equals the stored position, 1 to 7. CAT ascends with its null first, and PRICE ascends only
  // inside one category: Soup at 2.5 follows Main at 6.0. New rows must keep CAT;PRICE ascending,
  // or the sort orders stop walking the same sequence.
  store->rows = {{Variant(1), Null(), Variant(1.0)},          {Variant(2), Variant(u"Dessert"), Variant(2.0)},
                 {Variant(3), Variant(u"Dessert"), Variant(3.5)}, {Variant(4), Variant(u"Main"), Variant(4.0)},
                 {Variant(5), Variant(u"Main"), Variant(4.5)},    {Variant(6), Variant(u"Main"), Variant(6.0)},
                 {Variant(7), Variant(u"Soup"), Variant(2.5)}};
  return store;
}

class MenuFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    dataSet_.SetData(menuStore());
    dataSet_.Open();
  }

  int current() { return dataSet_.FieldByName(u"N")->AsInteger(); }
  // The records a walk through the dataset meets.
  int visible() {
    // The walk moves the cursor to the end, so tests check current() before they call this.
    int count = 0;
    for (dataSet_.First(); !dataSet_.Eof(); dataSet_.Next()) ++count;
    return count;
  }
  // Relies on N being the record's position in the current order, so it suits an unfiltered menu.
  // The assertion catches an order that breaks this, but a failure in it leaves only this helper
  // and the calling test goes on.
  void standOn(int n) {
    dataSet_.First();
    dataSet_.MoveBy(n - 1);
    ASSERT_EQ(current(), n);
  }

  TMemDataSet dataSet_{nullptr};
};

// Runs one table of searches under five sort orders. A single expected record per case is enough
// because the menu has the same sequence in each of them.
TEST_F(MenuFixture, LocateExFindsTheSameRecordScanningOrSearchingByHalves) {
  struct Case {
    const char* what;
    const char16_t* fields;
    Variant keys;
    TLocateExOptions options;
    // The start matters to lxNext and lxUp, which search from it, and to failed searches, which
    // must stay on it. In other cases it is mostly set away from the answer, so that a search that
    // never moved would show.
    int start;  // the record the search starts from
    int found;  // the record shown after it; 0: not found, the start stays
  };
  // The Main records 4, 5 and 6 carry most cases. A plain search gives 4, lxNext from 4 gives 5,
  // and lxUp from 7 gives 6, since both leave out the record they start on. Fish sorts between
  // Dessert and Main, so lxNearest stops at 4. The key 4.5 must not be cut to 4 to fit the integer
  // column, whereas the text 4 does convert.
  const Case cases[] = {
      {"unique key", u"N", Variant(4), {}, 1, 4},
      {"first of duplicates", u"CAT", Variant(u"Main"), {}, 7, 4},
      {"no match", u"CAT", Variant(u"Fish"), {}, 3, 0},
      {"null key matches the null record", u"CAT", Null(), {}, 7, 1},
      {"null key in a pair", u"CAT;PRICE", VarArrayOf({Null(), Variant(1.0)}), {}, 7, 1},
      {"text key for an integer column", u"N", Variant(u"4"), {}, 1, 4},
      {"text an integer column cannot hold", u"N", Variant(u"abc"), {}, 2, 0},
      {"fractional key for an integer column", u"N", Variant(4.5), {}, 2, 0},
      {"second key outside the sort order", u"CAT;N", VarArrayOf({Variant(u"Main"), Variant(5)}), {}, 1, 5},
      {"keys in another order than the sort", u"PRICE;CAT", VarArrayOf({Variant(4.5), Variant(u"Main")}), {}, 1, 5},
      {"pair that differs in one key", u"CAT;PRICE", VarArrayOf({Variant(u"Main"), Variant(2.5)}), {}, 1, 0},
      {"case differs", u"CAT", Variant(u"main"), {}, 1, 0},
      {"case ignored", u"CAT", Variant(u"main"), {lxCaseInsensitive}, 1, 4},
      {"partial key", u"CAT", Variant(u"Ma"), {lxPartialKey}, 1, 4},
      {"partial key longer than the value", u"CAT", Variant(u"Mains"), {lxPartialKey}, 1, 0},
      {"partial compare", u"CAT", Variant(u"ai"), {lxPartialCompare}, 1, 4},
      {"next: the first match after the record", u"CAT", Variant(u"Main"), {lxNext}, 4, 5},
      {"next from before the matches", u"CAT", Variant(u"Main"), {lxNext}, 2, 4},
      {"next past the last match", u"CAT", Variant(u"Main"), {lxNext}, 6, 0},
      {"next on the last record", u"N", Variant(7), {lxNext}, 7, 0},
      {"up: the last match before the record", u"CAT", Variant(u"Main"), {lxUp}, 7, 6},
      {"up from inside the matches", u"CAT", Variant(u"Main"), {lxUp}, 6, 5},
      {"up from the first match", u"CAT", Variant(u"Main"), {lxUp}, 4, 0},
      {"up with a key outside the sort order", u"CAT;PRICE", VarArrayOf({Variant(u"Main"), Variant(4.0)}), {lxUp},
       7, 4},
      {"nearest: the first record above the key", u"CAT", Variant(u"Fish"), {lxNearest}, 7, 4},
      {"nearest on duplicates takes the first", u"CAT", Variant(u"Main"), {lxNearest}, 7, 4},
      {"nearest ignoring case", u"CAT", Variant(u"main"), {lxNearest, lxCaseInsensitive}, 7, 4},
      {"nearest after the record", u"CAT", Variant(u"Main"), {lxNearest, lxNext}, 4, 5},
      // Every record is below the key: found, past the end, and the window shows the last.
      {"nearest past the end", u"CAT", Variant(u"Tea"), {lxNearest}, 2, 7},
  };
  // The empty order scans and the others can search by halves. Under CAT alone the three Main
  // records tie, and the expectations need them to stay in the sequence 4, 5, 6. CAT CIS sorts
  // without regard to case, yet a plain search for main must still fail there.
  for (const char16_t* order : {u"", u"N", u"CAT", u"CAT;PRICE", u"CAT CIS"}) {
    dataSet_.SetIndexFieldNames(order);
    for (const Case& c : cases) {
      // The case before may have moved the cursor, so each one is placed anew.
      standOn(c.start);
      const bool found = dataSet_.LocateEx(c.fields, c.keys, c.options);
      EXPECT_EQ(found, c.found != 0) << c.what << " / order " << text(order);
      EXPECT_EQ(dataSet_.Found(), found) << c.what;
      // A failed search has to leave the cursor where it was, so the start record is expected
      // then.
      EXPECT_EQ(current(), found ? c.found : c.start) << c.what << " / order " << text(order);
    }
  }
}

// Covers the overloads that take field objects next to those that take names. It also checks that
// Lookup and searches with an unknown field name leave the cursor alone.
TEST_F(MenuFixture, LocateAndLookupTakeFieldsOrNamesAndLookupNeverMoves) {
  standOn(2);
  std::vector<db::TField*> keys = {dataSet_.FieldByName(u"CAT"), dataSet_.FieldByName(u"PRICE")};
  EXPECT_TRUE(dataSet_.LocateEx(keys, VarArrayOf({Variant(u"Main"), Variant(6.0)}), {}));
  EXPECT_EQ(current(), 6);
  // The key dessert differs from the stored Dessert in case, so this search needs the option. The
  // price 3.5 then picks record 3 over record 2.
  EXPECT_TRUE(dataSet_.Locate(keys, VarArrayOf({Variant(u"dessert"), Variant(3.5)}), {db::loCaseInsensitive}));
  EXPECT_EQ(current(), 3);

  EXPECT_EQ(dataSet_.Lookup(u"CAT;PRICE", VarArrayOf({Variant(u"Main"), Variant(4.5)}), u"N").AsInteger(), 5);
  // With one result field Lookup returns the plain value, as above. With two it returns an array
  // in the order the fields were named, so CAT is element 0 and PRICE element 1.
  const Variant both = dataSet_.Lookup(u"N", Variant(7), u"CAT;PRICE");
  EXPECT_EQ(rtl::VarArrayGet(both, {0}).AsString(), u"Soup");
  EXPECT_DOUBLE_EQ(rtl::VarArrayGet(both, {1}).AsDouble(), 2.5);
  // No record has N = 9, and a lookup without a match yields null rather than an exception.
  EXPECT_TRUE(rtl::VarIsNull(dataSet_.Lookup(u"N", Variant(9), u"CAT")));
  // Record 3 is where the last Locate stopped. The lookups in between found records 5 and 7
  // without going there.
  EXPECT_EQ(current(), 3);

  // The second list starts with a valid field, so the message must name just the missing one and
  // not the whole list.
  for (const char16_t* fields : {u"NOPE", u"N;NOPE"}) {
    try {
      dataSet_.LocateEx(fields, VarArrayOf({Variant(1), Variant(1)}), {});
      // Reached only when the search did not throw, which would otherwise pass unnoticed.
      ADD_FAILURE() << text(fields);
    } catch (const rtl::Exception& e) {
      EXPECT_EQ(e.Message(), u"Field NOPE not found");
    }
  }
  EXPECT_THROW(dataSet_.Lookup(u"NOPE", Variant(1), u"N"), rtl::Exception);
  EXPECT_EQ(current(), 3);
}

TEST_F(MenuFixture, LookupOnAFilteredDataSetAsksTheFilterAgain) {
  // The filter captures this variable by reference, so changing it alters the filter without any
  // call to the dataset.
  double limit = 5.0;
  dataSet_.OnFilterRecord =
      [&](db::TDataSet* dataSet, bool& accept) { accept = dataSet->FieldByName(u"PRICE")->AsFloat() < limit; };
  dataSet_.SetFiltered(true);
  // Record 5 costs 4.5 and passes while the limit is 5.0. Once the limit is 4.2 it must be
  // refused, although it was accepted when the filter was switched on. Record 4 at 4.0 still
  // passes, so the lookup itself keeps working.
  EXPECT_EQ(dataSet_.Lookup(u"N", Variant(5), u"CAT").AsString(), u"Main");
  limit = 4.2;  // the filter's verdict on record 5 changes without the dataset knowing
  EXPECT_TRUE(rtl::VarIsNull(dataSet_.Lookup(u"N", Variant(5), u"CAT")));
  EXPECT_EQ(dataSet_.Lookup(u"N", Variant(4), u"CAT").AsString(), u"Main");
}

TEST_F(MenuFixture, FindStepsByTheFilterWhetherOrNotTheDataSetIsFiltered) {
  // Records 3 to 6 pass, with prices 3.5, 4.0, 4.5 and 6.0. Records 1 and 2 are too cheap, and so
  // is record 7 at 2.5.
  dataSet_.SetFilter(u"PRICE > 3");
  // The method is held as a member pointer so that one table can drive all four Find calls.
  struct Step {
    bool (TMemDataSet::*find)();
    const char* what;
    bool found;
    int record;
  };
  // The steps form one path, each starting where the one before ended, so their order matters. The
  // last FindNext stands on 6 and must fail there, even in the unfiltered dataset where record 7
  // follows.
  const Step steps[] = {
      {&TMemDataSet::FindFirst, "first", true, 3}, {&TMemDataSet::FindNext, "next", true, 4},
      {&TMemDataSet::FindLast, "last", true, 6},   {&TMemDataSet::FindPrior, "prior", true, 5},
      {&TMemDataSet::FindNext, "next", true, 6},   {&TMemDataSet::FindNext, "next past the last", false, 6},
  };
  for (bool filtered : {false, true}) {
    dataSet_.SetFiltered(filtered);
    dataSet_.First();
    for (const Step& step : steps) {
      EXPECT_EQ((dataSet_.*step.find)(), step.found) << step.what << " filtered " << filtered;
      EXPECT_EQ(dataSet_.Found(), step.found) << step.what;
      EXPECT_EQ(current(), step.record) << step.what << " filtered " << filtered;
    }
    // The filter was on for the moves only.
    EXPECT_EQ(visible(), filtered ? 4 : 7);
  }

  // The event filter counts too.
  dataSet_.SetFiltered(false);
  // The text filter is cleared so that the event alone decides. Soup at record 7 would fail PRICE
  // > 3.
  dataSet_.SetFilter(u"");
  dataSet_.OnFilterRecord =
      [](db::TDataSet* dataSet, bool& accept) { accept = dataSet->FieldByName(u"CAT")->AsString() == u"Soup"; };
  dataSet_.First();
  EXPECT_TRUE(dataSet_.FindFirst());
  EXPECT_EQ(current(), 7);
  // Soup is the only match and also the last record, so there is nothing further to find.
  EXPECT_FALSE(dataSet_.FindNext());
  EXPECT_EQ(visible(), 7);
}

// An exception from the filter text must not leave filtering switched on. The event refuses every
// record, which makes a filter left on visible in the final count.
TEST_F(MenuFixture, AFilterThatFailsDuringFindIsSwitchedOffAgain) {
  dataSet_.OnFilterRecord = [](db::TDataSet*, bool& accept) { accept = false; };
  dataSet_.SetFilter(u"PRICE >");  // not checked while the dataset is not filtered
  standOn(2);
  // FindFirst needs the filter, so the incomplete expression comes to light here and not when it
  // was set. The cursor must stay on record 2.
  EXPECT_THROW(dataSet_.FindFirst(), rtl::Exception);
  EXPECT_EQ(current(), 2);
  // An edited record is filtered again when posted: no filter may be left on.
  dataSet_.Edit();
  dataSet_.FieldByName(u"PRICE")->SetAsFloat(2.25);
  dataSet_.Post();
  // Had the event filter stayed active, the posted record would have been refused and fewer than
  // seven would remain.
  EXPECT_EQ(visible(), 7);
}

// Rows stored in no particular order; the sort orders below put them in order and the
// expectations come from walking the sorted dataset record by record.
class SortedSearchFixture : public ::testing::Test {
 protected:
  // A copy of one record's values, so that the expected result can be worked out without using the
  // search under test.
  struct Row {
    int n;
    Variant a, b, c;
  };

  void SetUp() override {
    auto store = std::make_unique<TestStore>(std::vector<testing::FieldSpec>{
        {u"N", dtInt32}, {u"A", dtInt32}, {u"B", dtWStr, 8}, {u"C", dtInt16}});
    // The words mix capitals, so a key such as CAT or dog matches only when case is ignored.
    const char16_t* words[] = {u"ant", u"Bee", u"cat", u"Dog"};
    // The 180 rows hold many duplicates. A runs through 0 to 10 and is null on every 13th row, B
    // cycles through the four words and is null on every 17th, and C cycles through 0 to 2. For i
    // = 4 the row is N 5, A 28 % 11 = 6, B ant, C 1. Only i = 0 has both A and B null.
    for (int i = 0; i < 180; ++i)
      store->rows.push_back({Variant(i + 1), i % 13 == 0 ? Null() : Variant(i * 7 % 11),
                             i % 17 == 0 ? Null() : Variant(words[i * 5 % 4]), Variant(i % 3)});
    dataSet_.SetData(std::move(store));
    dataSet_.Open();
  }

  // Element i of the result is the record with number i + 1 in the current order. The result is
  // valid until the order changes, and the walk leaves the cursor at the end.
  std::vector<Row> rowsInOrder() {
    std::vector<Row> rows;
    for (dataSet_.First(); !dataSet_.Eof(); dataSet_.Next())
      rows.push_back({dataSet_.FieldByName(u"N")->AsInteger(), dataSet_.FieldByName(u"A")->AsVariant(),
                      dataSet_.FieldByName(u"B")->AsVariant(), dataSet_.FieldByName(u"C")->AsVariant()});
    return rows;
  }

  // States what a match means for the walk. Null equals null and nothing else, so the null test
  // comes before the conversions. After that the key's type decides between comparing text and
  // comparing integers.
  static bool same(const Variant& value, const Variant& key, bool ignoreCase) {
    if (rtl::VarIsNull(value) || rtl::VarIsNull(key)) return rtl::VarIsNull(value) && rtl::VarIsNull(key);
    if (rtl::VarIsStr(key))
      return ignoreCase ? rtl::SameText(value.AsString(), key.AsString()) : value.AsString() == key.AsString();
    return value.AsInteger() == key.AsInteger();
  }

  TMemDataSet dataSet_{nullptr};
};

// Works out the answer for each search by walking a copy of the sorted records, then asks LocateEx
// for the same. There are 63 key sets, 5 option sets, 3 starts and 5 orders, which makes 4725
// searches.
TEST_F(SortedSearchFixture, BinarySearchOverLeadingSortColumnsAgreesWithAWalk) {
  struct Keys {
    const char16_t* fields;
    std::vector<Variant> values;
  };
  std::vector<Keys> keySets;
  // A holds 0 to 10, so -1 and 11 fall just outside either end, where a binary search can run past
  // its bounds. Null is a key of its own.
  for (Variant a : {Variant(-1), Variant(0), Variant(4), Variant(10), Variant(11), Null()}) {
    keySets.push_back({u"A", {a}});
    for (Variant b : {Variant(u"cat"), Variant(u"CAT"), Variant(u"Eel"), Null()}) {
      // Both field orders are tried, so the keys follow the sort columns in one case and cross
      // them in the other.
      keySets.push_back({u"A;B", {a, b}});
      keySets.push_back({u"B;A", {b, a}});
    }
    // C is a sort column in one of the orders only, and there it does not stand next to A.
    // Elsewhere a search by A still has to compare C record by record.
    keySets.push_back({u"A;C", {a, Variant(2)}});
  }
  for (Variant b : {Variant(u"ant"), Variant(u"dog"), Null()}) keySets.push_back({u"B", {b}});

  // The case option is combined with orders of both kinds. Under B CIS a key with exact case must
  // still tell cat from CAT, and under the plain orders an inexact key may match records that sort
  // apart.
  const TLocateExOptions optionSets[] = {{}, {lxNext}, {lxUp}, {lxCaseInsensitive}, {lxUp, lxCaseInsensitive}};
  for (const char16_t* order : {u"A;B", u"A DESC;B", u"A;B DESC", u"B CIS;A", u"B;A;C"}) {
    dataSet_.SetIndexFieldNames(order);
    const std::vector<Row> rows = rowsInOrder();
    for (const Keys& keys : keySets) {
      for (TLocateExOptions options : optionSets) {
        // The first, a middle and the last record: indexes 0, 90 and 179 of the 180.
        for (std::size_t start : {std::size_t{0}, rows.size() / 2, rows.size() - 1}) {
          const bool ignoreCase = options.Contains(lxCaseInsensitive);
          // Field names are one letter with a semicolon between them, so name i stands at index i
          // * 2: in B;A they are at 0 and 2. A field with a longer name would break this.
          auto matches = [&](const Row& row) {
            const std::u16string_view fields(keys.fields);
            for (std::size_t i = 0; i < keys.values.size(); ++i) {
              const char16_t name = fields[i * 2];
              const Variant& value = name == u'A' ? row.a : (name == u'B' ? row.b : row.c);
              if (!same(value, keys.values[i], ignoreCase)) return false;
            }
            return true;
          };
          // N starts at 1, so 0 can stand for no match.
          int expected = 0;
          if (options.Contains(lxUp)) {
            // The index is unsigned, so it is tested before it is lowered. The first row looked at
            // is start - 1, and a start of 0 looks at none.
            for (std::size_t i = start; i-- > 0;)
              if (matches(rows[i])) {
                expected = rows[i].n;
                break;
              }
          } else {
            // lxNext leaves out the starting record, while a plain search begins at the top
            // wherever the cursor is.
            for (std::size_t i = options.Contains(lxNext) ? start + 1 : 0; i < rows.size(); ++i)
              if (matches(rows[i])) {
                expected = rows[i].n;
                break;
              }
          }
          // Record numbers count from 1 and the indexes of the copied rows from 0.
          dataSet_.SetRecNo(static_cast<Integer>(start + 1));
          // A single key is passed as a plain value, and several keys as an array.
          const Variant values = keys.values.size() == 1 ? keys.values[0] : VarArrayOf(keys.values);
          const bool found = dataSet_.LocateEx(keys.fields, values, options);
          const int at = dataSet_.FieldByName(u"N")->AsInteger();
          // Stops at the first mismatch, because thousands of searches follow and one defect could
          // fail many of them.
          ASSERT_EQ(found, expected != 0) << text(order) << " " << text(keys.fields) << " start " << start;
          ASSERT_EQ(at, found ? expected : rows[start].n) << text(order) << " " << text(keys.fields);
        }
      }
    }
  }
}

// A store that keeps empty texts as null.
class EmptyAsNullStore : public TestStore {
 public:
  explicit EmptyAsNullStore(std::vector<testing::FieldSpec> specs) : TestStore(std::move(specs)) {
    // Set during construction, so the flag already holds when the dataset receives the store.
    FRequireEmptyStrToNull = true;
  }
};

TEST(MemDataSetKeys, AnEmptyTextKeyOfAStoreThatKeepsEmptyTextsAsNullFindsTheNullRecord) {
  auto store = std::make_unique<EmptyAsNullStore>(
      std::vector<testing::FieldSpec>{{u"N", dtInt32}, {u"W", dtWStr, 8}, {u"A", dtAStr, 8}});
  store->rows = {{Variant(1), Variant(u"x"), Variant(u"x")}, {Variant(2), Null(), Null()}};
  TMemDataSet dataSet(nullptr);
  dataSet.SetData(std::move(store));
  dataSet.Open();
  for (const char16_t* order : {u"", u"W;A"}) {
    dataSet.SetIndexFieldNames(order);
    for (const char16_t* field : {u"W", u"A"}) {
      dataSet.First();
      // Moves off the record to be found when the order puts it first, so that a search that does
      // not move cannot pass.
      if (dataSet.FieldByName(u"N")->AsInteger() == 2) dataSet.Next();
      EXPECT_TRUE(dataSet.Locate(field, Variant(u""), {})) << text(field) << " " << text(order);
      EXPECT_EQ(dataSet.FieldByName(u"N")->AsInteger(), 2) << text(field) << " " << text(order);
    }
  }
}

// The key forms of every column type: a key given as a value of the column's kind and as
// text must find the same record, whether the store is scanned or searched by halves.
TEST(MemDataSetKeys, KeysOfEveryColumnTypeFindTheirRecordScannedOrSorted) {
  // Builds a byte array with bounds 0 to n - 1, so {4, 5, 6} gets bounds 0 and 2.
  auto bytes = [](std::initializer_list<int> values) {
    Variant array = rtl::VarArrayCreate({0, static_cast<Integer>(values.size()) - 1}, rtl::varByte);
    Integer i = 0;
    for (int value : values) rtl::VarArrayPut(array, Variant(static_cast<unsigned char>(value)), {i++});
    return array;
  };
  // Dates count in days with the time as the fraction. Adding the two gives the moment, and the
  // 0.25 steps in the table are six hours.
  const rtl::TDateTime day = rtl::EncodeDate(2024, 5, 14);
  const rtl::TDateTime noon = rtl::EncodeTime(12, 30, 0, 0);
  struct Case {
    const char* what;
    Word type;
    Word length;
    std::vector<Variant> values;  // ascending; the key is the second
    String keyText;               // the key as text, or empty
    std::vector<Variant> missing;  // keys that match no record
  };
  // Several missing keys equal a stored value once cut to the column's width: 259 is 256 + 3, 263
  // is 256 + 7, 65545 is 65536 + 9, and 705032704 is 5000000000 less 4294967296. Others are near
  // misses: {4, 5} begins {4, 5, 6}, {1, 2, 0} adds a zero to {1, 2}, and a date with half a day
  // added is no longer that date. The guid's text key has a lower-case b and must still find the
  // upper-case one.
  const Case cases[] = {
      {"int8", dtInt8, 0, {Variant(-5), Variant(3), Variant(100)}, u"3", {Variant(4), Variant(259)}},
      // A key wider than the column must not match the record holding its low bits.
      {"int16", dtInt16, 0, {Variant(-300), Variant(20), Variant(4464)}, u"20", {Variant(70000), Variant(u"70000")}},
      {"uint8", dtUInt8, 0, {Variant(1), Variant(7), Variant(200)}, u"7", {Variant(263), Variant(-249)}},
      {"uint16", dtUInt16, 0, {Variant(1), Variant(9), Variant(60000)}, u"9", {Variant(65545)}},
      {"int32", dtInt32, 0, {Variant(-7), Variant(2), Variant(9)}, u"2", {Variant(2.5), Variant(u"2.5")}},
      {"int64", dtInt64, 0, {Variant(-1LL), Variant(5000000000LL), Variant(6000000000LL)}, u"5000000000",
       {Variant(705032704)}},
      {"uint32", dtUInt32, 0, {Variant(1LL), Variant(4000000000LL), Variant(4100000000LL)}, u"4000000000",
       {Variant(4294967297LL)}},
      {"uint64", dtUInt64, 0, {Variant(1ULL), Variant(2ULL), Variant(18000000000000000000ULL)}, u"2", {Variant(-2)}},
      {"single", dtSingle, 0, {Variant(0.5f), Variant(1.25f), Variant(3.75f)}, rtl::FloatToStr(1.25), {Variant(1.3)}},
      {"float", dtFloat, 0, {Variant(0.5), Variant(2.25), Variant(9.0)}, rtl::FloatToStr(2.25), {Variant(2.3)}},
      {"currency", dtCurrency, 0, {Variant(1.5), Variant(2.75), Variant(8.0)}, rtl::FloatToStr(2.75), {Variant(3)}},
      {"extended", dtExtended, 0, {Variant(1.5), Variant(2.5), Variant(3.5)}, u"", {Variant(2.4)}},
      {"bcd", dtBCD, 0, {Variant(rtl::Currency::FromDouble(1.5)), Variant(rtl::Currency::FromDouble(2.5)),
                         Variant(rtl::Currency::FromDouble(3.5))},
       rtl::FloatToStr(2.5), {Variant(2.4)}},
      {"fmtbcd", dtFMTBCD, 0, {db::VarFMTBcdCreate(u"1.5"), db::VarFMTBcdCreate(u"2.5"), db::VarFMTBcdCreate(u"30")},
       rtl::FloatToStr(2.5), {Variant(3)}},
      {"date", dtDate, 0, {Variant::FromDate(day - 1), Variant::FromDate(day), Variant::FromDate(day + 1)},
       rtl::DateToStr(day), {Variant::FromDate(day + 0.5)}},
      {"time", dtTime, 0, {Variant::FromDate(noon - 0.25), Variant::FromDate(noon), Variant::FromDate(noon + 0.25)},
       rtl::TimeToStr(noon), {Variant::FromDate(noon + 0.01)}},
      {"date-time", dtDateTime, 0,
       {Variant::FromDate(day + noon - 1), Variant::FromDate(day + noon), Variant::FromDate(day + noon + 1)},
       rtl::DateTimeToStr(day + noon), {Variant::FromDate(day)}},
      {"time stamp", dtSQLTimeStamp, 0,
       {db::VarSQLTimeStampCreate(db::DateTimeToSQLTimeStamp(day - 1)),
        db::VarSQLTimeStampCreate(db::DateTimeToSQLTimeStamp(day + noon)),
        db::VarSQLTimeStampCreate(db::DateTimeToSQLTimeStamp(day + 1))},
       u"", {db::VarSQLTimeStampCreate(db::DateTimeToSQLTimeStamp(day))}},
      {"boolean", dtBool, 0, {Variant(false), Variant(true)}, u"True", {}},
      {"8-bit text", dtAStr, 10, {Variant(u"Apple"), Variant(u"Pear"), Variant(u"Plum")}, u"", {Variant(u"Pea")}},
      {"8-bit text outside", dtExtAStr, 10, {Variant(u"Apple"), Variant(u"Pear"), Variant(u"Plum")}, u"",
       {Variant(u"pear")}},
      {"text outside", dtExtWStr, 10, {Variant(u"Apple"), Variant(u"Pear"), Variant(u"Plum")}, u"",
       {Variant(u"Pears")}},
      {"bytes", dtBytes, 3, {bytes({1, 2, 3}), bytes({4, 5, 6}), bytes({7, 8, 9})}, u"", {bytes({4, 5})}},
      {"var bytes", dtVarBytes, 10, {bytes({1}), bytes({1, 2}), bytes({3})}, u"", {bytes({1, 2, 0})}},
      {"guid", dtGuid, 38,
       {Variant(u"{00000000-0000-0000-0000-00000000000A}"), Variant(u"{00000000-0000-0000-0000-00000000000B}"),
        Variant(u"{00000000-0000-0000-0000-00000000000C}")},
       u"{00000000-0000-0000-0000-00000000000b}", {Variant(u"{00000000-0000-0000-0000-00000000000D}")}},
      {"memo", dtMemo, 0, {Variant(u"a"), Variant(u"b"), Variant(u"c")}, u"", {Variant(u"bb")}},
      {"wide memo", dtWideMemo, 0, {Variant(u"a"), Variant(u"b"), Variant(u"c")}, u"", {Variant(u"B")}},
  };
  for (const Case& c : cases) {
    // Adds the column type to each failure below, whose own messages give only order and key.
    SCOPED_TRACE(c.what);
    auto store =
        std::make_unique<TestStore>(std::vector<testing::FieldSpec>{{u"N", dtInt32}, {u"K", c.type, c.length}});
    for (std::size_t i = 0; i < c.values.size(); ++i)
      store->rows.push_back({Variant(static_cast<int>(i + 1)), c.values[i]});
    // The null row comes last in the store, so its N is one more than the number of values: 4 for
    // most types and 3 for boolean.
    store->rows.push_back({Variant(static_cast<int>(c.values.size() + 1)), Null()});
    TMemDataSet dataSet(nullptr);
    dataSet.SetData(std::move(store));
    dataSet.Open();
    // The second value is the key, hence the expected N of 2 below. An empty keyText means that no
    // text form is tried for the type.
    std::vector<Variant> keys = {c.values[1]};
    if (!c.keyText.empty()) keys.push_back(Variant(c.keyText));
    for (const char16_t* order : {u"", u"K", u"K DESC"}) {
      dataSet.SetIndexFieldNames(order);
      for (const Variant& key : keys) {
        dataSet.First();
        EXPECT_TRUE(dataSet.Locate(u"K", key, {})) << text(order) << " " << text(rtl::VarToStr(key).c_str());
        EXPECT_EQ(dataSet.FieldByName(u"N")->AsInteger(), 2) << text(order);
      }
      for (const Variant& key : c.missing)
        EXPECT_FALSE(dataSet.Locate(u"K", key, {})) << text(order) << " " << text(rtl::VarToStr(key).c_str());
      // The null record must be found wherever the order puts it, and must not be confused with a
      // zero or empty value.
      EXPECT_TRUE(dataSet.Locate(u"K", Null(), {}));
      EXPECT_EQ(dataSet.FieldByName(u"N")->AsInteger(), static_cast<int>(c.values.size() + 1));
    }
  }
}

// A calculated field as a key is computed for every record the search looks at, and as a
// result it is computed for the record found.
TEST(MemDataSetKeys, CalculatedFieldsServeAsKeysAndResults) {
  // Declared before the dataset and therefore destroyed after it, so the fields it owns outlive
  // the dataset.
  rtl::TComponent fieldsOwner(nullptr);
  TMemDataSet dataSet(nullptr);
  auto store = std::make_unique<TestStore>(std::vector<testing::FieldSpec>{{u"ID", dtInt32}, {u"PRICE", dtFloat}});
  store->rows = {{Variant(1), Variant(2.5)}, {Variant(2), Variant(4.0)}, {Variant(3), Null()}};
  dataSet.SetData(std::move(store));
  // The fields for the stored columns are created from the definitions, so these have to be read
  // from the store first.
  dataSet.FieldDefs().Update();
  for (int i = 0; i < dataSet.FieldDefs().Count(); ++i) dataSet.FieldDefs().Items(i)->CreateField(&fieldsOwner);
  auto* total = new db::TFloatField(&fieldsOwner);
  total->SetFieldName(u"TOTAL");
  total->SetFieldKind(db::fkCalculated);
  total->SetDataSet(&dataSet);
  // TOTAL is twice the price: 5.0, 8.0 and, for record 3, null. A null price leaves the field
  // unset, and the search for a null TOTAL depends on that.
  dataSet.OnCalcFields = [total](db::TDataSet* calculated) {
    db::TField* price = calculated->FieldByName(u"PRICE");
    if (!price->IsNull()) total->SetAsFloat(price->AsFloat() * 2);
  };
  dataSet.Open();
  for (const char16_t* order : {u"", u"ID DESC"}) {
    dataSet.SetIndexFieldNames(order);
    dataSet.First();
    EXPECT_TRUE(dataSet.Locate(u"TOTAL", Variant(8.0), {})) << text(order);
    EXPECT_EQ(dataSet.FieldByName(u"ID")->AsInteger(), 2) << text(order);
    EXPECT_TRUE(dataSet.Locate(u"TOTAL", Null(), {})) << text(order);
    EXPECT_EQ(dataSet.FieldByName(u"ID")->AsInteger(), 3) << text(order);
    // The cursor is on record 3, whose TOTAL is null, so 5.0 shows that the value was computed for
    // the record found and not for the current one.
    EXPECT_DOUBLE_EQ(dataSet.Lookup(u"ID", Variant(1), u"TOTAL").AsDouble(), 5.0) << text(order);
  }
}

// Republishes PrepareKeyValue and the constructors, so that a test can call the key conversion
// without a store or an open dataset.
class KeyPreparingDataSet : public TMemDataSet {
 public:
  using TMemDataSet::PrepareKeyValue;
  using TMemDataSet::TMemDataSet;
};

TEST(MemDataSetKeys, ColumnsWithoutAKeyFormRefuseKeys) {
  KeyPreparingDataSet dataSet(nullptr);
  std::vector<Byte> block;
  Word type = 0;
  for (Word dataType : {dtObject, dtArray, dtTable, dtCursor}) {
    try {
      dataSet.PrepareKeyValue(Variant(1), block, false, dataType, type);
      ADD_FAILURE() << dataType;
    } catch (const rtl::EConvertError& e) {
      EXPECT_EQ(e.Message(), u"Cannot convert type");
    }
  }
  // A null key needs no form.
  dataSet.PrepareKeyValue(Null(), block, false, dtObject, type);
  // dtObject was refused above for a real key, yet null passes and leaves no key bytes.
  EXPECT_TRUE(block.empty());
}

// A master whose key is text, for details whose link field is a number.
TEST(MemDataSetLinks, TextMasterValuesAreConvertedOnceToTheDetailsType) {
  auto codes = std::make_unique<TestStore>(std::vector<testing::FieldSpec>{{u"CODE", dtWStr, 8}});
  codes->rows = {{Variant(u"2")}, {Variant(u"abc")}, {Null()}, {Variant(u"7")}};
  TMemDataSet master(nullptr);
  master.SetData(std::move(codes));
  auto orders =
      std::make_unique<TestStore>(std::vector<testing::FieldSpec>{{u"ORDER_NO", dtInt32}, {u"DISH", dtInt16}});
  orders->rows = {
      {Variant(10), Variant(2)}, {Variant(11), Null()}, {Variant(12), Variant(2)}, {Variant(13), Variant(7)}};
  TMemDataSet detail(nullptr);
  detail.SetData(std::move(orders));
  db::TDataSource source(nullptr);
  source.SetDataSet(&master);
  detail.SetMasterSource(&source);
  detail.SetMasterFields(u"CODE");
  detail.SetDetailFields(u"DISH");
  // Master and detail are linked before either is opened, and the master opens first so that it
  // has a current record to offer.
  master.Open();
  detail.Open();
  // Entry i belongs to master record i + 1. The text 2 becomes the number 2 and shows orders 10
  // and 12, null shows the order without a dish, and 7 shows order 13. Text that is no number must
  // not be treated as null, or order 11 would appear.
  const std::vector<std::vector<int>> expected = {{10, 12}, {} /* not a number: no order */, {11}, {13}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    master.SetRecNo(static_cast<Integer>(i + 1));
    std::vector<int> shown;
    for (detail.First(); !detail.Eof(); detail.Next()) shown.push_back(detail.FieldByName(u"ORDER_NO")->AsInteger());
    EXPECT_EQ(shown, expected[i]) << i;
  }
  master.Close();  // the detail keeps its own copy of the last link values
  // The last master value was 7, so a new walk must still stop at order 13 with the master closed.
  detail.First();
  EXPECT_EQ(detail.FieldByName(u"ORDER_NO")->AsInteger(), 13);
  detail.Close();
}

}  // namespace
}  // namespace velmora::dac
