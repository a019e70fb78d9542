#include "script/fsTools.h"

#include <gtest/gtest.h>

#include "platform/rtl/Exceptions.h"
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
  SLangNotFound = u"no placeholder";
  EXPECT_THROW(GetLanguageGrammar(u"X"), rtl::EConvertError);
  SLangNotFound = saved;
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
