// The update SQL component: which components it accepts as update objects, the two-way
// link with its dataset, copying it, and what it forgets when a component goes away.
#include "dac/access/DBAccessUpdateSQL.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/rtl/Strings.h"
#include "tests/dac/access/sqlite/SqliteComponents.h"

namespace velmora::dac::testing {
namespace {

// Turns the outcome of an action into text, so that a refusal can be compared by its message. An
// action that raises nothing gives "no error"; an exception of another family is not caught and
// fails the test.
std::string messageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const rtl::Exception& e) {
    return rtl::StringToUTF8(e.Message());
  }
  return "no error";
}

TEST(UpdateSQL, UpdateObjectsMustBeDatasetsOrCommandsOtherThanItsOwnDataset) {
  TSqliteDADataSet dataSet(nullptr);
  TSqliteDADataSet other(nullptr);
  TSqliteDASQL command(nullptr);
  TSqliteDATransaction transaction(nullptr);
  TCustomDAUpdateSQL updateSQL(nullptr);
  // The link is made first, since the refusal below depends on it: a dataset that runs its own
  // updates through itself would never end.
  dataSet.SetUpdateObject(&updateSQL);

  const std::string circular =
      "Circular references are not allowed between TCustomDADataset and TCustomDAUpdateSQL objects";
  const std::string wrongClass = "Only TCustomDADataSet and TCustomDASQL objects are allowed in update properties";
  EXPECT_EQ(messageOf([&] { updateSQL.SetModifyObject(&dataSet); }), circular);
  EXPECT_EQ(messageOf([&] { updateSQL.SetRefreshObject(&transaction); }), wrongClass);
  // A refused assignment must leave the property as it was, here null, and not hold the rejected
  // component.
  EXPECT_EQ(updateSQL.ModifyObject(), nullptr);
  EXPECT_EQ(updateSQL.RefreshObject(), nullptr);

  updateSQL.SetModifyObject(&other);
  updateSQL.SetInsertObject(&command);
  EXPECT_EQ(updateSQL.ModifyObject(), &other);
  EXPECT_EQ(updateSQL.InsertObject(), &command);
  // The other dataset cannot link a component that runs it as an update object.
  EXPECT_EQ(messageOf([&] { other.SetUpdateObject(&updateSQL); }), circular);
  EXPECT_EQ(updateSQL.DataSet(), &dataSet);
}

TEST(UpdateSQL, DatasetAndComponentKnowEachOther) {
  TSqliteDADataSet first(nullptr);
  TSqliteDADataSet second(nullptr);
  // Held on the heap, unlike the datasets, so that it can be freed in mid-test while both of them
  // live on.
  auto updateSQL = std::make_unique<TCustomDAUpdateSQL>(nullptr);
  first.SetUpdateObject(updateSQL.get());
  EXPECT_EQ(updateSQL->DataSet(), &first);

  // Linking it to another dataset takes it away from the first.
  second.SetUpdateObject(updateSQL.get());
  // A component serves one dataset at a time, so the new link has to clear the old one at both
  // ends.
  EXPECT_EQ(first.UpdateObject(), nullptr);
  EXPECT_EQ(second.UpdateObject(), updateSQL.get());
  EXPECT_EQ(updateSQL->DataSet(), &second);

  second.SetUpdateObject(nullptr);
  EXPECT_EQ(updateSQL->DataSet(), nullptr);

  first.SetUpdateObject(updateSQL.get());
  updateSQL.reset();
  EXPECT_EQ(first.UpdateObject(), nullptr) << "a freed component leaves its dataset";
}

TEST(UpdateSQL, FreedUpdateObjectIsForgotten) {
  TCustomDAUpdateSQL updateSQL(nullptr);
  auto command = std::make_unique<TSqliteDASQL>(nullptr);
  auto dataSet = std::make_unique<TSqliteDADataSet>(nullptr);
  updateSQL.SetInsertObject(command.get());
  updateSQL.SetDeleteObject(dataSet.get());
  // The two objects are freed one after the other to show that each clears its own property and
  // leaves the other's reference alone.
  command.reset();
  EXPECT_EQ(updateSQL.InsertObject(), nullptr);
  EXPECT_EQ(updateSQL.DeleteObject(), dataSet.get());
  dataSet.reset();
  EXPECT_EQ(updateSQL.DeleteObject(), nullptr);
}

TEST(UpdateSQL, AssignCopiesEverythingButTheLockStatement) {
  TSqliteDADataSet dataSet(nullptr);
  TSqliteDASQL command(nullptr);
  TCustomDAUpdateSQL source(nullptr);
  TCustomDAUpdateSQL target(nullptr);
  source.InsertSQL().SetText(u"INSERT INTO t (id) VALUES (:id)");
  source.ModifySQL().SetText(u"UPDATE t SET id = :id WHERE id = :old_id");
  source.DeleteSQL().SetText(u"DELETE FROM t WHERE id = :old_id");
  source.RefreshSQL().SetText(u"SELECT id FROM t WHERE id = :id");
  source.LockSQL().SetText(u"SELECT id FROM t WHERE id = :old_id FOR UPDATE");
  source.SetDataSet(&dataSet);
  source.SetInsertObject(&command);
  // The target gets a lock text of its own beforehand, so the check below can tell "not copied"
  // from "copied or cleared".
  target.LockSQL().SetText(u"kept");

  source.AssignTo(&target);
  for (TStatementType type : {stInsert, stUpdate, stDelete, stRefresh})
    EXPECT_EQ(target.SQLText(type)->Text(), source.SQLText(type)->Text()) << type;
  // Trim takes off the line break that a string list's text can end with.
  EXPECT_EQ(rtl::StringToUTF8(rtl::Trim(target.LockSQL().Text())), "kept");
  EXPECT_EQ(target.DataSet(), &dataSet);
  EXPECT_EQ(target.InsertObject(), &command);
  // GetSQL picks a statement by update kind and SQLText by statement type; ukModify and stUpdate
  // have to lead to the same text.
  EXPECT_EQ(target.GetSQL(db::ukModify).Text(), source.ModifySQL().Text());

  rtl::TStringList lines;
  // A string list is not an update SQL component, so there is nothing to copy to and the call
  // raises instead of doing nothing.
  EXPECT_THROW(source.AssignTo(&lines), rtl::Exception);
}

}  // namespace
}  // namespace velmora::dac::testing
