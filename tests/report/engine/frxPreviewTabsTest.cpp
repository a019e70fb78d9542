// The preview's tabs: a tab per report shown with EachReportInTab, each keeping its view;
// the first tab stays; a detail-page link opens its page in a tab of its own.

#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/MessageLoop.h"
#include "platform/ui/Forms.h"
#include "platform/ui/InputDriver.h"
#include "report/core/frxClassBands.h"
#include "report/core/frxClassMemo.h"
#include "report/core/frxRes.h"
#include "report/engine/frxPreview.h"
#include "tests/report/engine/EngineFixture.h"

namespace velmora::report::test {
namespace {

constexpr Extended kPxPerMm = 3.77953;

// A report of `pages` visible pages, each a title band with a text naming the page.
std::unique_ptr<TfrxReport> MakeReport(const String& name, Integer pages) {
  auto report = std::make_unique<TfrxReport>(nullptr);
  report->EngineOptions()->SetNewSilentMode(simSilent);
  report->EngineOptions()->SetDestroyForms(false);
  report->ReportOptions()->SetName(name);
  for (Integer p = 1; p <= pages; ++p) {
    auto* page = new TfrxReportPage(report.get());
    page->SetName(name + u"Page" + IntToStr(p));
    page->SetLeftMargin(10);
    page->SetTopMargin(10);
    auto* title = new TfrxReportTitle(page);
    title->SetName(name + u"Title" + IntToStr(p));
    title->SetBounds(0, 0, 700, 60);
    auto* memo = new TfrxMemoView(title);
    memo->SetName(name + u"Memo" + IntToStr(p));
    memo->SetBounds(20, 10, 200, 30);
    memo->SetText(name + u" " + IntToStr(p));
  }
  return report;
}

// The text of the first text object on a shown page.
std::string ShownText(TfrxPreview& preview, Integer page) {
  TfrxReportPage* shown = preview.PreviewPages()->GetPage(page);
  if (shown == nullptr) return "no page";
  rtl::TList& objects = shown->AllObjects();
  for (Integer i = 0; i < objects.Count(); ++i) {
    if (auto* memo = dynamic_cast<TfrxMemoView*>(static_cast<TfrxComponent*>(objects.Items(i)))) {
      String text = memo->Text();
      if (text.ends_with(u"\r\n")) text.resize(text.size() - 2);
      return StringToUTF8(text);
    }
  }
  return "no text";
}

class PreviewTabs : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallEngineForTests();
    form = ui::TCustomForm::CreateNew<ui::TForm>(&app);
    form->SetBounds(0, 0, 800, 700);
    preview = new TfrxPreview(form);
    preview->SetParent(form);
    // Borderless, as in the preview window: the panes fill the control.
    preview->SetBorderStyle(ui::bsNone);
    preview->SetBounds(0, 0, 760, 640);
    form->Show();
  }
  void TearDown() override {
    for (TfrxReport* report : {alpha.get(), beta.get()}) {
      if (report != nullptr) report->SetPreview(nullptr);
    }
  }
  // Shows a report in the control, as ShowPreparedReport does with a control attached.
  void show(TfrxReport& report) {
    ASSERT_TRUE(report.PrepareReport());
    report.SetPreview(preview);
  }
  // A press and release at a point of the tab strip.
  void clickTabs(Integer x, Integer y) {
    const graphics::TPoint p = preview->Tabs()->ClientToForm({x, y});
    ui::TInputDriver(*form).ClickAt(p.X, p.Y);
  }
  std::string caption(Integer tab) { return StringToUTF8(preview->Tabs()->Pages(tab)->Caption()); }

  ui::TApplication app{nullptr};
  ui::TForm* form = nullptr;
  TfrxPreview* preview = nullptr;
  std::unique_ptr<TfrxReport> alpha;
  std::unique_ptr<TfrxReport> beta;
};

