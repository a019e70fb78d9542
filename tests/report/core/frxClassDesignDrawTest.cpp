// What the report objects draw for the designer and the editors: selection handles, the
// corner marks of a frameless view, an empty picture's placeholder, a band's caption strip,
// a subreport's name, children drawn with their parent, and the page rectangle handed to
// the page's editors. Checked on the pixels of a real bitmap.

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "platform/graphics/Graphics.h"
#include "report/core/frxClass.h"
#include "report/core/frxClassBands.h"
#include "report/core/frxClassEditors.h"
#include "report/core/frxClassMemo.h"
#include "report/core/frxClassPages.h"
#include "report/core/frxClassShapes.h"
#include "report/core/frxDataSet.h"
#include "tests/report/core/frxClassFixture.h"

namespace velmora::report {
namespace {

using namespace rtl;
using namespace graphics;

class frxDesignDraw : public ::testing::Test {
 protected:
  void SetUp() override {
    test::RegisterTestClasses();
    bitmap_.SetSize(240, 200);
    clear();
  }
  void clear() {
    bitmap_.Canvas().Brush().SetStyle(bsSolid);
    bitmap_.Canvas().Brush().SetColor(clWhite);
    bitmap_.Canvas().FillRect(TRect{0, 0, 240, 200});
  }
  TColor pixel(Integer x, Integer y) { return bitmap_.Canvas().Pixels(x, y); }
  // A one-pixel line on whole coordinates is smoothed: near black counts as black.
  bool dark(Integer x, Integer y) {
    const TColor c = pixel(x, y);
    return (c & 0xFF) < 0x40 && ((c >> 8) & 0xFF) < 0x40 && ((c >> 16) & 0xFF) < 0x40;
  }
  // The pixels of a square's row and column through (x, y) that are not white, as a span.
  Integer darkRun(Integer x, Integer y) {
    Integer left = x, right = x;
    while (pixel(left - 1, y) != clWhite) --left;
    while (pixel(right + 1, y) != clWhite) ++right;
    return right - left + 1;
  }

