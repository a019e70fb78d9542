// The text object measured, drawn and split with the Liberation fonts: heights against
// the inset rules, rotation, automatic width, parts of split texts, wrapped paragraphs,
// the recorded text of a vector drawing and golden pictures reviewed by eye
// (VELMORA_UPDATE_GOLDEN=1 rewrites them).
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <tuple>
#include <vector>

#include "platform/graphics/Metafile.h"
#include "platform/graphics/Pictures.h"
#include "platform/rtl/Strings.h"
#include "report/core/frxClass.h"
#include "report/core/frxVectorCanvas.h"
#include "tests/report/core/frxClassFixture.h"
#include "tests/support/Process.h"

namespace velmora::report {
namespace {

using namespace rtl;
using namespace graphics;

class MemoLayout : public ::testing::Test {
 protected:
  void SetUp() override {
    test::RegisterTestClasses();
    memo.SetBounds(0, 0, 300, 17);
    memo.Font()->SetName(u"Arial");
    memo.Font()->SetSize(10);
  }
  TfrxMemoView memo{nullptr};
};

TEST_F(MemoLayout, ArialTenIsSeventeenPixelsALine) {
  memo.SetText(u"Pils");
  EXPECT_EQ(memo.CalcHeight(), 17);
  memo.SetText(u"Pils\r\nCola");
  EXPECT_EQ(memo.CalcHeight(), 33);
  memo.SetText(u"");
  EXPECT_EQ(memo.CalcHeight(), 2) << "no lines: the gaps alone";
}

TEST_F(MemoLayout, FramesGapsAndShadowsAddTheirInsets) {
  struct Case {
    const char16_t* name;
    TfrxFrameTypes typ;
    Extended width;
    Extended shadow;
    Extended gap;
    Extended height;  // one line of 15 pixels plus the insets
    Extended width2;  // the text's width plus the insets, over the bare text width
  };
  // Insets: 2 x gap + (w - 1) / 2 for a top or left line + w / 2 for a bottom or right
  // line + the shadow.
  const Case cases[] = {
      {u"bare", {}, 1, 0, 1, 15 + 2, 2},
      {u"all lines 1", {ftLeft, ftTop, ftRight, ftBottom}, 1, 0, 1, 15 + 2 + 0 + 0.5, 2 + 0 + 0.5},
      {u"all lines 3", {ftLeft, ftTop, ftRight, ftBottom}, 3, 0, 1, 15 + 2 + 1 + 1.5, 2 + 1 + 1.5},
      {u"bottom only 4", {ftBottom}, 4, 0, 1, 15 + 2 + 2, 2},
      {u"shadow", {}, 1, 4, 1, 15 + 2 + 4, 2 + 4},
      {u"gaps 3", {}, 1, 0, 3, 15 + 6, 6},
  };
  memo.SetText(u"Pils");
  memo.SetGapX(1);
  const Extended bareWidth = memo.CalcWidth() - 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUTF8(c.name));
    memo.Frame()->SetTyp(c.typ);
    memo.Frame()->SetWidth(c.width);
    memo.Frame()->SetDropShadow(c.shadow > 0);
    memo.Frame()->SetShadowWidth(c.shadow);
    memo.SetGapY(c.gap);
    memo.SetGapX(c.gap);
    EXPECT_EQ(memo.CalcHeight(), Round(c.height));
    EXPECT_NEAR(memo.CalcWidth(), bareWidth + c.width2, 1);
  }
}

TEST_F(MemoLayout, ARotatedTextStretchesByItsLength) {
  memo.SetText(u"A sixty character dish name that never fits a narrow column");
  memo.SetGapX(1);
  const Extended length = memo.CalcWidth();
  memo.SetWidth(20);
  // A negative angle turns as its positive counterpart (-90 as 270).
  for (const Integer rotation : {90, 270, -90, -270}) {
    memo.SetRotation(rotation);
    EXPECT_EQ(memo.CalcHeight(), length) << rotation;
  }
  memo.SetRotation(90);
  memo.SetHeight(length + 10);
  EXPECT_EQ(memo.CalcWidth(), 17) << "sideways, the width is the line height";
}

