/*
 * The tests drive datasets the way a report does: step through records with First, Eof and Next,
 * ask for field values, and find a dataset by its user name. User datasets hold no records, so
 * ranges and event handlers decide where a walk ends and what a field returns. Name lookup depends
 * on which report the asking component belongs to and on whether that report uses the global list.
 * The last test follows a report's own dataset list, whose items must disappear when the dataset
 * they point to is freed.
 */
#include "report/core/frxDataSet.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/rtl/Exceptions.h"
#include "tests/report/core/frxClassFixture.h"

namespace velmora::report {
namespace {

using namespace rtl;
using namespace test;

// The fixture registers the test classes; reports and datasets are made inside each test, so no
// dataset outlives the test that names it.
class frxDataSets : public ::testing::Test {
 protected:
  void SetUp() override { RegisterTestClasses(); }

  // A user dataset on the report's data page, named and with a user name.
  static TfrxUserDataSet* addDataSet(TfrxReport& report, const String& name, const String& userName) {
    // The report is the owner, so it frees the dataset and callers keep a plain pointer.
    auto* dataSet = new TfrxUserDataSet(&report);
    dataSet->SetName(name);
    dataSet->SetUserName(userName);
    return dataSet;
  }
};

// Collects the record numbers met from First until Eof. The guard stops after 20 records, so a
// range that fails to end gives a wrong list and not a test that hangs.
std::vector<Integer> walk(TfrxDataSet& dataSet) {
  std::vector<Integer> seen;
  dataSet.First();
  for (int guard = 0; !dataSet.Eof() && guard < 20; ++guard) {
    seen.push_back(dataSet.RecNo());
    dataSet.Next();
  }
  return seen;
}

// Three records need three Next calls, but the third finds no further record: it sets the end,
// leaves RecNo at 2 and fires no event. That is why two OnNext events are counted for three
// records.
TEST_F(frxDataSets, CountedRangesWalkAFixedNumberOfRecords) {
  TfrxUserDataSet dataSet(nullptr);
  Integer nextEvents = 0;
  dataSet.OnNext = [&nextEvents](TObject*) { ++nextEvents; };
  dataSet.SetRangeEnd(reCount);
  dataSet.SetRangeEndCount(3);
  EXPECT_EQ(walk(dataSet), (std::vector<Integer>{0, 1, 2}));
  EXPECT_EQ(dataSet.RecNo(), 2);  // the walk stops on the last record, without OnNext
  EXPECT_EQ(nextEvents, 2);
  EXPECT_EQ(dataSet.RecordCount(), 3);

  dataSet.SetRangeEndCount(0);
  // With a count of 0 the end must be reached straight after First, before a record is seen.
  EXPECT_TRUE(walk(dataSet).empty());

  // Open-ended ranges end where OnCheckEOF says.
  dataSet.SetRangeEnd(reLast);
  // An open-ended range reports 0 records because its length is unknown; the walk below still
  // visits two.
  EXPECT_EQ(dataSet.RecordCount(), 0);
  // The handler ends the walk once RecNo reaches 2, so records 0 and 1 are seen.
  dataSet.OnCheckEOF = [&dataSet](TObject*, bool& eof) { eof = dataSet.RecNo() >= 2; };
  EXPECT_EQ(walk(dataSet), (std::vector<Integer>{0, 1}));
}

TEST_F(frxDataSets, UserDataSetsAnswerThroughTheirEvents) {
  TfrxUserDataSet dataSet(nullptr);
  // Without a handler the value is Null and no error is raised.
  EXPECT_TRUE(VarIsNull(dataSet.GetValue(u"a")));
  dataSet.Fields()->Add(u"Name");
  dataSet.Fields()->Add(u"Price");
  EXPECT_EQ(dataSet.FieldsCount(), 2);
  // Field names match regardless of case but must match as a whole, so "Pric" does not find
  // "Price".
  EXPECT_TRUE(dataSet.HasField(u"PRICE"));
  EXPECT_FALSE(dataSet.HasField(u"Pric"));

  dataSet.OnGetValue = [](const String& name, Variant& value) { value = name == u"Price" ? Variant(12) : Null(); };
  EXPECT_EQ(dataSet.GetValue(u"Price"), Variant(12));
  EXPECT_EQ(dataSet.GetDisplayText(u"Price"), u"12");
  // The newer event sees the older one's value and has the last word.
  dataSet.OnNewGetValue = [](TObject*, const String&, Variant& value) {
    value = VarIsNull(value) ? Variant(u"none") : Variant(value.AsInteger() * 2);
  };
  EXPECT_EQ(dataSet.GetValue(u"Price"), Variant(24));
  EXPECT_EQ(dataSet.GetValue(u"Name"), Variant(u"none"));
}

TEST_F(frxDataSets, AliasesRenameFieldsBothWays) {
  TfrxCustomDBDataset dataSet(nullptr);
  TStringList aliases;
  // Each line reads field=alias. GetAlias goes from field to alias and ConvertAlias back; a name
  // that is not found comes back unchanged, which is why "preis" is its own alias while its field
  // is "price", spelled as in the list.
  aliases.SetText(u"price=Preis\r\n-secret=Hidden\r\nnote=a=b\r\nbare");
  dataSet.SetFieldAliases(&aliases);
  struct Case {
    String name, alias, field;
  } cases[] = {
      {u"PRICE", u"Preis", u"PRICE"},  // a field's alias, ignoring case
      {u"preis", u"preis", u"price"},  // an alias's field
      {u"note", u"a=b", u"note"},      // the alias is everything after the first "="
      {u"a=b", u"a=b", u"note"},
      {u"bare", u"bare", u"bare"},     // a line without "=" names nothing
      {u"other", u"other", u"other"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dataSet.GetAlias(c.name), c.alias);
    EXPECT_EQ(dataSet.ConvertAlias(c.name), c.field);
  }
}

// The first component name also fills the empty user name, and later renames leave it alone, so
// references by user name keep working. Spaces around a name are kept, but a name of nothing but
// spaces raises and the old one stays.
TEST_F(frxDataSets, UserNamesFollowTheFirstComponentNameAndRefuseBlanks) {
  TfrxReport report(nullptr);
  auto* dataSet = new TfrxUserDataSet(&report);
  dataSet->SetName(u"UserDataSet1");
  EXPECT_EQ(dataSet->UserName(), u"UserDataSet1");
  dataSet->SetName(u"Renamed");
  EXPECT_EQ(dataSet->UserName(), u"UserDataSet1");
  dataSet->SetUserName(u" Orders ");
  EXPECT_EQ(dataSet->UserName(), u" Orders ");
  try {
    dataSet->SetUserName(u"  ");
    FAIL() << "a blank user name was taken";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"prInvProp");
  }
  EXPECT_EQ(dataSet->UserName(), u" Orders ");
}

TEST_F(frxDataSets, ReportsFindDatasetsByUserName) {
  TfrxReport report(nullptr), other(nullptr);
  TfrxUserDataSet* orders = addDataSet(report, u"ds1", u"Orders");
  TfrxUserDataSet* foreign = addDataSet(other, u"ds2", u"Items");
  // This dataset has no owner and so belongs to no report, which makes it visible to a report
  // through the global list.
  TfrxUserDataSet onForm(nullptr);
  onForm.SetUserName(u"Menu");
  auto* memo = new TfrxTestMemoView(new TfrxTestPage(&report));

  // The global list: case-blind, another report's datasets are not seen, form ones are.
  EXPECT_EQ(memo->FindDataSet(nullptr, u"ORDERS"), orders);
  EXPECT_EQ(memo->FindDataSet(nullptr, u"Menu"), &onForm);
  // "Items" belongs to the other report and is not seen from here, so the dataset passed in is
  // returned. An empty name is different: it gives null even when a dataset is passed.
  EXPECT_EQ(memo->FindDataSet(orders, u"Items"), orders);
  EXPECT_EQ(other.FindDataSet(nullptr, u"Items"), foreign);
  EXPECT_EQ(memo->FindDataSet(orders, u""), nullptr);

  // Without the global list only the enabled datasets count.
  report.EngineOptions()->SetUseGlobalDataSetList(false);
  // No dataset is enabled yet, so the lookup that succeeded above now finds nothing.
  EXPECT_EQ(memo->FindDataSet(nullptr, u"Orders"), nullptr);
  report.EnabledDataSets()->Add(orders);
  EXPECT_EQ(memo->FindDataSet(nullptr, u"orders"), orders);

  // Without a report the given dataset comes back.
  TfrxTestMemoView loose(nullptr);
  EXPECT_EQ(loose.FindDataSet(orders, u"Menu"), orders);
  EXPECT_EQ(loose.FindDataSet(orders, u""), nullptr);

  TStringList names;
  // Disabling a dataset keeps its name out of the global name list.
  foreign->SetEnabled(false);
  GetGlobalDataSetList(names);
  EXPECT_GE(names.IndexOf(u"Orders"), 0);
  EXPECT_GE(names.IndexOf(u"Menu"), 0);
  EXPECT_EQ(names.IndexOf(u"Items"), -1);
}

TEST_F(frxDataSets, TheReportsListFollowsItsDatasets) {
  TfrxReport report(nullptr);
  TfrxUserDataSet* orders = addDataSet(report, u"ds1", u"Orders");
  // Made on the heap without an owner, because the test frees it while the list still refers to
  // it.
  auto* onForm = new TfrxUserDataSet(nullptr);
  onForm->SetUserName(u"Menu");
  TfrxReportDataSets& list = *report.DataSets();
  list.Add(orders);
  list.Add(onForm);
  EXPECT_EQ(list.Find(u"menu"), list.Items(1));
  EXPECT_EQ(list.Find(orders), list.Items(0));
  EXPECT_EQ(list.Items(0)->DataSetName(), u"Orders");

  list.Initialize();
  // Initialize ties both datasets to the report, including the one the report does not own.
  EXPECT_EQ(orders->ReportRef(), &report);
  EXPECT_EQ(onForm->ReportRef(), &report);

  // A name resolves through the report; a freed dataset leaves the list (ASan).
  auto* byName = static_cast<TfrxDataSetItem*>(list.TCollection::Add());
  byName->SetDataSetName(u"Menu");
  EXPECT_EQ(byName->DataSet(), onForm);
  delete onForm;
  // Two of the three items pointed to the freed dataset, one added directly and one found by name,
  // and both must go.
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list.Items(0)->DataSet(), orders);
  list.Delete(u"ORDERS");
  EXPECT_EQ(list.Count(), 0);
}

}  // namespace
}  // namespace velmora::report
