/*
 * Checks the option records of a report: what Assign copies, what the report's Clear resets, how
 * the password check decides and how a connection name reaches its handler. Values go in through
 * the setters and are read back after the operation under test. The password and connection cases
 * go through a live report, since the error list, the silent mode and the connection handler
 * belong to it. Both also change process-wide state, the password prompt and an environment
 * variable, and clear it as their last step.
 */
#include "report/core/frxClassOptions.h"

#include <gtest/gtest.h>

#include "platform/rtl/Files.h"
#include "platform/rtl/Registry.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"
#include "report/core/frxClass.h"
#include "tests/report/core/frxClassFixture.h"

namespace velmora::report {
namespace {

using namespace rtl;
using namespace test;

class frxOptions : public ::testing::Test {
 protected:
  void SetUp() override { RegisterTestClasses(); }
};

TEST_F(frxOptions, SilentModeIsAViewOfNewSilentMode) {
  TfrxEngineOptions options;
  options.SetSilentMode(true);
  EXPECT_EQ(options.NewSilentMode(), simSilent);
  // Three modes share one boolean: simReThrow reads back as false, and writing false then turns it
  // into simMessageBoxes, so a round trip through SilentMode loses simReThrow.
  options.SetNewSilentMode(simReThrow);
  EXPECT_FALSE(options.SilentMode());
  options.SetSilentMode(false);
  EXPECT_EQ(options.NewSilentMode(), simMessageBoxes);
}

TEST_F(frxOptions, AssignLeavesTheRunTimeSettingsAlone) {
  TfrxEngineOptions from, to;
  // These three flags get the opposite of what the target must keep, so a flag copied by Assign
  // shows at once.
  from.SetDestroyForms(false);
  from.SetEnableThreadSafe(true);
  from.SetUseGlobalDataSetList(false);
  from.SetMaxMemSize(33);
  from.SetTempDir(u"/tmp/x");
  from.SetNewSilentMode(simReThrow);
  to.Assign(&from);
  EXPECT_TRUE(to.DestroyForms());
  EXPECT_FALSE(to.EnableThreadSafe());
  EXPECT_TRUE(to.UseGlobalDataSetList());
  EXPECT_EQ(to.MaxMemSize(), 33);
  EXPECT_EQ(to.TempDir(), u"/tmp/x");
  EXPECT_EQ(to.NewSilentMode(), simReThrow);

  TfrxPrintOptions printFrom, printTo;
  printFrom.SetDuplex(dmVertical);
  printFrom.SetSplicingLine(7);
  printFrom.SetPrnOutFileName(u"a.prn");
  printFrom.SetCopies(4);
  printTo.Assign(&printFrom);
  EXPECT_EQ(printTo.Duplex(), dmNone);
  EXPECT_EQ(printTo.SplicingLine(), 7);
  EXPECT_EQ(printTo.PrnOutFileName(), u"");
  EXPECT_EQ(printTo.Copies(), 4);
  // Another record kind is ignored.
  printTo.Assign(&from);
  EXPECT_EQ(printTo.Copies(), 4);
}

TEST_F(frxOptions, ReportClearKeepsWhatLiesOutsideEachRecordsClear) {
  TfrxReport report(nullptr);
  EXPECT_EQ(report.PreviewOptions()->Buttons().toInt(), 0x28FFFu);
  // Some records get values on both sides of their Clear: the outline width must fall from 300 to
  // 120 while Zoom stays 2.5, and SplicingLine goes from 9 to 3 while SwapPageSize stays.
  report.PrintOptions()->SetPrinter(u"Kitchen");
  report.PrintOptions()->SetSplicingLine(9);
  report.PrintOptions()->SetSwapPageSize(true);
  report.PreviewOptions()->SetZoom(2.5);
  report.PreviewOptions()->SetOutlineWidth(300);
  report.EngineOptions()->SetMaxMemSize(64);
  report.EngineOptions()->SetDoublePass(true);
  report.ReportOptions()->SetAuthor(u"Kitchen office");
  report.ReportOptions()->SetPassword(u"secret");
  report.Clear();
  EXPECT_EQ(report.PrintOptions()->Printer(), u"Default");
  EXPECT_EQ(report.PrintOptions()->SplicingLine(), 3);
  EXPECT_TRUE(report.PrintOptions()->SwapPageSize());
  EXPECT_EQ(report.PreviewOptions()->Zoom(), 2.5);
  EXPECT_EQ(report.PreviewOptions()->OutlineWidth(), 120);
  EXPECT_EQ(report.EngineOptions()->MaxMemSize(), 64);
  EXPECT_FALSE(report.EngineOptions()->DoublePass());
  EXPECT_EQ(report.ReportOptions()->Author(), u"");
  EXPECT_EQ(report.ReportOptions()->Password(), u"");

  // An information-only load keeps the descriptive fields.
  report.ReportOptions()->SetAuthor(u"Kitchen office");
  report.ReportOptions()->SetName(u"Totals");
  // Info protects Author from Clear but not Name, which is emptied all the same.
  report.ReportOptions()->SetInfo(true);
  report.Clear();
  EXPECT_EQ(report.ReportOptions()->Author(), u"Kitchen office");
  EXPECT_EQ(report.ReportOptions()->Name(), u"");
}

TEST_F(frxOptions, PasswordGate) {
  TfrxReport report(nullptr);
  report.SetNewSilentMode(simSilent);
  TfrxReportOptions& options = *report.ReportOptions();
  EXPECT_TRUE(options.CheckPassword());

  options.SetPassword(u"canteen");
  options.SetHiddenPassword(u"canteen");
  EXPECT_TRUE(options.CheckPassword()) << "the hidden password opens without a prompt";
  // Without this the hidden password would go on opening the report and no prompt would be
  // reached.
  options.SetHiddenPassword(u"");

  // Nobody to ask: cancelled at once, with a line on stderr.
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(options.CheckPassword());
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("no one to ask"), std::string::npos);
  EXPECT_EQ(report.Errors().Text(), u"Invalid password\r\n");

