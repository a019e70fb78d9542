#pragma once
// MD5 (RFC 1321) with the interface the PDF writer uses, over dac/net's MD5 core.

#include <array>
#include <cstddef>

#include "dac/net/CRHash.h"
#include "platform/rtl/Types.h"

namespace velmora::report {

class TfrxMD5 {
 public:
  TfrxMD5() = default;
  // Starts a new message.
  void Init();
  void Update(const void* buffer, std::size_t length);
  // Pads and stores the digest; the next message needs Init.
  void Finalize();
  // The digest of the last finished message.
  const std::array<rtl::Byte, 16>& Digest() const { return m_Digest; }

 private:
  dac::THash_MD5 hash_;
  std::array<rtl::Byte, 16> m_Digest{};
};

// 32 lower-case hexadecimal digits of the MD5 of the bytes.
rtl::AnsiString MD5String(const rtl::AnsiString& text);
std::array<rtl::Byte, 16> MD5Buffer(const void* bytes, std::size_t length);

}  // namespace velmora::report