TEST_F(MemoLayout, AutoWidthKeepsTheEdgeItsAlignmentNames) {
  memo.SetText(u"Pils and Cola");
  const Extended needed = memo.CalcWidth();
  struct Case {
    TfrxHAlign align;
    Extended keptAt;  // 0 left edge, 1 right edge, 0.5 centre
  };
  for (const Case c : {Case{haLeft, 0}, Case{haRight, 1}, Case{haCenter, 0.5}}) {
    SCOPED_TRACE(static_cast<int>(c.align));
    memo.SetBounds(100, 0, 300, 17);
    memo.SetAutoWidth(true);
    memo.SetHAlign(c.align);
    const Extended kept = memo.Left() + c.keptAt * memo.Width();
    TBitmap bitmap;
    bitmap.SetSize(500, 40);
    memo.Draw(bitmap.Canvas(), 1, 1, 0, 0);
    EXPECT_NEAR(memo.Width(), needed, 0.5);
    EXPECT_NEAR(memo.Left() + c.keptAt * memo.Width(), kept, 0.0001);
  }
}

TEST_F(MemoLayout, PartsKeepWholeLinesAndReportTheSpaceLeft) {
  memo.SetText(u"one\r\ntwo\r\nthree\r\nfour");
  memo.SetHeight(40);
  memo.InitPart();
  const Extended left = memo.DrawPart();
  EXPECT_EQ(memo.Text(), u"one\r\ntwo\r\n");
  EXPECT_EQ(memo.PartMemo(), u"three\r\nfour\r\n");
  EXPECT_GE(left, 0.0001 + 2 * memo.GapY());
  EXPECT_LT(left, 17 + 2 * memo.GapY());

  // Lines of 16 pixels and a text rectangle of exactly two of them: a small space is
  // left, never the full height.
  memo.CalcHeight();
  const Extended fontHeight = memo.GetDrawTextObject()->LineHeight() - memo.LineSpacing();
  memo.SetLineSpacing(16 - fontHeight);
  memo.SetText(u"one\r\ntwo\r\nthree");
  memo.SetHeight(2 * 16 + 2 * memo.GapY() - 2);
  memo.InitPart();
  const Extended exact = memo.DrawPart();
  EXPECT_EQ(memo.Text(), u"one\r\ntwo\r\n");
  EXPECT_GE(exact, 2 * memo.GapY());
  EXPECT_LE(exact, 0.0001 + 2 * memo.GapY());
  memo.SetLineSpacing(2);

  memo.SetText(u"one\r\ntwo");
  memo.SetHeight(5);
  memo.InitPart();
  EXPECT_EQ(memo.DrawPart(), 5) << "not one line fits: the whole height";
  EXPECT_EQ(memo.PartMemo(), u"one\r\ntwo\r\n");
}

// A padded text cut where its gaps leave less room than a line, or less than none (a gap
// larger than the part): nothing of it is kept, the whole text waits for the next part.
TEST_F(MemoLayout, APartWhoseGapsLeaveNoRoomForALineKeepsNothing) {
  const String text = u"one\r\ntwo\r\nthree";
  for (const Extended gap : {20.0L, 40.0L, 1e6L}) {
    for (Integer height = 0; height <= 60; ++height) {
      // The part's room is its height less the gaps, plus 2; a line takes a little over 15.
      if (height + 2 - 2 * gap >= 15) continue;
      SCOPED_TRACE(std::to_string(static_cast<double>(gap)) + " gap, height " + std::to_string(height));
      memo.SetGapY(gap);
      memo.SetText(text);
      memo.SetHeight(height);
      memo.InitPart();
      EXPECT_EQ(memo.DrawPart(), height);
      EXPECT_EQ(Trim(memo.Text()), u"");
      EXPECT_EQ(memo.PartMemo(), text + u"\r\n");
    }
  }
}

