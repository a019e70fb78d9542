#pragma once
// The script interpreter: the script component with its named items, the item classes
// (variables, parameters, procedures), host classes and member helpers, designators,
// expressions and statements. The loader that builds them is in fsILParser.
//
// Lifetimes: a script owns every item it holds; a procedure owns its parameters and its
// sub-program; statements own their expressions and designators. Nothing here is locked: a
// script and what it holds is used by one thread at a time.

#include <any>
#include <atomic>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/rtl/Component.h"
#include "platform/rtl/Events.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Types.h"
#include "platform/rtl/Variant.h"
#include "script/fsILParser.h"
#include "script/fsTools.h"

namespace velmora::script {

using rtl::String;
using rtl::Variant;

// The most elements an array a script makes may hold: declared or created at run time, the
// elements are allocated at once, and the bounds may come from outside.
constexpr rtl::Int64 kMaxArrayElements = rtl::Int64{1} << 24;

class TfsScript;
class TfsCustomVariable;
class TfsParamItem;
class TfsProcVariable;
class TfsCustomHelper;
class TfsDesignator;
class TfsClassVariable;
class TfsMethodHelper;
class TfsPropertyHelper;
class TfsStatement;
class TfsAssignmentStmt;
class TfsCustomExpression;
}  // namespace velmora::script
namespace velmora::rtl {
class TPropInfo;
}  // namespace velmora::rtl
namespace velmora::script {

VELMORA_EVENT_TYPE(TfsGetUnitEvent, void(TfsScript* Sender, const String& UnitName, String& UnitText))
VELMORA_EVENT_TYPE(TfsRunLineEvent, void(TfsScript* Sender, const String& UnitName, const String& SourcePos))
VELMORA_EVENT_TYPE(TfsGetVariableValueEvent, Variant(const String& VarName, TfsVarType VarTyp, const Variant& OldValue))

using TfsGetValueEvent = rtl::Event<Variant(rtl::TObject* Instance, const rtl::TClassInfo* ClassType, const String& PropName)>;
using TfsSetValueEvent =
    rtl::Event<void(rtl::TObject* Instance, const rtl::TClassInfo* ClassType, const String& PropName, const Variant& Value)>;
// The forms that also hand the handler the property helper that called it.
using TfsGetValueNewEvent = rtl::Event<Variant(rtl::TObject* Instance, const rtl::TClassInfo* ClassType,
                                               const String& PropName, TfsPropertyHelper* Caler)>;
using TfsSetValueNewEvent = rtl::Event<void(rtl::TObject* Instance, const rtl::TClassInfo* ClassType,
                                            const String& PropName, const Variant& Value, TfsPropertyHelper* Caller)>;
using TfsCallMethodEvent = rtl::Event<Variant(rtl::TObject* Instance, const rtl::TClassInfo* ClassType,
                                              const String& MethodName, Variant& Params)>;
using TfsCallMethodNewEvent = rtl::Event<Variant(rtl::TObject* Instance, const rtl::TClassInfo* ClassType,
                                                 const String& MethodName, TfsMethodHelper* Caller)>;

// Anything a script's item list may hold: named items, module objects and event adapters.
class TfsItem {
 public:
  TfsItem() = default;
  TfsItem(const TfsItem&) = delete;
  TfsItem& operator=(const TfsItem&) = delete;
  virtual ~TfsItem() = default;
};

// The registration tag of items added while AddRTTI runs.
inline constexpr std::uintptr_t kRTTITag = 1;

class TfsCustomVariable : public TfsItem {
 public:
  TfsCustomVariable(const String& AName, TfsVarType ATyp, const String& ATypeName);

  virtual Variant GetValue();
  virtual void SetValue(const Variant& Value);
  // SetValue with a value the caller gives up: kept without a copy where it is kept as it is.
  virtual void TakeValue(Variant&& Value) { SetValue(Value); }
  // What the designator walk asks of every step; cheaper than a dynamic_cast each time.
  virtual TfsDesignator* AsDesignator() { return nullptr; }
  virtual TfsProcVariable* AsProcedure() { return nullptr; }
  virtual TfsCustomHelper* AsHelper() { return nullptr; }

  const String& Name() const { return FName; }
  const String& UppercaseName() const { return FUppercaseName; }
  TfsVarType Typ() const { return FTyp; }
  void SetTyp(TfsVarType value) { FTyp = value; }
  const String& TypeName() const { return FTypeName; }
  void SetTypeName(const String& value) { FTypeName = value; }
  // "Integer", "Boolean", ... or the type name for classes and enumerations.
  String GetFullTypeName() const;

