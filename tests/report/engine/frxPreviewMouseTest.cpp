// The pointer over prepared pages in the preview: enter and leave, clicks, links, drill-down
// headers and the cursor.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "platform/rtl/MessageLoop.h"
#include "report/core/frxClassBands.h"
#include "report/core/frxClassEditors.h"
#include "report/core/frxClassMemo.h"
#include "platform/ui/InputDriver.h"
#include "report/engine/frxPreview.h"
#include "report/engine/frxPreviewForm.h"
#include "tests/report/engine/frxPreviewPagesFixture.h"
#include "tests/support/RecordingOpener.h"

namespace velmora::report::test {
namespace {

using graphics::TRect;

constexpr Extended kPxPerMm = 3.77953;

// Two memos side by side in the page header, a preview at zoom 1 attached to the report,
// and a log of the report's pointer events.
class PreviewMouse : public ::testing::Test {
 protected:
  void SetUp() override {
    prepared.design->SetPaperWidth(600 / kPxPerMm);
    prepared.design->SetPaperHeight(800 / kPxPerMm);
    left = addMemo(u"Left", 250);
    right = addMemo(u"Right", 400);
    TfrxReport& report = *prepared.report;
    report.OnMouseEnter = [this](TfrxView* view) { log.push_back("enter " + name(view)); };
    report.OnMouseLeave = [this](TfrxView* view) { log.push_back("leave " + name(view)); };
    report.OnClickObject = [this](TfrxView* view, rtl::TMouseButton, rtl::TShiftState, bool&) {
      log.push_back("click " + name(view));
    };
    report.OnDblClickObject = [this](TfrxView* view, rtl::TMouseButton, rtl::TShiftState, bool&) {
      log.push_back("dblclick " + name(view));
    };
    // Borderless, as in the preview window: the workspace fills the control.
    preview.SetBorderStyle(ui::bsNone);
    preview.SetBounds(0, 0, 700, 600);
    rtl::TMessageLoop::Current()->SetClock([this] { return now; });
  }
  void TearDown() override {
    prepared.report->SetPreview(nullptr);
    rtl::TMessageLoop::Current()->SetClock(nullptr);
  }

  TfrxMemoView* addMemo(const String& memoName, Extended left) {
    auto* memo = new TfrxMemoView(prepared.header);
    memo->SetName(memoName);
    memo->SetBounds(left, 5, 100, 30);
    memo->SetText(memoName);
    return memo;
  }
  static std::string name(TfrxView* view) { return rtl::StringToUTF8(view->Name()); }

  void show(Integer pages) {
    prepared.Run(pages, 1);
    prepared.report->SetPreview(&preview);
    preview.SetZoom(1);
    preview.SetPageNo(1);
  }
  // A point of a page-header object, in the workspace's client coordinates.
  graphics::TPoint at(Extended x, Extended y, Integer page = 0) {
    TfrxPreviewWorkspace& ws = *preview.Workspace();
    const TRect r = ws.PageList().GetPageBounds(page, ws.Width() - 16, 1, false);
    return {r.Left - ws.HorzPosition() + static_cast<Integer>(10 * kPxPerMm + x),
            r.Top - ws.VertPosition() + static_cast<Integer>(10 * kPxPerMm + y)};
  }
  void move(graphics::TPoint p) { preview.Workspace()->MouseMove({}, p.X, p.Y); }
  void click(graphics::TPoint p) {
    preview.Workspace()->MouseDown(rtl::mbLeft, {rtl::ssLeft}, p.X, p.Y);
    preview.Workspace()->MouseUp(rtl::mbLeft, {}, p.X, p.Y);
  }

