#include "report/engine/frxClassRTTI.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "dac/mysql/MyAccess.h"
#include "platform/rtl/Strings.h"
#include "report/core/frxClass.h"
#include "report/core/frxDBSet.h"
#include "report/core/frxClassBands.h"
#include "report/core/frxClassEngine.h"
#include "report/core/frxClassMemo.h"
#include "report/core/frxClassShapes.h"
#include "report/core/frxClassStyles.h"
#include "report/core/frxDataSet.h"
#include "report/engine/ReportEngine.h"
#include "report/engine/frxPreviewPages.h"
#include "script/modules/fsClassesRTTI.h"
#include "script/modules/fsGraphicsRTTI.h"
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
    script::graphics::RegisterModule();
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

  // Preparing rebuilds the report's objects: M follows the memo.
  void prepare() {
    ASSERT_TRUE(report.PrepareReport()) << StringToUTF8(report.Errors().Text());
    memo = dynamic_cast<TfrxMemoView*>(report.FindObject(u"M"));
    ASSERT_NE(memo, nullptr);
    s.script.Find(u"M")->Value = Variant::FromObject(memo);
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

// Wide string lists (made by scripts and a memo's lines, reached through a declared type
// and through a Variant by the list's own class), the report's styles, the prepared
// pages' Page written, and a declared function without a branch of its own (outside a
// report nothing evaluates SUM): the last gives Null.
class ListsStylesAndPagesInEveryLanguage : public ::testing::TestWithParam<LanguageCase> {};

TEST_P(ListsStylesAndPagesInEveryLanguage, ReadAndWrite) {
  ReportScript h(GetParam().language);
  h.prepare();
  h.s.script.AddObject(u"P", h.report.PreviewPages());
  EXPECT_EQ(h.s.run(GetParam().source), "3\nmid\n2\n2\nuno\r\ntwo\r\n\na\n1\nTitle\nTitle\n1\nTfrxReportPage\n1\nTrue\n");
  EXPECT_EQ(h.memo->Text(), u"a\r\n");
  ASSERT_EQ(h.report.Styles()->Count(), 1);
  EXPECT_EQ(h.report.Styles()->Items(0)->Name(), u"Title");
}

INSTANTIATE_TEST_SUITE_P(
    Languages, ListsStylesAndPagesInEveryLanguage,
    ::testing::Values(
        LanguageCase{u"RuzuzoZerize",
                     u"var L: TWideStrings; V: Variant;\nbegin\n"
                     u"  L := TWideStrings.Create; L.Add('one'); L.Add('two'); L[0] := 'uno'; L.Insert(1, 'mid');\n"
                     u"  Print(L.Count); Print(L[1]); Print(L.IndexOf('two')); L.Delete(1);\n"
                     u"  M.Lines := L; L.Free; Print(M.Lines.Count); Print(M.Lines.Text);\n"
                     u"  M.Lines.Text := 'a'; Print(M.Lines[0]); V := M.Lines; Print(V.Count);\n"
                     u"  R.Styles.Add.Name := 'Title'; Print(R.Styles.Find('TITLE').Name); Print(R.Styles[0].Name);\n"
                     u"  V := 0; R.Styles[0] := V; Print(R.Styles.Count);\n"
                     u"  P.Page[0] := V; Print(P.Page[0].ClassName); Print(P.Count);\n"
                     u"  Print(VarType(SUM(1)) = varNull);\nend."},
        LanguageCase{u"D++Eridar",
                     u"TWideStrings L; Variant V;\n{\n"
                     u"  L = TWideStrings.Create; L.Add(\"one\"); L.Add(\"two\"); L[0] = \"uno\"; L.Insert(1, \"mid\");\n"
                     u"  Print(L.Count); Print(L[1]); Print(L.IndexOf(\"two\")); L.Delete(1);\n"
                     u"  M.Lines = L; L.Free; Print(M.Lines.Count); Print(M.Lines.Text);\n"
                     u"  M.Lines.Text = \"a\"; Print(M.Lines[0]); V = M.Lines; Print(V.Count);\n"
                     u"  R.Styles.Add.Name = \"Title\"; Print(R.Styles.Find(\"TITLE\").Name); Print(R.Styles[0].Name);\n"
                     u"  V = 0; R.Styles[0] = V; Print(R.Styles.Count);\n"
                     u"  P.Page[0] = V; Print(P.Page[0].ClassName); Print(P.Count);\n"
                     u"  Print(VarType(SUM(1)) == varNull);\n}"},
        LanguageCase{u"DuvezIvuzuv",
                     u"Dim L, V\n"
                     u"L = TWideStrings.Create\nL.Add(\"one\")\nL.Add(\"two\")\nL[0] = \"uno\"\nL.Insert(1, \"mid\")\n"
                     u"Print(L.Count)\nPrint(L[1])\nPrint(L.IndexOf(\"two\"))\nL.Delete(1)\n"
                     u"M.Lines = L\nL.Free\nPrint(M.Lines.Count)\nPrint(M.Lines.Text)\n"
                     u"M.Lines.Text = \"a\"\nPrint(M.Lines[0])\nV = M.Lines\nPrint(V.Count)\n"
                     u"R.Styles.Add.Name = \"Title\"\nPrint(R.Styles.Find(\"TITLE\").Name)\nPrint(R.Styles[0].Name)\n"
                     u"V = 0\nR.Styles[0] = V\nPrint(R.Styles.Count)\n"
                     u"P.Page[0] = V\nPrint(P.Page[0].ClassName)\nPrint(P.Count)\n"
                     u"Print(VarType(SUM(1)) = varNull)\n"},
        LanguageCase{u"JScript",
                     u"var L, V;\n"
                     u"L = TWideStrings.Create; L.Add(\"one\"); L.Add(\"two\"); L[0] = \"uno\"; L.Insert(1, \"mid\");\n"
                     u"Print(L.Count); Print(L[1]); Print(L.IndexOf(\"two\")); L.Delete(1);\n"
                     u"M.Lines = L; L.Free; Print(M.Lines.Count); Print(M.Lines.Text);\n"
                     u"M.Lines.Text = \"a\"; Print(M.Lines[0]); V = M.Lines; Print(V.Count);\n"
                     u"R.Styles.Add.Name = \"Title\"; Print(R.Styles.Find(\"TITLE\").Name); Print(R.Styles[0].Name);\n"
                     u"V = 0; R.Styles[0] = V; Print(R.Styles.Count);\n"
                     u"P.Page[0] = V; Print(P.Page[0].ClassName); Print(P.Count);\n"
                     u"Print(VarType(SUM(1)) == varNull);\n"}),
    languageName);

// Every object argument is checked: a number that is no live object raises "Class type
// required", a live object of another class "Invalid class typecast"; nothing is changed.
TEST(frxClassRTTI, ObjectArgumentsMustBeLiveObjectsOfTheirClass) {
  struct Case {
    const char16_t* statement;
    const char16_t* value;  // 12345, or L: a string list
    const char* message;
  };
  const Case cases[] = {
      {u"E.ShowBand(V)", u"12345", "Class type required"},
      {u"E.ShowBand(V)", u"L", "Invalid class typecast"},
      {u"E.ProcessObject(V)", u"12345", "Class type required"},
      {u"P.ModifyObject(V)", u"12345", "Class type required"},
      {u"P.ModifyObject(V)", u"L", "Invalid class typecast"},
      {u"R.Styles.GetList(V)", u"12345", "Class type required"},
      {u"R.Styles.LoadFromStream(V)", u"L", "Invalid class typecast"},
      {u"TfrxStyles.Create(V)", u"12345", "Class type required"},
      {u"L.AddObject('x', V)", u"12345", "Class type required"},
      {u"L.Objects[0] := V", u"12345", "Class type required"},
      {u"M.Lines.SaveToStream(V)", u"12345", "Class type required"},
      {u"M.LoadFromStream(V)", u"L", "Invalid class typecast"},
      {u"M.Parent := V", u"12345", "Class type required"},
      {u"M.Parent := V", u"L", "Invalid class typecast"},
      {u"M.Lines := V", u"M", "Invalid class typecast"},
  };
  for (const Case& c : cases) {
    ReportScript h(u"RuzuzoZerize");
    h.prepare();
    h.s.script.AddObject(u"P", h.report.PreviewPages());
    h.s.script.AddObject(u"E", h.report.Engine());
    const String source = u"var L: TWideStrings; V: Variant;\nbegin\n  L := TWideStrings.Create; L.Add('a');\n  V := " +
                          String(c.value) + u";\n  try " + c.statement +
                          u"; except Print(ExceptionMessage); end;\n  Print(L.Count); L.Free;\nend.";
    EXPECT_EQ(h.s.run(source), std::string(c.message) + "\n1\n") << StringToUTF8(c.statement);
    EXPECT_EQ(h.memo->Parent()->Name(), u"Band1") << StringToUTF8(c.statement);
    EXPECT_EQ(h.report.Styles()->Count(), 0) << StringToUTF8(c.statement);
  }
}

// A wide list's item objects: live objects cross as themselves, a number a report list
// keeps in the slot as that number, an empty slot as nil.
TEST(frxClassRTTI, WideListItemObjectsReadBackAsStored) {
  ReportScript h(u"RuzuzoZerize");
  h.memo->Lines()->AddObject(u"flagged", rtl::ObjectFromInt(5));
  EXPECT_EQ(h.s.run(u"var L: TWideStrings;\nbegin\n  L := TWideStrings.Create;\n"
                    u"  L.AddObject('memo', M); L.Add('report'); L.Objects[1] := R; L.Add('none');\n"
                    u"  Print(L.Objects[0] = M); Print(L.Objects[1] = R); Print(L.Objects[2] = nil);\n"
                    u"  Print(M.Lines.Objects[0]); L.Free;\nend."),
            "True\nTrue\nTrue\n5\n");
}

// A member reached through nil raises an error the script catches, naming the member.
TEST(frxClassRTTI, AMemberOfNilRaises) {
  struct Case {
    const char16_t* statement;
    const char* message;
  };
  const Case cases[] = {
      {u"Print(X.CalcWidth)", "Object is nil: TfrxCustomMemoView.CalcWidth"},
      {u"Print(X.Text)", "Object is nil: TfrxCustomMemoView.Text"},
      {u"X.Text := 'a'", "Object is nil: TfrxCustomMemoView.Text"},
      {u"Print(X.AbsLeft)", "Object is nil: TfrxComponent.AbsLeft"},
      {u"Print(P.Page[0] = nil)", "Object is nil: TfrxPreviewPages.Page"},
      {u"L[0] := 'a'", "Object is nil: TWideStrings.Strings"},
      {u"Print(L.Count)", "Object is nil: TWideStrings.Count"},
  };
  for (const Case& c : cases) {
    ReportScript h(u"RuzuzoZerize");
    const String source = u"var X: TfrxMemoView; P: TfrxPreviewPages; L: TWideStrings;\nbegin\n  try " +
                          String(c.statement) + u"; except Print(ExceptionMessage); end;\nend.";
    EXPECT_EQ(h.s.run(source), std::string(c.message) + "\n") << StringToUTF8(c.statement);
  }
}

// A prepared object a script changed reaches its page only through ModifyObject: the page,
// rebuilt from the prepared pages, shows the change with it and the old text without.
TEST(frxClassRTTI, ModifyObjectWritesAChangeBackIntoItsPage) {
  for (const bool modify : {true, false}) {
    ReportScript h(u"RuzuzoZerize");
    h.memo->SetText(u"before");
    ASSERT_TRUE(h.report.PrepareReport()) << StringToUTF8(h.report.Errors().Text());
    auto* pages = static_cast<TfrxPreviewPages*>(h.report.PreviewPages());
    h.s.script.AddObject(u"P", pages);
    h.s.script.AddVariable(u"Modify", u"Boolean", modify);
    EXPECT_EQ(h.s.run(u"var O: TfrxMemoView;\nbegin\n  O := TfrxMemoView(P.Page[0].FindObject('M'));\n"
                      u"  O.Text := 'after'; if Modify then P.ModifyObject(O);\nend."),
              "");
    pages->ClearPageCache();
    auto* rebuilt = dynamic_cast<TfrxCustomMemoView*>(pages->GetPage(0)->FindObject(u"M"));
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_EQ(rebuilt->Text(), modify ? u"after\r\n" : u"before\r\n");
  }
}

// The engine's anchors and post-processor and the outline's items, from a script: an anchor
// and an outline item take the current page and the engine's rounded position; an unknown
// anchor is on page 1; a macro list reads its values, and its final marks as numbers.
TEST(frxClassRTTI, AnchorsOutlineItemsAndMacroListsOfTheEngine) {
  ReportScript h(u"RuzuzoZerize");
  h.prepare();
  auto* pages = static_cast<TfrxPreviewPages*>(h.report.PreviewPages());
  pages->PostProcessor()->Add(String(), u"Total", false, false, nullptr, paDefault, u"42");
  h.s.script.AddObject(u"P", pages);
  h.s.script.AddObject(u"E", h.report.Engine());
  h.s.script.AddObject(u"O", pages->Outline());
  EXPECT_EQ(h.s.run(u"begin\n  P.CurPage := 2; E.CurY := 123.6;\n"
                    u"  E.AddAnchor('here'); Print(E.GetAnchorPage('here')); Print(E.GetAnchorPage('elsewhere'));\n"
                    u"  O.AddItem('Chapter'); O.LevelUp;\n"
                    u"  Print(E.GetPostProcessor.GetMacroList('Total')[0]); Print(E.GetPostProcessor.GetMacroList('Total').Objects[0]);\n"
                    u"  Print(E.GetPostProcessor.GetMacroList('None') = nil);\nend."),
            "3\n1\n42\n1\nTrue\n");
  ASSERT_NE(pages->FindAnchor(u"HERE"), nullptr);
  EXPECT_EQ(pages->FindAnchor(u"HERE")->Prop(u"top"), u"124");
  String text;
  Integer page = -1;
  Integer top = -1;
  const Integer last = pages->Outline()->Count() - 1;
  ASSERT_GE(last, 0);
  pages->Outline()->GetItem(last, text, page, top);
  EXPECT_EQ(text, u"Chapter");
  EXPECT_EQ(page, 2);
  EXPECT_EQ(top, 124);
}

// A picture view loads its picture from a file; a file that is missing, or is no picture,
// raises and leaves the picture as it was.
TEST(frxClassRTTI, APictureViewLoadsItsPictureFromAFile) {
  const std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) / "velmora_rtti_picture";
  std::filesystem::create_directories(folder);
  const std::string good = (folder / "three_by_two.bmp").string();
  const std::string missing = (folder / "missing.bmp").string();
  const std::string bad = (folder / "not_a_picture.bmp").string();
  graphics::TBitmap source;
  source.SetSize(3, 2);
  source.SaveToFile(rtl::UTF8ToString(good));
  std::ofstream(bad) << "plain text";

  ReportScript h(u"JScript");
  auto* picture = new TfrxPictureView(h.memo->Parent());
  picture->SetName(u"Pic");
  h.s.script.AddObject(u"Pic", picture);
  h.s.script.AddVariable(u"Good", u"String", rtl::UTF8ToString(good));
  h.s.script.AddVariable(u"Missing", u"String", rtl::UTF8ToString(missing));
  h.s.script.AddVariable(u"Bad", u"String", rtl::UTF8ToString(bad));
  const std::string output =
      h.s.run(u"Pic.LoadFromFile(Good); Print(\"loaded\");\n"
              u"try { Pic.LoadFromFile(Missing); } except { Print(ExceptionMessage); }\n"
              u"try { Pic.LoadFromFile(Bad); } except { Print(ExceptionMessage); }\n");
  EXPECT_EQ(output, "loaded\nCannot open file \"" + missing +
                        "\". No such file or directory\nBMP image is not valid: no BMP signature\n");
  EXPECT_EQ(picture->Picture()->Width(), 3);
  EXPECT_EQ(picture->Picture()->Height(), 2);
  std::filesystem::remove_all(folder);
}

