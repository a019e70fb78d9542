// Every screen of the kiosk in a real GTK window on the virtual display, on the demo
// database: a screenshot of each (kept as <screen>.png under VELMORA_SCREENSHOT_DIR) and
// the colours the screens fix: the card box's green, an open day's red date label and a
// closed day's grey one.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <string>

#include "app/FormParts.h"
#include "platform/rtl/MessageLoop.h"
#include "platform/ui/gtk/GtkBackend.h"
#include "tests/app/KioskFixture.h"

namespace velmora::app {
namespace {

using testing::KioskMariaDbTest;
using velmora::testing::RunCommand;

class KioskWindowsMariaDbTest : public KioskMariaDbTest {
 protected:
  void SetUp() override {
    setenv("GTK_THEME", "Adwaita", 1);
    setenv("GDK_SCALE", "1", 1);
    setenv("GDK_DPI_SCALE", "1", 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    ui::gtk::RegisterGtkBackend();
    KioskMariaDbTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    app_.Initialize();
    ASSERT_NE(app_.Backend(), nullptr) << "no display: the test runs under xvfb-run";
    g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, "gtk-cursor-blink", FALSE, nullptr);
    std::filesystem::create_directories(VELMORA_SCREENSHOT_DIR);
  }
  void TearDown() override { ui::RegisterUIBackend(nullptr); }

  // Lets the window system map and paint what was shown.
  void settle(rtl::Cardinal milliseconds) {
    bool waited = false;
    rtl::TLoopTimer timer;
    timer.SetInterval(milliseconds);
    timer.OnTimer = [&](rtl::TObject*) { waited = true; };
    app_.Loop().RunUntil([&] { return waited; });
  }

  // The whole display as <name>.png; its path.
  std::string screenshot(const std::string& name) {
    settle(700);
    const std::string path = std::string(VELMORA_SCREENSHOT_DIR) + "/" + name + ".png";
    EXPECT_EQ(RunCommand("xwd -root -silent | convert xwd:- png:'" + path + "'").exitCode, 0);
    return path;
  }

  // The distinct colours of a rectangle of the screenshot, as ImageMagick's "#RRGGBB" texts.
  static std::string colours(const std::string& png, const graphics::TRect& rect) {
    const std::string crop = std::to_string(rect.Width()) + "x" + std::to_string(rect.Height()) + "+" +
                             std::to_string(rect.Left) + "+" + std::to_string(rect.Top);
    return RunCommand("convert '" + png + "' -crop " + crop + " +repage -unique-colors -depth 8 txt:-").output;
  }

  // A control's rectangle on the screen; the screens checked here stand at the origin.
  static graphics::TRect onScreen(const ui::TControl& control) {
    const graphics::TPoint origin = control.ClientToForm({0, 0});
    return {origin.X, origin.Y, origin.X + control.Width(), origin.Y + control.Height()};
  }
};

TEST_F(KioskWindowsMariaDbTest, EveryScreenShowsInAWindowWithItsColours) {
  Form1->Show();
  Form1->Edit1->SetText(u"ana");
  screenshot("login");
  Form1->Hide();

  zicard->Show();
  const std::string card = screenshot("card");
  // Inside the box, clear of its frame: green on green, the typed stars included.
  graphics::TRect box = onScreen(*zicard->Edit1);
  box = {box.Left + 6, box.Top + 6, box.Right - 6, box.Bottom - 6};
  EXPECT_NE(colours(card, {box.Left, box.Top, box.Left + 4, box.Bottom}).find("#008000"), std::string::npos)
      << colours(card, box);
  zicard->Hide();

  // Monday closed: its date grey, the other days red.
  sql("UPDATE para SET datalastanulare='" + isoDay(monday()) + "'");
  showOrdering(1);
  const std::string ordering = screenshot("ordering");
  EXPECT_NE(colours(ordering, onScreen(*order->dayLabels[0])).find("#808080"), std::string::npos);
  EXPECT_EQ(colours(ordering, onScreen(*order->dayLabels[0])).find("#FF0000"), std::string::npos);
  for (int k = 1; k < 5; ++k) {
    EXPECT_NE(colours(ordering, onScreen(*order->dayLabels[k])).find("#FF0000"), std::string::npos) << k;
  }
  // The demo tiles: the large block shows the dearest main dish first.
  EXPECT_EQ(order->standardMenu[1]->FieldByName(u"denu")->AsString(), u"Tocana de vita");
  ui::TInputDriver(*order).Tap(*order->Button1);

  oferta_saptamanii->Show();
  screenshot("offer-editor");
  EXPECT_GT(oferta_saptamanii->MyQuery1->RecordCount(), 0);
  oferta_saptamanii->Close();

  rapoarte->Show();
  screenshot("administration");
  rapoarte->Close();

  for (const char* name : {"login", "card", "ordering", "offer-editor", "administration"}) {
    EXPECT_TRUE(std::filesystem::exists(std::string(VELMORA_SCREENSHOT_DIR) + "/" + name + ".png")) << name;
  }
}

}  // namespace
}  // namespace velmora::app
