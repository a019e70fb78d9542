#pragma once
// prep: the control value program, copied whole.

#include <vector>

#include "report/pdf/frxTrueTypeTable.h"

namespace velmora::report {

class PreProgramClass : public TrueTypeTable {
 public:
  explicit PreProgramClass(const TrueTypeTable& generic) : TrueTypeTable(generic) {}
  // Raises the length to a multiple of four and copies that many bytes (the padding of
  // a table that ends the file counts as zeros).
  void Load() override;
  // Writes the bytes at the new offset; returns it plus the length.
  std::uint32_t Save(std::uint32_t newOffset) override;
  const std::vector<Byte>& pre_program() const { return program_; }

 private:
  std::vector<Byte> program_;
};

}  // namespace velmora::report
