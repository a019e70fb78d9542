// The preview's copy and paste of text objects through the desktop's clipboard: another
// program (xclip) reads what a group copy put there and sets what a paste takes.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/rtl/MessageLoop.h"
#include "platform/rtl/Strings.h"
#include "platform/ui/Clipbrd.h"
#include "platform/ui/Forms.h"
#include "platform/ui/gtk/GtkBackend.h"
#include "report/core/frxClassMemo.h"
#include "report/engine/frxPreview.h"
#include "tests/report/engine/frxPreviewPagesFixture.h"
#include "tests/support/Process.h"

namespace velmora::report::test {
namespace {

using velmora::testing::RunCommand;

class InPlaceClipboardGtkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("GTK_THEME", "Adwaita", 1);
    setenv("GDK_SCALE", "1", 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("GSETTINGS_BACKEND", "memory", 1);
    ui::gtk::RegisterGtkBackend();
    app_ = std::make_unique<ui::TApplication>(nullptr);
    app_->Initialize();
    ASSERT_NE(app_->Backend(), nullptr) << "no display: the test runs under xvfb-run";
  }
  void TearDown() override {
    app_.reset();
    ui::RegisterUIBackend(nullptr);
  }
  // Runs a command line off the loop's thread while the loop keeps turning, so that this
  // program can answer the other one's clipboard requests.
  velmora::testing::CommandResult run(const std::string& command) {
    std::atomic<bool> finished{false};
    velmora::testing::CommandResult result;
    std::thread user([&] {
      result = RunCommand(command);
      finished = true;
      app_->Loop().Post([] {});
    });
    rtl::TLoopTimer limit;
    bool expired = false;
    limit.SetInterval(20000);
    limit.OnTimer = [&](rtl::TObject*) { expired = true; };
    app_->Loop().RunUntil([&] { return expired || finished.load(); });
    user.join();
    return result;
  }

  std::unique_ptr<ui::TApplication> app_;
};

TEST_F(InPlaceClipboardGtkTest, AGroupCopyReadsBackWithXclipAndXclipTextPastesIntoTheObjects) {
  PreparedReport prepared;
  prepared.header->SetBounds(0, 0, 718, 100);
  for (const auto& [name, left, top] : std::vector<std::tuple<String, Extended, Extended>>{
           {u"A", 250, 5}, {u"B", 400, 5}, {u"C", 250, 50}, {u"D", 400, 50}}) {
    auto* memo = new TfrxMemoView(prepared.header);
    memo->SetName(name);
    memo->SetBounds(left, top, 100, 30);
    memo->SetText(name);
  }
  TfrxPreviewButtons buttons = prepared.report->PreviewOptions()->Buttons();
  prepared.report->PreviewOptions()->SetButtons(buttons.Include(pbPaste));
  prepared.Run(1, 0);
  ui::TForm* form = ui::TCustomForm::CreateNew<ui::TForm>(app_.get());
  auto* preview = new TfrxPreview(form);
  preview->SetParent(form);
  preview->SetBounds(0, 0, 700, 600);
  prepared.report->SetPreview(preview);
  TfrxReportPage& page = *prepared.Pages().GetPage(0);
  for (const char16_t* name : {u"D", u"A", u"C", u"B"}) preview->SelectionList().Add(page.FindObject(name));

  preview->InternalCopy();
  const auto copied = run("xclip -o -selection clipboard");
  ASSERT_EQ(copied.exitCode, 0);
  EXPECT_EQ(copied.output, "A\tB\r\nC\tD");

  ASSERT_EQ(run("printf '1\\t2\\r\\n3\\t4' | xclip -i -selection clipboard >/dev/null 2>&1").exitCode, 0);
  ASSERT_TRUE(preview->InternalIsPasteAvailable());
  preview->InternalPaste();
  std::string texts;
  for (const char16_t* name : {u"A", u"B", u"C", u"D"}) {
    texts += StringToUTF8(dynamic_cast<TfrxMemoView&>(*page.FindObject(name)).Lines()->Strings(0)) + "|";
  }
  EXPECT_EQ(texts, "1|2|3|4|");

  // Taking the clipboard back ends the xclip that held it.
  ui::Clipboard().SetAsText(u"done");
  EXPECT_EQ(run("xclip -o -selection clipboard").output, "done");
  prepared.report->SetPreview(nullptr);
}

}  // namespace
}  // namespace velmora::report::test
