#include "report/engine/frxEngine.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "platform/rtl/Files.h"
#include "platform/rtl/Strings.h"
#include "report/core/frxDataSet.h"
#include "report/core/frxIOTransports.h"
#include "tests/report/engine/EngineFixture.h"

namespace velmora::report::test {
namespace {

// With text objects; the runs below with fixed-height lines use the fixture's own text.
using frxEngineRun = PreparedEngineTest;
using frxEngine = EngineReportTest;

// The real report, telling which named events the engine dispatched, in order, as
// "object.event" ("Report" for its own); the dispatch itself runs nothing in this system.
class TEventRecordingReport : public TfrxReport {
 public:
  using TfrxReport::TfrxReport;
  void DoNotifyEvent(TObject* obj, const String& eventName, bool runAlways) override {
    if (!eventName.empty()) {
      auto* component = dynamic_cast<TfrxComponent*>(obj);
      const std::string name = obj == this ? "Report" : component != nullptr ? StringToUTF8(component->Name()) : "?";
      events.push_back(name + "." + StringToUTF8(eventName));
    }
    TfrxReport::DoNotifyEvent(obj, eventName, runAlways);
  }
  std::vector<std::string> events;
};

class frxEngineEvents : public PreparedEngineTest {
 public:
  std::unique_ptr<TfrxReport> NewReport() override { return std::make_unique<TEventRecordingReport>(nullptr); }
  std::vector<std::string>& Events() { return static_cast<TEventRecordingReport&>(*report_).events; }
};

// The start and stop of the run, the page's start and end, the master-detail checks of
// each data band and each band's height being known come through the report's event
// dispatch in the order the run meets them: two master rows, each with one detail row.
TEST_F(frxEngineEvents, TheRunsEventsComeInOrder) {
  AddOrders(orderRows());
  report_->SetOnStartReport(u"OnStartReport");
  report_->SetOnStopReport(u"OnStopReport");
  page_->OnBeforePrint = u"OnBeforePrint";
  page_->OnAfterPrint = u"OnAfterPrint";
  // The page is built only when it has a row to print, which its check must find first.
  page_->SetPrintIfEmpty(false);
  TfrxMasterData* master = AddMaster(0);
  master->SetRowCount(2);
  TfrxUserDataSet one(nullptr);
  one.SetName(u"One");
  one.SetRangeEnd(reCount);
  one.SetRangeEndCount(1);
  auto* detail = AddBand<TfrxDetailData>(u"DetailData1", 40, 20);
  detail->SetDataSet(&one);
  AddMemo(detail, u"Porție");
  for (TfrxBand* band : std::initializer_list<TfrxBand*>{master, detail}) {
    static_cast<TfrxDataBand*>(band)->OnMasterDetail = u"OnMasterDetail";
    band->OnAfterCalcHeight = u"OnAfterCalcHeight";
  }
  Prepare();
  EXPECT_EQ(Layout(), "MasterData1:Ciorbă DetailData1:Porție MasterData1:Sarmale DetailData1:Porție ");
  // The page's check for printable rows stops at the first master row that has a detail
  // row; each master row shown checks its details again before it is placed.
  EXPECT_EQ(Events(), (std::vector<std::string>{
                          "Report.OnStartReport", "Page1.OnBeforePrint",
                          "MasterData1.OnMasterDetail", "DetailData1.OnMasterDetail",
                          "DetailData1.OnMasterDetail", "MasterData1.OnAfterCalcHeight", "DetailData1.OnAfterCalcHeight",
                          "DetailData1.OnMasterDetail", "MasterData1.OnAfterCalcHeight", "DetailData1.OnAfterCalcHeight",
                          "Page1.OnAfterPrint", "Report.OnStopReport"}));
}

// A program's handler of a band's OnBeforePrint that changes one of the band's objects
// changes it for that row and every row after: the object saves its state for the row
// only once the band's handler is done with it.
TEST_F(frxEngineRun, ABandsBeforePrintChangesItsObjectsForTheRowsAfter) {
  auto* master = AddBand<TfrxMasterData>(u"MasterData1", 0, 20);
  master->SetRowCount(3);
  TfrxMemoView* memo = AddMemo(master, u"Ciorbă");
  report_->OnBeforePrint = [&](TfrxReportComponent* sender) {
    if (sender == master && report_->Engine()->CurLine() == 2) memo->SetText(u"Sarmale");
  };
  Prepare();
  EXPECT_EQ(Layout(), "MasterData1:Ciorbă MasterData1:Sarmale MasterData1:Sarmale ");
}

TEST_F(frxEngineRun, LinkingErrorsStopTheRunWithTheirTexts) {
  struct Case {
    const char* what;
    std::function<void(frxEngineRun&)> build;
    const char16_t* error;
  };
  const Case cases[] = {
      {"group footer alone", [](frxEngineRun& t) { t.AddBand<TfrxGroupFooter>(u"GroupFooter1", 10, 10); },
       u"No group header for GroupFooter1"},
      {"group header alone", [](frxEngineRun& t) { t.AddBand<TfrxGroupHeader>(u"GroupHeader1", 10, 10); },
       u"No data band for the group GroupHeader1"},
      {"header alone", [](frxEngineRun& t) { t.AddBand<TfrxHeader>(u"Header1", 10, 10); },
       u"Unconnected header/footer Header1"},
      {"detail alone", [](frxEngineRun& t) { t.AddBand<TfrxDetailData>(u"DetailData1", 10, 10)->SetRowCount(1); },
       u"Incorrect band position: DetailData1"},
  };
  for (const Case& c : cases) {
    SetUp();
    c.build(*this);
    EXPECT_FALSE(report_->PrepareReport()) << c.what;
    ASSERT_EQ(report_->Errors().Count(), 1) << c.what;
    EXPECT_EQ(report_->Errors().Strings(0), c.error) << c.what;
    EXPECT_EQ(Prepared().Count(), 0) << c.what;
    EXPECT_FALSE(report_->Engine()->Running());
  }
}

// Headers and footers go to the innermost data band first: a master's footer below its
// detail's footer is the master's, and a lone footer below a detail is the detail's.
TEST_F(frxEngineRun, AFooterBelowADetailsFooterBelongsToTheMaster) {
  const std::string details = "DetailData1:1 DetailData1:2 ";
  struct Case {
    const char* what;
    bool detailHeader;
    bool detailFooter;
    std::string perMaster;
    std::string end;
  };
  const Case cases[] = {
      {"detail footer, then master footer", false, true, details + "Footer1:2 dishes ", "Footer2:3 orders "},
      {"detail header and footer, then master footer", true, true, "Header1:dishes " + details + "Footer1:2 dishes ",
       "Footer2:3 orders "},
      {"one footer below the detail", false, false, details + "Footer2:2 orders ", ""},
  };
  for (const Case& c : cases) {
    SetUp();
    page_->SetPaperHeight(400 / PixelsPerMillimetre);
    auto* master = AddBand<TfrxMasterData>(u"MasterData1", 0, 20);
    master->SetRowCount(3);
    AddCell(master, u"[Line]");
    if (c.detailHeader) AddCell(AddBand<TfrxHeader>(u"Header1", 30, 10), u"dishes");
    auto* detail = AddBand<TfrxDetailData>(u"DetailData1", 50, 20);
    detail->SetRowCount(2);
    AddCell(detail, u"[Line]");
    if (c.detailFooter) AddCell(AddBand<TfrxFooter>(u"Footer1", 80, 20), u"[COUNT(DetailData1)] dishes");
    // No band named: the count is over the data band the footer is linked to.
    AddCell(AddBand<TfrxFooter>(u"Footer2", 110, 20), u"[COUNT()] orders");
    ASSERT_TRUE(report_->PrepareReport()) << c.what << ": " << StringToUTF8(report_->Errors().Text());
    std::string expected;
    for (const char* line : {"1", "2", "3"}) expected += std::string("MasterData1:") + line + " " + c.perMaster;
    EXPECT_EQ(Layout(), expected + c.end) << c.what;
  }
}

// Brackets inside the brackets of an expression: the expression inside is shown, and the
// run goes on.
TEST_F(frxEngineRun, AnExpressionInDoubledBracketsShowsItsValue) {
  struct Case {
    const char16_t* text;
    const char* layout;
  };
  const Case cases[] = {
      {u"[[1+1]]", "MasterData1:2 "},
      {u"Total: [[[2*3]]] lei", "MasterData1:Total: 6 lei "},
  };
  for (const Case& c : cases) {
    SetUp();
    auto* master = AddBand<TfrxMasterData>(u"MasterData1", 0, 20);
    master->SetRowCount(1);
    AddCell(master, c.text);
    ASSERT_TRUE(report_->PrepareReport()) << StringToUTF8(c.text) << ": " << StringToUTF8(report_->Errors().Text());
    EXPECT_EQ(Layout(), c.layout) << StringToUTF8(c.text);
  }
}

// Master, detail and subdetail with their headers and footers stacked in every order the
// designer allows: each footer goes to the innermost data band above it that has none
// yet, so it shows once per row of the band above that one, counting that band's rows.
TEST_F(frxEngineRun, FootersOfThreeLevelsInEveryOrderLinkInsideOut) {
  // A band per letter, top to bottom: M, D, S data bands, H a header, F a footer (named
  // in order Footer1, Footer2, ...); owners lists each footer's data band in that order.
  struct Case {
    const char* order;
    const char* owners;
  };
  const Case cases[] = {
      {"MDSFFF", "SDM"}, {"MDFSFF", "DSM"}, {"MFDFSF", "MDS"}, {"MDSFFHF", "SD?"},
      {"HMHDHSFFF", "SDM"}, {"MDFFSF", "DMS"}, {"HMDSFHF", "S?"}, {"MDSF", "S"},
      {"MDFSF", "DS"}, {"MFDSFF", "MSD"},
  };
  for (const Case& c : cases) {
    SetUp();
    page_->SetPaperHeight(3000 / PixelsPerMillimetre);
    std::map<char, TfrxBand*> data;
    std::vector<TfrxBand*> footers;
    Extended top = 0;
    int headers = 0;
    for (const char* k = c.order; *k != 0; ++k, top += 30) {
      switch (*k) {
        case 'M': data['M'] = AddBand<TfrxMasterData>(u"MasterData1", top, 20); break;
        case 'D': data['D'] = AddBand<TfrxDetailData>(u"DetailData1", top, 20); break;
        case 'S': data['S'] = AddBand<TfrxSubdetailData>(u"SubdetailData1", top, 20); break;
        case 'H': AddCell(AddBand<TfrxHeader>(u"Header" + IntToStr(++headers), top, 20), u"h"); break;
        default: {
          auto* footer = AddBand<TfrxFooter>(u"Footer" + IntToStr(static_cast<Integer>(footers.size()) + 1), top, 20);
          AddCell(footer, u"[COUNT()]");
          footers.push_back(footer);
        }
      }
    }
    static_cast<TfrxDataBand*>(data['M'])->SetRowCount(2);
    static_cast<TfrxDataBand*>(data['D'])->SetRowCount(3);
    static_cast<TfrxDataBand*>(data['S'])->SetRowCount(4);
    const bool linked = std::string(c.owners).find('?') == std::string::npos;
    ASSERT_EQ(report_->PrepareReport(), linked) << c.order << ": " << StringToUTF8(report_->Errors().Text());
    if (!linked) {
      EXPECT_NE(StringToUTF8(report_->Errors().Text()).find("Unconnected header/footer"), std::string::npos) << c.order;
      continue;
    }
    // Shown: once per row of the band above the owner (once for the master's), counting
    // the owner's rows under one row of that band.
    const std::map<char, std::pair<int, std::string>> expected = {{'M', {1, "2"}}, {'D', {2, "3"}}, {'S', {6, "4"}}};
    for (std::size_t f = 0; f < footers.size(); ++f) {
      int shown = 0;
      for (const auto& sheet : Sheets())
        for (const ShownBand& band : sheet)
          if (band.name == footers[f]->Name()) {
            ++shown;
            EXPECT_EQ(StringToUTF8(band.texts.at(0)), expected.at(c.owners[f]).second) << c.order << " footer " << f + 1;
          }
      EXPECT_EQ(shown, expected.at(c.owners[f]).first) << c.order << " footer " << f + 1 << "\n" << Layout();
    }
  }
}

// Brackets inside an expression that are not a second pair around all of it: an inner
// pair read as an array, with blanks around it or beside another pair. The run goes on:
// it builds its page, and a value with no text is reported as other expression errors are.
TEST_F(frxEngineRun, BracketsNestedInsideAnExpressionDoNotEndTheRun) {
  const char16_t* const texts[] = {u"[ [1+1] ]", u"[[1]+[2]]", u"[[1],[2]]", u"[[1+1]", u"[[1+1]]]",
                                   u"[[[1+1] ]]", u"a [[1+1]] b [ [2] ] c"};
  for (const char16_t* text : texts) {
    SetUp();
    auto* master = AddBand<TfrxMasterData>(u"MasterData1", 0, 20);
    master->SetRowCount(1);
    AddCell(master, text);
    report_->EngineOptions()->SetNewSilentMode(simSilent);
    bool prepared = false;
    EXPECT_NO_THROW(prepared = report_->PrepareReport()) << StringToUTF8(text);
    EXPECT_TRUE(prepared || report_->Errors().Count() > 0) << StringToUTF8(text);
    EXPECT_EQ(Prepared().Count(), 1) << StringToUTF8(text) << ": " << StringToUTF8(report_->Errors().Text());
  }
}

// An expression whose value is an array has no text, with a format or without: formatting
// falls back to the plain text, which an array has not either, and the error says which
// text object it stands in, as other expression errors do.
TEST_F(frxEngineRun, AnArrayValueIsReportedAsAnErrorOfItsTextObject) {
  for (const char16_t* text : {u"[ [1+1] ]", u"[[1+1] ]", u"x[[1+1]", u"[[1+1] #n0.00]"}) {
    SetUp();
    auto* master = AddBand<TfrxMasterData>(u"MasterData1", 0, 20);
    master->SetRowCount(1);
    const String name = AddCell(master, text)->Name();
    EXPECT_NO_THROW(report_->PrepareReport()) << StringToUTF8(text);
    ASSERT_GE(report_->Errors().Count(), 1) << StringToUTF8(text);
    for (Integer i = 0; i < report_->Errors().Count(); ++i)
      EXPECT_TRUE(report_->Errors().Strings(i).starts_with(name + u": "))
          << StringToUTF8(text) << ": " << StringToUTF8(report_->Errors().Text());
  }
}

TEST_F(frxEngineRun, RowCountPrintsVirtualRowsAndBreaksPages) {
  struct Case {
    Integer rows;
    size_t sheets;
    size_t lastSheetBands;
  };
  // 200 pixels of body, a 20-pixel title and 30-pixel rows: 6 rows on the first sheet.
  for (const Case& c : {Case{0, 1, 1}, Case{3, 1, 4}, Case{6, 1, 7}, Case{7, 2, 1}, Case{13, 3, 1}}) {
    SetUp();
    AddBand<TfrxReportTitle>(u"ReportTitle1", 0, 20);
    auto* master = AddBand<TfrxMasterData>(u"MasterData1", 40, 30);
    master->SetRowCount(c.rows);
    AddCell(master, u"[Line]");
    ASSERT_TRUE(report_->PrepareReport()) << StringToUTF8(report_->Errors().Text());
    ASSERT_EQ(Prepared().Count(), static_cast<Integer>(c.sheets)) << c.rows;
    TfrxReportPage* last = Prepared().GetPage(Prepared().Count() - 1);
    EXPECT_EQ(last->Objects().Count(), static_cast<Integer>(c.lastSheetBands)) << c.rows;
    if (c.rows > 0) {
      auto* band = static_cast<TfrxComponent*>(last->Objects().Items(last->Objects().Count() - 1));
      EXPECT_EQ(Trim(static_cast<TfrxMemoView*>(band->Objects().Items(0))->Text()), IntToStr(c.rows));
    }
  }
}

TEST_F(frxEngine, SummaryCountsShownRowsAndTotalPagesFollowsThePasses) {
  report_->EngineOptions()->SetDoublePass(true);
  auto* master = AddBand<TfrxMasterData>(u"MasterData1", 40, 30);
  master->SetRowCount(8);
  AddText(master, u"[Line] of [TotalPages#]");
  auto* summary = AddBand<TfrxReportSummary>(u"ReportSummary1", 100, 20);
  AddText(summary, u"Count [COUNT(MasterData1)]");
  ASSERT_TRUE(report_->PrepareReport()) << StringToUTF8(report_->Errors().Text());
  ASSERT_EQ(Sheets().size(), 2u);
  EXPECT_EQ(Sheets()[0][0].texts.at(0), u"1 of 2");
  EXPECT_EQ(Sheets().back().back().texts.at(0), u"Count 8");
}

TEST_F(frxEngine, AnExpressionErrorMidRunLeavesNoBandStretchedAndASecondRunAgrees) {
  auto* master = AddBand<TfrxMasterData>(u"MasterData1", 40, 30);
  master->SetRowCount(4);
  auto* text = AddText(master, u"[<Line> + 1 div (<Line> - 3) * 0]\nsecond line");
  text->SetStretchMode(smActualHeight);
  master->SetStretched(true);
  EXPECT_FALSE(report_->PrepareReport());
  ASSERT_GE(report_->Errors().Count(), 1);
  EXPECT_TRUE(report_->Errors().Strings(0).starts_with(u"MasterData1Text: ")) << StringToUTF8(report_->Errors().Text());
  const auto firstRun = Sheets();
  ASSERT_EQ(firstRun.size(), 1u);
  ASSERT_EQ(firstRun[0].size(), 2u);  // rows 1 and 2 made it
  EXPECT_EQ(firstRun[0][1].texts.at(0), u"2\r\nsecond line");
  EXPECT_EQ(firstRun[0][1].height, 20);
  EXPECT_FALSE(report_->PrepareReport());
  ASSERT_EQ(Sheets().size(), 1u);
  ASSERT_EQ(Sheets()[0].size(), 2u);
  EXPECT_EQ(Sheets()[0][1].texts, firstRun[0][1].texts);
  EXPECT_EQ(master->Height(), 30);
  EXPECT_EQ(text->Height(), 10);
  EXPECT_EQ(text->Text(), u"[<Line> + 1 div (<Line> - 3) * 0]\r\nsecond line\r\n");
  EXPECT_FALSE(report_->Engine()->Running());
}

// The texts of the memos on a report's prepared pages, in page order.
std::vector<String> preparedTexts(TfrxReport& report) {
  std::vector<String> texts;
  auto& pages = *static_cast<TfrxPreviewPages*>(report.PreviewPages());
  for (Integer i = 0; i < pages.Count(); ++i) {
    TList& all = pages.GetPage(i)->AllObjects();
    for (Integer o = 0; o < all.Count(); ++o)
      if (auto* memo = dynamic_cast<TfrxCustomMemoView*>(static_cast<TObject*>(all.Items(o))))
        texts.push_back(Trim(memo->Text()));
  }
  return texts;
}

// A derived report reads its inherited objects through its parent's script. The run ends by
// reading the report back, which replaces the parent and its script: what was compiled
// against the old script must go with it (ASan sees it read otherwise), and the inherited
// names must resolve as before, in Calc and in a page run without a new preparation.
TEST_F(frxEngineRun, ADerivedReportsInheritedNamesHoldAfterItsRun) {
  auto* title = AddBand<TfrxReportTitle>(u"ReportTitle1", 0, 20);
  AddMemo(title, u"[Memo1.Name + 'x']")->SetName(u"Memo1");
  TMemoryStream base;
  report_->SaveToStream(&base);
  TfrxReport child(nullptr);
  child.EngineOptions()->SetNewSilentMode(simSilent);
  child.EngineOptions()->SetDestroyForms(true);
  child.OnLoadTemplate = [&base](TfrxReport* target, const String&) {
    base.SetPosition(0);
    target->LoadFromStream(&base);
  };
  child.SetParentReport(u"base");
  ASSERT_NE(child.FindObject(u"Memo1"), nullptr);
  ASSERT_TRUE(child.FindObject(u"Memo1")->IsAncestor());

  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    ASSERT_TRUE(child.PrepareReport()) << StringToUTF8(child.Errors().Text());
    EXPECT_EQ(preparedTexts(child), std::vector<String>{u"Memo1x"});
    EXPECT_EQ(child.Calc(u"Memo1.Name + 'x'"), Variant(u"Memo1x"));
    EXPECT_EQ(child.Calc(u"Memo1.Name + 'y'"), Variant(u"Memo1y"));
    EXPECT_EQ(child.Calc(u"Memo1"), Variant::FromObject(child.FindObject(u"Memo1")));
  }

