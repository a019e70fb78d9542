/*
 * Copies state by double dispatch: Assign hands the work to the source's AssignTo, whose default
 * calls AssignError on the destination, so a pair that neither side overrides ends in
 * EConvertError.
 */
#include "platform/rtl/Persistent.h"

#include "platform/rtl/Exceptions.h"

namespace velmora::rtl {

void TPersistent::Assign(TPersistent* source) {
  if (source != nullptr) {
    source->AssignTo(this);
  } else {
    AssignError(nullptr);
  }
}

void TPersistent::AssignTo(TPersistent* dest) { dest->AssignError(this); }

void TPersistent::DefineProperties(TFiler&) {}

void TPersistent::AssignError(const TPersistent* source) {
  const String sourceName = source != nullptr ? source->ClassName() : String(u"nil");
  throw EConvertError(u"Cannot assign a " + sourceName + u" to a " + ClassName());
}

}  // namespace velmora::rtl
