#pragma once
// prep: the control value program, copied whole.

#include <vector>

#include "report/pdf/frxTrueTypeTable.h"

namespace velmora::report {

class PreProgramClass : public TrueTypeTable {
 public:
  explicit PreProgramClass(const TrueTypeTable& generic) : TrueTypeTable(generic) {}
  // Copies the program with its padding to a multiple of four (zeros when the table ends
  // the file). The entry keeps the program's own length: padding bytes in the directory
  // would run as instructions.
  void Load() override;
  // Writes the padded bytes at the new offset; returns the offset after them.
  std::uint32_t Save(std::uint32_t newOffset) override;
  const std::vector<Byte>& pre_program() const { return program_; }

 private:
  std::vector<Byte> program_;
};

}  // namespace velmora::report
