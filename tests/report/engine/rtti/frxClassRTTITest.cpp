#include "report/engine/frxClassRTTI.h"

#include <gtest/gtest.h>

#include <sstream>

#include "dac/mysql/MyAccess.h"
#include "platform/rtl/Strings.h"
#include "report/core/frxClass.h"
#include "report/core/frxDBSet.h"
#include "report/core/frxClassBands.h"
#include "report/core/frxClassEngine.h"
#include "report/core/frxClassMemo.h"
#include "report/engine/ReportEngine.h"
#include "script/modules/fsClassesRTTI.h"
#include "tests/dac/mysql/MySqlTestServer.h"
#include "tests/script/fsScriptFixture.h"
#include "tests/support/MariaDb.h"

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
    auto* band = new TfrxReportTitle(page);
    band->SetName(u"Band1");
    band->SetTop(30);
    memo = new TfrxMemoView(band);
    memo->SetName(u"M");
    memo->SetLeft(20);
    s.script.AddObject(u"R", &report);
    s.script.AddObject(u"M", memo);
  }

  // The report finds the engine when it is made.
  bool engineStarted = (StartReportEngine(), true);
  TfrxReport report{nullptr};
  TfrxMemoView* memo = nullptr;
  script::PrintingScript s;
};

struct LanguageCase {
  const char16_t* language;
  const char16_t* source;
};

// A test name from the language's name.
std::string languageName(const ::testing::TestParamInfo<LanguageCase>& info) {
  std::string name = StringToUTF8(info.param.language);
  std::erase(name, '+');
  return name;
}

// Constants, the date functions, a member registered on the component class reached on a
// memo, the memo's text, report variables, and a number given where an object belongs.
class ReportClassesInEveryLanguage : public ::testing::TestWithParam<LanguageCase> {};

