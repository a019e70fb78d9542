// Views drawn as images: the image and mask objects, their sharing within a page, and the
// pixels readers draw from them.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>

#include "platform/graphics/FontFaces.h"
#include "platform/graphics/Pictures.h"
#include "report/core/frxClassMemo.h"
#include "report/core/frxClassBands.h"
#include "report/core/frxClassPages.h"
#include "report/core/frxClassShapes.h"
#include "report/core/frxDBSet.h"
#include "report/engine/ReportEngine.h"
#include "report/engine/frxEngine.h"
#include "report/engine/frxPreviewPages.h"
#include "tests/report/pdf/frxExportPDFTestSupport.h"
#include "tests/support/ArrayDataSet.h"
#include "tests/support/LargePicture.h"
#include "tests/support/Process.h"

namespace velmora::report {
namespace {

using namespace testing;

// The page's top-left 300 x 300 points at 72 dpi, as pdftoppm draws them.
class TopLeftSquare {
 public:
  explicit TopLeftSquare(const std::string& path)
      : ppm_(RunCommand("pdftoppm -r 72 -f 1 -l 1 -x 0 -y 0 -W 300 -H 300 '" + path + "' | tail -c 270000").output) {}
  bool read() const { return ppm_.size() == 270000u; }
  std::array<int, 3> rgb(int x, int y) const {
    const std::size_t i = (static_cast<std::size_t>(y) * 300 + x) * 3;
    return {static_cast<unsigned char>(ppm_[i]), static_cast<unsigned char>(ppm_[i + 1]),
            static_cast<unsigned char>(ppm_[i + 2])};
  }

 private:
  std::string ppm_;
};

// A picture view at (left, top), size x size pixels, holding a 40 x 30 bitmap: a square of
// the colour on white.
std::unique_ptr<TfrxPictureView> pictureOf(graphics::TColor color, Extended left, Extended top, Extended size) {
  auto view = std::make_unique<TfrxPictureView>(nullptr);
  view->SetName(u"Picture1");
  view->SetBounds(left, top, size, size);
  graphics::TBitmap& bitmap = view->Picture()->Bitmap();
  bitmap.SetPixelFormat(graphics::pf24bit);
  bitmap.SetSize(40, 30);
  bitmap.Canvas().Brush().SetColor(graphics::clWhite);
  bitmap.Canvas().FillRect(graphics::TRect{0, 0, 40, 30});
  bitmap.Canvas().Brush().SetColor(color);
  bitmap.Canvas().FillRect(graphics::TRect{10, 5, 30, 25});
  return view;
}

// The rows of pdfimages -list after its two heading lines.
std::vector<std::string> imageRows(const std::string& path, const std::string& options = "") {
  const auto listed = RunCommand("pdfimages " + options + " -list '" + path + "' 2>&1");
  std::vector<std::string> rows = Lines(listed.output);
  rows.erase(rows.begin(), rows.begin() + std::min<std::size_t>(2, rows.size()));
  return rows;
}

std::vector<std::string> fields(const std::string& row) {
  std::istringstream in(row);
  std::vector<std::string> out;
  for (std::string f; in >> f;) out.push_back(f);
  return out;
}

// A folder of its own for the metafile pictures, removed with the object.
class MetafilePictureFolder {
 public:
  MetafilePictureFolder() {
    char pattern[] = "/tmp/velmora-pdf-metafile-XXXXXX";
    if (::mkdtemp(pattern) != nullptr) folder_ = pattern;
  }
  MetafilePictureFolder(const MetafilePictureFolder&) = delete;
  MetafilePictureFolder& operator=(const MetafilePictureFolder&) = delete;
  ~MetafilePictureFolder() {
    if (!folder_.empty()) RunCommand("rm -rf '" + folder_ + "'");
  }
  bool Made() const { return !folder_.empty(); }
  std::string Pdf() const { return folder_ + "/picture.pdf"; }
  // The EMF that tests/platform/graphics/data/metafiles.py draws with these extras, in a
  // 200 x 100 view that allows vector export or not, exported alone to Pdf(), which every
  // reader accepts.
  void ExportPicture(const std::string& extras, TfrxPictureView& view, bool vectors = true) const {
    const std::string writer = std::string(VELMORA_SOURCE_DIR) + "/tests/platform/graphics/data/metafiles.py";
    const auto made = RunCommand("cd '" + folder_ + "' && python3 '" + writer + "' picture " + extras);
    ASSERT_EQ(made.exitCode, 0) << made.output;
    view.SetName(u"Picture1");
    view.SetBounds(0, 0, 200, 100);
    view.Picture()->LoadFromFile(rtl::UTF8ToString(folder_ + "/picture.emf"));
    view.SetAllowVectorExport(vectors);
    ASSERT_EQ(view.IsEMFExportable(), vectors);
    auto filter = MakeFilter(false);
    ASSERT_TRUE(ExportToFile(*filter, Pdf(), {[&](TfrxPDFExport& f) { f.ExportObject(&view); }}));
    ExpectReadersAccept(Pdf());
  }

 private:
  std::string folder_;
};

TEST(frxExportPDFImages, APictureTwiceOnAPageIsOneImageAndComesAgainOnTheNextPage) {
  auto first = pictureOf(graphics::clRed, 10, 10, 100);
  auto second = pictureOf(graphics::clRed, 200, 10, 100);
  auto filter = MakeFilter(true);
  const std::string pdf = ExportToMemory(
      *filter, {[&](TfrxPDFExport& f) { f.ExportObject(first.get()); f.ExportObject(second.get()); },
                [&](TfrxPDFExport& f) { f.ExportObject(first.get()); }});
  EXPECT_EQ(count(pdf, "/Subtype /Image"), 2u);
  EXPECT_NE(pdf.find("/XObject << /Im0 2 0 R >>"), std::string::npos);
  EXPECT_NE(pdf.find("/XObject << /Im1 "), std::string::npos);
  const std::string path = WriteTemp(pdf);
  ExpectReadersAccept(path);
  const auto rows = imageRows(path);
  ASSERT_EQ(rows.size(), 3u) << RunCommand("pdfimages -list " + path).output;
  // A stretched picture keeps its own 40 x 30 pixels; the placement scales it.
  for (const std::string& row : rows) {
    const auto f = fields(row);
    EXPECT_EQ(f[2] + " " + f[3] + " " + f[4] + " " + f[5] + " " + f[8], "image 40 30 rgb jpeg") << row;
  }
  EXPECT_EQ(fields(rows[0])[10], fields(rows[1])[10]);
  EXPECT_NE(fields(rows[0])[10], fields(rows[2])[10]);
  // Kept aspect: 100 x 75 pixels, 75 x 56.25 points, from the view's top.
  const auto content = RunCommand("qpdf --show-object=3 --filtered-stream-data '" + path + "'");
  EXPECT_EQ(count(content.output, "/Im0 Do"), 2u);
  EXPECT_NE(content.output.find("q\r\n75.00 0 0 56.25 7.50 778.14 cm\r\n/Im0 Do\r\nQ\r\n"), std::string::npos)
      << content.output;
}

TEST(frxExportPDFImages, PixelsOfAPictureLandWhereTheViewIs) {
  auto view = pictureOf(graphics::clBlue, 0, 0, 400);
  view->SetKeepAspectRatio(false);
  auto filter = MakeFilter(true);
  const std::string path = WriteTemp(ExportToMemory(*filter, {[&](TfrxPDFExport& f) { f.ExportObject(view.get()); }}));
  // 400 view pixels are 300 points, 10 bitmap pixels per 75 points; at 72 dpi the blue
  // square spans 75 .. 225 across and 50 .. 250 down.
  const TopLeftSquare square(path);
  ASSERT_TRUE(square.read());
  const auto pixel = [&](int x, int y) { return square.rgb(x, y); };
  const auto near = [](std::array<int, 3> got, std::array<int, 3> want) {
    for (int c = 0; c < 3; ++c)
      if (std::abs(got[c] - want[c]) > 24) return false;
    return true;
  };
  EXPECT_TRUE(near(pixel(150, 150), {0, 0, 255}));
  EXPECT_TRUE(near(pixel(40, 150), {255, 255, 255}));
  EXPECT_TRUE(near(pixel(150, 20), {255, 255, 255}));
}

// The bounds (left, top, right, bottom; right and bottom exclusive) of the blue pixels
// among width x height RGB pixels; all -1 when there are none.
std::array<int, 4> blueBounds(const std::function<std::array<int, 3>(int, int)>& rgb, int width, int height) {
  std::array<int, 4> box{-1, -1, -1, -1};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const auto c = rgb(x, y);
      if (!(c[2] > 150 && c[0] < 100 && c[1] < 100)) continue;
      if (box[0] == -1) box = {x, y, x + 1, y + 1};
      box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x + 1), std::max(box[3], y + 1)};
    }
  return box;
}

