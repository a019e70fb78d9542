#include "app/Settings.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Strings.h"
#include "tests/app/HomeFolder.h"

namespace velmora::app {
namespace {

using rtl::StringToUTF8;
using testing::HomeFolder;
using testing::ScopedEnv;
using testing::SettingsLine;

TEST(SettingsFile, TheMailPasswordComesFromTheFixedColumnsOfTheLastMatchingLine) {
  struct Case {
    const char* name;
    std::optional<std::string> file;
    std::optional<std::string> password;
  };
  const Case cases[] = {
      {"no file", std::nullopt, std::nullopt},
      {"no gapppass line", SettingsLine("ordserver", "db.example"), std::nullopt},
      {"one line", SettingsLine("gapppass", "s3cret"), "s3cret"},
      {"the later of two lines wins", SettingsLine("gapppass", "first") + SettingsLine("gapppass", "second"),
       "second"},
      {"a line of exactly 14 characters", "gapppass      \n", ""},
      {"the value stops after 20 characters",
       SettingsLine("gapppass", "abcdefghijklmnopqrstuvwxyz"), "abcdefghijklmnopqrst"},
      {"blanks and control characters around key and value are trimmed",
       "\t gapppass\t  \x01 pw with blank \t\n", "pw with blank"},
      {"characters 13 and 14 are not read", "gapppass    xxpw\n", "pw"},
      {"the key is compared exactly", SettingsLine("GAPPPASS", "upper") + SettingsLine("gapppass2", "longer"),
       std::nullopt},
      {"a short line holds a short key", "gap\n" + SettingsLine("gapppass", "kept") + "gapppass\n", ""},
      {"a last line without a break", "gapppass      tail", "tail"},
  };
  HomeFolder home;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    home.WriteSettings(c.file);
    const std::optional<rtl::String> value = SettingsValue(u"gapppass");
    ASSERT_EQ(value.has_value(), c.password.has_value());
    if (value) {
      EXPECT_EQ(StringToUTF8(*value), *c.password);
    }
  }
}

TEST(SettingsFile, InstallationKeysTakeDefaultsThenTheFileThenTheEnvironment) {
  HomeFolder home;
  home.WriteSettings(std::nullopt);
  const TInstallation defaults = ReadInstallation();
  EXPECT_EQ(defaults.ordserver, u"localhost");
  EXPECT_EQ(defaults.ordport, 3366);
  EXPECT_EQ(defaults.orduser, u"quorvane");
  EXPECT_EQ(defaults.ordpass, u"");
  EXPECT_EQ(defaults.locserver, u"localhost");
  EXPECT_EQ(defaults.locport, 3306);
  EXPECT_EQ(defaults.locuser, u"root");
  EXPECT_EQ(defaults.locpass, u"");
  EXPECT_EQ(defaults.adminuser, u"vorlix");
  EXPECT_EQ(defaults.admincode, u"719");

  home.WriteSettings(SettingsLine("ordserver", "orders.lan") + SettingsLine("ordport", "3310") +
                     SettingsLine("ordpass", "fromfile") + SettingsLine("locserver", "10.8.0.25") +
                     SettingsLine("adminuser", "sef") + SettingsLine("gapppass", "mail"));
  ScopedEnv port("VELMORA_ORDPORT", "4406");
  ScopedEnv pass("VELMORA_ORDPASS", "");
  ScopedEnv code("VELMORA_ADMINCODE", "8080");
  ScopedEnv user("VELMORA_LOCUSER", "canteen");
  const TInstallation read = ReadInstallation();
  EXPECT_EQ(read.ordserver, u"orders.lan");
  EXPECT_EQ(read.ordport, 4406);
  // An empty variable still overrides: it is how a password is cleared.
  EXPECT_EQ(read.ordpass, u"");
  EXPECT_EQ(read.locserver, u"10.8.0.25");
  EXPECT_EQ(read.locuser, u"canteen");
  EXPECT_EQ(read.adminuser, u"sef");
  EXPECT_EQ(read.admincode, u"8080");
  EXPECT_EQ(read.orduser, u"quorvane");

  ScopedEnv badPort("VELMORA_LOCPORT", "33o6");
  EXPECT_THROW(ReadInstallation(), rtl::EConvertError);
}

}  // namespace
}  // namespace velmora::app
