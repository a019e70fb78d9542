#pragma once
// Constant tables of the block ciphers, kept apart from the cipher code.

#include <cstdint>

namespace velmora::dac::cipher_tables {

extern const std::uint32_t kBlowfishP[18];
extern const std::uint32_t kBlowfishS[4][256];
extern const std::uint32_t kCastS[8][256];

}  // namespace velmora::dac::cipher_tables
