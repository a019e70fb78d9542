#pragma once
// Runs the reference XML checker over a text, as an outside reader would see it.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <unistd.h>

namespace velmora::script::testing {

// True when xmllint finds the UTF-8 text well-formed.
inline bool XmlLintAccepts(const std::string& utf8) {
  char path[] = "/tmp/velmora-xmllint-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return false;
  close(fd);
  std::ofstream(path, std::ios::binary) << utf8;
  std::string command = std::string("xmllint --noout '") + path + "' 2>/dev/null";
  int status = std::system(command.c_str());
  std::remove(path);
  return status == 0;
}

}  // namespace velmora::script::testing
