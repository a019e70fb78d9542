// Designators and expressions: how the interpreter reads and writes values.
#include "script/fsInterpreter.h"

#include <algorithm>
#include <limits>
#include <new>
#include <typeinfo>

#include "platform/rtl/Strings.h"
#include "script/fsMessages.h"

namespace velmora::script {

using namespace velmora::rtl;

// ---- designators ----

TfsDesignator::TfsDesignator(TfsScript* AProgram)
    : TfsCustomVariable(String(), fvtInt, String()), FProgram(AProgram), FMainProg(AProgram) {
  for (TfsScript* script = AProgram; script != nullptr; script = script->Parent) {
    if (script->MainProg) {
      FMainProg = script;
      break;
    }
  }
  FProgram->UseClassLateBinding = FMainProg->UseClassLateBinding;
}

TfsDesignator::~TfsDesignator() = default;

TfsDesignatorItem* TfsDesignator::AddStep() {
  steps_.push_back(std::make_unique<TfsDesignatorItem>());
  return steps_.back().get();
}

void TfsDesignator::RemoveLastStep() { steps_.pop_back(); }

void TfsDesignator::Finalize() {
  TfsCustomVariable* last = steps_.back()->Ref;
  SetTyp(last->Typ());
  SetTypeName(last->TypeName());
  if (Typ() == fvtConstructor) {
    SetTyp(fvtClass);
    SetTypeName(steps_.size() > 1 ? steps_[steps_.size() - 2]->Ref->TypeName() : String());
  }
  IsReadOnly = last->IsReadOnly;
  TfsCustomVariable* first = steps_.front()->Ref;
  if (steps_.size() == 1 && dynamic_cast<TfsVariable*>(first) != nullptr) {
    FKind = dkVariable;
    RefItem = first;
  } else if (steps_.size() == 2 && dynamic_cast<TfsStringVariable*>(first) != nullptr && !steps_[1]->Args.empty()) {
    FKind = dkStringArray;
    RefItem = first;
    Ref1 = steps_[1]->Args[0].get();
  } else if (steps_.size() == 2 && dynamic_cast<TfsVariable*>(first) != nullptr && first->Typ() == fvtArray) {
    FKind = dkArray;
    RefItem = first;
    Ref1 = first->RefItem;
    Ref2 = steps_[1].get();
  } else {
    FKind = dkOther;
  }
  hostCall_ = steps_.size() == 1 && typeid(*first) == typeid(TfsMethodHelper) && !first->IsMacro
                  ? static_cast<TfsMethodHelper*>(first)
                  : nullptr;
  constantArgument_ = nullptr;
  argumentsChecked_ = false;
}

void TfsDesignator::Borrow(TfsDesignator& other) {
  std::swap(steps_, other.steps_);
  FKind = other.FKind;
  Ref1 = other.Ref1;
  Ref2 = other.Ref2;
  SetTyp(other.Typ());
  SetTypeName(other.TypeName());
  IsReadOnly = other.IsReadOnly;
  RefItem = other.RefItem;
  hostCall_ = other.hostCall_;
  constantArgument_ = nullptr;
  argumentsChecked_ = false;
}

void TfsDesignator::ResolveLateBinding() {
  if (!LateBindingXmlSource) return;
  std::unique_ptr<TfsXMLItem> source = std::move(LateBindingXmlSource);
  TfsILParser parser(*FProgram);
  std::unique_ptr<TfsDesignator> resolved = parser.DoDesignator(source.get(), FProgram, emNone);
  Borrow(*resolved);
}

namespace {

// Sets the step's parameters from its arguments. Every argument is evaluated before any
// parameter is set: an argument may call the same procedure.
void setArguments(TfsDesignatorItem& step, TfsCustomVariable* item) {
  const std::size_t n = std::min(step.Args.size(), static_cast<std::size_t>(item->Count()));
  auto argument = [&](std::size_t j) { return item->IsMacro ? Variant(step.Args[j]->Source) : step.Args[j]->GetValue(); };
  if (n == 1) {
    // A single argument, the common host call, is set straight from its value.
    item->GetParam(0)->TakeValue(argument(0));
  } else if (n > 1) {
    // Short lists stay off the heap.
    constexpr std::size_t kInline = 6;
    Variant inlineArgs[kInline];
    std::vector<Variant> heapArgs;
    Variant* args = inlineArgs;
    if (n > kInline) {
      heapArgs.resize(n);
      args = heapArgs.data();
    }
    for (std::size_t j = 0; j < n; ++j) args[j] = argument(j);
    for (std::size_t j = 0; j < n; ++j) item->GetParam(static_cast<int>(j))->TakeValue(std::move(args[j]));
  }
}

// Writes the values of var parameters back to the arguments they came from.
void writeBackVarParams(TfsDesignatorItem& step, TfsCustomVariable* item) {
  for (int j = 0; j < item->Count() && j < step.Count(); ++j)
    if (item->GetParam(j)->IsVarParam) step.Args[static_cast<std::size_t>(j)]->SetValue(item->GetParam(j)->Value);
}

}  // namespace

Variant TfsDesignator::GetValue() {
  if (LateBindingXmlSource) ResolveLateBinding();
  if (hostCall_ == nullptr) return walk(false, Variant());
  // What the walk does for a first step that is a host method: nothing before it, no
  // procedure frame to keep.
  TfsDesignatorItem& step = *steps_.front();
  if (!argumentsChecked_) {
    argumentsChecked_ = true;
    TfsCustomExpression* only = step.Args.size() == 1 ? step.Args[0].get() : nullptr;
    auto* expression = only != nullptr && typeid(*only) == typeid(TfsExpression) ? static_cast<TfsExpression*>(only) : nullptr;
    const TfsParamItem* param = hostCall_->Count() >= 1 ? hostCall_->GetParam(0) : nullptr;
    if (expression != nullptr && param != nullptr && typeid(*param) == typeid(TfsParamItem))
      constantArgument_ = expression->ConstantValue();
  }
  if (constantArgument_ != nullptr) {
    // What setArguments does with a constant: TfsParamItem::TakeValue of its value.
    TfsParamItem* param = hostCall_->GetParam(0);
    if (!param->IsReadOnly) {
      // Copied in place: the assignment would build a copy and move it in.
      param->Value.~Variant();
      new (&param->Value) Variant(*constantArgument_);
    }
  } else {
    setArguments(step, hostCall_);
  }
  hostCall_->ParentRef = nullptr;
  if (hostCall_->ParentValue.VarType() != varNull) hostCall_->ParentValue = Variant::Null();
  hostCall_->Program = FProgram;
  hostCall_->NeedResult = NeedResult;
  Variant result = hostCall_->GetValue();
  writeBackVarParams(step, hostCall_);
  return result;
}

void TfsDesignator::SetValue(const Variant& value) {
  ResolveLateBinding();
  walk(true, value);
}

Variant TfsDesignator::walk(bool writing, const Variant& value) {
  Variant current = Variant::Null();
  TfsCustomVariable* previous = nullptr;
  for (std::size_t s = 0; s < steps_.size(); ++s) {
    TfsDesignatorItem& step = *steps_[s];
    TfsCustomVariable* item = step.Ref;
    bool last = s + 1 == steps_.size();
    if (item->AsDesignator() != nullptr) {
      current = item->GetValue();
      previous = item;
      continue;
    }
    TfsProcVariable* proc = item->AsProcedure();
    int frame = proc != nullptr && proc->Executing() ? proc->SaveLocalVariables() : -1;
    try {
      setArguments(step, item);
      if (TfsCustomHelper* helper = item->AsHelper()) {
        helper->ParentRef = previous;
        helper->ParentValue = current;
        helper->Program = FProgram;
      }
      if (writing && last) {
        item->SetValue(value);
      } else {
        item->NeedResult = last ? NeedResult : true;
        current = item->GetValue();
      }
      writeBackVarParams(step, item);
    } catch (...) {
      if (frame >= 0) proc->RestoreLocalVariables(frame, false, &step);
      throw;
    }
    if (frame >= 0) proc->RestoreLocalVariables(frame, false, &step);
    previous = item;
  }
  return current;
}

Variant TfsVariableDesignator::GetValue() { return RefItem->GetValue(); }
void TfsVariableDesignator::SetValue(const Variant& value) { RefItem->SetValue(value); }

Variant TfsStringDesignator::GetValue() {
  const String& text = static_cast<TfsStringVariable*>(RefItem)->Str;
  return String(1, text[CharIndex(text, Ref1->GetValue())]);
}

void TfsStringDesignator::SetValue(const Variant& value) {
  String& text = static_cast<TfsStringVariable*>(RefItem)->Str;
  std::size_t at = CharIndex(text, Ref1->GetValue());
  String with = value.AsString();
  text[at] = with.empty() ? Char(0) : with[0];
}

namespace {
void setArrayIndexes(TfsCustomVariable* accessor, TfsCustomVariable* array, TfsDesignatorItem* indexes) {
  static_cast<TfsCustomHelper*>(accessor)->ParentRef = array;
  for (int i = 0; i < indexes->Count() && i < accessor->Count(); ++i)
    accessor->GetParam(i)->TakeValue(indexes->Args[static_cast<std::size_t>(i)]->GetValue());
}
}  // namespace

Variant TfsArrayDesignator::GetValue() {
  setArrayIndexes(Ref1, RefItem, Ref2);
  return Ref1->GetValue();
}

void TfsArrayDesignator::SetValue(const Variant& value) {
  setArrayIndexes(Ref1, RefItem, Ref2);
  Ref1->SetValue(value);
}

// ---- expression nodes ----

namespace {

// An Integer (Booleans counted as -1 and 0), Int64 or Double held without a Variant, so that
// arithmetic on numbers builds no Variant per node.
struct UnboxedNumber {
  enum Kind : unsigned char { kInt, kInt64, kDouble };
  // Left uninitialized, so that a run's operand stack costs nothing to set up.
  Kind kind;
  union {
    rtl::Int64 i;
    double d;
  };
  // False for any other value.
  static bool Of(const Variant& value, UnboxedNumber& out);
  Variant Boxed() const;
  // +, -, * and /, with the Variant operators' result types; false where they would widen
  // further (an Int64 overflow) or raise (division by zero). out may be x.
  static bool Arithmetic(TfsOperatorType op, const UnboxedNumber& x, const UnboxedNumber& y, UnboxedNumber& out);
  static bool Negated(const UnboxedNumber& x, UnboxedNumber& out);
};

// The arithmetic of a subtree flattened into postfix steps, run without a call per node.
struct NumberProgram {
  // kWithConstant and kWithVariable apply the operator to the top and the step's own
  // operand, a leaf that is then never pushed.
  enum Code : unsigned char { kConstant, kVariable, kBinary, kNegate, kWithConstant, kWithVariable };
  struct Step {
    Code code;
    TfsOperatorType op;
    UnboxedNumber constant;
    const TfsCustomVariable* variable;
  };
  // Deeper subtrees are left to the Variant path.
  static constexpr int kMaxDepth = 32;
  std::vector<Step> steps;
  // False when a variable holds no number or the arithmetic declines.
  bool Run(UnboxedNumber& out) const;
};

}  // namespace

bool NumberProgram::Run(UnboxedNumber& out) const {
  UnboxedNumber stack[kMaxDepth];
  int top = 0;
  // A value hook set since compiling runs code: the Variant path reads the variable.
  auto read = [](const TfsCustomVariable* variable, UnboxedNumber& to) {
    return !variable->OnGetVarValue && UnboxedNumber::Of(variable->Value, to);
  };
  UnboxedNumber operand;
  for (const Step& step : steps) {
    // The right operand of the binary steps; the others are done in the switch.
    const UnboxedNumber* right = nullptr;
    switch (step.code) {
      case kConstant: stack[top++] = step.constant; continue;
      case kVariable:
        if (!read(step.variable, stack[top])) return false;
        ++top;
        continue;
      case kNegate:
        if (!UnboxedNumber::Negated(stack[top - 1], stack[top - 1])) return false;
        continue;
      case kBinary: right = &stack[--top]; break;
      case kWithConstant: right = &step.constant; break;
      case kWithVariable:
        if (!read(step.variable, operand)) return false;
        right = &operand;
        break;
    }
    if (!UnboxedNumber::Arithmetic(step.op, stack[top - 1], *right, stack[top - 1])) return false;
  }
  out = stack[0];
  return true;
}

bool UnboxedNumber::Of(const Variant& value, UnboxedNumber& out) {
  switch (value.VarType()) {
    case varInteger: out.kind = kInt; out.i = value.AsInteger(); return true;
    case varInt64: out.kind = kInt64; out.i = value.AsInt64(); return true;
    case varDouble: out.kind = kDouble; out.d = value.AsDouble(); return true;
    // The Variant operators count True as -1, as an Integer.
    case varBoolean: out.kind = kInt; out.i = value.AsBoolean() ? -1 : 0; return true;
    default: return false;
  }
}

Variant UnboxedNumber::Boxed() const {
  switch (kind) {
    case kInt: return Variant(static_cast<Integer>(i));
    case kInt64: return Variant(static_cast<long long>(i));
    default: return Variant(d);
  }
}

bool UnboxedNumber::Arithmetic(TfsOperatorType op, const UnboxedNumber& x, const UnboxedNumber& y, UnboxedNumber& out) {
  // Reals are computed in long double, as the Variant operators do, for the same rounding.
  auto real = [](const UnboxedNumber& n) {
    return n.kind == kDouble ? static_cast<long double>(n.d) : static_cast<long double>(n.i);
  };
  // Each result is complete before out, which may be x, changes.
  if (op == opDivFloat) {
    const long double divisor = real(y);
    if (divisor == 0) return false;  // the Variant operator raises the right error
    const double quotient = static_cast<double>(real(x) / divisor);
    out.kind = kDouble;
    out.d = quotient;
    return true;
  }
  if (x.kind == kDouble || y.kind == kDouble) {
    const long double a = real(x);
    const long double b = real(y);
    const double result = static_cast<double>(op == opPlus ? a + b : op == opMinus ? a - b : a * b);
    out.kind = kDouble;
    out.d = result;
    return true;
  }
  Int64 r = 0;
  if (x.kind == kInt && y.kind == kInt) {
    // Two Integers cannot overflow 64 bits; the result stays Integer while it fits.
    r = op == opPlus ? x.i + y.i : op == opMinus ? x.i - y.i : x.i * y.i;
    out.kind = r >= std::numeric_limits<Integer>::min() && r <= std::numeric_limits<Integer>::max() ? kInt : kInt64;
    out.i = r;
    return true;
  }
  // An Int64 result that overflows widens further: the Variant operator decides.
  const bool overflow = op == opPlus    ? __builtin_add_overflow(x.i, y.i, &r)
                        : op == opMinus ? __builtin_sub_overflow(x.i, y.i, &r)
                                        : __builtin_mul_overflow(x.i, y.i, &r);
  if (overflow) return false;
  out.kind = kInt64;
  out.i = r;
  return true;
}

bool UnboxedNumber::Negated(const UnboxedNumber& x, UnboxedNumber& out) {
  if (x.kind == kDouble) {
    out.kind = kDouble;
    out.d = -x.d;
    return true;
  }
  if (x.i == std::numeric_limits<Int64>::min()) return false;
  // Only an Integer's lowest value leaves the Integer range.
  const Kind kind = x.kind == kInt && -x.i <= std::numeric_limits<Integer>::max() ? kInt : kInt64;
  out.i = -x.i;
  out.kind = kind;
  return true;
}

class TfsExpressionNode : public TfsCustomVariable {
 public:
  explicit TfsExpressionNode(TfsVarType typ) : TfsCustomVariable(String(), typ, String()) {}
  // Freed without recursion: a long expression chains thousands of nodes one under another.
  ~TfsExpressionNode() override {
    if (Left == nullptr && Right == nullptr) return;
    std::vector<std::unique_ptr<TfsExpressionNode>> pending;
    if (Left != nullptr) pending.push_back(std::move(Left));
    if (Right != nullptr) pending.push_back(std::move(Right));
    while (!pending.empty()) {
      std::unique_ptr<TfsExpressionNode> node = std::move(pending.back());
      pending.pop_back();
      if (node->Left != nullptr) pending.push_back(std::move(node->Left));
      if (node->Right != nullptr) pending.push_back(std::move(node->Right));
    }
  }
  virtual int Priority() const = 0;
  // Takes ownership; a third operand only comes from a malformed program.
  void AttachChild(TfsExpressionNode* node) {
    if (Left == nullptr) Left.reset(node);
    else if (Right == nullptr) Right.reset(node);
    else {
      delete node;
      throw Exception(SMalformedExpression);
    }
    if (node != nullptr) node->Parent = this;
  }
  // Hands the child back to the caller.
  TfsExpressionNode* DetachChild(TfsExpressionNode* node) {
    if (Left.get() == node) return Left.release();
    if (Right.get() == node) return Right.release();
    return nullptr;
  }
  // The node's value in place when reading it runs nothing and copies nothing; else nullptr.
  virtual const Variant* Peek() { return nullptr; }
  std::unique_ptr<TfsExpressionNode> Left;
  std::unique_ptr<TfsExpressionNode> Right;
  TfsExpressionNode* Parent = nullptr;
  // Found by the type check, bottom up: the subtree's type, whether reading it runs no
  // script code, and how many nodes deep its evaluation nests on the stack.
  TfsTypeRec Checked;
  bool NoCode = true;
  int StackDepth = 1;
};

namespace {

TfsVarType typeOfConstant(const Variant& value) {
  switch (value.VarType()) {
    case varBoolean: return fvtBool;
    case varSingle:
    case varDouble:
    case varCurrency: return fvtFloat;
    case varInt64: return fvtInt64;
    case varOleStr:
    case varString:
    case varUString: return fvtString;
    default: return fvtInt;
  }
}

class TfsOperandNode : public TfsExpressionNode {
 public:
  explicit TfsOperandNode(const Variant& value) : TfsExpressionNode(typeOfConstant(value)) { Value = value; }
  int Priority() const override { return 0; }
  const Variant* Peek() override { return &Value; }
};

class TfsDesignatorNode : public TfsOperandNode {
 public:
  explicit TfsDesignatorNode(std::unique_ptr<TfsDesignator> designator)
      : TfsOperandNode(Variant::Null()), Designator(std::move(designator)) {
    SetTyp(Designator->Typ());
    SetTypeName(Designator->TypeName());
    Var = dynamic_cast<TfsVariableDesignator*>(Designator.get()) != nullptr ? Designator->RefItem : Designator.get();
    // These two read their own Value unless a value hook is set.
    plain_ = typeid(*Var) == typeid(TfsVariable) || typeid(*Var) == typeid(TfsParamItem);
  }
  Variant GetValue() override { return Var->GetValue(); }
  const Variant* Peek() override { return plain_ && !Var->OnGetVarValue ? &Var->Value : nullptr; }
  // The variable when reading it reads its Value, unless a value hook is set; else nullptr.
  const TfsCustomVariable* PlainVariable() const { return plain_ ? Var : nullptr; }
  std::unique_ptr<TfsDesignator> Designator;
  TfsCustomVariable* Var;

