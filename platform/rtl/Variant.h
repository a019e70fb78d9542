#pragma once
// The tagged value of the original runtime: its type codes, conversion rules, operators,
// Null rules and variant arrays.

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Object.h"
#include "platform/rtl/RefCounted.h"
#include "platform/rtl/Types.h"

namespace velmora::rtl {

using TVarType = Word;

constexpr TVarType varEmpty = 0x0000;
constexpr TVarType varNull = 0x0001;
constexpr TVarType varSmallint = 0x0002;
constexpr TVarType varInteger = 0x0003;
constexpr TVarType varSingle = 0x0004;
constexpr TVarType varDouble = 0x0005;
constexpr TVarType varCurrency = 0x0006;
constexpr TVarType varDate = 0x0007;
constexpr TVarType varOleStr = 0x0008;
constexpr TVarType varDispatch = 0x0009;
constexpr TVarType varError = 0x000A;
constexpr TVarType varBoolean = 0x000B;
constexpr TVarType varVariant = 0x000C;
constexpr TVarType varUnknown = 0x000D;
constexpr TVarType varShortInt = 0x0010;
constexpr TVarType varByte = 0x0011;
constexpr TVarType varWord = 0x0012;
constexpr TVarType varLongWord = 0x0013;
constexpr TVarType varInt64 = 0x0014;
constexpr TVarType varUInt64 = 0x0015;
constexpr TVarType varStrArg = 0x0048;
// A script or report object, held as a weak handle.
constexpr TVarType varObject = 0x0049;
constexpr TVarType varString = 0x0100;
constexpr TVarType varAny = 0x0101;
constexpr TVarType varUString = 0x0102;
// Codes handed out by RegisterCustomVariantType start here.
constexpr TVarType varFirstCustom = 0x010F;
constexpr TVarType varTypeMask = 0x0FFF;
constexpr TVarType varArray = 0x2000;
constexpr TVarType varByRef = 0x4000;

VELMORA_EXCEPTION(EVariantNotImplError, EVariantError);

class TCustomVariantType;

class Variant {
 public:
  Variant() = default;
  Variant(const Variant& other) : type_(other.type_), uint_(other.uint_), heap_(other.heap_) {
    if ((type_ & varArray) != 0) holdArray();
  }
  Variant& operator=(const Variant& other) {
    if (this != &other) *this = Variant(other);
    return *this;
  }
  // A moved-from Variant is Empty, never a text or array without its storage. Defined here
  // so that an interpreter's per-operation result moves inline.
  Variant(Variant&& other) noexcept
      : type_(std::exchange(other.type_, varEmpty)), uint_(std::exchange(other.uint_, 0)), heap_(std::move(other.heap_)) {}
  Variant& operator=(Variant&& other) noexcept {
    if (this != &other) {
      if ((type_ & varArray) != 0) releaseArray();
      type_ = std::exchange(other.type_, varEmpty);
      uint_ = std::exchange(other.uint_, 0);
      heap_ = std::move(other.heap_);
    }
    return *this;
  }
  ~Variant() {
    if ((type_ & varArray) != 0) releaseArray();
  }
  Variant(bool value);
  Variant(signed char value);
  Variant(unsigned char value);
  Variant(short value);
  Variant(unsigned short value);
  Variant(int value) : type_(varInteger), int_(value) {}
  Variant(unsigned value);
  Variant(long value);
  Variant(unsigned long value);
  Variant(long long value);
  Variant(unsigned long long value);
  Variant(float value);
  Variant(double value) : type_(varDouble), real_(value) {}
  // Extended values are kept as doubles, as the original did.
  Variant(long double value);
  Variant(Currency value);
  Variant(const String& value);
  Variant(String&& value);
  Variant(const Char* value);
  Variant(Char value);
  // Byte text is only taken on purpose (FromAnsiString), never from a literal by accident,
  // and a pointer never turns into a Boolean.
  template <typename T>
  Variant(T* pointer) = delete;
  Variant(std::nullptr_t) = delete;
  Variant(char value) = delete;

