/*
 * Checks how TfrxDrawText lays out and draws text, from finished pixels down to single text runs
 * and cached drawings. Most tests describe a Cell and pass it to drawCell, which sets font,
 * options, gaps, dimensions and text in that order before drawing. The outcome is read back as
 * bitmap bytes, metafile records or the runs a TVectorCanvas collects. The last tests skip
 * drawing: they build layout keys with FillLayoutKey and use them to keep and find drawings in the
 * shared store.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <tuple>
#include <vector>

#include "platform/graphics/FontFaces.h"
#include "platform/graphics/Metafile.h"
#include "platform/graphics/Pictures.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Strings.h"
#include "report/core/frxGraphicUtils.h"
#include "report/core/frxGraphicUtilsDrawn.h"
#include "report/core/frxVectorCanvas.h"
#include "tests/support/Process.h"

namespace velmora::report {
namespace {

using namespace graphics;
using velmora::testing::RunCommand;
using velmora::testing::TempFile;

// One text rectangle with its settings, in unscaled report pixels. The tests fill it by position,
// so the order of the fields matters: a new field belongs at the end, with a default.
struct Cell {
  std::vector<String> text;
  TRect rect;
  TfrxHAlign hAlign = haLeft;
  TfrxVAlign vAlign = vaTop;
  TfrxUnderlinesTextMode underlines = ulmNone;
  Integer rotation = 0;
  bool tags = false;
  bool wysiwyg = true;
  String font = u"Arial";
  Integer size = 10;
  Extended lineSpacing = 0;
  bool rtl = false;
};

// Rounds to whole pixels: at 300 dpi the scale is 3.125, so 10 becomes 31.25 and then 31.
Integer scaled(Integer value, Extended scale) { return static_cast<Integer>(rtl::Round(value * scale)); }

// Lays the cell out and draws it at the scale of the canvas (report pixels times scale),
// with its rectangle framed in silver.
void drawCell(TfrxDrawText& drawText, TCanvas& canvas, const Cell& c, Extended scale = 1) {
  TFont font;
  font.SetName(c.font);
  font.SetSize(c.size);
  drawText.SetFont(font);
  drawText.SetOptions(true, c.tags, c.rtl, false, false, c.wysiwyg, c.rotation);
  drawText.SetGaps(0, 0, c.lineSpacing);
  // The edges are scaled one by one, not as origin plus size, so cells that share an edge still
  // share it after rounding. At 3.125 the span 10 to 160 becomes 31 to 500.
  const TRect target{scaled(c.rect.Left, scale), scaled(c.rect.Top, scale), scaled(c.rect.Right, scale),
                     scaled(c.rect.Bottom, scale)};
  // The layout receives the unscaled rectangle as well as the target, which lets it break lines by
  // the report size and place them at the canvas size.
  drawText.SetDimensions(scale, scale, 1, c.rect, target);
  rtl::TStringList lines;
  for (const auto& line : c.text) lines.Add(line);
  drawText.SetText(lines);
  // The clear brush makes Rectangle stroke the outline without painting over the background.
  // Silver also keeps the frame out of inkedColumns, since its green value of 192 lies above the
  // ink threshold of 128.
  canvas.Brush().SetStyle(bsClear);
  canvas.Pen().SetColor(clSilver);
  canvas.Rectangle(target);
  canvas.Pen().SetColor(clBlack);
  drawText.DrawText(canvas, c.hAlign, c.vAlign, c.underlines);
}

// Long enough to wrap to three lines in a cell 150 pixels wide, which the justification test
// relies on.
const String kDish = u"Ciorbă de perișoare cu smântână, ardei iute și pâine de casă";

std::vector<Cell> sheetCells() {
  // Cells are 150 by 90 pixels on a grid with steps of 160 and 100. The last one, column 3 of row
  // 4, ends at 640 by 500, inside the 660 by 520 sheet.
  const auto at = [](Integer column, Integer row) {
    return TRect{10 + column * 160, 10 + row * 100, 160 + column * 160, 100 + row * 100};
  };
  // The rows run from horizontal alignment through rotation and vertical alignment to underline
  // modes, then tags, the wysiwyg switch and another font. Adding or moving a cell changes the
  // golden pictures.
  return {
      {{kDish}, at(0, 0), haLeft},
      {{kDish}, at(1, 0), haRight},
      {{kDish}, at(2, 0), haCenter},
      {{kDish}, at(3, 0), haBlock},
      {{u"Rotit 0", u"a doua"}, at(0, 1), haLeft, vaTop, ulmNone, 0},
      // A turned line is as long as the width allows, so this cell is square.
      {{u"Rotit 45", u"a doua"}, TRect{170, 110, 260, 200}, haLeft, vaTop, ulmNone, 45},
      {{u"Rotit 90", u"a doua"}, at(2, 1), haLeft, vaTop, ulmNone, 90},
      {{u"Rotit 180", u"a doua"}, at(3, 1), haLeft, vaTop, ulmNone, 180},
      {{u"Rotit 270", u"a doua"}, at(0, 2), haLeft, vaTop, ulmNone, 270},
      {{u"Sus"}, at(1, 2), haCenter, vaTop},
      {{u"Mijloc"}, at(2, 2), haCenter, vaCenter},
      {{u"Jos"}, at(3, 2), haCenter, vaBottom},
      {{}, at(0, 3), haLeft, vaTop, ulmUnderlinesAll},
      {{u"toate", u"", u"liniile"}, at(1, 3), haLeft, vaCenter, ulmUnderlinesAll},
      {{u"text", u"", u"doar"}, at(2, 3), haLeft, vaTop, ulmUnderlinesText},
      {{u"text", u"", u"și goale"}, at(3, 3), haLeft, vaTop, ulmUnderlinesTextAndEmptyLines},
      {{u"H<sub>2</sub>O m<sup>2</sup> <font color=\"#FF0000\">roșu</font> <b>gras</b> <i>înclinat</i> <u>sub</u>"},
       at(0, 4), haLeft, vaTop, ulmNone, 0, true},
      {{u"WWWWWW iiiiiii WYSIWYG"}, at(1, 4), haLeft, vaTop, ulmNone, 0, false, true},
      {{u"WWWWWW iiiiiii fără"}, at(2, 4), haLeft, vaTop, ulmNone, 0, false, false},
      {{u"Courier", u"New 9"}, at(3, 4), haRight, vaBottom, ulmNone, 0, false, true, u"Courier New", 9},
  };
}

std::unique_ptr<TBitmap> sheet(Extended scale) {
  auto bitmap = std::make_unique<TBitmap>();
  bitmap->SetPixelFormat(pf24bit);
  bitmap->SetSize(scaled(660, scale), scaled(520, scale));
  bitmap->Canvas().Brush().SetColor(clWhite);
  bitmap->Canvas().FillRect(TRect{0, 0, bitmap->Width(), bitmap->Height()});
  // One TfrxDrawText serves the whole sheet, so a setting that leaked from one cell into the next
  // would show in the picture. The lock is declared after it and is therefore released before it
  // is destroyed.
  TfrxDrawText drawText;
  DrawTextLock lock(drawText);
  for (const auto& cell : sheetCells()) drawCell(drawText, bitmap->Canvas(), cell, scale);
  return bitmap;
}

std::string savePng(TBitmap& bitmap, const std::string& path) {
  TPngImage png;
  png.Assign(&bitmap);
  png.SaveToFile(rtl::UTF8ToString(path));
  return path;
}

// The sheets against the reviewed golden pictures; VELMORA_UPDATE_GOLDEN=1 rewrites them.
TEST(DrawTextDrawingTest, SheetsMatchTheGoldenPictures) {
  // 96 dpi is the report's own resolution, scale 1; 300 dpi gives 300 / 96 = 3.125.
  for (const auto& [dpi, scale] : {std::pair{96, 1.0L}, std::pair{300, 300.0L / 96}}) {
    auto bitmap = sheet(scale);
    const std::string golden = std::string(VELMORA_TEST_DATA_DIR) + "/draw-text-" + std::to_string(dpi) + ".png";
    // In update mode the golden file is rewritten first and the comparison still runs, now against
    // the picture just saved.
    if (const char* update = std::getenv("VELMORA_UPDATE_GOLDEN"); update != nullptr && std::string(update) == "1") {
      savePng(*bitmap, golden);
    }
    TempFile drawn("", ".png");
    savePng(*bitmap, drawn.Path());
    // The AE metric counts differing pixels, and the fuzz lets slight colour differences pass as
    // equal. ImageMagick prints the count on stderr, hence the redirect, and null: discards the
    // difference image.
    const auto compare = RunCommand("compare -metric AE -fuzz 8% '" + drawn.Path() + "' '" + golden + "' null: 2>&1");
    // atof reads the leading number of the output. Up to 100 differing pixels are accepted per
    // sheet.
    EXPECT_LE(std::atof(compare.output.c_str()), 100.0) << dpi << " dpi, pixels that differ: " << compare.output;
  }
}

// Joins the rows from top to bottom into one buffer, so that two bitmaps of the same size and
// format can be compared with a single equality check.
std::vector<std::uint8_t> pixels(TBitmap& bitmap) {
  std::vector<std::uint8_t> bytes;
  for (Integer y = 0; y < bitmap.Height(); ++y) {
    const std::uint8_t* row = bitmap.ScanLine(y);
    bytes.insert(bytes.end(), row, row + bitmap.RowBytes());
  }
  return bytes;
}

// Draws a single cell at scale 1 on a white bitmap of fixed size, so the cell's rectangle has to
// fit within 200 by 120.
std::unique_ptr<TBitmap> drawnAlone(const Cell& cell) {
  auto bitmap = std::make_unique<TBitmap>();
  bitmap->SetSize(200, 120);
  bitmap->Canvas().Brush().SetColor(clWhite);
  bitmap->Canvas().FillRect(TRect{0, 0, 200, 120});
  TfrxDrawText drawText;
  DrawTextLock lock(drawText);
  drawCell(drawText, bitmap->Canvas(), cell);
  return bitmap;
}

TEST(DrawTextDrawingTest, MinusNinetyIsDrawnAsTwoHundredSeventy) {
  Cell cell{{u"Rotit", u"a doua linie"}, TRect{10, 10, 190, 110}};
  cell.vAlign = vaCenter;
  cell.rotation = 270;
  const auto expected = drawnAlone(cell);
  cell.rotation = -90;
  const auto drawn = drawnAlone(cell);
  EXPECT_EQ(pixels(*drawn), pixels(*expected));
  // A quarter turn the other way has to differ; without this check the test would also pass if
  // rotation were ignored.
  cell.rotation = 90;
  EXPECT_NE(pixels(*drawnAlone(cell)), pixels(*expected));
}

TEST(DrawTextDrawingTest, UnderlinesAllOnAnEmptyTextRulesTheRectangle) {
  Cell cell{{}, TRect{10, 10, 190, 110}};
  cell.underlines = ulmUnderlinesAll;
  auto bitmap = drawnAlone(cell);
  // Arial 10 points on the screen: a font height of 13, rules every 14 pixels.
  std::vector<Integer> rules;
  // Samples one column in the middle, from just below the top frame line at 10 to just above the
  // bottom one at 109. The first rule is at 10 + 14 = 24 and the seventh at 108; the next, at 122,
  // would fall below the rectangle.
  for (Integer y = 11; y < 109; ++y) {
    if (bitmap->Canvas().Pixels(100, y) == clBlack) rules.push_back(y);
  }
  EXPECT_EQ(rules, (std::vector<Integer>{24, 38, 52, 66, 80, 94, 108}));
}

// The text records of a drawing on a display list: (x, width of the run, colour) per run.
std::vector<std::tuple<Integer, Integer, TColor>> runsOf(const Cell& cell, bool mono) {
  TMetafile metafile;
  {
    // The inner block ends the canvas before the records are read, since a metafile is complete
    // only once its canvas has been closed.
    TMetafileCanvas canvas(metafile, 0);
    TfrxDrawText drawText;
    DrawTextLock lock(drawText);
    // Set ahead of drawCell because that function calls SetFont, and the mono setting has to be in
    // place by then.
    drawText.SetUseMonoFont(mono);
    drawCell(drawText, canvas, cell);
  }
  std::vector<std::tuple<Integer, Integer, TColor>> runs;
  for (const auto& record : metafile.Records()) {
    // The frame and other shapes land on the same list; text output is picked out by its kind.
    if (record.Kind != TDrawKind::ExtTextOut) continue;
    Integer width = 0;
    // The advances add up to the run's width, so origin plus width is the run's right end, which
    // the alignment tests check.
    for (Integer advance : record.Advances) width += advance;
    runs.emplace_back(record.Origin.X, width, record.Font.Color);
  }
  return runs;
}

TEST(DrawTextDrawingTest, JustifiedLinesFillTheWidthButTheLastOne) {
  Cell cell{{kDish}, TRect{0, 0, 150, 100}, haBlock};
  const auto ltr = runsOf(cell, false);
  // One run per line is expected here, so index 2 is the last line. The assertion also protects
  // the indexing below.
  ASSERT_EQ(ltr.size(), 3u);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(std::get<0>(ltr[i]), 0);
    EXPECT_EQ(std::get<1>(ltr[i]), 150) << "justified to the width";
  }
  EXPECT_EQ(std::get<0>(ltr[2]), 0) << "the last line stays left";
  EXPECT_LT(std::get<1>(ltr[2]), 150);
  cell.rtl = true;
  const auto rtl = runsOf(cell, false);
  ASSERT_EQ(rtl.size(), 3u);
  EXPECT_EQ(std::get<0>(rtl[2]) + std::get<1>(rtl[2]), 150) << "right to left, the last line goes right";
}

TEST(DrawTextDrawingTest, RightAlignedBoldOrItalicEndsOneUnitFurtherLeft) {
  struct Case {
    String text;
    Integer end;
  };
  // Tags are switched on for the three cases, so the style is the sole difference: plain text ends
  // at the rectangle's right edge, 150, and bold or italic at 149.
  const Case cases[] = {{u"Total", 150}, {u"<b>Total</b>", 149}, {u"<i>Total</i>", 149}};
  for (const auto& c : cases) {
    const auto runs = runsOf(Cell{{c.text}, TRect{0, 0, 150, 100}, haRight, vaTop, ulmNone, 0, true}, false);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(std::get<0>(runs[0]) + std::get<1>(runs[0]), c.end) << rtl::StringToUTF8(c.text);
  }
}

TEST(DrawTextDrawingTest, MonoFontDrawsEveryRunBlack) {
  const Cell cell{{u"a <font color=red>roșu</font> b"}, TRect{0, 0, 150, 100}, haLeft, vaTop, ulmNone, 0, true};
  const auto coloured = runsOf(cell, false);
  // The colour change splits the line into three runs, with the red word in the middle. That
  // proves there was a colour for the mono setting to suppress.
  ASSERT_EQ(coloured.size(), 3u);
  EXPECT_EQ(std::get<2>(coloured[1]), clRed);
  for (const auto& run : runsOf(cell, true)) EXPECT_EQ(std::get<2>(run), clBlack);
}

// Columns of the bitmap with ink in them (the green channel: red ink counts as black).
std::vector<bool> inkedColumns(TBitmap& bitmap) {
  std::vector<bool> inked(static_cast<std::size_t>(bitmap.Width()));
  for (Integer y = 0; y < bitmap.Height(); ++y) {
    const std::uint8_t* row = bitmap.ScanLine(y);
    // Reads the middle byte of a three-byte pixel, so the bitmap must hold 24 bits per pixel. Pure
    // red has green 0 and counts as ink; white at 255 and the silver frame at 192 do not.
    for (Integer x = 0; x < bitmap.Width(); ++x) inked[static_cast<std::size_t>(x)] = inked[static_cast<std::size_t>(x)] || row[3 * x + 1] < 128;
  }
  return inked;
}

// Columns inked in one drawing with none inked within a column of it in the other.
int unmatchedColumns(const std::vector<bool>& a, const std::vector<bool>& b) {
  // The bounds tests keep the neighbour lookups inside the vector at the first and last column.
  const auto near = [](const std::vector<bool>& in, std::size_t x) {
    return in[x] || (x > 0 && in[x - 1]) || (x + 1 < in.size() && in[x + 1]);
  };
  int unmatched = 0;
  // Counts in both directions, so missing ink and extra ink both show. Ink at column 5 against ink
  // at column 6 gives 0, and against column 7 gives 2. Both vectors must have the same length,
  // because b is indexed up to the size of a.
  for (std::size_t x = 0; x < a.size(); ++x) unmatched += (a[x] && !near(b, x)) + (b[x] && !near(a, x));
  return unmatched;
}

// A line whose words differ only in colour is drawn in runs, which must stand in the line's
// visual order with each word where the single-coloured line puts it: right-to-left words,
// numbers among them, Latin words in a right-to-left memo and right-to-left words in a
// left-to-right one. Drawn in logical order, the words of a right-to-left line stood in
// reverse and the blanks of a Latin one moved to the ends of its runs.
TEST(DrawTextDrawingTest, ColouredWordsOfAMixedDirectionLineStandWhereTheLinePutsThem) {
  struct Case {
    const char* name;
    String plain, coloured;
    bool rightToLeft;
  };
  // Each pair holds the same words with and without colour tags, so both drawings should cover the
  // same columns.
  const Case cases[] = {
      {"Hebrew", u"\u05DE\u05E8\u05E7 \u05E2\u05D5\u05E3 12 \u05E9\u05E7\u05DC",
       u"<font color=red>\u05DE\u05E8\u05E7</font> \u05E2\u05D5\u05E3 <font color=red>12</font> \u05E9\u05E7\u05DC", true},
      {"Arabic", u"\u0633\u0644\u0627\u0645 \u0639\u0644\u064A\u0643\u0645",
       u"<font color=red>\u0633\u0644\u0627\u0645</font> \u0639\u0644\u064A\u0643\u0645", true},
      {"Latin read right to left", u"supa de pui", u"supa <font color=red>de</font> pui", true},
      {"Hebrew read left to right", u"supa \u05DE\u05E8\u05E7 \u05E2\u05D5\u05E3 12",
       u"supa <font color=red>\u05DE\u05E8\u05E7</font> \u05E2\u05D5\u05E3 12", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Cell plain{{c.plain}, TRect{10, 10, 190, 40}};
    plain.font = u"DejaVu Sans";
    // Tags are on for the plain text too, so both versions take the same route and differ in
    // colour alone.
    plain.tags = true;
    plain.rtl = c.rightToLeft;
    Cell coloured = plain;
    coloured.text = {c.coloured};
    // If the coloured line came out as a single run, the comparison below would say nothing about
    // the order of runs.
    ASSERT_GT(runsOf(coloured, false).size(), 1u);
    EXPECT_LE(unmatchedColumns(inkedColumns(*drawnAlone(coloured)), inkedColumns(*drawnAlone(plain))), 2);
  }
}

// Records every text output of a drawing.
struct Recording {
  // The vector canvas is declared before the TfrxDrawText that points to it, so it is destroyed
  // after it.
  TVectorCanvas vc;
  TBitmap bitmap;
  TfrxDrawText drawText;

  explicit Recording(const Cell& cell, Extended scale = 1) {
    bitmap.SetSize(scaled(cell.rect.Right + 10, scale), scaled(cell.rect.Bottom + 10, scale));
    DrawTextLock lock(drawText);
    // Must come before drawCell, or the text would be drawn without being recorded. The bitmap is
    // left unpainted, as its pixels are not examined.
    drawText.SetVC(&vc);
    drawCell(drawText, bitmap.Canvas(), cell, scale);
  }
};

TEST(DrawTextRecordingTest, RunsAddUpToTheWantedWidthAndChain) {
  const std::vector<String> lines = {u"Ciorbă <b>de</b> perișoare <font color=red>cu</font> smântână",
                                     u"și <i>pâine</i> de casă"};
  // Each line's width at 600 units per inch, measured run by run in its styles.
  std::vector<Integer> layoutWidths;
  for (const auto& line : lines) {
    TfrxDrawText layout;
    DrawTextLock lock(layout);
    TFont font;
    font.SetName(u"Arial");
    font.SetSize(10);
    layout.SetFont(font);
    // Word wrap is off and tags are on, so CalcWidth measures the line unbroken and in its own
    // styles.
    layout.SetOptions(false, true, false, false, false, true, 0);
    layout.SetDimensions(1, 1, 1, TRect{0, 0, 400, 100}, TRect{0, 0, 400, 100});
    rtl::TStringList one;
    one.Add(line);
    layout.SetText(one);
    layoutWidths.push_back(static_cast<Integer>(rtl::Round(layout.CalcWidth() * 6.25L)));
  }
  const Cell cell{lines, TRect{0, 0, 400, 100}, haLeft, vaTop, ulmNone, 0, true};
  for (const Extended scale : {1.0L, 1.5L, 300.0L / 96}) {
    Recording r(cell, scale);
    std::vector<Integer> lineWidths;
    for (Integer i = 0; i < r.vc.Count(); ++i) {
      const auto& run = r.vc.Items(i);
      // One advance is recorded per character, so the text and its advances can be walked
      // together.
      EXPECT_EQ(run.Dx().size(), run.Str().size());
      // A run belongs to the line of the one before it unless it lies at least 5 scaled pixels
      // lower, which leaves room for small shifts between styles. The test on i keeps the first
      // run from looking at index -1.
      const bool sameLine = i > 0 && run.Y() - r.vc.Items(i - 1).Y() < 5 * scale;
      if (!sameLine) {
        lineWidths.push_back(0);
      } else {
        // A run has to start exactly where its predecessor ends; a rounding error per run would
        // open gaps or overlaps.
        EXPECT_EQ(run.X(), r.vc.Items(i - 1).X() + r.vc.Items(i - 1).TextLength()) << "runs chain";
      }
      // back() is valid because the first run has already opened a line.
      lineWidths.back() += run.TextLength();
    }
    ASSERT_EQ(lineWidths.size(), 2u) << static_cast<double>(scale);
    for (std::size_t i = 0; i < 2; ++i) {
      // The total must match exactly, so rounding inside the separate runs may not add up along
      // the line.
      EXPECT_EQ(lineWidths[i], rtl::Round(layoutWidths[i] / 6.25L * scale)) << static_cast<double>(scale);
    }
  }
}

TEST(DrawTextRecordingTest, AsStringDump) {
  const Cell cell{{u"Hi"}, TRect{10, 20, 110, 60}, haLeft, vaTop, ulmNone, 0, false, true, u"Courier New", 10};
  Recording r(cell);
  ASSERT_EQ(r.vc.Count(), 1);
  // Liberation Mono at 13 pixels advances 8 per character.
  EXPECT_EQ(r.vc.Items(0).AsString(),
            u"ExtTextOutW\r\n"
            u"  X, Y, Options: 10, 20, 0\r\n"
            u"  Rect: 10 20 110 60\r\n"
            u"  Str: Hi\r\n"
            u"  Dx: 8 8");
  EXPECT_EQ(r.vc.Items(0).TextLength(), 16);
  // Without an advance array there is nothing to sum, so the length is 0 even though the string
  // has two characters.
  const auto bare = TVector_ExtTextOutW(1, 2, 4, TRect{}, u"ab", 2, nullptr);
  EXPECT_EQ(bare->TextLength(), 0);
  EXPECT_TRUE(bare->Dx().empty());
  const Integer dx[] = {5, 6};
  // The narrow variant yields the same wide string, and its length is the sum of the advances, 5 +
  // 6 = 11.
  const auto ansi = TVector_ExtTextOutA(0, 0, 0, TRect{}, "ab", 2, dx);
  EXPECT_EQ(ansi->Str(), u"ab");
  EXPECT_EQ(ansi->TextLength(), 11);
}


// Every setting a layout is given decides how its text draws, so it must tell the kept
// drawings apart; where the rectangle lies must not, or a cell drawn elsewhere on the
// page would be laid out again instead of drawn from the store. A turned text keeps its
// corner.
TEST(DrawTextLayoutKeyTest, EverySettingJoinsTheKeyAndThePlaceDoesNot) {
  TfrxDrawText drawText;
  TBitmap bitmap;
  bitmap.SetSize(8, 8);
  rtl::TStringList lines;
  lines.Add(u"Two words");
  // A change can step in at two points: font runs before SetFont, and layout runs after the
  // default settings, so it can override them. The flag sameKey marks changes that must leave the
  // key alone.
  struct Change {
    const char* name;
    std::function<void(TFont&)> font;
    std::function<void()> layout;
    bool sameKey = false;
  };
  const auto none = [](TFont&) {};
  const auto keyAfter = [&](const Change& change) {
    TFont font;
    font.SetName(u"Arial");
    font.SetSize(10);
    // The one TfrxDrawText is reused for every key, so these switches are put back first;
    // otherwise one change would carry over into the keys that follow.
    drawText.SetUseMonoFont(false);
    drawText.SetUseDefaultCharset(false);
    drawText.SetUseOldLineHeight(true);
    change.font(font);
    drawText.SetFont(font);
    drawText.SetOptions(true, false, false, false, false, true, 0);
    drawText.SetGaps(0, 0, 0);
    drawText.SetDimensions(1, 1, 1, TRect{0, 0, 100, 20}, TRect{0, 0, 100, 20});
    change.layout();
    TfrxTextLayoutKey key;
    drawText.FillLayoutKey(key, lines, false, false, bitmap.Canvas(), haLeft, vaTop, ulmNone);
    return key;
  };
  const Change unchanged{"unchanged", none, [] {}, true};
  const TfrxTextLayoutKey base = keyAfter(unchanged);
  // Equal settings must give equal keys. If they did not, the inequality checks below would pass
  // without proving anything.
  EXPECT_EQ(keyAfter(unchanged), base);
  // An entry departs from the defaults in keyAfter by one setting. The "moved" entry shifts both
  // rectangles but keeps them at 100 by 20, so its key has to equal the base.
  const Change changes[] = {
      {"font name", [](TFont& f) { f.SetName(u"Times New Roman"); }, [] {}},
      {"font size", [](TFont& f) { f.SetSize(12); }, [] {}},
      {"font style", [](TFont& f) { f.SetStyle(TFontStyles{fsBold}); }, [] {}},
      {"font colour", [](TFont& f) { f.SetColor(clRed); }, [] {}},
      {"font charset", [](TFont& f) { f.SetCharset(ANSI_CHARSET); }, [] {}},
      {"mono font", [&](TFont&) { drawText.SetUseMonoFont(true); }, [] {}},
      {"default charset", none, [&] { drawText.SetUseDefaultCharset(true); }},
      {"old line height", none, [&] { drawText.SetUseOldLineHeight(false); }},
      {"no word wrap", none, [&] { drawText.SetOptions(false, false, false, false, false, true, 0); }},
      {"tags", none, [&] { drawText.SetOptions(true, true, false, false, false, true, 0); }},
      {"right to left", none, [&] { drawText.SetOptions(true, false, true, false, false, true, 0); }},
      {"word break", none, [&] { drawText.SetOptions(true, false, false, true, false, true, 0); }},
      {"clipped", none, [&] { drawText.SetOptions(true, false, false, false, true, true, 0); }},
      {"not wysiwyg", none, [&] { drawText.SetOptions(true, false, false, false, false, false, 0); }},
      {"rotation", none, [&] { drawText.SetOptions(true, false, false, false, false, true, 90); }},
      {"paragraph gap", none, [&] { drawText.SetGaps(4, 0, 0); }},
      {"char spacing", none, [&] { drawText.SetGaps(0, 1, 0); }},
      {"line spacing", none, [&] { drawText.SetGaps(0, 0, -2); }},
      {"scale", none, [&] { drawText.SetDimensions(2, 1, 1, TRect{0, 0, 100, 20}, TRect{0, 0, 100, 20}); }},
      {"print scale", none, [&] { drawText.SetDimensions(1, 1, 0.5, TRect{0, 0, 100, 20}, TRect{0, 0, 100, 20}); }},
      {"original size", none, [&] { drawText.SetDimensions(1, 1, 1, TRect{0, 0, 90, 20}, TRect{0, 0, 100, 20}); }},
      {"scaled size", none, [&] { drawText.SetDimensions(1, 1, 1, TRect{0, 0, 100, 20}, TRect{0, 0, 100, 21}); }},
      {"moved", none, [&] { drawText.SetDimensions(1, 1, 1, TRect{7, 9, 107, 29}, TRect{30, 40, 130, 60}); }, true},
  };
  for (const Change& change : changes) {
    // Compares two booleans, so the check fails both when a setting is missing from the key and
    // when the position slips into it.
    EXPECT_EQ(keyAfter(change) == base, change.sameKey) << change.name;
  }
  const auto turnedAt = [&](const TRect& scaledRect) {
    // The rectangle is captured by value, so the stored function does not depend on how long the
    // argument lives.
    return Change{"turned", none, [&drawText, scaledRect] {
                    drawText.SetOptions(true, false, false, false, false, true, 90);
                    drawText.SetDimensions(1, 1, 1, TRect{0, 0, 100, 20}, scaledRect);
                  }};
  };
  // Size and rotation are the same in both; only the corner differs, and for turned text that is
  // enough to need another key.
  EXPECT_NE(keyAfter(turnedAt(TRect{0, 0, 100, 20})), keyAfter(turnedAt(TRect{30, 40, 130, 60})));
}

// The lines join the key back to back: where one ends must count, or two texts that
// differ only in their line breaks would share one drawing.
TEST(DrawTextLayoutKeyTest, LinesKeepTheirBreaks) {
  TfrxDrawText drawText;
  TBitmap bitmap;
  bitmap.SetSize(8, 8);
  // No font or option is set between calls, so the lines are the one thing that can make two keys
  // differ.
  const auto keyOf = [&](const std::vector<String>& text) {
    rtl::TStringList lines;
    for (const String& line : text) lines.Add(line);
    TfrxTextLayoutKey key;
    drawText.FillLayoutKey(key, lines, false, false, bitmap.Canvas(), haLeft, vaTop, ulmNone);
    return key;
  };
  struct Case {
    std::vector<String> one, other;
  };
  // Most pairs join to the same characters: "ab" with "c" and "a" with "bc" both read "abc", and
  // an empty list reads the same as one empty line. The pair "abc" and "ab" differs in the text
  // itself.
  const Case cases[] = {
      {{u"ab", u"c"}, {u"a", u"bc"}},
      {{u"a"}, {u"a", u""}},
      {{u"", u"a"}, {u"a"}},
      {{u"abc"}, {u"ab"}},
      {{}, {u""}},
  };
  for (const Case& c : cases) {
    EXPECT_NE(keyOf(c.one), keyOf(c.other)) << c.one.size() << " and " << c.other.size() << " lines";
    EXPECT_EQ(keyOf(c.one), keyOf(c.one));
  }
}

// The store finds every kept drawing by its key, also after its index has grown past
// its first size several times, and nothing for a key it was not given.
TEST(DrawnTextStoreTest, FindsWhatWasKeptAcrossGrowth) {
  TfrxDrawText drawText;
  TBitmap bitmap;
  bitmap.SetSize(8, 8);
  const auto keyOf = [&](const String& line) {
    rtl::TStringList lines;
    lines.Add(line);
    TfrxTextLayoutKey key;
    drawText.FillLayoutKey(key, lines, false, false, bitmap.Canvas(), haLeft, vaTop, ulmNone);
    return key;
  };
  constexpr int kTexts = 3000;
  const auto textOf = [](int i) { return u"kept text " + rtl::IntToStr(i); };
  for (int i = 0; i < kTexts; ++i) {
    // The drawing carries its own text in a single step, so a lookup that returned another entry's
    // drawing would be noticed.
    TfrxDrawnText drawn;
    drawn.Drew = true;
    TfrxDrawnText::Step step;
    step.Text = textOf(i);
    drawn.Steps.push_back(std::move(step));
    KeepDrawnText(keyOf(textOf(i)), std::move(drawn));
  }
  // Lookups start after the last insertion, so the earliest entries are searched for once the
  // index has reached its final size.
  for (int i = 0; i < kTexts; ++i) {
    const TfrxDrawnText* found = FindDrawnText(keyOf(textOf(i)));
    // An assertion rather than an expectation, because the pointer is dereferenced on the next
    // line.
    ASSERT_NE(found, nullptr) << i;
    ASSERT_EQ(found->Steps.size(), 1u);
    EXPECT_EQ(found->Steps[0].Text, textOf(i));
  }
  EXPECT_EQ(FindDrawnText(keyOf(u"never kept")), nullptr);
}

}  // namespace
}  // namespace velmora::report
