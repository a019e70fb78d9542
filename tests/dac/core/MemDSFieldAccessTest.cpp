#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "RecordStoreFixture.h"
#include "dac/core/MemDS.h"
#include "platform/db/FMTBcd.h"
#include "platform/db/SqlTimSt.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {
namespace {

using rtl::Null;
using rtl::Variant;
using testing::FieldSpec;
using testing::TestStore;

// A store whose columns may carry a scale or a byte size of their own.
class TShapedStore : public TestStore {
 public:
  using TestStore::TestStore;
  std::map<std::u16string, Word> scales;
  std::map<std::u16string, Integer> sizes;

  void CreateFieldDescs() override {
    TestStore::CreateFieldDescs();
    for (Integer i = 0; i < Fields().Count(); ++i) {
      TFieldDesc& desc = *Fields().Items(i);
      if (auto it = scales.find(desc.Name()); it != scales.end()) desc.SetScale(it->second);
      if (auto it = sizes.find(desc.Name()); it != sizes.end()) desc.SetSize(it->second);
    }
  }
};

// Text of a store value; byte arrays in hex.
std::string storeText(const Variant& value) {
  if (rtl::VarIsNull(value)) return "null";
  if (!rtl::VarIsArray(value)) return rtl::StringToUTF8(value.AsString());
  std::string text;
  for (Integer i = rtl::VarArrayLowBound(value, 1); i <= rtl::VarArrayHighBound(value, 1); ++i) {
    static const char digits[] = "0123456789ABCDEF";
    const int byte = rtl::VarArrayGet(value, {i}).AsInteger();
    text += digits[byte >> 4];
    text += digits[byte & 15];
  }
  return text;
}

Variant bytes(std::initializer_list<int> values) {
  Variant result = rtl::VarArrayCreate({0, static_cast<Integer>(values.size()) - 1}, rtl::varByte);
  Integer i = 0;
  for (int v : values) rtl::VarArrayPut(result, Variant(static_cast<unsigned char>(v)), {i++});
  return result;
}

TEST(MemDSFieldAccess, EveryMappedTypeRoundTripsBetweenStoreAndFields) {
  struct Case {
    const char16_t* name;
    Word dataType;
    Word length;
    Word scale;
    Variant stored;
    const char* asString;
  };
  const TDateTime when = rtl::EncodeDateTime(2026, 12, 12, 13, 45, 30, 250);
  const std::vector<Case> cases = {
      {u"S", dtAStr, 8, 0, Variant(u"Borscht"), "Borscht"},
      {u"ES", dtExtAStr, 12, 0, Variant(u"Goulash"), "Goulash"},
      {u"W", dtWStr, 8, 0, Variant(u"Ciorbă"), "Ciorbă"},
      {u"EW", dtExtWStr, 12, 0, Variant(u"Sarmale ăîș"), "Sarmale ăîș"},
      {u"I8", dtInt8, 0, 0, Variant(-7), "-7"},
      {u"I16", dtInt16, 0, 0, Variant(-3000), "-3000"},
      {u"I32", dtInt32, 0, 0, Variant(123456789), "123456789"},
      {u"I64", dtInt64, 0, 0, Variant(static_cast<long long>(-9000000000LL)), "-9000000000"},
      {u"U8", dtUInt8, 0, 0, Variant(250), "250"},
      {u"U16", dtUInt16, 0, 0, Variant(65000), "65000"},
      {u"U32", dtUInt32, 0, 0, Variant(static_cast<long long>(4000000000LL)), "4000000000"},
      {u"U64", dtUInt64, 0, 0, Variant(static_cast<unsigned long long>(5000000000ULL)), "5000000000"},
      {u"SG", dtSingle, 0, 0, Variant(1.5), "1.5"},
      {u"F", dtFloat, 0, 0, Variant(2.25), "2.25"},
      {u"EX", dtExtended, 0, 0, Variant(-0.125), "-0.125"},
      {u"CU", dtCurrency, 0, 0, Variant(12.5), "12.5"},
      {u"BC", dtBCD, 10, 2, Variant(rtl::Currency::FromDouble(1234.56)), "1234.56"},
      {u"FB", dtFMTBCD, 20, 4, db::VarFMTBcdCreate(db::StrToBcd(u"98765.4321")), "98765.4321"},
      {u"D", dtDate, 0, 0, Variant::FromDate(rtl::EncodeDate(2026, 12, 12)), "12/12/2026"},
      {u"T", dtTime, 0, 0, Variant::FromDate(rtl::EncodeTime(13, 45, 30, 0)), "1:45:30 PM"},
      {u"DT", dtDateTime, 0, 0, Variant::FromDate(when), "12/12/2026 1:45:30 PM"},
      {u"TS", dtSQLTimeStamp, 0, 0, db::VarSQLTimeStampCreate(db::DateTimeToSQLTimeStamp(when)), "12/12/2026 1:45:30 PM"},
      {u"B", dtBool, 0, 0, Variant(true), "True"},
      {u"BY", dtBytes, 3, 0, bytes({1, 0, 255}), ""},
      {u"VB", dtVarBytes, 5, 0, bytes({9, 8}), ""},
      {u"G", dtGuid, 0, 0, Variant(u"{01234567-89AB-CDEF-0123-456789ABCDEF}"),
       "{01234567-89AB-CDEF-0123-456789ABCDEF}"},
      {u"V", dtVariant, 0, 0, Variant(u"any"), "any"},
  };
  std::vector<FieldSpec> specs;
  std::vector<Variant> row;
  for (const Case& c : cases) {
    specs.push_back({c.name, c.dataType, c.length});
    row.push_back(c.stored);
  }
  auto store = std::make_unique<TShapedStore>(specs);
  for (const Case& c : cases)
    if (c.scale != 0) store->scales[c.name] = c.scale;
  store->rows = {row};
  TShapedStore& data = *store;
  TMemDataSet dataSet(nullptr);
  dataSet.SetData(std::move(store));
  dataSet.Open();

  // Fetched values read through the fields.
  std::vector<Variant> values;
  for (const Case& c : cases) {
    db::TField* field = dataSet.FieldByName(c.name);
    ASSERT_FALSE(field->IsNull()) << rtl::StringToUTF8(c.name);
    if (c.asString[0] != 0) {
      EXPECT_EQ(rtl::StringToUTF8(field->AsString()), c.asString) << rtl::StringToUTF8(c.name);
    }
    values.push_back(field->AsVariant());
  }
  // The same values written through the fields reach the store unchanged.
  std::vector<Byte> first = data.current();
  dataSet.Append();
  for (std::size_t i = 0; i < cases.size(); ++i) dataSet.FieldByName(cases[i].name)->SetValue(values[i]);
  dataSet.Post();
  std::vector<Byte> appended = data.current();
  for (const Case& c : cases) {
    EXPECT_EQ(storeText(data.value(appended, c.name)), storeText(data.value(first, c.name)))
        << rtl::StringToUTF8(c.name);
    if (c.asString[0] != 0) {
      EXPECT_EQ(rtl::StringToUTF8(dataSet.FieldByName(c.name)->AsString()), c.asString) << rtl::StringToUTF8(c.name);
    }
  }
  // Null both ways.
  dataSet.Edit();
  for (const Case& c : cases) dataSet.FieldByName(c.name)->Clear();
  dataSet.Post();
  appended = data.current();
  for (const Case& c : cases) {
    EXPECT_TRUE(dataSet.FieldByName(c.name)->IsNull()) << rtl::StringToUTF8(c.name);
    EXPECT_EQ(storeText(data.value(appended, c.name)), "null") << rtl::StringToUTF8(c.name);
  }
}

}  // namespace
}  // namespace velmora::dac
