#include "script/fsInterpreter.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <typeinfo>

#include "platform/rtl/ClassInfo.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Reflection.h"
#include "platform/rtl/Strings.h"
#include "script/fsMessages.h"
#include "script/fsSysFunctions.h"

namespace velmora::script {

using namespace velmora::rtl;

namespace {

// Names in the item list compare by ASCII letters only, whatever the locale.
Char foldedUnit(Char c) { return c >= u'a' && c <= u'z' ? static_cast<Char>(c - 32) : c; }

int compareNames(const String& a, const String& b) {
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const Char x = foldedUnit(a[i]), y = foldedUnit(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// The deepest nesting of script calls; past it the run fails as a script error.
constexpr int kMaxCallDepth = 1000;

// Registered at start-up so that stored forms holding a script component can be read.
const bool registered = (RegisterClass(TfsScript::StaticClass()), true);

}  // namespace

// Marks a script and those it looks names up in as standing in a run while it lasts, so that
// none of them is cleared under it. The scripts are remembered: a host may change a Parent
// meanwhile.
class ScriptHold {
 public:
  explicit ScriptHold(TfsScript* first) {
    for (TfsScript* script = first; script != nullptr; script = script->Parent) add(script);
  }
  ScriptHold(const ScriptHold&) = delete;
  ScriptHold& operator=(const ScriptHold&) = delete;
  ~ScriptHold() {
    for (int i = 0; i < count_; ++i) --near_[i]->holds_;
    for (TfsScript* script : far_) --script->holds_;
  }
  void add(TfsScript* script) {
    // The first hold starts a run of the script: a Terminate counts from here on, for as
    // long as anything holds it.
    if (script->holds_++ == 0) script->terminationsAtHold_ = script->terminations_.load(std::memory_order_relaxed);
    if (count_ < kNear) near_[count_++] = script;
    else far_.push_back(script);
  }

 private:
  // Chains are short; the first few are kept without allocating.
  static constexpr int kNear = 6;
  TfsScript* near_[kNear] = {};
  int count_ = 0;
  std::vector<TfsScript*> far_;
};

// ---- items ----

TfsCustomVariable::TfsCustomVariable(const String& AName, TfsVarType ATyp, const String& ATypeName)
    : Value(Variant::Null()), FName(AName), FUppercaseName(UpperCase(AName)), FTyp(ATyp), FTypeName(ATypeName) {}

Variant TfsCustomVariable::GetValue() { return Value; }

void TfsCustomVariable::SetValue(const Variant& value) {
  if (!IsReadOnly) Value = value;
}

String TfsCustomVariable::GetFullTypeName() const {
  switch (FTyp) {
    case fvtInt: return u"Integer";
    case fvtBool: return u"Boolean";
    case fvtFloat: return u"Extended";
    case fvtChar: return u"Char";
    case fvtString: return u"String";
    case fvtClass:
    case fvtEnum: return FTypeName;
    case fvtArray: return u"Array";
    case fvtInt64: return u"Int64";
    default: return u"Variant";
  }
}

void TfsCustomVariable::AddParam(std::unique_ptr<TfsParamItem> param) { params_.push_back(std::move(param)); }

int TfsCustomVariable::GetNumberOfRequiredParams() const {
  int n = 0;
  for (const auto& p : params_)
    if (!p->IsOptional) ++n;
  return n;
}

Variant TfsVariable::GetValue() {
  if (!OnGetVarValue) return Value;
  Variant result = OnGetVarValue(Name(), Typ(), Value);
  return VarIsNull(result) ? Value : result;
}

namespace {

// Variant's copy assignment builds a temporary and moves it in; the host setting a variable
// per record pays that on every value. Over a number or nothing, which owns no storage the
// new value could live in, the copy is built in place; arrays, whose copy may raise, and
// everything else take the assignment.
void assignValue(Variant& to, const Variant& from) {
  switch (to.VarType()) {
    case varEmpty:
    case varNull:
    case varInteger:
    case varInt64:
    case varDouble:
    case varBoolean:
      if (&to != &from && (from.VarType() & varArray) == 0) {
        to.~Variant();
        new (&to) Variant(from);
        return;
      }
      break;
    default: break;
  }
  to = from;
}

}  // namespace

void TfsVariable::SetValue(const Variant& value) {
  if (IsReadOnly) return;
  switch (Typ()) {
    case fvtInt: Value = value.AsInteger(); break;
    case fvtBool: Value = value.AsBoolean(); break;
    case fvtFloat:
      Value = value.VarType() == varDate ? value : Variant(value.AsDouble());
      break;
    case fvtString: Value = value.AsString(); break;
    case fvtInt64: Value = static_cast<long long>(value.AsInt64()); break;
    default: assignValue(Value, value);
  }
}

void TfsVariable::TakeValue(Variant&& value) {
  switch (Typ()) {
    case fvtInt:
    case fvtBool:
    case fvtFloat:
    case fvtString:
    case fvtInt64: SetValue(value); break;
    default:
      if (!IsReadOnly) Value = std::move(value);
  }
}

Variant TfsStringVariable::GetValue() {
  if (!OnGetVarValue) return Str;
  Variant result = OnGetVarValue(Name(), Typ(), Str);
  return VarIsNull(result) ? Variant(Str) : result;
}

void TfsStringVariable::SetValue(const Variant& value) { Str = value.AsString(); }

TfsParamItem::TfsParamItem(const String& AName, TfsVarType ATyp, const String& ATypeName, bool AIsOptional,
                           bool AIsVarParam)
    : TfsCustomVariable(AName, ATyp, ATypeName), DefValue(Variant::Null()), IsOptional(AIsOptional),
      IsVarParam(AIsVarParam) {}

TfsProcVariable::TfsProcVariable(const String& AName, TfsVarType ATyp, const String& ATypeName, TfsScript* AParent,
                                 bool AIsFunc)
    : TfsCustomVariable(AName, ATyp, ATypeName), isFunc_(AIsFunc), program_(new TfsScript(nullptr)) {
  IsReadOnly = true;
  program_->Parent = AParent;
  program_->procedureBody_ = true;
  if (AParent != nullptr) program_->UseClassLateBinding = AParent->UseClassLateBinding;
  if (AIsFunc) {
    auto result = std::make_unique<TfsVariable>(u"Result", ATyp, ATypeName);
    RefItem = result.get();
    program_->Add(u"Result", std::move(result));
  }
}

TfsProcVariable::~TfsProcVariable() {
  // The sub-program lists the parameters without owning them.
  for (int i = 0; i < Count(); ++i) {
    std::unique_ptr<TfsItem> borrowed = program_->Remove(GetParam(i));
    (void)borrowed.release();
  }
}

namespace {

// The flags a procedure's sub-program is left with after a run.
void endRun(TfsScript& program) {
  // Relaxed: a Terminate from another thread only has to be seen at a later statement.
  program.ExitCalled.store(false, std::memory_order_relaxed);
  program.Terminated.store(false, std::memory_order_relaxed);
  program.IsRunning = false;
  // A break or continue outside any loop must not leak into the caller.
  program.BreakCalled = false;
  program.ContinueCalled = false;
}

// Resets a sub-program's locals after a run, all but Result; kept apart so that the frame
// that calls it stays small.
[[gnu::noinline]] void clearLocals(TfsScript& program) {
  for (int i = 0; i < program.Count(); ++i) {
    auto* variable = dynamic_cast<TfsVariable*>(program.GetItem(i));
    if (variable == nullptr || SameText(variable->Name(), u"Result")) continue;
    if (VarIsEmpty(variable->GetValue())) continue;
    switch (variable->Typ()) {
      case fvtInt:
      case fvtFloat:
      case fvtChar: variable->SetValue(0); break;
      case fvtString: variable->SetValue(String()); break;
      case fvtVariant: variable->SetValue(Variant::Null()); break;
      default: break;
    }
  }
}

}  // namespace

void TfsProcVariable::checkShape() {
  directChecked_ = true;
  TfsStatement& body = program_->Statement();
  TfsStatement* only = body.Count() == 1 ? body.GetItem(0) : nullptr;
  auto* assignment = only != nullptr && typeid(*only) == typeid(TfsAssignmentStmt) ? static_cast<TfsAssignmentStmt*>(only) : nullptr;
  if (assignment != nullptr && assignment->Program == program_.get()) single_ = assignment;
  // Result as a plain Variant takes the value as it is, with no conversion that could raise.
  plainResult_ = isFunc_ && typeid(*RefItem) == typeid(TfsVariable) && RefItem->Typ() == fvtVariant;
  if (single_ != nullptr && plainResult_ && single_->Target() == RefItem && single_->UnboxedRoot() != nullptr)
    direct_ = single_;
}

namespace {

// Where calls are counted against the limit: the main program, or, before any run, the
// outermost script of the chain, so that calls round a cycle of procedures or down a chain of
// them count together, as they do in a run.
TfsScript* callCounter(TfsScript* mainProg, TfsScript* program) {
  if (mainProg != nullptr) return mainProg;
  while (program->Parent != nullptr) program = program->Parent;
  return program;
}

}  // namespace

bool TfsProcVariable::computeDirectly(TfsScript* mainProg) {
  if (RefItem->OnGetVarValue || RefItem->IsReadOnly) return false;
  // Whatever a run could let others see must be unobserved: the call depth limit, local
  // clearing (the caller has ruled out a line hook).
  const TfsScript* depthOwner = callCounter(mainProg, program_.get());
  if (depthOwner->CallDepth >= kMaxCallDepth || (mainProg != nullptr && mainProg->ClearLocalVars)) return false;
  // A call made by a run that was asked to stop leaves its one statement unrun.
  if (program_->terminatedInRun()) return false;
  if (!TfsExpression::ComputeUnboxed(direct_->UnboxedRoot(), RefItem->Value)) return false;
  // What running the statement leaves behind.
  program_->ErrorPos.clear();
  program_->LastSourcePos = &direct_->SourcePos;
  endRun(*program_);
  return true;
}

inline void TfsProcVariable::runSingleAssignment(TfsAssignmentStmt& assignment) {
  // What the statement list does for its one statement, which the program was just reset
  // to run.
  program_->ErrorPos.clear();
  if (program_->stopRequested()) return;
  program_->LastSourcePos = &assignment.SourcePos;
  try {
    if (plainResult_ && assignment.Target() == RefItem) {
      // TfsVariable::TakeValue for a Variant.
      Variant value = assignment.Source()->GetValue();
      if (!RefItem->IsReadOnly) {
        // Moved in place: the assignment would first test for an array to release.
        RefItem->Value.~Variant();
        new (&RefItem->Value) Variant(std::move(value));
      }
    } else {
      assignment.Assign();
    }
  } catch (Exception&) {
    for (TfsScript* script = program_.get(); script != nullptr; script = script->Parent)
      if (script->ErrorPos.empty()) script->ErrorPos = *program_->LastSourcePos;
    throw;
  } catch (const std::bad_alloc&) {
    for (TfsScript* script = program_.get(); script != nullptr; script = script->Parent)
      if (script->ErrorPos.empty()) script->ErrorPos = *program_->LastSourcePos;
    throw EOutOfMemory(u"Out of memory");
  }
}

Variant TfsProcVariable::GetValue() {
  if (!directChecked_) checkShape();
  // The body is fixed once compiled; it is checked again all the same.
  TfsAssignmentStmt* single = single_;
  if (single != nullptr) {
    const TfsStatement& body = program_->Statement();
    if (body.Count() != 1 || body.GetItem(0) != single) single = nullptr;
  }
  TfsScript* mainProg = nullptr;
  if (single != nullptr) {
    // One walk finds the main program and any line hook, which needs the statement run.
    for (TfsScript* script = program_.get(); script != nullptr; script = script->Parent) {
      if (script->OnRunLine) single = nullptr;
      if (mainProg == nullptr && script->MainProg) mainProg = script;
    }
    if (single != nullptr && single == direct_ && computeDirectly(mainProg)) return RefItem->Value;
  } else {
    mainProg = program_.get();
    while (mainProg != nullptr && !mainProg->MainProg) mainProg = mainProg->Parent;
  }
  // The body names items of the scripts up the chain; a host called from it cannot clear them.
  ScriptHold hold(program_.get());
  bool wasExecuting = executing_;
  executing_ = true;
  if (plainResult_) {
    if (!RefItem->IsReadOnly) {
      // Emptied in place: the assignment would build and move an Empty.
      RefItem->Value.~Variant();
      new (&RefItem->Value) Variant();
    }
  } else if (isFunc_) {
    RefItem->TakeValue(Variant());
  }
  TfsScript* previousRunning = mainProg != nullptr ? mainProg->ProgRunning : nullptr;
  if (mainProg != nullptr) mainProg->ProgRunning = program_.get();
  TfsScript* depthOwner = callCounter(mainProg, program_.get());

  auto finish = [&] {
    endRun(*program_);
    --depthOwner->CallDepth;
    if (mainProg != nullptr) mainProg->ProgRunning = previousRunning;
    executing_ = wasExecuting;
    if (mainProg != nullptr && mainProg->ClearLocalVars) clearLocals(*program_);
  };

  if (++depthOwner->CallDepth > kMaxCallDepth) {
    finish();
    throw Exception(u"Stack overflow");
  }
  Variant result;
  // A plain Result is read after the frame closes, straight into the caller's value; the
  // frame's closing leaves Result alone.
  bool readResult = false;
  try {
    // Entered with clear flags of its own; a Terminate of the run that makes this call, even
    // one that came while the arguments were evaluated, still stops the body (stopRequested).
    program_->ExitCalled.store(false, std::memory_order_relaxed);
    program_->Terminated.store(false, std::memory_order_relaxed);
    program_->IsRunning = true;
    if (single != nullptr) runSingleAssignment(*single);
    else program_->Statement().Execute();
    readResult = plainResult_ && !RefItem->OnGetVarValue;
    if (!readResult) result = isFunc_ ? RefItem->GetValue() : Variant::Null();
  } catch (...) {
    finish();
    throw;
  }
  finish();
  if (readResult) return RefItem->Value;
  return result;
}

int TfsProcVariable::SaveLocalVariables() {
  std::vector<SavedValue> frame;
  for (int i = 0; i < program_->Count(); ++i) {
    auto* item = program_->GetItem(i);
    if (auto* variable = dynamic_cast<TfsVariable*>(item)) frame.push_back({variable, variable->GetValue()});
    else if (auto* param = dynamic_cast<TfsParamItem*>(item)) frame.push_back({param, param->Value});
  }
  varsStack_.push_back(std::move(frame));
  return static_cast<int>(varsStack_.size()) - 1;
}

void TfsProcVariable::RestoreLocalVariables(int index, bool skipVarParams, TfsDesignatorItem* callStep) {
  if (index < 0 || index >= static_cast<int>(varsStack_.size())) return;
  std::vector<SavedValue> frame = std::move(varsStack_[static_cast<std::size_t>(index)]);
  varsStack_.erase(varsStack_.begin() + index);
  std::vector<Variant> results(static_cast<std::size_t>(Count()));
  if (callStep != nullptr)
    for (int i = 0; i < Count(); ++i)
      if (GetParam(i)->IsVarParam) results[static_cast<std::size_t>(i)] = GetParam(i)->Value;
  for (auto& saved : frame) {
    auto* param = dynamic_cast<TfsParamItem*>(saved.variable);
    if (skipVarParams && param != nullptr && param->IsVarParam) continue;
    saved.variable->SetValue(saved.value);
  }
  if (callStep != nullptr)
    for (int i = 0; i < Count() && i < callStep->Count(); ++i)
      if (GetParam(i)->IsVarParam) callStep->Args[static_cast<std::size_t>(i)]->SetValue(results[static_cast<std::size_t>(i)]);
}

// ---- the script ----

std::vector<TfsRTTIModuleFactory>& GetRTTIModuleClasses() {
  static std::vector<TfsRTTIModuleFactory> modules{&TfsSysFunctions::Make};
  return modules;
}

TfsScript::TfsScript(TComponent* AOwner)
    : TComponent(AOwner), statement_(std::make_unique<TfsStatement>(this, String(), String())) {
  IncludePath.push_back(String());
}

void TfsScript::DefinePublished(rtl::TPublishedTable& Table) {
  Table.Add(u"Lines", &TfsScript::linesObject, &TfsScript::setLinesObject);
  VELMORA_PROPERTY(Table, TfsScript, SyntaxType);
  VELMORA_EVENT(Table, TfsScript, OnGetILUnit);
  VELMORA_EVENT(Table, TfsScript, OnGetUnit);
  VELMORA_EVENT(Table, TfsScript, OnRunLine);
  VELMORA_EVENT(Table, TfsScript, OnGetVarValue);
}

TfsScript::~TfsScript() {
  clearProgram();
  clearRTTI();
  // Statements and items refer to each other; statements go first.
  statement_.reset();
  while (!items_.empty()) {
    std::unique_ptr<TfsItem> last = eraseEntry(items_.size() - 1);
  }
}

std::size_t TfsScript::lowerBound(const String& name) const {
  std::size_t lo = 0, hi = items_.size();
  while (lo < hi) {
    std::size_t mid = (lo + hi) / 2;
    if (compareNames(items_[mid].name, name) < 0) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

std::size_t TfsScript::FoldedNameHash::operator()(const String& name) const noexcept {
  // Every unit counts: a report's names share long beginnings ("Memo") and endings
  // ("OnBeforePrint") and differ anywhere between. FNV-1a over the folded units.
  std::uint64_t hash = 14695981039346656037ull;
  for (const Char unit : name) {
    hash ^= foldedUnit(unit);
    hash *= 1099511628211ull;
  }
  return static_cast<std::size_t>(hash ^ (hash >> 32));
}

bool TfsScript::FoldedNameEqual::operator()(const String& a, const String& b) const noexcept {
  return a.size() == b.size() && compareNames(a, b) == 0;
}

void TfsScript::Add(const String& Name, std::unique_ptr<TfsItem> Item) {
  auto* variable = dynamic_cast<TfsCustomVariable*>(Item.get());
  if (variable != nullptr) variable->AddedBy = AddedBy;
  std::size_t at = lowerBound(Name);
  TfsItem* item = Item.get();
  items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(at), Entry{Name, std::move(Item)});
  // The newest of equal names goes first.
  firstOfName_.insert_or_assign(Name, FirstOfName{item, variable});
}

std::unique_ptr<TfsItem> TfsScript::eraseEntry(std::size_t at) {
  Entry& entry = items_[at];
  auto first = firstOfName_.find(entry.name);
  if (first != firstOfName_.end() && first->second.item == entry.item.get()) {
    // The next item of the same name, if any, sits right after it.
    if (at + 1 < items_.size() && compareNames(items_[at + 1].name, entry.name) == 0) {
      TfsItem* next = items_[at + 1].item.get();
      first->second = FirstOfName{next, dynamic_cast<TfsCustomVariable*>(next)};
    } else {
      firstOfName_.erase(first);
    }
  }
  std::unique_ptr<TfsItem> taken = std::move(entry.item);
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(at));
  return taken;
}

std::unique_ptr<TfsItem> TfsScript::Remove(TfsItem* Item) {
  for (std::size_t at = 0; at < items_.size(); ++at)
    if (items_[at].item.get() == Item) return eraseEntry(at);
  return nullptr;
}

TfsCustomVariable* TfsScript::FindLocal(const String& Name) const {
  auto first = firstOfName_.find(Name);
  return first != firstOfName_.end() ? first->second.variable : nullptr;
}

TfsCustomVariable* TfsScript::Find(const String& Name) const {
  for (const TfsScript* script = this; script != nullptr; script = script->Parent)
    if (TfsCustomVariable* item = script->FindLocal(Name)) return item;
  return nullptr;
}

TfsClassVariable* TfsScript::FindClass(const String& Name) const { return dynamic_cast<TfsClassVariable*>(Find(Name)); }

Variant TfsScript::GetVariables(const String& Name) const {
  TfsCustomVariable* item = Find(Name);
  return item != nullptr ? item->GetValue() : Variant::Null();
}

void TfsScript::SetVariables(const String& Name, const Variant& Value) {
  if (TfsCustomVariable* item = Find(Name)) item->SetValue(Value);
  else AddVariable(Name, u"Variant", Value);
}

bool TfsScript::translate(TfsILParser& parser, bool build) {
  ErrorMsg.clear();
  GetUnitText = nullptr;
  if (OnGetUnit) GetUnitText = [this](const String& name, String& text) { OnGetUnit(this, name, text); };
  parser.SelectLanguage(syntaxType_);
  if (parser.MakeILScript(lines_.Text()) && build) load(parser);
  if (!ErrorMsg.empty()) return false;
  ErrorPos.clear();
  return true;
}

bool TfsScript::Compile() {
  TfsILParser parser(*this);
  return translate(parser, true);
}

bool TfsScript::GetILCode(std::ostream& Stream) {
  TfsILParser parser(*this);
  if (!translate(parser, false)) return false;
  parser.ILScript().SaveToStream(Stream);
  return true;
}

bool TfsScript::SetILCode(std::istream& Stream) {
  ErrorMsg.clear();
  TfsILParser parser(*this);
  parser.SelectLanguage(syntaxType_);
  try {
    parser.ILScript().LoadFromStream(Stream);
  } catch (const Exception& e) {
    ErrorMsg = e.Message();
    return false;
  }
  load(parser);
  if (!ErrorMsg.empty()) return false;
  ErrorPos.clear();
  return true;
}

void TfsScript::load(TfsILParser& parser) {
  // The loader holds items of this script and of those it looks names up in, and asks the
  // host for used units meanwhile: none of them is cleared under it.
  ScriptHold hold(this);
  parser.ParseILScript();
}

void TfsScript::Execute() {
  ExitCalled = false;
  Terminated = false;
  IsRunning = true;
  MainProg = true;
  auto finish = [this] {
    ExitCalled = false;
    Terminated = false;
    IsRunning = false;
    BreakCalled = false;
    ContinueCalled = false;
  };
  ScriptHold hold(this);
  try {
    statement_->Execute();
  } catch (...) {
    finish();
    throw;
  }
  finish();
}

bool TfsScript::Run() {
  bool compiled = Compile();
  if (compiled) Execute();
  return compiled;
}

void TfsScript::Terminate() {
  // The procedure bodies are not walked to set their flags: the running thread may be adding
  // to the items. They see the count instead.
  ExitCalled = true;
  Terminated = true;
  terminations_.fetch_add(1, std::memory_order_relaxed);
}

bool TfsScript::terminatedInRun() const {
  // Relaxed: a Terminate from another thread only has to be seen at a later statement.
  for (const TfsScript* script = this;; script = script->Parent) {
    if (script->holds_ > 0 && script->terminations_.load(std::memory_order_relaxed) != script->terminationsAtHold_)
      return true;
    if (!script->procedureBody_ || script->Parent == nullptr) return false;
  }
}

bool TfsScript::stopRequested() const {
  // Relaxed: a Terminate from another thread only has to be seen at a later statement.
  return Terminated.load(std::memory_order_relaxed) || terminatedInRun();
}

Variant TfsScript::Evaluate(const String& Expression) {
  EvaluteRiseError = false;
  Variant result = Variant::Null();
  TfsScript* scope = ProgRunning != nullptr ? ProgRunning : this;
  TfsScript temp(nullptr);
  if (!scope->RTTIAdded) temp.AddRTTI();
  temp.Parent = scope;
  temp.OnGetVarValue = scope->OnGetVarValue;
  TfsRunLineEvent savedRunLine = OnRunLine;
  OnRunLine = {};
  struct Restore {
    TfsScript* script;
    TfsRunLineEvent event;
    ~Restore() { script->OnRunLine = event; }
  } restore{this, savedRunLine};
  // This script and those the expression looks up names in are not cleared while it runs.
  ScriptHold hold(scope);
  if (scope != this) hold.add(this);
  temp.SetSyntaxType(syntaxType_);
  String text;
  if (SameText(syntaxType_, u"RuzuzoZerize"))
    text = u"function fsEvaluateFUNC: Variant; begin Result := " + Expression + u" end; begin end.";
  else if (SameText(syntaxType_, u"D++Eridar"))
    text = u"Variant fsEvaluateFUNC() { return " + Expression + u"; } {}";
  else if (SameText(syntaxType_, u"DuvezIvuzuv"))
    text = u"function fsEvaluateFUNC\r\nreturn " + Expression + u"\r\nend function";
  else if (SameText(syntaxType_, u"JScript"))
    text = u"function fsEvaluateFUNC() { return (" + Expression + u"); }";
  temp.Lines().SetText(text);
  if (temp.Compile()) {
    if (TfsCustomVariable* function = temp.FindLocal(u"fsEvaluateFUNC")) result = function->GetValue();
  } else {
    result = temp.ErrorMsg;
    EvaluteRiseError = true;
  }
  return result;
}

Variant TfsScript::CallFunction2(TfsProcVariable* Func, const Variant& Params) {
  if (Func == nullptr) return Variant::Null();
  if (VarIsArray(Params)) {
    int high = VarArrayHighBound(Params, 1);
    if (high + 1 > Func->Count()) throw Exception(STooManyParams);
    for (int i = 0; i <= high; ++i) Func->GetParam(i)->SetValue(VarArrayGet(Params, {i}));
  }
  return Func->GetValue();
}

Variant TfsScript::CallFunction(const String& Name, const Variant& Params, bool sGlobal) {
  auto* function = dynamic_cast<TfsProcVariable*>(sGlobal ? Find(Name) : FindLocal(Name));
  return CallFunction2(function, Params);
}

Variant TfsScript::CallFunction1(const String& Name, Variant& Params, bool sGlobal) {
  auto* function = dynamic_cast<TfsProcVariable*>(sGlobal ? Find(Name) : FindLocal(Name));
  Variant result = CallFunction2(function, Params);
  if (function != nullptr && VarIsArray(Params)) {
    int high = VarArrayHighBound(Params, 1);
    for (int i = 0; i <= high; ++i) VarArrayPut(Params, function->GetParam(i)->Value, {i});
  }
  return result;
}

void TfsScript::NotifyRunLine(const String& UnitName, const String& SourcePos) {
  for (TfsScript* script = this; script != nullptr; script = script->Parent) {
    if (script->OnRunLine) {
      script->OnRunLine(this, UnitName, SourcePos);
      return;
    }
  }
}

namespace {
// Line numbers kept in numeric order: statements load in source order, so a new line
// almost always goes at the end, and a long program is recorded in linear time.
bool lineBefore(const String& a, const String& b) { return a.size() != b.size() ? a.size() < b.size() : a < b; }
}  // namespace

void TfsScript::AddCodeLine(const String& UnitName, const String& APos) {
  auto it = std::find_if(unitLines_.begin(), unitLines_.end(), [&](const auto& e) { return e.first == UnitName; });
  if (it == unitLines_.end()) it = unitLines_.insert(unitLines_.end(), {UnitName, {}});
  String line = APos.substr(0, APos.find(u':'));
  auto at = std::lower_bound(it->second.begin(), it->second.end(), line, lineBefore);
  if (at == it->second.end() || *at != line) it->second.insert(at, line);
}

bool TfsScript::IsExecutableLine(int LineN, const String& UnitName) const {
  auto it = std::find_if(unitLines_.begin(), unitLines_.end(), [&](const auto& e) { return e.first == UnitName; });
  if (it == unitLines_.end()) return false;
  return std::binary_search(it->second.begin(), it->second.end(), IntToStr(LineN), lineBefore);
}

bool TfsScript::running() const {
  if (IsRunning || holds_ > 0) return true;
  for (const auto& entry : items_) {
    auto* proc = dynamic_cast<const TfsProcVariable*>(entry.item.get());
    if (proc != nullptr && (proc->Executing() || proc->Program()->running())) return true;
  }
  return false;
}

void TfsScript::refuseWhileRunning() const {
  // The statements and items a run stands in must outlive it.
  if (running()) throw Exception(SClearWhileRunning);
}

void TfsScript::Clear() {
  refuseWhileRunning();
  clearProgram();
}

void TfsScript::clearProgram() {
  LastSourcePos = nullptr;
  statement_->Clear();
  for (std::size_t i = items_.size(); i-- > 0;) {
    TfsItem* item = items_[i].item.get();
    if (dynamic_cast<TfsRTTIModule*>(item) != nullptr) continue;
    auto* variable = dynamic_cast<TfsCustomVariable*>(item);
    if (variable != nullptr && variable->AddedBy == kRTTITag) continue;
    std::unique_ptr<TfsItem> freed = eraseEntry(i);
  }
  unitLines_.clear();
  ErrorPos.clear();
  ErrorMsg.clear();
  ErrorUnit.clear();
}

void TfsScript::RemoveItems(std::uintptr_t Owner) {
  refuseWhileRunning();
  for (std::size_t i = items_.size(); i-- > 0;) {
    auto* variable = dynamic_cast<TfsCustomVariable*>(items_[i].item.get());
    if (variable == nullptr || variable->AddedBy != Owner) continue;
    std::unique_ptr<TfsItem> freed = eraseEntry(i);
  }
}

void TfsScript::ClearItems(std::uintptr_t Owner) {
  refuseWhileRunning();
  // Statements may name the items that go, so they go first.
  LastSourcePos = nullptr;
  statement_->Clear();
  RemoveItems(Owner);
  unitLines_.clear();
}

void TfsScript::ClearRTTI() {
  // A run calls the functions and classes the modules registered.
  refuseWhileRunning();
  clearRTTI();
}

void TfsScript::clearRTTI() {
  if (!RTTIAdded) return;
  for (std::size_t i = items_.size(); i-- > 0;) {
    TfsItem* item = items_[i].item.get();
    auto* variable = dynamic_cast<TfsCustomVariable*>(item);
    bool rtti = dynamic_cast<TfsRTTIModule*>(item) != nullptr || (variable != nullptr && variable->AddedBy == kRTTITag);
    if (!rtti) continue;
    std::unique_ptr<TfsItem> freed = eraseEntry(i);
  }
  RTTIAdded = false;
}

TfsCustomVariable* TfsScript::addTypedVariable(const String& Name, const String& Typ, const Variant& Value) {
  auto variable = std::make_unique<TfsVariable>(Name, TypeCodeOfName(Typ, this), Typ);
  variable->SetValue(Value);
  TfsCustomVariable* raw = variable.get();
  Add(Name, std::move(variable));
  return raw;
}

void TfsScript::AddType(const String& Name, TfsVarType ParentType) {
  if (Find(Name) != nullptr) return;
  Add(Name, std::make_unique<TfsTypeVariable>(Name, ParentType, String()));
}

TfsClassVariable* TfsScript::AddClass(const TClassInfo* AClass, const String& Ancestor) {
  if (Find(AClass->ClassName()) != nullptr) return nullptr;
  auto cls = std::make_unique<TfsClassVariable>(AClass, Ancestor);
  cls->Program = this;
  if (TfsClassVariable* ancestor = FindClass(Ancestor)) cls->DefProperty = ancestor->DefProperty;
  TfsClassVariable* raw = cls.get();
  Add(AClass->ClassName(), std::move(cls));
  return raw;
}

void TfsScript::AddConst(const String& Name, const String& Typ, const Variant& Value) {
  if (Find(Name) != nullptr) return;
  addTypedVariable(Name, Typ, Value)->IsReadOnly = true;
}

void TfsScript::addEnumValues(const String& ATypeName, const String& Names, bool bits) {
  Add(ATypeName, std::make_unique<TfsVariable>(ATypeName, fvtEnum, ATypeName));
  TStringList list;
  list.SetCommaText(Names);
  for (int i = 0; i < list.Count(); ++i) {
    String name = Trim(list.Strings(i));
    auto value = std::make_unique<TfsVariable>(name, fvtEnum, ATypeName);
    value->Value = bits ? (1 << i) : i;
    value->IsReadOnly = true;
    Add(name, std::move(value));
  }
}

void TfsScript::AddEnum(const String& ATypeName, const String& Names) { addEnumValues(ATypeName, Names, false); }
void TfsScript::AddEnumSet(const String& ATypeName, const String& Names) { addEnumValues(ATypeName, Names, true); }

void TfsScript::AddComponent(TComponent* Form) {
  TfsClassVariable* cls = FindClass(Form->ClassName());
  if (cls == nullptr) {
    String ancestor;
    if (Form->InheritsFrom(u"TForm")) ancestor = u"TForm";
    else if (Form->InheritsFrom(u"TDataModule")) ancestor = u"TDataModule";
    else if (Form->InheritsFrom(u"TFrame")) ancestor = u"TFrame";
    else return;
    cls = AddClass(Form->ClassType(), ancestor);
    // Another item of the class's name hides the class.
    if (cls == nullptr) return;
    for (int i = 0; i < Form->ComponentCount(); ++i) cls->AddComponentMember(Form->Components(i));
  }
  AddObject(Form->Name(), Form);
}

void TfsScript::AddForm(TComponent* Form) { AddComponent(Form); }

TfsMethodHelper* TfsScript::addMethodHelper(const String& Syntax, const String& Category, const String& Description) {
  auto helper = std::make_unique<TfsMethodHelper>(Syntax, this);
  helper->Description = Description.empty() ? helper->Name() : Description;
  helper->Category = Category;
  TfsMethodHelper* raw = helper.get();
  Add(raw->Name(), std::move(helper));
  return raw;
}

TfsMethodHelper* TfsScript::AddMethod(const String& Syntax, const TfsCallMethodNewEvent& CallEvent,
                                      const String& Category, const String& Description) {
  TfsMethodHelper* helper = addMethodHelper(Syntax, Category, Description);
  helper->OnCallNew = CallEvent;
  return helper;
}

TfsMethodHelper* TfsScript::AddMethod(const String& Syntax, const TfsCallMethodEvent& CallEvent,
                                      const String& Category, const String& Description) {
  TfsMethodHelper* helper = addMethodHelper(Syntax, Category, Description);
  helper->OnCall = CallEvent;
  return helper;
}

void TfsScript::AddObject(const String& Name, TObject* Obj) {
  AddVariable(Name, Obj->ClassName(), Variant::FromObject(Obj));
}

void TfsScript::AddVariable(const String& Name, const String& Typ, const Variant& Value) {
  if (Find(Name) != nullptr) return;
  addTypedVariable(Name, Typ, Value)->OnGetVarValue = OnGetVarValue;
}

void TfsScript::AddRTTI() {
  if (RTTIAdded) return;
  AddedBy = kRTTITag;
  for (TfsRTTIModuleFactory factory : GetRTTIModuleClasses()) Add(String(), factory(this));
  AddedBy = 0;
  RTTIAdded = true;
}

}  // namespace velmora::script
