#include "dac/core/MemDS.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "RecordStoreFixture.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {
namespace {

using rtl::Null;
using rtl::S;
using rtl::Variant;
using testing::TestStore;

// A data-aware control in text: every notification it gets, with the row it then shows.
class TTextLink : public db::TDataLink {
 public:
  std::vector<std::string> lines;

  void note(const std::string& what) { lines.push_back(what + ": " + row()); }

  std::string row() {
    db::TDataSet* dataSet = DataSet();
    if (dataSet == nullptr || !dataSet->Active()) return "(closed)";
    if (dataSet->IsEmpty()) return "(empty)";
    std::string text;
    for (db::TField* field : dataSet->Fields()) {
      if (!text.empty()) text += " ";
      text += rtl::StringToUTF8(field->FieldName()) + "=" +
              (field->IsNull() ? std::string("null") : rtl::StringToUTF8(field->AsString()));
    }
    return text;
  }

 protected:
  void ActiveChanged() override { note("active"); }
  void DataSetChanged() override { note("changed"); }
  void DataSetScrolled(Integer) override { note("scrolled"); }
  void EditingChanged() override { note(Editing() ? "editing" : "browsing"); }
  void RecordChanged(db::TField* field) override {
    if (field != nullptr) note("field " + rtl::StringToUTF8(field->FieldName()));
  }
};

std::unique_ptr<TestStore> canteenStore() {
  auto store = std::make_unique<TestStore>(std::vector<testing::FieldSpec>{
      {u"ID", dtInt32}, {u"DISH", dtWStr, 20}, {u"PRICE", dtFloat}});
  store->rows = {{Variant(1), Variant(u"Soup"), Variant(2.5)},
                 {Variant(2), Variant(u"Stew"), Variant(4.25)},
                 {Null(), Variant(u"Salad"), Variant(3.0)},
                 {Variant(4), Variant(u"Crème brûlée"), Null()}};
  return store;
}

class MemDataSetFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    dataSet_ = std::make_unique<TMemDataSet>(nullptr);
    dataSet_->SetData(canteenStore());
    source_ = std::make_unique<db::TDataSource>(nullptr);
    source_->SetDataSet(dataSet_.get());
    link_.SetDataSource(source_.get());
  }
  void TearDown() override { link_.SetDataSource(nullptr); }

  db::TField& field(const char16_t* name) { return *dataSet_->FieldByName(name); }

  std::unique_ptr<TMemDataSet> dataSet_;
  std::unique_ptr<db::TDataSource> source_;
  TTextLink link_;
};

TEST_F(MemDataSetFixture, RecordBuffersCarryInformationAndBookmarkAfterTheRecord) {
  dataSet_->Open();
  const Integer recordSize = dataSet_->Data()->RecordSize();
  EXPECT_EQ(dataSet_->RecInfoOfs(), recordSize);  // no calculated fields
  EXPECT_EQ(dataSet_->BookmarkOfs(), dataSet_->RecInfoOfs() + 8);
  EXPECT_EQ(dataSet_->RecBufSize(), dataSet_->RecInfoOfs() + 24);
  EXPECT_EQ(dataSet_->BookmarkSize(), 16);

  TRecInfo fetched = dataSet_->ReadRecInfo(dataSet_->ActiveBuffer());
  EXPECT_EQ(fetched.RecordNumber, 1);
  EXPECT_EQ(fetched.BookmarkFlag, db::bfCurrent);
  EXPECT_EQ(fetched.UpdateStatus, isUnmodified);

  dataSet_->Append();
  TRecInfo fresh = dataSet_->ReadRecInfo(dataSet_->ActiveBuffer());
  EXPECT_EQ(fresh.RecordNumber, -1);
  EXPECT_EQ(fresh.UpdateStatus, isAppended);
  EXPECT_EQ(fresh.BookmarkFlag, db::bfEOF);  // the framework marks appends at the end
  dataSet_->Cancel();
}

