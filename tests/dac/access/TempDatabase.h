#pragma once
// A fresh SQLite database file under TMPDIR, removed with its journal afterwards, and what
// the sqlite3 program reads from it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "tests/support/Process.h"

namespace velmora::dac::testing {

class TempDatabase {
 public:
  TempDatabase() {
    const char* folder = std::getenv("TMPDIR");
    path_ = std::string(folder && *folder ? folder : "/tmp") + "/velmora-access-XXXXXX.db";
    const int fd = ::mkstemps(path_.data(), 3);
    if (fd < 0) throw std::runtime_error("cannot create " + path_);
    ::close(fd);
  }
  ~TempDatabase() {
    std::remove(path_.c_str());
    std::remove((path_ + "-journal").c_str());
  }
  TempDatabase(const TempDatabase&) = delete;
  TempDatabase& operator=(const TempDatabase&) = delete;

  const std::string& path() const { return path_; }

  // The sqlite3 program's output for one statement, without the trailing line breaks.
  std::string cli(const std::string& sql) const {
    // Each single quote of the statement closes the shell's quoting, is escaped and reopens it.
    std::string quoted;
    for (char c : sql) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    const velmora::testing::CommandResult result =
        velmora::testing::RunCommand("sqlite3 '" + path_ + "' '" + quoted + "'");
    EXPECT_EQ(result.exitCode, 0);
    std::string out = result.output;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }

 private:
  std::string path_;
};

}  // namespace velmora::dac::testing
