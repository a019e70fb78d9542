/*
 * Checks how memo fields of a TMemDataSet carry text through AsString, SetAsString and blob
 * streams, including persistent fields whose character width differs from the column's. The
 * fixture opens a data set over two rows, the second with null memos, and the tests move through
 * edit, post and cancel to see what the record keeps. Streams opened for writing are closed by an
 * inner scope before the post that follows.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "RecordStoreFixture.h"
#include "dac/core/MemDS.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {
namespace {

using rtl::Variant;
using testing::TestStore;

class BlobFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    auto store = std::make_unique<TestStore>(std::vector<testing::FieldSpec>{{u"ID", dtInt32}, {u"NOTE", dtMemo}, {u"WIDE", dtWideMemo}});
    store->rows = {{Variant(1), Variant(u"no onions"), Variant(rtl::S("Grüße"))}, {Variant(2), rtl::Null(), rtl::Null()}};
    dataSet_.SetData(std::move(store));
    dataSet_.Open();
  }
  db::TField& note() { return *dataSet_.FieldByName(u"NOTE"); }
  std::string readAll(db::TBlobStreamMode mode) {
    // The buffer is sized in bytes from Size() and read in one call from wherever the stream
    // stands after opening, so the result is the stream's raw bytes, not decoded text.
    std::unique_ptr<rtl::TStream> stream = dataSet_.CreateBlobStream(&note(), mode);
    std::string text(static_cast<std::size_t>(stream->Size()), '\0');
    stream->Read(text.data(), static_cast<rtl::Integer>(text.size()));
    return text;
  }
  TMemDataSet dataSet_{nullptr};
};

// A memo read through a persistent field of the other width: an 8-bit memo as UTF-16 and a
// UTF-16 memo as 8-bit text, whole, with characters of two to four bytes.
TEST(MemoWidthTest, PersistentFieldsOfTheOtherWidthReadAndWriteWholeTexts) {
  auto store = std::make_unique<TestStore>(
      std::vector<testing::FieldSpec>{{u"ID", dtInt32}, {u"NOTE", dtMemo}, {u"WIDE", dtWideMemo}});
  store->rows = {{Variant(1), Variant(rtl::S("ă é")), Variant(rtl::S("Grüße ă € \xF0\x9F\x98\x80"))}};
  TMemDataSet dataSet(nullptr);
  dataSet.SetData(std::move(store));
  db::TWideMemoField note{nullptr};
  note.SetFieldName(u"NOTE");
  note.SetDataSet(&dataSet);
  db::TMemoField wide{nullptr};
  wide.SetFieldName(u"WIDE");
  wide.SetDataSet(&dataSet);
  dataSet.Open();
  EXPECT_EQ(note.AsString(), rtl::S("ă é"));
  EXPECT_EQ(wide.AsString(), rtl::S("Grüße ă € \xF0\x9F\x98\x80"));
  dataSet.Edit();
  note.SetAsString(rtl::S("€ 5, mulțumesc"));
  wide.SetAsString(rtl::S("ț"));
  dataSet.Post();
  EXPECT_EQ(note.AsString(), rtl::S("€ 5, mulțumesc"));
  EXPECT_EQ(wide.AsString(), rtl::S("ț"));
  dataSet.Close();
  // The fields are unowned locals, so they are detached by hand while both they and the data set
  // still exist.
  note.SetDataSet(nullptr);
  wide.SetDataSet(nullptr);
}

TEST_F(BlobFixture, MemosReadAndWriteThroughTheStreamAndPostWithTheRecord) {
  EXPECT_EQ(note().DataType(), db::ftMemo);
  EXPECT_EQ(note().AsString(), u"no onions");
  EXPECT_THROW(dataSet_.CreateBlobStream(&note(), db::bmReadWrite), db::EDatabaseError);  // browsing

  dataSet_.Edit();
  EXPECT_EQ(readAll(db::bmReadWrite), "no onions");  // read-write keeps the content
  {
    std::unique_ptr<rtl::TStream> stream = dataSet_.CreateBlobStream(&note(), db::bmReadWrite);
    // A read-write stream starts at position 0, as readAll has just shown. Without this seek the
    // 13 bytes would overwrite "no onions" instead of following it.
    stream->Seek(0, rtl::TSeekOrigin::soEnd);
    stream->Write(", extra gravy", 13);
    char byte = 0;
    EXPECT_EQ(stream->Read(&byte, 1), 0);  // at the end
  }
  dataSet_.Post();
  EXPECT_EQ(note().AsString(), u"no onions, extra gravy");

  dataSet_.Next();
  dataSet_.Edit();
  { dataSet_.CreateBlobStream(&note(), db::bmWrite); }  // opening for writing empties it
  note().SetAsString(u"vegan");
  dataSet_.Post();
  EXPECT_EQ(note().AsString(), u"vegan");
  dataSet_.First();
  EXPECT_EQ(note().AsString(), u"no onions, extra gravy");

  dataSet_.Edit();
  note().SetAsString(u"thrown away");
  dataSet_.Cancel();
  EXPECT_EQ(note().AsString(), u"no onions, extra gravy");

  db::TField& wide = *dataSet_.FieldByName(u"WIDE");
  EXPECT_EQ(wide.DataType(), db::ftWideMemo);
  EXPECT_EQ(wide.AsString(), rtl::S("Grüße"));
  {
    std::unique_ptr<rtl::TStream> stream = dataSet_.CreateBlobStream(&wide, db::bmRead);
    // Five characters at two bytes each; the same word takes seven bytes in UTF-8.
    EXPECT_EQ(stream->Size(), 10);  // UTF-16
  }
  dataSet_.Edit();
  wide.SetAsString(rtl::S("€ 5, danke"));
  dataSet_.Post();
  EXPECT_EQ(wide.AsString(), rtl::S("€ 5, danke"));

  note().SetReadOnly(true);
  dataSet_.Edit();
  // Here the state allows writing and the field itself refuses, unlike the earlier refusal, which
  // came from browsing.
  EXPECT_THROW(dataSet_.CreateBlobStream(&note(), db::bmWrite), db::EDatabaseError);
  dataSet_.Cancel();
}

}  // namespace
}  // namespace velmora::dac
