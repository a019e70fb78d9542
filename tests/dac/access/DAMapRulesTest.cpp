/*
 * Checks the data type map rules of a connection: reading them from text, validating them, handing
 * them to the provider and storing them in form descriptions. A rule selects columns by field name
 * or by database type, with optional length and scale ranges, and names the field type to produce.
 * Text is parsed first, and the result is then checked against the registries of database types
 * and field types, so the tests tell syntax errors from type errors by exception class. The rules
 * belong to the fixture's connection, and changing them while it is open closes it.
 */
#include "dac/access/DAMapRules.h"

#include <gtest/gtest.h>

#include "dac/access/DBAccessConnection.h"
#include "platform/rtl/Filer.h"
#include "platform/rtl/Strings.h"
#include "tests/dac/access/sqlite/SqliteComponents.h"
#include "tests/support/Process.h"

namespace velmora::dac::testing {
namespace {

using namespace db;

// Database types the rules below name: one with length and scale, one with a length only,
// one with neither.
constexpr Word ruleNumber = 970;
constexpr Word ruleText = 971;
constexpr Word ruleInt = 972;

class DAMapRulesTest : public ::testing::Test {
 protected:
  // Runs once for the suite, because the registry is global and shared by the tests. The two flags
  // say whether a type accepts a length and a scale, which the validation tests below depend on.
  static void SetUpTestSuite() {
    GlobalDBTypeInfos().Add(ruleNumber, u"Rule Number", true, true);
    GlobalDBTypeInfos().Add(ruleText, u"Rule Text", true, false);
    GlobalDBTypeInfos().Add(ruleInt, u"Rule Int", false, false);
  }

  TDAMapRules& rules() { return connection.DataTypeMap(); }