 private:
  bool plain_;
};

class TfsSetNode : public TfsOperandNode {
 public:
  explicit TfsSetNode(std::unique_ptr<TfsSetExpression> set) : TfsOperandNode(Variant::Null()), SetExpression(std::move(set)) {
    SetTyp(fvtVariant);
  }
  Variant GetValue() override { return SetExpression->GetValue(); }
  const Variant* Peek() override { return nullptr; }
  std::unique_ptr<TfsSetExpression> SetExpression;
};

class TfsOperatorNode : public TfsExpressionNode {
 public:
  TfsOperatorNode(TfsOperatorType op, int priority) : TfsExpressionNode(fvtVariant), Op(op), priority_(priority) {}
  int Priority() const override { return priority_; }
  Variant GetValue() override {
    if (Unboxed) {
      Variant value;
      if (ComputeUnboxed(value)) return value;
    }
    if (LeftItem != nullptr) {
      const Variant left = LeftItem->GetValue();
      return withLeft(left);
    }
    if (Spine > kRecursiveSpine) return spineValue();
    return boxed();
  }
  // Operator nodes chained through their left operands down to this one, which a long
  // expression such as "1 + 1 + ... + 1" makes as long as its operands are many.
  int Spine = 1;
  // Longer chains are evaluated in a loop, not one native frame per node.
  static constexpr int kRecursiveSpine = 16;
  // The unboxed computation alone: false, having run nothing, where it declines.
  bool ComputeUnboxed(Variant& out) {
    if (!Unboxed) return false;
    if (!numbers_) compileNumbers();
    UnboxedNumber number;
    if (!numbers_ || !numbers_->Run(number)) return false;
    out = number.Boxed();
    return true;
  }
  TfsOperatorType Op;
  bool OptimizeBool = false;
  bool strCat = false;
  bool LeftInPlace = false;
  // An arithmetic operator over a subtree that runs no code: its numbers may be computed
  // unboxed, and when that declines, read again through Variants with nothing run twice.
  bool Unboxed = false;
  // For +, -, * and /: the item a designator on the left reads when it cannot be read in
  // place (a host or script function call), read with no operand node between; nullptr for
  // any other operator or operand.
  TfsCustomVariable* LeftItem = nullptr;
  // A constant right operand, read in place; nullptr for any other.
  const Variant* RightConstant = nullptr;

