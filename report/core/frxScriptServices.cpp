/*
 * Thin adapters over the script engine: a new script gets its character set first and host classes
 * on request, an owner's address serves as its tag, and items are classified by dynamic type, so a
 * null item must not reach IsProcedureOrMethod.
 */
#include "report/core/frxScriptServices.h"

namespace velmora::report {

using namespace script;

TfsScriptPtr CreateScript(bool withHostClasses) {
  TfsScriptPtr script(new TfsScript(nullptr));
  // Report names may use the characters 128 to 255 (umlauts in field aliases).
  script->ExtendedCharset = true;
  if (withHostClasses) script->AddRTTI();
  return script;
}

std::uintptr_t AddedByTag(const void* owner) { return reinterpret_cast<std::uintptr_t>(owner); }

TfsCustomVariable* Items(const TfsScript& script, int index) {
  return dynamic_cast<TfsCustomVariable*>(script.GetItem(index));
}

bool IsProcedureOrMethod(TfsCustomVariable* item) {
  return item->AsProcedure() != nullptr || dynamic_cast<TfsMethodHelper*>(item) != nullptr;
}

}  // namespace velmora::report