// How much of the report image, the preview buttons' image 17, the strip shows over the
// close glyph's place of a tab: "whole", "none" or "part"; "back" when the colour around the
// image shows too.
std::string tabImageAt(ui::TPageControl& tabs, Integer index) {
  const graphics::TColor back = static_cast<graphics::TColor>(0x008080);
  graphics::TBitmap image;
  image.SetPixelFormat(graphics::pf24bit);
  image.SetSize(16, 16);
  image.Canvas().Brush().SetColor(back);
  image.Canvas().FillRect(graphics::TRect{0, 0, 16, 16});
  GetResources().PreviewButtonImages().Draw(image.Canvas(), 0, 1, 17);
  graphics::TBitmap strip;
  strip.SetPixelFormat(graphics::pf24bit);
  strip.SetSize(tabs.Width(), tabs.Height());
  tabs.PaintTo(strip.Canvas());
  const graphics::TRect tab = tabs.TabRect(index);
  Integer same = 0;
  Integer drawn = 0;
  for (Integer y = 0; y < 16; ++y) {
    for (Integer x = 0; x < 16; ++x) {
      const graphics::TColor shown = strip.Canvas().Pixels(tab.Left + 5 + x, 3 + y);
      if (shown == graphics::ColorToRGB(back)) return "back";
      const graphics::TColor wanted = image.Canvas().Pixels(x, y);
      if (wanted == graphics::ColorToRGB(back)) continue;
      ++drawn;
      if (shown == wanted) ++same;
    }
  }
  return drawn > 0 && same == drawn ? "whole" : same < drawn / 4 ? "none" : "part";
}

TEST_F(PreviewTabs, EachReportInTabAddsAndSwitchesTabsTheFirstStays) {
  alpha = MakeReport(u"Alpha", 3);
  beta = MakeReport(u"Beta", 2);
  show(*alpha);
  EXPECT_EQ(preview->TabItems().Count(), 1);
  EXPECT_FALSE(preview->Tabs()->Visible());
  EXPECT_FALSE(preview->HasVisibleTabs());
  preview->SetPageNo(3);

  // Without EachReportInTab another report replaces the first tab's.
  show(*beta);
  EXPECT_EQ(preview->TabItems().Count(), 1);
  EXPECT_EQ(preview->Report(), beta.get());
  EXPECT_EQ(preview->TabItems().Items(0).Report, beta.get());

  show(*alpha);
  preview->SetPageNo(3);
  preview->SetEachReportInTab(true);
  show(*beta);
  ASSERT_EQ(preview->TabItems().Count(), 2);
  EXPECT_TRUE(preview->Tabs()->Visible());
  EXPECT_EQ(preview->Tabs()->ActivePageIndex(), 1);
  EXPECT_EQ(preview->Report(), beta.get());
  EXPECT_EQ(preview->PageCount(), 2);
  EXPECT_EQ(preview->PageNo(), 1);
  EXPECT_EQ(ShownText(*preview, 0), "Beta 1");
  EXPECT_TRUE(caption(1).ends_with("Beta"));
  EXPECT_TRUE(preview->HasTab(u"Beta"));
  // The workspace sits under the strip.
  EXPECT_EQ(preview->Workspace()->Top(), ui::TPageControl::kTabHeight);

  // Showing the first report again switches back to its tab and its page.
  alpha->ShowPreparedReport();
  EXPECT_EQ(preview->TabItems().Count(), 2);
  EXPECT_EQ(preview->Tabs()->ActivePageIndex(), 0);
  EXPECT_EQ(preview->Report(), alpha.get());
  EXPECT_EQ(preview->PageCount(), 3);
  EXPECT_EQ(preview->PageNo(), 3);
  EXPECT_EQ(ShownText(*preview, 2), "Alpha 3");

  // The second tab shows the report image where a press closes it, without the colour
  // around it; the first tab shows none.
  EXPECT_EQ(preview->TabImages().Count(), 1);
  EXPECT_EQ(tabImageAt(*preview->Tabs(), 1), "whole");
  EXPECT_EQ(tabImageAt(*preview->Tabs(), 0), "none");

  // The first tab has no close glyph.
  const graphics::TRect first = preview->Tabs()->TabRect(0);
  clickTabs(first.Left + 12, 12);
  EXPECT_EQ(preview->TabItems().Count(), 2);

  // A press on the second tab shows it; a press on its glyph closes it.
  const graphics::TRect second = preview->Tabs()->TabRect(1);
  clickTabs(second.Right - 4, 12);
  EXPECT_EQ(preview->Report(), beta.get());
  EXPECT_EQ(ShownText(*preview, 0), "Beta 1");
  clickTabs(second.Left + 12, 12);
  EXPECT_EQ(preview->TabItems().Count(), 1);
  EXPECT_FALSE(preview->Tabs()->Visible());
  EXPECT_EQ(preview->Report(), alpha.get());
  EXPECT_EQ(preview->PageNo(), 3);
  EXPECT_EQ(preview->Workspace()->Top(), 0);
}

