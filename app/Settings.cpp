#include "app/Settings.h"

#include <cstdlib>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Strings.h"

namespace velmora::app {

using namespace velmora::rtl;

std::pair<String, String> SettingsLine(const String& line) {
  return {Trim(Copy(line, 1, 12)), Trim(Copy(line, 15, 20))};
}

void ReadSettingsFile(const std::function<void(const String& key, const String& value)>& take) {
  TTextFile file(kSettingsFileName);
  try {
    file.Reset();
  } catch (const EInOutError&) {
    // No settings file is a valid installation: every key keeps its default.
    return;
  }
  while (!file.Eof()) {
    const auto [key, value] = SettingsLine(file.ReadLn());
    take(key, value);
  }
  file.CloseFile();
}

std::optional<String> SettingsValue(const String& key) {
  std::optional<String> found;
  ReadSettingsFile([&](const String& lineKey, const String& value) {
    if (lineKey == key) found = value;
  });
  return found;
}

TInstallation ReadInstallation() {
  TInstallation installation;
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
  };
  const auto assign = [](const Key& key, const String& value) {
    if (key.text != nullptr) {
      *key.text = value;
    } else {
      *key.number = StrToInt(value);
    }
  };
  ReadSettingsFile([&](const String& lineKey, const String& value) {
    for (const Key& key : keys) {
      if (lineKey == UTF8ToString(key.name)) assign(key, value);
    }
  });
  for (const Key& key : keys) {
    const std::string variable = "VELMORA_" + StringToUTF8(UpperCase(UTF8ToString(key.name)));
    if (const char* value = std::getenv(variable.c_str()); value != nullptr) assign(key, UTF8ToString(value));
  }
  return installation;
}

TInstallation& Installation() {
  static TInstallation installation;
  return installation;
}

}  // namespace velmora::app
