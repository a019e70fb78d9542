// Cached updates: the store's side of apply, commit, cancel, restore and revert, told as
// the log of what the updater and the cache events saw.

#include <gtest/gtest.h>

#include <functional>

#include "RecordStoreFixture.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {
namespace {

using rtl::Variant;
using testing::TestStore;

// Wires itself into the store: the event handlers capture this object, and the store gets raw
// pointers to its two buffers. It must therefore stay in place for as long as the store may still
// apply, cancel or revert.
class CacheLog {
 public:
  explicit CacheLog(TestStore& store) : store_(store) {
    newBuf_.resize(static_cast<std::size_t>(store.RecordSize()));
    oldBuf_.resize(static_cast<std::size_t>(store.RecordSize()));
    // From here on the vectors must not be resized, because the store would go on using the old
    // addresses. The updater's log text is read from these buffers when a record is sent.
    store.SetCacheRecBuf(newBuf_.data(), oldBuf_.data());
    store.OnApplyRecord = [this](TUpdateRecKind kind, TUpdateRecAction& action, bool) {
      const char* kinds[] = {"update", "insert", "delete"};
      // The enum value indexes the names, so their order has to follow the values of ukUpdate,
      // ukInsert and ukDelete. Old values are logged for updates alone, as in "update 2=y was 2=b;
      // ".
      log += std::string(kinds[kind]) + " " + text(newBuf_) + (kind == ukUpdate ? " was " + text(oldBuf_) : "") + "; ";
      // Scripted answers are used up front first, one for each record sent, and urApplied follows
      // once they run out. With answers {urFail}, the first call fails and the second succeeds.
      action = answers.empty() ? urApplied : answers.front();
      if (!answers.empty()) answers.erase(answers.begin());
    };
    store.OnCacheChanged = [this] { log += "changed; "; };
    store.OnCacheApplied = [this] { log += "applied; "; };
    store.OnCacheCanceled = [this] { log += "canceled; "; };
    store.AfterApplyUpdates = [this] { log += "after; "; };
  }

  std::string text(std::vector<Byte>& buffer) {
    return rtl::StringToUTF8(store_.value(buffer, u"ID").AsString() + u"=" + store_.value(buffer, u"V").AsString());
  }

  std::string log;
  std::vector<TUpdateRecAction> answers;

