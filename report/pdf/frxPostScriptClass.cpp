/*
 * Reads the 32-byte header into header_ and writes it back as a table without glyph names. Load
 * has to run before Save, which takes its values from header_ and not from the source bytes.
 */
#include "report/pdf/frxPostScriptClass.h"

namespace velmora::report {

namespace {
constexpr std::size_t kHeaderSize = 32;
constexpr std::uint32_t kFormatWithoutNames = 0x00030000;
}  // namespace

void PostScriptClass::Load() {
  const auto b = TTF_Helpers::Slice(Bytes(), 0, kHeaderSize);
  auto& h = header_;
  h.version = TTF_Helpers::U32(b, 0);
  h.italicAngle = TTF_Helpers::U32(b, 4);
  h.underlinePosition = TTF_Helpers::I16(b, 8);
  h.underlineThickness = TTF_Helpers::I16(b, 10);
  h.isFixedPitch = TTF_Helpers::U32(b, 12);
  h.minMemType42 = TTF_Helpers::U32(b, 16);
  h.maxMemType42 = TTF_Helpers::U32(b, 20);
  h.minMemType1 = TTF_Helpers::U32(b, 24);
  h.maxMemType1 = TTF_Helpers::U32(b, 28);
}

std::uint32_t PostScriptClass::Save(std::uint32_t newOffset) {
  const auto b = TTF_Helpers::Slice(Font(), newOffset, kHeaderSize);
  const auto& h = header_;
  // Format 3 declares that no glyph names follow, so the source version in header_ is not written.
  TTF_Helpers::PutU32(b, 0, kFormatWithoutNames);
  TTF_Helpers::PutU32(b, 4, h.italicAngle);
  TTF_Helpers::PutU16(b, 8, static_cast<std::uint16_t>(h.underlinePosition));
  TTF_Helpers::PutU16(b, 10, static_cast<std::uint16_t>(h.underlineThickness));
  TTF_Helpers::PutU32(b, 12, h.isFixedPitch);
  TTF_Helpers::PutU32(b, 16, h.minMemType42);
  TTF_Helpers::PutU32(b, 20, h.maxMemType42);
  TTF_Helpers::PutU32(b, 24, h.minMemType1);
  TTF_Helpers::PutU32(b, 28, h.maxMemType1);
  SetOffset(newOffset);
  // The directory entry must describe the shortened table; 32 is a multiple of four, so alignment
  // is kept.
  SetLength(kHeaderSize);
  return newOffset + kHeaderSize;
}

}  // namespace velmora::report
