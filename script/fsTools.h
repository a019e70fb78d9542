#pragma once
// Tools shared by the script engine: the process-wide language list and position texts.

#include "platform/rtl/Types.h"
#include "script/fsParser.h"

namespace velmora::script {

using rtl::String;

// Adds the language, or replaces the grammar of a language of that name (ignoring case).
void RegisterLanguage(const String& name, const String& grammar);
// Raises SLangNotFound with the name when no such language is registered.
String GetLanguageGrammar(const String& name);

// "line:column" as a point (X = column, Y = line); (0, 0) for an empty text. A text without
// ":" or with a part that is no number raises EConvertError.
TfsPoint PositionToPoint(const String& position);

// A message text with its one "%s" replaced by the argument; a text without one raises
// EConvertError, as a replaced message must keep its placeholder.
String FormatMessage(const String& format, const String& argument);

}  // namespace velmora::script