  // Parameters (owned).
  int Count() const { return static_cast<int>(params_.size()); }
  TfsParamItem* GetParam(int index) const { return params_[static_cast<std::size_t>(index)].get(); }
  void AddParam(std::unique_ptr<TfsParamItem> param);
  std::vector<std::unique_ptr<TfsParamItem>> TakeParams() { return std::move(params_); }
  int GetNumberOfRequiredParams() const;

  Variant Value;
  std::uintptr_t AddedBy = 0;
  bool IsMacro = false;
  bool IsReadOnly = false;
  bool NeedResult = true;
  TfsCustomVariable* RefItem = nullptr;
  String SourcePos;
  String SourceUnit;
  TfsGetVariableValueEvent OnGetVarValue;

 private:
  String FName;
  String FUppercaseName;
  TfsVarType FTyp;
  String FTypeName;
  std::vector<std::unique_ptr<TfsParamItem>> params_;
};

// A variable: typed assignment and the value hook.
class TfsVariable : public TfsCustomVariable {
 public:
  using TfsCustomVariable::TfsCustomVariable;
  Variant GetValue() override;
  void SetValue(const Variant& Value) override;
  void TakeValue(Variant&& Value) override;
};

class TfsTypeVariable : public TfsCustomVariable {
 public:
  using TfsCustomVariable::TfsCustomVariable;
};

// A string variable keeps its text apart, so that indexing reads and writes it in place.
class TfsStringVariable : public TfsVariable {
 public:
  using TfsVariable::TfsVariable;
  Variant GetValue() override;
  void SetValue(const Variant& Value) override;
  void TakeValue(Variant&& Value) override { SetValue(Value); }
  String Str;
};

class TfsParamItem : public TfsCustomVariable {
 public:
  TfsParamItem(const String& AName, TfsVarType ATyp, const String& ATypeName, bool AIsOptional, bool AIsVarParam);
  void TakeValue(Variant&& Value) override {
    if (!IsReadOnly) this->Value = std::move(Value);
  }
  Variant DefValue;
  bool IsOptional;
  bool IsVarParam;
};

// A script procedure or function; its locals and parameters live in its sub-program.
class TfsProcVariable : public TfsCustomVariable {
 public:
  TfsProcVariable(const String& AName, TfsVarType ATyp, const String& ATypeName, TfsScript* AParent, bool AIsFunc);
  ~TfsProcVariable() override;

  // Runs the procedure with the parameters the caller has set; Null for a procedure.
  Variant GetValue() override;
  TfsProcVariable* AsProcedure() override { return this; }
  bool Executing() const { return executing_; }
  bool IsFunc() const { return isFunc_; }
  TfsScript* Program() const { return program_.get(); }

  // Brackets a call of a procedure that is already running (recursion): saves the values of
  // every local and parameter and gives the frame's index.
  int SaveLocalVariables();
  // Puts a saved frame back. With callStep given, the callee's by-reference parameters are
  // written into that step's argument expressions after the caller's locals are back.
  void RestoreLocalVariables(int index, bool skipVarParams, class TfsDesignatorItem* callStep);

 private:
  struct SavedValue {
    TfsCustomVariable* variable;
    Variant value;
  };
  // Notes, at the first call, whether the body is one plain assignment (a cached report
  // expression) and whether Result is a plain Variant.
  void checkShape();
  // A function whose whole body is "Result := arithmetic": Result computed with nothing run,
  // leaving the function as a run would; false, having changed nothing, where the statement
  // must run.
  bool computeDirectly(TfsScript* mainProg);
  // Runs the single assignment as the statement list would, less the line notification
  // that no hook listens to.
  void runSingleAssignment(TfsAssignmentStmt& assignment);
  bool executing_ = false;
  bool directChecked_ = false;
  // Result is a plain Variant variable: set and read through its Value, without the virtual
  // calls whose overrides would do just that.
  bool plainResult_ = false;
  // The body's one plain assignment, else nullptr.
  TfsAssignmentStmt* single_ = nullptr;
  // single_ when it assigns arithmetic on unboxed numbers to a plain Variant Result.
  TfsAssignmentStmt* direct_ = nullptr;
  bool isFunc_;
  // Freed as components are, so that it unlinks itself first.
  std::unique_ptr<TfsScript, rtl::FreeObject> program_;
  std::vector<std::vector<SavedValue>> varsStack_;
};

// Base of member helpers: the designator sets these just before each read or write.
class TfsCustomHelper : public TfsCustomVariable {
 public:
  using TfsCustomVariable::TfsCustomVariable;
  TfsCustomHelper* AsHelper() override { return this; }
  TfsCustomVariable* ParentRef = nullptr;
  Variant ParentValue;
  TfsScript* Program = nullptr;
};

class TfsMethodHelper : public TfsCustomHelper {
 public:
  TfsMethodHelper(const String& Syntax, TfsScript* Script);
  Variant GetValue() override;
  // An indexed-property write; ignored for plain methods.
  void SetValue(const Variant& Value) override;
  // Parameter Index's value; at Index = Count(), the value being written to an indexed property.
  Variant GetVParam(int Index) const;
  void SetVParam(int Index, const Variant& Value);

