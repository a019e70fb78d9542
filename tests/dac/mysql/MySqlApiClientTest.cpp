#include "dac/mysql/MySqlApiClient.h"
#include "dac/mysql/MySqlApiEmbedded.h"

#include <gtest/gtest.h>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {
namespace {

// The client back end over another library file.
class NamedClientApi : public TMySQLAPIClient {
 public:
  explicit NamedClientApi(String name) : name_(std::move(name)) {}
  String GetLibraryName() const override { return name_; }

 private:
  String name_;
};

TEST(MySqlApiClient, MissingLibraryIsAnOSErrorAtEveryCheck) {
  NamedClientApi api(u"libvelmora-no-such-client.so.0");
  const String expected =
      u"MySQL client library couldn't be loaded. Please place libvelmora-no-such-client.so.0 file to system folder "
      u"(included to PATH) or to the folder with executable unit of main program.";
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      api.CheckMySQLLib();
      ADD_FAILURE() << "a missing library loaded";
    } catch (const rtl::EOSError& e) {
      EXPECT_EQ(e.Message(), expected);
      EXPECT_NE(e.ErrorCode(), 0);
    }
    EXPECT_FALSE(api.LoadedMySQLLib());
  }
}

TEST(MySqlApiClient, StandInLoadsAndMissesEntryPointsOnlyWhenCalled) {
  NamedClientApi api(rtl::UTF8ToString(VELMORA_CLIENT_STANDIN));
  api.LoadMySQLLib();
  ASSERT_TRUE(api.LoadedMySQLLib());
  // What it exports works.
  EXPECT_EQ(api.mysql_get_client_info(), u"4.1.0");
  EXPECT_EQ(api.mysql_init(nullptr), nullptr);
  // What it lacks fails where it is used, naming the library.
  try {
    api.mysql_ping(nullptr);
    ADD_FAILURE() << "an absent entry point was called";
  } catch (const rtl::Exception& e) {
    EXPECT_EQ(e.Message(), u"MySQL API function is not linked. You should update MySQL client library (" +
                               rtl::UTF8ToString(VELMORA_CLIENT_STANDIN) + u")");
  }
  // A 4.1.0 client has structures this build does not know: refused, and nothing settled.
  try {
    api.CheckMySQLLib();
    ADD_FAILURE() << "a 4.1.0 client accepted";
  } catch (const rtl::Exception& e) {
    EXPECT_EQ(e.Message(), u"Invalid client version");
  }
  EXPECT_EQ(api.ClientVer(), String());
  api.FreeMySQLLib();
  EXPECT_FALSE(api.LoadedMySQLLib());
}

// An embedded-server library without the server's entry points fails to start, says why, and is
// unloaded again.
TEST(MySqlApiClient, EmbeddedStandInFailsToStart) {
  class StandInEmbedded : public TMySQLAPIEmbedded {
   public:
    String GetLibraryName() const override { return rtl::UTF8ToString(VELMORA_CLIENT_STANDIN); }
  } api;
  api.Params()->SetText(u"\n# nothing to start with\n--no-defaults\n");
  try {
    api.CheckMySQLLib();
    ADD_FAILURE() << "a server started without mysql_server_init";
  } catch (const rtl::Exception& e) {
    EXPECT_EQ(e.Message(), u"A call to an mysql_server_init failed\r\nMySQL API function is not linked. You should "
                           u"update MySQL Embedded Server library (" +
                               rtl::UTF8ToString(VELMORA_CLIENT_STANDIN) + u")");
  }
  EXPECT_FALSE(api.LoadedMySQLLib());
  EXPECT_EQ(api.ClientsCount(), 0);
  EXPECT_FALSE(api.ServerInited());
}

TEST(MySqlApiClient, DistributionLibraryIsTheLatestGeneration) {
  TMySQLAPIClient api;
  api.CheckMySQLLib();
  // The library's own package version would read as a 3.x client; its server series counts.
  EXPECT_EQ(api.mysql_get_client_info().substr(0, 2), u"3.");
  EXPECT_EQ(api.ClientVer().substr(0, 3), u"10.");
  EXPECT_EQ(api.ClientStructVer(), cv411);
}

}  // namespace
}  // namespace velmora::dac