  int prompts = 0;
  String answer = u"Canteen";
  SetPasswordPrompt([&](String& typed) {
    ++prompts;
    typed = answer;
    return true;
  });
  report.Errors().Clear();
  EXPECT_FALSE(options.CheckPassword()) << "the text must match exactly";
  // The count of 2 comes from the refused "Canteen" and the first "canteen"; the accepted text is
  // remembered, so the check after it asks nobody.
  answer = u"canteen";
  EXPECT_TRUE(options.CheckPassword());
  EXPECT_TRUE(options.CheckPassword()) << "once accepted, no second prompt";
  EXPECT_EQ(prompts, 2);

  // A prompt that is cancelled fails the check and reports through the silent mode.
  options.SetPrevPassword(u"");
  SetPasswordPrompt([](String&) { return false; });
  report.SetNewSilentMode(simReThrow);
  report.Errors().Clear();
  try {
    options.CheckPassword();
    FAIL() << "expected the report's error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"The following error(s) have occured:\r\nInvalid password\r\n");
  }
  SetPasswordPrompt(nullptr);
}

TEST_F(frxOptions, ConnectionNameHandsOnEveryStringFound) {
  const std::string folder = ::testing::TempDir() + "registry-options";
  ASSERT_TRUE(ForceDirectories(UTF8ToString(folder)));
  // Set before the registry object is made, so the keys written below go to the temporary folder
  // and not to the user's own configuration.
  setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
  {
    TRegistry registry;
    // Written in the opposite order to the expected one: Connections is delivered before
    // ConnectionsFIB, whichever was stored first.
    ASSERT_TRUE(registry.OpenKey(u"\\Software\\Zari Razaziz\\ConnectionsFIB", true));
    registry.WriteString(u"canteen", u"host=second");
    ASSERT_TRUE(registry.OpenKey(u"\\Software\\Zari Razaziz\\Connections", true));
    registry.WriteString(u"canteen", u"host=first");
  }
  TfrxReport report(nullptr);
  std::vector<String> seen;
  report.OnSetConnection = [&](const String& text) { seen.push_back(text); };
  report.ReportOptions()->SetConnectionName(u"canteen");
  EXPECT_EQ(seen, (std::vector<String>{u"host=first", u"host=second"}));
  seen.clear();
  report.ReportOptions()->SetConnectionName(u"nosuch");
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(report.ReportOptions()->ConnectionName(), u"nosuch");
  unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace velmora::report
