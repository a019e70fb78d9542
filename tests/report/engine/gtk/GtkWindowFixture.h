#pragma once
// An application on the GTK backend for tests under xvfb-run, and a way to run another
// program (xdotool, xclip) while the message loop keeps turning to answer it.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/graphics/Graphics.h"
#include "platform/rtl/MessageLoop.h"
#include "platform/ui/Forms.h"
#include "platform/ui/gtk/GtkBackend.h"
#include "tests/support/Process.h"

namespace velmora::report::test {

class GtkWindowTest : public ::testing::Test {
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
  bool runUntil(const std::function<bool()>& done, rtl::Cardinal bound = 10000) {
    rtl::TLoopTimer limit;
    bool expired = false;
    limit.SetInterval(bound);
    limit.OnTimer = [&](rtl::TObject*) { expired = true; };
    app_->Loop().RunUntil([&] { return expired || done(); });
    return done();
  }
  // Runs a command line off the loop's thread while the loop keeps turning.
  velmora::testing::CommandResult run(const std::string& command) {
    std::atomic<bool> finished{false};
    velmora::testing::CommandResult result;
    std::thread user([&] {
      result = velmora::testing::RunCommand(command);
      finished = true;
      app_->Loop().Post([] {});
    });
    runUntil([&] { return finished.load(); }, 20000);
    user.join();
    return result;
  }
  int drive(const std::string& command) { return run(command).exitCode; }
  // The shown window of that title; nullptr when none.
  static GtkWidget* toplevel(const std::string& title) {
    GtkWidget* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item != nullptr; item = item->next) {
      const char* shown = gtk_window_get_title(GTK_WINDOW(item->data));
      if (shown != nullptr && title == shown) found = GTK_WIDGET(item->data);
    }
    g_list_free(windows);
    return found;
  }
  // The whole screen as a PNG under the screenshot folder, kept as the test's artefact.
  static std::string screenshot(const std::string& name) {
    const std::string folder = VELMORA_SCREENSHOT_DIR;
    const std::string shot = folder + "/" + name;
    EXPECT_EQ(velmora::testing::RunCommand("mkdir -p '" + folder + "' && xwd -root -silent | convert xwd:- png:'" +
                                           shot + "'")
                  .exitCode,
              0);
    return shot;
  }

  std::unique_ptr<ui::TApplication> app_;
};

// A toplevel window of this process by its title or widget name; nullptr when none is shown.
inline GtkWidget* shownWindow(const std::string& title, const std::string& name = std::string()) {
  GtkWidget* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item != nullptr; item = item->next) {
    auto* window = GTK_WIDGET(item->data);
    const char* text = gtk_window_get_title(GTK_WINDOW(window));
    const bool match = name.empty() ? text != nullptr && title == text : name == gtk_widget_get_name(window);
    if (match && gtk_widget_get_visible(window)) found = window;
  }
  g_list_free(windows);
  return found;
}

// The pixels of a screenshot, as "RRGGBB", in a window's client coordinates.
class Screenshot {
 public:
  Screenshot(const std::string& file, GtkWidget* window) : file_(file) {
    const std::string folder = VELMORA_SCREENSHOT_DIR;
    EXPECT_EQ(velmora::testing::RunCommand("mkdir -p '" + folder + "' && xwd -root -silent | convert xwd:- png:'" + file + "'")
                  .exitCode,
              0);
    gdk_window_get_origin(gtk_widget_get_window(window), &originX_, &originY_);
  }
  std::string At(graphics::TPoint at) const {
    return velmora::testing::RunCommand("convert '" + file_ + "' -format '%[hex:p{" + std::to_string(originX_ + at.X) +
                                        "," + std::to_string(originY_ + at.Y) + "}]' info:")
        .output;
  }
  // Whether a pixel darker than 0x60 in every channel lies in the rectangle.
  bool DarkIn(graphics::TRect rect) const {
    const std::string crop = std::to_string(rect.Right - rect.Left) + "x" + std::to_string(rect.Bottom - rect.Top) + "+" +
                             std::to_string(originX_ + rect.Left) + "+" + std::to_string(originY_ + rect.Top);
    const auto result = velmora::testing::RunCommand("convert '" + file_ + "' -crop " + crop +
                                                     " -colorspace gray -format '%[fx:minima]' info:");
    return std::stod(result.output) < 0x60 / 255.0;
  }

 private:
  std::string file_;
  gint originX_ = 0;
  gint originY_ = 0;
};

inline std::string hex(graphics::TColor color) {
  const auto rgb = static_cast<unsigned>(graphics::ColorToRGB(color));
  char text[8];
  std::snprintf(text, sizeof text, "%02X%02X%02X", rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
  return text;
}

}  // namespace velmora::report::test
