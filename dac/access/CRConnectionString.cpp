/*
 * Converts between connection string text and the settings of a component, which are reached
 * through a getter and a setter callback keyed by parameter code. Reading resets the defaults,
 * splits the text into name and value pairs, then lets the builder, its optional extension builder
 * and their unknown-name hooks remove the pairs they recognise; a pair left over is an error.
 * Writing visits the same stages in the same order and leaves out values equal to their defaults.
 * The two directions depend on each other, because assigning a string first writes the current one
 * and reads that back if the new one fails. Parameters must be registered through AddParam before
 * either direction can see them.
 */
#include "dac/access/CRConnectionString.h"

#include <algorithm>
#include <cassert>

#include "dac/access/CRAccessLexems.h"
#include "dac/core/CRParser.h"
#include "platform/rtl/Collation.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {

namespace {

// The length test keeps a lone double quote from counting as both the opening and the closing one.
bool enclosedInQuotes(const String& Value) {
  return Value.size() >= 2 && Value.front() == u'"' && Value.back() == u'"';
}

// A value the reader would split or cut (at "=", ";" or a quote) or refuse (control
// characters outside quotes) travels between double quotes, its own double quotes doubled,
// so that every value reads back as it was.
String quoteValue(const String& Value) {
  const bool plain = std::none_of(Value.begin(), Value.end(), [](Char c) {
    return c < u' ' || c == u'=' || c == u';' || c == u'\'' || c == u'"';
  });
  if (plain) return Value;
  String quoted = u"\"";
  for (Char c : Value) {
    quoted += c;
    if (c == u'"') quoted += c;
  }
  return quoted + u"\"";
}

// Expects text that passed enclosedInQuotes. The loop leaves out the outer quotes and skips the
// second of two adjacent inner ones, so "a""b" becomes a"b. The test on i + 2 keeps the closing
// quote from being taken as half of a pair.
String unquoteValue(const String& Value) {
  String plain;
  for (std::size_t i = 1; i + 1 < Value.size(); ++i) {
    plain += Value[i];
    if (Value[i] == u'"' && i + 2 < Value.size() && Value[i + 1] == u'"') ++i;
  }
  return rtl::Trim(plain);
}

}  // namespace

// Ignores case by comparing upper-cased forms. AddParam prepares those of the parameter, so a
// lookup converts just the name asked for.
bool TConnectionStringParam::HasName(const String& Name) const {
  const String upper = rtl::AnsiUpperCase(Name);
  if (upper == FNameUpper) return true;
  for (const String& synonym : FSupportedNamesUpper)
    if (upper == synonym) return true;
  return false;
}

TConnectionStringBuilder::TConnectionStringBuilder(TSetConnectionStringParamMethod SetPropMethod,
                                                   TGetConnectionStringParamMethod GetPropMethod)
    : FGetPropMethod(std::move(GetPropMethod)), FSetPropMethod(std::move(SetPropMethod)) {
  // Tests the members because the arguments have been moved from by now.
  assert(FGetPropMethod && FSetPropMethod);
}

TConnectionStringBuilder::~TConnectionStringBuilder() { FreeExtStringBuilder(); }

// A null class leaves the builder without an extension. Pointers obtained earlier to the old
// extension's parameters must not be used after this call.
void TConnectionStringBuilder::SetExtStringBuilderClass(TConnectionStringBuilderClass Value) {
  FreeExtStringBuilder();
  FExtStringBuilderClass = Value;
  CreateExtStringBuilder();
}

void TConnectionStringBuilder::CreateExtStringBuilder() {
  // The extension gets the same two callbacks, so both builders read and write the same component
  // and their codes share one number space.
  if (FExtStringBuilderClass != nullptr) FExtStringBuilder = FExtStringBuilderClass(FSetPropMethod, FGetPropMethod);
}

void TConnectionStringBuilder::FreeExtStringBuilder() { FExtStringBuilder.reset(); }