// Style sheets made, saved, loaded and applied by a script: a loaded sheet applies at once
// to the memo that names its style, Apply again after a change; GetList names the styles.
TEST(frxClassRTTI, StyleSheetsSaveLoadAndApplyFromAScript) {
  const std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) / "velmora_rtti_styles";
  std::filesystem::create_directories(folder);
  ReportScript h(u"RuzuzoZerize");
  h.memo->SetStyle(u"Big");
  h.s.script.AddVariable(u"FileName", u"String", rtl::UTF8ToString((folder / "sheet.fs3").string()));
  EXPECT_EQ(h.s.run(u"var S: TfrxStyles; L: TStringList; MS: TMemoryStream;\nbegin\n"
                    u"  S := TfrxStyles.Create(R); S.Add.Name := 'Big'; S.Add.Name := 'Small';\n"
                    u"  S.Find('big').Font.Size := 20; S.SaveToFile(FileName); S.Free;\n"
                    u"  R.Styles.LoadFromFile(FileName); Print(M.Font.Size);\n"
                    u"  R.Styles.Find('Big').Font.Size := 30; R.Styles.Apply; Print(M.Font.Size);\n"
                    u"  L := TStringList.Create; R.Styles.GetList(L); Print(L.CommaText);\n"
                    u"  MS := TMemoryStream.Create; R.Styles.SaveToStream(MS); R.Styles.Clear; MS.Position := 0;\n"
                    u"  R.Styles.LoadFromStream(MS); Print(R.Styles.Count); MS.Free; L.Free;\nend."),
            "20\n30\nBig,Small\n2\n");
  std::filesystem::remove_all(folder);
}

