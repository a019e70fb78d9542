#pragma once
// Connection strings: items of a name, "=" and a value separated by ";". A builder reads
// such a text into the connection component through its get/set callbacks and writes the
// component's current values back; it never keeps values itself.
//
// A value holding "=", ";", a quote or a control character is written between double quotes
// with its own double quotes doubled, so every value reads back as written (values are
// trimmed). Reading honours quotes; a name without "=" is refused rather than taking the
// next item as its value.

#include <functional>
#include <memory>
#include <vector>

#include "dac/core/CRLists.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Reflection.h"
#include "platform/rtl/Variant.h"

namespace velmora::dac {

// Every failure of reading a connection string: "Connection parameter name missing",
// "Connection parameter cannot be added twice: %s", "Connection parameter name is unknown:
// %s", "Invalid connection parameter value:\r\n%s=%s\r\n" + the cause's message.
using rtl::Exception;
VELMORA_EXCEPTION(EConnectionStringError, Exception);

enum TConnectionStringParamPriotity { ppLowest, ppLow, ppNormal, ppHigh, ppHighest };

// The value kinds of a key (variant type codes).
constexpr rtl::TVarType varConnectionStringInteger = rtl::varInteger;
constexpr rtl::TVarType varConnectionStringBoolean = rtl::varBoolean;
constexpr rtl::TVarType varConnectionStringString = rtl::varString;
// An enumeration, written and read by its value names.
constexpr rtl::TVarType varConnectionStringEnum = 511;

// One known key.
class TConnectionStringParam : public rtl::TObject {
 public:
  TConnectionStringParamPriotity Priority() const { return FPriority; }
  const String& Name() const { return FName; }
  const std::vector<String>& SupportedNames() const { return FSupportedNames; }
  Integer Code() const { return FCode; }
  rtl::TVarType DataType() const { return FDataType; }
  // Null for none.
  const rtl::Variant& DefaultValue() const { return FDefaultValue; }
  const rtl::TTypeInfo* TypeInfo() const { return FTypeInfo; }
  const String& EnumPrefix() const { return FEnumPrefix; }
  // Null, one value, or a variant array of values that are never written (Null at first).
  const rtl::Variant& SkipValues() const { return FSkipValues; }
  void SetSkipValues(const rtl::Variant& Value) { FSkipValues = Value; }
  // The main name or a synonym, ignoring case.
  bool HasName(const String& Name) const;

 private:
  friend class TConnectionStringBuilder;
  TConnectionStringParamPriotity FPriority = ppNormal;
  String FName;
  String FNameUpper;
  std::vector<String> FSupportedNames;
  std::vector<String> FSupportedNamesUpper;
  Integer FCode = 0;
  rtl::TVarType FDataType = rtl::varString;
  rtl::Variant FDefaultValue;
  const rtl::TTypeInfo* FTypeInfo = nullptr;
  String FEnumPrefix;
  rtl::Variant FSkipValues = rtl::Null();
};

using TGetConnectionStringParamMethod = std::function<rtl::Variant(Integer PropCode)>;
using TSetConnectionStringParamMethod = std::function<void(Integer PropCode, const rtl::Variant& PropValue)>;

class TConnectionStringBuilder;
// A builder class: a builder of it over the given callbacks, its keys registered.
using TConnectionStringBuilderClass = std::unique_ptr<TConnectionStringBuilder> (*)(
    TSetConnectionStringParamMethod SetPropMethod, TGetConnectionStringParamMethod GetPropMethod);

class TConnectionStringBuilder : public rtl::TObject {
 public:
  // A builder of class T over the component's callbacks (both required), its keys
  // registered.
  template <class T>
  static std::unique_ptr<T> Create(TSetConnectionStringParamMethod SetPropMethod,
                                   TGetConnectionStringParamMethod GetPropMethod) {
    auto builder = std::make_unique<T>(std::move(SetPropMethod), std::move(GetPropMethod));
    static_cast<TConnectionStringBuilder*>(builder.get())->InitParams();
    return builder;
  }
  // Use Create, which also registers the keys.
  TConnectionStringBuilder(TSetConnectionStringParamMethod SetPropMethod,
                           TGetConnectionStringParamMethod GetPropMethod);
  ~TConnectionStringBuilder() override;

  // Registers a key; a key with the same id is replaced in place.
  void AddParam(TConnectionStringParamPriotity Priority, const String& Name,
                const std::vector<String>& SupportedNames, Integer Code, rtl::TVarType DataType,
                const rtl::Variant& DefaultValue, const rtl::TTypeInfo* TypeInfo = nullptr,
                const String& EnumPrefix = {});
  Integer ParamCount() const { return FParamList.Count(); }
  TConnectionStringParam* Params(Integer Index) const;
  // The key, or null.
  TConnectionStringParam* FindParamByCode(Integer Code) const;
  // By main name or synonym, ignoring case; null when none.
  TConnectionStringParam* FindParamByName(const String& Name) const;
  // The keys of this builder, then those of its extension builder.
  std::vector<TConnectionStringParam*> GetFullParamList() const;

