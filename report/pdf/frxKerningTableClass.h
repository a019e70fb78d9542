#pragma once
// kern: pairs are taken only from subtables whose first word is 1, so fonts with standard
// (version 0) subtables give no kerning.

#include <map>
#include <memory>
#include <vector>

#include "report/pdf/frxTrueTypeTable.h"

namespace velmora::report {

// kern header: Version:u16 nTables:u16, then the subtables, each Length bytes long.
struct kerning_table_header {
  std::uint16_t Version = 0, nTables = 0;
};

// A subtable: version:u16 length:u16 coverage:u16, then in the pair layout used here
// nPairs:u16 searchRange entrySelector rangeShift:u16 and nPairs records of
// left:u16 right:u16 value:i16.
class KerningSubtableClass {
 public:
  // Reads the subtable at the start of bytes; pairs only when its first word is 1.
  explicit KerningSubtableClass(TConstFontBytes bytes);
  std::uint16_t Length() const { return length_; }
  // The value of a pair key (left glyph in the high half); 0 when absent.
  std::int16_t get_Item(std::uint32_t pairKey) const;

 private:
  std::uint16_t length_ = 0;
  std::map<std::uint32_t, std::int16_t> pairs_;
};

class KerningTableClass : public TrueTypeTable {
 public:
  explicit KerningTableClass(const TrueTypeTable& generic) : TrueTypeTable(generic) {}
  void Load() override;
  // Asks the first subtable only; 0 without subtables.
  std::int16_t get_Item(std::uint32_t pairKey) const;

 private:
  kerning_table_header header_;
  std::vector<std::unique_ptr<KerningSubtableClass>> subtables_;
};

}  // namespace velmora::report
