/*
 * Implements the Variant value: a type tag with either a number in place or shared heap storage
 * for texts, arrays, custom data and references. Conversions first follow by-reference cells to
 * the value they name, turn custom values into their handler's standard type, and then go through
 * the widest integer, long double or text form before a range check narrows them. Operators and
 * comparisons try a copy-free path for common operand types, then propagate or rank Null, and
 * settle the rest by a fixed ladder of types. Arrays are copied on write under their own holder
 * count. Text sums recycle buffers through per-thread state that relies on held texts growing at
 * their end alone. Custom types live in one mutex-guarded registry, where the type code gives the
 * handler's position.
 */
#include "platform/rtl/Variant.h"

#include <atomic>
#include <cfloat>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/rtl/CodePages.h"
#include "platform/rtl/Collation.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Strings.h"

namespace velmora::rtl {

using Int128 = __int128;

// Elements and shape of a variant array.
struct VarArrayData {
  VarArrayData() = default;
  // A copy is a new array: one holder, unlocked.
  VarArrayData(const VarArrayData& other)
      : elementType(other.elementType), lows(other.lows), counts(other.counts), items(other.items), bytes(other.bytes) {}
  VarArrayData& operator=(const VarArrayData&) = delete;

  TVarType elementType = varVariant;
  // Runs parallel to counts, one entry per dimension: lows has the first valid index and counts
  // the length. elementOffset and the bound functions index both with the same position.
  std::vector<Integer> lows;
  std::vector<Integer> counts;
  std::vector<Variant> items;  // every element type but varByte
  TBytes bytes;                // varByte, so that a lock yields plain bytes
  // Outstanding VarArrayLock calls on these elements. While it is above zero VarArrayRedim refuses
  // to resize, because resizing could move the storage a caller holds a raw pointer to. A copy
  // starts at zero again.
  int locks = 0;
  // The Variants sharing these elements.
  std::atomic<int> holders{1};

