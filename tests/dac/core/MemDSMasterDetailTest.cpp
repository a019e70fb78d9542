/*
 * Tests how a detail dataset follows the current record of its master, at once or after a delay.
 * The fixture links dishes to orders through a data source and replaces the message loop's clock
 * with a number the tests step by hand, so delays pass without waiting. A scroll counter on the
 * detail tells how often it was refreshed. The parameterized part empties a master in different
 * ways and fills it again, because a master without records must show no orders while one with a
 * null key shows the orders whose key is null.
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
using testing::TFetchedStore;

class MasterDetailFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    loop_ = rtl::TMessageLoop::Current();
    loop_->SetClock([this] { return now_; });

    // Fetched rows, so that cancelling cached updates keeps them.
    auto dishes =
        std::make_unique<TFetchedStore>(std::vector<testing::FieldSpec>{{u"ID", dtInt32}, {u"DISH", dtWStr, 20}});
    dishes->rows = {{Variant(1), Variant(u"Soup")}, {Variant(2), Variant(u"Stew")}, {Null(), Variant(u"Special")},
                    {Variant(4), Variant(u"Pie")}};
    // The pointer is taken before ownership moves to the master, and is used later to swap the
    // rows.
    dishes_ = dishes.get();
    master_.SetData(std::move(dishes));
    // The detail key is wider than the master's: equal values still match.
    auto orders = std::make_unique<TestStore>(std::vector<testing::FieldSpec>{{u"ORDER_NO", dtInt32},
                                                                              {u"DISH_ID", dtInt64}});
    // Order 14 names dish 3, which does not exist, so it shows up only when the link is removed.
    orders->rows = {{Variant(10), Variant(2LL)}, {Variant(11), Variant(1LL)}, {Variant(12), Variant(2LL)},
                    {Variant(13), Null()}, {Variant(14), Variant(3LL)}};
    detail_.SetData(std::move(orders));
    source_.SetDataSet(&master_);
    detail_.SetMasterSource(&source_);
    detail_.SetMasterFields(u"ID");
    detail_.SetDetailFields(u"DISH_ID");
    detail_.AfterScroll = [this](db::TDataSet*) { ++detailScrolls_; };
    master_.Open();
    detail_.Open();
  }
  void TearDown() override {
    detail_.Close();
    // Runs what is still queued while the datasets and the stepped clock exist.
    while (loop_->ProcessMessages()) {
    }
    // The clock function captures this fixture, and the loop is shared and may live on, so the
    // function must not stay behind.
    loop_->SetClock(nullptr);
  }

  // The walk scrolls the detail and so raises the counter. On an empty detail it adds exactly one,
  // from First, and the delay tests count on that.
  std::vector<int> detailOrders() {
    std::vector<int> numbers;
    for (detail_.First(); !detail_.Eof(); detail_.Next()) numbers.push_back(detail_.FieldByName(u"ORDER_NO")->AsInteger());
    return numbers;
  }

  // The clock is set before messages are processed, so a timer due at this very moment already
  // runs.
  void at(std::uint64_t moment) {
    now_ = moment;
    loop_->ProcessMessages();
  }

  std::shared_ptr<rtl::TMessageLoop> loop_;
  // Owned by the master, and valid as long as the master keeps its store.
  TestStore* dishes_ = nullptr;
  std::uint64_t now_ = 0;
  TMemDataSet master_{nullptr};
  TMemDataSet detail_{nullptr};
  db::TDataSource source_{nullptr};
  int detailScrolls_ = 0;
};

TEST_F(MasterDetailFixture, TheDetailShowsTheRecordsOfTheMastersCurrentRecord) {
  struct Case {
    int masterRecNo;
    std::vector<int> orders;
  };
  const Case cases[] = {{1, {11}}, {2, {10, 12}}, {3, {13}} /* null key: the null records */, {4, {}}};
  for (const Case& c : cases) {
    master_.SetRecNo(c.masterRecNo);
    EXPECT_EQ(detailOrders(), c.orders) << c.masterRecNo;
  }
  master_.First();
  // The master is on dish 1, so the new order gets that key and stays visible after Post.
  detail_.Append();
  EXPECT_EQ(detail_.FieldByName(u"DISH_ID")->AsInteger(), 1);  // taken from the master
  detail_.FieldByName(u"ORDER_NO")->SetAsInteger(15);
  detail_.Post();
  EXPECT_EQ(detailOrders(), (std::vector<int>{11, 15}));

  detail_.SetMasterFields(u"");  // no link: every record
  EXPECT_EQ(detailOrders(), (std::vector<int>{10, 11, 12, 13, 14, 15}));
}