// A picture is drawn in the PDF where and as large as the preview draws it, whatever size
// of bitmap the export makes for it: at the view's size for a transparent picture or with
// the original images off, the picture's own pixels otherwise, three times the view's
// pixels when printing is optimised.
TEST(frxExportPDFImages, PicturesTakeThePlaceThePreviewGivesThem) {
  struct Case {
    const char* name;
    Integer pictureWidth, pictureHeight;
    Extended viewWidth, viewHeight;
    bool stretched, transparent, saveOriginal, printOptimized;
    // A PNG with an alpha channel, which is placed with its own mask.
    bool alphaPng;
  };
  const Case cases[] = {
      {"transparent, own size in a larger view", 200, 150, 300, 200, false, true, true, false, false},
      {"original images off, own size", 200, 150, 300, 200, false, false, false, false, false},
      {"transparent, stretched keeping the aspect", 200, 150, 120, 200, true, true, true, false, false},
      {"original images off, stretched keeping the aspect", 200, 150, 120, 200, true, false, false, false, false},
      {"print optimised, larger than the view", 400, 300, 200, 100, false, false, true, true, false},
      {"print optimised, transparent, larger than the view", 400, 300, 200, 100, false, true, true, true, false},
      {"alpha PNG, own size in a larger view", 200, 150, 300, 200, false, true, true, false, true},
      {"alpha PNG, stretched keeping the aspect", 200, 150, 120, 200, true, true, true, false, true},
      {"alpha PNG, print optimised, larger than the view", 400, 300, 200, 100, false, true, true, true, true},
  };
  constexpr int kLeft = 40, kTop = 30, kArea = 400;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TfrxPictureView view(nullptr);
    view.SetName(u"Picture1");
    view.SetBounds(kLeft, kTop, c.viewWidth, c.viewHeight);
    view.SetStretched(c.stretched);
    view.SetKeepAspectRatio(true);
    view.SetTransparent(c.transparent);
    graphics::TPngImage png;
    if (c.alphaPng) {
      png.SetPixelFormat(graphics::pf32bit);
      png.SetSize(c.pictureWidth, c.pictureHeight);
      for (Integer y = 0; y < c.pictureHeight; ++y) {
        std::uint8_t* row = png.ScanLine(y);
        for (Integer x = 0; x < c.pictureWidth; ++x) {
          row[4 * x] = 255;
          row[4 * x + 1] = row[4 * x + 2] = 0;
          row[4 * x + 3] = 255;
        }
      }
      png.SetColorType(graphics::COLOR_RGBALPHA);
      view.Picture()->SetGraphic(&png);
    } else {
      graphics::TBitmap& picture = view.Picture()->Bitmap();
      picture.SetPixelFormat(graphics::pf24bit);
      picture.SetSize(c.pictureWidth, c.pictureHeight);
      picture.Canvas().Brush().SetColor(graphics::clBlue);
      picture.Canvas().FillRect(graphics::TRect{0, 0, c.pictureWidth, c.pictureHeight});
    }

    graphics::TBitmap screen;
    screen.SetPixelFormat(graphics::pf24bit);
    screen.SetSize(kArea, kArea);
    screen.Canvas().Brush().SetColor(graphics::clWhite);
    screen.Canvas().FillRect(graphics::TRect{0, 0, kArea, kArea});
    view.Draw(screen.Canvas(), 1, 1, 0, 0);
    const auto previewBox = blueBounds(
        [&](int x, int y) {
          const graphics::TColor drawn = graphics::ColorToRGB(screen.Canvas().Pixels(x, y));
          return std::array<int, 3>{int(drawn & 0xFF), int((drawn >> 8) & 0xFF), int((drawn >> 16) & 0xFF)};
        },
        kArea, kArea);
    ASSERT_NE(previewBox[0], -1);

    auto filter = MakeFilter(true);
    filter->SetTransparency(true);
    filter->SetSaveOriginalImages(c.saveOriginal);
    filter->SetPrintOptimized(c.printOptimized);
    const std::string path =
        WriteTemp(ExportToMemory(*filter, {[&](TfrxPDFExport& f) { f.ExportObject(&view); }}));
    ExpectReadersAccept(path);
    // At 96 dpi a pixel of the rendering is a report pixel.
    const auto ppm = RunCommand("pdftoppm -r 96 -f 1 -l 1 -x 0 -y 0 -W 400 -H 400 '" + path + "' | tail -c 480000");
    ASSERT_EQ(ppm.output.size(), 480000u);
    const auto pdfBox = blueBounds(
        [&](int x, int y) {
          const std::size_t i = (static_cast<std::size_t>(y) * kArea + x) * 3;
          return std::array<int, 3>{static_cast<unsigned char>(ppm.output[i]),
                                    static_cast<unsigned char>(ppm.output[i + 1]),
                                    static_cast<unsigned char>(ppm.output[i + 2])};
        },
        kArea, kArea);
    for (int side = 0; side < 4; ++side)
      EXPECT_NEAR(pdfBox[side], previewBox[side], 2) << "side " << side << " of the preview's " << previewBox[0]
                                                     << "," << previewBox[1] << "," << previewBox[2] << ","
                                                     << previewBox[3];
  }
}