TEST_F(MemoLayout, ASplitParagraphCarriesItsBreakFlags) {
  memo.SetWidth(60);
  memo.SetHeight(40);
  memo.SetText(u"aaa bbb ccc ddd eee fff");
  memo.InitPart();
  memo.DrawPart();
  EXPECT_TRUE(memo.LastParaBreak()) << "the cut falls inside the paragraph";
  TfrxMemoView reference(nullptr);
  reference.SetBounds(memo.Left(), memo.Top(), memo.Width(), memo.Height());
  EXPECT_NE(memo.Diff(&reference).find(u" LastParaBreak=\"1\""), String::npos);
  EXPECT_TRUE(memo.FirstParaBreak()) << "the next part continues the paragraph";
}

TEST_F(MemoLayout, WrapTextHandsTheParagraphFlagsOver) {
  memo.SetWidth(60);
  memo.SetText(u"aaa bbb ccc\r\nddd");
  TfrxWideStrings lines;
  const String wrapped = memo.WrapText(true, &lines);
  ASSERT_GE(lines.Count(), 3);
  EXPECT_EQ(wrapped, lines.Text());
  const auto flags = [&lines](Integer i) { return static_cast<Integer>(IntFromObject(lines.Objects(i))); };
  EXPECT_EQ(flags(0) & kLineStartsParagraph, kLineStartsParagraph);
  EXPECT_EQ(flags(0) & kLineEndsParagraph, 0);
  EXPECT_EQ(flags(lines.Count() - 2) & kLineEndsParagraph, kLineEndsParagraph);
  EXPECT_EQ(lines.Strings(lines.Count() - 1), u"ddd");
  memo.SetAllowHTMLTags(true);
  memo.SetText(u"<b>bold</b> text");
  EXPECT_EQ(memo.WrapText(false), u"bold text\r\n");
}

TEST_F(MemoLayout, VectorCanvasRecordsTheText) {
  memo.SetText(u"Pils 12,50");
  const auto recorded = memo.GetVectorCanvas();
  ASSERT_GT(recorded->Count(), 0);
  String all;
  for (Integer i = 0; i < recorded->Count(); ++i) all += recorded->Items(i).Str();
  EXPECT_NE(all.find(u"Pils"), String::npos);
}

TEST_F(MemoLayout, DrawingExpandsTheTotalPages) {
  memo.SetText(u"Page of [TotalPages#]");
  memo.SetTotalPages(3);
  TBitmap bitmap;
  bitmap.SetSize(400, 40);
  memo.Draw(bitmap.Canvas(), 1, 1, 0, 0);
  EXPECT_EQ(memo.Text(), u"Page of 3\r\n");
}

// Underlines follow the text's lines only while it runs across the page: a rotated text
// gets none. The text drawn with rules must leave exactly the ink of the same text drawn
// without them, whatever colour a stray rule would have had.
TEST_F(MemoLayout, ARotatedTextHasNoUnderlines) {
  const auto drawn = [this](Integer rotation, TfrxUnderlinesTextMode mode) {
    memo.SetBounds(10, 10, rotation == 0 ? 120 : 60, 120);
    memo.SetRotation(rotation);
    memo.SetUnderlinesTextMode(mode);
    memo.Frame()->SetColor(clBlue);
    // Unclipped, so that a rule drawn anywhere shows.
    memo.SetClipped(false);
    memo.SetText(u"First line\r\n\r\nThird line");
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf24bit);
    bitmap.SetSize(300, 300);
    bitmap.Canvas().Brush().SetColor(clWhite);
    bitmap.Canvas().FillRect(TRect{0, 0, 300, 300});
    memo.Draw(bitmap.Canvas(), 1, 1, 80, 80);
    std::vector<TColor> pixels;
    for (Integer y = 0; y < 300; ++y)
      for (Integer x = 0; x < 300; ++x) pixels.push_back(bitmap.Canvas().Pixels(x, y));
    return pixels;
  };
  const auto differing = [](const std::vector<TColor>& a, const std::vector<TColor>& b) {
    Integer count = 0;
    for (size_t i = 0; i < a.size(); ++i) count += a[i] != b[i];
    return count;
  };
  struct Case {
    Integer rotation;
    bool ruled;
  };
  for (const Case c : {Case{0, true}, Case{90, false}, Case{270, false}}) {
    SCOPED_TRACE(c.rotation);
    const std::vector<TColor> plain = drawn(c.rotation, ulmNone);
    EXPECT_GT(differing(plain, std::vector<TColor>(plain.size(), clWhite)), 0) << "the text is drawn";
    for (const TfrxUnderlinesTextMode mode : {ulmUnderlinesAll, ulmUnderlinesText}) {
      SCOPED_TRACE(static_cast<int>(mode));
      const Integer changed = differing(drawn(c.rotation, mode), plain);
      if (c.ruled) {
        EXPECT_GT(changed, 100);
      } else {
        EXPECT_EQ(changed, 0);
      }
    }
  }
}

