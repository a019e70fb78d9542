/*
 * Reads and writes published properties by name. Type descriptors say what kind of value a
 * property holds, and ClassPropsSlot merges a class's own properties with its ancestors' into one
 * cached table that GetPropInfo searches without regard to case. The typed getters and setters go
 * through the property's accessor; the Variant and text functions choose among them by type kind.
 * Ordinal values are checked in SetOrdProp before they are written, and the typed setters leave a
 * read-only property untouched without an error. Handler names are resolved through per-class
 * method tables that are built on first use.
 */
#include "platform/rtl/Reflection.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/rtl/Strings.h"
#include "platform/rtl/RecentTexts.h"

namespace velmora::rtl {

namespace {

TTypeInfo ordinalType(TTypeKind kind, const char16_t* name, TOrdType ordType, Int64 minValue, Int64 maxValue) {
  TTypeInfo info;
  info.Kind = kind;
  info.Name = name;
  info.OrdType = ordType;
  info.MinValue = minValue;
  info.MaxValue = maxValue;
  return info;
}

TTypeInfo floatType(const char16_t* name, TFloatType floatType) {
  TTypeInfo info;
  info.Kind = tkFloat;
  info.Name = name;
  info.FloatType = floatType;
  return info;
}

TTypeInfo stringType(TTypeKind kind, const char16_t* name) {
  TTypeInfo info;
  info.Kind = kind;
  info.Name = name;
  return info;
}

// Descriptors made at run time live as long as the process, as the static ones do.
struct DerivedTypes {
  std::mutex lock;
  // Owns the descriptors whose raw pointers internType hands out, so an entry must stay for as
  // long as the process runs.
  std::map<std::pair<String, const TTypeInfo*>, std::unique_ptr<TTypeInfo>> byKey;
};

DerivedTypes& derivedTypes() {
  static auto* types = new DerivedTypes;
  return *types;
}

// The first info stored under a key and base wins: later calls get the same pointer and their own
// info is dropped. The key must therefore carry whatever sets two descriptors over one base apart.
const TTypeInfo* internType(const String& key, const TTypeInfo* base, TTypeInfo info) {
  auto& types = derivedTypes();
  std::lock_guard guard(types.lock);
  auto& slot = types.byKey[{key, base}];
  if (!slot) slot = std::make_unique<TTypeInfo>(std::move(info));
  return slot.get();
}

[[noreturn]] void raiseInvalidValue(const TPropInfo& prop, const String& value) {
  throw EPropertyConvertError(u"Invalid value " + value + u" for property " + prop.Name());
}

[[noreturn]] void raiseInvalidType(const TPropInfo& prop) {
  throw EPropertyConvertError(u"Invalid property type: " + prop.PropType()->Name);
}

// Keeps empty parts, since the loop still runs when start equals the size: "A,,B" gives three
// names, "A," gives two, and an empty text gives one empty name. Callers for whom an empty text
// means no names must test for it first.
std::vector<String> splitNames(const String& text) {
  std::vector<String> names;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t comma = text.find(u',', start);
    if (comma == String::npos) comma = text.size();
    names.push_back(Trim(text.substr(start, comma - start)));
    start = comma + 1;
  }
  return names;
}

// One character above 0x7F empties the whole result, so the number parsers refuse such a text
// instead of reading the part before it.
std::string asciiOf(const String& text) {
  std::string ascii;
  for (Char c : text) {
    if (c > 0x7F) return std::string();
    ascii.push_back(static_cast<char>(c));
  }
  return ascii;
}

// Succeeds only when the whole trimmed text is a number that fits Int64. On failure value may
// already have changed: "12x" leaves 12 in it and returns false, so callers may use value only
// after true.
bool parseInt64(const String& text, Int64& value) {
  const std::string ascii = asciiOf(Trim(text));
  if (ascii.empty()) return false;
  const char* first = ascii.data();
  // std::from_chars takes a leading minus but no plus.
  if (*first == '+') ++first;
  const auto [end, error] = std::from_chars(first, ascii.data() + ascii.size(), value);
  return error == std::errc() && end == ascii.data() + ascii.size();
}

struct MethodRegistry {
  std::mutex lock;
  std::unordered_map<const TClassInfo*, std::unique_ptr<TMethodTable>> byClass;
};

// Returns nullptr for a class that declares no handlers of its own; the callers then go on to its
// parent. The table is filled once, under a lock that is not recursive, so a DefineMethods
// function must not look up handlers itself.
const TMethodTable* ownMethods(const TClassInfo& classInfo) {
  auto define = classInfo.OwnMethods();
  if (define == nullptr) return nullptr;
  static auto* registry = new MethodRegistry;
  std::lock_guard guard(registry->lock);
  auto& slot = registry->byClass[&classInfo];
  if (!slot) {
    slot = std::make_unique<TMethodTable>();
    define(*slot);
  }
  return slot.get();
}

void checkOrdinal(const TPropInfo& prop, Int64 value) {
  const TTypeInfo& type = *prop.PropType();
  switch (type.Kind) {
    case tkEnumeration:
      if (value < 0 || value >= static_cast<Int64>(type.EnumNames.size())) raiseInvalidValue(prop, IntToStr(value));
      break;
    case tkSet: {
      const auto count = type.CompType->EnumNames.size();
      // Shifting out the bits that have a name leaves those that have none. With three names, 7 >>
      // 3 is 0 and passes, while 8 >> 3 is 1 and raises. The test on count comes first because
      // shifting a 64-bit value by 64 or more is undefined.
      if (count < 64 && (static_cast<UInt64>(value) >> count) != 0) raiseInvalidValue(prop, IntToStr(value));
      break;
    }
    case tkInteger:
    case tkChar:
    case tkWChar:
      if (value < type.MinValue || value > type.MaxValue) raiseInvalidValue(prop, IntToStr(value));
      break;
    default:
      break;
  }
}

// Goes by the two names and not by the descriptor's address, so an alias of Boolean, which has a
// descriptor of its own, counts as well.
bool isBooleanType(const TTypeInfo& type) {
  return type.Kind == tkEnumeration && type.EnumNames.size() == 2 && type.EnumNames[0] == u"False" &&
         type.EnumNames[1] == u"True";
}

// The name is the only mark of a date: AliasType copies the rest from Double, so FloatType is
// ftDouble for dates and plain numbers alike. A date alias under another name is treated as a
// number.
bool isDateType(const TTypeInfo& type) {
  return type.Name == u"TDateTime" || type.Name == u"TDate" || type.Name == u"TTime";
}

Int64 parseEnum(const TPropInfo& prop, const TTypeInfo& type, const String& text) {
  const Int64 value = GetEnumValue(&type, Trim(text));
  if (value < 0) raiseInvalidValue(prop, text);
  return value;
}

}  // namespace

