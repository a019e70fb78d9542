// The edit cycle of a record with heap texts and blobs: edit, post, cancel and revert keep
// every reference balanced (the sanitizer build checks that) and the values right.

#include <gtest/gtest.h>

#include "RecordStoreFixture.h"
#include "platform/rtl/RefCounted.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {
namespace {

using rtl::Variant;
using testing::TestStore;

struct EditStore {
  TestStore store{{{u"ID", dtInt32}, {u"NAME", dtExtWStr, 20}, {u"NOTE", dtMemo}}};
  std::vector<Byte> buffer;

  EditStore() {
    store.rows = {{Variant(1), Variant(u"one"), Variant(u"first note")}, {Variant(2), Variant(u"two"), rtl::Null()}};
    store.Open();
    buffer.resize(static_cast<std::size_t>(store.RecordSize()));
  }

  // As the dataset does: the record into its buffer, then the store gets copies to edit.
  void edit(int recordNo) {
    store.SetRecordNo(recordNo);
    store.GetRecord(buffer.data());
    store.EditRecord(buffer.data());
  }
  void set(const char16_t* field, const Variant& value) {
    store.PutFieldAsVariant(*store.FieldByName(field), buffer.data(), value);
  }
  std::string row(int recordNo) {
    store.SetRecordNo(recordNo);
    std::vector<Byte> record = store.current();
    const Variant note = store.value(record, u"NOTE");
    return rtl::StringToUTF8(store.value(record, u"NAME").AsString() + u"/" +
                             (rtl::VarIsNull(note) ? String(u"null") : note.AsString()));
  }
};

TEST(RecordEditTest, PostAndCancelKeepValuesAndReferences) {
  EditStore s;
  s.edit(1);
  s.set(u"NAME", Variant(u"uno"));
  s.set(u"NOTE", Variant(u"new note"));
  s.store.PostRecord(s.buffer.data());
  EXPECT_EQ(s.row(1), "uno/new note");

  s.edit(1);
  s.set(u"NAME", Variant(u"discarded"));
  s.set(u"NOTE", Variant(u"discarded note"));
  s.store.CancelRecord(s.buffer.data());
  EXPECT_EQ(s.row(1), "uno/new note");

  s.edit(2);
  s.set(u"NOTE", Variant(u"second"));
  s.store.PostRecord(s.buffer.data());
  EXPECT_EQ(s.row(2), "two/second");
}

TEST(RecordEditTest, CachedEditsRevertToTheOldValues) {
  EditStore s;
  s.store.SetCachedUpdates(true);
  s.edit(1);
  s.set(u"NAME", Variant(u"uno"));
  s.set(u"NOTE", Variant(u"new note"));
  s.store.PostRecord(s.buffer.data());
  s.edit(1);
  s.set(u"NOTE", Variant(u"newer note"));
  s.store.PostRecord(s.buffer.data());
  EXPECT_EQ(s.row(1), "uno/newer note");

  std::vector<Byte> old(static_cast<std::size_t>(s.store.RecordSize()));
  s.store.SetRecordNo(1);
  s.store.GetOldRecord(old.data());
  EXPECT_EQ(rtl::StringToUTF8(s.store.value(old, u"NAME").AsString()), "one");
  EXPECT_EQ(rtl::StringToUTF8(s.store.value(old, u"NOTE").AsString()), "first note");

  s.store.SetRecordNo(1);
  s.store.RevertRecord();
  EXPECT_EQ(s.row(1), "one/first note");
  s.store.SetRecordNo(2);
  s.store.DeleteRecord();
  s.store.CancelUpdates();
  EXPECT_EQ(s.row(2), "two/null");
  s.store.Close();
}

}  // namespace
}  // namespace velmora::dac

namespace velmora::dac {
namespace {

TEST(BlobFieldTest, TextInTheCallersUnits) {
  testing::TestStore store({{u"M", dtMemo}, {u"WM", dtWideMemo}});
  store.Open();
  std::vector<Byte> record = store.makeRecord({rtl::Variant(u"hello"), rtl::Variant(u"wide")});
  Byte* rec = record.data();
  const TFieldDesc& memo = *store.FieldByName(u"M");
  const TFieldDesc& wide = *store.FieldByName(u"WM");

  // An 8-bit memo read as UTF-16, and a wide memo read as 8-bit text.
  Char units[16] = {};
  EXPECT_EQ(store.ReadBlob(memo, rec, 2, 4, units, false, true), 4u);
  EXPECT_EQ(String(units, 2), u"el");
  EXPECT_EQ(store.GetBlobSize(memo, rec, false, true), 10u);
  char bytes[16] = {};
  EXPECT_EQ(store.ReadBlob(wide, rec, 0, 0, bytes, false, false), 4u);
  EXPECT_STREQ(bytes, "wide");
  EXPECT_EQ(store.GetBlobSize(wide, rec, false, false), 4u);

  // 8-bit text written into the wide memo lands as UTF-16 at the translated position.
  store.WriteBlob(wide, rec, 4, -1, "ning", false);
  EXPECT_EQ(store.GetFieldValue(wide, rec).AsString(), u"widening");
  EXPECT_EQ(store.GetBlob(wide, rec)->Size(), 16u);
  // 8-bit text into an 8-bit blob, up to the zero byte.
  auto plain = rtl::Ref<TBlob>::Adopt(new TBlob());
  store.WriteBlob(*plain, 0, -1, "no onions", false);
  EXPECT_EQ(plain->Size(), 9u);

  store.SetBlobSize(memo, rec, 6, false, true);
  EXPECT_EQ(store.GetFieldValue(memo, rec).AsString(), u"hel");
  store.TruncateBlob(memo, rec, 0, false);
  EXPECT_TRUE(store.GetNull(memo, rec));
  EXPECT_EQ(store.GetBlobSize(memo, rec, false, false), 0u);
  store.FreeComplexFields(rec, true);
}

}  // namespace
}  // namespace velmora::dac
