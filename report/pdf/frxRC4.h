#pragma once
// RC4 for the PDF security handler, over dac/net's RC4 core. Each use is one Start and
// one Crypt: every Crypt runs the keystream from the freshly keyed state.

#include <cstddef>

#include "dac/net/CRCipher.h"
#include "platform/rtl/Types.h"

namespace velmora::report {

class TfrxRC4 {
 public:
  TfrxRC4();
  // Key scheduling; a length outside 1 .. 256 leaves the state as it was.
  void Start(const rtl::Byte* Key, std::size_t KeyLength);
  // Target receives Source XOR the keystream; they may be the same buffer. Raises the
  // core's "not initialized" error before the first valid Start.
  void Crypt(const rtl::Byte* Source, rtl::Byte* Target, std::size_t Length);

 private:
  dac::TCipher_RC4 FKey;
};

}  // namespace velmora::report
