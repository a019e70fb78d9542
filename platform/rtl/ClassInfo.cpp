/*
 * Maps class names to class references for the whole process. Registration, removal and lookup
 * share one registry and take its mutex, and the list forms lock once per class, not once for the
 * whole list. The registry keeps bare pointers, so a class reference must outlive its entry.
 */
#include "platform/rtl/ClassInfo.h"

#include <mutex>
#include <unordered_map>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Strings.h"

namespace velmora::rtl {

namespace {

struct ClassRegistry {
  std::mutex lock;
  // Keyed by the upper-cased name so that lookups ignore case.
  std::unordered_map<String, const TClassInfo*> byName;
};

// Made by the first caller, so classes can register during static initialization in any order.
ClassRegistry& registry() {
  // Never destroyed: unit finalization may still unregister classes.
  static auto* classes = new ClassRegistry;
  return *classes;
}

}  // namespace

void RegisterClass(const TClassInfo& classInfo) {
  auto& classes = registry();
  std::lock_guard guard(classes.lock);
  // An existing entry is left as it is; comparing pointers then tells a repeat from a clash.
  const auto [entry, inserted] = classes.byName.emplace(UpperCase(classInfo.ClassName()), &classInfo);
  if (!inserted && entry->second != &classInfo) {
    throw EFilerError(u"A class named " + classInfo.ClassName() + u" already exists");
  }
}

// Stops at the first clash, and the classes before it stay registered.
void RegisterClasses(std::initializer_list<const TClassInfo*> classes) {
  for (const TClassInfo* classInfo : classes) RegisterClass(*classInfo);
}

void UnRegisterClass(const TClassInfo& classInfo) {
  auto& classes = registry();
  std::lock_guard guard(classes.lock);
  const auto found = classes.byName.find(UpperCase(classInfo.ClassName()));
  // The pointer is compared too, so a class whose registration was refused cannot remove the
  // holder of the name.
  if (found != classes.byName.end() && found->second == &classInfo) classes.byName.erase(found);
}

void UnRegisterClasses(std::initializer_list<const TClassInfo*> classes) {
  for (const TClassInfo* classInfo : classes) UnRegisterClass(*classInfo);
}

const TClassInfo* GetClass(const String& className) {
  auto& classes = registry();
  std::lock_guard guard(classes.lock);
  const auto found = classes.byName.find(UpperCase(className));
  return found == classes.byName.end() ? nullptr : found->second;
}

const TClassInfo& FindClass(const String& className) {
  const TClassInfo* found = GetClass(className);
  if (found == nullptr) throw EClassNotFound(u"Class " + className + u" not found");
  return *found;
}

}  // namespace velmora::rtl