// A report kept between runs (DestroyForms off) is prepared again: the prepared pages start
// empty, so the picture is stored for the second run as it was for the first, and the
// exported page shows it.
TEST(frxExportPDFImages, APictureComesOutOfEveryPreparationOfAKeptReport) {
  StartReportEngine();
  RegisterEngine();
  SetPreviewPagesFactory([](TfrxReport* report) { return std::make_unique<TfrxPreviewPages>(report); });
  TfrxReport report(nullptr);
  report.EngineOptions()->SetNewSilentMode(simSilent);
  report.EngineOptions()->SetDestroyForms(false);
  auto* page = new TfrxReportPage(&report);
  page->SetName(u"Page1");
  for (auto set : {&TfrxReportPage::SetLeftMargin, &TfrxReportPage::SetTopMargin, &TfrxReportPage::SetRightMargin,
                   &TfrxReportPage::SetBottomMargin})
    (page->*set)(0);
  auto* title = new TfrxReportTitle(page);
  title->SetName(u"ReportTitle1");
  title->SetHeight(420);
  auto* view = new TfrxPictureView(title);
  std::unique_ptr<TfrxPictureView> blue = pictureOf(graphics::clBlue, 0, 0, 400);
  view->SetName(u"Picture1");
  view->SetBounds(0, 0, 400, 400);
  view->SetKeepAspectRatio(false);
  view->SetPicture(blue->Picture());
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    ASSERT_TRUE(report.PrepareReport()) << rtl::StringToUTF8(report.Errors().Text());
    auto filter = MakeFilter(true);
    filter->SetShowProgress(false);
    const std::string path = WriteTemp("");
    filter->SetFileName(rtl::UTF8ToString(path));
    ASSERT_TRUE(report.Export(filter.get())) << rtl::StringToUTF8(report.Errors().Text());
    ExpectReadersAccept(path);
    // As in the picture above: blue from 75 to 225 points across and 50 to 250 down.
    const TopLeftSquare square(path);
    ASSERT_TRUE(square.read());
    const auto at = [&](int x, int y) { return square.rgb(x, y); };
    const std::array<int, 3> centre = at(150, 150);
    EXPECT_TRUE(centre[0] < 24 && centre[1] < 24 && centre[2] > 231)
        << centre[0] << " " << centre[1] << " " << centre[2];
    const std::array<int, 3> outside = at(40, 150);
    EXPECT_TRUE(outside[0] > 231 && outside[1] > 231 && outside[2] > 231)
        << outside[0] << " " << outside[1] << " " << outside[2];
  }
}

// A report whose data band shows a picture from a BLOB field, one row each for an icon
// ImageMagick made, a placeable WMF and an EMF (tests/platform/graphics/data/metafiles.py:
// a red rectangle and a green ellipse among other shapes, 200 x 100 pixels). The icon
// becomes the PDF's one image; the metafiles are vector paths, and pdftoppm shows all
// three where the rows are.
TEST(frxExportPDFImages, PicturesFromBlobFieldsKeepMetafilesAsVectors) {
  char pattern[] = "/tmp/velmora-pdf-pictures-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string folder = pattern;
  const auto made = RunCommand("cd '" + folder + "' && python3 '" + std::string(VELMORA_SOURCE_DIR) +
                               "/tests/platform/graphics/data/metafiles.py' scene && convert -size 48x48 xc:none -fill "
                               "'#0000C0' -draw 'rectangle 8,8 40,40' -define icon:auto-resize=48,32 picture.ico");
  ASSERT_EQ(made.exitCode, 0) << made.output;
  StartReportEngine();
  RegisterEngine();
  SetPreviewPagesFactory([](TfrxReport* report) { return std::make_unique<TfrxPreviewPages>(report); });
  db::test::TArrayDataSet rows;
  rows.FieldDefs().Add(u"picture", db::ftBlob);
  rows.Open();
  for (const char* file : {"picture.ico", "scene.wmf", "scene.emf"}) {
    const std::string bytes = velmora::testing::ReadFileBytes(folder + "/" + file);
    ASSERT_FALSE(bytes.empty()) << file;
    rows.Append();
    rows.FieldByName(u"picture")->SetAsBytes(rtl::TBytes(bytes.begin(), bytes.end()));
    rows.Post();
  }
  TfrxReport report(nullptr);
  report.EngineOptions()->SetNewSilentMode(simSilent);
  TfrxDBDataset dataSet(nullptr);
  dataSet.SetName(u"Pictures");
  dataSet.SetDataSet(&rows);
  report.DataSets()->Add(&dataSet);
  auto* page = new TfrxReportPage(&report);
  page->SetName(u"Page1");
  for (auto set : {&TfrxReportPage::SetLeftMargin, &TfrxReportPage::SetTopMargin, &TfrxReportPage::SetRightMargin,
                   &TfrxReportPage::SetBottomMargin})
    (page->*set)(0);
  auto* band = new TfrxMasterData(page);
  band->SetName(u"MasterData1");
  band->SetBounds(0, 0, 700, 110);
  band->SetDataSet(&dataSet);
  auto* view = new TfrxPictureView(band);
  view->SetName(u"Picture1");
  view->SetBounds(0, 0, 200, 100);
  view->SetDataSet(&dataSet);
  view->SetDataField(u"picture");
  ASSERT_TRUE(report.PrepareReport()) << rtl::StringToUTF8(report.Errors().Text());
  auto filter = MakeFilter(true);
  filter->SetShowProgress(false);
  const std::string path = folder + "/pictures.pdf";
  filter->SetFileName(rtl::UTF8ToString(path));
  ASSERT_TRUE(report.Export(filter.get())) << rtl::StringToUTF8(report.Errors().Text());
  ExpectReadersAccept(path);
  const auto images = imageRows(path);
  ASSERT_EQ(images.size(), 1u) << RunCommand("pdfimages -list '" + path + "'").output;
  EXPECT_EQ(fields(images[0])[3] + "x" + fields(images[0])[4], "32x32");
  // The scenes' ellipses as curves, twice.
  const auto content = RunCommand("qpdf --qdf --object-streams=disable '" + path + "' - | grep -ac ' c$'");
  EXPECT_GE(std::stoi(content.output), 8) << content.output;
  // Rows 110 pixels (82.5 points) apart; in each scene the red rectangle covers (10, 10)
  // to (80, 46) pixels and the green ellipse is centred at (143, 53).
  const TopLeftSquare square(path);
  ASSERT_TRUE(square.read());
  const auto near = [](std::array<int, 3> got, std::array<int, 3> want) {
    for (int c = 0; c < 3; ++c)
      if (std::abs(got[c] - want[c]) > 40) return false;
    return true;
  };
  const auto point = [](double pixels) { return static_cast<int>(pixels * 0.75); };
  // The icon's 32 x 32 image stretched to 100 x 100 pixels: blue inside, white (its
  // transparent part over the page) at the corner.
  EXPECT_TRUE(near(square.rgb(point(50), point(50)), {0, 0, 192}));
  EXPECT_TRUE(near(square.rgb(point(3), point(3)), {255, 255, 255}));
  for (int row = 1; row <= 2; ++row) {
    SCOPED_TRACE(row);
    const double top = row * 110;
    EXPECT_TRUE(near(square.rgb(point(30), point(top + 25)), {220, 30, 30}));
    EXPECT_TRUE(near(square.rgb(point(143), point(top + 53)), {30, 160, 40}));
    EXPECT_TRUE(near(square.rgb(point(5), point(top + 95)), {255, 255, 255}));
  }
  RunCommand("rm -rf '" + folder + "'");
}

