/*
 * Checks the tables that decide how a database column is mapped to a field and which routine
 * converts it. Registered type numbers state whether a length or scale may be given, and map rules
 * are checked against that registry when they are added. Column lookups then walk the rules in
 * order and return the first match. The converter manager is tested apart from the rules, from its
 * hash table up to the full set of type pairs. Rule tests share the process-wide type registry,
 * which must be filled before a rule is added.
 */
#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "dac/types/CRDataConverters.h"
#include "dac/types/CRDataTypeMap.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {
namespace {

// ---- Registry
// ---------------------------------------------------------------------------

class DBTypeInfosTest : public ::testing::Test {
 protected:
  // The three types differ in what they accept: 203 takes neither length nor scale, 210 takes a
  // length, and 211 takes both.
  void SetUp() override {
    infos.Add(203, u"Tinyint Unsigned", false, false);
    infos.Add(210, u"Varchar", true, false);
    infos.Add(211, u"Decimal", true, true);
  }
  TDBTypeInfos infos;
};

TEST_F(DBTypeInfosTest, FirstRegistrationOfANumberStands) {
  // A second registration under a used number is ignored without an error, so the name and both
  // flags stay as first given.
  infos.Add(203, u"Other", true, true);
  ASSERT_EQ(infos.Count(), 3);
  const TDBTypeInfo* info = infos.FindTypeInfo(203);
  EXPECT_EQ(info->Name(), u"Tinyint Unsigned");
  EXPECT_FALSE(info->Length());
  EXPECT_FALSE(info->Scale());
  // The provider is not passed to `Add`; it follows from the type number, 203 giving 200.
  EXPECT_EQ(info->DBProvider(), 200);
}

TEST_F(DBTypeInfosTest, FindsByTrimmedNameWithinTheProvider) {
  // Provider 0 searches without regard to provider, and the name is compared without case or outer
  // blanks. A provider that does not own the type, such as 100, finds nothing.
  EXPECT_EQ(infos.FindTypeInfo(u"  tinyint unsigned ", 0), infos.FindTypeInfo(203));
  EXPECT_EQ(infos.FindTypeInfo(u"tinyint unsigned", 200), infos.FindTypeInfo(203));
  EXPECT_EQ(infos.FindTypeInfo(u"tinyint unsigned", 100), nullptr);
  EXPECT_EQ(infos.FindTypeInfo(u"bigint", 0), nullptr);
}

TEST_F(DBTypeInfosTest, CheckReportsTheFirstFault) {
  // A bound of -1 means absent, while 0 counts as given, so {203, 0, -1} is refused for its
  // length. Type 0 passes with its bounds unexamined unless a type is required. When length and
  // scale are both wrong, the length is reported.
  struct Case {
    Word type;
    Integer lengthMin, lengthMax, scaleMin, scaleMax;
    bool required;
    const char16_t* message;  // nullptr: acceptable
  } cases[] = {
      {0, 5, 10, 1, 2, false, nullptr},
      {0, -1, -1, -1, -1, true, u"Database type is not defined"},
      {999, -1, -1, -1, -1, false, u"Unsupported database type: 999"},
      {203, 0, -1, -1, -1, false,
       u"Length cannot be specified for the \"Tinyint Unsigned\" database "
       u"type"},
      {203, -1, -1, 1, 1, false, u"Scale cannot be specified for the \"Tinyint Unsigned\" database type"},
      {203, 1, -1, 1, -1, false,
       u"Length cannot be specified for the \"Tinyint Unsigned\" database "
       u"type"},
      {210, 1, 20, -1, -1, true, nullptr},
      {210, 1, 20, 0, -1, true, u"Scale cannot be specified for the \"Varchar\" database type"},
      {211, 1, 20, 0, 4, true, nullptr},
  };
  for (const Case& c : cases) {
    // `Check` returns the error object and does not throw it; a null result means the definition
    // is acceptable.
    auto error = infos.Check(c.type, c.lengthMin, c.lengthMax, c.scaleMin, c.scaleMax, c.required);
    if (c.message == nullptr) {
      EXPECT_EQ(error, nullptr) << c.type;
    } else {
      ASSERT_NE(error, nullptr) << c.type;
      EXPECT_EQ(error->Message(), c.message);
    }
  }
}

TEST(DataMappingErrorTest, NamesTheFieldAndFormatsOnlyTheMessage) {
  EXPECT_EQ(MakeDataMappingError(u"PRICE", csValueOutOfRange, u"300").Message(),
            u"Field: PRICE\r\nValue is out of range: 300");
  // A "%" in the name or the value stays as it is.
  EXPECT_EQ(MakeDataMappingError(u"RATE_%s", csInvalidNumericValue, u"5%").Message(),
            u"Field: RATE_%s\r\n5% is an invalid numeric value");
  EXPECT_EQ(EDataTypeMappingError().Message(), u"Unexpected data type mapping error");
}

// ---- Map rules
// --------------------------------------------------------------------------

class TestConverterManager : public TConverterManager {
 public:
  // Fixed formats keep the expected rule formats independent of the settings of the machine that
  // runs the test.
  String GetDateFormat() const override { return u"yyyy-mm-dd"; }
  String GetTimeFormat() const override { return u"hh:nn:ss"; }
  String GetDateTimeFormat() const override { return u"yyyy-mm-dd hh:nn:ss"; }
};

class TestMapRules : public TCRMapRules {
 public:
  // The manager is a static member because this method is const: an ordinary member would be const
  // here and could not be returned through a non-const pointer.
  TConverterManager* GetConverterManager() const override { return &manager; }
  static TestConverterManager manager;
};

TestConverterManager TestMapRules::manager;

class MapRulesTest : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite. The entries stay in the global registry
  // afterwards, so their numbers should not be reused for types with other properties.
  static void SetUpTestSuite() {
    GlobalDBTypeInfos().Add(250, u"Rule Int", false, false);
    GlobalDBTypeInfos().Add(251, u"Rule Char", true, false);
  }
  // Adds a rule with open scale bounds and errors not ignored. The result is null when the
  // collection drops an invalid rule, so only tests that expect a valid rule may use it directly.
  TCRMapRule* add(const String& name, Word dbType, Integer lengthMin = -1, Integer lengthMax = -1,
                  Word dataType = dtInt32, const String& format = {}) {
    return rules.AddRule(name, dbType, lengthMin, lengthMax, -1, -1, dataType, -1, -1, false, format);
  }
  TestMapRules rules;
};

