#pragma once
// Tools shared by the script engine: the process-wide language list and position texts.

#include "platform/rtl/Types.h"
#include "platform/rtl/Variant.h"
#include "script/fsParser.h"

namespace velmora::script {

using rtl::String;

// Adds the language, or replaces the grammar of a language of that name (ignoring case).
void RegisterLanguage(const String& name, const String& grammar);
// Raises SLangNotFound with the name when no such language is registered.
String GetLanguageGrammar(const String& name);

// The value of a literal as the tokenizer returns it: a string between single quotes, an
// integer (decimal or "$" hexadecimal; 64 bits only beyond the 32-bit range) or a float
// written with "."; the empty text is Null.
rtl::Variant ParseConstant(const String& text);

// "line:column" as a point (X = column, Y = line); (0, 0) for an empty text. A text without
// ":" or with a part that is no number raises EConvertError.
TfsPoint PositionToPoint(const String& position);

}  // namespace velmora::script
