// The report's script name space and expression evaluation: TfrxReport.PrepareScript,
// Calc and the direct name lookup, the functions the report serves to scripts, and the
// cache of compiled expression wrappers.
#include <algorithm>
#include <cstdint>
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/rtl/Collation.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/NameHash.h"
#include "platform/rtl/Strings.h"
#include "report/core/frxClass.h"
#include "report/core/frxClassBands.h"
#include "report/core/frxClassEngine.h"
#include "report/core/frxClassShapes.h"
#include "report/core/frxDataSet.h"
#include "report/core/frxDataSetNames.h"
#include "report/core/frxRes.h"
#include "report/core/frxScriptServices.h"
#include "report/core/frxVariables.h"

namespace velmora::report {

using namespace rtl;
using script::TfsCustomVariable;
using script::TfsScript;

namespace {

const char16_t* const kSystemVariables[] = {u"Date",        u"Time",   u"Page",      u"Page#",
                                            u"TotalPages",  u"TotalPages#", u"Line", u"Line#",
                                            u"CopyName#",   u"TableRow", u"TableColumn"};

const char16_t* const kAggregates[] = {u"SUM", u"AVG", u"MIN", u"MAX"};

// The run-time library's text for a floating-point division by zero, which
// EngineOptions.IgnoreDevByZero lets pass.
const char16_t* const kFloatDivideByZero = u"Floating point division by zero";

// Restores a flag however the scope is left.
class FlagScope {
 public:
  FlagScope(bool& flag, bool value) : flag_(flag), saved_(flag) { flag_ = value; }
  ~FlagScope() { flag_ = saved_; }
  FlagScope(const FlagScope&) = delete;
  FlagScope& operator=(const FlagScope&) = delete;

 private:
  bool& flag_;
  bool saved_;
};

// The tag of the functions AddFunction adds: they outlive every preparation.
const char addFunctionOwner = 0;

// A map of names kept per thread for one owner's stamp: asked for under another stamp, it
// starts afresh. The owner renews its stamp, on whatever thread, when the values it maps to
// become invalid, so no thread ever reads a value of an older stamp.
template <class Value>
class TThreadNameMap {
 public:
  using TMap = std::unordered_map<String, Value, NameTailHash, NameEqual>;

  static TMap& Of(const TfrxCacheStamp& stamp) {
    Held& held = heldHere();
    const std::uint64_t current = stamp.Value();
    if (held.stamp != current) {
      held.map.clear();
      held.stamp = current;
    }
    return held.map;
  }

 private:
  struct Held {
    std::uint64_t stamp = 0;
    TMap map;
  };

