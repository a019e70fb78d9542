#pragma once
// A design report of one A4 page (page header, a master data band holding a shape, a line
// and a picture with a shape nested in it, and on request a text object, page footer), the
// calls the engine makes to fill prepared pages from it, and the preview window shown over them.

#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "platform/graphics/Pictures.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"
#include "report/core/frxClass.h"
#include "report/core/frxClassMemo.h"
#include "report/core/frxDataSet.h"
#include "report/core/frxXML.h"
#include "report/engine/ReportEngine.h"
#include "report/engine/frxPreviewForm.h"
#include "report/engine/frxPreviewPages.h"

namespace velmora::report::test {

using namespace rtl;

// A 6 x 4 PNG with four coloured quarters: picture bytes the cache must keep exactly.
inline std::unique_ptr<graphics::TPngImage> SamplePng(Integer shade = 0) {
  graphics::TBitmap bitmap;
  bitmap.SetPixelFormat(graphics::pf24bit);
  bitmap.SetSize(6, 4);
  const graphics::TColor colours[] = {graphics::clRed, graphics::clLime, graphics::clBlue,
                                      static_cast<graphics::TColor>(0x00FFFF - shade)};
  for (Integer q = 0; q < 4; ++q) {
    bitmap.Canvas().Brush().SetColor(colours[q]);
    bitmap.Canvas().FillRect(graphics::TRect{(q % 2) * 3, (q / 2) * 2, (q % 2) * 3 + 3, (q / 2) * 2 + 2});
  }
  auto png = std::make_unique<graphics::TPngImage>();
  png->Assign(&bitmap);
  return png;
}

inline std::string StreamBytes(TMemoryStream& stream) {
  return std::string(reinterpret_cast<const char*>(stream.Memory()), static_cast<std::size_t>(stream.Size()));
}

// Shows the report's prepared pages in a modeless preview window, of that caption when one
// is given: the window, or nullptr when none came.
inline TfrxPreviewForm* ShowModeless(TfrxReport& report, const String& caption = String()) {
  report.PreviewOptions()->SetModal(false);
  if (!caption.empty()) report.ReportOptions()->SetName(caption);
  report.ShowPreparedReport();
  return dynamic_cast<TfrxPreviewForm*>(ui::Screen().ActiveForm());
}

// Prepares the report and shows it in a modeless window for a print without its dialog or
// an export. Without the report's own progress window in front, the preview window takes the
// keys and clicks meanwhile. The window, or nullptr.
inline TfrxPreviewForm* ShowForOutput(TfrxReport& report) {
  report.PrintOptions()->SetShowDialog(false);
  report.SetShowProgress(false);
  if (!report.PrepareReport()) {
    ADD_FAILURE() << "not prepared: " << StringToUTF8(report.Errors().Text());
    return nullptr;
  }
  return ShowModeless(report);
}

class PreparedReport {
 public:
  PreparedReport() {
    StartReportEngine();
    SetEngineFactory([](TfrxReport* report) { return std::make_unique<TfrxCustomEngine>(report); });
    report = std::make_unique<TfrxReport>(nullptr);
    report->EngineOptions()->SetNewSilentMode(simSilent);
    design = new TfrxReportPage(report.get());
    design->SetName(u"Page1");
    design->SetLeftMargin(10);
    design->SetTopMargin(10);
    design->SetRightMargin(10);
    design->SetBottomMargin(10);
    header = new TfrxPageHeader(design);
    header->SetName(u"PageHeader1");
    header->SetBounds(0, 0, 718, 40);
    headerShape = new TfrxShapeView(header);
    headerShape->SetName(u"Shape1");
    headerShape->SetBounds(10, 5, 200, 30);
    headerShape->SetColor(graphics::clYellow);
    data = new TfrxMasterData(design);
    data->SetName(u"MasterData1");
    data->SetBounds(0, 60, 718, 120);
    line = new TfrxLineView(data);
    line->SetName(u"Line1");
    line->SetBounds(0, 110, 718, 0);
    picture = new TfrxPictureView(data);
    picture->SetName(u"Picture1");
    picture->SetBounds(400, 10, 120, 80);
    nested = new TfrxShapeView(picture);
    nested->SetName(u"Shape2");
    nested->SetBounds(5, 5, 20, 20);
    nested->SetShape(skEllipse);
    footer = new TfrxPageFooter(design);
    footer->SetName(u"PageFooter1");
    footer->SetBounds(0, 1000, 718, 30);
  }

  TfrxPreviewPages& Pages() const { return *static_cast<TfrxPreviewPages*>(report->PreviewPages()); }
  TfrxCustomEngine& Engine() const { return *report->Engine(); }

