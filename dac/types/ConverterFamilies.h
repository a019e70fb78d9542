#pragma once
// The converter routines of each source family under their registered names.

#include <vector>

#include "dac/types/CRDataTypeMap.h"
#include "platform/db/SqlTimSt.h"

namespace velmora::dac {

struct NamedConverter {
  String Name;
  TConvertProcedure Procedure;
};

const std::vector<NamedConverter>& CopyConverters();
const std::vector<NamedConverter>& IntegerConverters();
const std::vector<NamedConverter>& FloatConverters();
const std::vector<NamedConverter>& ByteConverters();

// Checks the date and time fields; an invalid value becomes 1899-12-30 00:00:00 with
// Fractions 0 (the zone fields stay) and csInvalidSQLTimeStampValue is returned.
TConvertStatus CheckSQLTimeStampFields(db::TSQLTimeStampOffset& Value);

}  // namespace velmora::dac
