/*
 * Picks one character map out of a font's cmap table, copies it and answers which glyph stands for
 * a character. LoadCmapTable ranks the listed subtables and passes the best one to the reader for
 * its format. GetGlyphIndex then works from the copied arrays through lookup, which branches on
 * the same format_. Loading comes before the first question and runs once per object, because the
 * readers append to their arrays.
 */
#include "report/pdf/frxCmapTableClass.h"

#include <algorithm>

namespace velmora::report {

namespace {

constexpr std::uint32_t kSymbolArea = 0xF000;

// Lower is better; 0 for a subtable not read.
int rank(std::uint16_t platform, std::uint16_t encoding, std::uint16_t format) {
  const bool unicode = platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10));
  // Format 12 outranks format 4 because its 32-bit codes reach beyond U+FFFF.
  if (format == 12 && unicode) return 1;
  if (format == 4 && unicode) return 2;
  if (platform == 3 && encoding == 0 && (format == 4 || format == 12 || format == 0 || format == 6)) return 3;
  if ((format == 0 || format == 6) && unicode) return 4;
  if (format == 0 || format == 4 || format == 6 || format == 12) return 5;
  return 0;
}

}  // namespace

// cmap: version:u16 numTables:u16, then numTables records of
//   platformID:u16 encodingID:u16 offset:u32 (from the table start)
void CmapTableClass::LoadCmapTable() {
  const TConstFontBytes table = Bytes();
  const std::uint16_t count = TTF_Helpers::U16(table, 2);
  int best = 0;
  std::size_t bestOffset = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t record = 4 + 8 * i;
    const std::uint16_t platform = TTF_Helpers::U16(table, record);
    const std::uint16_t encoding = TTF_Helpers::U16(table, record + 2);
    const std::uint32_t at = TTF_Helpers::U32(table, record + 4);
    const int score = rank(platform, encoding, TTF_Helpers::U16(table, at));
    // Only a strictly lower rank replaces the choice, so the first of two equals stays. symbol_
    // changes together with bestOffset and must describe the same subtable.
    if (score != 0 && (best == 0 || score < best)) {
      best = score;
      bestOffset = at;
      symbol_ = platform == 3 && encoding == 0;
    }
  }
  if (best == 0) throw Exception(kTrueTypeFormatError);
  // This view runs to the end of the whole table, because the length field is not laid out alike
  // in all formats; loadFormat4 trims its own.
  const auto rest = TTF_Helpers::Slice(table, bestOffset, table.size() - bestOffset);
  format_ = TTF_Helpers::U16(rest, 0);
  switch (format_) {
    case 0: {
      // format:u16 length:u16 language:u16 glyphIdArray:u8[256]
      const auto glyphs = TTF_Helpers::Slice(rest, 6, 256);
      // firstCode_ stays 0 here, so lookup can treat the bytes as a trimmed table that starts at
      // code 0.
      trimmedGlyphs_.assign(glyphs.begin(), glyphs.end());
      break;
    }
    case 6: {
      // format:u16 length:u16 language:u16 firstCode:u16 entryCount:u16 glyphIdArray:u16[]
      firstCode_ = TTF_Helpers::U16(rest, 6);
      const std::uint16_t entries = TTF_Helpers::U16(rest, 8);
      const auto glyphs = TTF_Helpers::Slice(rest, 10, std::size_t{entries} * 2);
      for (std::size_t i = 0; i < entries; ++i) trimmedGlyphs_.push_back(TTF_Helpers::U16(glyphs, 2 * i));
      break;
    }
    case 4: loadFormat4(rest); break;
    default: loadFormat12(rest); break;
  }
}

