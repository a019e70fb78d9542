// HTTP answers: status line, headers, bodies by length, chunked and to the end of the
// stream. The first byte picks the request method and how the body is read.
#include <cstddef>
#include <cstdint>

#include "dac/net/CRHttp.h"
#include "tests/dac/mysql/MemoryVio.h"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t options = data[0];
  velmora::testing::MemoryIOHandler handler(dac::TBytes(data + 1, data + size));
  dac::TCRHttpWebRequest request(u"https://fuzz/");
  request.SetIOHandler(&handler);
  request.SetMethod((options & 1) ? dac::rmHEAD : dac::rmGET);
  request.SetMaximumAutomaticRedirections(2);
  dac::TCRHttpWebRequest::RetryDelayUnit = 0;
  try {
    auto response = request.GetResponse();
    if (options & 2) {
      dac::Byte block[97];
      while (response->ReadBuffer(block, 0, sizeof block) > 0) {
      }
    } else {
      response->ReadAsBytes();
    }
    response->LastModified();
  } catch (const rtl::Exception&) {
    // Every malformed answer must end in an error of the library, never in a crash.
  }
  return 0;
}