 private:
  static bool isBracket(TfsOperatorType op) { return op == opLeftBracket || op == opRightBracket; }
  // The value through Variants.
  Variant boxed() {
    if (Op == opPlus || Op == opMinus || Op == opMul || Op == opDivFloat) {
      // Operands that are constants or plain variables are used in place, not copied. The
      // left one only when the right one runs no code that could change it first.
      if (const Variant* leftAt = LeftInPlace ? Left->Peek() : nullptr) return withLeft(*leftAt);
    }
    // A bracket left open gives Null without reading its operand.
    if (isBracket(Op)) return Variant::Null();
    const Variant left = Left->GetValue();
    return combine(left);
  }
  // The value once the left (or only) operand is known; the right one is read after it.
  Variant combine(const Variant& left) {
    switch (Op) {
      case opPlus:
      case opMinus:
      case opMul:
      case opDivFloat: return withLeft(left);
      case opNone: return left;
      case opGreat: return left > Right->GetValue();
      case opLess: return left < Right->GetValue();
      case opLessEq: return left <= Right->GetValue();
      case opGreatEq: return left >= Right->GetValue();
      case opNonEq: return left != Right->GetValue();
      case opEq: return left == Right->GetValue();
      case opOr:
        if (OptimizeBool) return left.AsBoolean() ? left : Right->GetValue();
        return VarOr(left, Right->GetValue());
      case opXor: return VarXor(left, Right->GetValue());
      case opDivInt: return VarIntDiv(left, Right->GetValue());
      case opMod: return VarMod(left, Right->GetValue());
      case opAnd:
        if (OptimizeBool) return left.AsBoolean() ? Right->GetValue() : left;
        return VarAnd(left, Right->GetValue());
      case opShl: return VarShl(left, Right->GetValue());
      case opShr: return VarShr(left, Right->GetValue());
      case opNot: return VarNot(left);
      case opUnMinus: return -left;
      case opIn: return in(left);
      case opIs: return is(left);
      default: return Variant::Null();
    }
  }
  // The chain below this node evaluated bottom up in a loop: the first node short enough is
  // read as usual, and each node above combines the value below with its right operand.
  Variant spineValue() {
    std::vector<TfsOperatorNode*> chain;
    TfsOperatorNode* bottom = this;
    while (bottom->Spine > kRecursiveSpine) {
      chain.push_back(bottom);
      bottom = static_cast<TfsOperatorNode*>(bottom->Left.get());
    }
    // Nothing under an open bracket is read.
    std::size_t next = chain.size();
    for (std::size_t i = 0; i < chain.size(); ++i) {
      if (isBracket(chain[i]->Op)) {
        next = i;
        break;
      }
    }
    Variant value = next < chain.size() ? Variant::Null() : bottom->GetValue();
    while (next-- > 0) chain[next]->combineInto(value);
    return value;
  }
  // combine, where the value below may be given up: a text that a long chain of + builds
  // grows in place instead of being copied at every operand.
  void combineInto(Variant& value) {
    const TVarType type = value.VarType();
    if (Op != opPlus || (type != varUString && type != varOleStr)) {
      value = combine(value);
      return;
    }
    // A text is never an unboxed number, so arithmetic would come to the Variant sum.
    const Variant* rightAt = RightConstant != nullptr ? RightConstant : Right->Peek();
    Variant right;
    if (rightAt == nullptr) {
      right = Right->GetValue();
      rightAt = &right;
    }
    if (!strCat) value = std::move(value) + *rightAt;
    else if (type != varUString) value = combine(value);
    else if (rightAt->TextData() != nullptr) value += *rightAt;
    else value += Variant(rightAt->AsString());
  }
  // Compiled at first use, once the tree no longer changes; Unboxed goes off for a subtree
  // with an operand that can never be an unboxed number.
  void compileNumbers();
  std::unique_ptr<NumberProgram> numbers_;
  // The four arithmetic operators once the left operand is known.
  Variant withLeft(const Variant& left) {
    if (RightConstant != nullptr) return arithmetic(left, *RightConstant);
    if (const Variant* rightAt = Right->Peek()) return arithmetic(left, *rightAt);
    const Variant right = Right->GetValue();
    return arithmetic(left, right);
  }
  Variant arithmetic(const Variant& left, const Variant& right) const {
    // Two numbers, such as a host function's result and a constant, are computed as the
    // unboxed path computes them, which gives what the Variant operators give.
    UnboxedNumber x, y;
    if (UnboxedNumber::Of(left, x) && UnboxedNumber::Of(right, y) && UnboxedNumber::Arithmetic(Op, x, y, x))
      return x.Boxed();
    switch (Op) {
      case opPlus:
        if (strCat && (left.VarType() == varString || left.VarType() == varUString)) return left.AsString() + right.AsString();
        return left + right;
      case opMinus: return left - right;
      case opMul: return left * right;
      default: return left / right;
    }
  }
  bool in(const Variant& left) {
    if (auto* set = dynamic_cast<TfsSetNode*>(Right.get())) return set->SetExpression->Check(left);
    Variant right = Right->GetValue();
    if (!VarIsArray(right)) return false;
    int high = VarArrayHighBound(right, 1);
    for (int i = 0; i <= high; ++i) {
      Variant element = VarArrayGet(right, {i});
      if (left == element) return true;
      if (i < high - 1 && VarIsNull(VarArrayGet(right, {i + 1}))) {
        if (left >= element && left <= VarArrayGet(right, {i + 2})) return true;
        i += 2;
      }
    }
    return false;
  }
  bool is(const Variant& left) {
    TObject* object = InstanceOf(left);
    auto* node = dynamic_cast<TfsDesignatorNode*>(Right.get());
    if (object == nullptr || node == nullptr) return false;
    auto* cls = dynamic_cast<TfsClassVariable*>(node->Designator->GetItem(0)->Ref);
    return cls != nullptr && object->InheritsFrom(cls->ClassRef());
  }
  int priority_;
};

// Appends the postfix steps of node; false when a step can never give an unboxed number, and
// for subtrees deeper than the operand stack, which the Variant path evaluates.
bool emitNumbers(TfsExpressionNode* node, NumberProgram& program, int& size, int depth = 0) {
  if (auto* op = dynamic_cast<TfsOperatorNode*>(node)) {
    if (!op->Unboxed || depth >= NumberProgram::kMaxDepth || !emitNumbers(op->Left.get(), program, size, depth + 1))
      return false;
    if (op->Op == opUnMinus) {
      program.steps.push_back({NumberProgram::kNegate, opUnMinus, {}, nullptr});
      return true;
    }
    if (!emitNumbers(op->Right.get(), program, size, depth + 1)) return false;
    NumberProgram::Step& right = program.steps.back();
    if (right.code == NumberProgram::kConstant || right.code == NumberProgram::kVariable) {
      // A leaf on the right is applied where it stands, never pushed.
      right.code = right.code == NumberProgram::kConstant ? NumberProgram::kWithConstant : NumberProgram::kWithVariable;
      right.op = op->Op;
    } else {
      program.steps.push_back({NumberProgram::kBinary, op->Op, {}, nullptr});
    }
    --size;
    return true;
  }
  if (node == nullptr) return false;
  NumberProgram::Step step{NumberProgram::kConstant, opNone, {}, nullptr};
  if (auto* designator = dynamic_cast<TfsDesignatorNode*>(node)) {
    step.code = NumberProgram::kVariable;
    step.variable = designator->PlainVariable();
    if (step.variable == nullptr) return false;
  } else if (typeid(*node) != typeid(TfsOperandNode) || !UnboxedNumber::Of(node->Value, step.constant)) {
    return false;
  }
  if (++size > NumberProgram::kMaxDepth) return false;
  program.steps.push_back(step);
  return true;
}

void TfsOperatorNode::compileNumbers() {
  auto program = std::make_unique<NumberProgram>();
  int size = 0;
  if (emitNumbers(this, *program, size)) numbers_ = std::move(program);
  else Unboxed = false;
}

struct OperatorEntry {
  const char16_t* name;
  TfsOperatorType op;
  int priority;
};

constexpr OperatorEntry kOperators[] = {
    {u" ", opNone, 7},        {u">", opGreat, 4},     {u"<", opLess, 4},          {u"<=", opLessEq, 4},
    {u">=", opGreatEq, 4},    {u"<>", opNonEq, 4},    {u"=", opEq, 4},            {u"+", opPlus, 3},
    {u"STRCAT", opPlus, 3},   {u"-", opMinus, 3},     {u"OR", opOr, 3},           {u"XOR", opXor, 3},
    {u"*", opMul, 2},         {u"/", opDivFloat, 2},  {u"DIV", opDivInt, 2},      {u"MOD", opMod, 2},
    {u"AND", opAnd, 2},       {u"SHL", opShl, 2},     {u"SHR", opShr, 2},         {u"(", opLeftBracket, 6},
    {u")", opRightBracket, 5}, {u"NOT", opNot, 1},    {u"UNMINUS", opUnMinus, 1}, {u"IN", opIn, 4},
    {u"IS", opIs, 4}};

TfsOperatorNode* makeOperator(const String& name) {
  String upper = UpperCase(name);
  for (const auto& entry : kOperators) {
    if (upper == entry.name) {
      auto* node = new TfsOperatorNode(entry.op, entry.priority);
      node->strCat = upper == u"STRCAT";
      return node;
    }
  }
  return nullptr;
}

// True when evaluating the subtree runs no script code: only constants, plain variables and operators.
bool runsNoCode(const TfsExpressionNode* root) {
  std::vector<const TfsExpressionNode*> pending{root};
  while (!pending.empty()) {
    const TfsExpressionNode* node = pending.back();
    pending.pop_back();
    if (node == nullptr) continue;
    if (auto* op = dynamic_cast<const TfsOperatorNode*>(node)) {
      pending.push_back(op->Left.get());
      pending.push_back(op->Right.get());
    } else if (auto* d = dynamic_cast<const TfsDesignatorNode*>(node)) {
      if (dynamic_cast<const TfsVariableDesignator*>(d->Designator.get()) == nullptr) return false;
    } else if (dynamic_cast<const TfsSetNode*>(node) != nullptr) {
      return false;
    }
  }
  return true;
}

// Operands known to be texts never take the unboxed path, which would only decline.
bool isText(TfsVarType typ) { return typ == fvtString || typ == fvtChar; }

bool isComparison(TfsOperatorType op) { return op >= opGreat && op <= opEq; }

// Deeper expressions are refused at compiling: each level of nesting that is not a chain
// through left operands costs native stack when the expression runs.
constexpr int kMaxExpressionDepth = 1000;

// What a leaf gives the check of its operator.
void checkLeaf(TfsExpressionNode* node) {
  node->Checked = {node->Typ(), node->TypeName()};
  if (auto* d = dynamic_cast<const TfsDesignatorNode*>(node))
    node->NoCode = dynamic_cast<const TfsVariableDesignator*>(d->Designator.get()) != nullptr;
  else
    node->NoCode = dynamic_cast<const TfsSetNode*>(node) == nullptr;
  node->StackDepth = 1;
}

// One operator once its operands are checked; records the first misfit's position in errorPos.
void checkOperator(TfsOperatorNode* op, const TfsScript* script, String& errorPos) {
  TfsExpressionNode* rightNode = op->Right.get();
  const TfsTypeRec& left = op->Left->Checked;
  const TfsTypeRec right = rightNode != nullptr ? rightNode->Checked : TfsTypeRec{fvtVariant, String()};
  const bool rightNoCode = rightNode == nullptr || rightNode->NoCode;
  if (left.Typ == fvtBool && right.Typ == fvtBool) op->OptimizeBool = true;
  op->LeftInPlace = rightNoCode;
  // A designator node reads its item, and one that is not a plain variable never reads in place.
  auto* leftDesignator = dynamic_cast<TfsDesignatorNode*>(op->Left.get());
  const bool arithmetic = op->Op == opPlus || op->Op == opMinus || op->Op == opMul || op->Op == opDivFloat;
  op->LeftItem = arithmetic && leftDesignator != nullptr && leftDesignator->PlainVariable() == nullptr
                     ? leftDesignator->Var
                     : nullptr;
  op->RightConstant = rightNode != nullptr && typeid(*rightNode) == typeid(TfsOperandNode) ? &rightNode->Value : nullptr;
  op->Unboxed = (arithmetic || op->Op == opUnMinus) && op->LeftInPlace && op->Left->NoCode && !isText(left.Typ) &&
                !isText(right.Typ);
  op->NoCode = op->Left->NoCode && rightNoCode;
  auto* leftOp = dynamic_cast<TfsOperatorNode*>(op->Left.get());
  op->Spine = leftOp != nullptr ? leftOp->Spine + 1 : 1;
  // A long chain is walked in a loop: the nodes of the chain below do not nest.
  const bool walked = op->Spine > TfsOperatorNode::kRecursiveSpine;
  const int below = walked && leftOp->Spine > TfsOperatorNode::kRecursiveSpine ? leftOp->StackDepth - 1 : op->Left->StackDepth;
  op->StackDepth = 1 + std::max(below, rightNode != nullptr ? rightNode->StackDepth : 0);
  bool fits;
  if (op->Op == opIs && left.Typ == fvtClass && right.Typ == fvtClass) {
    fits = true;
  } else {
    fits = TypesCompatible(left, right, script);
    if (fits) {
      switch (left.Typ) {
        case fvtBool:
          fits = op->Op == opEq || op->Op == opNonEq || op->Op == opOr || op->Op == opXor || op->Op == opAnd || op->Op == opNot;
          break;
        case fvtChar:
        case fvtString: fits = isComparison(op->Op) || op->Op == opPlus || op->Op == opIn; break;
        case fvtClass:
        case fvtArray: fits = op->Op == opEq || op->Op == opNonEq; break;
        default: break;
      }
    }
  }
  TfsTypeRec result = left;
  if (fits) {
    auto isInt = [](TfsVarType t) { return t == fvtInt || t == fvtInt64; };
    if ((left.Typ == fvtInt && right.Typ == fvtFloat) || (left.Typ == fvtFloat && right.Typ == fvtInt)) result.Typ = fvtFloat;
    if (left.Typ == fvtInt && right.Typ == fvtInt && op->Op == opDivFloat) result.Typ = fvtFloat;
    if ((left.Typ == fvtFloat && right.Typ == fvtInt64) || (left.Typ == fvtInt64 && right.Typ == fvtFloat)) result.Typ = fvtFloat;
    if (isInt(left.Typ) && isInt(right.Typ) && op->Op == opDivFloat) result.Typ = fvtFloat;
    if (isComparison(op->Op) || op->Op == opIn || op->Op == opIs) result.Typ = fvtBool;
    op->SetTyp(result.Typ);
    op->SetTypeName(result.TypeName);
  } else if (errorPos.empty()) {
    errorPos = op->SourcePos;
  }
  op->Checked = std::move(result);
}

// The type check, bottom up and left to right, in a loop: a long expression is deeper than
// the native stack. Gives the position of the first node nested too deeply, or nothing.
String checkTree(TfsExpressionNode* root, const TfsScript* script, String& errorPos) {
  std::vector<std::pair<TfsExpressionNode*, bool>> pending{{root, false}};
  while (!pending.empty()) {
    auto [node, operandsDone] = pending.back();
    pending.pop_back();
    auto* op = dynamic_cast<TfsOperatorNode*>(node);
    if (op == nullptr) {
      checkLeaf(node);
      continue;
    }
    if (operandsDone) {
      checkOperator(op, script, errorPos);
      if (op->StackDepth > kMaxExpressionDepth) return op->SourcePos;
      continue;
    }
    const bool unary = op->Op == opNone || op->Op == opNot || op->Op == opUnMinus || op->Op == opLeftBracket;
    if (op->Left == nullptr || (!unary && op->Right == nullptr)) throw Exception(SMalformedExpression);
    pending.emplace_back(op, true);
    if (op->Right != nullptr) pending.emplace_back(op->Right.get(), false);
    pending.emplace_back(op->Left.get(), false);
  }
  return String();
}

}  // namespace

// ---- expressions ----

TfsExpression::TfsExpression(TfsScript* Script)
    : TfsCustomExpression(String(), fvtVariant, String()), FScript(Script), FNode(makeOperator(u" ")), FCurNode(FNode) {}

TfsExpression::~TfsExpression() { delete FNode; }

void TfsExpression::attach(TfsExpressionNode* node) {
  node->SourcePos = SourcePos;
  // Two operands in a row only come from a malformed program.
  if (dynamic_cast<TfsOperatorNode*>(FCurNode) == nullptr) {
    delete node;
    throw Exception(SMalformedExpression);
  }
  FCurNode->AttachChild(node);
  FCurNode = node;
}

void TfsExpression::AddConst(const Variant& AValue) { attach(new TfsOperandNode(AValue)); }

void TfsExpression::AddConstWithType(const Variant& AValue, TfsVarType aTyp) {
  AddConst(AValue);
  FCurNode->SetTyp(aTyp == fvtClass ? fvtVariant : aTyp);
}

void TfsExpression::AddDesignator(std::unique_ptr<TfsDesignator> ADesignator) {
  attach(new TfsDesignatorNode(std::move(ADesignator)));
}

void TfsExpression::AddSet(std::unique_ptr<TfsSetExpression> ASet) { attach(new TfsSetNode(std::move(ASet))); }

void TfsExpression::AddOperator(const String& Op) {
  std::unique_ptr<TfsOperatorNode> node(makeOperator(Op));
  if (!node) return;
  node->SourcePos = SourcePos;
  if (Op == u"(" || Op == u"unminus" || Op == u"not") {
    attach(node.release());
    return;
  }
  if (Op == u")") {
    TfsExpressionNode* bracket = FCurNode;
    while (bracket->Parent != nullptr && node->Priority() >= bracket->Priority()) bracket = bracket->Parent;
    if (bracket->Parent == nullptr) return;  // no "(" open: the root stays as it is
    TfsExpressionNode* parent = bracket->Parent;
    std::unique_ptr<TfsExpressionNode> owned(parent->DetachChild(bracket));
    TfsExpressionNode* content = bracket->Left.release();
    parent->AttachChild(content);
    FCurNode = content != nullptr ? content : parent;
    return;
  }
  TfsOperatorNode* raw = node.release();
  if (FCurNode == FNode) {
    FNode->AttachChild(raw);
    FCurNode = raw;
    return;
  }
  TfsExpressionNode* sub = nullptr;
  TfsExpressionNode* cur = FCurNode;
  auto* curOp = dynamic_cast<TfsOperatorNode*>(cur);
  if (curOp == nullptr || curOp->Op != opLeftBracket) {
    sub = cur;
    cur = cur->Parent;
  }
  while (raw->Priority() >= cur->Priority() && cur->Parent != nullptr) {
    sub = cur;
    cur = cur->Parent;
  }
  TfsExpressionNode* moved = sub != nullptr ? cur->DetachChild(sub) : nullptr;
  cur->AttachChild(raw);
  if (moved != nullptr) raw->AttachChild(moved);
  FCurNode = raw;
}

String TfsExpression::Finalize() {
  TfsExpressionNode* root = FNode->Left.release();
  delete FNode;
  FNode = root != nullptr ? root : new TfsOperandNode(Variant::Null());
  FNode->Parent = nullptr;
  FCurNode = FNode;
  String errorPos;
  String tooDeepAt = checkTree(FNode, FScript, errorPos);
  if (!tooDeepAt.empty()) {
    SourcePos = tooDeepAt;
    throw Exception(SNestedTooDeeply);
  }
  SetTyp(FNode->Checked.Typ);
  SetTypeName(FNode->Checked.TypeName);
  auto* designator = dynamic_cast<TfsDesignatorNode*>(FNode);
  IsReadOnly = designator == nullptr || designator->Designator->IsReadOnly;
  return errorPos;
}

String TfsExpression::Optimize(TfsDesignator* Designator) {
  auto* target = dynamic_cast<TfsVariableDesignator*>(Designator);
  auto* root = dynamic_cast<TfsOperatorNode*>(FNode);
  if (target == nullptr || root == nullptr) return u" ";
  String result;
  switch (root->Op) {
    case opPlus: result = u"+"; break;
    case opMinus: result = u"-"; break;
    case opMul: result = u"*"; break;
    case opDivFloat: result = u"/"; break;
    default: return u" ";
  }
  auto sameTarget = [&](TfsExpressionNode* node) {
    auto* d = dynamic_cast<TfsDesignatorNode*>(node);
    return d != nullptr && dynamic_cast<TfsVariableDesignator*>(d->Designator.get()) != nullptr &&
           d->Designator->RefItem == target->RefItem;
  };
  TfsExpressionNode* keep = nullptr;
  if (sameTarget(root->Left.get()) && !root->strCat) {
    keep = root->Right.release();
  } else if (sameTarget(root->Right.get()) && (root->Op == opPlus || root->Op == opMul) && !root->strCat &&
             target->RefItem->Typ() != fvtString && target->RefItem->Typ() != fvtVariant) {
    keep = root->Left.release();
  } else {
    return u" ";
  }
  delete FNode;
  FNode = keep;
  FNode->Parent = nullptr;
  FCurNode = FNode;
  return result;
}

bool TfsExpression::RunsNoCode() const { return runsNoCode(FNode); }

TfsCustomVariable* TfsExpression::SingleItem() const {
  if (auto* designator = dynamic_cast<TfsDesignatorNode*>(FNode)) return designator->Var;
  if (dynamic_cast<TfsOperatorNode*>(FNode) == nullptr) return FNode;
  return nullptr;
}

TfsCustomVariable* TfsExpression::RootNode() const { return FNode; }

TfsExpressionNode* TfsExpression::UnboxedRoot() const {
  auto* op = dynamic_cast<TfsOperatorNode*>(FNode);
  return op != nullptr && op->Unboxed ? op : nullptr;
}

bool TfsExpression::ComputeUnboxed(TfsExpressionNode* root, Variant& out) {
  return static_cast<TfsOperatorNode*>(root)->ComputeUnboxed(out);
}

const Variant* TfsExpression::ConstantValue() const {
  return FNode != nullptr && typeid(*FNode) == typeid(TfsOperandNode) ? &FNode->Value : nullptr;
}

Variant TfsExpression::GetValue() { return FNode->GetValue(); }

void TfsExpression::SetValue(const Variant& Value) {
  if (IsReadOnly) return;
  static_cast<TfsDesignatorNode*>(FNode)->Designator->SetValue(Value);
}

// ---- sets ----

Variant TfsSetExpression::GetValue() {
  std::vector<Variant> values;
  for (auto& item : Items) values.push_back(item ? item->GetValue() : Variant::Null());
  return VarArrayOf(values);
}

bool TfsSetExpression::Check(const Variant& Value) {
  for (std::size_t i = 0; i < Items.size(); ++i) {
    if (i + 1 == Items.size() || Items[i + 1] != nullptr) {
      if (Items[i] != nullptr && Value == Items[i]->GetValue()) return true;
    } else {
      if (i + 2 < Items.size() && Value >= Items[i]->GetValue() && Value <= Items[i + 2]->GetValue()) return true;
      i += 2;
    }
  }
  return false;
}

}  // namespace velmora::script