TEST_F(MemDataSetFixture, FieldsReadAndWriteEveryColumnTypeThroughTheStore) {
  dataSet_->Open();
  ASSERT_EQ(dataSet_->Fields().Count(), 3);
  EXPECT_EQ(field(u"ID").DataType(), db::ftInteger);
  EXPECT_EQ(field(u"DISH").DataType(), db::ftWideString);
  EXPECT_EQ(field(u"PRICE").DataType(), db::ftFloat);
  dataSet_->Last();
  EXPECT_EQ(field(u"DISH").AsString(), S("Crème brûlée"));
  EXPECT_TRUE(field(u"PRICE").IsNull());

  dataSet_->Edit();
  field(u"PRICE").SetAsFloat(5.75);
  field(u"DISH").SetAsString(u"A dish whose name is far too long");
  dataSet_->Post();
  EXPECT_DOUBLE_EQ(field(u"PRICE").AsFloat(), 5.75);
  EXPECT_EQ(field(u"DISH").AsString(), u"A dish whose name is");  // the column holds 20
  dataSet_->Edit();
  field(u"ID").Clear();
  dataSet_->Post();
  EXPECT_TRUE(field(u"ID").IsNull());
  // The store itself has the new values (walking it moves its cursor: last).
  TestStore* store = static_cast<TestStore*>(dataSet_->Data());
  EXPECT_EQ(store->column(u"PRICE"), (std::vector<std::string>{"2.5", "4.25", "3", "5.75"}));
  EXPECT_EQ(store->column(u"ID"), (std::vector<std::string>{"1", "2", "null", "null"}));
}

TEST_F(MemDataSetFixture, WritingOutsideEditAndReadOnlyFieldsRaise) {
  dataSet_->Open();
  EXPECT_THROW(field(u"ID").SetAsInteger(9), db::EDatabaseError);
  field(u"ID").SetReadOnly(true);
  dataSet_->Edit();
  EXPECT_THROW(field(u"ID").SetAsInteger(9), db::EDatabaseError);
  dataSet_->Cancel();
  EXPECT_EQ(field(u"ID").AsInteger(), 1);
}

TEST_F(MemDataSetFixture, LocateAndLookup) {
  dataSet_->Open();
  struct Case {
    const char* what;
    const char16_t* fields;
    Variant keys;
    db::TLocateOptions options;
    int foundRecNo;  // 0: not found
  };
  const Case cases[] = {
      {"integer key", u"ID", Variant(2), {}, 2},
      {"text of an integer key", u"ID", Variant(u"4"), {}, 4},
      // A key the column cannot hold must not match the row whose key is null.
      {"unconvertible key", u"ID", Variant(u"abc"), {}, 0},
      {"null key finds the null row", u"ID", Null(), {}, 3},
      {"case differs", u"DISH", Variant(u"stew"), {}, 0},
      {"case ignored", u"DISH", Variant(u"stew"), {db::loCaseInsensitive}, 2},
      {"partial key", u"DISH", Variant(u"Sa"), {db::loPartialKey}, 3},
      {"two fields", u"DISH;PRICE", rtl::VarArrayOf({Variant(u"Soup"), Variant(2.5)}), {}, 1},
      {"two fields, one differs", u"DISH;PRICE", rtl::VarArrayOf({Variant(u"Soup"), Variant(3.0)}), {}, 0},
      {"non-ASCII", u"DISH", Variant(S("Crème brûlée")), {}, 4},
  };
  for (const Case& c : cases) {
    dataSet_->First();
    dataSet_->Next();
    const bool found = dataSet_->Locate(c.fields, c.keys, c.options);
    EXPECT_EQ(found, c.foundRecNo != 0) << c.what;
    EXPECT_EQ(dataSet_->Found(), found) << c.what;
    EXPECT_EQ(dataSet_->RecNo(), found ? c.foundRecNo : 2) << c.what;
  }
  dataSet_->First();
  EXPECT_EQ(dataSet_->Lookup(u"ID", Variant(2), u"DISH").AsString(), u"Stew");
  Variant both = dataSet_->Lookup(u"DISH", Variant(u"Soup"), u"ID;PRICE");
  EXPECT_EQ(rtl::VarArrayGet(both, {0}).AsInteger(), 1);
  EXPECT_DOUBLE_EQ(rtl::VarArrayGet(both, {1}).AsDouble(), 2.5);
  EXPECT_TRUE(rtl::VarIsNull(dataSet_->Lookup(u"ID", Variant(7), u"DISH")));
  EXPECT_EQ(dataSet_->RecNo(), 1);  // Lookup keeps the position
  EXPECT_THROW(dataSet_->Locate(u"NOPE", Variant(1), {}), rtl::Exception);
}