  TSqliteDAConnection connection{nullptr};
};

// The expected parts of one parsed rule. -1 stands for a bound, length or scale that is not set. A
// rule by field name has database type 0, and a rule by database type has an empty field name.
struct ValidRule {
  const char16_t* text;
  const char16_t* fieldName;
  Word dbType;
  Integer lengthMin, lengthMax, scaleMin, scaleMax;
  TFieldType fieldType;
  Integer fieldLength, fieldScale;
  const char16_t* format;
  bool ignoreErrors;
};

// ANY and a left-out range both read as -1: "ANY..10" gives -1 and 10, while "0..any" gives 0 and
// -1. Names ignore case and outer blanks, brackets mark a field name that may itself hold blanks,
// and a trailing comma, a trailing semicolon or a comment changes nothing.
TEST_F(DAMapRulesTest, ParsesEveryPartOfARule) {
  const ValidRule cases[] = {
      {u"Rule Number(ANY..10) -> BCD(10, 2)", u"", ruleNumber, -1, 10, -1, -1, ftBCD, 10, 2, u"", false},
      {u"Rule Number(1..10, 0..any) -> FMTBCD", u"", ruleNumber, 1, 10, 0, -1, ftFMTBcd, -1, -1, u"", false},
      {u"  rule text ( 1 .. 255 )->string", u"", ruleText, 1, 255, -1, -1, ftString, -1, -1, u"", false},
      {u"[Name] -> String(20)", u"Name", 0, -1, -1, -1, -1, ftString, 20, -1, u"", false},
      {u"[First Name]->WideString(40), 'dd.mm', IgnoreErrors", u"First Name", 0, -1, -1, -1, -1, ftWideString, 40,
       -1, u"dd.mm", true},
      {u"Rule Int -> Largeint, ignoreerrors", u"", ruleInt, -1, -1, -1, -1, ftLargeint, -1, -1, u"", true},
      {u"Rule Text -> Memo, 'x'", u"", ruleText, -1, -1, -1, -1, ftMemo, -1, -1, u"x", false},
      {u"[Price] -> Float,", u"Price", 0, -1, -1, -1, -1, ftFloat, -1, -1, u"", false},
      {u"[a] /* note */ -> Guid ;", u"a", 0, -1, -1, -1, -1, ftGuid, -1, -1, u"", false},
  };
  for (const ValidRule& c : cases) {
    SCOPED_TRACE(rtl::StringToUTF8(c.text));
    rules().Clear();
    rules().AddRule(c.text);
    ASSERT_EQ(rules().Count(), 1);
    const TDAMapRule& rule = *rules().Items(0);
    EXPECT_EQ(rtl::StringToUTF8(rule.FieldName()), rtl::StringToUTF8(c.fieldName));
    EXPECT_EQ(rule.DBType(), c.dbType);
    EXPECT_EQ(rule.DBLengthMin(), c.lengthMin);
    EXPECT_EQ(rule.DBLengthMax(), c.lengthMax);
    EXPECT_EQ(rule.DBScaleMin(), c.scaleMin);
    EXPECT_EQ(rule.DBScaleMax(), c.scaleMax);
    EXPECT_EQ(rule.FieldType(), c.fieldType);
    EXPECT_EQ(rule.FieldLength(), c.fieldLength);
    EXPECT_EQ(rule.FieldScale(), c.fieldScale);
    EXPECT_EQ(rtl::StringToUTF8(rule.Format()), rtl::StringToUTF8(c.format));
    EXPECT_EQ(rule.IgnoreErrors(), c.ignoreErrors);
  }
}

TEST_F(DAMapRulesTest, AddRulesReadsEveryRuleAndAddRuleOnlyTheFirst) {
  // The semicolon separates rules and may also end the last one, so this text gives three rules
  // and not an empty fourth.
  rules().AddRules(u"[A] -> Integer; Rule Int -> Smallint;[C]->Boolean;");
  ASSERT_EQ(rules().Count(), 3);
  EXPECT_EQ(rules().Items(1)->FieldType(), ftSmallint);
  EXPECT_EQ(rules().Items(2)->FieldName(), u"C");

  rules().Clear();
  rules().AddRule(u"[A] -> Integer; [B] -> Word");
  ASSERT_EQ(rules().Count(), 1);
  EXPECT_EQ(rules().Items(0)->FieldName(), u"A");

  rules().Clear();
  // Empty or blank text is no error; it simply adds no rule.
  rules().AddRule(u"");
  rules().AddRules(u"   ");
  EXPECT_EQ(rules().Count(), 0);
}

struct BadRule {
  const char16_t* text;
  const char* message;
};

// A text that stops too early gets the "unexpected end" message; otherwise the message quotes the
// expected and the found token. In "Rule Int ->; [B] -> Integer" the semicolon ends the first rule
// before its type, and the valid second rule is not added either.
TEST_F(DAMapRulesTest, ParseErrorsNameWhatWasExpected) {
  const BadRule cases[] = {
      {u"Rule Int", "Unexpected end of data type map rule expression"},
      {u"Rule Int -", "Unexpected end of data type map rule expression"},
      {u"Rule Int -> ", "Unexpected end of data type map rule expression"},
      {u"Rule Int ->; [B] -> Integer", "Unexpected end of data type map rule expression"},
      {u"[F -> Integer", "Unexpected end of data type map rule expression"},
      {u"[F] -> String(", "Unexpected end of data type map rule expression"},
      {u"Rule Number(1..", "Unexpected end of data type map rule expression"},
      {u"Rule Int -< Integer", "Expected \">\" instead of \"<\" in data type map rule expression"},
      {u"Rule Number(1..10 -> BCD", "Expected \")\" instead of \"-\" in data type map rule expression"},
      {u"Rule Number(1,10) -> BCD", "Expected \"..\" instead of \",\" in data type map rule expression"},
      {u"Rule Number(x..10) -> BCD", "Expected \"Integer value\" instead of \"x\" in data type map rule expression"},
      {u"Rule Number(1.5..10) -> BCD",
       "Expected \"Integer value\" instead of \"1.5\" in data type map rule expression"},
      {u"Rule Number(1..99999999999) -> BCD",
       "Expected \"Integer value\" instead of \"99999999999\" in data type map rule expression"},
      {u"Rule Number(''..1) -> BCD", "Invalid data type map rule expression"},
      {u"[F] -> Integer, 5", "Expected \"IgnoreErrors\" instead of \"5\" in data type map rule expression"},
      {u"[F] -> String(5) x", "Expected \"End of Rule\" instead of \"x\" in data type map rule expression"},
      {u"[F] -> String, 'f' 'g'", "Expected \"End of Rule\" instead of \"g\" in data type map rule expression"},
      {u"[F] -> String, 'f' IgnoreErrors",
       "Expected \"End of Rule\" instead of \"IgnoreErrors\" in data type map rule expression"},
      {u"[F] -> String, 'f', 'g'", "Expected \"IgnoreErrors\" instead of \"g\" in data type map rule expression"},
  };
  for (const BadRule& c : cases) {
    SCOPED_TRACE(rtl::StringToUTF8(c.text));
    try {
      rules().AddRules(c.text);
      ADD_FAILURE() << "no error";
    } catch (const EInvalidMapRuleExpression& e) {
      EXPECT_EQ(rtl::StringToUTF8(e.Message()), c.message);
    }
    // The rules are not cleared between cases, so this also shows that no earlier failure left a
    // rule behind.
    EXPECT_EQ(rules().Count(), 0);
  }
  // Characters the lexer has no class for are an error of the rule text too.
  EXPECT_THROW(rules().AddRules(u"[F\x01] -> Integer"), EInvalidMapRuleExpression);
}

// Cuts the text after each character, from nothing to the whole. A cut such as "[First
// Name]->Wide" fails on the type name and not on the syntax, so the handler catches the common
// base class. Any other exception escapes and fails the test.
TEST_F(DAMapRulesTest, EveryCutOfARuleTextIsReadOrRefusedCleanly) {
  const String text = u"[First Name]->WideString(40), 'dd.mm', IgnoreErrors; Rule Number(ANY..10, 0..2) -> BCD(10, 2)";
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    SCOPED_TRACE(cut);
    rules().Clear();
    try {
      rules().AddRules(text.substr(0, cut));
    } catch (const EDataTypeMappingError&) {
    }
    // Just an upper bound, since a cut may complete neither rule, one or both: the text up to "->
    // BCD" already holds two valid rules. The exact count is checked on the whole text after the
    // loop.
    EXPECT_LE(rules().Count(), 2);
  }
  rules().Clear();
  rules().AddRules(text);
  EXPECT_EQ(rules().Count(), 2);
}

TEST_F(DAMapRulesTest, UnknownTypeNamesAreRefusedByTheirRegistry) {
  try {
    rules().AddRule(u"No Such Type -> Integer");
    ADD_FAILURE() << "no error";
  } catch (const EInvalidDBTypeMapping& e) {
    EXPECT_EQ(e.Message(), u"Unsupported database type: No Such Type");
  }
  try {
    rules().AddRule(u"[F] -> Decimal(10)");
    ADD_FAILURE() << "no error";
  } catch (const EInvalidFieldTypeMapping& e) {
    EXPECT_EQ(e.Message(), u"Unsupported field type: Decimal");
  }
}

// At most one of the two errors is set in a case. Both null means that the rule must be accepted.
struct Checked {
  const char16_t* rule;
  const char* fieldError;  // EInvalidFieldTypeMapping, or null
  const char* dbError;     // EInvalidDBTypeMapping, or null
};

TEST_F(DAMapRulesTest, RulesAreCheckedAgainstBothRegistries) {
  const Checked cases[] = {
      {u"[F] -> String(20)", nullptr, nullptr},
      {u"[F] -> BCD(10, 2)", nullptr, nullptr},
      {u"[F] -> Integer(4)", "Length cannot be specified for the \"Integer\" field type", nullptr},
      {u"[F] -> String(20, 2)", "Scale cannot be specified for the \"String\" field type", nullptr},
      {u"Rule Text(1..10) -> String", nullptr, nullptr},
      {u"Rule Int(1..10) -> Integer", nullptr, "Length cannot be specified for the \"Rule Int\" database type"},
      {u"Rule Text(1..10, 1..2) -> String", nullptr, "Scale cannot be specified for the \"Rule Text\" database type"},
  };
  for (const Checked& c : cases) {
    SCOPED_TRACE(rtl::StringToUTF8(c.rule));
    rules().Clear();
    try {
      rules().AddRule(c.rule);
      // Reached when nothing was thrown, so a case that expects an error fails here.
      EXPECT_TRUE(c.fieldError == nullptr && c.dbError == nullptr);
      EXPECT_EQ(rules().Count(), 1);
    } catch (const EInvalidFieldTypeMapping& e) {
      // Asserted first because the comparison below would otherwise read a null pointer as text
      // when an unexpected error arrives.
      ASSERT_NE(c.fieldError, nullptr) << rtl::StringToUTF8(e.Message());
      EXPECT_EQ(rtl::StringToUTF8(e.Message()), c.fieldError);
    } catch (const EInvalidDBTypeMapping& e) {
      ASSERT_NE(c.dbError, nullptr) << rtl::StringToUTF8(e.Message());
      EXPECT_EQ(rtl::StringToUTF8(e.Message()), c.dbError);
    }
  }

  // A field-name rule needs no database type; a database-type rule does.
  rules().Clear();
  rules().AddFieldNameRule(u"F", ftInteger);
  EXPECT_EQ(rules().Count(), 1);
  // Zero means "no database type". That is fine in a rule by field name, but it would leave this
  // one with nothing to match.
  EXPECT_THROW(rules().AddDBTypeRule(0, ftInteger), EInvalidDBTypeMapping);
  try {
    rules().AddFieldNameRule(u"F", ftUnknown);
    ADD_FAILURE() << "no error";
  } catch (const EInvalidFieldTypeMapping& e) {
    EXPECT_EQ(e.Message(), u"Field type is not defined");
  }
  try {
    // ftADT is a field type without an entry in the registry, so there is no name to report and
    // the message falls back to its number, 26.
    rules().AddFieldNameRule(u"F", ftADT);
    ADD_FAILURE() << "no error";
  } catch (const EInvalidFieldTypeMapping& e) {
    EXPECT_EQ(e.Message(), u"Unsupported field type: 26");
  }
  // Still the one rule added before the failures: a refused rule is not kept.
  EXPECT_EQ(rules().Count(), 1);
}

// The first rule gives Integer a length and the second gives Rule Int one. Each fails a different
// registry check and is dropped silently, while the valid third rule is still added. The setting
// covers validation alone, so broken syntax still throws.
TEST_F(DAMapRulesTest, IgnoreInvalidRulesLeavesOutOnlyTheInvalidRule) {
  rules().SetIgnoreInvalidRules(true);
  rules().AddRules(u"[A] -> Integer(5); Rule Int(1..2) -> Integer; [B] -> String(5)");
  ASSERT_EQ(rules().Count(), 1);
  EXPECT_EQ(rules().Items(0)->FieldName(), u"B");
  // A text that cannot be read is still an error.
  EXPECT_THROW(rules().AddRules(u"[C] -> "), EInvalidMapRuleExpression);
}

TEST_F(DAMapRulesTest, OverloadsLeaveOmittedValuesUnset) {
  // The arguments run in this order: length range, scale range, field type, field length, field
  // scale, IgnoreErrors and format. The shorter overloads below must leave what they omit at -1,
  // not at 0, which would be a real bound.
  rules().AddDBTypeRule(ruleNumber, 1, 10, 0, 2, ftBCD, 12, 3, true, u"f");
  rules().AddDBTypeRule(ruleText, ftString, 30);
  rules().AddFieldNameRule(u"G", ftBCD, 8, 2);
  ASSERT_EQ(rules().Count(), 3);
  const TDAMapRule& full = *rules().Items(0);
  EXPECT_EQ(full.DBLengthMin(), 1);
  EXPECT_EQ(full.DBScaleMax(), 2);
  EXPECT_EQ(full.FieldScale(), 3);
  EXPECT_TRUE(full.IgnoreErrors());
  const TDAMapRule& text = *rules().Items(1);
  EXPECT_EQ(text.DBLengthMin(), -1);
  EXPECT_EQ(text.DBLengthMax(), -1);
  EXPECT_EQ(text.FieldLength(), 30);
  EXPECT_EQ(text.FieldScale(), -1);
  const TDAMapRule& named = *rules().Items(2);
  EXPECT_EQ(named.DBType(), 0);
  EXPECT_EQ(named.FieldLength(), 8);
  EXPECT_EQ(named.FieldScale(), 2);
}

TEST_F(DAMapRulesTest, WriteToRulesHandsEveryRuleToTheProvider) {
  rules().SetIgnoreInvalidRules(true);
  rules().AddRules(u"[Name] -> String(20), 'x', IgnoreErrors; Rule Number(ANY..10, 0..2) -> BCD(10, 2)");
  TCRMapRules provider;
  // Placed there beforehand to show that writing replaces the provider's rules: the count
  // afterwards is 2, not 3.
  provider.AddRule(u"Old", 0, -1, -1, -1, -1, dtInt32, -1, -1, false, u"");
  rules().WriteToRules(provider);
  EXPECT_TRUE(provider.IgnoreInvalidRules());
  ASSERT_EQ(provider.Count(), 2);
  const TCRMapRule& name = *provider.GetItem(0);
  EXPECT_EQ(name.FieldName(), u"Name");
  // The provider works with its own data types, so the field type is translated through the
  // connection's type map on the way. The expected value is taken from that same map.
  EXPECT_EQ(name.DataType(), connection.GetFieldTypeMapClass().GetDataType(ftString, 0));
  EXPECT_EQ(name.FieldLength(), 20);
  EXPECT_EQ(name.Format(), u"x");
  EXPECT_TRUE(name.IgnoreErrors());
  const TCRMapRule& number = *provider.GetItem(1);
  EXPECT_EQ(number.DBType(), ruleNumber);
  EXPECT_EQ(number.DBLengthMin(), -1);
  EXPECT_EQ(number.DBLengthMax(), 10);
  EXPECT_EQ(number.DBScaleMax(), 2);
  EXPECT_EQ(number.DataType(), connection.GetFieldTypeMapClass().GetDataType(ftBCD, 0));
  EXPECT_EQ(number.FieldScale(), 2);
}

TEST_F(DAMapRulesTest, ARuleChangeDisconnects) {
  const velmora::testing::TempFile file("", ".db");
  connection.SetLoginPrompt(false);
  connection.SetServer(rtl::UTF8ToString(file.Path()));
  connection.Connect();
  ASSERT_TRUE(connection.Connected());
  rules().AddRule(u"[A] -> Integer");
  EXPECT_FALSE(connection.Connected());

  connection.Connect();
  TSqliteDAConnection other(nullptr);
  other.DataTypeMap().AddRules(u"[B] -> String(5); [C] -> Word");
  // Replaces the rules instead of adding to them: the rule for A is gone and the two new ones
  // remain. The connection, opened again just before, has to close.
  connection.SetDataTypeMap(&other.DataTypeMap());
  EXPECT_FALSE(connection.Connected());
  ASSERT_EQ(rules().Count(), 2);
  EXPECT_EQ(rules().Items(0)->FieldLength(), 5);
  EXPECT_EQ(rules().Items(1)->FieldType(), ftWord);

  // An edit of one value of a rule drops the rules in force as well; setting the value it
  // already has changes nothing.
  struct Edit {
    const char* name;
    void (*apply)(TDAMapRule&);
    bool disconnects;
  };
  // The edits pile up on the first rule, which starts as [B] -> String(5), so each new value must
  // differ from the current one to count as a change. FieldLength, for example, goes from 5 to 8.
  // The last entry writes back the value just read and must leave the connection open.
  const Edit edits[] = {
      {"FieldName", [](TDAMapRule& r) { r.SetFieldName(u"D"); }, true},
      {"DBType", [](TDAMapRule& r) { r.SetDBType(ruleNumber); }, true},
      {"DBLengthMin", [](TDAMapRule& r) { r.SetDBLengthMin(1); }, true},
      {"DBLengthMax", [](TDAMapRule& r) { r.SetDBLengthMax(9); }, true},
      {"DBScaleMin", [](TDAMapRule& r) { r.SetDBScaleMin(0); }, true},
      {"DBScaleMax", [](TDAMapRule& r) { r.SetDBScaleMax(2); }, true},
      {"FieldType", [](TDAMapRule& r) { r.SetFieldType(ftWideString); }, true},
      {"FieldLength", [](TDAMapRule& r) { r.SetFieldLength(8); }, true},
      {"FieldScale", [](TDAMapRule& r) { r.SetFieldScale(1); }, true},
      {"Format", [](TDAMapRule& r) { r.SetFormat(u"y"); }, true},
      {"IgnoreErrors", [](TDAMapRule& r) { r.SetIgnoreErrors(true); }, true},
      {"same FieldLength", [](TDAMapRule& r) { r.SetFieldLength(r.FieldLength()); }, false},
  };
  for (const Edit& edit : edits) {
    SCOPED_TRACE(edit.name);
    // Opens the connection again after the edit before it closed it; without this the check below
    // would see an old disconnect.
    connection.Connect();
    edit.apply(*rules().Items(0));
    EXPECT_EQ(connection.Connected(), !edit.disconnects);
  }
}

TEST_F(DAMapRulesTest, FieldTypesBeyondTheFrameworksTravelAsExtFieldType) {
  rules().AddFieldNameRule(u"A", ftInteger);
  // 99 lies beyond the framework's own field types, so it cannot be written as a published
  // property and needs the separate ExtFieldType entry. The rule is first added with a known type
  // because the setter, unlike AddFieldNameRule, accepts the number unchecked.
  rules().Items(0)->SetFieldType(static_cast<TFieldType>(99));
  const TBytes stored = rtl::TWriter::WriteDefinedProperties(rules().Items(0), nullptr);
  ASSERT_FALSE(stored.empty());
  rules().AddFieldNameRule(u"B", ftInteger);
  // The second rule starts as ftInteger, so reading 99 back proves that the value came from the
  // stored bytes.
  rtl::TReader::ReadDefinedProperties(stored, rules().Items(1), nullptr);
  EXPECT_EQ(static_cast<int>(rules().Items(1)->FieldType()), 99);

  // A framework type is a published property and writes no ExtFieldType.
  rules().Items(1)->SetFieldType(ftString);
  EXPECT_TRUE(rtl::TWriter::WriteDefinedProperties(rules().Items(1), nullptr).empty());
}

// Publishes a connection's rules the way a provider's connection component does.
class RulesHolder : public rtl::TComponent {
  // Holds a connection of its own and publishes just its rules, so the writer and reader treat
  // them as a nested property.
  VELMORA_CLASS(RulesHolder, rtl::TComponent)