  auto* page = static_cast<TfrxPage*>(child.FindObject(u"Page1"));
  ASSERT_NE(page, nullptr);
  child.PreviewPages()->Clear();
  ASSERT_TRUE(child.PreparePage(page)) << StringToUTF8(child.Errors().Text());
  EXPECT_EQ(preparedTexts(child), std::vector<String>{u"Memo1x"});
  EXPECT_EQ(child.Errors().Count(), 0) << StringToUTF8(child.Errors().Text());
}

// A derived report of its own, with an inherited text object and an own one, each reading
// its name: what a later evaluation without a new preparation must reach.
class frxEngineDerived : public PreparedEngineTest {
 protected:
  void SetUp() override {
    PreparedEngineTest::SetUp();
    auto* title = AddBand<TfrxReportTitle>(u"ReportTitle1", 0, 20);
    AddMemo(title, u"[Memo1.Name + 'x']")->SetName(u"Memo1");
    report_->SaveToStream(&base_);
    MakeChild();
  }

  // The derived report anew, its own object on an inherited band.
  void MakeChild() {
    child_ = std::make_unique<TfrxReport>(nullptr);
    child_->EngineOptions()->SetNewSilentMode(simSilent);
    child_->OnLoadTemplate = [this](TfrxReport* target, const String& name) {
      TMemoryStream& stream = name == u"base" ? base_ : other_;
      stream.SetPosition(0);
      target->LoadFromStream(&stream);
    };
    child_->SetParentReport(u"base");
    auto* own = new TfrxMemoView(static_cast<TfrxBand*>(child_->FindObject(u"ReportTitle1")));
    own->SetName(u"Own1");
    own->SetBounds(200, 0, 200, 20);
    own->SetText(u"[Own1.Name]");
  }