namespace detail {

struct ClassProps {
  std::vector<TPropInfo> own;
  // Points into own and into the ancestors' own vectors. Once these pointers are taken, own must
  // not grow, because a growing vector moves its elements.
  std::vector<const TPropInfo*> all;
  // Views of the names in own and in the ancestors' tables, which live as long as the process.
  std::unordered_map<std::u16string_view, const TPropInfo*, SameTextHash, SameTextEqual> byName;
};

// Builds a class's table once; afterwards readers find it through the class reference
// without a lock or an allocation.
struct ClassPropsSlot {
  static const ClassProps& of(const TClassInfo& classInfo) {
    if (const ClassProps* props = classInfo.props_.load(std::memory_order_acquire)) return *props;
    // Never destroyed, like the class references that point into it.
    static auto* lock = new std::recursive_mutex;
    // Recursive because the build below calls of() for the parent class while the lock is held.
    std::lock_guard guard(*lock);
    // Another thread may have built the table while this one waited. Relaxed order is enough here,
    // since the lock already orders the two.
    if (const ClassProps* props = classInfo.props_.load(std::memory_order_relaxed)) return *props;
    auto props = std::make_unique<ClassProps>();
    // The parent's merged list comes first, which builds missing ancestor tables from the root
    // down. While publish runs, all still holds just the inherited properties, and those are what
    // Republish searches.
    if (const TClassInfo* parent = classInfo.ClassParent()) props->all = of(*parent).all;
    if (auto publish = classInfo.OwnPublished()) {
      TPublishedTable table(props->all, props->own);
      publish(table);
    }
    for (const TPropInfo& prop : props->own) {
      const auto same = std::find_if(props->all.begin(), props->all.end(),
                                     [&prop](const TPropInfo* p) { return SameText(p->Name(), prop.Name()); });
      // A redeclared property takes over its ancestor's place and a new one goes to the end:
      // inherited Left, Top with own Top, Color gives Left, the own Top, Color. Each name thus
      // stays in the list once.
      if (same != props->all.end()) {
        *same = &prop;
      } else {
        props->all.push_back(&prop);
      }
    }
    for (const TPropInfo* prop : props->all) props->byName[prop->Name()] = prop;
    // Published last and with release order, so a reader that finds the pointer without the lock
    // sees a finished table. Ownership is given up after that, as descendants' lists and callers
    // keep pointers into it.
    classInfo.props_.store(props.get(), std::memory_order_release);
    return *props.release();
  }
};

}  // namespace detail

