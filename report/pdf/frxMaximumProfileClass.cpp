/*
 * Decodes the 32-byte maxp table into profile_, from which Save writes it at a new font offset, so
 * Load has to run before Save.
 */
#include "report/pdf/frxMaximumProfileClass.h"

namespace velmora::report {

namespace {
constexpr std::size_t kProfileSize = 32;
}  // namespace

void MaximumProfileClass::Load() {
  // All 32 bytes are required whatever the version field says; a shorter table raises the range
  // error.
  const auto b = TTF_Helpers::Slice(Bytes(), 0, kProfileSize);
  profile_.version = TTF_Helpers::U32(b, 0);
  profile_.numGlyphs = TTF_Helpers::U16(b, 4);
  for (std::size_t i = 0; i < 13; ++i) profile_.maxima[i] = TTF_Helpers::U16(b, 6 + 2 * i);
}

std::uint32_t MaximumProfileClass::Save(std::uint32_t newOffset) {
  const auto b = TTF_Helpers::Slice(Font(), newOffset, kProfileSize);
  TTF_Helpers::PutU32(b, 0, profile_.version);
  TTF_Helpers::PutU16(b, 4, profile_.numGlyphs);
  for (std::size_t i = 0; i < 13; ++i) TTF_Helpers::PutU16(b, 6 + 2 * i, profile_.maxima[i]);
  SetOffset(newOffset);
  return newOffset + length();
}

}  // namespace velmora::report
