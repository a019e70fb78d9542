/*
 * Checks who keeps a record's strings and blobs alive while buffers, edits, old values and the
 * store share them. Some tests compare the store's counts of references taken and released with
 * the marks in the record buffers; others note a blob's object id before a close, cancel or free
 * and then ask whether that object still lives. The fixture keeps a borrowed pointer to the store,
 * so a test can change its rows and see what the next refresh fetches. Later tests cover replaced
 * blobs, copied settings and block reading.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "RecordStoreFixture.h"
#include "dac/core/MemDS.h"
#include "platform/rtl/RefCounted.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {
namespace {

using rtl::Null;
using rtl::Variant;
using testing::TestStore;

// Shares the complex values of a record with every buffer that shows it, as a store that can
// drop records the framework still shows does, and counts what the dataset asks of it.
class TSharingStore : public testing::TFetchedStore {
 public:
  using TFetchedStore::TFetchedStore;

  // Running totals; addRefs minus releases gives the buffers that still hold a reference.
  Integer addRefs = 0;
  Integer releases = 0;
  Integer releasesInResync = 0;

  void AddRef(Byte* RecBuf) override {
    ++addRefs;
    AddRefComplexFields(RecBuf, false);
  }
  void ReleaseRef(Byte* RecBuf, bool IsResync, bool) override {
    ++releases;
    if (IsResync) ++releasesInResync;
    FreeComplexFields(RecBuf, true);
  }
};

class TRefDataSet : public TMemDataSet {
 public:
  using TMemDataSet::ReleaseAllRecBufs;
  using TMemDataSet::SetNeedAddRef;
  using TMemDataSet::TMemDataSet;
};

std::vector<testing::FieldSpec> menuFields() {
  return {{u"ID", dtInt32}, {u"DISH", dtExtAStr, 4000}, {u"NOTE", dtMemo}};
}

std::vector<std::vector<Variant>> menuRows() {
  return {{Variant(1), Variant(u"Soup"), Variant(u"hot")},
          {Variant(2), Variant(u"Stew"), Variant(u"beef")},
          {Variant(3), Variant(u"Salad"), Null()},
          {Variant(4), Variant(u"Tart"), Variant(u"sweet")}};
}

class RefsFixture : public ::testing::Test {
 protected:
  void SetUp() override { bind(std::make_unique<TSharingStore>(menuFields())); }
  void TearDown() override { link_.SetDataSource(nullptr); }

  // The raw pointer is taken before the move and stays good only while the dataset owns this
  // store; binding another replaces it. Rows go in before the dataset is opened, since an open is
  // what fetches them.
  void bind(std::unique_ptr<TSharingStore> store) {
    store_ = store.get();
    store_->rows = menuRows();
    dataSet_.SetData(std::move(store));
    source_.SetDataSet(&dataSet_);
    link_.SetDataSource(&source_);
  }
  db::TField& field(const char16_t* name) { return *dataSet_.FieldByName(name); }
  // Reads through the field while the dataset is switched to the old-value state; the saved state
  // goes back before returning, so the caller finds its own state again.
  Variant oldValue(const char16_t* name) {
    const db::TDataSetState saved = dataSet_.SetTempState(db::dsOldValue);
    Variant value = field(name).AsVariant();
    dataSet_.RestoreState(saved);
    return value;
  }
  // Blobs are counted objects: whether one is still alive says whether a reference leaked.
  std::uint64_t noteBlobId() { return TMemDSUtils::GetBlob(dataSet_, *dataSet_.GetFieldDesc(u"NOTE"))->ObjectId(); }
  // Indexes of the ring's buffers whose RefMark is set. The loop includes BufferCount itself
  // because the ring reaches one slot past that count; slots without a buffer are skipped.
  std::vector<Integer> markedRing() {
    std::vector<Integer> marked;
    for (Integer i = 0; i <= dataSet_.BufferCount(); ++i)
      if (db::TRecordBuffer buffer = dataSet_.Buffers(i))
        if (dataSet_.ReadRecInfo(buffer).RefMark != 0) marked.push_back(i);
    return marked;
  }

  TRefDataSet dataSet_{nullptr};
  TSharingStore* store_ = nullptr;
  db::TDataSource source_{nullptr};
  db::TDataLink link_;
};

// Runs the same script twice. Without reference taking nothing is marked and both counters must
// stay 0; with it the three buffers filled at open are marked and addRefs reaches 3. The
// difference of the counters has to equal the number of marked buffers, so a reference given back
// twice or not at all shows.
TEST_F(RefsFixture, BuffersTakeReferencesOnlyWhenAskedAndGiveEachBackOnce) {
  struct Case {
    bool needAddRef;
    std::vector<Integer> marked;
  };
  for (const Case& c : {Case{false, {}}, Case{true, {0, 1, 2}}}) {
    SCOPED_TRACE(c.needAddRef);
    link_.SetBufferCount(3);
    dataSet_.SetNeedAddRef(c.needAddRef);
    store_->addRefs = store_->releases = 0;
    dataSet_.Open();
    EXPECT_EQ(markedRing(), c.marked);
    EXPECT_EQ(store_->addRefs, static_cast<Integer>(c.marked.size()));

    dataSet_.ReleaseAllRecBufs();
    EXPECT_TRUE(markedRing().empty());
    EXPECT_EQ(store_->releases, store_->addRefs);
    dataSet_.ReleaseAllRecBufs();  // nothing left to give back
    EXPECT_EQ(store_->releases, store_->addRefs);

    // Scrolling, editing, inserting, deleting and refreshing keep the books balanced.
    dataSet_.First();
    dataSet_.Next();
    dataSet_.Edit();
    field(u"DISH").SetAsString(u"Goulash");
    dataSet_.Post();
    dataSet_.Append();
    field(u"DISH").SetAsString(u"Pie");
    dataSet_.Cancel();
    dataSet_.Last();
    dataSet_.Delete();
    dataSet_.Refresh();
    EXPECT_EQ(field(u"DISH").AsString(), u"Soup");
    EXPECT_EQ(store_->addRefs - store_->releases, static_cast<Integer>(markedRing().size()));
    dataSet_.Close();
    EXPECT_EQ(store_->releases, store_->addRefs);
  }
}

// Resync gives the window's references back with IsResync set. The flag must not stick: whatever
// the Next after it releases counts as an ordinary step, so the resync count stays where it was.
TEST_F(RefsFixture, ReleasesDuringAResyncTellTheStoreSo) {
  dataSet_.SetNeedAddRef(true);
  dataSet_.Open();
  dataSet_.Next();
  EXPECT_EQ(store_->releasesInResync, 0);  // stepping on is not a resync
  dataSet_.Resync({});
  EXPECT_GT(store_->releasesInResync, 0);
  const Integer inResync = store_->releasesInResync;
  dataSet_.Next();
  EXPECT_EQ(store_->releasesInResync, inResync);
}

// DISH sorts as Salad, Soup, Stew, Tart, so the range leaves out Tart. Range keys and old values
// are used again after refreshes that replace the fetched records, first with a new row added and
// then with no rows at all.
TEST_F(RefsFixture, OldValuesAndRangesSurviveTheStoreFreeingItsData) {
  dataSet_.SetCachedUpdates(true);
  dataSet_.SetIndexFieldNames(u"DISH");
  dataSet_.Open();
  dataSet_.SetRange({Variant(u"Salad")}, {Variant(u"Stew")});
  EXPECT_EQ(field(u"DISH").AsString(), u"Salad");
  dataSet_.Edit();
  field(u"DISH").SetAsString(u"Salad bowl");
  field(u"NOTE").SetAsString(u"large");
  dataSet_.Post();
  EXPECT_EQ(oldValue(u"DISH").AsString(), u"Salad");

  // Every open fetches the rows again; the range keys and their columns must outlive it.
  store_->rows.push_back({Variant(5), Variant(u"Schnitzel"), Variant(u"crisp")});
  dataSet_.Refresh();
  EXPECT_EQ(oldValue(u"DISH").AsString(), u"Salad");  // fetched again, unchanged
  EXPECT_EQ(dataSet_.RecordCount(), 4);
  std::vector<std::string> shown;
  for (dataSet_.First(); !dataSet_.Eof(); dataSet_.Next()) shown.push_back(rtl::StringToUTF8(field(u"DISH").AsString()));
  EXPECT_EQ(shown, (std::vector<std::string>{"Salad", "Schnitzel", "Soup", "Stew"}));
  // The walk stopped at Eof with Stew current, and its NOTE is beef.
  EXPECT_EQ(oldValue(u"NOTE").AsString(), u"beef");

  // With nothing fetched the old values read as empty, not as the freed record.
  store_->rows.clear();
  dataSet_.Refresh();
  EXPECT_TRUE(dataSet_.IsEmpty());
  EXPECT_TRUE(rtl::VarIsNull(oldValue(u"DISH")));
  EXPECT_TRUE(rtl::VarIsNull(oldValue(u"NOTE")));
}

// The rule and its message are set on the field and have to reach the descriptors that the refresh
// makes anew. ID 12 breaks ID < 10; the exception is caught by hand because its message is checked
// too.
TEST_F(RefsFixture, FieldRulesHoldForTheRecordsOfARefresh) {
  dataSet_.Open();
  field(u"ID").SetCustomConstraint(u"ID < 10");
  field(u"ID").SetConstraintErrorMessage(u"Table numbers stop at 9");
  dataSet_.CreateConstraints();
  dataSet_.Refresh();  // every record and descriptor is made again
  dataSet_.Edit();
  try {
    field(u"ID").SetAsInteger(12);  // the store checks a field's rule as the value is written
    dataSet_.Post();
    ADD_FAILURE() << "the rule was lost";
  } catch (const rtl::Exception& error) {
    EXPECT_EQ(error.Message(), u"Table numbers stop at 9");
  }
  dataSet_.Cancel();
}

// Unposted values belong to the record being edited or appended, so Close has to release them with
// it. The blob's id is kept instead of its pointer, which would dangle once the blob is freed.
// After the reopen the four rows are as before, without the edit.
TEST_F(RefsFixture, ClosingDuringAnEditOrInsertFreesTheRecordsValues) {
  const String longDish(3000, u'x');  // beyond the heap's small blocks
  for (bool inserting : {false, true}) {
    SCOPED_TRACE(inserting);
    dataSet_.Open();
    if (inserting) dataSet_.Append();
    else dataSet_.Edit();
    field(u"DISH").SetAsString(longDish);
    field(u"NOTE").SetAsString(u"never posted");
    const std::uint64_t blob = noteBlobId();
    dataSet_.Close();
    EXPECT_EQ(rtl::TObject::FindLiveObject(blob), nullptr);
    dataSet_.Open();
    EXPECT_EQ(dataSet_.RecordCount(), 4);
    EXPECT_EQ(field(u"DISH").AsString(), u"Soup");
    dataSet_.Close();
  }
}

// Frees the dataset without closing it first and with no link or source attached, so its
// destruction alone has to release the appended record.
TEST(RefsFreeTest, FreeingAnOpenDataSetDuringAnInsertFreesTheRecordsValues) {
  auto* dataSet = new TMemDataSet(nullptr);
  auto store = std::make_unique<testing::TFetchedStore>(menuFields());
  store->rows = menuRows();
  dataSet->SetData(std::move(store));
  dataSet->Open();
  dataSet->Append();
  dataSet->FieldByName(u"NOTE")->SetAsString(u"never posted");
  const std::uint64_t blob = TMemDSUtils::GetBlob(*dataSet, *dataSet->GetFieldDesc(u"NOTE"))->ObjectId();
  rtl::TObject::Free(dataSet);
  EXPECT_EQ(rtl::TObject::FindLiveObject(blob), nullptr);
}

// The refresh runs inside AfterCancel, so the records are replaced before Cancel has returned. The
// blob noted before the cancel must then be dead whether the record was edited or appended; a
// short and a long text are each tried.
TEST_F(RefsFixture, CancelKeepsNoValuesAliveAfterARefreshInItsEvents) {
  // A long text lives outside the string heap's blocks: the leak checker sees it if kept.
  const String longDish(3000, u'd');
  for (const auto& [inserting, dish] : {std::pair{false, String(u"Dumplings")}, std::pair{true, String(u"Dumplings")},
                                        std::pair{false, longDish}, std::pair{true, longDish}}) {
    SCOPED_TRACE(inserting);
    SCOPED_TRACE(dish.size());
    bool refreshed = false;
    dataSet_.AfterCancel = [&](db::TDataSet* dataSet) {
      if (refreshed) return;
      refreshed = true;
      dataSet->Refresh();
    };
    dataSet_.Open();
    if (inserting) dataSet_.Append();
    else dataSet_.Edit();
    field(u"DISH").SetAsString(dish);
    field(u"NOTE").SetAsString(u"steamed");
    const std::uint64_t blob = noteBlobId();
    dataSet_.Cancel();
    EXPECT_TRUE(refreshed);
    EXPECT_EQ(rtl::TObject::FindLiveObject(blob), nullptr);  // the refresh replaced every record
    EXPECT_EQ(dataSet_.RecordCount(), 4);
    EXPECT_EQ(field(u"DISH").AsString(), u"Soup");
    EXPECT_EQ(field(u"NOTE").AsString(), u"hot");
    // The handler captures refreshed by reference, and that variable ends with this pass.
    dataSet_.AfterCancel = nullptr;
    dataSet_.Close();
  }
}

#ifndef NDEBUG
// Makes the faulty state by hand: reference taking is off here, yet a mark is written into the
// active buffer, so Close finds it set and the assertion fires. ReadRecInfo returns a copy, which
// is why the changed mark has to be written back.
TEST_F(RefsFixture, ABufferStillHoldingReferencesWhenTheStoreFreesItsDataIsCaught) {
  dataSet_.Open();
  // References taken while they were asked for and never given back.
  TRecInfo info = dataSet_.ReadRecInfo(dataSet_.ActiveBuffer());
  info.RefMark = 1;
  dataSet_.WriteRecInfo(dataSet_.ActiveBuffer(), info);
  EXPECT_THROW(dataSet_.Close(), rtl::EAssertionFailed);
}
#endif

// SetBlob returns whether the new blob has the class of the one it replaces, and puts the new one
// in either way: compressed for compressed gives true, then plain for compressed gives false. The
// last part covers ways to name a column: a null field gives nullptr or false, while an unknown
// name or a column without blobs raises.
TEST_F(RefsFixture, SetBlobReplacesTheCurrentRecordsBlob) {
  dataSet_.Open();
  struct Case {
    rtl::Ref<TBlob> blob;
    const char* text;
    bool sameClass;
  };
  // The new record starts with a compressed blob.
  const Case cases[] = {{rtl::Ref<TBlob>::Adopt(new TCompressedBlob()), "packed", true},
                        {rtl::Ref<TBlob>::Adopt(new TBlob()), "plain", false}};
  dataSet_.Append();
  field(u"ID").SetAsInteger(9);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    dataSet_.Data()->WriteBlob(*c.blob, 0, -1, c.text, false);
    EXPECT_EQ(TMemDSUtils::SetBlob(dataSet_, &field(u"NOTE"), c.blob.get()), c.sameClass);
    EXPECT_EQ(TMemDSUtils::GetBlob(dataSet_, *dataSet_.GetFieldDesc(u"NOTE")), c.blob.get());
    EXPECT_EQ(rtl::StringToUTF8(field(u"NOTE").AsString()), c.text);
  }
  dataSet_.Post();
  EXPECT_EQ(field(u"NOTE").AsString(), u"plain");
  TBlob* stored = dataSet_.GetBlob(*dataSet_.GetFieldDesc(u"NOTE"));
  EXPECT_EQ(dataSet_.GetBlob(u"note"), stored);
  EXPECT_EQ(dataSet_.GetBlob(&field(u"NOTE")), stored);
  EXPECT_EQ(dataSet_.GetBlob(static_cast<const db::TField*>(nullptr)), nullptr);
  EXPECT_THROW(dataSet_.GetBlob(u"NOPE"), rtl::Exception);

  auto spare = rtl::Ref<TBlob>::Adopt(new TBlob());
  EXPECT_THROW(dataSet_.SetBlob(*dataSet_.GetFieldDesc(u"DISH"), spare.get()), rtl::Exception);  // not a blob
  EXPECT_FALSE(dataSet_.SetBlob(static_cast<const db::TField*>(nullptr), spare.get()));
  store_->rows.clear();
  dataSet_.Refresh();
  EXPECT_FALSE(dataSet_.SetBlob(*dataSet_.GetFieldDesc(u"NOTE"), spare.get()));  // no current record
}

// Replaces NOTE twice inside one edit and then ends the edit in four ways. Post keeps the second
// blob, cancel and close bring back hot, and delete leaves row 2 as the first.
TEST_F(RefsFixture, SetBlobInAnEditKeepsTheStoredBlobUntilTheEditEnds) {
  // Run under the sanitizers: a stored blob freed too early is a use after free, a
  // replacement never released a leak.
  enum class Ending { Post, Cancel, Delete, Close };
  struct Case {
    Ending ending;
    const char* text;  // NOTE of the first record afterwards; nullptr when it is gone
  };
  const Case cases[] = {{Ending::Post, "second"}, {Ending::Cancel, "hot"}, {Ending::Delete, nullptr},
                        {Ending::Close, "hot"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.ending));
    store_->rows = menuRows();
    dataSet_.Open();
    dataSet_.Edit();
    for (const char* text : {"first", "second"}) {  // the second replaces a replacement
      // This reference ends with the loop pass, so from then on the dataset's own reference has to
      // keep the blob alive for Post.
      auto blob = rtl::Ref<TBlob>::Adopt(new TCompressedBlob());
      dataSet_.Data()->WriteBlob(*blob, 0, -1, text, false);
      TMemDSUtils::SetBlob(dataSet_, &field(u"NOTE"), blob.get());
      EXPECT_EQ(rtl::StringToUTF8(field(u"NOTE").AsString()), text);
    }
    switch (c.ending) {
      case Ending::Post: dataSet_.Post(); break;
      case Ending::Cancel: dataSet_.Cancel(); break;
      case Ending::Delete: dataSet_.Delete(); break;
      case Ending::Close: dataSet_.Close(); dataSet_.Open(); break;
    }
    dataSet_.First();
    if (c.text != nullptr) EXPECT_EQ(rtl::StringToUTF8(field(u"NOTE").AsString()), c.text);
    else EXPECT_EQ(field(u"ID").AsInteger(), 2);
    dataSet_.Close();
  }
}

TEST_F(RefsFixture, SetBlobOutsideAnEditOrInsertIsRefused) {
  dataSet_.Open();
  auto blob = rtl::Ref<TBlob>::Adopt(new TBlob());
  EXPECT_THROW(TMemDSUtils::SetBlob(dataSet_, &field(u"NOTE"), blob.get()), db::EDatabaseError);
  EXPECT_EQ(field(u"NOTE").AsString(), u"hot");
}

TEST_F(RefsFixture, AssignToCopiesTheDataSetSettingsToAnotherMemoryDataSet) {
  TMemDataSet master(nullptr);
  db::TDataSource masterSource(nullptr);
  masterSource.SetDataSet(&master);
  dataSet_.SetCachedUpdates(true);
  dataSet_.SetLocalUpdate(true);
  dataSet_.SetLocalConstraints(false);
  dataSet_.SetMasterSource(&masterSource);
  dataSet_.SetMasterFields(u"ID");
  dataSet_.SetDetailFields(u"ID");
  dataSet_.SetDetailDelay(250);

  TMemDataSet copy(nullptr);
  copy.Assign(&dataSet_);
  EXPECT_TRUE(copy.CachedUpdates());
  EXPECT_TRUE(copy.LocalUpdate());
  EXPECT_FALSE(copy.LocalConstraints());
  EXPECT_EQ(copy.MasterSource(), &masterSource);
  EXPECT_EQ(copy.MasterFields(), u"ID");
  EXPECT_EQ(copy.DetailFields(), u"ID");
  EXPECT_EQ(copy.DetailDelay(), 250u);

  db::TDataSource other(nullptr);
  EXPECT_THROW(other.Assign(&dataSet_), rtl::EConvertError);
  // dataSet_ belongs to the fixture and outlives masterSource, which is local to this test, so the
  // connection is cut first.
  copy.SetMasterSource(nullptr);
  dataSet_.SetMasterSource(nullptr);
}

// Changing the setting closes the open dataset. The dataset keeps the setting itself and doesn't
// leave it to the store, since a store bound afterwards has it as well.
TEST_F(RefsFixture, SparseArraysUnprepareAndReachTheStore) {
  dataSet_.Open();
  dataSet_.SetSparseArrays(true);
  EXPECT_FALSE(dataSet_.Active());
  EXPECT_TRUE(dataSet_.Data()->SparseArrays());
  bind(std::make_unique<TSharingStore>(menuFields()));  // a store bound later gets it too
  EXPECT_TRUE(dataSet_.Data()->SparseArrays());
}

// After the open, row 1 is active though the store's own cursor has run on to 3. Size 5 moves the
// store back to the active row, so block reading misses nothing; size -1 leaves it at 3. Size 0
// ends block reading before the close.
TEST_F(RefsFixture, BlockReadingStartsFromTheActiveRecord) {
  struct Case {
    Integer size;
    Integer storeRecNo;
  };
  for (const Case& c : {Case{-1, 3}, Case{5, 1}}) {
    SCOPED_TRACE(c.size);
    link_.SetBufferCount(3);
    dataSet_.Open();
    ASSERT_EQ(dataSet_.Data()->GetRecordNo(), 3);  // the ring was filled up to the third record
    dataSet_.SetBlockReadSize(c.size);
    EXPECT_EQ(dataSet_.Data()->GetRecordNo(), c.storeRecNo);
    dataSet_.SetBlockReadSize(0);
    dataSet_.Close();
  }
}

}  // namespace
}  // namespace velmora::dac