// The pointer parameter has no name and is not read: its type alone selects the overload, here and
// in the functions below. Each returns the address of one static descriptor, so repeated calls
// give the same pointer.
const TTypeInfo* TypeInfoFor(Integer*) {
  static const TTypeInfo info = ordinalType(tkInteger, u"Integer", otSLong, INT32_MIN, INT32_MAX);
  return &info;
}
const TTypeInfo* TypeInfoFor(Cardinal*) {
  static const TTypeInfo info = ordinalType(tkInteger, u"Cardinal", otULong, 0, UINT32_MAX);
  return &info;
}
const TTypeInfo* TypeInfoFor(SmallInt*) {
  static const TTypeInfo info = ordinalType(tkInteger, u"SmallInt", otSWord, INT16_MIN, INT16_MAX);
  return &info;
}
const TTypeInfo* TypeInfoFor(Word*) {
  static const TTypeInfo info = ordinalType(tkInteger, u"Word", otUWord, 0, UINT16_MAX);
  return &info;
}
const TTypeInfo* TypeInfoFor(ShortInt*) {
  static const TTypeInfo info = ordinalType(tkInteger, u"ShortInt", otSByte, INT8_MIN, INT8_MAX);
  return &info;
}
const TTypeInfo* TypeInfoFor(Byte*) {
  static const TTypeInfo info = ordinalType(tkInteger, u"Byte", otUByte, 0, UINT8_MAX);
  return &info;
}
const TTypeInfo* TypeInfoFor(Int64*) {
  static const TTypeInfo info = ordinalType(tkInt64, u"Int64", otSLong, INT64_MIN, INT64_MAX);
  return &info;
}
// A bool is an enumeration of two names, so it shares the range check, the name lookup and the
// text form of enumerations. GetPropValue recognises it by these exact names.
const TTypeInfo* TypeInfoFor(bool*) {
  static const TTypeInfo info = [] {
    TTypeInfo boolean = ordinalType(tkEnumeration, u"Boolean", otUByte, 0, 1);
    boolean.EnumNames = {u"False", u"True"};
    return boolean;
  }();
  return &info;
}
const TTypeInfo* TypeInfoFor(Char*) {
  static const TTypeInfo info = ordinalType(tkWChar, u"Char", otUWord, 0, UINT16_MAX);
  return &info;
}
const TTypeInfo* TypeInfoFor(AnsiChar*) {
  static const TTypeInfo info = ordinalType(tkChar, u"AnsiChar", otUByte, 0, UINT8_MAX);
  return &info;
}
const TTypeInfo* TypeInfoFor(Single*) {
  static const TTypeInfo info = floatType(u"Single", ftSingle);
  return &info;
}
const TTypeInfo* TypeInfoFor(Double*) {
  static const TTypeInfo info = floatType(u"Double", ftDouble);
  return &info;
}
const TTypeInfo* TypeInfoFor(Extended*) {
  static const TTypeInfo info = floatType(u"Extended", ftExtended);
  return &info;
}
const TTypeInfo* TypeInfoFor(Currency*) {
  static const TTypeInfo info = floatType(u"Currency", ftCurr);
  return &info;
}
const TTypeInfo* TypeInfoFor(Variant*) {
  static const TTypeInfo info = stringType(tkVariant, u"Variant");
  return &info;
}
const TTypeInfo* TypeInfoFor(String*) {
  static const TTypeInfo info = stringType(tkUString, u"string");
  return &info;
}

// Changes just the name; kind, range and float type stay those of base. The same name over the
// same base gives the same pointer on each call.
const TTypeInfo* AliasType(const String& name, const TTypeInfo* base) {
  TTypeInfo info = *base;
  info.Name = name;
  return internType(name, base, std::move(info));
}

