/*
 * Parses kern into subtables, each mapping glyph pairs to values, and answers lookups from the
 * first one. Load steps from subtable to subtable by the length each reports.
 */
#include "report/pdf/frxKerningTableClass.h"

namespace velmora::report {

namespace {
constexpr std::uint16_t kPairSubtableVersion = 1;
constexpr std::size_t kSubtableHeaderSize = 6;
}  // namespace

KerningSubtableClass::KerningSubtableClass(TConstFontBytes bytes) {
  const std::uint16_t version = TTF_Helpers::U16(bytes, 0);
  length_ = TTF_Helpers::U16(bytes, 2);
  // length_ is already set, so Load can still step over a subtable whose pairs are not read.
  if (version != kPairSubtableVersion) return;
  const std::uint16_t count = TTF_Helpers::U16(bytes, kSubtableHeaderSize);
  // The 8 bytes are the pair count and three search fields, so records start at byte 14. A count
  // that overruns the bytes raises the range error before any pair is stored.
  const auto records = TTF_Helpers::Slice(bytes, kSubtableHeaderSize + 8, std::size_t{count} * 6);
  for (std::size_t i = 0; i < count; ++i) {
    // Left glyph 3 and right glyph 5 give the key 0x00030005.
    const std::uint32_t key = std::uint32_t{TTF_Helpers::U16(records, 6 * i)} << 16 | TTF_Helpers::U16(records, 6 * i + 2);
    pairs_.emplace(key, TTF_Helpers::I16(records, 6 * i + 4));  // the first occurrence wins
  }
}

std::int16_t KerningSubtableClass::get_Item(std::uint32_t pairKey) const {
  const auto found = pairs_.find(pairKey);
  return found != pairs_.end() ? found->second : 0;
}

void KerningTableClass::Load() {
  const TConstFontBytes table = Bytes();
  header_.Version = TTF_Helpers::U16(table, 0);
  header_.nTables = TTF_Helpers::U16(table, 2);
  std::size_t at = 4;
  for (std::size_t i = 0; i < header_.nTables; ++i) {
    // The slice runs to the table's end because the subtable's length is known only once the
    // constructor has read it.
    auto subtable = std::make_unique<KerningSubtableClass>(TTF_Helpers::Slice(table, at, table.size() - at));
    // A zero length would read the same subtable forever.
    if (subtable->Length() == 0) dac::RaiseByteRangeError();
    at += subtable->Length();
    subtables_.push_back(std::move(subtable));
  }
}

std::int16_t KerningTableClass::get_Item(std::uint32_t pairKey) const {
  return subtables_.empty() ? 0 : subtables_.front()->get_Item(pairKey);
}

}  // namespace velmora::report