// A text object whose drawing a recorder can hear. A text drawn while one listens is laid
// out afresh every time, which gives the calls a kept drawing must repeat.
class TListenedMemo : public TfrxMemoView {
 public:
  using TfrxMemoView::TfrxMemoView;
  void SetRecorder(TVectorCanvas* recorder) { FVC = recorder; }
};

// The text and rule calls of a display list, as comparable values.
using TextCall = std::tuple<TDrawKind, std::vector<TPoint>, TRect, TPoint, Cardinal, String, std::vector<Integer>,
                            TFontValues, TColor, Integer>;
std::vector<TextCall> textCallsOf(const TMetafile& metafile) {
  std::vector<TextCall> calls;
  for (const auto& r : metafile.Records()) {
    if (r.Kind != TDrawKind::ExtTextOut && r.Kind != TDrawKind::LineTo && r.Kind != TDrawKind::MoveTo) continue;
    calls.emplace_back(r.Kind, r.Points, r.Rect, r.Origin, r.Options, r.Text, r.Advances, r.Font, r.Pen.Color,
                       r.BkMode);
  }
  return calls;
}

// Texts drawn again, at their place or elsewhere, make the calls of the same texts laid
// out afresh; texts that share their lines but not a setting keep apart.
TEST(MemoDrawnAgain, MakesTheCallsOfAFreshLayout) {
  test::RegisterTestClasses();
  struct Case {
    String text;
    TfrxHAlign hAlign;
    TfrxVAlign vAlign;
    Integer rotation;
    TfrxUnderlinesTextMode underlines;
    bool tags;
    Integer size;
    Extended width;
  };
  const String dish = u"Ciorbă de perișoare cu smântână și pâine de casă";
  const Case cases[] = {
      {dish, haLeft, vaTop, 0, ulmNone, false, 10, 120},     {dish, haRight, vaTop, 0, ulmNone, false, 10, 120},
      {dish, haCenter, vaCenter, 0, ulmNone, false, 10, 120}, {dish, haBlock, vaBottom, 0, ulmNone, false, 10, 120},
      {dish, haBlock, vaBottom, 0, ulmNone, false, 12, 120},  {dish, haBlock, vaBottom, 0, ulmNone, false, 12, 90},
      {dish, haLeft, vaTop, 90, ulmNone, false, 10, 60},      {dish, haLeft, vaTop, 270, ulmNone, false, 10, 60},
      {u"First line\r\n\r\nThird line", haLeft, vaTop, 0, ulmUnderlinesAll, false, 10, 100},
      {u"First line\r\n\r\nThird line", haLeft, vaTop, 0, ulmUnderlinesText, false, 10, 100},
      {u"H<sub>2</sub>O <b>gras</b> <font color=\"#FF0000\">roșu</font> <u>sub</u>", haRight, vaTop, 0, ulmNone,
       true, 10, 150},
      {u"H<sub>2</sub>O <b>gras</b> <font color=\"#FF0000\">roșu</font> <u>sub</u>", haRight, vaTop, 0, ulmNone,
       false, 10, 150},
  };
  // Screen and a printer's resolution; the same objects at two places.
  for (const Integer dpi : {96, 600}) {
    for (const TPoint offset : {TPoint{40, 30}, TPoint{0, 0}, TPoint{17, 211}}) {
      TMetafile fresh, again;
      for (const bool listened : {true, false}) {
        TMetafile& metafile = listened ? fresh : again;
        TMetafileCanvas canvas(metafile, 0);
        canvas.SetPixelsPerInch(dpi, dpi);
        TVectorCanvas recorder;
        Extended y = 10;
        for (const Case& c : cases) {
          TListenedMemo memo(nullptr);
          memo.SetBounds(10, y, c.width, c.rotation == 0 ? 70 : 130);
          memo.Font()->SetName(u"Arial");
          memo.Font()->SetSize(c.size);
          memo.Frame()->SetColor(clBlue);
          memo.SetHAlign(c.hAlign);
          memo.SetVAlign(c.vAlign);
          memo.SetRotation(c.rotation);
          memo.SetUnderlinesTextMode(c.underlines);
          memo.SetAllowHTMLTags(c.tags);
          memo.SetText(c.text);
          if (listened) memo.SetRecorder(&recorder);
          const Extended scale = dpi / 96.0L;
          memo.Draw(canvas, scale, scale, offset.X, offset.Y);
          y += 140;
        }
      }
      EXPECT_EQ(textCallsOf(again), textCallsOf(fresh)) << dpi << " dpi at " << offset.X << ", " << offset.Y;
      EXPECT_GT(textCallsOf(fresh).size(), std::size(cases));
    }
  }
}

