#pragma once
// The grammar texts of the four built-in script languages.

#include "platform/rtl/Types.h"

namespace velmora::script {

const rtl::String& RuzuzoZerizeGrammar();
const rtl::String& DppEridarGrammar();
const rtl::String& DuvezIvuzuvGrammar();
const rtl::String& JScriptGrammar();

}  // namespace velmora::script