  String Category;
  String Description;
  String Syntax;
  bool IndexMethod = false;
  const rtl::TClassInfo* ClassRef = nullptr;
  TfsCallMethodEvent OnCall;
  TfsCallMethodNewEvent OnCallNew;
  Variant SetValueField;

 private:
  TfsMethodHelper(std::unique_ptr<TfsCustomVariable> declared, const String& syntax);
  Variant varArray_;
};

class TfsPropertyHelper : public TfsCustomHelper {
 public:
  using TfsCustomHelper::TfsCustomHelper;
  Variant GetValue() override;
  void SetValue(const Variant& Value) override;

  const rtl::TClassInfo* ClassRef = nullptr;
  bool IsPublished = false;
  TfsGetValueEvent OnGetValue;
  TfsSetValueEvent OnSetValue;
  TfsGetValueNewEvent OnGetValueNew;
  TfsSetValueNewEvent OnSetValueNew;

 private:
  // The instance's published property of this name, when the helper stands for one.
  const rtl::TPropInfo* publishedProp(rtl::TObject* instance) const;
};

// The element accessors of arrays and strings (see designators).
class TfsArrayHelper : public TfsCustomHelper {
 public:
  // dimensions = -1 gives the general accessor: one required and two optional indexes.
  TfsArrayHelper(const String& AName, int dimensions, TfsVarType ATyp, const String& ATypeName);
  Variant GetValue() override;
  void SetValue(const Variant& Value) override;
};

class TfsStringHelper : public TfsCustomHelper {
 public:
  TfsStringHelper();
  Variant GetValue() override;
  void SetValue(const Variant& Value) override;
};

// A member of an automation object. There is no automation here: every use raises
// "OLE error 80004001: <member>: Automation is not available on this platform".
class TfsOLEHelper : public TfsCustomHelper {
 public:
  explicit TfsOLEHelper(const String& AName) : TfsCustomHelper(AName, fvtVariant, String()) {}
  Variant GetValue() override;
  void SetValue(const Variant& Value) override;
};

// Raises the automation error for a member or class name.
[[noreturn]] void RaiseAutomationUnavailable(const String& name);

// A component a form owns, as a member of the form's class.
class TfsComponentHelper : public TfsCustomHelper {
 public:
  explicit TfsComponentHelper(rtl::TComponent* AComponent);
  Variant GetValue() override;
  rtl::TComponent* Component;
};

// The adapter between a host event and a script procedure. A descendant's handler method
// has the host event's signature and passes the event's arguments on with CallHandler.
class TfsCustomEvent : public TfsItem {
 public:
  TfsCustomEvent(rtl::TObject* AObject, TfsProcVariable* AHandler);
  // Unbinds the event it serves when that event still holds it and the instance lives.
  ~TfsCustomEvent() override;
  // The host event value (an rtl::Event of the property's type) that calls this adapter.
  virtual std::any GetMethod() = 0;
  // How many arguments the handler method passes.
  virtual int ArgumentCount() const = 0;
  // Runs the procedure with the event's arguments; a recursive firing keeps the running
  // call's locals. Returns the arguments as the procedure left them, for the adapter to
  // write its var arguments back.
  std::vector<Variant> CallHandler(const std::vector<Variant>& Params);
  // Remembers the property the adapter was bound to, for unbinding.
  void Bound(const rtl::TPropInfo* prop, std::any method);

  TfsProcVariable* Handler;
  rtl::TObject* Instance;

 private:
  std::uint64_t instanceId_;
  const rtl::TPropInfo* prop_ = nullptr;
  std::any method_;
};

using TfsEventClass = std::unique_ptr<TfsCustomEvent> (*)(rtl::TObject* instance, TfsProcVariable* handler);

// An event of a host class: assigning a procedure's name binds it, "0" unbinds.
class TfsEventHelper : public TfsCustomHelper {
 public:
  TfsEventHelper(const String& AName, TfsEventClass AEvent);
  Variant GetValue() override;
  void SetValue(const Variant& Value) override;
  const rtl::TClassInfo* ClassRef = nullptr;
  TfsEventClass Event;
};

// A host class as scripts see it: its members are helpers.
class TfsClassVariable : public TfsCustomVariable {
 public:
  TfsClassVariable(const rtl::TClassInfo* AClass, const String& AAncestor);

