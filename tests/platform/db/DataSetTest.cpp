/*
 * Exercises TDataSet through an in-memory descendant: scrolling, editing, bookmarks, filters,
 * calculated fields, links and provider support. The fixture joins a dataset, a data source and a
 * five-row text link; the link writes its notices to the same Log as the dataset's events, so a
 * test can compare the order of both. Window() shows which records the link sees and which is
 * current. Most tests call Fill() first, then attach event logging, act, and compare Log, window
 * and stored rows.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/db/DB.h"
#include "platform/rtl/Strings.h"
#include "tests/support/ArrayDataSet.h"

namespace velmora::db {
namespace {

using rtl::FreeObject;
using rtl::S;
using rtl::StringToUTF8;
using test::TArrayDataSet;

using Log = std::vector<std::string>;

// A grid in text: the link's window of records, the active one in brackets.
class TTextLink : public TDataLink {
 public:
  explicit TTextLink(Log& log) : log_(log) {}

  // Reads the ID of each row by making that row the link's active record for a moment, then puts
  // the old one back; without that the dataset would go on reading the last row. A record with no
  // ID yet shows as empty brackets.
  std::string Window() {
    std::string text;
    if (!Active()) return "(inactive)";
    Integer saved = ActiveRecord();
    for (Integer i = 0; i < RecordCount(); ++i) {
      SetActiveRecord(i);
      std::string id = StringToUTF8(DataSet()->FieldByName(u"ID")->AsString());
      if (!text.empty()) text += ' ';
      text += i == saved ? "[" + id + "]" : id;
    }
    SetActiveRecord(saved);
    return text;
  }

 protected:
  void ActiveChanged() override { log_.push_back("link.ActiveChanged"); }
  void CheckBrowseMode() override { log_.push_back("link.CheckBrowseMode"); }
  void DataSetChanged() override { log_.push_back("link.DataSetChanged"); }
  // The distance is how far the window slid, not how far the cursor moved: 0 means the current
  // record changed within the rows already shown.
  void DataSetScrolled(Integer distance) override {
    log_.push_back("link.DataSetScrolled(" + std::to_string(distance) + ")");
  }
  void EditingChanged() override { log_.push_back(Editing() ? "link.EditingOn" : "link.EditingOff"); }
  void RecordChanged(TField* field) override {
    log_.push_back("link.RecordChanged(" + (field ? StringToUTF8(field->FieldName()) : std::string("nil")) + ")");
  }
  void UpdateData() override { log_.push_back("link.UpdateData"); }

 private:
  Log& log_;
};

class DataSetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_.reset(new TComponent(nullptr));
    ds_ = new TArrayDataSet(root_.get());
    ds_->SetName(u"Orders");
    test::AddNumberedFieldDefs(*ds_);
    source_ = new TDataSource(root_.get());
    source_->SetDataSet(ds_);
    link_ = std::make_unique<TTextLink>(log_);
    link_->SetBufferCount(5);
    link_->SetDataSource(source_);
  }

  void TearDown() override {
    // The link refers to the data source that root_ owns, so it is detached and freed first.
    link_.reset();
    root_.reset();
  }

  // Opens the dataset with `count` records, ID 1..count, and clears the log.
  void Fill(int count) {
    test::FillNumberedRows(*ds_, count);
    // Drops the notices caused by opening and filling, so a test starts from an empty Log.
    log_.clear();
  }

  // Call it after Fill(), or the events of opening and filling are logged too. The names are
  // string literals, so the captured pointers stay valid for as long as the handlers do.
  void LogDataSetEvents() {
    auto add = [this](rtl::Event<void(TDataSet*)>& event, const char* name) {
      event = [this, name](TDataSet*) { log_.push_back(name); };
    };
    add(ds_->BeforeOpen, "BeforeOpen");
    add(ds_->AfterOpen, "AfterOpen");
    add(ds_->BeforeClose, "BeforeClose");
    add(ds_->AfterClose, "AfterClose");
    add(ds_->BeforeInsert, "BeforeInsert");
    add(ds_->AfterInsert, "AfterInsert");
    add(ds_->BeforeEdit, "BeforeEdit");
    add(ds_->AfterEdit, "AfterEdit");
    add(ds_->BeforePost, "BeforePost");
    add(ds_->AfterPost, "AfterPost");
    add(ds_->BeforeCancel, "BeforeCancel");
    add(ds_->AfterCancel, "AfterCancel");
    add(ds_->BeforeDelete, "BeforeDelete");
    add(ds_->AfterDelete, "AfterDelete");
    add(ds_->BeforeScroll, "BeforeScroll");
    add(ds_->AfterScroll, "AfterScroll");
    add(ds_->OnNewRecord, "OnNewRecord");
  }

  // Walks the whole dataset with the links silenced and then returns to the record it came from.
  // GotoBookmark may place that record on another row, so compare Window() before calling this.
  std::vector<int> StoredIds() {
    std::vector<int> ids;
    TBookmark saved = ds_->GetBookmark();
    ds_->DisableControls();
    for (ds_->First(); !ds_->Eof(); ds_->Next()) ids.push_back(ds_->FieldByName(u"ID")->AsInteger());
    // The bookmark is empty when there is no stored current record, and then there is nothing to
    // go back to.
    if (!saved.empty()) ds_->GotoBookmark(saved);
    ds_->EnableControls();
    return ids;
  }

  // Returns the message so that a test can compare its text. An exception of another type is not
  // caught and fails the test.
  std::string ErrorOf(const std::function<void()>& action) {
    try {
      action();
    } catch (const EDatabaseError& e) {
      return StringToUTF8(e.Message());
    }
    return "(no error)";
  }

  std::unique_ptr<TComponent, FreeObject> root_;
  TArrayDataSet* ds_ = nullptr;
  TDataSource* source_ = nullptr;
  std::unique_ptr<TTextLink> link_;
  Log log_;
};

TEST_F(DataSetTest, ScrollsThroughMoreRecordsThanTheRingHolds) {
  Fill(12);
  struct Step {
    const char* name;
    std::function<void()> action;
    const char* window;
    bool bof;
    bool eof;
  };
  // Each step starts where the one before it stopped, so their order matters. Moves inside the
  // five rows shift just the brackets, and moves beyond them slide the window as little as needed:
  // MoveBy(6) from 6 gives 8 to 12. MoveBy returns the distance really covered, so -10 from record
  // 5 gives -4. Standing on record 12 is not yet Eof; a move that cannot go on sets it, as Last()
  // does at once.
  const Step steps[] = {
      {"open", [] {}, "[1] 2 3 4 5", true, false},
      {"next x4", [&] { for (int i = 0; i < 4; ++i) ds_->Next(); }, "1 2 3 4 [5]", false, false},
      {"next", [&] { ds_->Next(); }, "2 3 4 5 [6]", false, false},
      {"next x6", [&] { EXPECT_EQ(ds_->MoveBy(6), 6); }, "8 9 10 11 [12]", false, false},
      {"next at end", [&] { EXPECT_EQ(ds_->MoveBy(1), 0); }, "8 9 10 11 [12]", false, true},
      {"back 6", [&] { EXPECT_EQ(ds_->MoveBy(-6), -6); }, "[6] 7 8 9 10", false, false},
      {"prior", [&] { ds_->Prior(); }, "[5] 6 7 8 9", false, false},
      {"back past start", [&] { EXPECT_EQ(ds_->MoveBy(-10), -4); }, "[1] 2 3 4 5", true, false},
      {"last", [&] { ds_->Last(); }, "8 9 10 11 [12]", false, true},
      {"first", [&] { ds_->First(); }, "[1] 2 3 4 5", true, false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.action();
    EXPECT_EQ(link_->Window(), step.window);
    EXPECT_EQ(ds_->Bof(), step.bof);
    EXPECT_EQ(ds_->Eof(), step.eof);
  }
  EXPECT_EQ(ds_->RecNo(), 1);
  EXPECT_EQ(ds_->RecordCount(), 12);
}

TEST_F(DataSetTest, ScrollEventsAndLinkNotifications) {
  Fill(8);
  LogDataSetEvents();
  for (int i = 0; i < 5; ++i) ds_->Next();
  // Records 2 to 5 are already in the window, so four calls report distance 0. The fifth reaches
  // record 6 and slides it by 1.
  EXPECT_EQ(log_, (Log{"link.CheckBrowseMode", "BeforeScroll", "link.DataSetScrolled(0)", "AfterScroll",
                       "link.CheckBrowseMode", "BeforeScroll", "link.DataSetScrolled(0)", "AfterScroll",
                       "link.CheckBrowseMode", "BeforeScroll", "link.DataSetScrolled(0)", "AfterScroll",
                       "link.CheckBrowseMode", "BeforeScroll", "link.DataSetScrolled(0)", "AfterScroll",
                       "link.CheckBrowseMode", "BeforeScroll", "link.DataSetScrolled(1)", "AfterScroll"}));
  log_.clear();
  ds_->Close();
  // The link hears of the change between the Before and After events, so an AfterClose handler
  // finds the links already inactive.
  EXPECT_EQ(log_, (Log{"BeforeClose", "link.ActiveChanged", "AfterClose"}));
  EXPECT_EQ(link_->Window(), "(inactive)");
  log_.clear();
  ds_->Open();
  // Opening also ends with AfterScroll, though no BeforeScroll comes before it.
  EXPECT_EQ(log_, (Log{"BeforeOpen", "link.ActiveChanged", "AfterOpen", "AfterScroll"}));
  EXPECT_EQ(link_->Window(), "[1] 2 3 4 5");
}

TEST_F(DataSetTest, RingFollowsTheLargestLinkWindow) {
  Fill(12);
  ds_->MoveBy(6);
  EXPECT_EQ(link_->Window(), "3 4 5 6 [7]");
  Log otherLog;
  TTextLink small(otherLog);
  small.SetBufferCount(2);
  small.SetDataSource(source_);
  // The ring is as long as the largest window asked for: 5 against 2 here, then 3 against 2 once
  // the first link shrinks.
  EXPECT_EQ(ds_->BufferCount(), 5);
  link_->SetBufferCount(3);
  EXPECT_EQ(ds_->BufferCount(), 3);
  // Shrinking drops rows from the front, because the current record 7 stood in the last row and
  // has to stay in view.
  EXPECT_EQ(link_->Window(), "5 6 [7]");
  EXPECT_EQ(small.Window(), "6 [7]");
  link_->SetBufferCount(6);
  EXPECT_EQ(ds_->BufferCount(), 6);
  // Growing keeps the three rows and fetches 8, 9 and 10 after them. The two-row link keeps its
  // own part of the ring, so its window does not move.
  EXPECT_EQ(link_->Window(), "5 6 [7] 8 9 10");
  EXPECT_EQ(small.Window(), "6 [7]");
  ds_->Next();
  EXPECT_EQ(small.Window(), "7 [8]");
  // Indexes 0 to 5 are the six record buffers and index 6 is the spare one. Beyond that the result
  // is null.
  EXPECT_EQ(ds_->Buffers(6), ds_->TempBuffer());
  EXPECT_EQ(ds_->Buffers(7), nullptr);
}

TEST_F(DataSetTest, StoredActiveStateOpensWhenLoaded) {
  ds_->SetReading(true);
  // While the component is being read, Open() just notes the wish, and Loaded() carries it out.
  ds_->Open();
  EXPECT_FALSE(ds_->Active());
  ds_->SetReading(false);
  ds_->Loaded();
  EXPECT_TRUE(ds_->Active());
  ds_->Close();

  ds_->SetReading(true);
  ds_->Open();
  ds_->SetReading(false);
  ds_->FailOpen(true);
  LogDataSetEvents();
  log_.clear();
  // A failure in the delayed open reaches the caller of Loaded(). The dataset stays closed, and
  // neither AfterOpen nor a link notice follows BeforeOpen.
  EXPECT_EQ(ErrorOf([&] { ds_->Loaded(); }), "Orders: cannot open");
  EXPECT_FALSE(ds_->Active());
  EXPECT_EQ(log_, (Log{"BeforeOpen"}));
}

TEST_F(DataSetTest, BookmarksReturnToTheRecordCentred) {
  Fill(12);
  ds_->MoveBy(6);
  TBookmark seven = ds_->GetBookmark();
  ASSERT_EQ(seven.size(), 16u);
  ds_->Last();
  TBookmark twelve = ds_->GetBookmark();
  ds_->GotoBookmark(seven);
  // Record 7 lands in the third of five rows, with two records on each side, unlike a plain
  // scroll, which would leave it at an edge.
  EXPECT_EQ(link_->Window(), "5 6 [7] 8 9");
  EXPECT_TRUE(ds_->BookmarkValid(seven));
  EXPECT_EQ(ds_->CompareBookmarks(seven, twelve), -1);
  EXPECT_EQ(ds_->CompareBookmarks(twelve, seven), 1);
  ds_->Delete();
  EXPECT_FALSE(ds_->BookmarkValid(seven));
  // Deleting record 7 makes its bookmark invalid, and record 8 moves up into the same row.
  EXPECT_EQ(link_->Window(), "5 6 [8] 9 10");
  ds_->Insert();
  EXPECT_TRUE(ds_->GetBookmark().empty());  // an inserted record has none yet
  ds_->Cancel();
}

TEST_F(DataSetTest, EditPostCancelEventOrder) {
  Fill(3);
  ds_->Next();
  LogDataSetEvents();
  log_.clear();
  ds_->Edit();
  EXPECT_EQ(ds_->State(), dsEdit);
  // The state changes before AfterEdit runs, so that handler already finds the dataset in dsEdit.
  // The nil field stands for the whole record.
  EXPECT_EQ(log_, (Log{"link.CheckBrowseMode", "BeforeEdit", "link.EditingOn", "link.RecordChanged(nil)", "AfterEdit"}));
  log_.clear();
  ds_->FieldByName(u"NAME")->SetAsString(u"changed");
  EXPECT_TRUE(ds_->Modified());
  EXPECT_EQ(log_, (Log{"link.RecordChanged(NAME)"}));
  log_.clear();
  ds_->Post();
  // UpdateData comes first so that controls can still hand over what the user typed before
  // BeforePost and the checks run.
  EXPECT_EQ(log_, (Log{"link.UpdateData", "link.CheckBrowseMode", "BeforePost", "link.EditingOff", "link.DataSetChanged",
                       "AfterPost"}));
  EXPECT_EQ(ds_->FieldByName(u"NAME")->AsString(), u"changed");
  EXPECT_EQ(ds_->State(), dsBrowse);

  ds_->Edit();
  ds_->FieldByName(u"NAME")->SetAsString(u"dropped");
  log_.clear();
  ds_->Cancel();
  // Cancel sends no UpdateData, as pending input is not wanted, but DataSetChanged makes the links
  // show the old values again.
  EXPECT_EQ(log_, (Log{"link.CheckBrowseMode", "BeforeCancel", "link.EditingOff", "link.DataSetChanged", "AfterCancel"}));
  EXPECT_EQ(ds_->FieldByName(u"NAME")->AsString(), u"changed");
  EXPECT_EQ(link_->Window(), "1 [2] 3");
}

TEST_F(DataSetTest, InsertAppendAndDeleteKeepTheWindowInStep) {
  Fill(6);
  ds_->MoveBy(2);
  LogDataSetEvents();
  log_.clear();
  ds_->Insert();
  // An insert counts as a scroll as well, since the current record changes. OnNewRecord runs
  // before the links redraw, so defaults set there are shown straight away.
  EXPECT_EQ(log_, (Log{"link.CheckBrowseMode", "BeforeInsert", "BeforeScroll", "link.EditingOn", "OnNewRecord",
                       "link.DataSetChanged", "AfterInsert", "AfterScroll"}));
  EXPECT_EQ(ds_->State(), dsInsert);
  ds_->FieldByName(u"ID")->SetAsInteger(30);
  log_.clear();
  ds_->Post();
  EXPECT_EQ(log_, (Log{"link.UpdateData", "link.CheckBrowseMode", "BeforePost", "link.EditingOff",
                       "link.DataSetChanged", "AfterPost"}));
  // Insert places the new record before the current one: 30 goes in front of 3 and takes over its
  // row.
  EXPECT_EQ(link_->Window(), "1 2 [30] 3 4");
  EXPECT_EQ(StoredIds(), (std::vector<int>{1, 2, 30, 3, 4, 5, 6}));

  ds_->Append();
  EXPECT_EQ(link_->Window(), "3 4 5 6 []");  // the new record shows after the last one
  ds_->FieldByName(u"ID")->SetAsInteger(70);
  ds_->Post();
  EXPECT_EQ(link_->Window(), "3 4 5 6 [70]");

  ds_->First();
  ds_->Next();
  ds_->Insert();
  ds_->Cancel();
  // The cancelled insert before record 2 leaves no gap, and record 2 is current again.
  EXPECT_EQ(link_->Window(), "1 [2] 30 3 4");

  log_.clear();
  ds_->Delete();
  EXPECT_EQ(log_, (Log{"link.CheckBrowseMode", "BeforeDelete", "BeforeScroll", "link.DataSetChanged", "AfterDelete",
                       "AfterScroll"}));
  // After a delete the following record, 30, becomes current in the same row, and record 5 fills
  // the window from below.
  EXPECT_EQ(link_->Window(), "1 [30] 3 4 5");
  ds_->Last();
  ds_->Delete();
  // The ring refills backwards so that the new current record keeps its row.
  EXPECT_EQ(link_->Window(), "30 3 4 5 [6]");
  EXPECT_EQ(StoredIds(), (std::vector<int>{1, 30, 3, 4, 5, 6}));
}

TEST_F(DataSetTest, EditOnAnEmptyDatasetInserts) {
  ds_->Open();
  EXPECT_TRUE(ds_->IsEmpty());
  ds_->Edit();
  // There is no record to edit, so Edit() starts an insert instead of failing.
  EXPECT_EQ(ds_->State(), dsInsert);
  ds_->FieldByName(u"ID")->SetAsInteger(5);
  ds_->Post();
  EXPECT_EQ(link_->Window(), "[5]");
  EXPECT_FALSE(ds_->IsEmpty());
}

TEST_F(DataSetTest, RefusesWhatItCannotDo) {
  EXPECT_EQ(ErrorOf([&] { ds_->Next(); }), "Orders: Cannot perform this operation on a closed dataset");
  Fill(2);
  EXPECT_EQ(ErrorOf([&] { ds_->FieldByName(u"NAME")->SetAsString(u"x"); }), "Orders: Dataset not in edit or insert mode");
  EXPECT_EQ(ErrorOf([&] { ds_->Post(); }), "Orders: Dataset not in edit or insert mode");
  EXPECT_EQ(ErrorOf([&] { ds_->FieldByName(u"MISSING"); }), "Orders: Field 'MISSING' not found");

  ds_->Append();
  ds_->FieldByName(u"NAME")->SetAsString(u"no id");
  // The check for required fields runs in Post(), not when the record is begun, so an incomplete
  // record may exist while it is being entered.
  EXPECT_EQ(ErrorOf([&] { ds_->Post(); }), "Orders: Field 'ID' must have a value");
  EXPECT_EQ(ds_->State(), dsInsert);  // nothing lost: the record can still be completed
  ds_->FieldByName(u"ID")->SetAsInteger(3);
  ds_->Post();
  EXPECT_EQ(StoredIds(), (std::vector<int>{1, 2, 3}));

  ds_->FieldByName(u"NAME")->SetReadOnly(true);
  ds_->Edit();
  EXPECT_EQ(ErrorOf([&] { ds_->FieldByName(u"NAME")->SetAsString(u"x"); }), "Orders: Field 'NAME' cannot be modified");
  ds_->Cancel();

  // Now the dataset as a whole refuses, for Edit() and Insert() alike, before its state changes.
  ds_->SetReadOnlyData(true);
  EXPECT_EQ(ErrorOf([&] { ds_->Edit(); }), "Orders: Cannot modify a read-only dataset");
  EXPECT_EQ(ErrorOf([&] { ds_->Insert(); }), "Orders: Cannot modify a read-only dataset");
  EXPECT_EQ(ds_->State(), dsBrowse);
  EXPECT_THROW(ds_->FieldDefs().Add(u"ID", ftInteger), EDatabaseError);

  ds_->SetReadOnlyData(false);
  while (!ds_->IsEmpty()) ds_->Delete();
  EXPECT_EQ(ErrorOf([&] { ds_->Delete(); }), "Orders: Cannot perform this operation on an empty dataset");
}

TEST_F(DataSetTest, ErrorHandlersChooseRetryAbortOrFail) {
  Fill(2);
  struct Case {
    TDataAction action;
    int failures;
    const char* outcome;
  };
  // With daRetry the handler runs for each of the two failures and the third try succeeds. daAbort
  // ends in a silent EAbort, and daFail passes on the original error; both call the handler once.
  const Case cases[] = {{daRetry, 2, "posted after 3 tries"}, {daAbort, 1, "aborted"}, {daFail, 1, "Update failed"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.outcome);
    int calls = 0;
    ds_->OnPostError = [&](TDataSet*, EDatabaseError& e, TDataAction& action) {
      EXPECT_EQ(e.Message(), u"Orders: Update failed");
      ++calls;
      action = c.action;
    };
    ds_->Edit();
    ds_->FieldByName(u"NAME")->SetAsString(u"try");
    ds_->FailNextOperations(c.failures);
    std::string outcome;
    try {
      ds_->Post();
      // Reached when Post() returns normally; each handler call was a failed try, and the last try
      // succeeded, hence the + 1.
      outcome = "posted after " + std::to_string(calls + 1) + " tries";
    } catch (const rtl::EAbort&) {
      outcome = "aborted";
    } catch (const EDatabaseError& e) {
      // Cuts off the eight characters of "Orders: " to leave the bare message.
      outcome = StringToUTF8(e.Message()).substr(8);
    }
    EXPECT_EQ(outcome, c.outcome);
    EXPECT_EQ(calls, c.failures);
    // A post that was aborted or failed leaves the record in edit state, which must be ended
    // before the next case calls Edit().
    if (ds_->State() == dsEdit) ds_->Cancel();
  }
  // One failure and a retry: the second try deletes the current record, 1, and record 2 remains.
  ds_->FailNextOperations(1);
  ds_->OnDeleteError = [](TDataSet*, EDatabaseError&, TDataAction& action) { action = daRetry; };
  ds_->Delete();
  EXPECT_EQ(StoredIds(), (std::vector<int>{2}));
}

TEST_F(DataSetTest, NewRecordFailureReturnsToBrowse) {
  Fill(3);
  ds_->Next();
  // The handler throws in the middle of Insert(), after the new record was begun. Insert() has to
  // undo that, so record 2 is current again and no empty row stays behind.
  ds_->OnNewRecord = [](TDataSet*) { DatabaseError(u"no new records"); };
  EXPECT_THROW(ds_->Insert(), EDatabaseError);
  EXPECT_EQ(ds_->State(), dsBrowse);
  EXPECT_EQ(link_->Window(), "1 [2] 3");
}

TEST_F(DataSetTest, CalculatedAndLookupFields) {
  // Persistent fields: the data fields from their definitions, plus a calculated and a
  // lookup field.
  TArrayDataSet* names = new TArrayDataSet(root_.get());
  names->FieldDefs().Add(u"CODE", ftInteger);
  names->FieldDefs().Add(u"TEXT", ftString, 12);
  names->Open();
  names->AppendRecord({Variant(1), Variant(u"one")});
  names->AppendRecord({Variant(2), Variant(u"two")});

  // Fields made before the dataset opens are kept as they are, and opening then builds no default
  // ones; this is why DefaultFields() is false below.
  for (int i = 0; i < ds_->FieldDefs().Count(); ++i) ds_->FieldDefs().Items(i)->CreateField(root_.get());
  auto* total = new TCurrencyField(root_.get());
  total->SetFieldName(u"TOTAL");
  total->SetFieldKind(fkCalculated);
  total->SetDataSet(ds_);
  auto* word = new TStringField(root_.get());
  word->SetFieldName(u"WORD");
  word->SetFieldKind(fkLookup);
  word->SetLookupDataSet(names);
  word->SetKeyFields(u"ID");
  word->SetLookupKeyFields(u"CODE");
  word->SetLookupResultField(u"TEXT");
  word->SetDataSet(ds_);
  int calculations = 0;
  ds_->OnCalcFields = [&](TDataSet* dataSet) {
    ++calculations;
    // The handler reads PRICE of the record being calculated, which need not be the current one,
    // so it goes through the dataset it is given. A null PRICE leaves TOTAL unset.
    TField* price = dataSet->FieldByName(u"PRICE");
    if (!price->IsNull())
      dataSet->FieldByName(u"TOTAL")->SetAsFloat(price->AsFloat() * 2);
  };
  Fill(3);
  EXPECT_FALSE(ds_->DefaultFields());
  // TOTAL takes 9 bytes and WORD 22, 31 in all. WORD follows TOTAL in the buffer, so its offset is
  // 9.
  EXPECT_EQ(ds_->CalcFieldsSize(), (1 + 8) + (1 + 21));  // a null byte and the value each
  // A calculated field has no column in the stored data, and so no field number.
  EXPECT_EQ(total->FieldNo(), 0);
  EXPECT_EQ(word->Offset(), 9);
  // The first record has a PRICE of 1.5, which the handler doubles.
  EXPECT_EQ(total->AsFloat(), 3.0);
  EXPECT_EQ(word->AsString(), u"one");
  ds_->Next();
  EXPECT_EQ(total->AsFloat(), 6.0);
  EXPECT_EQ(word->AsString(), u"two");
  ds_->Next();
  // The third record has ID 3, for which the lookup dataset has no row, so the result is null and
  // not an error.
  EXPECT_TRUE(word->IsNull());

  ds_->Edit();
  calculations = 0;
  ds_->FieldByName(u"PRICE")->SetAsFloat(10.25);
  // Setting one data field while editing recalculates once, at once: 10.25 * 2 = 20.5, without
  // waiting for Post().
  EXPECT_EQ(calculations, 1);
  EXPECT_EQ(total->AsFloat(), 20.5);
  ds_->FieldByName(u"ID")->SetAsInteger(1);
  // Changing the key field repeats the lookup, so WORD goes from null to the text of code 1.
  EXPECT_EQ(word->AsString(), u"one");
  ds_->Post();
  EXPECT_EQ(total->AsFloat(), 20.5);
}

TEST_F(DataSetTest, FilterShowsOnlyAcceptedRecords) {
  Fill(12);
  ds_->OnFilterRecord = [](TDataSet* dataSet, bool& accept) {
    // The fields show the record under test while the handler runs, not the current one. IDs 3, 6,
    // 9 and 12 pass.
    accept = dataSet->FieldByName(u"ID")->AsInteger() % 3 == 0;
  };
  ds_->SetFiltered(true);
  // Moves to the first accepted record and fills the window under the filter. Four records pass,
  // so the fifth row stays unused.
  ds_->First();
  EXPECT_EQ(link_->Window(), "[3] 6 9 12");
  ds_->Last();
  ds_->Prior();
  EXPECT_EQ(link_->Window(), "3 6 [9] 12");
  ds_->SetFiltered(false);
  // With the filter off, Refresh() reads the neighbours of record 9 anew and keeps that record
  // current in the middle row.
  ds_->Refresh();
  EXPECT_EQ(link_->Window(), "7 8 [9] 10 11");
}

TEST_F(DataSetTest, DisabledControlsHearOneChangeAtTheEnd) {
  Fill(12);
  ds_->DisableControls();
  EXPECT_TRUE(ds_->ControlsDisabled());
  ds_->MoveBy(7);
  ds_->Edit();
  ds_->FieldByName(u"NAME")->SetAsString(u"quiet");
  ds_->Post();
  EXPECT_TRUE(log_.empty());
  ds_->EnableControls();
  // The move, the edit and the post are folded into one notice. The dataset is back in browse
  // state, so no change of editing is reported.
  EXPECT_EQ(log_, (Log{"link.DataSetChanged"}));
  EXPECT_EQ(link_->Window(), "4 5 6 7 [8]");

  log_.clear();
  ds_->DisableControls();
  ds_->Edit();
  ds_->EnableControls();
  // This time the dataset is still being edited when the controls return, so the links also learn
  // of the new state, and before the redraw.
  EXPECT_EQ(log_, (Log{"link.EditingOn", "link.DataSetChanged"}));
  ds_->Cancel();
}

TEST_F(DataSetTest, LocateAndLookup) {
  Fill(12);
  EXPECT_TRUE(ds_->Locate(u"ID", Variant(10), {}));
  EXPECT_TRUE(ds_->Found());
  EXPECT_EQ(link_->Window(), "8 9 [10] 11 12");
  // A failed search clears Found() but leaves the cursor on record 10, as the values read at the
  // end confirm.
  EXPECT_FALSE(ds_->Locate(u"ID", Variant(99), {}));
  EXPECT_FALSE(ds_->Found());
  // Lookup() reads NAME from record 4 without moving there.
  EXPECT_EQ(ds_->Lookup(u"ID", Variant(4), u"NAME").AsString(), u"r4");
  EXPECT_TRUE(VarIsNull(ds_->Lookup(u"ID", Variant(99), u"NAME")));
  // Several names separated by semicolons give an array of values in the order of the names.
  Variant values = ds_->GetFieldValue(u"ID;NAME");
  EXPECT_EQ(VarArrayGet(values, {0}).AsInteger(), 10);
  EXPECT_EQ(VarArrayGet(values, {1}).AsString(), u"r10");
}

TEST_F(DataSetTest, DataSourcesAndFieldLinks) {
  TDataSource* second = new TDataSource(root_.get());
  std::vector<std::string> states;
  second->OnStateChange = [&](TObject*) { states.push_back(std::to_string(second->State())); };
  second->SetDataSet(ds_);
  TFieldDataLink fieldLink;
  int dataChanges = 0;
  int editingChanges = 0;
  fieldLink.OnDataChange = [&](TObject*) { ++dataChanges; };
  fieldLink.OnEditingChange = [&](TObject*) { ++editingChanges; };
  fieldLink.SetDataSource(second);
  fieldLink.SetFieldName(u"NAME");
  Fill(3);
  // The link was given its field name while the dataset was closed; it finds the field when the
  // dataset opens.
  ASSERT_EQ(fieldLink.Field(), ds_->FieldByName(u"NAME"));
  dataChanges = 0;
  editingChanges = 0;
  states.clear();
  second->Edit();
  EXPECT_EQ(ds_->State(), dsEdit);
  EXPECT_EQ(editingChanges, 1);
  ds_->FieldByName(u"ID")->SetAsInteger(7);  // another field: the NAME link stays quiet
  EXPECT_EQ(dataChanges, 1);                 // only the record change of Edit
  ds_->FieldByName(u"NAME")->SetAsString(u"n");
  EXPECT_EQ(dataChanges, 2);
  ds_->Post();
  // The numbers are the enum values of the states: 2 for dsEdit, then 1 for dsBrowse after the
  // post.
  EXPECT_EQ(states, (std::vector<std::string>{"2", "1"}));

  second->SetAutoEdit(false);
  second->Edit();
  // With AutoEdit off, a request to edit through the data source is ignored without an error.
  EXPECT_EQ(ds_->State(), dsBrowse);
  // The handler writes to the local vector, but root_ keeps the data source alive until
  // TearDown(), so it must be cleared before the vector goes.
  second->OnStateChange = nullptr;
}

TEST_F(DataSetTest, DetailLinksHearBeforeControls) {
  class TOrderLink : public TDetailDataLink {
   public:
    explicit TOrderLink(Log& log) : log_(log) {}

   protected:
    void DataSetScrolled(Integer) override { log_.push_back("detail.DataSetScrolled"); }

   private:
    Log& log_;
  };
  TArrayDataSet* detail = new TArrayDataSet(root_.get());
  TOrderLink detailLink(log_);
  detailLink.SetDetailDataSet(detail);
  detailLink.SetDataSource(source_);
  bool sourceActive = false;
  source_->OnDataChange = [&](TObject*, TField* field) {
    log_.push_back(field ? "source.OnDataChange(field)" : "source.OnDataChange");
    sourceActive = true;
  };
  Fill(3);
  EXPECT_TRUE(sourceActive);  // told when it became active
  ds_->Next();
  // The detail link was attached after the control link and is still told first, so a detail
  // dataset can follow its master before controls draw. The source's own event comes last.
  EXPECT_EQ(log_, (Log{"link.CheckBrowseMode", "detail.DataSetScrolled", "link.DataSetScrolled(0)", "source.OnDataChange"}));
  // The handler captures the local sourceActive, which ends before the data source does.
  source_->OnDataChange = nullptr;
}

TEST_F(DataSetTest, CircularLinksAreRefused) {
  TArrayDataSet* detail = new TArrayDataSet(root_.get());
  TDataSource* detailSource = new TDataSource(root_.get());
  detailSource->SetDataSet(detail);
  detail->SetMasterSource(source_);  // the detail follows Orders
  // Orders would follow the detail, which already follows Orders through source_. The refused
  // assignment leaves the old value, null, in place.
  EXPECT_EQ(ErrorOf([&] { ds_->SetMasterSource(detailSource); }), "Orders: Circular datalinks are not allowed");
  EXPECT_EQ(ds_->GetDataSource(), nullptr);
  TDataSource* other = new TDataSource(root_.get());
  other->SetName(u"OrdersSource");
  detail->SetMasterSource(other);
  // The same loop closed from the other end: detail follows this source, so the source cannot take
  // detail as its dataset.
  EXPECT_EQ(ErrorOf([&] { other->SetDataSet(detail); }), "OrdersSource: Circular datalinks are not allowed");
  EXPECT_EQ(other->DataSet(), nullptr);
}

TEST_F(DataSetTest, FieldDefinitionsAndDefaultFields) {
  ds_->FieldDefs().Add(u"DAY", ftDate);
  ds_->FieldDefs().Add(u"CODE", ftGuid, 38);
  TFieldDef* address = ds_->FieldDefs().Add(u"ADDRESS", ftADT);
  address->ChildDefs().Add(u"CITY", ftWideString, 20);
  // The list is flat and counts children too: three numbered definitions, DAY, CODE, ADDRESS and
  // ADDRESS.CITY make seven. Names are found without regard to case.
  EXPECT_EQ(ds_->FieldDefList().Count(), 7);
  EXPECT_EQ(ds_->FieldDefList().Strings(6), u"ADDRESS.CITY");
  EXPECT_EQ(ds_->FieldDefList().Find(u"address.city")->DataType(), ftWideString);
  address->SetAttributes({faHiddenCol});
  ds_->Open();
  EXPECT_TRUE(ds_->DefaultFields());
  std::vector<String> names = ds_->GetFieldNames();
  // The hidden ADDRESS definition gets no default field, and neither does its child.
  EXPECT_EQ(names, (std::vector<String>{u"ID", u"NAME", u"PRICE", u"DAY", u"CODE"}));
  EXPECT_EQ(ds_->FieldByName(u"PRICE")->ClassName(), u"TBCDField");
  EXPECT_EQ(ds_->FieldByName(u"DAY")->ClassName(), u"TDateField");
  // 38 characters plus a terminator.
  EXPECT_EQ(ds_->FieldByName(u"CODE")->DataSize(), 39);
  EXPECT_TRUE(ds_->FieldByName(u"ID")->Required());
  ds_->Close();
  // Default fields last as long as the dataset is open; closing removes them, so pointers to them
  // must not be kept.
  EXPECT_EQ(ds_->Fields().Count(), 0);
  EXPECT_EQ(FieldTypeName(ftSmallint), u"SmallInt");
  EXPECT_EQ(FieldTypeName(ftDBaseOle), u"dBaseOle");
  EXPECT_EQ(FieldTypeName(ftSingle), u"Single");
}

TEST_F(DataSetTest, FixedWidthDefinitionsGiveFieldsThatTrimTheirPadding) {
  // Fixed width can be stated in two ways, by the type itself or by an attribute on a plain
  // string, and both must trim the four padding spaces.
  for (TFieldType type : {ftFixedChar, ftString}) {
    TArrayDataSet* ds = new TArrayDataSet(root_.get());
    TFieldDef* def = ds->FieldDefs().Add(u"CODE", type, 6);
    if (type == ftString) def->SetAttributes({faFixed});
    ds->Open();
    ds->Append();
    ds->FieldByName(u"CODE")->SetAsString(u"AB    ");
    EXPECT_EQ(ds->FieldByName(u"CODE")->AsString(), u"AB") << static_cast<int>(type);
    ds->Cancel();
  }
}

TEST_F(DataSetTest, ObjectFieldsHoldTheirPartsUnderFullNames) {
  TFieldDef* address = ds_->FieldDefs().Add(u"ADDRESS", ftADT);
  address->ChildDefs().Add(u"CITY", ftString, 20);
  address->ChildDefs().Add(u"ZIP", ftInteger);
  auto* field = dynamic_cast<TADTField*>(address->CreateField(root_.get()));
  ASSERT_NE(field, nullptr);
  ASSERT_EQ(field->FieldCount(), 2);
  TField* city = field->Fields()[0];
  EXPECT_EQ(city->FieldName(), u"CITY");
  EXPECT_EQ(city->FullName(), u"ADDRESS.CITY");
  EXPECT_EQ(city->ParentField(), field);
  EXPECT_EQ(ds_->FindField(u"address.zip"), field->Fields()[1]);
  // The dataset was not opened, so its other definitions have no fields yet. FieldList() holds the
  // object field and its two parts, three in all.
  EXPECT_EQ(ds_->Fields().Count(), 1);  // only the object field is top level
  EXPECT_EQ(ds_->FieldList().Count(), 3);
  field->SetObjectType(u"ADDRESS_T");
  EXPECT_EQ(field->ObjectType(), u"ADDRESS_T");
  // A freed part removes itself from its parent and from the dataset's flat list, which drops from
  // 3 to 2. Freeing the parent then takes the remaining part with it.
  rtl::TObject::Free(city);
  EXPECT_EQ(field->FieldCount(), 1);
  EXPECT_EQ(ds_->FieldList().Count(), 2);
  rtl::TObject::Free(field);
  EXPECT_EQ(ds_->FieldList().Count(), 0);
}

TEST_F(DataSetTest, NestedDatasetsHearTheirParentScroll) {
  TArrayDataSet* nested = new TArrayDataSet(root_.get());
  nested->FieldDefs().Add(u"X", ftInteger);
  ds_->NestedDataSets().push_back(nested);
  Fill(3);
  nested->Open();
  // Forgets the events of the nested dataset's own opening, so the two moves below give exactly
  // two entries.
  nested->handledEvents.clear();
  ds_->Next();
  ds_->Last();
  EXPECT_EQ(nested->handledEvents, (std::vector<TDataEvent>{deParentScroll, deParentScroll}));
  nested->Close();
  ds_->First();
  EXPECT_EQ(nested->handledEvents.size(), 3u);  // the close only: a closed nested dataset is left alone
  // Leaves ds_ without a pointer to the nested dataset before root_ frees them both.
  ds_->NestedDataSets().clear();
}

TEST_F(DataSetTest, ConstraintsAreStoredOnlyWhenPresent) {
  EXPECT_FALSE(ds_->IsConstraintsStored());
  TCheckConstraint* check = ds_->Constraints().AddConstraint();
  check->CustomConstraint = u"PRICE > 0";
  check->ErrorMessage = u"price must be positive";
  // An empty collection is not written; a single constraint is enough to have it stored.
  EXPECT_TRUE(ds_->IsConstraintsStored());
  EXPECT_EQ(ds_->Constraints().Items(0)->GetDisplayName(), u"PRICE > 0");
}

// A resolver asking a dataset without SQL gets its key flags and a clear refusal to run
// statements.
TEST_F(DataSetTest, ProviderSupportOfADataSetWithoutSQL) {
  Fill(2);
  EXPECT_EQ(ds_->PSGetKeyFields(), u"");
  ds_->FieldByName(u"PRICE")->SetProviderFlags({pfInKey, pfInWhere});
  ds_->FieldByName(u"ID")->SetProviderFlags({pfInKey});
  // Fields with pfInKey are joined in field order, not in the order the flags were set, and other
  // flags beside it make no difference.
  EXPECT_EQ(ds_->PSGetKeyFields(), u"ID;PRICE");
  EXPECT_EQ(ds_->PSGetQuoteChar(), u"\"");
  EXPECT_FALSE(ds_->PSIsSQLBased());
  EXPECT_EQ(ds_->PSGetDefaultOrder(), nullptr);

  const std::string refusal = "Orders: " + StringToUTF8(ds_->ClassName()) + " cannot run SQL statements";
  auto messageOf = [](auto action) -> std::string {
    try {
      action();
    } catch (const EDatabaseError& e) {
      return StringToUTF8(e.Message());
    }
    return "no error";
  };
  TParams params;
  std::unique_ptr<TDataSet> result;
  EXPECT_EQ(messageOf([&] { ds_->PSExecuteStatement(u"DELETE FROM t", &params); }), refusal);
  EXPECT_EQ(messageOf([&] { ds_->PSExecuteStatement(u"SELECT 1", &params, &result); }), refusal);
  EXPECT_EQ(messageOf([&] { ds_->PSExecute(); }), refusal);
  EXPECT_EQ(messageOf([&] { ds_->PSSetParams(&params); }), "no error");
  params.CreateParam(ftInteger, u"p", ptInput);
  // An empty parameter list is accepted because there is nothing to set. A single parameter
  // already needs a statement, so it is refused like the others.
  EXPECT_EQ(messageOf([&] { ds_->PSSetParams(&params); }), refusal);
  // The refused call with a result slot has put no dataset into it.
  EXPECT_EQ(result, nullptr);
}

}  // namespace
}  // namespace velmora::db