TEST_F(MapRulesTest, NameRuleWithoutTypeMatchesAnyColumnOfThatName) {
  TCRMapRule* rule = add(u"ID", 0);
  // The name matches without regard to case but must match whole, so "ident" fails. With no type
  // in the rule, length 30 and scale 2 are not held against it.
  EXPECT_EQ(rules.DetectFieldNameMapRule(u"id", 251, 30, 2), rule);
  EXPECT_EQ(rules.DetectFieldNameMapRule(u"ident", 251, 30, 2), nullptr);
  // A rule without a database type takes no part in the search by type.
  EXPECT_EQ(rules.DetectDBTypeMapRule(251, 30, 2), nullptr);
}

TEST_F(MapRulesTest, NameRuleWithFailingTypeIsPassedOver) {
  add(u"CODE", 251, 1, 5);
  // Length 10 fails the first rule's range of 1 to 5, and the search goes on to this one, which
  // starts at 6 and has no upper bound.
  TCRMapRule* wide = add(u"CODE", 251, 6, -1);
  EXPECT_EQ(rules.DetectFieldNameMapRule(u"code", 251, 10, -1), wide);
  // Name rules with a type take part in the type walk too.
  EXPECT_EQ(rules.DetectDBTypeMapRule(251, 10, -1), wide);
}

