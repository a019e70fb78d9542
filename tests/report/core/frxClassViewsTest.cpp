/*
 * Checks report views by what they record, store and write. Drawing is captured in a metafile or a
 * bitmap and compared as rectangles or pixels, while properties are compared through their getters
 * and through the text Diff makes against a second view. The views are built on the stack without
 * an owner, so no view carries over from one test to the next; the fixture only registers the
 * classes beforehand. Highlights and formats are made by their collections and copied with Assign.
 */
#include "report/core/frxClassViews.h"

#include <gtest/gtest.h>

#include "platform/graphics/Metafile.h"
#include "platform/rtl/Streams.h"
#include "report/core/frxClass.h"
#include "report/core/frxDataSet.h"
#include "report/core/frxVectorCanvas.h"
#include "tests/report/core/frxClassFixture.h"

namespace velmora::report {
namespace {

using namespace rtl;
using namespace graphics;

class frxView : public ::testing::Test {
 protected:
  void SetUp() override { test::RegisterTestClasses(); }
};

// The first filled rectangle of drawing the view at scale 1.
TRect backgroundOf(TfrxView& view) {
  TMetafile metafile;
  {
    // The inner block ends the canvas before the records are read, so the loop below sees a
    // finished recording.
    TMetafileCanvas canvas(metafile, 0);
    view.Draw(canvas, 1, 1, 0, 0);
  }
  for (const auto& record : metafile.Records()) {
    if (record.Kind == TDrawKind::FillRect) return record.Rect;
  }
  // A view that records no fill gives a default rectangle, which matches none of the expected
  // backgrounds, so a skipped background fails the test.
  return {};
}

TEST_F(frxView, BackgroundReachesTheMiddleOfEveryFrameLine) {
  struct Case {
    Extended frameWidth;
    TfrxFrameTypes typ;
    bool shadow;
    TRect background;
  };
  // The bounds set below span 10,20 to 110,60. An odd frame width is shared unevenly: width 1
  // moves the left edge by 0 and the right by 1, width 3 moves them by 2 and 3, and width 2 moves
  // both by 1. Sides without a line stay where they are, and a shadow takes 4 off the right and
  // bottom.
  const std::vector<Case> cases = {
      {1, {}, false, TRect{10, 20, 110, 60}},
      {1, {ftLeft, ftRight, ftTop, ftBottom}, false, TRect{10, 20, 111, 61}},
      {2, {ftLeft, ftRight, ftTop, ftBottom}, false, TRect{9, 19, 111, 61}},
      {3, {ftLeft, ftRight, ftTop, ftBottom}, false, TRect{8, 18, 113, 63}},
      {3, {ftLeft, ftBottom}, false, TRect{8, 20, 110, 63}},
      {1, {}, true, TRect{10, 20, 106, 56}},
  };
  for (const auto& c : cases) {
    TfrxView view(nullptr);
    view.SetBounds(10, 20, 100, 40);
    view.SetColor(clYellow);
    view.Frame()->SetWidth(c.frameWidth);
    view.Frame()->SetTyp(c.typ);
    view.Frame()->SetDropShadow(c.shadow);
    EXPECT_EQ(backgroundOf(view), c.background) << "width " << double(c.frameWidth) << " typ " << c.typ.toInt()
                                                << (c.shadow ? " shadow" : "");
  }
}

TEST_F(frxView, UrlPicksTheHyperlinkKind) {
  struct Case {
    String url;
    TfrxHyperlinkKind kind;
    String value;
  };
  // One view serves the whole list, so the order matters: the empty URL comes first because it
  // must leave the kind and value set here alone.
  TfrxView view(nullptr);
  view.Hyperlink()->SetKind(hkDetailPage);
  view.Hyperlink()->SetValue(u"kept");
  // The first character picks the kind and is dropped from the value, so the # inside the https
  // address stays part of a plain URL. The last case puts 300 characters behind the # and keeps
  // 255 of them.
  for (const auto& c : std::vector<Case>{{u"", hkDetailPage, u"kept"},
                                         {u"#Totals", hkAnchor, u"Totals"},
                                         {u"@12", hkPageNumber, u"12"},
                                         {u"https://example.org/a#b", hkURL, u"https://example.org/a#b"},
                                         {u"#" + String(300, u'x'), hkAnchor, String(255, u'x')}}) {
    view.SetURL(c.url);
    EXPECT_EQ(view.Hyperlink()->Kind(), c.kind);
    EXPECT_EQ(view.Hyperlink()->Value(), c.value);
  }
}

TEST_F(frxView, FillKindDecidesColourAndBrushStyle) {
  TfrxView view(nullptr);
  view.SetBrushStyle(bsCross);
  view.SetColor(clLime);
  EXPECT_EQ(view.BrushStyle(), bsCross);
  EXPECT_EQ(view.Color(), clLime);
  // Changing the type drops the cross pattern and the lime colour. A gradient has no single
  // colour, so Color answers with a mix of its two ends.
  view.SetFillType(ftGradient);
  EXPECT_EQ(view.BrushStyle(), bsClear);
  EXPECT_EQ(view.Color(), 0x808080) << "halfway between white and black";
  view.SetColor(clRed);
  EXPECT_EQ(view.Color(), 0x808080) << "only a brush fill takes a colour";
  TfrxGlassFill glass;
  glass.SetColor(clBlue);
  // SetFill changes the kind of fill along with its colour: the gradient in place gives way to
  // glass.
  view.SetFill(&glass);
  EXPECT_EQ(view.FillType(), ftGlass);
  EXPECT_EQ(view.Color(), clBlue);
  // Switching Printable off leaves the preview and export in Visibility; the Diff test below sees
  // the same state written as 3.
  view.SetPrintable(false);
  EXPECT_EQ(view.Visibility(), (TfrxVisibilityTypes{vsPreview, vsExport}));
}

// The brush a view starts with is replaced by another kind and chosen again: it comes back
// fresh, as a newly made fill does, and a brush copied in afterwards lands in it.
TEST_F(frxView, ABrushChosenAgainStartsFresh) {
  TfrxView fresh(nullptr), view(nullptr);
  view.SetColor(clLime);
  view.SetBrushStyle(bsCross);
  // Shows that Diff notices a changed brush; without this the empty Diff below would prove
  // nothing.
  EXPECT_NE(view.Diff(&fresh), u"");
  view.SetFillType(ftGlass);
  view.SetFillType(ftBrush);
  EXPECT_EQ(view.FillType(), ftBrush);
  EXPECT_EQ(view.Color(), clNone);
  EXPECT_EQ(view.BrushStyle(), bsSolid);
  EXPECT_EQ(view.Diff(&fresh), u"");

  // With a gradient in place, copying in a brush has to change the kind as well as take over the
  // colour and style.
  view.SetFillType(ftGradient);
  TfrxBrushFill brush;
  brush.SetBackColor(clRed);
  brush.SetStyle(bsDiagCross);
  view.SetFill(&brush);
  EXPECT_EQ(view.FillType(), ftBrush);
  EXPECT_EQ(view.Color(), clRed);
  EXPECT_EQ(view.BrushStyle(), bsDiagCross);
  // The fill is copied once more, from view to view, and an empty Diff shows that nothing was lost
  // on the way.
  fresh.SetFill(view.Fill());
  EXPECT_EQ(view.Diff(&fresh), u"");
}

TEST_F(frxView, PrintedCopyComesBackToItsDesign) {
  TfrxView view(nullptr);
  view.SetBounds(1, 2, 3, 4);
  view.SetTagStr(u"Total [1+1]");
  view.Hyperlink()->SetValue(u"v");
  // BeforePrint keeps the design values and AfterPrint puts them back, so whatever is set between
  // the two calls is lost.
  view.BeforePrint();
  view.SetBounds(5, 6, 7, 8);
  view.SetTagStr(u"Total 2");
  view.Hyperlink()->SetValue(u"w");
  view.AfterPrint();
  EXPECT_EQ(view.TagStr(), u"Total [1+1]");
  EXPECT_EQ(view.Hyperlink()->Value(), u"v");
  EXPECT_EQ(view.Left(), 1);
  EXPECT_EQ(view.Height(), 4);

  TfrxStretcheable memo(nullptr);
  memo.SetTop(10);
  // The saved height counts from the top of the object: 10 + 50 puts its end at 60. A position of
  // 59.9 still leaves a part to print, while 60 exactly does not.
  memo.FSaveHeight = 50;
  EXPECT_TRUE(memo.HasNextDataPart(59.9));
  EXPECT_FALSE(memo.HasNextDataPart(60));
}

TEST_F(frxView, DiffWritesOnlyWhatDiffers) {
  TfrxView source(nullptr), view(nullptr);
  EXPECT_EQ(view.Diff(&source), u"");
  view.SetBounds(0, 10, 0, 0);
  view.SetAlign(baRight);
  view.Frame()->SetTyp({ftLeft, ftBottom});
  view.SetCursor(5);
  view.SetPrintable(false);
  view.SetTagStr(u"a\"b");
  view.SetFillType(ftGradient);
  view.SetURL(u"@3");
  // A set is written as the sum of its bits, so left and bottom give 8 + 1 = 9. The quote in the
  // tag is escaped to keep the attribute text well formed. Choosing another kind of fill writes
  // its gradient values too, although none was set here, and of the bounds only the top appears.
  EXPECT_EQ(view.Diff(&source),
            u" t=\"10\" Align=\"2\" Frame.Typ=\"9\" Cursor=\"5\" Visibility=\"3\" TagStr=\"a&#34;b\" FillType=\"1\""
            u" Fill.StartColor=\"16777215\" Fill.EndColor=\"0\" Fill.GradientStyle=\"0\""
            u" Hyperlink.Kind=\"2\" Hyperlink.Value=\"3\"");
}

TEST_F(frxView, DataSetBindingFollowsTheDataSet) {
  TfrxView view(nullptr);
  // Held by pointer so that the dataset can be freed while the view still refers to it.
  auto dataSet = std::make_unique<TfrxDataSet>(nullptr);
  dataSet->SetUserName(u"Orders");
  view.SetDataSet(dataSet.get());
  view.SetDataField(u"Total");
  EXPECT_EQ(view.DataSetName(), u"Orders");
  EXPECT_TRUE(view.IsDataField());
  dataSet.reset();
  EXPECT_EQ(view.DataSet(), nullptr) << "a freed dataset unbinds itself";
  EXPECT_FALSE(view.IsDataField());
  EXPECT_EQ(view.DataSetName(), u"Orders") << "the stored name stays";
}

TEST_F(frxView, VectorGraphicReplaysToTheSamePixels) {
  TfrxView view(nullptr);
  view.SetBounds(12, 7, 60, 30);
  TfrxGradientFill gradient;
  gradient.SetStartColor(clRed);
  gradient.SetEndColor(clBlue);
  gradient.SetGradientStyle(gsVertCenter);
  view.SetFill(&gradient);

  TBitmap direct, replayed;
  for (TBitmap* bitmap : {&direct, &replayed}) bitmap->SetSize(100, 50);
  view.Draw(direct.Canvas(), 1, 1, 0, 0);
  const auto metafile = view.GetVectorGraphic(true);
  EXPECT_EQ(metafile->Width(), 60);
  EXPECT_EQ(metafile->Height(), 30);
  // The metafile is as large as the view, 60 by 30, and knows nothing of its position, so it is
  // played unscaled into the rectangle from 12,7 to 72,37.
  replayed.Canvas().StretchDraw(TRect{12, 7, 72, 37}, *metafile);
  // The whole bitmap is compared, so a stray pixel outside the view counts too. ASSERT stops at
  // the first mismatch instead of reporting thousands.
  for (Integer y = 0; y < 50; ++y) {
    for (Integer x = 0; x < 100; ++x) {
      ASSERT_EQ(replayed.Canvas().Pixels(x, y), direct.Canvas().Pixels(x, y)) << x << "," << y;
    }
  }
  EXPECT_TRUE(view.GetVectorGraphic(false)->Records().empty()) << "without the fill a plain view draws nothing";
  EXPECT_EQ(view.GetVectorCanvas()->Count(), 0);
}

TEST_F(frxView, HighlightsAndFormatsCopyTheirRecords) {
  TfrxHighlightCollection highlights;
  TfrxHighlight* first = static_cast<TfrxHighlight*>(highlights.Add());
  EXPECT_EQ(first->Font()->Name(), u"Arial");
  EXPECT_EQ(first->Font()->Size(), 10);
  EXPECT_EQ(first->Font()->Color(), clRed);
  EXPECT_EQ(first->Color(), clNone);
  // Set on the source only, to show that Assign leaves it out while the condition, fill and frame
  // are copied.
  first->SetActive(true);
  first->SetCondition(u"<Value> > 0");
  first->SetFillType(ftGlass);
  first->Frame()->SetTyp({ftTop});
  TfrxHighlight* second = static_cast<TfrxHighlight*>(highlights.Add());
  second->Assign(first);
  EXPECT_FALSE(second->Active()) << "Active is not copied";
  EXPECT_EQ(second->Condition(), u"<Value> > 0");
  EXPECT_EQ(second->FillType(), ftGlass);
  EXPECT_EQ(second->Frame()->Typ(), TfrxFrameTypes{ftTop});

  TfrxFormatCollection formats;
  auto* format = static_cast<TfrxFormat*>(formats.Add());
  format->SetKind(fkNumeric);
  format->SetFormatStr(u"%2.2f");
  format->SetDecimalSeparator(u",");
  auto* copy = static_cast<TfrxFormat*>(formats.Add());
  copy->Assign(format);
  EXPECT_EQ(copy->Kind(), fkNumeric);
  EXPECT_EQ(copy->FormatStr(), u"%2.2f");
  EXPECT_EQ(copy->DecimalSeparator(), u",");
}

}  // namespace
}  // namespace velmora::report
