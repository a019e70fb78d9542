/*
 * Checks that laying out and drawing text on two threads at once gives the same lines, height and
 * pixels as on one thread. The expected results are made first, one after the other, and every
 * later pass is compared with them. One thread uses the global drawer and the other a drawer of
 * its own, so state shared between drawers would show as a difference.
 */
#include <gtest/gtest.h>

#include <thread>

#include "report/core/frxGraphicUtils.h"

namespace velmora::report {
namespace {

using namespace graphics;

struct Result {
  String lines;
  Extended height = 0;
  std::vector<std::uint8_t> pixels;
  friend bool operator==(const Result&, const Result&) = default;
};

// Lays out, measures and draws one memo, holding the layout lock from set-up to the last read.
Result layOutAndDraw(TfrxDrawText& drawText, const String& text, Integer width) {
  // The bitmap outlives the lock because its pixels are read after the lock is released. The text
  // rectangle leaves 10 pixels free on every side: for width 120 the bitmap is 140 wide and the
  // text runs from 10 to 130.
  TBitmap bitmap;
  bitmap.SetSize(width + 20, 200);
  Result result;
  {
    DrawTextLock lock(drawText);
    TFont font;
    font.SetName(u"Arial");
    font.SetSize(10);
    drawText.SetFont(font);
    drawText.SetOptions(true, true, false, false, false, true, 0);
    drawText.SetGaps(0, 0, 2);
    const TRect rect{10, 10, 10 + width, 190};
    drawText.SetDimensions(1, 1, 1, rect, rect);
    rtl::TStringList lines;
    lines.Add(text);
    drawText.SetText(lines);
    result.lines = drawText.WrappedText();
    result.height = drawText.CalcHeight();
    drawText.DrawText(bitmap.Canvas(), haBlock, vaCenter, ulmNone);
  }
  for (Integer y = 0; y < bitmap.Height(); ++y) {
    const std::uint8_t* row = bitmap.ScanLine(y);
    result.pixels.insert(result.pixels.end(), row, row + bitmap.RowBytes());
  }
  return result;
}

TEST(DrawTextThreadTest, TwoThreadsGetTheSingleThreadResults) {
  const String first = u"Friptură de porc cu <b>cartofi</b> țărănești și murături asortate";
  const String second = u"<font color=red>Ștrudel</font> cu mere, nucă și scorțișoară, servit cald";
  TfrxDrawText own;
  const Result expectedFirst = layOutAndDraw(GlobalDrawText(), first, 120);
  const Result expectedSecond = layOutAndDraw(own, second, 150);
  ASSERT_NE(expectedFirst.lines, expectedSecond.lines);
  // Each flag is written by one thread and read after join, so plain bools do. After a mismatch
  // the && skips the remaining layouts.
  bool sameFirst = true, sameSecond = true;
  std::thread a([&] {
    for (int i = 0; i < 15; ++i) sameFirst = sameFirst && layOutAndDraw(GlobalDrawText(), first, 120) == expectedFirst;
  });
  std::thread b([&] {
    for (int i = 0; i < 15; ++i) sameSecond = sameSecond && layOutAndDraw(own, second, 150) == expectedSecond;
  });
  a.join();
  b.join();
  EXPECT_TRUE(sameFirst);
  EXPECT_TRUE(sameSecond);
}

}  // namespace
}  // namespace velmora::report
