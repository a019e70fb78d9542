// Server enumerator base and network manager on a platform without service control: empty
// listings, clear refusals, and the keyword search with its threads and cache.
#include "dac/access/CRServerEnumerator.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/rtl/Strings.h"
#include "platform/rtl/Ticks.h"
#include "tests/dac/access/TextLines.h"

namespace velmora::dac::testing {
namespace {

TEST(NetManager, ServiceControlIsRefusedNamingTheFeature) {
  EXPECT_TRUE(TCRNetManager::GetServiceNames(u"localhost").empty());
  EXPECT_TRUE(TCRNetManager::GetServiceNames(u"elsewhere").empty());
  EXPECT_EQ(errorOf([] { TCRNetManager::GetServiceStatus(u" LocalHost ", u"db"); }),
            "Service status is not supported on this platform");
  EXPECT_EQ(errorOf([] { TCRNetManager::ServiceStart(u"", u"db", u"\"a b\" c"); }),
            "Starting a service is not supported on this platform");
  EXPECT_EQ(errorOf([] { TCRNetManager::ServiceStop(u"", u"db"); }),
            "Stopping a service is not supported on this platform");
  rtl::TStringList list;
  list.Add(u"stale");
  TCRNetManager::GetServerList(list);
  EXPECT_EQ(list.Count(), 0);
}

TEST(NetManager, KeywordSearchRefreshesThenAnswersFromTheCache) {
  TCRNetManager manager;
  rtl::TStringList list;
  list.Add(u"stale");
  manager.GetServerList(list, u"db", 0, 0);
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(manager.LastTickCount(), 0u);

  // A refresh lists every computer found (none here) and the local one.
  manager.GetServerList(list, u"db", 1, 0);
  EXPECT_EQ(rtl::StringToUTF8(list.CommaText()), "localhost");
  const rtl::Cardinal refreshed = manager.LastTickCount();
  EXPECT_NE(refreshed, 0u);

  // Within the cache time nothing is searched again; no service matched, so no cache
  // exists and the temporary list stays empty.
  rtl::Sleep(20);
  manager.GetServerList(list, u"db", 1, 3600);
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(manager.LastTickCount(), refreshed);
}

TEST(ServerEnumerator, BaseKnowsNoPropertiesAndNoServers) {
  TCRServerEnumerator enumerator;
  rtl::Variant value;
  // The assertion's text is the id, then where it failed.
  EXPECT_TRUE(errorOf([&] { enumerator.SetProp(7, 1); }).starts_with("7 ("));
  EXPECT_TRUE(errorOf([&] { enumerator.GetProp(12, value); }).starts_with("12 ("));
  rtl::TStringList list;
  list.Add(u"stale");
  enumerator.GetServerList(list);
  EXPECT_EQ(list.Count(), 0);
}

}  // namespace
}  // namespace velmora::dac::testing
