/*
 * Wraps an incremental MD5 core: Update feeds bytes, Finalize stores the digest, and the two free
 * functions run that sequence for a single buffer.
 */
#include "report/pdf/frxmd5.h"

#include <algorithm>

namespace velmora::report {

void TfrxMD5::Init() { hash_.Initialize(); }

void TfrxMD5::Update(const void* buffer, std::size_t length) {
  if (length == 0) return;
  hash_.TransformBlock(static_cast<const rtl::Byte*>(buffer), 0, length, nullptr, 0);
}

void TfrxMD5::Finalize() {
  hash_.TransformFinalBlock(nullptr, 0);
  // The digest is copied out before Initialize resets the core.
  std::copy_n(hash_.Hash().begin(), m_Digest.size(), m_Digest.begin());
  hash_.Initialize();
}

std::array<rtl::Byte, 16> MD5Buffer(const void* bytes, std::size_t length) {
  TfrxMD5 md5;
  md5.Update(bytes, length);
  md5.Finalize();
  return md5.Digest();
}

rtl::AnsiString MD5String(const rtl::AnsiString& text) {
  static constexpr char kDigits[] = "0123456789abcdef";
  rtl::AnsiString hex;
  for (const rtl::Byte b : MD5Buffer(text.data(), text.size())) {
    // High half first: the byte 0x3f gives "3f".
    hex.push_back(kDigits[b >> 4]);
    hex.push_back(kDigits[b & 15]);
  }
  return hex;
}

}  // namespace velmora::report