  TfsMethodHelper* AddMethod(const String& Syntax, const TfsCallMethodEvent& CallEvent);
  TfsMethodHelper* AddConstructor(const String& Syntax, const TfsCallMethodEvent& CallEvent);
  TfsPropertyHelper* AddProperty(const String& Name, const String& Typ, const TfsGetValueEvent& GetEvent,
                                 const TfsSetValueEvent& SetEvent = {});
  TfsPropertyHelper* AddPropertyEx(const String& Name, const String& Typ, const TfsGetValueNewEvent& GetEvent,
                                   const TfsSetValueNewEvent& SetEvent = {});
  TfsMethodHelper* AddIndexProperty(const String& Name, const String& Params, const String& Typ,
                                    const TfsCallMethodEvent& CallEvent, bool AIsReadOnly = false);
  TfsMethodHelper* AddDefaultProperty(const String& Name, const String& Params, const String& Typ,
                                      const TfsCallMethodEvent& CallEvent, bool AIsReadOnly = false);
  TfsEventHelper* AddEvent(const String& Name, TfsEventClass AEvent);
  void AddComponentMember(rtl::TComponent* AComponent);
  // The member of that name (ignoring case), else the registered ancestors' in turn.
  TfsCustomHelper* Find(const String& Name) const;
  // A typecast gives its argument back; without one, a pending construction of this class.
  Variant GetValue() override;

  const String& Ancestor() const { return FAncestor; }
  const rtl::TClassInfo* ClassRef() const { return FClassRef; }
  TfsCustomHelper* DefProperty = nullptr;
  TfsScript* Program = nullptr;
  int MembersCount() const { return static_cast<int>(members_.size()); }
  TfsCustomHelper* GetMembers(int index) const { return members_[static_cast<std::size_t>(index)].get(); }

 private:
  void AddPublishedMembers(const rtl::TClassInfo* AClass);
  TfsPropertyHelper* addPropertyHelper(const String& Name, const String& Typ, bool readOnly);
  String FAncestor;
  const rtl::TClassInfo* FClassRef;
  std::vector<std::unique_ptr<TfsCustomHelper>> members_;
};

// A class step's value until its constructor runs: no object exists yet.
Variant PendingConstruction(const rtl::TClassInfo* cls);
// The class of a pending construction, or nullptr for any other value.
const rtl::TClassInfo* PendingClass(const Variant& value);
// The object a value stands for: nullptr for nil (Null, Empty, 0) and for a pending
// construction; a freed object or any other number raises "Class type required".
rtl::TObject* InstanceOf(const Variant& value);
// The objects that script constructors made and that are still alive. They alone are a
// script's to free: any other object belongs to another object or to the host, which goes
// on using it. Safe to call from scripts running in several threads.
void NoteScriptCreated(const rtl::TObject* object);
// True, and the object is forgotten, when a script constructor made it.
bool TakeScriptCreated(const rtl::TObject* object);
// The 0-based position of a 1-based character index; outside the text raises ERangeError.
std::size_t CharIndex(const String& text, const Variant& index);

// A registration module: its constructor registers classes, functions and constants into
// the script it is made for.
class TfsRTTIModule : public TfsItem {
 public:
  explicit TfsRTTIModule(TfsScript* AScript) : FScript(AScript) {}
  TfsScript* Script() const { return FScript; }

 private:
  TfsScript* FScript;
};

using TfsRTTIModuleFactory = std::unique_ptr<TfsRTTIModule> (*)(TfsScript* script);
// The process-wide module list; TfsSysFunctions comes first. Modules append explicitly.
std::vector<TfsRTTIModuleFactory>& GetRTTIModuleClasses();

class TfsScript : public rtl::TComponent, public TfsScriptContext {
  VELMORA_CLASS(TfsScript, TComponent)

 public:
  explicit TfsScript(rtl::TComponent* AOwner);
  ~TfsScript() override;

  // The item list: sorted, names compared by ASCII case, the newest of equal names first.
  void Add(const String& Name, std::unique_ptr<TfsItem> Item);
  int Count() const { return static_cast<int>(items_.size()); }
  TfsItem* GetItem(int index) const { return items_[static_cast<std::size_t>(index)].item.get(); }
  // Takes the item out without freeing it.
  std::unique_ptr<TfsItem> Remove(TfsItem* Item);
  TfsCustomVariable* Find(const String& Name) const;
  TfsCustomVariable* FindLocal(const String& Name) const;
  TfsClassVariable* FindClass(const String& Name) const;
  Variant GetVariables(const String& Name) const;
  void SetVariables(const String& Name, const Variant& Value);