// Own parameters come first, then those of the extension. The pointers are borrowed: AddParam
// deletes a parameter when it replaces one with the same code.
std::vector<TConnectionStringParam*> TConnectionStringBuilder::GetFullParamList() const {
  std::vector<TConnectionStringParam*> list;
  for (Integer i = 0; i < ParamCount(); ++i) list.push_back(Params(i));
  if (FExtStringBuilder != nullptr)
    for (Integer i = 0; i < FExtStringBuilder->ParamCount(); ++i) list.push_back(FExtStringBuilder->Params(i));
  return list;
}

// The code is the identity of a parameter. Registering a code again replaces the earlier
// definition in its old position, so a descendant can redefine an inherited parameter without
// changing the order in which the text is written.
void TConnectionStringBuilder::AddParam(TConnectionStringParamPriotity Priority, const String& Name,
                                        const std::vector<String>& SupportedNames, Integer Code,
                                        rtl::TVarType DataType, const rtl::Variant& DefaultValue,
                                        const rtl::TTypeInfo* TypeInfo, const String& EnumPrefix) {
  auto param = std::make_unique<TConnectionStringParam>();
  param->FPriority = Priority;
  param->FName = Name;
  param->FNameUpper = rtl::AnsiUpperCase(Name);
  param->FSupportedNames = SupportedNames;
  for (const String& synonym : SupportedNames) param->FSupportedNamesUpper.push_back(rtl::AnsiUpperCase(synonym));
  param->FCode = Code;
  param->FDataType = DataType;
  param->FDefaultValue = DefaultValue;
  param->FTypeInfo = TypeInfo;
  param->FEnumPrefix = EnumPrefix;
  for (Integer i = 0; i < ParamCount(); ++i) {
    if (Params(i)->Code() == Code) {
      delete Params(i);
      FParamList.SetItems(i, param.release());
      return;
    }
  }
  FParamList.Add(param.release());
}

TConnectionStringParam* TConnectionStringBuilder::Params(Integer Index) const {
  return static_cast<TConnectionStringParam*>(FParamList.Items(Index));
}

// Own parameters win over those of the extension; the result is null when neither knows the code.
TConnectionStringParam* TConnectionStringBuilder::FindParamByCode(Integer Code) const {
  for (Integer i = 0; i < ParamCount(); ++i)
    if (Params(i)->Code() == Code) return Params(i);
  return FExtStringBuilder != nullptr ? FExtStringBuilder->FindParamByCode(Code) : nullptr;
}

TConnectionStringParam* TConnectionStringBuilder::FindParamByName(const String& Name) const {
  for (Integer i = 0; i < ParamCount(); ++i)
    if (Params(i)->HasName(Name)) return Params(i);
  return FExtStringBuilder != nullptr ? FExtStringBuilder->FindParamByName(Name) : nullptr;
}

// Hook: true for a code means its name is still accepted in the text, but its value is neither
// applied nor written.
bool TConnectionStringBuilder::IgnoreParam(Integer) const { return false; }

// Hook called by Parse for each pair before the duplicate check. An override refuses a value by
// throwing; the flag tells whether the value stood in double quotes, which are already removed.
void TConnectionStringBuilder::CheckParamValue(const String&, const String&, bool) const {}

// Hook for names that no registered parameter has. Returning true consumes the pair; false leaves
// it to raise the unknown-name error at the end.
bool TConnectionStringBuilder::ReadUnknownParam(const String&, const String&) { return false; }

void TConnectionStringBuilder::ReadUnknownParams(TStrValueStringList& Pairs) {
  // The index moves on only when the pair stays, because Delete shifts the next pair into the
  // current position.
  for (Integer i = 0; i < Pairs.Count();) {
    if (ReadUnknownParam(Pairs.GetKey(i), Pairs.GetValue(i)))
      Pairs.Delete(i);
    else
      ++i;
  }
}

void TConnectionStringBuilder::WriteUnknownParams(String&) const {}

rtl::Variant TConnectionStringBuilder::GetParamValue(const TConnectionStringParam& Param) const {
  return FGetPropMethod(Param.Code());
}

void TConnectionStringBuilder::SetParamValue(const TConnectionStringParam& Param, const rtl::Variant& Value) {
  FSetPropMethod(Param.Code(), Value);
}