// format:u16 length:u16 language:u16 segCountX2:u16 searchRange entrySelector rangeShift,
// endCount[segCount] reservedPad startCount[segCount] idDelta[segCount]
// idRangeOffset[segCount] glyphIdArray[] (the rest of the subtable)
void CmapTableClass::loadFormat4(TConstFontBytes rest) {
  // Without this cut the glyph array read below would run on into whatever follows the subtable.
  const auto subtable = TTF_Helpers::Slice(rest, 0, TTF_Helpers::U16(rest, 2));
  segment_count = TTF_Helpers::U16(subtable, 6) / 2;
  const std::size_t segments = segment_count;
  // Four 2-byte arrays plus the 2-byte pad after endCount. With 3 segments that is 26 bytes, with
  // startCount at 8, idDelta at 14 and idRangeOffset at 20.
  const auto arrays = TTF_Helpers::Slice(subtable, 14, 8 * segments + 2);
  for (std::size_t i = 0; i < segments; ++i) {
    endCount.push_back(TTF_Helpers::U16(arrays, 2 * i));
    startCount.push_back(TTF_Helpers::U16(arrays, 2 * segments + 2 + 2 * i));
    idDelta.push_back(TTF_Helpers::I16(arrays, 4 * segments + 2 + 2 * i));
    idRangeOffset.push_back(TTF_Helpers::U16(arrays, 6 * segments + 2 + 2 * i));
  }
  for (std::size_t at = 16 + 8 * segments; at + 2 <= subtable.size(); at += 2) {
    GlyphIndexArray.push_back(TTF_Helpers::U16(subtable, at));
  }
}

// format:u16 reserved:u16 length:u32 language:u32 numGroups:u32, then numGroups groups of
// startCharCode:u32 endCharCode:u32 startGlyphID:u32
void CmapTableClass::loadFormat12(TConstFontBytes rest) {
  const std::uint32_t count = TTF_Helpers::U32(rest, 12);
  // Reading numGroups has already proved that 16 bytes exist, so the subtraction cannot wrap.
  // Dividing avoids an overflowing product, and the test precedes reserve so that a false count
  // cannot ask for huge memory.
  if (count > (rest.size() - 16) / 12) dac::RaiseByteRangeError();
  groups_.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = 16 + 12 * i;
    groups_.push_back({TTF_Helpers::U32(rest, at), TTF_Helpers::U32(rest, at + 4), TTF_Helpers::U32(rest, at + 8)});
  }
}

std::uint32_t CmapTableClass::GetGlyphIndex(std::uint32_t ch) const {
  const std::uint32_t glyph = lookup(ch);
  // Code 41h that finds nothing is tried again as F041h.
  if (glyph == 0 && symbol_ && ch < 0x100) return lookup(kSymbolArea + ch);
  return glyph;
}

std::uint32_t CmapTableClass::lookup(std::uint32_t ch) const {
  switch (format_) {
    case 0:
    case 6:
      return ch >= firstCode_ && ch - firstCode_ < trimmedGlyphs_.size() ? trimmedGlyphs_[ch - firstCode_] : 0;
    case 4: {
      if (ch > 0xFFFF) return 0;
      // The first segment ending at or after ch is the only candidate, which relies on endCount
      // ascending. If it starts after ch, the character lies in a gap and has no glyph.
      const auto found = std::find_if(endCount.begin(), endCount.end(), [ch](std::uint16_t end) { return end >= ch; });
      if (found == endCount.end()) return 0;
      const std::size_t segment = static_cast<std::size_t>(found - endCount.begin());
      if (startCount[segment] > ch) return 0;
      // The sum is taken modulo 65536, so a negative delta works: code 65 with delta -29 gives
      // glyph 36.
      if (idRangeOffset[segment] == 0) return (ch + static_cast<std::uint32_t>(idDelta[segment])) & 0xFFFF;
      // idRangeOffset counts bytes from its own slot, so the slots from this segment to the end of
      // that array are taken off to get an index into GlyphIndexArray. With 3 segments, segment 1,
      // offset 4 and the third character of the segment, index is 2 + 2 = 4, back is 2 and entry 2
      // is read.
      const std::size_t index = idRangeOffset[segment] / 2 + (ch - startCount[segment]);
      const std::size_t back = segment_count - segment;
      if (index < back || index - back >= GlyphIndexArray.size()) return 0;
      const std::uint32_t glyph = GlyphIndexArray[index - back];
      // A stored 0 means no glyph and must not be shifted by the delta into a real one.
      return glyph == 0 ? 0 : (glyph + static_cast<std::uint32_t>(idDelta[segment])) & 0xFFFF;
    }
    default:
      for (const auto& group : groups_) {
        // A group from 20h to 7Eh starting at glyph 3 maps 41h to 3 + 33 = 36.
        if (ch >= group.startCharCode && ch <= group.endCharCode) return group.startGlyphID + (ch - group.startCharCode);
      }
      return 0;
  }
}

}  // namespace velmora::report
