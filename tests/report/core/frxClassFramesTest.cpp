/*
 * Checks what frames and fills draw and what frames, fills and hyperlinks write as their
 * differences from another object. Frame sides are drawn into a metafile and read back as a list
 * of pen lines, so that exact end points, widths and drawing order can be compared. Shadows and
 * one-pixel gradients are drawn on a bitmap and probed pixel by pixel. Diff returns attribute text
 * in which colours, sets and styles appear as decimal numbers.
 */
#include "report/core/frxClassFrames.h"

#include <gtest/gtest.h>

#include "platform/graphics/Metafile.h"
#include "report/core/frxClass.h"
#include "report/core/frxVariables.h"

namespace velmora::report {
namespace {

using namespace rtl;
using namespace graphics;

// The lines a drawing made, as (x, y)-(x1, y1) with the pen width.
struct Line {
  TPoint From, To;
  Integer Width;
  // Lets whole vectors of lines be compared, which makes both the order and the number of lines
  // count.
  friend bool operator==(const Line&, const Line&) = default;
};

// GoogleTest prints the lines of a failed comparison through this operator; without it they would
// appear as raw bytes.
std::ostream& operator<<(std::ostream& os, const Line& l) {
  return os << "(" << l.From.X << "," << l.From.Y << ")-(" << l.To.X << "," << l.To.Y << ") w" << l.Width;
}

// Keeps the drawing order and passes over records of other kinds, so a frame that draws no lines
// gives an empty list.
std::vector<Line> linesOf(const TMetafile& metafile) {
  std::vector<Line> lines;
  for (const auto& record : metafile.Records()) {
    if (record.Kind == TDrawKind::LineTo) lines.push_back({record.Points[0], record.Points[1], record.Pen.Width});
  }
  return lines;
}

// The canvas lives in an inner scope, so it is gone before the records are read. One scale serves
// both axes.
std::vector<Line> frameLines(TfrxFrame& frame, TRect device, Extended scale = 1) {
  TMetafile metafile;
  {
    TMetafileCanvas canvas(metafile, 0);
    frame.Draw(canvas, device.Left, device.Top, device.Right, device.Bottom, scale, scale);
  }
  return linesOf(metafile);
}

TEST(frxFrame, SidesMeetInTheCornersAndPullInOpenEnds) {
  struct Case {
    const char* name;
    TfrxFrameTypes typ;
    Extended width;
    std::vector<Line> lines;
  };
  // An end that meets another side stays in the corner; an open end is pulled in by 1 at width 3
  // and not at all at width 1. The lone left side thus runs from 21 to 39, but with a top side it
  // starts at 20. Sides are drawn in the order left, right, top, bottom.
  const std::vector<Case> cases = {
      {"top only, width 1", {ftTop}, 1, {{{10, 20}, {110, 20}, 1}}},
      {"left only, width 3", {ftLeft}, 3, {{{10, 21}, {10, 39}, 3}}},
      {"left and top, width 3", {ftLeft, ftTop}, 3, {{{10, 20}, {10, 39}, 3}, {{10, 20}, {109, 20}, 3}}},
      {"all four, width 2",
       {ftLeft, ftRight, ftTop, ftBottom},
       2,
       {{{10, 20}, {10, 40}, 2}, {{110, 20}, {110, 40}, 2}, {{10, 20}, {110, 20}, 2}, {{10, 40}, {110, 40}, 2}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TfrxFrame frame;
    frame.SetTyp(c.typ);
    frame.SetWidth(c.width);
    EXPECT_EQ(frameLines(frame, TRect{10, 20, 110, 40}), c.lines);
  }
  TfrxFrame none;
  none.SetTyp({ftLeft});
  none.SetColor(clNone);
  EXPECT_TRUE(frameLines(none, TRect{10, 20, 110, 40}).empty()) << "clNone draws no frame";
}

TEST(frxFrame, StylesDrawTheirOwnLines) {
  TfrxFrame frame;
  frame.SetTyp({ftTop});
  frame.SetWidth(3);
  frame.SetStyle(fsDash);
  // The three lines lie around the side's own position, y 20: one above, one on it and one below.
  EXPECT_EQ(frameLines(frame, TRect{10, 20, 110, 40}),
            (std::vector<Line>{{{10, 19}, {110, 19}, 1}, {{10, 20}, {110, 20}, 1}, {{10, 21}, {110, 21}, 1}}))
      << "three one-pixel dashed lines";
  frame.SetStyle(fsDouble);
  frame.SetTyp({ftTop, ftLeft});
  const auto lines = frameLines(frame, TRect{10, 20, 110, 40});
  // Each side gives two lines and the left side comes first, so entries 2 and 3 belong to the top.
  // Stopping here on a wrong count keeps the indexing below in range.
  ASSERT_EQ(lines.size(), 4u);
  // The top side: its left neighbour is present, its right end pulled in by 1.
  EXPECT_EQ(lines[2], (Line{{7, 17}, {109, 17}, 3})) << "outer line lengthened by 3 at the corner";
  EXPECT_EQ(lines[3], (Line{{13, 23}, {109, 23}, 3})) << "inner line shortened by 3 at the corner";
}

TEST(frxFrame, ShadowPaintsTheStripRightAndBelow) {
  TfrxFrame frame;
  frame.SetDropShadow(true);
  frame.SetShadowColor(clRed);
  TBitmap bitmap;
  bitmap.SetSize(60, 60);
  bitmap.Canvas().Brush().SetColor(clWhite);
  bitmap.Canvas().FillRect(TRect{0, 0, 60, 60});
  frame.Draw(bitmap.Canvas(), 10, 10, 40, 40, 1, 1);
  struct Probe {
    Integer x, y;
  };
  // The probes sit on both sides of the strip's edges. To the right, x 43 is red and 44 white, and
  // the red starts at y 14, not 13. Below, it starts at x 14, not 13. The strip is four pixels
  // wide and set off by four.
  for (const Probe& p : std::vector<Probe>{{40, 14}, {43, 39}, {44, 39}, {40, 13}, {14, 40}, {43, 43}, {44, 44},
                                           {13, 40}, {39, 39}}) {
    const bool inStrip = (p.x >= 40 && p.x <= 43 && p.y >= 14 && p.y <= 40) || (p.y >= 40 && p.y <= 43 && p.x >= 14 && p.x <= 44);
    EXPECT_EQ(bitmap.Canvas().Pixels(p.x, p.y), inStrip ? clRed : clWhite) << p.x << "," << p.y;
  }
}

TEST(frxFrame, ColourStyleAndWidthReachEverySideAndDiffsNameWhatChanged) {
  TfrxFrame frame, reference;
  frame.SetColor(clRed);
  EXPECT_EQ(frame.LeftLine()->Color(), clRed);
  EXPECT_EQ(frame.BottomLine()->Color(), clRed);
  // Comes after the colour of the whole frame, which would otherwise overwrite this side.
  frame.LeftLine()->SetColor(clBlue);
  frame.SetTyp({ftLeft, ftBottom});
  // Blue is held in the high byte, so clBlue is 0xFF0000, or 16711680, and clRed is 255. The set
  // is written as bits: left 1 plus bottom 8 gives 9. The other sides share the frame's red and
  // add no text of their own.
  EXPECT_EQ(frame.Diff(&reference), u" Frame.Color=\"255\" Frame.Typ=\"9\" Frame.LeftLine.Color=\"16711680\"");
  TfrxFrame same;
  same.Assign(&frame);
  EXPECT_EQ(frame.Diff(&same), u"");
  same.LeftLine()->SetColor(clRed);
  EXPECT_EQ(frame.Diff(&same), u" Frame.LeftLine.Color=\"16711680\"") << "against the reference side";
  // The new width reaches the sides too, yet it is written once, for the frame.
  frame.SetWidth(2.5);
  frame.SetShadowWidth(6);
  EXPECT_EQ(frame.Diff(&same),
            u" Frame.ShadowWidth=\"6\" Frame.Width=\"2.5\" Frame.LeftLine.Color=\"16711680\"");
}

TEST(frxFill, ColoursOfGradientAndGlass) {
  TfrxGradientFill gradient;
  EXPECT_EQ(gradient.GetColor(), 0x808080);
  struct GlassCase {
    TColor color;
    Extended blend;
    TColor blended, hatch;
  };
  // Blending moves each channel towards 255: 0x80 at 0.5 gives 0xC0. The hatch takes 6 off each
  // blended channel and stops at 0, so 0xC0 becomes 0xBA while 0x03 and 0x05 become 0.
  for (const auto& c : std::vector<GlassCase>{{0x808080, 0.5, 0xC0C0C0, 0xBABABA},
                                              {0x000000, 0, 0x000000, 0x000000},
                                              {0xFF0305, 0, 0xFF0305, 0xF90000},
                                              {clRed, 1, 0xFFFFFF, 0xF9F9F9}}) {
    TfrxGlassFill glass;
    glass.SetColor(c.color);
    glass.SetBlend(c.blend);
    EXPECT_EQ(glass.BlendColor(), c.blended) << std::hex << c.color;
    EXPECT_EQ(glass.HatchColor(), c.hatch) << "per channel, never below 0: " << std::hex << c.color;
  }
}

TEST(frxFill, DifferencesAgainstTheSameAndAnotherKind) {
  TfrxBrushFill brush;
  TfrxGradientFill gradient;
  // Against a fill of another kind there is nothing to compare with, so all properties are
  // written, even those at their defaults; 536870911 is clNone. Against the same kind only changed
  // ones appear.
  EXPECT_EQ(brush.Diff(&gradient, u"Fill"),
            u" Fill.BackColor=\"536870911\" Fill.ForeColor=\"0\" Fill.Style=\"0\"");
  TfrxBrushFill other;
  EXPECT_EQ(brush.Diff(&other, u"Fill"), u"");
  other.SetStyle(bsCross);
  EXPECT_EQ(other.Diff(&brush, u"Fill"), u" Fill.Style=\"6\"");
  TfrxGlassFill glass;
  EXPECT_EQ(glass.Diff(&brush, u"Fill"),
            u" Fill.Color=\"8421504\" Fill.Blend=\"0.5\" Fill.Hatch=\"0\" Fill.Orientation=\"1\"");
  gradient.SetGradientStyle(gsElliptic);
  TfrxGradientFill plain;
  EXPECT_EQ(gradient.Diff(&plain, u"Fill"), u" Fill.GradientStyle=\"2\"");
  brush.Assign(&gradient);
  EXPECT_EQ(brush.BackColor(), clNone) << "fills copy only from their own class";
  EXPECT_EQ(FillTypeOf(&glass), ftGlass);
  EXPECT_EQ(FillTypeOf(CreateFillOfType(ftGradient).get()), ftGradient);
}

TEST(frxFill, CentreGradientsOfOnePixelNeverDivideByZero) {
  // n is 0: MulDiv answers -1, so the one row is the start colour less one per channel.
  for (TfrxGradientStyle style : {gsVertCenter, gsHorizCenter}) {
    TfrxGradientFill gradient;
    gradient.SetGradientStyle(style);
    TBitmap bitmap;
    bitmap.SetSize(10, 10);
    // Each rectangle is one pixel thick in the direction of its gradient: a single row at y 4, or
    // a single column at x 4.
    if (style == gsVertCenter) gradient.Draw(bitmap.Canvas(), 0, 4, 10, 5, 1, 1);
    else gradient.Draw(bitmap.Canvas(), 4, 0, 5, 10, 1, 1);
    // Pixel (4, 4) lies in both the row and the column, so one probe serves both styles. Pixel (3,
    // 3) lies in neither and keeps the black of a new bitmap.
    EXPECT_EQ(bitmap.Canvas().Pixels(4, 4), 0xFEFEFE);
    EXPECT_EQ(bitmap.Canvas().Pixels(3, 3), clBlack);
  }
}

TEST(frxHyperlink, AssignVariablesSpreadsValuesOverNames) {
  TfrxReport report(nullptr);
  // The variables must exist beforehand, because AssignVariables does not create them. Starting
  // from "0" makes each assignment visible.
  for (const char16_t* name : {u"a", u"b", u"c"}) report.Variables()->SetVariables(name, Variant(u"0"));
  TfrxHyperlink link;
  link.SetReportVariable(u"a;b;c;missing");
  // Two values for four names: a gets 1, b gets 2, and c takes the last value again.
  link.SetValue(u"1;2");
  link.AssignVariables(&report);
  EXPECT_EQ(VarToStr(report.Variables()->Variables(u"a")), u"1");
  EXPECT_EQ(VarToStr(report.Variables()->Variables(u"b")), u"2");
  EXPECT_EQ(VarToStr(report.Variables()->Variables(u"c")), u"2");
  EXPECT_EQ(report.Variables()->IndexOf(u"missing"), -1) << "names that are not variables are skipped";
  // With a single name the value is not split, so b receives the semicolon too.
  link.SetReportVariable(u"b");
  link.SetValue(u"x;y");
  link.AssignVariables(&report);
  EXPECT_EQ(VarToStr(report.Variables()->Variables(u"b")), u"x;y");

  TfrxHyperlink other;
  link.SetKind(hkAnchor);
  // The expression is set but absent from the text expected below. In the value, the less-than
  // sign is written as a character reference so that it can stand in an XML attribute.
  link.SetExpression(u"never written");
  link.SetValue(u"a<b");
  EXPECT_EQ(link.Diff(&other, u"Hyperlink"),
            u" Hyperlink.Kind=\"1\" Hyperlink.ReportVariable=\"b\" Hyperlink.Value=\"a&#60;b\"");
}

}  // namespace
}  // namespace velmora::report
