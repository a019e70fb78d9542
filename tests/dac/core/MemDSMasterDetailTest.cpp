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

class MasterDetailFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    loop_ = rtl::TMessageLoop::Current();
    loop_->SetClock([this] { return now_; });

    auto dishes = std::make_unique<TestStore>(std::vector<testing::FieldSpec>{{u"ID", dtInt32}, {u"DISH", dtWStr, 20}});
    dishes->rows = {{Variant(1), Variant(u"Soup")}, {Variant(2), Variant(u"Stew")}, {Null(), Variant(u"Special")},
                    {Variant(4), Variant(u"Pie")}};
    master_.SetData(std::move(dishes));
    // The detail key is wider than the master's: equal values still match.
    auto orders = std::make_unique<TestStore>(std::vector<testing::FieldSpec>{{u"ORDER_NO", dtInt32},
                                                                              {u"DISH_ID", dtInt64}});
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
    while (loop_->ProcessMessages()) {
    }
    loop_->SetClock(nullptr);
  }

  std::vector<int> detailOrders() {
    std::vector<int> numbers;
    for (detail_.First(); !detail_.Eof(); detail_.Next()) numbers.push_back(detail_.FieldByName(u"ORDER_NO")->AsInteger());
    return numbers;
  }

  void at(std::uint64_t moment) {
    now_ = moment;
    loop_->ProcessMessages();
  }

  std::shared_ptr<rtl::TMessageLoop> loop_;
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
  detail_.Append();
  EXPECT_EQ(detail_.FieldByName(u"DISH_ID")->AsInteger(), 1);  // taken from the master
  detail_.FieldByName(u"ORDER_NO")->SetAsInteger(15);
  detail_.Post();
  EXPECT_EQ(detailOrders(), (std::vector<int>{11, 15}));

  detail_.SetMasterFields(u"");  // no link: every record
  EXPECT_EQ(detailOrders(), (std::vector<int>{10, 11, 12, 13, 14, 15}));
}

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
  EXPECT_EQ(detail_.FieldByName(u"ORDER_NO")->AsInteger(), 11);
  at(700);
  EXPECT_EQ(detailScrolls_, before + 1);
  EXPECT_EQ(detailOrders(), (std::vector<int>{}));  // the master is on its fourth record
  at(2000);
  EXPECT_EQ(detailScrolls_, before + 2);  // only the walk of detailOrders
}

TEST_F(MasterDetailFixture, AnEmptyMasterHidesEveryDetailRecordAndCirclesAreRefused) {
  master_.First();
  while (!master_.IsEmpty()) master_.Delete();
  EXPECT_TRUE(detail_.IsEmpty());
  db::TDataSource detailSource(nullptr);
  detailSource.SetDataSet(&detail_);
  EXPECT_THROW(master_.SetMasterSource(&detailSource), db::EDatabaseError);
}

}  // namespace
}  // namespace velmora::dac
