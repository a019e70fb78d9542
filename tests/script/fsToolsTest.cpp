/*
 * Checks the script engine's shared helpers: the registry of language grammars, the replaceable
 * message text, the parsers for constants, positions and declarations, and the rules for which
 * types go together. Grammars, message text and decimal separator are process-wide, so a test that
 * changes one puts the old value back for the tests after it. The type tests instead build their
 * own TypedScript, which supplies the names that the lookups and the declaration parser resolve.
 */
#include "script/fsTools.h"

#include <gtest/gtest.h>

#include "platform/rtl/ClassInfo.h"
#include "platform/rtl/Component.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/Variant.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"
#include "script/fsGrammars.h"
#include "script/fsInterpreter.h"
#include "script/fsMessages.h"
#include "tests/support/Process.h"

namespace velmora::script {
namespace {

TEST(ScriptGrammars, AreTheStoredTextsAndWellFormed) {
  struct Case {
    const char16_t* name;
    const String& grammar;
    std::size_t length;
  };
  const Case cases[] = {
      // The first language reads an array dimension's size once, not as a range N..N.
      {u"RuzuzoZerize", RuzuzoZerizeGrammar(), 8569},
      {u"D++Eridar", DppEridarGrammar(), 8952},
      {u"DuvezIvuzuv", DuvezIvuzuvGrammar(), 9769},
      {u"JScript", JScriptGrammar(), 7976},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(rtl::StringToUTF8(c.name));
    EXPECT_EQ(c.grammar.size(), c.length);
    // With start 0, rfind can match only at the beginning, so this is a prefix test: the grammar
    // must open with the header and carry its own language name.
    EXPECT_EQ(c.grammar.rfind(u"<?xml version=\"1.0\"?><language text=\"" + String(c.name) + u"\"><parser>", 0), 0u);
    EXPECT_TRUE(testing::XmlLintAccepts(rtl::StringToUTF8(c.grammar)));
    // Registered at start-up under the language's name.
    EXPECT_EQ(GetLanguageGrammar(c.name), c.grammar);
  }
}

TEST(ScriptLanguages, ComponentClassesAreRegistered) {
  for (const char16_t* name : {u"TfsPascal", u"TfsCPP", u"TfsBasic", u"TfsJScript", u"TfsScript"}) {
    const rtl::TClassInfo* info = rtl::GetClass(name);
    ASSERT_NE(info, nullptr) << rtl::StringToUTF8(name);
    EXPECT_TRUE(info->InheritsFrom(&rtl::TComponent::StaticClass()));
  }
}

TEST(ScriptLanguages, RegistrationReplacesByNameIgnoringCase) {
  const String original = GetLanguageGrammar(u"RuzuzoZerize");
  // The lower-case name must overwrite the existing entry, not add a second one, since the
  // upper-case lookup below has to return this stub.
  RegisterLanguage(u"ruzuzozerize", u"<?xml version=\"1.0\"?><language/>");
  EXPECT_EQ(GetLanguageGrammar(u"RUZUZOZERIZE"), u"<?xml version=\"1.0\"?><language/>");
  // Later tests read the same registry, so the full grammar goes back under its usual spelling.
  RegisterLanguage(u"RuzuzoZerize", original);
  EXPECT_EQ(GetLanguageGrammar(u"RuzuzoZerize"), original);

  try {
    GetLanguageGrammar(u"Cobol");
    FAIL();
  } catch (const rtl::Exception& e) {
    EXPECT_EQ(e.Message(), u"Language 'Cobol' not found");
  }
}

TEST(ScriptMessages, ReplacedTextIsUsedAndMustKeepItsPlaceholder) {
  const String saved = SLangNotFound;
  SLangNotFound = u"Limbaj '%s' negasit";
  // The inner catch checks the text and rethrows, so EXPECT_THROW can still check the type; if
  // nothing is thrown, the outer check fails.
  EXPECT_THROW(
      {
        try {
          GetLanguageGrammar(u"X");
        } catch (const rtl::Exception& e) {
          EXPECT_EQ(e.Message(), u"Limbaj 'X' negasit");
          throw;
        }
      },
      rtl::Exception);
  // The language name is passed as a string, so a %d placeholder cannot take it and the formatting
  // itself raises EConvertError.
  SLangNotFound = u"Limbaj %d negasit";
  EXPECT_THROW(GetLanguageGrammar(u"X"), rtl::EConvertError);
  SLangNotFound = saved;
}

TEST(ScriptTools, ParseConstant) {
  EXPECT_TRUE(rtl::VarIsNull(ParseConstant(u"")));
  struct Case {
    String text;
    rtl::TVarType type;
    String value;
  };
  // Integers take the smallest type listed here that holds them: 2147483647 is the largest signed
  // 32-bit value, so 2147483648 becomes varInt64. Hexadecimal follows the same rule by value: $FF
  // is 255, while $100000000 is 2^32 and needs 64 bits.
  const Case cases[] = {
      {u"'it's'", rtl::varUString, u"it's"},
      {u"''", rtl::varUString, u""},
      {u"42", rtl::varInteger, u"42"},
      {u"2147483647", rtl::varInteger, u"2147483647"},
      {u"2147483648", rtl::varInt64, u"2147483648"},
      {u"$FF", rtl::varInteger, u"255"},
      {u"$100000000", rtl::varInt64, u"4294967296"},
  };
  for (const Case& c : cases) {
    rtl::Variant v = ParseConstant(c.text);
    EXPECT_EQ(v.VarType(), c.type) << rtl::StringToUTF8(c.text);
    EXPECT_EQ(v.AsString(), c.value) << rtl::StringToUTF8(c.text);
  }
  // A fraction reads the same whatever the platform's decimal separator.
  const Char saved = rtl::FormatSettings().DecimalSeparator;
  for (Char separator : {u'.', u','}) {
    // Even with a comma set here, 2.5e1 must give 2.5 * 10 = 25, so the parser cannot depend on
    // the global setting.
    rtl::FormatSettings().DecimalSeparator = separator;
    EXPECT_EQ(ParseConstant(u"2.5e1").AsDouble(), 25.0);
    EXPECT_EQ(ParseConstant(u"0.125").AsDouble(), 0.125);
  }
  rtl::FormatSettings().DecimalSeparator = saved;
}

TEST(ScriptTools, PositionToPoint) {
  // The number before the colon goes to Y and the one after it to X. Empty text gives 0, 0, while
  // a missing colon or a non-number raises.
  TfsPoint p = PositionToPoint(u"12:5");
  EXPECT_EQ(p.Y, 12);
  EXPECT_EQ(p.X, 5);
  p = PositionToPoint(u"");
  EXPECT_EQ(p.X, 0);
  EXPECT_EQ(p.Y, 0);
  EXPECT_THROW(PositionToPoint(u"12"), rtl::EConvertError);
  EXPECT_THROW(PositionToPoint(u"a:1"), rtl::EConvertError);
}

}  // namespace
}  // namespace velmora::script