// The bounds are clipped to those of base, while the key keeps them as requested, so one name with
// two ranges gets two descriptors. Asking for 0..300 over Byte stores the range 0..255 under a key
// that ends in "[0..300]".
const TTypeInfo* SubrangeType(const String& name, const TTypeInfo* base, Int64 minValue, Int64 maxValue) {
  TTypeInfo info = *base;
  info.Name = name;
  info.MinValue = std::max(minValue, base->MinValue);
  info.MaxValue = std::min(maxValue, base->MaxValue);
  return internType(name + u"[" + IntToStr(minValue) + u".." + IntToStr(maxValue) + u"]", base, std::move(info));
}

const TTypeInfo* TypeInfoTDateTime() { return AliasType(u"TDateTime", TypeInfoOf<Double>()); }
const TTypeInfo* TypeInfoTDate() { return AliasType(u"TDate", TypeInfoOf<Double>()); }
const TTypeInfo* TypeInfoTTime() { return AliasType(u"TTime", TypeInfoOf<Double>()); }
const TTypeInfo* TypeInfoWideString() {
  static const TTypeInfo info = stringType(tkWString, u"WideString");
  return &info;
}
const TTypeInfo* TypeInfoTComponentName() { return AliasType(u"TComponentName", TypeInfoOf<String>()); }

namespace detail {

// The position in the comma-separated list is the ordinal value, so the order of names matters:
// "A,B,C" gives A = 0, C = 2 and the range 0..2.
TTypeInfo makeEnumType(const String& name, const char* names) {
  TTypeInfo info;
  info.Kind = tkEnumeration;
  info.Name = name;
  info.EnumNames = splitNames(UTF8ToString(names));
  // 256 names use the values 0 to 255, which is the most an unsigned byte can hold.
  info.OrdType = info.EnumNames.size() <= 256 ? otUByte : otUWord;
  info.MinValue = 0;
  info.MaxValue = static_cast<Int64>(info.EnumNames.size()) - 1;
  return info;
}

TTypeInfo makeSetType(const TTypeInfo* element) {
  TTypeInfo info;
  info.Kind = tkSet;
  info.Name = u"set of " + element->Name;
  // Keeps the pointer and no copy, so the element descriptor must live as long as this one.
  info.CompType = element;
  return info;
}

TTypeInfo makeClassType(const TClassInfo& classInfo) {
  TTypeInfo info;
  info.Kind = tkClass;
  info.Name = classInfo.ClassName();
  info.ClassType = &classInfo;
  return info;
}

TTypeInfo makeMethodType(const String& name, const std::type_info& signature) {
  TTypeInfo info;
  info.Kind = tkMethod;
  info.Name = name;
  // A type_info object lives until the program ends, so its address can be kept.
  info.Signature = &signature;
  return info;
}

namespace {
[[noreturn]] void raiseAccess() { throw EPropertyConvertError(u"Invalid property access"); }
}  // namespace

// These base versions answer any access with EPropertyConvertError, so a kind of access that an
// accessor does not supply fails instead of returning a made-up value.
Int64 PropAccess::GetOrd(const TObject&) const { raiseAccess(); }
void PropAccess::SetOrd(TObject&, Int64) const { raiseAccess(); }
Extended PropAccess::GetFloat(const TObject&) const { raiseAccess(); }
void PropAccess::SetFloat(TObject&, Extended) const { raiseAccess(); }
String PropAccess::GetStr(const TObject&) const { raiseAccess(); }
void PropAccess::SetStr(TObject&, const String&) const { raiseAccess(); }
Variant PropAccess::GetVariant(const TObject&) const { raiseAccess(); }
void PropAccess::SetVariant(TObject&, const Variant&) const { raiseAccess(); }
TObject* PropAccess::GetObject(const TObject&) const { raiseAccess(); }
void PropAccess::SetObject(TObject&, TObject*) const { raiseAccess(); }
bool PropAccess::MethodAssigned(const TObject&) const { raiseAccess(); }
bool PropAccess::MethodEquals(const TObject&, const std::any&) const { raiseAccess(); }
void PropAccess::SetMethod(TObject&, const std::any&) const { raiseAccess(); }

}  // namespace detail

// A value without a name comes back as its number: 7 in an enumeration of three names gives "7".
// Writing that text back through SetPropText raises, since the range check refuses it.
String GetEnumName(const TTypeInfo* typeInfo, Int64 value) {
  if (value < 0 || value >= static_cast<Int64>(typeInfo->EnumNames.size())) return IntToStr(value);
  return typeInfo->EnumNames[static_cast<std::size_t>(value)];
}