 private:
  TestStore& store_;
  std::vector<Byte> newBuf_, oldBuf_;
};

// Lists the visible records in walking order and ends with RecordCount, so "1=a 2=b 3=c (3)" also
// checks that walk and count agree. The walk moves the current position to the end, so callers
// must position again afterwards.
std::string contents(TestStore& store) {
  std::string text;
  std::vector<Byte> buffer(static_cast<std::size_t>(store.RecordSize() + 8));
  store.SetToBegin();
  // Eof is tested after each fetch and before the buffer is read, so the fetch that runs off the
  // end adds no text and an empty store gives "(0)".
  for (store.GetNextRecord(buffer.data()); !store.Eof(); store.GetNextRecord(buffer.data())) {
    const Variant v = store.value(buffer, u"V");
    text += rtl::StringToUTF8(store.value(buffer, u"ID").AsString() + u"=" + v.AsString()) + " ";
  }
  return text + "(" + std::to_string(store.RecordCount()) + ")";
}

// Record numbers start at 1 and count visible records, so they shift after a delete: once record 1
// is gone, at(s, 1) reaches the record with ID 2.
void at(TestStore& store, int recordNo) { store.SetRecordNo(recordNo); }

const TUpdateRecKinds allKinds{ukUpdate, ukInsert, ukDelete};

// Each case starts from 1=a 2=b 3=c, runs its steps, and then has both the exact event log and the
// final contents compared. A missing, extra or reordered event therefore fails the case.
TEST(CachedUpdatesTest, ScenariosAsAnEventLog) {
  struct Case {
    const char* name;
    std::function<void(TestStore&, CacheLog&)> run;
    std::string log;
    std::string contents;
  };
  const Case cases[] = {
      {"update twice, then apply: one entry with the first old values",
       [](TestStore& s, CacheLog&) {
         at(s, 2);
         s.edit(u"V", Variant(u"x"));
         s.edit(u"V", Variant(u"y"));
         // Both edits fall into one cache entry: the old side stays at b from before the first
         // edit, and the new side is y from the last.
         s.ApplyUpdates(allKinds);
       },
       "update 2=y was 2=b; after; applied; ", "1=a 2=y 3=c (3)"},
      {"insert then delete before applying leaves no trace",
       [](TestStore& s, CacheLog&) {
         s.append({Variant(4), Variant(u"d")});
         // The appended record is current after append, so the delete hits it without positioning.
         // The entry vanishes instead of turning into a delete, yet the apply still fires its two
         // closing events.
         s.DeleteRecord();
         s.ApplyUpdates(allKinds);
         EXPECT_EQ(s.FirstCacheItem(), nullptr);
       },
       "after; applied; ", "1=a 2=b 3=c (3)"},
      {"delete an updated record, then revert it",
       [](TestStore& s, CacheLog&) {
         at(s, 1);
         s.edit(u"V", Variant(u"x"));
         at(s, 1);
         s.DeleteRecord();
         EXPECT_EQ(contents(s), "2=b 3=c (2)");
         // The deleted record no longer has a number, as only two records are visible, so it is
         // reached through its item. Reverting undoes the delete and the earlier edit in one step,
         // with a single change event.
         s.SetToItem(s.GetFirstItem());
         s.RevertRecord();
       },
       "changed; ", "1=a 2=b 3=c (3)"},
      {"apply of inserts only leaves updates and deletes pending",
       [](TestStore& s, CacheLog&) {
         at(s, 1);
         s.edit(u"V", Variant(u"x"));
         at(s, 3);
         s.DeleteRecord();
         s.append({Variant(4), Variant(u"d")});
         // Kinds left out of the set are not sent at all. Their entries stay in the cache, and the
         // skipped update of record 1 reads as urFail below.
         s.ApplyUpdates(TUpdateRecKinds{ukInsert});
         EXPECT_TRUE(s.UpdatesPending());
         EXPECT_TRUE(s.HasUpdatedOrDeletedRecords());
         at(s, 1);
         EXPECT_EQ(s.GetUpdateResult(), urFail);
       },
       "insert 4=d; after; applied; ", "1=x 2=b 4=d (3)"},
      {"three suspended changes take the outcome of the fourth",
       [](TestStore& s, CacheLog& log) {
         for (int n = 1; n <= 3; ++n) {
           at(s, n);
           s.edit(u"V", Variant(u"s"));
         }
         s.append({Variant(4), Variant(u"d")});
         // Suspended records wait for the first answer that is not urSuspended. Here the urApplied
         // for the insert settles all four, which is why nothing is pending afterwards.
         log.answers = {urSuspended, urSuspended, urSuspended, urApplied};
         s.ApplyUpdates(allKinds);
         EXPECT_FALSE(s.UpdatesPending());
       },
       "update 1=s was 1=a; update 2=s was 2=b; update 3=s was 3=c; insert 4=d; after; applied; ",
       "1=s 2=s 3=s 4=d (4)"},
      {"a retry closing a batch applies the batch again",
       [](TestStore& s, CacheLog& log) {
         at(s, 1);
         s.edit(u"V", Variant(u"s"));
         at(s, 2);
         s.edit(u"V", Variant(u"t"));
         // The retry on the second record goes back to the first suspended one, so both are sent
         // again and use the last two answers: four calls for two changes.
         log.answers = {urSuspended, urRetry, urApplied, urApplied};
         s.ApplyUpdates(allKinds);
       },
       "update 1=s was 1=a; update 2=t was 2=b; update 1=s was 1=a; update 2=t was 2=b; after; applied; ",
       "1=s 2=t 3=c (3)"},
      {"restore after apply makes everything pending with the first old values",
       [](TestStore& s, CacheLog& log) {
         at(s, 2);
         s.edit(u"V", Variant(u"x"));
         s.ApplyUpdates(allKinds);
         at(s, 2);
         s.edit(u"V", Variant(u"y"));
         s.ApplyUpdates(allKinds);
         // Applied entries stay in the cache until a commit, so they can become pending again. The
         // two applies sent b to x and x to y; after the restore, one update from b to y is sent.
         s.RestoreUpdates();
         EXPECT_TRUE(s.UpdatesPending());
         // The mark splits the log at this point. Nothing stands between the last "applied; " and
         // the mark, so the restore itself fires none of the logged events.
         log.log += "| ";
         s.ApplyUpdates(allKinds);
       },
       "update 2=x was 2=b; after; applied; update 2=y was 2=x; after; applied; | update 2=y was 2=b; after; applied; ",
       "1=a 2=y 3=c (3)"},
      {"commit after apply drops deleted records and clears the cache",
       [](TestStore& s, CacheLog&) {
         at(s, 1);
         s.DeleteRecord();
         at(s, 1);
         s.edit(u"V", Variant(u"x"));
         // No apply comes first here: the commit sends the pending delete and update itself, as
         // the log shows, and then empties the cache.
         s.CommitUpdates();
         EXPECT_EQ(s.FirstCacheItem(), nullptr);
         at(s, 1);
         EXPECT_EQ(s.GetUpdateStatus(), isUnmodified);
         // With deleted records let through the filter, the contents must still be "2=x 3=c (2)".
         // That proves the record was dropped and not merely hidden.
         s.SetFilterItemTypes(TItemTypes{isUnmodified, isUpdated, isAppended, isDeleted});
       },
       "delete 1=a; update 2=x was 2=b; after; applied; ", "2=x 3=c (2)"},
      {"cancel fires its event before every change",
       [](TestStore& s, CacheLog&) {
         at(s, 1);
         s.edit(u"V", Variant(u"x"));
         at(s, 2);
         s.DeleteRecord();
         s.append({Variant(4), Variant(u"d")});
         // One cancel event comes first, then one change event for each of the three entries: the
         // update, the delete and the insert.
         s.CancelUpdates();
       },
       "canceled; changed; changed; changed; ", "1=a 2=b 3=c (3)"},
      {"a failed update is sent again with its old values and can still be reverted",
       [](TestStore& s, CacheLog& log) {
         at(s, 2);
         s.edit(u"V", Variant(u"x"));
         log.answers = {urFail};
         s.ApplyUpdates(allKinds);
         // The failed entry kept b as its old value. On this apply urRetry sends the record again
         // at once, and the second urFail leaves it pending, so the revert can still bring b back.
         log.answers = {urRetry, urFail};
         s.ApplyUpdates(allKinds);
         at(s, 2);
         s.RevertRecord();
       },
       "update 2=x was 2=b; after; applied; update 2=x was 2=b; update 2=x was 2=b; after; applied; changed; ",
       "1=a 2=b 3=c (3)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestStore store({{u"ID", dtInt32}, {u"V", dtExtWStr, 10}});
    store.rows = {{Variant(1), Variant(u"a")}, {Variant(2), Variant(u"b")}, {Variant(3), Variant(u"c")}};
    store.Open();
    store.SetCachedUpdates(true);
    CacheLog log(store);
    c.run(store, log);
    EXPECT_EQ(log.log, c.log);
    EXPECT_EQ(contents(store), c.contents);
  }
}

// An exception from the updater leaves the apply midway: records before the failing one stay
// applied, the failing one becomes current, and the rest stay pending.
TEST(CachedUpdatesTest, UpdaterErrorStopsTheApplyOnTheFailingRecord) {
  TestStore store({{u"ID", dtInt32}, {u"V", dtExtWStr, 10}});
  store.rows = {{Variant(1), Variant(u"a")}, {Variant(2), Variant(u"b")}, {Variant(3), Variant(u"c")}};
  store.Open();
  store.SetCachedUpdates(true);
  // Here the log object supplies the record buffers and the other event handlers; its own updater
  // is replaced below.
  CacheLog log(store);
  for (int n = 1; n <= 3; ++n) {
    at(store, n);
    store.edit(u"V", Variant(u"x"));
  }
  store.OnApplyRecord = [&store](TUpdateRecKind, TUpdateRecAction& action, bool) {
    if (store.RecordNo() == 2) throw rtl::Exception(u"server refused");
    action = urApplied;
  };
  // The edits left record 3 current. Starting from the beginning makes sure that the position 2
  // checked below was set by the failing apply.
  store.SetToBegin();
  EXPECT_THROW(store.ApplyUpdates(allKinds), rtl::Exception);
  EXPECT_FALSE(store.InCacheProcessing());
  EXPECT_EQ(store.RecordNo(), 2);
  EXPECT_EQ(store.GetUpdateResult(), urFail);
  // The commit runs into the same refusal, so it throws as well and must not clear the cache.
  EXPECT_THROW(store.CommitUpdates(), rtl::Exception);
  EXPECT_NE(store.FirstCacheItem(), nullptr);

  // Switching cached updates off cancels what is pending.
  store.SetCachedUpdates(false);
  EXPECT_EQ(store.FirstCacheItem(), nullptr);
  // Record 1 keeps x because it was applied before the error, while records 2 and 3 return to
  // their old values.
  EXPECT_EQ(contents(store), "1=x 2=b 3=c (3)");
}

}  // namespace
}  // namespace velmora::dac

