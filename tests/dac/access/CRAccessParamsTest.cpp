// Parameter descriptors: plain values, arrays, held objects and encryption on store.
#include <gtest/gtest.h>

#include "dac/access/CRAccess.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {
namespace {

// Counts the buffer releases a server provider would do.
class CountingParam : public TParamDesc {
 public:
  ~CountingParam() override = default;
  // The base method is not called; the count shows which setters ask for the buffer to be
  // released.
  void FreeBuffer() override { ++freed; }
  int freed = 0;
};

TEST(ParamDescTest, NewDescriptorIsANullBoundSingleValue) {
  TParamDesc param;
  EXPECT_TRUE(param.GetNull());
  EXPECT_TRUE(param.GetIsBound());
  EXPECT_EQ(param.GetArraySize(), 1);
  EXPECT_EQ(param.GetDataType(), 0);
  // Taking the null state away supplies no value: the variant becomes empty, which is different
  // from null. Setting it again, or assigning a null variant, puts the descriptor back to null.
  param.SetNull(false);
  EXPECT_FALSE(param.GetNull());
  EXPECT_TRUE(rtl::VarIsEmpty(param.GetValue()));
  param.SetNull(true);
  EXPECT_TRUE(rtl::VarIsNull(param.GetValue()));
  param.SetValue(7);
  EXPECT_FALSE(param.GetNull());
  param.SetValue(rtl::Null());
  EXPECT_TRUE(param.GetNull());
}

// The value, the data type and the size each cost one release, so the count goes 1, 2, 3 as they
// change in turn.
TEST(ParamDescTest, ArrayValueReportsItsSizeAndFreesBuffersOnChange) {
  CountingParam param;
  param.SetValue(rtl::VarArrayOf({1, 2, rtl::Null(), 4, 5}));
  EXPECT_EQ(param.GetArraySize(), 5);
  EXPECT_EQ(param.freed, 1);
  // Items count from 0, so the null, third in the list, is item 2.
  EXPECT_TRUE(param.GetItemNull(2));
  EXPECT_FALSE(param.GetItemNull(3));
  EXPECT_EQ(param.GetItemValue(4).AsInteger(), 5);
  param.SetDataType(dtInt32);
  EXPECT_EQ(param.freed, 2);
  param.SetSize(4);
  EXPECT_EQ(param.freed, 3);
  param.SetItemNull(0, true);
  EXPECT_TRUE(param.GetItemNull(0));
  param.Clear();
  EXPECT_EQ(param.GetArraySize(), 1);
}

// A single value behaves as an array of one: index 0 is valid, and the neighbours on both sides,
// -1 and 1, raise.
TEST(ParamDescTest, IndexesOutsideTheArrayAreRangeErrors) {
  TParamDesc param;
  EXPECT_NO_THROW(param.GetItemValue(0));
  for (Integer index : {-1, 1}) {
    try {
      param.GetItemValue(index);
      ADD_FAILURE() << index;
    } catch (const rtl::ERangeError& e) {
      EXPECT_EQ(rtl::StringToUTF8(e.Message()), "Array index out of range");
    }
  }
}

TEST(ParamDescTest, HeldObjectKeepsItsOwnReference) {
  auto* blob = new TBlob(false);
  {
    TParamDesc param;
    param.SetDataType(dtBlob);
    param.SetObject(blob);
    // One reference belongs to the test and one to the descriptor. The descriptor gives up its own
    // when it goes out of scope, so the test still has to free the blob at the end.
    EXPECT_EQ(blob->RefCount(), 2);
    EXPECT_EQ(param.GetObject(), blob);
    EXPECT_TRUE(param.IsObjectValue());
  }
  EXPECT_EQ(blob->RefCount(), 1);
  blob->Free();
}

TEST(ParamDescTest, EncryptorResultIsStoredUnlessItGivesNothing) {
  struct Case {
    Word dataType;
    rtl::Cardinal encryptedLength;
    const char* stored;
  };
  const Case cases[] = {{dtAStr, 3, "enc"}, {dtWStr, 3, "enc"}, {dtAStr, 0, "plain"}, {dtBytes, 3, "enc"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dataType);
    TParamDesc param;
    param.SetDataType(c.dataType);
    Word seenType = 0;
    rtl::Cardinal seenLength = 0;
    // The length goes both ways: it arrives as the size of the data in bytes and leaves as the
    // size of the result. Leaving it at 0 means nothing was encrypted, and the original value is
    // stored even though a variant is returned.
    param.SetEncryptor([&](const Byte*, Word type, rtl::Cardinal& length) {
      seenType = type;
      seenLength = length;
      length = c.encryptedLength;
      return rtl::Variant(u"enc");
    });
    param.SetValue(u"plain");
    EXPECT_EQ(rtl::StringToUTF8(param.GetValue().AsString()), c.stored);
    EXPECT_EQ(seenType, c.dataType == dtWStr ? dtWStr : c.dataType == dtBytes ? dtBytes : dtAStr);
    // The size is in bytes, so the five characters of "plain" count 10 as wide text and 5 as 8-bit
    // text or bytes.
    EXPECT_EQ(seenLength, c.dataType == dtWStr ? 10u : 5u);
  }
  // An encryptor may be attached to any type; it is storing the value that raises. The 9 in the
  // message is dtInt32.
  TParamDesc number;
  number.SetDataType(dtInt32);
  number.SetEncryptor([](const Byte*, Word, rtl::Cardinal&) { return rtl::Variant(); });
  try {
    number.SetValue(1);
    ADD_FAILURE() << "an integer was encrypted";
  } catch (const rtl::Exception& e) {
    EXPECT_EQ(rtl::StringToUTF8(e.Message()), "Data type cannot be encrypted: 9");
  }
}

// The encryptor is set before the object, since encryption happens while the object is stored. The
// caller's blob keeps its plain content, and a separate blob is held even when the encryptor gives
// nothing; that copy then has the plain content too.
TEST(ParamDescTest, BlobIsHeldAsAnEncryptedCopy) {
  for (rtl::Cardinal encryptedLength : {3u, 0u}) {
    SCOPED_TRACE(encryptedLength);
    auto* blob = new TBlob(false);
    blob->SetAsAnsiString("plain");
    TParamDesc param;
    param.SetDataType(dtBlob);
    param.SetEncryptor([&](const Byte* data, Word type, rtl::Cardinal& length) {
      EXPECT_EQ(type, dtBytes);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), length), "plain");
      length = encryptedLength;
      return rtl::Variant::FromAnsiString("XYZ");
    });
    param.SetObject(blob);
    auto* held = dynamic_cast<TBlob*>(param.GetObject());
    ASSERT_NE(held, nullptr);
    EXPECT_NE(held, blob);
    EXPECT_EQ(held->AsAnsiString(), encryptedLength != 0 ? "XYZ" : "plain");
    EXPECT_EQ(blob->AsAnsiString(), "plain");
    // This drops only the test's reference to the original; the copy belongs to the descriptor and
    // goes with it at the end of the pass.
    blob->Free();
  }
}

