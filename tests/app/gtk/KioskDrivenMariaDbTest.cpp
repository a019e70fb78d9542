// The real `velmora` program on the test's virtual display (no window manager), driven with
// real X events by xdotool as a person at the canteen would, against the private MariaDB
// with the demo week; each step reads the rows back with the `mariadb` client and keeps a
// screenshot of the window itself (<step>.png under VELMORA_SCREENSHOT_DIR). The screens of
// the test process (headless, never shown) give where each control stands in its window.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/FormParts.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/DBCGrids.h"
#include "platform/ui/TouchKeyboard.h"
#include "tests/app/DayReportPdf.h"
#include "tests/app/HomeFolder.h"
#include "tests/app/KioskFixture.h"
#include "tests/app/ReportMail.h"
#include "tests/support/DayFill.h"
#include "tests/support/SmtpServer.h"
#include "tests/support/TestCertificates.h"

extern char** environ;

namespace velmora::app {
namespace {

using testing::HomeFolder;
using testing::KioskMariaDbTest;
using testing::Quoted;
using velmora::testing::RunCommand;
using Environment = std::vector<std::pair<std::string, std::string>>;

// The program as a child process with its own environment; stopped with the object.
class KioskProgram {
 public:
  KioskProgram(const Environment& environment, const std::vector<std::string>& arguments, const std::string& log) {
    std::vector<std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string variable = *entry;
      if (variable.rfind("VELMORA_", 0) != 0) variables.push_back(variable);
    }
    for (const auto& [name, value] : environment) variables.push_back(name + "=" + value);
    std::vector<std::string> argv{VELMORA_KIOSK_PROGRAM};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> argvPointers;
    for (std::string& argument : argv) argvPointers.push_back(argument.data());
    argvPointers.push_back(nullptr);
    std::vector<char*> envPointers;
    for (std::string& variable : variables) envPointers.push_back(variable.data());
    envPointers.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (posix_spawn(&pid_, argvPointers[0], &actions, nullptr, argvPointers.data(), envPointers.data()) != 0) {
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
  }
  KioskProgram(const KioskProgram&) = delete;
  KioskProgram& operator=(const KioskProgram&) = delete;
  ~KioskProgram() {
    if (Running()) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  bool Running() {
    if (pid_ <= 0) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return true;
    pid_ = -1;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return false;
  }
  // The exit status once the program ended within the time, else -1.
  int Wait(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (Running() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return Running() ? -1 : status_;
  }

 private:
  pid_t pid_ = -1;
  int status_ = -1;
};

// What the login window's caption is.
constexpr const char* kLoginWindow = "^Velmora - precomanda cantina";

class KioskDrivenMariaDbTest : public KioskMariaDbTest {
 protected:
  void SetUp() override {
    KioskMariaDbTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "the test runs under xvfb-run";
    std::filesystem::create_directories(VELMORA_SCREENSHOT_DIR);
  }

  Environment serverEnvironment(int port, const std::string& password) const {
    return {{"VELMORA_ORDSERVER", server_.host},
            {"VELMORA_ORDPORT", std::to_string(port)},
            {"VELMORA_ORDUSER", server_.user},
            {"VELMORA_ORDPASS", password},
            {"VELMORA_HOME", home_.Path()},
            {"GTK_THEME", "Adwaita"},
            {"NO_AT_BRIDGE", "1"}};
  }
  std::unique_ptr<KioskProgram> start(const Environment& environment, const std::vector<std::string>& arguments = {}) {
    return std::make_unique<KioskProgram>(environment, arguments, log());
  }
  static std::string log() { return std::string(VELMORA_SCREENSHOT_DIR) + "/velmora.log"; }

  // The X window whose name matches, once it shows within the time; empty when none does.
  // Positive waits are generous: a sanitizer build starts the program many times slower.
  static std::string window(const std::string& namePattern, int seconds = 60) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    do {
      const auto found = RunCommand("xdotool search --onlyvisible --name " + Quoted(namePattern) + " 2>/dev/null");
      if (found.exitCode == 0 && !found.output.empty()) return found.output.substr(0, found.output.find('\n'));
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (std::chrono::steady_clock::now() < end);
    return {};
  }
  // Whether no window of that name shows any longer, within a minute.
  static bool gone(const std::string& namePattern) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    do {
      if (RunCommand("xdotool search --onlyvisible --name " + Quoted(namePattern) + " >/dev/null 2>&1").exitCode != 0)
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (std::chrono::steady_clock::now() < end);
    return false;
  }

  // The signature of a part of the window as it shows now ("100%x100%+0+0" the whole), and
  // whether anything in it is lighter than black; nothing while the window is not mapped.
  struct Shown {
    std::string signature;
    bool lit = false;
  };
  static std::optional<Shown> shown(const std::string& windowId, const std::string& crop = "100%x100%+0+0") {
    if (RunCommand("xwininfo -id " + windowId + " 2>/dev/null | grep -q 'Map State: IsViewable'").exitCode != 0)
      return std::nullopt;
    const auto read = RunCommand("import -window " + windowId + " png:- 2>/dev/null | convert png:- -crop " + crop +
                                 " +repage -format '%# %[fx:maxima]' info: 2>/dev/null");
    std::istringstream fields(read.output);
    Shown found;
    double lightest = 0;
    if (read.exitCode != 0 || !(fields >> found.signature >> lightest)) return std::nullopt;
    found.lit = lightest > 0.1;
    return found;
  }
  // Waits, within a minute, until the window is mapped and drawn: a window mapped but not yet
  // painted shows black, and a loaded machine leaves it so for seconds, while taps given then
  // are lost. The screens are light, so anything lighter than black is the first drawing.
  static void waitDrawn(const std::string& windowId) {
    ASSERT_FALSE(windowId.empty());
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    for (;;) {
      const auto now = shown(windowId);
      if (now && now->lit) return;
      ASSERT_LT(std::chrono::steady_clock::now(), end) << "window " << windowId << " is not drawn";
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  }
  // Waits, within a minute, until a part of the window shows other than it did (a drop-down
  // drawn over it, a box ticked); whether it did.
  static bool waitChanged(const std::string& windowId, const std::string& crop, const std::string& before) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    do {
      const auto now = shown(windowId, crop);
      if (now && now->signature != before) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    } while (std::chrono::steady_clock::now() < end);
    return false;
  }
  static std::string cropOf(const ui::TControl& control) {
    const graphics::TPoint at = control.ClientToForm({0, 0});
    return std::to_string(control.Width()) + "x" + std::to_string(control.Height()) + "+" + std::to_string(at.X) + "+" +
           std::to_string(at.Y);
  }

  // A press and release at a point of the window's client area, as a finger would give, once
  // the window is drawn.
  static void tapAt(const std::string& windowId, graphics::TPoint point) {
    ASSERT_NO_FATAL_FAILURE(waitDrawn(windowId));
    ASSERT_EQ(RunCommand("xdotool mousemove --window " + windowId + " " + std::to_string(point.X) + " " +
                         std::to_string(point.Y) + " click 1")
                  .exitCode,
              0);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
  }
  static void tap(const std::string& windowId, const ui::TControl& control) {
    tapAt(windowId, control.ClientToForm({control.Width() / 2, control.Height() / 2}));
  }
  static void tapTile(const std::string& windowId, const ui::TDBCtrlGrid& grid, int tile) {
    const graphics::TRect rect = grid.TileRect(tile);
    tapAt(windowId, grid.ClientToForm({rect.Left + rect.Width() / 2, rect.Top + rect.Height() - 4}));
  }
  static void type(const std::string& text) {
    ASSERT_EQ(RunCommand("xdotool type --delay 60 " + Quoted(text)).exitCode, 0);
    ASSERT_EQ(RunCommand("xdotool key Return").exitCode, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
  }

  // The window alone, as the person sees it; the file's path.
  static std::string screenshot(const std::string& windowId, const std::string& name) {
    waitDrawn(windowId);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::string path = std::string(VELMORA_SCREENSHOT_DIR) + "/" + name + ".png";
    EXPECT_EQ(RunCommand("import -window " + windowId + " png:" + Quoted(path) + " 2>/dev/null").exitCode, 0) << name;
    return path;
  }

  // Grey levels (0 black to 1 white) of a part of a screenshot: the darkest, the lightest and
  // the most common one; nothing when the tool fails.
  struct Greys {
    double darkest = 0;
    double lightest = 0;
    double common = 0;
  };
  static std::optional<Greys> greys(const std::string& png, const std::string& crop) {
    const std::string grey = "convert " + Quoted(png) + " -crop " + crop + " +repage -colorspace gray -depth 8 ";
    const auto range = RunCommand(grey + "-format '%[fx:minima] %[fx:maxima]' info:");
    const auto histogram = RunCommand(grey + "-format %c histogram:info:");
    Greys found;
    if (range.exitCode != 0 || histogram.exitCode != 0 ||
        std::sscanf(range.output.c_str(), "%lf %lf", &found.darkest, &found.lightest) != 2) {
      ADD_FAILURE() << "convert: " << range.output << histogram.output;
      return std::nullopt;
    }
    // Lines as "  1234: (240,240,240) #F0F0F0 gray(240)": the most frequent level.
    long most = -1;
    std::istringstream lines(histogram.output);
    for (std::string line; std::getline(lines, line);) {
      long count = 0;
      unsigned level = 0;
      if (std::sscanf(line.c_str(), " %ld: ( %u", &count, &level) == 2 && count > most) {
        most = count;
        found.common = level / 255.0;
      }
    }
    if (most < 0) {
      ADD_FAILURE() << "convert gave no histogram: " << histogram.output;
      return std::nullopt;
    }
    return found;
  }
  // A box whose text can be read: a light ground with dark text on it in the upper half,
  // where its message stands.
  static bool readable(const std::string& png) {
    const auto upper = greys(png, "100%x50%+0+0");
    return upper && upper->common > 0.6 && upper->darkest < 0.3;
  }

  // Whether a control shows the same pixels in two screenshots of its window, inside its
  // border; nothing when a tool fails.
  static std::optional<bool> showsTheSame(const std::string& before, const std::string& after,
                                          const ui::TControl& control) {
    const graphics::TPoint at = control.ClientToForm({4, 4});
    const std::string crop = std::to_string(control.Width() - 8) + "x" + std::to_string(control.Height() - 8) + "+" +
                             std::to_string(at.X) + "+" + std::to_string(at.Y);
    std::vector<std::string> parts;
    for (const std::string& png : {before, after}) {
      parts.push_back(png + "." + rtl::StringToUTF8(control.Name()) + ".png");
      const auto cut = RunCommand("convert " + Quoted(png) + " -crop " + crop + " +repage " + Quoted(parts.back()) + " 2>&1");
      if (cut.exitCode != 0) {
        ADD_FAILURE() << "convert: " << cut.output;
        return std::nullopt;
      }
    }
    // compare's status: 0 alike, 1 different, anything else its failure.
    const auto compared = RunCommand("compare -metric AE " + Quoted(parts[0]) + " " + Quoted(parts[1]) + " null: 2>&1");
    if (compared.exitCode == 0 || compared.exitCode == 1) return compared.exitCode == 0;
    ADD_FAILURE() << "compare: " << compared.output;
    return std::nullopt;
  }

  // The query's rows once they equal expected, or the last ones read after 10 s.
  std::string rowsWhen(const std::string& query, const std::string& expected) {
    std::string rows;
    for (int i = 0; i < 50; ++i) {
      rows = sql(query);
      if (rows == expected) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return rows;
  }

  // The lines of a person written after the test began: day, dish, slot, live flag.
  std::string linesOf(int person) {
    return "SELECT DATE_FORMAT(data,'%Y-%m-%d'),denu,IFNULL(seria,''),sters FROM pozorder WHERE ridadr=" +
           std::to_string(person) + " AND row_id>" + firstNewLine_ + " ORDER BY row_id";
  }
  void rememberLines() {
    firstNewLine_ = sql("SELECT IFNULL(MAX(row_id),0) FROM pozorder");
  }

  // What a tile of a standard-menu grid shows on a day, as the screen's query gives it.
  std::string tileDish(int grid, int tile, const std::string& isoDate) {
    const std::string group = grid == 1 ? "p.grupa='F1'" : "((p.grupa='F2') OR (p.grupa='T'))";
    return sql("SELECT p.denu FROM pozoferta p WHERE p.data='" + isoDate + "' AND " + group +
               " AND p.sters='N' ORDER BY p.pret DESC LIMIT 1 OFFSET " + std::to_string(tile));
  }

  template <class T>
  static T& part(rtl::TComponent& form, const char16_t* name) {
    return *FormPart<T>(form, name);
  }

  // The open days of the ordering screen as the program computes them: the first and the
  // next one.
  std::pair<int, int> openDays() {
    showOrdering(1);
    int first = -1;
    int second = -1;
    for (int k = 0; k < 5; ++k) {
      if (order->dayLabels[k]->Caption() != order->Label6->Caption()) continue;
      first = k;
    }
    for (int k = first + 1; k < 5 && second < 0; ++k) {
      if (order->dayButtons[k]->Enabled()) second = k;
    }
    ui::TInputDriver(*order).Tap(*order->Button1);
    return {first, second};
  }
  std::string isoOfDay(int k) {
    return isoDay(rtl::StrToDate(order->dayLabels[k]->Caption()));
  }

  // Badges a card from the login window; the ordering window's id, empty when it did not open.
  std::string badge(const std::string& login, const std::string& code, const std::string& person) {
    tap(login, part<ui::TButton>(*Form1, u"Button3"));
    if (window("^Velmora - card$").empty()) return {};
    type(code);
    return window("^order:  " + person + "$", 10);
  }

  // The box the application's handler shows (captioned with the program's name), within the
  // time; empty for none.
  static std::string box(int seconds = 60) { return window("^velmora$", seconds); }
  // Confirms the box, as Enter on its default button.
  static void confirm(const std::string& boxId) {
    RunCommand("xdotool windowfocus --sync " + boxId + " key Return");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }

  // A window's place and size on the screen.
  static graphics::TRect geometry(const std::string& windowId) {
    const std::string shell = RunCommand("xdotool getwindowgeometry --shell " + windowId).output;
    const auto value = [&](const std::string& name) {
      const std::size_t at = shell.find(name + "=");
      return at == std::string::npos ? -1 : std::stoi(shell.substr(at + name.size() + 1));
    };
    const int x = value("X");
    const int y = value("Y");
    return {x, y, x + value("WIDTH"), y + value("HEIGHT")};
  }

  // Taps the on-screen keyboard's keys by their captions (small letters, "Shift", "Back" ...).
  void tapKeys(const std::string& windowId, const std::vector<std::string>& captions) {
    const auto& keyboard = part<ui::TTouchKeyboard>(*Form1, u"TouchKeyboard1");
    for (const std::string& caption : captions) {
      const auto found = std::find_if(keyboard.Keys().begin(), keyboard.Keys().end(),
                                      [&](const auto& key) { return rtl::StringToUTF8(key.Caption) == caption; });
      ASSERT_NE(found, keyboard.Keys().end()) << caption;
      tapAt(windowId, keyboard.ClientToForm({(found->Bounds.Left + found->Bounds.Right) / 2,
                                             (found->Bounds.Top + found->Bounds.Bottom) / 2}));
    }
  }
  // A mail server with certificates of its own, for the account the program is given below.
  std::unique_ptr<velmora::testing::TestSmtpServer> mailServer() {
    EXPECT_TRUE(velmora::testing::MakeTestCertificates(home_.Path()));
    return std::make_unique<velmora::testing::TestSmtpServer>("rapoarte", "parola", home_.Path() + "/server.pem",
                                                              home_.Path() + "/server.key");
  }
  // The days' lines, the day's mail through the given server, and the program started for
  // the administrator's login.
  std::unique_ptr<KioskProgram> startMailingAdministration(const std::vector<velmora::testing::DayLines>& days,
                                                           const velmora::testing::TestSmtpServer& mail) {
    sqlIn("quorvane_order_tarsk", "DELETE FROM pozorder; DELETE FROM cards;\n" + velmora::testing::DayFillSql(days));
    sql("UPDATE para SET emailzi='bucatarie@cantina.test',emailzisubiect='Comenzi: '");
    home_.WriteSettings(testing::SettingsLine("gapppass", "parola"));
    Environment environment = serverEnvironment(server_.port, server_.password);
    environment.insert(environment.end(), {{"VELMORA_SMTPHOST", "127.0.0.1"},
                                           {"VELMORA_SMTPPORT", std::to_string(mail.Port())},
                                           {"VELMORA_SMTPUSER", "rapoarte"},
                                           {"VELMORA_MAILFROM", "rapoarte@cantina.test"},
                                           {"VELMORA_MAILCAFILE", "ca.pem"}});
    return start(environment);
  }
  // The administrator logs in on the login window of the program just started: the
  // administration window's id, empty when either window did not show.
  std::string administrationWindow() {
    const std::string login = window(kLoginWindow);
    if (login.empty()) return {};
    tap(login, *Form1->Edit1);
    tapKeys(login, letters("vorlix"));
    tap(login, *Form1->Button1);
    return window("^Velmora - administrare$");
  }
  // The report button's file, written anew. A tap while the other report still runs is ignored
  // by the busy screen: the button is tapped again only when its file has not come after a long while.
  bool reportWritten(const std::string& administration, const char16_t* button, const std::string& file) {
    std::filesystem::remove(file);
    for (int attempt = 0; attempt < 2 && !std::filesystem::exists(file); ++attempt) {
      tap(administration, part<ui::TButton>(*rapoarte, button));
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
      while (!std::filesystem::exists(file) && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      }
    }
    return std::filesystem::exists(file);
  }
  static std::vector<std::string> letters(const std::string& text) {
    std::vector<std::string> captions;
    for (const char letter : text) captions.emplace_back(1, letter);
    return captions;
  }

  HomeFolder home_;
  std::string firstNewLine_ = "0";
};

// A private server of the test's own, so that it can be stopped and started again behind
// the program's back; dbserver.sh keeps its port across the restart.
class PrivateServer {
 public:
  PrivateServer() : folder_(std::filesystem::temp_directory_path() / ("velmora-driven-db-" + std::to_string(::getpid()))) {
    std::filesystem::remove_all(folder_);
    Start();
    port_ = std::stoi(velmora::testing::ReadFileBytes((folder_ / "port").string()));
    RunCommand(client() + " -e 'CREATE DATABASE quorvane_order_tarsk CHARACTER SET utf8mb4'");
    for (const char* file : {"schema.sql", "demo.sql"}) {
      RunCommand(client() + " quorvane_order_tarsk < " + Quoted(std::string(VELMORA_SOURCE_DIR) + "/app/sql/" + file));
    }
  }
  PrivateServer(const PrivateServer&) = delete;
  PrivateServer& operator=(const PrivateServer&) = delete;
  ~PrivateServer() {
    Stop();
    std::filesystem::remove_all(folder_);
  }
  void Start() { script("start"); }
  void Stop() { script("stop"); }
  int Port() const { return port_; }
  std::string sql(const std::string& statement) const {
    return RunCommand(client() + " quorvane_order_tarsk -e " + Quoted(statement) + " 2>&1").output;
  }

 private:
  void script(const std::string& command) const {
    RunCommand("bash " + Quoted(std::string(VELMORA_SOURCE_DIR) + "/scripts/dbserver.sh") + " " + command + " " +
               Quoted(folder_.string()) + " >/dev/null 2>&1");
  }
  std::string client() const {
    return "mariadb --no-defaults --batch --skip-column-names --socket=" + Quoted((folder_ / "mariadb.sock").string()) +
           " -uroot";
  }
  std::filesystem::path folder_;
  int port_ = 0;
};

TEST_F(KioskDrivenMariaDbTest, ABadgeOrdersWhatIsTappedOnTwoDaysWithTheirSlots) {
  const auto [day1, day2] = openDays();
  ASSERT_GE(day1, 0);
  ASSERT_GT(day2, day1) << "the demo week leaves two open days";
  const std::string iso1 = isoOfDay(day1);
  const std::string iso2 = isoOfDay(day2);
  rememberLines();

  auto program = start(serverEnvironment(server_.port, server_.password));
  const std::string login = window(kLoginWindow);
  ASSERT_FALSE(login.empty()) << RunCommand("cat " + Quoted(log())).output;
  screenshot(login, "driven-login");
  const std::string ordering = badge(login, "0001234567", "Ana Popescu");
  ASSERT_FALSE(ordering.empty());
  const std::string card = window("^Velmora - card$");
  screenshot(ordering, "driven-ordering-chooser");

  auto& standard = part<ui::TDBCtrlGrid>(*order, u"DBCtrlGrid2");
  auto& first = part<ui::TDBCtrlGrid>(*order, u"DBCtrlGrid1");
  // The first real tap of the visit: the chooser goes and the slot is the tapped one.
  tap(ordering, *order->slotButtons[0]);
  screenshot(ordering, "driven-ordering-slot");
  tapTile(ordering, standard, 0);
  std::string expected = iso1 + "\t" + tileDish(2, 0, iso1) + "\t11:00-11:20\tN";
  ASSERT_EQ(rowsWhen(linesOf(1), expected), expected);
  screenshot(ordering, "driven-ordering-first-tile");

  // Another day: its slot is chosen afresh, and the taps go to that day.
  tap(ordering, *order->dayButtons[day2]);
  tapTile(ordering, standard, 1);
  EXPECT_EQ(sql(linesOf(1)), expected) << "a tap before the day's slot is chosen writes nothing";
  tap(ordering, *order->slotButtons[1]);
  tapTile(ordering, standard, 1);
  tapTile(ordering, first, 0);
  expected += "\n" + iso2 + "\t" + tileDish(2, 1, iso2) + "\t11:30-11:50\tN";
  expected += "\n" + iso2 + "\t" + tileDish(1, 0, iso2) + "\t11:30-11:50\tN";
  ASSERT_EQ(rowsWhen(linesOf(1), expected), expected);
  screenshot(ordering, "driven-ordering-second-day");

  // "-sterg-" retires the newest line, the one just tapped.
  tap(ordering, part<ui::TButton>(*order, u"Button7"));
  expected = expected.substr(0, expected.size() - 1) + "D";
  ASSERT_EQ(rowsWhen(linesOf(1), expected), expected);
  screenshot(ordering, "driven-ordering-retired");

  tap(ordering, *order->Button1);
  EXPECT_TRUE(gone("^order:  "));
  EXPECT_TRUE(program->Running());
  screenshot(card, "driven-card-again");
}

}  // namespace
}  // namespace velmora::app

namespace velmora::app {
namespace {

TEST_F(KioskDrivenMariaDbTest, TheOnScreenKeyboardLogsInAndTheAdministratorEditsTheOffer) {
  auto program = start(serverEnvironment(server_.port, server_.password));
  const std::string login = window(kLoginWindow);
  ASSERT_FALSE(login.empty()) << RunCommand("cat " + Quoted(log())).output;

  tap(login, *Form1->Edit1);
  tapKeys(login, letters("elena"));
  tap(login, *Form1->Edit2);
  tapKeys(login, letters("lapte"));
  screenshot(login, "driven-keyboard-login");
  tap(login, *Form1->Button1);
  const std::string ordering = window("^order:  Elena Dumitru$");
  ASSERT_FALSE(ordering.empty());
  tap(ordering, *order->Button1);
  ASSERT_TRUE(gone("^order:  "));
  // The password box was emptied: the next person's "OK" logs nobody in.
  tap(login, *Form1->Button1);
  EXPECT_TRUE(window("^order:  ", 3).empty());

  // The administrator: capitals are a Shift away, small letters the default.
  tap(login, *Form1->Edit1);
  tapKeys(login, {"Back", "Back", "Back", "Back", "Back"});
  tapKeys(login, letters("vorlix"));
  tap(login, *Form1->Button1);
  const std::string administration = window("^Velmora - administrare$");
  ASSERT_FALSE(administration.empty());
  tap(administration, part<ui::TButton>(*rapoarte, u"Button7"));
  const std::string prompt = window("^qpmxfz20e=$");
  ASSERT_FALSE(prompt.empty());
  screenshot(prompt, "driven-offer-prompt");
  type("719");
  const std::string offer = window("^Oferta saptamanii$");
  ASSERT_FALSE(offer.empty());

  // Typing reaches the editor, without a window manager to hand it the keyboard.
  const std::string before = sql("SELECT IFNULL(MAX(row_id),0) FROM pozoferta");
  tap(offer, *oferta_saptamanii->Edit1);
  ASSERT_EQ(RunCommand("xdotool type --delay 60 'Ciorba de burta'").exitCode, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  tap(offer, *oferta_saptamanii->Button2);
  const std::string newLines =
      "SELECT DATE_FORMAT(data,'%Y-%m-%d'),denu,sters FROM pozoferta WHERE row_id>" + before + " ORDER BY row_id";
  const std::string added = isoDay(rtl::Date() + 3) + "\tCiorba de burta\t";
  ASSERT_EQ(rowsWhen(newLines, added + "N"), added + "N");
  screenshot(offer, "driven-offer-added");
  // "-sterg-" right after ">>" retires the line just added, no other.
  const std::string retiredBefore = sql("SELECT COUNT(*) FROM pozoferta WHERE sters='D'");
  tap(offer, part<ui::TButton>(*oferta_saptamanii, u"Button7"));
  EXPECT_EQ(rowsWhen(newLines, added + "D"), added + "D");
  EXPECT_EQ(std::stoi(sql("SELECT COUNT(*) FROM pozoferta WHERE sters='D'")), std::stoi(retiredBefore) + 1);

  // "+art" and its panel's fields take taps and keys; "ADD" writes the article.
  tap(offer, part<ui::TButton>(*oferta_saptamanii, u"Button3"));
  for (const auto& [field, text] : std::vector<std::pair<ui::TEdit*, std::string>>{
           {oferta_saptamanii->Edit7, "Ciorba noua"}, {oferta_saptamanii->Edit8, "New soup"},
           {oferta_saptamanii->Edit9, "12"}, {oferta_saptamanii->Edit10, "F1"}}) {
    tap(offer, *field);
    ASSERT_EQ(RunCommand("xdotool type --delay 60 " + Quoted(text)).exitCode, 0);
  }
  screenshot(offer, "driven-offer-new-article");
  tap(offer, part<ui::TButton>(*oferta_saptamanii, u"Button5"));
  EXPECT_EQ(rowsWhen("SELECT denu,denu2,pret,grupa FROM art WHERE denu='Ciorba noua'", "Ciorba noua\tNew soup\t12.00\tF1"),
            "Ciorba noua\tNew soup\t12.00\tF1");
  EXPECT_TRUE(program->Running());
}

TEST_F(KioskDrivenMariaDbTest, AServerThatGoesAwayLeavesTheProgramRunningAndItOrdersOnceItIsBack) {
  PrivateServer db;
  ASSERT_GT(db.Port(), 0);
  auto program = start(serverEnvironment(db.Port(), server_.password));
  const std::string login = window(kLoginWindow);
  ASSERT_FALSE(login.empty()) << RunCommand("cat " + Quoted(log())).output;
  std::string ordering = badge(login, "0001234567", "Ana Popescu");
  ASSERT_FALSE(ordering.empty());
  tap(ordering, *order->slotButtons[0]);
  const std::string before = db.sql("SELECT COUNT(*) FROM pozorder");

  db.Stop();
  tapTile(ordering, part<ui::TDBCtrlGrid>(*order, u"DBCtrlGrid2"), 0);
  std::string error = box();
  ASSERT_FALSE(error.empty()) << "the server's error shows in a box";
  // Its text is drawn, whatever the tiles behind it can still read.
  EXPECT_TRUE(readable(screenshot(error, "driven-fault-server-gone"))) << "the box paints no text";
  // Over the middle of the screen it interrupts.
  const graphics::TRect over = geometry(ordering);
  const graphics::TRect shown = geometry(error);
  EXPECT_NEAR((shown.Left + shown.Right) / 2, (over.Left + over.Right) / 2, 8);
  EXPECT_NEAR((shown.Top + shown.Bottom) / 2, (over.Top + over.Bottom) / 2, 40);
  confirm(error);
  EXPECT_TRUE(program->Running());

  // Back on the same port: the boxes of the screen's activation end once it connects again.
  db.Start();
  for (int i = 0; i < 5 && !(error = box(2)).empty(); ++i) confirm(error);
  EXPECT_TRUE(program->Running());
  tap(ordering, *order->Button1);
  ASSERT_TRUE(gone("^order:  "));
  // The card screen waits for the next badge.
  type("0001234567");
  ordering = window("^order:  Ana Popescu$");
  ASSERT_FALSE(ordering.empty());
  tap(ordering, *order->slotButtons[0]);
  tapTile(ordering, part<ui::TDBCtrlGrid>(*order, u"DBCtrlGrid2"), 0);
  for (int i = 0; i < 50 && db.sql("SELECT COUNT(*) FROM pozorder") == before; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  EXPECT_EQ(std::stoi(db.sql("SELECT COUNT(*) FROM pozorder")), std::stoi(before) + 1);
  EXPECT_TRUE(program->Running());
}

TEST_F(KioskDrivenMariaDbTest, AServerThatCannotBeReachedGivesABoxAndWritesNothing) {
  struct Case {
    const char* name;
    bool wrongPassword;
    bool nothingListening;
  };
  for (const Case& c : {Case{"the server refuses the password", true, false},
                        Case{"nothing listens on the port", false, true}}) {
    SCOPED_TRACE(c.name);
    const std::string before = sql("SELECT COUNT(*) FROM pozorder");
    int port = server_.port;
    if (c.nothingListening) {
      port = std::stoi(RunCommand("python3 -c 'import socket; s=socket.socket(); s.bind((\"127.0.0.1\", 0)); "
                                  "print(s.getsockname()[1])'")
                           .output);
    }
    auto program = start(serverEnvironment(port, c.wrongPassword ? "not-the-password" : server_.password));
    const std::string login = window(kLoginWindow);
    ASSERT_FALSE(login.empty()) << program->Running() << " " << RunCommand("cat " + Quoted(log())).output;
    EXPECT_TRUE(badge(login, "0001234567", "Ana Popescu").empty());
    const std::string error = box();
    ASSERT_FALSE(error.empty());
    screenshot(error, std::string("driven-fault-") + (c.wrongPassword ? "password" : "port"));
    confirm(error);
    EXPECT_TRUE(gone("^velmora$"));
    EXPECT_TRUE(box(1).empty()) << "a second box";
    EXPECT_TRUE(program->Running());
    EXPECT_EQ(sql("SELECT COUNT(*) FROM pozorder"), before);
  }
}

// Bytes no editor wrote, a blank key among them.
constexpr char kRandomBytes[] = {'\x8f', '\x01', '\xfe', '\xff', '\0', '\x9d', '\n', '\x13', '\xc3', '\x28', '\xa0',
                                 ' ',    'o',    'r',    'd',    'p', 'o',    'r',  't',    ' ',    ' ',    '\xff', '\n'};

TEST_F(KioskDrivenMariaDbTest, SettingsThatCannotBeUsedAreRefusedByNameAndNothingCrashes) {
  struct Case {
    const char* name;
    std::optional<std::string> file;  // nothing: no settings file
    Environment environment;
    const char* refusedKey;  // nullptr: the program starts
  };
  const std::vector<Case> cases = {
      {"a port that is not a number", std::nullopt, {{"VELMORA_ORDPORT", "33o6"}}, "ordport"},
      {"port 0", testing::SettingsLine("locport", "0"), {}, "locport"},
      {"port 70000", std::nullopt, {{"VELMORA_LOCPORT", "70000"}}, "locport"},
      {"a value of 21 characters", testing::SettingsLine("ordpass", "abcdefghijklmnopqrstu"), {}, "ordpass"},
      {"a mail value of 21 characters", testing::SettingsLine("mailfrom", "abcdefghijklmnopqrstu"), {}, "mailfrom"},
      // The environment has no columns: a longer value is how a long sender address is set.
      {"a variable of 29 characters", std::nullopt, {{"VELMORA_MAILFROM", "rapoarte@cantina.example.test"}}, nullptr},
      {"random bytes", std::string(std::begin(kRandomBytes), std::end(kRandomBytes)), {}, nullptr},
      {"CRLF lines", testing::SettingsLine("ordserver", "127.0.0.1") + testing::SettingsLine("gapppass", "mail"), {},
       nullptr},
      {"no settings file", std::nullopt, {}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    home_.WriteSettings(c.file);
    Environment environment = serverEnvironment(server_.port, server_.password);
    for (const auto& variable : c.environment) {
      std::erase_if(environment, [&](const auto& entry) { return entry.first == variable.first; });
      environment.push_back(variable);
    }
    if (c.refusedKey == nullptr) {
      auto program = start(environment);
      EXPECT_FALSE(window(kLoginWindow).empty()) << RunCommand("cat " + Quoted(log())).output;
      EXPECT_TRUE(program->Running());
      continue;
    }
    // Unattended: one line on stderr naming the key and its variable, exit status 1.
    auto unattended = start(environment, {"x"});
    EXPECT_EQ(unattended->Wait(std::chrono::minutes(1)), 1);
    const std::string said = velmora::testing::ReadFileBytes(log());
    EXPECT_NE(said.find(std::string("\"") + c.refusedKey + "\""), std::string::npos) << said;
    std::string variable = std::string("VELMORA_") + c.refusedKey;
    for (char& letter : variable) letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    EXPECT_NE(said.find(variable), std::string::npos) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    // Interactive: a box, and nothing starts.
    if (c.file) continue;
    auto interactive = start(environment);
    const std::string refused = box();
    ASSERT_FALSE(refused.empty());
    EXPECT_TRUE(window(kLoginWindow, 1).empty());
    screenshot(refused, std::string("driven-settings-") + c.refusedKey);
    confirm(refused);
    EXPECT_EQ(interactive->Wait(std::chrono::minutes(1)), 1);
  }
}

TEST_F(KioskDrivenMariaDbTest, TheAdministratorSetsTheDatesAndCopiesTheDayWithTheScreensButtons) {
  // The canteen's local database on the same server; tomorrow's live lines to copy.
  sql("DROP DATABASE IF EXISTS lintabase; CREATE DATABASE lintabase CHARACTER SET utf8mb4");
  sqlIn("lintabase", velmora::testing::ReadFileBytes(std::string(VELMORA_SOURCE_DIR) + "/app/sql/lintabase.sql"));
  sql("INSERT INTO pozorder (data,ridadr,codart,denu,gest,pret,cant,seria,sters) VALUES "
      "(CURDATE() + INTERVAL 1 DAY,1,'1001','Ciorbă de perișoare',2,9.50,1,'A','N'),"
      "(CURDATE() + INTERVAL 1 DAY,2,'1006','Sarmale cu mămăliguță',2,24.00,2,'B','N')");
  const std::string para = "SELECT dataazi,datalastanulare,datalastexport FROM para";
  const std::string before = sql(para);
  Environment environment = serverEnvironment(server_.port, server_.password);
  environment.insert(environment.end(), {{"VELMORA_LOCSERVER", server_.host},
                                         {"VELMORA_LOCPORT", std::to_string(server_.port)},
                                         {"VELMORA_LOCUSER", server_.user},
                                         {"VELMORA_LOCPASS", server_.password}});
  auto program = start(environment);
  const std::string administration = administrationWindow();
  ASSERT_FALSE(administration.empty()) << RunCommand("cat " + Quoted(log())).output;
  screenshot(administration, "driven-administration");

  // A wrong code changes nothing; "719" writes tomorrow, as the pickers start, into both
  // closed-day columns, then the ordering week's Monday three days ahead.
  tap(administration, part<ui::TButton>(*rapoarte, u"Button4"));
  ASSERT_FALSE(window("^qpmxfz20e=$").empty());
  type("7190");
  ASSERT_TRUE(gone("^qpmxfz20e=$"));
  EXPECT_EQ(sql(para), before);
  const std::string tomorrow = isoDay(rtl::Date() + 1);
  const std::string dataazi = before.substr(0, before.find('\t'));
  tap(administration, part<ui::TButton>(*rapoarte, u"Button4"));
  ASSERT_FALSE(window("^qpmxfz20e=$").empty());
  type("719");
  EXPECT_EQ(rowsWhen(para, dataazi + "\t" + tomorrow + "\t" + tomorrow), dataazi + "\t" + tomorrow + "\t" + tomorrow);
  tap(administration, part<ui::TButton>(*rapoarte, u"Button5"));
  ASSERT_FALSE(window("^qpmxfz20e=$").empty());
  type("719");
  const std::string monday = isoDay(rtl::Date() + 3) + "\t" + tomorrow + "\t" + tomorrow;
  EXPECT_EQ(rowsWhen(para, monday), monday);
  screenshot(administration, "driven-administration-dates");

  // "Cuplare Data" copies tomorrow's live lines and shows both sums in a box.
  tap(administration, part<ui::TButton>(*rapoarte, u"Button6"));
  const std::string sums = window("^Warning$", 20);
  ASSERT_FALSE(sums.empty());
  screenshot(sums, "driven-administration-copy");
  confirm(sums);
  EXPECT_EQ(sqlIn("lintabase", "SELECT DATE_FORMAT(data,'%Y-%m-%d'),ridadr,codart,denu,cant,pret,sters,orderok,id "
                               "FROM pozorder ORDER BY row_id;\n"),
            tomorrow + "\t1\t1001\tCiorbă de perișoare\t1.000\t9.50\tN\tN\t3\n" + tomorrow +
                "\t2\t1006\tSarmale cu mămăliguță\t2.000\t24.00\tN\tN\t3");
}


TEST_F(KioskDrivenMariaDbTest, TheAdministratorTapsBothReportButtonsAndTheDaysPdfsAreWrittenAndMailed) {
  // The pickers start on tomorrow: its forty lines, and the day's mail through a real server.
  const std::string tomorrow = isoDay(rtl::Date() + 1);
  const std::unique_ptr<velmora::testing::TestSmtpServer> server = mailServer();
  ASSERT_NE(server->Port(), 0);
  velmora::testing::TestSmtpServer& mail = *server;
  auto program = startMailingAdministration({{tomorrow, 40}}, mail);
  const std::string administration = administrationWindow();
  ASSERT_FALSE(administration.empty()) << RunCommand("cat " + Quoted(log())).output;

  const std::string total = home_.Path() + "/totaltarsk.pdf";
  const std::string whoWhat = home_.Path() + "/cinecetarsk.pdf";
  ASSERT_TRUE(reportWritten(administration, u"Button1", total)) << RunCommand("cat " + Quoted(log())).output;
  ASSERT_TRUE(reportWritten(administration, u"Button2", whoWhat)) << RunCommand("cat " + Quoted(log())).output;
  for (int i = 0; i < 150 && mail.MessageCount() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  screenshot(administration, "driven-administration-reports");

  EXPECT_EQ(testing::DayReportProblems(total, testing::DayReport::kTotal, tomorrow, server_), "");
  EXPECT_EQ(testing::DayReportProblems(whoWhat, testing::DayReport::kWhoWhat, tomorrow, server_), "");
  // A person is listed under a header for each slot, also when the slots follow each other.
  EXPECT_EQ(testing::PdfLinesShowing(whoWhat, velmora::testing::kLastInOneSlotFirstInTheNext), 2);
  EXPECT_EQ(testing::PdfLinesShowing(whoWhat, velmora::testing::kAloneInTwoSlots), 2);
  ASSERT_EQ(mail.MessageCount(), 1);
  const auto checked = velmora::testing::DescribeMessage(mail, 1, home_.Path());
  ASSERT_EQ(checked.exitCode, 0) << checked.output;
  const std::string subject = "Comenzi: " + rtl::StringToUTF8(rtl::DateToStr(rtl::Date() + 1));
  EXPECT_EQ(checked.output, testing::ReportMailDescription("bucatarie@cantina.test", subject));
}

// The progress window of the first report hands the activation back to the screen; the day
// the administrator picked must stay the report day of the second report and of the mail.
TEST_F(KioskDrivenMariaDbTest, TheDayPickedInTheCalendarIsTheDayOfBothReportsAndTheirMail) {
  // Lines on tomorrow, where the pickers start, and on the day after, which is picked.
  const std::string tomorrow = isoDay(rtl::Date() + 1);
  const rtl::TDateTime picked = rtl::Date() + 2;
  const std::string pickedDay = isoDay(picked);
  const std::unique_ptr<velmora::testing::TestSmtpServer> server = mailServer();
  ASSERT_NE(server->Port(), 0);
  velmora::testing::TestSmtpServer& mail = *server;
  auto program = startMailingAdministration({{tomorrow, 12}, {pickedDay, 20}}, mail);
  const std::string administration = administrationWindow();
  ASSERT_FALSE(administration.empty()) << RunCommand("cat " + Quoted(log())).output;
  // A box with the focus shows its caret: the focus goes where a tap changes nothing, to the
  // "versiune" item already chosen, before the date box is looked at.
  const ui::TRadioButton& chosenVersion = *rapoarte->RadioGroup2->Buttons(0);
  tap(administration, chosenVersion);
  const std::string started = screenshot(administration, "driven-report-day-start");

  // Where the picked day's cell lies in the calendar dropped down from tomorrow.
  ui::TDateTimePicker& picker = *rapoarte->dt1;
  picker.SetDate(rtl::Date() + 1);
  picker.DropDown();
  ASSERT_NE(picker.Calendar(), nullptr);
  const graphics::TRect cell = picker.Calendar()->DayRect(picked);
  ASSERT_GT(cell.Width(), 0) << "the calendar shows the picked day";
  const graphics::TPoint day = picker.Calendar()->ClientToForm({(cell.Left + cell.Right) / 2, (cell.Top + cell.Bottom) / 2});
  const std::string calendarArea = cropOf(*picker.Calendar());
  picker.CloseUp();
  // The calendar is tapped once it is drawn, the date box looked at once it changed.
  const auto closed = shown(administration, calendarArea);
  ASSERT_TRUE(closed);
  tap(administration, picker);
  ASSERT_TRUE(waitChanged(administration, calendarArea, closed->signature)) << "no calendar dropped down";
  screenshot(administration, "driven-report-day-calendar");
  const auto dateBox = shown(administration, cropOf(picker));
  ASSERT_TRUE(dateBox);
  tapAt(administration, day);
  tap(administration, chosenVersion);
  waitChanged(administration, cropOf(picker), dateBox->signature);
  const std::string chosen = screenshot(administration, "driven-report-day-picked");
  ASSERT_EQ(showsTheSame(started, chosen, picker), false) << "the tap in the calendar picked no other day";

  const std::string total = home_.Path() + "/totaltarsk.pdf";
  const std::string whoWhat = home_.Path() + "/cinecetarsk.pdf";
  ASSERT_TRUE(reportWritten(administration, u"Button1", total)) << RunCommand("cat " + Quoted(log())).output;
  ASSERT_TRUE(reportWritten(administration, u"Button2", whoWhat)) << RunCommand("cat " + Quoted(log())).output;
  for (int i = 0; i < 150 && mail.MessageCount() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const std::string after = screenshot(administration, "driven-report-day-after");

  EXPECT_EQ(testing::DayReportProblems(total, testing::DayReport::kTotal, pickedDay, server_), "");
  EXPECT_EQ(testing::DayReportProblems(whoWhat, testing::DayReport::kWhoWhat, pickedDay, server_), "");
  EXPECT_EQ(showsTheSame(chosen, after, picker), true) << "the date box changed";
  // The mail carries both files just checked.
  ASSERT_EQ(mail.MessageCount(), 1);
  const auto checked = velmora::testing::DescribeMessage(mail, 1, home_.Path());
  ASSERT_EQ(checked.exitCode, 0) << checked.output;
  const std::string attachments = "\napplication/pdf totaltarsk.pdf True\napplication/pdf cinecetarsk.pdf True\n";
  EXPECT_TRUE(checked.output.ends_with(attachments)) << checked.output;
  EXPECT_TRUE(program->Running());
}

TEST_F(KioskDrivenMariaDbTest, TheNextBadgeAfterAVegetarianOrderStartsOnTheStandardMenu) {
  const int day = openDays().first;
  ASSERT_GE(day, 0);
  const std::string iso = isoOfDay(day);
  rememberLines();
  auto program = start(serverEnvironment(server_.port, server_.password));
  const std::string login = window(kLoginWindow);
  ASSERT_FALSE(login.empty()) << RunCommand("cat " + Quoted(log())).output;
  std::string ordering = badge(login, "0001234567", "Ana Popescu");
  ASSERT_FALSE(ordering.empty());

  // Ana orders from the vegetarian menu and leaves with "Gata".
  tap(ordering, *order->slotButtons[0]);
  tap(ordering, part<ui::TRadioButton>(*order, u"RadioButton2"));
  tapTile(ordering, part<ui::TDBCtrlGrid>(*order, u"DBCtrlGrid7"), 0);
  const std::string vegetarian =
      iso + "\t" + sql("SELECT denu FROM pozoferta WHERE grupa LIKE 'V%' AND sters='N' ORDER BY pret DESC LIMIT 1") +
      "\t\tN";
  ASSERT_EQ(rowsWhen(linesOf(1), vegetarian), vegetarian);
  tap(ordering, *order->Button1);
  ASSERT_TRUE(gone("^order:  "));

  // The next badge finds the standard menu with its tiles, and a tap there writes its line.
  type("0002345678");
  ordering = window("^order:  Mihai Ionescu$");
  ASSERT_FALSE(ordering.empty());
  tap(ordering, *order->slotButtons[1]);
  screenshot(ordering, "driven-ordering-next-person");
  tapTile(ordering, part<ui::TDBCtrlGrid>(*order, u"DBCtrlGrid2"), 0);
  const std::string standard = iso + "\t" + tileDish(2, 0, iso) + "\t11:30-11:50\tN";
  EXPECT_EQ(rowsWhen(linesOf(2), standard), standard);
  EXPECT_TRUE(program->Running());
}

TEST_F(KioskDrivenMariaDbTest, TheFirstTapOnTheMailSwitchTurnsIt) {
  const std::string tomorrow = isoDay(rtl::Date() + 1);
  const std::unique_ptr<velmora::testing::TestSmtpServer> server = mailServer();
  ASSERT_NE(server->Port(), 0);
  velmora::testing::TestSmtpServer& mail = *server;
  auto program = startMailingAdministration({{tomorrow, 5}}, mail);
  const std::string administration = administrationWindow();
  ASSERT_FALSE(administration.empty()) << RunCommand("cat " + Quoted(log())).output;

  // The check box's square, as the window shows it: the theme fills a ticked one dark.
  const auto& check = part<ui::TCheckBox>(*rapoarte, u"CheckBox1");
  const graphics::TPoint at = check.ClientToForm({0, 0});
  const std::string square = std::to_string(check.Height()) + "x" + std::to_string(check.Height()) + "+" +
                             std::to_string(at.X) + "+" + std::to_string(at.Y);
  // Whether it shows ticked; after a tap, once its square changed (the window redraws late
  // on a loaded machine).
  const auto ticked = [&](const std::string& step) {
    const auto squareNow = greys(screenshot(administration, "driven-mail-switch-" + step), square);
    return squareNow && squareNow->darkest < 0.5;
  };
  const auto tapSwitch = [&] {
    const auto before = shown(administration, square);
    ASSERT_TRUE(before);
    tap(administration, check);
    waitChanged(administration, square, before->signature);
  };
  // "Lista cine/ce" alone after "Lista total produse / zi": its file anew, and the mail when
  // the switch is on.
  const std::string whoWhat = home_.Path() + "/cinecetarsk.pdf";
  const auto report = [&](const char16_t* button, const std::string& file) {
    std::filesystem::remove(file);
    tap(administration, part<ui::TButton>(*rapoarte, button));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (!std::filesystem::exists(file) && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    // The mail, when it goes, follows the file.
    std::this_thread::sleep_for(std::chrono::seconds(5));
    return std::filesystem::exists(file);
  };
  EXPECT_TRUE(ticked("start")) << "ticked at start";
  ASSERT_TRUE(report(u"Button1", home_.Path() + "/totaltarsk.pdf"));

  tapSwitch();
  EXPECT_FALSE(ticked("first-tap")) << "the first tap unticks it";
  ASSERT_TRUE(report(u"Button2", whoWhat));
  EXPECT_EQ(mail.MessageCount(), 0);

  tapSwitch();
  EXPECT_TRUE(ticked("second-tap")) << "the second tap ticks it again";
  ASSERT_TRUE(report(u"Button2", whoWhat));
  for (int i = 0; i < 150 && mail.MessageCount() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(mail.MessageCount(), 1);
  EXPECT_TRUE(program->Running());
}

// The password exactly as stored, typed in the real window: in capitals, without its accents
// or with a blank after it, it opens nothing; the user name matches in any case, as before.
TEST_F(KioskDrivenMariaDbTest, APasswordLogsInOnlyAsItIsStored) {
  sql("INSERT INTO cards (row_id,nume,snume,spass) VALUES (7,'Serban Popa','serban','țăr')");
  // The Romanian standard layout has ț and ă on keys of their own, so xdotool types them as a
  // person does, without remapping a spare key on the fly (a remapped key can reach the
  // window as another letter under load). Set before the program starts, which reads it once.
  ASSERT_EQ(RunCommand("setxkbmap -layout ro -variant std").exitCode, 0);
  struct Layout {
    ~Layout() { RunCommand("setxkbmap -layout us"); }
  } restoreLayout;
  auto program = start(serverEnvironment(server_.port, server_.password));
  const std::string login = window(kLoginWindow);
  ASSERT_FALSE(login.empty()) << RunCommand("cat " + Quoted(log())).output;
  // A box emptied from its end, then the text typed into it.
  const auto fill = [&](const ui::TEdit& box, const std::string& text) {
    tap(login, box);
    ASSERT_EQ(RunCommand("xdotool key End key --repeat 12 --delay 30 BackSpace").exitCode, 0);
    if (!text.empty()) {
      ASSERT_EQ(RunCommand("xdotool type --delay 60 " + Quoted(text)).exitCode, 0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  };
  struct Case {
    const char* user;
    const char* password;
    const char* opens;  // the person's ordering window; nullptr: none
  };
  const Case cases[] = {
      {"elena", "LAPTE", nullptr},       {"serban", "TAR", nullptr},         {"serban", "tar", nullptr},
      {"ana", "1234 ", nullptr},         {"elena", "lapte", "Elena Dumitru"}, {"serban", "țăr", "Serban Popa"},
      {"ANA", "1234", "Ana Popescu"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.user) + " with '" + c.password + "'");
    fill(*Form1->Edit1, c.user);
    fill(*Form1->Edit2, c.password);
    tap(login, *Form1->Button1);
    if (c.opens) {
      const std::string ordering = window(std::string("^order:  ") + c.opens + "$");
      ASSERT_FALSE(ordering.empty());
      tap(ordering, *order->Button1);
      ASSERT_TRUE(gone("^order:  "));
    } else {
      EXPECT_TRUE(window("^order:  ", 3).empty());
    }
  }
  EXPECT_TRUE(program->Running());
}

// The administrator closes tomorrow with the screen's button while cron's `velmora x` starts:
// the run from cron says that a close is running and ends with status 1; the screen's close
// alone writes para, mails and copies.
TEST_F(KioskDrivenMariaDbTest, AScreensCloseAndACloseFromCronDoNotRunTogether) {
  const std::string tomorrow = isoDay(rtl::Date() + 1);
  sql("DROP DATABASE IF EXISTS lintabase; CREATE DATABASE lintabase CHARACTER SET utf8mb4");
  sqlIn("lintabase", velmora::testing::ReadFileBytes(std::string(VELMORA_SOURCE_DIR) + "/app/sql/lintabase.sql"));
  sql("INSERT INTO pozorder (data,ridadr,codart,denu,gest,pret,cant,seria,sters) VALUES "
      "(CURDATE() + INTERVAL 1 DAY,1,'1001','Ciorbă de perișoare',2,9.50,1,'A','N'),"
      "(CURDATE() + INTERVAL 1 DAY,2,'1006','Sarmale cu mămăliguță',2,24.00,2,'B','N')");
  sql("UPDATE para SET emailzi='bucatarie@cantina.test',emailzisubiect='Comenzi: '");
  const std::string para = "SELECT dataazi,datalastanulare,datalastexport FROM para";
  const std::string dataazi = sql("SELECT dataazi FROM para");
  home_.WriteSettings(testing::SettingsLine("gapppass", "parola"));
  const std::unique_ptr<velmora::testing::TestSmtpServer> mail = mailServer();
  ASSERT_NE(mail->Port(), 0);
  // cron's login, without SUPER so that init_connect gives it a Wednesday: it would close
  // Thursday 2026-12-17.
  sql("CREATE USER IF NOT EXISTS 'vcron'@'127.0.0.1' IDENTIFIED BY 'Cron-9!'; "
      "GRANT ALL ON quorvane_order_tarsk.* TO 'vcron'@'127.0.0.1'; GRANT ALL ON lintabase.* TO 'vcron'@'127.0.0.1'; "
      "SET GLOBAL init_connect='SET timestamp=UNIX_TIMESTAMP(''2026-12-16 05:30:00'')'");
  struct ServerClock {
    std::function<void()> reset;
    ~ServerClock() { reset(); }
  } resetClock{[&] { sql("SET GLOBAL init_connect=''"); }};
  const auto environment = [&](const std::string& user, const std::string& password) {
    Environment variables = serverEnvironment(server_.port, password);
    variables.insert(variables.end(), {{"VELMORA_LOCSERVER", server_.host},
                                       {"VELMORA_LOCPORT", std::to_string(server_.port)},
                                       {"VELMORA_LOCUSER", user},
                                       {"VELMORA_LOCPASS", password},
                                       {"VELMORA_SMTPHOST", "127.0.0.1"},
                                       {"VELMORA_SMTPPORT", std::to_string(mail->Port())},
                                       {"VELMORA_SMTPUSER", "rapoarte"},
                                       {"VELMORA_MAILFROM", "rapoarte@cantina.test"},
                                       {"VELMORA_MAILCAFILE", "ca.pem"},
                                       {"LSAN_OPTIONS", "print_suppressions=0"}});
    for (auto& [name, value] : variables) {
      if (name == "VELMORA_ORDUSER") value = user;
    }
    return variables;
  };
  auto program = start(environment(server_.user, server_.password));
  const std::string administration = administrationWindow();
  ASSERT_FALSE(administration.empty()) << RunCommand("cat " + Quoted(log())).output;

  tap(administration, part<ui::TButton>(*rapoarte, u"Button8"));
  ASSERT_FALSE(window("^qpmxfz20e=$").empty());
  type("719");
  // The screen's close has closed the day in para and waits its ten seconds: cron starts.
  ASSERT_EQ(rowsWhen(para, dataazi + "\t" + tomorrow + "\t" + tomorrow), dataazi + "\t" + tomorrow + "\t" + tomorrow);
  const std::string cronLog = std::string(VELMORA_SCREENSHOT_DIR) + "/velmora-x.log";
  KioskProgram cron(environment("vcron", "Cron-9!"), {"x"}, cronLog);
  EXPECT_EQ(cron.Wait(std::chrono::seconds(90)), 1);
  const std::string said = velmora::testing::ReadFileBytes(cronLog);
  EXPECT_NE(said.find("daily close 2026-12-17: lock: another day close is running on this order database\n"),
            std::string::npos)
      << said;

  // The screen's close goes on to its sums and "Gata !!".
  for (const char* step : {"driven-close-sums", "driven-close-done"}) {
    const std::string box = window("^Warning$", 120);
    ASSERT_FALSE(box.empty()) << step;
    screenshot(box, step);
    confirm(box);
  }
  EXPECT_EQ(sql(para), dataazi + "\t" + tomorrow + "\t" + tomorrow);
  EXPECT_EQ(sqlIn("lintabase", "SELECT DATE_FORMAT(data,'%Y-%m-%d'),ridadr,codart,sters,id FROM pozorder "
                               "ORDER BY row_id;\n"),
            tomorrow + "\t1\t1001\tN\t3\n" + tomorrow + "\t2\t1006\tN\t3");
  EXPECT_EQ(mail->MessageCount(), 1);
  EXPECT_TRUE(program->Running());
}

}  // namespace
}  // namespace velmora::app