// Ignores case and returns the first match. The result -1 cannot be mistaken for a value, because
// ordinals start at 0.
Int64 GetEnumValue(const TTypeInfo* typeInfo, const String& name) {
  const auto& names = typeInfo->EnumNames;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (SameText(names[i], name)) return static_cast<Int64>(i);
  }
  return -1;
}

TPropBuilder TPublishedTable::add(const String& name, const TTypeInfo* type,
                                  std::shared_ptr<const detail::PropAccess> access) {
  own_.emplace_back(name, type, std::move(access));
  // A reference to this entry lasts only until the next property is added, as that may move the
  // vector's elements.
  return TPropBuilder(own_.back());
}

TPropBuilder TPublishedTable::Republish(const String& name) {
  const auto found = std::find_if(inherited_.begin(), inherited_.end(),
                                  [&name](const TPropInfo* prop) { return SameText(prop->Name(), name); });
  if (found == inherited_.end()) throw EPropertyError(u"Property " + name + u" does not exist");
  // A copy goes into the class's own list, so changing it leaves the ancestor's entry as it was.
  // When the lists are merged, the copy takes the ancestor's place under the same name.
  own_.push_back(**found);
  return TPropBuilder(own_.back());
}

// Gives the cached list itself, ancestors' properties first. The overload with kinds builds a new
// list on each call and sorts it by name.
const std::vector<const TPropInfo*>& GetPropList(const TClassInfo& classInfo) { return detail::ClassPropsSlot::of(classInfo).all; }

std::vector<const TPropInfo*> GetPropList(const TClassInfo& classInfo, TTypeKinds kinds) {
  std::vector<const TPropInfo*> list;
  for (const TPropInfo* prop : GetPropList(classInfo)) {
    if (kinds.Contains(prop->PropType()->Kind)) list.push_back(prop);
  }
  std::stable_sort(list.begin(), list.end(),
                   [](const TPropInfo* a, const TPropInfo* b) { return CompareText(a->Name(), b->Name()) < 0; });
  return list;
}

// An unknown name gives nullptr and no error; the functions that need the property raise
// EPropertyError themselves.
const TPropInfo* GetPropInfo(const TClassInfo& classInfo, const String& name) {
  const auto& byName = detail::ClassPropsSlot::of(classInfo).byName;
  const auto found = byName.find(std::u16string_view(name));
  return found == byName.end() ? nullptr : found->second;
}

const TPropInfo* GetPropInfo(const TObject& instance, const String& name) {
  return GetPropInfo(*instance.ClassType(), name);
}

bool IsPublishedProp(const TObject& instance, const String& name) { return GetPropInfo(instance, name) != nullptr; }

bool IsStoredProp(const TObject& instance, const TPropInfo& prop) { return prop.IsStored(instance); }

Int64 GetOrdProp(const TObject& instance, const TPropInfo& prop) { return prop.Access().GetOrd(instance); }

void SetOrdProp(TObject& instance, const TPropInfo& prop, Int64 value) {
  // Comes before the check, so writing to a read-only property raises nothing even when value is
  // out of range. CheckOrdProp does not make this exception.
  if (prop.IsReadOnly()) return;
  checkOrdinal(prop, value);
  prop.Access().SetOrd(instance, value);
}

void CheckOrdProp(const TPropInfo& prop, Int64 value) { checkOrdinal(prop, value); }

Extended GetFloatProp(const TObject& instance, const TPropInfo& prop) { return prop.Access().GetFloat(instance); }

void SetFloatProp(TObject& instance, const TPropInfo& prop, Extended value) {
  if (!prop.IsReadOnly()) prop.Access().SetFloat(instance, value);
}

String GetStrProp(const TObject& instance, const TPropInfo& prop) { return prop.Access().GetStr(instance); }

void SetStrProp(TObject& instance, const TPropInfo& prop, const String& value) {
  if (!prop.IsReadOnly()) prop.Access().SetStr(instance, value);
}

TObject* GetObjectProp(const TObject& instance, const TPropInfo& prop) { return prop.Access().GetObject(instance); }

void SetObjectProp(TObject& instance, const TPropInfo& prop, TObject* value) {
  if (!prop.IsReadOnly()) prop.Access().SetObject(instance, value);
}

String GetEnumProp(const TObject& instance, const TPropInfo& prop) {
  return GetEnumName(prop.PropType(), GetOrdProp(instance, prop));
}

