// Class-level trace hooks without a monitor instance: only the debug display of the
// statement hooks reacts, and only when one is installed.
#include "dac/access/DASQLMonitor.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/rtl/Strings.h"

namespace velmora::dac {
namespace {

std::vector<std::string> shown;

void recordDebugForm(TDASQLMonitorClass MonitorClass, rtl::TObject*, const String& SQL, const String& Caption,
                     const db::TParams*) {
  EXPECT_EQ(MonitorClass, &TCustomDASQLMonitor::StaticClass());
  shown.push_back(rtl::StringToUTF8(Caption) + ": [" + rtl::StringToUTF8(SQL) + "]");
}

TEST(DASQLMonitorHooks, StatementHooksReachTheDebugDisplayOnTheirBeforeCall) {
  const TCustomDASQLMonitorClass& monitor = TCustomDASQLMonitor::StaticClass();
  EXPECT_FALSE(monitor.HasMonitor());
  Cardinal messageID = 0;
  struct Case {
    const char* name;
    std::function<void()> call;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"prepare, right-trimmed", [&] { monitor.SQLPrepare(nullptr, u"SELECT 1  \r\n", nullptr, messageID, true); },
       {"Prepare: [SELECT 1]"}},
      {"unprepare", [&] { monitor.SQLUnprepare(nullptr, u"SELECT 1 ", nullptr, messageID, true); },
       {"Unprepare: [SELECT 1 ]"}},
      {"execute without caption",
       [&] { monitor.SQLExecute(nullptr, u"DELETE FROM t", nullptr, String(), messageID, true); },
       {"Execute: [DELETE FROM t]"}},
      {"execute with caption",
       [&] { monitor.SQLExecute(nullptr, u"CALL p()", nullptr, u"Stored proc", messageID, true); },
       {"Stored proc: [CALL p()]"}},
      {"after-calls show nothing",
       [&] {
         monitor.SQLPrepare(nullptr, u"SELECT 1", nullptr, messageID, false);
         monitor.SQLExecute(nullptr, u"SELECT 1", nullptr, String(), messageID, false);
       },
       {}},
      {"the other hooks show nothing",
       [&] {
         monitor.DBConnect(nullptr, messageID, true);
         monitor.TRStart(nullptr, messageID, true);
         monitor.TRSavepoint(nullptr, u"s1", messageID, true);
         monitor.CustomMessage(nullptr, u"note");
       },
       {}},
  };
  ShowDebugFormProc = &recordDebugForm;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    shown.clear();
    c.call();
    EXPECT_EQ(shown, c.expected);
  }
  ShowDebugFormProc = nullptr;
  shown.clear();
  monitor.SQLExecute(nullptr, u"SELECT 1", nullptr, String(), messageID, true);
  EXPECT_TRUE(shown.empty());
}

}  // namespace
}  // namespace velmora::dac