// The caller must filter out empty and Null variants first. A value that is already a string is
// passed through whatever the declared type; others must match it or an exception is raised.
String TConnectionStringBuilder::ParamValueToStr(const TConnectionStringParam& Param,
                                                 const rtl::Variant& Value) const {
  assert(!rtl::VarIsClear(Value) && !rtl::VarIsNull(Value));
  if (rtl::VarIsStr(Value)) return Value.AsString();
  switch (Param.DataType()) {
    case varConnectionStringInteger:
      if (!rtl::VarIsOrdinal(Value)) throw Exception(u"Could not convert into ordinal value");
      return rtl::IntToStr(Value.AsInt64());
    case varConnectionStringBoolean:
      if (Value.VarType() != rtl::varBoolean) throw Exception(u"Could not convert into boolean value");
      return Value.AsBoolean() ? u"True" : u"False";
    case varConnectionStringEnum: {
      if (!rtl::VarIsOrdinal(Value)) throw Exception(u"Could not convert into enumeration");
      String name = rtl::GetEnumName(Param.TypeInfo(), Value.AsInt64());
      const String& prefix = Param.EnumPrefix();
      // With prefix "ab", the name "abFull" is written as "Full"; StrToParamValue puts the prefix
      // back when reading.
      if (!prefix.empty() && name.starts_with(prefix)) name.erase(0, prefix.size());
      return name;
    }
    default:
      return rtl::VarToStr(Value);
  }
}

rtl::Variant TConnectionStringBuilder::StrToParamValue(const TConnectionStringParam& Param,
                                                       const String& Text) const {
  switch (Param.DataType()) {
    case varConnectionStringInteger:
      return rtl::StrToInt(Text);
    case varConnectionStringBoolean:
      return rtl::StrToBool(Text);
    case varConnectionStringEnum: {
      Int64 value = rtl::GetEnumValue(Param.TypeInfo(), Text);
      // The text is tried as a full enumeration name first, then with the prefix, so both "abFull"
      // and "Full" are read. A name unknown in both forms gives the default value instead of an
      // error.
      if (value < 0) value = rtl::GetEnumValue(Param.TypeInfo(), Param.EnumPrefix() + Text);
      if (value < 0) return Param.DefaultValue();
      return rtl::Variant(static_cast<Integer>(value));
    }
    default:
      return Text;
  }
}

void TConnectionStringBuilder::InitDefaults() {
  for (Integer i = 0; i < ParamCount(); ++i) {
    const TConnectionStringParam& param = *Params(i);
    // A parameter whose default is Null has no value to return to, so it keeps what the component
    // holds.
    if (!rtl::VarIsNull(param.DefaultValue())) SetParamValue(param, param.DefaultValue());
  }
}

// text  := pair { ";" pair }
// pair  := [ name "=" value ]          (a pair without "=" is refused)
// Quoted strings are single lexems, so ";" and "=" inside quotes do not split.
std::unique_ptr<TStrValueStringList> TConnectionStringBuilder::Parse(const String& Text,
                                                                    bool AllowDuplicate) const {
  auto pairs = std::make_unique<TStrValueStringList>();
  TParser parser(rtl::Trim(Text));
  // Blanks must arrive as lexems, since names such as "Max Pool Size" and values are rebuilt by
  // joining lexems.
  parser.SetOmitBlank(false);
  parser.SetOmitComment(false);
  parser.SetOmitInlineComment(true);
  parser.SetQuotedString(true);
  // Upper-casing would change values in which case matters, such as passwords.
  parser.SetUppered(false);
  // The lexer refuses characters it has no class for outside quotes.
  const auto next = [&parser] {
    try {
      return parser.GetNextToken();
    } catch (const Exception& E) {
      throw EConnectionStringError(E.Message());
    }
  };
  Integer code = next();
  while (code != LexEnd) {
    String name;
    while (code != LexEnd && code != lexem::Equal && code != lexem::Semicolon) {
      name += parser.Lexem();
      code = next();
    }
    name = rtl::Trim(name);
    // Empty pairs are skipped, so "Pooling=True;;Max Pool Size=5;" gives two pairs.
    if (code == LexEnd || code == lexem::Semicolon) {
      // A name without "=" would take the next item's text as its value.
      if (!name.empty()) throw EConnectionStringError(u"Connection parameter name missing");
      if (code != LexEnd) code = next();
      continue;
    }
    if (name.empty()) throw EConnectionStringError(u"Connection parameter name missing");
    String value;
    code = next();
    // Only a semicolon ends the value. A further "=" belongs to it: "a=b=c" gives the name "a" and
    // the value "b=c".
    while (code != LexEnd && code != lexem::Semicolon) {
      value += parser.Lexem();
      code = next();
    }
    if (code != LexEnd) code = next();
    value = rtl::Trim(value);
    const bool quoted = enclosedInQuotes(value);
    if (quoted) value = unquoteValue(value);
    CheckParamValue(name, value, quoted);
    if (FExtStringBuilder != nullptr) FExtStringBuilder->CheckParamValue(name, value, quoted);
    if (!AllowDuplicate && pairs->IndexOf(name) >= 0)
      throw EConnectionStringError(
          rtl::Format(u"Connection parameter cannot be added twice: %s", {rtl::Variant(name)}));
    pairs->Add(name, value);
  }
  return pairs;
}