TEST_P(ReportClassesInEveryLanguage, ConstantsFunctionsAndMembers) {
  ReportScript h(GetParam().language);
  EXPECT_EQ(h.s.run(GetParam().source),
            "37.7953\n536870911\n19\n5\n2023\n20\n30\nBand1\nsalut\r\n\nTrue\nClass type required\n");
  EXPECT_EQ(h.memo->Text(), u"salut\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Languages, ReportClassesInEveryLanguage,
    ::testing::Values(
        LanguageCase{u"RuzuzoZerize",
                     u"var D: TDateTime; V: Variant;\nbegin\n  Print(fr1cm); Print(clTransparent);\n"
                     u"  D := EncodeDate(2023, 5, 19); Print(DayOf(D)); Print(MonthOf(D)); Print(YearOf(D));\n"
                     u"  Print(M.AbsLeft); Print(M.AbsTop); Print(M.Parent.Name);\n"
                     u"  M.Text := 'salut'; Print(M.Text); Print(R.FindObject('M') = M);\n"
                     u"  V := 12345; try M.Lines := V; except Print(ExceptionMessage); end;\nend."},
        LanguageCase{u"D++Eridar",
                     u"TDateTime D; Variant V;\n{\n  Print(fr1cm); Print(clTransparent);\n"
                     u"  D = EncodeDate(2023, 5, 19); Print(DayOf(D)); Print(MonthOf(D)); Print(YearOf(D));\n"
                     u"  Print(M.AbsLeft); Print(M.AbsTop); Print(M.Parent.Name);\n"
                     u"  M.Text = \"salut\"; Print(M.Text); Print(R.FindObject(\"M\") == M);\n"
                     u"  V = 12345; try { M.Lines = V; } except { Print(ExceptionMessage); }\n}"},
        LanguageCase{u"DuvezIvuzuv",
                     u"Dim D, V\nPrint(fr1cm)\nPrint(clTransparent)\n"
                     u"D = EncodeDate(2023, 5, 19)\nPrint(DayOf(D))\nPrint(MonthOf(D))\nPrint(YearOf(D))\n"
                     u"Print(M.AbsLeft)\nPrint(M.AbsTop)\nPrint(M.Parent.Name)\n"
                     u"M.Text = \"salut\"\nPrint(M.Text)\nPrint(R.FindObject(\"M\") = M)\n"
                     u"V = 12345\nTry\n  M.Lines = V\nCatch\n  Print(ExceptionMessage)\nEnd Try\n"},
        LanguageCase{u"JScript",
                     u"var D, V;\nPrint(fr1cm); Print(clTransparent);\n"
                     u"D = EncodeDate(2023, 5, 19); Print(DayOf(D)); Print(MonthOf(D)); Print(YearOf(D));\n"
                     u"Print(M.AbsLeft); Print(M.AbsTop); Print(M.Parent.Name);\n"
                     u"M.Text = \"salut\"; Print(M.Text); Print(R.FindObject(\"M\") == M);\n"
                     u"V = 12345; try { M.Lines = V; } except { Print(ExceptionMessage); }\n"}),
    languageName);

// 8-bit text given to a memo whose font has the Russian character set is read in code page
// 1251; any other value is taken as text.
TEST(frxClassRTTI, AMemosTextFromBytesFollowsItsFontsCharacterSet) {
  ReportScript h(u"RuzuzoZerize");
  h.memo->Font()->SetCharset(graphics::RUSSIAN_CHARSET);
  h.s.script.AddVariable(u"A", u"Variant", Variant::FromAnsiString("\xcf\xf0\xe8\xe2\xe5\xf2"));
  EXPECT_EQ(h.s.run(u"begin M.Text := A; Print(M.Text); M.Text := 'ab'; Print(M.Text); end."),
            "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82\r\n\nab\r\n\n");
}

// The prepared pages: Count and Page[i] read, CurPage reads and writes.
TEST(frxClassRTTI, PreparedPagesReadTheirPages) {
  ReportScript h(u"RuzuzoZerize");
  h.memo->SetText(u"shown");
  auto* band = static_cast<TfrxBand*>(h.memo->Parent());
  band->SetName(u"Title1");
  ASSERT_TRUE(h.report.PrepareReport()) << StringToUTF8(h.report.Errors().Text());
  h.s.script.AddObject(u"P", h.report.PreviewPages());
  EXPECT_EQ(h.s.run(u"begin Print(P.Count); Print(P.Page[0].ClassName); Print(P.Page[0].FindObject('M') <> nil);\n"
                    u"  P.CurPage := 0; Print(P.CurPage); Print(P.Page[5] = nil); end."),
            "1\nTfrxReportPage\nTrue\n0\nTrue\n");
  // A band's own members, reached on the memo's parent.
  ReportScript j(u"JScript");
  EXPECT_EQ(j.s.run(u"var B = M.Parent; Print(B.Overflow); B.AlignChildren(); Print(B.Name);\n"), "False\nBand1\n");
}

// A report dataset over a query on the test server, read by scripts through Value and
// DisplayText; the values agree with what the mariadb client lists.
class frxClassRTTIMariaDb : public ::testing::TestWithParam<LanguageCase> {
 protected:
  void SetUp() override {
    VELMORA_REQUIRE_MARIADB(found);
    settings_ = found;
    client_ = dac::testserver::clientLines(settings_,
                                           "DROP DATABASE IF EXISTS velmora_w41;\n"
                                           "CREATE DATABASE velmora_w41;\n"
                                           "USE velmora_w41;\n"
                                           "CREATE TABLE fel (row_id INT PRIMARY KEY, denu VARCHAR(40), pret DECIMAL(10,2));\n"
                                           "INSERT INTO fel VALUES (1, 'Ciorba', 12.50), (2, 'Sarmale', 20.05);\n"
                                           "SELECT denu, pret FROM fel ORDER BY row_id;\n");
    connection_.SetServer(dac::testserver::u16(settings_.host));
    connection_.SetPort(settings_.port);
    connection_.SetUsername(dac::testserver::u16(settings_.user));
    connection_.SetPassword(dac::testserver::u16(settings_.password));
    connection_.SetDatabase(u"velmora_w41");
    connection_.SetLoginPrompt(false);
    query_.SetConnection(&connection_);
    query_.SQL().SetText(u"SELECT denu, pret FROM fel ORDER BY row_id");
    dataSet_.SetName(u"Orders");
    dataSet_.SetDataSet(&query_);
  }

  velmora::testing::MariaDbSettings settings_;
  std::vector<std::string> client_;
  dac::TMyConnection connection_{nullptr};
  dac::TMyQuery query_{nullptr};
  TfrxDBDataset dataSet_{nullptr};
};

TEST_P(frxClassRTTIMariaDb, MariaDbValueAndDisplayTextOfTheQuery) {
  ReportScript h(GetParam().language);
  // The database dataset's own unit names its class to scripts; here the test does.
  h.s.script.AddClass(&TfrxDBDataset::StaticClass(), u"TfrxDataSet");
  h.s.script.AddObject(u"DS", &dataSet_);
  const std::string output = h.s.run(GetParam().source);
  // The client's rows, tab-separated: "denu\tpret"; the price's display text is the
  // number without trailing zeros.
  std::string expected = "2\n";
  for (const std::string& row : client_) {
    const auto tab = row.find('\t');
    std::ostringstream price;
    price << std::stod(row.substr(tab + 1));
    expected += row.substr(0, tab) + "\n" + price.str() + "\n";
  }
  EXPECT_EQ(output, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Languages, frxClassRTTIMariaDb,
    ::testing::Values(
        LanguageCase{u"RuzuzoZerize",
                     u"begin\n  DS.Open; DS.First; Print(DS.RecordCount);\n"
                     u"  while not DS.Eof do begin Print(DS.Value['denu']); Print(DS.DisplayText['pret']); DS.Next; end;\n"
                     u"  DS.Close;\nend."},
        LanguageCase{u"D++Eridar",
                     u"{\n  DS.Open; DS.First; Print(DS.RecordCount);\n"
                     u"  while (!DS.Eof) { Print(DS.Value[\"denu\"]); Print(DS.DisplayText[\"pret\"]); DS.Next; }\n"
                     u"  DS.Close;\n}"},
        LanguageCase{u"DuvezIvuzuv",
                     u"DS.Open\nDS.First\nPrint(DS.RecordCount)\n"
                     u"While Not DS.Eof\n  Print(DS.Value[\"denu\"])\n  Print(DS.DisplayText[\"pret\"])\n  DS.Next\nWend\n"
                     u"DS.Close\n"},
        LanguageCase{u"JScript",
                     u"DS.Open; DS.First; Print(DS.RecordCount);\n"
                     u"while (!DS.Eof) { Print(DS.Value[\"denu\"]); Print(DS.DisplayText[\"pret\"]); DS.Next; }\n"
                     u"DS.Close;\n"}),
    languageName);

}  // namespace
}  // namespace velmora::report::rtti
