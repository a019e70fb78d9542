#pragma once
// Where each column value of a received row lies in its packet.

#include <vector>

#include "platform/rtl/Types.h"

namespace velmora::dac {

struct TMySqlBind {
  bool IsNull = false;
  rtl::Integer Offset = 0;
  rtl::Integer Length = 0;
};

class TMySqlBinds {
 public:
  explicit TMySqlBinds(rtl::Integer count) : Items(static_cast<std::size_t>(count)) {}

  std::vector<TMySqlBind> Items;
  // The row packet the items point into; valid until the ring slot receives another packet.
  const rtl::Byte* Buffer = nullptr;
};

}  // namespace velmora::dac
