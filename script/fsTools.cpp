#include "script/fsTools.h"

#include <utility>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Strings.h"
#include "script/fsGrammars.h"
#include "script/fsMessages.h"

namespace velmora::script {

using namespace velmora::rtl;

namespace {

// Written at start-up, read by every compilation; the engine takes no locks.
struct LanguageList {
  std::vector<std::pair<String, String>> entries;  // name, grammar
};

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

int toInteger(const String& text) {
  String trimmed = Trim(text);
  if (trimmed.empty() || trimmed.size() > 9) throw EConvertError(u"'" + text + u"' is not a valid integer value");
  int value = 0;
  for (Char c : trimmed) {
    if (c < u'0' || c > u'9') throw EConvertError(u"'" + text + u"' is not a valid integer value");
    value = value * 10 + (c - u'0');
  }
  return value;
}

}  // namespace

void RegisterLanguage(const String& name, const String& grammar) {
  LanguageList& list = languages();
  addOrReplace(list, name, grammar);
}

String GetLanguageGrammar(const String& name) {
  LanguageList& list = languages();
  for (const auto& entry : list.entries) {
    if (SameText(entry.first, name)) return entry.second;
  }
  throw Exception(FormatMessage(SLangNotFound, name));
}

TfsPoint PositionToPoint(const String& position) {
  if (position.empty()) return TfsPoint{};
  std::size_t colon = position.find(u':');
  if (colon == String::npos) throw EConvertError(u"'" + position + u"' is not a valid integer value");
  return TfsPoint{toInteger(position.substr(colon + 1)), toInteger(position.substr(0, colon))};
}

String FormatMessage(const String& format, const String& argument) {
  std::size_t placeholder = format.find(u"%s");
  if (placeholder == String::npos) {
    throw EConvertError(u"Format '" + format + u"' invalid or incompatible with argument");
  }
  String result = format;
  result.replace(placeholder, 2, argument);
  return result;
}

}  // namespace velmora::script
