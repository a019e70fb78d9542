#pragma once
// How a screen reaches the components its description made.

#include "platform/rtl/Component.h"
#include "platform/rtl/Exceptions.h"

namespace velmora::app {

// The component of that name and class owned by form; a description that lacks it raises
// Exception "<form> has no <name>", so a broken description stops the start at once.
template <class T>
T* FormPart(rtl::TComponent& form, const rtl::String& name) {
  auto* part = dynamic_cast<T*>(form.FindComponent(name));
  if (part == nullptr) throw rtl::Exception(form.Name() + u" has no " + name);
  return part;
}

}  // namespace velmora::app