namespace velmora::dac {
namespace {

TEST(CachedUpdatesTest, RefreshedRecordLeavesTheCache) {
  TestStore store({{u"ID", dtInt32}, {u"V", dtExtWStr, 10}});
  store.rows = {{Variant(1), Variant(u"a")}, {Variant(2), Variant(u"b")}};
  store.Open();
  store.SetCachedUpdates(true);
  store.SetRecordNo(2);
  store.edit(u"V", Variant(u"x"));
  EXPECT_TRUE(store.UpdatesPending());
  store.SetRecordNo(2);
  std::vector<Byte> fromServer = store.makeRecord({Variant(2), Variant(u"server")});
  // Values fresh from the server replace the edited ones and take the entry out of the cache, so
  // the edit to x is neither pending nor sent later.
  store.RefreshRecord(fromServer.data());
  EXPECT_FALSE(store.UpdatesPending());
  EXPECT_EQ(store.GetUpdateStatus(), isUnmodified);
  EXPECT_EQ(store.column(u"V"), (std::vector<std::string>{"a", "server"}));
}

}  // namespace
}  // namespace velmora::dac

namespace velmora::dac {
namespace {

TEST(CachedUpdatesTest, HandlerThatRevertsItsRecordLetsTheApplyGoOn) {
  TestStore store({{u"ID", dtInt32}, {u"V", dtExtWStr, 10}});
  store.rows = {{Variant(1), Variant(u"a")}, {Variant(2), Variant(u"b")}, {Variant(3), Variant(u"c")}};
  store.Open();
  store.SetCachedUpdates(true);
  for (int n = 1; n <= 3; ++n) {
    store.SetRecordNo(n);
    store.edit(u"V", Variant(u"x"));
  }
  CacheLog log(store);
  std::vector<int> applied;
  store.OnApplyRecord = [&](TUpdateRecKind, TUpdateRecAction& action, bool) {
    applied.push_back(store.RecordNo());
    // The revert takes away the entry the apply is working on. The apply must still find its way
    // to the next one, which the visited list 1, 2, 3 checks.
    if (store.RecordNo() == 2) store.RevertRecord();
    action = urApplied;
  };
  store.ApplyUpdates(allKinds);
  EXPECT_EQ(applied, (std::vector<int>{1, 2, 3}));
  // Record 2 shows b although the handler answered urApplied for it: the answer does not bring the
  // reverted edit back.
  EXPECT_EQ(store.column(u"V"), (std::vector<std::string>{"x", "b", "x"}));
  EXPECT_FALSE(store.UpdatesPending());
}

}  // namespace
}  // namespace velmora::dac
