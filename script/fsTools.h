#pragma once
// Tools shared by the script engine: the process-wide language list and position texts.

#include <memory>

#include "platform/rtl/Types.h"
#include "platform/rtl/Variant.h"
#include "script/fsParser.h"

namespace velmora::script {

using rtl::String;

enum TfsVarType {
  fvtInt,
  fvtBool,
  fvtFloat,
  fvtChar,
  fvtString,
  fvtClass,
  fvtArray,
  fvtVariant,
  fvtEnum,
  fvtConstructor,
  fvtInt64
};

struct TfsTypeRec {
  TfsVarType Typ = fvtVariant;
  String TypeName;
};

class TfsScript;
class TfsCustomVariable;

// The type of the item the script's Find yields for the name; fvtClass when there is none.
TfsVarType TypeCodeOfName(const String& typeName, const TfsScript* script);
// Both classes registered in the script and B's class is A's or descends from it.
bool ClassTypesCompatible(const String& classNameA, const String& classNameB, const TfsScript* script);
bool TypesCompatible(const TfsTypeRec& target, const TfsTypeRec& source, const TfsScript* script);
// TypesCompatible, but a float is not assigned to an integer.
bool AssignCompatible(const TfsCustomVariable& target, const TfsCustomVariable& source, const TfsScript* script);
// A host registration text ("function Name(a, b: Integer = 1): String") as an item named and
// typed by it, its parameters in its list. The texts are the host's own and are trusted.
std::unique_ptr<TfsCustomVariable> ParseDeclaration(const String& declaration, const TfsScript* script);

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
