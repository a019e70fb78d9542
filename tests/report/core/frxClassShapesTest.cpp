/*
 * Checks the line, shape and picture views of a report through what can be observed of them. Most
 * drawing tests paint a view onto a metafile canvas and compare the recorded calls, points, pens
 * and brushes; where clipping, stretching or transparency matters, the view is painted into a
 * bitmap and single pixels are probed. Other tests look at the XML a view writes, at its Diff text
 * against an untouched reference view, or at its state after loading picture bytes. Those bytes
 * are built in memory by helpers or made by outside tools, then cut short or altered to exercise
 * the failure path. The tests share no state beyond the class registration done before each of
 * them.
 */
#include "report/core/frxClassShapes.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/graphics/Metafile.h"
#include "platform/graphics/Pictures.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"
#include "report/core/frxClassEngine.h"
#include "report/core/frxClassPages.h"
#include "report/core/frxDBSet.h"
#include "report/core/frxXMLSerializer.h"
#include "tests/report/core/frxClassFixture.h"
#include "tests/support/ArrayDataSet.h"
#include "tests/support/Process.h"

namespace velmora::report {
namespace {

using namespace rtl;
using namespace graphics;
using db::test::TArrayDataSet;

class frxShapes : public ::testing::Test {
 protected:
  // Runs again before each test, as GoogleTest builds a new fixture object per test, so the
  // registration has to bear being repeated in one process.
  void SetUp() override { test::RegisterTestClasses(); }
};

// Draws at the same scale on both axes with no offset, so at scale 1 the recorded points are the
// view's own coordinates. The canvas sits in an inner scope: it is destroyed before the records
// are read, so whatever it writes on closing is included.
std::vector<TDrawRecord> recordsOf(TfrxView& view, Extended scale = 1) {
  TMetafile metafile;
  {
    TMetafileCanvas canvas(metafile, 0);
    view.Draw(canvas, scale, scale, 0, 0);
  }
  return metafile.Records();
}

// Keeps the order of drawing, which callers rely on when they take the first record as the start
// arrow or the first rectangle as the undercoat.
std::vector<TDrawRecord> ofKind(const std::vector<TDrawRecord>& records, TDrawKind kind) {
  std::vector<TDrawRecord> found;
  for (const auto& record : records) {
    if (record.Kind == kind) found.push_back(record);
  }
  return found;
}

// What a view writes into report XML: a new line its black colour (the default is none);
// a shape never its colour (its fill carries it) or URL, its kind and curve only when set;
// a picture always its quality and transparency, never its URL, its aspect and stretching
// only when turned off, and its picture only while IsPictureStored.
TEST_F(frxShapes, ViewsWriteWhatTheirDefaultsLeave) {
  TfrxXMLSerializer serializer(nullptr);
  // The attribute names mostly begin with a space so that only a whole name matches: without it,
  // "Color=" would also be found inside "TransparentColor=". "Arrow" and "Diagonal" in the first
  // case are bare on purpose of breadth: they rule out any attribute containing those words.
  struct Case {
    const char* name;
    std::function<std::unique_ptr<TfrxView>()> make;
    std::vector<const char*> written, notWritten;
  };
  const std::vector<Case> cases = {
      {"new line", [] { return std::make_unique<TfrxLineView>(nullptr); }, {" Color=\"0\""},
       {"Arrow", "Diagonal"}},
      {"line without colour, diagonal, longer arrows",
       [] {
         auto line = std::make_unique<TfrxLineView>(nullptr);
         // With the colour back at none, the default, the attribute disappears, unlike for the new
         // line above.
         line->SetColor(clNone);
         line->SetDiagonal(true);
         line->SetArrowLength(30);
         return line;
       },
       {" ArrowLength=\"30\"", " Diagonal=\"True\""}, {" Color="}},
      {"shape with colour and URL",
       [] {
         auto shape = std::make_unique<TfrxShapeView>(nullptr);
         shape->SetColor(clRed);
         shape->SetURL(u"#top");
         return shape;
       },
       {}, {" Color=", " URL=", " Shape=", " Curve="}},
      {"ellipse with a curve",
       [] {
         auto shape = std::make_unique<TfrxShapeView>(nullptr);
         shape->SetShape(skEllipse);
         shape->SetCurve(2);
         return shape;
       },
       {" Curve=\"2\"", " Shape=\"skEllipse\""}, {}},
      {"new picture with URL",
       [] {
         auto picture = std::make_unique<TfrxPictureView>(nullptr);
         picture->SetURL(u"#top");
         // The expected 16777215 is 0xFFFFFF, white, so a picture writes its transparent colour
         // even while transparency is off.
         return picture;
       },
       {" HightQuality=\"False\"", " Transparent=\"False\"", " TransparentColor=\"16777215\""},
       {" URL=", " KeepAspectRatio=", " Stretched=", " Picture", " AutoSize=", " Center="}},
      {"picture neither keeping aspect nor stretched",
       [] {
         auto picture = std::make_unique<TfrxPictureView>(nullptr);
         picture->SetKeepAspectRatio(false);
         picture->SetStretched(false);
         return picture;
       },
       {" KeepAspectRatio=\"False\"", " Stretched=\"False\"", " HightQuality="}, {}},
      {"picture with a graphic",
       [] {
         auto picture = std::make_unique<TfrxPictureView>(nullptr);
         // The image is local to the lambda and gone before the view is serialized, so the picture
         // has to hold its own copy of what SetGraphic receives.
         TPngImage png;
         png.SetSize(2, 2);
         picture->Picture()->SetGraphic(&png);
         return picture;
       },
       {" Picture.PropData=\""}, {}},
      {"picture with a graphic not stored",
       [] {
         auto picture = std::make_unique<TfrxPictureView>(nullptr);
         TPngImage png;
         png.SetSize(2, 2);
         picture->Picture()->SetGraphic(&png);
         // The only difference from the case before, so the missing attribute is due to this flag
         // and not to an empty picture.
         picture->SetIsPictureStored(false);
         return picture;
       },
       {}, {" Picture"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto view = c.make();
    // One serializer handles the cases in turn, so nothing of an earlier view may leak into the
    // text of a later one.
    const std::string xml = StringToUTF8(serializer.ObjToXML(view.get()));
    for (const char* attribute : c.written) EXPECT_NE(xml.find(attribute), std::string::npos) << attribute << " in " << xml;
    for (const char* attribute : c.notWritten) EXPECT_EQ(xml.find(attribute), std::string::npos) << attribute << " in " << xml;
  }
}

// A line that is not diagonal is drawn as one side of its frame, the top or the left, and has lost
// its smaller dimension by the time it is drawn. A box of 10 x 20 becomes a left side of height 20
// and width 0; 30 x 20 becomes a top side of width 30 and height 0.
TEST_F(frxShapes, StraightLinesBecomeAFrameSide) {
  struct Case {
    Extended width, height;
    TfrxFrameTypes typ;
    Extended widthAfter, heightAfter;
    TPoint from, to;
  };
  // The first row has a fractional end: 10 + 729.45 = 739.45, which lands on pixel 739.
  for (const auto& c : std::vector<Case>{{729.45, 0, {ftTop}, 729.45, 0, {10, 20}, {739, 20}},
                                         {0, 100, {ftLeft}, 0, 100, {10, 20}, {10, 120}},
                                         {10, 20, {ftLeft}, 0, 20, {10, 20}, {10, 40}},
                                         {30, 20, {ftTop}, 30, 0, {10, 20}, {40, 20}}}) {
    TfrxLineView line(nullptr);
    line.SetBounds(10, 20, c.width, c.height);
    // The drawing comes before the checks of frame type and size, as these describe the line after
    // it has been drawn.
    const auto records = recordsOf(line);
    EXPECT_EQ(line.Frame()->Typ(), c.typ);
    EXPECT_EQ(line.Width(), c.widthAfter);
    EXPECT_EQ(line.Height(), c.heightAfter);
    const auto lines = ofKind(records, TDrawKind::LineTo);
    ASSERT_EQ(lines.size(), 1u) << double(c.width) << " x " << double(c.height);
    EXPECT_EQ(lines[0].Points[0], c.from);
    EXPECT_EQ(lines[0].Points[1], c.to);
  }
}

// A head is 20 long and 5 wide to each side by default. On the diagonal of 30 x 40 the length is
// 50 and the direction (0.6, 0.8), so the base of the start head lies at (12, 16) and its wings
// are 5 off at right angles, (4, -3) away: (16, 13) and (8, 19). The end head mirrors this from
// (30, 40): base (18, 24), wings (22, 21) and (14, 27).
TEST_F(frxShapes, ArrowHeadsPointAwayFromTheOtherEnd) {
  struct Case {
    const char* name;
    TfrxRect bounds;
    bool diagonal;
    // The start head comes first, then the end head; each is listed as wing, tip, wing.
    std::vector<std::vector<TPoint>> heads;
  };
  const std::vector<Case> cases = {
      {"horizontal", {10, 50, 200, 0}, false, {{{30, 45}, {10, 50}, {30, 55}}, {{190, 45}, {210, 50}, {190, 55}}}},
      {"vertical", {50, 10, 0, 100}, false, {{{45, 30}, {50, 10}, {55, 30}}, {{45, 90}, {50, 110}, {55, 90}}}},
      {"diagonal", {0, 0, 30, 40}, true, {{{16, 13}, {0, 0}, {8, 19}}, {{22, 21}, {30, 40}, {14, 27}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TfrxLineView line(nullptr);
    // The last two numbers of the rectangle serve as width and height here, not as right and
    // bottom edges: {10, 50, 200, 0} ends at x = 210.
    line.SetBounds(c.bounds.Left, c.bounds.Top, c.bounds.Right, c.bounds.Bottom);
    // Flag 4 makes a diagonal that already has both arrows and 0 a straight line with none, so the
    // arrows are switched on explicitly afterwards to treat both alike.
    line.DesignCreate(c.diagonal ? 4 : 0);
    line.SetArrowStart(true);
    line.SetArrowEnd(true);
    const auto heads = ofKind(recordsOf(line), TDrawKind::Polyline);
    ASSERT_EQ(heads.size(), 2u);
    EXPECT_EQ(heads[0].Points, c.heads[0]);
    EXPECT_EQ(heads[1].Points, c.heads[1]);
  }
  TfrxLineView solid(nullptr);
  solid.SetBounds(10, 50, 200, 0);
  solid.SetArrowEnd(true);
  solid.SetArrowSolid(true);
  // A solid head is a filled polygon instead of an open polyline, and its points start at the tip.
  // Only the end arrow is on, hence one polygon.
  const auto polygons = ofKind(recordsOf(solid), TDrawKind::Polygon);
  ASSERT_EQ(polygons.size(), 1u);
  EXPECT_EQ(polygons[0].Points, (std::vector<TPoint>{{210, 50}, {190, 45}, {190, 55}}));
  EXPECT_EQ(polygons[0].Brush.Color, clBlack);
}

// A diagonal line is its frame's colour and style from corner to corner, as thick as the
// frame, over a brush of the line's colour; a frame without colour or width draws nothing.
TEST_F(frxShapes, DiagonalsTakeTheirStrokeFromTheFrame) {
  struct Case {
    TColor frameColor;
    Extended frameWidth;
    TfrxFrameStyle style;
    TColor color;
    bool drawn;
    TPenStyle pen;
    TBrushStyle brush;
  };
  // A double frame style still gives a plain solid stroke on a diagonal, and a line without colour
  // gives a clear brush. In the two rows that draw nothing, the pen and brush are mere fillers, as
  // the loop moves on before reading them.
  const Case cases[] = {
      {clBlue, 2, fsSolid, clNone, true, psSolid, bsClear},   {clBlue, 1, fsDash, clRed, true, psDash, bsSolid},
      {clBlue, 1, fsDouble, clRed, true, psSolid, bsSolid},   {clNone, 2, fsSolid, clRed, false, psSolid, bsSolid},
      {clBlue, 0, fsSolid, clRed, false, psSolid, bsSolid},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.frameColor) + " " + std::to_string(double(c.frameWidth)) + " " + std::to_string(c.style));
    TfrxLineView line(nullptr);
    line.SetBounds(10, 20, 30, 40);
    line.SetDiagonal(true);
    line.SetColor(c.color);
    line.Frame()->SetColor(c.frameColor);
    line.Frame()->SetWidth(c.frameWidth);
    line.Frame()->SetStyle(c.style);
    const auto lines = ofKind(recordsOf(line), TDrawKind::LineTo);
    // One pixel-wide stroke per pixel of the frame's width, side by side.
    ASSERT_EQ(lines.size(), c.drawn ? static_cast<std::size_t>(c.frameWidth) : 0u);
    if (!c.drawn) continue;
    // The last stroke runs exactly from corner to corner and the others lie to its left. With
    // width 2 the first starts at 11 - 2 = 9 and the last at 10; with width 1 both are the same
    // stroke at 10.
    EXPECT_EQ(lines.back().Points, (std::vector<TPoint>{{10, 20}, {40, 60}}));
    EXPECT_EQ(lines[0].Points[0].X, 11 - static_cast<Integer>(c.frameWidth));
    EXPECT_EQ(lines[0].Pen.Color, clBlue);
    EXPECT_EQ(lines[0].Pen.Style, c.pen);
    EXPECT_EQ(lines[0].Pen.Width, 1);
    EXPECT_EQ(lines[0].Brush.Style, c.brush);
    // The colour is compared for a solid brush only; a clear brush paints nothing, so its colour
    // is of no account.
    if (c.brush == bsSolid) {
      EXPECT_EQ(lines[0].Brush.Color, c.color);
    }
  }
}

// A shape with a hatched brush: painted first in its colour without a pen (not when the
// colour is none), then hatched in the frame's colour over it, on a transparent background.
TEST_F(frxShapes, HatchedShapesPaintTheirColourThenTheHatch) {
  for (const TColor color : {clYellow, clNone}) {
    SCOPED_TRACE(color);
    TfrxShapeView shape(nullptr);
    shape.SetBounds(10, 10, 40, 30);
    TfrxBrushFill brush;
    brush.SetStyle(bsCross);
    brush.SetBackColor(color);
    shape.SetFill(&brush);
    shape.Frame()->SetColor(clGreen);
    const auto rects = ofKind(recordsOf(shape), TDrawKind::Rectangle);
    // Checked with ASSERT because the lines below index the vector and take its last element.
    ASSERT_EQ(rects.size(), color == clNone ? 1u : 2u);
    if (color != clNone) {
      EXPECT_EQ(rects[0].Brush.Style, bsSolid);
      EXPECT_EQ(rects[0].Brush.Color, clYellow);
      EXPECT_EQ(rects[0].Pen.Style, psClear);
    }
    EXPECT_EQ(rects.back().Brush.Style, bsCross);
    EXPECT_EQ(rects.back().Brush.Color, clGreen);
    EXPECT_EQ(rects.back().Pen.Color, clGreen);
    // With a transparent background mode the gaps of the hatch leave the rectangle painted before
    // visible; an opaque one would cover it.
    EXPECT_EQ(rects.back().BkMode, graphics::TRANSPARENT);
    // The right and bottom edges are one past the outline, as a GDI rectangle excludes them: 10 +
    // 40 + 1 = 51 and 10 + 30 + 1 = 41.
    EXPECT_EQ(rects.back().Rect, (TRect{10, 10, 51, 41}));
  }
}

// A diagonal running up and left (negative width and height) as a vector picture: the
// picture is as large as the line's box and holds the line from corner to corner; the
// line's bounds are as they were afterwards.
TEST_F(frxShapes, LinesRunningUpOrLeftGiveTheirVectorPicture) {
  // Covers each mix of signs with at least one negative side. The size of the picture is the size
  // without its sign, so -30 and -40 also give 30 x 40.
  for (const auto& [width, height] : {std::pair{30.0L, -40.0L}, std::pair{-30.0L, 40.0L}, std::pair{-30.0L, -40.0L}}) {
    SCOPED_TRACE(std::to_string(double(width)) + " x " + std::to_string(double(height)));
    TfrxLineView line(nullptr);
    line.SetBounds(50, 60, width, height);
    line.SetDiagonal(true);
    const auto metafile = line.GetVectorGraphic();
    EXPECT_EQ(metafile->Width(), 30);
    EXPECT_EQ(metafile->Height(), 40);
    const auto lines = ofKind(metafile->Records(), TDrawKind::LineTo);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].Points, (std::vector<TPoint>{{0, 0}, {30, 40}}));
    // Making the picture must not leave moved or unsigned bounds behind: the negative width and
    // height have to read back with their sign.
    EXPECT_EQ(line.Left(), 50);
    EXPECT_EQ(line.Top(), 60);
    EXPECT_EQ(line.Width(), width);
    EXPECT_EQ(line.Height(), height);
  }
}

TEST_F(frxShapes, TheDesignersFlagsPickTheLineAndTheShape) {
  struct LineCase {
    Integer flags;
    // The end arrow stands before the start arrow in this struct, so flag 2 is the line with a
    // head at its end and flag 3 the one with a head at its start.
    bool diagonal, arrowEnd, arrowStart;
  };
  for (const LineCase& c : {LineCase{0, false, false, false}, LineCase{1, true, false, false},
                            LineCase{2, true, true, false}, LineCase{3, true, false, true},
                            LineCase{4, true, true, true}}) {
    SCOPED_TRACE(c.flags);
    TfrxLineView line(nullptr);
    line.DesignCreate(c.flags);
    EXPECT_TRUE(line.IsDesigning());
    EXPECT_EQ(line.Diagonal(), c.diagonal);
    EXPECT_EQ(line.ArrowEnd(), c.arrowEnd);
    EXPECT_EQ(line.ArrowStart(), c.arrowStart);
  }
  TfrxShapeView shape(nullptr);
  // For a shape the flags are the shape kind itself, not a code to be looked up as for the line.
  shape.DesignCreate(skDiamond);
  EXPECT_TRUE(shape.IsDesigning());
  EXPECT_EQ(shape.Shape(), skDiamond);
  // The designer's names of the three views.
  EXPECT_EQ(TfrxLineView(nullptr).GetDescription(), u"Line object");
  EXPECT_EQ(shape.GetDescription(), u"Shape object");
  EXPECT_EQ(TfrxPictureView(nullptr).GetDescription(), u"Picture object");
}

TEST_F(frxShapes, DiagonalHitTests) {
  TfrxLineView line(nullptr);
  line.SetBounds(0, 0, 100, 100);
  line.SetDiagonal(true);
  EXPECT_TRUE(line.IsContain(50, 60)) << "inside the bounds";
  EXPECT_TRUE(line.IsContain(103, 104)) << "near the line, past its end";
  // The distance is 7 / √2, about 4.95, so this point falls just within the limit of 5.
  EXPECT_TRUE(line.IsContain(-3, 4));
  // This one lies within the widened bounds but 8 / √2, about 5.66, from the line, so the distance
  // alone rejects it.
  EXPECT_FALSE(line.IsContain(104, 96)) << "more than 5 from the line";
  // Here the distance to the extended line is zero, so the bounds alone reject it.
  EXPECT_FALSE(line.IsContain(106, 106)) << "beyond the widened bounds";
  // The rectangle lies wholly inside the line's bounds, which shows that overlapping bounds are
  // not enough. In its corners y is smaller than x, so the line passes it by.
  EXPECT_FALSE(line.IsInRect({60, 10, 90, 30})) << "all corners above the line";
  line.SetBounds(20, 20, 10, 10);
  // The line lies completely inside this rectangle and does not reach its edges, which has to
  // count as being in it.
  EXPECT_TRUE(line.IsInRect({0, 0, 50, 50}));
}

// The same shape object is redrawn with one property after another changed, so later steps keep
// the bounds and the curve set earlier.
TEST_F(frxShapes, ShapesDrawTheirOutline) {
  TfrxShapeView shape(nullptr);
  shape.SetBounds(10, 10, 40, 100);
  shape.SetShape(skRoundRectangle);
  auto rounds = recordsOf(shape);
  ASSERT_EQ(ofKind(rounds, TDrawKind::RoundRect).size(), 1u);
  EXPECT_EQ(ofKind(rounds, TDrawKind::RoundRect)[0].Corner, (TPoint{10, 10})) << "min(40, 100) div 4";
  // A curve other than zero replaces the corner derived from the size, and unlike the bounds-based
  // value it is given per ten units and multiplied by the scale.
  shape.SetCurve(2);
  EXPECT_EQ(ofKind(recordsOf(shape, 1.5), TDrawKind::RoundRect)[0].Corner, (TPoint{30, 30})) << "2 * 1.5 * 10";

  struct Case {
    TfrxShapeKind kind;
    TDrawKind drawn;
    std::vector<TPoint> points;
  };
  // The box runs from (10, 10) to (50, 110), so its middle is (30, 60). The triangle repeats its
  // first point to close itself while the diamond has just its four corners. The first diagonal
  // rises from bottom left to top right, the second falls from top left to bottom right.
  for (const auto& c : std::vector<Case>{{skTriangle, TDrawKind::Polygon, {{50, 110}, {10, 110}, {30, 10}, {50, 110}}},
                                         {skDiamond, TDrawKind::Polygon, {{30, 10}, {50, 60}, {30, 110}, {10, 60}}},
                                         {skDiagonal1, TDrawKind::LineTo, {{10, 110}, {50, 10}}},
                                         {skDiagonal2, TDrawKind::LineTo, {{10, 10}, {50, 110}}}}) {
    shape.SetShape(c.kind);
    const auto found = ofKind(recordsOf(shape), c.drawn);
    ASSERT_EQ(found.size(), 1u) << c.kind;
    EXPECT_EQ(found[0].Points, c.points) << c.kind;
  }

  // A double frame draws the shape again inside, 2w in from every side for a rectangle.
  shape.SetShape(skRectangle);
  shape.Frame()->SetStyle(fsDouble);
  shape.Frame()->SetWidth(2);
  const auto rects = ofKind(recordsOf(shape), TDrawKind::Rectangle);
  ASSERT_EQ(rects.size(), 2u);
  EXPECT_EQ(rects[0].Rect, (TRect{10, 10, 51, 111}));
  // With w = 2 each edge moves in by 4: 10 becomes 14, 51 becomes 47 and 111 becomes 107.
  EXPECT_EQ(rects[1].Rect, (TRect{14, 14, 47, 107}));
  // Drawing the inner rectangle must leave no trace on the view, or a second drawing would start
  // from a smaller box or a different frame style.
  EXPECT_EQ(shape.Frame()->Style(), fsDouble);
  EXPECT_EQ(shape.Left(), 10) << "bounds come back";
}

TEST_F(frxShapes, GradientStaysInsideTheOutline) {
  TfrxShapeView shape(nullptr);
  shape.SetBounds(0, 0, 60, 40);
  shape.SetShape(skEllipse);
  TfrxGradientFill gradient;
  // Both ends of the gradient are the same red, so the probe in the middle has one exact expected
  // colour wherever it falls in the gradient.
  gradient.SetStartColor(clRed);
  gradient.SetEndColor(clRed);
  shape.SetFill(&gradient);
  // Without a frame colour the pixels come from the gradient alone and no outline can touch the
  // probes.
  shape.Frame()->SetColor(clNone);
  TBitmap bitmap;
  bitmap.SetSize(70, 50);
  bitmap.Canvas().Brush().SetColor(clWhite);
  bitmap.Canvas().FillRect(TRect{0, 0, 70, 50});
  shape.Draw(bitmap.Canvas(), 1, 1, 0, 0);
  EXPECT_EQ(bitmap.Canvas().Pixels(30, 20), clRed);
  EXPECT_EQ(bitmap.Canvas().Pixels(1, 1), clWhite) << "outside the ellipse";
  // Inside the bounding box but outside the ellipse: (28/30)² + (18/20)² is about 1.68, more than
  // 1.
  EXPECT_EQ(bitmap.Canvas().Pixels(58, 38), clWhite);
  // This corner lies outside the ellipse, so it would be reported as invisible if the clip region
  // were still set on the canvas.
  EXPECT_TRUE(bitmap.Canvas().RectVisible(TRect{0, 0, 2, 2})) << "the clip is restored";
}

// A small picture of each format, as file bytes.
std::string pictureBytes(TGraphic& graphic, Integer width = 8, Integer height = 6) {
  // Throws std::bad_cast for a graphic that is not a TBitmap; the JPEG and PNG images passed here
  // have to derive from it. The graphic is resized and painted in place, so some tests call this
  // just to prepare a source image and ignore the bytes.
  auto& bitmap = dynamic_cast<TBitmap&>(graphic);
  bitmap.SetSize(width, height);
  bitmap.Canvas().Brush().SetColor(clBlue);
  bitmap.Canvas().FillRect(TRect{0, 0, width, height});
  bitmap.Canvas().Brush().SetColor(clYellow);
  // The upper left quarter is yellow and the rest blue, which lets a probe tell which part of the
  // picture landed where. In the default 8 x 6 picture, yellow covers x 0 to 3 and y 0 to 2.
  bitmap.Canvas().FillRect(TRect{0, 0, width / 2, height / 2});
  TMemoryStream stream;
  graphic.SaveToStream(stream);
  // Copied with an explicit length, since the data holds zero bytes and the stream's memory goes
  // away on return.
  return std::string(reinterpret_cast<const char*>(stream.Memory()), static_cast<std::size_t>(stream.Size()));
}

// Puts eight bytes before the data: four fixed ones, then the length with its lowest byte first,
// so 300 becomes 2C 01 00 00. The length is a separate argument so that a case can state one that
// does not match the data.
std::string withHeader(const std::string& data, std::uint32_t length) {
  std::string header = {1, 0, 0, 1};
  for (int i = 0; i < 4; ++i) header += static_cast<char>((length >> (8 * i)) & 0xFF);
  return header + data;
}

// An 8 × 8 icon of one 24-bit image with its AND mask; `type` is the directory's
// resource type (1, or 0 in the older form).
std::string iconBytes(std::uint16_t type) {
  std::string bytes;
  // Appends the lowest `size` bytes of a value, lowest byte first, as the icon format stores its
  // numbers.
  const auto put = [&](std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
  };
  // A pixel row takes 8 * 3 = 24 bytes, already a multiple of 4, so it needs no padding: 192 bytes
  // in all. A mask row is a single byte padded to 4, giving 32.
  constexpr std::uint32_t kSide = 8, kPixelBytes = kSide * 3 * kSide, kMaskBytes = 4 * kSide;
  // The directory header: a reserved zero, the resource type and the number of images, 6 bytes
  // together.
  put(0, 2), put(type, 2), put(1, 2);
  // The 16-byte directory entry. It ends with the size of the image data, 40 + 192 + 32 = 264, and
  // its offset 22, which is the 6 bytes of the header plus this entry; both must change with the
  // layout.
  put(kSide, 1), put(kSide, 1), put(0, 1), put(0, 1), put(1, 2), put(24, 2), put(40 + kPixelBytes + kMaskBytes, 4), put(22, 4);
  // The bitmap header states twice the real height, 16 instead of 8, because it counts the colour
  // rows and the mask rows together.
  put(40, 4), put(kSide, 4), put(2 * kSide, 4), put(1, 2), put(24, 2);
  // The six remaining fields of four bytes each bring the header from 16 to the 40 bytes it
  // declares.
  for (int i = 0; i < 6; ++i) put(0, 4);
  bytes += std::string(kPixelBytes, '\x80');
  // A zero bit in the AND mask means an opaque pixel.
  bytes += std::string(kMaskBytes, '\0');
  return bytes;
}

// Writing leaves the stream at its end, so the reset requested by `true` is needed for the picture
// to be read from its first byte.
HRESULT load(TfrxPictureView& view, const std::string& bytes) {
  TMemoryStream stream;
  stream.WriteBuffer(bytes.data(), static_cast<Integer>(bytes.size()));
  return view.LoadPictureFromStream(stream, true);
}

TEST_F(frxShapes, PictureClassComesFromTheSignature) {
  TBitmap bmp;
  TJPEGImage jpeg;
  TPngImage png;
  const std::string bmpData = pictureBytes(bmp), jpegData = pictureBytes(jpeg), pngData = pictureBytes(png);
  // The two metafiles have the length of a header and the signature in its place but zeros
  // elsewhere, so recognizing the format is not enough for the load to succeed.
  std::string placeable(22, '\0');
  placeable.replace(0, 4, "\xD7\xCD\xC6\x9A");
  std::string emf(108, '\0');
  emf.replace(40, 4, " EMF");
  struct Case {
    const char* name;
    std::string bytes;
    const TClassInfo* loaded;  // nullptr: E_INVALIDARG, picture cleared
  };
  // The explicit length in the icon case keeps the zero bytes of the literal, which would
  // otherwise end the string at once. The short bitmap has 2 + 11 = 13 bytes, one fewer than a
  // bitmap file header.
  const std::vector<Case> cases = {
      {"bitmap", bmpData, &TBitmap::StaticClass()},
      {"JPEG", jpegData, &TJPEGImage::StaticClass()},
      {"PNG", pngData, &TPngImage::StaticClass()},
      {"header with the right length", withHeader(jpegData, std::uint32_t(jpegData.size())), &TJPEGImage::StaticClass()},
      {"header with a wrong length", withHeader(jpegData, std::uint32_t(jpegData.size() + 1)), nullptr},
      {"placeable metafile", placeable, nullptr},
      {"enhanced metafile", emf, nullptr},
      {"icon", iconBytes(1), &TIcon::StaticClass()},
      {"icon of the older type 0", iconBytes(0), &TIcon::StaticClass()},
      {"icon signature alone", std::string("\0\0\1\0\1\0\0\0", 8), nullptr},
      {"five bytes", "abcde", nullptr},
      {"empty", "", nullptr},
      {"bitmap too short", "BM" + std::string(11, '\0'), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TfrxPictureView view(nullptr);
    // Starts from a loaded PNG, so a null graphic after a refused load proves that the old picture
    // was cleared rather than never there.
    ASSERT_EQ(load(view, pngData), S_OK);
    const HRESULT result = load(view, c.bytes);
    if (c.loaded == nullptr) {
      EXPECT_EQ(result, E_INVALIDARG);
      EXPECT_EQ(view.Picture()->Graphic(), nullptr);
    } else {
      EXPECT_EQ(result, S_OK);
      ASSERT_NE(view.Picture()->Graphic(), nullptr);
      EXPECT_EQ(view.Picture()->Graphic()->ClassType(), c.loaded);
      EXPECT_EQ(view.Picture()->Width(), 8);
    }
  }
  // Without reset the signature is looked for from the stream's position.
  TfrxPictureView view(nullptr);
  TMemoryStream stream;
  // A loader that went back to the start would meet "xyz" instead of the PNG signature and refuse
  // the data.
  const std::string prefixed = "xyz" + pngData;
  stream.WriteBuffer(prefixed.data(), static_cast<Integer>(prefixed.size()));
  stream.SetPosition(3);
  EXPECT_EQ(view.LoadPictureFromStream(stream, false), S_OK);
}

// Every cut and a flipped byte in every position: a clean answer each time, never a crash.
TEST_F(frxShapes, DamagedPicturesFailCleanly) {
  TJPEGImage jpeg;
  TPngImage png;
  for (const std::string& data : {pictureBytes(jpeg), pictureBytes(png)}) {
    // One view takes the damaged data in turn, so a refused load may also follow a successful one
    // and then has to clear its picture.
    TfrxPictureView view(nullptr);
    for (std::size_t cut = 0; cut < data.size(); ++cut) {
      const HRESULT result = load(view, data.substr(0, cut));
      // A cut near the end can leave a picture that still decodes, so success is accepted here and
      // only the refusals are checked.
      if (result != S_OK) {
        EXPECT_EQ(result, E_INVALIDARG);
        EXPECT_EQ(view.Picture()->Graphic(), nullptr) << "cut at " << cut;
      }
    }
    for (std::size_t at = 0; at < data.size(); ++at) {
      std::string damaged = data;
      // Exclusive-or with a value other than zero changes the byte whatever it was.
      damaged[at] = static_cast<char>(damaged[at] ^ 0x5A);
      const HRESULT result = load(view, damaged);
      EXPECT_TRUE(result == S_OK || (result == E_INVALIDARG && view.Picture()->Graphic() == nullptr)) << at;
    }
    // Keeps the loops above honest: a loader that accepted everything would pass them but not
    // this.
    EXPECT_EQ(load(view, data.substr(0, data.size() / 2)), E_INVALIDARG) << "half a picture";
  }
}

// Icons and metafiles made by outside tools, cut short or with a byte flipped, end as a
// damaged JPEG does: loaded when still readable, else E_INVALIDARG and no picture, both
// through the function and through a view reading a BLOB field.
TEST_F(frxShapes, DamagedIconsAndMetafilesFailAsOtherPicturesDo) {
  // A writable array, because mkdtemp replaces the six X in place.
  char folderPattern[] = "/tmp/velmora-shapes-XXXXXX";
  ASSERT_NE(::mkdtemp(folderPattern), nullptr);
  const std::string folder = folderPattern;
  // Needs python3 and ImageMagick's convert on the path. The command changes into the temporary
  // folder first, so the files named without a path end up there.
  const auto made = velmora::testing::RunCommand("cd '" + folder + "' && python3 '" + std::string(VELMORA_SOURCE_DIR) +
                               "/tests/platform/graphics/data/metafiles.py' scene && convert -size 32x32 xc:none -fill "
                               "'#0000C0' -draw 'rectangle 4,4 28,28' -define icon:auto-resize=32,16 picture.ico");
  ASSERT_EQ(made.exitCode, 0) << made.output;
  TJPEGImage jpeg;
  std::vector<std::string> pictures = {pictureBytes(jpeg)};
  for (const char* file : {"picture.ico", "scene.wmf", "scene.emf"}) {
    pictures.push_back(velmora::testing::ReadFileBytes(folder + "/" + file));
    ASSERT_FALSE(pictures.back().empty()) << file;
  }
  // The folder can go at this point, as the file contents are already held in memory.
  velmora::testing::RunCommand("rm -rf '" + folder + "'");

  TArrayDataSet rows;
  rows.FieldDefs().Add(u"picture", db::ftBlob);
  rows.Open();
  TfrxReport report(nullptr);
  TfrxDBDataset dataSet(nullptr);
  dataSet.SetName(u"Pictures");
  dataSet.SetDataSet(&rows);
  report.DataSets()->Add(&dataSet);
  auto* page = new test::TfrxTestPage(&report);
  auto* band = new test::TfrxTestBand(page);
  auto* bound = new TfrxPictureView(band);
  // Binds the view to the field, so that GetData loads the picture from the current row instead of
  // from a stream given by the test.
  bound->SetDataSet(&dataSet);
  bound->SetDataField(u"picture");
  TBitmap placeholder;
  const std::string placeholderBytes = pictureBytes(placeholder);
  // Each view starts from a loaded picture, so that a damaged one must clear it.
  const auto outcome = [&](const std::string& bytes) {
    // Loads the same bytes twice, directly into a new view and through the data row into the bound
    // view, and returns the direct result for the callers to count.
    TfrxPictureView direct(nullptr);
    EXPECT_EQ(load(direct, placeholderBytes), S_OK);
    const HRESULT result = load(direct, bytes);
    EXPECT_TRUE(result == S_OK || (result == E_INVALIDARG && direct.Picture()->Graphic() == nullptr));
    EXPECT_EQ(load(*bound, placeholderBytes), S_OK);
    // The row is put into edit state, filled and posted before GetData, so that the bound view
    // reads the stored value.
    rows.Edit();
    rows.FieldByName(u"picture")->SetAsBytes(TBytes(bytes.begin(), bytes.end()));
    rows.Post();
    bound->GetData();
    // The bound view reports no result code, so having a picture or not is compared with the
    // outcome of the direct load.
    EXPECT_EQ(bound->Picture()->Graphic() != nullptr, result == S_OK);
    return result;
  };
  // Adds the one row that `outcome` edits again and again; it has to exist before the first call.
  rows.Append();
  rows.Post();
  for (const std::string& data : pictures) {
    SCOPED_TRACE(data.substr(0, 4));
    ASSERT_EQ(outcome(data), S_OK);
    int refused = 0;
    // The comparison binds tighter than +=, so each refusal adds one. Cuts are tried at every
    // seventh length and flips at every fifth byte.
    for (std::size_t cut = 0; cut < data.size(); cut += 7) refused += outcome(data.substr(0, cut)) == E_INVALIDARG;
    for (std::size_t at = 0; at < data.size(); at += 5) {
      std::string damaged = data;
      damaged[at] = static_cast<char>(damaged[at] ^ 0x5A);
      refused += outcome(damaged) == E_INVALIDARG;
    }
    EXPECT_GT(refused, 0);
    EXPECT_EQ(outcome(data.substr(0, data.size() / 2)), E_INVALIDARG) << "half a picture";
  }
}

TEST_F(frxShapes, PicturesStretchKeepAspectCentreAndClip) {
  TBitmap source;
  pictureBytes(source, 20, 10);
  struct Case {
    const char* name;
    bool stretched, keepAspect, center;
    std::vector<std::pair<TPoint, TColor>> probes;
  };
  // The source is 20 x 10 and the view covers 10 to 110 both ways. Keeping the aspect makes it 100
  // x 50: centred it spans y 35 to 85, so y = 30 and 86 stay white; otherwise it spans 10 to 60.
  // Unstretched and centred it starts at 10 + (100 - 20) / 2 = 50 across and 10 + (100 - 10) / 2 =
  // 55 down, and ends at 70 and 65.
  const std::vector<Case> cases = {
      {"stretched with aspect, centred", true, true, true,
       {{{15, 40}, clYellow}, {{15, 30}, clWhite}, {{105, 70}, clBlue}, {{105, 86}, clWhite}}},
      {"stretched with aspect", true, true, false, {{{15, 15}, clYellow}, {{105, 55}, clBlue}, {{105, 65}, clWhite}}},
      {"stretched", true, false, false, {{{15, 15}, clYellow}, {{105, 105}, clBlue}}},
      {"clipped at its size, centred", false, false, true, {{{55, 55}, clYellow}, {{69, 59}, clBlue}, {{71, 61}, clWhite}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TfrxPictureView view(nullptr);
    view.SetBounds(10, 10, 100, 100);
    view.Picture()->SetGraphic(&source);
    view.SetStretched(c.stretched);
    view.SetKeepAspectRatio(c.keepAspect);
    view.SetCenter(c.center);
    TBitmap bitmap;
    bitmap.SetSize(120, 120);
    bitmap.Canvas().Brush().SetColor(clWhite);
    bitmap.Canvas().FillRect(TRect{0, 0, 120, 120});
    view.Draw(bitmap.Canvas(), 1, 1, 0, 0);
    for (const auto& [point, color] : c.probes) {
      EXPECT_EQ(bitmap.Canvas().Pixels(point.X, point.Y), color) << point.X << "," << point.Y;
    }
  }
  // Larger than the object and not stretched: clipped to it.
  TBitmap big;
  // The yellow quarter of this picture is 150 x 150, larger than the view, so what shows inside
  // the view is all yellow. The view covers pixels 10 to 59, which makes (59, 59) the last one
  // inside and (60, 60) the first outside.
  pictureBytes(big, 300, 300);
  TfrxPictureView view(nullptr);
  view.SetBounds(10, 10, 50, 50);
  view.Picture()->SetGraphic(&big);
  view.SetStretched(false);
  TBitmap bitmap;
  bitmap.SetSize(100, 100);
  bitmap.Canvas().Brush().SetColor(clWhite);
  bitmap.Canvas().FillRect(TRect{0, 0, 100, 100});
  view.Draw(bitmap.Canvas(), 1, 1, 0, 0);
  EXPECT_EQ(bitmap.Canvas().Pixels(59, 59), clYellow);
  EXPECT_EQ(bitmap.Canvas().Pixels(60, 60), clWhite);
  // A transparent colour leaves the background.
  view.SetStretched(true);
  view.SetTransparent(true);
  view.SetTransparentColor(clYellow);
  view.Draw(bitmap.Canvas(), 1, 1, 0, 0);
  EXPECT_EQ(bitmap.Canvas().Pixels(15, 15), clYellow) << "the yellow drawn before shows through";
  // Wiping to white is what tells a skipped pixel from a painted yellow one. It relies on the
  // canvas brush still being the white one set earlier, after two drawings.
  bitmap.Canvas().FillRect(TRect{0, 0, 100, 100});
  view.Draw(bitmap.Canvas(), 1, 1, 0, 0);
  EXPECT_EQ(bitmap.Canvas().Pixels(15, 15), clWhite);
  // Stretched to 50 x 50, the yellow quarter ends at 35, so this point is in the blue part, which
  // must still be painted.
  EXPECT_EQ(bitmap.Canvas().Pixels(55, 55), clBlue);
}

TEST_F(frxShapes, PictureAutoSizeAndDiff) {
  TBitmap source;
  pictureBytes(source, 20, 10);
  TfrxPictureView view(nullptr), reference(nullptr);
  // Set before the picture, so the view takes its size of 20 x 10 as soon as the graphic arrives,
  // without being drawn.
  view.SetAutoSize(true);
  view.Picture()->SetGraphic(&source);
  EXPECT_EQ(view.Width(), 20);
  EXPECT_EQ(view.Height(), 10);
  EXPECT_TRUE(view.PictureChanged());
  // Diff lists what differs from the reference, yet the image index is written even at zero, where
  // both views agree.
  EXPECT_EQ(view.Diff(&reference), u" w=\"20\" h=\"10\" ImageIndex=\"0\"");
  view.SetTransparent(true);
  view.SetTransparentColor(clRed);
  view.SetImageIndex(3);
  // The expected 255 is clRed as a number, with red in the lowest byte.
  EXPECT_EQ(view.Diff(&reference), u" w=\"20\" h=\"10\" ImageIndex=\"3\" Transparent=\"1\" TransparentColor=\"255\"");

  TfrxShapeView shape(nullptr), shapeReference(nullptr);
  shape.SetShape(skEllipse);
  // Diff writes the shape kind as a number, whereas the report XML writes its name.
  EXPECT_EQ(shape.Diff(&shapeReference), u" Shape=\"2\"");
}

TEST_F(frxShapes, AnyViewMayBeFinishedByThePostProcessor) {
  TfrxPictureView picture(nullptr);
  // A new view is not open to post-processing; choosing the end of a group as its moment is what
  // allows it below.
  EXPECT_FALSE(picture.IsPostProcessAllowed());
  TfrxObjectProcessing atGroupEnd;
  atGroupEnd.SetProcessAt(paGroupFinished);
  atGroupEnd.SetGroupLevel(2);
  picture.SetProcessing(&atGroupEnd);
  EXPECT_EQ(picture.Processing()->GroupLevel(), 2);
  EXPECT_TRUE(picture.IsPostProcessAllowed());
}

// Prepared pages that number the pictures handed to them, as the picture store does.
class NumberingPages : public TfrxCustomPreviewPages {
  VELMORA_CLASS(NumberingPages, TfrxCustomPreviewPages)

 public:
  explicit NumberingPages(TfrxReport* report) : TfrxCustomPreviewPages(report) {}
  // Increments first, so stored pictures count from 1 and index 0 is left for a picture that has
  // not been stored.
  void AddPicture(TfrxPictureView* picture) override { picture->SetImageIndex(++stored); }
  Integer stored = 0;
};

TEST_F(frxShapes, PictureDiffStoresEachChangedPictureOnce) {
  TfrxReport report(nullptr);
  NumberingPages pages(&report);
  auto* page = new TfrxReportPage(&report);
  page->SetParent(&report);
  auto* view = new TfrxPictureView(page);
  view->SetParent(page);
  TfrxPictureView reference(nullptr);
  TBitmap source;
  pictureBytes(source, 20, 10);
  // Setting the graphic marks the picture as changed, and the mark stays until a Diff can hand the
  // picture to the prepared pages.
  view->Picture()->SetGraphic(&source);

  // Without prepared pages nothing can hold the picture yet; it stays pending.
  EXPECT_EQ(view->Diff(&reference), u" ImageIndex=\"0\"");
  EXPECT_TRUE(view->PictureChanged());

  report.SetPreviewPages(&pages);
  // This Diff passes the pending picture to AddPicture, which sets the index to 1 before it is
  // written, and then clears the mark.
  EXPECT_EQ(view->Diff(&reference), u" ImageIndex=\"1\"");
  EXPECT_EQ(view->Diff(&reference), u" ImageIndex=\"1\"") << "an unchanged picture is not stored again";
  // Setting the very same graphic again counts as a change: the content is not compared, so the
  // picture is stored a second time.
  view->Picture()->SetGraphic(&source);
  EXPECT_EQ(view->Diff(&reference), u" ImageIndex=\"2\"");
  EXPECT_EQ(pages.stored, 2);
  // Detaches the pages while they still exist: declared after the report, they are destroyed
  // before it, and the report would otherwise keep a pointer to a dead object.
  report.SetPreviewPages(nullptr);
}

}  // namespace
}  // namespace velmora::report
