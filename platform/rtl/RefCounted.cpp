/*
 * Drops a reference in a compare-exchange loop, so the count is checked before each decrement and
 * the thread that takes it from 1 to 0 frees the object.
 */
#include "platform/rtl/RefCounted.h"

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Strings.h"

namespace velmora::rtl {

int TInterfacedObject::dropReference(const char16_t* operation) {
  int count = refCount_.load(std::memory_order_acquire);
  for (;;) {
    VELMORA_ASSERT(count > 0, ClassName() + u"." + operation + u" RefCount = " + IntToStr(count));
    if (refCount_.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel)) break;
  }
  if (count == 1) TObject::Free(this);
  return count - 1;
}

}  // namespace velmora::rtl
