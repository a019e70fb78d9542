/*
 * Drives a memory dataset over six fixed rows to pin down which rows a range or a filter lets
 * through, and in what order. SetUp hands the store to the dataset and opens it; each test then
 * changes the index, range or filter and calls dishes(), which walks from First to Eof and returns
 * the dish names to compare. A range needs an index first, and keys edited field by field take
 * effect only with ApplyRange.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "RecordStoreFixture.h"
#include "dac/core/MemDS.h"
#include "platform/rtl/MessageLoop.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {
namespace {

using rtl::Null;
using rtl::Variant;
using testing::TestStore;

// Rows are out of order and one SHIFT is null, so store order and sorted order differ: by
// SHIFT;SEAT they read Pie, Salad, Soup, Stew, Stew, Curry.
class RangeFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    auto store = std::make_unique<TestStore>(
        std::vector<testing::FieldSpec>{{u"SHIFT", dtInt32}, {u"SEAT", dtInt32}, {u"DISH", dtWStr, 20}});
    store->rows = {{Variant(2), Variant(1), Variant(u"Stew")},   {Variant(1), Variant(2), Variant(u"Soup")},
                   {Variant(1), Variant(1), Variant(u"Salad")},  {Null(), Variant(3), Variant(u"Pie")},
                   {Variant(3), Variant(1), Variant(u"Curry")},  {Variant(2), Variant(2), Variant(u"Stew")}};
    dataSet_.SetData(std::move(store));
    dataSet_.Open();
  }
  std::vector<std::string> dishes() {
    std::vector<std::string> result;
    for (dataSet_.First(); !dataSet_.Eof(); dataSet_.Next())
      result.push_back(rtl::StringToUTF8(dataSet_.FieldByName(u"DISH")->AsString()));
    return result;
  }
  TMemDataSet dataSet_{nullptr};
};

TEST_F(RangeFixture, RangesFollowTheSortOrder) {
  EXPECT_THROW(dataSet_.SetRange({Variant(1)}, {Variant(1)}), db::EDatabaseError);  // no index yet
  dataSet_.SetIndexFieldNames(u"SHIFT;SEAT");
  struct Case {
    const char* what;
    std::vector<Variant> start, end;
    bool startExclusive, endExclusive;
    std::vector<std::string> dishes;
  };
  // Keys compare column by column, and a column the key leaves out matches whatever it holds. From
  // (1,2) to (2,1) takes Soup at (1,2) and Stew at (2,1), but not Stew at (2,2).
  const std::vector<Case> cases = {
      {"first column only", {Variant(1)}, {Variant(1)}, false, false, {"Salad", "Soup"}},
      {"exclusive start on the only column", {Variant(1)}, {Variant(1)}, true, false, {}},
      {"two columns", {Variant(1), Variant(2)}, {Variant(2), Variant(1)}, false, false, {"Soup", "Stew"}},
      {"shorter end", {Variant(2), Variant(2)}, {Variant(3)}, false, false, {"Stew", "Curry"}},
      {"null start admits the nulls", {Null()}, {Variant(1)}, false, false, {"Pie", "Salad", "Soup"}},
  };
  for (const Case& c : cases) {
    dataSet_.SetRange(c.start, c.end, c.startExclusive, c.endExclusive);
    EXPECT_TRUE(dataSet_.Ranged()) << c.what;
    EXPECT_EQ(dishes(), c.dishes) << c.what;
  }
  dataSet_.CancelRange();
  EXPECT_FALSE(dataSet_.Ranged());
  EXPECT_EQ(dishes().size(), 6u);

  // Keys edited field by field; EditRangeStart keeps what was there.
  dataSet_.SetRangeStart();
  dataSet_.FieldByName(u"SHIFT")->SetAsInteger(2);
  dataSet_.SetRangeEnd();
  dataSet_.FieldByName(u"SHIFT")->SetAsInteger(3);
  dataSet_.FieldByName(u"SEAT")->SetAsInteger(9);  // a null end seat would end before every seat
  dataSet_.ApplyRange();
  EXPECT_EQ(dishes(), (std::vector<std::string>{"Stew", "Stew", "Curry"}));
  dataSet_.EditRangeStart();
  EXPECT_EQ(dataSet_.FieldByName(u"SHIFT")->AsInteger(), 2);
  // An exclusive start at shift 2 drops both rows of that shift, not one, and leaves Curry.
  dataSet_.SetKeyExclusive(true);
  dataSet_.ApplyRange();
  EXPECT_EQ(dishes(), (std::vector<std::string>{"Curry"}));
  EXPECT_THROW(dataSet_.KeyExclusive(), db::EDatabaseError);  // only while keys are edited

  dataSet_.SetIndexFieldNames(u"DISH");  // a new order drops the range
  EXPECT_FALSE(dataSet_.Ranged());
  EXPECT_EQ(dishes(), (std::vector<std::string>{"Curry", "Pie", "Salad", "Soup", "Stew", "Stew"}));
}

TEST_F(RangeFixture, FiltersByTextAndByHandler) {
  dataSet_.SetFilter(u"SHIFT = 1");
  EXPECT_EQ(dishes().size(), 6u);  // not filtered yet
  dataSet_.SetFiltered(true);
  EXPECT_EQ(dishes(), (std::vector<std::string>{"Soup", "Salad"}));
  dataSet_.SetFilter(u"");
  dataSet_.OnFilterRecord = [](db::TDataSet* ds, bool& accept) { accept = ds->FieldByName(u"SEAT")->AsInteger() == 1; };
  EXPECT_EQ(dishes(), (std::vector<std::string>{"Stew", "Salad", "Curry"}));

  // A failing handler is reported and the walk goes on.
  static int reported = 0;
  // A static outlives the test body, so a repeated run would start from the old count.
  reported = 0;
  rtl::SetApplicationExceptionHandler([](rtl::TObject*, const std::exception_ptr&) { ++reported; });
  // The handler leaves accept alone; all six rows still come through, Pie with its null shift
  // included.
  dataSet_.OnFilterRecord = [](db::TDataSet* ds, bool&) {
    if (ds->FieldByName(u"SHIFT")->IsNull()) throw rtl::Exception(u"no shift");
  };
  EXPECT_EQ(dishes().size(), 6u);
  EXPECT_GE(reported, 1);
  // The handler belongs to the application, not to the fixture, so it has to be taken out here.
  rtl::SetApplicationExceptionHandler(nullptr);
  dataSet_.SetFiltered(false);
  dataSet_.OnFilterRecord = nullptr;
  EXPECT_EQ(dishes().size(), 6u);
}

}  // namespace
}  // namespace velmora::dac