  PreparedReport prepared;
  TfrxMemoView* left = nullptr;
  TfrxMemoView* right = nullptr;
  TfrxPreview preview{nullptr};
  std::vector<std::string> log;
  std::uint64_t now = 1000;
};

TEST_F(PreviewMouse, EnterAndLeaveComeInPairsWithTheLinkTextAndCursor) {
  left->Hyperlink()->SetValue(u"https://example.org/a");
  right->SetHint(u"The right one");
  right->SetShowHint(true);
  show(1);
  TfrxPreviewWorkspace& ws = *preview.Workspace();
  move(at(260, 10));
  EXPECT_EQ(preview.LinkText(), u"https://example.org/a");
  EXPECT_EQ(ws.Cursor(), ui::crHandPoint);
  move(at(270, 12));  // still over the same object: nothing new
  move(at(410, 10));
  EXPECT_EQ(preview.LinkText(), u"");
  EXPECT_EQ(preview.HintText(), u"The right one");
  EXPECT_EQ(ws.Cursor(), crHand);
  move(at(600, 300));  // off every object
  EXPECT_EQ(log, (std::vector<std::string>{"enter Left", "leave Left", "enter Right", "leave Right"}));
  EXPECT_EQ(preview.LinkText(), u"");
  EXPECT_EQ(preview.HintText(), u"");
  EXPECT_EQ(ws.Cursor(), crHand);
}

TEST_F(PreviewMouse, ReleasesWithinTheDoubleClickTimeClickThenDoubleClickThenClickAgain) {
  show(1);
  const graphics::TPoint p = at(260, 10);
  move(p);
  click(p);
  now += 100;
  click(p);
  now += 100;
  click(p);
  now += ui::GetDoubleClickTime() + 1;
  click(p);
  EXPECT_EQ(log, (std::vector<std::string>{"enter Left", "click Left", "dblclick Left", "click Left", "click Left"}));
}

TEST_F(PreviewMouse, AnchorAndPageNumberLinksMoveThePreview) {
  prepared.beforePage = [this](Integer page) {
    if (page != 3) return;
    prepared.Engine().SetCurY(200);
    prepared.Pages().AddAnchor(u"fourth");
  };
  left->Hyperlink()->SetKind(hkAnchor);
  left->Hyperlink()->SetValue(u"fourth");
  right->Hyperlink()->SetKind(hkPageNumber);
  right->Hyperlink()->SetValue(u"3");
  show(5);
  TfrxPreviewWorkspace& ws = *preview.Workspace();
  move(at(260, 10));
  click(at(260, 10));
  EXPECT_EQ(preview.PageNo(), 4);
  const TRect fourth = ws.PageList().GetPageBounds(3, ws.Width() - 16, 1, false);
  EXPECT_EQ(ws.VertPosition(), fourth.Top + static_cast<Integer>(std::nearbyint(10 * kPxPerMm + 200)) - 10);

  preview.SetPageNo(1);
  now += 5000;
  move(at(410, 10));
  click(at(410, 10));
  EXPECT_EQ(preview.PageNo(), 3);
}

// A prepared-report file may name any page: an anchor or an outline entry whose page is
// not one of the report's is refused, however large, and the preview stays where it was.
TEST_F(PreviewMouse, AnAnchorOrOutlinePageBeyondTheReportIsRefused) {
  prepared.beforePage = [this](Integer page) {
    if (page == 1) prepared.Pages().AddAnchor(u"far");
  };
  left->Hyperlink()->SetKind(hkAnchor);
  left->Hyperlink()->SetValue(u"far");
  show(3);
  for (const char16_t* page : {u"2147483647", u"3", u"-2147483648"}) {
    SCOPED_TRACE(StringToUTF8(page));
    prepared.Pages().FindAnchor(u"far")->SetProp(u"page", page);
    auto* outline = dynamic_cast<TfrxOutline*>(prepared.Pages().Outline());
    ASSERT_NE(outline, nullptr);
    ASSERT_GT(outline->Root()->Count(), 0);
    outline->Root()->Items(0)->SetProp(u"page", page);
    preview.UpdateOutline();
    preview.SetPageNo(2);
    now += 5000;
    move(at(260, 10, 1));
    click(at(260, 10, 1));
    EXPECT_EQ(preview.PageNo(), 2);
  }
}

// An anchor or outline entry of a prepared-report file on a page the report has, with any
// top the file gives: the preview goes to that page, down to its end for a top beyond it,
// never back to the first page.
TEST_F(PreviewMouse, AnAnchorOrOutlineTopBeyondThePageStaysOnItsPage) {
  prepared.beforePage = [this](Integer page) {
    if (page == 1) prepared.Pages().AddAnchor(u"far");
  };
  left->Hyperlink()->SetKind(hkAnchor);
  left->Hyperlink()->SetValue(u"far");
  show(3);
  TfrxPreviewWorkspace& ws = *preview.Workspace();
  const Integer secondTop = ws.PageList().GetPageBounds(1, ws.Width() - 16, preview.Zoom(), false).Top;
  for (const char16_t* top : {u"2147483647", u"2000000000"}) {
    SCOPED_TRACE(StringToUTF8(top));
    prepared.Pages().FindAnchor(u"far")->SetProp(u"page", u"1");
    prepared.Pages().FindAnchor(u"far")->SetProp(u"top", top);
    preview.SetPageNo(3);
    now += 5000;
    move(at(260, 10, 2));
    click(at(260, 10, 2));
    EXPECT_GE(ws.VertPosition(), secondTop);
    auto* outline = dynamic_cast<TfrxOutline*>(prepared.Pages().Outline());
    ASSERT_NE(outline, nullptr);
    ASSERT_GT(outline->Root()->Count(), 0);
    outline->Root()->Items(0)->SetProp(u"page", u"1");
    outline->Root()->Items(0)->SetProp(u"top", top);
    preview.UpdateOutline();
    preview.SetPageNo(3);
    preview.OutlineTree()->SetSelected(nullptr);
    preview.OutlineTree()->SetSelected(preview.OutlineTree()->Root(0));
    EXPECT_GE(ws.VertPosition(), secondTop);
  }
}

TEST_F(PreviewMouse, OnAMirroredOddPageTheRightMarginIsTheLeftOffset) {
  prepared.design->SetMirrorMargins(true);
  prepared.design->SetRightMargin(30);
  show(2);
  // The second page in view, so that the pointer can stand over it.
  preview.SetPageNo(2);
  TfrxPreviewWorkspace& ws = *preview.Workspace();
  const TRect second = ws.PageList().GetPageBounds(1, ws.Width() - 16, 1, false);
  const Integer top = second.Top - ws.VertPosition() + static_cast<Integer>(10 * kPxPerMm + 10);
  // 520 px from the 10 mm margin lies right of every object; from the 30 mm margin it is
  // 444, on Right.
  move({second.Left + static_cast<Integer>(10 * kPxPerMm + 520), top});
  EXPECT_EQ(log, (std::vector<std::string>{"enter Right"}));
  // The first page is even: its left margin holds.
  log.clear();
  preview.SetPageNo(1);
  move(at(520, 10));
  EXPECT_EQ(log, (std::vector<std::string>{"leave Right"}));
}

TEST_F(PreviewMouse, ADrillDownHeaderClickedTwiceAddsThenRemovesItsName) {
  auto* group = new TfrxGroupHeader(prepared.design);
  group->SetName(u"GroupHeader1");
  group->SetBounds(0, 300, 718, 40);
  group->SetDrillDown(true);
  group->SetDrillName(u"Customer 7");
  prepared.beforePage = [&](Integer) { prepared.Pages().AddObject(group); };
  // Preparing again keeps the design objects the fixture holds.
  prepared.report->EngineOptions()->SetDestroyForms(false);
  show(1);
  const graphics::TPoint p = at(500, 320);
  move(p);
  EXPECT_EQ(preview.Workspace()->Cursor(), ui::crHandPoint);
  click(p);
  ASSERT_EQ(prepared.report->DrillState().Count(), 1);
  EXPECT_EQ(prepared.report->DrillState().Strings(0), u"Customer 7");
  // The click prepared the report again; the stand-in engine makes no pages, so the
  // pages are filled once more, which is a new run: it starts with every group closed.
  show(1);
  EXPECT_EQ(prepared.report->DrillState().Count(), 0);
  // A group shown open is closed by its click.
  prepared.report->DrillState().Add(u"Customer 7");
  now += 5000;
  move(p);
  click(p);
  EXPECT_EQ(prepared.report->DrillState().Count(), 0);
}

// Records the tool each release over its object stands for.
class TEditModeProbe : public TfrxInPlaceEditor {
  VELMORA_CLASS(TEditModeProbe, TfrxInPlaceEditor)