TEST_F(MemDataSetFixture, ScriptedSessionThroughADataSource) {
  dataSet_->Open();
  link_.lines.clear();
  dataSet_->Next();
  dataSet_->Locate(u"DISH", Variant(u"Salad"), {});
  link_.note("lookup " + rtl::StringToUTF8(dataSet_->Lookup(u"ID", Variant(4), u"DISH").AsString()));
  dataSet_->Edit();
  field(u"PRICE").SetAsFloat(3.5);
  dataSet_->Post();
  dataSet_->Edit();
  field(u"DISH").SetAsString(u"Green salad");
  dataSet_->Cancel();
  dataSet_->Delete();
  dataSet_->Append();
  field(u"ID").SetAsInteger(5);
  field(u"DISH").SetAsString(u"Pie & mash");
  dataSet_->Post();
  dataSet_->First();
  const std::vector<std::string> expected = {
      "scrolled: ID=2 DISH=Stew PRICE=4.25",
      "changed: ID=null DISH=Salad PRICE=3",  // a search resyncs the whole window
      "lookup Crème brûlée: ID=null DISH=Salad PRICE=3",
      "editing: ID=null DISH=Salad PRICE=3",
      "field PRICE: ID=null DISH=Salad PRICE=3.5",
      "browsing: ID=null DISH=Salad PRICE=3.5",
      "changed: ID=null DISH=Salad PRICE=3.5",
      "editing: ID=null DISH=Salad PRICE=3.5",
      "field DISH: ID=null DISH=Green salad PRICE=3.5",
      "browsing: ID=null DISH=Green salad PRICE=3.5",  // told before the buffer is read again
      "changed: ID=null DISH=Salad PRICE=3.5",
      "changed: ID=4 DISH=Crème brûlée PRICE=null",
      "editing: ID=null DISH=null PRICE=null",
      "changed: ID=null DISH=null PRICE=null",
      "field ID: ID=5 DISH=null PRICE=null",
      "field DISH: ID=5 DISH=Pie & mash PRICE=null",
      "browsing: ID=5 DISH=Pie & mash PRICE=null",
      "changed: ID=5 DISH=Pie & mash PRICE=null",
      "changed: ID=1 DISH=Soup PRICE=2.5",
  };
  EXPECT_EQ(link_.lines, expected);
  TestStore* store = static_cast<TestStore*>(dataSet_->Data());
  EXPECT_EQ(store->column(u"DISH"), (std::vector<std::string>{"Soup", "Stew", "Crème brûlée", "Pie & mash"}));
}

TEST(FieldTypeMap, MapsCodesBothWaysWithTheNarrowingRefinement) {
  TFieldTypeMap map;
  struct Case {
    Word code;
    db::TFieldType type;
  };
  const Case toType[] = {{dtExtAStr, db::ftString}, {dtExtWStr, db::ftWideString}, {dtUInt64, db::ftLargeint},
                         {dtExtVarBytes, db::ftVarBytes}, {dtTable, db::ftDataSet}, {dtCursor, db::ftCursor}};
  for (const Case& c : toType) EXPECT_EQ(map.GetFieldType(c.code), c.type) << c.code;
  EXPECT_EQ(static_cast<int>(map.GetFieldType(dtSQLTimeStampOffset)), ftTimeStampOffsetPseudo);
  EXPECT_EQ(map.GetDataType(static_cast<db::TFieldType>(ftTimeStampOffsetPseudo)), dtSQLTimeStampOffset);
  EXPECT_EQ(map.GetDataType(db::ftFixedWideChar), dtWStr);
  EXPECT_EQ(map.GetDataType(db::ftSmallint, dtUInt8), dtUInt8);
  EXPECT_EQ(map.GetDataType(db::ftFloat, dtSingle), dtSingle);
  EXPECT_EQ(map.GetDataType(db::ftInteger, dtUInt8), dtInt32);  // only the wider types narrow
  EXPECT_EQ(map.GetDataType(db::ftOraBlob), dtUnknown);
}

}  // namespace
}  // namespace velmora::dac