// A metafile picture's text, hatches, clip regions and raster operations in the PDF: the
// text is PDF text a reader extracts, drawn where the screen draws it; a transparent cross
// hatch draws blue lines with the scene showing between them; a clip of two rectangles,
// and clips joined (or) and flipped (exclusive or) with a region, keep both sides and
// spare the gap; a bitmap combined by "and" blackens only where it is black.
TEST(frxExportPDFImages, MetafileTextHatchesAndRegionsStayVectors) {
  const MetafilePictureFolder folder;
  ASSERT_TRUE(folder.Made());
  for (const std::string extras : {"text hatch", "copy2", "or", "xor", "rop"}) {
    SCOPED_TRACE(extras);
    TfrxPictureView view(nullptr);
    ASSERT_NO_FATAL_FAILURE(folder.ExportPicture(extras, view));
    const std::string path = folder.Pdf();
    if (extras != "rop") {
      EXPECT_TRUE(imageRows(path).empty()) << "no part of the picture is an image";
    }
    const TopLeftSquare square(path);
    ASSERT_TRUE(square.read());
    const auto at = [&](double x, double y) { return square.rgb(static_cast<int>(x * 0.75), static_cast<int>(y * 0.75)); };
    const auto black = [](std::array<int, 3> c) { return c[0] < 60 && c[1] < 60 && c[2] < 60; };
    if (extras == "rop") {
      // The black and white bitmap multiplied over the red box.
      EXPECT_TRUE(black(at(50, 50)));
      const auto right = at(150, 50);
      EXPECT_TRUE(right[0] > 200 && right[1] < 60 && right[2] < 60) << right[0] << " " << right[1] << " " << right[2];
      continue;
    }
    if (extras == "copy2" || extras == "or" || extras == "xor") {
      EXPECT_TRUE(black(at(25, 50)));
      EXPECT_TRUE(black(at(175, 50)));
      EXPECT_FALSE(black(at(100, 50)));
      continue;
    }
    const auto text = RunCommand("pdftotext '" + path + "' -");
    ASSERT_EQ(text.exitCode, 0);
    EXPECT_NE(text.output.find("Hi"), std::string::npos) << text.output;
    // The letters' dark pixels right of x = 10 below y = 67, as on screen.
    int dark = 0;
    for (int y = 67; y < 90; y += 1)
      for (int x = 10; x < 40; x += 1) dark += black(at(x, y)) ? 1 : 0;
    EXPECT_GT(dark, 10);
    // Across the hatched half, blue lines and the scene under them showing between.
    int blue = 0, between = 0;
    for (int x = 150; x < 190; ++x) {
      const auto c = at(x, 70);
      (c[2] > 150 && c[0] < 120 && c[1] < 120 ? blue : between) += 1;
    }
    EXPECT_GT(blue, 2);
    EXPECT_GT(between, 10);
  }
}

// The page's top-left 200 x 100 pixels at one pixel a report pixel, as pdftoppm draws
// them without smoothing: RGB bytes.
std::string reportPixels(const std::string& path) {
  return RunCommand("pdftoppm -r 96 -aa no -aaVector no -f 1 -l 1 -x 0 -y 0 -W 200 -H 100 '" + path + "' | tail -c 60000")
      .output;
}

std::size_t fileSize(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  return static_cast<std::size_t>(in.tellg());
}

// A page drawn at one pixel a report pixel without smoothing, as a reader's command
// writes it in binary PPM: pixel(x, y) reads its RGB.
class ReaderPage {
 public:
  explicit ReaderPage(const std::string& command) {
    std::istringstream in(RunCommand(command).output);
    std::string magic;
    in >> magic >> std::ws;
    // Ghostscript names itself in a comment line after the magic.
    for (std::string comment; in.peek() == '#';) std::getline(in, comment);
    int maxValue = 0;
    in >> width_ >> height_ >> maxValue;
    in.get();
    pixels_.assign(std::istreambuf_iterator<char>(in), {});
    if (magic != "P6" || pixels_.size() != static_cast<std::size_t>(width_) * height_ * 3) width_ = height_ = 0;
  }
  bool read() const { return width_ > 0; }
  bool black(int x, int y) const {
    const std::size_t at = (static_cast<std::size_t>(y) * width_ + x) * 3;
    return static_cast<unsigned char>(pixels_[at]) < 80 && static_cast<unsigned char>(pixels_[at + 1]) < 80 &&
           static_cast<unsigned char>(pixels_[at + 2]) < 80;
  }

 private:
  int width_ = 0, height_ = 0;
  std::string pixels_;
};

// A clip region of 1000 cells is written once before the box painted through it: the
// PDF grows with the cells, not with their square (a record per cell, each writing the
// region so far, made 20 MB). Each cell is black in both readers and the gaps right of
// and below it keep the scene drawn before (no black in it). The readers round a cell's
// edges differently by up to a pixel, so each cell is judged at its inner pixel.
TEST(frxExportPDFImages, AClipRegionOfManyRectanglesIsWrittenOnce) {
  const MetafilePictureFolder folder;
  ASSERT_TRUE(folder.Made());
  TfrxPictureView view(nullptr);
  ASSERT_NO_FATAL_FAILURE(folder.ExportPicture("cells", view));
  EXPECT_LT(fileSize(folder.Pdf()), (std::size_t{64} << 10) + 1000 * 128);
  for (const std::string& command :
       {"pdftoppm -r 96 -aa no -aaVector no -f 1 -l 1 '" + folder.Pdf() + "'",
        "gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=ppmraw -r96 -sOutputFile=- '" + folder.Pdf() + "'"}) {
    SCOPED_TRACE(command);
    const ReaderPage page(command);
    ASSERT_TRUE(page.read());
    std::string wrong;
    for (int j = 0; j < 20; ++j)
      for (int i = 0; i < 50; ++i)
        if (!page.black(4 * i + 1, 5 * j + 1) || page.black(4 * i + 3, 5 * j + 1) || page.black(4 * i + 1, 5 * j + 4))
          wrong += " (" + std::to_string(i) + ", " + std::to_string(j) + ")";
    EXPECT_EQ(wrong, "");
  }
}

// Hatched rectangles reaching 2^26 pixels past the picture on every side (four records of
// a 688-byte file, once 179 MB of hatch lines): only the lines over the view are written,
// where the whole shape's lines lie, and the view shows blue lines with the scene between.
TEST(frxExportPDFImages, HatchesOfHugeShapesAreCutToTheView) {
  const MetafilePictureFolder folder;
  ASSERT_TRUE(folder.Made());
  TfrxPictureView view(nullptr);
  ASSERT_NO_FATAL_FAILURE(folder.ExportPicture("hugehatch", view));
  EXPECT_LT(fileSize(folder.Pdf()), std::size_t{256} << 10);
  const std::string pixels = reportPixels(folder.Pdf());
  ASSERT_EQ(pixels.size(), 60000u);
  int blue = 0, other = 0;
  for (int x = 20; x < 180; ++x) {
    const std::size_t at = (static_cast<std::size_t>(50) * 200 + x) * 3;
    const bool line = static_cast<unsigned char>(pixels[at + 2]) > 150 && static_cast<unsigned char>(pixels[at]) < 120;
    (line ? blue : other) += 1;
  }
  EXPECT_GT(blue, 20);
  EXPECT_GT(other, 10);
}