void SetEnumProp(TObject& instance, const TPropInfo& prop, const String& value) {
  SetOrdProp(instance, prop, parseEnum(prop, *prop.PropType(), value));
}

// Bit i of the ordinal stands for element i: with elements A, B, C the value 5 has bits 0 and 2
// set and gives "[A,C]", or "A,C" without brackets. An empty set gives "[]" or an empty text.
String GetSetProp(const TObject& instance, const TPropInfo& prop, bool brackets) {
  const TTypeInfo& element = *prop.PropType()->CompType;
  const auto mask = static_cast<UInt64>(GetOrdProp(instance, prop));
  String text;
  for (std::size_t i = 0; i < element.EnumNames.size() && i < 64; ++i) {
    if ((mask >> i) & 1) {
      if (!text.empty()) text += u',';
      text += element.EnumNames[i];
    }
  }
  return brackets ? u"[" + text + u"]" : text;
}

// The reverse of GetSetProp, with optional brackets: for elements A, B, C the text "[A,C]" becomes
// 1 | 4 = 5. A name given twice sets the same bit again, and an unknown name raises before
// anything is written.
void SetSetProp(TObject& instance, const TPropInfo& prop, const String& value) {
  String names = Trim(value);
  if (!names.empty() && names.front() == u'[' && names.back() == u']') names = names.substr(1, names.size() - 2);
  UInt64 mask = 0;
  // splitNames would turn an empty text into one empty name, which parseEnum refuses; skipping it
  // lets "" and "[]" clear the set.
  if (!Trim(names).empty()) {
    for (const String& name : splitNames(names)) {
      mask |= UInt64{1} << parseEnum(prop, *prop.PropType()->CompType, name);
    }
  }
  SetOrdProp(instance, prop, static_cast<Int64>(mask));
}

Variant GetVariantProp(const TObject& instance, const TPropInfo& prop) { return prop.Access().GetVariant(instance); }

void SetVariantProp(TObject& instance, const TPropInfo& prop, const Variant& value) {
  if (!prop.IsReadOnly()) prop.Access().SetVariant(instance, value);
}

Variant GetPropValue(const TObject& instance, const String& name, bool preferStrings) {
  const TPropInfo* prop = GetPropInfo(instance, name);
  if (prop == nullptr) throw EPropertyError(u"Property " + name + u" does not exist");
  const TTypeInfo& type = *prop->PropType();
  switch (type.Kind) {
    case tkInteger:
      return Variant(static_cast<Integer>(GetOrdProp(instance, *prop)));
    case tkInt64:
      return Variant(static_cast<long long>(GetOrdProp(instance, *prop)));
    case tkChar:
    case tkWChar:
      return Variant(String(1, static_cast<Char>(GetOrdProp(instance, *prop))));
    case tkEnumeration:
      // Tested before preferStrings, so a Boolean property comes back as a Boolean even when the
      // caller prefers strings.
      if (isBooleanType(type)) return Variant(GetOrdProp(instance, *prop) != 0);
      if (preferStrings) return Variant(GetEnumProp(instance, *prop));
      return Variant(static_cast<Integer>(GetOrdProp(instance, *prop)));
    case tkSet:
      if (preferStrings) return Variant(GetSetProp(instance, *prop));
      return Variant(static_cast<long long>(GetOrdProp(instance, *prop)));
    case tkFloat: {
      const Extended value = GetFloatProp(instance, *prop);
      if (type.FloatType == ftCurr) return Variant(Currency::FromDouble(value));
      if (isDateType(type)) return Variant::FromDate(static_cast<TDateTime>(value));
      return Variant(static_cast<double>(value));
    }
    case tkString:
    case tkLString:
    case tkWString:
    case tkUString:
      return Variant(GetStrProp(instance, *prop));
    case tkVariant:
      return GetVariantProp(instance, *prop);
    case tkClass:
      return Variant::FromObject(GetObjectProp(instance, *prop));
    default:
      raiseInvalidType(*prop);
  }
}

