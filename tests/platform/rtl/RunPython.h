#pragma once
// Runs a python3 snippet as an oracle and returns what it printed (empty when python3 could
// not run, which the caller turns into a failure).

#include <cstdio>
#include <string>

namespace velmora::rtl {

// The script goes inside single quotes on the shell line, so it must not contain any.
inline std::string RunPython(const std::string& script) {
  const std::string command = "python3 -c '" + script + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  std::string output;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  pclose(pipe);
  return output;
}

}  // namespace velmora::rtl