  static Held& heldHere() {
    thread_local Held held;
    return held;
  }
};

// The index in the system variable list of each name one report asked for, until that
// report's list changes: the list compares through the collator, and every cell that names
// a variable or a field asks again.
using SystemVariableIndexes = TThreadNameMap<Integer>;

}  // namespace

TfsScript* const TfrxReport::CalcFromScript = reinterpret_cast<TfsScript*>(std::uintptr_t{1});

void TfrxReport::resetScriptNames() {
  FScriptLanguage = u"RuzuzoZerize";
  FScriptText.Clear();
  FScriptText.Add(u"begin");
  FScriptText.Add(String());
  FScriptText.Add(u"end.");
  FSysVariables.OnChange = [this](TObject*) { sysVariableIndexesStamp_.Renew(); };
  FSysVariables.Clear();
  for (const char16_t* name : kSystemVariables) FSysVariables.Add(name);
}

bool TfrxReport::CaseSensitiveExpressions() const { return FExpressionCache->CaseSensitive(); }

void TfrxReport::SetCaseSensitiveExpressions(bool value) { FExpressionCache->SetCaseSensitive(value); }

// ---------------------------------------------------------------------------------------
// Preparation

bool TfrxReport::PrepareScript(TfrxReport* activeReport) {
  TfrxReport* parentObject = ParentReportObject();
  if (FSaveParentScript == nullptr && (parentObject == nullptr || FScript->Parent != parentObject->FScript))
    FSaveParentScript = FScript->Parent;
  if (FSaveParentScript != nullptr && parentObject != nullptr) parentObject->FSaveParentScript = FSaveParentScript;
  if (activeReport == nullptr) activeReport = this;

  if (parentObject != nullptr) {
    // The parent's script is this one's outer name space: the functions added here must
    // be known there too.
    TfsScript* parentScript = parentObject->FScript;
    const std::uintptr_t savedParentAddedBy = parentScript->AddedBy;
    parentScript->AddedBy = AddedByTag(&addFunctionOwner);
    for (int i = 0; i < FScript->Count(); ++i) {
      auto* method = dynamic_cast<script::TfsMethodHelper*>(Items(*FScript, i));
      if (method == nullptr || method->AddedBy != AddedByTag(&addFunctionOwner)) continue;
      if (parentScript->FindLocal(method->Name()) != nullptr) continue;
      parentScript->AddMethod(method->Syntax, userFunctionHandler(), method->Category, method->Description);
    }
    parentScript->AddedBy = savedParentAddedBy;
    if (!parentObject->PrepareScript(activeReport)) {
      FErrors.Add(Format(GetResources().Get(u"clScrError"),
                         {u"Parent report: " + FParentReport + u" Line: " + parentScript->ErrorPos, parentScript->ErrorMsg}));
      return false;
    }
  }

  FExpressionCache->Clear();
  FExpressionCache->SetScriptLanguage(FScriptLanguage);
  if (FEngine != nullptr) FEngine->NotifyList().Clear();

  const std::uintptr_t tag = AddedByTag(activeReport);
  FScript->ClearItems(tag);
  FLocalValue = nullptr;
  FSelfValue = nullptr;
  const std::uintptr_t savedAddedBy = FScript->AddedBy;
  FScript->AddedBy = tag;
  FScript->MainProg = true;
  FScript->Parent = parentObject != nullptr ? parentObject->FScript : FSaveParentScript;

  // BeforeStartReport may change the tree; walk a copy.
  std::vector<TfrxComponent*> objects;
  TList& all = AllObjects();
  for (Integer i = 0; i < all.Count(); ++i) objects.push_back(static_cast<TfrxComponent*>(all.Items(i)));
  for (TfrxComponent* own : objects) {
    TfrxComponent* object = own;
    if (activeReport != this) {
      if (TfrxComponent* other = activeReport->FindObject(own->Name())) object = other;
    }
    object->SetIsDesigning(false);
    TfsScript* activeScript = activeReport->FScript;
    activeReport->FScript = FScript;
    try {
      object->BeforeStartReport();
    } catch (...) {
      activeReport->FScript = activeScript;
      FScript->AddedBy = savedAddedBy;
      throw;
    }
    activeReport->FScript = activeScript;
    // The prepared pages start without pictures: each is stored again by this run.
    if (auto* picture = dynamic_cast<TfrxPictureView*>(object)) picture->SetPictureChanged(true);
    if (!own->IsAncestor() && !own->Name().empty()) FScript->AddObject(own->Name(), object);
  }

  {
    // These names are the report's own even when a parent's script holds them too: that
    // script goes with the parent when the report is read back after a run.
    TfsScript* outer = FScript->Parent;
    FScript->Parent = nullptr;
    struct Restore {
      TfsScript* script;
      TfsScript* outer;
      ~Restore() { script->Parent = outer; }
    } restore{FScript, outer};
    FScript->AddObject(u"Report", activeReport);
    if (TfrxCustomPreviewPages* pages = activeReport->PreviewPages()) {
      FScript->AddObject(u"PreviewPages", pages);
      if (pages->Outline() != nullptr) FScript->AddObject(u"Outline", pages->Outline());
    }
    if (activeReport->Engine() != nullptr) FScript->AddObject(u"Engine", activeReport->Engine());
    FScript->AddVariable(u"Value", u"Variant", Null());
    FScript->AddVariable(u"Self", u"TfrxView", Null());
  }
  registerScriptFunctions(activeReport);
  if (frxFR2Events().OnPrepareScript) frxFR2Events().OnPrepareScript(activeReport);
  FScript->AddedBy = savedAddedBy;

  FLocalValue = FScript->Find(u"Value");
  FSelfValue = FScript->Find(u"Self");
  FScript->Lines().Assign(&FScriptText);
  FScript->SetSyntaxType(FScriptLanguage);
  return true;
}

void TfrxReport::registerScriptFunctions(TfrxReport* activeReport) {
  script::TfsCallMethodEvent get([activeReport](TObject*, const TClassInfo*, const String&, Variant& params) {
    // A text argument, the usual '<dataset."field">', is read in place.
    const Variant argument = VarArrayGet(params, {0});
    if (const String* text = argument.TextData()) return activeReport->callGet(*text, params);
    return activeReport->callGet(VarToStr(argument), params);
  });
  script::TfsCallMethodEvent macro([activeReport](TObject*, const TClassInfo*, const String& name, Variant& params) {
    return activeReport->callMacro(name, params);
  });
  FScript->AddMethod(u"function Get(Name: String): Variant", get);
  FScript->AddMethod(u"procedure Set(Name: String; Value: Variant)", macro);
  FScript->AddMethod(u"macrofunction IIF(Expr: Boolean; TrueValue, FalseValue: Variant): Variant", macro);
  for (const char16_t* aggregate : kAggregates)
    FScript->AddMethod(
        u"macrofunction " + String(aggregate) + u"(Expr: Variant; Band: Variant = 0; Flags: Integer = 0): Variant", macro);
  FScript->AddMethod(u"macrofunction COUNT(Band: Variant = 0; Flags: Integer = 0): Variant", macro);
}

script::TfsCallMethodEvent TfrxReport::userFunctionHandler() {
  return script::TfsCallMethodEvent([this](TObject*, const TClassInfo*, const String& name, Variant& params) {
    return OnUserFunction ? OnUserFunction(name, params) : Variant();
  });
}

void TfrxReport::AddFunction(const String& funcName, const String& category, const String& description) {
  const std::uintptr_t savedAddedBy = FScript->AddedBy;
  FScript->AddedBy = AddedByTag(&addFunctionOwner);
  FScript->AddMethod(funcName, userFunctionHandler(), category, description);
  FScript->AddedBy = savedAddedBy;
}

void TfrxReport::UpdateScriptObjects() {
  updateScriptObjects(this);
  FLocalValue = FScript->Find(u"Value");
  FSelfValue = FScript->Find(u"Self");
}

void TfrxReport::updateScriptObjects(TfrxReport* activeReport) {
  // A parent report object read with the tree is a new one: its script knows none of the
  // inherited names yet, and this script's outer name space is still the one it had
  // before the parent came.
  if (TfrxReport* parentObject = ParentReportObject()) {
    if (FSaveParentScript != nullptr) parentObject->FSaveParentScript = FSaveParentScript;
    parentObject->updateScriptObjects(activeReport);
    FScript->Parent = parentObject->FScript;
  } else if (activeReport != this && FSaveParentScript != nullptr) {
    FScript->Parent = FSaveParentScript;
  }
  const std::uintptr_t tag = AddedByTag(activeReport);
  const std::uintptr_t savedAddedBy = FScript->AddedBy;
  FScript->AddedBy = tag;
  TList& all = AllObjects();
  for (Integer i = 0; i < all.Count(); ++i) {
    auto* own = static_cast<TfrxComponent*>(all.Items(i));
    if (own->IsAncestor() || own->Name().empty()) continue;
    TfrxComponent* object = own;
    if (activeReport != this) {
      if (TfrxComponent* other = activeReport->FindObject(own->Name())) object = other;
    }
    TfsCustomVariable* item = FScript->FindLocal(own->Name());
    if (item == nullptr)
      FScript->AddObject(own->Name(), object);
    else if (item->AddedBy == tag)
      item->Value = Variant::FromObject(object);
  }
  FScript->AddedBy = savedAddedBy;
}

void TfrxReport::forgetScriptObject(TComponent* component) {
  if (FScript == nullptr) return;
  auto names = [component](const Variant& value) {
    return value.VarType() == varObject && value.AsObject() == component;
  };
  if (FSelfValue != nullptr && names(FSelfValue->Value)) FSelfValue->Value = Null();
  if (component->Name().empty()) return;
  TfsCustomVariable* item = FScript->FindLocal(component->Name());
  if (item != nullptr && names(item->Value)) item->Value = Null();
}

Variant TfrxReport::LocalValue() const { return FLocalValue != nullptr ? FLocalValue->GetValue() : Null(); }

void TfrxReport::SetLocalValue(const Variant& value) {
  if (FLocalValue != nullptr) FLocalValue->SetValue(value);
}

TfrxComponent* TfrxReport::SelfValue() const {
  if (FSelfValue == nullptr) return nullptr;
  const Variant value = FSelfValue->GetValue();
  return value.VarType() == varObject ? dynamic_cast<TfrxComponent*>(value.AsObject()) : nullptr;
}

void TfrxReport::SetSelfValue(TfrxComponent* value) {
  if (FSelfValue == nullptr) return;
  // A view outside this report tells the report when it goes, like the report's own.
  if (value != nullptr && value->Owner() != this) FreeNotification(value);
  FSelfValue->Value = value != nullptr ? Variant::FromObject(value) : Null();
}

// ---------------------------------------------------------------------------------------
// Evaluation

Variant TfrxReport::Calc(const String& expr, TfsScript* aScript) {
  const bool checkMode = aScript == CalcFromScript;
  if (checkMode || aScript == nullptr) aScript = FScript;
  Variant value;
  if (GetNamedValue(expr, value)) return value;

  String error;
  Variant result = FExpressionCache->Calc(expr, error, aScript);
  if (error.empty()) return result;
  if (FEngineOptions->IgnoreDevByZero() && error == kFloatDivideByZero) return Unassigned();
  if (checkMode) {
    error = GetResources().Get(u"clErrorInExp") + error;
  } else {
    // An error of a nested Calc (a wrapper calling Get or IIF) arrives already named; it
    // does not gain the name a second time.
    if (!FCurObject.empty() && !error.starts_with(FCurObject + u": ")) error = FCurObject + u": " + error;
    FErrors.Add(error);
  }
  throw Exception(error);
}

bool TfrxReport::GetNamedValue(const String& name, Variant& value) {
  if (frxFR2Events().OnGetValue) {
    Variant answer;
    frxFR2Events().OnGetValue(name, answer);
    if (!VarIsEmpty(answer)) {
      value = answer;
      return true;
    }
  }

  TfrxDataSet* dataSet = nullptr;
  String field;
  GetDatasetAndField(name, dataSet, field);
  if (dataSet != nullptr && !field.empty()) {
    value = dataSet->GetValue(field);
    if (FEngineOptions->ConvertNulls() && VarIsNull(value)) {
      switch (dataSet->GetFieldType(field)) {
        case fftString: value = String(); break;
        case fftBoolean: value = false; break;
        case fftNumeric:
        case fftDateTime: value = 0; break;
      }
    }
    return true;
  }

  if (getSystemVariable(name, value)) return true;

  if (OnGetValue || OnNewGetValue) {
    Variant answer;
    if (OnGetValue) OnGetValue(name, answer);
    if (OnNewGetValue) OnNewGetValue(this, name, answer);
    if (!VarIsEmpty(answer)) {
      value = answer;
      return true;
    }
  }

  const Integer index = FVariables->IndexOf(name);
  if (index >= 0) {
    const Variant stored = FVariables->Items(index)->Value();
    if (!VarIsStr(stored) || Pos(u"\r\n", VarToStr(stored)) > 0) {
      value = stored;
      return true;
    }
    // A variable met again while its own expression is evaluated refers to itself; it
    // would be evaluated without end.
    const String key = AnsiUpperCase(name);
    if (std::find(evaluatingVariables_.begin(), evaluatingVariables_.end(), key) != evaluatingVariables_.end()) {
      String message = Format(u"Variable \"%s\" refers to itself", {name});
      if (!FCurObject.empty()) message = FCurObject + u": " + message;
      FErrors.Add(message);
      throw Exception(message);
    }
    evaluatingVariables_.push_back(key);
    try {
      value = Calc(VarToStr(stored));
    } catch (...) {
      evaluatingVariables_.pop_back();
      throw;
    }
    evaluatingVariables_.pop_back();
    return true;
  }

  const Integer global = frxGlobalVariables().IndexOf(name);
  if (global >= 0) {
    value = frxGlobalVariables().Items(global)->Value();
    return true;
  }

  if (frxFR2Events().OnGetScriptValue) return false;
  TfsCustomVariable* item = FScript->FindLocal(name);
  if (item != nullptr && !IsProcedureOrMethod(item)) {
    value = item->GetValue();
    return true;
  }
  return false;
}

bool TfrxReport::getSystemVariable(const String& name, Variant& value) {
  SystemVariableIndexes::TMap& indexes = SystemVariableIndexes::Of(sysVariableIndexesStamp_);
  auto known = indexes.find(name);
  if (known == indexes.end()) {
    // Names come from the reports' expressions; a runaway number of them starts afresh.
    if (indexes.size() >= 1024) indexes.clear();
    known = indexes.emplace(name, FSysVariables.IndexOf(name)).first;
  }
  const Integer index = known->second;
  if (index < 0) return false;
  TfrxCustomEngine* engine = FEngine.get();
  TfrxCustomPreviewPages* pages = FPreviewPages;
  auto number = [](Integer n) { return Variant(static_cast<Integer>(n)); };
  switch (index) {
    case 0: value = Variant::FromDate(engine != nullptr ? engine->StartDate() : 0); break;
    case 1: value = Variant::FromDate(engine != nullptr ? engine->StartTime() : 0); break;
    case 2: value = number(pages != nullptr ? pages->GetLogicalPageNo() : 0); break;
    case 3: value = number(pages != nullptr ? pages->CurPage() + 1 : 0); break;
    case 4: value = number(pages != nullptr ? pages->GetLogicalTotalPages() : 0); break;
    case 5: value = number(engine != nullptr ? engine->TotalPages() : 0); break;
    case 6: value = number(engine != nullptr ? engine->CurLine() : 0); break;
    case 7: value = number(engine != nullptr ? engine->CurLineThrough() : 0); break;
    case 8: value = frxGlobalVariables().Variables(u"CopyName0"); break;
    case 9: value = number(engine != nullptr ? engine->CurTableRow() : 0); break;
    case 10: value = number(engine != nullptr ? engine->CurTableColumn() : 0); break;
    default: return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------
// Functions served to scripts

Variant TfrxReport::callGet(const String& name, Variant& params) {
  Variant value;
  if (GetNamedValue(name, value)) return value;
  const size_t bracket = name.find(u'(');
  if (bracket != String::npos) {
    const String function = UpperCase(Trim(name.substr(0, bracket)));
    if (function == u"SUM" || function == u"MIN" || function == u"MAX" || function == u"AVG" || function == u"COUNT")
      return Calc(name);
  }
  if (frxFR2Events().OnGetScriptValue) return frxFR2Events().OnGetScriptValue(params);
  FErrors.Add(GetResources().Get(u"clUnknownVar") + u" " + name);
  return Variant();
}

Variant TfrxReport::callMacro(const String& name, const Variant& params) {
  auto param = [&params](Integer index) { return VarArrayGet(params, {index}); };
  if (name == u"SET") {
    FVariables->SetVariables(VarToStr(param(0)), param(1));
    return Variant();
  }
  if (name == u"IIF") {
    // A failing branch leaves its line in Errors (Calc put it there) and gives nothing.
    // The branches see the names of the script the IIF runs in: the one its expression
    // was evaluated against.
    script::TfsScript* running = FExpressionCache->Script()->Parent;
    try {
      const Variant condition = Calc(VarToStr(param(0)), running);
      const bool chosen = condition.VarType() == varBoolean && condition.AsBoolean();
      return Calc(VarToStr(param(chosen ? 1 : 2)), running);
    } catch (const Exception&) {
      return Variant();
    }
  }
  const bool count = name == u"COUNT";
  if (!count && std::none_of(std::begin(kAggregates), std::end(kAggregates), [&](const char16_t* a) { return name == a; }))
    return Variant();
  const Integer first = count ? 0 : 1;
  auto evaluated = [&](Integer index) {
    const String text = Trim(VarToStr(param(index)));
    return text.empty() ? Variant(0) : Calc(text);
  };
  const Variant band = evaluated(first);
  const Variant flags = evaluated(first + 1);
  const String expression = count ? String() : VarToStr(param(0));
  if (FEngine == nullptr) return Variant();
  TObject* bandObject = band.VarType() == varObject ? band.AsObject() : nullptr;
  return FEngine->GetAggregateValue(name, expression, dynamic_cast<TfrxBand*>(bandObject), flags.AsInteger());
}

// ---------------------------------------------------------------------------------------
// Datasets by name

namespace {

// GetDataset's answers for one list of datasets, kept per thread while DataSetNamesGeneration
// and the list's length stay the same: the collator's comparison is slow, and every field of
// every row asks again.
struct DatasetLookups {
  struct Answer {
    TfrxDataSet* dataSet;
    int index;
  };
  // GetDatasetAndField's answer for one whole name: the dataset as GetDataset answers its alias.
  struct NameAnswer {
    Answer answer;
    String field;
  };
  const TfrxReportDataSets* list = nullptr;
  std::uint64_t generation = 0;
  int count = 0;
  std::map<String, Answer> byAlias;
  // The last answer: a row's fields mostly name one dataset in turn.
  const std::pair<const String, Answer>* last = nullptr;
  // Whole names: each cell and each Get of every row names its field again, and splitting
  // the name and finding its dataset costs several times the hash of the name.
  std::unordered_map<String, NameAnswer, NameTailHash, NameEqual> byName;
};

// This thread's lookups, started afresh for another list or after its datasets changed.
DatasetLookups& datasetLookupsFor(const TfrxReportDataSets* list) {
  thread_local DatasetLookups lookups;
  const std::uint64_t generation = DataSetNamesGeneration();
  const int count = list->Count();
  if (lookups.list != list || lookups.generation != generation || lookups.count != count) {
    lookups.byAlias.clear();
    lookups.last = nullptr;
    lookups.byName.clear();
    lookups.list = list;
    lookups.generation = generation;
    lookups.count = count;
  }
  return lookups;
}

// An item moved ahead of the one found shifts it; the answer then stands only if the item is
// still where it was.
bool answerHolds(const TfrxReportDataSets* list, const DatasetLookups::Answer& answer) {
  return answer.dataSet == nullptr || list->Items(answer.index)->DataSet() == answer.dataSet;
}

// Aliases and names come from the reports' expressions; a runaway number of them starts afresh.
constexpr std::size_t kMaxLookups = 1024;

TfrxDataSet* findDataset(const TfrxReportDataSets* list, DatasetLookups& lookups, const String& alias) {
  if (lookups.last != nullptr && lookups.last->first == alias && answerHolds(list, lookups.last->second))
    return lookups.last->second.dataSet;
  auto known = lookups.byAlias.find(alias);
  if (known != lookups.byAlias.end() && answerHolds(list, known->second)) {
    lookups.last = &*known;
    return known->second.dataSet;
  }
  DatasetLookups::Answer answer{nullptr, -1};
  for (int i = 0; i < lookups.count && answer.dataSet == nullptr; ++i) {
    TfrxDataSet* dataSet = list->Items(i)->DataSet();
    if (dataSet != nullptr && AnsiSameText(dataSet->UserName(), alias)) answer = {dataSet, i};
  }
  if (known != lookups.byAlias.end()) {
    known->second = answer;
  } else {
    if (lookups.byAlias.size() >= kMaxLookups) lookups.byAlias.clear();
    known = lookups.byAlias.emplace(alias, answer).first;
  }
  lookups.last = &*known;
  return answer.dataSet;
}

}  // namespace

TfrxDataSet* TfrxReport::GetDataset(const String& alias) {
  return findDataset(FDataSets.get(), datasetLookupsFor(FDataSets.get()), alias);
}

void TfrxReport::GetDatasetAndField(const String& complexName, TfrxDataSet*& dataSet, String& field) {
  DatasetLookups& lookups = datasetLookupsFor(FDataSets.get());
  auto known = lookups.byName.find(complexName);
  if (known != lookups.byName.end() && answerHolds(FDataSets.get(), known->second.answer)) {
    dataSet = known->second.answer.dataSet;
    field = known->second.field;
    return;
  }
  dataSet = nullptr;
  field.clear();
  const size_t split = complexName.find(u".\"");
  if (split == String::npos) return;
  dataSet = findDataset(FDataSets.get(), lookups, complexName.substr(0, split));
  // The field runs to the closing quote, taken to be the last character.
  const std::size_t rest = complexName.size() - split - 2;
  if (rest > 0) field.assign(complexName, split + 2, rest - 1);
  // Kept with the item the alias found, so that a moved item is found again by name.
  const DatasetLookups::Answer answer{dataSet, dataSet != nullptr ? lookups.last->second.index : -1};
  if (known != lookups.byName.end()) {
    known->second = {answer, field};
  } else {
    if (lookups.byName.size() >= kMaxLookups) lookups.byName.clear();
    lookups.byName.emplace(complexName, DatasetLookups::NameAnswer{answer, field});
  }
}

// ---------------------------------------------------------------------------------------
// TfrxExpressionCache

namespace {

// The wrappers of one cache by their exact text, until that cache forgets its wrappers: the
// key by which the cache finds an expression is upper-cased, which costs more than evaluating
// a field's value, and every row asks for the same texts again.
using WrappersByText = TThreadNameMap<TfsCustomVariable*>;

}  // namespace

TfrxExpressionCache::TfrxExpressionCache(TfsScript* mainScript)
    : FMainScript(mainScript), FScript(CreateScript(false)) {}

TfrxExpressionCache::~TfrxExpressionCache() = default;

void TfrxExpressionCache::Clear() {
  wrappersStamp_.Renew();
  FExpressions.clear();
  FScript->Clear();
}

void TfrxExpressionCache::SetCaseSensitive(bool value) {
  if (value == FCaseSensitive) return;
  FCaseSensitive = value;
  Clear();
}

String TfrxExpressionCache::key(const String& expression) const {
  return FCaseSensitive ? expression : AnsiUpperCase(expression);
}

Variant TfrxExpressionCache::Calc(const String& expression, String& errorMsg, TfsScript* aScript) {
  errorMsg.clear();
  FScript->Parent = aScript;
  WrappersByText::TMap& wrappers = WrappersByText::Of(wrappersStamp_);
  TfsCustomVariable* function = nullptr;
  if (auto known = wrappers.find(expression); known != wrappers.end()) {
    function = known->second;
  } else {
    const String cacheKey = key(expression);
    if (auto cached = FExpressions.find(cacheKey); cached != FExpressions.end()) {
      function = cached->second;
    } else {
      const String name = u"fr3f" + IntToStr(static_cast<Int64>(FExpressions.size()));
      FScript->SetSyntaxType(FScriptLanguage);
      if (AnsiSameText(FScriptLanguage, u"RuzuzoZerize"))
        FScript->Lines().SetText(u"function " + name + u": Variant; begin Result := " + expression + u" end; begin end.");
      else if (AnsiSameText(FScriptLanguage, u"D++Eridar"))
        FScript->Lines().SetText(u"Variant " + name + u"() { return " + expression + u"; } {}");
      else if (AnsiSameText(FScriptLanguage, u"DuvezIvuzuv"))
        FScript->Lines().SetText(u"function " + name + u"\r\nreturn " + expression + u"\r\nend function");
      else if (AnsiSameText(FScriptLanguage, u"JScript"))
        FScript->Lines().SetText(u"function " + name + u"() { return " + expression + u"; }");
      const bool compiled = FScript->Compile();
      function = FScript->FindLocal(name);
      if (!compiled || function == nullptr) {
        if (function != nullptr) FScript->Remove(function);
        errorMsg = GetResources().Get(u"clExprError") + u" '" + expression + u"': " + FScript->ErrorMsg;
        return Null();
      }
      FExpressions.emplace(cacheKey, function);
    }
    // Texts come from the reports' expressions; a runaway number of them starts afresh.
    if (wrappers.size() >= 1024) wrappers.clear();
    wrappers.emplace(expression, function);
  }

  FlagScope notMain(FMainScript->MainProg, false);
  try {
    return function->GetValue();
  } catch (const Exception& e) {
    errorMsg = e.Message();
    return Null();
  }
}

}  // namespace velmora::report
