/*
 * Tests a memory dataset from its buffer layout up to a whole screen session. A text link plays
 * the data-aware control and turns notifications into lines with the row shown at that moment, so
 * a test compares event order and values together. For writes, a dataset subclass makes a service
 * that makes an updater, which logs each request to a list held by the dataset. The updater can be
 * told to refuse updates, which drives the error, skip, retry and restore paths. Stores are bound
 * before the open, and cached updates are switched only while the dataset is closed.
 */
#include "dac/core/MemDS.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "RecordStoreFixture.h"
#include "platform/rtl/MessageLoop.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {
namespace {

using rtl::Null;
using rtl::S;
using rtl::Variant;
using db::TBookmark;
using testing::TFetchedStore;
using testing::TestStore;

// A data-aware control in text: every notification it gets, with the row it then shows.
class TTextLink : public db::TDataLink {
 public:
  std::vector<std::string> lines;

  // The row is read when the event arrives, not when the lines are compared, so a line shows what
  // a control could see inside that event.
  void note(const std::string& what) { lines.push_back(what + ": " + row()); }

  // A null field prints as null, so it can be told from an empty text; closed and empty datasets
  // have words of their own.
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

// The null ID in row 3 and the null PRICE in row 4 feed the null cases, and Crème brûlée feeds
// those for text beyond ASCII.
std::unique_ptr<TestStore> canteenStore() {
  auto store = std::make_unique<TFetchedStore>(std::vector<testing::FieldSpec>{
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

// Behind the record come 8 bytes of record information and then the 16-byte bookmark, 24 in all.
// With no calculated fields the information starts right at the record's size. The first fetched
// buffer has record number 1, while an append not yet posted has -1.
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

// Values are written through the fields and read back twice, from the fields and from the store's
// own columns, so a value that got no further than the buffer would show. Text too long for DISH
// is cut without an error.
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

// The first write fails because the dataset is browsing, the second because the field is
// read-only, for by then Edit has been called. Setting the flag any earlier would leave the first
// reason untested.
TEST_F(MemDataSetFixture, WritingOutsideEditAndReadOnlyFieldsRaise) {
  dataSet_->Open();
  EXPECT_THROW(field(u"ID").SetAsInteger(9), db::EDatabaseError);
  field(u"ID").SetReadOnly(true);
  dataSet_->Edit();
  EXPECT_THROW(field(u"ID").SetAsInteger(9), db::EDatabaseError);
  dataSet_->Cancel();
  EXPECT_EQ(field(u"ID").AsInteger(), 1);
}

// The dish of a row of the canteen store, by its place in the unsorted store.
String expectedDish(int row) {
  const String dishes[] = {u"Soup", u"Stew", u"Salad", S("Crème brûlée")};
  return dishes[row - 1];
}

// Each case runs under five orders and must give the same answer. A found row is checked by its
// dish and not by its record number, which shifts with the order. A miss has to leave the cursor
// where the bookmark was taken. Lookup returns a plain value for one result field, an array for
// several and null when nothing matches.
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
  // Unsorted the store is scanned; sorted by the key it is searched by halves, and the
  // answers must agree. Record numbers follow the sort order: the names here sort as stored.
  for (const char16_t* order : {u"", u"DISH", u"ID", u"DISH CIS", u"DISH;PRICE"}) {
    dataSet_->SetIndexFieldNames(order);
    for (const Case& c : cases) {
      // Each search starts from the first record, so no case depends on where the one before it
      // stopped.
      dataSet_->First();
      const TBookmark origin = dataSet_->GetBookmark();
      const bool found = dataSet_->Locate(c.fields, c.keys, c.options);
      EXPECT_EQ(found, c.foundRecNo != 0) << c.what << " order " << rtl::StringToUTF8(order);
      EXPECT_EQ(dataSet_->Found(), found) << c.what;
      if (found) {
        EXPECT_EQ(dataSet_->FieldByName(u"DISH")->AsString(), expectedDish(c.foundRecNo)) << c.what;
      } else {
        EXPECT_EQ(dataSet_->CompareBookmarks(dataSet_->GetBookmark(), origin), 0) << c.what;
      }
    }
  }
  dataSet_->SetIndexFieldNames(u"");
  dataSet_->First();
  EXPECT_EQ(dataSet_->Lookup(u"ID", Variant(2), u"DISH").AsString(), u"Stew");
  Variant both = dataSet_->Lookup(u"DISH", Variant(u"Soup"), u"ID;PRICE");
  EXPECT_EQ(rtl::VarArrayGet(both, {0}).AsInteger(), 1);
  EXPECT_DOUBLE_EQ(rtl::VarArrayGet(both, {1}).AsDouble(), 2.5);
  EXPECT_TRUE(rtl::VarIsNull(dataSet_->Lookup(u"ID", Variant(7), u"DISH")));
  EXPECT_EQ(dataSet_->RecNo(), 1);  // Lookup keeps the position
  EXPECT_THROW(dataSet_->Locate(u"NOPE", Variant(1), {}), rtl::Exception);
}

// A search by halves relies on the order being current. After the edit and the append the IDs run
// null, 1, 3, 4, 7, so 2 must be gone, 7 is found on Stew and 3 on Pie; a search over the earlier
// order would get these wrong.
TEST_F(MemDataSetFixture, SortedLocateSeesRecordsChangedSinceItsLastSearch) {
  dataSet_->Open();
  dataSet_->SetIndexFieldNames(u"ID");
  ASSERT_TRUE(dataSet_->Locate(u"ID", Variant(2), {}));
  dataSet_->Edit();
  field(u"ID").SetAsInteger(7);
  dataSet_->Post();
  dataSet_->Append();
  field(u"ID").SetAsInteger(3);
  field(u"DISH").SetAsString(u"Pie");
  dataSet_->Post();
  EXPECT_FALSE(dataSet_->Locate(u"ID", Variant(2), {}));
  ASSERT_TRUE(dataSet_->Locate(u"ID", Variant(7), {}));
  EXPECT_EQ(field(u"DISH").AsString(), u"Stew");
  ASSERT_TRUE(dataSet_->Locate(u"ID", Variant(3), {}));
  EXPECT_EQ(field(u"DISH").AsString(), u"Pie");
  EXPECT_EQ(dataSet_->Lookup(u"ID", Variant(4), u"DISH").AsString(), S("Crème brûlée"));
}

// Post and Cancel both report browsing and then changed. Append reports editing and then changed,
// both with an empty row, and Delete reports one change, on the row that follows. Lookup adds no
// line of its own: the one with its result is written by the test, and shows that Salad is still
// current.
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
  // The cancelled text has not reached the store, and the deleted Salad is gone from it.
  TestStore* store = static_cast<TestStore*>(dataSet_->Data());
  EXPECT_EQ(store->column(u"DISH"), (std::vector<std::string>{"Soup", "Stew", "Crème brûlée", "Pie & mash"}));
}

// A second argument names the wanted code where several share a field type: smallint with dtUInt8
// gives dtUInt8 and float with dtSingle gives dtSingle, while integer keeps dtInt32 even when
// dtUInt8 is offered. A field type with no counterpart maps to dtUnknown.
TEST(FieldTypeMap, MapsCodesBothWaysWithTheNarrowingRefinement) {
  TFieldTypeMap map;
  struct Case {
    Word code;
    db::TFieldType type;
  };
  const Case toType[] = {{dtExtAStr, db::ftString}, {dtExtWStr, db::ftWideString}, {dtUInt64, db::ftLargeint},
                         {dtExtVarBytes, db::ftVarBytes}, {dtTable, db::ftDataSet}, {dtCursor, db::ftCursor}};
  for (const Case& c : toType) EXPECT_EQ(map.GetFieldType(c.code), c.type) << c.code;
  // The pseudo code is compared as an int, and cast to TFieldType for the way back, since its
  // constant is not of that type.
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

namespace velmora::dac {
namespace {

// An updater that writes nothing but notes what it was asked, with the values it saw.
class TRecordingUpdater : public TDataSetUpdater {
 public:
  TRecordingUpdater(TDataSetService* owner, std::vector<std::string>& log) : TDataSetUpdater(owner), log_(log) {}
  bool PerformAppend() override { return note("append"); }
  bool PerformUpdate() override { return note("update"); }
  bool PerformDelete() override { return note("delete"); }
  // How many of the next updates to refuse; appends and deletes go through regardless.
  int failUpdates = 0;

 private:
  // Logs before it refuses, so a refused try leaves a line too. The counter drops before the
  // exception is raised: with 1, the first update fails and a retry goes through.
  bool note(const std::string& what) {
    db::TField* id = DataSet()->FieldByName(u"ID");
    db::TField* dish = DataSet()->FieldByName(u"DISH");
    log_.push_back(what + " " + (id->IsNull() ? std::string("null") : rtl::StringToUTF8(id->AsString())) + " " +
                   rtl::StringToUTF8(dish->AsString()));
    if (what == "update" && failUpdates > 0) {
      --failUpdates;
      db::DatabaseError(u"server refused", DataSet());
    }
    return true;
  }
  std::vector<std::string>& log_;
};

// Joins the dataset's factory to the updater: CreateDataSetService makes this service,
// CreateUpdater installs the recorder, and the same log is handed down both times.
class TRecordingService : public TDataSetService {
 public:
  TRecordingService(TMemDataSet* owner, std::vector<std::string>& log) : TDataSetService(owner), log_(log) {}
  void CreateUpdater() override { SetDataSetUpdater(std::make_unique<TRecordingUpdater>(this, log_)); }
  TRecordingUpdater& recorder() { return static_cast<TRecordingUpdater&>(*Updater()); }

 private:
  std::vector<std::string>& log_;
};

class TRecordingDataSet : public TMemDataSet {
 public:
  using TMemDataSet::TMemDataSet;
  std::vector<std::string> log;
  TRecordingService& service() { return static_cast<TRecordingService&>(*DataSetService()); }

 protected:
  // Returning this kind of service is what lets service() cast without a check.
  std::unique_ptr<TDataSetService> CreateDataSetService() override {
    return std::make_unique<TRecordingService>(this, log);
  }
};

// Puts one scale on each descriptor once the base has made them, so scale has to be set before the
// open that creates the descriptors.
class TScaledStore : public TestStore {
 public:
  using TestStore::TestStore;
  Word scale = 0;
  void CreateFieldDescs() override {
    TestStore::CreateFieldDescs();
    for (Integer i = 0; i < Fields().Count(); ++i) Fields().Items(i)->SetScale(scale);
  }
};

class UpdaterFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    dataSet_.SetData(canteenStore());
  }
  // Edits whichever record is current and posts at once. With cached updates off the post reaches
  // the updater, unless updates are local; with them on it adds a cached change.
  void editDish(const char16_t* newDish) {
    dataSet_.Edit();
    dataSet_.FieldByName(u"DISH")->SetAsString(newDish);
    dataSet_.Post();
  }
  TRecordingDataSet dataSet_{nullptr};
};

// Each write is passed on as it is posted, with the values the updater reads from the fields:
// update and append see the new text, delete the row about to go. LocalUpdate keeps the write away
// from the updater, so the log stays empty.
TEST_F(UpdaterFixture, WithoutCachedUpdatesEveryPostAndDeleteReachesTheUpdater) {
  dataSet_.Open();
  editDish(u"Broth");
  dataSet_.Append();
  dataSet_.FieldByName(u"ID")->SetAsInteger(5);
  dataSet_.FieldByName(u"DISH")->SetAsString(u"Pie");
  dataSet_.Post();
  dataSet_.First();
  dataSet_.Delete();
  EXPECT_EQ(dataSet_.log, (std::vector<std::string>{"update 1 Broth", "append 5 Pie", "delete 1 Broth"}));

  // A refused write leaves the edit open with the user's values.
  dataSet_.service().recorder().failUpdates = 1;
  dataSet_.Edit();
  dataSet_.FieldByName(u"DISH")->SetAsString(u"Ragout");
  EXPECT_THROW(dataSet_.Post(), db::EDatabaseError);
  EXPECT_EQ(dataSet_.State(), db::dsEdit);
  EXPECT_EQ(dataSet_.FieldByName(u"DISH")->AsString(), u"Ragout");
  dataSet_.Cancel();

  dataSet_.log.clear();
  dataSet_.SetLocalUpdate(true);
  editDish(u"Local");
  EXPECT_TRUE(dataSet_.log.empty());
}

// Three changes wait in the cache: row 1 edited, row 2 deleted, a row with ID 5 appended.
// ApplyUpdates visits them in record order, as kinds 0, 2 and 1, and the handler can read the DISH
// of each, even of the deleted row. uaSkip keeps an item from the updater and leaves it pending
// after the commit, so the next apply sends it.
TEST_F(UpdaterFixture, CachedUpdatesWaitForApplyAndShowEachItemsValues) {
  dataSet_.SetCachedUpdates(true);
  dataSet_.Open();
  EXPECT_THROW(dataSet_.SetCachedUpdates(false), db::EDatabaseError);  // only while closed
  editDish(u"Broth");
  dataSet_.Next();
  dataSet_.Delete();
  dataSet_.Append();
  dataSet_.FieldByName(u"ID")->SetAsInteger(5);
  dataSet_.FieldByName(u"DISH")->SetAsString(u"Pie");
  dataSet_.Post();
  EXPECT_TRUE(dataSet_.log.empty());
  EXPECT_TRUE(dataSet_.UpdatesPending());
  EXPECT_EQ(dataSet_.UpdateStatus(), db::usInserted);

  std::vector<std::string> handled;
  dataSet_.OnUpdateRecord = [&](db::TDataSet* ds, db::TUpdateKind kind, db::TUpdateAction& action) {
    handled.push_back(std::to_string(kind) + " " + rtl::StringToUTF8(ds->FieldByName(u"DISH")->AsString()));
    action = kind == db::ukDelete ? db::uaSkip : db::uaDefault;
  };
  dataSet_.ApplyUpdates();
  EXPECT_EQ(handled, (std::vector<std::string>{"0 Broth", "2 Stew", "1 Pie"}));
  EXPECT_EQ(dataSet_.log, (std::vector<std::string>{"update 1 Broth", "append 5 Pie"}));
  dataSet_.CommitUpdates();
  EXPECT_TRUE(dataSet_.UpdatesPending());  // the skipped delete stays cached

  dataSet_.OnUpdateRecord = nullptr;
  dataSet_.ApplyUpdates();
  dataSet_.CommitUpdates();
  EXPECT_FALSE(dataSet_.UpdatesPending());
  EXPECT_EQ(dataSet_.log.back(), "delete 2 Stew");
}

// The handler finds uaFail preset and changes it. uaRetry asks the updater again, so one refusal
// gives two log lines but one error; uaFail makes ApplyUpdates raise, and the change stays
// pending. answer is captured by reference, so the same handler serves both parts.
TEST_F(UpdaterFixture, UpdateFailuresGoToTheErrorHandlerWhichMayRetryOrFail) {
  dataSet_.SetCachedUpdates(true);
  dataSet_.Open();
  editDish(u"Broth");
  dataSet_.service().recorder().failUpdates = 1;
  std::vector<std::string> errors;
  db::TUpdateAction answer = db::uaRetry;
  dataSet_.OnUpdateError = [&](db::TDataSet* ds, db::EDatabaseError& e, db::TUpdateKind, db::TUpdateAction& action) {
    // The handler browses the dataset normally.
    errors.push_back(rtl::StringToUTF8(e.Message()) + " at " + rtl::StringToUTF8(ds->FieldByName(u"DISH")->AsString()));
    EXPECT_EQ(action, db::uaFail);
    action = answer;
  };
  dataSet_.ApplyUpdates();
  EXPECT_EQ(errors, (std::vector<std::string>{"server refused at Broth"}));
  EXPECT_EQ(dataSet_.log, (std::vector<std::string>{"update 1 Broth", "update 1 Broth"}));  // refused, retried
  dataSet_.CommitUpdates();

  editDish(u"Consommé");
  dataSet_.service().recorder().failUpdates = 1;
  answer = db::uaFail;
  EXPECT_THROW(dataSet_.ApplyUpdates(), db::EDatabaseError);
  EXPECT_TRUE(dataSet_.UpdatesPending());
  EXPECT_THROW(TMemDataSet(nullptr).CommitUpdates(), db::EDatabaseError);
}

// Leaves the cursor at the end, so a caller that needs a certain record has to position again.
std::vector<std::string> dishes(db::TDataSet& ds) {
  std::vector<std::string> out;
  for (ds.First(); !ds.Eof(); ds.Next()) out.push_back(rtl::StringToUTF8(ds.FieldByName(u"DISH")->AsString()));
  return out;
}

// Each case changes the first position of a fresh dataset after Tart was put on the last row. The
// first RevertRecord has to undo the current record only and leave Tart; the second, on the last
// row, brings back Crème brûlée and leaves nothing pending. An edit not yet posted is undone too
// and ends in browse state.
TEST_F(UpdaterFixture, RevertRecordUndoesOneCachedChange) {
  struct Case {
    const char* name;
    std::function<void(TRecordingDataSet&)> change;
    // Whether the change is reached only by showing deleted records.
    bool deleted;
  };
  const std::vector<Case> cases = {
      {"edited",
       [](TRecordingDataSet& ds) {
         ds.Edit();
         ds.FieldByName(u"DISH")->SetAsString(u"Broth");
         ds.Post();
       },
       false},
      {"inserted",
       [](TRecordingDataSet& ds) {
         ds.Insert();
         ds.FieldByName(u"DISH")->SetAsString(u"Pie");
         ds.Post();
       },
       false},
      {"deleted", [](TRecordingDataSet& ds) { ds.Delete(); }, true},
      {"still in edit",
       [](TRecordingDataSet& ds) {
         ds.Edit();
         ds.FieldByName(u"DISH")->SetAsString(u"Broth");
       },
       false},
  };
  const std::vector<std::string> original = {"Soup", "Stew", "Salad", "Crème brûlée"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TRecordingDataSet ds{nullptr};
    ds.SetData(canteenStore());
    ds.SetCachedUpdates(true);
    ds.Open();
    // A change to another record must survive the revert.
    ds.Last();
    ds.Edit();
    ds.FieldByName(u"DISH")->SetAsString(u"Tart");
    ds.Post();
    ds.First();
    c.change(ds);
    if (c.deleted) {
      // A deleted record is hidden by default, so the view is turned to deleted ones to make it
      // current, and turned back after the revert.
      ds.SetUpdateRecordTypes({db::rtDeleted});
      ds.First();
    }
    ds.RevertRecord();
    if (c.deleted) ds.SetUpdateRecordTypes({db::rtModified, db::rtInserted, db::rtUnmodified});
    EXPECT_EQ(ds.State(), db::dsBrowse);
    EXPECT_EQ(dishes(ds), (std::vector<std::string>{"Soup", "Stew", "Salad", "Tart"}));
    ds.Last();
    ds.RevertRecord();
    EXPECT_EQ(dishes(ds), original);
    EXPECT_FALSE(ds.UpdatesPending());
  }
  dataSet_.Open();
  EXPECT_THROW(dataSet_.RevertRecord(), db::EDatabaseError);
}

// Row 1 is modified, Stew deleted, Pie inserted and the other two untouched, so each type has rows
// of its own. The edit to Consommé is still open when the loop begins; the first
// SetUpdateRecordTypes has to post it, or the modified view would still show Broth.
TEST_F(UpdaterFixture, UpdateRecordTypesChooseWhichCachedRecordsShow) {
  EXPECT_THROW(dataSet_.UpdateRecordTypes(), db::EDatabaseError);
  EXPECT_THROW(dataSet_.SetUpdateRecordTypes({db::rtDeleted}), db::EDatabaseError);
  dataSet_.SetCachedUpdates(true);
  dataSet_.Open();
  editDish(u"Broth");
  dataSet_.Next();
  dataSet_.Delete();
  dataSet_.Append();
  dataSet_.FieldByName(u"DISH")->SetAsString(u"Pie");
  dataSet_.Post();
  // An open edit is posted before the view changes.
  dataSet_.First();
  dataSet_.Edit();
  dataSet_.FieldByName(u"DISH")->SetAsString(u"Consommé");

  struct Case {
    db::TUpdateRecordTypes types;
    std::vector<std::string> shown;
  };
  const Case cases[] = {
      {{db::rtDeleted}, {"Stew"}},
      {{db::rtModified}, {"Consommé"}},
      {{db::rtInserted}, {"Pie"}},
      {{db::rtUnmodified}, {"Salad", "Crème brûlée"}},
      {{db::rtModified, db::rtInserted, db::rtDeleted, db::rtUnmodified},
       {"Consommé", "Stew", "Salad", "Crème brûlée", "Pie"}},
  };
  for (const Case& c : cases) {
    dataSet_.SetUpdateRecordTypes(c.types);
    EXPECT_EQ(dataSet_.UpdateRecordTypes(), c.types);
    EXPECT_EQ(dishes(dataSet_), c.shown);
  }
  dataSet_.Close();
  // Switching cached updates off and on again resets the view to its default, which leaves deleted
  // records out.
  dataSet_.SetCachedUpdates(false);
  dataSet_.SetCachedUpdates(true);
  EXPECT_EQ(dataSet_.UpdateRecordTypes(), (db::TUpdateRecordTypes{db::rtModified, db::rtInserted, db::rtUnmodified}));
}

// The first pass is refused and the handler skips it, so the change stays pending and the second
// pass can apply it. UpdateResult gives uaApplied for a record that was not yet applied as well,
// so that value alone doesn't prove a write.
TEST_F(UpdaterFixture, UpdateResultAndRestoreFollowTheLastApply) {
  dataSet_.SetCachedUpdates(true);
  dataSet_.Open();
  editDish(u"Broth");
  EXPECT_EQ(dataSet_.UpdateResult(), db::uaApplied);  // never applied
  dataSet_.OnUpdateError = [](db::TDataSet*, db::EDatabaseError&, db::TUpdateKind, db::TUpdateAction& action) {
    action = db::uaSkip;
  };
  struct Case {
    int failures;
    db::TUpdateAction result;
  };
  for (const Case& c : {Case{1, db::uaSkip}, Case{0, db::uaApplied}}) {
    SCOPED_TRACE(c.failures);
    dataSet_.service().recorder().failUpdates = c.failures;
    dataSet_.ApplyUpdates();
    dataSet_.First();
    EXPECT_EQ(dataSet_.UpdateResult(), c.result);
    // The cast works because both enumerations number skip and applied alike.
    EXPECT_EQ(dataSet_.GetCurrentUpdateResult(), static_cast<TUpdateRecAction>(c.result));
  }

  // Restoring makes the applied change pending again, so the next apply writes it once more.
  dataSet_.log.clear();
  dataSet_.RestoreUpdates();
  EXPECT_EQ(dataSet_.GetCurrentUpdateResult(), urNone);
  EXPECT_EQ(dataSet_.FieldByName(u"DISH")->AsString(), u"Broth");
  dataSet_.ApplyUpdates();
  dataSet_.CommitUpdates();
  EXPECT_EQ(dataSet_.log, (std::vector<std::string>{"update 1 Broth"}));
  EXPECT_FALSE(dataSet_.UpdatesPending());
  EXPECT_THROW(TMemDataSet(nullptr).RestoreUpdates(), db::EDatabaseError);
}

// The limit is the largest number with the given digits, 10^5 - 1 = 99999 for length 5, cut to
// what the type holds: six digits of dtInt16 end at 32767. With scale 2 the digits are shared, so
// six of them give four before the point and two after, 9999.99. The minimum is the maximum
// negated, which for a full dtInt32 is -2147483647.
TEST_F(UpdaterFixture, NumberRangesComeFromTheDescriptorAndStayInsideTheType) {
  struct Case {
    Word dataType;
    Word length;
    Word scale;
    double maxValue;
  };
  const Case cases[] = {
      {dtInt32, 5, 0, 99999},
      {dtInt32, 11, 0, 2147483647},  // 10^11 - 1 does not fit
      {dtInt16, 6, 0, 32767},
      {dtInt64, 12, 0, 999999999999.0},
      {dtInt64, 20, 0, 9223372036854775807.0},
      {dtFloat, 6, 2, 9999.99},
  };
  for (const Case& c : cases) {
    auto store = std::make_unique<TScaledStore>(std::vector<testing::FieldSpec>{{u"N", c.dataType, c.length}});
    store->scale = c.scale;
    TMemDataSet dataSet(nullptr);
    dataSet.SetData(std::move(store));
    dataSet.SetNumberRange(true);
    dataSet.Open();
    db::TField* field = dataSet.FieldByName(u"N");
    if (auto* integer = dynamic_cast<db::TIntegerField*>(field)) {
      // Both sides become double, so the largest dtInt64 limit is rounded alike on each.
      EXPECT_EQ(static_cast<double>(integer->MaxValue()), c.maxValue) << c.dataType << " " << c.length;
      EXPECT_EQ(integer->MinValue(), -integer->MaxValue());
    } else {
      auto* number = dynamic_cast<db::TFloatField*>(field);
      ASSERT_NE(number, nullptr);
      EXPECT_NEAR(number->MaxValue(), c.maxValue, 1e-3);
      EXPECT_EQ(number->MinValue(), -number->MaxValue());
    }
  }
}

}  // namespace
}  // namespace velmora::dac

namespace velmora::dac {
namespace {

// One session as a canteen screen runs it: cached edits applied through a recording updater,
// a range over the sorted dishes, and a detail list that follows the dish after a delay.
TEST(MemDataSetSession, CachedUpdatesRangeAndDelayedDetailThroughDataLinks) {
  // The loop's clock reads now, so the test decides when the detail delay has passed and doesn't
  // have to wait for it.
  auto loop = rtl::TMessageLoop::Current();
  std::uint64_t now = 0;
  loop->SetClock([&now] { return now; });

  TRecordingDataSet dishes(nullptr);
  dishes.SetData(canteenStore());
  dishes.SetCachedUpdates(true);
  auto orders = std::make_unique<TFetchedStore>(std::vector<testing::FieldSpec>{{u"ORDER_NO", dtInt32},
                                                                                {u"DISH_ID", dtInt32}});
  orders->rows = {{Variant(10), Variant(2)}, {Variant(11), Variant(1)}, {Variant(12), Variant(2)}};
  TMemDataSet detail(nullptr);
  detail.SetData(std::move(orders));
  db::TDataSource dishSource(nullptr);
  dishSource.SetDataSet(&dishes);
  db::TDataSource orderSource(nullptr);
  orderSource.SetDataSet(&detail);
  TTextLink dishLink;
  TTextLink orderLink;
  dishLink.SetDataSource(&dishSource);
  orderLink.SetDataSource(&orderSource);
  detail.SetMasterSource(&dishSource);
  detail.SetMasterFields(u"ID");
  detail.SetDetailFields(u"DISH_ID");
  // The detail shows orders whose DISH_ID equals the master's ID, but follows a move only once the
  // loop's clock has advanced by 300.
  detail.SetDetailDelay(300);
  dishes.Open();
  detail.Open();

  std::vector<std::string> transcript;
  // Empties both links into the transcript, dish lines first, so the order of events between the
  // two links within one step is not recorded.
  auto step = [&](const std::string& what) {
    transcript.push_back("== " + what);
    for (auto* link : {&dishLink, &orderLink}) {
      for (const std::string& line : link->lines) transcript.push_back((link == &dishLink ? "dish " : "order ") + line);
      link->lines.clear();
    }
  };
  // Moving the clock alone changes nothing; ProcessMessages is what lets a delay that has run out
  // take effect.
  auto tick = [&](std::uint64_t moment) {
    now = moment;
    loop->ProcessMessages();
  };
  step("open");
  // The move happens at 0, so the detail is due at 300: at 100 it has reported nothing, and by 400
  // it has changed to orders 12 and 10 of dish 2.
  dishes.Next();
  tick(100);
  step("next dish, detail waits");
  tick(400);
  step("detail refreshed");
  dishes.Edit();
  dishes.FieldByName(u"PRICE")->SetAsFloat(4.5);
  dishes.Post();
  dishes.Append();
  dishes.FieldByName(u"ID")->SetAsInteger(5);
  dishes.FieldByName(u"DISH")->SetAsString(u"Pie");
  dishes.Post();
  step("cached edit and append");
  dishes.log.push_back("pending " + std::to_string(dishes.UpdatesPending()));
  dishes.ApplyUpdates();
  dishes.CommitUpdates();
  dishes.log.push_back("pending " + std::to_string(dishes.UpdatesPending()));
  step("applied");
  dishes.SetIndexFieldNames(u"ID");
  // Sorted by ID the rows are null, 1, 2, 4, 5, so 2..4 leaves Stew and Crème brûlée. SetRange
  // sets its keys through the fields, which is why the link sees editing and field ID lines before
  // the rows change.
  dishes.SetRange({Variant(2)}, {Variant(4)});
  EXPECT_EQ(dishes.RecordCount(), 2);
  step("range 2..4");
  dishes.CancelRange();
  step("range cancelled");
  // The clock has stood at 400 since the last detail refresh, so the detail hasn't followed the
  // later moves. This lets it catch up with Salad, whose null ID matches no order.
  tick(2000);
  step("settled");

  const std::vector<std::string> expected = {
      "== open",
      "dish active: ID=1 DISH=Soup PRICE=2.5",
      "order active: ORDER_NO=11 DISH_ID=1",
      "== next dish, detail waits",
      "dish scrolled: ID=2 DISH=Stew PRICE=4.25",
      "== detail refreshed",
      "order changed: ORDER_NO=12 DISH_ID=2",
      "order changed: ORDER_NO=10 DISH_ID=2",
      "== cached edit and append",
      "dish editing: ID=2 DISH=Stew PRICE=4.25",
      "dish field PRICE: ID=2 DISH=Stew PRICE=4.5",
      "dish browsing: ID=2 DISH=Stew PRICE=4.5",
      "dish changed: ID=2 DISH=Stew PRICE=4.5",
      "dish editing: ID=null DISH=null PRICE=null",
      "dish changed: ID=null DISH=null PRICE=null",
      "dish field ID: ID=5 DISH=null PRICE=null",
      "dish field DISH: ID=5 DISH=Pie PRICE=null",
      "dish browsing: ID=5 DISH=Pie PRICE=null",
      "dish changed: ID=5 DISH=Pie PRICE=null",
      "== applied",
      "dish changed: ID=5 DISH=Pie PRICE=null",
      "dish changed: ID=5 DISH=Pie PRICE=null",
      "== range 2..4",
      "dish changed: ID=5 DISH=Pie PRICE=null",
      "dish editing: ID=null DISH=null PRICE=null",
      "dish field ID: ID=2 DISH=null PRICE=null",
      "dish field ID: ID=4 DISH=null PRICE=null",
      "dish browsing: ID=5 DISH=Pie PRICE=null",
      "dish changed: ID=5 DISH=Pie PRICE=null",
      "dish changed: ID=4 DISH=Crème brûlée PRICE=null",
      "dish changed: ID=2 DISH=Stew PRICE=4.5",
      "== range cancelled",
      "dish changed: ID=2 DISH=Stew PRICE=4.5",
      "dish changed: ID=null DISH=Salad PRICE=3",
      "== settled",
      "order changed: (empty)",
      "order changed: (empty)",  // the master stands on the dish with no key
  };
  EXPECT_EQ(transcript, expected);
  EXPECT_EQ(dishes.log, (std::vector<std::string>{"pending 1", "update 2 Stew", "append 5 Pie", "pending 0"}));
  detail.Close();
  orderLink.SetDataSource(nullptr);
  dishLink.SetDataSource(nullptr);
  // The clock refers to now, a local of this test, so it must be removed before the loop can read
  // it again.
  loop->SetClock(nullptr);
}

}  // namespace
}  // namespace velmora::dac
