#pragma once
// The D++Eridar language's component: placing one on a form names the language; it has no
// behaviour of its own.

#include "platform/rtl/Component.h"

namespace velmora::script {

class TfsCPP : public rtl::TComponent {
  VELMORA_CLASS(TfsCPP, TComponent)

 public:
  using TComponent::TComponent;
};

}  // namespace velmora::script
