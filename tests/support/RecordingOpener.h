#pragma once
// A stand-in desktop opener (xdg-open) first on PATH for the life of the object: it records
// the arguments it was started with, so tests see what a click or call would have opened.

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

#include "tests/support/Process.h"
#include "tests/support/ScopedEnv.h"

namespace velmora::testing {

class RecordingOpener {
 public:
  RecordingOpener() : folder_(makeFolder()), path_("PATH", folder_ + ":" + currentPath()) {
    // Written under another name and moved, so a reader never sees half the arguments.
    std::ofstream(folder_ + "/xdg-open") << "#!/bin/sh\nprintf '%s|' \"$@\" > \"" << folder_ << "/args.tmp\"\nmv \""
                                         << folder_ << "/args.tmp\" \"" << folder_ << "/args\"\n";
    chmod((folder_ + "/xdg-open").c_str(), 0755);
  }
  ~RecordingOpener() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  RecordingOpener(const RecordingOpener&) = delete;
  RecordingOpener& operator=(const RecordingOpener&) = delete;

  // A private folder for the test's own files, removed with the opener.
  const std::string& Folder() const { return folder_; }

  // The arguments of the opener's last start, each followed by "|"; empty when it was not
  // started within bound × 5 ms.
  std::string StartedWith(int bound = 400) const {
    const std::string path = folder_ + "/args";
    for (int i = 0; i < bound && access(path.c_str(), F_OK) != 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::string text = ReadFileBytes(path);
    std::remove(path.c_str());
    return text;
  }

 private:
  static std::string makeFolder() {
    std::string pattern = "/tmp/velmora-opener-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a folder for the opener");
    return pattern;
  }
  static std::string currentPath() {
    const char* path = std::getenv("PATH");
    return path != nullptr ? path : "";
  }

  std::string folder_;
  velmora::test::ScopedEnv path_;
};

}  // namespace velmora::testing