// Each master move restarts the wait. The moves happen at 0, 100 and 200, so the refresh is due at
// 200 + 500 = 700. At 650 the waits of the first two moves would have run out, and a refresh by
// then would mean the restart failed.
TEST_F(MasterDetailFixture, ADelayTurnsABurstOfMasterMovesIntoOneRefreshOnTheOwnersLoop) {
  detail_.SetDetailDelay(500);
  master_.First();
  at(0);
  const int before = detailScrolls_;
  master_.Next();
  at(100);
  master_.Next();
  at(200);
  master_.Next();
  at(650);
  EXPECT_EQ(detailScrolls_, before);  // still waiting for the master to settle
  // The detail still shows the order of dish 1, although the master has moved on to its fourth
  // record.
  EXPECT_EQ(detail_.FieldByName(u"ORDER_NO")->AsInteger(), 11);
  at(700);
  EXPECT_EQ(detailScrolls_, before + 1);
  EXPECT_EQ(detailOrders(), (std::vector<int>{}));  // the master is on its fourth record
  at(2000);
  EXPECT_EQ(detailScrolls_, before + 2);  // only the walk of detailOrders
}

TEST_F(MasterDetailFixture, TurningTheDelayOffRunsAPendingRefreshAtOnce) {
  master_.SetRecNo(3);  // the null key
  ASSERT_EQ(detailOrders(), std::vector<int>{13});
  detail_.SetDetailDelay(500);
  at(0);
  master_.SetFilter(u"ID = 99");
  master_.SetFiltered(true);
  at(100);
  const int before = detailScrolls_;
  // Only 100 of the 500 have passed, so the refresh is still pending. It must run inside this
  // call, without the loop, and the walk at 2000 shows that it does not run a second time.
  detail_.SetDetailDelay(0);
  EXPECT_EQ(detailScrolls_, before + 1);
  EXPECT_EQ(detailOrders(), std::vector<int>{});
  at(2000);
  EXPECT_EQ(detailScrolls_, before + 2);  // only the walk of detailOrders
}

TEST_F(MasterDetailFixture, AnEmptyMasterHidesEveryDetailRecordAndCirclesAreRefused) {
  master_.First();
  while (!master_.IsEmpty()) master_.Delete();
  EXPECT_TRUE(detail_.IsEmpty());
  db::TDataSource detailSource(nullptr);
  detailSource.SetDataSet(&detail_);
  // The detail already follows this master, so making the master follow the detail would close a
  // circle.
  EXPECT_THROW(master_.SetMasterSource(&detailSource), db::EDatabaseError);
}

// How the master loses all its records, and how it gets them back.
enum class Emptying { Filter, Range, DeleteLast, ReopenEmpty };
// Where the master stands before it is emptied. Starting on the null key matters because order 13
// is then showing and has to disappear.
enum class MasterStart { NullKey, Key, NoRecords };

struct EmptyMasterCase {
  MasterStart start;
  Emptying way;
  Cardinal delay;
  bool controlsDisabled;
};

class EmptyMasterTest : public MasterDetailFixture, public ::testing::WithParamInterface<EmptyMasterCase> {
 protected:
  // With a delay the detail is looked at once the stepped clock has passed it.
  std::vector<int> settledDetailOrders() {
    // One past the delay, so the refresh is due even if the change came at the current moment.
    if (GetParam().delay != 0) at(now_ + GetParam().delay + 1);
    return detailOrders();
  }

  // Rows are swapped while the master is closed, so that opening it reads the new ones.
  void reopenMaster(std::vector<std::vector<Variant>> rows) {
    master_.Close();
    dishes_->rows = std::move(rows);
    master_.Open();
  }

  // Runs a master change with the master's controls disabled when the case asks for it.
  template <class Change>
  void changeMaster(Change change) {
    // While controls are disabled the detail may miss single steps, so it must be right once they
    // are enabled again.
    if (GetParam().controlsDisabled) master_.DisableControls();
    change();
    if (GetParam().controlsDisabled) master_.EnableControls();
  }
};