 public:
  explicit RulesHolder(rtl::TComponent* Owner) : TComponent(Owner) {}
  TDAMapRules* DataTypeMap() const { return &connection_.DataTypeMap(); }
  void SetDataTypeMap(TDAMapRules* Value) { connection_.SetDataTypeMap(Value); }
  static void DefinePublished(rtl::TPublishedTable& Table) { VELMORA_PROPERTY(Table, RulesHolder, DataTypeMap); }

 private:
  // Mutable because the const getter above must hand out rules that callers and the reader can
  // change.
  mutable TSqliteDAConnection connection_{nullptr};
};

TEST_F(DAMapRulesTest, RulesTravelWithTheFormDescription) {
  RulesHolder holder(nullptr);
  holder.SetName(u"Holder");
  holder.DataTypeMap()->AddRules(u"[Name] -> String(20), 'x', IgnoreErrors; Rule Number(ANY..10) -> BCD(10, 2)");
  holder.DataTypeMap()->AddFieldNameRule(u"Stamp", ftInteger);
  holder.DataTypeMap()->Items(2)->SetFieldType(static_cast<TFieldType>(99));
  holder.DataTypeMap()->SetIgnoreInvalidRules(true);
  const std::string xml = rtl::TWriter().WriteRootComponent(&holder);
  EXPECT_NE(xml.find("ftBCD"), std::string::npos) << xml;
  // Settings of the nested rules are written under a dotted name, next to the rules themselves.
  EXPECT_NE(xml.find("<ident name=\"DataTypeMap.IgnoreInvalidRules\">True</ident>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("ExtFieldType"), std::string::npos) << xml;

  RulesHolder read(nullptr);
  rtl::TReader(xml).ReadRootComponent(&read);
  TDAMapRules& rules = *read.DataTypeMap();
  ASSERT_EQ(rules.Count(), 3);
  EXPECT_TRUE(rules.IgnoreInvalidRules());
  EXPECT_EQ(rules.Items(0)->FieldName(), u"Name");
  EXPECT_EQ(rules.Items(0)->FieldType(), ftString);
  EXPECT_EQ(rules.Items(0)->FieldLength(), 20);
  EXPECT_EQ(rules.Items(0)->Format(), u"x");
  EXPECT_TRUE(rules.Items(0)->IgnoreErrors());
  EXPECT_EQ(rules.Items(1)->DBType(), ruleNumber);
  EXPECT_EQ(rules.Items(1)->DBLengthMin(), -1);
  EXPECT_EQ(rules.Items(1)->DBLengthMax(), 10);
  EXPECT_EQ(rules.Items(1)->FieldScale(), 2);
  EXPECT_EQ(static_cast<int>(rules.Items(2)->FieldType()), 99);

  // A stored number that is no field type at all is refused, naming the property.
  std::string bad = xml;
  // Changes the stored number from 99 to 300. If the text were not found, replace would throw and
  // the test would fail instead of passing on unchanged input.
  bad.replace(bad.find(">99<"), 4, ">300<");
  RulesHolder refused(nullptr);
  try {
    rtl::TReader(bad).ReadRootComponent(&refused);
    ADD_FAILURE() << "no error";
  } catch (const rtl::EReadError& e) {
    EXPECT_NE(e.Message().find(u"Invalid ExtFieldType value: 300"), String::npos) << rtl::StringToUTF8(e.Message());
  }
}

TEST(FieldTypeInfosTest, FindsByTypeAndByTrimmedNameIgnoringCase) {
  TFieldTypeInfos& infos = FieldTypeInfos();
  ASSERT_NE(infos.FindTypeInfo(u"  fmtbcd "), nullptr);
  EXPECT_EQ(infos.FindTypeInfo(u"  fmtbcd ")->FieldType(), ftFMTBcd);
  EXPECT_EQ(infos.FindTypeInfo(ftWideMemo)->Name(), u"WideMemo");
  // A valid field type without an entry gives null, just as an unknown name does, so callers must
  // test the result. Check also returns null, but there it means that the length and scale are
  // acceptable.
  EXPECT_EQ(infos.FindTypeInfo(ftADT), nullptr);
  EXPECT_EQ(infos.FindTypeInfo(u"Decimal"), nullptr);
  EXPECT_EQ(infos.Check(ftBCD, 10, 2), nullptr);
}

}  // namespace
}  // namespace velmora::dac::testing
