// Parameters: the element accessor's type checks, DML arrays, blob objects and texts.
#include "dac/access/DBAccessParams.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "dac/access/CRAccessCommand.h"
#include "dac/access/DBAccessUtils.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"
#include "tests/dac/access/TempDatabase.h"
#include "tests/dac/access/sqlite/SqliteComponents.h"

namespace velmora::dac::testing {
namespace {

using namespace velmora::db;
using rtl::Variant;

// The message of what Action raised, or "none".
std::string raised(const std::function<void()>& Action) {
  // Returning the message lets a test compare success and failure in one expression: "none" means
  // that nothing was raised.
  try {
    Action();
  } catch (const rtl::Exception& E) {
    return rtl::StringToUTF8(E.Message());
  }
  return "none";
}

// Each call of param adds a new parameter, so a type or an array left by one check can't influence
// the next.
class DAParams : public ::testing::Test {
 protected:
  TDAParam& param(TFieldType Type = ftUnknown) {
    TDAParam* p = params_.AddParam();
    p->SetDataType(Type);
    return *p;
  }

  TDAParams params_{nullptr};
};

TEST_F(DAParams, ElementSettersAcceptTheirCompatibleTypesAndRefuseOthers) {
  using Setter = std::function<void(TDAParamValue&)>;
  // The order in accepted matters: its first entry is also the type that the setter must give to a
  // parameter without one. The single exception, AsString, is handled at the comparison.
  struct Case {
    const char* setter;
    Setter set;
    std::vector<TFieldType> accepted;
    TFieldType refused;
  };
  // Compatibility is not symmetric. AsSmallInt may write to an ftInteger parameter, but AsInteger
  // refuses an ftSmallint one, whose range could be too small for the value.
  const std::vector<Case> cases = {
      {"AsSmallInt", [](TDAParamValue& v) { v.SetAsSmallInt(7); },
       {ftSmallint, ftWord, ftInteger, ftLargeint, ftLongWord}, ftShortint},
      {"AsInteger", [](TDAParamValue& v) { v.SetAsInteger(7); }, {ftInteger, ftLargeint, ftLongWord}, ftSmallint},
      {"AsWord", [](TDAParamValue& v) { v.SetAsWord(7); },
       {ftWord, ftSmallint, ftInteger, ftLargeint, ftLongWord}, ftByte},
      {"AsShortInt", [](TDAParamValue& v) { v.SetAsShortInt(7); },
       {ftShortint, ftByte, ftWord, ftInteger, ftLargeint, ftLongWord}, ftSmallint},
      {"AsByte", [](TDAParamValue& v) { v.SetAsByte(7); },
       {ftByte, ftShortint, ftWord, ftInteger, ftLargeint, ftLongWord}, ftSmallint},
      {"AsLargeInt", [](TDAParamValue& v) { v.SetAsLargeInt(7); }, {ftLargeint, ftLongWord}, ftInteger},
      {"AsLongWord", [](TDAParamValue& v) { v.SetAsLongWord(7); }, {ftLongWord, ftLargeint}, ftInteger},
      {"AsString", [](TDAParamValue& v) { v.SetAsString(u"x"); },
       {ftString, ftFixedChar, ftWideString, ftFixedWideChar}, ftInteger},
      {"AsAnsiString", [](TDAParamValue& v) { v.SetAsAnsiString("x"); }, {ftString, ftFixedChar}, ftWideString},
      {"AsWideString", [](TDAParamValue& v) { v.SetAsWideString(u"x"); }, {ftWideString, ftFixedWideChar}, ftString},
      {"AsBytes", [](TDAParamValue& v) { v.SetAsBytes({1, 2}); }, {ftBytes, ftVarBytes}, ftBlob},
      {"AsBoolean", [](TDAParamValue& v) { v.SetAsBoolean(true); }, {ftBoolean}, ftInteger},
      {"AsFloat", [](TDAParamValue& v) { v.SetAsFloat(1.5); }, {ftFloat}, ftSingle},
      {"AsCurrency", [](TDAParamValue& v) { v.SetAsCurrency(rtl::Currency::FromDouble(1.5)); }, {ftCurrency}, ftBCD},
      {"AsSingle", [](TDAParamValue& v) { v.SetAsSingle(1.5f); }, {ftSingle, ftFloat}, ftCurrency},
      {"AsDate", [](TDAParamValue& v) { v.SetAsDate(45000); }, {ftDate, ftTime, ftDateTime}, ftTimeStamp},
      {"AsDateTime", [](TDAParamValue& v) { v.SetAsDateTime(45000.5); }, {ftDateTime, ftDate, ftTime}, ftFloat},
      {"AsMemo", [](TDAParamValue& v) { v.SetAsMemo(u"m"); }, {ftMemo, ftBlob, ftWideMemo, ftGraphic}, ftString},
      {"AsBlob", [](TDAParamValue& v) { v.SetAsBlob({1}); }, {ftBlob, ftMemo, ftFmtMemo}, ftBytes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setter);
    for (TFieldType type : c.accepted) {
      // 1 tests the single value, 2 the last element of an array, since GetParamValue(count - 1)
      // is then element 1. The same type check has to apply to both.
      for (int count : {1, 2}) {
        TDAParam& p = param(type);
        p.SetValueCount(count);
        EXPECT_EQ(raised([&] { c.set(p.GetParamValue(count - 1)); }), "none") << "type " << type << " x" << count;
      }
    }
    TDAParam& p = param(c.refused);
    EXPECT_EQ(raised([&] { c.set(p.GetParamValue(0)); }), "The parameter has different data type");
    // A parameter of unknown type accepts each setter and takes its type from it.
    TDAParam& unknown = param();
    c.set(unknown.GetParamValue(0));
    // AsString stores wide text, so the type it gives is the wide one.
    EXPECT_EQ(unknown.DataType(), std::string(c.setter) == "AsString" ? ftWideString : c.accepted.front());
  }
}

TEST_F(DAParams, VarTypeToDataType) {
  struct Case {
    Variant value;
    TFieldType expected;
  };
  // Some pairs are easy to get wrong: a currency variant becomes ftBCD, not ftCurrency, and a date
  // becomes ftDateTime. Null and the unsigned 64-bit integer have no counterpart and give
  // ftUnknown.
  const std::vector<Case> cases = {
      {Variant(static_cast<short>(1)), ftSmallint}, {Variant(1), ftInteger},
      {Variant(1.5f), ftSingle},                    {Variant(1.5), ftFloat},
      {Variant(rtl::Currency()), ftBCD},            {Variant::FromDate(1), ftDateTime},
      {Variant(String(u"w")), ftWideString},        {Variant::FromOleStr(u"o"), ftWideString},
      {Variant(true), ftBoolean},                   {Variant(static_cast<signed char>(1)), ftShortint},
      {Variant(static_cast<unsigned char>(1)), ftByte}, {Variant(static_cast<unsigned short>(1)), ftWord},
      {Variant(1u), ftLongWord},                    {Variant(1LL), ftLargeint},
      {Variant::FromAnsiString("a"), ftString},     {VarSQLTimeStampCreate(TSQLTimeStamp{}), ftTimeStamp},
      {VarFMTBcdCreate(NullBcd()), ftFMTBcd},       {Variant::Null(), ftUnknown},
      {Variant(1ULL), ftUnknown},
  };
  for (const Case& c : cases) EXPECT_EQ(VarTypeToDataType(c.value.VarType()), c.expected) << c.value.VarType();
}

TEST_F(DAParams, ValueCountKeepsTheSingleValueAsElementZeroAndBack) {
  TDAParam& p = param();
  p.SetAsInteger(5);
  // The value 5 moves into element 0 and the two new elements start as null.
  p.SetValueCount(3);
  EXPECT_EQ(p.GetParamValue(0).GetAsInteger(), 5);
  EXPECT_TRUE(p.GetParamValue(1).GetIsNull());
  // IsNull may be asked of an array and is false here although element 1 is null, whereas reading
  // the array through AsInteger raises an error.
  EXPECT_FALSE(p.IsNull());
  EXPECT_EQ(raised([&] { p.AsInteger(); }), "Can not access a DML array as a single value");
  // With three elements the valid indexes are 0 to 2.
  EXPECT_EQ(raised([&] { p.GetParamValue(3); }), "Array index out of range");
  EXPECT_EQ(raised([&] { p.GetParamValue(-1); }), "Array index out of range");
  p.GetParamValue(2).SetAsInteger(9);
  // Growing keeps the elements already set. Going back to 1 makes element 0 the single value
  // again, so 5 returns and the 9 of element 2 is gone.
  p.SetValueCount(5);
  EXPECT_EQ(p.GetParamValue(2).GetAsInteger(), 9);
  p.SetValueCount(1);
  EXPECT_EQ(p.AsInteger(), 5);

  p.SetValueCount(3);
  p.SetAsInteger(8);  // a single-value setter drops the array first
  EXPECT_EQ(p.ValueCount(), 1);
  EXPECT_EQ(p.AsInteger(), 8);
  // A count of 0 is taken as 1: a parameter has at least its single value.
  p.SetValueCount(0);
  EXPECT_EQ(p.ValueCount(), 1);

  TDAParams empty(nullptr);
  // A collection without parameters also reports 1. Setting the count on params_ works through the
  // parameters it holds, here p.
  EXPECT_EQ(empty.ValueCount(), 1);
  params_.SetValueCount(4);
  EXPECT_EQ(params_.ValueCount(), 4);
}

TEST_F(DAParams, AnArrayValueTypesItsElementsByTheFirstOne) {
  TDAParam& ints = param();
  // The first element is empty and tells no type, so 3 decides it: the parameter becomes ftInteger
  // and element 0 stays null.
  ints.SetValue(rtl::VarArrayOf({Variant(), Variant(3), Variant(4)}));
  EXPECT_EQ(ints.ValueCount(), 3);
  EXPECT_EQ(ints.DataType(), ftInteger);
  EXPECT_EQ(ints.GetParamValue(2).GetAsInteger(), 4);
  EXPECT_TRUE(ints.GetParamValue(0).GetIsNull());

  // 'a' meets the integer type the first element set: the variant conversion refuses it.
  TDAParam& mixed = param();
  EXPECT_THROW(mixed.SetValue(rtl::VarArrayOf({Variant(5), Variant(String(u"a"))})), rtl::EVariantTypeCastError);
  // The failed assignment is not undone as a whole: the type taken from 5 remains.
  EXPECT_EQ(mixed.DataType(), ftInteger);
}

TEST_F(DAParams, BlobTypesKeepTheirContentInABlobObject) {
  TDAParam& p = param();
  p.SetAsMemo(u"line");
  TBlob* blob = p.GetAsBlobRef();
  ASSERT_NE(blob, nullptr);
  EXPECT_EQ(blob->AsWideString(), u"line");
  EXPECT_EQ(p.Value().AsString(), u"line");
  // This reference belongs to the test and raises the count from 1 to 2. It keeps the object alive
  // when the change of type makes the parameter release its own, so that RefCount can still be
  // read.
  blob->AddRef();
  p.SetDataType(ftString);
  EXPECT_EQ(blob->RefCount(), 1);  // the parameter let go of it
  EXPECT_EQ(p.GetAsBlobRef(), nullptr);
  p.SetDataType(ftBlob);
  TBlob* fresh = p.GetAsBlobRef();
  ASSERT_NE(fresh, nullptr);
  // Comparing the addresses means something only because the old blob is still held; a freed one
  // could have had its address reused.
  EXPECT_NE(fresh, blob);
  EXPECT_TRUE(fresh->IsNull());
  blob->Free();

  TDAParam& shared = param();
  auto* own = new TBlob();
  own->SetAsWideString(u"shared");
  // The parameter takes a reference of its own next to the creator's, which gives 2. The creator
  // still has to release its own with Free.
  shared.SetAsBlobRef(own);
  EXPECT_EQ(shared.GetAsBlobRef(), own);
  EXPECT_EQ(own->RefCount(), 2);
  own->Free();

  rtl::TMemoryStream stream;
  // An unsupported type is refused with an error even when the stream is empty.
  EXPECT_EQ(raised([&] { param().LoadFromStream(stream, ftString); }), "Data type is not supported");
  EXPECT_EQ(raised([&] { param().LoadFromStream(stream, ftOraBlob); }), "Data type is not supported");
}

// Both memo kinds keep their text in the parameter's blob: every new value replaces the last,
// and after Clear() the parameter is NULL whatever its type becomes.
TEST_F(DAParams, MemoTextsGoThroughTheBlobForEveryRow) {
  const std::pair<const char*, std::function<void(TDAParam&, const String&)>> setters[] = {
      {"memo", [](TDAParam& p, const String& text) { p.SetAsMemo(text); }},
      {"wide memo", [](TDAParam& p, const String& text) { p.SetAsWideMemo(text); }},
  };
  for (const auto& [name, set] : setters) {
    SCOPED_TRACE(name);
    TDAParam& p = param();
    // The empty text follows a longer one on purpose: it has to replace the content by an empty
    // text, with the blob object still there, rather than leave the previous row's text behind.
    for (const String& text : {String(u"first"), String(u"second \u0103"), String(), String(u"last")}) {
      set(p, text);
      ASSERT_NE(p.GetAsBlobRef(), nullptr);
      EXPECT_EQ(p.GetAsBlobRef()->AsWideString(), text);
      EXPECT_EQ(p.Value().AsString(), text);
    }
    p.Clear();
    // Setting a blob type can create a new content object, so this checks that the cleared
    // parameter remains NULL afterwards.
    p.SetDataType(ftWideMemo);
    EXPECT_TRUE(p.IsNull());
    // Both a Null and an Empty variant count as no value here.
    EXPECT_TRUE(VarIsNull(p.Value()) || VarIsClear(p.Value()));
  }
}

// A cursor parameter hands out the cursor it was given; a parameter of another type has none.
TEST_F(DAParams, CursorParametersHandOutTheirCursor) {
  struct Cursor : TCRCursor {
    bool CanFetch() const override { return true; }
  };
  TDAParam& untyped = param();
  // AsCursor turns an untyped parameter into a cursor parameter even though it has no cursor to
  // return yet. GetAsCursor below only looks: the ftString parameter keeps its type and gives
  // null.
  EXPECT_EQ(untyped.AsCursor(), nullptr);
  EXPECT_EQ(untyped.DataType(), ftCursor);
  auto* cursor = new Cursor();
  untyped.SetParamObject(cursor);
  EXPECT_EQ(untyped.GetAsCursor(), cursor);
  EXPECT_EQ(TDBAccessUtils::GetAsCursor(&untyped), cursor);
  cursor->Free();
  TDAParam& text = param(ftString);
  EXPECT_EQ(text.GetAsCursor(), nullptr);
  EXPECT_EQ(text.DataType(), ftString);
}

TEST_F(DAParams, TextsOfDatesCarryTheirTime) {
  // One moment with both a date and a time part goes into three types, and the data type decides
  // which part the text shows. The expected texts come from the rtl's own functions, so the test
  // doesn't depend on the date format settings.
  const rtl::TDateTime moment = rtl::EncodeDate(2024, 3, 5) + rtl::EncodeTime(13, 45, 10, 0);
  TDAParam& dateTime = param(ftDateTime);
  dateTime.SetValue(Variant::FromDate(moment));
  EXPECT_EQ(dateTime.AsAnsiString(), rtl::StringToAnsi(rtl::DateTimeToStr(moment)));
  EXPECT_EQ(dateTime.AsWideString(), rtl::DateTimeToStr(moment));
  TDAParam& date = param(ftDate);
  date.SetValue(Variant::FromDate(moment));
  EXPECT_EQ(date.AsWideString(), rtl::DateToStr(moment));
  TDAParam& time = param(ftTime);
  time.SetValue(Variant::FromDate(moment));
  EXPECT_EQ(time.AsWideString(), rtl::TimeToStr(moment));

  TDAParam& ansi = param(ftString);
  ansi.SetAsString(u"caf\u00e9");
  // An ftString parameter stores the wide text as an ANSI string, and reading it through AsString
  // converts it back without losing the accent.
  EXPECT_EQ(ansi.Value().VarType(), rtl::varString);
  EXPECT_EQ(ansi.AsString(), u"caf\u00e9");
  TDAParam& fixed = param(ftFixedChar);
  fixed.SetAsWideString(u"x");
  // The wide setter turns the fixed ANSI type into its wide counterpart and keeps it a fixed one.
  EXPECT_EQ(fixed.DataType(), ftFixedWideChar);
}

TEST_F(DAParams, AnArrayOfATypeTheProviderRefusesIsNotMade) {
  TempDatabase database;
  TSqliteDAConnection connection(nullptr);
  connection.SetServer(rtl::UTF8ToString(database.path()));
  TSqliteDASQL sql(nullptr);
  sql.SetConnection(&connection);
  // The parameter is created through the command so that it can reach the connection and its
  // provider, whose rules decide which types an array may have. The parameters of params_ have no
  // command behind them.
  TDAParam* guid = sql.Params().AddParam();
  guid->SetDataType(ftGuid);
  EXPECT_EQ(raised([&] { guid->SetValueCount(3); }), "Data type is not allowed for a DML array");
  // The refusal leaves the parameter with its single value.
  EXPECT_EQ(guid->ValueCount(), 1);
  TDAParam* number = sql.Params().AddParam();
  number->SetDataType(ftInteger);
  number->SetValueCount(3);
  // The check also works the other way round: an array that already exists can't change to a
  // refused type.
  EXPECT_EQ(raised([&] { number->SetDataType(ftGuid); }), "Data type is not allowed for a DML array");
}

}  // namespace
}  // namespace velmora::dac::testing