TEST_P(EmptyMasterTest, AnEmptiedMasterShowsNoDetailAndItsNullKeyRowShowsTheNullRecordsAgain) {
  const EmptyMasterCase& c = GetParam();
  // Copied first, because reopening with no rows overwrites the store's own.
  const std::vector<std::vector<Variant>> allDishes = dishes_->rows;
  if (c.way == Emptying::DeleteLast) {
    // Deleted records come back by cancelling the cached deletes.
    master_.Close();
    master_.SetCachedUpdates(true);
    master_.Open();
  }
  detail_.SetDetailDelay(c.delay);
  // This puts the restored master on its null key row after First, and gives SetRange the column
  // it works on.
  master_.SetIndexFieldNames(u"ID");  // the null key sorts first
  switch (c.start) {
    case MasterStart::NullKey:
      master_.First();
      break;
    case MasterStart::Key:
      ASSERT_TRUE(master_.Locate(u"ID", Variant(2), {}));
      break;
    case MasterStart::NoRecords:
      master_.SetFilter(u"ID = 98");
      master_.SetFiltered(true);
      break;
  }
  const std::vector<int> startOrders = c.start == MasterStart::NullKey ? std::vector<int>{13}
                                       : c.start == MasterStart::Key   ? std::vector<int>{10, 12}
                                                                       : std::vector<int>{};
  // Without a correct start the emptying would prove nothing, so a wrong one ends the test.
  ASSERT_EQ(settledDetailOrders(), startOrders);

  changeMaster([&] {
    switch (c.way) {
      case Emptying::Filter:
        // No dish has 99, nor any number from 50 to 60 used by the range. A master that started
        // with the filter for 98 is already empty and has to stay so.
        master_.SetFilter(u"ID = 99");
        master_.SetFiltered(true);
        break;
      case Emptying::Range:
        master_.SetRange({Variant(50)}, {Variant(60)});
        break;
      case Emptying::DeleteLast:
        while (!master_.IsEmpty()) master_.Delete();
        break;
      case Emptying::ReopenEmpty:
        reopenMaster({});
        break;
    }
  });
  ASSERT_TRUE(master_.IsEmpty());
  EXPECT_EQ(settledDetailOrders(), std::vector<int>{});

  // Every way ends unfiltered, which also drops the filter of a master that started empty.
  changeMaster([&] {
    switch (c.way) {
      case Emptying::Filter:
        break;
      case Emptying::Range:
        master_.CancelRange();
        break;
      case Emptying::DeleteLast:
        master_.CancelUpdates();
        // Cancelling brings the deleted rows back but need not select the first, and the check
        // below expects the null key row.
        master_.First();
        break;
      case Emptying::ReopenEmpty:
        reopenMaster(allDishes);
        break;
    }
    master_.SetFiltered(false);
  });
  ASSERT_FALSE(master_.IsEmpty());
  ASSERT_TRUE(master_.FieldByName(u"ID")->IsNull());
  EXPECT_EQ(settledDetailOrders(), std::vector<int>{13});
}

std::vector<EmptyMasterCase> emptyMasterCases() {
  std::vector<EmptyMasterCase> cases;
  // Three starts, four ways, two delays and two control states give 48 cases.
  for (MasterStart start : {MasterStart::NullKey, MasterStart::Key, MasterStart::NoRecords})
    for (Emptying way : {Emptying::Filter, Emptying::Range, Emptying::DeleteLast, Emptying::ReopenEmpty})
      for (Cardinal delay : {0u, 500u})
        for (bool controlsDisabled : {false, true}) cases.push_back({start, way, delay, controlsDisabled});
  return cases;
}

std::string describe(const EmptyMasterCase& c) {
  // Both name lists are indexed by enum value and must keep the order of the enums.
  static const char* const starts[] = {"NullKey", "Key", "NoRecords"};
  static const char* const ways[] = {"Filter", "Range", "DeleteLast", "ReopenEmpty"};
  return std::string(starts[static_cast<int>(c.start)]) + "_" + ways[static_cast<int>(c.way)] + "_Delay" +
         std::to_string(c.delay) + (c.controlsDisabled ? "_ControlsDisabled" : "");
}

// Found by the test framework through the parameter's namespace, so failures print the case name
// instead of raw bytes.
void PrintTo(const EmptyMasterCase& c, std::ostream* os) { *os << describe(c); }

// Test names must be unique, which holds because describe puts all four fields in them, as in
// NullKey_Filter_Delay500_ControlsDisabled.
INSTANTIATE_TEST_SUITE_P(StartsAndWays, EmptyMasterTest, ::testing::ValuesIn(emptyMasterCases()),
                         [](const ::testing::TestParamInfo<EmptyMasterCase>& info) { return describe(info.param); });

}  // namespace
}  // namespace velmora::dac