// A press on another tab while a report is built into the shown one is refused: the tab,
// the report and its pages stay. Once the run is over the press changes the tab.
TEST_F(PreviewTabs, AnotherTabIsNotChosenWhileAReportRunsIntoTheShownOne) {
  alpha = MakeReport(u"Alpha", 2);
  beta = MakeReport(u"Beta", 3);
  preview->SetEachReportInTab(true);
  show(*alpha);
  show(*beta);
  ASSERT_EQ(preview->Tabs()->ActivePageIndex(), 1);
  const graphics::TRect first = preview->Tabs()->TabRect(0);
  bool pressed = false;
  bool running = false;
  bool stayed = false;
  beta->OnProgress = [&](TfrxReport*, TfrxProgressType, Integer) {
    if (pressed) return;
    pressed = true;
    running = preview->Running();
    clickTabs(first.Left + 12, 12);
    stayed = preview->Tabs()->ActivePageIndex() == 1 && preview->Report() == beta.get();
  };
  ASSERT_TRUE(beta->PrepareReport());
  beta->OnProgress = nullptr;
  ASSERT_TRUE(pressed);
  EXPECT_TRUE(running);
  EXPECT_TRUE(stayed);
  EXPECT_EQ(preview->Tabs()->ActivePageIndex(), 1);
  EXPECT_EQ(preview->Report(), beta.get());
  EXPECT_EQ(preview->PageCount(), 3);
  EXPECT_EQ(ShownText(*preview, 2), "Beta 3");
  clickTabs(first.Left + 12, 12);
  EXPECT_EQ(preview->Report(), alpha.get());
  EXPECT_EQ(preview->PageCount(), 2);
  EXPECT_EQ(ShownText(*preview, 0), "Alpha 1");
}

TEST_F(PreviewTabs, AReportFreedWhileItHasATabTakesTheTabAlong) {
  alpha = MakeReport(u"Alpha", 1);
  beta = MakeReport(u"Beta", 2);
  preview->SetEachReportInTab(true);
  show(*alpha);
  show(*beta);
  ASSERT_EQ(preview->TabItems().Count(), 2);
  beta.reset();
  EXPECT_EQ(preview->TabItems().Count(), 1);
  EXPECT_EQ(preview->Tabs()->PageCount(), 1);
  EXPECT_EQ(preview->Report(), alpha.get());
  EXPECT_EQ(ShownText(*preview, 0), "Alpha 1");
}

