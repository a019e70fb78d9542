// Statements: a direct walk of the tree; control flow travels in the script's four flags.
#include "script/fsInterpreter.h"

#include <limits>
#include <new>
#include <typeinfo>

#include "platform/rtl/Exceptions.h"

namespace velmora::script {

using namespace velmora::rtl;

TfsStatement::TfsStatement(TfsScript* AProgram, const String& unitName, const String& sourcePos)
    : Program(AProgram), SourcePos(sourcePos), UnitName(unitName) {}

TfsStatement::~TfsStatement() = default;

void TfsStatement::Execute() { runList(); }

void TfsStatement::runList() {
  // Cleared so that an error below can fill it in. The handlers here write to an empty position
  // only, which is why the innermost failing statement wins while the error passes through the
  // outer lists.
  Program->ErrorPos.clear();
  // By position, up to the count at the start: a host may compile more statements into the
  // running script, which may move the list; they run from the next run on.
  const std::size_t count = items_.size();
  for (std::size_t i = 0; i < count; ++i) {
    TfsStatement* child = items_[i].get();
    if (Program->stopRequested()) break;
    // A pointer, not a copy, so it costs little per statement. Nested lists overwrite it, and
    // after an error it therefore points at the statement that was started last.
    Program->LastSourcePos = &child->SourcePos;
    try {
      child->Execute();
    } catch (Exception&) {
      // A procedure's statements run in its sub-program; the scripts it belongs to learn
      // the failing statement's position too, innermost first.
      for (TfsScript* script = Program; script != nullptr; script = script->Parent)
        if (script->ErrorPos.empty()) script->ErrorPos = *Program->LastSourcePos;
      throw;
    } catch (const std::bad_alloc&) {
      // A text or array grown past the memory is the script's error: its try catches it and
      // the host learns where it happened.
      for (TfsScript* script = Program; script != nullptr; script = script->Parent)
        if (script->ErrorPos.empty()) script->ErrorPos = *Program->LastSourcePos;
      throw EOutOfMemory(u"Out of memory");
    }
    // The flags stay set on purpose: each enclosing list stops at this same test until a loop
    // takes up Break or Continue. Exit is not cleared by loops, so it ends those too.
    if (Program->BreakCalled || Program->ContinueCalled || Program->ExitCalled) break;
  }
}

// The host is told of the line first and may ask for a stop while handling it, so the stop request
// is read afterwards. False means that the statement must not run.
bool TfsStatement::notify() {
  Program->NotifyRunLine(UnitName, SourcePos);
  return !Program->stopRequested();
}

namespace {

// After each pass: true when the loop ends.
bool loopEnds(TfsScript* program) {
  // BreakCalled is left set for the loop to clear once it has ended. ContinueCalled is cleared
  // here, so the next pass starts clean.
  if (program->BreakCalled || program->ExitCalled || program->stopRequested()) return true;
  program->ContinueCalled = false;
  return false;
}

}  // namespace

void TfsAssignmentStmt::Optimize() {
  // For a plain variable the assignment goes straight to the variable, without a detour through
  // the designator on each run.
  Var = dynamic_cast<TfsVariableDesignator*>(Designator.get()) != nullptr ? Designator->RefItem : Designator.get();
  TfsCustomVariable* single = nullptr;
  unboxed_ = nullptr;
  if (auto* expression = dynamic_cast<TfsExpression*>(Expression.get())) {
    single = expression->SingleItem();
    // An expression made of one item is replaced by that item, a larger one by its root node;
    // anything else is evaluated through the expression itself at the end.
    if (single == nullptr) single = expression->RootNode();
    unboxed_ = expression->UnboxedRoot();
  }
  Expr = single != nullptr ? single : Expression.get();
}

void TfsAssignmentStmt::Execute() {
  if (!notify()) return;
  Assign();
}

void TfsAssignOpStmt::Optimize() {
  // Must come first, since it sets Var and Expr, which the decisions below examine.
  TfsAssignmentStmt::Optimize();
  auto* expression = dynamic_cast<TfsExpression*>(Expression.get());
  // Running no code means that the operand cannot change the target, so it may be evaluated before
  // the target is read.
  appendable_ = op_ == u'+' && expression != nullptr && expression->RunsNoCode();
  // The variable's class and type are fixed once compiled: decide here, not per run.
  appendTarget_ = AppendTarget::none;
  // An exact type match, not a cast: a derived class may read or store its value in its own way,
  // which writing in place would bypass.
  if (typeid(*Var) == typeid(TfsStringVariable)) appendTarget_ = AppendTarget::text;
  else if (typeid(*Var) == typeid(TfsVariable) && Var->Typ() == fvtVariant) appendTarget_ = AppendTarget::variant;
  constantOperand_ = expression != nullptr ? expression->ConstantValue() : nullptr;
  variableOperand_ = typeid(*Expr) == typeid(TfsVariable) ? Expr : nullptr;
  // Division is left out because its result need not be an Integer: 7 / 2 is 3.5.
  countable_ = op_ != u'/' && typeid(*Var) == typeid(TfsVariable) && Var->Typ() == fvtInt &&
               (constantOperand_ != nullptr || variableOperand_ != nullptr);
}

// Returns false with nothing changed whenever the short way does not apply, and Execute then takes
// the general one. It relies on countable_, which guarantees a constant or a variable operand.
bool TfsAssignOpStmt::countInPlace() {
  if (Var->IsReadOnly || Var->OnGetVarValue) return false;
  const Variant* operand = constantOperand_;
  if (operand == nullptr && !variableOperand_->OnGetVarValue) operand = &variableOperand_->Value;
  if (operand == nullptr || Var->Value.VarType() != varInteger || operand->VarType() != varInteger) return false;
  // Two Integers give an Integer whenever the result fits, which is all an Integer variable keeps.
  const Int64 x = Var->Value.AsInteger();
  const Int64 y = operand->AsInteger();
  // Computed in Int64, where no sum, difference or product of two Integers overflows. 65536 *
  // 65536 gives 4294967296, which fails the range test below and is left to the general path.
  const Int64 r = op_ == u'+' ? x + y : op_ == u'-' ? x - y : x * y;
  if (r < std::numeric_limits<Integer>::min() || r > std::numeric_limits<Integer>::max()) return false;
  Var->Value = static_cast<Integer>(r);
  return true;
}

// False leaves the target untouched, so Execute can go on with the operand it already has and the
// expression is evaluated once.
bool TfsAssignOpStmt::appendInPlace(const Variant& operand) {
  if (appendTarget_ == AppendTarget::none || Var->IsReadOnly || Var->OnGetVarValue) return false;
  if (appendTarget_ == AppendTarget::text) {
    const String* text = operand.TextData();
    if (text == nullptr) return false;
    // Appending to the existing text avoids copying all of it for every piece added in a loop.
    static_cast<TfsStringVariable*>(Var)->Str.append(*text);
    return true;
  }
  Var->Value += operand;
  return true;
}

void TfsAssignOpStmt::Execute() {
  if (!notify()) return;
  if (countable_ && countInPlace()) return;
  if (appendable_) {
    Variant operand = Expr->GetValue();
    if (!appendInPlace(operand)) Var->SetValue(Var->GetValue() + operand);
    return;
  }
  // Read before the operand, because the operand's code may change this very variable; the
  // operation uses the value from before.
  Variant current = Var->GetValue();
  Variant operand = Expr->GetValue();
  switch (op_) {
    case u'+': Var->TakeValue(current + operand); break;
    case u'-': Var->TakeValue(current - operand); break;
    case u'*': Var->TakeValue(current * operand); break;
    default: Var->TakeValue(current / operand); break;
  }
}

void TfsCallStmt::Execute() {
  if (!notify()) return;
  if (Modificator.empty()) {
    // As a statement the call's result is not used.
    Designator->NeedResult = false;
    Designator->GetValue();
  } else if (Modificator == u"+") {
    Designator->SetValue(Designator->GetValue() + Variant(1));
  } else if (Modificator == u"-") {
    Designator->SetValue(Designator->GetValue() - Variant(1));
  }
}

TfsIfStmt::TfsIfStmt(TfsScript* AProgram, const String& unitName, const String& sourcePos)
    : TfsStatement(AProgram, unitName, sourcePos), ElseStmt(std::make_unique<TfsStatement>(AProgram, unitName, sourcePos)) {}

void TfsIfStmt::Execute() {
  if (!notify()) return;
  // The statement's own list is the true branch. ElseStmt is created by the constructor and may be
  // empty, so it needs no null test.
  if (Condition->GetValue().AsBoolean()) runList();
  else ElseStmt->Execute();
}

TfsCaseStmt::TfsCaseStmt(TfsScript* AProgram, const String& unitName, const String& sourcePos)
    : TfsStatement(AProgram, unitName, sourcePos), ElseStmt(std::make_unique<TfsStatement>(AProgram, unitName, sourcePos)) {}

void TfsCaseStmt::Execute() {
  Variant value = Condition->GetValue();
  if (!notify()) return;
  for (const auto& item : items_) {
    // The cast is unchecked, so nothing but case selectors may be added to this statement's list.
    // The first one that matches runs and the rest are skipped.
    auto* selector = static_cast<TfsCaseSelector*>(item.get());
    if (selector->Check(value)) {
      selector->Execute();
      return;
    }
  }
  ElseStmt->Execute();
}

void TfsRepeatStmt::Execute() {
  if (!notify()) return;
  for (;;) {
    runList();
    if (loopEnds(Program)) break;
    // Without InverseCondition the loop ends when the condition is true, with it when the
    // condition is false. The test comes after the body, so the body runs at least once.
    if (Condition->GetValue().AsBoolean() == !InverseCondition) break;
  }
  // Cleared here, otherwise the Break would also end the loop or list around this one.
  Program->BreakCalled = false;
}

void TfsWhileStmt::Execute() {
  if (!notify()) return;
  while (Condition->GetValue().AsBoolean()) {
    runList();
    if (loopEnds(Program)) break;
  }
  Program->BreakCalled = false;
}

void TfsForStmt::Execute() {
  Integer first = 0, last = 0;
  try {
    // Both bounds are evaluated once, before the line is reported. If that fails, the line is
    // still reported so the host knows where the script was.
    first = BeginValue->GetValue().AsInteger();
    last = EndValue->GetValue().AsInteger();
  } catch (...) {
    notify();
    throw;
  }
  if (!notify()) return;
  if (!Down && last >= first) {
    // Counts in Int64 because an Integer counter would overflow when last is the largest Integer.
    for (Int64 i = first; i <= last; ++i) {
      // Set from the counter on each pass, so assignments to the variable in the body do not
      // change the number of passes. If the range is empty the variable keeps its old value.
      Variable->Value = static_cast<Integer>(i);
      runList();
      if (loopEnds(Program)) break;
    }
  } else if (Down && first >= last) {
    for (Int64 i = first; i >= last; --i) {
      Variable->Value = static_cast<Integer>(i);
      runList();
      if (loopEnds(Program)) break;
    }
  }
  Program->BreakCalled = false;
}

void TfsVbForStmt::Execute() {
  Variant current = BeginValue->GetValue();
  Variant last = EndValue->GetValue();
  Variant step = Step ? Step->GetValue() : Variant(1);
  bool negative = step < Variant(0);
  if (!notify()) return;
  while (negative ? current >= last : current <= last) {
    Variable->Value = current;
    runList();
    if (loopEnds(Program)) break;
    // Advances from the loop's own value, not from the variable. From 1 to 2 with step 0.5 the
    // passes see 1, 1.5 and 2.
    current = current + step;
  }
  Program->BreakCalled = false;
}

TfsCppForStmt::TfsCppForStmt(TfsScript* AProgram, const String& unitName, const String& sourcePos)
    : TfsStatement(AProgram, unitName, sourcePos),
      FirstStmt(std::make_unique<TfsStatement>(AProgram, unitName, sourcePos)),
      SecondStmt(std::make_unique<TfsStatement>(AProgram, unitName, sourcePos)) {}

void TfsCppForStmt::Execute() {
  if (!notify()) return;
  FirstStmt->Execute();
  if (!Program->stopRequested()) {
    while (Expression->GetValue().AsBoolean()) {
      runList();
      if (loopEnds(Program)) break;
      // Also runs after a Continue, because loopEnds has cleared that flag; after a Break or Exit
      // it is skipped.
      SecondStmt->Execute();
    }
  }
  Program->BreakCalled = false;
}

TfsTryStmt::TfsTryStmt(TfsScript* AProgram, const String& unitName, const String& sourcePos)
    : TfsStatement(AProgram, unitName, sourcePos), ExceptStmt(std::make_unique<TfsStatement>(AProgram, unitName, sourcePos)) {}

void TfsTryStmt::Execute() {
  if (!notify()) return;
  if (IsExcept) {
    try {
      runList();
    } catch (Exception& e) {
      Program->SetVariables(u"ExceptionClassName", e.ClassName());
      Program->SetVariables(u"ExceptionMessage", e.Message());
      Program->ErrorPos = *Program->LastSourcePos;
      ExceptStmt->Execute();
    }
    return;
  }
  auto runFinally = [this] {
    bool exitCalled = Program->ExitCalled;
    // Set aside while the finally part runs, since runList would otherwise stop after its first
    // statement. Afterwards the pending Exit goes on.
    Program->ExitCalled = false;
    ExceptStmt->Execute();
    Program->ExitCalled = exitCalled;
  };
  try {
    runList();
  } catch (...) {
    // The error's position is the failing statement's; the finally part must not clear it.
    String errorPos = Program->ErrorPos;
    runFinally();
    Program->ErrorPos = errorPos;
    throw;
  }
  // Reached on a normal end and also after Exit, Break or a stop request, as those return from
  // runList without throwing.
  runFinally();
}

void TfsBreakStmt::Execute() { Program->BreakCalled = true; }

void TfsContinueStmt::Execute() { Program->ContinueCalled = true; }

void TfsExitStmt::Execute() {
  notify();
  // Set whatever notify returns: the lists and loops around this statement end either way.
  Program->ExitCalled = true;
}

void TfsWithStmt::Execute() {
  runList();
  Variable->SetValue(Designator->GetValue());
}

}  // namespace velmora::script