  String calcText(const String& expression) {
    try {
      return VarToStr(child_->Calc(expression));
    } catch (const Exception& error) {
      return error.Message();
    }
  }

  TMemoryStream base_, other_;
  std::unique_ptr<TfrxReport> child_;
};

// An inheritance given up (its template raises while it loads) reads the report back and
// keeps its parent: the script must name the objects now there, inherited ones through the
// parent's script, as before the attempt (ASan watches the parent's script, which named the
// objects read over).
TEST_F(frxEngineDerived, AnInheritanceGivenUpLeavesTheScriptAsItWas) {
  const std::string cut = "<?xml version=\"1.0\" encoding=\"utf-8\"?><TfrxReport><TfrxReportPage Name=\"Page1\"><Tfr";
  other_.WriteBuffer(cut.data(), static_cast<Integer>(cut.size()));
  for (const bool destroyForms : {false, true}) {
    SCOPED_TRACE(destroyForms ? "read back after the run" : "kept through the run");
    child_->EngineOptions()->SetDestroyForms(destroyForms);
    ASSERT_TRUE(child_->PrepareReport()) << StringToUTF8(child_->Errors().Text());
    child_->EngineOptions()->SetNewSilentMode(simReThrow);
    EXPECT_THROW(child_->InheritFromTemplate(u"other", imDefault), Exception);
    child_->EngineOptions()->SetNewSilentMode(simSilent);
    EXPECT_EQ(child_->ParentReport(), u"base");
    EXPECT_EQ(calcText(u"Memo1.Name + 'z'"), u"Memo1z");
  }
}

// "Value" and "Self" of a derived report live in its parent's script. The parent going
// (another parent, none, a run's read-back) must not leave the report writing into a freed
// script (ASan), nor without either.
TEST_F(frxEngineDerived, ValueAndSelfOutliveTheParentsScript) {
  const struct {
    const char* name;
    bool destroyForms;
    std::function<void(TfrxReport&)> after;
  } cases[] = {
      {"parent dropped", false, [](TfrxReport& report) { report.SetParentReport(String()); }},
      {"parent read again", false, [](TfrxReport& report) { report.SetParentReport(u"base"); }},
      {"read back after the run", true, [](TfrxReport&) {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MakeChild();
    child_->EngineOptions()->SetDestroyForms(c.destroyForms);
    ASSERT_TRUE(child_->PrepareReport()) << StringToUTF8(child_->Errors().Text());
    c.after(*child_);
    child_->SetLocalValue(Variant(7));
    EXPECT_EQ(calcText(u"Value"), u"7");
    TfrxComponent* view = child_->FindObject(u"Memo1");
    ASSERT_NE(view, nullptr);
    child_->SetSelfValue(view);
    EXPECT_EQ(child_->SelfValue(), view);
    EXPECT_EQ(calcText(u"Self.Name"), u"Memo1");
  }
}

// An inheritance given up, at a name clash nobody settles or with a template that raises,
// brings the report back as it was: its own objects its own (named by the script, saved as
// its own), the inherited ones inherited. A clash is found also with inherited objects and
// a parent that only the handler can load.
TEST_F(frxEngineDerived, AnInheritanceGivenUpKeepsTheOwnObjectsOwn) {
  const auto readBack = [this](TfrxReport& report) {
    TMemoryStream saved;
    child_->SaveToStream(&saved);
    saved.SetPosition(0);
    report.OnLoadTemplate = child_->OnLoadTemplate;
    report.LoadFromStream(&saved);
  };
  // A template whose title band holds one memo of the given name and text.
  const auto writeTemplateWithMemo = [](TMemoryStream& stream, const String& name, const String& text) {
    TfrxReport other(nullptr);
    auto* page = new TfrxReportPage(&other);
    page->SetName(u"Page1");
    auto* band = new TfrxReportTitle(page);
    band->SetName(u"Header");
    auto* memo = new TfrxMemoView(band);
    memo->SetName(name);
    memo->SetText(text);
    other.SaveToStream(&stream);
  };
  const struct {
    const char* name;
    std::function<void(TMemoryStream&)> write;
    bool raises;
  } cases[] = {
      {"own name clashes", [&](TMemoryStream& stream) { writeTemplateWithMemo(stream, u"Own1", u"the template's"); },
       false},
      {"inherited name clashes", [&](TMemoryStream& stream) { writeTemplateWithMemo(stream, u"Memo1", String()); },
       false},
      {"template raises",
       [](TMemoryStream& stream) {
         const std::string cut =
             "<?xml version=\"1.0\" encoding=\"utf-8\"?><TfrxReport><TfrxReportPage Name=\"Page1\"><Tfr";
         stream.WriteBuffer(cut.data(), static_cast<Integer>(cut.size()));
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    other_.Clear();
    c.write(other_);
    MakeChild();
    ASSERT_TRUE(child_->PrepareReport()) << StringToUTF8(child_->Errors().Text());
    if (c.raises) {
      child_->EngineOptions()->SetNewSilentMode(simReThrow);
      EXPECT_THROW(child_->InheritFromTemplate(u"other", imDefault), Exception);
      child_->EngineOptions()->SetNewSilentMode(simSilent);
    } else {
      EXPECT_FALSE(child_->InheritFromTemplate(u"other", imDefault));
    }
    EXPECT_EQ(child_->ParentReport(), u"base");
    auto* own = dynamic_cast<TfrxMemoView*>(child_->FindObject(u"Own1"));
    ASSERT_NE(own, nullptr);
    EXPECT_FALSE(own->IsAncestor());
    EXPECT_EQ(Trim(own->Text()), u"[Own1.Name]");
    ASSERT_NE(child_->FindObject(u"Memo1"), nullptr);
    EXPECT_TRUE(child_->FindObject(u"Memo1")->IsAncestor());
    EXPECT_EQ(child_->FindObject(u"Header"), nullptr);
    EXPECT_EQ(calcText(u"Own1.Name + 'y'"), u"Own1y");
    EXPECT_EQ(calcText(u"Memo1.Name + 'z'"), u"Memo1z");

    TfrxReport reloaded(nullptr);
    reloaded.EngineOptions()->SetNewSilentMode(simSilent);
    readBack(reloaded);
    EXPECT_EQ(reloaded.ParentReport(), u"base");
    ASSERT_NE(reloaded.FindObject(u"Own1"), nullptr) << "the own object is saved with the report";
    EXPECT_FALSE(reloaded.FindObject(u"Own1")->IsAncestor());
    ASSERT_NE(reloaded.FindObject(u"Memo1"), nullptr);
    EXPECT_TRUE(reloaded.FindObject(u"Memo1")->IsAncestor());
  }
}

// Reports derived from derived reports, as files on disk: a.fr3 holds MemoA, b.fr3 over it
// MemoB, c.fr3 over b MemoC, each memo naming the objects of its level and those above it and
// the report. Every level's names resolve in the run, after it in Calc and in a page run, and
// a derived report's script knows what a plain one's does, whether the run reads the report
// back or not.
class frxEngineChain : public PreparedEngineTest {
 protected:
  void SetUp() override {
    PreparedEngineTest::SetUp();
    folder_ = CreateTempFolder(String(), u"chain");
    auto* title = AddBand<TfrxReportTitle>(u"ReportTitle1", 0, 20);
    AddMemo(title, u"[MemoA.Name]")->SetName(u"MemoA");
    report_->SaveToFile(folder_ + u"/a.fr3");
    derive(u"a.fr3", u"b.fr3", u"MemoB", u"[MemoA.Name + MemoB.Name]");
    derive(u"b.fr3", u"c.fr3", u"MemoC", u"[MemoA.Name + MemoB.Name + MemoC.Name + Report.Name]");
  }
  void TearDown() override { DeleteFolderTree(folder_); }

  // A report over parent with a memo of its own on the inherited title band, saved as name.
  void derive(const String& parent, const String& name, const String& memoName, const String& text) {
    TfrxReport report(nullptr);
    report.EngineOptions()->SetNewSilentMode(simSilent);
    report.SetFileName(folder_ + u"/" + name);
    report.SetParentReport(parent);
    auto* band = dynamic_cast<TfrxBand*>(report.FindObject(u"ReportTitle1"));
    ASSERT_NE(band, nullptr) << StringToUTF8(report.Errors().Text());
    const Integer left = 100 * band->Objects().Count();
    auto* memo = new TfrxMemoView(band);
    memo->SetName(memoName);
    memo->SetBounds(left, 0, 90, 20);
    memo->SetText(text);
    report.SaveToFile(folder_ + u"/" + name);
  }

  String calcText(TfrxReport& report, const String& expression) {
    try {
      return VarToStr(report.Calc(expression));
    } catch (const Exception& error) {
      return error.Message();
    }
  }

  String folder_;
};

TEST_F(frxEngineChain, EveryLevelsNamesResolveInTheRunAndAfterIt) {
  const struct {
    const char16_t* file;
    std::size_t levels;
    const char16_t* expression;
    const char16_t* value;
  } cases[] = {
      {u"a.fr3", 1, u"MemoA.Name + 'x'", u"MemoAx"},
      {u"b.fr3", 2, u"MemoA.Name + MemoB.Name", u"MemoAMemoB"},
      {u"c.fr3", 3, u"MemoA.Name + MemoB.Name + MemoC.Name", u"MemoAMemoBMemoC"},
  };
  for (const bool destroyForms : {false, true}) {
    SCOPED_TRACE(destroyForms ? "read back after the run" : "kept through the run");
    for (const auto& c : cases) {
      SCOPED_TRACE(StringToUTF8(c.file));
      TfrxReport report(nullptr);
      report.EngineOptions()->SetNewSilentMode(simSilent);
      ASSERT_TRUE(report.LoadFromFile(folder_ + u"/" + c.file));
      report.EngineOptions()->SetDestroyForms(destroyForms);
      std::vector<String> expected{u"MemoA", u"MemoAMemoB", u"MemoAMemoBMemoC" + report.Name()};
      expected.resize(c.levels);
      for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        ASSERT_TRUE(report.PrepareReport()) << StringToUTF8(report.Errors().Text());
        EXPECT_EQ(preparedTexts(report), expected);
        EXPECT_EQ(calcText(report, c.expression), c.value);
        // The names every report's script holds, in a derived report as in a plain one.
        EXPECT_EQ(report.Calc(u"Report"), Variant::FromObject(&report));
        EXPECT_EQ(report.Calc(u"Engine"), Variant::FromObject(report.Engine()));
        EXPECT_EQ(report.Calc(u"PreviewPages"), Variant::FromObject(report.PreviewPages()));
        EXPECT_EQ(calcText(report, u"Report.Name + 'x'"), report.Name() + u"x");
      }
      auto* page = static_cast<TfrxPage*>(report.FindObject(u"Page1"));
      ASSERT_NE(page, nullptr);
      report.PreviewPages()->Clear();
      ASSERT_TRUE(report.PreparePage(page)) << StringToUTF8(report.Errors().Text());
      EXPECT_EQ(preparedTexts(report), expected);
      EXPECT_EQ(calcText(report, c.expression), c.value);
      EXPECT_EQ(report.Errors().Count(), 0) << StringToUTF8(report.Errors().Text());
    }
  }
}

}  // namespace
}  // namespace velmora::report::test

namespace velmora::report::test {
namespace {

TEST_F(frxEngineRun, BrokenLayoutsFailTheRunWithAnErrorLine) {
  struct Case {
    const char* what;
    std::function<void(frxEngineRun&)> build;
    const char16_t* error;
  };
  const Case cases[] = {
      // A loaded file may list fewer column positions than columns.
      {"column positions short",
       [](frxEngineRun& t) {
         t.page_->SetColumns(2);
         t.page_->ColumnPositions()->Delete(1);
         auto* master = t.AddBand<TfrxMasterData>(u"MasterData1", 10, 30);
         master->SetRowCount(20);
       },
       u"List index out of bounds (1)"},
      {"subreport showing its own page",
       [](frxEngineRun& t) {
         auto* subPage = new TfrxReportPage(t.report_.get());
         subPage->SetName(u"Page2");
         auto* band = new TfrxMasterData(subPage);
         band->SetName(u"MasterData2");
         band->SetRowCount(1);
         auto* inner = new TfrxSubreport(band);
         inner->SetName(u"Subreport2");
         inner->SetPage(subPage);
         auto* master = t.AddBand<TfrxMasterData>(u"MasterData1", 10, 30);
         master->SetRowCount(1);
         auto* outer = new TfrxSubreport(master);
         outer->SetName(u"Subreport1");
         outer->SetPage(subPage);
       },
       u"Subreport cycle: Subreport2"},
  };
  for (const Case& c : cases) {
    SetUp();
    c.build(*this);
    EXPECT_FALSE(report_->PrepareReport()) << c.what;
    ASSERT_EQ(report_->Errors().Count(), 1) << c.what << StringToUTF8(report_->Errors().Text());
    EXPECT_EQ(report_->Errors().Strings(0), c.error) << c.what;
    EXPECT_FALSE(report_->Engine()->Running());
  }
}

// A page that names a handler to build it leaves its data bands to that handler, which does
// not run in this system: the page keeps only its frame. A blank name is no handler.
TEST_F(frxEngine, APageBuiltByItsHandlerRunsNoDataBands) {
  AddBand<TfrxPageHeader>(u"PageHeader1", 0, 20);
  AddBand<TfrxMasterData>(u"MasterData1", 40, 20)->SetRowCount(3);
  page_->OnManualBuild = u"Page1OnManualBuild";
  Prepare();
  EXPECT_EQ(Layout(), "PageHeader1 ");
  page_->OnManualBuild = u"  ";
  Prepare();
  EXPECT_EQ(Layout(), "PageHeader1 MasterData1 MasterData1 MasterData1 ");
}

}  // namespace
}  // namespace velmora::report::test
