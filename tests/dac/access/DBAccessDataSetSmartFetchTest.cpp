// Smart fetch under a dataset: the framework's buffers show records while the record set
// fetches and drops blocks of full rows around them.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace velmora::dac::testing
