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

// Message n (from 1) as python3's email module reads it, one fact a line: "<tls> <auth>
// <login> <envelope sender> <recipients,>", the Subject, the From, the body, then per
// attachment "<type> <file name> <True when its bytes equal the file of that name in
// fileFolder>". A failure of the reading gives exit code non-zero and python's message.
inline CommandResult DescribeMessage(const TestSmtpServer& server, int n, const std::string& fileFolder) {
  return RunPython(
      "import email, email.policy, json\n"
      "d, h, n = '" + server.MailFolder() + "', '" + fileFolder + "', '" + std::to_string(n) + "'\n"
      "msg = email.message_from_bytes(open(d + '/' + n + '.eml', 'rb').read(), policy=email.policy.default)\n"
      "env = json.load(open(d + '/' + n + '.json'))\n"
      "print(env['tls'], env['auth'], env['login'], env['from'], ','.join(env['to']))\n"
      "print(msg['Subject'])\n"
      "print(msg['From'])\n"
      "print(msg.get_body().get_content().strip())\n"
      "for part in msg.iter_attachments():\n"
      "    print(part.get_content_type(), part.get_filename(),\n"
      "          part.get_payload(decode=True) == open(h + '/' + part.get_filename(), 'rb').read())\n");
}

}  // namespace velmora::testing
