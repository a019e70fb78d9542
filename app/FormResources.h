#pragma once
// The five screens' descriptions, compiled into the program.

namespace velmora::app {

// Registers each screen's description as the RCDATA resource named after its class, where
// the form reader looks for it. Call before the screens are created.
void RegisterFormResources();

}  // namespace velmora::app
