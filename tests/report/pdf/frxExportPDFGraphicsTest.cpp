/*
 * Checks which PDF operators and which pixels come out when report views, page frames and page
 * backgrounds are exported. A setup lambda configures a view, exported wraps it as page content,
 * and firstPage runs such contents on a new filter and returns the first content stream, which
 * tests compare as text or as parsed operands. Other tests write a whole PDF, hand it to external
 * readers and rasterise it to look at pixels. Views are placed in report pixels with y running
 * down, while the stream uses points with y running up, so expected values are pixels x 0.75, with
 * y taken from the page height of about 841.89. The tests share no state.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>

#include "tests/report/pdf/frxExportPDFTestSupport.h"

namespace velmora::report {
namespace {

using namespace testing;

// Draws the objects in the given order as the content of a single page, so a later one lies over
// an earlier one. With an empty list the stream holds only what the page itself draws, which is
// how the frame tests below use it.
std::string firstPage(const std::vector<PageContent>& objects, TfrxReportPage* page = nullptr) {
  auto filter = MakeFilter();
  return Streams(ExportToMemory(*filter, {[&](TfrxPDFExport& f) {
                                  for (const auto& object : objects) object(f);
                                }},
                                page))[0];
}

// Defers the work: the view is built when the page is exported, on each call, and dies once
// ExportObject returns. The name is set before setUp runs, so a setup may replace it. Setups that
// capture by reference must be run while the captured case is still in scope, as firstPage does by
// exporting at once.
template <class View>
PageContent exported(std::function<void(View&)> setUp) {
  return [setUp](TfrxPDFExport& filter) {
    View view(nullptr);
    view.SetName(u"View");
    setUp(view);
    filter.ExportObject(&view);
  };
}

// The whole stream is compared, so the order of the strokes is fixed too: the two at y = 0 and x =
// 0.5 come first, then the ones at y = 841.89 and x = 595.78, whatever order the set was written
// in.
TEST(frxExportPDFGraphics, FrameLinesGoBottomLeftTopRight) {
  auto page = MakePage();
  page->Frame()->SetTyp({ftLeft, ftRight, ftTop, ftBottom});
  // Each stroke sets its full state again: solid dash, width, projecting caps and black. The width
  // is one report pixel, 1 x 0.75 = 0.75 points.
  const std::string group = "[] 0 d\r\n0.75 w\r\n2 J\r\n0 0 0 RG\r\n";
  EXPECT_EQ(firstPage({}, page.get()), "q\r\n" + group + "0.50 0.00 m\r\n595.78 0.00 l\r\nS\r\n" + group +
                                           "0.50 0.00 m\r\n0.50 841.89 l\r\nS\r\n" + group +
                                           "0.50 841.89 m\r\n595.78 841.89 l\r\nS\r\n" + group +
                                           "595.78 0.00 m\r\n595.78 841.89 l\r\nS\r\nQ\r\n");
}

// The second stroke runs 1.5 points (2 pixels x 0.75) outside the first on three sides: 29.35 -
// 27.85 at the left, 28.85 - 27.35 below and 568.43 - 566.93 at the right. It is therefore longer
// as well as lower, so that double lines on adjoining sides can meet at the corners.
TEST(frxExportPDFGraphics, ADoubleBottomLineIsDrawnInsideAndOutside) {
  auto page = MakePage();
  page->SetLeftMargin(10);
  page->SetRightMargin(10);
  page->SetBottomMargin(10);
  page->Frame()->SetTyp({ftBottom});
  page->Frame()->BottomLine()->SetStyle(fsDouble);
  const auto strokes = [&] {
    std::vector<std::vector<double>> segments;
    const std::string content = firstPage({}, page.get());
    const auto moves = operands(content, "m"), lines = operands(content, "l");
    // Pairs the i-th move with the i-th line, which holds only while a stroke is one "m" followed
    // by one "l".
    for (std::size_t i = 0; i < moves.size(); ++i) segments.push_back({moves[i][0], moves[i][1], lines[i][0], lines[i][1]});
    return segments;
  }();
  EXPECT_EQ(strokes, (std::vector<std::vector<double>>{{29.35, 28.85, 566.93, 28.85}, {27.85, 27.35, 568.43, 27.35}}));
}

// Two separate reasons to skip a line: the left one has a colour but almost no width, the top one
// has its width but no colour. Only the empty save and restore pair may remain.
TEST(frxExportPDFGraphics, ThinAndColourlessFrameLinesAreSkipped) {
  auto page = MakePage();
  page->Frame()->SetTyp({ftLeft, ftTop});
  page->Frame()->LeftLine()->SetWidth(0.005);
  page->Frame()->TopLine()->SetColor(graphics::clNone);
  EXPECT_EQ(firstPage({}, page.get()), "q\r\nQ\r\n");
}

TEST(frxExportPDFGraphics, DoubleLinesAreTwoStrokesTwoPointsApart) {
  struct Case {
    const char* name;
    Extended width, height;
    // 1 compares y and 0 compares x. With -1 the strokes differ in both, so their distance is
    // measured instead.
    int axis;  // the coordinate in which the strokes differ
  };
  for (const Case& c : {Case{"horizontal", 200, 0, 1}, Case{"vertical", 0, 200, 0}, Case{"slanted", 200, 200, -1}}) {
    SCOPED_TRACE(c.name);
    const std::string content = firstPage({exported<TfrxLineView>([&](TfrxLineView& line) {
      line.SetBounds(40, 60, c.width, c.height);
      line.Frame()->SetStyle(fsDouble);
    })});
    const auto moves = operands(content, "m");
    ASSERT_EQ(moves.size(), 2u) << content;
    // The start points alone are compared. That is enough for the distance because the strokes are
    // parallel and shifted square to the line.
    const double dx = moves[0][0] - moves[1][0], dy = moves[0][1] - moves[1][1];
    if (c.axis >= 0) {
      EXPECT_DOUBLE_EQ(std::abs(c.axis == 0 ? dx : dy), 2);
      EXPECT_DOUBLE_EQ(c.axis == 0 ? dy : dx, 0);
    } else {
      // Not exact as above: the coordinates are rounded when written, and on a slanted line the
      // offset splits into x and y parts that are not round numbers.
      EXPECT_NEAR(std::hypot(dx, dy), 2, 0.01);
    }
  }
}

// With neither fill nor frame colour the hatch is all that is left to draw, so each "m" in the
// stream starts one hatch line and can be counted.
TEST(frxExportPDFGraphics, HatchLinesLieEightPixelsApart) {
  const std::string content = firstPage({exported<TfrxShapeView>([](TfrxShapeView& shape) {
    shape.SetBounds(40, 100, 40, 20);
    shape.SetBrushStyle(graphics::bsHorizontal);
    shape.SetColor(graphics::clNone);
    shape.Frame()->SetColor(graphics::clNone);
  })});
  EXPECT_NE(content.find("[] 0 d\r\n0 0 0 RG\r\n0.563 w\r\n0 J\r\n"), std::string::npos) << content;
  // ny = 2: three rules, the first 2 pixels below the top.
  std::vector<double> ys;
  for (const auto& move : operands(content, "m")) ys.push_back(move[1]);
  // Top edge of the shape in points from the bottom of the page: 841.89 - 75 = 766.89. The three
  // lines then lie at about 765.39, 759.39 and 753.39, that is 2, 10 and 18 pixels down a shape 20
  // pixels high.
  const double top = 841.8903 - 100 * 0.75;
  ASSERT_EQ(ys.size(), 3u) << content;
  EXPECT_NEAR(ys[0], top - 2 * 0.75, 0.001);
  EXPECT_NEAR(ys[1], top - 10 * 0.75, 0.001);
  EXPECT_NEAR(ys[2], top - 18 * 0.75, 0.001);
}

TEST(frxExportPDFGraphics, AGradientFromBlackToWhiteHas256Stripes) {
  const std::string content = firstPage({exported<TfrxShapeView>([](TfrxShapeView& shape) {
    shape.SetBounds(40, 100, 255, 100);
    auto gradient = std::make_unique<TfrxGradientFill>();
    gradient->SetStartColor(graphics::clBlack);
    gradient->SetEndColor(graphics::clWhite);
    shape.SetFill(gradient.get());
  })});
  // Counts a colour followed directly by its stroke, so one hit is one stripe. From black to white
  // there are 256 grey levels, and both end colours must be among them, as the last two checks
  // ask.
  EXPECT_EQ(count(content, " RG\r\nS\r\n"), 256u);
  EXPECT_NE(content.find("1.35 w\r\n"), std::string::npos);  // 255 / 255 x 1.8 pixels
  EXPECT_NE(content.find("0 0 0 RG\r\nS\r\n"), std::string::npos);
  EXPECT_NE(content.find("1 1 1 RG\r\nS\r\n"), std::string::npos);
}

TEST(frxExportPDFGraphics, ArrowHeadsFollowTheirLine) {
  struct Case {
    const char* name;
    Extended width, height;
  };
  for (const Case& c : {Case{"horizontal", 200, 0}, Case{"vertical", 0, 200}, Case{"slanted", 150, 80}}) {
    SCOPED_TRACE(c.name);
    const std::string content = firstPage({exported<TfrxLineView>([&](TfrxLineView& line) {
      line.SetBounds(40, 60, c.width, c.height);
      // Only a line with both a width and a height is diagonal; the horizontal and vertical cases
      // leave the flag off.
      line.SetDiagonal(c.width != 0 && c.height != 0);
      line.SetArrowEnd(true);
      line.SetArrowSolid(true);
    })});
    // The first "m" and "l" are the line itself. The head is the second "m" at one wing, an "l" to
    // the tip and an "l" to the other wing, which is why the tip is lines[1] and the wings are
    // moves[1] and lines[2].
    const auto lines = operands(content, "l");
    const auto moves = operands(content, "m");
    ASSERT_EQ(moves.size(), 2u) << content;
    ASSERT_EQ(lines.size(), 3u) << content;
    const double tipX = (40 + c.width) * 0.75, tipY = 841.8903 - (60 + c.height) * 0.75;
    EXPECT_NEAR(lines[1][0], tipX, 0.006);
    EXPECT_NEAR(lines[1][1], tipY, 0.006);
    // Both wings lie 20 pixels back along the line and 5 pixels either side of it.
    const double ux = c.width / std::hypot(c.width, c.height), uy = -c.height / std::hypot(c.width, c.height);
    for (const auto& wing : {moves[1], lines[2]}) {
      const double wx = wing[0] - tipX, wy = wing[1] - tipY;
      // The dot product gives the distance back along the line, 20 x 0.75 = 15, negative because a
      // wing lies behind the tip. The cross product below gives the distance to the side, 5 x 0.75
      // = 3.75. For the horizontal case the tip is (180, 796.89) and the wings are (165, 796.89
      // +/- 3.75).
      EXPECT_NEAR(wx * ux + wy * uy, -15, 0.02);
      EXPECT_NEAR(std::abs(wx * uy - wy * ux), 3.75, 0.02);
    }
    // The operator "b" closes the path, then fills and strokes it. The third side of the head is
    // drawn by that closing and needs no third "l".
    EXPECT_NE(content.find("1 j\r\n0 0 0 rg\r\nb\r\n"), std::string::npos);
  }
}

// A cross-hatched shape far larger than the paper, and a line longer than 10^18 pixels:
// the hatch is drawn only over the page, every number is fixed point, and the readers
// take the file. A NaN or infinite size is refused with a clear error, and no file is left.
TEST(frxExportPDFGraphics, HugeGeometryIsWrittenAndNonFiniteRefused) {
  struct Case {
    const char* name;
    Extended left, top, width, height;
    // Expected both as the result of ExportToFile and as the presence of the file afterwards.
    bool written;
  };
  const Case cases[] = {
      {"3e7 pixels", 10, 10, 3e7L, 3e7L, true},
      {"1e15 pixels from far left and above", -1e15L, -1e15L, 2e15L, 2e15L, true},
      {"2e18 pixels", 10, 10, 2e18L, 2e18L, true},
      {"far off the page", 1e16L, 10, 100, 100, true},
      {"NaN wide", 10, 10, std::numeric_limits<Extended>::quiet_NaN(), 100, false},
      {"infinitely high", 10, 10, 100, std::numeric_limits<Extended>::infinity(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TfrxShapeView shape(nullptr);
    shape.SetName(u"Hatched");
    shape.SetBounds(c.left, c.top, c.width, c.height);
    shape.SetBrushStyle(graphics::bsDiagCross);
    shape.SetColor(graphics::clNone);
    TfrxLineView line(nullptr);
    line.SetName(u"Rule");
    // The line takes its width from the case but has no height. In the infinitely high case it is
    // therefore an ordinary line of 100 pixels, and the refusal must come from the shape.
    line.SetBounds(c.left, 400, c.width, 0);
    auto filter = MakeFilter();
    const std::string path = WriteTemp("", ".pdf");
    // WriteTemp is used here only to obtain a path. Its file is removed first, so that a file
    // found after the export can only have been written by the export.
    std::remove(path.c_str());
    const bool ok = ExportToFile(*filter, path, {[&](TfrxPDFExport& f) {
                                   f.ExportObject(&shape);
                                   f.ExportObject(&line);
                                 }});
    EXPECT_EQ(ok, c.written);
    std::ifstream written(path, std::ios::binary);
    EXPECT_EQ(written.good(), c.written);
    if (!c.written) continue;
    ExpectReadersAccept(path);
    const std::string content = Streams(velmora::testing::ReadFileBytes(path))[0];
    EXPECT_EQ(content.find('E'), std::string::npos) << "an exponent";
    // An A4 page is 794 x 1123 pixels: at most 1917 / 8 lines each way across it.
    EXPECT_LT(operands(content, "m").size(), 2u * 240 + 2);
  }
}

// One file per feature; every one passes the readers.
TEST(frxExportPDFGraphics, EveryKindPassesTheReaders) {
  auto shapes = [](TfrxPDFExport& filter) {
    const TfrxShapeKind kinds[] = {skRectangle, skRoundRectangle, skEllipse, skTriangle, skDiamond, skDiagonal1, skDiagonal2};
    Extended left = 20;
    for (const TfrxShapeKind kind : kinds) {
      TfrxShapeView shape(nullptr);
      shape.SetBounds(left, 40, 60, 90);
      shape.SetShape(kind);
      shape.SetColor(graphics::clYellow);
      shape.Frame()->SetStyle(kind == skEllipse ? fsDash : fsSolid);
      filter.ExportObject(&shape);
      left += 70;
    }
  };
  auto fills = [](TfrxPDFExport& filter) {
    Extended top = 20;
    // Walks the enum by number, so it covers the styles between the two names only as long as they
    // stay consecutive. The orientation, check style and frame style loops depend on the same
    // thing.
    for (int style = graphics::bsHorizontal; style <= graphics::bsDiagCross; ++style, top += 60) {
      TfrxShapeView shape(nullptr);
      shape.SetBounds(20, top, 100, 50);
      shape.SetBrushStyle(static_cast<graphics::TBrushStyle>(style));
      filter.ExportObject(&shape);
    }
    const TfrxGradientStyle gradients[] = {gsHorizontal, gsVertical, gsElliptic, gsRectangle, gsVertCenter, gsHorizCenter};
    // The gradients start again at the top in a second column, beside the hatches at 20; the glass
    // fills form a third at 400.
    top = 20;
    for (const TfrxGradientStyle kind : gradients) {
      TfrxShapeView shape(nullptr);
      shape.SetBounds(200, top, 120, 50);
      auto gradient = std::make_unique<TfrxGradientFill>();
      gradient->SetStartColor(graphics::clBlue);
      gradient->SetEndColor(graphics::clYellow);
      gradient->SetGradientStyle(kind);
      shape.SetFill(gradient.get());
      filter.ExportObject(&shape);
      top += 60;
    }
    for (int orientation = foVertical; orientation <= foHorizontalMirror; ++orientation) {
      TfrxShapeView shape(nullptr);
      shape.SetBounds(400, 20 + 60 * orientation, 120, 50);
      auto glass = std::make_unique<TfrxGlassFill>();
      glass->SetOrientation(static_cast<TfrxGlassFillOrientation>(orientation));
      glass->SetHatch(orientation % 2 == 0);
      shape.SetFill(glass.get());
      filter.ExportObject(&shape);
    }
  };
  auto arrows = [](TfrxPDFExport& filter) {
    // Negative sizes make the line run left or up from (300, 300), so heads are drawn in those
    // directions too. Heads are solid only where the width is positive, which leaves the vertical
    // line and the one running left with open heads.
    const Extended ends[][2] = {{200, 0}, {0, 200}, {150, 100}, {-150, 100}, {150, -100}};
    for (const auto& end : ends) {
      TfrxLineView line(nullptr);
      line.SetBounds(300, 300, end[0], end[1]);
      line.SetDiagonal(end[0] != 0 && end[1] != 0);
      line.SetArrowStart(true);
      line.SetArrowEnd(true);
      line.SetArrowSolid(end[0] > 0);
      filter.ExportObject(&line);
    }
  };
  auto checkBoxes = [](TfrxPDFExport& filter) {
    Extended left = 20;
    for (const bool checked : {true, false})
      for (int style = 0; style < 4; ++style, left += 40) {
        TfrxCheckBoxView box(nullptr);
        box.SetBounds(left, 40, 20, 20);
        box.SetChecked(checked);
        box.SetCheckStyle(static_cast<TfrxCheckStyle>(style));
        box.SetUncheckStyle(static_cast<TfrxUncheckStyle>(style));
        // Colour and frame vary together over the styles: 0 and 2 are framed without colour, 1 is
        // framed with colour, and 3 has a colour but no frame.
        box.SetColor(style % 2 == 0 ? graphics::clNone : graphics::clYellow);
        if (style != 3) box.Frame()->SetTyp({ftLeft, ftRight, ftTop, ftBottom});
        filter.ExportObject(&box);
      }
  };
  auto frames = [](TfrxPDFExport& filter) {
    Extended top = 20;
    for (int style = fsSolid; style <= fsSquare; ++style, top += 60) {
      TfrxMemoView view(nullptr);
      view.SetBounds(40, top, 200, 40);
      view.Frame()->SetTyp({ftLeft, ftRight, ftTop, ftBottom});
      view.Frame()->SetStyle(static_cast<TfrxFrameStyle>(style));
      view.Frame()->SetWidth(2);
      view.Frame()->SetDropShadow(style == fsSolid);
      filter.ExportObject(&view);
    }
  };
  for (const auto& [name, content] : std::vector<std::pair<const char*, PageContent>>{
           {"shapes", shapes}, {"fills", fills}, {"arrows", arrows}, {"check boxes", checkBoxes}, {"frames", frames}}) {
    SCOPED_TRACE(name);
    auto filter = MakeFilter(true);
    const std::string path = WriteTemp(ExportToMemory(*filter, {content}));
    ExpectReadersAccept(path);
  }
}

// A 20-pixel box at (100, 100): the dash reset and colours, the mark (and the box when the
// frame is closed) as one path, stroked; a closed box with a colour is filled and stroked
// first and the mark stroked over it.
TEST(frxExportPDFGraphics, CheckBoxesDrawTheirMarkAndBox) {
  struct Case {
    bool checked;
    TfrxCheckStyle check;
    TfrxUncheckStyle uncheck;
    bool framed;
    graphics::TColor color;
    const char* rest;  // after "[] 0 d", the frame colour and the width and fill colour
  };
  const std::vector<Case> cases = {
      {false, csCross, usEmpty, false, graphics::clNone, "S\r\n"},
      {true, csCross, usEmpty, true, graphics::clWhite,
       "75.00 766.89 m 90.00 766.89 l 90.00 751.89 l 75.00 751.89 l 75.00 766.89 l\r\nB\r\n"
       "4.50 w 2 J 78.75 763.14 m 86.25 755.64 l 86.25 763.14 m 78.75 755.64 l\r\nS\r\n"},
      {true, csCheck, usEmpty, false, graphics::clNone, "1.50 w 2 J 78.00 759.39 m 80.00 755.64 l 87.00 764.75 l\r\nS\r\n"},
      {true, csLineCross, usEmpty, false, graphics::clNone,
       "75.00 766.89 m 90.00 751.89 l 90.00 766.89 m 75.00 751.89 l\r\nS\r\n"},
      {true, csPlus, usEmpty, false, graphics::clNone,
       "75.00 759.39 m 90.00 759.39 l 82.50 766.89 m 82.50 751.89 l\r\nS\r\n"},
      {false, csCross, usCross, false, graphics::clNone,
       "4.50 w 2 J 78.75 763.14 m 86.25 755.64 l 86.25 763.14 m 78.75 755.64 l\r\nS\r\n"},
      {false, csCross, usLineCross, false, graphics::clNone,
       "75.00 766.89 m 90.00 751.89 l 90.00 766.89 m 75.00 751.89 l\r\nS\r\n"},
      {false, csCross, usMinus, false, graphics::clNone, "75.00 759.39 m 90.00 759.39 l\r\nS\r\n"},
      {false, csCross, usEmpty, true, graphics::clNone,
       "1.50 w 75.00 766.89 m 90.00 766.89 l 90.00 751.89 l 75.00 751.89 l 75.00 766.89 l\r\nS\r\n"},
  };
  for (const Case& c : cases) {
    const std::string content = firstPage({exported<TfrxCheckBoxView>([&](TfrxCheckBoxView& box) {
      box.SetBounds(100, 100, 20, 20);
      box.SetChecked(c.checked);
      box.SetCheckStyle(c.check);
      box.SetUncheckStyle(c.uncheck);
      box.SetColor(c.color);
      if (c.framed) box.Frame()->SetTyp({ftLeft, ftRight, ftTop, ftBottom});
    })});
    // A box without colour only strokes; its fill colour goes unused.
    const std::string fill = c.color == graphics::clWhite ? "1 1 1" : "1.00 1.00 1.00";
    // The leading q and Q pair belongs to the page, which draws no frame of its own here; the box
    // follows it.
    EXPECT_EQ(content, "q\r\nQ\r\n[] 0 d\r\n0 0 0 RG\r\n1.50 w " + fill + " rg\r\n" + c.rest)
        << c.checked << " " << c.check << " " << c.uncheck;
  }
}

// A ticked box with a colour and a closed frame shows its mark inside the box, whatever
// the mark: ghostscript and pdftoppm, at one pixel a report pixel, draw dark pixels well
// inside the frame, as the screen does.
TEST(frxExportPDFGraphics, AColouredFramedCheckBoxShowsItsMark) {
  struct Case {
    bool checked;
    TfrxCheckStyle check;
    TfrxUncheckStyle uncheck;
  };
  const Case cases[] = {{true, csCross, usEmpty},    {true, csCheck, usEmpty},      {true, csLineCross, usEmpty},
                        {true, csPlus, usEmpty},     {false, csCross, usCross},     {false, csCross, usLineCross},
                        {false, csCross, usMinus}};
  // Dark pixels of the page's raster inside the 40-pixel box at (100, 100), three pixels
  // clear of its frame.
  const auto darkInside = [](const std::string& command) {
    const auto drawn = RunCommand(command);
    std::istringstream in(drawn.output);
    std::string magic;
    int width = 0, height = 0, maxValue = 0;
    in >> magic >> std::ws;
    // Ghostscript names itself in a comment line after the magic.
    for (std::string comment; in.peek() == '#';) std::getline(in, comment);
    in >> width >> height >> maxValue;
    // Exactly one whitespace byte separates the header from the pixels. Skipping whitespace in
    // general could swallow pixel bytes that happen to have such a value.
    in.get();
    std::string pixels(static_cast<std::size_t>(width) * height * 3, '\0');
    in.read(pixels.data(), static_cast<std::streamsize>(pixels.size()));
    int dark = 0;
    for (int y = 104; y < 136 && y < height; ++y)
      for (int x = 104; x < 136 && x < width; ++x) {
        const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
        // Yellow already has a blue of 0, so it is the low red that tells a mark from the fill.
        // The blue test keeps a pure blue pixel from counting as dark.
        dark += static_cast<unsigned char>(pixels[i]) < 80 && static_cast<unsigned char>(pixels[i + 2]) < 80 ? 1 : 0;
      }
    return dark;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.checked) + " " + std::to_string(c.check) + " " + std::to_string(c.uncheck));
    auto filter = MakeFilter(true);
    const std::string path = WriteTemp(ExportToMemory(*filter, {exported<TfrxCheckBoxView>([&](TfrxCheckBoxView& box) {
      box.SetBounds(100, 100, 40, 40);
      box.SetChecked(c.checked);
      box.SetCheckStyle(c.check);
      box.SetUncheckStyle(c.uncheck);
      box.SetColor(graphics::clYellow);
      box.Frame()->SetTyp({ftLeft, ftRight, ftTop, ftBottom});
    })}));
    EXPECT_GT(darkInside("pdftoppm -r 96 -f 1 -l 1 '" + path + "'"), 25);
    // With -sOutputFile=- the image goes to standard output, so -q is needed to keep the startup
    // messages out of the data parsed above.
    EXPECT_GT(darkInside("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=ppmraw -r96 -sOutputFile=- '" + path + "'"), 25);
  }
}

// A hatched shape that reaches past the paper on each side shows, on the page, the very
// hatch it shows on a larger sheet that holds it whole: the lines kept over the page are
// the view's own, cut where the paper ends. The larger sheet's margins move the drawing
// by 150 points (margin x 0.05), so at 72 dpi the same pixels stand 150 further on.
TEST(frxExportPDFGraphics, AHatchCutToThePageIsTheWholeHatchSeenThere) {
  struct Case {
    const char* name;
    Extended left, top;
  };
  const Case cases[] = {{"past the top left", -107, -93}, {"past the bottom right", 641, 989}};
  auto a4 = MakePage();
  auto sheet = MakePage(400, 400);
  sheet->SetLeftMargin(3000);
  sheet->SetTopMargin(3000);
  for (const graphics::TBrushStyle style : {graphics::bsCross, graphics::bsDiagCross, graphics::bsFDiagonal, graphics::bsBDiagonal}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " style " + std::to_string(static_cast<int>(style)));
      TfrxShapeView shape(nullptr);
      shape.SetShape(skEllipse);
      shape.SetBounds(c.left, c.top, 301, 253);
      shape.SetBrushStyle(style);
      shape.SetColor(graphics::clNone);
      shape.Frame()->SetColor(graphics::clNone);
      const PageContent content = [&](TfrxPDFExport& f) { f.ExportObject(&shape); };
      const auto render = [&](TfrxReportPage* page, int shift) {
        auto filter = MakeFilter();
        const std::string path = WriteTemp(ExportToMemory(*filter, {content}, page));
        ExpectReadersAccept(path);
        // The view's part on the A4 page, in points: 0 .. 595 by 0 .. 842.
        const int x = std::max(0, static_cast<int>(c.left * 0.75)), y = std::max(0, static_cast<int>(c.top * 0.75));
        // At one grey byte a pixel the window is 10000 bytes, so taking the tail drops the PGM
        // header whatever its length.
        return RunCommand("pdftoppm -r 72 -gray -x " + std::to_string(x + shift) + " -y " + std::to_string(y + shift) +
                          " -W 100 -H 100 '" + path + "' | tail -c 10000")
            .output;
      };
      const std::string cut = render(a4.get(), 0), whole = render(sheet.get(), 150);
      ASSERT_EQ(cut.size(), 10000u);
      ASSERT_EQ(whole.size(), 10000u);
      // Ink is counted on the whole sheet so that two blank windows cannot pass as equal. The
      // bytes go through unsigned char because a plain char may be signed, which would turn white
      // into -1.
      int ink = 0, differing = 0;
      for (std::size_t i = 0; i < cut.size(); ++i) {
        if (static_cast<unsigned char>(whole[i]) < 128) ++ink;
        if (std::abs(int(static_cast<unsigned char>(cut[i])) - int(static_cast<unsigned char>(whole[i]))) > 64) ++differing;
      }
      EXPECT_GT(ink, 100);
      // Only where a line's square end meets the paper's edge.
      EXPECT_LE(differing, 10);
    }
  }
}

// Lines, arrow heads, diagonals and check marks without a colour are not drawn, as the
// screen and the frames skip them: over a red square they leave it red, not white.
TEST(frxExportPDFGraphics, ColourlessLinesMarksAndArrowsAreNotDrawn) {
  struct Case {
    const char* name;
    PageContent colourless;
  };
  const Case cases[] = {
      {"line with arrows", exported<TfrxLineView>([](TfrxLineView& line) {
         line.SetBounds(120, 150, 160, 0);
         line.SetArrowStart(true);
         line.SetArrowEnd(true);
         line.SetArrowSolid(true);
         line.Frame()->SetColor(graphics::clNone);
       })},
      {"diagonal line", exported<TfrxLineView>([](TfrxLineView& line) {
         line.SetBounds(120, 120, 160, 60);
         line.SetDiagonal(true);
         line.Frame()->SetColor(graphics::clNone);
       })},
      {"diagonal shape", exported<TfrxShapeView>([](TfrxShapeView& shape) {
         shape.SetBounds(120, 120, 160, 60);
         shape.SetShape(skDiagonal1);
         shape.Frame()->SetColor(graphics::clNone);
       })},
      {"check box", exported<TfrxCheckBoxView>([](TfrxCheckBoxView& box) {
         box.SetBounds(120, 120, 160, 60);
         box.SetChecked(true);
         box.SetCheckStyle(csLineCross);
         box.Frame()->SetTyp({ftLeft, ftRight, ftTop, ftBottom});
         box.Frame()->SetColor(graphics::clNone);
       })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto filter = MakeFilter(true);
    const std::string pdf = ExportToMemory(*filter, {[&](TfrxPDFExport& f) {
      TfrxShapeView square(nullptr);
      square.SetBounds(100, 100, 200, 100);
      square.SetColor(graphics::clRed);
      square.Frame()->SetColor(graphics::clNone);
      f.ExportObject(&square);
      c.colourless(f);
    }});
    ExpectReadersAccept(WriteTemp(pdf));
    const TRendered page(pdf);
    const double top = 841.8903;
    // Along the line's middle, its ends, the box's corners and the arrow tips.
    for (const auto& [x, y] : {std::pair{121.0, 150.0}, std::pair{279.0, 150.0},
                               std::pair{200.0, 121.0}, std::pair{200.0, 179.0}, std::pair{150.0, 131.0},
                               std::pair{250.0, 169.0}, std::pair{250.0, 131.0}, std::pair{200.0, 150.0}}) {
      const auto pixel = page.at(x * 0.75, top - y * 0.75);
      EXPECT_EQ(pixel, (std::array<int, 3>{255, 0, 0})) << x << ", " << y;
    }
  }
}

// One filter exports the same page twice, so the background setting is the only difference. The
// red rectangle comes before the q and Q pair, that is, below the frame and the objects.
TEST(frxExportPDFGraphics, PageBackgroundOnlyWithBackground) {
  auto page = MakePage();
  page->SetColor(graphics::clRed);
  auto filter = MakeFilter();
  EXPECT_EQ(Streams(ExportToMemory(*filter, {nullptr}, page.get()))[0], "q\r\nQ\r\n");
  filter->SetBackground(true);
  EXPECT_EQ(Streams(ExportToMemory(*filter, {nullptr}, page.get()))[0],
            "0.00 w\r\n1 0 0 RG\r\n1 0 0 rg\r\n0.50 0.00 m\r\n595.78 0.00 l\r\n595.78 841.89 l\r\n"
            "0.50 841.89 l\r\nB\r\nq\r\nQ\r\n");
}

TEST(frxExportPDFGraphics, PixelsLandWhereTheViewsAre) {
  auto filter = MakeFilter(true);
  const TRendered page(ExportToMemory(*filter, {[](TfrxPDFExport& f) {
    TfrxShapeView fill(nullptr);
    fill.SetBounds(100, 100, 200, 100);
    fill.SetColor(graphics::clRed);
    fill.Frame()->SetColor(graphics::clNone);
    f.ExportObject(&fill);
    TfrxLineView rule(nullptr);
    rule.SetBounds(100, 400, 400, 0);
    rule.Frame()->SetWidth(8.0 / 3);  // 2 points
    f.ExportObject(&rule);
  }}));
  // An A4 width of 210 mm is 8.27 inches, which makes 827 pixels at 100 dpi. The probes below are
  // given in points and do not depend on this.
  ASSERT_EQ(page.width(), 827);
  const double top = 841.8903;
  // The middle of the red shape: pixel (200, 150) is 150 points across and 112.5 down.
  EXPECT_EQ(page.at(150, top - 112.5), (std::array<int, 3>{255, 0, 0}));
  const auto rule = page.at(200, top - 300);
  // The rule is 2 points thick, nearly 3 raster pixels, so the pixel on its centre line should be
  // dark; the limit allows an average of 80 a channel for smoothing.
  EXPECT_LT(rule[0] + rule[1] + rule[2], 3 * 80);
  // Two opposite corners of the page and a spot below the rule must stay white, so nothing has
  // spilled outside the views.
  for (const auto& [x, y] : {std::pair{5.0, 5.0}, std::pair{590.0, 836.0}, std::pair{300.0, 500.0}})
    EXPECT_EQ(page.at(x, y), (std::array<int, 3>{255, 255, 255})) << x << ", " << y;
}

}  // namespace
}  // namespace velmora::report