  std::size_t size() const { return elementType == varByte ? bytes.size() : items.size(); }
};

// Reaches into a Variant's fields for the free functions below. The readers check nothing: the
// caller must already have matched VarType() to the field or heap type it asks for, since heap_ is
// cast straight to that type.
struct VariantAccess {
  static Variant make(TVarType type) {
    Variant v;
    v.type_ = type;
    return v;
  }
  static Variant makeInt(TVarType type, Int64 value) {
    Variant v = make(type);
    v.int_ = value;
    return v;
  }
  static Variant makeUInt(TVarType type, UInt64 value) {
    Variant v = make(type);
    v.uint_ = value;
    return v;
  }
  static Variant makeReal(TVarType type, double value) {
    Variant v = make(type);
    v.real_ = value;
    return v;
  }
  static Variant makeText(TVarType type, String text) {
    Variant v = make(type);
    v.heap_ = std::make_shared<String>(std::move(text));
    return v;
  }
  // A UnicodeString whose buffer goes back to the thread's spare when its last holder drops it;
  // the serial names it for the next sum.
  static Variant makeSpareText(std::unique_ptr<String> text, std::uint64_t serial);
  // Sets a number into a Variant that holds no storage (an Empty one), without a temporary.
  static void putInt(Variant& v, TVarType type, Int64 value) {
    v.type_ = type;
    v.int_ = value;
  }
  static void putReal(Variant& v, TVarType type, double value) {
    v.type_ = type;
    v.real_ = value;
  }
  static Int64 intOf(const Variant& v) { return v.int_; }
  static UInt64 uintOf(const Variant& v) { return v.uint_; }
  static double realOf(const Variant& v) { return v.real_; }
  // Valid for varUString and varOleStr, which both hold a String. A varString holds an AnsiString
  // and must go through ansiOf.
  static const String& textOf(const Variant& v) { return *static_cast<const String*>(v.heap_.get()); }
  static const AnsiString& ansiOf(const Variant& v) { return *static_cast<const AnsiString*>(v.heap_.get()); }
  static const VarArrayData& arrayOf(const Variant& v) { return *static_cast<const VarArrayData*>(v.heap_.get()); }
  static const void* heapOf(const Variant& v) { return v.heap_.get(); }
  static const TCustomVariantType::Data& customOf(const Variant& v) {
    return *static_cast<const TCustomVariantType::Data*>(v.heap_.get());
  }
  static Variant makeArray(std::shared_ptr<VarArrayData> data) {
    // The array type only once the storage is there: releasing a hold reads it.
    Variant v;
    const auto type = static_cast<TVarType>(varArray | data->elementType);
    v.heap_ = std::move(data);
    v.type_ = type;
    return v;
  }
  // The array for writing; a copy that still shares its elements gets its own first. The
  // acquire pairs with the release of a holder on another thread dropping its copy, so that
  // its last reads come before these writes.
  static VarArrayData& mutableArrayOf(Variant& v) {
    // The copy keeps shape and elements but starts with one holder and no locks. The old hold is
    // given up before heap_ is replaced, because releaseArray finds the counter through heap_.
    auto& data = *static_cast<VarArrayData*>(v.heap_.get());
    if (data.holders.load(std::memory_order_acquire) > 1) {
      auto copy = std::make_shared<VarArrayData>(data);
      v.releaseArray();
      v.heap_ = std::move(copy);
    }
    return *static_cast<VarArrayData*>(v.heap_.get());
  }
  // The array as it is, shared or not: locks belong to the elements, not to one holder.
  static VarArrayData& sharedArrayOf(Variant& v) { return *static_cast<VarArrayData*>(v.heap_.get()); }
};

namespace {

using A = VariantAccess;

// A Variant that refers to another Variant's cell. Plain varByRef, without the varVariant part, is
// the different case of a held TInterfacedObject made by FromRef.
constexpr TVarType kByRefVariant = varByRef | varVariant;

// The handler for type code varFirstCustom + i sits at index i, so entries must not be removed or
// reordered. Holding them by unique_ptr keeps a handler's address fixed while the vector grows,
// which lets FindCustomVariantType return a plain pointer after it drops the lock.
struct CustomRegistry {
  std::mutex mutex;
  std::vector<std::unique_ptr<TCustomVariantType>> handlers;
};

// A function-local static is built on first use, so registration from another file's static
// initialiser still finds a constructed registry.
CustomRegistry& customRegistry() {
  static CustomRegistry registry;
  return registry;
}

// The upper bound keeps out codes with the array or by-reference flags before the registry is
// locked for the lookup.
bool isCustom(TVarType type) { return type >= varFirstCustom && type < varTypeMask && FindCustomVariantType(type); }

// A by-reference Variant reads as the Variant in its cell.
const Variant& target(const Variant& v) {
  const Variant* current = &v;
  while (current->VarType() == kByRefVariant) current = static_cast<const Variant*>(A::heapOf(*current));
  return *current;
}

// The writing twin of target. The shared_ptr from RefVariant is a temporary, but the reference
// stays valid because the by-reference Variant just read still holds the cell.
Variant& mutableTarget(Variant& v) {
  Variant* current = &v;
  while (current->VarType() == kByRefVariant) current = current->RefVariant().get();
  return *current;
}

bool isIntegerType(TVarType t) {
  switch (t) {
    case varSmallint: case varInteger: case varShortInt: case varByte:
    case varWord: case varLongWord: case varInt64: case varUInt64:
      return true;
    default:
      return false;
  }
}

bool isFloatType(TVarType t) { return t == varSingle || t == varDouble; }
bool isTextType(TVarType t) { return t == varOleStr || t == varUString || t == varString; }

// Both throwing helpers are noreturn, which lets conversion functions end a branch with them and
// no return value.
[[noreturn]] void castError(TVarType from, TVarType to) {
  throw EVariantTypeCastError(u"Could not convert variant of type (" + VarTypeAsText(from) + u") into type (" +
                              VarTypeAsText(to) + u")");
}

[[noreturn]] void overflowError(TVarType from, TVarType to) {
  throw EVariantOverflowError(u"Could not convert variant of type (" + VarTypeAsText(from) + u") into type (" +
                              VarTypeAsText(to) + u")");
}

[[noreturn]] void invalidOp() { throw EVariantInvalidOpError(u"Invalid variant operation"); }
[[noreturn]] void badIndex() { throw EVariantBadIndexError(u"Variant or safe array index out of bounds"); }

// The number of elements of an array with these dimension lengths, at most MaxInt: the
// product of a few long dimensions must not wrap round to a small block that indexes overrun.
std::size_t elementTotal(const std::vector<Integer>& counts) {
  // After each step total is at most MaxInt, so the next product of two 31-bit numbers still fits
  // an Int64 and can be tested. Lengths 65536 and 65536 give 4294967296 and are refused; a zero
  // length makes the total 0.
  Int64 total = 1;
  for (Integer count : counts) {
    total *= count;
    if (total > std::numeric_limits<Integer>::max())
      throw EVariantArrayCreateError(u"Error creating variant or safe array");
  }
  return static_cast<std::size_t>(total);
}

String textOf(const Variant& v) {
  return v.VarType() == varString ? AnsiToString(A::ansiOf(v)) : A::textOf(v);
}

// A custom value in the standard type its handler computes with.
Variant standardOf(const Variant& v) {
  const Variant& t = target(v);
  // CastTo gets the dereferenced value's data, so a by-reference Variant to a custom value works
  // as well. Values of built-in types come back as a plain copy.
  if (const TCustomVariantType* handler = t.CustomType()) {
    return handler->CastTo(A::customOf(t), handler->OperationType());
  }
  return t;
}

Int128 roundToInteger(long double value, TVarType from, TVarType to) {
  // nearbyint follows the current rounding mode, by default half to even: 2.5 gives 2 and 3.5
  // gives 4.
  const long double rounded = std::nearbyint(value);
  // The open range of plus or minus 2^64 covers both Int64 and UInt64; the exact range of the
  // target type is checked later by integerOfType. Writing the test as a negated "inside" also
  // sends NaN to the error, since it fails both comparisons.
  if (!(rounded > -18446744073709551616.0L && rounded < 18446744073709551616.0L)) overflowError(from, to);
  return static_cast<Int128>(rounded);
}

// A text read as a number: an integer when it is one, else a float by the locale.
Variant numberFromText(const String& text, TVarType from) {
  Int64 integer = 0;
  if (TryStrToInt64(text, integer)) {
    // The smallest fitting type is chosen because it decides the result type later: "5" becomes an
    // Integer and counts as narrow, while "3000000000" becomes an Int64.
    if (integer >= std::numeric_limits<Integer>::min() && integer <= std::numeric_limits<Integer>::max()) {
      return A::makeInt(varInteger, integer);
    }
    return A::makeInt(varInt64, integer);
  }
  Extended real = 0;
  // The bound turns away infinity, NaN and long double values beyond the range of a double, so the
  // cast that follows yields a finite number.
  if (TryStrToFloat(text, real) && std::fabs(real) <= DBL_MAX) return A::makeReal(varDouble, static_cast<double>(real));
  castError(from, varDouble);
}

// Any value as an integer wide enough for every integer type; floats round a half to even.
Int128 toInteger(const Variant& source, TVarType to) {
  // Null, arrays, objects and references match no case here and end in the cast error of the
  // default branch.
  const Variant v = standardOf(source);
  const TVarType t = v.VarType();
  switch (t) {
    case varEmpty:
      return 0;
    case varBoolean:
      return A::intOf(v) != 0 ? -1 : 0;
    case varUInt64:
      return A::uintOf(v);
    case varSingle:
    case varDouble:
    case varDate:
      return roundToInteger(A::realOf(v), t, to);
    case varCurrency: {
      const Int64 raw = A::intOf(v);
      Int128 quotient = raw / Currency::kScale;
      const Int64 remainder = raw % Currency::kScale;
      // Rounds half to even on the raw integer, without a float step. Taking a scale of 10000, raw
      // 25000 has quotient 2 and remainder 5000; twice that equals the scale and 2 is even, so it
      // stays 2. Raw 35000 goes from 3 to 4, and raw -15000 from -1 to -2.
      const Int64 twice = 2 * (remainder < 0 ? -remainder : remainder);
      if (twice > Currency::kScale || (twice == Currency::kScale && (quotient & 1) != 0)) quotient += raw < 0 ? -1 : 1;
      return quotient;
    }
    case varOleStr:
    case varUString:
    case varString: {
      const Variant number = numberFromText(textOf(v), t);
      // A text with a fraction is rounded by the same rule as a float, so "2.5" reads as 2.
      return number.VarType() == varDouble ? roundToInteger(A::realOf(number), t, to) : A::intOf(number);
    }
    default:
      if (isIntegerType(t)) return A::intOf(v);
      castError(t, to);
  }
}

// Any value as a long double. Its 64-bit mantissa, asserted in Types.h, holds every Int64 and
// UInt64 exactly, so integers lose nothing here. Booleans count as -1 and 0 and Empty as 0,
// matching toInteger.
long double toFloat(const Variant& source, TVarType to) {
  const Variant v = standardOf(source);
  const TVarType t = v.VarType();
  switch (t) {
    case varEmpty:
      return 0;
    case varBoolean:
      return A::intOf(v) != 0 ? -1 : 0;
    case varUInt64:
      return static_cast<long double>(A::uintOf(v));
    case varSingle:
    case varDouble:
    case varDate:
      return A::realOf(v);
    case varCurrency:
      return static_cast<long double>(A::intOf(v)) / Currency::kScale;
    case varOleStr:
    case varUString:
    case varString: {
      Extended value = 0;
      if (!TryStrToFloat(textOf(v), value)) castError(t, to);
      return value;
    }
    default:
      if (isIntegerType(t)) return static_cast<long double>(A::intOf(v));
      castError(t, to);
  }
}

// Texts are parsed directly as currency and integers are scaled in 128 bits, so neither picks up
// rounding from a floating-point detour. Floats and dates are the kinds that go through
// FromDouble.
Currency toCurrency(const Variant& source) {
  const Variant v = standardOf(source);
  const TVarType t = v.VarType();
  if (t == varCurrency) return Currency::FromRaw(A::intOf(v));
  if (isTextType(t)) {
    Currency value;
    if (!TryStrToCurr(textOf(v), value)) castError(t, varCurrency);
    return value;
  }
  if (isIntegerType(t) || t == varBoolean || t == varEmpty) {
    // A 64-bit integer times the scale may exceed Int64, hence the product in Int128 and the check
    // before narrowing. True has the integer value -1 and so becomes -1 in currency.
    const Int128 raw = toInteger(v, varCurrency) * Currency::kScale;
    if (raw < std::numeric_limits<Int64>::min() || raw > std::numeric_limits<Int64>::max()) overflowError(t, varCurrency);
    return Currency::FromRaw(static_cast<Int64>(raw));
  }
  const long double real = toFloat(v, varCurrency);
  // Callers of Variant conversions expect the Variant overflow error with both type names, so the
  // currency type's own EOverflow is translated.
  try {
    return Currency::FromDouble(real);
  } catch (const EOverflow&) {
    overflowError(t, varCurrency);
  }
}

bool toBoolean(const Variant& source) {
  const Variant v = standardOf(source);
  const TVarType t = v.VarType();
  if (t == varBoolean) return A::intOf(v) != 0;
  if (isTextType(t)) {
    bool value = false;
    if (!TryStrToBool(textOf(v), value)) castError(t, varBoolean);
    return value;
  }
  // Tests the raw amount instead of rounding to an integer first: 0.30 is True here, where
  // toInteger would give 0.
  if (t == varCurrency) return A::intOf(v) != 0;
  if (t == varEmpty || isIntegerType(t)) return toInteger(v, varBoolean) != 0;
  return toFloat(v, varBoolean) != 0;
}

// Numbers are taken as days since 1899-12-30, so 1.5 becomes noon on 1899-12-31. Texts are parsed
// as a date and time instead of as a number.
TDateTime toDate(const Variant& source) {
  const Variant v = standardOf(source);
  const TVarType t = v.VarType();
  if (isTextType(t)) {
    TDateTime date = 0;
    if (!TryStrToDateTime(textOf(v), date)) castError(t, varDate);
    return date;
  }
  const long double value = toFloat(v, varDate);
  if (std::fabs(value) > DBL_MAX) overflowError(t, varDate);
  return static_cast<double>(value);
}

String toText(const Variant& source) {
  // Uses target and not standardOf, so that a custom value reaches its own handler for the text
  // form below instead of being reduced to the handler's operation type first.
  const Variant& v = target(source);
  const TVarType t = v.VarType();
  switch (t) {
    case varEmpty:
    case varNull:
      return u"";
    case varBoolean:
      return A::intOf(v) != 0 ? u"True" : u"False";
    case varUInt64:
      return UIntToStr(A::uintOf(v));
    case varSingle:
    case varDouble:
      // A Single shows the digits of its widened value (0.1f reads 0.100000001490116).
      return FloatToStr(A::realOf(v));
    case varCurrency:
      return CurrToStr(Currency::FromRaw(A::intOf(v)));
    case varDate:
      return DateTimeToStr(A::realOf(v));
    case varOleStr:
    case varUString:
    case varString:
      return textOf(v);
    default:
      if (isIntegerType(t)) return IntToStr(A::intOf(v));
      if (const TCustomVariantType* handler = v.CustomType()) {
        // The handler is asked for varUString and its answer is read as text without a check, so
        // CastTo must return one of the text types for this request.
        return textOf(handler->CastTo(A::customOf(v), varUString));
      }
      castError(t, varUString);
  }
}

// Narrows a wide integer to an exact type or raises the overflow error; nothing is clipped or
// wrapped. 300 to varByte is refused, and so is -1 to any unsigned type. from is used just for the
// error message.
Variant integerOfType(Int128 value, TVarType from, TVarType to) {
  Int128 low = 0;
  Int128 high = 0;
  switch (to) {
    case varShortInt: low = -128, high = 127; break;
    case varByte: low = 0, high = 255; break;
    case varSmallint: low = -32768, high = 32767; break;
    case varWord: low = 0, high = 65535; break;
    case varInteger: low = std::numeric_limits<Integer>::min(), high = std::numeric_limits<Integer>::max(); break;
    case varLongWord: low = 0, high = std::numeric_limits<Cardinal>::max(); break;
    case varInt64: low = std::numeric_limits<Int64>::min(), high = std::numeric_limits<Int64>::max(); break;
    // varUInt64 is the integer type left over; callers must pass an integer target, as anything
    // else would be treated as UInt64 here.
    default: low = 0, high = std::numeric_limits<UInt64>::max(); break;
  }
  if (value < low || value > high) overflowError(from, to);
  if (to == varUInt64) return A::makeUInt(to, static_cast<UInt64>(value));
  return A::makeInt(to, static_cast<Int64>(value));
}

// Integer results widen instead of overflowing: Integer, then Int64, UInt64, Double.
Variant integerResult(Int128 value, bool narrow) {
  // narrow says both operands were small types. Without it the result stays at least an Int64 even
  // when it is small: Int64 2 plus Integer 3 gives Int64 5. Narrow 2147483647 plus 1 leaves the
  // Integer range and gives Int64 2147483648.
  if (narrow && value >= std::numeric_limits<Integer>::min() && value <= std::numeric_limits<Integer>::max()) {
    return A::makeInt(varInteger, static_cast<Int64>(value));
  }
  if (value >= std::numeric_limits<Int64>::min() && value <= std::numeric_limits<Int64>::max()) {
    return A::makeInt(varInt64, static_cast<Int64>(value));
  }
  // Reached by positive values above the Int64 maximum and by negative ones below its minimum. The
  // former become UInt64 when they fit; the rest lose exactness as a Double.
  if (value >= 0 && value <= std::numeric_limits<UInt64>::max()) return A::makeUInt(varUInt64, static_cast<UInt64>(value));
  return A::makeReal(varDouble, static_cast<double>(value));
}

// LongWord is left out although it has 32 bits, because its upper half does not fit an Integer.
// Arithmetic on it therefore gives an Int64 or wider.
bool isNarrowInteger(TVarType t) {
  return t == varSmallint || t == varInteger || t == varShortInt || t == varByte || t == varWord || t == varBoolean ||
         t == varEmpty;
}

bool isScalarForOperators(TVarType t) {
  return t == varEmpty || t == varBoolean || isIntegerType(t) || isFloatType(t) || t == varCurrency || t == varDate ||
         isTextType(t);
}

// An operand ready for arithmetic: custom values in their standard type, texts as numbers,
// Booleans as -1 and 0, Empty as 0.
Variant numericOperand(const Variant& source) {
  // Afterwards the value is an integer type, a float, Currency or Date, which is what the type
  // ladders of the callers rely on. Null raises the invalid-operation error here, so callers that
  // want Null to propagate must test for it first.
  Variant v = standardOf(source);
  const TVarType t = v.VarType();
  if (!isScalarForOperators(t)) invalidOp();
  if (isTextType(t)) return numberFromText(textOf(v), t);
  if (t == varBoolean) return A::makeInt(varInteger, A::intOf(v) != 0 ? -1 : 0);
  if (t == varEmpty) return A::makeInt(varInteger, 0);
  return v;
}

enum class Arith { Add, Subtract, Multiply };

// The general path for + - and *. The order of the tests is the ranking of types: Date outranks
// floats, floats outrank Currency, and Currency outranks integers. Neither operand may be Null.
Variant arithmetic(const Variant& left, const Variant& right, Arith op) {
  const Variant a = numericOperand(left);
  const Variant b = numericOperand(right);
  const TVarType ta = a.VarType();
  const TVarType tb = b.VarType();
  auto real = [&](TVarType type) {
    const long double x = toFloat(a, varDouble);
    const long double y = toFloat(b, varDouble);
    const long double r = op == Arith::Add ? x + y : op == Arith::Subtract ? x - y : x * y;
    return A::makeReal(type, static_cast<double>(r));
  };
  if (ta == varDate || tb == varDate) {
    // The distance between two dates is a plain number of days, and a product is no date either,
    // so both are Double. A date plus or minus a number remains a date: 45000.0 plus 1 is the next
    // day.
    if (op == Arith::Multiply || (op == Arith::Subtract && ta == varDate && tb == varDate)) return real(varDouble);
    return real(varDate);
  }
  if (isFloatType(ta) || isFloatType(tb)) return real(varDouble);
  if (ta == varCurrency || tb == varCurrency) {
    // For sums both sides must carry the same scale, so an integer operand is multiplied up to raw
    // currency units first.
    const Int128 x = ta == varCurrency ? A::intOf(a) : toInteger(a, varCurrency) * Currency::kScale;
    const Int128 y = tb == varCurrency ? A::intOf(b) : toInteger(b, varCurrency) * Currency::kScale;
    Int128 raw = 0;
    if (op == Arith::Add) {
      raw = x + y;
    } else if (op == Arith::Subtract) {
      raw = x - y;
    } else if (ta == varCurrency && tb == varCurrency) {
      // Two raw amounts multiplied carry the scale twice, so one factor is divided out and rounded
      // half to even. Taking a scale of 10000, 1.5 times 2.5 is 15000 * 25000 = 375000000, which
      // divided by 10000 gives raw 37500, or 3.75.
      const Int128 product = x * y;
      raw = product / Currency::kScale;
      const Int128 rest = product % Currency::kScale;
      const Int128 twice = 2 * (rest < 0 ? -rest : rest);
      if (twice > Currency::kScale || (twice == Currency::kScale && (raw & 1) != 0)) raw += product < 0 ? -1 : 1;
    } else {
      // The integer side is read afresh, unscaled, because x and y above were already scaled. Raw
      // 15000 times 2 gives raw 30000.
      raw = ta == varCurrency ? x * toInteger(b, varCurrency) : toInteger(a, varCurrency) * y;
    }
    if (raw >= std::numeric_limits<Int64>::min() && raw <= std::numeric_limits<Int64>::max()) {
      return Variant(Currency::FromRaw(static_cast<Int64>(raw)));
    }
    // A currency result too large for its 64-bit raw value widens to Double instead of raising an
    // error.
    return real(varDouble);
  }
  const Int128 x = toInteger(a, varInt64);
  const Int128 y = toInteger(b, varInt64);
  const bool narrow = isNarrowInteger(ta) && isNarrowInteger(tb);
  if (op == Arith::Multiply) {
    // Two 64-bit magnitudes may need more than 128 bits.
    const long double estimate = static_cast<long double>(x) * static_cast<long double>(y);
    // The limit lies just under 2^127, where Int128 would overflow. Two operands of 3e18 give 9e36
    // and stay exact, while the largest UInt64 squared is about 3.4e38 and becomes a Double.
    if (std::fabs(estimate) >= 1.7e38L) return A::makeReal(varDouble, static_cast<double>(estimate));
    return integerResult(x * y, narrow);
  }
  return integerResult(op == Arith::Add ? x + y : x - y, narrow);
}

bool isNullish(const Variant& v) { return target(v).VarType() == varNull; }

// These three types are read straight from the Variant's own number field. By-reference Variants
// fail the test and take the general path, which follows them.
bool isFastNumber(TVarType t) { return t == varInteger || t == varInt64 || t == varDouble; }

long double fastNumberOf(const Variant& v) {
  return v.VarType() == varDouble ? A::realOf(v) : static_cast<long double>(A::intOf(v));
}

// Integer, Int64, Double and Boolean operands, the common case of a script's loop, are
// computed in place without the operand copies of the general path; each gives exactly what
// the general path gives, and declines (returns false) where that path would widen further.
// out is an Empty Variant.
bool fastArithmetic(const Variant& a, const Variant& b, Arith op, Variant& out) {
  const TVarType ta = a.VarType();
  const TVarType tb = b.VarType();
  const bool booleans = ta == varBoolean && tb == varBoolean;
  // A Boolean paired with a number is declined; two Booleans are accepted and add up as integers,
  // so True + True is -2.
  if (!booleans && (!isFastNumber(ta) || !isFastNumber(tb))) return false;
  if (ta == varDouble || tb == varDouble) {
    // The general path computes in long double; so does this, for the same rounding.
    const long double x = fastNumberOf(a);
    const long double y = fastNumberOf(b);
    const long double r = op == Arith::Add ? x + y : op == Arith::Subtract ? x - y : x * y;
    A::putReal(out, varDouble, static_cast<double>(r));
    return true;
  }
  if (booleans || (ta == varInteger && tb == varInteger)) {
    // Booleans count as -1 and 0; 32-bit operands cannot overflow 64 bits.
    const Int64 x = booleans ? (A::intOf(a) != 0 ? -1 : 0) : A::intOf(a);
    const Int64 y = booleans ? (A::intOf(b) != 0 ? -1 : 0) : A::intOf(b);
    // The largest product, -2147483648 squared, is 2^62. A result outside the Integer range is
    // stored as Int64, the same choice integerResult makes for narrow operands.
    const Int64 r = op == Arith::Add ? x + y : op == Arith::Subtract ? x - y : x * y;
    const bool fits = r >= std::numeric_limits<Integer>::min() && r <= std::numeric_limits<Integer>::max();
    A::putInt(out, fits ? varInteger : varInt64, r);
    return true;
  }
  Int64 r = 0;
  const Int64 x = A::intOf(a);
  const Int64 y = A::intOf(b);
  const bool overflow = op == Arith::Add        ? __builtin_add_overflow(x, y, &r)
                        : op == Arith::Subtract ? __builtin_sub_overflow(x, y, &r)
                                                : __builtin_mul_overflow(x, y, &r);
  // out is still untouched at this point, so the caller can go on to the general path. There the
  // largest Int64 plus 1 becomes a UInt64, and a sum below the Int64 minimum a Double.
  if (overflow) return false;
  A::putInt(out, varInt64, r);
  return true;
}

bool isWideText(TVarType t) { return t == varUString || t == varOleStr; }

// s = s + x makes the new text while the old one still lives, and frees the old one just after.
// Each thread keeps the last text buffer a sum made and its holders freed, and the next sum
// writes into it: a text built one piece at a time then alternates between two buffers that
// grow geometrically, where it would allocate a new one for every piece.
//
// The spare keeps what it held. A text held by Variants only ever grows at its end, so when the
// spare is the left operand of this thread's last sum and the left operand now is that sum's
// result, the spare already begins with what the two share, and only the rest is copied: s = s +
// x then costs the length of x, not of s. Each text a sum makes carries a serial, unique in the
// process, that names it in that check; no text from another thread or an earlier life of the
// same address can pass for it.
constexpr std::size_t kSpareTextLimit = 1 << 16;  // characters; longer buffers are freed

struct SpareText {
  std::unique_ptr<String> text;
  // The serial of the sum whose text the spare buffer held; 0 when it held another text.
  std::uint64_t serial = 0;
  // The count block of the last such text, reused with the buffer.
  void* block = nullptr;
  std::size_t blockSize = 0;
  ~SpareText();
};
// Trivially destroyed, so still readable while the thread's other objects are destroyed.
thread_local bool spareTextClosed = false;
thread_local SpareText spareText;

// The last sum on this thread: its result (serial sum) began with the first length characters
// of its left operand (serial source, 0 when the operand was not a sum's text).
struct LastSum {
  // Compared with the spare's serial: a match means the spare buffer once held the left operand of
  // that last sum, and so begins with the same length characters as its result.
  std::uint64_t source = 0;
  std::uint64_t sum = 0;
  std::size_t length = 0;
};
thread_local LastSum lastSum;

// Serials are handed to each thread in blocks, so that a sum takes one without an atomic step.
constexpr std::uint64_t kSerialBlock = 1 << 20;
// Starts one block up, so the serials below kSerialBlock are not handed out and 0 can mean "not a
// sum's text".
std::atomic<std::uint64_t> nextSerialBlock{kSerialBlock};
thread_local std::uint64_t serialNext = 0;
thread_local std::uint64_t serialEnd = 0;

std::uint64_t takeSerial() {
  if (serialNext == serialEnd) {
    // Both counters start at 0, so a thread's first call fetches a block. Relaxed order is enough
    // because the atomic addition alone makes the blocks disjoint; no other data is published
    // through it.
    serialNext = nextSerialBlock.fetch_add(kSerialBlock, std::memory_order_relaxed);
    serialEnd = serialNext + kSerialBlock;
  }
  return serialNext++;
}

// The flag is set first so that a text freed later in the thread's shutdown, from another
// thread-local object for example, is deleted normally and does not touch this destroyed object.
SpareText::~SpareText() {
  spareTextClosed = true;
  ::operator delete(block);
}

// Allocates the count block of a spare text from the thread's spare block.
template <typename T>
struct SpareBlockAllocator {
  using value_type = T;
  // shared_ptr rebinds this allocator to its internal count block type, which is why the
  // conversion from other element types and the equality of all instances are needed. It has no
  // state; the spare it uses belongs to whichever thread calls it.
  SpareBlockAllocator() = default;
  template <typename U>
  SpareBlockAllocator(const SpareBlockAllocator<U>&) {}
  T* allocate(std::size_t n) {
    const std::size_t size = n * sizeof(T);
    // The size must match exactly because the block is raw memory from an earlier count block. The
    // exchange empties the slot, so a second allocation cannot be given the same memory.
    if (!spareTextClosed && spareText.block != nullptr && spareText.blockSize == size)
      return static_cast<T*>(std::exchange(spareText.block, nullptr));
    return static_cast<T*>(::operator new(size));
  }
  void deallocate(T* p, std::size_t n) {
    // One block is kept per thread. Further ones are freed, as are blocks released after the
    // thread's spare has been closed.
    if (spareTextClosed || spareText.block != nullptr) {
      ::operator delete(p);
      return;
    }
    spareText.block = p;
    spareText.blockSize = n * sizeof(T);
  }
  template <typename U>
  bool operator==(const SpareBlockAllocator<U>&) const {
    return true;
  }
};

void giveSpareText(String* text, std::uint64_t serial) {
  // Ownership is taken before the tests, so each early return frees the buffer.
  std::unique_ptr<String> owned(text);
  if (spareTextClosed || owned->capacity() > kSpareTextLimit) return;
  // Of two free buffers the one with more capacity stays, since it can take a longer sum without
  // reallocating. The serial must change together with the buffer; a stale one would make
  // fastConcat trust the wrong prefix.
  if (spareText.text != nullptr && spareText.text->capacity() >= owned->capacity()) return;
  spareText.text = std::move(owned);
  spareText.serial = serial;
}

// Frees a sum's text into the thread's spare.
struct SpareTextDeleter {
  std::uint64_t serial;
  void operator()(String* text) const { giveSpareText(text, serial); }
};

// Two texts joined into one text, in the thread's spare buffer when it has one.
bool fastConcat(const Variant& a, const Variant& b, Variant& out) {
  if (!isWideText(a.VarType()) || !isWideText(b.VarType())) return false;
  const String& x = A::textOf(a);
  const String& y = A::textOf(b);
  const std::size_t size = x.size() + y.size();
  // A sum's text keeps its serial in the number field, which texts leave 0 otherwise.
  const std::uint64_t source = A::uintOf(a);
  std::unique_ptr<String> joined;
  std::size_t shared = 0;
  if (!spareTextClosed && spareText.text != nullptr) {
    joined = std::move(spareText.text);
    // Example: s is "abcd", the last sum's result, made from "abc" plus "d", and the spare still
    // holds "abc". The serials agree and length is 3, so "abc" is kept and just "d" and the new
    // piece are appended. The length tests keep the prefix inside both texts, and the test for 0
    // keeps an operand without a serial from matching an unused lastSum.
    if (source != 0 && source == lastSum.sum && spareText.serial == lastSum.source && lastSum.length <= x.size() &&
        lastSum.length <= joined->size())
      shared = lastSum.length;
    if (joined->capacity() < size) {
      // Growing may move the buffer, so the kept prefix is dropped and the text cleared first,
      // which saves copying characters that are about to be written again. Reserving half as much
      // extra makes the growth geometric: a sum of 100 characters reserves 150.
      shared = 0;
      joined->clear();
      joined->reserve(size + size / 2);
    }
    joined->resize(shared);
  } else {
    joined = std::make_unique<String>();
    joined->reserve(size);
  }
  // joined cannot be the buffer of x or y, because a spare buffer has no holders. The call appends
  // x from position shared to its end, then the whole of y.
  joined->append(x, shared).append(y);
  const std::uint64_t serial = takeSerial();
  out = A::makeSpareText(std::move(joined), serial);
  // Recorded after the sum so that the next one can compare itself with it. The length is that of
  // the left operand, the part this result has in common with the text that is about to be freed.
  if (!spareTextClosed) lastSum = {source, serial, x.size()};
  return true;
}

// NaN is neither less, greater nor equal, so it yields vrNotEqual. The ordering operators turn
// that into an error, while == and != give False and True.
TVariantRelationship order(long double x, long double y) {
  if (x < y) return vrLessThan;
  if (x > y) return vrGreaterThan;
  return x == y ? vrEqual : vrNotEqual;
}

// For types where one of less, greater or equal always holds, such as integers; floats must use
// order because of NaN.
template <typename T>
TVariantRelationship orderOf(const T& x, const T& y) {
  return x < y ? vrLessThan : (y < x ? vrGreaterThan : vrEqual);
}

// VarCompareValue for two Integer, Int64 or Double values, two Booleans or two texts.
bool fastCompare(const Variant& a, const Variant& b, TVariantRelationship& out) {
  const TVarType t = a.VarType();
  const TVarType u = b.VarType();
  if (isFastNumber(t) && isFastNumber(u)) {
    // Comparing in long double keeps an Int64 exact beside a Double: 9007199254740993 is greater
    // than 9007199254740992.0, although the two would be equal as doubles.
    if (t == varDouble || u == varDouble) {
      out = order(fastNumberOf(a), fastNumberOf(b));
    } else {
      out = orderOf(A::intOf(a), A::intOf(b));
    }
    return true;
  }
  // Mixed types need the ranking in VarCompareValue. The two UTF-16 text types are the exception,
  // since both hold a String.
  if (t != u && !(isWideText(t) && isWideText(u))) return false;
  switch (t) {
    case varBoolean: {
      // True is -1, so it sorts below False.
      const int x = A::intOf(a) != 0 ? -1 : 0;
      const int y = A::intOf(b) != 0 ? -1 : 0;
      out = orderOf(x, y);
      return true;
    }
    case varUString:
    case varOleStr: {
      const String& x = A::textOf(a);
      const String& y = A::textOf(b);
      // Identical texts are equal under every collation; only different ones need the locale.
      if (&x == &y || x == y) {
        out = vrEqual;
        return true;
      }
      const int c = AnsiCompareStr(x, y);
      out = c < 0 ? vrLessThan : (c > 0 ? vrGreaterThan : vrEqual);
      return true;
    }
    default:
      return false;
  }
}

// Operands of the integer operators after rounding, with what decides the result type. leftType is
// the type after numericOperand, so a Boolean or Empty on the left appears here as varInteger.
struct IntegerOperands {
  Int128 x = 0;
  Int128 y = 0;
  bool narrow = false;
  bool unsignedWide = false;
  TVarType leftType = varInteger;
};

IntegerOperands integerOperands(const Variant& left, const Variant& right) {
  const Variant a = numericOperand(left);
  const Variant b = numericOperand(right);
  IntegerOperands out;
  // Floats and currency are rounded half to even before the operation, so 7.5 counts as 8. Int128
  // holds both Int64 and UInt64 operands without a change of sign.
  out.x = toInteger(a, varInt64);
  out.y = toInteger(b, varInt64);
  out.narrow = isNarrowInteger(a.VarType()) && isNarrowInteger(b.VarType());
  out.unsignedWide = a.VarType() == varUInt64 || b.VarType() == varUInt64;
  out.leftType = a.VarType();
  return out;
}

// Texts that name a truth value take part in logic as Booleans.
bool logicalOperand(const Variant& source, bool& value) {
  const Variant v = standardOf(source);
  if (v.VarType() == varBoolean) {
    value = A::intOf(v) != 0;
    return true;
  }
  if (isTextType(v.VarType())) {
    const String text = Trim(textOf(v));
    if (SameText(text, u"True") || SameText(text, u"False")) {
      value = SameText(text, u"True");
      return true;
    }
  }
  return false;
}

enum class Logic { And, Or, Xor };

Variant logic(const Variant& left, const Variant& right, Logic op) {
  // Null wins over any other operand, so even False and Null gives Null instead of False.
  if (isNullish(left) || isNullish(right)) return Null();
  bool x = false;
  bool y = false;
  const bool xLogical = logicalOperand(left, x);
  const bool yLogical = logicalOperand(right, y);
  const bool leftBoolean = standardOf(left).VarType() == varBoolean;
  const bool rightBoolean = standardOf(right).VarType() == varBoolean;
  // Two texts do not count as logic by themselves: at least one side must be a real Boolean.
  // "True" and "False" with each other go on to integerOperands, which treats them as numbers.
  if (xLogical && yLogical && (leftBoolean || rightBoolean)) {
    return Variant(op == Logic::And ? (x && y) : op == Logic::Or ? (x || y) : (x != y));
  }
  const IntegerOperands n = integerOperands(left, right);
  // The cast to 64 unsigned bits keeps the two's complement pattern of negative numbers. True is
  // -1, all bits set, so True and 6 gives 6.
  const auto bitsOf = [&](Int128 value) { return static_cast<UInt64>(value); };
  const UInt64 bits = op == Logic::And  ? (bitsOf(n.x) & bitsOf(n.y))
                      : op == Logic::Or ? (bitsOf(n.x) | bitsOf(n.y))
                                        : (bitsOf(n.x) ^ bitsOf(n.y));
  if (n.unsignedWide) return A::makeUInt(varUInt64, bits);
  // Going back through Int64 restores the sign, so narrow operands such as -1 and 0 give an
  // Integer -1 under or, instead of a huge positive value.
  return integerResult(static_cast<Int64>(bits), n.narrow);
}

enum class Shift { Left, Right };

Variant shift(const Variant& left, const Variant& right, Shift direction) {
  if (isNullish(left) || isNullish(right)) return Null();
  const IntegerOperands n = integerOperands(left, right);
  // Just the low bits of the count matter, as each branch masks it to the width shifted. An
  // Integer 1 shifted left by 33 moves by 33 and 31 = 1 and gives 2; the mask also keeps the C++
  // shift itself within its defined range.
  const unsigned count = static_cast<unsigned>(static_cast<UInt64>(n.y));
  if (n.unsignedWide) {
    const UInt64 bits = static_cast<UInt64>(n.x);
    return A::makeUInt(varUInt64, direction == Shift::Left ? bits << (count & 63) : bits >> (count & 63));
  }
  // Both operands narrow, or a LongWord on the left, shift in 32 bits. Right shifts fill with
  // zeros even for negative values: -8 shr 1 is 0xFFFFFFF8 shifted to 0x7FFFFFFC, or 2147483644.
  // An Integer shifted by an Int64 count is not narrow and shifts in 64 bits.
  if (n.narrow || n.leftType == varLongWord) {
    const auto bits = static_cast<std::uint32_t>(static_cast<UInt64>(n.x));
    const std::uint32_t result = direction == Shift::Left ? bits << (count & 31) : bits >> (count & 31);
    if (n.leftType == varLongWord) return A::makeInt(varLongWord, result);
    return A::makeInt(varInteger, static_cast<Integer>(result));
  }
  const UInt64 bits = static_cast<UInt64>(n.x);
  return A::makeInt(varInt64, static_cast<Int64>(direction == Shift::Left ? bits << (count & 63) : bits >> (count & 63)));
}

bool comparesAsNumber(TVarType t) {
  return t == varBoolean || isIntegerType(t) || isFloatType(t) || t == varCurrency || t == varDate;
}

// Null is not included, because VarCompareValue ranks it before asking.
bool isOrderable(TVarType t) { return t == varEmpty || comparesAsNumber(t) || isTextType(t); }

// The identity of values that can only be equal or not.
TVariantRelationship identity(const Variant& a, const Variant& b) {
  if (a.VarType() != b.VarType()) return vrNotEqual;
  // Objects are compared by their id and errors by their code, both kept in the number field.
  // Arrays and references are equal when they share the same heap storage, so two arrays with the
  // same elements but separate storage are vrNotEqual.
  if (a.VarType() == varObject || a.VarType() == varError) return A::intOf(a) == A::intOf(b) ? vrEqual : vrNotEqual;
  return A::heapOf(a) == A::heapOf(b) ? vrEqual : vrNotEqual;
}

// The value of a new array element: Empty for Variants, the empty text for text types, otherwise 0
// converted to the type, which gives False for Boolean and day 0 for Date.
Variant defaultElement(TVarType elementType) {
  if (elementType == varVariant) return Variant();
  if (isTextType(elementType)) return VarAsType(Variant(String()), elementType);
  return VarAsType(Variant(0), elementType);
}

bool isArrayElementType(TVarType t) {
  switch (t) {
    case varSmallint: case varInteger: case varSingle: case varDouble: case varCurrency: case varDate:
    case varOleStr: case varBoolean: case varVariant: case varShortInt: case varByte: case varWord:
    case varLongWord: case varInt64: case varUInt64: case varString: case varUString:
      return true;
    default:
      return false;
  }
}

const VarArrayData& arrayData(const Variant& v) {
  // A by-reference Variant to an array is accepted here. The result refers to the shared elements
  // and must not be used for writing without mutableArrayOf.
  const Variant& t = target(v);
  if ((t.VarType() & varArray) == 0) invalidOp();
  return A::arrayOf(t);
}

// Indices come as a pointer and a count, so that a literal list needs no vector.
std::size_t elementOffset(const VarArrayData& data, const Integer* indices, std::size_t count) {
  if (count != data.lows.size()) badIndex();
  std::size_t offset = 0;
  std::size_t stride = 1;
  for (std::size_t d = 0; d < count; ++d) {
    // Subtracting in 64 bits keeps an extreme index and a low bound of opposite sign from
    // overflowing before the range test.
    const Int64 position = static_cast<Int64>(indices[d]) - data.lows[d];
    if (position < 0 || position >= data.counts[d]) badIndex();
    // The first index varies fastest. With lengths 3 and 4 and lows 0, indices (2, 1) give 2 * 1 +
    // 1 * 3 = 5. The last length does not enter any offset, which is what lets VarArrayRedim
    // change it without moving elements.
    offset += static_cast<std::size_t>(position) * stride;
    stride *= static_cast<std::size_t>(data.counts[d]);
  }
  return offset;
}

}  // namespace

Variant VariantAccess::makeSpareText(std::unique_ptr<String> text, std::uint64_t serial) {
  Variant v = makeUInt(varUString, serial);
  // When the last holder goes, the deleter hands the buffer to the freeing thread's spare and the
  // allocator then does the same for the count block. If allocating the count block throws,
  // shared_ptr runs the deleter, so the released pointer is not lost.
  v.heap_ = std::shared_ptr<String>(text.release(), SpareTextDeleter{serial}, SpareBlockAllocator<String>());
  return v;
}

// Called for a holder that already shares the elements, so they are alive and relaxed order
// suffices for counting up. The release order needed on the way down is in releaseArray.
void Variant::holdArray() const {
  static_cast<VarArrayData*>(heap_.get())->holders.fetch_add(1, std::memory_order_relaxed);
}

// Kept out of line: inlined into the operators' results, GCC 12 takes a Variant that holds no
// array for one and warns of a write through a null count (-Wstringop-overflow).
[[gnu::noinline]] void Variant::releaseArray() const {
  static_cast<VarArrayData*>(heap_.get())->holders.fetch_sub(1, std::memory_order_release);
}

// True is stored as -1, with all bits set, so it can take part in bitwise logic and arithmetic
// with the value the conversions use.
Variant::Variant(bool value) : type_(varBoolean), int_(value ? -1 : 0) {}
Variant::Variant(signed char value) : type_(varShortInt), int_(value) {}
Variant::Variant(unsigned char value) : type_(varByte), int_(value) {}
Variant::Variant(short value) : type_(varSmallint), int_(value) {}
Variant::Variant(unsigned short value) : type_(varWord), int_(value) {}
Variant::Variant(unsigned value) : type_(varLongWord), int_(value) {}
Variant::Variant(long value) : type_(varInt64), int_(value) {}
Variant::Variant(unsigned long value) : type_(varUInt64), uint_(value) {}
Variant::Variant(long long value) : type_(varInt64), int_(value) {}
Variant::Variant(unsigned long long value) : type_(varUInt64), uint_(value) {}
Variant::Variant(float value) : type_(varSingle), real_(value) {}
// Narrowed to double, as there is no Variant type for an 80-bit float.
Variant::Variant(long double value) : type_(varDouble), real_(static_cast<double>(value)) {}
Variant::Variant(Currency value) : type_(varCurrency), int_(value.raw) {}
Variant::Variant(const String& value) : type_(varUString), heap_(std::make_shared<String>(value)) {}
Variant::Variant(String&& value) : type_(varUString), heap_(std::make_shared<String>(std::move(value))) {}
// A null pointer gives the empty text, not Null.
Variant::Variant(const Char* value) : Variant(value ? String(value) : String()) {}
Variant::Variant(Char value) : Variant(String(1, value)) {}

Variant Variant::Null() { return A::make(varNull); }
Variant Variant::FromDate(TDateTime value) { return A::makeReal(varDate, value); }
Variant Variant::FromOleStr(const String& value) { return A::makeText(varOleStr, value); }

Variant Variant::FromAnsiString(const AnsiString& value) {
  Variant v = A::make(varString);
  v.heap_ = std::make_shared<AnsiString>(value);
  return v;
}

Variant Variant::FromError(Integer code) { return A::makeInt(varError, code); }

Variant Variant::FromObject(const TObject* object) {
  // Keeps the object's id and not its address, so the Variant does not keep the object alive.
  // AsObject looks the id up again at each call; 0 stands for no object.
  return A::makeUInt(varObject, object != nullptr ? object->ObjectId() : 0);
}

Variant Variant::FromRef(TInterfacedObject* object) {
  if (object == nullptr) return Null();
  // One reference is taken here for all copies of this Variant together: they share the
  // shared_ptr, whose deleter releases it once when the last copy goes.
  object->AddRef();
  Variant v = A::make(varByRef);
  v.heap_ = std::shared_ptr<TInterfacedObject>(object, [](TInterfacedObject* held) { held->Release(); });
  return v;
}

Variant Variant::ByRef(std::shared_ptr<Variant> cell) {
  // A null cell is refused at once, because target dereferences the cell without a test.
  if (!cell) invalidOp();
  Variant v = A::make(kByRefVariant);
  v.heap_ = std::move(cell);
  return v;
}

Variant Variant::FromCustom(TVarType type, const TCustomVariantType::Data& data) {
  // Later readers cast heap_ to custom data on the strength of the type code alone, so a code
  // without a registered handler must not get in.
  if (!isCustom(type)) throw EVariantBadVarTypeError(u"Invalid variant type");
  Variant v = A::make(type);
  v.heap_ = std::make_shared<TCustomVariantType::Data>(data);
  return v;
}

bool Variant::AsBoolean() const {
  if (type_ == varBoolean) return int_ != 0;
  // Null raises a cast error instead of reading as False. Empty goes on to toBoolean and reads as
  // False.
  if (isNullish(*this)) castError(varNull, varBoolean);
  return toBoolean(*this);
}

// A value already of the asked kind is read directly; only the others need a conversion.
Integer Variant::AsInteger() const {
  if (type_ == varInteger) return static_cast<Integer>(int_);
  // VarAsType has already checked the range or raised, so the cast cannot cut off bits.
  return static_cast<Integer>(A::intOf(VarAsType(*this, varInteger)));
}

Int64 Variant::AsInt64() const {
  if (type_ == varInt64 || type_ == varInteger) return int_;
  return A::intOf(VarAsType(*this, varInt64));
}
UInt64 Variant::AsUInt64() const { return A::uintOf(VarAsType(*this, varUInt64)); }
double Variant::AsDouble() const {
  if (type_ == varDouble) return real_;
  if (type_ == varInteger || type_ == varInt64) return static_cast<double>(int_);
  return A::realOf(VarAsType(*this, varDouble));
}
Currency Variant::AsCurrency() const { return Currency::FromRaw(A::intOf(VarAsType(*this, varCurrency))); }
TDateTime Variant::AsDateTime() const { return A::realOf(VarAsType(*this, varDate)); }
String Variant::AsString() const { return toText(*this); }
AnsiString Variant::AsAnsiString() const {
  const Variant& t = target(*this);
  // A varString returns its stored bytes unchanged; going through UTF-16 could alter bytes that
  // have no equivalent there.
  return t.VarType() == varString ? A::ansiOf(t) : StringToAnsi(toText(t));
}

TObject* Variant::AsObject() const {
  const Variant& t = target(*this);
  if (t.type_ != varObject || t.uint_ == 0) return nullptr;
  return TObject::FindLiveObject(t.uint_);
}

TInterfacedObject* Variant::RefObject() const {
  // Looks at this Variant alone and does not follow a by-reference cell. The pointer is borrowed:
  // no reference is added, so it is good while a Variant still holds the object.
  return type_ == varByRef ? static_cast<TInterfacedObject*>(heap_.get()) : nullptr;
}

std::shared_ptr<Variant> Variant::RefVariant() const {
  // Shares ownership of the cell, so the returned pointer stays valid even if this Variant is
  // changed.
  return type_ == kByRefVariant ? std::static_pointer_cast<Variant>(heap_) : nullptr;
}

const String* Variant::TextData() const {
  // Null for varString as well, whose storage is an AnsiString and not UTF-16 text. By-reference
  // Variants are not followed.
  return isWideText(type_) ? static_cast<const String*>(heap_.get()) : nullptr;
}

const TCustomVariantType::Data* Variant::CustomData() const {
  return isCustom(type_) ? static_cast<const TCustomVariantType::Data*>(heap_.get()) : nullptr;
}

const TCustomVariantType* Variant::CustomType() const { return isCustom(type_) ? FindCustomVariantType(type_) : nullptr; }

Variant Null() { return Variant::Null(); }
Variant Unassigned() { return Variant(); }

// Gives the Variant's own type, by-reference flag included. The tests below, apart from
// VarIsByRef, look at the value behind a reference instead.
TVarType VarType(const Variant& v) { return v.VarType(); }
bool VarIsEmpty(const Variant& v) { return target(v).VarType() == varEmpty; }
bool VarIsNull(const Variant& v) { return target(v).VarType() == varNull; }
bool VarIsClear(const Variant& v) { return VarIsEmpty(v) || VarIsNull(v); }
bool VarIsArray(const Variant& v) { return (target(v).VarType() & varArray) != 0; }
bool VarIsByRef(const Variant& v) { return (v.VarType() & varByRef) != 0; }
bool VarIsStr(const Variant& v) { return isTextType(target(v).VarType()); }
bool VarIsOrdinal(const Variant& v) {
  const TVarType t = target(v).VarType();
  return t == varBoolean || isIntegerType(t);
}
bool VarIsFloat(const Variant& v) {
  const TVarType t = target(v).VarType();
  // Currency counts as a float here although it is stored as an integer, while Date is neither
  // ordinal nor float and so not numeric.
  return isFloatType(t) || t == varCurrency;
}
bool VarIsNumeric(const Variant& v) { return VarIsOrdinal(v) || VarIsFloat(v); }
bool VarIsType(const Variant& v, TVarType type) { return target(v).VarType() == type; }
bool VarIsCustom(const Variant& v) { return target(v).CustomType() != nullptr; }

String VarTypeAsText(TVarType type) {
  // The position in the table is the type code, so the order matters and gaps need a placeholder
  // entry.
  static const char16_t* const kNames[] = {u"Empty",   u"Null",     u"Smallint", u"Integer", u"Single",  u"Double",
                                           u"Currency", u"Date",    u"OleStr",   u"Dispatch", u"Error",  u"Boolean",
                                           u"Variant", u"Unknown",  u"Decimal",  u"$000F",   u"ShortInt", u"Byte",
                                           u"Word",    u"LongWord", u"Int64",    u"UInt64"};
  const TVarType base = type & varTypeMask;
  String name;
  if (base < std::size(kNames)) {
    name = kNames[base];
  } else if (base == varStrArg) {
    name = u"StrArg";
  } else if (base == varObject) {
    name = u"Object";
  } else if (base == varString) {
    name = u"String";
  } else if (base == varAny) {
    name = u"Any";
  } else if (base == varUString) {
    name = u"UnicodeString";
  } else if (const TCustomVariantType* handler = FindCustomVariantType(base)) {
    name = handler->Name();
  } else {
    name = u"$" + IntToHex(static_cast<Cardinal>(base), 4);
  }
  // The flags become prefixes: varArray with varVariant reads "Array Variant", and a reference to
  // a Variant "ByRef Variant". A bare varByRef has base 0 and reads "ByRef", without the word
  // Empty.
  if ((type & varArray) != 0) name = u"Array " + name;
  if ((type & varByRef) != 0) name = base == varEmpty ? String(u"ByRef") : u"ByRef " + name;
  return name;
}

String VarToStr(const Variant& v) { return VarToStrDef(v, u""); }
String VarToStrDef(const Variant& v, const String& defaultValue) {
  // Just Null takes the default; Empty goes through toText and gives the empty text.
  return VarIsNull(v) ? defaultValue : toText(v);
}
String VarToWideStr(const Variant& v) { return VarToStr(v); }
TDateTime VarToDateTime(const Variant& v) { return v.AsDateTime(); }

Variant VarAsType(const Variant& source, TVarType type) {
  const Variant& v = target(source);
  const TVarType from = v.VarType();
  // Comes before the Null handling, so asking for varVariant or for the type already held returns
  // the value as it is, Null included. A by-reference source comes back as the value it refers to.
  if (from == type || type == varVariant) return v;
  if (type == varEmpty) return Variant();
  if (type == varNull) return Null();
  if (from == varNull) {
    // Null reads as the empty text; every other conversion of Null is refused.
    if (isTextType(type)) return VarAsType(Variant(String()), type);
    castError(from, type);
  }
  // A custom target type is tried first and receives the source in standard form, so a handler
  // need not know other custom types.
  if (const TCustomVariantType* handler = FindCustomVariantType(type)) {
    return Variant::FromCustom(type, handler->CastFrom(standardOf(v)));
  }
  if (const TCustomVariantType* handler = v.CustomType()) {
    // The handler may answer with a different type than asked for; the second pass brings it to
    // the exact type or raises.
    return VarAsType(handler->CastTo(A::customOf(v), type), type);
  }
  // Array elements are not converted along with a cast, and no cast can create an array or a
  // reference. An array asked for as its own type has already returned above.
  if ((from & varArray) != 0 || (type & (varArray | varByRef)) != 0) castError(from, type);
  switch (type) {
    case varSmallint: case varInteger: case varShortInt: case varByte:
    case varWord: case varLongWord: case varInt64: case varUInt64:
      return integerOfType(toInteger(v, type), from, type);
    case varSingle: {
      const long double value = toFloat(v, type);
      // Infinity and NaN are values a Single can hold and pass unchanged. A finite number above
      // the largest Single would turn into infinity, so it is refused.
      if (std::isfinite(value) && std::fabs(value) > FLT_MAX) overflowError(from, type);
      return Variant(static_cast<float>(value));
    }
    case varDouble: {
      const long double value = toFloat(v, type);
      if (std::isfinite(value) && std::fabs(value) > DBL_MAX) overflowError(from, type);
      return Variant(static_cast<double>(value));
    }
    case varCurrency:
      return Variant(toCurrency(v));
    case varDate:
      return Variant::FromDate(toDate(v));
    case varBoolean:
      return Variant(toBoolean(v));
    case varOleStr:
      return Variant::FromOleStr(toText(v));
    case varUString:
      return Variant(toText(v));
    case varString:
      return Variant::FromAnsiString(v.AsAnsiString());
    default:
      castError(from, type);
  }
}

TVariantRelationship VarCompareValue(const Variant& left, const Variant& right) {
  TVariantRelationship fast = vrEqual;
  if (fastCompare(left, right, fast)) return fast;
  const Variant a = standardOf(left);
  const Variant b = standardOf(right);
  const TVarType ta = a.VarType();
  const TVarType tb = b.VarType();
  // Comparison ranks Null instead of propagating it: Null equals Null and is less than anything
  // else. This must come before isOrderable, which does not accept Null.
  if (ta == varNull || tb == varNull) {
    if (ta == tb) return vrEqual;
    return ta == varNull ? vrLessThan : vrGreaterThan;
  }
  // Arrays, objects, errors and references have no order; they are equal or not, and the ordering
  // operators raise unless they are equal.
  if (!isOrderable(ta) || !isOrderable(tb)) return identity(a, b);
  if (ta == varEmpty && tb == varEmpty) return vrEqual;
  // Empty counts as the empty text beside a text and as 0 beside a number, so it equals both ""
  // and 0.
  const bool textA = isTextType(ta) || ta == varEmpty;
  const bool textB = isTextType(tb) || tb == varEmpty;
  if (textA && textB) {
    // Two texts are collated even when both look like numbers. "10" against the number 9 does not
    // come here: it is compared as numbers further down and is greater.
    const int c = AnsiCompareStr(toText(a), toText(b));
    return c < 0 ? vrLessThan : (c > 0 ? vrGreaterThan : vrEqual);
  }
  if (ta == varBoolean || tb == varBoolean) {
    // True is -1, so it sorts below False, as in the original.
    const auto truth = [](const Variant& v) -> Int128 {
      // Texts must name a truth value here, otherwise toBoolean raises. Numbers keep their integer
      // value after rounding, so True equals -1 but not 1, and 0.4 rounds to 0 and equals False.
      return v.VarType() == varBoolean || isTextType(v.VarType()) ? (toBoolean(v) ? -1 : 0) : toInteger(v, varInt64);
    };
    return orderOf(truth(a), truth(b));
  }
  // A text met by a date is read as a date.
  if ((ta == varDate && textB) || (tb == varDate && textA)) return order(toDate(a), toDate(b));
  const Variant x = numericOperand(a);
  const Variant y = numericOperand(b);
  const TVarType tx = x.VarType();
  const TVarType ty = y.VarType();
  // Currency pairs compare by raw amount and integer pairs in 128 bits, so both are exact, and the
  // largest UInt64 is greater than -1. Other mixtures are compared as long double.
  if (tx == varCurrency && ty == varCurrency) return orderOf(A::intOf(x), A::intOf(y));
  if (isIntegerType(tx) && isIntegerType(ty)) return orderOf(toInteger(x, varInt64), toInteger(y, varInt64));
  return order(toFloat(x, varDouble), toFloat(y, varDouble));
}

bool VarSameValue(const Variant& a, const Variant& b) { return VarCompareValue(a, b) == vrEqual; }

Variant operator+(const Variant& a, const Variant& b) {
  Variant result;
  // Both fast paths leave result Empty when they decline. They refuse Null by its type, so the
  // Null test can wait until after them.
  if (fastArithmetic(a, b, Arith::Add, result) || fastConcat(a, b, result)) return result;
  if (isNullish(a) || isNullish(b)) return Null();
  const Variant x = standardOf(a);
  const Variant y = standardOf(b);
  const TVarType tx = x.VarType();
  const TVarType ty = y.VarType();
  const bool textX = isTextType(tx);
  const bool textY = isTextType(ty);
  // Texts are joined when the other side is a text or Empty. With a number the text is read as a
  // number: "5" + 3 is 8, and "a" + 3 raises a cast error.
  if ((textX && (textY || ty == varEmpty)) || (textY && tx == varEmpty)) {
    // Two code-page texts are joined as bytes and stay a varString; any other pair of texts
    // becomes UTF-16.
    if (tx == varString && ty == varString) return Variant::FromAnsiString(A::ansiOf(x) + A::ansiOf(y));
    return Variant(toText(x) + toText(y));
  }
  return arithmetic(x, y, Arith::Add);
}

Variant operator-(const Variant& a, const Variant& b) {
  Variant result;
  if (fastArithmetic(a, b, Arith::Subtract, result)) return result;
  if (isNullish(a) || isNullish(b)) return Null();
  return arithmetic(a, b, Arith::Subtract);
}

Variant operator*(const Variant& a, const Variant& b) {
  Variant result;
  if (fastArithmetic(a, b, Arith::Multiply, result)) return result;
  if (isNullish(a) || isNullish(b)) return Null();
  return arithmetic(a, b, Arith::Multiply);
}

// The quotient is a Double for all operand types, so 6 / 3 gives 2.0; VarIntDiv is the integer
// division.
Variant operator/(const Variant& a, const Variant& b) {
  long double x = 0;
  long double y = 0;
  if (isFastNumber(a.VarType()) && isFastNumber(b.VarType())) {
    x = fastNumberOf(a);
    y = fastNumberOf(b);
  } else {
    if (isNullish(a) || isNullish(b)) return Null();
    x = toFloat(numericOperand(a), varDouble);
    y = toFloat(numericOperand(b), varDouble);
  }
  // The divisor is tested here so that a Pascal-style exception is raised instead of an infinity
  // or NaN being stored. 0 / 0 and NaN / 0 are invalid operations; any other value over 0 is a
  // division by zero.
  if (y == 0) {
    if (x == 0 || std::isnan(x)) throw EInvalidOp(u"Invalid floating point operation");
    throw EZeroDivide(u"Floating point division by zero");
  }
  return Variant(static_cast<double>(x / y));
}

Variant operator-(const Variant& a) {
  if (isNullish(a)) return Null();
  const Variant x = numericOperand(a);
  switch (x.VarType()) {
    case varSingle:
    case varDouble:
      return Variant(-A::realOf(x));
    case varDate:
      return Variant::FromDate(-A::realOf(x));
    case varCurrency:
      // The smallest raw amount has no positive counterpart in 64 bits, so its negation would
      // overflow; that one value becomes a Double.
      if (A::intOf(x) != std::numeric_limits<Int64>::min()) return Variant(Currency::FromRaw(-A::intOf(x)));
      return Variant(-static_cast<double>(toFloat(x, varDouble)));
    default:
      // Negating in 128 bits cannot overflow, and integerResult picks the type: the Integer
      // -2147483648 becomes Int64 2147483648.
      return integerResult(-toInteger(x, varInt64), isNarrowInteger(x.VarType()));
  }
}

bool Variant::appendInPlace(const Variant& value) {
  // Appending in place is allowed when this Variant is the text's sole holder, since another
  // holder would see its value change. A varOleStr on the left is declined because a sum is a
  // varUString. Text already present is not altered, which keeps the prefix rule behind
  // fastConcat.
  if (type_ != varUString || !isWideText(value.VarType()) || heap_.use_count() != 1) return false;
  // The count is read relaxed; the fence orders the write after the reads of copies that
  // other threads have since dropped.
  std::atomic_thread_fence(std::memory_order_acquire);
  static_cast<String*>(heap_.get())->append(A::textOf(value));
  return true;
}

Variant operator+(Variant&& a, const Variant& b) {
  // In a chain such as a + b + c the intermediate sum is a temporary, so the next piece is
  // appended to its buffer instead of copying it.
  if (a.appendInPlace(b)) return std::move(a);
  return static_cast<const Variant&>(a) + b;
}

Variant& Variant::operator+=(const Variant& value) {
  // In the fallback the sum is complete before the old text is released, so value may be this same
  // Variant.
  if (!appendInPlace(value)) *this = *this + value;
  return *this;
}

Variant VarIntDiv(const Variant& a, const Variant& b) {
  if (isNullish(a) || isNullish(b)) return Null();
  const IntegerOperands n = integerOperands(a, b);
  // Tested after rounding, so a divisor of 0.4 counts as 0 and raises as well.
  if (n.y == 0) throw EDivByZero(u"Division by zero");
  // Truncates toward zero: -7 div 2 is -3. In 128 bits even the smallest Int64 divided by -1 is
  // exact, and its result, 2^63, comes back as a UInt64.
  return integerResult(n.x / n.y, n.narrow);
}

Variant VarMod(const Variant& a, const Variant& b) {
  if (isNullish(a) || isNullish(b)) return Null();
  const IntegerOperands n = integerOperands(a, b);
  if (n.y == 0) throw EDivByZero(u"Division by zero");
  // The remainder takes the sign of the left operand, so -7 mod 2 is -1 and fits the truncating
  // VarIntDiv: -3 * 2 + -1 = -7.
  return integerResult(n.x % n.y, n.narrow);
}

Variant VarAnd(const Variant& a, const Variant& b) { return logic(a, b, Logic::And); }
Variant VarOr(const Variant& a, const Variant& b) { return logic(a, b, Logic::Or); }
Variant VarXor(const Variant& a, const Variant& b) { return logic(a, b, Logic::Xor); }

Variant VarNot(const Variant& a) {
  if (isNullish(a)) return Null();
  bool value = false;
  // Booleans and texts naming a truth value are negated logically, everything else bit by bit: not
  // 5 is -6.
  if (logicalOperand(a, value)) return Variant(!value);
  const Variant x = numericOperand(a);
  // Kept apart because complementing in 128 bits would give a negative number instead of the
  // 64-bit unsigned complement.
  if (x.VarType() == varUInt64) return A::makeUInt(varUInt64, ~A::uintOf(x));
  return integerResult(~toInteger(x, varInt64), isNarrowInteger(x.VarType()));
}

Variant VarShl(const Variant& a, const Variant& b) { return shift(a, b, Shift::Left); }
Variant VarShr(const Variant& a, const Variant& b) { return shift(a, b, Shift::Right); }

bool operator==(const Variant& a, const Variant& b) { return VarCompareValue(a, b) == vrEqual; }
bool operator!=(const Variant& a, const Variant& b) { return VarCompareValue(a, b) != vrEqual; }

namespace {
// The common gate of < <= > and >=. A NaN, or two unorderable values that differ, has no answer
// and raises; == and != bypass this and do not raise for them.
TVariantRelationship orderedRelation(const Variant& a, const Variant& b) {
  const TVariantRelationship relation = VarCompareValue(a, b);
  if (relation == vrNotEqual) invalidOp();
  return relation;
}
}  // namespace

bool operator<(const Variant& a, const Variant& b) { return orderedRelation(a, b) == vrLessThan; }
bool operator<=(const Variant& a, const Variant& b) { return orderedRelation(a, b) != vrGreaterThan; }
bool operator>(const Variant& a, const Variant& b) { return orderedRelation(a, b) == vrGreaterThan; }
bool operator>=(const Variant& a, const Variant& b) { return orderedRelation(a, b) != vrLessThan; }

Variant VarArrayCreate(const std::vector<Integer>& bounds, TVarType elementType) {
  if (bounds.empty() || bounds.size() % 2 != 0 || !isArrayElementType(elementType)) {
    throw EVariantArrayCreateError(u"Error creating variant or safe array");
  }
  auto data = std::make_shared<VarArrayData>();
  data->elementType = elementType;
  for (std::size_t i = 0; i < bounds.size(); i += 2) {
    // Bounds come in pairs of low and high, both inclusive: {0, 9, 1, 3} gives lengths 10 and 3
    // and 30 elements. A high bound one below the low one gives a valid empty dimension, and
    // 64-bit arithmetic keeps extreme bounds from overflowing.
    const Int64 count = static_cast<Int64>(bounds[i + 1]) - bounds[i] + 1;
    if (count < 0 || count > std::numeric_limits<Integer>::max()) {
      throw EVariantArrayCreateError(u"Error creating variant or safe array");
    }
    data->lows.push_back(bounds[i]);
    data->counts.push_back(static_cast<Integer>(count));
  }
  // The total is checked before anything of that size is allocated.
  const std::size_t total = elementTotal(data->counts);
  if (elementType == varByte) {
    data->bytes.assign(total, 0);
  } else {
    data->items.assign(total, defaultElement(elementType));
  }
  return A::makeArray(std::move(data));
}

Variant VarArrayCreate(std::initializer_list<Integer> bounds, TVarType elementType) {
  return VarArrayCreate(std::vector<Integer>(bounds), elementType);
}

// The result has one dimension starting at 0 and keeps the default element type varVariant, so
// elements keep their own types. An empty list gives an array whose high bound is -1.
Variant VarArrayOf(const std::vector<Variant>& values) {
  auto data = std::make_shared<VarArrayData>();
  data->lows = {0};
  data->counts = {static_cast<Integer>(values.size())};
  data->items = values;
  return A::makeArray(std::move(data));
}

Variant VarArrayOf(std::initializer_list<Variant> values) { return VarArrayOf(std::vector<Variant>(values)); }

int VarArrayDimCount(const Variant& v) {
  // Answers 0 for a value that is no array, where the bound functions raise an error.
  return VarIsArray(v) ? static_cast<int>(A::arrayOf(target(v)).lows.size()) : 0;
}

Integer VarArrayLowBound(const Variant& v, int dim) {
  const VarArrayData& data = arrayData(v);
  // Dimensions are numbered from 1, while the vectors start at 0.
  if (dim < 1 || dim > static_cast<int>(data.lows.size())) badIndex();
  return data.lows[dim - 1];
}

Integer VarArrayHighBound(const Variant& v, int dim) {
  const VarArrayData& data = arrayData(v);
  if (dim < 1 || dim > static_cast<int>(data.lows.size())) badIndex();
  return data.lows[dim - 1] + data.counts[dim - 1] - 1;
}

void VarArrayRedim(Variant& v, Integer highBound) {
  Variant& array = mutableTarget(v);
  // Called for its check alone: it raises when the value is no array, before mutableArrayOf casts
  // the storage.
  arrayData(array);
  VarArrayData& data = A::mutableArrayOf(array);
  if (data.locks > 0) throw EVariantArrayLockedError(u"Variant or safe array is locked");
  const Int64 count = static_cast<Int64>(highBound) - data.lows.back() + 1;
  if (count < 0) badIndex();
  if (count > std::numeric_limits<Integer>::max()) badIndex();
  std::vector<Integer> counts = data.counts;
  counts.back() = static_cast<Integer>(count);
  // Computed from a copy of the lengths, so a size that is refused leaves the array's shape as it
  // was.
  const std::size_t total = elementTotal(counts);
  data.counts.back() = counts.back();
  if (data.elementType == varByte) {
    data.bytes.resize(total, 0);
  } else {
    // Resizing at the end is enough because just the last dimension changes: going from 3 by 4 to
    // 3 by 5 adds elements 12 to 14, and (2, 1) stays at 5. New elements get the type's default
    // value.
    data.items.resize(total, defaultElement(data.elementType));
  }
}

namespace {

Variant arrayGet(const Variant& v, const Integer* indices, std::size_t count) {
  const VarArrayData& data = arrayData(v);
  const std::size_t offset = elementOffset(data, indices, count);
  if (data.elementType == varByte) return Variant(data.bytes[offset]);
  return data.items[offset];
}

void arrayPut(Variant& v, const Variant& value, const Integer* indices, std::size_t count) {
  Variant& array = mutableTarget(v);
  const VarArrayData& shared = arrayData(array);
  const std::size_t offset = elementOffset(shared, indices, count);
  // Convert before unsharing, so that a refused value leaves every copy as it was.
  const Variant stored = shared.elementType == varVariant ? value : VarAsType(value, shared.elementType);
  // After this call shared may refer to elements that belong to other holders, so the write has to
  // go through data. The offset remains right because a copy has the same shape.
  VarArrayData& data = A::mutableArrayOf(array);
  if (data.elementType == varByte) {
    data.bytes[offset] = static_cast<std::uint8_t>(A::intOf(stored));
  } else {
    data.items[offset] = stored;
  }
}

}  // namespace

Variant VarArrayGet(const Variant& v, const std::vector<Integer>& indices) {
  return arrayGet(v, indices.data(), indices.size());
}

Variant VarArrayGet(const Variant& v, std::initializer_list<Integer> indices) {
  // One index into a one-dimensional array of Variants, as a host function reads its
  // parameters: no by-reference walk and no dimension loop. Anything else, and an index out
  // of bounds, takes the general path and its errors.
  if (v.VarType() == (varArray | varVariant) && indices.size() == 1) {
    const VarArrayData& data = A::arrayOf(v);
    if (data.lows.size() == 1) {
      // Computed in 64 bits for the same reason as in elementOffset, so that no pair of index and
      // low bound overflows.
      const Int64 position = static_cast<Int64>(*indices.begin()) - data.lows[0];
      if (position >= 0 && position < data.counts[0]) return data.items[static_cast<std::size_t>(position)];
    }
  }
  return arrayGet(v, indices.begin(), indices.size());
}

void VarArrayPut(Variant& v, const Variant& value, const std::vector<Integer>& indices) {
  arrayPut(v, value, indices.data(), indices.size());
}

void VarArrayPut(Variant& v, const Variant& value, std::initializer_list<Integer> indices) {
  arrayPut(v, value, indices.begin(), indices.size());
}

void* VarArrayLock(Variant& v) {
  // An array held directly needs no by-reference walk.
  Variant& array = (v.VarType() & varArray) != 0 ? v : mutableTarget(v);
  if ((array.VarType() & varArray) == 0) invalidOp();
  // Unshares first, because the caller may write through the pointer and other copies must not see
  // it. The pointer leads to plain bytes for varByte and to Variant objects for every other
  // element type.
  VarArrayData& data = A::mutableArrayOf(array);
  ++data.locks;
  if (data.elementType == varByte) return data.bytes.data();
  return data.items.data();
}

void VarArrayUnlock(Variant& v) {
  Variant& array = (v.VarType() & varArray) != 0 ? v : mutableTarget(v);
  if ((array.VarType() & varArray) == 0) invalidOp();
  // Must not unshare: a copy starts with no locks, so the count taken by VarArrayLock would be
  // missed and left on the other elements.
  VarArrayData& data = A::sharedArrayOf(array);
  if (data.locks == 0) throw EVariantNotImplError(u"Variant or safe array is not locked");
  --data.locks;
}

TVarType RegisterCustomVariantType(std::unique_ptr<TCustomVariantType> handler) {
  CustomRegistry& registry = customRegistry();
  std::lock_guard lock(registry.mutex);
  // The next free code follows from the number of handlers, so codes are dense from varFirstCustom
  // upward. The lock spans counting and appending, which keeps two threads from getting the same
  // code.
  const auto type = static_cast<TVarType>(varFirstCustom + registry.handlers.size());
  if (type >= varTypeMask) throw EVariantError(u"Too many custom variant types");
  handler->varType_ = type;
  registry.handlers.push_back(std::move(handler));
  return type;
}

const TCustomVariantType* FindCustomVariantType(TVarType type) {
  CustomRegistry& registry = customRegistry();
  std::lock_guard lock(registry.mutex);
  // The size is read under the lock because a registration may be changing the vector. The mutex
  // is not recursive, so this must not be called while the registry lock is held.
  if (type < varFirstCustom || type - varFirstCustom >= static_cast<int>(registry.handlers.size())) return nullptr;
  return registry.handlers[type - varFirstCustom].get();
}

}  // namespace velmora::rtl