  TBitmap bitmap_;
};

TEST_F(frxDesignDraw, SelectionHandlesGrowWithTheScaleAndInvertTwiceToNothing) {
  struct Case {
    Extended scale;
    Integer size;
  };
  for (const Case& c : std::vector<Case>{{0.5, 3}, {0.69, 3}, {0.7, 5}, {1, 5}, {1.7, 5}, {1.71, 7}, {2, 7}}) {
    SCOPED_TRACE(double(c.scale));
    clear();
    TfrxView view(nullptr);
    view.SetBounds(20, 20, 60, 40);
    view.DrawSelection(bitmap_.Canvas(), c.scale, 10, 10, true);
    const Integer x = static_cast<Integer>(Round(20 * c.scale)) + 10, y = x;
    const Integer x1 = static_cast<Integer>(Round(80 * c.scale)) + 10;
    const Integer y1 = static_cast<Integer>(Round(60 * c.scale)) + 10;
    // Inverted white is black: a solid square of the handle's size around each corner.
    for (const auto& [hx, hy] : std::vector<std::pair<Integer, Integer>>{{x, y}, {x1, y}, {x, y1}, {x1, y1}}) {
      EXPECT_EQ(pixel(hx, hy), clBlack) << hx << "," << hy;
      EXPECT_EQ(darkRun(hx, hy), c.size) << hx << "," << hy;
    }
    // Forced: the middles of the edges too.
    EXPECT_EQ(pixel((x + x1) / 2, y), clBlack);
    EXPECT_EQ(pixel(x, (y + y1) / 2), clBlack);
    view.DrawSelection(bitmap_.Canvas(), c.scale, 10, 10, true);
    EXPECT_EQ(pixel(x, y), clWhite) << "drawing again takes the handles away";
    EXPECT_EQ(pixel(x1, y1), clWhite);
  }
}

TEST_F(frxDesignDraw, SelectionHandlesFollowTheSelectionAndLinesShowOnlyTheirEnds) {
  // Made first, so that the views leave it before it goes.
  TfrxSelectedObjectsList selection;
  TfrxView first(nullptr), second(nullptr);
  first.SetBounds(20, 20, 60, 40);
  second.SetBounds(120, 20, 60, 40);
  TfrxCustomLineView line(nullptr);
  line.SetBounds(20, 120, 100, 40);
  line.SetDiagonal(true);

  // Neither selected nor forced: nothing, even while designing.
  first.SetIsDesigning(true);
  first.DrawSelection(bitmap_.Canvas(), 1, 0, 0);
  EXPECT_EQ(pixel(20, 20), clWhite);

  selection.Add(&first);
  ASSERT_TRUE(first.IsSelected());
  first.SetIsDesigning(false);
  first.DrawSelection(bitmap_.Canvas(), 1, 0, 0);
  EXPECT_EQ(pixel(20, 20), clWhite) << "a selection outside the designer shows no handles";

  first.SetIsDesigning(true);
  first.DrawSelection(bitmap_.Canvas(), 1, 0, 0);
  EXPECT_EQ(pixel(20, 20), clBlack);
  EXPECT_EQ(pixel(50, 20), clBlack) << "the only selected object shows the edge middles";
  first.DrawSelection(bitmap_.Canvas(), 1, 0, 0);

  selection.Add(&second);
  first.DrawSelection(bitmap_.Canvas(), 1, 0, 0);
  EXPECT_EQ(pixel(20, 20), clBlack);
  EXPECT_EQ(pixel(50, 20), clWhite) << "one of two selected objects shows corners only";
  first.DrawSelection(bitmap_.Canvas(), 1, 0, 0);

  line.DrawSelection(bitmap_.Canvas(), 1, 0, 0, true);
  EXPECT_EQ(pixel(20, 120), clBlack);
  EXPECT_EQ(pixel(120, 160), clBlack);
  EXPECT_EQ(pixel(120, 120), clWhite) << "a line has handles at its two ends only";
  EXPECT_EQ(pixel(70, 120), clWhite);
}

TEST_F(frxDesignDraw, DesignMarksShowTheCornersOfAViewWithoutAFullFrame) {
  struct Case {
    const char* name;
    bool designing;
    TfrxFrameTypes typ;
    bool marked;
  };
  for (const Case& c : std::vector<Case>{{"designed, no frame", true, {}, true},
                                         {"designed, three sides", true, {ftLeft, ftTop, ftRight}, true},
                                         {"designed, four sides", true, {ftLeft, ftTop, ftRight, ftBottom}, false},
                                         {"not designed", false, {}, false}}) {
    SCOPED_TRACE(c.name);
    clear();
    TfrxView view(nullptr);
    view.SetBounds(20, 30, 100, 50);
    view.SetIsDesigning(c.designing);
    view.Frame()->SetTyp(c.typ);
    view.Frame()->SetColor(clRed);
    view.Draw(bitmap_.Canvas(), 1, 1, 0, 0);
    // Below the top edge and inside the right edge, where no frame line runs.
    if (c.marked) EXPECT_TRUE(dark(20, 33));
    else EXPECT_EQ(pixel(20, 33), c.typ.Contains(ftLeft) ? clRed : clWhite);
    EXPECT_EQ(pixel(20, 34), c.typ.Contains(ftLeft) ? clRed : clWhite) << "the mark across is 4 pixels long";
    const TColor bottom = c.typ.Contains(ftBottom) ? clRed : clWhite;
    if (c.marked) EXPECT_TRUE(dark(118, 80));
    else EXPECT_EQ(pixel(118, 80), bottom);
    EXPECT_EQ(pixel(117, 80), bottom) << "the mark along the bottom is 3 pixels long";
  }

  // On a data page a view shows no marks.
  TfrxDataPage page(nullptr);
  auto* view = new TfrxView(&page);
  view->SetBounds(20, 30, 100, 50);
  view->SetIsDesigning(true);
  clear();
  view->Draw(bitmap_.Canvas(), 1, 1, 0, 0);
  EXPECT_EQ(pixel(20, 30), clWhite);
}

TEST_F(frxDesignDraw, AnEmptyPictureShowsItsPlaceholderOnlyWhileDesigned) {
  for (bool designing : {true, false}) {
    SCOPED_TRACE(designing);
    clear();
    TfrxPictureView picture(nullptr);
    picture.SetBounds(40, 40, 80, 60);
    picture.SetIsDesigning(designing);
    picture.Draw(bitmap_.Canvas(), 1, 1, 0, 0);
    // The placeholder's frame starts one pixel right and two below the corner.
    EXPECT_EQ(pixel(41 + 8, 42), designing ? TColor(0x808080) : clWhite);
    EXPECT_EQ(pixel(41, 42 + 8), designing ? TColor(0x808080) : clWhite);
    EXPECT_EQ(pixel(44, 45), clWhite) << "the inside is white";
  }
}

TEST_F(frxDesignDraw, ABandDrawsItsCaptionStripOnlyWhileDesigned) {
  struct Case {
    const char* name;
    bool designing;
    bool dataBand;
  };
  for (const Case& c : std::vector<Case>{{"band", true, false}, {"data band", true, true}, {"at run time", false, true}}) {
    SCOPED_TRACE(c.name);
    clear();
    TfrxReport report(nullptr);
    auto* page = new TfrxReportPage(&report);
    TfrxBand* band = c.dataBand ? static_cast<TfrxBand*>(new TfrxMasterData(page)) : new TfrxReportTitle(page);
    band->SetName(u"Band1");
    band->SetBounds(0, 60, 200, 40);
    band->SetBandDesignHeader(20);
    band->SetIsDesigning(c.designing);
    band->Draw(bitmap_.Canvas(), 1, 1, 10, 10);
    const TColor strip = c.dataBand ? TColor(0x30A7E0) : ColorToRGB(clBtnFace);
    // Right in the strip, clear of the caption text on its left.
    EXPECT_EQ(pixel(150, 57), c.designing ? strip : clWhite);
    EXPECT_EQ(pixel(10, 90), c.designing ? TColor(0x808080) : clWhite) << "the band's outline";
    EXPECT_EQ(pixel(150, 90), clWhite) << "the band's default fill is clear";
    if (!c.designing) continue;
    // The caption writes dark text into the strip's left part.
    Integer dark = 0;
    for (Integer x = 12; x < 100; ++x)
      for (Integer y = 52; y < 68; ++y) dark += pixel(x, y) != strip && pixel(x, y) != TColor(0x808080);
    EXPECT_GT(dark, 20);
  }
}

// A data band marks its row count with a small table from the scale 0.7 up, and outlines
// its further columns with dots where the engine will place them.
TEST_F(frxDesignDraw, ADataBandMarksItsRowsAndOutlinesItsColumns) {
  struct Case {
    const char* name;
    Extended scale;
    Integer columns;
    bool marked;
  };
  for (const Case& c : std::vector<Case>{{"one column", 1, 1, true},
                                         {"three columns", 1, 3, true},
                                         {"scale 0.7", 0.7, 3, false},
                                         {"scale 0.5", 0.5, 3, false}}) {
    SCOPED_TRACE(c.name);
    clear();
    TfrxReport report(nullptr);
    auto* page = new TfrxReportPage(&report);
    auto* band = new TfrxMasterData(page);
    band->SetName(u"MasterData1");
    band->SetBounds(0, 60, 50, 40);
    band->SetBandDesignHeader(20);
    band->SetRowCount(5);
    band->SetColumns(c.columns);
    band->SetColumnWidth(50);
    band->SetColumnGap(10);
    band->SetIsDesigning(true);
    band->Draw(bitmap_.Canvas(), c.scale, c.scale, 10, 10);

    Integer navy = 0;
    for (Integer y = 0; y < 200; ++y)
      for (Integer x = 0; x < 240; ++x) navy += pixel(x, y) == clNavy;
    if (c.marked) {
      EXPECT_GT(navy, 10) << "the mark's header row";
    } else {
      EXPECT_EQ(navy, 0);
    }

    // The left edges of the second and third columns, and past the last one.
    const auto inkedDown = [&](Extended bandX) {
      const Integer x = static_cast<Integer>(Round(10 + c.scale * bandX));
      const Integer top = static_cast<Integer>(Round(10 + c.scale * 60)) + 2;
      const Integer bottom = static_cast<Integer>(Round(10 + c.scale * 100)) - 2;
      Integer inked = 0;
      for (Integer y = top; y < bottom; ++y) inked += pixel(x, y) != clWhite;
      return std::pair<Integer, Integer>{inked, bottom - top};
    };
    for (const Extended edge : {60.0, 120.0}) {
      const auto [inked, length] = inkedDown(edge);
      if (c.columns == 1) {
        EXPECT_EQ(inked, 0) << double(edge);
      } else {
        EXPECT_GT(inked, length / 4) << "dotted, not blank, at " << double(edge);
        EXPECT_LT(inked, length * 3 / 4) << "dotted, not solid, at " << double(edge);
      }
    }
    EXPECT_EQ(inkedDown(185).first, 0) << "nothing past the last column";
  }
}

TEST_F(frxDesignDraw, ASubreportWritesItsNameInItsCorner) {
  TfrxReport report(nullptr);
  auto* page = new TfrxReportPage(&report);
  auto* band = new TfrxMasterData(page);
  auto* subreport = new TfrxSubreport(band);
  subreport->SetName(u"Subreport1");
  subreport->SetBounds(20, 20, 150, 40);
  subreport->Draw(bitmap_.Canvas(), 1, 1, 0, 0);
  const TColor fill = 0xC0C0C0;
  Integer text = 0, below = 0;
  for (Integer x = 23; x < 160; ++x) {
    for (Integer y = 23; y < 36; ++y) text += pixel(x, y) != fill;
    for (Integer y = 40; y < 58; ++y) below += pixel(x, y) != fill;
  }
  EXPECT_GT(text, 30) << "the name is written from (FX + 2, FY + 2)";
  EXPECT_EQ(below, 0) << "nothing else is written inside";
}

// Records what it draws and whether it was drawn while designing.
class TRecordingView : public TfrxView {
  VELMORA_CLASS(TRecordingView, TfrxView)

