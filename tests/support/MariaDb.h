#pragma once
// The private server of scripts/dbserver.sh, as tests find it through VELMORA_TEST_MYSQL.

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace velmora::testing {

struct MariaDbSettings {
  std::string host;
  int port = 0;
  std::string user;
  std::string password;
  std::string socketPath;  // VELMORA_TEST_MYSQL_SOCKET, may be empty
};

// host:port:user:password; the password is everything after the third colon.
inline std::optional<MariaDbSettings> ParseMariaDbSettings(const std::string& text) {
  const auto first = text.find(':');
  const auto second = first == std::string::npos ? first : text.find(':', first + 1);
  const auto third = second == std::string::npos ? second : text.find(':', second + 1);
  if (third == std::string::npos) return std::nullopt;
  MariaDbSettings settings;
  settings.host = text.substr(0, first);
  settings.port = std::atoi(text.substr(first + 1, second - first - 1).c_str());
  settings.user = text.substr(second + 1, third - second - 1);
  settings.password = text.substr(third + 1);
  if (const char* socket = std::getenv("VELMORA_TEST_MYSQL_SOCKET")) settings.socketPath = socket;
  return settings;
}

inline std::optional<MariaDbSettings> MariaDbFromEnvironment() {
  const char* value = std::getenv("VELMORA_TEST_MYSQL");
  return value ? ParseMariaDbSettings(value) : std::nullopt;
}

}  // namespace velmora::testing

// In a test body: the settings, or a skip outside CI and a failure under CI=true.
#define VELMORA_REQUIRE_MARIADB(settings)                                                     \
  const auto settings##Found = ::velmora::testing::MariaDbFromEnvironment();                 \
  if (!settings##Found) {                                                                     \
    const char* ci = std::getenv("CI");                                                       \
    if (ci && std::string(ci) == "true") FAIL() << "VELMORA_TEST_MYSQL is not set";           \
    GTEST_SKIP() << "VELMORA_TEST_MYSQL is not set (start scripts/dbserver.sh)";             \
  }                                                                                           \
  const ::velmora::testing::MariaDbSettings& settings = *settings##Found
