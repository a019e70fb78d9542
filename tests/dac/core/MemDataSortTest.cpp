// Local sorting by index field names.

#include <gtest/gtest.h>

#include "RecordStoreFixture.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {
namespace {

using rtl::Variant;
using testing::TestStore;

std::unique_ptr<TestStore> orders() {
  auto store = std::make_unique<TestStore>(
      std::vector<testing::FieldSpec>{{u"ID", dtInt32}, {u"Name", dtWStr, 10}, {u"Order Date", dtInt32}});
  store->rows = {{Variant(1), Variant(u"b"), Variant(3)},  {Variant(2), Variant(u"A"), rtl::Null()},
                 {Variant(3), Variant(u"a"), Variant(1)},  {Variant(4), rtl::Null(), Variant(3)},
                 {Variant(5), Variant(u"B"), Variant(2)}};
  store->Open();
  return store;
}

std::string ids(TestStore& store) {
  std::string text;
  for (const std::string& id : store.column(u"ID")) text += id;
  return text;
}

TEST(LocalSortTest, IndexFieldNamesOrderTheRecords) {
  struct Case {
    const char16_t* names;
    const char* ids;
  };
  const Case cases[] = {
      {u"ID DESC", "54321"},
      {u"[Order Date] DESC; ID", "14532"},      // nulls last when descending
      {u"[Order Date]", "23514"},               // nulls first; ties keep their order
      {u"Name BIN", "42531"},                   // code units: "A" < "B" < "a" < "b"
      {u"Name CIS, ID DESC", "43251"},
      {u"'Name' bin desc", "13524"},
      {u";;, ID DESC ,", "54321"},
  };
  for (const Case& c : cases) {
    auto store = orders();
    store->SetIndexFieldNames(c.names);
    EXPECT_EQ(ids(*store), c.ids) << rtl::StringToUTF8(c.names);
    EXPECT_EQ(store->RecordCount(), 5);
  }
}

TEST(LocalSortTest, MalformedIndexFieldNames) {
  struct Case {
    const char16_t* names;
    const char16_t* message;
  };
  const Case cases[] = {{u"Name DESC ASC", u"Invalid IndexFieldNames format!"},
                        {u"Name CS BIN", u"Invalid IndexFieldNames format!"},
                        {u"Name + ID", u"Invalid IndexFieldNames format!"},
                        {u"Name UP", u"Invalid IndexFieldNames format!"},
                        {u"'Nope'", u"Field 'Nope' not found"}};
  for (const Case& c : cases) {
    auto store = orders();
    try {
      store->SetIndexFieldNames(c.names);
      ADD_FAILURE() << rtl::StringToUTF8(c.names);
    } catch (const rtl::Exception& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
}

TEST(LocalSortTest, ClearingRestoresTheFetchedOrder) {
  auto store = orders();
  store->SetIndexFieldNames(u"ID DESC");
  store->SetIndexFieldNames(u"Name BIN");
  store->append({Variant(6), Variant(u"0"), Variant(0)});
  EXPECT_EQ(ids(*store), "462531");
  store->SetIndexFieldNames(u"");
  EXPECT_EQ(ids(*store), "123456");  // the record added meanwhile goes last
  store->SetIndexFieldNames(u";,");
  EXPECT_EQ(ids(*store), "123456");
}

TEST(LocalSortTest, RecordsKeepTheirPlaceAsTheyChange) {
  auto store = std::make_unique<TestStore>(std::vector<testing::FieldSpec>{{u"ID", dtInt32}, {u"K", dtInt32}});
  store->rows = {{Variant(1), Variant(10)}, {Variant(2), Variant(20)}, {Variant(3), Variant(20)}, {Variant(4), Variant(30)}};
  store->Open();
  store->SetIndexFieldNames(u"K");
  // An equal key goes directly before the current record.
  store->SetRecordNo(3);
  store->insert({Variant(5), Variant(20)});
  EXPECT_EQ(ids(*store), "12534");
  // A smaller key moves back and stops after the last record not above it.
  store->SetRecordNo(5);
  store->insert({Variant(6), Variant(20)});
  EXPECT_EQ(ids(*store), "125364");
  // An edit moves the record to its new place.
  store->SetRecordNo(1);
  store->edit(u"K", Variant(25));
  EXPECT_EQ(ids(*store), "253614");
  std::vector<int> numbers;
  store->SetToBegin();
  for (store->GetNextRecord(nullptr); !store->Eof(); store->GetNextRecord(nullptr)) numbers.push_back(store->RecordNo());
  EXPECT_EQ(numbers, (std::vector<int>{1, 2, 3, 4, 5, 6}));
}

// A sorted store numbers its records afresh once a number is read. A filter function that
// comes in before that (a dataset sets one before it refreshes) makes the next insert number
// the records at once, and the insert must not count twice.
TEST(LocalSortTest, NumbersHoldWhenAFilterFunctionComesInBetweenChanges) {
  auto store = std::make_unique<TestStore>(std::vector<testing::FieldSpec>{{u"ID", dtInt32}, {u"K", dtInt32}});
  store->rows = {{Variant(1), Variant(10)}, {Variant(2), Variant(20)}, {Variant(3), Variant(30)}};
  store->Open();
  store->SetIndexFieldNames(u"K");
  store->append({Variant(4), Variant(5)});
  store->SetRecordNo(1);
  store->DeleteRecord();
  store->FilterFunc = [](Byte*) { return true; };
  // At the start with no step due the record stays first.
  store->SetToBegin();
  store->insert({Variant(6), Variant(15)});
  EXPECT_EQ(ids(*store), "6123");
  std::vector<int> numbers;
  store->SetToBegin();
  for (store->GetNextRecord(nullptr); !store->Eof(); store->GetNextRecord(nullptr)) numbers.push_back(store->RecordNo());
  EXPECT_EQ(numbers, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(store->RecordCount(), 4);
}

TEST(LocalSortTest, SortedInputOfManyRecords) {
  TestStore store({{u"ID", dtInt32}});
  for (int i = 0; i < 200000; ++i) store.rows.push_back({Variant(i)});
  store.Open();
  store.SetIndexFieldNames(u"ID");
  store.SetIndexFieldNames(u"ID DESC");
  store.SetRecordNo(1);
  EXPECT_EQ(store.value(store.current(), u"ID").AsInteger(), 199999);
}

}  // namespace
}  // namespace velmora::dac

namespace velmora::dac {
namespace {

TEST(LocalSortTest, DecimalsSortAndFilterByValue) {
  TestStore store({{u"ID", dtInt32}, {u"N", dtFMTBCD}});
  store.rows = {{Variant(1), Variant(u"10")},   {Variant(2), Variant(u"-0.5")}, {Variant(3), Variant(u"2.25")},
                {Variant(4), rtl::Null()},      {Variant(5), Variant(u"0.75")}, {Variant(6), Variant(u"-3")}};
  store.Open();
  store.SetIndexFieldNames(u"N");
  EXPECT_EQ(ids(store), "462531");
  store.SetIndexFieldNames(u"N DESC");
  EXPECT_EQ(ids(store), "135264");
  store.SetIndexFieldNames(u"");
  struct Case {
    const char16_t* filter;
    const char* ids;
  };
  const Case cases[] = {{u"N > 0.5", "135"}, {u"N <= -0.5", "26"}, {u"N = 2.25", "3"}, {u"N IS NULL", "4"}};
  for (const Case& c : cases) {
    store.SetFilterText(c.filter);
    store.FilterUpdated();
    EXPECT_EQ(ids(store), c.ids) << rtl::StringToUTF8(c.filter);
  }
}

}  // namespace
}  // namespace velmora::dac
