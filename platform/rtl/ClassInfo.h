#pragma once
// The process-wide registry of class references, looked up by class name (ignoring
// case) when stored descriptions and scripts name a class.

#include <initializer_list>

#include "platform/rtl/Object.h"

namespace velmora::rtl {

// Registering the same class again does nothing; another class under a name already
// taken raises EFilerError "A class named %s already exists".
void RegisterClass(const TClassInfo& classInfo);
void RegisterClasses(std::initializer_list<const TClassInfo*> classes);
void UnRegisterClass(const TClassInfo& classInfo);
void UnRegisterClasses(std::initializer_list<const TClassInfo*> classes);
// nullptr when no class of that name is registered.
const TClassInfo* GetClass(const String& className);
// Raises EClassNotFound "Class %s not found".
const TClassInfo& FindClass(const String& className);

}  // namespace velmora::rtl
