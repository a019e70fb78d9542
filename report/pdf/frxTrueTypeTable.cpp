/*
 * Reads one 16-byte directory entry of a font buffer and lets its table be moved and its entry
 * written back. The constructor fills entry_, Save moves the bytes and records the new offset, and
 * StoreDescriptor writes entry_ out, so it has to follow Save to store the new place. Save does
 * not touch checkSum.
 */
#include "report/pdf/frxTrueTypeTable.h"

#include <algorithm>
#include <vector>

namespace velmora::report {

TrueTypeTable::TrueTypeTable(TFontBytes font, std::size_t entryPosition) : font_(font) {
  const auto bytes = TTF_Helpers::Slice(font, entryPosition, 16);
  std::copy_n(bytes.begin(), 4, entry_.tag);
  entry_.checkSum = TTF_Helpers::U32(bytes, 4);
  entry_.offset = TTF_Helpers::U32(bytes, 8);
  entry_.length = TTF_Helpers::U32(bytes, 12);
}

std::uint32_t TrueTypeTable::tag() const {
  return std::uint32_t{entry_.tag[0]} << 24 | std::uint32_t{entry_.tag[1]} << 16 | std::uint32_t{entry_.tag[2]} << 8 |
         entry_.tag[3];
}

String TrueTypeTable::TAGLINE() const {
  String text;
  for (Byte letter : entry_.tag) text.push_back(static_cast<char16_t>(letter));
  return text;
}

std::uint32_t TrueTypeTable::Save(std::uint32_t newOffset) {
  const std::size_t moved = TTF_Helpers::RaiseToFour(entry_.length);
  if (newOffset != entry_.offset) {
    // A last table may end the file without its padding; the padding is then zeros.
    const auto source = Bytes();
    // The bytes go through a copy because the old and new ranges may overlap in the one buffer. A
    // length of 10 moves 12 bytes, the last two taken from the font where it has them.
    std::vector<Byte> block(source.begin(), source.end());
    const std::size_t padding = std::min(moved, font_.size() - entry_.offset);
    for (std::size_t at = block.size(); at < padding; ++at) block.push_back(font_[entry_.offset + at]);
    block.resize(moved);
    const auto target = TTF_Helpers::Slice(font_, newOffset, moved);
    std::copy(block.begin(), block.end(), target.begin());
    entry_.offset = newOffset;
  }
  // Counted from newOffset even when nothing moved.
  return static_cast<std::uint32_t>(newOffset + moved);
}

std::size_t TrueTypeTable::StoreDescriptor(std::size_t position) const {
  const auto bytes = TTF_Helpers::Slice(font_, position, 16);
  std::copy_n(entry_.tag, 4, bytes.begin());
  TTF_Helpers::PutU32(bytes, 4, entry_.checkSum);
  TTF_Helpers::PutU32(bytes, 8, entry_.offset);
  TTF_Helpers::PutU32(bytes, 12, entry_.length);
  return position + 16;
}

std::uint32_t TrueTypeTable::CalcTableChecksum() const { return TTF_Helpers::CalcTableChecksum(Bytes()); }

}  // namespace velmora::report
