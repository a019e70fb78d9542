#pragma once
// A private print scheduler for tests (cupsserver.sh beside this file) with the queues
// VelmoraPDF (the default) and VelmoraLetter on the PDF-writing backend, or with none.
// CUPS_SERVER points at it while the object lives. The backend runs only as root: as
// another user the server is not started and the tests skip, except under CI=true.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/Process.h"
#include "tests/support/TestCertificates.h"

namespace velmora::testing {

class TestCupsServer {
 public:
  explicit TestCupsServer(bool withQueues = true) {
    if (::geteuid() != 0) {
      why_ = "the print scheduler's PDF backend runs only as root";
      mayBeMissing_ = true;
      return;
    }
    folder_ = std::make_unique<TempFolder>();
    const CommandResult started = RunCommand("bash " + script() + " start " + folder() + (withQueues ? "" : " empty") +
                                             " 2>&1");
    if (started.exitCode != 0) {
      why_ = "the print scheduler did not start: " + started.output;
      return;
    }
    std::istringstream lines(started.output);
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("CUPS_SERVER=", 0) == 0) server_ = line.substr(12);
      if (line.rfind("CUPS_PDF_OUT=", 0) == 0) out_ = line.substr(13);
    }
    const char* before = std::getenv("CUPS_SERVER");
    hadServer_ = before != nullptr;
    if (hadServer_) previousServer_ = before;
    ::setenv("CUPS_SERVER", server_.c_str(), 1);
  }
  ~TestCupsServer() {
    if (!folder_) return;
    RunCommand("bash " + script() + " stop " + folder() + " >/dev/null 2>&1");
    if (hadServer_) ::setenv("CUPS_SERVER", previousServer_.c_str(), 1);
    else ::unsetenv("CUPS_SERVER");
  }
  TestCupsServer(const TestCupsServer&) = delete;
  TestCupsServer& operator=(const TestCupsServer&) = delete;

  bool Started() const { return !server_.empty(); }
  // Not started for a reason of the machine (not root) rather than a fault.
  bool MayBeMissing() const { return mayBeMissing_; }
  // Why the server is not there.
  const std::string& Why() const { return why_; }
  // host:port, as CUPS_SERVER holds it.
  const std::string& Server() const { return server_; }
  // Where the backend writes each job's PDF.
  const std::string& OutFolder() const { return out_; }
  // The PDFs the backend has written, oldest first, once no job is pending and there are
  // count of them (or after 20 s).
  std::vector<std::string> Pdfs(std::size_t count) const {
    std::vector<std::string> files;
    for (int waited = 0; waited < 200; ++waited) {
      files.clear();
      for (const auto& entry : std::filesystem::directory_iterator(out_)) {
        if (entry.path().extension() == ".pdf") files.push_back(entry.path().string());
      }
      if (files.size() >= count && Run("lpstat -o").output.empty()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::sort(files.begin(), files.end(), [](const std::string& a, const std::string& b) {
      return std::filesystem::last_write_time(a) < std::filesystem::last_write_time(b);
    });
    return files;
  }
  // A command line run against this server.
  CommandResult Run(const std::string& commandLine) const {
    return RunCommand("CUPS_SERVER=" + server_ + " " + commandLine);
  }

 private:
  static std::string script() { return std::string(VELMORA_SOURCE_DIR) + "/tests/support/cupsserver.sh"; }
  std::string folder() const { return folder_->Path(); }

  std::unique_ptr<TempFolder> folder_;
  std::string server_, out_, why_;
  bool hadServer_ = false;
  bool mayBeMissing_ = false;
  std::string previousServer_;
};

// Skips the test when the server cannot run on this machine (not root), except under
// CI=true; a server that should have started and did not fails the test.
#define VELMORA_REQUIRE_CUPS(server)                                                      \
  do {                                                                                    \
    if (!(server).Started()) {                                                            \
      const char* ci = std::getenv("CI");                                                 \
      const bool underCi = ci != nullptr && std::string(ci) == "true";                    \
      if (underCi || !(server).MayBeMissing()) FAIL() << "no print scheduler: " << (server).Why(); \
      GTEST_SKIP() << "no print scheduler: " << (server).Why();                           \
    }                                                                                     \
  } while (false)

// One scheduler for a whole test suite: starting one takes a second or two.
template <class Base = ::testing::Test>
class CupsServerSuite : public Base {
 protected:
  static void SetUpTestSuite() { server_ = std::make_unique<TestCupsServer>(); }
  static void TearDownTestSuite() { server_.reset(); }

  static inline std::unique_ptr<TestCupsServer> server_;
};

}  // namespace velmora::testing