// With the module in place a report's own IIF and aggregates still evaluate, in each
// language, through the engine's aggregate over the data band; the module's declarations
// carry their categories.
TEST(frxClassRTTI, ReportsOwnAggregatesAndIIFStillEvaluate) {
  struct Case {
    const char16_t* language;
    const char16_t* iif;
  };
  const Case cases[] = {
      {u"RuzuzoZerize", u"[IIF(COUNT(MasterData1) = 3, 'three', 'other')]"},
      {u"D++Eridar", u"[IIF(COUNT(MasterData1) == 3, \"three\", \"other\")]"},
      {u"DuvezIvuzuv", u"[IIF(COUNT(MasterData1) = 3, \"three\", \"other\")]"},
      {u"JScript", u"[IIF(COUNT(MasterData1) == 3, \"three\", \"other\")]"},
  };
  // The module is in the script list before the reports are made.
  ReportScript h(u"RuzuzoZerize");
  for (const Case& c : cases) {
    TfrxReport report(nullptr);
    report.SetScriptLanguage(c.language);
    TfrxUserDataSet rows(nullptr);
    rows.SetName(u"Rows");
    rows.SetRangeEnd(reCount);
    rows.SetRangeEndCount(3);
    report.DataSets()->Add(&rows);
    auto* page = new TfrxReportPage(&report);
    page->SetName(u"Page1");
    auto* master = new TfrxMasterData(page);
    master->SetName(u"MasterData1");
    master->SetTop(20);
    master->SetHeight(20);
    master->SetDataSet(&rows);
    auto* summary = new TfrxReportSummary(page);
    summary->SetName(u"Summary1");
    summary->SetTop(60);
    summary->SetHeight(20);
    const std::pair<const char16_t*, String> memos[] = {
        {u"Sum", u"[SUM(<Line>, MasterData1)]"}, {u"Max", u"[MAX(<Line>, MasterData1)]"}, {u"Iif", c.iif}};
    for (const auto& [name, text] : memos) {
      auto* memo = new TfrxMemoView(summary);
      memo->SetName(name);
      memo->SetText(text);
    }
    ASSERT_TRUE(report.PrepareReport()) << StringToUTF8(report.Errors().Text());
    TfrxReportPage* prepared = report.PreviewPages()->GetPage(0);
    ASSERT_NE(prepared, nullptr);
    auto text = [&](const char16_t* name) {
      auto* memo = dynamic_cast<TfrxCustomMemoView*>(prepared->FindObject(name));
      return memo != nullptr ? StringToUTF8(memo->Text()) : std::string("missing");
    };
    EXPECT_EQ(text(u"Sum"), "6\r\n") << StringToUTF8(c.language);
    EXPECT_EQ(text(u"Max"), "3\r\n") << StringToUTF8(c.language);
    EXPECT_EQ(text(u"Iif"), "three\r\n") << StringToUTF8(c.language);
  }

  // The declarations, as function lists show them.
  for (const auto& [name, category] : {std::pair{u"IIF", u"ctOther"}, std::pair{u"SUM", u"ctAggregate"},
                                       std::pair{u"COUNT", u"ctAggregate"}, std::pair{u"DayOf", u"ctDate"}}) {
    auto* declared = dynamic_cast<script::TfsMethodHelper*>(h.s.script.Find(name));
    ASSERT_NE(declared, nullptr) << StringToUTF8(name);
    EXPECT_EQ(declared->Category, category) << StringToUTF8(name);
  }
}

