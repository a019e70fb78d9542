#pragma once
// A real mail submission server for tests (smtp_server.py beside this file, over the system
// python3's aiosmtpd) on loopback.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/Process.h"
#include "tests/support/TestCertificates.h"

namespace velmora::testing {

// The server process, stopped with the object.
class TestSmtpServer {
 public:
  // certificate and key empty: no STARTTLS is offered.
  TestSmtpServer(const std::string& user, const std::string& password, const std::string& certificate = "",
                 const std::string& key = "") {
    const std::string portFile = folder_ / "port";
    std::filesystem::create_directory(MailFolder());
    std::vector<std::string> arguments = {"/usr/bin/python3", std::string(VELMORA_SOURCE_DIR) + "/tests/support/smtp_server.py",
                                          portFile, MailFolder(), user, password};
    if (!certificate.empty()) {
      arguments.push_back(certificate);
      arguments.push_back(key);
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      std::vector<char*> argv;
      for (std::string& argument : arguments) argv.push_back(argument.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    for (int waited = 0; waited < 200 && port_ == 0; ++waited) {
      std::ifstream in(portFile);
      if (!(in >> port_)) port_ = 0;
      if (port_ == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  ~TestSmtpServer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  TestSmtpServer(const TestSmtpServer&) = delete;
  TestSmtpServer& operator=(const TestSmtpServer&) = delete;

  // 0 when the server did not start.
  int Port() const { return port_; }
  // Where message n (from 1) lies as n.eml, with its envelope in n.json.
  std::string MailFolder() const { return folder_ / "mail"; }
  int MessageCount() const {
    int count = 0;
    while (std::filesystem::exists(MailFolder() + "/" + std::to_string(count + 1) + ".json")) ++count;
    return count;
  }

 private:
  TempFolder folder_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace velmora::testing