 public:
  using TfrxView::TfrxView;
  void Draw(TCanvas& canvas, Extended scaleX, Extended scaleY, Extended offsetX, Extended offsetY) override {
    drawn.push_back(IsDesigning());
    TfrxView::Draw(canvas, scaleX, scaleY, offsetX, offsetY);
  }
  bool IsOwnerDraw() const override { return ownerDraw; }
  std::vector<bool> drawn;
  bool ownerDraw = false;
};

TEST_F(frxDesignDraw, ChildrenAreDrawnWithTheirParentUnlessTheyDrawThemselves) {
  TRecordingView parent(nullptr);
  parent.SetBounds(10, 10, 200, 100);
  auto* child = new TRecordingView(&parent);
  child->SetBounds(10, 10, 50, 30);
  child->SetColor(clRed);
  auto* ownerDrawn = new TRecordingView(&parent);
  ownerDrawn->SetBounds(100, 10, 50, 30);
  ownerDrawn->SetColor(clBlue);
  ownerDrawn->ownerDraw = true;

  parent.DrawWithChilds(bitmap_.Canvas(), 1, 1, 0, 0, false, true);
  EXPECT_EQ(parent.drawn, std::vector<bool>{false}) << "the parent keeps its own mode";
  EXPECT_EQ(child->drawn, std::vector<bool>{true}) << "the child takes the designing flag first";
  EXPECT_TRUE(ownerDrawn->drawn.empty());
  EXPECT_TRUE(ownerDrawn->IsDesigning());
  EXPECT_EQ(pixel(40, 35), clRed) << "the child at its absolute place";
  EXPECT_EQ(pixel(130, 35), clWhite);
}

// Takes the page rectangle the page hands over and paints it.
class TPageRectEditor : public TfrxInPlaceEditor {
  VELMORA_CLASS(TPageRectEditor, TfrxInPlaceEditor)

