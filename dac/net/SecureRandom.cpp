/*
 * Fills a buffer with random bytes from the kernel's getrandom.
 */
#include "dac/net/SecureRandom.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {

void FillSecureRandom(void* buffer, std::size_t count) {
  auto* out = static_cast<unsigned char*>(buffer);
  while (count > 0) {
    // May deliver fewer bytes than asked or be interrupted by a signal, so the loop goes on until
    // the count is used up.
    const ssize_t got = getrandom(out, count, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw rtl::Exception(u"Random source failed: " + rtl::UTF8ToString(std::strerror(errno)));
    }
    out += got;
    count -= static_cast<std::size_t>(got);
  }
}

}  // namespace velmora::dac