// Memos in every alignment, rotation and underline mode, framed, on one page.
std::unique_ptr<TfrxReportPage> memoScene() {
  auto page = std::make_unique<TfrxReportPage>(nullptr);
  page->SetPaperWidth(160);
  page->SetPaperHeight(90);
  page->SetLeftMargin(2);
  page->SetTopMargin(2);
  page->SetRightMargin(2);
  page->SetBottomMargin(2);
  Extended x = 20, y = 20;
  const auto add = [&](Extended w, Extended h) {
    auto* memo = new TfrxMemoView(page.get());
    memo->SetBounds(x, y, w, h);
    memo->Font()->SetName(u"Arial");
    memo->Font()->SetSize(10);
    memo->Frame()->SetTyp({ftLeft, ftTop, ftRight, ftBottom});
    x += w + 8;
    if (x > 500) x = 20, y += h + 8;
    return memo;
  };
  for (TfrxVAlign v : {vaTop, vaCenter, vaBottom}) {
    for (TfrxHAlign h : {haLeft, haCenter, haRight, haBlock}) {
      auto* memo = add(120, 50);
      memo->SetHAlign(h);
      memo->SetVAlign(v);
      memo->SetText(u"Pils rece de la butoi, halba mare");
    }
  }
  x = 20, y += 10;
  for (Integer rotation : {0, 90, 270}) {
    auto* memo = add(rotation == 0 ? 120 : 40, 110);
    memo->SetRotation(rotation);
    memo->SetText(u"Rotated text");
    memo->SetColor(0xE0F0FF);
  }
  for (TfrxUnderlinesTextMode mode : {ulmUnderlinesAll, ulmUnderlinesText, ulmUnderlinesTextAndEmptyLines}) {
    auto* memo = add(100, 110);
    memo->SetUnderlinesTextMode(mode);
    memo->Frame()->SetColor(clBlue);
    memo->SetText(u"First line\r\n\r\nThird line");
  }
  return page;
}

TEST(MemoGolden, MemosMatchTheReviewedPicture) {
  test::RegisterTestClasses();
  const auto page = memoScene();
  TBitmap bitmap;
  bitmap.SetPixelFormat(pf24bit);
  bitmap.SetSize(static_cast<Integer>(page->Width()), static_cast<Integer>(page->Height()));
  bitmap.Canvas().Brush().SetColor(clWhite);
  bitmap.Canvas().FillRect(TRect{0, 0, bitmap.Width(), bitmap.Height()});
  for (Integer i = 0; i < page->Objects().Count(); ++i) {
    static_cast<TfrxView*>(page->Objects().Items(i))->Draw(bitmap.Canvas(), 1, 1, 0, 0);
  }
  test::ExpectMatchesGolden(bitmap, "memos-1.png");
}

}  // namespace
}  // namespace velmora::report