TEST_F(MapRulesTest, LengthBoundsAreInclusiveAndAbsentLengthMatches) {
  TCRMapRule* from10 = add(u"", 251, 10, -1);
  TCRMapRule* later = add(u"", 251, 5, 20);
  // Length 10 fits both rules and the earlier one wins, so the order of adding matters. Length 9
  // is left to the second rule, and 4 is below both.
  EXPECT_EQ(rules.DetectDBTypeMapRule(251, 10, -1), from10);
  // An unknown length, -1, does not exclude a bounded rule, so the first one for the type is
  // taken.
  EXPECT_EQ(rules.DetectDBTypeMapRule(251, -1, -1), from10);
  EXPECT_EQ(rules.DetectDBTypeMapRule(251, 9, -1), later);
  EXPECT_EQ(rules.DetectDBTypeMapRule(251, 4, -1), nullptr);
  EXPECT_EQ(rules.DetectDBTypeMapRule(250, -1, -1), nullptr);
}

TEST_F(MapRulesTest, InvalidRuleRaisesOrIsDropped) {
  try {
    add(u"", 0);
    FAIL() << "no error";
  } catch (const EInvalidDBTypeMapping& e) {
    EXPECT_EQ(e.Message(), u"Database type is not defined");
  }
  EXPECT_THROW(add(u"", 250, 1, 2), EInvalidDBTypeMapping);
  // Both failed additions must leave the collection empty, with no half-built rule behind.
  EXPECT_EQ(rules.Count(), 0);
  rules.SetIgnoreInvalidRules(true);
  // With invalid rules ignored, the same call returns null where it raised before, so a caller has
  // to test the result.
  EXPECT_EQ(add(u"", 0), nullptr);
  EXPECT_EQ(rules.Count(), 0);
}

TEST_F(MapRulesTest, DateAndTimeRulesTakeTheManagersFormatWhenNoneIsGiven) {
  // A format given with the rule wins. Otherwise the data type picks one of the manager's three
  // formats, and both date-time types share the combined one. Types without a date or time part
  // keep an empty format.
  struct Case {
    Word dataType;
    const char16_t* given;
    const char16_t* expected;
  } cases[] = {
      {dtDate, u"", u"yyyy-mm-dd"},
      {dtTime, u"", u"hh:nn:ss"},
      {dtDateTime, u"", u"yyyy-mm-dd hh:nn:ss"},
      {dtSQLTimeStampOffset, u"", u"yyyy-mm-dd hh:nn:ss"},
      {dtInt32, u"", u""},
      {dtDate, u"dd.mm.yyyy", u"dd.mm.yyyy"},
  };
  for (const Case& c : cases) EXPECT_EQ(add(u"", 250, -1, -1, c.dataType, c.given)->Format(), c.expected) << c.dataType;
}

TEST_F(MapRulesTest, BaseCollectionHasNoManager) {
  TCRMapRules base;
  // The manager is needed just to fill in a missing format. Without one the date rule trips the
  // assertion, while the same rule with "yyyy" below is accepted.
  EXPECT_THROW(base.AddRule(u"", 250, -1, -1, -1, -1, dtDate, -1, -1, false, u""), rtl::EAssertionFailed);
  EXPECT_NE(base.AddRule(u"", 250, -1, -1, -1, -1, dtDate, -1, -1, false, u"yyyy"), nullptr);
}

TEST_F(MapRulesTest, AssignCopiesBetweenRulesOnly) {
  TCRMapRule* source = rules.AddRule(u"A", 251, 1, 9, -1, -1, dtWStr, 12, 2, true, u"fmt");
  TCRMapRule* dest = add(u"B", 250);
  // The destination starts with another name, type and data type, so each value checked below must
  // have come from the source.
  dest->Assign(source);
  EXPECT_EQ(dest->FieldName(), u"A");
  EXPECT_EQ(dest->DBType(), 251);
  EXPECT_EQ(dest->DBLengthMax(), 9);
  EXPECT_EQ(dest->DataType(), dtWStr);
  EXPECT_EQ(dest->FieldLength(), 12);
  EXPECT_EQ(dest->FieldScale(), 2);
  EXPECT_EQ(dest->Format(), u"fmt");
  EXPECT_TRUE(dest->IgnoreErrors());

  // A rule asked to copy itself into something else leaves both alone.
  TCRMapRules others;
  // `others` is declared first so that it outlives the item constructed with it.
  rtl::TCollectionItem plain(&others);
  EXPECT_NO_THROW(source->AssignTo(&plain));
  EXPECT_EQ(source->FieldName(), u"A");
}