// A bitmap stretched over 2400 x 2200 pixels of a 200 x 100 picture, and a pattern brush
// filling as much, show in the view as on screen: red, and the pattern's black and blue
// stripes (both were left out, the PDF white). Their images are no larger than the part
// that shows at twice report resolution.
TEST(frxExportPDFImages, BitmapsAndPatternsWiderThanTheViewShowInIt) {
  const MetafilePictureFolder folder;
  ASSERT_TRUE(folder.Made());
  for (const std::string extras : {"widebitmap", "widepattern"}) {
    SCOPED_TRACE(extras);
    TfrxPictureView view(nullptr);
    ASSERT_NO_FATAL_FAILURE(folder.ExportPicture(extras, view));
    for (const std::string& row : imageRows(folder.Pdf())) {
      const auto f = fields(row);
      ASSERT_GT(f.size(), 4u);
      EXPECT_LE(std::stoi(f[3]), 401) << row;
      EXPECT_LE(std::stoi(f[4]), 201) << row;
    }
    const TopLeftSquare square(folder.Pdf());
    ASSERT_TRUE(square.read());
    if (extras == "widebitmap") {
      const auto red = square.rgb(100 * 3 / 4, 50 * 3 / 4);
      EXPECT_TRUE(red[0] > 180 && red[1] < 80 && red[2] < 80) << red[0] << " " << red[1] << " " << red[2];
      continue;
    }
    int black = 0, blue = 0, white = 0;
    for (int y = 2; y < 98; ++y) {
      const auto c = square.rgb(100 * 3 / 4, y * 3 / 4);
      if (c[0] > 200 && c[1] > 200) ++white;
      else if (c[2] > 150) ++blue;
      else ++black;
    }
    EXPECT_EQ(white, 0);
    EXPECT_GT(black, 20);
    EXPECT_GT(blue, 20);
  }
}

// A picture whose frame is 2 x 1 pixels painted black by a rectangle 2^26 pixels past it
// on every side: drawing it scales those coordinates far past an integer. At every view
// size it is black on screen and in the PDF (at 250 pixels the screen was white where the
// PDF was black, at 262 the other way round).
TEST(frxExportPDFImages, ATinyFramedPictureOfHugeCoordinatesIsBlackEverywhere) {
  const MetafilePictureFolder folder;
  ASSERT_TRUE(folder.Made());
  TfrxPictureView probe(nullptr);
  ASSERT_NO_FATAL_FAILURE(folder.ExportPicture("huge frame2", probe));
  for (const Integer size : {250, 262}) {
    SCOPED_TRACE(size);
    TfrxPictureView view(nullptr);
    view.SetName(u"Picture1");
    view.SetBounds(0, 0, size, size / 2);
    view.Picture()->SetGraphic(probe.Picture()->Graphic());
    graphics::TBitmap screen;
    screen.SetPixelFormat(graphics::pf24bit);
    screen.SetSize(size, size / 2);
    screen.Canvas().Brush().SetColor(graphics::clWhite);
    screen.Canvas().FillRect(graphics::TRect{0, 0, size, size / 2});
    view.Picture()->Graphic()->Draw(screen.Canvas(), graphics::TRect{0, 0, size, size / 2});
    EXPECT_EQ(graphics::ColorToRGB(screen.Canvas().Pixels(size / 2, size / 4)), graphics::clBlack);
    auto filter = MakeFilter(true);
    const std::string path = WriteTemp(ExportToMemory(*filter, {[&](TfrxPDFExport& f) { f.ExportObject(&view); }}));
    const TopLeftSquare square(path);
    ASSERT_TRUE(square.read());
    const auto middle = square.rgb(size * 3 / 8, size * 3 / 16);
    EXPECT_TRUE(middle[0] < 60 && middle[1] < 60 && middle[2] < 60) << middle[0] << " " << middle[1] << " " << middle[2];
  }
}

// A metafile picture whose view does not allow vector export is one image in the PDF,
// showing the same scene.
TEST(frxExportPDFImages, AMetafileWithoutVectorExportIsOneImage) {
  const MetafilePictureFolder folder;
  ASSERT_TRUE(folder.Made());
  TfrxPictureView view(nullptr);
  ASSERT_NO_FATAL_FAILURE(folder.ExportPicture("", view, false));
  EXPECT_EQ(imageRows(folder.Pdf()).size(), 1u);
  const TopLeftSquare square(folder.Pdf());
  ASSERT_TRUE(square.read());
  const auto red = square.rgb(30 * 3 / 4, 25 * 3 / 4);
  EXPECT_TRUE(red[0] > 180 && red[1] < 80 && red[2] < 80) << red[0] << " " << red[1] << " " << red[2];
}

// A metafile picture's pattern brushes and the raster operations that also invert what lies
// under a bitmap, read back with pdftoppm: the box over the left half shows its pattern's
// black and blue stripes and nothing of the scene beneath; the bitmap combined with the red
// box by "and" with the inverted box, or by "or" then inverted, has the colours the screen
// draws in each half.
TEST(frxExportPDFImages, MetafilePatternBrushesAndInvertingOperationsDrawAsOnScreen) {
  const MetafilePictureFolder folder;
  ASSERT_TRUE(folder.Made());
  for (const std::string extras : {"pattern", "srcerase", "notsrcerase"}) {
    SCOPED_TRACE(extras);
    TfrxPictureView view(nullptr);
    ASSERT_NO_FATAL_FAILURE(folder.ExportPicture(extras, view));
    const TopLeftSquare square(folder.Pdf());
    ASSERT_TRUE(square.read());
    const auto at = [&](int x, int y) { return square.rgb(x * 3 / 4, y * 3 / 4); };
    if (extras == "pattern") {
      int black = 0, blue = 0, scene = 0;
      for (int y = 2; y < 98; ++y) {
        const auto c = at(50, y);
        if (c[0] >= 100 || c[1] >= 100) ++scene;
        else if (c[2] > 150) ++blue;
        else if (c[2] < 100) ++black;
      }
      EXPECT_EQ(scene, 0);
      EXPECT_GT(black, 20);
      EXPECT_GT(blue, 20);
      continue;
    }
    graphics::TBitmap screen;
    screen.SetPixelFormat(graphics::pf24bit);
    screen.SetSize(200, 100);
    screen.Canvas().Brush().SetColor(graphics::clWhite);
    screen.Canvas().FillRect(graphics::TRect{0, 0, 200, 100});
    view.Picture()->Graphic()->Draw(screen.Canvas(), graphics::TRect{0, 0, 200, 100});
    for (const int x : {50, 150}) {
      const graphics::TColor drawn = graphics::ColorToRGB(screen.Canvas().Pixels(x, 50));
      const std::array<int, 3> expected = {int(drawn & 0xFF), int((drawn >> 8) & 0xFF), int((drawn >> 16) & 0xFF)};
      const auto read = at(x, 50);
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(read[c], expected[c], 40) << "x " << x << " channel " << c;
    }
  }
}