// Conversion and setter errors are both wrapped with the parameter's name and text, so the user
// sees which item was refused. An EConnectionStringError passes unchanged and is not wrapped
// twice.
void TConnectionStringBuilder::ReadParam(const TConnectionStringParam& Param, const String& Text) {
  try {
    SetParamValue(Param, StrToParamValue(Param, Text));
  } catch (const EConnectionStringError&) {
    throw;
  } catch (const Exception& E) {
    throw EConnectionStringError(rtl::Format(u"Invalid connection parameter value:\r\n%s=%s",
                                             {rtl::Variant(Param.Name()), rtl::Variant(Text)}) +
                                 u"\r\n" + E.Message());
  }
}

// Makes one pass per priority, highest first, so the setter order follows priority and not the
// position in the text; within one priority the text order holds. Pairs that are matched get
// deleted, and what remains is for the extension and the hooks.
void TConnectionStringBuilder::readParams(TStrValueStringList& Pairs) {
  for (int priority = ppHighest; priority >= ppLowest; --priority) {
    for (Integer i = 0; i < Pairs.Count();) {
      const TConnectionStringParam* param = nullptr;
      for (Integer k = 0; k < ParamCount() && param == nullptr; ++k)
        if (Params(k)->HasName(Pairs.GetKey(i))) param = Params(k);
      if (param == nullptr || param->Priority() != priority) {
        ++i;
        continue;
      }
      if (!IgnoreParam(param->Code())) ReadParam(*param, Pairs.GetValue(i));
      // An ignored parameter is deleted too, otherwise its known name would end up reported as
      // unknown.
      Pairs.Delete(i);
    }
  }
}

void TConnectionStringBuilder::applyConnectionString(const String& Text) {
  // Defaults come first so that a parameter missing from the text does not keep its old value. The
  // component is therefore already changed when Parse or a later step throws, and
  // SetConnectionString has to restore it.
  InitDefaults();
  if (FExtStringBuilder != nullptr) FExtStringBuilder->InitDefaults();
  std::unique_ptr<TStrValueStringList> pairs = Parse(Text, false);
  readParams(*pairs);
  if (FExtStringBuilder != nullptr) FExtStringBuilder->readParams(*pairs);
  ReadUnknownParams(*pairs);
  if (FExtStringBuilder != nullptr) FExtStringBuilder->ReadUnknownParams(*pairs);
  // Only the first leftover name is reported.
  if (pairs->Count() > 0)
    throw EConnectionStringError(
        rtl::Format(u"Connection parameter name is unknown: %s", {rtl::Variant(pairs->GetKey(0))}));
}

void TConnectionStringBuilder::SetConnectionString(const String& Value) {
  const String previous = ConnectionString();
  // Text equal to the current string returns early, without calling the setter.
  if (Value == previous) return;
  try {
    applyConnectionString(Value);
  } catch (...) {
    // The previous text was written by this builder from the component's values, so it
    // reads back; the caller gets the error of the new text.
    applyConnectionString(previous);
    throw;
  }
}

