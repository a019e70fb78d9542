/*
 * Turns literals, position texts and registration texts into values and items, decides which
 * script types fit each other, and keeps the process-wide language list. A registration text runs
 * through a small token reader; its type names are looked up with the script's Find and its
 * default values mostly go through ParseConstant. A type therefore has to be known to the script
 * before a declaration names it, or it counts as a class. The language list is the only state
 * shared between calls, and it is reached through one accessor that fills it on first use.
 */
#include "script/fsTools.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Strings.h"
#include "script/fsGrammars.h"
#include "script/fsInterpreter.h"
#include "script/fsMessages.h"

namespace velmora::script {

using namespace velmora::rtl;

namespace {

// Written at start-up, read by every compilation; the engine takes no locks.
struct LanguageList {
  std::vector<std::pair<String, String>> entries;  // name, grammar
};

// Takes the list as a parameter because it also runs while the static list is being built, when
// calling languages() again would re-enter that initialization. A replaced entry keeps its place
// and the spelling of its first registration.
void addOrReplace(LanguageList& list, const String& name, const String& grammar) {
  for (auto& entry : list.entries) {
    if (SameText(entry.first, name)) {
      entry.second = grammar;
      return;
    }
  }
  list.entries.emplace_back(name, grammar);
}

// Created on first use with the four built-in languages, so that they are there before any
// host registers its own, whatever the order in which the units start.
LanguageList& languages() {
  static LanguageList list = [] {
    LanguageList built;
    addOrReplace(built, u"RuzuzoZerize", RuzuzoZerizeGrammar());
    addOrReplace(built, u"D++Eridar", DppEridarGrammar());
    addOrReplace(built, u"DuvezIvuzuv", DuvezIvuzuvGrammar());
    addOrReplace(built, u"JScript", JScriptGrammar());
    return built;
  }();
  return list;
}

}  // namespace

void RegisterLanguage(const String& name, const String& grammar) {
  // Fetching the list first puts the built-in languages in place, so a host that registers
  // "jscript" replaces the built-in grammar instead of being overwritten by it later.
  LanguageList& list = languages();
  addOrReplace(list, name, grammar);
}

String GetLanguageGrammar(const String& name) {
  LanguageList& list = languages();
  for (const auto& entry : list.entries) {
    if (SameText(entry.first, name)) return entry.second;
  }
  throw Exception(Format(SLangNotFound, {name}));
}

Variant ParseConstant(const String& text) {
  if (text.empty()) return Variant::Null();
  // Drops the first and last character: 'abc' has 5 characters, so 3 are taken from index 1. A
  // lone quote gives the empty string.
  if (text[0] == u'\'') return Variant(text.size() < 2 ? String() : text.substr(1, text.size() - 2));
  Int64 integer = 0;
  if (TryStrToInt64(text, integer)) {
    // The smallest variant type that holds the value is chosen: 2147483647 stays a 32-bit integer,
    // 2147483648 becomes a 64-bit one.
    if (integer > INT32_MAX || integer < INT32_MIN) return Variant(static_cast<long long>(integer));
    return Variant(static_cast<int>(integer));
  }
  // Literals always use "."; the conversion reads the platform's separator.
  String number = text;
  // Reached only when the text is no integer, so what remains must be a float; StrToFloat decides
  // whether it is one.
  std::size_t point = number.find(u'.');
  if (point != String::npos) number[point] = FormatSettings().DecimalSeparator;
  return Variant(StrToFloat(number));
}

TfsPoint PositionToPoint(const String& position) {
  if (position.empty()) return TfsPoint{};
  // Without a colon the line part is empty, which the conversion refuses.
  std::size_t colon = position.find(u':');
  // For "12:5" the line part is "12" and the column part "5", which gives X = 5 and Y = 12.
  String line = colon == String::npos ? String() : position.substr(0, colon);
  String column = colon == String::npos ? position : position.substr(colon + 1);
  return TfsPoint{StrToInt(column), StrToInt(line)};
}

TfsVarType TypeCodeOfName(const String& typeName, const TfsScript* script) {
  // A null script is allowed and acts like a name that is not found.
  TfsCustomVariable* item = script != nullptr ? script->Find(typeName) : nullptr;
  return item != nullptr ? item->Typ() : fvtClass;
}

// The order of the arguments matters: A is the class expected, B the class supplied. Unlike
// TypeCodeOfName, this needs a script that is not null.
bool ClassTypesCompatible(const String& classNameA, const String& classNameB, const TfsScript* script) {
  TfsClassVariable* a = script->FindClass(classNameA);
  TfsClassVariable* b = script->FindClass(classNameB);
  return a != nullptr && b != nullptr && b->ClassRef()->InheritsFrom(a->ClassRef());
}

bool TypesCompatible(const TfsTypeRec& target, const TfsTypeRec& source, const TfsScript* script) {
  TfsVarType s = source.Typ;
  // The kind of value in a variant is not known here, so it is accepted for every target but a
  // constructor. This test stands before the switch so that the cases below need not mention
  // variants as a source.
  if (s == fvtVariant) return target.Typ != fvtConstructor;
  switch (target.Typ) {
    case fvtInt:
    case fvtInt64: return s == fvtInt || s == fvtFloat || s == fvtEnum || s == fvtInt64;
    case fvtBool: return s == fvtBool;
    case fvtFloat: return s == fvtInt || s == fvtFloat;
    case fvtChar:
    case fvtString: return s == fvtChar || s == fvtString;
    case fvtClass: return s == fvtClass && ClassTypesCompatible(target.TypeName, source.TypeName, script);
    case fvtArray: return s == fvtArray;
    case fvtVariant: return true;
    // Integers go into any enumeration, but one enumeration goes into another only when the type
    // names match.
    case fvtEnum: return s == fvtInt || s == fvtInt64 || (s == fvtEnum && SameText(target.TypeName, source.TypeName));
    default: return false;
  }
}

bool AssignCompatible(const TfsCustomVariable& target, const TfsCustomVariable& source, const TfsScript* script) {
  // TypesCompatible lets a float pass for an integer, so assignment has to refuse that pair before
  // asking it.
  if (target.Typ() == fvtInt && source.Typ() == fvtFloat) return false;
  return TypesCompatible({target.Typ(), target.TypeName()}, {source.Typ(), source.TypeName()}, script);
}

namespace {

// Reads a registration text token by token: identifiers, numbers, quoted strings and
// single punctuation characters; blanks are skipped.
class DeclarationReader {
 public:
  // Keeps a reference to the text, not a copy, so the text must outlive the reader.
  DeclarationReader(const String& text, bool extendedCharset) : text_(text), extended_(extendedCharset) {}

