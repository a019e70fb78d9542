#pragma once
// A private VELMORA_HOME for a test, with the settings file written into it, and an
// environment variable set for the test's lifetime.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "tests/support/ScopedEnv.h"

namespace velmora::app::testing {

using test::ScopedEnv;

class HomeFolder {
 public:
  HomeFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "velmora-home-XXXXXX").string();
    path_ = mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
    env_.emplace("VELMORA_HOME", path_);
  }
  ~HomeFolder() {
    env_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  HomeFolder(const HomeFolder&) = delete;
  HomeFolder& operator=(const HomeFolder&) = delete;

  // Writes velmora.gww with these bytes; nullopt removes it.
  void WriteSettings(const std::optional<std::string>& contents) const {
    const std::filesystem::path file = std::filesystem::path(path_) / "velmora.gww";
    if (!contents) {
      std::filesystem::remove(file);
      return;
    }
    std::ofstream(file, std::ios::binary) << *contents;
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  std::optional<ScopedEnv> env_;
};

// One fixed-column line: the key padded to 14 characters, then the value.
inline std::string SettingsLine(const std::string& key, const std::string& value) {
  std::string line = key;
  line.resize(14, ' ');
  return line + value + "\r\n";
}

}  // namespace velmora::app::testing