// ---- Converter manager
// ------------------------------------------------------------------

TEST(ConverterHashTest, KnownCodes) {
  // Fixed results pin the hash formula, so a change to it shows up here even if lookups still
  // work.
  EXPECT_EQ(ConverterHashCode(26, 7), 108710);
  EXPECT_EQ(ConverterHashCode(0, 0), 43);
  EXPECT_EQ(ConverterHashCode(0xFFFF, 0xFFFF), ConverterHashCode(0xFFFF, 0xFFFF));
  // Nearly the largest pair of `Word` values must still give a positive code.
  EXPECT_GT(ConverterHashCode(0xFFFF, 0xFFFE), 0);
}

TEST(ConverterDictionaryTest, CapacityAndGrowth) {
  // The slot count is the next power of two strictly above the requested capacity: 3 gives 4, but
  // 4 already gives 8.
  EXPECT_EQ(TOnDemandConverterDictionary(256).SlotCount(), 512);
  EXPECT_EQ(TOnDemandConverterDictionary(1024).SlotCount(), 2048);
  EXPECT_EQ(TOnDemandConverterDictionary(3).SlotCount(), 4);
  EXPECT_EQ(TOnDemandConverterDictionary(4).SlotCount(), 8);
  try {
    TOnDemandConverterDictionary bad(-1);
    FAIL() << "no error";
  } catch (const EDataTypeMappingError& e) {
    EXPECT_EQ(e.Message(), u"List capacity out of bounds");
  }

  TOnDemandConverterDictionary dictionary;
  EXPECT_EQ(dictionary.FindItem(1, 2), nullptr);
  for (Word d = 1; d <= 9; ++d)
    dictionary.Add(std::make_unique<TOnDemandConverter>(1, d, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(dictionary.Count(), 9);
  EXPECT_EQ(dictionary.SlotCount(), 32);
  // Each entry must still be found after the last `Add`, whatever resizing happened on the way.
  for (Word d = 1; d <= 9; ++d) ASSERT_NE(dictionary.FindItem(1, d), nullptr) << d;
  // A capacity below the nine entries already held is refused, so shrinking cannot drop entries.
  EXPECT_THROW(dictionary.SetCapacity(5), EDataTypeMappingError);
  try {
    // The pair (1, 3) was added in the loop. A duplicate raises here, unlike in the type registry,
    // where it is ignored.
    dictionary.Add(std::make_unique<TOnDemandConverter>(1, 3, nullptr, nullptr, nullptr, nullptr));
    FAIL() << "no error";
  } catch (const EDataTypeMappingError& e) {
    EXPECT_EQ(e.Message(), u"List does not allow duplicates");
  }
  dictionary.Clear();
  // `Clear` gives up the slots as well as the entries, so the next `Add` has to allocate a table
  // again.
  EXPECT_EQ(dictionary.SlotCount(), 0);
  dictionary.Add(std::make_unique<TOnDemandConverter>(1, 1, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(dictionary.SlotCount(), 4);
}

TEST(ConverterManagerTest, FetchConvertersMatchByBoundsAlongThePath) {
  TConverterManager manager;
  // With no internal type given, the destination type serves as the internal one, which the first
  // lookup below confirms.
  manager.AddFetchConverter(210, 1, 10, -1, -1, dtAStr);
  manager.AddFetchConverter(210, 11, -1, -1, -1, dtAStr, dtExtAStr, &TSizeConverters::CopySize, nullptr);
  // This shorter form takes the destination type and then the internal type, and sets no bounds,
  // so length 4 and scale 2 match it.
  manager.AddFetchConverter(211, dtInt32, dtInt64, nullptr, nullptr);
  EXPECT_EQ(manager.DetectFetchConverter(210, 5, -1, dtAStr)->InternalDataType(), dtAStr);
  EXPECT_EQ(manager.DetectFetchConverter(210, 11, -1, dtAStr)->InternalDataType(), dtExtAStr);
  // An unknown length matches the first converter added, recognised by its upper bound of 10.
  // Length 0 is a real value and falls below the minimum of 1.
  EXPECT_EQ(manager.DetectFetchConverter(210, -1, -1, dtAStr)->DBLengthMax(), 10);
  EXPECT_EQ(manager.DetectFetchConverter(210, 0, -1, dtAStr), nullptr);
  const TFetchConverter* swapped = manager.DetectFetchConverter(211, 4, 2, dtInt32);
  ASSERT_NE(swapped, nullptr);
  EXPECT_EQ(swapped->DestDataType(), dtInt32);
  EXPECT_EQ(swapped->InternalDataType(), dtInt64);
  // The same type, bounds and destination are already registered, so adding them again raises.
  EXPECT_THROW(manager.AddFetchConverter(210, 1, 10, -1, -1, dtAStr), EDataTypeMappingError);
  manager.ClearFetchMappers();
  EXPECT_EQ(manager.DetectFetchConverter(210, 5, -1, dtAStr), nullptr);
}

TEST(ConverterManagerTest, CloningCopiesUnderTheNewSourceType) {
  TConverterManager manager;
  manager.CloneOnDemandConverters(dtInt8, dtObject);
  // The 22 pairs that start from `dtInt8` are added under the new source type; the 672 built-in
  // ones stay.
  EXPECT_EQ(manager.OnDemandConverters().Count(), 672 + 22);
  const TOnDemandConverter* clone = manager.DetectOnDemandConverter(dtObject, dtAStr);
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(clone->GetDataConverter(), manager.DetectOnDemandConverter(dtInt8, dtAStr)->GetDataConverter());
  // The singular form copies one pair, here `dtInt16` to `dtInt8`, under the source type
  // `dtArray`.
  manager.CloneOnDemandConverter(dtInt16, dtInt8, dtArray);
  EXPECT_NE(manager.DetectOnDemandConverter(dtArray, dtInt8), nullptr);
  manager.ClearOnDemandConverters();
  // Clearing removes the built-in pairs too, not just the clones.
  EXPECT_EQ(manager.DetectOnDemandConverter(dtInt16, dtInt8), nullptr);
}

// ---- Conversion matrix
// ------------------------------------------------------------------

TEST(ConversionMatrixTest, RegistersEveryPairOnceWithItsSizeRoutines) {
  TConverterManager manager;
  const auto converters = manager.OnDemandConverters().Converters();
  // The set drops repeated pairs, so its size equals that of the list only if no pair is
  // registered twice.
  std::set<std::pair<Word, Word>> pairs;
  int withLength = 0, withScale = 0;
  for (const TOnDemandConverter* c : converters) {
    pairs.emplace(c->SourceDataType(), c->DestDataType());
    EXPECT_NE(c->GetDataConverter(), nullptr) << c->SourceDataType() << "->" << c->DestDataType();
    EXPECT_NE(c->PutDataConverter(), nullptr) << c->SourceDataType() << "->" << c->DestDataType();
    // The comparison adds 1 or 0, which counts the pairs that have a size routine.
    withLength += c->CalcLength() != nullptr;
    withScale += c->CalcScale() != nullptr;
  }
  EXPECT_EQ(converters.size(), 672u);
  EXPECT_EQ(pairs.size(), 672u);
  EXPECT_EQ(withLength, 107);
  EXPECT_EQ(withScale, 44);
  // This is the slot count that a requested capacity of 1024 gives in the dictionary test.
  EXPECT_EQ(manager.OnDemandConverters().SlotCount(), 2048);
  // A type has no converter to itself, and a pair may exist in one direction only: `dtBlob` to
  // `dtMemo` is registered, the reverse is not.
  for (auto [s, d] : {std::pair<Word, Word>{dtDate, dtTime}, {dtInt32, dtDate}, {dtInt32, dtInt32}, {dtMemo, dtBlob}})
    EXPECT_EQ(manager.DetectOnDemandConverter(s, d), nullptr) << s << "->" << d;
}

TEST(ConversionMatrixTest, RoutinesFollowTheNamingRules) {
  TConverterManager manager;
  // `source` is the stored type and `dest` the mapped one. The put routine runs from mapped back
  // to stored, so its name has the two types the other way round.
  struct Case {
    Word source, dest;
    const char16_t* get;
    const char16_t* put;
  } cases[] = {
      {dtInt16, dtInt8, u"Int16ToInt8", u"Int8ToInt16"},
      {dtInt8, dtCurrency, u"Int8ToFloat", u"FloatToInt8"},
      {dtUInt64, dtInt32, u"UInt64ToInt32", u"Int32ToUInt64"},
      {dtFloat, dtCurrency, u"CopyInt64", u"CopyInt64"},
      {dtCurrency, dtFloat, u"CopyInt64", u"CopyInt64"},
      {dtMemo, dtWideMemo, u"CopyPtr", u"CopyPtr"},
      {dtBlob, dtMemo, u"CopyPtr", u"CopyPtr"},
  };
  for (const Case& c : cases) {
    const TOnDemandConverter* converter = manager.DetectOnDemandConverter(c.source, c.dest);
    ASSERT_NE(converter, nullptr);
    // `ConverterByName` returns null for an unknown name, so without this check a missing routine
    // would equal a misspelt name and pass.
    ASSERT_NE(converter->GetDataConverter(), nullptr) << rtl::StringToUTF8(c.get);
    EXPECT_EQ(converter->GetDataConverter(), ConverterByName(c.get)) << rtl::StringToUTF8(c.get);
    EXPECT_EQ(converter->PutDataConverter(), ConverterByName(c.put)) << rtl::StringToUTF8(c.put);
  }
  EXPECT_NE(ConverterByName(u"Int32ToExtWStr"), nullptr);
  EXPECT_EQ(ConverterByName(u"Int32ToInt32"), nullptr);
}

TEST(ConversionMatrixTest, SizeRoutinesOfTheMappedField) {
  TConverterManager manager;
  // `length` is what the routine makes of `storedLength`. Fifteen wide characters need 30 bytes,
  // while 15 bytes hold 7 whole wide characters, the odd byte being dropped. A GUID as text takes
  // 38 characters whatever was stored, and `dtInt32` to `dtBCD` gives 0.
  struct Case {
    Word source, dest;
    Integer storedLength, length;
    bool hasScale;
  } cases[] = {
      {dtWStr, dtBytes, 15, 30, false},   {dtBytes, dtWStr, 15, 7, false}, {dtAStr, dtGuid, 5, 38, false},
      {dtGuid, dtExtWStr, 38, 38, false}, {dtInt32, dtBCD, 4, 0, true},    {dtBCD, dtFMTBCD, 18, 18, true},
      {dtExtAStr, dtWStr, 40, 40, false},
  };
  for (const Case& c : cases) {
    const TOnDemandConverter* converter = manager.DetectOnDemandConverter(c.source, c.dest);
    ASSERT_NE(converter, nullptr);
    ASSERT_NE(converter->CalcLength(), nullptr) << c.source << "->" << c.dest;
    EXPECT_EQ(converter->CalcLength()(c.storedLength), c.length) << c.source << "->" << c.dest;
    EXPECT_EQ(converter->CalcScale() != nullptr, c.hasScale) << c.source << "->" << c.dest;
  }
  // Decimal targets do not bring size routines by themselves: from a blob or a variant there is
  // neither a length nor a scale to compute.
  for (auto [s, d] : {std::pair<Word, Word>{dtBlob, dtBCD}, {dtVariant, dtFMTBCD}, {dtInt8, dtInt16}}) {
    const TOnDemandConverter* converter = manager.DetectOnDemandConverter(s, d);
    EXPECT_EQ(converter->CalcLength(), nullptr);
    EXPECT_EQ(converter->CalcScale(), nullptr);
  }
}

}  // namespace
}  // namespace velmora::dac