  // Source errors give false with ErrorMsg, ErrorPos and ErrorUnit; they never raise.
  bool Compile();
  bool GetILCode(std::ostream& Stream);
  bool SetILCode(std::istream& Stream);
  void Execute();
  bool Run();
  // Stops the run at the next statement, in this script and in every procedure body running
  // under it; every call that run makes afterwards stops at its first statement, and only a
  // run or host call that starts once it has ended runs afresh. Safe from another thread: it
  // only sets this script's flags and counts the request, and the bodies see the count
  // through stopRequested.
  void Terminate();
  // Whether this script was terminated or whether a Terminate came during the run that holds
  // it or, for a procedure's body, one that holds a script it belongs to (and so on
  // outwards): the running thread asks before each statement.
  bool stopRequested() const;
  Variant Evaluate(const String& Expression);
  Variant CallFunction(const String& Name, const Variant& Params, bool sGlobal = false);
  Variant CallFunction1(const String& Name, Variant& Params, bool sGlobal = false);
  Variant CallFunction2(TfsProcVariable* Func, const Variant& Params);
  void NotifyRunLine(const String& UnitName, const String& SourcePos);
  void AddCodeLine(const String& UnitName, const String& APos);
  bool IsExecutableLine(int LineN, const String& UnitName = String()) const;

  void Clear();
  void ClearItems(std::uintptr_t Owner);
  void RemoveItems(std::uintptr_t Owner);
  void ClearRTTI();

  virtual TfsClassVariable* AddClass(const rtl::TClassInfo* AClass, const String& Ancestor);
  virtual void AddConst(const String& Name, const String& Typ, const Variant& Value);
  virtual void AddEnum(const String& ATypeName, const String& Names);
  virtual void AddEnumSet(const String& ATypeName, const String& Names);
  virtual void AddComponent(rtl::TComponent* Form);
  virtual void AddForm(rtl::TComponent* Form);
  virtual TfsMethodHelper* AddMethod(const String& Syntax, const TfsCallMethodNewEvent& CallEvent,
                                     const String& Category = String(), const String& Description = String());
  virtual TfsMethodHelper* AddMethod(const String& Syntax, const TfsCallMethodEvent& CallEvent,
                                     const String& Category = String(), const String& Description = String());
  virtual void AddObject(const String& Name, rtl::TObject* Obj);
  virtual void AddVariable(const String& Name, const String& Typ, const Variant& Value);
  virtual void AddType(const String& Name, TfsVarType ParentType);
  void AddRTTI();

  rtl::TStringList& Lines() { return lines_; }
  // The language name; "RuzuzoZerize" after construction.
  const String& SyntaxType() const { return syntaxType_; }
  void SetSyntaxType(const String& Value) { syntaxType_ = Value; }

  // Lines (set copies the lines), SyntaxType and the four events stream with a form.
  static void DefinePublished(rtl::TPublishedTable& Table);
  rtl::TStringList& Macros() { return macros_; }
  TfsStatement& Statement() { return *statement_; }

  std::uintptr_t AddedBy = 0;
  bool BreakCalled = false;
  bool ContinueCalled = false;
  // Set by Terminate, which may come from another thread, and read by the running one.
  std::atomic<bool> ExitCalled = false;
  std::atomic<bool> Terminated = false;
  bool IsRunning = false;
  bool MainProg = false;
  bool RTTIAdded = false;
  bool UseClassLateBinding = false;
  bool EvaluteRiseError = false;
  bool ClearLocalVars = false;
  // The position of the statement that last started in this script, held in that statement:
  // set per statement without a copy, read only where that statement's error is caught.
  const String* LastSourcePos = nullptr;
  TfsScript* Parent = nullptr;
  TfsScript* ProgRunning = nullptr;
  TfsGetUnitEvent OnGetILUnit;
  // Asked for a used unit's source; unassigned, the unit is read from IncludePath.
  TfsGetUnitEvent OnGetUnit;
  TfsRunLineEvent OnRunLine;
  TfsGetVariableValueEvent OnGetVarValue;
  // Calls in progress across this script's procedures, bounded so that runaway recursion
  // becomes a script error instead of a native stack overflow.
  int CallDepth = 0;