// A report object's hint shows in the hint window at the pointer once the pause has passed,
// 22 pixels lower while the tabs show; moving off the object hides it.
TEST_F(PreviewTabs, AnObjectsHintShowsAtThePointerAndLowerWhileTabsShow) {
  std::uint64_t now = 1000;
  rtl::TMessageLoop::Current()->SetClock([&now] { return now; });
  alpha = MakeReport(u"Alpha", 1);
  beta = MakeReport(u"Beta", 1);
  auto* memo = dynamic_cast<TfrxMemoView*>(alpha->FindObject(u"AlphaMemo1"));
  ASSERT_NE(memo, nullptr);
  memo->SetHint(u"Ordered today");
  memo->SetShowHint(true);
  preview->SetEachReportInTab(true);
  // Rests on the text of the shown first page (or off every object), then lets `wait` pass.
  const auto rest = [&](bool onText, std::uint64_t wait) {
    TfrxPreviewWorkspace& ws = *preview->Workspace();
    const graphics::TRect r = ws.PageList().GetPageBounds(0, ws.Width() - 16, preview->Zoom(), false);
    const Integer x = onText ? static_cast<Integer>(10 * kPxPerMm + 40) : 2;
    const graphics::TPoint p = ws.ClientToForm({r.Left - ws.HorzPosition() + x,
                                                r.Top - ws.VertPosition() + static_cast<Integer>(10 * kPxPerMm + 20)});
    form->DispatchMouseMove({}, p.X, p.Y);
    now += wait;
    app.ProcessMessages();
    return p;
  };
  struct Case {
    bool tabs;
    Integer below;
  };
  for (const Case c : {Case{false, 0}, Case{true, TfrxPreview::kTabsHintOffset}}) {
    show(*alpha);
    if (c.tabs) {
      show(*beta);
      alpha->ShowPreparedReport();
    }
    ASSERT_EQ(preview->HasVisibleTabs(), c.tabs);
    ASSERT_EQ(preview->Report(), alpha.get());
    rest(false, 1000);
    graphics::TPoint p = rest(true, 499);
    EXPECT_EQ(preview->HintText(), u"Ordered today");
    EXPECT_EQ(app.Hint(), u"") << c.tabs;
    now += 1;
    app.ProcessMessages();
    EXPECT_EQ(app.Hint(), u"Ordered today") << c.tabs;
    EXPECT_EQ(app.HintPoint(), (graphics::TPoint{p.X, p.Y + c.below})) << c.tabs;
    rest(false, 0);
    EXPECT_EQ(app.Hint(), u"") << c.tabs;
    // Leaving before the pause cancels it.
    rest(true, 300);
    rest(false, 1000);
    EXPECT_EQ(app.Hint(), u"") << c.tabs;
  }
  rtl::TMessageLoop::Current()->SetClock(nullptr);
}

// A report whose page holds a text linking to a hidden detail page.
class PreviewDetailLinks : public PreviewTabs {
 protected:
  void SetUp() override {
    PreviewTabs::SetUp();
    alpha = MakeReport(u"Alpha", 1);
    auto* detail = new TfrxReportPage(alpha.get());
    detail->SetName(u"DetailPage");
    detail->SetVisible(false);
    auto* title = new TfrxReportTitle(detail);
    title->SetName(u"DetailTitle");
    title->SetBounds(0, 0, 700, 60);
    auto* memo = new TfrxMemoView(title);
    memo->SetName(u"DetailMemo");
    memo->SetBounds(20, 10, 200, 30);
    memo->SetText(u"Orders of the day");
    link = dynamic_cast<TfrxMemoView*>(alpha->FindObject(u"AlphaMemo1"));
    link->Hyperlink()->SetKind(hkDetailPage);
    link->Hyperlink()->SetDetailPage(u"DetailPage");
    link->Hyperlink()->SetValue(u"orders");
    link->Hyperlink()->SetTabCaption(u"Orders");
  }
  // A click on the link text of the shown first page.
  void clickLink() {
    TfrxPreviewWorkspace& ws = *preview->Workspace();
    const graphics::TRect r = ws.PageList().GetPageBounds(0, ws.Width() - 16, preview->Zoom(), false);
    const graphics::TPoint p = ws.ClientToForm({r.Left - ws.HorzPosition() + static_cast<Integer>(10 * kPxPerMm + 40),
                                                r.Top - ws.VertPosition() + static_cast<Integer>(10 * kPxPerMm + 20)});
    ui::TInputDriver(*form).ClickAt(p.X, p.Y);
  }

  TfrxMemoView* link = nullptr;
};