  static Variant Null();
  static Variant FromDate(TDateTime value);
  static Variant FromOleStr(const String& value);
  static Variant FromAnsiString(const AnsiString& value);
  static Variant FromError(Integer code);
  // A weak handle: AsObject gives nullptr once the object has been destroyed.
  static Variant FromObject(const TObject* object);
  // Takes one reference to the object for as long as a copy of this Variant lives (a
  // by-reference Variant: varByRef with no base type). nullptr gives Null.
  static Variant FromRef(TInterfacedObject* object);
  // A by-reference Variant (varByRef | varVariant) that reads and writes the shared cell.
  static Variant ByRef(std::shared_ptr<Variant> cell);

  TVarType VarType() const { return type_; }

  // Conversions; each raises EVariantTypeCastError (or EVariantOverflowError when the
  // value does not fit) with "Could not convert variant of type (%s) into type (%s)".
  bool AsBoolean() const;
  Integer AsInteger() const;
  Int64 AsInt64() const;
  UInt64 AsUInt64() const;
  double AsDouble() const;
  Currency AsCurrency() const;
  TDateTime AsDateTime() const;
  // Null and Empty give the empty text.
  String AsString() const;
  AnsiString AsAnsiString() const;
  // The object of a varObject value while it lives; nullptr otherwise.
  TObject* AsObject() const;
  // The object of a varByRef holder, or nullptr for any other Variant.
  TInterfacedObject* RefObject() const;
  // The cell of a by-reference Variant, or nullptr for any other Variant.
  std::shared_ptr<Variant> RefVariant() const;

  // The text of a UnicodeString or OleStr value in place, valid until this Variant changes;
  // nullptr for any other value.
  const String* TextData() const;

  // The raw bytes of a custom value, and its handler.
  const std::array<std::uint8_t, 40>* CustomData() const;
  const TCustomVariantType* CustomType() const;
  static Variant FromCustom(TVarType type, const std::array<std::uint8_t, 40>& data);

  // The operators, found only when a Variant takes part, so that other types never meet
  // through a conversion to Variant. A Null operand gives Null; integer results widen
  // rather than overflow; a date plus or minus a number stays a date.
  friend Variant operator+(const Variant& a, const Variant& b);
  // The same sum; a UnicodeString that a alone holds is extended in place and handed on,
  // so that s = std::move(s) + x and a chain a + b + c build their text in one buffer.
  friend Variant operator+(Variant&& a, const Variant& b);
  friend Variant operator-(const Variant& a, const Variant& b);
  friend Variant operator*(const Variant& a, const Variant& b);
  // Real division; EZeroDivide for x / 0, EInvalidOp for 0 / 0.
  friend Variant operator/(const Variant& a, const Variant& b);
  friend Variant operator-(const Variant& a);
  // *this = *this + value, except that a UnicodeString held by this Variant alone is
  // extended in place, so that building a text piece by piece costs linear time.
  Variant& operator+=(const Variant& value);
  // The six comparisons, with the Null rules of VarCompareValue; values that cannot be
  // ordered (arrays, objects, errors) raise EVariantInvalidOpError, except for = and <>.
  friend bool operator==(const Variant& a, const Variant& b);
  friend bool operator!=(const Variant& a, const Variant& b);
  friend bool operator<(const Variant& a, const Variant& b);
  friend bool operator<=(const Variant& a, const Variant& b);
  friend bool operator>(const Variant& a, const Variant& b);
  friend bool operator>=(const Variant& a, const Variant& b);

 private:
  friend struct VariantAccess;
  // Arrays count the Variants that hold them: copy-on-write needs a count read with
  // acquire ordering, which shared_ptr's use_count() does not give once copies live on
  // other threads.
  void holdArray() const;
  // Appends a wide text to the UnicodeString this Variant alone holds; false, unchanged, otherwise.
  bool appendInPlace(const Variant& value);
  void releaseArray() const;

