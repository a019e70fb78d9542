#pragma once
// The converter routines of each source family under their registered names.

#include <vector>

#include "dac/types/CRDataTypeMap.h"

namespace velmora::dac {

struct NamedConverter {
  String Name;
  TConvertProcedure Procedure;
};

const std::vector<NamedConverter>& CopyConverters();
const std::vector<NamedConverter>& IntegerConverters();
const std::vector<NamedConverter>& FloatConverters();

}  // namespace velmora::dac