// The metafile drawing state of the enhanced format on the page, read back by pdftoppm at
// one pixel a report pixel: the winding fill, the clockwise arc direction, arcs joined to
// the current position, pen ends and joins, and bit-block transfers without a bitmap
// (metafiles.py's extras) show the colours the system draws at these points.
TEST(frxExportPDFImages, MetafileFillModeArcsPenEndsAndRasterOperationsDrawAsTheSystem) {
  const MetafilePictureFolder folder;
  ASSERT_TRUE(folder.Made());
  struct Point {
    int x, y;
    std::uint32_t rgb;
  };
  const std::pair<std::string, std::vector<Point>> cases[] = {
      {"winding", {{50, 45, 0xFFFF00}, {150, 50, 0xFFFF00}, {3, 95, 0xFFFFFF}}},
      {"clockwise", {{25, 75, 0x0000FF}, {75, 75, 0x0000FF}, {75, 25, 0xFFFFFF}}},
      {"arcs", {{50, 70, 0}, {150, 20, 0}, {145, 70, 0}, {150, 80, 0xFFFFFF}}},
      {"caps", {{6, 20, 0xFFFFFF}, {12, 20, 0}, {7, 50, 0}, {100, 45, 0}}},
      {"invert", {{50, 50, 0x00FFFF}, {150, 50, 0xFF00FF}}},
  };
  for (const auto& [extras, points] : cases) {
    SCOPED_TRACE(extras);
    TfrxPictureView view(nullptr);
    ASSERT_NO_FATAL_FAILURE(folder.ExportPicture(extras, view));
    const auto read = RunCommand("pdftoppm -r 96 -f 1 -l 1 -x 0 -y 0 -W 200 -H 100 '" + folder.Pdf() + "' | tail -c 60000");
    ASSERT_EQ(read.output.size(), 60000u);
    for (const Point& p : points) {
      const std::size_t at = (static_cast<std::size_t>(p.y) * 200 + p.x) * 3;
      for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(static_cast<unsigned char>(read.output[at + k]), int((p.rgb >> (16 - 8 * k)) & 0xFF), 60)
            << "(" << p.x << ", " << p.y << ") channel " << k;
      }
    }
  }
}

// A metafile's text, in logical order as a program hands it to the system, stands in the
// PDF as on the screen: Hebrew in visual order, with the font's widths or the file's
// advances and with right-to-left reading, where the old writer mirrored each letter's
// place; a Latin word with a number under right-to-left reading keeps its order; the
// baseline lies the font's ascent below the record's origin as on screen. Every dark pixel
// of poppler's drawing (one pixel a report pixel) has one of the picture drawn on a bitmap
// within 2 pixels, and the other way round, but for antialiased edges. Text stored as
// glyph numbers ("Hello" as the shaper numbers the glyphs of the face the screen resolves
// "DejaVu Sans" to) stands as the screen draws "Hello" as characters, not as the
// characters of the same numbers. Arabic
// letters join: a word of joining letters is narrower than the same letters kept apart by
// non-joiners.
TEST(frxExportPDFImages, MetafileTextStandsInVisualOrderAndJoinsAsOnScreen) {
  const MetafilePictureFolder folder;
  ASSERT_TRUE(folder.Made());
  const std::string face = graphics::ResolveFont(u"DejaVu Sans", false, false).Face->FileName();
  const auto shaped = RunCommand("hb-shape --no-glyph-names --no-positions --no-clusters '" + face + "' Hello");
  ASSERT_EQ(shaped.exitCode, 0);
  // "[43|72|79|79|82]" as "43,72,79,79,82".
  std::string glyphs = shaped.output.substr(1, shaped.output.find(']') - 1);
  std::replace(glyphs.begin(), glyphs.end(), '|', ',');
  // The green of each pixel of the picture in the PDF, which the text and the red box
  // under it darken.
  const auto pdfGreen = [&] {
    const auto read = RunCommand("pdftoppm -r 96 -f 1 -l 1 -x 0 -y 0 -W 200 -H 100 '" + folder.Pdf() + "' | tail -c 60000");
    EXPECT_EQ(read.output.size(), 60000u);
    std::string green(20000, '\xFF');
    for (std::size_t i = 0; i < green.size() && read.output.size() == 60000u; ++i) green[i] = read.output[3 * i + 1];
    return green;
  };
  // The dark pixels of either drawing without a dark pixel of the other within 2 pixels,
  // and the dark pixels of the first.
  const auto unmatched = [](const std::string& ours, const std::string& theirs) {
    const auto dark = [](const std::string& green, int x, int y) {
      return x >= 0 && y >= 0 && x < 200 && y < 100 && std::uint8_t(green[y * 200 + x]) < 128;
    };
    const auto near = [&](const std::string& green, int x, int y) {
      for (int j = -2; j <= 2; ++j)
        for (int i = -2; i <= 2; ++i)
          if (dark(green, x + i, y + j)) return true;
      return false;
    };
    std::pair<int, int> counts{0, 0};
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 200; ++x) {
        counts.second += dark(ours, x, y);
        counts.first += (dark(ours, x, y) && !near(theirs, x, y)) + (dark(theirs, x, y) && !near(ours, x, y));
      }
    return counts;
  };
  // The picture exported, and the one drawn on screen to compare with: glyph numbers with
  // the same text as characters.
  const std::pair<std::string, std::string> pictures[] = {
      {"words=שוןםן", "words=שוןםן"}, {"spaced=שוןםן", "spaced=שוןםן"}, {"rtl=abc,123", "rtl=abc,123"},
      {"rtl=שוןםן", "rtl=שוןםן"},     {"glyphs=" + glyphs, "words=Hello"},  {"spacedglyphs=" + glyphs, "spaced=Hello"}};
  for (const auto& [extras, shown] : pictures) {
    SCOPED_TRACE(extras);
    TfrxPictureView view(nullptr), exported(nullptr);
    ASSERT_NO_FATAL_FAILURE(folder.ExportPicture(shown, view));
    ASSERT_NO_FATAL_FAILURE(folder.ExportPicture(extras, exported));
    graphics::TBitmap screen;
    screen.SetPixelFormat(graphics::pf24bit);
    screen.SetSize(200, 100);
    screen.Canvas().Brush().SetColor(graphics::clWhite);
    screen.Canvas().FillRect(graphics::TRect{0, 0, 200, 100});
    view.Picture()->Graphic()->Draw(screen.Canvas(), graphics::TRect{0, 0, 200, 100});
    std::string drawn(20000, '\xFF');
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 200; ++x) drawn[y * 200 + x] = static_cast<char>(screen.ScanLine(y)[3 * x + 1]);
    const auto [apart, ink] = unmatched(drawn, pdfGreen());
    ASSERT_GT(ink, 1000);
    EXPECT_LT(apart, ink / 50) << "of " << ink << " dark pixels";
  }
  // How wide a word drawn with the font's own widths is: the columns from the first to the
  // last where the PDF's pixels differ from those of the scene without it.
  const auto page = [&](const std::string& extras) {
    TfrxPictureView view(nullptr);
    folder.ExportPicture(extras, view);
    return pdfGreen();
  };
  const std::string scene = page("");
  const auto inkWidth = [&](const std::string& word) {
    const std::string read = page("words=" + word);
    int first = 200, last = -1;
    for (int x = 0; x < 200; ++x)
      for (int y = 0; y < 100; ++y)
        if (std::abs(int(std::uint8_t(read[y * 200 + x])) - int(std::uint8_t(scene[y * 200 + x]))) > 64) first = std::min(first, x), last = std::max(last, x);
    return last - first;
  };
  EXPECT_LT(inkWidth("بببب") + 10, inkWidth("ب‌ب‌ب‌ب"));
}

