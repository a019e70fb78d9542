// Loading: the intermediate program becomes the script's items and statements.
#include <sstream>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Strings.h"
#include "script/fsILParser.h"
#include "script/fsInterpreter.h"
#include "script/fsMessages.h"

namespace velmora::script {

using namespace velmora::rtl;

namespace {

// Nesting of elements the loader follows: as deep as the translator lets programs nest, and
// still within what loading, running and freeing them takes of the native stack.
constexpr int kMaxLoadDepth = 3000;

String quoted(const String& name) { return u"'" + name + u"'"; }

// Element names are compared without regard to case, so a name test here accepts any spelling that
// differs only in case. loadStatement gets the same effect by lowering the name once into kind.
bool isNamed(const TfsXMLItem* item, const char16_t* name) { return SameText(item->Name(), name); }

// Refuses an element nested too deeply, naming its position as where loading stopped.
struct DepthGuard {
  // Refers to the parser's loadDepth_, so blocks, routines, statements, expressions and
  // designators all draw on one budget. A statement inside an expression-heavy routine counts
  // every level it stands in, of whatever sort.
  int& depth;
  DepthGuard(int& d, const TfsXMLItem* element, String& errorPos) : depth(d) {
    if (++depth > kMaxLoadDepth) {
      // A destructor does not run for an object whose constructor throws, so the count is taken
      // back here. Without this each refusal would leave the depth one too high.
      --depth;
      if (element->PropExists(u"pos")) errorPos = element->Prop(u"pos");
      throw Exception(SNestedTooDeeply);
    }
  }
  ~DepthGuard() { --depth; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;
};

// What a step's item holds now. Only variables are read through their hooks: reading a
// procedure or a host member at load time would run it.
Variant currentValue(TfsCustomVariable* item) {
  return dynamic_cast<TfsVariable*>(item) != nullptr ? item->GetValue() : item->Value;
}

}  // namespace

// Delegates to the context constructor, which sees the script only as a TfsScriptContext. Only
// this constructor sets loadProgram_, and ParseILScript and the loading functions below
// dereference it unchecked, so a parser made from a plain context can translate but not load.
TfsILParser::TfsILParser(TfsScript& program) : TfsILParser(static_cast<TfsScriptContext&>(program)) {
  loadProgram_ = &program;
}

// State that an earlier load may have left behind is reset first, since a load that throws skips
// the code that would restore it. The functions below report errors by throwing, after setting
// errorPos_ to the element in hand; the handler here combines the message, that position and the
// current unit's name.
void TfsILParser::ParseILScript() {
  withList_.clear();
  loadProgram_->ErrorUnit.clear();
  loadUnitName_.clear();
  loadedUnits_.clear();
  loadDepth_ = 0;
  try {
    TfsXMLItem* root = ilScript_.Root();
    loadBlock(root, loadProgram_);
    loadProgram_->ErrorPos.clear();
  } catch (const Exception& e) {
    loadProgram_->ErrorMsg = e.Message();
    loadProgram_->ErrorPos = errorPos_;
    // loadUses restores loadUnitName_ only when a unit loads to its end, so after an exception it
    // still names the unit in which loading stopped, and is empty for the main text.
    loadProgram_->ErrorUnit = loadUnitName_;
    // A failed load may stop inside a with statement or a unit.
    withList_.clear();
  }
}

// Runs two passes over one block: declareRoutines creates an item for each routine, then
// loadChildren builds statements and finds those items by name. The block is the whole program, a
// used unit or a routine's element, and blocks nest, so the root used for type lookup is saved and
// put back.
void TfsILParser::loadBlock(TfsXMLItem* block, TfsScript* script) {
  DepthGuard guard(loadDepth_, block, errorPos_);
  TfsXMLItem* savedRoot = progRoot_;
  TfsXMLItem* savedTypes = progTypes_;
  progRoot_ = block;
  // The cached types element belongs to one block. Left in place, it would make resolveType search
  // the enclosing block's types while this one loads.
  progTypes_ = nullptr;
  declareRoutines(block, script);
  loadChildren(block, script, &script->Statement());
  progRoot_ = savedRoot;
  progTypes_ = savedTypes;
}

// Routines are declared before any statement loads, wherever they stand in the block (also
// inside an if or a loop), so that calls may precede them and every body finds its item.
void TfsILParser::declareRoutines(TfsXMLItem* element, TfsScript* script) {
  DepthGuard guard(loadDepth_, element, errorPos_);
  for (int i = 0; i < element->Count(); ++i) {
    TfsXMLItem* child = element->Items(i);
    // The search does not go down into a routine: its inner routines are declared in its own
    // sub-program when loadBlock later runs on its element. A uses element is left out as well,
    // because loadUses calls loadBlock for the unit's content.
    if (isNamed(child, u"procedure")) declareRoutine(child, script, false);
    else if (isNamed(child, u"function")) declareRoutine(child, script, true);
    else if (!isNamed(child, u"uses")) declareRoutines(child, script);
  }
}

// Creates the routine's item with its parameters but without its body; routineProgram finds the
// item again when the statements are loaded. A procedure's name is its first child, while a
// function's name and type are looked for by element name and may come in either order.
void TfsILParser::declareRoutine(TfsXMLItem* element, TfsScript* script, bool isFunction) {
  errorPos_ = element->Prop(u"pos");
  String name;
  String typeName;
  TfsVarType typ = isFunction ? fvtVariant : fvtInt;
  if (!isFunction) {
    if (element->Count() == 0) throw Exception(SIdUndeclared + quoted(String()));
    name = element->Items(0)->Prop(u"text");
    checkRedeclared(script, name);
  } else {
    for (int i = 0; i < element->Count(); ++i) {
      TfsXMLItem* child = element->Items(i);
      if (isNamed(child, u"type")) {
        typeName = child->Prop(u"text");
        typ = static_cast<TfsVarType>(resolveType(typeName));
      } else if (isNamed(child, u"name")) {
        name = child->Prop(u"text");
        checkRedeclared(script, name);
      }
    }
  }
  // A function whose resolved type name is void is built as a procedure. The comparison uses the
  // name after resolveType has replaced it, so a grammar type that maps to void counts too.
  bool isFunc = isFunction && !SameText(typeName, u"void");
  auto proc = std::make_unique<TfsProcVariable>(name, typ, typeName, script, isFunc);
  proc->SourcePos = element->Prop(u"pos");
  proc->SourceUnit = loadUnitName_;
  TfsProcVariable* raw = proc.get();
  // The item is added before its parameters are loaded, and add hands over ownership, so raw is
  // what the rest of the function works with.
  script->Add(name, std::move(proc));
  for (int i = 0; i < element->Count(); ++i)
    if (isNamed(element->Items(i), u"parameters")) loadParameters(element->Items(i), raw);
}

// A varparams element marks the whole var group that follows it as by reference, whereas a
// varparam inside a group marks only the next ident. Both flags are cleared after use, so with the
// children varparam, a, b only a is by reference.
void TfsILParser::loadParameters(TfsXMLItem* element, TfsProcVariable* proc) {
  bool byReference = false;
  for (int i = 0; i < element->Count(); ++i) {
    TfsXMLItem* group = element->Items(i);
    if (isNamed(group, u"varparams")) {
      byReference = true;
      continue;
    }
    if (!isNamed(group, u"var")) continue;
    bool nameFlag = false;
    for (int j = 0; j < group->Count(); ++j) {
      TfsXMLItem* child = group->Items(j);
      errorPos_ = child->Prop(u"pos");
      if (isNamed(child, u"varparam")) {
        nameFlag = true;
      } else if (isNamed(child, u"ident")) {
        String name = child->Prop(u"text");
        checkRedeclared(proc->Program(), name);
        // Passing no statement list makes createVariable evaluate an initializer at once instead
        // of emitting an assignment. The result lands in Value, which the following line keeps as
        // the parameter's default for finishDesignator to use when an argument is left out.
        std::unique_ptr<TfsCustomVariable> made = createVariable(group, name, true, nameFlag || byReference, nullptr);
        auto* param = static_cast<TfsParamItem*>(made.release());
        param->DefValue = param->Value;
        proc->AddParam(std::unique_ptr<TfsParamItem>(param));
        // The sub-program lists the parameter; the procedure owns it.
        proc->Program()->Add(name, std::unique_ptr<TfsItem>(param));
        nameFlag = false;
      }
    }
    byReference = false;
  }
}

// Replaces name in place with the name it maps to and returns the type code as an int. The block's
// own types are searched before the grammar's, so a block can redefine a grammar type; a name
// found in neither is passed on unchanged. A class type must also be known to the program, or
// findClassType throws.
int TfsILParser::resolveType(String& name) {
  // Found once per block: the block's children are as many as its statements.
  if (progTypes_ == nullptr) progTypes_ = progRoot_->FindItem(u"types");
  TfsXMLItem* types = progTypes_;
  int index = types->Find(name);
  if (index >= 0) {
    name = types->Items(index)->Prop(u"type");
  } else {
    TfsXMLItem* grammarTypes = grammar_.Root() != nullptr ? grammar_.Root()->FindItem(u"types") : nullptr;
    int at = grammarTypes != nullptr ? grammarTypes->Find(name) : -1;
    if (at >= 0) name = grammarTypes->Items(at)->Prop(u"type");
  }
  TfsVarType typ = TypeCodeOfName(name, loadProgram_);
  if (typ == fvtClass) findClassType(name);
  return typ;
}

// Where the language requires declarations, an unknown name is an error. Otherwise it becomes a
// Variant, and it is added to the main program rather than to the script passed in, so a name
// first met inside a routine is shared by the whole program.
TfsCustomVariable* TfsILParser::findOrDeclareVariable(TfsScript* script, const String& name) {
  if (TfsCustomVariable* item = script->Find(name)) return item;
  if (needDeclareVars_) throw Exception(SIdUndeclared + quoted(name));
  auto variable = std::make_unique<TfsVariable>(name, fvtVariant, String());
  TfsCustomVariable* raw = variable.get();
  loadProgram_->Add(name, std::move(variable));
  return raw;
}

TfsCustomVariable* TfsILParser::findClassType(const String& name) {
  TfsClassVariable* cls = loadProgram_->FindClass(name);
  if (cls == nullptr) throw Exception(SUnknownType + quoted(name));
  return cls;
}

void TfsILParser::checkRedeclared(TfsScript* script, const String& name) {
  // Only the script's own names are checked, so a parameter or local variable may reuse a name
  // from an enclosing program.
  if (script->FindLocal(name) != nullptr) throw Exception(SIdRedeclared + quoted(name));
}

// The target comes first, the source second, and callers must keep that order because the message
// names the types in it and assignment compatibility need not hold both ways.
void TfsILParser::checkTypes(const TfsCustomVariable& target, const TfsCustomVariable& source) {
  if (!AssignCompatible(target, source, loadProgram_))
    throw Exception(SIncompatibleTypes + u": '" + target.GetFullTypeName() + u"', '" + source.GetFullTypeName() + u"'");
}

// Builds one variable from a declaration that may list several names, so it is called once per
// name with the same element. The list decides when an initializer runs: with a list it becomes an
// assignment statement executed with the program, without one it is evaluated now and stored as
// the value. The caller must add the returned variable to a script.
std::unique_ptr<TfsCustomVariable> TfsILParser::createVariable(TfsXMLItem* declaration, const String& name, bool isParam,
                                                               bool isVarParam, TfsStatement* list) {
  String typeName = u"Variant";
  // Tells the two layouts of a declaration apart. With children type, a, b, init the initializer
  // belongs to b alone, so the scan for a stops at the next ident. With a, b, type, init the scan
  // passes over b, and both names receive the initializer.
  bool typeFirst = false;
  int typeIndex = declaration->Find(u"type");
  if (typeIndex >= 0) {
    typeName = declaration->Items(typeIndex)->Prop(u"text");
    typeFirst = typeIndex == 0;
  }
  TfsVarType typ = static_cast<TfsVarType>(resolveType(typeName));
  Variant value;
  // Gives a variable without an initializer the zero value of its type: 0 for numbers and for a
  // class reference, False, or an empty string. Other types, Variant among them, start as Null,
  // which addNodeStep treats as a value not known yet.
  switch (typ) {
    case fvtInt:
    case fvtFloat:
    case fvtClass:
    case fvtInt64: value = 0; break;
    case fvtBool: value = false; break;
    case fvtChar:
    case fvtString: value = String(); break;
    default: value = Variant::Null();
  }
  int nameIndex = -1;
  for (int i = 0; i < declaration->Count(); ++i) {
    if (SameText(declaration->Items(i)->Prop(u"text"), name)) {
      nameIndex = i;
      break;
    }
  }
  TfsXMLItem* init = nullptr;
  TfsCustomVariable* arrayAccessor = nullptr;
  for (int i = nameIndex + 1; nameIndex >= 0 && i < declaration->Count(); ++i) {
    TfsXMLItem* child = declaration->Items(i);
    if (typeFirst && isNamed(child, u"ident")) break;
    if (isNamed(child, u"array")) {
      std::vector<Integer> bounds;
      for (int d = 0; d < child->Count(); ++d) {
        TfsXMLItem* dim = child->Items(d);
        if (!isNamed(dim, u"dim")) continue;
        errorPos_ = dim->Prop(u"pos");
        if (dim->Count() == 0) continue;
        // Bounds are evaluated while loading, against the main program, because the array is
        // allocated here. They therefore see the values that items hold at load time.
        Integer first = compileExpression(dim->Items(0), loadProgram_)->GetValue().AsInteger();
        // A single expression is a length and gives bounds from zero, so 10 becomes 0 and 9. Two
        // expressions are the lower and upper bound as written.
        if (dim->Count() == 1) {
          bounds.push_back(0);
          bounds.push_back(first - 1);
        } else {
          bounds.push_back(first);
          bounds.push_back(compileExpression(dim->Items(1), loadProgram_)->GetValue().AsInteger());
        }
        // The upper bound may be one less than the lower, which is an empty dimension: a length of
        // 0 gives 0 and -1 and passes. Two entries are stored per dimension, so more than 6
        // entries means more than three dimensions.
        if (bounds.back() < bounds[bounds.size() - 2] - 1 || bounds.size() > 6)
          throw Exception(u"Invalid array bounds");
      }
      // Bounds come from the program, which may come from outside: the elements are
      // allocated now, so their number is capped.
      rtl::Int64 elements = 1;
      // Multiplies the dimension lengths and checks after each one, so the product is refused as
      // soon as it passes the cap. Bounds 0, 9, 1, 5 give 10 and then 50 elements.
      for (std::size_t b = 0; b + 1 < bounds.size(); b += 2) {
        elements *= static_cast<rtl::Int64>(bounds[b + 1]) - bounds[b] + 1;
        if (elements > kMaxArrayElements) throw Exception(u"Invalid array bounds");
      }
      // An array without usable dimensions gets one element, at index 0.
      if (bounds.empty()) bounds = {0, 0};
      value = VarArrayCreate(bounds, varVariant);
      // The accessor carries the element type and the number of dimensions, so it must be built
      // before typ is overwritten with fvtArray. The variable points to it through RefItem, and
      // addNodeStep makes it the target of an index step.
      auto accessor = std::make_unique<TfsArrayHelper>(String(), static_cast<int>(bounds.size() / 2), typ, typeName);
      arrayAccessor = accessor.get();
      loadProgram_->Add(String(), std::move(accessor));
      typ = fvtArray;
    } else if (isNamed(child, u"init")) {
      init = child;
      // Without a list there is no statement to run later, so the value is taken now. The
      // temporary variable exists only to give checkTypes a target of the declared type.
      if (list == nullptr && child->Count() > 0) {
        TfsVariable temp(String(), typ, typeName);
        std::unique_ptr<TfsExpression> expression = compileExpression(child->Items(0), loadProgram_);
        value = expression->GetValue();
        checkTypes(temp, *expression);
      }
    }
  }
  std::unique_ptr<TfsCustomVariable> variable;
  if (isParam) variable = std::make_unique<TfsParamItem>(name, typ, typeName, init != nullptr, isVarParam);
  else if (typ == fvtChar || typ == fvtString) variable = std::make_unique<TfsStringVariable>(name, typ, typeName);
  else variable = std::make_unique<TfsVariable>(name, typ, typeName);
  if (auto* text = dynamic_cast<TfsStringVariable*>(variable.get())) text->Str = value.AsString();
  else variable->Value = value;
  variable->RefItem = arrayAccessor;
  variable->SourcePos = declaration->Prop(u"pos");
  variable->SourceUnit = loadUnitName_;
  variable->OnGetVarValue = loadProgram_->OnGetVarValue;
  if (init != nullptr && list != nullptr && init->Count() > 0) {
    auto statement = std::make_unique<TfsAssignmentStmt>(list->Program, loadUnitName_, declaration->Prop(u"pos"));
    auto designator = std::make_unique<TfsVariableDesignator>(loadProgram_);
    // The designator keeps a plain pointer to the variable. That stays valid when the variable is
    // returned, since moving a unique_ptr does not move the object, but the caller must keep the
    // variable alive as long as the statement.
    designator->RefItem = variable.get();
    designator->SetTyp(variable->Typ());
    designator->SetTypeName(variable->TypeName());
    statement->Designator = std::move(designator);
    std::unique_ptr<TfsExpression> expression = compileExpression(init->Items(0), loadProgram_);
    checkTypes(*variable, *expression);
    statement->Expression = std::move(expression);
    statement->Optimize();
    list->Add(std::move(statement));
  }
  return variable;
}

// Compiles one expr element: its items are added in order, then Finalize checks the result.
// Finalize has two ways to fail: it throws, or it returns the position of a type conflict. Both
// end as an exception with errorPos_ pointing into the expression.
std::unique_ptr<TfsExpression> TfsILParser::compileExpression(TfsXMLItem* element, TfsScript* script) {
  DepthGuard guard(loadDepth_, element, errorPos_);
  auto expression = std::make_unique<TfsExpression>(loadProgram_);
  addExpressionItems(*expression, element, script);
  // The parser holds the main program's text, while positions inside a unit count in that unit's
  // text, so the source excerpt is taken only outside units.
  if (loadUnitName_.empty()) {
    TfsPoint from = PositionToPoint(element->Prop(u"pos"));
    TfsPoint to = PositionToPoint(element->Prop(u"pos1"));
    int start = parser_.GetPlainPosition(from);
    int end = parser_.GetPlainPosition(to);
    std::u16string_view text = parser_.TextView();
    // Positions count from 1 and the end is exclusive: a start of 5 and an end of 8 take the three
    // characters at offsets 4 to 6. An end just past the last character is allowed, and a pair out
    // of range leaves Source as it was.
    if (start >= 1 && end >= start && end - 1 <= static_cast<int>(text.size()))
      expression->Source = String(text.substr(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(end - start)));
  }
  String errorPos;
  try {
    errorPos = expression->Finalize();
  } catch (const Exception&) {
    // The expression names the node that stopped the check.
    errorPos_ = expression->SourcePos;
    throw;
  }
  if (!errorPos.empty()) {
    errorPos_ = errorPos;
    throw Exception(SIncompatibleTypes);
  }
  return expression;
}

// Feeds the element's children to the expression in source order. A nested expr adds its items to
// the same expression instead of making a new one, so grouping has to come from the parenthesis
// operators among the items.
void TfsILParser::addExpressionItems(TfsExpression& expression, TfsXMLItem* element, TfsScript* script) {
  for (int i = 0; i < element->Count(); ++i) {
    TfsXMLItem* child = element->Items(i);
    if (child->PropExists(u"pos")) {
      errorPos_ = child->Prop(u"pos");
      expression.SourcePos = errorPos_;
    }
    const String& name = child->Name();
    if (SameText(name, u"op")) {
      String op = LowerCase(child->Prop(u"text"));
      // An operator standing last has no right operand and is passed over. A closing parenthesis
      // is the exception, since it ends a group and is expected there.
      if (op != u")" && i == element->Count() - 1) continue;
      expression.AddOperator(op);
    } else if (SameText(name, u"number") || SameText(name, u"string")) {
      expression.AddConst(ParseConstant(child->Prop(u"text")));
    } else if (SameText(name, u"dsgn")) {
      expression.AddDesignator(DoDesignator(child, script, emNone));
    } else if (SameText(name, u"set")) {
      expression.AddSet(compileSet(child, script));
    } else if (SameText(name, u"new")) {
      // The operand of a new is its first child, resolved as a designator that must name a class;
      // addNodeStep then appends the constructor step.
      if (child->Count() == 0) throw Exception(SClassRequired);
      expression.AddDesignator(DoDesignator(child->Items(0), script, emCreate));
    } else if (SameText(name, u"expr")) {
      // This recursion does not pass through compileExpression, so it needs a guard of its own to
      // count against the nesting limit.
      DepthGuard guard(loadDepth_, child, errorPos_);
      addExpressionItems(expression, child, script);
    }
  }
}

// A range is stored as a null entry between its two ends. The elements 1, range, 5, 8 give the
// items 1, null, 5, 8, meaning 1 to 5 and 8, so code that walks Items must expect null.
std::unique_ptr<TfsSetExpression> TfsILParser::compileSet(TfsXMLItem* element, TfsScript* script) {
  auto set = std::make_unique<TfsSetExpression>();
  for (int i = 0; i < element->Count(); ++i) {
    TfsXMLItem* child = element->Items(i);
    if (isNamed(child, u"expr")) set->Items.push_back(compileExpression(child, script));
    else if (isNamed(child, u"range")) set->Items.push_back(nullptr);
  }
  return set;
}

void TfsILParser::loadChildren(TfsXMLItem* element, TfsScript* script, TfsStatement* list, int from) {
  for (int i = from; i < element->Count(); ++i) loadStatement(element->Items(i), script, list);
}

// Statements that hold others load through here, once per level of nesting: what builds a
// statement that holds none, or a loop's header, is kept in functions of their own so that a
// level costs the native stack little (a frame of every branch at once was kilobytes).
void TfsILParser::loadStatement(TfsXMLItem* element, TfsScript* script, TfsStatement* list) {
  DepthGuard guard(loadDepth_, element, errorPos_);
  const String kind = LowerCase(element->Name());
  const String pos = element->Prop(u"pos");
  errorPos_ = pos;
  if (loadLeafStatement(element, kind, pos, script, list)) return;
  auto child = [&](int i) -> TfsXMLItem* {
    if (i >= element->Count()) throw Exception(u"Incomplete statement: " + kind);
    return element->Items(i);
  };
  // Takes the plain pointer before ownership moves to the list, because callers still have to fill
  // in the body. It also registers the statement's line, so a holding statement is registered
  // before those in its body.
  auto added = [&](std::unique_ptr<TfsStatement> statement) {
    TfsStatement* raw = statement.get();
    list->Add(std::move(statement));
    loadProgram_->AddCodeLine(loadUnitName_, pos);
    return raw;
  };

  if (kind == u"ifstmt") {
    auto statement = std::make_unique<TfsIfStmt>(script, loadUnitName_, pos);
    statement->Condition = compileExpression(child(0), script);
    TfsIfStmt* raw = static_cast<TfsIfStmt*>(added(std::move(statement)));
    // Child 0 is the condition. The branches are told apart by name, and each may hold several
    // statements; a missing else leaves ElseStmt empty.
    for (int i = 1; i < element->Count(); ++i) {
      TfsXMLItem* branch = element->Items(i);
      if (isNamed(branch, u"thenstmt")) loadChildren(branch, script, raw);
      else if (isNamed(branch, u"elsestmt")) loadChildren(branch, script, raw->ElseStmt.get());
    }
  } else if (kind == u"casestmt") {
    auto statement = std::make_unique<TfsCaseStmt>(script, loadUnitName_, pos);
    statement->Condition = compileExpression(child(0), script);
    TfsCaseStmt* raw = static_cast<TfsCaseStmt*>(added(std::move(statement)));
    for (int i = 1; i < element->Count(); ++i) {
      TfsXMLItem* selector = element->Items(i);
      if (isNamed(selector, u"caseselector")) {
        // A selector is a set of values followed by one statement, and one with any other number
        // of children is passed over. The else part carries no name of its own: it is whichever
        // last child is not a selector.
        if (selector->Count() != 2) continue;
        TfsCaseSelector* branch = addCaseSelector(selector, script, raw);
        loadStatement(selector->Items(1), script, branch);
      } else if (i == element->Count() - 1) {
        loadStatement(selector, script, raw->ElseStmt.get());
      }
    }
  } else if (kind == u"forstmt" || kind == u"vbforstmt") {
    int bodyIndex = 0;
    // makeForStatement sets bodyIndex as it reads the header, so the body can be located only
    // after this call. A loop without a body has no child at that index and stays empty.
    TfsStatement* raw = added(makeForStatement(element, kind, pos, script, bodyIndex));
    if (element->Count() > bodyIndex) loadStatement(element->Items(bodyIndex), script, raw);
  } else if (kind == u"cppforstmt") {
    auto statement = std::make_unique<TfsCppForStmt>(script, loadUnitName_, pos);
    // The children are the first statement, the condition, the step statement and the body. The
    // first and step statements are loaded into lists owned by the loop rather than into list, and
    // the loop is added only when its header is complete.
    TfsCppForStmt* raw = statement.get();
    loadStatement(child(0), script, raw->FirstStmt.get());
    raw->Expression = compileExpression(child(1), script);
    loadStatement(child(2), script, raw->SecondStmt.get());
    added(std::move(statement));
    if (element->Count() > 3) loadStatement(element->Items(3), script, raw);
  } else if (kind == u"whilestmt") {
    auto statement = std::make_unique<TfsWhileStmt>(script, loadUnitName_, pos);
    statement->Condition = compileExpression(child(0), script);
    TfsStatement* raw = added(std::move(statement));
    if (element->Count() > 1) loadStatement(element->Items(1), script, raw);
  } else if (kind == u"repeatstmt") {
    auto statement = std::make_unique<TfsRepeatStmt>(script, loadUnitName_, pos);
    // The condition follows the body here, and an inverse element may follow the condition. With
    // the children s1, s2, expr, inverse, the index goes from 3 to 2, the condition is child 2 and
    // the body is children 0 and 1.
    int conditionIndex = element->Count() - 1;
    if (conditionIndex >= 0 && isNamed(element->Items(conditionIndex), u"inverse")) {
      statement->InverseCondition = true;
      --conditionIndex;
    }
    statement->Condition = compileExpression(child(conditionIndex), script);
    TfsStatement* raw = added(std::move(statement));
    for (int i = 0; i < conditionIndex; ++i) loadStatement(element->Items(i), script, raw);
  } else if (kind == u"trystmt") {
    auto statement = std::make_unique<TfsTryStmt>(script, loadUnitName_, pos);
    TfsTryStmt* raw = static_cast<TfsTryStmt*>(added(std::move(statement)));
    for (int i = 0; i < element->Count(); ++i) {
      TfsXMLItem* part = element->Items(i);
      if (isNamed(part, u"exceptstmt")) {
        // ExceptStmt holds the handler for both forms, and IsExcept alone tells an except part
        // from a finally part. Children that are neither belong to the protected body.
        raw->IsExcept = true;
        loadChildren(part, script, raw->ExceptStmt.get());
      } else if (isNamed(part, u"finallystmt")) {
        loadChildren(part, script, raw->ExceptStmt.get());
      } else {
        loadStatement(part, script, raw);
      }
    }
  } else if (kind == u"with") {
    loadWith(element, script, list);
  } else if (kind == u"compoundstmt") {
    loadChildren(element, script, list);
  } else if (kind == u"uses") {
    loadUses(element, script);
  } else if (kind == u"procedure" || kind == u"function") {
    // The routine's element is loaded as a block of its own into the routine's sub-program, not
    // into the current list, so its statements run only when it is called.
    loadBlock(element, routineProgram(element, kind, script));
  }
}

TfsCaseSelector* TfsILParser::addCaseSelector(TfsXMLItem* selector, TfsScript* script, TfsCaseStmt* statement) {
  auto branch = std::make_unique<TfsCaseSelector>(script, loadUnitName_, selector->Prop(u"pos"));
  branch->SetExpression = compileSet(selector->Items(0), script);
  TfsCaseSelector* raw = branch.get();
  statement->Add(std::move(branch));
  return raw;
}

// Compiles the loop's header and reports through bodyIndex where the body stands. Each bound is
// checked against the loop variable's type. For forstmt the body is child 3, or child 4 when a
// downto element stands before the end value.
std::unique_ptr<TfsStatement> TfsILParser::makeForStatement(TfsXMLItem* element, const String& kind, const String& pos,
                                                            TfsScript* script, int& bodyIndex) {
  auto child = [&](int i) -> TfsXMLItem* {
    if (i >= element->Count()) throw Exception(u"Incomplete statement: " + kind);
    return element->Items(i);
  };
  TfsCustomVariable* variable = findOrDeclareVariable(script, child(0)->Prop(u"text"));
  TfsVarType t = variable->Typ();
  // The loop variable must be a plain variable of a numeric type or a Variant; a routine or an
  // item of another class found under that name is refused.
  if (dynamic_cast<TfsVariable*>(variable) == nullptr || !(t == fvtInt || t == fvtFloat || t == fvtVariant || t == fvtInt64))
    throw Exception(SForError);
  auto bound = [&](int i) {
    std::unique_ptr<TfsExpression> expression = compileExpression(child(i), script);
    checkTypes(*variable, *expression);
    return expression;
  };
  if (kind == u"forstmt") {
    auto statement = std::make_unique<TfsForStmt>(script, loadUnitName_, pos);
    statement->Variable = variable;
    statement->BeginValue = bound(1);
    int endIndex = 2;
    if (isNamed(child(2), u"downto")) {
      statement->Down = true;
      endIndex = 3;
    }
    statement->EndValue = bound(endIndex);
    bodyIndex = endIndex + 1;
    return statement;
  }
  auto statement = std::make_unique<TfsVbForStmt>(script, loadUnitName_, pos);
  statement->Variable = variable;
  statement->BeginValue = bound(1);
  statement->EndValue = bound(2);
  bodyIndex = 3;
  // The step is optional and recognized by being an expr element in fourth place. When it is
  // absent, the fourth child is already the body.
  if (element->Count() >= 4 && isNamed(child(3), u"expr")) {
    statement->Step = bound(3);
    bodyIndex = 4;
  }
  return statement;
}

TfsScript* TfsILParser::routineProgram(TfsXMLItem* element, const String& kind, TfsScript* script) {
  String name;
  if (kind == u"procedure") {
    if (element->Count() == 0) throw Exception(u"Incomplete statement: " + kind);
    name = element->Items(0)->Prop(u"text");
  } else {
    int nameIndex = element->Find(u"name");
    if (nameIndex < 0) throw Exception(SIdUndeclared + quoted(String()));
    name = element->Items(nameIndex)->Prop(u"text");
  }
  // Expects the item that declareRoutine added earlier. Where undeclared names are allowed, a
  // failed lookup yields a new Variant instead, and the cast turns that into an error as well.
  auto* proc = dynamic_cast<TfsProcVariable*>(findOrDeclareVariable(script, name));
  if (proc == nullptr) throw Exception(SIdUndeclared + quoted(name));
  return proc->Program();
}

// Returns true when the element's kind was handled here, false to let loadStatement go on. The
// kinds it accepts add their statements to list, or their items to script, before it returns.
bool TfsILParser::loadLeafStatement(TfsXMLItem* element, const String& kind, const String& pos, TfsScript* script,
                                    TfsStatement* list) {
  auto child = [&](int i) -> TfsXMLItem* {
    if (i >= element->Count()) throw Exception(u"Incomplete statement: " + kind);
    return element->Items(i);
  };
  auto added = [&](std::unique_ptr<TfsStatement> statement) {
    list->Add(std::move(statement));
    loadProgram_->AddCodeLine(loadUnitName_, pos);
  };

  if (kind == u"assignstmt") {
    std::unique_ptr<TfsDesignator> designator = DoDesignator(child(0), script, emNone);
    String modificator;
    // An optional modificator element stands between target and value, so the value is child 1 or
    // child 2. For a target, a modificator + and a value, exprIndex becomes 2 and the statement is
    // a TfsAssignOpStmt for +.
    int exprIndex = 1;
    if (isNamed(child(1), u"modificator")) {
      modificator = child(1)->Prop(u"text");
      exprIndex = 2;
    }
    std::unique_ptr<TfsExpression> expression = compileExpression(child(exprIndex), script);
    // Compiling the operands moved errorPos_ into them, so it is set back to the statement before
    // errors about the assignment as a whole are raised.
    errorPos_ = pos;
    if (designator->IsReadOnly) throw Exception(SLeftCantAssigned);
    checkTypes(*designator, *expression);
    // Without an explicit operator, the expression is given the target and may come back with one
    // of its own. One of the four arithmetic signs then selects the operator statement, just as if
    // it had been written.
    if (modificator.empty()) modificator = expression->Optimize(designator.get());
    std::unique_ptr<TfsAssignmentStmt> statement;
    if (modificator == u"+" || modificator == u"-" || modificator == u"*" || modificator == u"/")
      statement = std::make_unique<TfsAssignOpStmt>(script, loadUnitName_, pos, modificator[0]);
    else statement = std::make_unique<TfsAssignmentStmt>(script, loadUnitName_, pos);
    statement->Designator = std::move(designator);
    statement->Expression = std::move(expression);
    statement->Optimize();
    added(std::move(statement));
  } else if (kind == u"callstmt") {
    auto statement = std::make_unique<TfsCallStmt>(script, loadUnitName_, pos);
    statement->Designator = DoDesignator(child(0), script, emNone);
    // A second child is a modificator, which makes the call change its target, so a read-only
    // designator is refused.
    if (element->Count() > 1) {
      statement->Modificator = element->Items(1)->Prop(u"text");
      errorPos_ = pos;
      if (statement->Designator->IsReadOnly) throw Exception(SLeftCantAssigned);
    }
    added(std::move(statement));
  } else if (kind == u"break") {
    added(std::make_unique<TfsBreakStmt>(script, loadUnitName_, pos));
  } else if (kind == u"continue") {
    added(std::make_unique<TfsContinueStmt>(script, loadUnitName_, pos));
  } else if (kind == u"exit") {
    added(std::make_unique<TfsExitStmt>(script, loadUnitName_, pos));
  } else if (kind == u"return") {
    if (element->Count() == 1) {
      TfsXMLItem* value = element->Items(0);
      // A return with a value is rewritten as an assignment to Result followed by an exit, so the
      // value passes the same type checks as any assignment. The value is copied into a temporary
      // element, which leaves the intermediate program as it was.
      TfsXMLItem assign;
      assign.SetName(u"assignstmt");
      assign.SetProp(u"pos", pos);
      TfsXMLItem* target = assign.Add();
      target->SetName(u"dsgn");
      target->SetProp(u"pos", value->Prop(u"pos"));
      TfsXMLItem* node = target->Add();
      node->SetName(u"node");
      node->SetProp(u"text", u"Result");
      node->SetProp(u"pos", value->Prop(u"pos"));
      TfsXMLItem* copy = assign.Add();
      copy->Assign(value);
      loadStatement(&assign, script, list);
    }
    added(std::make_unique<TfsExitStmt>(script, loadUnitName_, pos));
  } else if (kind == u"delete") {
    auto statement = std::make_unique<TfsCallStmt>(script, loadUnitName_, pos);
    statement->Designator = DoDesignator(child(0), script, emFree);
    added(std::move(statement));
  } else if (kind == u"var") {
    for (int i = 0; i < element->Count(); ++i) {
      TfsXMLItem* ident = element->Items(i);
      if (!isNamed(ident, u"ident")) continue;
      errorPos_ = ident->Prop(u"pos");
      String name = ident->Prop(u"text");
      checkRedeclared(script, name);
      // The variable is created before it is added, so its initializer is compiled while the new
      // name is not yet in the script. Each ident in the element gets a variable of its own.
      script->Add(name, createVariable(element, name, false, false, list));
    }
  } else if (kind == u"const") {
    errorPos_ = child(0)->Prop(u"pos");
    String name = child(0)->Prop(u"text");
    checkRedeclared(script, name);
    std::unique_ptr<TfsExpression> expression = compileExpression(child(1), script);
    auto constant = std::make_unique<TfsVariable>(name, expression->Typ(), expression->TypeName());
    // A constant is evaluated once, while loading, and takes its type from the expression. Later
    // statements read the stored value.
    constant->Value = expression->GetValue();
    constant->IsReadOnly = true;
    script->Add(name, std::move(constant));
  } else {
    return false;
  }
  return true;
}

// All children but the last are designators, and the last is the body. Each designator gets a
// hidden variable, which a TfsWithStmt fills at run time, and an entry in withList_ through which
// withLookup resolves names in the body. An entry is pushed before the next designator is read, so
// a later designator may name a member of an earlier one.
void TfsILParser::loadWith(TfsXMLItem* element, TfsScript* script, TfsStatement* list) {
  int designators = element->Count() - 1;
  if (designators < 1) throw Exception(SClassRequired);
  String pos = element->Prop(u"pos");
  for (int i = 0; i < designators; ++i) {
    std::unique_ptr<TfsDesignator> designator = DoDesignator(element->Items(i), script, emNone);
    if (designator->Typ() != fvtClass && designator->Typ() != fvtVariant) throw Exception(SClassRequired);
    String name;
    for (int k = 0;; ++k) {
      name = u"_WithList_" + IntToStr(k);
      bool taken = script->FindLocal(name) != nullptr;
      // Names used by with statements still open are avoided too, even if they belong to another
      // program. withLookup tells which entries apply by finding their names locally, so a
      // repeated name would let a foreign entry match.
      for (const auto& entry : withList_) taken = taken || SameText(entry.name, name);
      if (!taken) break;
    }
    auto variable = std::make_unique<TfsVariable>(name, designator->Typ(), designator->TypeName());
    TfsVariable* rawVariable = variable.get();
    script->Add(name, std::move(variable));
    auto statement = std::make_unique<TfsWithStmt>(script, loadUnitName_, pos);
    statement->Variable = rawVariable;
    statement->Designator = std::move(designator);
    withList_.push_back({name, statement.get()});
    list->Add(std::move(statement));
  }
  loadStatement(element->Items(designators), script, list);
  // Removes exactly the entries added above. Inner with statements have already removed theirs, so
  // these are the last ones.
  withList_.resize(withList_.size() - static_cast<std::size_t>(designators));
  loadProgram_->AddCodeLine(loadUnitName_, pos);
}

// Loads a unit's block into the using script under the unit's own name, so that statements and
// errors carry it. The content comes from the OnGetILUnit hook if that returns text, otherwise
// from the element's children, each loaded as a block.
void TfsILParser::loadUses(TfsXMLItem* element, TfsScript* script) {
  String savedUnit = loadUnitName_;
  String unit = element->Prop(u"unit");
  loadUnitName_ = unit;
  bool loaded = false;
  for (const auto& name : loadedUnits_) loaded = loaded || SameText(name, unit);
  if (!loaded) {
    // The unit is recorded before its content loads, so units that use each other do not load
    // endlessly; the second use finds the name and does nothing.
    loadedUnits_.push_back(unit);
    String text;
    if (loadProgram_->OnGetILUnit) loadProgram_->OnGetILUnit(loadProgram_, unit, text);
    if (!text.empty()) {
      // The document exists only until this branch ends, so nothing built from it may keep
      // pointers into its elements. Late-bound designators keep their own copy for this reason.
      TfsXMLDocument document;
      std::istringstream stream(StringToUTF8(text));
      document.LoadFromStream(stream);
      loadBlock(document.Root(), script);
    } else {
      for (int i = 0; i < element->Count(); ++i) loadBlock(element->Items(i), script);
    }
  }
  loadUnitName_ = savedUnit;
}

// Tries to read name as a member of an open with statement, innermost first, so an inner with
// hides an outer one. Returns false when no entry applies, and the caller then looks the name up
// normally.
bool TfsILParser::withLookup(TfsDesignator& designator, TfsXMLItem* xi, const String& name, TfsScript* prog) {
  TfsDesignatorItem* step = designator.GetItem(0);
  for (auto it = withList_.rbegin(); it != withList_.rend(); ++it) {
    // An entry whose hidden variable is not local to prog belongs to another program, such as the
    // one enclosing a routine, and is skipped.
    if (prog->FindLocal(it->name) == nullptr) continue;
    TfsCustomVariable* variable = it->statement->Variable;
    if (variable->Typ() == fvtVariant) {
      // The members of a Variant are not known while loading, so a name that prog can already find
      // takes precedence. Only an unknown name is assumed to be a member.
      if (prog->Find(name) != nullptr) return false;
      step->Ref = variable;
      designator.Finalize();
      auto source = std::make_unique<TfsXMLItem>();
      source->Assign(xi);
      auto node = std::make_unique<TfsXMLItem>();
      node->SetName(u"node");
      node->SetProp(u"text", it->name);
      node->SetProp(u"pos", step->SourcePos);
      // Puts the hidden variable in front of the copied path, so a lone node Foo becomes
      // _WithList_0 followed by Foo. The late resolution then starts from the with object and
      // needs no with list.
      source->InsertItem(0, std::move(node));
      designator.LateBindingXmlSource = std::move(source);
      return true;
    }
    auto* cls = static_cast<TfsClassVariable*>(findClassType(variable->TypeName()));
    TfsCustomHelper* member = cls->Find(name);
    if (member == nullptr) continue;
    // The step names the member; a step reading the hidden variable goes before it.
    step->Ref = variable;
    TfsDesignatorItem* memberStep = designator.AddStep();
    memberStep->Ref = member;
    memberStep->SourcePos = step->SourcePos;
    return true;
  }
  return false;
}

// Turns the remaining children into calls by name on an OLE object. Bracket nodes add no step, so
// index expressions become arguments of the step before them: Cells, [, 1, 2 gives one step with
// two arguments. Each argument also adds a parameter to the helper, which keeps the two lists
// equally long.
void TfsILParser::buildOLESteps(TfsDesignator& designator, TfsXMLItem* xi, int from, TfsScript* prog) {
  for (int i = from; i < xi->Count(); ++i) {
    TfsXMLItem* child = xi->Items(i);
    errorPos_ = child->Prop(u"pos");
    if (isNamed(child, u"node") && child->Prop(u"text") != u"[") {
      auto helper = std::make_unique<TfsOLEHelper>(child->Prop(u"text"));
      TfsDesignatorItem* step = designator.AddStep();
      step->Ref = helper.get();
      step->SourcePos = errorPos_;
      prog->Add(String(), std::move(helper));
    } else if (isNamed(child, u"expr") && designator.StepCount() > 0) {
      TfsDesignatorItem* step = designator.GetItem(designator.StepCount() - 1);
      step->Args.push_back(compileExpression(child, prog));
      step->Ref->AddParam(std::make_unique<TfsParamItem>(String(), fvtVariant, String(), false, false));
    }
  }
}

// One level of nesting of designators and their argument expressions runs through here: the
// steps are resolved and the designator completed in functions of their own, so that a level
// costs the native stack little.
std::unique_ptr<TfsDesignator> TfsILParser::DoDesignator(TfsXMLItem* xi, TfsScript* prog, TfsEmitOp emitOp) {
  DepthGuard guard(loadDepth_, xi, errorPos_);
  auto designator = std::make_unique<TfsDesignator>(prog);
  for (int i = 0; i < xi->Count(); ++i) {
    TfsXMLItem* child = xi->Items(i);
    errorPos_ = child->Prop(u"pos");
    if (isNamed(child, u"node")) {
      // A late-bound or OLE designator is returned as it is. It must not go through
      // finishDesignator, which would finalize it again and check its arguments.
      if (!addNodeStep(*designator, xi, i, prog, emitOp)) return designator;
    } else if (isNamed(child, u"expr")) {
      if (designator->StepCount() == 0) throw Exception(SVarRequired);
      // An expr is an argument or index of the latest step, so addNodeStep must leave the step
      // that is to receive it in last place.
      designator->GetItem(designator->StepCount() - 1)->Args.push_back(compileExpression(child, prog));
    } else if (isNamed(child, u"addr")) {
      addAddressStep(*designator, xi, prog);
      break;
    }
  }
  return finishDesignator(std::move(designator), prog, emitOp);
}

// Resolves the node step at child i; false when the designator is complete as it stands (late
// bound or OLE), true to go on with the next child.
bool TfsILParser::addNodeStep(TfsDesignator& designatorRef, TfsXMLItem* xi, int i, TfsScript* prog, TfsEmitOp emitOp) {
  TfsDesignator* designator = &designatorRef;
  TfsXMLItem* child = xi->Items(i);
  String text = child->Prop(u"text");
  TfsDesignatorItem* step = designator->AddStep();
  step->SourcePos = errorPos_;
  // The first node is a name looked up in the open with statements and then in the program. The
  // nodes after it are resolved against the type of the step before them.
  if (designator->StepCount() == 1) {
    bool resolved = withLookup(*designator, xi, text, prog);
    if (!resolved) step->Ref = findOrDeclareVariable(prog, text);
    if (designator->LateBindingXmlSource) return false;
    // For a new, the first name must be a class, and its Create member is appended as the step
    // that later argument expressions attach to.
    if (emitOp == emCreate) {
      auto* cls = dynamic_cast<TfsClassVariable*>(step->Ref);
      if (cls == nullptr) throw Exception(SClassRequired);
      TfsDesignatorItem* create = designator->AddStep();
      create->Ref = cls->Find(u"Create");
      create->SourcePos = errorPos_;
      if (create->Ref == nullptr) throw Exception(SIdUndeclared + quoted(u"Create"));
    }
    return true;
  }
  // The new step is already in the list, so the one before it is at StepCount minus 2.
  TfsDesignatorItem* previous = designator->GetItem(designator->StepCount() - 2);
  TfsCustomVariable* ref = previous->Ref;
  TfsVarType kind = ref->Typ();
  auto* method = dynamic_cast<TfsMethodHelper*>(ref);
  // An indexed method still waiting for its index. Flag is set once the index has been taken, so
  // in Items[3][1] the first bracket goes to the method and the second is applied to what the
  // method returned.
  bool indexMethod = method != nullptr && method->IndexMethod && !previous->Flag;
  String typeName = ref->TypeName();
  // A Variant says nothing about its members, so the value it holds while loading decides how the
  // next step is read: as a string index, an OLE call, an array index or a class member.
  if (kind == fvtVariant && !indexMethod) {
    Variant value = currentValue(ref);
    // With no value yet, the path cannot be resolved. A copy of the element is kept so that it can
    // be resolved later, when the variable holds something.
    if (VarIsNull(value)) {
      designator->RemoveLastStep();
      designator->Finalize();
      designator->LateBindingXmlSource = std::make_unique<TfsXMLItem>();
      designator->LateBindingXmlSource->Assign(xi);
      return false;
    }
    if (VarIsStr(value)) {
      kind = fvtString;
    } else if (value.VarType() == varDispatch) {
      designator->RemoveLastStep();
      buildOLESteps(*designator, xi, i, prog);
      designator->Finalize();
      return false;
    } else if (VarIsArray(value)) {
      if (text != u"[") throw Exception(SIndexRequired);
      step->Ref = findOrDeclareVariable(prog, u"__ArrayHelper");
      return true;
    } else {
      TObject* object = InstanceOf(value);
      if (object == nullptr) throw Exception(SClassRequired);
      kind = fvtClass;
      typeName = object->ClassName();
    }
  }
  if (indexMethod) {
    previous->Flag = true;
    // The bracket's own step is dropped, which makes the method the last step again, so
    // DoDesignator attaches the index expressions to it.
    designator->RemoveLastStep();
    errorPos_ = previous->SourcePos;
    if (text != u"[") throw Exception(SIndexRequired);
  } else if (kind == fvtString) {
    if (text != u"[") throw Exception(SStringError);
    step->Ref = findOrDeclareVariable(prog, u"__StringHelper");
  } else if (kind == fvtClass) {
    auto* cls = static_cast<TfsClassVariable*>(findClassType(typeName));
    if (text == u"[") {
      // An index applied directly to an object goes to the class's default property. Flag is set
      // at once because the expressions that follow are this step's index, so the next bracket
      // must not be taken for it.
      step->Flag = true;
      step->Ref = cls->DefProperty;
      if (step->Ref == nullptr) throw Exception(Format(SClassError, {typeName}));
    } else {
      step->Ref = cls->Find(text);
      if (step->Ref == nullptr) {
        TObject* object = InstanceOf(currentValue(ref));
        // A member the class does not know may still be found on the real object. If there is no
        // object yet, the script is not running and the option is on, the path is cut back to its
        // first step, typed as a Variant and left to late binding.
        if (object == nullptr && !prog->IsRunning && prog->UseClassLateBinding) {
          while (designator->StepCount() > 1) designator->RemoveLastStep();
          designator->Finalize();
          designator->SetTyp(fvtVariant);
          designator->LateBindingXmlSource = std::make_unique<TfsXMLItem>();
          designator->LateBindingXmlSource->Assign(xi);
          return false;
        }
        if (auto* component = dynamic_cast<TComponent*>(object)) {
          // A name that is no member may be that of a component owned by the object. The component
          // is stored in an unnamed item of prog, so the step refers to the object found now
          // rather than searching again on each run.
          if (TComponent* found = component->FindComponent(text)) {
            auto holder = std::make_unique<TfsCustomVariable>(String(), fvtClass, found->ClassName());
            holder->Value = Variant::FromObject(found);
            step->Ref = holder.get();
            prog->Add(String(), std::move(holder));
          }
        }
      }
      if (step->Ref == nullptr) throw Exception(SIdUndeclared + quoted(text));
    }
  } else if (kind == fvtArray) {
    // RefItem is the accessor that createVariable attached when the variable was declared as an
    // array; the index expressions that follow become its arguments.
    step->Ref = ref->RefItem;
    if (step->Ref == nullptr) throw Exception(SArrayRequired);
  } else {
    throw Exception(SArrayRequired);
  }
  return true;
}

void TfsILParser::addAddressStep(TfsDesignator& designator, TfsXMLItem* xi, TfsScript* prog) {
  // The address form allows exactly two children, the addr mark and the name after it. The name is
  // not looked up but stored as a string constant in an unnamed item, so the designator yields the
  // text itself.
  if (xi->Count() != 2) throw Exception(SVarRequired);
  TfsXMLItem* target = xi->Items(1);
  TfsDesignatorItem* step = designator.AddStep();
  errorPos_ = target->Prop(u"pos");
  step->SourcePos = errorPos_;
  auto name = std::make_unique<TfsStringVariable>(String(), fvtString, String());
  name->Str = target->Prop(u"text");
  step->Ref = name.get();
  prog->Add(String(), std::move(name));
}

// Appends the destructor step if asked, picks the designator class that fits, then fills in
// missing arguments and checks those given. The type checks come last because they need every
// step's item and parameters to be known.
std::unique_ptr<TfsDesignator> TfsILParser::finishDesignator(std::unique_ptr<TfsDesignator> designator, TfsScript* prog,
                                                             TfsEmitOp emitOp) {
  if (designator->StepCount() == 0) throw Exception(SVarRequired);
  if (emitOp == emFree) {
    TfsVarType last = designator->GetItem(designator->StepCount() - 1)->Ref->Typ();
    if (last != fvtClass && last != fvtVariant) throw Exception(SClassRequired);
    // Free is taken from TObject whatever the object's class, so it also works for a Variant whose
    // class is not known while loading.
    auto* tobject = static_cast<TfsClassVariable*>(findClassType(u"TObject"));
    TfsDesignatorItem* free = designator->AddStep();
    free->Ref = tobject->Find(u"Free");
    if (free->Ref == nullptr) throw Exception(SIdUndeclared + quoted(u"Free"));
  }
  designator->Finalize();
  std::unique_ptr<TfsDesignator> result;
  switch (designator->Kind()) {
    case dkVariable: result = std::make_unique<TfsVariableDesignator>(prog); break;
    case dkStringArray: result = std::make_unique<TfsStringDesignator>(prog); break;
    case dkArray: result = std::make_unique<TfsArrayDesignator>(prog); break;
    default: result = std::move(designator); break;
  }
  // In the default case the designator was moved into result and is null here. In the other cases
  // the specialized object takes over the steps of the general one.
  if (designator) result->Borrow(*designator);

  for (int s = 0; s < result->StepCount(); ++s) {
    TfsDesignatorItem* step = result->GetItem(s);
    errorPos_ = step->SourcePos;
    if (dynamic_cast<TfsDesignator*>(step->Ref) != nullptr) continue;
    int n = step->Count();
    int required = step->Ref->GetNumberOfRequiredParams();
    int total = step->Ref->Count();
    if (n < required) throw Exception(SNotEnoughParams);
    if (n > total) throw Exception(STooManyParams);
    // Arguments left out are supplied from the parameters' defaults, so a call has its full list
    // when it runs. With three parameters, one of them required, and one argument given, the loop
    // adds the defaults of parameters 1 and 2.
    for (int j = n; j < total; ++j) {
      auto defaultValue = std::make_unique<TfsExpression>(loadProgram_);
      TfsParamItem* param = step->Ref->GetParam(j);
      defaultValue->AddConstWithType(param->DefValue, param->Typ());
      defaultValue->Finalize();
      step->Args.push_back(std::move(defaultValue));
    }
    // Only the n arguments written in the script are checked against their parameters; the
    // defaults added above are built with the parameter's own type. An argument without a position
    // keeps the last one known, so an error still points near the call.
    for (int j = 0; j < n; ++j) {
      errorPos_ = step->Args[static_cast<std::size_t>(j)]->SourcePos.empty() ? errorPos_ : step->Args[static_cast<std::size_t>(j)]->SourcePos;
      checkTypes(*step->Ref->GetParam(j), *step->Args[static_cast<std::size_t>(j)]);
    }
  }
  return result;
}

}  // namespace velmora::script