 private:
  // Whether a statement of this script or of one of its procedures runs now.
  bool running() const;
  void refuseWhileRunning() const;
  void clearProgram();
  void clearRTTI();
  // Runs, calls and evaluations under way that may name this script's items: its own, and
  // those of scripts below it in the Parent chain.
  int holds_ = 0;
  // The body of a procedure: a Terminate of the script that holds it stops it too.
  bool procedureBody_ = false;
  // Terminate requests made of this script, and their count when the run that holds it now
  // began (its first hold): a request counts for that whole run, so a procedure entered after
  // it, even one whose arguments were being evaluated when it came, stops as well.
  std::atomic<unsigned> terminations_ = 0;
  unsigned terminationsAtHold_ = 0;
  // The count part of stopRequested, without this script's own flag.
  bool terminatedInRun() const;
  friend class ScriptHold;
  friend class TfsProcVariable;
  struct Entry {
    String name;
    std::unique_ptr<TfsItem> item;
  };
  // Names as the item list compares them: ASCII letters in either case are one.
  struct FoldedNameHash {
    std::size_t operator()(const String& name) const noexcept;
  };
  struct FoldedNameEqual {
    bool operator()(const String& a, const String& b) const noexcept;
  };
  // The first item of each name in the list, as FindLocal answers: every row of a report asks
  // for names the binary search would compare a dozen times.
  struct FirstOfName {
    TfsItem* item;
    TfsCustomVariable* variable;
  };
  std::size_t lowerBound(const String& name) const;
  std::unique_ptr<TfsItem> eraseEntry(std::size_t at);
  bool translate(TfsILParser& parser, bool build);
  // Builds the program objects from the parser's intermediate program.
  void load(TfsILParser& parser);
  TfsCustomVariable* addTypedVariable(const String& Name, const String& Typ, const Variant& Value);
  void addEnumValues(const String& ATypeName, const String& Names, bool bits);
  TfsMethodHelper* addMethodHelper(const String& Syntax, const String& Category, const String& Description);

  std::vector<Entry> items_;
  std::unordered_map<String, FirstOfName, FoldedNameHash, FoldedNameEqual> firstOfName_;
  rtl::TStrings* linesObject() const { return &lines_; }
  void setLinesObject(rtl::TStrings* Value) { lines_.Assign(Value); }

  mutable rtl::TStringList lines_;
  String syntaxType_ = u"RuzuzoZerize";
  rtl::TStringList macros_;
  std::unique_ptr<TfsStatement> statement_;
  std::vector<std::pair<String, std::vector<String>>> unitLines_;
};

// One step of a designator: the item it names and its argument expressions.
class TfsDesignatorItem {
 public:
  TfsCustomVariable* Ref = nullptr;
  bool Flag = false;
  String SourcePos;
  std::vector<std::unique_ptr<TfsCustomExpression>> Args;
  int Count() const { return static_cast<int>(Args.size()); }
};

enum TfsDesignatorKind { dkOther, dkVariable, dkStringArray, dkArray };

// A name path. Reading walks the steps left to right, each step taking the previous step's
// value as its parent; writing assigns to the last step.
class TfsDesignator : public TfsCustomVariable {
 public:
  explicit TfsDesignator(TfsScript* AProgram);
  ~TfsDesignator() override;
  Variant GetValue() override;
  void SetValue(const Variant& Value) override;
  TfsDesignator* AsDesignator() override { return this; }

  void Finalize();
  void Borrow(TfsDesignator& other);
  TfsDesignatorItem* AddStep();
  void RemoveLastStep();
  int StepCount() const { return static_cast<int>(steps_.size()); }
  TfsDesignatorItem* GetItem(int index) const { return steps_[static_cast<std::size_t>(index)].get(); }
  TfsDesignatorKind Kind() const { return FKind; }
  TfsScript* Program() const { return FProgram; }

  // The intermediate-program element resolved at first use (late binding), or none.
  std::unique_ptr<TfsXMLItem> LateBindingXmlSource;

 protected:
  void ResolveLateBinding();
  Variant walk(bool writing, const Variant& value);
  // A host method named alone, read without the general walk; nullptr for any other path.
  TfsMethodHelper* hostCall_ = nullptr;
  // The host call's one argument when it is a constant, read in place; found at the first
  // call, once default arguments have been added.
  const Variant* constantArgument_ = nullptr;
  bool argumentsChecked_ = false;

