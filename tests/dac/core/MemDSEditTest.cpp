/*
 * Checks what a TMemDataSet sends to its updater, and what its records hold, when edits are
 * posted, deferred, cancelled, refused by rules or applied from the cache. TEditDataSet creates a
 * logging service, which creates a TLoggingUpdater; that updater describes each write in a line of
 * text built from the data set's own fields and adds it to the data set's log. With a batch size
 * set, the lines wait in the updater until a flush joins them into one entry. The tests compare
 * the log with the expected lines and clear it where earlier writes would get in the way.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "RecordStoreFixture.h"
#include "dac/core/MemDS.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {
namespace {

using rtl::Null;
using rtl::Variant;
using testing::FieldSpec;
using testing::TFetchedStore;
using testing::TestStore;

std::string utf8(const String& text) { return rtl::StringToUTF8(text); }

// The message of what the call raised; empty when it raised nothing.
std::string raised(const std::function<void()>& call) {
  // Only rtl::Exception is caught; another kind of exception escapes and fails the calling test.
  try {
    call();
  } catch (const rtl::Exception& e) {
    return utf8(e.Message());
  }
  return {};
}

// Declared ahead because TEditDataSet names it as a return type. updater() and
// CreateDataSetService() need complete classes, so their bodies come further down.
class TLoggingUpdater;

// Notes every write its updater is asked for, with the record's values and old values.
class TEditDataSet : public TMemDataSet {
 public:
  using TMemDataSet::TMemDataSet;
  std::vector<std::string> log;
  // Feeds GetCanModify, so a test can turn an open data set read-only.
  bool readOnly = false;

  TLoggingUpdater& updater();

  // ID and DISH as the fields show them; a blob field marked modified adds its name.
  std::string row() {
    std::string text = value(u"ID") + " " + value(u"DISH");
    for (db::TField* field : Fields())
      if (auto* blob = dynamic_cast<db::TBlobField*>(field); blob != nullptr && blob->Modified())
        text += " " + utf8(field->FieldName()) + "*";
    return text;
  }

  // What the next write would take for the row's old values.
  std::string oldDish() {
    // In dsOldValue the fields read the old record, so value() serves here too. The former state
    // is restored on the exception path as well; otherwise later edits and posts would run in the
    // temporary state.
    const db::TDataSetState saved = SetTempState(db::dsOldValue);
    std::string text;
    try {
      text = value(u"DISH");
    } catch (...) {
      RestoreState(saved);
      throw;
    }
    RestoreState(saved);
    return text;
  }

 protected:
  std::unique_ptr<TDataSetService> CreateDataSetService() override;
  bool GetCanModify() const override { return !readOnly; }

 private:
  std::string value(const char16_t* name) {
    db::TField* field = FieldByName(name);
    // Spelling out null keeps it apart from an empty text in the log.
    return field->IsNull() ? std::string("null") : utf8(field->AsString());
  }
};

// Reports success for each write unless told to fail, and notes what it was asked to do. perform()
// does the common work; the batch settings decide whether a statement is logged at once or held in
// pending_.
class TLoggingUpdater : public TDataSetUpdater {
 public:
  using TDataSetUpdater::TDataSetUpdater;
  // Statements per batch; 0 writes each one at once.
  std::size_t batchSize = 0;
  // How many of the next updates to refuse; each refusal lowers it by one. Appends and deletes do
  // not look at it.
  int failUpdates = 0;
  // Whether the store was applying cached updates at each write.
  std::vector<bool> sawCacheProcessing;

  bool PerformAppend() override { return perform("append"); }
  bool PerformUpdate() override { return perform("update"); }
  bool PerformDelete() override { return perform("delete"); }
  bool IsBatchUpdate() const override { return batchSize > 0; }
  // The first test matters: with batchSize 0 the size comparison alone would be true even for an
  // empty list.
  bool IsBatchFull() const override { return batchSize > 0 && pending_.size() >= batchSize; }
  void FlushBatch() override {
    // A flush with nothing pending leaves no entry, so a test may call it just to be sure the
    // batch is empty.
    if (pending_.empty()) return;
    std::string text = "flush";
    for (const std::string& statement : pending_) text += " [" + statement + "]";
    pending_.clear();
    dataSet().log.push_back(text);
  }

 private:
  // The cast holds because this updater is created by the service that TEditDataSet makes for
  // itself.
  TEditDataSet& dataSet() { return static_cast<TEditDataSet&>(*DataSet()); }
  bool perform(const std::string& what) {
    // Noted before the write can fail, so a refused update is counted here though it never reaches
    // the log.
    sawCacheProcessing.push_back(DataSet()->Data()->InCacheProcessing());
    // For an edit of row 1 from Soup to Broth this gives "update 1 Broth", and the next line adds
    // " was Soup".
    std::string statement = what + " " + dataSet().row();
    if (what == "update") statement += " was " + dataSet().oldDish();
    if (what == "update" && failUpdates > 0) {
      --failUpdates;
      // Raises, so the refused statement is neither logged nor queued. The counter has already
      // been lowered, which lets a later update through.
      db::DatabaseError(u"server refused", DataSet());
    }
    if (batchSize > 0) pending_.push_back(statement);
    else dataSet().log.push_back(statement);
    return true;
  }
  std::vector<std::string> pending_;
};

class TLoggingService : public TDataSetService {
 public:
  using TDataSetService::TDataSetService;
  void CreateUpdater() override { SetDataSetUpdater(std::make_unique<TLoggingUpdater>(this)); }
};

std::unique_ptr<TDataSetService> TEditDataSet::CreateDataSetService() {
  return std::make_unique<TLoggingService>(this);
}

TLoggingUpdater& TEditDataSet::updater() { return static_cast<TLoggingUpdater&>(*DataSetService()->Updater()); }

// The three-row store behind EditFixture. dishType picks how DISH is stored, so a test can repeat
// itself with dtExtWStr; the declared length is 20 either way.
std::unique_ptr<TestStore> menuStore(Word dishType = dtWStr) {
  auto store = std::make_unique<TFetchedStore>(
      std::vector<FieldSpec>{{u"ID", dtInt32}, {u"DISH", dishType, 20}, {u"PRICE", dtFloat}});
  store->rows = {{Variant(1), Variant(u"Soup"), Variant(2.5)},
                 {Variant(2), Variant(u"Stew"), Variant(4.25)},
                 {Variant(3), Variant(u"Salad"), Variant(3.0)}};
  return store;
}

class EditFixture : public ::testing::Test {
 protected:
  // The store is attached but the data set stays closed, because some tests set constraints or
  // cached updates before they call Open().
  void SetUp() override { dataSet_.SetData(menuStore()); }
  db::TField& field(const char16_t* name) { return *dataSet_.FieldByName(name); }
  std::vector<std::string> dishes() {
    std::vector<std::string> out;
    // Walks the whole set, so the cursor ends after the last record; a caller that needs a certain
    // record must move there again.
    for (dataSet_.First(); !dataSet_.Eof(); dataSet_.Next()) out.push_back(utf8(field(u"DISH").AsString()));
    return out;
  }
  TEditDataSet dataSet_{nullptr};
};

TEST_F(EditFixture, DeferredPostWritesAtOnceAndTheLaterPostUpdatesThatRow) {
  struct Case {
    const char* name;
    bool append;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      // Each write must find the row by the values the one before wrote.
      {"edit", false, {"update 1 Broth was Soup", "update 1 Ragout was Broth", "update 1 Stew was Ragout"}},
      // The row exists after the first write: adding it again would duplicate it.
      {"append", true, {"append 9 Broth", "update 9 Ragout was Broth", "update 9 Stew was Ragout"}},
  };
  // A text kept outside the record must be copied, not shared with the edit buffer.
  for (Word dishType : {dtWStr, dtExtWStr}) {
    SCOPED_TRACE(dishType);
    // By the second pass the data set has been closed at the end of the first, and it gets a fresh
    // store with Soup in row 1 again.
    dataSet_.SetData(menuStore(dishType));
    dataSet_.Open();
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      dataSet_.log.clear();
      // The edit case works on row 1 and the append case leaves that row alone, so after both
      // cases row 1 holds Stew. The cancel check below relies on this.
      dataSet_.First();
      if (c.append) {
        dataSet_.Append();
        field(u"ID").SetAsInteger(9);
      } else {
        dataSet_.Edit();
      }
      // Two deferred posts and the final post give three writes per case. The record stays in edit
      // or insert state between them, and the old value of each later write is the new value of
      // the one before.
      for (const char16_t* dish : {u"Broth", u"Ragout"}) {
        field(u"DISH").SetAsString(dish);
        dataSet_.DeferredPost();
        EXPECT_EQ(dataSet_.State(), c.append ? db::dsInsert : db::dsEdit);
        EXPECT_TRUE(dataSet_.InDeferredPost());
        EXPECT_EQ(dataSet_.oldDish(), utf8(dish));
      }
      field(u"DISH").SetAsString(u"Stew");
      dataSet_.Post();
      EXPECT_FALSE(dataSet_.InDeferredPost());
      EXPECT_EQ(dataSet_.log, c.expected);
    }

    // A cancelled deferred post must not turn the next new record into an update.
    dataSet_.log.clear();
    dataSet_.First();
    dataSet_.Edit();
    field(u"DISH").SetAsString(u"Broth");
    dataSet_.DeferredPost();
    dataSet_.Cancel();
    EXPECT_FALSE(dataSet_.InDeferredPost());
    // Broth was already logged as an update, but the record goes back to Stew, the value of its
    // last full post.
    EXPECT_EQ(dataSet_.oldDish(), "Stew");
    dataSet_.Append();
    field(u"ID").SetAsInteger(10);
    field(u"DISH").SetAsString(u"Pie");
    dataSet_.Post();
    EXPECT_EQ(dataSet_.log, (std::vector<std::string>{"update 1 Broth was Stew", "append 10 Pie"}));

    // Closing drops a copy still held.
    dataSet_.Edit();
    dataSet_.DeferredPost();
    dataSet_.Close();
    EXPECT_FALSE(dataSet_.InDeferredPost());
  }
}

TEST_F(EditFixture, DeferredPostChecksRequiredFieldsAndWaitsForApplyWithCachedUpdates) {
  dataSet_.Open();
  field(u"DISH").SetRequired(true);
  dataSet_.Edit();
  field(u"DISH").Clear();
  // The required check runs before the write, so the refusal leaves no deferred post behind and
  // the record stays in edit.
  EXPECT_EQ(raised([&] { dataSet_.DeferredPost(); }), "Field 'DISH' must have a value");
  EXPECT_EQ(dataSet_.State(), db::dsEdit);
  EXPECT_FALSE(dataSet_.InDeferredPost());
  // A read-only field is not the user's to fill in.
  field(u"DISH").SetReadOnly(true);
  dataSet_.DeferredPost();
  EXPECT_EQ(dataSet_.log, (std::vector<std::string>{"update 1 null was Soup"}));
  dataSet_.Cancel();

  dataSet_.Close();
  dataSet_.SetCachedUpdates(true);
  dataSet_.Open();
  dataSet_.log.clear();
  dataSet_.Edit();
  field(u"DISH").SetAsString(u"Broth");
  dataSet_.DeferredPost();
  // With cached updates neither kind of post writes anything. The change waits in the store for an
  // apply, so no deferred write is held either.
  EXPECT_TRUE(dataSet_.log.empty());
  EXPECT_FALSE(dataSet_.InDeferredPost());
  dataSet_.Post();
  EXPECT_TRUE(dataSet_.log.empty());
}

TEST_F(EditFixture, NewRecordsTakeDefaultExpressions) {
  struct Case {
    const char16_t* field;
    const char16_t* expression;
    bool readOnly;
    const char16_t* expected;
  };
  const Case cases[] = {
      {u"DISH", u"'abc'", false, u"abc"},
      {u"DISH", u"abc", false, u"abc"},
      {u"DISH", u"''abc''", false, u"'abc'"},  // one level only
      {u"DISH", u"'abc'", true, u"abc"},
      {u"ID", u"'7'", false, u"7"},
  };
  dataSet_.Open();
  // One pair of outer quotes is removed and the rest is taken as it stands: 'abc' and abc both
  // give abc, ''abc'' gives 'abc', and '7' fills the integer column with 7.
  for (const Case& c : cases) {
    SCOPED_TRACE(utf8(c.expression));
    db::TField& target = field(c.field);
    target.SetDefaultExpression(c.expression);
    target.SetReadOnly(c.readOnly);
    dataSet_.Append();
    EXPECT_EQ(target.AsString(), c.expected);
    // Only the defaults may write a read-only field.
    if (c.readOnly) {
      EXPECT_EQ(raised([&] { target.SetAsString(u"x"); }), "Field '" + utf8(target.FieldName()) + "' cannot be modified");
    }
    dataSet_.Cancel();
    // The fields live on between cases, so a default or read-only flag left here would leak into
    // the next one.
    target.SetDefaultExpression(u"");
    target.SetReadOnly(false);
  }
}

TEST_F(EditFixture, NewRecordHandlerSeesTheDefaultsAndMayRefuseTheRecord) {
  dataSet_.Open();
  field(u"DISH").SetDefaultExpression(u"'Dish of the day'");
  std::string seen;
  dataSet_.OnNewRecord = [&](db::TDataSet* ds) {
    seen = utf8(ds->FieldByName(u"DISH")->AsString());
    // This raises out of Append(), which has to take the half-made record away again: the checks
    // below want browse state and the same three dishes.
    db::DatabaseError(u"Kitchen closed", ds);
  };
  EXPECT_EQ(raised([&] { dataSet_.Append(); }), "Kitchen closed");
  EXPECT_EQ(seen, "Dish of the day");
  EXPECT_EQ(dataSet_.State(), db::dsBrowse);
  EXPECT_EQ(dishes(), (std::vector<std::string>{"Soup", "Stew", "Salad"}));
}

TEST_F(EditFixture, ConstraintViolationsStoreNothingAndKeepTheEdit) {
  // This rule belongs to the record rather than to one field, and it is tested when the record is
  // posted. A PRICE of 12 breaks it.
  db::TCheckConstraint* rule = dataSet_.Constraints().AddConstraint();
  rule->CustomConstraint = u"PRICE < 10";
  rule->ErrorMessage = u"Too dear";
  dataSet_.Open();

  dataSet_.Edit();
  field(u"PRICE").SetAsFloat(12);
  EXPECT_EQ(raised([&] { dataSet_.Post(); }), "Too dear");
  EXPECT_EQ(dataSet_.State(), db::dsEdit);
  dataSet_.Cancel();
  EXPECT_DOUBLE_EQ(field(u"PRICE").AsFloat(), 2.5);

  dataSet_.Append();
  field(u"ID").SetAsInteger(4);
  field(u"PRICE").SetAsFloat(12);
  EXPECT_EQ(raised([&] { dataSet_.Post(); }), "Too dear");
  // The refused record stays open for correction, so it takes a Cancel() to bring the count back
  // to 3.
  EXPECT_EQ(dataSet_.State(), db::dsInsert);
  dataSet_.Cancel();
  EXPECT_EQ(dataSet_.RecordCount(), 3);
  EXPECT_TRUE(dataSet_.log.empty());
}

TEST_F(EditFixture, ConstraintsFollowTheirDefinitionsWhenCreatedAgain) {
  db::TCheckConstraint* rule = dataSet_.Constraints().AddConstraint();
  rule->CustomConstraint = u"PRICE < 10";
  rule->ErrorMessage = u"Too dear";
  dataSet_.Open();
  db::TField& price = field(u"PRICE");
  // Edits the current row and returns the message of a refused post, or an empty text. After a
  // refusal the data set is still in edit, which is why the loop cancels before the next step.
  auto post = [&](double value) {
    return raised([&] {
      dataSet_.Edit();
      price.SetAsFloat(value);
      dataSet_.Post();
    });
  };

  struct Step {
    const char* name;
    const char16_t* recordRule;
    const char16_t* fieldRule;
    double value;
    std::string expected;
  };
  // Each step sets both rules anew. A value of 5 passes PRICE > 0 but breaks PRICE > 6; 50 needs
  // the record rule relaxed to PRICE < 100; 500 needs the record rule gone.
  const Step steps[] = {
      {"field rule added", u"PRICE < 10", u"PRICE > 0", -1, "Price rule broken"},
      {"within both", u"PRICE < 10", u"PRICE > 0", 5, ""},
      {"field rule changed", u"PRICE < 10", u"PRICE > 6", 5, "Price rule broken"},
      {"record rule changed", u"PRICE < 100", u"PRICE > 6", 50, ""},
      {"field rule removed", u"PRICE < 100", u"", 5, ""},
      {"record rule emptied", u"", u"", 500, ""},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    rule->CustomConstraint = step.recordRule;
    price.SetCustomConstraint(step.fieldRule);
    price.SetConstraintErrorMessage(u"Price rule broken");
    // Builds the checks again from the definitions as they now stand, while the data set is open.
    // A check kept from an earlier step would show: PRICE < 10 would refuse the 50 of the fourth
    // step.
    dataSet_.CreateConstraints();
    EXPECT_EQ(post(step.value), step.expected);
    if (dataSet_.State() == db::dsEdit) dataSet_.Cancel();
  }
  // The last accepted value was stored, and the refused ones before it left nothing behind.
  EXPECT_DOUBLE_EQ(price.AsFloat(), 500);
}

TEST(MemDataSetEdit, BlobsChangedInPlaceAreMarkedModifiedForTheUpdater) {
  struct Case {
    const char* name;
    bool changeNote;
    std::string expected;
  };
  const Case cases[] = {
      {"note changed", true, "update 1 Soup NOTE* was Soup"},
      {"note untouched", false, "update 1 Broth was Soup"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TEditDataSet dataSet(nullptr);
    auto store = std::make_unique<TestStore>(
        std::vector<FieldSpec>{{u"ID", dtInt32}, {u"DISH", dtWStr, 20}, {u"NOTE", dtMemo}});
    store->rows = {{Variant(1), Variant(u"Soup"), Null()}};
    dataSet.SetData(std::move(store));
    dataSet.Open();
    dataSet.Edit();
    // Sets the text on the record's blob object without going through the NOTE field, yet the
    // updater must see that field marked as modified. The other case proves that an untouched memo
    // gets no mark.
    if (c.changeNote) dataSet.GetBlob(*dataSet.GetFieldDesc(u"NOTE"))->SetAsString(u"no onions");
    else dataSet.FieldByName(u"DISH")->SetAsString(u"Broth");
    dataSet.Post();
    EXPECT_EQ(dataSet.log, std::vector<std::string>{c.expected});
  }
}

TEST_F(EditFixture, ReadOnlyDataSetRefusesDeletes) {
  dataSet_.Open();
  // Set after Open(), so it is the delete itself that has to ask whether changes are allowed.
  dataSet_.readOnly = true;
  EXPECT_EQ(raised([&] { dataSet_.Delete(); }), "Cannot modify a read-only dataset");
  EXPECT_EQ(dataSet_.RecordCount(), 3);
  EXPECT_TRUE(dataSet_.log.empty());
}

TEST_F(EditFixture, BatchedItemsWaitUntilTheBatchIsFullOrTheLastItem) {
  struct Case {
    const char* name;
    std::size_t batchSize;
    std::size_t alreadyPending;
    bool lastItem;
    TUpdateRecAction expected;
    bool flushed;
  };
  // With room for three, one item waits and is reported as suspended. With a size of two and one
  // statement pending, the tested item fills the batch and everything is flushed. The last item
  // flushes even a batch holding one of three, since nothing would come later to fill it.
  const Case cases[] = {
      {"no batches", 0, 0, false, urApplied, false},
      {"batch with room", 3, 0, false, urSuspended, false},
      {"batch filled", 2, 1, false, urApplied, true},
      {"last item", 3, 0, true, urApplied, true},
  };
  dataSet_.Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TLoggingUpdater& updater = dataSet_.updater();
    updater.batchSize = c.batchSize;
    // Deletes fill the batch without going through DoApplyRecord, and the log is cleared
    // afterwards, so only the tested call can leave an entry.
    for (std::size_t i = 0; i < c.alreadyPending; ++i) updater.PerformDelete();
    dataSet_.log.clear();
    TUpdateRecAction action = urNone;
    updater.DoApplyRecord(ukUpdate, action, c.lastItem);
    EXPECT_EQ(action, c.expected);
    EXPECT_EQ(!dataSet_.log.empty() && dataSet_.log.back().starts_with("flush"), c.flushed);
    // Empties what a suspended case left pending; otherwise the next batch would fill one
    // statement early.
    updater.FlushBatch();
  }

  // Through the store: the suspended items are applied with the batch that carries them.
  dataSet_.Close();
  dataSet_.SetCachedUpdates(true);
  dataSet_.Open();
  dataSet_.updater().batchSize = 2;
  dataSet_.log.clear();
  for (const char16_t* dish : {u"Broth", u"Ragout", u"Greens"}) {
    dataSet_.Edit();
    field(u"DISH").SetAsString(dish);
    dataSet_.Post();
    dataSet_.Next();
  }
  dataSet_.ApplyUpdates();
  // Three changes in batches of two: Broth waits, Ragout fills the batch, and Greens goes out
  // alone as the last item.
  EXPECT_EQ(dataSet_.log, (std::vector<std::string>{
                              "flush [update 1 Broth was Soup] [update 2 Ragout was Stew]",
                              "flush [update 3 Greens was Salad]",
                          }));
  for (dataSet_.First(); !dataSet_.Eof(); dataSet_.Next()) EXPECT_EQ(dataSet_.UpdateResult(), db::uaApplied);
}

TEST_F(EditFixture, UpdateErrorHandlerBrowsesOutsideTheApply) {
  dataSet_.SetCachedUpdates(true);
  dataSet_.Open();
  for (const char16_t* dish : {u"Broth", u"Ragout"}) {
    dataSet_.Edit();
    field(u"DISH").SetAsString(dish);
    dataSet_.Post();
    dataSet_.Next();
  }
  dataSet_.First();
  // Only the first update, Broth in row 1, is refused.
  dataSet_.updater().failUpdates = 1;
  std::vector<std::string> seen;
  dataSet_.OnUpdateError = [&](db::TDataSet*, db::EDatabaseError& e, db::TUpdateKind, db::TUpdateAction& action) {
    // Adds " while applying" if the cache flag is still set when the handler runs. The expected
    // text lacks it, so the flag must be off while the handler reads fields.
    seen.push_back(utf8(e.Message()) + (dataSet_.Data()->InCacheProcessing() ? " while applying" : "") + " at " +
                   utf8(field(u"DISH").AsString()));
    // Skipping leaves this record unapplied and lets the apply go on with Ragout.
    action = db::uaSkip;
  };
  dataSet_.ApplyUpdates();
  EXPECT_EQ(seen, std::vector<std::string>{"server refused at Broth"});
  // The next item was applied with the flag back in place.
  EXPECT_EQ(dataSet_.updater().sawCacheProcessing, (std::vector<bool>{true, true}));
  EXPECT_EQ(dataSet_.log, std::vector<std::string>{"update 2 Ragout was Stew"});
  dataSet_.First();
  EXPECT_EQ(dataSet_.UpdateResult(), db::uaSkip);
  dataSet_.Next();
  EXPECT_EQ(dataSet_.UpdateResult(), db::uaApplied);
}

}  // namespace
}  // namespace velmora::dac
