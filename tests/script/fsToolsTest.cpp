#include "script/fsTools.h"

#include <gtest/gtest.h>

#include "platform/rtl/ClassInfo.h"
#include "platform/rtl/Component.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/Variant.h"
#include "platform/rtl/Strings.h"
#include "script/fsGrammars.h"
#include "script/fsMessages.h"
#include "tests/script/XmlLint.h"

namespace velmora::script {
namespace {

TEST(ScriptGrammars, AreTheStoredTextsAndWellFormed) {
  struct Case {
    const char16_t* name;
    const String& grammar;
    std::size_t length;
  };
  const Case cases[] = {
      {u"RuzuzoZerize", RuzuzoZerizeGrammar(), 8599},
      {u"D++Eridar", DppEridarGrammar(), 8952},
      {u"DuvezIvuzuv", DuvezIvuzuvGrammar(), 9769},
      {u"JScript", JScriptGrammar(), 7976},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(rtl::StringToUTF8(c.name));
    EXPECT_EQ(c.grammar.size(), c.length);
    EXPECT_EQ(c.grammar.rfind(u"<?xml version=\"1.0\"?><language text=\"" + String(c.name) + u"\"><parser>", 0), 0u);
    EXPECT_TRUE(testing::XmlLintAccepts(rtl::StringToUTF8(c.grammar)));
    // Registered at start-up under the language's name.
    EXPECT_EQ(GetLanguageGrammar(c.name), c.grammar);
  }
}

TEST(ScriptLanguages, ComponentClassesAreRegistered) {
  for (const char16_t* name : {u"TfsPascal", u"TfsCPP", u"TfsBasic", u"TfsJScript"}) {
    const rtl::TClassInfo* info = rtl::GetClass(name);
    ASSERT_NE(info, nullptr) << rtl::StringToUTF8(name);
    EXPECT_TRUE(info->InheritsFrom(&rtl::TComponent::StaticClass()));
  }
}

TEST(ScriptLanguages, RegistrationReplacesByNameIgnoringCase) {
  const String original = GetLanguageGrammar(u"RuzuzoZerize");
  RegisterLanguage(u"ruzuzozerize", u"<?xml version=\"1.0\"?><language/>");
  EXPECT_EQ(GetLanguageGrammar(u"RUZUZOZERIZE"), u"<?xml version=\"1.0\"?><language/>");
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
    rtl::FormatSettings().DecimalSeparator = separator;
    EXPECT_EQ(ParseConstant(u"2.5e1").AsDouble(), 25.0);
    EXPECT_EQ(ParseConstant(u"0.125").AsDouble(), 0.125);
  }
  rtl::FormatSettings().DecimalSeparator = saved;
}

TEST(ScriptTools, PositionToPoint) {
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