  TfsDesignatorKind FKind = dkOther;
  TfsScript* FProgram;
  TfsScript* FMainProg;
  TfsCustomVariable* Ref1 = nullptr;
  TfsDesignatorItem* Ref2 = nullptr;
  std::vector<std::unique_ptr<TfsDesignatorItem>> steps_;
};

class TfsVariableDesignator : public TfsDesignator {
 public:
  using TfsDesignator::TfsDesignator;
  Variant GetValue() override;
  void SetValue(const Variant& Value) override;
};

class TfsStringDesignator : public TfsDesignator {
 public:
  using TfsDesignator::TfsDesignator;
  Variant GetValue() override;
  void SetValue(const Variant& Value) override;
};

class TfsArrayDesignator : public TfsDesignator {
 public:
  using TfsDesignator::TfsDesignator;
  Variant GetValue() override;
  void SetValue(const Variant& Value) override;
};

class TfsCustomExpression : public TfsCustomVariable {
 public:
  using TfsCustomVariable::TfsCustomVariable;
  String Source;
};

// A set constructor: nullptr entries stand between the bounds of a range.
class TfsSetExpression : public TfsCustomVariable {
 public:
  TfsSetExpression() : TfsCustomVariable(String(), fvtVariant, String()) {}
  Variant GetValue() override;
  bool Check(const Variant& Value);
  std::vector<std::unique_ptr<TfsCustomExpression>> Items;
};

enum TfsOperatorType {
  opNone, opGreat, opLess, opLessEq, opGreatEq, opNonEq, opEq, opPlus, opMinus, opOr, opXor, opMul,
  opDivFloat, opDivInt, opMod, opAnd, opShl, opShr, opLeftBracket, opRightBracket, opNot, opUnMinus, opIn, opIs
};

class TfsExpressionNode;

// An expression fed in infix order and built into a tree by operator priority.
class TfsExpression : public TfsCustomExpression {
 public:
  explicit TfsExpression(TfsScript* Script);
  ~TfsExpression() override;
  Variant GetValue() override;
  void SetValue(const Variant& Value) override;

  void AddConst(const Variant& AValue);
  void AddConstWithType(const Variant& AValue, TfsVarType aTyp);
  void AddDesignator(std::unique_ptr<TfsDesignator> ADesignator);
  void AddSet(std::unique_ptr<TfsSetExpression> ASet);
  void AddOperator(const String& Op);
  // The position of the first operand pair whose types do not fit, or empty.
  String Finalize();
  // For an assignment to Designator: folds "x := x op y" into a compound assignment and
  // gives "+", "-", "*", "/", or " " when nothing changed.
  String Optimize(TfsDesignator* Designator);
  TfsCustomVariable* SingleItem() const;
  // The tree's root: reading it gives the expression's value one call sooner.
  TfsCustomVariable* RootNode() const;
  // True when evaluating runs no script code: only constants, plain variables and operators.
  bool RunsNoCode() const;
  // The value of an expression that is a single constant, in place; nullptr for any other.
  const Variant* ConstantValue() const;
  // The root when it is arithmetic that may be computed on unboxed numbers; else nullptr.
  TfsExpressionNode* UnboxedRoot() const;
  // Computes such a root with nothing run; false, having run nothing, where it must be read
  // through Variants (a value hook, Null, text, an overflow, a division by zero).
  static bool ComputeUnboxed(TfsExpressionNode* root, Variant& out);

 private:
  void attach(TfsExpressionNode* node);
  TfsScript* FScript;
  TfsExpressionNode* FNode;
  TfsExpressionNode* FCurNode;
};

// A statement list; every statement class derives from it and keeps its body here.
class TfsStatement {
 public:
  TfsStatement(TfsScript* AProgram, const String& UnitName, const String& SourcePos);
  TfsStatement(const TfsStatement&) = delete;
  TfsStatement& operator=(const TfsStatement&) = delete;
  virtual ~TfsStatement();
  virtual void Execute();

  void Add(std::unique_ptr<TfsStatement> statement) { items_.push_back(std::move(statement)); }
  void Clear() { items_.clear(); }
  int Count() const { return static_cast<int>(items_.size()); }
  TfsStatement* GetItem(int index) const { return items_[static_cast<std::size_t>(index)].get(); }

  TfsScript* Program;
  String SourcePos;
  String UnitName;

 protected:
  // Runs the body; a base exception gets the failing statement's position on the way out.
  void runList();
  // The run-line notification; false when the program is terminated.
  bool notify();
  std::vector<std::unique_ptr<TfsStatement>> items_;
};

class TfsAssignmentStmt : public TfsStatement {
 public:
  using TfsStatement::TfsStatement;
  void Execute() override;
  // The assignment alone, without the line notification.
  void Assign() { Var->TakeValue(Expr->GetValue()); }
  // What the assignment reads, once optimized.
  TfsCustomVariable* Source() const { return Expr; }
  virtual void Optimize();
  std::unique_ptr<TfsDesignator> Designator;
  std::unique_ptr<TfsCustomExpression> Expression;
  // The variable assigned, once optimized.
  TfsCustomVariable* Target() const { return Var; }
  // The expression's root when it is arithmetic on unboxed numbers (see TfsExpression).
  TfsExpressionNode* UnboxedRoot() const { return unboxed_; }

