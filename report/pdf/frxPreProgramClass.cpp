/*
 * Holds the padded program in program_ between Load and Save, so writing it does not depend on the
 * source bytes.
 */
#include "report/pdf/frxPreProgramClass.h"

#include <algorithm>

namespace velmora::report {

void PreProgramClass::Load() {
  const auto own = Bytes();
  program_.assign(own.begin(), own.end());
  const std::size_t raised = TTF_Helpers::RaiseToFour(own.size());
  for (std::size_t at = own.size(); at < raised; ++at) {
    // A 5-byte program is raised to 8, taking bytes 5 to 7 from the file.
    const std::size_t position = offset() + at;
    program_.push_back(position < Font().size() ? Font()[position] : 0);
  }
}

std::uint32_t PreProgramClass::Save(std::uint32_t newOffset) {
  const auto target = TTF_Helpers::Slice(Font(), newOffset, program_.size());
  std::copy(program_.begin(), program_.end(), target.begin());
  SetOffset(newOffset);
  return static_cast<std::uint32_t>(newOffset + program_.size());
}

}  // namespace velmora::report
