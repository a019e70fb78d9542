/*
 * Checks that starting the report engine fills the shared list of script module factories in a
 * fixed order, and that a report prepared afterwards can look up script classes by name.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "report/core/frxChBoxRTTI.h"
#include "report/core/frxClass.h"
#include "report/engine/ReportEngine.h"
#include "report/engine/frxClassRTTI.h"
#include "script/fsSysFunctions.h"
#include "script/modules/fsClassesRTTI.h"
#include "script/modules/fsDialogsRTTI.h"
#include "script/modules/fsFormsRTTI.h"
#include "script/modules/fsGraphicsRTTI.h"
#include "script/modules/fsIniRTTI.h"

namespace velmora::report {
namespace {

// Each test runs in its own process, so the engine's start is the first to fill the list.
TEST(ReportScriptModules, TheEngineStartPutsEveryModuleInItsOrder) {
  StartReportEngine();
  // The comparison covers length and position as well as content, so a factory added, dropped or
  // moved at engine start fails the test until this list is changed to match.
  const std::vector<script::TfsRTTIModuleFactory> expected = {
      &script::TfsSysFunctions::Make,     &script::classes::TFunctions::Make,
      &script::graphics::TFunctions::Make, &script::forms::TFunctions::Make,
      &rtti::TFunctions::Make,            &script::dialogs::TFunctions::Make,
      &script::ini::TFunctions::Make,     &chbox::TFunctions::Make};
  EXPECT_EQ(script::GetRTTIModuleClasses(), expected);
}

TEST(ReportScriptModules, AReportsScriptSeesTheClassesOfEveryModule) {
  // Has to run before the report is constructed, because a report finds the engine when it is
  // made.
  StartReportEngine();
  TfrxReport report{nullptr};
  // Both languages use the same report, so the second pass also covers preparing again after a
  // language change.
  for (const char16_t* language : {u"RuzuzoZerize", u"JScript"}) {
    SCOPED_TRACE(rtl::StringToUTF8(language));
    report.SetScriptLanguage(language);
    // A failed preparation ends the whole test here, so no lookup runs on an unprepared script.
    ASSERT_TRUE(report.PrepareScript());
    for (const char16_t* name : {u"TStringList", u"TFont", u"TForm", u"TfrxMemoView", u"TfrxPreviewPages",
                                 u"TOpenDialog", u"TIniFile", u"TfrxCheckBoxView"}) {
      SCOPED_TRACE(rtl::StringToUTF8(name));
      EXPECT_NE(report.Script()->FindClass(name), nullptr);
    }
  }
}

}  // namespace
}  // namespace velmora::report
