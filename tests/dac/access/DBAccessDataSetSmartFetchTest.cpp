// Smart fetch under a dataset: the framework's buffers show records while the record set
// fetches and drops blocks of full rows around them.
#include <gtest/gtest.h>

#include <string>

#include "tests/dac/access/DataSetFixture.h"

namespace velmora::dac::testing {
namespace {

TEST_F(DADataSet, SmartFetchWalksEveryRowThroughTheLiveBlock) {
  makeTable();
  setSQL(u"SELECT id, name, note FROM t WHERE id <= 100 ORDER BY id");
  dataSet.SetKeyFields(u"id");
  dataSet.SetFetchRows(25);
  dataSet.SmartFetch().SetEnabled(true);
  dataSet.Open();
  const std::string expected = csv("SELECT id, name, note FROM t WHERE id <= 100 ORDER BY id");
  // Forward, then backward over rows whose blocks were dropped meanwhile.
  EXPECT_EQ(walk(), expected);
  std::string backward;
  for (dataSet.Last(); !dataSet.Bof(); dataSet.Prior())
    backward = rtl::StringToUTF8(dataSet.FieldByName(u"id")->AsString() + u"," +
                                 dataSet.FieldByName(u"name")->AsString() + u"," +
                                 dataSet.FieldByName(u"note")->AsString()) +
               (backward.empty() ? "" : "\n") + backward;
  EXPECT_EQ(backward, expected);
  dataSet.Close();
}

// A record that scrolls out of the window the buffers show gives its full row back when its
// block stops being live; the records still shown keep theirs.
TEST_F(DADataSet, SmartFetchDropsTheRowsOfRecordsThatLeftTheWindow) {
  makeTable();
  setSQL(u"SELECT id, name, note FROM t WHERE id <= 100 ORDER BY id");
  dataSet.SetKeyFields(u"id");
  dataSet.SetFetchRows(25);
  dataSet.SmartFetch().SetEnabled(true);
  db::TDataSource source(nullptr);
  source.SetDataSet(&dataSet);
  db::TDataLink window;
  window.SetDataSource(&source);
  struct Case {
    const char* name;
    int bufferCount;
    // Going back to 75 the rows from 75 to this one are still held.
    int lastHeldBack;
  };
  // With one buffer the next block read forward from 75 again: the records after it had
  // just lost their rows.
  for (const Case& c : {Case{"one buffer", 1, 99}, Case{"a window of five", 5, 79}}) {
    SCOPED_TRACE(c.name);
    window.SetBufferCount(c.bufferCount);
    dataSet.Open();
    TCRRecordSet& store = *dataSet.GetIRecordSet();
    // 0: only the key is held, 1: the full row of a live block, 2: a row kept for a buffer.
    auto state = [&](int number) {
      TItemHeader* item = store.GetFirstItem();
      for (int i = 1; i < number; ++i) item = item->Next;
      return static_cast<int>(store.GetFetchState(store.ItemRecord(item)));
    };
    auto showNext = [&](int number) {
      dataSet.Next();
      ASSERT_EQ(rtl::StringToUTF8(dataSet.FieldByName(u"name")->AsString()), "name-" + std::to_string(number));
    };
    ASSERT_EQ(rtl::StringToUTF8(dataSet.FieldByName(u"name")->AsString()), "name-1");
    for (int number = 2; number <= 26; ++number) showNext(number);
    // Reading record 26 fetched its block and ended the live block of 1 to 25.
    for (int number = 27 - c.bufferCount; number <= 26; ++number) EXPECT_GE(state(number), 1) << number;
    for (int number = 1; number < 27 - c.bufferCount; ++number) ASSERT_EQ(state(number), 0) << number;

    // Backward over the start of a live block the same way.
    dataSet.Last();
    ASSERT_EQ(rtl::StringToUTF8(dataSet.FieldByName(u"name")->AsString()), "name-100");
    for (int number = 99; number >= 75; --number) {
      dataSet.Prior();
      ASSERT_EQ(rtl::StringToUTF8(dataSet.FieldByName(u"name")->AsString()), "name-" + std::to_string(number));
    }
    for (int number = 75; number <= c.lastHeldBack; ++number) EXPECT_GE(state(number), 1) << number;
    for (int number = c.lastHeldBack + 1; number <= 100; ++number) ASSERT_EQ(state(number), 0) << number;
    dataSet.Close();
  }
  window.SetDataSource(nullptr);
}

}  // namespace
}  // namespace velmora::dac::testing
