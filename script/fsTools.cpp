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
  throw Exception(Format(SLangNotFound, {name}));
}

Variant ParseConstant(const String& text) {
  if (text.empty()) return Variant::Null();
  if (text[0] == u'\'') return Variant(text.size() < 2 ? String() : text.substr(1, text.size() - 2));
  Int64 integer = 0;
  if (TryStrToInt64(text, integer)) {
    if (integer > INT32_MAX || integer < INT32_MIN) return Variant(static_cast<long long>(integer));
    return Variant(static_cast<int>(integer));
  }
  // Literals always use "."; the conversion reads the platform's separator.
  String number = text;
  std::size_t point = number.find(u'.');
  if (point != String::npos) number[point] = FormatSettings().DecimalSeparator;
  return Variant(StrToFloat(number));
}

TfsPoint PositionToPoint(const String& position) {
  if (position.empty()) return TfsPoint{};
  // Without a colon the line part is empty, which the conversion refuses.
  std::size_t colon = position.find(u':');
  String line = colon == String::npos ? String() : position.substr(0, colon);
  String column = colon == String::npos ? position : position.substr(colon + 1);
  return TfsPoint{StrToInt(column), StrToInt(line)};
}

}  // namespace velmora::script
