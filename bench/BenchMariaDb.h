/*
 * Splits one environment variable into the parts of a server address, and yields no server when
 * the variable is unset.
 */
#pragma once
// The server of VELMORA_TEST_MYSQL (host:port:user:password), as the MariaDB benchmarks use it.

#include <cstdlib>
#include <optional>
#include <string>

namespace velmora::bench {

struct Server {
  std::string host, user, password;
  int port = 0;
};

inline std::optional<Server> FindServer() {
  const char* value = std::getenv("VELMORA_TEST_MYSQL");
  if (value == nullptr) return std::nullopt;
  const std::string text = value;
  const auto a = text.find(':'), b = text.find(':', a + 1), c = text.find(':', b + 1);
  if (c == std::string::npos) return std::nullopt;
  // The password is everything after the third colon, so it may itself contain colons; a port that
  // is no number becomes 0.
  return Server{text.substr(0, a), text.substr(b + 1, c - b - 1), text.substr(c + 1),
                std::atoi(text.substr(a + 1, b - a - 1).c_str())};
}

}  // namespace velmora::bench