// The wide string list is known only where the string classes are (its ancestor must be);
// the classes named here reach scripts with the ancestors members are looked up through.
TEST(frxClassRTTI, ClassesAndTheirAncestors) {
  ReportScript h(u"RuzuzoZerize");
  script::TfsScript bare(nullptr);
  TFunctions alone(&bare);
  EXPECT_EQ(bare.FindClass(u"TWideStrings"), nullptr);
  EXPECT_NE(bare.FindClass(u"TfrxMemoView"), nullptr);

  const std::pair<const char16_t*, const char16_t*> classes[] = {
      {u"TWideStrings", u"TPersistent"},        {u"TfrxWideStrings", u"TWideStrings"},
      {u"TfrxCustomDBDataSet", u"TfrxDataSet"}, {u"TfrxPictureView", u"TfrxView"},
      {u"TfrxPreviewPages", u"TfrxCustomPreviewPages"}, {u"TfrxStyleItem", u"TCollectionItem"},
      {u"TfrxStyles", u"TCollection"},          {u"TfrxPostProcessor", u"TPersistent"},
      {u"TfrxEngine", u"TfrxCustomEngine"},     {u"TfrxOutline", u"TfrxCustomOutline"},
  };
  for (const auto& [name, ancestor] : classes) {
    script::TfsClassVariable* registered = h.s.script.FindClass(name);
    ASSERT_NE(registered, nullptr) << StringToUTF8(name);
    EXPECT_EQ(registered->Ancestor(), ancestor) << StringToUTF8(name);
  }
}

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
  h.s.script.AddClass(&TfrxDBDataset::StaticClass(), u"TfrxCustomDBDataSet");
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
