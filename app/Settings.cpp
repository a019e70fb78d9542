/*
 * Turns fixed-column text lines and environment variables into one checked set of connection and
 * mail settings. Each line is split into key and value by SettingsLine, and ReadSettingsFile hands
 * the pairs to a callback, which either looks for a single key or fills the installation.
 * ReadInstallation applies the file first and the environment second, so the later source wins.
 * The shared copy behind Installation() holds plain defaults until a caller assigns the result to
 * it.
 */
#include "app/Settings.h"

#include <cstdlib>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Strings.h"

namespace velmora::app {

using namespace velmora::rtl;

String SettingsFilePath() { return ShownPath(kSettingsFileName); }

std::pair<String, String> SettingsLine(const String& line) {
  String key = Trim(Copy(line, 1, 12));
  // Worked out before key is moved from below. For the mail password, line.size() is simply a
  // bound no value can exceed.
  const std::size_t length = key == kMailPasswordKey ? line.size() : kSettingsValueLength;
  return {std::move(key), Trim(Copy(line, 15, length))};
}

void ReadSettingsFile(const std::function<void(const String& key, const String& value, bool cut)>& take) {
  TTextFile file(kSettingsFileName);
  try {
    file.Reset();
  } catch (const EInOutError&) {
    // No settings file is a valid installation: every key keeps its default.
    return;
  }
  while (!file.Eof()) {
    const String line = file.ReadLn();
    const auto [key, value] = SettingsLine(line);
    // Text from column 35 (15 + 20) onwards marks the value as cut; trailing blanks there do not.
    take(key, value, key != kMailPasswordKey && !Trim(Copy(line, 15 + kSettingsValueLength, line.size())).empty());
  }
  file.CloseFile();
}

std::optional<String> SettingsValue(const String& key) {
  std::optional<String> found;
  ReadSettingsFile([&](const String& lineKey, const String& value, bool) {
    // Overwriting on each match makes the last duplicate win.
    if (lineKey == key) found = value;
  });
  return found;
}

TInstallation ReadInstallation() {
  TInstallation installation;
  // Exactly one of text and number is set in each row; assign relies on this to choose between
  // plain text and a checked port.
  struct Key {
    const char* name;
    String* text;
    Integer* number;
  };
  const Key keys[] = {
      {"ordserver", &installation.ordserver, nullptr}, {"ordport", nullptr, &installation.ordport},
      {"orduser", &installation.orduser, nullptr},     {"ordpass", &installation.ordpass, nullptr},
      {"locserver", &installation.locserver, nullptr}, {"locport", nullptr, &installation.locport},
      {"locuser", &installation.locuser, nullptr},     {"locpass", &installation.locpass, nullptr},
      {"adminuser", &installation.adminuser, nullptr}, {"admincode", &installation.admincode, nullptr},
      {"smtphost", &installation.smtphost, nullptr},   {"smtpport", nullptr, &installation.smtpport},
      {"smtpuser", &installation.smtpuser, nullptr},   {"mailfrom", &installation.mailfrom, nullptr},
      {"mailcafile", &installation.mailcafile, nullptr},
  };
  // A value the file cannot hold, or a port that is no port, would connect somewhere else
  // than meant (a cut password fails later with a misleading error): refused, by name.
  const auto refuse = [](const Key& key, const String& reason) {
    const String name = UTF8ToString(key.name);
    throw EConvertError(u"Setting \"" + name + u"\" (" + SettingsFilePath() + u" or VELMORA_" + UpperCase(name) +
                        u"): " + reason);
  };
  const auto assign = [&](const Key& key, const String& value, bool cut) {
    if (cut) refuse(key, u"the value is longer than " + IntToStr(kSettingsValueLength) + u" characters");
    if (key.text != nullptr) {
      *key.text = value;
      return;
    }
    // An empty value fails here too, so a port key left blank is refused rather than keeping its
    // default.
    Integer port = 0;
    if (!TryStrToInt(value, port) || port < 1 || port > 65535) {
      refuse(key, u"\"" + value + u"\" is not a port number from 1 to 65535");
    }
    *key.number = port;
  };
  ReadSettingsFile([&](const String& lineKey, const String& value, bool cut) {
    for (const Key& key : keys) {
      // Keys outside the table, such as the mail password's, are passed over. A bad value is
      // refused here even if the environment would override it.
      if (lineKey == UTF8ToString(key.name)) assign(key, value, cut);
    }
  });
  for (const Key& key : keys) {
    const std::string variable = "VELMORA_" + StringToUTF8(UpperCase(UTF8ToString(key.name)));
    // A variable set to nothing still counts: it empties a text setting, and a port is refused.
    if (const char* value = std::getenv(variable.c_str()); value != nullptr) {
      assign(key, UTF8ToString(value), false);
    }
  }
  return installation;
}

TInstallation& Installation() {
  static TInstallation installation;
  return installation;
}

}  // namespace velmora::app
