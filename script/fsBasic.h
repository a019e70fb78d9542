#pragma once
// The DuvezIvuzuv language's component: placing one on a form names the language; it has no
// behaviour of its own.

#include "platform/rtl/Component.h"

namespace velmora::script {

class TfsBasic : public rtl::TComponent {
  VELMORA_CLASS(TfsBasic, TComponent)

 public:
  using TComponent::TComponent;
};

}  // namespace velmora::script