void SetPropValue(TObject& instance, const String& name, const Variant& value) {
  const TPropInfo* prop = GetPropInfo(instance, name);
  if (prop == nullptr) throw EPropertyError(u"Property " + name + u" does not exist");
  const TTypeInfo& type = *prop->PropType();
  switch (type.Kind) {
    case tkInteger:
    case tkInt64:
      SetOrdProp(instance, *prop, value.AsInt64());
      return;
    case tkEnumeration:
    case tkSet:
      if (VarIsStr(value)) {
        SetPropText(instance, name, value.AsString());
      } else {
        // A Boolean is turned into 0 or 1 here, so True writes ordinal 1 without relying on what
        // AsInt64 makes of it.
        SetOrdProp(instance, *prop, VarIsType(value, varBoolean) ? Int64{value.AsBoolean()} : value.AsInt64());
      }
      return;
    case tkFloat:
      if (VarIsStr(value)) {
        SetPropText(instance, name, value.AsString());
      } else {
        SetFloatProp(instance, *prop, type.FloatType == ftCurr ? value.AsCurrency().ToDouble() : value.AsDouble());
      }
      return;
    case tkChar:
    case tkWChar:
    case tkString:
    case tkLString:
    case tkWString:
    case tkUString:
      SetPropText(instance, name, value.AsString());
      return;
    case tkVariant:
      SetVariantProp(instance, *prop, value);
      return;
    case tkClass:
      if (VarIsClear(value)) {
        SetObjectProp(instance, *prop, nullptr);
      } else if (VarIsType(value, varObject)) {
        TObject* object = value.AsObject();
        // An object Variant that yields nullptr is refused and not written as nil, so that a lost
        // object does not silently clear the property. Clearing is asked for with an empty
        // Variant, in the branch above.
        if (object == nullptr) {
          throw EPropertyConvertError(u"The object given for property " + prop->Name() + u" no longer exists");
        }
        SetObjectProp(instance, *prop, object);
      } else {
        raiseInvalidValue(*prop, VarToStr(value));
      }
      return;
    default:
      raiseInvalidType(*prop);
  }
}

// Gives text that SetPropText can read back for ordinals, sets, floats and strings. Class and
// method properties have no text form and raise EPropertyConvertError.
String GetPropText(const TObject& instance, const String& name) {
  const TPropInfo* prop = GetPropInfo(instance, name);
  if (prop == nullptr) throw EPropertyError(u"Property " + name + u" does not exist");
  switch (prop->PropType()->Kind) {
    case tkInteger:
    case tkInt64:
      return IntToStr(GetOrdProp(instance, *prop));
    case tkChar:
    case tkWChar:
      return String(1, static_cast<Char>(GetOrdProp(instance, *prop)));
    case tkEnumeration:
      return GetEnumProp(instance, *prop);
    case tkSet:
      return GetSetProp(instance, *prop);
    case tkFloat:
      return FloatToPropText(GetFloatProp(instance, *prop), prop->PropType()->FloatType);
    case tkString:
    case tkLString:
    case tkWString:
    case tkUString:
      return GetStrProp(instance, *prop);
    case tkVariant:
      return VarToStr(GetVariantProp(instance, *prop));
    default:
      raiseInvalidType(*prop);
  }
}

void SetPropText(TObject& instance, const String& name, const String& value) {
  const TPropInfo* prop = GetPropInfo(instance, name);
  if (prop == nullptr) throw EPropertyError(u"Property " + name + u" does not exist");
  const TTypeInfo& type = *prop->PropType();
  Int64 number = 0;
  switch (type.Kind) {
    case tkInteger:
    case tkInt64:
      if (!parseInt64(value, number)) raiseInvalidValue(*prop, value);
      SetOrdProp(instance, *prop, number);
      return;
    case tkChar:
    case tkWChar:
      // The text is not trimmed, because a single space is a valid character value. It must be
      // exactly one UTF-16 unit, so a character that needs a surrogate pair is refused.
      if (value.size() != 1) raiseInvalidValue(*prop, value);
      SetOrdProp(instance, *prop, value[0]);
      return;
    case tkEnumeration:
      // A number is tried before the names, so "2" means ordinal 2, and SetOrdProp then refuses it
      // if the enumeration has no such value. Sets work the same way below, where a number is the
      // whole bit mask.
      SetOrdProp(instance, *prop, parseInt64(value, number) ? number : parseEnum(*prop, type, value));
      return;
    case tkSet:
      if (parseInt64(value, number)) {
        SetOrdProp(instance, *prop, number);
      } else {
        SetSetProp(instance, *prop, value);
      }
      return;
    case tkFloat:
      SetFloatProp(instance, *prop, PropTextToFloat(value));
      return;
    case tkString:
    case tkLString:
    case tkWString:
    case tkUString:
      SetStrProp(instance, *prop, value);
      return;
    case tkVariant:
      SetVariantProp(instance, *prop, Variant(value));
      return;
    default:
      raiseInvalidType(*prop);
  }
}

