// The program's clipboard is the desktop's: another program (xclip) reads what was copied
// and what it copies is what the program reads, text as UTF-8 and pictures as PNG.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "platform/graphics/Colors.h"
#include "platform/graphics/Pictures.h"
#include "platform/rtl/Strings.h"
#include "platform/ui/Clipbrd.h"
#include "platform/ui/Forms.h"
#include "platform/ui/gtk/GtkBackend.h"
#include "tests/support/Process.h"

namespace velmora::ui::gtk {
namespace {

using velmora::testing::CommandResult;
using velmora::testing::RunCommand;
using velmora::testing::TempFile;

class GtkClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("NO_AT_BRIDGE", "1", 1);
    RegisterGtkBackend();
    app_ = std::make_unique<TApplication>(nullptr);
    app_->Initialize();
    ASSERT_NE(app_->Backend(), nullptr) << "no display: the test runs under xvfb-run";
  }
  void TearDown() override {
    app_.reset();
    RegisterUIBackend(nullptr);
  }
  // Runs another program while this one keeps answering the desktop's clipboard requests.
  CommandResult runBeside(const std::string& command) {
    auto done = std::async(std::launch::async, [command] { return RunCommand(command); });
    while (done.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
      g_main_context_iteration(nullptr, FALSE);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done.get();
  }

  std::unique_ptr<TApplication> app_;
};

TEST_F(GtkClipboardTest, CopiedTextAndPicturesReachTheDesktopAndComeBack) {
  Clipboard().SetAsText(u"A\tB\r\nC\tD\u00e9");
  CommandResult read = runBeside("xclip -o -selection clipboard");
  ASSERT_EQ(read.exitCode, 0);
  EXPECT_EQ(read.output, "A\tB\r\nC\tD\xc3\xa9");

  // Text another program copied is what a paste reads.
  // xclip leaves a process behind that owns the clipboard; wait until it does.
  runBeside("printf '1\\t2\\r\\n3\\t4' | xclip -i -selection clipboard > /dev/null; for i in $(seq 100); do "
            "[ \"$(xclip -o -selection clipboard | head -c 1)\" = 1 ] && break; sleep 0.05; done");
  EXPECT_TRUE(Clipboard().HasFormat(CF_UNICODETEXT));
  EXPECT_EQ(Clipboard().AsText(), u"1\t2\r\n3\t4");

  graphics::TBitmap blue;
  blue.SetPixelFormat(graphics::pf24bit);
  blue.SetSize(4, 3);
  blue.Canvas().Brush().SetColor(graphics::clBlue);
  blue.Canvas().FillRect({0, 0, 4, 3});
  Clipboard().Assign(&blue);
  TempFile png("", ".png");
  read = runBeside("xclip -o -selection clipboard -t image/png > " + png.Path());
  ASSERT_EQ(read.exitCode, 0);
  graphics::TPicture fromDesktop;
  fromDesktop.LoadFromFile(rtl::UTF8ToString(png.Path()));
  EXPECT_EQ(fromDesktop.Width(), 4);
  EXPECT_EQ(fromDesktop.Bitmap().Canvas().Pixels(3, 2), graphics::clBlue);

  // A picture another program copied pastes as a picture.
  runBeside("xclip -i -selection clipboard -t image/png " + png.Path() +
            " > /dev/null; for i in $(seq 100); do xclip -o -selection clipboard -t TARGETS | grep -qx image/png && "
            "! xclip -o -selection clipboard -t TARGETS | grep -q UTF8_STRING && break; sleep 0.05; done");
  graphics::TPicture pasted;
  Clipboard().AssignTo(pasted);
  EXPECT_EQ(pasted.Height(), 3);
  EXPECT_FALSE(Clipboard().HasFormat(CF_TEXT));
}

}  // namespace
}  // namespace velmora::ui::gtk