  // Shows the prepared pages in a modeless preview window, of that caption when one is given:
  // the window, or nullptr when none came.
  TfrxPreviewForm* ShowModeless(const String& caption = String()) { return test::ShowModeless(*report, caption); }
  // One run over `count` pages: header, `rows` data bands, footer on each; the picture
  // changes on every page and the first page carries an outline entry and an anchor.
  void Run(Integer count, Integer rows = 3) {
    TfrxPreviewPages& pages = Pages();
    pages.Clear();
    pages.Initialize();
    Engine().SetRunning(true);
    Engine().SetFinalPass(true);
    pages.BeginPass();
    pages.AddSourcePage(design);
    pages.Outline()->LevelRoot();
    for (Integer p = 0; p < count; ++p) {
      pages.AddPage(design);
      if (beforePage) beforePage(p);
      pages.AddObject(header);
      for (Integer r = 0; r < rows; ++r) {
        data->SetTop(60 + r * 130);
        headerShape->SetWidth(200 + r);
        if (memo != nullptr) memo->SetText(u"Ciorbă de burtă " + IntToStr(p) + u"." + IntToStr(r));
        auto png = SamplePng(p % 3);
        picture->Picture()->SetGraphic(png.get());
        if (p == 0 && r == 0) {
          Engine().SetCurY(data->Top());
          pages.Outline()->AddItem(u"Rows & totals", static_cast<Integer>(data->Top()));
          pages.Outline()->LevelUp();
          pages.AddAnchor(u"first");
        }
        pages.AddObject(data);
      }
      pages.AddObject(footer);
    }
    pages.ResetLogicalPageNumber();
    Engine().SetRunning(false);
    pages.Finish();
  }

  // Four text objects two by two in the page header, named and reading A B over C D.
  void AddMemoGrid() {
    for (const auto& [name, left, top] : std::vector<std::tuple<String, Extended, Extended>>{
             {u"A", 250, 5}, {u"B", 400, 5}, {u"C", 250, 50}, {u"D", 400, 50}}) {
      auto* grid = new TfrxMemoView(header);
      grid->SetName(name);
      grid->SetBounds(left, top, 100, 30);
      grid->SetText(name);
    }
  }

  // Lets the preview window edit the texts, with these buttons shown as well.
  void AllowEditing(const TfrxPreviewButtons& buttons) {
    TfrxPreviewOptions& options = *report->PreviewOptions();
    options.SetButtons(options.Buttons() + buttons);
    options.SetAllowPreviewEdit(true);
  }

  // A text object in the data band bound to a dataset field, as a designed report has it;
  // each row shows its own text.
  TfrxMemoView* AddMemo() {
    orders = std::make_unique<TfrxUserDataSet>(nullptr);
    orders->SetUserName(u"Orders");
    report->DataSets()->Add(orders.get());
    memo = new TfrxMemoView(data);
    memo->SetName(u"Memo1");
    memo->SetBounds(10, 10, 300, 20);
    memo->SetDataSet(orders.get());
    memo->SetDataField(u"DISH");
    return memo;
  }

  // Called after each AddPage with the page's index.
  std::function<void(Integer page)> beforePage;
  std::unique_ptr<TfrxReport> report;
  TfrxReportPage* design;
  TfrxPageHeader* header;
  TfrxShapeView* headerShape;
  TfrxMasterData* data;
  TfrxLineView* line;
  TfrxPictureView* picture;
  TfrxShapeView* nested;
  TfrxPageFooter* footer;
  std::unique_ptr<TfrxUserDataSet> orders;
  TfrxMemoView* memo = nullptr;
};

// The pixels of page index drawn at scale 1 on a white bitmap of the page's size.
inline std::string DrawnPixels(TfrxPreviewPages& pages, Integer index) {
  const TfrxPoint size = pages.GetPageSize(index);
  graphics::TBitmap bitmap;
  bitmap.SetPixelFormat(graphics::pf24bit);
  bitmap.SetSize(static_cast<Integer>(size.X), static_cast<Integer>(size.Y));
  bitmap.Canvas().Brush().SetColor(graphics::clWhite);
  bitmap.Canvas().FillRect(graphics::TRect{0, 0, bitmap.Width(), bitmap.Height()});
  pages.DrawPage(index, &bitmap.Canvas(), 1, 1, 0, 0, false);
  std::string pixels;
  for (Integer y = 0; y < bitmap.Height(); ++y) {
    pixels.append(reinterpret_cast<const char*>(bitmap.ScanLine(y)), static_cast<std::size_t>(bitmap.RowBytes()));
  }
  return pixels;
}

}  // namespace velmora::report::test