TEST_F(PreviewDetailLinks, ADetailPageOpensATab) {
  show(*alpha);
  preview->SetZoom(1);
  ASSERT_EQ(preview->PageCount(), 1);
  TfrxCustomPreviewPages* mainPages = alpha->PreviewPages();

  clickLink();
  ASSERT_EQ(preview->TabItems().Count(), 2);
  EXPECT_TRUE(preview->Tabs()->Visible());
  EXPECT_EQ(preview->Tabs()->ActivePageIndex(), 1);
  EXPECT_TRUE(caption(1).ends_with("Orders"));
  EXPECT_EQ(preview->TabItems().Items(1).Name, u"orders");
  EXPECT_EQ(preview->TabItems().Items(1).DetailPage, u"DetailPage");
  EXPECT_EQ(preview->Report(), alpha.get());
  EXPECT_NE(preview->PreviewPages(), mainPages);
  EXPECT_EQ(preview->PageCount(), 1);
  EXPECT_EQ(ShownText(*preview, 0), "Orders of the day");

  // Rebuilding the detail tab prepares its page alone again.
  preview->RefreshReport();
  EXPECT_EQ(preview->PageCount(), 1);
  EXPECT_EQ(ShownText(*preview, 0), "Orders of the day");

  // Back on the first tab the link shows the tab it opened instead of another one.
  clickTabs(preview->Tabs()->TabRect(0).Left + 12, 12);
  EXPECT_EQ(preview->PreviewPages(), mainPages);
  EXPECT_EQ(ShownText(*preview, 0), "Alpha 1");
  clickLink();
  EXPECT_EQ(preview->TabItems().Count(), 2);
  EXPECT_EQ(preview->Tabs()->ActivePageIndex(), 1);

  // Closing the detail tab gives the report its own pages back.
  const graphics::TRect tab = preview->Tabs()->TabRect(1);
  clickTabs(tab.Left + 12, 12);
  EXPECT_EQ(preview->TabItems().Count(), 1);
  EXPECT_EQ(alpha->PreviewPages(), mainPages);
  EXPECT_EQ(preview->PreviewPages(), mainPages);
  EXPECT_EQ(ShownText(*preview, 0), "Alpha 1");
}

TEST_F(PreviewDetailLinks, AReportFreedWithItsDetailTabOpenLeavesTheControlEmpty) {
  show(*alpha);
  preview->SetZoom(1);
  clickLink();
  ASSERT_EQ(preview->TabItems().Count(), 2);
  alpha.reset();
  EXPECT_EQ(preview->TabItems().Count(), 0);
  EXPECT_EQ(preview->Tabs()->PageCount(), 0);
  EXPECT_EQ(preview->Report(), nullptr);
  EXPECT_EQ(preview->PageCount(), 0);
}

TEST_F(PreviewDetailLinks, ALinkToAPageTheReportLacksOpensNothing) {
  link->Hyperlink()->SetDetailPage(u"NoSuchPage");
  show(*alpha);
  preview->SetZoom(1);
  clickLink();
  EXPECT_EQ(preview->TabItems().Count(), 1);
  EXPECT_EQ(ShownText(*preview, 0), "Alpha 1");
}

TEST_F(PreviewDetailLinks, ADetailReportIsLoadedPreparedAndShownInItsOwnTab) {
  std::string folder = "/tmp/velmora-detail-XXXXXX";
  ASSERT_NE(mkdtemp(folder.data()), nullptr);
  const String file = UTF8ToString(folder) + u"/beta.fr3";
  MakeReport(u"Beta", 2)->SaveToFile(file);
  link->Hyperlink()->SetKind(hkDetailReport);
  link->Hyperlink()->SetDetailReport(file);
  link->Hyperlink()->SetValue(u"beta");
  link->Hyperlink()->SetTabCaption(u"");
  const auto ownedReports = [this] {
    Integer count = 0;
    for (Integer i = 0; i < preview->ComponentCount(); ++i) count += dynamic_cast<TfrxReport*>(preview->Components(i)) != nullptr;
    return count;
  };
  show(*alpha);
  preview->SetZoom(1);
  clickLink();
  ASSERT_EQ(preview->TabItems().Count(), 2);
  EXPECT_EQ(ownedReports(), 1);
  EXPECT_TRUE(caption(1).ends_with("beta"));
  EXPECT_NE(preview->Report(), alpha.get());
  EXPECT_EQ(preview->Report()->Owner(), preview);
  EXPECT_EQ(preview->PageCount(), 2);
  EXPECT_EQ(ShownText(*preview, 1), "Beta 2");

  // Closing its tab frees the detail report; a missing file opens no tab.
  clickTabs(preview->Tabs()->TabRect(1).Left + 12, 12);
  EXPECT_EQ(preview->TabItems().Count(), 1);
  EXPECT_EQ(preview->Report(), alpha.get());
  EXPECT_EQ(ownedReports(), 0);
  // The prepared page holds its own copy of the link.
  auto& shownLink = *dynamic_cast<TfrxMemoView&>(*preview->PreviewPages()->GetPage(0)->FindObject(u"AlphaMemo1")).Hyperlink();
  shownLink.SetDetailReport(UTF8ToString(folder) + u"/missing.fr3");
  shownLink.SetValue(u"missing");
  clickLink();
  EXPECT_EQ(preview->TabItems().Count(), 1);
  unlink((folder + "/beta.fr3").c_str());
  rmdir(folder.c_str());
}

