/*
 * Checks how fixed-column settings lines and VELMORA_ variables become the program's
 * configuration. Each test writes the settings file through a HomeFolder and then calls
 * SettingsValue or ReadInstallation, which take the file as it stands at that call. ScopedEnv
 * objects stay in force until their test ends, so later reads in the same test still see them.
 * Refusals arrive as EConvertError, and the tests check its text as well as its type.
 */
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

TEST(SettingsFile, TheMailPasswordComesFromTheLastMatchingLineFromItsValueColumnToTheLineEnd) {
  struct Case {
    const char* name;
    std::optional<std::string> file;
    // Nothing here means that no line matched, which differs from an empty password found in a
    // matching line.
    std::optional<std::string> password;
  };
  // A key fills characters 1 to 12 and its value starts at 15. In "gapppass    xxpw" the key is
  // eight letters and four blanks, "xx" stands at 13 and 14, and "pw" is the value. A matching
  // line with nothing from 15 on gives an empty value, so the final 8-character "gapppass"
  // replaces "kept" with "".
  const Case cases[] = {
      {"no file", std::nullopt, std::nullopt},
      {"no gapppass line", SettingsLine("ordserver", "db.example"), std::nullopt},
      {"one line", SettingsLine("gapppass", "s3cret"), "s3cret"},
      {"the later of two lines wins", SettingsLine("gapppass", "first") + SettingsLine("gapppass", "second"),
       "second"},
      {"a line of exactly 14 characters", "gapppass      \n", ""},
      // A provider's app password does not fit the 20 value columns, and only the file holds it.
      {"a password longer than the value's 20 columns is whole",
       SettingsLine("gapppass", "wqmz 7hxr ktpa 3vbe ysdn lucf 98"), "wqmz 7hxr ktpa 3vbe ysdn lucf 98"},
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
    // Writing nullopt leaves no file, and other content replaces the previous one, so no line
    // carries over into the next case.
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
  // Each variable meets a different lower layer: ordport and ordpass have a line in the file,
  // admincode and locuser only their defaults. ordport thus goes from 3366 to 3310 to 4406.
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

  // The message names the file really read, in VELMORA_HOME.
  ScopedEnv badPort("VELMORA_LOCPORT", "33o6");
  // The four earlier variables are still set and valid, so locport is the only key that can fail.
  // ADD_FAILURE reports a read that returns normally.
  try {
    ReadInstallation();
    ADD_FAILURE() << "accepted";
  } catch (const rtl::EConvertError& error) {
    EXPECT_EQ(std::string(error.what()), "Setting \"locport\" (" + home.Path() +
                                             "/velmora.gww or VELMORA_LOCPORT): \"33o6\" is not a port number "
                                             "from 1 to 65535");
  }
}

TEST(SettingsFile, MailKeysHaveTheirDefaultsAndALongerValueInTheFileIsRefusedNamingWhereItIsRead) {
  HomeFolder home;
  home.WriteSettings(std::nullopt);
  const TInstallation defaults = ReadInstallation();
  EXPECT_EQ(defaults.smtphost, u"");
  EXPECT_EQ(defaults.smtpport, 587);
  EXPECT_EQ(defaults.smtpuser, u"");
  EXPECT_EQ(defaults.mailfrom, u"");
  EXPECT_EQ(defaults.mailcafile, u"");

  home.WriteSettings(SettingsLine("smtphost", "mail.cantina.test") + SettingsLine("smtpport", "2525") +
                     SettingsLine("smtpuser", "rapoarte") + SettingsLine("mailcafile", "ca.pem") +
                     SettingsLine("gapppass", "a mail password of 32 characters"));
  // The environment holds what the columns cannot; the mail password, which only the file
  // holds, is not bound to them.
  ScopedEnv from("VELMORA_MAILFROM", "rapoarte.zilnice@cantina.example.test");
  // This read must not throw although gapppass has 32 characters and mailfrom 37: the limit of 20
  // binds neither the mail password nor a variable.
  const TInstallation read = ReadInstallation();
  EXPECT_EQ(read.smtphost, u"mail.cantina.test");
  EXPECT_EQ(read.smtpport, 2525);
  EXPECT_EQ(read.smtpuser, u"rapoarte");
  EXPECT_EQ(read.mailcafile, u"ca.pem");
  EXPECT_EQ(read.mailfrom, u"rapoarte.zilnice@cantina.example.test");

  struct Case {
    const char* key;
    const char* value;
    std::string message;
  };
  // The first four values have 25, 29, 29 and 27 characters, over the limit of 20; "smtp" fits but
  // is no number. VELMORA_MAILFROM is still set during these reads, so the mailfrom case also
  // shows that a long value in the file is refused even when a variable would override it.
  const Case refused[] = {
      {"smtphost", "smtp.cantina.example.test",
       "Setting \"smtphost\" (" + home.Path() +
           "/velmora.gww or VELMORA_SMTPHOST): the value is longer than 20 characters"},
      {"smtpuser", "rapoarte@cantina.example.test", "VELMORA_SMTPUSER"},
      {"mailfrom", "rapoarte@cantina.example.test", "VELMORA_MAILFROM"},
      {"mailcafile", "certificates/cantina-ca.pem", "VELMORA_MAILCAFILE"},
      {"smtpport", "smtp", "\"smtp\" is not a port number from 1 to 65535"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.key);
    home.WriteSettings(SettingsLine(c.key, c.value));
    try {
      ReadInstallation();
      ADD_FAILURE() << "accepted";
    } catch (const rtl::EConvertError& error) {
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
  }
}

}  // namespace
}  // namespace velmora::app