// A metafile exported as an image is drawn at the size its view has on the page, whatever
// frame the file declares: one 200 x 100 image for a 200 x 100 view of a file declaring
// 4000 x 2000 pixels or 32768 x 16384 (a 1.5 KB file). A view so large that its image
// would pass the largest picture is refused with the picture's error before anything is
// drawn: exporting it adds memory for the file, not for the 324 MB its image would take.
TEST(frxExportPDFImages, AMetafileImageHasTheSizeItIsDrawnAt) {
  const MetafilePictureFolder folder;
  ASSERT_TRUE(folder.Made());
  for (const std::string extras : {"frame4000", "frame32768"}) {
    SCOPED_TRACE(extras);
    TfrxPictureView view(nullptr);
    ASSERT_NO_FATAL_FAILURE(folder.ExportPicture(extras, view, false));
    EXPECT_GE(view.Picture()->Width(), 4000);
    const auto rows = imageRows(folder.Pdf());
    ASSERT_EQ(rows.size(), 1u);
    const auto row = fields(rows[0]);
    ASSERT_GT(row.size(), 4u);
    EXPECT_EQ(row[3] + " x " + row[4], "200 x 100");
  }
  TfrxPictureView view(nullptr);
  ASSERT_NO_FATAL_FAILURE(folder.ExportPicture("frame32768", view, false));
  view.SetBounds(0, 0, 9000, 9000);
  auto filter = MakeFilter(false);
  bool refused = false;
  EXPECT_LE(velmora::testing::PeakGrowth([&] {
              ASSERT_TRUE(ExportToFile(*filter, folder.Pdf(), {[&](TfrxPDFExport& f) {
                                         try {
                                           f.ExportObject(&view);
                                         } catch (const graphics::EInvalidGraphic& error) {
                                           refused = true;
                                           EXPECT_EQ(error.Message(), u"Image too large: 9000 x 9000 pixels; at most "
                                                                      u"30000 a side and 67108864 in all");
                                         }
                                       }}));
            }),
            std::int64_t{32} << 20);
  EXPECT_TRUE(refused);
}

// A 4000 x 4000 picture from a PNG of a few kilobytes in a view of 200 x 100 pixels: kept at
// its own resolution, the export holds one 32-bit bitmap of it (64 MiB) and no other copy;
// drawn at the view's size, memory for the view's pixels.
TEST(frxExportPDFImages, ALargePictureCostsOneCopyOfItOrThePixelsItIsDrawnAt) {
  rtl::TMemoryStream file;
  velmora::testing::WriteLargePng(file, 4000);
  EXPECT_LT(file.Size(), 256 * 1024);
  TfrxPictureView view(nullptr);
  ASSERT_EQ(view.LoadPictureFromStream(file), 0);
  view.SetBounds(0, 0, 200, 100);
  view.SetKeepAspectRatio(false);
  const struct {
    const char* name;
    bool original;
    std::int64_t limit;
    int width, height;
  } cases[] = {{"own resolution", true, std::int64_t{80} << 20, 4000, 4000},
               {"view's size", false, std::int64_t{8} << 20, 200, 100}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto filter = MakeFilter(true);
    filter->SetSaveOriginalImages(c.original);
    std::string pdf;
    EXPECT_LE(velmora::testing::PeakGrowth([&] {
                pdf = ExportToMemory(*filter, {[&](TfrxPDFExport& f) { f.ExportObject(&view); }});
              }),
              c.limit);
    const auto rows = imageRows(WriteTemp(pdf));
    ASSERT_EQ(rows.size(), 1u);
    const auto row = fields(rows[0]);
    ASSERT_GT(row.size(), 4u);
    EXPECT_EQ(row[3] + " x " + row[4], std::to_string(c.width) + " x " + std::to_string(c.height));
  }
}

TEST(frxExportPDFImages, TransparentViewsWithEqualMasksShareOneMask) {
  auto red = pictureOf(graphics::clRed, 10, 10, 100);
  auto green = pictureOf(graphics::clGreen, 200, 10, 100);
  for (auto* view : {red.get(), green.get()}) view->SetTransparent(true);
  auto filter = MakeFilter(true);
  filter->SetTransparency(true);
  const std::string pdf = ExportToMemory(
      *filter, {[&](TfrxPDFExport& f) { f.ExportObject(red.get()); f.ExportObject(green.get()); }});
  EXPECT_EQ(count(pdf, "/Matte[ 0 0 0]"), 1u);
  EXPECT_EQ(count(pdf, "/SMask 2 0 R"), 2u);
  const std::string path = WriteTemp(pdf);
  ExpectReadersAccept(path);
  const auto rows = imageRows(path);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(fields(rows[1])[2], "smask");
  EXPECT_EQ(fields(rows[3])[2], "smask");
  EXPECT_NE(fields(rows[0])[10], fields(rows[2])[10]);
}

// An orange-brown PNG (200, 100, 50) whose alpha rises from 0 on the left to 255 on the
// right, drawn with its own alpha as mask over a pale blue fill, reads back as PIL's alpha
// composite of the same PNG over that fill: the colour under a mask from alpha goes in over
// black, as the mask's /Matte says. The image is the view's size plus one pixel, three
// times that under PrintOptimized.
class frxExportPDFTransparentPNG : public ::testing::TestWithParam<bool> {};