// The report's OnLoadDetailTemplate loads a detail report first; when it does not, or
// when none is assigned, the link's file is read.
TEST_F(PreviewDetailLinks, OnLoadDetailTemplateLoadsTheDetailReportOrLeavesItToTheFile) {
  std::string folder = "/tmp/velmora-detail-XXXXXX";
  ASSERT_NE(mkdtemp(folder.data()), nullptr);
  const String beta = UTF8ToString(folder) + u"/beta.fr3";
  const String missing = UTF8ToString(folder) + u"/missing.fr3";
  MakeReport(u"Beta", 2)->SaveToFile(beta);
  rtl::TMemoryStream gamma;
  MakeReport(u"Gamma", 3)->SaveToStream(&gamma);
  link->Hyperlink()->SetKind(hkDetailReport);
  show(*alpha);
  preview->SetZoom(1);
  // The link as the shown page holds it.
  auto& shownLink = *dynamic_cast<TfrxMemoView&>(*preview->PreviewPages()->GetPage(0)->FindObject(u"AlphaMemo1")).Hyperlink();

  enum Handler { None, Loads, Declines };
  struct Case {
    Handler handler;
    String file;
    Integer pages;  // 0: no tab opens
    const char* lastText;
  };
  for (const Case& c : {Case{Loads, missing, 3, "Gamma 3"}, Case{Declines, beta, 2, "Beta 2"}, Case{None, beta, 2, "Beta 2"},
                        Case{Declines, missing, 0, ""}}) {
    SCOPED_TRACE(testing::Message() << "handler " << c.handler << ", " << StringToUTF8(c.file));
    std::vector<std::string> calls;
    alpha->OnLoadDetailTemplate = nullptr;
    if (c.handler != None) {
      alpha->OnLoadDetailTemplate = [&, c](TfrxReport* detail, const String& templateName) {
        calls.push_back(StringToUTF8(templateName) + (detail != alpha.get() && detail->Owner() == preview ? " new" : ""));
        if (c.handler == Declines) return false;
        gamma.SetPosition(0);
        detail->LoadFromStream(&gamma);
        return true;
      };
    }
    shownLink.SetDetailReport(c.file);
    clickLink();
    EXPECT_EQ(calls, c.handler == None ? std::vector<std::string>{}
                                       : std::vector<std::string>{StringToUTF8(c.file) + " new"});
    if (c.pages == 0) {
      EXPECT_EQ(preview->TabItems().Count(), 1);
      continue;
    }
    ASSERT_EQ(preview->TabItems().Count(), 2);
    EXPECT_EQ(preview->PageCount(), c.pages);
    EXPECT_EQ(ShownText(*preview, c.pages - 1), c.lastText);
    clickTabs(preview->Tabs()->TabRect(1).Left + 12, 12);
    ASSERT_EQ(preview->TabItems().Count(), 1);
  }
  unlink((folder + "/beta.fr3").c_str());
  rmdir(folder.c_str());
}

}  // namespace
}  // namespace velmora::report::test
