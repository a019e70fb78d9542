#pragma once
// Randomness from the kernel, for keys, IVs, padding and generator seeds.

#include <cstddef>

namespace velmora::dac {

// Fills the buffer from getrandom; raises Exception when the kernel source fails.
void FillSecureRandom(void* buffer, std::size_t count);

}  // namespace velmora::dac
