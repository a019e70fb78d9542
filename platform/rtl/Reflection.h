#pragma once
// Published properties: one registry, read by the form reader and writer, the report
// serializer and the script engine. A class lists its published properties in a static
// DefinePublished(TPublishedTable&), one VELMORA_PROPERTY line each; the list of a class is
// its ancestors' properties first, then its own in declaration order.

#include <any>
#include <functional>
#include <typeinfo>
#include <memory>
#include <type_traits>
#include <vector>

#include "platform/rtl/Events.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Object.h"
#include "platform/rtl/Variant.h"
#include "platform/rtl/Numbers.h"

namespace velmora::rtl {

VELMORA_EXCEPTION(EPropertyError, Exception);
VELMORA_EXCEPTION(EPropertyConvertError, Exception);

enum TTypeKind {
  tkUnknown,
  tkInteger,
  tkChar,
  tkEnumeration,
  tkFloat,
  tkString,
  tkSet,
  tkClass,
  tkMethod,
  tkWChar,
  tkLString,
  tkWString,
  tkVariant,
  tkArray,
  tkRecord,
  tkInterface,
  tkInt64,
  tkDynArray,
  tkUString
};
using TTypeKinds = EnumSet<TTypeKind, tkUString>;
enum TOrdType { otSByte, otUByte, otSWord, otUWord, otSLong, otULong };
enum TFloatType { ftSingle, ftDouble, ftExtended, ftComp, ftCurr };

// Describes a property's declared type; Name keeps alias names (TColor, TDateTime, ...).
struct TTypeInfo {
  TTypeKind Kind = tkUnknown;
  String Name;
  // Integer, char and enumeration kinds: the allowed range.
  TOrdType OrdType = otSLong;
  Int64 MinValue = 0;
  Int64 MaxValue = 0;
  // Enumerations (Boolean too): the identifiers, by ordinal.
  std::vector<String> EnumNames;
  // Sets: the element enumeration.
  const TTypeInfo* CompType = nullptr;
  TFloatType FloatType = ftDouble;
  // Classes: the declared class.
  const TClassInfo* ClassType = nullptr;
  // Events: the handler's signature; a handler fits an event only when they are equal.
  const std::type_info* Signature = nullptr;
};

// Built-in types.
const TTypeInfo* TypeInfoFor(Integer*);
const TTypeInfo* TypeInfoFor(Cardinal*);
const TTypeInfo* TypeInfoFor(SmallInt*);
const TTypeInfo* TypeInfoFor(Word*);
const TTypeInfo* TypeInfoFor(ShortInt*);
const TTypeInfo* TypeInfoFor(Byte*);
const TTypeInfo* TypeInfoFor(Int64*);
const TTypeInfo* TypeInfoFor(bool*);
const TTypeInfo* TypeInfoFor(Char*);
const TTypeInfo* TypeInfoFor(AnsiChar*);
const TTypeInfo* TypeInfoFor(Single*);
const TTypeInfo* TypeInfoFor(Double*);
const TTypeInfo* TypeInfoFor(Extended*);
const TTypeInfo* TypeInfoFor(Currency*);
const TTypeInfo* TypeInfoFor(String*);
const TTypeInfo* TypeInfoFor(Variant*);

// A type under another name (TColor for Integer, TDateTime for Double); the same name
// and base always give the same descriptor.
const TTypeInfo* AliasType(const String& name, const TTypeInfo* base);
// An integer or char type limited to [minValue, maxValue].
const TTypeInfo* SubrangeType(const String& name, const TTypeInfo* base, Int64 minValue, Int64 maxValue);
const TTypeInfo* TypeInfoTDateTime();
const TTypeInfo* TypeInfoTDate();
const TTypeInfo* TypeInfoTTime();
const TTypeInfo* TypeInfoWideString();
const TTypeInfo* TypeInfoTComponentName();

namespace detail {
// names: the enumerators as written in the source, separated by commas.
TTypeInfo makeEnumType(const String& name, const char* names);
TTypeInfo makeSetType(const TTypeInfo* element);
TTypeInfo makeClassType(const TClassInfo& classInfo);
TTypeInfo makeMethodType(const String& name, const std::type_info& signature);
}  // namespace detail

template <class E, E Last>
const TTypeInfo* TypeInfoFor(EnumSet<E, Last>*) {
  static const TTypeInfo info = detail::makeSetType(TypeInfoFor(static_cast<E*>(nullptr)));
  return &info;
}

template <class C>
  requires std::is_base_of_v<TObject, C>
const TTypeInfo* TypeInfoFor(C**) {
  static const TTypeInfo info = detail::makeClassType(C::StaticClass());
  return &info;
}

// Only event types declared with VELMORA_EVENT_TYPE have type information.
template <class Sig>
const TTypeInfo* TypeInfoFor(Event<Sig>*) {
  static const TTypeInfo info =
      detail::makeMethodType(EventTypeName(static_cast<Event<Sig>*>(nullptr)), typeid(Sig));
  return &info;
}

template <class T>
const TTypeInfo* TypeInfoOf() {
  return TypeInfoFor(static_cast<T*>(nullptr));
}

// Declares the descriptor of an enumeration whose values run 0, 1, ... in the order given;
// place it in the enumeration's namespace.
#define VELMORA_ENUM_TYPE(Enum, ...)                                                          \
  inline const ::velmora::rtl::TTypeInfo* TypeInfoFor(Enum*) {                                 \
    static const ::velmora::rtl::TTypeInfo info =                                              \
        ::velmora::rtl::detail::makeEnumType(u"" #Enum, #__VA_ARGS__);                         \
    return &info;                                                                              \
  }

String GetEnumName(const TTypeInfo* typeInfo, Int64 value);
// The ordinal of an identifier, ignoring case; -1 when the type has no such identifier.
Int64 GetEnumValue(const TTypeInfo* typeInfo, const String& name);

namespace detail {

// Reads and writes one property of an instance; a conversion the property's kind does not
// support raises EPropertyConvertError.
class PropAccess {
 public:
  virtual ~PropAccess() = default;
  virtual bool HasSetter() const = 0;
  virtual Int64 GetOrd(const TObject& instance) const;
  virtual void SetOrd(TObject& instance, Int64 value) const;
  virtual Extended GetFloat(const TObject& instance) const;
  virtual void SetFloat(TObject& instance, Extended value) const;
  virtual String GetStr(const TObject& instance) const;
  virtual void SetStr(TObject& instance, const String& value) const;
  virtual Variant GetVariant(const TObject& instance) const;
  virtual void SetVariant(TObject& instance, const Variant& value) const;
  virtual TObject* GetObject(const TObject& instance) const;
  virtual void SetObject(TObject& instance, TObject* value) const;
  // Handlers travel as std::any holding the property's Event type.
  virtual bool MethodAssigned(const TObject& instance) const;
  virtual bool MethodEquals(const TObject& instance, const std::any& handler) const;
  virtual void SetMethod(TObject& instance, const std::any& handler) const;
};

template <class V>
constexpr bool isOrdinalValue = std::is_integral_v<V> || std::is_enum_v<V>;
template <class V>
struct IsSet : std::false_type {};
template <class E, E Last>
struct IsSet<EnumSet<E, Last>> : std::true_type {};
template <class V>
struct IsEvent : std::false_type {};
template <class Sig>
struct IsEvent<Event<Sig>> : std::true_type {};

template <class T, class V, class Arg>
class MemberAccess final : public PropAccess {
 public:
  using Getter = std::function<V(const T&)>;
  using Setter = std::function<void(T&, Arg)>;
  MemberAccess(Getter getter, Setter setter) : getter_(std::move(getter)), setter_(std::move(setter)) {}

  bool HasSetter() const override { return static_cast<bool>(setter_); }

  Int64 GetOrd(const TObject& instance) const override {
    if constexpr (IsSet<V>::value) {
      return static_cast<Int64>(get(instance).toInt());
    } else if constexpr (isOrdinalValue<V>) {
      return static_cast<Int64>(get(instance));
    } else {
      return PropAccess::GetOrd(instance);
    }
  }
  void SetOrd(TObject& instance, Int64 value) const override {
    if constexpr (IsSet<V>::value) {
      set(instance, V::fromInt(static_cast<std::uint64_t>(value)));
    } else if constexpr (std::is_same_v<V, bool>) {
      set(instance, value != 0);
    } else if constexpr (isOrdinalValue<V>) {
      set(instance, static_cast<V>(value));
    } else {
      PropAccess::SetOrd(instance, value);
    }
  }
  Extended GetFloat(const TObject& instance) const override {
    if constexpr (std::is_same_v<V, Currency>) {
      return get(instance).ToDouble();
    } else if constexpr (std::is_floating_point_v<V>) {
      return get(instance);
    } else {
      return PropAccess::GetFloat(instance);
    }
  }
  void SetFloat(TObject& instance, Extended value) const override {
    if constexpr (std::is_same_v<V, Currency>) {
      set(instance, Currency::FromDouble(value));
    } else if constexpr (std::is_floating_point_v<V>) {
      set(instance, static_cast<V>(value));
    } else {
      PropAccess::SetFloat(instance, value);
    }
  }
  String GetStr(const TObject& instance) const override {
    if constexpr (std::is_same_v<V, String>) {
      return get(instance);
    } else {
      return PropAccess::GetStr(instance);
    }
  }
  void SetStr(TObject& instance, const String& value) const override {
    if constexpr (std::is_same_v<V, String>) {
      set(instance, value);
    } else {
      PropAccess::SetStr(instance, value);
    }
  }
  Variant GetVariant(const TObject& instance) const override {
    if constexpr (std::is_same_v<V, Variant>) {
      return get(instance);
    } else {
      return PropAccess::GetVariant(instance);
    }
  }
  void SetVariant(TObject& instance, const Variant& value) const override {
    if constexpr (std::is_same_v<V, Variant>) {
      set(instance, value);
    } else {
      PropAccess::SetVariant(instance, value);
    }
  }
  TObject* GetObject(const TObject& instance) const override {
    if constexpr (std::is_pointer_v<V> && std::is_base_of_v<TObject, std::remove_pointer_t<V>>) {
      return get(instance);
    } else {
      return PropAccess::GetObject(instance);
    }
  }
  void SetObject(TObject& instance, TObject* value) const override {
    if constexpr (std::is_pointer_v<V> && std::is_base_of_v<TObject, std::remove_pointer_t<V>>) {
      auto* typed = castOrNull<std::remove_pointer_t<V>>(value);
      if (value != nullptr && typed == nullptr) {
        throw EPropertyConvertError(u"Invalid property value: " + value->ClassName());
      }
      set(instance, typed);
    } else {
      PropAccess::SetObject(instance, value);
    }
  }
  bool MethodAssigned(const TObject& instance) const override {
    if constexpr (IsEvent<V>::value) {
      return static_cast<bool>(get(instance));
    } else {
      return PropAccess::MethodAssigned(instance);
    }
  }
  bool MethodEquals(const TObject& instance, const std::any& handler) const override {
    if constexpr (IsEvent<V>::value) {
      const auto* event = std::any_cast<V>(&handler);
      return event != nullptr && *event == get(instance);
    } else {
      return PropAccess::MethodEquals(instance, handler);
    }
  }
  void SetMethod(TObject& instance, const std::any& handler) const override {
    if constexpr (IsEvent<V>::value) {
      if (!handler.has_value()) {
        set(instance, V());
        return;
      }
      const auto* event = std::any_cast<V>(&handler);
      if (event == nullptr) throw EPropertyConvertError(u"Handler of an incompatible type");
      set(instance, *event);
    } else {
      PropAccess::SetMethod(instance, handler);
    }
  }

 private:
  V get(const TObject& instance) const { return getter_(checkedCast<T>(instance)); }
  // Writes to a property without setter are ignored.
  void set(TObject& instance, V value) const {
    if (setter_) setter_(checkedCast<T>(instance), std::move(value));
  }

  Getter getter_;
  Setter setter_;
};

}  // namespace detail

class TPropInfo {
 public:
  TPropInfo(String name, const TTypeInfo* propType, std::shared_ptr<const detail::PropAccess> access)
      : name_(std::move(name)), propType_(propType), access_(std::move(access)) {}

  const String& Name() const { return name_; }
  const TTypeInfo* PropType() const { return propType_; }
  bool IsReadOnly() const { return !access_->HasSetter(); }
  bool HasDefault() const { return hasDefault_; }
  Int64 Default() const { return default_; }
  bool IsStored(const TObject& instance) const { return stored_ ? stored_(instance) : true; }
  const detail::PropAccess& Access() const { return *access_; }

 private:
  friend class TPropBuilder;
  String name_;
  const TTypeInfo* propType_;
  std::shared_ptr<const detail::PropAccess> access_;
  bool hasDefault_ = false;
  Int64 default_ = 0;
  std::function<bool(const TObject&)> stored_;
};

// Refines the property just added or republished.
class TPropBuilder {
 public:
  explicit TPropBuilder(TPropInfo& prop) : prop_(prop) {}
  // Ordinal values equal to the default are not stored.
  template <class V>
  TPropBuilder& Default(V value) {
    if constexpr (detail::IsSet<V>::value) {
      prop_.default_ = static_cast<Int64>(value.toInt());
    } else {
      prop_.default_ = static_cast<Int64>(value);
    }
    prop_.hasDefault_ = true;
    return *this;
  }
  TPropBuilder& NoDefault() {
    prop_.hasDefault_ = false;
    return *this;
  }
  TPropBuilder& Stored(bool stored) {
    prop_.stored_ = [stored](const TObject&) { return stored; };
    return *this;
  }
  template <class T>
  TPropBuilder& Stored(bool (T::*isStored)() const) {
    prop_.stored_ = [isStored](const TObject& instance) { return (detail::checkedCast<T>(instance).*isStored)(); };
    return *this;
  }
  // Declares the property under an alias or subrange type.
  TPropBuilder& Type(const TTypeInfo* propType) {
    prop_.propType_ = propType;
    return *this;
  }

 private:
  TPropInfo& prop_;
};

// What a class's DefinePublished fills.
class TPublishedTable {
 public:
  TPublishedTable(const std::vector<const TPropInfo*>& inherited, std::vector<TPropInfo>& own)
      : inherited_(inherited), own_(own) {}

  template <class T, class G, class A>
  TPropBuilder Add(const String& name, G (T::*getter)() const, void (T::*setter)(A)) {
    using V = std::remove_cvref_t<G>;
    return add(name, TypeInfoOf<V>(),
               std::make_shared<detail::MemberAccess<T, V, A>>(
                   [getter](const T& instance) { return (instance.*getter)(); },
                   [setter](T& instance, A value) { (instance.*setter)(std::forward<A>(value)); }));
  }
  template <class T, class G>
  TPropBuilder AddReadOnly(const String& name, G (T::*getter)() const) {
    using V = std::remove_cvref_t<G>;
    return add(name, TypeInfoOf<V>(),
               std::make_shared<detail::MemberAccess<T, V, V>>(
                   [getter](const T& instance) { return (instance.*getter)(); }, nullptr));
  }
  // An event member; member is a data member of an Event type or of a HookedEvent.
  template <class T, class E>
  TPropBuilder AddEvent(const String& name, E T::*member) {
    using V = typename E::EventType;
    return add(name, TypeInfoOf<V>(),
               std::make_shared<detail::MemberAccess<T, V, V>>(
                   [member](const T& instance) { return static_cast<const V&>(instance.*member); },
                   [member](T& instance, V handler) { instance.*member = std::move(handler); }));
  }
  // An inherited property published again, to change its default or stored rule; it
  // keeps its place in the list.
  TPropBuilder Republish(const String& name);

 private:
  TPropBuilder add(const String& name, const TTypeInfo* type, std::shared_ptr<const detail::PropAccess> access);

  const std::vector<const TPropInfo*>& inherited_;
  std::vector<TPropInfo>& own_;
};

#define VELMORA_PROPERTY(table, Class, Name) (table).Add(u"" #Name, &Class::Name, &Class::Set##Name)
#define VELMORA_READONLY_PROPERTY(table, Class, Name) (table).AddReadOnly(u"" #Name, &Class::Name)
#define VELMORA_EVENT(table, Class, Name) (table).AddEvent(u"" #Name, &Class::Name)

// The published properties of a class: ancestors' first, then its own in declaration order.
const std::vector<const TPropInfo*>& GetPropList(const TClassInfo& classInfo);
// Those of the given kinds, sorted by name (ignoring case).
std::vector<const TPropInfo*> GetPropList(const TClassInfo& classInfo, TTypeKinds kinds);
// nullptr when the class publishes no property of that name (ignoring case).
const TPropInfo* GetPropInfo(const TClassInfo& classInfo, const String& name);
const TPropInfo* GetPropInfo(const TObject& instance, const String& name);
bool IsPublishedProp(const TObject& instance, const String& name);
bool IsStoredProp(const TObject& instance, const TPropInfo& prop);

// Typed access. Setters on a read-only property do nothing; ordinal setters check the
// range of enumerations, sets and subranges.
Int64 GetOrdProp(const TObject& instance, const TPropInfo& prop);
void SetOrdProp(TObject& instance, const TPropInfo& prop, Int64 value);
// The range check of SetOrdProp alone: raises EPropertyConvertError for a value outside
// the property's type, so that a caller setting one value on many objects checks it once.
void CheckOrdProp(const TPropInfo& prop, Int64 value);
Extended GetFloatProp(const TObject& instance, const TPropInfo& prop);
void SetFloatProp(TObject& instance, const TPropInfo& prop, Extended value);
String GetStrProp(const TObject& instance, const TPropInfo& prop);
void SetStrProp(TObject& instance, const TPropInfo& prop, const String& value);
TObject* GetObjectProp(const TObject& instance, const TPropInfo& prop);
void SetObjectProp(TObject& instance, const TPropInfo& prop, TObject* value);
String GetEnumProp(const TObject& instance, const TPropInfo& prop);
void SetEnumProp(TObject& instance, const TPropInfo& prop, const String& value);
// Element names joined by commas, in ordinal order; brackets around them when asked.
String GetSetProp(const TObject& instance, const TPropInfo& prop, bool brackets = false);
void SetSetProp(TObject& instance, const TPropInfo& prop, const String& value);

Variant GetVariantProp(const TObject& instance, const TPropInfo& prop);
void SetVariantProp(TObject& instance, const TPropInfo& prop, const Variant& value);

// A property by name as a Variant: integers, floats (Currency and dates keep their
// variant types), strings, Booleans; enumerations and sets by identifier when
// preferStrings is set, else as numbers; objects as weak handles. Raises EPropertyError
// for an unknown name and EPropertyConvertError for a handler.
Variant GetPropValue(const TObject& instance, const String& name, bool preferStrings = true);
// Converts the value to the property's type: identifiers or numbers for enumerations,
// names or a bit mask for sets, an object handle (or Null) for objects.
void SetPropValue(TObject& instance, const String& name, const Variant& value);

// A value property as text and back (numbers in invariant form, enumerations and sets
// by identifier); raises EPropertyError for an unknown name.
String GetPropText(const TObject& instance, const String& name);
void SetPropText(TObject& instance, const String& name, const String& value);

// Text of floats that reads back to the same value, with '.' as separator.
String FloatToPropText(Extended value, TFloatType floatType);
// Raises EPropertyConvertError for text that is not a number.
Extended PropTextToFloat(const String& text);

// A class's handlers by name, for binding the names a stored description gives.
class TMethodTable {
 public:
  using Binder = std::function<std::any(TObject& instance)>;
  // The method's signature must be that of a declared event type.
  template <class T, class R, class... Args>
  void Add(const String& name, R (T::*method)(Args...)) {
    entries_.push_back({name, TypeInfoOf<Event<R(Args...)>>(), [method](TObject& instance) {
                          return std::any(Event<R(Args...)>(&detail::checkedCast<T>(instance), method));
                        }});
  }
  struct Entry {
    String name;
    const TTypeInfo* type;
    Binder bind;
  };
  const std::vector<Entry>& Entries() const { return entries_; }

 private:
  std::vector<Entry> entries_;
};

#define VELMORA_METHOD(table, Class, Name) (table).Add(u"" #Name, &Class::Name)

// The handler of that name on instance, looked up through its class and its ancestors
// (ignoring case); an empty std::any when there is none.
std::any FindMethod(TObject& instance, const String& name);
// The table entry of that name for the class or its ancestors (ignoring case); nullptr
// when there is none.
const TMethodTable::Entry* FindMethodEntry(const TClassInfo& classInfo, const String& name);
// The name under which instance's class table lists the handler a method property holds;
// empty when it holds none or one that is not in the table.
String MethodName(TObject& instance, const TObject& holder, const TPropInfo& prop);

}  // namespace velmora::rtl