  TVarType type_ = varEmpty;
  union {
    Int64 int_ = 0;
    UInt64 uint_;
    double real_;
  };
  std::shared_ptr<void> heap_;  // text, array, custom data, by-reference target
};

Variant Null();
Variant Unassigned();

TVarType VarType(const Variant& v);
bool VarIsEmpty(const Variant& v);
bool VarIsNull(const Variant& v);
// Empty or Null.
bool VarIsClear(const Variant& v);
bool VarIsArray(const Variant& v);
bool VarIsByRef(const Variant& v);
bool VarIsStr(const Variant& v);
bool VarIsOrdinal(const Variant& v);
// Single, Double and Currency; a date is neither float nor ordinal.
bool VarIsFloat(const Variant& v);
bool VarIsNumeric(const Variant& v);
bool VarIsType(const Variant& v, TVarType type);
bool VarIsCustom(const Variant& v);
// "Integer", "UnicodeString", "Array Byte", ...
String VarTypeAsText(TVarType type);

// Null and Empty give the empty text.
String VarToStr(const Variant& v);
String VarToStrDef(const Variant& v, const String& defaultValue);
String VarToWideStr(const Variant& v);
TDateTime VarToDateTime(const Variant& v);
Variant VarAsType(const Variant& v, TVarType type);

// Null sorts before every other value and equals only Null; Empty counts as zero or "";
// texts compare by the process locale with case, and a text met by a date is read as a date.
enum TVariantRelationship { vrEqual, vrLessThan, vrGreaterThan, vrNotEqual };
TVariantRelationship VarCompareValue(const Variant& a, const Variant& b);
bool VarSameValue(const Variant& a, const Variant& b);

// The other operators. A Null operand gives Null.
// Integer division and remainder; EDivByZero for a zero divisor.
Variant VarIntDiv(const Variant& a, const Variant& b);
Variant VarMod(const Variant& a, const Variant& b);
// Logical for two Booleans, bitwise otherwise.
Variant VarAnd(const Variant& a, const Variant& b);
Variant VarOr(const Variant& a, const Variant& b);
Variant VarXor(const Variant& a, const Variant& b);
Variant VarNot(const Variant& a);
Variant VarShl(const Variant& a, const Variant& b);
Variant VarShr(const Variant& a, const Variant& b);

// Variant arrays: one to three or more dimensions with any low bounds, elements stored with
// the first index running fastest. Copies share the elements until one of them is written.
Variant VarArrayCreate(std::initializer_list<Integer> bounds, TVarType elementType);
Variant VarArrayCreate(const std::vector<Integer>& bounds, TVarType elementType);
// A one-dimensional array of variants from 0.
Variant VarArrayOf(std::initializer_list<Variant> values);
Variant VarArrayOf(const std::vector<Variant>& values);
int VarArrayDimCount(const Variant& v);
Integer VarArrayLowBound(const Variant& v, int dim);
Integer VarArrayHighBound(const Variant& v, int dim);
// Changes the high bound of the last dimension, keeping the elements that stay.
void VarArrayRedim(Variant& v, Integer highBound);
Variant VarArrayGet(const Variant& v, std::initializer_list<Integer> indices);
Variant VarArrayGet(const Variant& v, const std::vector<Integer>& indices);
void VarArrayPut(Variant& v, const Variant& value, std::initializer_list<Integer> indices);
void VarArrayPut(Variant& v, const Variant& value, const std::vector<Integer>& indices);
// The elements in place: bytes for a varByte array, Variant objects otherwise. The array
// cannot be resized while locked.
void* VarArrayLock(Variant& v);
void VarArrayUnlock(Variant& v);

// A value type added from outside (BCD, SQL time stamps): its data is 40 bytes kept by the
// Variant, its behaviour comes from the handler.
class TCustomVariantType {
 public:
  using Data = std::array<std::uint8_t, 40>;
  virtual ~TCustomVariantType() = default;

  TVarType VarType() const { return varType_; }
  virtual String Name() const = 0;
  // The value as a standard Variant of the requested type.
  virtual Variant CastTo(const Data& data, TVarType target) const = 0;
  // A value of this type from a standard Variant.
  virtual Data CastFrom(const Variant& source) const = 0;
  // The standard type a value takes in operators and comparisons.
  virtual TVarType OperationType() const = 0;

 private:
  friend TVarType RegisterCustomVariantType(std::unique_ptr<TCustomVariantType> handler);
  TVarType varType_ = varEmpty;
};

// Registers a handler for the life of the process and gives its type code.
TVarType RegisterCustomVariantType(std::unique_ptr<TCustomVariantType> handler);
const TCustomVariantType* FindCustomVariantType(TVarType type);

}  // namespace velmora::rtl