 protected:
  TfsCustomVariable* Var = nullptr;
  TfsCustomVariable* Expr = nullptr;
  TfsExpressionNode* unboxed_ = nullptr;
};

// The compound assignments: Var := Var op Expr.
class TfsAssignOpStmt : public TfsAssignmentStmt {
 public:
  TfsAssignOpStmt(TfsScript* AProgram, const String& UnitName, const String& SourcePos, Char op)
      : TfsAssignmentStmt(AProgram, UnitName, SourcePos), op_(op) {}
  void Execute() override;
  void Optimize() override;

 private:
  // Appends the operand to the variable's own text; false when the general rules must run.
  bool appendInPlace(const Variant& operand);
  Char op_;
  // The operand may be evaluated before the variable is read: it cannot change the variable.
  bool appendable_ = false;
  enum class AppendTarget { none, text, variant };
  AppendTarget appendTarget_ = AppendTarget::none;
  // An Integer variable counted by a constant or a plain variable: the Integer result is
  // stored in place; false when the general rules must run.
  bool countInPlace();
  bool countable_ = false;
  const Variant* constantOperand_ = nullptr;
  TfsCustomVariable* variableOperand_ = nullptr;
};

class TfsCallStmt : public TfsStatement {
 public:
  using TfsStatement::TfsStatement;
  void Execute() override;
  std::unique_ptr<TfsDesignator> Designator;
  String Modificator;
};

class TfsIfStmt : public TfsStatement {
 public:
  TfsIfStmt(TfsScript* AProgram, const String& UnitName, const String& SourcePos);
  void Execute() override;
  std::unique_ptr<TfsCustomExpression> Condition;
  std::unique_ptr<TfsStatement> ElseStmt;
};

class TfsCaseSelector : public TfsStatement {
 public:
  using TfsStatement::TfsStatement;
  bool Check(const Variant& Value) { return SetExpression->Check(Value); }
  void Execute() override { runList(); }
  std::unique_ptr<TfsSetExpression> SetExpression;
};

class TfsCaseStmt : public TfsStatement {
 public:
  TfsCaseStmt(TfsScript* AProgram, const String& UnitName, const String& SourcePos);
  void Execute() override;
  std::unique_ptr<TfsCustomExpression> Condition;
  std::unique_ptr<TfsStatement> ElseStmt;
};

class TfsRepeatStmt : public TfsStatement {
 public:
  using TfsStatement::TfsStatement;
  void Execute() override;
  std::unique_ptr<TfsCustomExpression> Condition;
  bool InverseCondition = false;
};

class TfsWhileStmt : public TfsStatement {
 public:
  using TfsStatement::TfsStatement;
  void Execute() override;
  std::unique_ptr<TfsCustomExpression> Condition;
};

class TfsForStmt : public TfsStatement {
 public:
  using TfsStatement::TfsStatement;
  void Execute() override;
  std::unique_ptr<TfsCustomExpression> BeginValue;
  std::unique_ptr<TfsCustomExpression> EndValue;
  bool Down = false;
  TfsCustomVariable* Variable = nullptr;
};

class TfsVbForStmt : public TfsStatement {
 public:
  using TfsStatement::TfsStatement;
  void Execute() override;
  std::unique_ptr<TfsCustomExpression> BeginValue;
  std::unique_ptr<TfsCustomExpression> EndValue;
  std::unique_ptr<TfsCustomExpression> Step;
  TfsCustomVariable* Variable = nullptr;
};

class TfsCppForStmt : public TfsStatement {
 public:
  TfsCppForStmt(TfsScript* AProgram, const String& UnitName, const String& SourcePos);
  void Execute() override;
  std::unique_ptr<TfsStatement> FirstStmt;
  std::unique_ptr<TfsStatement> SecondStmt;
  std::unique_ptr<TfsCustomExpression> Expression;
};

class TfsTryStmt : public TfsStatement {
 public:
  TfsTryStmt(TfsScript* AProgram, const String& UnitName, const String& SourcePos);
  void Execute() override;
  bool IsExcept = false;
  std::unique_ptr<TfsStatement> ExceptStmt;
};

class TfsBreakStmt : public TfsStatement {
 public:
  using TfsStatement::TfsStatement;
  void Execute() override;
};

class TfsContinueStmt : public TfsStatement {
 public:
  using TfsStatement::TfsStatement;
  void Execute() override;
};

class TfsExitStmt : public TfsStatement {
 public:
  using TfsStatement::TfsStatement;
  void Execute() override;
};

class TfsWithStmt : public TfsStatement {
 public:
  using TfsStatement::TfsStatement;
  void Execute() override;
  std::unique_ptr<TfsDesignator> Designator;
  TfsCustomVariable* Variable = nullptr;
};

}  // namespace velmora::script
