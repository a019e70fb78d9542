#pragma once
// name: the face's names, read in place.

#include "report/pdf/frxTrueTypeTable.h"

namespace velmora::report {

// name header: TableVersion:u16 Count:u16 stringOffset:u16, then Count records of
//   platformID encodingID languageID nameID length offset (u16 each; offset from the
//   string storage at table start + stringOffset)
struct NamingTableHeader {
  std::uint16_t TableVersion = 0, Count = 0, stringOffset = 0;
};

class NameTableClass : public TrueTypeTable {
 public:
  explicit NameTableClass(const TrueTypeTable& generic) : TrueTypeTable(generic) {}
  void Load() override;
  // The first Unicode name (platform 3 encoding 1, or platform 0) with this id, decoded
  // as UTF-16BE; empty when there is none.
  String get_Item(std::uint16_t id) const;

 private:
  NamingTableHeader header_;
};

}  // namespace velmora::report