void TConnectionStringBuilder::WriteParam(const TConnectionStringParam& Param, String& Text) const {
  const rtl::Variant value = GetParamValue(Param);
  if (rtl::VarIsClear(value) || rtl::VarIsNull(value)) return;
  // An empty string could not be read back as a number, boolean or enumeration, so it is left out
  // for those types.
  if (Param.DataType() != varConnectionStringString && rtl::VarIsStr(value) && value.AsString().empty()) return;
  String valueText = ParamValueToStr(Param, value);
  if (!rtl::VarIsNull(Param.DefaultValue())) {
    // Comparison is made on the text forms, so the variant types may differ. With a default of
    // 100, Max Pool Size is left out at 100 and written as "Max Pool Size=50" at 50.
    if (valueText == ParamValueToStr(Param, Param.DefaultValue())) return;
    const rtl::Variant& skip = Param.SkipValues();
    // Skip values are further values not worth writing, given singly or as an array. They are
    // looked at only for a parameter that has a default.
    if (rtl::VarIsArray(skip)) {
      for (Integer i = rtl::VarArrayLowBound(skip, 1); i <= rtl::VarArrayHighBound(skip, 1); ++i)
        if (valueText == ParamValueToStr(Param, rtl::VarArrayGet(skip, {i}))) return;
    } else if (!rtl::VarIsNull(skip) && !rtl::VarIsClear(skip) && valueText == ParamValueToStr(Param, skip)) {
      return;
    }
  }
  // The separator depends on what is already in the text, so the extension can append to the
  // output of the main builder.
  if (!Text.empty()) Text += u";";
  Text += Param.Name() + u"=" + quoteValue(valueText);
}

// Uses the priority order of readParams, and registration order within one priority, so equal
// settings give equal text. SetConnectionString relies on this when it compares strings.
void TConnectionStringBuilder::writeParams(String& Text) const {
  for (int priority = ppHighest; priority >= ppLowest; --priority) {
    for (Integer i = 0; i < ParamCount(); ++i) {
      const TConnectionStringParam& param = *Params(i);
      if (param.Priority() == priority && !IgnoreParam(param.Code())) WriteParam(param, Text);
    }
  }
}

String TConnectionStringBuilder::ConnectionString() const {
  String text;
  writeParams(text);
  if (FExtStringBuilder != nullptr) FExtStringBuilder->writeParams(text);
  WriteUnknownParams(text);
  if (FExtStringBuilder != nullptr) FExtStringBuilder->WriteUnknownParams(text);
  return text;
}

// Registers the general parameters, with blank-free synonyms accepted on reading; writing uses the
// main name. Defaults are left out of the text, so changing one here changes what existing strings
// mean. The pool limits match the initial values in TCRConnectionParameters.
void TCRConnectionStringBuilder::InitParams() {
  AddParam(ppLow, u"Login Prompt", {u"LoginPrompt"}, cpLoginPrompt, varConnectionStringBoolean, true);
  AddParam(ppLow, u"Pooling", {}, cpPooling, varConnectionStringBoolean, false);
  AddParam(ppLow, u"Connection LifeTime", {u"ConnectionLifeTime"}, cpConnectionLifetime,
           varConnectionStringInteger, 0);
  AddParam(ppLow, u"Max Pool Size", {u"MaxPoolSize"}, cpMaxPoolSize, varConnectionStringInteger, 100);
  AddParam(ppLow, u"Min Pool Size", {u"MinPoolSize"}, cpMinPoolSize, varConnectionStringInteger, 0);
  AddParam(ppLow, u"Validate Connection", {u"ValidateConnection"}, cpValidateConnection,
           varConnectionStringBoolean, false);
  // The Null default keeps InitDefaults from calling the setter for this code.
  AddParam(ppLow, u"Persist Security Info", {u"PersistSecurityInfo"}, cpPersistSecurityInfo,
           varConnectionStringString, rtl::Null());
}

// Strings containing Persist Security Info are accepted, but its value does not reach the
// component and is not written back.
bool TCRConnectionStringBuilder::IgnoreParam(Integer Code) const { return Code == cpPersistSecurityInfo; }

}  // namespace velmora::dac