 public:
  using TfrxInPlaceEditor::TfrxInPlaceEditor;
  void DrawCustomEditor(TCanvas* canvas, const TRect& rect) override {
    rects.push_back(rect);
    canvas->Brush().SetColor(clGreen);
    canvas->FillRect(rect);
  }
  static inline std::vector<TRect> rects;
};

TEST_F(frxDesignDraw, APageHandsItsRectangleToItsEditors) {
  TfrxReportPage page(nullptr);
  page.SetBackPictureVisible(false);
  page.SetWidth(100);
  page.SetHeight(50);
  page.Draw(bitmap_.Canvas(), 1, 1, 5, 5);
  EXPECT_EQ(pixel(10, 10), clWhite) << "without editors a page draws nothing of its own";

  TfrxComponentEditorsClasses registry;
  registry.Register(TfrxReportPage::StaticClass(), {&TPageRectEditor::StaticClass()});
  auto editors = registry.CreateEditorsInstances(evPreview, nullptr);
  page.SetComponentEditors(editors->FindEditorsManager(&page));
  ASSERT_NE(page.ComponentEditors(), nullptr);
  TPageRectEditor::rects.clear();
  page.Draw(bitmap_.Canvas(), 2, 1, 10, 20);
  // Left offsetX x scaleX, top offsetY x scaleY, right scaleX x (offsetX + Width), bottom
  // scaleY x (offsetY + Height).
  ASSERT_EQ(TPageRectEditor::rects.size(), 1u);
  EXPECT_EQ(TPageRectEditor::rects[0], (TRect{20, 20, 220, 70}));
  EXPECT_EQ(pixel(30, 30), clGreen);
  EXPECT_EQ(pixel(30, 75), clWhite);
  page.SetComponentEditors(nullptr);
}

// The highlight of a view: a checkerboard in $F0CAA6 inside the object; while designed, a
// white square as high as the smaller side at the right end, framed by a grey dotted pen,
// with the index tag in red.
TEST_F(frxDesignDraw, AHighlightedViewShowsItsIndexTagInASquareWhileDesigned) {
  const TColor highlight = 0xF0CAA6;
  auto isGrey = [](TColor c) {
    const Integer r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
    return r == g && g == b && r >= 0x60 && r <= 0xC0;
  };
  auto isRed = [](TColor c) { return (c & 0xFF) > 0xC0 && ((c >> 8) & 0xFF) < 0x60 && ((c >> 16) & 0xFF) < 0x60; };
  struct Case {
    const char* name;
    bool designing;
    NativeInt indexTag;
  };
  for (const Case& c : std::vector<Case>{{"designed with a tag", true, 7}, {"designed", true, 0}, {"shown", false, 7}}) {
    SCOPED_TRACE(c.name);
    clear();
    TfrxView view(nullptr);
    view.SetBounds(20, 30, 100, 50);
    view.SetIsDesigning(c.designing);
    view.SetIndexTag(c.indexTag);
    view.DrawHighlight(bitmap_.Canvas(), 1, 1, 0, 0, clNone);
    // The checkerboard covers the object inset by one pixel, on cells with an even sum.
    EXPECT_EQ(pixel(40, 70), highlight);
    EXPECT_EQ(pixel(41, 70), clWhite);
    EXPECT_EQ(pixel(20, 30), clWhite);
    // The square spans x 70..120 and y 30..80: white inside, with grey dots on its left edge.
    EXPECT_EQ(pixel(110, 70), c.designing ? clWhite : highlight);
    Integer grey = 0, light = 0;
    for (Integer y = 32; y < 78; ++y) {
      if (isGrey(pixel(70, y)) || isGrey(pixel(69, y))) ++grey;
      else ++light;
    }
    EXPECT_EQ(grey > 0, c.designing);
    EXPECT_GT(light, 0) << "a dotted pen leaves gaps";
    Integer red = 0;
    for (Integer y = 31; y < 80; ++y)
      for (Integer x = 71; x < 120; ++x) red += isRed(pixel(x, y)) ? 1 : 0;
    EXPECT_EQ(red > 0, c.designing && c.indexTag != 0);
  }
}

// A view whose component is in the framework's design state is outlined with a dashed red
// rectangle instead of being hatched.
TEST_F(frxDesignDraw, AViewInTheFrameworksDesignStateIsHighlightedWithADashedOutline) {
  struct TDesignedView : TfrxView {
    using TfrxView::TfrxView;
    using TfrxView::SetDesigning;
  } view(nullptr);
  view.SetBounds(20, 30, 100, 50);
  view.SetDesigning(true);
  view.DrawHighlight(bitmap_.Canvas(), 1, 1, 0, 0, clNone);
  EXPECT_EQ(pixel(40, 70), clWhite) << "no hatching";
  for (const auto& [name, x, y, dx, dy] : std::vector<std::tuple<const char*, Integer, Integer, Integer, Integer>>{
           {"top", 20, 30, 1, 0}, {"bottom", 20, 80, 1, 0}, {"left", 20, 30, 0, 1}, {"right", 120, 30, 0, 1}}) {
    SCOPED_TRACE(name);
    Integer red = 0, gaps = 0;
    for (Integer i = 2; i < 48; ++i) {
      if (pixel(x + i * dx, y + i * dy) == clRed) ++red;
      else ++gaps;
    }
    EXPECT_GT(red, 0);
    EXPECT_GT(gaps, 0) << "a dashed pen leaves gaps";
  }
}

// A text object shows the design-time corner marks a view shows, and only while designed.
TEST_F(frxDesignDraw, ATextObjectShowsTheCornerMarksWhileDesigned) {
  for (bool designing : {true, false}) {
    SCOPED_TRACE(designing);
    clear();
    TfrxMemoView memo(nullptr);
    memo.SetBounds(20, 30, 100, 50);
    memo.SetIsDesigning(designing);
    memo.Draw(bitmap_.Canvas(), 1, 1, 0, 0);
    EXPECT_EQ(dark(20, 33), designing);
    EXPECT_EQ(pixel(20, 34), clWhite) << "the mark across is 4 pixels long";
    EXPECT_EQ(dark(118, 80), designing);
    EXPECT_EQ(pixel(117, 80), clWhite) << "the mark along the bottom is 3 pixels long";
  }
}

// A view's editors draw over its frame; a text object's editors draw over its text too, while
// designed.
TEST_F(frxDesignDraw, ViewsAndTextObjectsHandTheirRectangleToTheirEditors) {
  TfrxComponentEditorsClasses registry;
  registry.Register(TfrxView::StaticClass(), {&TPageRectEditor::StaticClass()});
  registry.Register(TfrxMemoView::StaticClass(), {&TPageRectEditor::StaticClass()});
  auto editors = registry.CreateEditorsInstances(evPreview, nullptr);

  TfrxView view(nullptr);
  view.SetBounds(20, 30, 100, 50);
  view.SetComponentEditors(editors->FindEditorsManager(&view));
  ASSERT_NE(view.ComponentEditors(), nullptr);
  TPageRectEditor::rects.clear();
  view.Draw(bitmap_.Canvas(), 2, 1, 10, 5);
  EXPECT_EQ(TPageRectEditor::rects, (std::vector<TRect>{{50, 35, 250, 85}}));
  EXPECT_EQ(pixel(60, 60), clGreen);
  view.SetComponentEditors(nullptr);

  for (bool designing : {false, true}) {
    SCOPED_TRACE(designing);
    clear();
    TfrxMemoView memo(nullptr);
    memo.SetBounds(20, 30, 100, 50);
    memo.SetIsDesigning(designing);
    memo.Font()->SetSize(28);
    memo.Font()->SetColor(clBlack);
    memo.Memo()->SetText(u"MMMM");
    memo.SetComponentEditors(editors->FindEditorsManager(&memo));
    ASSERT_NE(memo.ComponentEditors(), nullptr);
    TPageRectEditor::rects.clear();
    memo.Draw(bitmap_.Canvas(), 1, 1, 0, 0);
    const std::vector<TRect> expected(designing ? 2 : 1, TRect{20, 30, 120, 80});
    EXPECT_EQ(TPageRectEditor::rects, expected);
    Integer text = 0;
    for (Integer y = 30; y < 80; ++y)
      for (Integer x = 20; x < 120; ++x) text += dark(x, y) ? 1 : 0;
    EXPECT_EQ(text > 0, !designing) << "the editors' drawing lies over the text while designed";
    memo.SetComponentEditors(nullptr);
  }
}

}  // namespace
}  // namespace velmora::report
