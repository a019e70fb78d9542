// The query dataset's option objects: defaults, the copy order, the settings that need a
// closed dataset, the older FieldsOrigin form and the smart-fetch restrictions.
#include "dac/access/DBAccessDataSetOptions.h"

#include <gtest/gtest.h>

#include <string>

#include "dac/access/DBAccessDataSet.h"
#include "platform/rtl/Strings.h"
#include "tests/dac/access/DataSetFixture.h"

namespace velmora::dac::testing {
namespace {

// Checks which values a dataset's option objects start with and when they refuse a change. The
// options are taken from the dataset by reference, so a setter acts on the live dataset, and its
// effect is read back from the getter, the record store or the dataset itself. What a setter may
// do depends on whether the dataset is open, prepared or in smart-fetch mode. After several
// refused calls the old value is read again, because a refusal must not leave a half-made change.
std::string u8(const String& s) { return rtl::StringToUTF8(s); }

TEST(DADataSetOptions, FreshObjectsHoldTheirDefaults) {
  TSqliteDADataSet dataSet(nullptr);
  const TDADataSetOptions& o = dataSet.Options();
  // Options that start switched off are negated here, so one loop can expect true throughout.
  const bool flags[] = {o.SetFieldsReadOnly(), o.RequiredFields(), o.StrictUpdate(),  o.TrimFixedChar(),
                        o.LongStrings(),       o.RemoveOnRefresh(), !o.FlatBuffers(), !o.QueryRecCount(),
                        !o.AutoPrepare(),      !o.QuoteNames(),     !o.LocalMasterDetail(), !o.DefaultValues()};
  for (bool flag : flags) EXPECT_TRUE(flag);
  EXPECT_EQ(o.UpdateBatchSize(), 1);
  EXPECT_EQ(o.FieldOrigins(), foNone);
  EXPECT_EQ(o.CompressBlobMode(), cbNone);
  EXPECT_FALSE(dataSet.SmartFetch().Enabled());
  EXPECT_TRUE(dataSet.SmartFetch().LiveBlock());
  EXPECT_TRUE(dataSet.LocalConstraints());
}

TEST(DADataSetOptions, FieldsOriginIsTheCoarseFormOfFieldOrigins) {
  TSqliteDADataSet dataSet(nullptr);
  TDADataSetOptions& o = dataSet.Options();
  struct Case {
    TFieldOrigins before;
    bool value;
    TFieldOrigins after;
  };
  const Case cases[] = {{foNone, true, foTableAndField},
                        {foTableAliasAndField, true, foTableAliasAndField},
                        {foField, true, foField},
                        {foTableAliasAndField, false, foNone}};
  for (const Case& c : cases) {
    o.SetFieldOrigins(c.before);
    // True fills in foTableAndField when nothing was chosen and keeps a finer choice, so foField
    // stays foField; false drops any choice to foNone.
    o.SetFieldsOrigin(c.value);
    EXPECT_EQ(o.FieldOrigins(), c.after);
    EXPECT_EQ(o.FieldsOrigin(), c.after != foNone);
  }
}

TEST_F(DADataSet, OptionsThatShapeTheRecordsNeedAClosedDataSet) {
  makeTable();
  setSQL(u"SELECT id FROM t WHERE id <= 3");
  dataSet.Open();
  TDADataSetOptions& o = dataSet.Options();
  // TrimFixedChar reaches the open record store at once.
  o.SetTrimFixedChar(false);
  EXPECT_FALSE(dataSet.Data()->TrimFixedChar());
  EXPECT_THROW(o.SetFieldOrigins(foField), rtl::Exception);
  EXPECT_EQ(o.FieldOrigins(), foNone);
  // LongStrings is checked even when unchanged, so a whole copy stops there, the options
  // before it already taken.
  TSqliteDADataSet other(nullptr);
  other.Options().SetQueryRecCount(true);
  other.Options().SetStrictUpdate(false);
  // True is already the default, so this call changes nothing and is still refused while the
  // dataset is open.
  EXPECT_THROW(o.SetLongStrings(true), rtl::Exception);
  EXPECT_THROW(dataSet.SetOptions(&other.Options()), rtl::Exception);
  EXPECT_TRUE(o.QueryRecCount());
  // This was set to false above; the interrupted copy brought the other dataset's default back
  // before it reached LongStrings.
  EXPECT_TRUE(o.TrimFixedChar());
  EXPECT_TRUE(o.StrictUpdate() == false);
  EXPECT_TRUE(dataSet.Active());
}

TEST_F(DADataSet, ChangingAutoPrepareUnprepares) {
  makeTable();
  setSQL(u"SELECT id FROM t");
  dataSet.Prepare();
  ASSERT_TRUE(dataSet.Prepared());
  dataSet.Options().SetAutoPrepare(true);
  EXPECT_FALSE(dataSet.Prepared());
  // With AutoPrepare now on, the open prepares the statement without a call to Prepare.
  dataSet.Open();
  EXPECT_TRUE(dataSet.Prepared());
}

TEST(SmartFetchOptions, LiveBlockAndIndexFieldNamesExcludeEachOther) {
  TSqliteDADataSet dataSet(nullptr);
  TSmartFetchOptions& smart = dataSet.SmartFetch();
  dataSet.SetIndexFieldNames(u"id");
  const std::string expected = "IndexFieldNames must be empty when LiveBlock is True in SmartFetch mode";
  EXPECT_EQ(messageOf([&] { smart.SetEnabled(true); }), expected);
  EXPECT_FALSE(smart.Enabled());
  // Giving up LiveBlock, which is on by default, lets smart fetch start although index fields are
  // set.
  smart.SetLiveBlock(false);
  smart.SetEnabled(true);
  EXPECT_EQ(messageOf([&] { smart.SetLiveBlock(true); }), expected);
  EXPECT_FALSE(smart.LiveBlock());
  // The two settings may stand side by side while smart fetch is off, so LiveBlock can return
  // before the index is cleared.
  smart.SetEnabled(false);
  smart.SetLiveBlock(true);
  EXPECT_TRUE(smart.LiveBlock());
  dataSet.SetIndexFieldNames(u"");
  smart.SetEnabled(true);
  EXPECT_EQ(messageOf([&] { dataSet.SetIndexFieldNames(u"id"); }), expected);
  EXPECT_EQ(u8(dataSet.IndexFieldNames()), "");
  EXPECT_EQ(messageOf([&] { dataSet.ExecSQL(); }), "Execute cannot be called in the SmartFetch mode");
  EXPECT_EQ(messageOf([&] { dataSet.Prepare(); }), "Prepare cannot be called in the SmartFetch mode");
}

}  // namespace
}  // namespace velmora::dac::testing
