// Loads arbitrary intermediate programs, as SetILCode receives them from outside. A bad
// program must come back as ErrorMsg, never as a crash or an escaping exception.

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "script/fsInterpreter.h"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  script::TfsScript program(nullptr);
  program.AddRTTI();
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  // Failures are reported in ErrorMsg; the result only says whether there was one.
  program.SetILCode(in);
  return 0;
}