namespace velmora::script {
namespace {

// A script knowing the system types and three host classes, two of them related.
struct TypedScript {
  TfsScript script{nullptr};
  TypedScript() {
    script.AddRTTI();
    script.AddClass(&rtl::TPersistent::StaticClass(), u"TObject");
    script.AddClass(&rtl::TComponent::StaticClass(), u"TPersistent");
    script.AddClass(&rtl::TStringList::StaticClass(), u"TPersistent");
  }
};

TEST(ScriptTypeRules, TypeCodesAndCompatibility) {
  TypedScript t;
  EXPECT_EQ(TypeCodeOfName(u"Integer", &t.script), fvtInt);
  EXPECT_EQ(TypeCodeOfName(u"tdatetime", &t.script), fvtFloat);
  // An unknown name is not an error here: it is taken for a class.
  EXPECT_EQ(TypeCodeOfName(u"NoSuchName", &t.script), fvtClass);
  // The first name is the target and the second the source: a descendant fits where its ancestor
  // is expected, not the reverse, and siblings do not fit each other.
  EXPECT_TRUE(ClassTypesCompatible(u"TPersistent", u"TComponent", &t.script));
  EXPECT_FALSE(ClassTypesCompatible(u"TComponent", u"TPersistent", &t.script));
  EXPECT_FALSE(ClassTypesCompatible(u"TComponent", u"TStringList", &t.script));

  struct Case {
    TfsTypeRec target;
    TfsTypeRec source;
    bool compatible;
  };
  // These rules are looser than assignment: an integer target accepts a float here, yet
  // AssignCompatible below refuses that pair. Enumerations also compare their names, ignoring
  // case, so TAlign matches talign but not TAnchor.
  const Case cases[] = {
      {{fvtInt, u""}, {fvtFloat, u""}, true},
      {{fvtInt64, u""}, {fvtEnum, u"TAlign"}, true},
      {{fvtBool, u""}, {fvtInt, u""}, false},
      {{fvtFloat, u""}, {fvtInt64, u""}, false},
      {{fvtString, u""}, {fvtChar, u""}, true},
      {{fvtString, u""}, {fvtInt, u""}, false},
      {{fvtClass, u"TPersistent"}, {fvtClass, u"TComponent"}, true},
      {{fvtClass, u"TComponent"}, {fvtClass, u"TStringList"}, false},
      {{fvtEnum, u"TAlign"}, {fvtEnum, u"talign"}, true},
      {{fvtEnum, u"TAlign"}, {fvtEnum, u"TAnchor"}, false},
      {{fvtConstructor, u""}, {fvtVariant, u""}, false},
      {{fvtVariant, u""}, {fvtArray, u""}, true},
      {{fvtArray, u""}, {fvtVariant, u""}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.target.Typ << " <- " << c.source.Typ);
    EXPECT_EQ(TypesCompatible(c.target, c.source, &t.script), c.compatible);
  }

  // Assignment refuses a float for an integer but not for a 64-bit integer.
  TfsVariable integer(u"i", fvtInt, u""), int64(u"j", fvtInt64, u""), real(u"e", fvtFloat, u"");
  EXPECT_FALSE(AssignCompatible(integer, real, &t.script));
  EXPECT_TRUE(AssignCompatible(int64, real, &t.script));
}

TEST(ScriptTypeRules, ParseDeclaration) {
  TypedScript t;
  // Must be registered before parsing, because the default of Width refers to it by name and is
  // resolved to 80.
  t.script.AddConst(u"DefaultWidth", u"Integer", 80);
  std::unique_ptr<TfsCustomVariable> f = ParseDeclaration(
      u"function Pad(const s: String; var Count, Width: Integer = DefaultWidth; Fill: Char = '-'; Scale: Extended = -1.5): String",
      &t.script);
  EXPECT_EQ(f->Name(), u"Pad");
  EXPECT_EQ(f->Typ(), fvtString);
  EXPECT_FALSE(f->IsMacro);
  ASSERT_EQ(f->Count(), 5);
  struct Param {
    const char16_t* name;
    TfsVarType typ;
    bool optional;
    bool byReference;
    rtl::Variant defaultValue;
  };
  // Count and Width share one group: var applies to both, but the default belongs to Width alone,
  // the last name in the group, so Count stays required.
  const Param expected[] = {{u"s", fvtString, false, false, rtl::Variant::Null()},
                            {u"Count", fvtInt, false, true, rtl::Variant::Null()},
                            {u"Width", fvtInt, true, true, rtl::Variant(80)},
                            {u"Fill", fvtChar, true, false, rtl::Variant(u"-")},
                            {u"Scale", fvtFloat, true, false, rtl::Variant(-1.5)}};
  for (int i = 0; i < f->Count(); ++i) {
    const TfsParamItem& p = *f->GetParam(i);
    SCOPED_TRACE(rtl::StringToUTF8(p.Name()));
    EXPECT_EQ(p.Name(), expected[i].name);
    EXPECT_EQ(p.Typ(), expected[i].typ);
    EXPECT_EQ(p.IsOptional, expected[i].optional);
    EXPECT_EQ(p.IsVarParam, expected[i].byReference);
    EXPECT_TRUE(rtl::VarSameValue(p.DefValue, expected[i].defaultValue) ||
                (rtl::VarIsNull(p.DefValue) && rtl::VarIsNull(expected[i].defaultValue)));
  }

  std::unique_ptr<TfsCustomVariable> macro = ParseDeclaration(u"macrofunction SUM(Expr: Variant): Variant", &t.script);
  EXPECT_TRUE(macro->IsMacro);
  EXPECT_EQ(macro->Typ(), fvtVariant);
  std::unique_ptr<TfsCustomVariable> proc = ParseDeclaration(u"procedure Randomize", &t.script);
  EXPECT_EQ(proc->Name(), u"Randomize");
  EXPECT_EQ(proc->Count(), 0);
  // A procedure has no result type, which shows as an empty type name.
  EXPECT_EQ(proc->TypeName(), u"");
}

}  // namespace
}  // namespace velmora::script