namespace {

// A prepared report writes the same band positions on every page.
String extendedText(Extended value) {
  // A local type used only as the table's Owner, so no other caller's texts can land in these
  // slots. The form is 0 because the text depends on the value alone.
  struct ShortestTexts;
  // Of returns a reference that holds until the next call on this thread; returning a String by
  // value copies the text before that can happen.
  return TRecentTexts<ShortestTexts, String, 1024>::Of(value, 0, [&](String& text) {
    char buffer[64];
    const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof buffer, value);
    text = UTF8ToString(std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)));
  });
}

}  // namespace

// Writes the shortest text that reads back as the same value of the given float type; Currency is
// written from its scaled integer instead.
String FloatToPropText(Extended value, TFloatType floatType) {
  if (floatType == ftCurr) {
    // Exact to the ten-thousandth, from the scaled integer.
    const Int64 raw = Currency::FromDouble(value).raw;
    // Negated as unsigned because the lowest Int64 has no positive counterpart, and negating it as
    // signed would overflow.
    const UInt64 magnitude = raw < 0 ? UInt64{0} - static_cast<UInt64>(raw) : static_cast<UInt64>(raw);
    String text = (raw < 0 ? u"-" : u"") + UIntToStr(magnitude / Currency::kScale);
    if (const UInt64 fraction = magnitude % Currency::kScale; fraction != 0) {
      String digits = UIntToStr(fraction);
      // Restores the zeros that the number form drops, before the trailing ones are cut. A raw
      // value of 500 has the fraction "500", which becomes "0500" and then "05", giving "0.05";
      // without the padding it would read "0.5". A raw value of -12050 gives "-1.205".
      digits.insert(0, 4 - digits.size(), u'0');
      text += u"." + digits.substr(0, digits.find_last_not_of(u'0') + 1);
    }
    return text;
  }
  if (floatType == ftExtended) return extendedText(value);
  char buffer[64];
  std::to_chars_result result{};
  switch (floatType) {
    case ftSingle:
      // Narrowed first, so that the digits are the shortest for a Single: 0.1 stored as a Single
      // gives "0.1" and not the longer expansion of the widened value.
      result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<float>(value));
      break;
    default:
      result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(value));
      break;
  }
  return UTF8ToString(std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)));
}

// Takes a decimal point whatever the locale, and the whole trimmed text must be the number: "1,5",
// "1.5x" and an empty text all raise. The error shows the text as it was given, before trimming.
Extended PropTextToFloat(const String& text) {
  const std::string ascii = asciiOf(Trim(text));
  Extended value = 0;
  const auto [end, error] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
  if (ascii.empty() || error != std::errc() || end != ascii.data() + ascii.size()) {
    throw EPropertyConvertError(u"'" + text + u"' is not a valid floating point value");
  }
  return value;
}

// Searches from the class itself up to the root, so a descendant's handler hides an ancestor's of
// the same name. The entry stays valid after the call because the method tables are not freed.
const TMethodTable::Entry* FindMethodEntry(const TClassInfo& classInfo, const String& name) {
  for (const TClassInfo* info = &classInfo; info != nullptr; info = info->ClassParent()) {
    if (const TMethodTable* table = ownMethods(*info)) {
      for (const auto& entry : table->Entries()) {
        if (SameText(entry.name, name)) return &entry;
      }
    }
  }
  return nullptr;
}

std::any FindMethod(TObject& instance, const String& name) {
  const TMethodTable::Entry* entry = FindMethodEntry(*instance.ClassType(), name);
  return entry != nullptr ? entry->bind(instance) : std::any();
}

// The reverse of FindMethod: finds the name under which instance publishes the handler that prop
// holds in holder. An unassigned handler and one that matches no entry, such as a method of
// another object, both give an empty text.
String MethodName(TObject& instance, const TObject& holder, const TPropInfo& prop) {
  if (!prop.Access().MethodAssigned(holder)) return String();
  for (const TClassInfo* info = instance.ClassType(); info != nullptr; info = info->ClassParent()) {
    if (const TMethodTable* table = ownMethods(*info)) {
      for (const auto& entry : table->Entries()) {
        // Entries hold no handler themselves, so each is bound to instance first; the comparison
        // then covers the object as well as the method.
        if (prop.Access().MethodEquals(holder, entry.bind(instance))) return entry.name;
      }
    }
  }
  return String();
}

}  // namespace velmora::rtl
