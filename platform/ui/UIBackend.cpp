/*
 * Holds the program's one backend factory, which stays empty until registration replaces it.
 */
#include "platform/ui/UIBackend.h"

namespace velmora::ui {

namespace {
TUIBackendFactory& registeredFactory() {
  // Constructed on first call, so registering works even during static initialization.
  static TUIBackendFactory factory;
  return factory;
}
}  // namespace

void RegisterUIBackend(TUIBackendFactory factory) { registeredFactory() = std::move(factory); }

const TUIBackendFactory& RegisteredUIBackend() { return registeredFactory(); }

}  // namespace velmora::ui