TEST_P(frxExportPDFTransparentPNG, AnAlphaGradientCompositesLikePILOverTheFill) {
  const bool printOptimized = GetParam();
  graphics::TPngImage png;
  png.SetPixelFormat(graphics::pf32bit);
  png.SetSize(64, 16);
  for (Integer y = 0; y < 16; ++y) {
    std::uint8_t* row = png.ScanLine(y);
    for (Integer x = 0; x < 64; ++x) {
      row[4 * x] = 50;
      row[4 * x + 1] = 100;
      row[4 * x + 2] = 200;
      row[4 * x + 3] = static_cast<std::uint8_t>(x * 255 / 63);
    }
  }
  png.SetColorType(graphics::COLOR_RGBALPHA);
  rtl::TMemoryStream pngBytes;
  png.SaveToStream(pngBytes);
  const std::string pngPath = WriteTemp(
      std::string(reinterpret_cast<const char*>(pngBytes.Memory()), static_cast<std::size_t>(pngBytes.Size())), ".png");

  TfrxPictureView view(nullptr);
  view.SetBounds(0, 0, 256, 64);
  view.SetColor(static_cast<graphics::TColor>(0xF0D0A0));  // red A0, green D0, blue F0
  view.SetKeepAspectRatio(false);
  view.Picture()->SetGraphic(&png);
  view.SetTransparent(true);
  auto filter = MakeFilter(true);
  filter->SetPrintOptimized(printOptimized);
  const std::string path = WriteTemp(ExportToMemory(*filter, {[&](TfrxPDFExport& f) { f.ExportObject(&view); }}));
  ExpectReadersAccept(path);
  const auto rows = imageRows(path);
  ASSERT_EQ(rows.size(), 2u);
  const std::string size = printOptimized ? "771 195" : "257 65";
  EXPECT_EQ(fields(rows[0])[2] + " " + fields(rows[0])[3] + " " + fields(rows[0])[4], "image " + size);
  EXPECT_EQ(fields(rows[1])[2] + " " + fields(rows[1])[3] + " " + fields(rows[1])[4], "smask " + size);

  // 256 x 64 view pixels are 192 x 48 points: one point per pixel at 72 dpi. PIL scales the
  // PNG to that and composites it over the fill; the middle row's pixels, as "r g b" lines.
  const auto composite = velmora::testing::RunPython(
      "from PIL import Image\n"
      "png = Image.open('" + pngPath + "').convert('RGBA').resize((192, 48), Image.BILINEAR)\n"
      "out = Image.alpha_composite(Image.new('RGBA', (192, 48), (160, 208, 240, 255)), png)\n"
      "for x in range(192): print(*out.getpixel((x, 24))[:3])\n");
  const std::vector<std::string> expected = Lines(composite.output);
  ASSERT_EQ(expected.size(), 192u) << composite.output;
  for (const std::string& renderer : {"pdftoppm -r 72 -x 0 -y 0 -W 192 -H 48 '" + path + "'",
                                     "mutool draw -q -r 72 -F ppm -o - '" + path + "' 2>/dev/null"}) {
    const auto ppm = RunCommand(renderer);
    // Both write a binary PPM: "P6", width and height, 255, the pixels.
    std::istringstream header(ppm.output);
    std::string magic;
    std::size_t width = 0, height = 0, maximum = 0;
    header >> magic >> width >> height >> maximum;
    const std::size_t data = static_cast<std::size_t>(header.tellg()) + 1;
    for (const int x : {2, 8, 48, 96, 144, 184, 190}) {
      const std::size_t at = data + (24 * width + x) * 3;
      ASSERT_LT(at + 2, ppm.output.size());
      std::istringstream pil(expected[static_cast<std::size_t>(x)]);
      for (int c = 0; c < 3; ++c) {
        int value = 0;
        pil >> value;
        EXPECT_NEAR(static_cast<unsigned char>(ppm.output[at + c]), value, 12) << renderer << " x " << x << " " << c;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Resolutions, frxExportPDFTransparentPNG, ::testing::Bool());

// A red PNG, clear in its left quarter, stretched over a 3000 x 3000 view of which 200 x
// 200 pixels lie on the page: its image and mask cover only those (the view's size made a 3001 x 3001 image and
// a 9 MB mask), the mask is deflated, and the part on the page shows the picture.
TEST(frxExportPDFImages, ATransparentPNGMostlyOffThePageCostsThePartOnIt) {
  graphics::TPngImage png;
  png.SetPixelFormat(graphics::pf32bit);
  png.SetSize(64, 64);
  for (Integer y = 0; y < 64; ++y) {
    std::uint8_t* row = png.ScanLine(y);
    for (Integer x = 0; x < 64; ++x) {
      row[4 * x] = 0;
      row[4 * x + 1] = 0;
      row[4 * x + 2] = 220;
      row[4 * x + 3] = static_cast<std::uint8_t>(x < 16 ? 0 : 255);
    }
  }
  png.SetColorType(graphics::COLOR_RGBALPHA);
  TfrxPictureView view(nullptr);
  view.SetName(u"Picture1");
  view.SetBounds(-2800, -2800, 3000, 3000);
  view.SetKeepAspectRatio(false);
  view.Picture()->SetGraphic(&png);
  view.SetTransparent(true);
  auto filter = MakeFilter(true);
  const std::string pdf = ExportToMemory(*filter, {[&](TfrxPDFExport& f) { f.ExportObject(&view); }});
  EXPECT_LT(pdf.size(), std::size_t{256} << 10);
  EXPECT_EQ(count(pdf, "/Filter /FlateDecode"), 1u);
  const std::string path = WriteTemp(pdf);
  ExpectReadersAccept(path);
  const auto rows = imageRows(path);
  ASSERT_EQ(rows.size(), 2u);
  for (const std::string& row : rows) EXPECT_EQ(fields(row)[3] + " " + fields(row)[4], "201 201") << row;
  const TopLeftSquare square(path);
  ASSERT_TRUE(square.read());
  const auto c = square.rgb(100 * 3 / 4, 100 * 3 / 4);
  EXPECT_TRUE(c[0] > 150 && c[1] < 120 && c[2] < 120) << c[0] << " " << c[1] << " " << c[2];
}

// A memo whose tags are in use is drawn at three times its size, so its text stays sharp
// in print, and placed at its own size.
TEST(frxExportPDFImages, ATaggedMemoIsAnImageAtThreeTimesItsSize) {
  TfrxMemoView memo(nullptr);
  memo.SetName(u"Memo1");
  memo.SetBounds(20, 40, 120, 30);
  memo.SetAllowHTMLTags(true);
  memo.SetText(u"<b>Total</b> 125");
  memo.Font()->SetName(u"Liberation Sans");
  auto filter = MakeFilter();
  filter->SetPrintOptimized(true);
  const std::string pdf = ExportToMemory(*filter, {[&](TfrxPDFExport& f) { f.ExportObject(&memo); }});
  const std::string path = WriteTemp(pdf);
  ExpectReadersAccept(path);
  const auto rows = imageRows(path);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(fields(rows[0])[3] + " x " + fields(rows[0])[4], "360 x 90");
  // 120 x 30 pixels are 90 x 22.5 points, its bottom 70 pixels down the 841.89-point page.
  EXPECT_NE(pdf.find("q\r\n90.00 0 0 22.50 15.00 789.39 cm\r\n/Im0 Do\r\nQ"), std::string::npos);
}

TEST(frxExportPDFImages, EncryptedImagesAndMasksReadBack) {
  auto view = pictureOf(graphics::clRed, 10, 10, 100);
  view->SetTransparent(true);
  auto filter = MakeFilter(true);
  filter->SetTransparency(true);
  filter->SetUserPassword(u"citire");
  const std::string path = WriteTemp(ExportToMemory(*filter, {[&](TfrxPDFExport& f) { f.ExportObject(view.get()); }}));
  ExpectReadersAccept(path, "citire");
  const auto rows = imageRows(path, "-upw citire");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(fields(rows[0])[2] + " " + fields(rows[1])[2], "image smask");
}

}  // namespace
}  // namespace velmora::report
