#pragma once
// Runs outside programs that tests use as oracles or checkers.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace velmora::testing {

struct CommandResult {
  int exitCode = -1;  // -1 when the command could not run
  std::string output;  // what it wrote to standard output
};

// Runs a shell command line; the caller quotes its arguments.
inline CommandResult RunCommand(const std::string& commandLine) {
  CommandResult result;
  FILE* pipe = ::popen(commandLine.c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
  const int status = ::pclose(pipe);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// A temporary file holding the given bytes, removed when the object goes.
class TempFile {
 public:
  explicit TempFile(const std::string& contents, const std::string& suffix = "") {
    const char* folder = std::getenv("TMPDIR");
    std::string pattern = std::string(folder && *folder ? folder : "/tmp") + "/velmora-test-XXXXXX" + suffix;
    const int fd = ::mkstemps(pattern.data(), static_cast<int>(suffix.size()));
    if (fd >= 0) {
      std::size_t written = 0;
      while (written < contents.size()) {
        const auto n = ::write(fd, contents.data() + written, contents.size() - written);
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
      }
      ::close(fd);
      path_ = pattern;
    }
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    if (!path_.empty()) std::remove(path_.c_str());
  }
  // Empty when the file could not be made.
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// A file's whole content as bytes; empty when it cannot be read.
inline std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs a python3 script (any quoting inside is fine) and returns what it printed. The
// system interpreter, as the python3 modules scripts/setup.sh installs live there.
inline CommandResult RunPython(const std::string& script) {
  TempFile file(script, ".py");
  if (file.Path().empty()) return {};
  return RunCommand("/usr/bin/python3 '" + file.Path() + "'");
}

// Whether xmllint accepts the UTF-8 text as well-formed XML.
inline bool XmlLintAccepts(const std::string& utf8) {
  TempFile file(utf8, ".xml");
  return !file.Path().empty() && RunCommand("xmllint --noout '" + file.Path() + "' 2>/dev/null").exitCode == 0;
}

}  // namespace velmora::testing
