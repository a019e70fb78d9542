/*
 * Checks colours, fonts, bitmaps, pictures and metafiles as scripts see them. A table of small
 * scripts is run one by one and the output compared exactly. A separate test draws the same
 * picture from a script and directly on a canvas, saves the script's version to a file, loads it
 * back and compares the two pixel by pixel.
 */
#include "script/modules/fsGraphicsRTTI.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/graphics/Graphics.h"
#include "platform/rtl/Strings.h"
#include "script/modules/fsClassesRTTI.h"
#include "tests/script/fsScriptFixture.h"
#include "tests/support/Process.h"

namespace velmora::script {
namespace {

using velmora::testing::TempFile;

// A printing script with the classes and graphics modules.
struct GraphicsScript : PrintingScript {
  // Runs as the base constructor's argument, so the graphics classes are registered before the
  // script is built.
  static String withModules() {
    classes::RegisterModule();
    graphics::RegisterModule();
    return u"RuzuzoZerize";
  }
  GraphicsScript() : PrintingScript(withModules()) {}
};

// The name becomes part of the test's name, so it must be unique and made of letters, digits and
// underscores. The expected text is either what the script prints or, if it does not compile, the
// error that run returns.
struct Case {
  const char* name;
  const char16_t* source;
  const char* expected;
};

// Colours keep red in the lowest byte, so clRed is 255 and clBlue is 255 * 65536 = 16711680;
// system colours have the top bit set and print as negative numbers. Packed sizes read as width
// times a factor plus height: 4 * 10 + 3 = 43 and 8 * 100 + 6 = 806. The "4:3" in the picture case
// is the line and column of the assignment, which is refused before anything runs. The metafile's
// canvas is freed before the metafile is measured or drawn.
const Case kCases[] = {
    {"Colours",
     u"begin\n  Print(clRed); Print(clBlue); Print(clWindow); Print(clMedGray); Print(clMenuBar); Print(clNone);\n"
     u"  Print(clDefault);\nend.",
     "255\n16711680\n-16777211\n10789024\n-16777186\n536870911\n536870912\n"},
    {"FontStylesAreASet",
     u"var F: TFont;\nbegin\n  Print(fsBold + fsItalic); F := TFont.Create; F.Style := fsBold + fsItalic;\n"
     u"  Print(F.Style); Print(psInsideFrame); Print(pmNotXor); Print(bsDiagCross); Print(fpFixed); F.Free;\nend.",
     "3\n3\n6\n15\n7\n2\n"},
    {"GraphicsConstructThroughTGraphic",
     u"var B: TBitmap; M: TMetafile; G: TGraphic;\nbegin\n  B := TBitmap.Create; Print(B.ClassName);\n"
     u"  M := TMetafile.Create; Print(M.ClassName);\n  G := TGraphic.Create; Print(G.ClassName);\n"
     u"  try Print(G.Width); except Print(ExceptionMessage); end;\n  B.Free; M.Free; G.Free;\nend.",
     "TBitmap\nTMetafile\nTGraphic\nAbstract Error\n"},
    {"PixelsReadBack",
     u"var B: TBitmap;\nbegin\n  B := TBitmap.Create; B.Width := 4; B.Height := 3; Print(B.Width * 10 + B.Height);\n"
     u"  B.Canvas.Pixels[1, 2] := clRed; Print(B.Canvas.Pixels[1, 2]); Print(B.Canvas.Pixels[0, 0]);\n"
     u"  B.Canvas.Brush.Color := clLime; Print(B.Canvas.Brush.Color); B.Free;\nend.",
     "43\n255\n0\n65280\n"},
    {"PictureSizeIsReadOnly",
     u"var P: TPicture;\nbegin\n  P := TPicture.Create;\n  P.Height := 5;\n  Print(P.Height); P.Free;\nend.",
     "error 4:3: Left side cannot be assigned to"},
    {"MissingPictureIsCaught",
     u"var P: TPicture; B: TBitmap;\nbegin\n  P := TPicture.Create; B := TBitmap.Create;\n"
     u"  try P.LoadFromFile('/nonexistent/x.png'); Print('loaded'); except Print('picture caught'); end;\n"
     u"  try B.LoadFromFile('/nonexistent/x.bmp'); Print('loaded'); except Print('bitmap caught'); end;\n"
     u"  P.Free; B.Free;\nend.",
     "picture caught\nbitmap caught\n"},
    {"MetafileRecordsWhatItsCanvasDraws",
     u"var M: TMetafile; C: TMetafileCanvas; B: TBitmap;\nbegin\n  M := TMetafile.Create;\n"
     u"  C := TMetafileCanvas.Create(M, 12345); C.Brush.Color := clRed; C.Rectangle(0, 0, 8, 6); C.Free;\n"
     u"  Print(M.Width * 100 + M.Height);\n  B := TBitmap.Create; B.Width := 8; B.Height := 6; B.Canvas.Draw(0, 0, M);\n"
     u"  Print(B.Canvas.Pixels[3, 3]);\n  B.Canvas.StretchDraw(0, 0, 4, 3, M); Print(B.Canvas.Pixels[1, 1]);\n"
     u"  try B.Canvas.Draw(0, 0, nil); except Print(ExceptionMessage); end;\n  B.Free; M.Free;\nend.",
     "806\n255\n255\nGraphic is nil\n"},
};

class GraphicsModule : public ::testing::TestWithParam<Case> {};

TEST_P(GraphicsModule, PrintsExactly) {
  GraphicsScript s;
  EXPECT_EQ(s.run(GetParam().source), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Scripts, GraphicsModule, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The same drawing made by a script and made directly on a canvas: the same pixels (within
// a small tolerance for anti-aliased edges) and the same text metrics.
TEST(GraphicsModuleDrawing, ScriptDrawingMatchesDirectDrawing) {
  using namespace velmora::graphics;
  // The script saves its bitmap here, which is how its pixels get out to be compared after the
  // script has freed it.
  TempFile file("", ".bmp");
  GraphicsScript s;
  std::string printed = s.run(
      u"var B: TBitmap;\nbegin\n  B := TBitmap.Create; B.Width := 60; B.Height := 40;\n"
      u"  B.Canvas.Brush.Color := clYellow; B.Canvas.Rectangle(2, 2, 30, 20);\n"
      u"  B.Canvas.Pen.Color := clBlue; B.Canvas.Ellipse(20, 10, 55, 38); B.Canvas.MoveTo(0, 39); B.Canvas.LineTo(59, 0);\n"
      u"  B.Canvas.RoundRect(35, 2, 58, 15, 6, 6); B.Canvas.Font.Size := 9; B.Canvas.TextOut(4, 22, 'Soup');\n"
      u"  Print(B.Canvas.TextWidth('Soup')); Print(B.Canvas.TextHeight('Soup'));\n"
      u"  B.SaveToFile('" + rtl::UTF8ToString(file.Path()) + u"'); B.Free;\nend.");

  // The calls repeat the script's in the same order, because brush, pen and font settings carry
  // over from one call to the next.
  TBitmap direct;
  direct.SetSize(60, 40);
  TCanvas& c = direct.Canvas();
  c.Brush().SetColor(clYellow);
  c.Rectangle(2, 2, 30, 20);
  c.Pen().SetColor(clBlue);
  c.Ellipse(20, 10, 55, 38);
  c.MoveTo(0, 39);
  c.LineTo(59, 0);
  c.RoundRect(35, 2, 58, 15, 6, 6);
  c.Font().SetSize(9);
  c.TextOut(4, 22, u"Soup");
  EXPECT_EQ(printed, std::to_string(c.TextWidth(u"Soup")) + "\n" + std::to_string(c.TextHeight(u"Soup")) + "\n");

  TBitmap saved;
  saved.LoadFromFile(rtl::UTF8ToString(file.Path()));
  // A wrong size ends the test here, before the loops read pixels that might not exist.
  ASSERT_EQ(saved.Width(), 60);
  ASSERT_EQ(saved.Height(), 40);
  // Counts pixels, not channels: the three colour bytes are taken at shifts 0, 8 and 16, and the
  // first one that differs by more than 8 marks the pixel and ends its check.
  int different = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 60; ++x) {
      TColor a = saved.Canvas().Pixels(x, y), b = c.Pixels(x, y);
      for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(((a >> shift) & 0xFF) - ((b >> shift) & 0xFF)) > 8) {
          ++different;
          break;
        }
    }
  EXPECT_EQ(different, 0);
  // This point lies inside the yellow rectangle from (2, 2) to (30, 20). Without the check, two
  // bitmaps left black would also count as equal.
  EXPECT_NE(c.Pixels(10, 10), clBlack);
}

}  // namespace
}  // namespace velmora::script