  // The extension builder: a second builder over the same callbacks whose keys are read
  // and written after this one's. Setting the class replaces the extension builder.
  TConnectionStringBuilderClass ExtStringBuilderClass() const { return FExtStringBuilderClass; }
  void SetExtStringBuilderClass(TConnectionStringBuilderClass Value);
  TConnectionStringBuilder* ExtStringBuilder() const { return FExtStringBuilder.get(); }

  // The text of the component's current values.
  String ConnectionString() const;
  // Applies a text; on any failure the previous text is applied again and the error raised.
  void SetConnectionString(const String& Value);

  // The (name, value) pairs of a text in order, quoted values unquoted. Raises
  // EConnectionStringError (also for characters the lexer refuses outside quotes).
  std::unique_ptr<TStrValueStringList> Parse(const String& Text, bool AllowDuplicate) const;

  virtual rtl::Variant GetParamValue(const TConnectionStringParam& Param) const;
  virtual void SetParamValue(const TConnectionStringParam& Param, const rtl::Variant& Value);
  // Raises a plain Exception "Could not convert into ordinal value", "... boolean value",
  // "... enumeration" for a value that cannot be written as the key's kind.
  virtual String ParamValueToStr(const TConnectionStringParam& Param, const rtl::Variant& Value) const;
  virtual rtl::Variant StrToParamValue(const TConnectionStringParam& Param, const String& Text) const;
  // Every key with a default gets it through SetParamValue.
  virtual void InitDefaults();

 protected:
  // Registers the keys.
  virtual void InitParams() = 0;
  // Keys accepted in a text but never applied or written.
  virtual bool IgnoreParam(Integer Code) const;
  // Sees every pair as it is read, as does the extension's (Quoted: the value was between
  // double quotes); may raise.
  virtual void CheckParamValue(const String& Name, const String& Value, bool Quoted) const;
  virtual void CreateExtStringBuilder();
  virtual void FreeExtStringBuilder();
  // A pair no key claimed; true when the builder took it.
  virtual bool ReadUnknownParam(const String& Name, const String& Value);
  // Removes from Pairs every pair ReadUnknownParam takes.
  virtual void ReadUnknownParams(TStrValueStringList& Pairs);
  // Appends the items of values kept outside the keys; none here.
  virtual void WriteUnknownParams(String& Text) const;
  // StrToParamValue and SetParamValue; a failure other than EConnectionStringError becomes
  // one naming the key and the text.
  virtual void ReadParam(const TConnectionStringParam& Param, const String& Text);
  // Appends the key's item unless its value is Null, empty (for a key not of string type)
  // or equal to its default.
  virtual void WriteParam(const TConnectionStringParam& Param, String& Text) const;

 private:
  void applyConnectionString(const String& Text);
  // The pairs that name a key of this builder are applied by priority and removed.
  void readParams(TStrValueStringList& Pairs);
  void writeParams(String& Text) const;

  TCRObjectList FParamList;
  TGetConnectionStringParamMethod FGetPropMethod;
  TSetConnectionStringParamMethod FSetPropMethod;
  TConnectionStringBuilderClass FExtStringBuilderClass = nullptr;
  std::unique_ptr<TConnectionStringBuilder> FExtStringBuilder;
};

template <class T>
std::unique_ptr<TConnectionStringBuilder> ConnectionStringBuilderClassOf(TSetConnectionStringParamMethod SetPropMethod,
                                                                         TGetConnectionStringParamMethod GetPropMethod) {
  return TConnectionStringBuilder::Create<T>(std::move(SetPropMethod), std::move(GetPropMethod));
}

// The keys every provider has, ids -1 to -7: "Login Prompt", "Pooling", "Connection
// LifeTime" (milliseconds), "Max Pool Size", "Min Pool Size", "Validate Connection", and
// "Persist Security Info" (accepted, never applied or written).
class TCRConnectionStringBuilder : public TConnectionStringBuilder {
 public:
  using TConnectionStringBuilder::TConnectionStringBuilder;

 protected:
  void InitParams() override;
  bool IgnoreParam(Integer Code) const override;
};

// Ids of the common keys, passed to the component's callbacks.
constexpr Integer cpLoginPrompt = -1;
constexpr Integer cpPooling = -2;
constexpr Integer cpConnectionLifetime = -3;
constexpr Integer cpMaxPoolSize = -4;
constexpr Integer cpMinPoolSize = -5;
constexpr Integer cpValidateConnection = -6;
constexpr Integer cpPersistSecurityInfo = -7;

}  // namespace velmora::dac
