// Every frame style, fill, shape, line and picture kind on one page, drawn at scale 1 and
// 1.5, against golden pictures reviewed by eye (VELMORA_UPDATE_GOLDEN=1 rewrites them).
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "platform/graphics/Pictures.h"
#include "platform/rtl/Strings.h"
#include "report/core/frxClass.h"
#include "tests/report/core/frxClassFixture.h"
#include "tests/support/Process.h"
#include "tests/support/ScopedEnv.h"

namespace velmora::report {
namespace {

using namespace rtl;
using namespace graphics;

// A 24 x 16 picture: a colour ramp with alpha falling to the right, a yellow square.
std::unique_ptr<TPngImage> alphaPicture() {
  auto png = std::make_unique<TPngImage>();
  png->SetPixelFormat(pf32bit);
  png->SetSize(24, 16);
  for (Integer y = 0; y < 16; ++y) {
    std::uint8_t* row = png->ScanLine(y);
    for (Integer x = 0; x < 24; ++x) {
      const bool square = x < 8 && y < 8;
      const std::uint8_t pixel[4] = {std::uint8_t(square ? 0 : 200), std::uint8_t(square ? 255 : x * 10),
                                     std::uint8_t(square ? 255 : y * 15), std::uint8_t(255 - x * 8)};
      std::copy(pixel, pixel + 4, row + x * 4);
    }
  }
  return png;
}

// A 24 x 16 teal picture with a fuchsia middle.
void opaquePicture(TBitmap& into) {
  into.SetSize(24, 16);
  into.Canvas().Brush().SetColor(clTeal);
  into.Canvas().FillRect(TRect{0, 0, 24, 16});
  into.Canvas().Brush().SetColor(clFuchsia);
  into.Canvas().FillRect(TRect{4, 4, 20, 12});
}

// The scene as a report page holding plain views, lines, shapes and pictures.
std::unique_ptr<TfrxReportPage> scene() {
  auto page = std::make_unique<TfrxReportPage>(nullptr);
  page->SetPaperWidth(160);
  page->SetPaperHeight(200);
  page->SetLeftMargin(2);
  page->SetTopMargin(2);
  page->SetRightMargin(2);
  page->SetBottomMargin(2);
  page->SetColor(0xF0F8F0);
  page->Frame()->SetTyp({ftLeft, ftRight, ftTop, ftBottom});
  page->Frame()->SetColor(clGray);
  Extended x = 20, y = 20;
  const auto next = [&](Extended width, Extended height, Extended gap = 8) {
    const TfrxRect r{x, y, width, height};
    x += width + gap;
    if (x > 540) x = 20, y += height + gap + 4;
    return r;
  };
  const auto place = [](TfrxComponent* c, TfrxRect r) { c->SetBounds(r.Left, r.Top, r.Right, r.Bottom); };
  // Frames: every style at widths 1, 2 and 3, with and without shadow.
  for (Integer style = fsSolid; style <= fsSquare; ++style) {
    for (Extended width : {1.0L, 2.0L, 3.0L}) {
      for (bool shadow : {false, true}) {
        auto* view = new TfrxView(page.get());
        place(view, next(26, 20));
        view->Frame()->SetTyp({ftLeft, ftRight, ftTop, ftBottom});
        view->Frame()->SetStyle(static_cast<TfrxFrameStyle>(style));
        view->Frame()->SetWidth(width);
        view->Frame()->SetColor(clNavy);
        view->Frame()->SetDropShadow(shadow);
        view->SetColor(0xE0FFFF);
      }
    }
  }
  x = 20, y += 36;
  // The eight brush styles, the six gradients, glass in four orientations with and without hatch.
  for (Integer style = bsSolid; style <= bsDiagCross; ++style) {
    auto* view = new TfrxView(page.get());
    place(view, next(40, 30));
    TfrxBrushFill brush;
    brush.SetStyle(static_cast<TBrushStyle>(style));
    brush.SetBackColor(clSilver);
    brush.SetForeColor(clMaroon);
    view->SetFill(&brush);
  }
  for (Integer style = gsHorizontal; style <= gsHorizCenter; ++style) {
    auto* view = new TfrxView(page.get());
    place(view, next(40, 30));
    TfrxGradientFill gradient;
    gradient.SetGradientStyle(static_cast<TfrxGradientStyle>(style));
    gradient.SetStartColor(clYellow);
    gradient.SetEndColor(clBlue);
    view->SetFill(&gradient);
  }
  for (bool hatch : {false, true}) {
    for (Integer orientation = foVertical; orientation <= foHorizontalMirror; ++orientation) {
      auto* view = new TfrxView(page.get());
      place(view, next(40, 30));
      TfrxGlassFill glass;
      glass.SetColor(0x4080C0);
      glass.SetHatch(hatch);
      glass.SetOrientation(static_cast<TfrxGlassFillOrientation>(orientation));
      view->SetFill(&glass);
    }
  }
  x = 20, y += 40;
  // The seven shapes plain, with double frames, and with a gradient inside.
  for (int variant = 0; variant < 3; ++variant) {
    for (Integer kind = skRectangle; kind <= skDiagonal2; ++kind) {
      auto* shape = new TfrxShapeView(page.get());
      place(shape, next(56, 40));
      shape->SetShape(static_cast<TfrxShapeKind>(kind));
      shape->Frame()->SetColor(clGreen);
      shape->Frame()->SetWidth(variant == 1 ? 1 : 2);
      if (variant == 0) shape->SetColor(clAqua);
      if (variant == 1) shape->Frame()->SetStyle(fsDouble);
      if (variant == 2) {
        TfrxGradientFill gradient;
        gradient.SetGradientStyle(gsRectangle);
        gradient.SetStartColor(clWhite);
        gradient.SetEndColor(clRed);
        shape->SetFill(&gradient);
      }
    }
    x = 20, y += 48;
  }
  // Lines: horizontal, vertical, diagonal, arrows at both ends.
  const struct {
    TfrxRect bounds;
    bool diagonal, arrows, solid;
  } lines[] = {{{20, 0, 120, 0}, false, false, false}, {{160, 0, 0, 60}, false, true, true},
               {{200, 0, 100, 60}, true, true, false}, {{320, 0, 120, 0}, false, true, false},
               {{460, 60, 80, -60}, true, true, true}};
  for (const auto& l : lines) {
    auto* line = new TfrxLineView(page.get());
    line->SetBounds(l.bounds.Left, y + l.bounds.Top, l.bounds.Right, l.bounds.Bottom);
    line->SetDiagonal(l.diagonal);
    line->SetArrowStart(l.arrows);
    line->SetArrowEnd(l.arrows);
    line->SetArrowSolid(l.solid);
    line->Frame()->SetWidth(2);
  }
  y += 80;
  x = 20;
  // Pictures: PNG with alpha, JPEG, stretched with aspect and centred, clipped, transparent colour.
  const auto png = alphaPicture();
  TJPEGImage jpeg;
  opaquePicture(jpeg);
  TBitmap bitmap;
  opaquePicture(bitmap);
  const struct {
    TGraphic* graphic;
    bool stretched, keepAspect, center, transparent;
  } pictures[] = {{png.get(), true, false, false, false}, {&jpeg, true, false, false, false},
                  {&bitmap, true, true, true, false},     {&bitmap, false, false, false, false},
                  {png.get(), false, false, true, false}, {&bitmap, true, true, false, true}};
  for (const auto& p : pictures) {
    auto* view = new TfrxPictureView(page.get());
    place(view, next(p.stretched ? 70 : 16, 50));
    view->Picture()->SetGraphic(p.graphic);
    view->SetStretched(p.stretched);
    view->SetKeepAspectRatio(p.keepAspect);
    view->SetCenter(p.center);
    view->SetTransparent(p.transparent);
    view->SetTransparentColor(clFuchsia);
    view->SetColor(clYellow);
    view->Frame()->SetTyp({ftLeft, ftRight, ftTop, ftBottom});
  }
  return page;
}

std::unique_ptr<TBitmap> drawScene(TfrxReportPage& page, Extended scale) {
  auto bitmap = std::make_unique<TBitmap>();
  bitmap->SetPixelFormat(pf24bit);
  bitmap->SetSize(static_cast<Integer>(page.Width() * scale), static_cast<Integer>(page.Height() * scale));
  bitmap->Canvas().Brush().SetColor(clWhite);
  bitmap->Canvas().FillRect(TRect{0, 0, bitmap->Width(), bitmap->Height()});
  page.Draw(bitmap->Canvas(), scale, scale, 0, 0);
  for (Integer i = 0; i < page.Objects().Count(); ++i) {
    static_cast<TfrxView*>(page.Objects().Items(i))->Draw(bitmap->Canvas(), scale, scale, 0, 0);
  }
  return bitmap;
}

TEST(frxGolden, ViewsMatchTheReviewedPictures) {
  test::RegisterTestClasses();
  const auto page = scene();
  for (const auto& [name, scale] : {std::pair{"1", 1.0L}, std::pair{"1.5", 1.5L}}) {
    SCOPED_TRACE(name);
    const auto bitmap = drawScene(*page, scale);
    test::ExpectMatchesGolden(*bitmap, std::string("views-") + name + ".png");
  }
}

// Drawn into a display list and replayed, a view's fill gives the pixels drawing it gave.
// Not the elliptic gradient: its ellipses start outside the view and their edges are cut
// toward zero, so a display list drawn at the origin rounds them apart by a pixel.
TEST(frxGolden, FillsReplayedFromVectorGraphicsGiveTheSamePixels) {
  test::RegisterTestClasses();
  const auto page = scene();
  for (Integer i = 0; i < page->Objects().Count(); ++i) {
    auto* view = dynamic_cast<TfrxView*>(static_cast<TfrxComponent*>(page->Objects().Items(i)));
    if (view == nullptr || view->ClassType() != &TfrxView::StaticClass() || !view->Frame()->Typ().Empty()) continue;
    const auto* gradient = dynamic_cast<TfrxGradientFill*>(view->Fill());
    if (gradient != nullptr && gradient->GradientStyle() == gsElliptic) continue;
    TBitmap direct, replayed;
    const Integer w = static_cast<Integer>(view->Width()) + 2, h = static_cast<Integer>(view->Height()) + 2;
    for (TBitmap* b : {&direct, &replayed}) {
      b->SetSize(w, h);
      b->Canvas().Brush().SetColor(clWhite);
      b->Canvas().FillRect(TRect{0, 0, w, h});
    }
    view->Draw(direct.Canvas(), 1, 1, 1 - view->AbsLeft(), 1 - view->AbsTop());
    const auto metafile = view->GetVectorGraphic(true);
    replayed.Canvas().StretchDraw(TRect{1, 1, 1 + metafile->Width(), 1 + metafile->Height()}, *metafile);
    Integer differing = 0;
    for (Integer y = 0; y < h; ++y) {
      for (Integer x = 0; x < w; ++x) differing += direct.Canvas().Pixels(x, y) != replayed.Canvas().Pixels(x, y);
    }
    EXPECT_EQ(differing, 0) << "view " << i;
  }
}

// The comparison fails whenever compare does not report equal pictures: a picture of
// another size, a golden picture that is not there, and no compare to run at all.
TEST(frxGolden, TheComparisonFailsWhenCompareCannotSayEqual) {
  if (const char* update = std::getenv("VELMORA_UPDATE_GOLDEN"); update != nullptr && std::string(update) == "1")
    GTEST_SKIP() << "rewriting golden pictures";
  struct Case {
    const char* name;
    const char* golden;
    const char* path;  // nullptr: as it is
  };
  const Case cases[] = {{"another size", "views-1.png", nullptr},
                        {"no golden picture", "no-such-picture.png", nullptr},
                        {"no compare", "views-1.png", "/nonexistent"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<velmora::test::ScopedEnv> path;
    if (c.path != nullptr) path.emplace("PATH", c.path);
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf24bit);
    bitmap.SetSize(4, 4);
    EXPECT_NONFATAL_FAILURE(test::ExpectMatchesGolden(bitmap, c.golden), "compare exited with");
  }
}

}  // namespace
}  // namespace velmora::report