TEST(ParamDescTest, ListFindsNamesWithoutRegardToCase) {
  TParamDescs params;
  auto* param = new TParamDesc;
  param->SetName(u"DISH");
  params.Add(param);
  EXPECT_EQ(params.FindParam(u"dish"), param);
  EXPECT_EQ(params.ParamByName(u"Dish"), param);
  EXPECT_EQ(params.FindParam(u"other"), nullptr);
  // FindParam suits optional names, as it returns null for a missing one; ParamByName treats that
  // as a failed assertion.
  EXPECT_THROW(params.ParamByName(u"other"), rtl::EAssertionFailed);
}

TEST(ParamDescTest, AssignCopiesTheDescriptionNotTheValue) {
  TParamDesc source;
  source.SetName(u"a");
  source.SetDataType(dtWStr);
  source.SetParamType(pdInputOutput);
  source.SetSize(10);
  source.SetValue(u"x");
  source.SetPrecision(5);
  TParamDesc copy;
  copy.Assign(source);
  EXPECT_EQ(rtl::StringToUTF8(copy.GetName()), "a");
  EXPECT_EQ(copy.GetDataType(), dtWStr);
  EXPECT_EQ(copy.GetParamType(), pdInputOutput);
  EXPECT_EQ(copy.GetSize(), 10);
  // The null state is copied although the value is not, so the copy reports not null while its
  // value is still empty. A value has to be set before the copy is used. Precision is not carried
  // over either: 5 in the source, 0 here.
  EXPECT_FALSE(copy.GetNull());
  EXPECT_TRUE(rtl::VarIsEmpty(copy.GetValue()));
  EXPECT_EQ(copy.GetPrecision(), 0);
}

}  // namespace
}  // namespace velmora::dac
