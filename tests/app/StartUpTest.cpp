// The program's start-up without a server: the screens, the installation reaching the
// connections, and the run mode with the settings file.

#include <elf.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "app/Program.h"
#include "app/Settings.h"
#include "app/Urapoarte.h"
#include "app/uoferta.h"
#include "app/uorder.h"
#include "app/uparol.h"
#include "app/uzicard.h"
#include "platform/rtl/Strings.h"
#include "platform/ui/InputDriver.h"
#include "tests/app/HomeFolder.h"
#include "tests/app/KioskFixture.h"

namespace velmora::app {
namespace {

using rtl::StringToUTF8;
using testing::HomeFolder;
using testing::ScopedEnv;
using testing::SettingsLine;

// Gives each test its own home folder and application, while the run state lives in globals that
// SetUp resets. A test fills Installation() first and calls create() after it, because the
// connections already hold the settings once the screens exist.
class StartUp : public ::testing::Test {
 protected:
  void SetUp() override {
    // A function-local static is initialised once per process, so the screens are registered once
    // however many tests run.
    static const bool registered = (RegisterScreens(), true);
    (void)registered;
    idcard = 7;
    modrulare.clear();
    parolamail.clear();
    firstArgument.clear();
  }
  void create() { CreateScreens(app_); }

  // Declared before app_, so it is destroyed later and the folder outlives the application.
  HomeFolder home_;
  ui::TApplication app_{nullptr};
};

TEST_F(StartUp, TheFiveScreensComeInOrderAndTheInstallationReachesEveryConnection) {
  home_.WriteSettings(SettingsLine("ordserver", "orders.lan") + SettingsLine("orduser", "kiosk") +
                      SettingsLine("locport", "3307"));
  ScopedEnv server("VELMORA_ORDSERVER", "10.1.2.3");
  ScopedEnv port("VELMORA_ORDPORT", "4406");
  ScopedEnv pass("VELMORA_ORDPASS", "p@ss");
  Installation() = ReadInstallation();
  create();

  ASSERT_EQ(app_.MainForm(), Form1);
  std::string classes;
  for (int k = 0; k < app_.ComponentCount(); ++k) classes += StringToUTF8(app_.Components(k)->ClassName()) + " ";
  EXPECT_EQ(classes, "TForm1 Torder Trapoarte Tzicard Toferta_saptamanii ");

  for (dac::TMyConnection* connection :
       {Form1->Myc, order->MyConnection1, rapoarte->MyC, oferta_saptamanii->MyConnection1}) {
    SCOPED_TRACE(StringToUTF8(connection->Name()));
    EXPECT_FALSE(connection->Connected());
    EXPECT_EQ(connection->Database(), u"quorvane_order_tarsk");
    EXPECT_EQ(connection->Server(), u"10.1.2.3");
    EXPECT_EQ(connection->Port(), 4406);
    EXPECT_EQ(connection->Username(), u"kiosk");
    EXPECT_EQ(connection->Password(), u"p@ss");
    EXPECT_FALSE(connection->LoginPrompt());
  }
  // The local connection follows the loc keys: port 3307 from the file, user and password from the
  // defaults, untouched by the VELMORA_ORD variables.
  EXPECT_FALSE(rapoarte->myd1->Connected());
  EXPECT_EQ(rapoarte->myd1->Database(), u"lintabase");
  EXPECT_EQ(rapoarte->myd1->Port(), 3307);
  EXPECT_EQ(rapoarte->myd1->Username(), u"root");
  EXPECT_EQ(rapoarte->myd1->Password(), u"");
}

TEST_F(StartUp, TheFirstArgumentChoosesTheRunModeAndTheUnattendedStartReadsTheMailPassword) {
  struct Case {
    const char* name;
    const char* argument;
    std::optional<std::string> settings;
    const char* modrulare;
    const char* parolamail;
  };
  // "before" is the mark put into parolamail ahead of each show. It survives when no argument is
  // given or no file exists, while a 14-character line matches with an empty value and clears it.
  const Case cases[] = {
      {"no argument", "", SettingsLine("gapppass", "mail"), "N", "before"},
      {"any argument", "x", SettingsLine("gapppass", "first") + SettingsLine("gapppass", "second"), "D", "second"},
      {"a 14-character line", "x", std::string("gapppass      \n"), "D", ""},
      {"no settings file", "x", std::nullopt, "D", "before"},
  };
  Installation() = TInstallation{};
  create();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    home_.WriteSettings(c.settings);
    firstArgument = rtl::UTF8ToString(c.argument);
    parolamail = u"before";
    idcard = 7;
    // Showing the login screen runs the start-up step: it clears idcard, sets modrulare from
    // firstArgument and, in mode "D", reads the mail password and shows rapoarte.
    Form1->Show();
    EXPECT_EQ(idcard, 0);
    EXPECT_TRUE(Form1->Edit1->Focused());
    EXPECT_EQ(StringToUTF8(modrulare), c.modrulare);
    EXPECT_EQ(StringToUTF8(parolamail), c.parolamail);
    EXPECT_EQ(rapoarte->Visible(), modrulare == u"D");
    EXPECT_FALSE(rapoarte->Modal());
    // Both screens are hidden again so that the next case begins with a fresh show.
    rapoarte->Hide();
    Form1->Hide();
  }
}

// firstArgument is empty here, so Show() leaves parolamail alone and "from-ok" can only come from
// the tap on Button1.
TEST_F(StartUp, OkWithBothBoxesEmptyOnlyReadsTheMailPassword) {
  Installation() = TInstallation{};
  create();
  home_.WriteSettings(SettingsLine("gapppass", "from-ok"));
  Form1->Show();
  // Set after Show(), which itself puts 0 there, so the 0 below is due to the tap.
  idcard = 4;
  ui::TInputDriver(*Form1).Tap(*Form1->Button1);
  EXPECT_EQ(idcard, 0);
  EXPECT_EQ(parolamail, u"from-ok");
  EXPECT_FALSE(Form1->Myc->Connected());
}

// A kiosk that cannot show its screen stops with a line on stderr instead of running unseen;
// the unattended close needs no display.
TEST(KioskProgram, WithoutADisplayTheKioskStopsAndSaysWhy) {
  HomeFolder home;
  const std::string errors = home.Path() + "/stderr.txt";
  // timeout ends a program that hangs for 60 seconds with status 124, so a hang cannot pass for
  // the expected status 1.
  const std::string command = "cd " + testing::Quoted(home.Path()) +
                              " && env -u DISPLAY -u WAYLAND_DISPLAY VELMORA_HOME=" +
                              testing::Quoted(home.Path()) + " timeout 60 " +
                              testing::Quoted(VELMORA_KIOSK_PROGRAM) + " </dev/null >/dev/null 2>" +
                              testing::Quoted(errors);
  EXPECT_EQ(velmora::testing::RunCommand(command).exitCode, 1);
  std::ifstream stream(errors);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const std::string said((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
  EXPECT_NE(said.find("cannot open the display"), std::string::npos) << said;
}

// Every thread carries the program's thread-local variables at the top of its stack. An
// embedded database server starts its timer thread with a 64 KB stack, which must not be
// taken up by the program's own tables.
TEST(ProgramImage, ThreadLocalVariablesLeaveSmallStacksTheirRoom) {
  std::ifstream program(VELMORA_KIOSK_PROGRAM, std::ios::binary);
  Elf64_Ehdr header{};
  program.read(reinterpret_cast<char*>(&header), sizeof header);
  // The structures used here fit only a 64-bit ELF file, so magic and class are checked before any
  // offset is used.
  ASSERT_TRUE(program && std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 && header.e_ident[EI_CLASS] == ELFCLASS64);
  std::uint64_t threadLocalBytes = 0;
  for (int i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr segment{};
    // The step between program headers is the file's own e_phentsize; with e_phoff 64 and a size
    // of 56, header 2 starts at 176.
    program.seekg(static_cast<std::streamoff>(header.e_phoff + static_cast<std::uint64_t>(i) * header.e_phentsize));
    program.read(reinterpret_cast<char*>(&segment), sizeof segment);
    ASSERT_TRUE(program);
    // p_memsz also counts zero-initialised thread-local data, which takes no room in the file but
    // does in every thread. Without such a segment the total stays 0.
    if (segment.p_type == PT_TLS) threadLocalBytes = segment.p_memsz;
  }
  // The limit of 8192 bytes is one eighth of a 65536-byte stack.
  EXPECT_LE(threadLocalBytes, 8u * 1024);
}

}  // namespace
}  // namespace velmora::app