  // Returns 0 only at the end of the text: a zero character inside it counts as a blank and is
  // skipped.
  Char Peek() {
    skipBlanks();
    return at_ < text_.size() ? text_[at_] : Char(0);
  }
  // Returns an empty string at the end. A quoted string keeps its quotes, which ParseConstant
  // later strips, and "$1F" comes back as one token. Since "." counts as an identifier character,
  // "1.5" is one token too, while "-" stands alone.
  String Next() {
    skipBlanks();
    if (at_ >= text_.size()) return String();
    std::size_t start = at_;
    Char c = text_[at_];
    if (isIdentChar(c)) {
      while (at_ < text_.size() && isIdentChar(text_[at_])) ++at_;
    } else if (c == u'\'') {
      ++at_;
      while (at_ < text_.size() && text_[at_] != u'\'') ++at_;
      if (at_ < text_.size()) ++at_;
    } else if (c == u'$') {
      ++at_;
      while (at_ < text_.size() && isIdentChar(text_[at_])) ++at_;
    } else {
      ++at_;
    }
    return text_.substr(start, at_ - start);
  }
  bool AtEnd() { return Peek() == 0; }

 private:
  bool isIdentChar(Char c) const {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'.' ||
           (extended_ && c >= 128 && c <= 255);
  }
  void skipBlanks() {
    while (at_ < text_.size() && text_[at_] <= u' ') ++at_;
  }
  const String& text_;
  bool extended_;
  std::size_t at_ = 0;
};

}  // namespace

std::unique_ptr<TfsCustomVariable> ParseDeclaration(const String& declaration, const TfsScript* script) {
  DeclarationReader reader(declaration, script != nullptr && script->ExtendedCharset);
  String kind = reader.Next();
  bool isMacro = false;
  // The prefix may be joined to the kind: "macrofunction" sets the flag and leaves "function" for
  // the test below.
  if (LowerCase(kind).rfind(u"macro", 0) == 0) {
    isMacro = true;
    kind = kind.substr(5);
  }
  bool isFunction = SameText(kind, u"function");
  String name = reader.Next();
  String typeName;
  if (isFunction) {
    // The result type follows the last colon, past those of the parameters: in "function Name(a,
    // b: Integer = 1): String" the search from the end finds the one before "String".
    std::size_t colon = declaration.rfind(u':');
    if (colon != String::npos) typeName = DeclarationReader(declaration.substr(colon + 1), false).Next();
  }
  auto item = std::make_unique<TfsCustomVariable>(name, TypeCodeOfName(typeName, script), typeName);
  item->IsMacro = isMacro;
  // Without a parenthesis there is no parameter list and the item is complete.
  if (reader.Peek() != u'(') return item;
  reader.Next();
  while (!reader.AtEnd() && reader.Peek() != u')') {
    // Reset for each group of names, so a "var" covers the names up to the next ";" and no
    // further.
    bool byReference = false;
    std::vector<String> names;
    for (;;) {
      String word = reader.Next();
      if (SameText(word, u"var")) {
        byReference = true;
        continue;
      }
      if (SameText(word, u"const")) continue;
      names.push_back(word);
      if (reader.Peek() != u',') break;
      reader.Next();
    }
    String paramType;
    Variant defaultValue = Variant::Null();
    bool hasDefault = false;
    if (reader.Peek() == u':') {
      reader.Next();
      paramType = reader.Next();
      if (reader.Peek() == u'=') {
        reader.Next();
        hasDefault = true;
        String value = reader.Next();
        if (value == u"-") {
          // The reader returns the sign and the number as two tokens; they are joined so that
          // ParseConstant sees "-1".
          value += reader.Next();
          defaultValue = ParseConstant(value);
        } else if (!value.empty() && (value[0] == u'\'' || value[0] == u'$' || (value[0] >= u'0' && value[0] <= u'9'))) {
          defaultValue = ParseConstant(value);
        } else {
          // A default that is no literal is taken as the name of an item in the script, whose
          // value is read now, at registration. An unknown name gives Null.
          TfsCustomVariable* found = script != nullptr ? script->Find(value) : nullptr;
          defaultValue = found != nullptr ? found->GetValue() : Variant::Null();
        }
      }
    }
    TfsVarType typ = TypeCodeOfName(paramType, script);
    for (std::size_t i = 0; i < names.size(); ++i) {
      // A default belongs to the last name of its group only: with "a, b: Integer = 1", a stays
      // required and b becomes optional with the value 1.
      bool optional = hasDefault && i + 1 == names.size();
      auto param = std::make_unique<TfsParamItem>(names[i], typ, paramType, optional, byReference);
      if (optional) param->DefValue = defaultValue;
      item->AddParam(std::move(param));
    }
    // A ";" leads to the next group and ")" ends the list; anything else stops the parsing, and
    // the parameters read so far are kept.
    if (reader.Peek() == u';') reader.Next();
    else if (reader.Peek() != u')') break;
  }
  return item;
}

}  // namespace velmora::script
