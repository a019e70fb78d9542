#pragma once
// The script engine's own error texts. A host may overwrite any of them to translate the
// engine's messages; every raiser reads the current text when it raises.

#include "platform/rtl/Types.h"

namespace velmora::script {

inline rtl::String SLangNotFound = u"Language '%s' not found";
inline rtl::String SInvalidLanguage = u"Invalid language definition";
inline rtl::String SIdRedeclared = u"Identifier redeclared: ";
inline rtl::String SUnknownType = u"Unknown type: ";
inline rtl::String SIncompatibleTypes = u"Incompatible types";
inline rtl::String SMalformedExpression = u"Malformed expression";
inline rtl::String SIdUndeclared = u"Undeclared identifier: ";
inline rtl::String SClassRequired = u"Class type required";
inline rtl::String SIndexRequired = u"Index required";
inline rtl::String SStringError = u"Strings doesn't have properties or methods";
inline rtl::String SClassError = u"Class %s does not have a default property";
inline rtl::String SArrayRequired = u"Array type required";
inline rtl::String SVarRequired = u"Variable required";
inline rtl::String SNotEnoughParams = u"Not enough actual parameters";
inline rtl::String STooManyParams = u"Too many actual parameters";
inline rtl::String SLeftCantAssigned = u"Left side cannot be assigned to";
inline rtl::String SForError = u"For loop variable must be numeric variable";
inline rtl::String SEventError = u"Event handler must be a procedure";
inline rtl::String SNestedTooDeeply = u"Program nested too deeply";
inline rtl::String SClearWhileRunning = u"A running script cannot be cleared";

}  // namespace velmora::script