 public:
  using TfrxInPlaceEditor::TfrxInPlaceEditor;
  static inline std::vector<TfrxDesignTool> released;
  bool DoMouseUp(Integer, Integer, rtl::TMouseButton, rtl::TShiftState,
                 TfrxInteractiveEventsParams& eventParams) override {
    released.push_back(eventParams.EditMode);
    return false;
  }
};

// A release over an object hands its editors the hand tool, or the editor tool while the
// preview highlights editable objects.
TEST_F(PreviewMouse, AReleaseCarriesTheHandOrWhileHighlightingTheEditorTool) {
  TfrxComponentEditorsClasses& registry = GetComponentEditorsRegistry();
  registry.Register(TfrxMemoView::StaticClass(), {&TEditModeProbe::StaticClass()});
  TEditModeProbe::released.clear();
  {
    // The preview makes its editors when it is made, so after the registration.
    TfrxPreview probed(nullptr);
    probed.SetBounds(0, 0, 700, 600);
    prepared.Run(1, 1);
    prepared.report->SetPreview(&probed);
    probed.SetZoom(1);
    TfrxPreviewWorkspace& ws = *probed.Workspace();
    const TRect page = ws.PageList().GetPageBounds(0, ws.Width() - 16, 1, false);
    const graphics::TPoint p{page.Left - ws.HorzPosition() + static_cast<Integer>(10 * kPxPerMm + 300),
                             page.Top - ws.VertPosition() + static_cast<Integer>(10 * kPxPerMm + 10)};
    for (const bool highlight : {false, true}) {
      ws.SetHighlightEditable(highlight);
      now += 5000;
      ws.MouseMove({}, p.X, p.Y);
      ws.MouseDown(rtl::mbLeft, {rtl::ssLeft}, p.X, p.Y);
      ws.MouseUp(rtl::mbLeft, {}, p.X, p.Y);
    }
    prepared.report->SetPreview(nullptr);
  }
  registry.UnRegisterEditor(TEditModeProbe::StaticClass());
  EXPECT_EQ(TEditModeProbe::released, (std::vector<TfrxDesignTool>{dtHand, dtEditor}));
}

// A wheel turn in the window, over the pages or over the status bar, scrolls the pages by
// 20 pixels a notch, once, and with Ctrl zooms by a tenth (an object that takes the wheel
// stops both: InPlaceEditors.AltClickOpensTheBoxOverTheObjectAndEscLeavesTheText).
TEST_F(PreviewMouse, TheWheelOverThePagesOrTheStatusBarScrollsOnceANotch) {
  ui::TApplication app(nullptr);
  prepared.Run(3, 1);
  TfrxPreviewForm* window = prepared.ShowModeless();
  ASSERT_NE(window, nullptr);
  TfrxPreview& shown = *window->Preview();
  shown.SetZoom(1);
  TfrxPreviewWorkspace& ws = *shown.Workspace();
  ws.SetVertPosition(100);
  const graphics::TPoint overPages = ws.ClientToForm({ws.Width() / 2, ws.Height() / 2});
  const ui::TStatusBar& status = window->StatusBar();
  const graphics::TPoint overStatus = status.ClientToForm({status.Width() / 2, status.Height() / 2});
  ui::TInputDriver driver(*window);
  for (const graphics::TPoint at : {overPages, overStatus}) {
    ws.SetVertPosition(100);
    EXPECT_TRUE(driver.Wheel(at.X, at.Y, -1));
    EXPECT_EQ(ws.VertPosition(), 120);
    EXPECT_TRUE(driver.Wheel(at.X, at.Y, 2));
    EXPECT_EQ(ws.VertPosition(), 80);
  }
  EXPECT_TRUE(driver.Wheel(overPages.X, overPages.Y, 1, {rtl::ssCtrl}));
  EXPECT_DOUBLE_EQ(shown.Zoom(), 1.1);
  rtl::TObject::Free(window);
}

// A recording xdg-open first on PATH, and a document of the test's own.
class PreviewLinks : public PreviewMouse {
 protected:
  void SetUp() override {
    PreviewMouse::SetUp();
    std::ofstream(folder_ + "/local.pdf") << "%PDF";
  }
  std::string startedWith(int bound) { return opener_.StartedWith(bound); }

  velmora::testing::RecordingOpener opener_;
  std::string folder_ = opener_.Folder();
};

TEST_F(PreviewLinks, OnlyWebAndMailLinksStartTheDesktopHandler) {
  struct Case {
    std::string value;
    std::string started;
  };
  const std::vector<Case> cases = {
      {"https://example.org/a b?x=1;y=2", "https://example.org/a b?x=1;y=2|"},
      {"mailto:orders@example.org", "mailto:orders@example.org|"},
      {"file:///etc/passwd", ""},
      {"javascript:alert(1)", ""},
      {folder_ + "/local.pdf", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    left->Hyperlink()->SetValue(rtl::UTF8ToString(c.value));
    show(1);
    move(at(260, 10));
    now += 5000;
    click(at(260, 10));
    EXPECT_EQ(startedWith(c.started.empty() ? 60 : 400), c.started);
  }
}

}  // namespace
}  // namespace velmora::report::test
