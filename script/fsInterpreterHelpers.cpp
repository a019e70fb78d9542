// Member helpers and host classes: how a script step reaches a host object.
#include "script/fsInterpreter.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_set>

#include "platform/rtl/Component.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Reflection.h"
#include "platform/rtl/Strings.h"
#include "script/fsMessages.h"

namespace velmora::script {

using namespace velmora::rtl;

namespace {

// A class step yields a construction not made yet: the class named, as its own Variant
// kind, so that no object exists until the constructor's handler builds one.
class PendingConstructionType final : public TCustomVariantType {
 public:
  String Name() const override { return u"PendingConstruction"; }
  // Any of the three text kinds gives the class's name; every other target raises the
  // class-required error, so a class step cannot slip into arithmetic as a number.
  Variant CastTo(const Data& data, TVarType target) const override {
    if (target == varString || target == varUString || target == varOleStr) return classOf(data)->ClassName();
    throw EVariantTypeCastError(SClassRequired);
  }
  Data CastFrom(const Variant&) const override { throw EVariantTypeCastError(SClassRequired); }
  TVarType OperationType() const override { return varUString; }

  // The pointer sits in the first bytes of the custom data, where PendingConstruction put it. It
  // is copied out byte by byte because the storage is not declared as a pointer, so reading it
  // through a cast would break the language's aliasing rules. The caller must have checked the
  // kind first, as PendingClass does.
  static const TClassInfo* classOf(const Data& data) {
    const TClassInfo* cls = nullptr;
    std::memcpy(&cls, data.data(), sizeof cls);
    return cls;
  }
};

TVarType pendingConstructionType() {
  // Registered at the first use and kept for the process: a function's static is initialised once
  // even when several threads arrive together, so all values carry the same kind code and
  // PendingClass can compare against it.
  static const TVarType type = RegisterCustomVariantType(std::make_unique<PendingConstructionType>());
  return type;
}

}  // namespace

Variant PendingConstruction(const TClassInfo* cls) {
  // Zeroed first, so the bytes behind the pointer have a fixed content too.
  TCustomVariantType::Data data{};
  std::memcpy(data.data(), &cls, sizeof cls);
  return Variant::FromCustom(pendingConstructionType(), data);
}

// Doubles as a test: null means that the value is not a pending construction. The kind is compared
// before the custom data is touched, because for other kinds those bytes would not hold a class
// pointer.
const TClassInfo* PendingClass(const Variant& value) {
  if (value.VarType() != pendingConstructionType()) return nullptr;
  return PendingConstructionType::classOf(*value.CustomData());
}

// Null is an answer here, not an error: Empty, Null, a pending class and the ordinal 0 all give
// it. Text, a nonzero number such as 5, or an object Variant whose AsObject yields null raises the
// class-required error instead. Callers that cannot work without an object must test for null
// themselves.
TObject* InstanceOf(const Variant& value) {
  switch (value.VarType()) {
    case varEmpty:
    case varNull: return nullptr;
    case varObject:
      if (TObject* object = value.AsObject()) return object;
      break;
    default:
      if (PendingClass(value) != nullptr) return nullptr;
      // nil is 0; any other number is no object.
      if (VarIsOrdinal(value) && value.AsInt64() == 0) return nullptr;
      break;
  }
  throw Exception(SClassRequired);
}

namespace {

// Object ids are never reused, so a stale entry can never match a newer object; entries of
// objects their owners freed are dropped whenever the set has doubled since the last sweep.
struct ScriptCreatedObjects {
  std::mutex lock;
  std::unordered_set<std::uint64_t> ids;
  // The size at which the next sweep runs. NoteScriptCreated raises it with the number of
  // survivors and keeps it from falling below 64.
  std::size_t sweepAt = 64;
};

ScriptCreatedObjects& scriptCreatedObjects() {
  static ScriptCreatedObjects objects;
  return objects;
}

}  // namespace

// Records the id and not the pointer, so the set can outlive the object without holding an address
// that dangles. Null is accepted, since a constructor's handler may return no object.
void NoteScriptCreated(const TObject* object) {
  if (object == nullptr) return;
  ScriptCreatedObjects& created = scriptCreatedObjects();
  std::lock_guard guard(created.lock);
  created.ids.insert(object->ObjectId());
  if (created.ids.size() < created.sweepAt) return;
  std::erase_if(created.ids, [](std::uint64_t id) { return TObject::FindLiveObject(id) == nullptr; });
  // With 40 survivors the next sweep waits for 80 ids, with 10 it waits for 64. Waiting for the
  // set to double spreads the cost of a sweep over the insertions in between.
  created.sweepAt = std::max<std::size_t>(64, created.ids.size() * 2);
}

// Tests and forgets in one step under the lock, so of two calls for the same object the first gets
// true and the second false. The object must be alive and not null, as its id is read from it.
bool TakeScriptCreated(const TObject* object) {
  ScriptCreatedObjects& created = scriptCreatedObjects();
  std::lock_guard guard(created.lock);
  return created.ids.erase(object->ObjectId()) != 0;
}

namespace {

// The object a member is reached through. Reached through nil, the script gets an error
// it can catch: no handler is given a null instance for a member of an object.
TObject* memberInstance(const TfsCustomHelper& helper, const TClassInfo* classRef) {
  TObject* instance = InstanceOf(helper.ParentValue);
  // Null passes through in two cases: the step has no parent reference, or the parent is a pending
  // class, which is how a constructor is reached before its object exists. The message names class
  // and member, or begins with a bare dot when no class is known.
  if (instance == nullptr && helper.ParentRef != nullptr && PendingClass(helper.ParentValue) == nullptr)
    throw Exception(u"Object is nil: " + (classRef != nullptr ? classRef->ClassName() : String()) + u"." + helper.Name());
  return instance;
}

}  // namespace

// ---- methods ----

TfsMethodHelper::TfsMethodHelper(const String& syntax, TfsScript* script)
    : TfsMethodHelper(ParseDeclaration(syntax, script), syntax) {}

TfsMethodHelper::TfsMethodHelper(std::unique_ptr<TfsCustomVariable> declared, const String& syntax)
    : TfsCustomHelper(declared->Name(), declared->Typ(), declared->TypeName()), Syntax(syntax) {
  IsMacro = declared->IsMacro;
  // The parameters are moved out of the parsed declaration, which is a temporary that ends with
  // this constructor.
  for (auto& param : declared->TakeParams()) AddParam(std::move(param));
  // A method cannot be assigned to. AddIndexProperty overwrites this afterwards with its own
  // setting, so it has to run after the constructor.
  IsReadOnly = true;
  // One argument array is made here and reused by GetValue for each OnCall. Two parameters give
  // the bounds 0 to 1; without parameters the array is not created, and GetValue skips both of its
  // loops.
  if (Count() > 0) varArray_ = VarArrayCreate({0, Count() - 1}, varVariant);
}

// The index one past the last parameter stands for the value being assigned. With one index
// parameter, GetVParam(0) is the index and GetVParam(1) the new value, which SetValue stores for
// the length of an OnCallNew call.
Variant TfsMethodHelper::GetVParam(int index) const {
  if (index == Count()) return SetValueField;
  return GetParam(index)->Value;
}

void TfsMethodHelper::SetVParam(int index, const Variant& value) { GetParam(index)->Value = value; }

// Runs the handler, OnCall before OnCallNew if both are set, and returns 0 with neither. OnCall
// receives the arguments in an array, while OnCallNew receives this helper and can fetch them
// through GetVParam.
Variant TfsMethodHelper::GetValue() {
  // A plain method passes its own name without a copy per call.
  String indexName;
  if (IndexMethod) indexName = UppercaseName() + u".GET";
  const String& name = IndexMethod ? indexName : UppercaseName();
  // A function called by name alone has no instance to look for.
  const bool alone = ParentRef == nullptr && (ParentValue.VarType() == varNull || ParentValue.VarType() == varEmpty);
  TObject* instance = alone ? nullptr : memberInstance(*this, ClassRef);
  const TClassInfo* classRef = ClassRef;
  // The class the script named replaces the registered one. Find may have returned a constructor
  // belonging to an ancestor, whose ClassRef is the ancestor, and the handler has to learn which
  // class to build.
  if (const TClassInfo* pending = alone ? nullptr : PendingClass(ParentValue)) classRef = pending;
  if (OnCall) {
    // The arguments move into the elements in place, once per host call: every call sets
    // all parameters first, so only var parameters need their values back.
    // No code runs inside either loop: the count is read once for each.
    if (const int count = Count(); count > 0) {
      auto* elements = static_cast<Variant*>(VarArrayLock(varArray_));
      // The parameters are left moved-from, so their values must not be read again until the next
      // call has set them or, for var parameters, until the loop after the call has put them back.
      for (int i = 0; i < count; ++i) elements[i] = std::move(GetParam(i)->Value);
      VarArrayUnlock(varArray_);
    }
    Variant result = OnCall(instance, classRef, name, varArray_);
    // Remembers what the constructor built, so that TakeScriptCreated can later tell it from
    // objects that came from elsewhere.
    if (Typ() == fvtConstructor) NoteScriptCreated(result.AsObject());
    if (const int count = Count(); count > 0) {
      auto* elements = static_cast<Variant*>(VarArrayLock(varArray_));
      // Cleared to Null in place, from one Null kept for it, with no temporary per element.
      static const Variant null = Variant::Null();
      // Emptying the elements also releases what they refer to, so a long text or an array is not
      // kept alive by the helper until its next call.
      for (int i = 0; i < count; ++i) {
        if (GetParam(i)->IsVarParam) GetParam(i)->Value = std::move(elements[i]);
        elements[i].~Variant();
        new (&elements[i]) Variant(null);
      }
      VarArrayUnlock(varArray_);
    }
    return result;
  }
  if (OnCallNew) {
    Variant result = OnCallNew(instance, classRef, name, this);
    if (Typ() == fvtConstructor) NoteScriptCreated(result.AsObject());
    return result;
  }
  return 0;
}

// Does something for index properties alone; assigning to a plain method is ignored. The handler
// is the same one that reads, told apart by the name: an index property ITEMS is called with
// ITEMS.GET or ITEMS.SET.
void TfsMethodHelper::SetValue(const Variant& value) {
  if (!IndexMethod) return;
  TObject* instance = memberInstance(*this, ClassRef);
  String name = UppercaseName() + u".SET";
  if (OnCall) {
    // One element more than the parameters, so the shared array of GetValue does not fit. With one
    // index, element 0 holds the index and element 1 the new value; handlers find the value last.
    Variant array = VarArrayCreate({0, Count()}, varVariant);
    for (int i = 0; i < Count(); ++i) VarArrayPut(array, GetParam(i)->Value, {i});
    VarArrayPut(array, value, {Count()});
    OnCall(instance, ClassRef, name, array);
  } else if (OnCallNew) {
    // Lent to the handler through GetVParam(Count()). It is reset on the normal path and on an
    // exception alike, so that no later read sees a stale value and no reference is held on.
    SetValueField = value;
    try {
      OnCallNew(instance, ClassRef, name, this);
    } catch (...) {
      SetValueField = Variant::Null();
      throw;
    }
    SetValueField = Variant::Null();
  }
}

// ---- properties ----

const TPropInfo* TfsPropertyHelper::publishedProp(TObject* instance) const {
  // Null sends the callers on to their event handlers. It comes back for a member that was
  // registered by hand, for a nil instance and for a name the instance's class does not publish.
  return IsPublished && instance != nullptr ? GetPropInfo(*instance, Name()) : nullptr;
}

// Reads through reflection if the property is published, else through OnGetValue, else through
// OnGetValueNew. With none of them, or with a property kind the switch does not list, the result
// stays Null.
Variant TfsPropertyHelper::GetValue() {
  Variant result = Variant::Null();
  TObject* instance = memberInstance(*this, ClassRef);
  const TPropInfo* prop = publishedProp(instance);
  if (prop != nullptr) {
    switch (prop->PropType()->Kind) {
      case tkInteger:
      case tkEnumeration:
      // A set travels as the ordinal of its bits, the same form in which SetValue takes it back.
      case tkSet: result = static_cast<int>(GetOrdProp(*instance, *prop)); break;
      case tkClass: result = Variant::FromObject(GetObjectProp(*instance, *prop)); break;
      case tkChar:
      // A character reaches the script as a text of length one; SetValue does the reverse.
      case tkWChar: result = String(1, static_cast<Char>(GetOrdProp(*instance, *prop))); break;
      case tkFloat: result = static_cast<double>(GetFloatProp(*instance, *prop)); break;
      case tkString:
      case tkLString:
      case tkWString:
      case tkUString: result = GetStrProp(*instance, *prop); break;
      case tkVariant: result = GetVariantProp(*instance, *prop); break;
      case tkInt64: result = static_cast<long long>(GetOrdProp(*instance, *prop)); break;
      default: break;
    }
  } else if (OnGetValue) {
    result = OnGetValue(instance, ClassRef, UppercaseName());
  } else if (OnGetValueNew) {
    result = OnGetValueNew(instance, ClassRef, UppercaseName(), this);
  }
  // Published Booleans are enumerations and arrive as 0 or 1, and a handler may return a number as
  // well. Here both become a real Boolean: 0 gives False, anything else True.
  if (Typ() == fvtBool) result = result.AsInt64() != 0;
  return result;
}

void TfsPropertyHelper::SetValue(const Variant& value) {
  // An assignment to a read-only property is dropped without an error, before the instance is even
  // looked up.
  if (IsReadOnly) return;
  TObject* instance = memberInstance(*this, ClassRef);
  const TPropInfo* prop = publishedProp(instance);
  if (prop != nullptr) {
    switch (prop->PropType()->Kind) {
      case tkInteger:
      case tkEnumeration:
      case tkSet:
        // A Boolean is taken as it is and any other kind is compared with True, so the ordinal
        // stored is 0 or 1 in both cases.
        if (Typ() == fvtBool) SetOrdProp(*instance, *prop, value.VarType() == varBoolean ? value.AsBoolean() : value == Variant(true));
        else SetOrdProp(*instance, *prop, value.AsInteger());
        break;
      // InstanceOf turns Null or the number 0 into a null reference, which clears the property,
      // and raises an error for text or other numbers.
      case tkClass: SetObjectProp(*instance, *prop, InstanceOf(value)); break;
      case tkChar:
      case tkWChar: {
        String text = value.AsString();
        // A character property keeps the first character of a longer text; an empty text stores
        // the character 0, since there is no first one to read.
        SetOrdProp(*instance, *prop, text.empty() ? 0 : text[0]);
        break;
      }
      case tkFloat: SetFloatProp(*instance, *prop, value.AsDouble()); break;
      case tkString:
      case tkLString:
      case tkWString:
      case tkUString: SetStrProp(*instance, *prop, value.AsString()); break;
      case tkVariant: SetVariantProp(*instance, *prop, value); break;
      case tkInt64: SetOrdProp(*instance, *prop, value.AsInt64()); break;
      default: break;
    }
  } else if (OnSetValue) {
    OnSetValue(instance, ClassRef, UppercaseName(), value);
  } else if (OnSetValueNew) {
    OnSetValueNew(instance, ClassRef, UppercaseName(), value, this);
  }
}

// ---- element accessors ----

TfsArrayHelper::TfsArrayHelper(const String& AName, int dimensions, TfsVarType ATyp, const String& ATypeName)
    : TfsCustomHelper(AName, ATyp, ATypeName) {
  // With -1 the number of dimensions is left open. Three parameters are made, the most that
  // GetValue and SetValue handle, and only as many as the array really has are read.
  if (dimensions == -1) {
    AddParam(std::make_unique<TfsParamItem>(u"", fvtInt, u"", false, false));
    AddParam(std::make_unique<TfsParamItem>(u"", fvtInt, u"", true, false));
    AddParam(std::make_unique<TfsParamItem>(u"", fvtInt, u"", true, false));
  } else {
    for (int i = 0; i < dimensions; ++i) AddParam(std::make_unique<TfsParamItem>(u"", fvtInt, u"", false, false));
  }
}

namespace {

// The indexes of an element as the accessor's parameters hold them, one per dimension,
// checked against the array's bounds so that a script can catch a bad index.
std::vector<Integer> elementIndexes(const TfsCustomVariable& accessor, const Variant& array) {
  int dims = VarArrayDimCount(array);
  std::vector<Integer> indexes;
  for (int d = 0; d < dims; ++d) {
    Integer index = accessor.GetParam(d)->Value.AsInteger();
    // Parameters count from 0 but array dimensions from 1, hence d + 1. In an array with bounds 0
    // to 4, index 4 passes and 5 raises the range error.
    if (index < VarArrayLowBound(array, d + 1) || index > VarArrayHighBound(array, d + 1))
      throw ERangeError(u"Range check error");
    indexes.push_back(index);
  }
  return indexes;
}

}  // namespace

Variant TfsArrayHelper::GetValue() {
  const Variant& array = ParentRef->Value;
  int dims = VarArrayDimCount(array);
  // A value that is no array has no dimensions and reads as Null. The comparison with Count()
  // keeps elementIndexes from asking for a parameter that this accessor does not have.
  if (dims < 1 || dims > 3 || dims > Count()) return Variant::Null();
  return VarArrayGet(array, elementIndexes(*this, array));
}

void TfsArrayHelper::SetValue(const Variant& value) {
  // Taken by reference, so the element is changed inside the variable's own array. SetValue
  // ignores a value that is no array, where GetValue answers Null.
  Variant& array = ParentRef->Value;
  int dims = VarArrayDimCount(array);
  if (dims < 1 || dims > 3 || dims > Count()) return;
  VarArrayPut(array, value, elementIndexes(*this, array));
}

TfsStringHelper::TfsStringHelper() : TfsCustomHelper(u"__StringHelper", fvtChar, String()) {
  AddParam(std::make_unique<TfsParamItem>(u"", fvtInt, u"", false, false));
}

// A 1-based character index checked against the text.
std::size_t CharIndex(const String& text, const Variant& index) {
  Integer i = index.AsInteger();
  // The test for less than 1 must come first: a negative index would become a huge number in the
  // unsigned comparison. For a text of three characters, 1 to 3 are accepted and returned as 0 to
  // 2; an empty text rejects every index.
  if (i < 1 || static_cast<std::size_t>(i) > text.size()) throw ERangeError(u"Range check error");
  return static_cast<std::size_t>(i - 1);
}

Variant TfsStringHelper::GetValue() {
  // A held text is read in place: indexing it in a loop must not copy it for every character.
  const String* held = ParentValue.TextData();
  // Declared outside the condition because text may refer to it until the result is built.
  String converted;
  if (held == nullptr) converted = ParentValue.AsString();
  const String& text = held != nullptr ? *held : converted;
  return String(1, text[CharIndex(text, GetParam(0)->Value)]);
}

// Changes a copy and then hands the whole text to the parent's SetValue, so the variable's own
// rules for assignment apply. The length stays the same: an empty value writes the character 0
// rather than removing one, and a longer value gives its first character.
void TfsStringHelper::SetValue(const Variant& value) {
  String text = ParentValue.AsString();
  String with = value.AsString();
  text[CharIndex(text, GetParam(0)->Value)] = with.empty() ? Char(0) : with[0];
  ParentRef->SetValue(text);
}

// ---- automation ----

void RaiseAutomationUnavailable(const String& name) {
  throw Exception(u"OLE error 80004001: " + name + u": Automation is not available on this platform");
}

// Needs no return statement, as the call leaves by throwing.
Variant TfsOLEHelper::GetValue() { RaiseAutomationUnavailable(Name()); }
void TfsOLEHelper::SetValue(const Variant&) { RaiseAutomationUnavailable(Name()); }

// ---- components and events ----

TfsComponentHelper::TfsComponentHelper(TComponent* AComponent)
    : TfsCustomHelper(AComponent->Name(), fvtClass, AComponent->ClassName()), Component(AComponent) {}

Variant TfsComponentHelper::GetValue() { return Variant::FromObject(Component); }

TfsCustomEvent::TfsCustomEvent(TObject* AObject, TfsProcVariable* AHandler)
    : Handler(AHandler), Instance(AObject), instanceId_(AObject != nullptr ? AObject->ObjectId() : 0) {}

TfsCustomEvent::~TfsCustomEvent() {
  // The stored pointer may dangle by now, so the object is looked up by its id before it is
  // touched. An adapter that was never bound has nothing to undo.
  if (prop_ == nullptr || TObject::FindLiveObject(instanceId_) != Instance) return;
  // Detaches only if the property still holds this adapter's method, so a handler assigned since
  // then stays in place.
  if (prop_->Access().MethodEquals(*Instance, method_)) prop_->Access().SetMethod(*Instance, std::any());
}

void TfsCustomEvent::Bound(const TPropInfo* prop, std::any method) {
  prop_ = prop;
  method_ = std::move(method);
}

std::vector<Variant> TfsCustomEvent::CallHandler(const std::vector<Variant>& Params) {
  // An event can fire while its handler is still running, for instance when the handler itself
  // triggers it. The outer run's locals are then set aside and put back at the end; -1 records
  // that nothing was saved.
  int frame = Handler->Executing() ? Handler->SaveLocalVariables() : -1;
  // The arguments as the procedure left them: the ones it does not declare stay as passed.
  std::vector<Variant> result = Params;
  try {
    // Stops at the shorter of the two lists. If the event passes three arguments to a procedure
    // declaring one, the first is set and read back, and the other two return as they came.
    for (int i = 0; i < Handler->Count() && i < static_cast<int>(Params.size()); ++i)
      Handler->GetParam(i)->SetValue(Params[static_cast<std::size_t>(i)]);
    Handler->GetValue();
    // Read before the locals are restored, because the restore may put the outer run's values back
    // into these same parameters.
    for (int i = 0; i < Handler->Count() && i < static_cast<int>(Params.size()); ++i)
      result[static_cast<std::size_t>(i)] = Handler->GetParam(i)->GetValue();
  } catch (...) {
    Handler->RestoreLocalVariables(frame, true, nullptr);
    throw;
  }
  Handler->RestoreLocalVariables(frame, true, nullptr);
  return result;
}

TfsEventHelper::TfsEventHelper(const String& AName, TfsEventClass AEvent)
    : TfsCustomHelper(AName, fvtString, String()), Event(AEvent) {}

Variant TfsEventHelper::GetValue() { return String(); }

// Attaches a script procedure to the event, given the procedure's name as text. The checks all
// come before SetMethod, so a failed assignment leaves the earlier handler attached.
void TfsEventHelper::SetValue(const Variant& value) {
  TObject* instance = InstanceOf(ParentValue);
  if (instance == nullptr) throw Exception(SClassRequired);
  const TPropInfo* prop = GetPropInfo(*instance, Name());
  if (prop == nullptr || prop->PropType()->Kind != tkMethod) throw Exception(SEventError);
  String text = value.AsString();
  // The script's nil is 0, which reads as this text; it detaches whatever handler is set.
  if (text == u"0") {
    prop->Access().SetMethod(*instance, std::any());
    return;
  }
  // An unknown name and a name that belongs to something other than a procedure both end as null
  // here and raise the same error.
  auto* handler = dynamic_cast<TfsProcVariable*>(Program->Find(text));
  if (handler == nullptr) throw Exception(SEventError);
  std::unique_ptr<TfsCustomEvent> adapter = Event(instance, handler);
  // A procedure that wants more arguments than the event passes would read missing ones.
  if (handler->Count() > adapter->ArgumentCount()) throw Exception(SEventError);
  std::any method = adapter->GetMethod();
  prop->Access().SetMethod(*instance, method);
  // Tells the adapter what was stored, so its destructor can recognise and remove it. This has to
  // happen before the next line moves the adapter into the program, which owns it from then on.
  adapter->Bound(prop, std::move(method));
  Program->Add(String(), std::move(adapter));
}

// ---- host classes ----

TfsClassVariable::TfsClassVariable(const TClassInfo* AClass, const String& AAncestor)
    : TfsCustomVariable(AClass->ClassName(), fvtClass, AClass->ClassName()), FAncestor(AAncestor), FClassRef(AClass) {
  AddPublishedMembers(AClass);
  // The value to cast when the class name is used as a function; GetValue reads it.
  AddParam(std::make_unique<TfsParamItem>(u"", fvtVariant, u"", true, false));
}

void TfsClassVariable::AddPublishedMembers(const TClassInfo* AClass) {
  TTypeKinds kinds;
  // Takes every kind in the range but methods. Events need an adapter class for their signature
  // and are added one by one through AddEvent.
  for (int k = tkInteger; k <= tkUString; ++k)
    if (k != tkMethod) kinds.Include(static_cast<TTypeKind>(k));
  for (const TPropInfo* prop : GetPropList(*AClass, kinds)) {
    const TTypeInfo* type = prop->PropType();
    TfsVarType typ = fvtInt;
    String typeName;
    switch (type->Kind) {
      case tkChar:
      case tkWChar: typ = fvtChar; break;
      case tkEnumeration:
        typeName = type->Name;
        // Booleans are published as an enumeration, so the type's name decides: Boolean or bool in
        // any case is fvtBool, every other enumeration fvtEnum.
        typ = SameText(type->Name, u"Boolean") || SameText(type->Name, u"bool") ? fvtBool : fvtEnum;
        break;
      case tkFloat: typ = fvtFloat; break;
      case tkString:
      case tkLString:
      case tkWString:
      case tkUString: typ = fvtString; break;
      case tkSet: typ = fvtEnum; typeName = type->Name; break;
      case tkClass: typ = fvtClass; typeName = type->ClassType != nullptr ? type->ClassType->ClassName() : type->Name; break;
      case tkVariant: typ = fvtVariant; break;
      case tkInt64: typ = fvtInt64; break;
      default: break;
    }
    auto helper = std::make_unique<TfsPropertyHelper>(prop->Name(), typ, typeName);
    // Makes the helper go through reflection by the property's name, so it needs no handlers.
    helper->IsPublished = true;
    helper->ClassRef = FClassRef;
    helper->IsReadOnly = prop->IsReadOnly();
    members_.push_back(std::move(helper));
  }
}

TfsMethodHelper* TfsClassVariable::AddMethod(const String& Syntax, const TfsCallMethodEvent& CallEvent) {
  auto helper = std::make_unique<TfsMethodHelper>(Syntax, Program);
  helper->OnCall = CallEvent;
  helper->ClassRef = FClassRef;
  TfsMethodHelper* raw = helper.get();
  members_.push_back(std::move(helper));
  return raw;
}

// Rewrites the declaration as a function and replaces its first word: "constructor Create(A:
// Integer)" becomes "function Create(A: Integer): Constructor". The blank stays with the rest, so
// the words do not run together.
TfsMethodHelper* TfsClassVariable::AddConstructor(const String& Syntax, const TfsCallMethodEvent& CallEvent) {
  std::size_t blank = Syntax.find(u' ');
  String rest = blank == String::npos ? String() : Syntax.substr(blank);
  return AddMethod(u"function" + rest + u": Constructor", CallEvent);
}

TfsPropertyHelper* TfsClassVariable::addPropertyHelper(const String& Name, const String& Typ, bool readOnly) {
  auto helper = std::make_unique<TfsPropertyHelper>(Name, TypeCodeOfName(Typ, Program), Typ);
  helper->ClassRef = FClassRef;
  helper->IsReadOnly = readOnly;
  TfsPropertyHelper* raw = helper.get();
  members_.push_back(std::move(helper));
  return raw;
}

TfsPropertyHelper* TfsClassVariable::AddProperty(const String& Name, const String& Typ, const TfsGetValueEvent& GetEvent,
                                                 const TfsSetValueEvent& SetEvent) {
  // Without a setter the property is read-only, and TfsPropertyHelper::SetValue ignores
  // assignments.
  TfsPropertyHelper* helper = addPropertyHelper(Name, Typ, !SetEvent);
  helper->OnGetValue = GetEvent;
  helper->OnSetValue = SetEvent;
  return helper;
}

TfsPropertyHelper* TfsClassVariable::AddPropertyEx(const String& Name, const String& Typ,
                                                   const TfsGetValueNewEvent& GetEvent,
                                                   const TfsSetValueNewEvent& SetEvent) {
  TfsPropertyHelper* helper = addPropertyHelper(Name, Typ, !SetEvent);
  helper->OnGetValueNew = GetEvent;
  helper->OnSetValueNew = SetEvent;
  return helper;
}

// Builds a function declaration from a list of types. For Params "Integer,String" the parameters
// become "p0: Integer; p1: String", and AddMethod parses the result like any other method.
TfsMethodHelper* TfsClassVariable::AddIndexProperty(const String& Name, const String& Params, const String& Typ,
                                                    const TfsCallMethodEvent& CallEvent, bool AIsReadOnly) {
  TStringList types;
  types.SetCommaText(Params);
  String list;
  for (int i = 0; i < types.Count(); ++i) {
    if (i > 0) list += u"; ";
    list += u"p" + IntToStr(i) + u": " + types.Strings(i);
  }
  TfsMethodHelper* helper = AddMethod(u"function " + Name + u"(" + list + u"): " + Typ, CallEvent);
  helper->IsReadOnly = AIsReadOnly;
  // Switches the helper to the .GET and .SET names and lets its SetValue work.
  helper->IndexMethod = true;
  return helper;
}

TfsEventHelper* TfsClassVariable::AddEvent(const String& Name, TfsEventClass AEvent) {
  auto helper = std::make_unique<TfsEventHelper>(Name, AEvent);
  helper->ClassRef = FClassRef;
  TfsEventHelper* raw = helper.get();
  members_.push_back(std::move(helper));
  return raw;
}

void TfsClassVariable::AddComponentMember(TComponent* AComponent) {
  members_.push_back(std::make_unique<TfsComponentHelper>(AComponent));
}

TfsMethodHelper* TfsClassVariable::AddDefaultProperty(const String& Name, const String& Params, const String& Typ,
                                                      const TfsCallMethodEvent& CallEvent, bool AIsReadOnly) {
  TfsMethodHelper* helper = AddIndexProperty(Name, Params, Typ, CallEvent, AIsReadOnly);
  // The helper stays owned by members_; this is a second pointer to it. A further default property
  // replaces the earlier one here, though both remain reachable by name.
  DefProperty = helper;
  return helper;
}

TfsCustomHelper* TfsClassVariable::Find(const String& Name) const {
  // Ancestor names are followed a bounded number of times, so a registration loop ends.
  const TfsClassVariable* cls = this;
  for (int depth = 0; cls != nullptr && depth < 64; ++depth) {
    for (const auto& member : cls->members_)
      if (SameText(member->Name(), Name)) return member.get();
    cls = cls->Program != nullptr ? cls->Program->FindClass(cls->FAncestor) : nullptr;
  }
  return nullptr;
}

// A class name without an argument yields a pending construction. With an argument it acts as a
// cast and returns that value unchanged.
Variant TfsClassVariable::GetValue() {
  TfsParamItem* cast = GetParam(0);
  Variant result = VarIsNull(cast->Value) ? PendingConstruction(FClassRef) : cast->Value;
  // Reset after each use, or the next plain use of the class name would be taken for a cast of the
  // old value.
  cast->Value = Variant::Null();
  return result;
}

}  // namespace velmora::script
