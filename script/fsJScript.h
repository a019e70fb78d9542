#pragma once
// The JScript language's component: placing one on a form names the language; it has no
// behaviour of its own.

#include "platform/rtl/Component.h"

namespace velmora::script {

class TfsJScript : public rtl::TComponent {
  VELMORA_CLASS(TfsJScript, TComponent)

 public:
  using TComponent::TComponent;
};

}  // namespace velmora::script
