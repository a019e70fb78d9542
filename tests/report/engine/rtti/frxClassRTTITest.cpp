#include "report/engine/frxClassRTTI.h"

#include <gtest/gtest.h>

#include "platform/rtl/Strings.h"
#include "report/core/frxClass.h"
#include "report/core/frxClassBands.h"
#include "report/core/frxClassMemo.h"
#include "report/engine/ReportEngine.h"
#include "script/modules/fsClassesRTTI.h"
#include "tests/script/fsScriptFixture.h"

namespace velmora::report::rtti {
namespace {

using rtl::StringToUTF8;

// A report with a band at 30 px holding memo M at 20 px, and a script in the given
// language that sees the report as R and the memo as M.
struct ReportScript {
  static String withModules(const String& language) {
    StartReportEngine();
    script::classes::RegisterModule();
    RegisterModule();
    return language;
  }
  explicit ReportScript(const String& language) : s(withModules(language)) {
    auto* page = new TfrxReportPage(&report);
    page->SetName(u"Page1");
    auto* band = new TfrxMasterData(page);
    band->SetName(u"Band1");
    band->SetTop(30);
    memo = new TfrxMemoView(band);
    memo->SetName(u"M");
    memo->SetLeft(20);
    s.script.AddObject(u"R", &report);
    s.script.AddObject(u"M", memo);
  }

  TfrxReport report{nullptr};
  TfrxMemoView* memo = nullptr;
  script::PrintingScript s;
};

struct LanguageCase {
  const char16_t* language;
  const char16_t* source;
};

// Constants, the date functions, a member registered on the component class reached on a
// memo, the memo's text, report variables, and a number given where an object belongs.
class ReportClassesInEveryLanguage : public ::testing::TestWithParam<LanguageCase> {};

TEST_P(ReportClassesInEveryLanguage, ConstantsFunctionsAndMembers) {
  ReportScript h(GetParam().language);
  EXPECT_EQ(h.s.run(GetParam().source),
            "37.7953\n536870911\n19\n5\n2023\n20\n30\nBand1\nsalut\nTrue\nClass type required\n");
  EXPECT_EQ(h.memo->Text(), u"salut");
}

INSTANTIATE_TEST_SUITE_P(
    Languages, ReportClassesInEveryLanguage,
    ::testing::Values(
        LanguageCase{u"RuzuzoZerize",
                     u"var D: TDateTime;\nbegin\n  Print(fr1cm); Print(clTransparent);\n"
                     u"  D := EncodeDate(2023, 5, 19); Print(DayOf(D)); Print(MonthOf(D)); Print(YearOf(D));\n"
                     u"  Print(M.AbsLeft); Print(M.AbsTop); Print(M.Parent.Name);\n"
                     u"  M.Text := 'salut'; Print(M.Text); Print(R.FindObject('M') = M);\n"
                     u"  try M.Lines := 12345; except Print(ExceptionMessage); end;\nend."},
        LanguageCase{u"D++Eridar",
                     u"TDateTime D;\n{\n  Print(fr1cm); Print(clTransparent);\n"
                     u"  D = EncodeDate(2023, 5, 19); Print(DayOf(D)); Print(MonthOf(D)); Print(YearOf(D));\n"
                     u"  Print(M.AbsLeft); Print(M.AbsTop); Print(M.Parent.Name);\n"
                     u"  M.Text = \"salut\"; Print(M.Text); Print(R.FindObject(\"M\") == M);\n"
                     u"  try { M.Lines = 12345; } except { Print(ExceptionMessage); }\n}"},
        LanguageCase{u"DuvezIvuzuv",
                     u"Dim D\nPrint(fr1cm)\nPrint(clTransparent)\n"
                     u"D = EncodeDate(2023, 5, 19)\nPrint(DayOf(D))\nPrint(MonthOf(D))\nPrint(YearOf(D))\n"
                     u"Print(M.AbsLeft)\nPrint(M.AbsTop)\nPrint(M.Parent.Name)\n"
                     u"M.Text = \"salut\"\nPrint(M.Text)\nPrint(R.FindObject(\"M\") = M)\n"
                     u"Try\n  M.Lines = 12345\nCatch\n  Print(ExceptionMessage)\nEnd Try\n"},
        LanguageCase{u"JScript",
                     u"var D;\nPrint(fr1cm); Print(clTransparent);\n"
                     u"D = EncodeDate(2023, 5, 19); Print(DayOf(D)); Print(MonthOf(D)); Print(YearOf(D));\n"
                     u"Print(M.AbsLeft); Print(M.AbsTop); Print(M.Parent.Name);\n"
                     u"M.Text = \"salut\"; Print(M.Text); Print(R.FindObject(\"M\") == M);\n"
                     u"try { M.Lines = 12345; } except { Print(ExceptionMessage); }\n"}),
    [](const auto& info) {
      std::string name = StringToUTF8(info.param.language);
      std::erase(name, '+');
      return name;
    });

}  // namespace
}  // namespace velmora::report::rtti
