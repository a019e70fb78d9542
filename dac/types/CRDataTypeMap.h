/*
 * Declares the parts that turn a stored database value into a field of another type and back.
 * TCRMapRules holds the user's rules, each checked against the TDBTypeInfos registry when AddRule
 * creates it. TConverterManager keeps two dictionaries, one of fetch converters chosen by database
 * type, length and scale, and one of routine pairs chosen by source and destination type. The
 * routines share one signature and communicate through a TConvertInfo record, which carries their
 * input and takes back lengths, while a TConvertStatus reports the outcome.
 */
#pragma once
// Data type mapping: the registry of database types, map rules, conversion
// records and the converter manager that finds the routine pair for a (stored
// type, mapped type).

#include <array>
#include <memory>
#include <vector>

#include "dac/core/CRLists.h"
#include "dac/core/MemData.h"
#include "platform/rtl/Collection.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/Types.h"

namespace velmora::dac {

// ---- Conversion records
// -------------------------------------------------------------

enum TConvertStatus : Byte {
  // The values count up from 0 without gaps because they index the message table; a new status
  // also changes ConvertStatusCount.
  csSuccess,
  // The truncation statuses can accompany a value that was written in shortened form, so a status
  // other than csSuccess does not prove that the destination is untouched.
  csBinaryTruncated,
  csStringTruncated,
  csDataTruncated,
  csFractionTruncated,
  csInvalidBinaryValue,
  csInvalidBlobValue,
  csInvalidDataMapping,
  csInvalidValueScale,
  csValueOverflow,
  csValueOutOfRange,
  csInvalidBooleanValue,
  csInvalidGUIDValue,
  csInvalidIntervalValue,
  csInvalidDateTimeValue,
  csInvalidSQLTimeStampValue,
  csInvalidIntegerValue,
  csInvalidNumericValue,
};

// Must equal the number of TConvertStatus values, the last of which is 17.
constexpr int ConvertStatusCount = 18;

// Message of each status, indexed by the status; one "%s" takes the value's
// text.
const std::array<String, ConvertStatusCount>& ConvertStatusMessages();

// One conversion's input and output. Converters overwrite the length fields, so a caller that
// reuses a record has to set them again before the next call.
struct TConvertInfo {
  TStringHeap* StringHeap = nullptr;
  // Points at the value itself or at a slot holding an address or handle, depending on the
  // converter; nothing in the record says which, so it must be paired with the right routine.
  void* Source = nullptr;
  // Lets a long value be handled in pieces. The unit depends on the converter: text to memo counts
  // characters, whatever their width in bytes.
  Integer SourceOffset = 0;
  Integer SourceLen = 0;
  Integer SourceScale = 0;
  void* Dest = nullptr;
  Integer DestOffset = 0;
  // On entry the room available, on return the length reached for converters that report it. Text
  // to memo treats 0 or less as no limit and returns the end position with DestOffset included.
  Integer DestLen = 0;
  Integer DestScale = 0;
  // Lets a converter store a substitute such as 0, a range limit or a shortened text. The failure
  // status is generally still returned, so the caller decides whether to raise an error.
  bool IgnoreConvertErrors = false;
  String Format;
};

using TConvertProcedure = TConvertStatus (*)(TConvertInfo& ConvertInfo);

// The unit's own format settings, copied from the process's at start-up; only
// the text-to-date parses read it.
rtl::TFormatSettings& InternalFormatSettings();

// ---- Errors
// ---------------------------------------------------------------------------

class EDataTypeMappingError : public rtl::Exception {
 public:
  // Gives a fixed general message; the inherited constructors below take a specific one.
  EDataTypeMappingError();
  using rtl::Exception::Exception;
  String ClassName() const override { return u"EDataTypeMappingError"; }
};
VELMORA_EXCEPTION(EInvalidMapRuleExpression, EDataTypeMappingError);
VELMORA_EXCEPTION(EUnsupportedDataTypeMapping, EDataTypeMappingError);
// Created by TDBTypeInfos::Check, which returns it, so that AddRule can choose between throwing it
// and ignoring the rule.
VELMORA_EXCEPTION(EInvalidDBTypeMapping, EDataTypeMappingError);
VELMORA_EXCEPTION(EInvalidFieldTypeMapping, EDataTypeMappingError);
VELMORA_EXCEPTION(EDataMappingError, EDataTypeMappingError);

// The error a caller raises for a failed conversion of a mapped field: "Field:
// ", the name, CRLF, then the status's message formatted with the value's text.
// The value is formatted into the message alone, so a field name with "%"
// cannot corrupt it.
EDataMappingError MakeDataMappingError(const String& FieldName, TConvertStatus Status, const String& ValueText);

// ---- Database type registry
// -----------------------------------------------------------

class TDBTypeInfo : public rtl::TObject {
 public:
  TDBTypeInfo(Word DBType, const String& Name, bool Length, bool Scale);

  Word DBType() const { return FDBType; }
  const String& Name() const { return FName; }
  // Tells whether rules for this type may give length limits; Scale does the same for scale
  // limits. Check rejects a rule that sets a limit the type does not have.
  bool Length() const { return FLength; }
  bool Scale() const { return FScale; }
  // Type numbers are grouped in hundreds by provider. The integer division drops the last two
  // digits, so 1234 belongs to 1200.
  Word DBProvider() const { return static_cast<Word>(FDBType / 100 * 100); }

 private:
  Word FDBType;
  String FName;
  bool FLength;
  bool FScale;
};

// Type numbers are unique in here, while names need not be, which is why the search by name can be
// narrowed to a provider.
class TDBTypeInfos : public rtl::TObject {
 public:
  TDBTypeInfos() = default;
  ~TDBTypeInfos() override;

  Integer Count() const { return FTypeInfos.Count(); }
  TDBTypeInfo* GetTypeInfo(Integer Index) const;
  // The first registration of a number stands; a repeated one is dropped
  // quietly.
  void Add(Word DBType, const String& Name, bool Length, bool Scale);
  void Delete(Integer Index);
  void Clear();
  // Gives null when the number is not registered; the pointer refers to an entry of the list and
  // is not the caller's to delete.
  TDBTypeInfo* FindTypeInfo(Word DBType) const;
  TDBTypeInfo* FindTypeInfo(const String& Name, Word DBProvider) const;
  // The error for an invalid rule, not raised, or null when the values are
  // acceptable.
  std::unique_ptr<EInvalidDBTypeMapping> Check(Word DBType, Integer LengthMin, Integer LengthMax, Integer ScaleMin,
                                               Integer ScaleMax, bool IsDBTypeRequired) const;

 private:
  TCRObjectList FTypeInfos;
};

// The one registry that AddRule consults, created on the first call.
TDBTypeInfos& GlobalDBTypeInfos();

// ---- Converter manager
// ----------------------------------------------------------------

using TCalcSizeFunc = Integer (*)(Integer Value);

// Ready-made functions that derive the size of a mapped field from the size of its source. Those
// with an unnamed parameter give a fixed size whatever the source.
struct TSizeConverters {
  static Integer CopySize(Integer Value) { return Value; }
  // Together with SizeDiv2, this suits conversions in which one unit on one side takes two on the
  // other: 10 becomes 20.
  static Integer SizeX2(Integer Value) { return Value * 2; }
  // Integer division drops an odd remainder, so 7 gives 3.
  static Integer SizeDiv2(Integer Value) { return Value / 2; }
  static Integer Size0(Integer) { return 0; }
  static Integer Size20(Integer) { return 20; }
  static Integer Size32(Integer) { return 32; }
  static Integer GuidSize(Integer) { return 38; }
};

// Has no setters, so its key and ranges cannot change while a dictionary holds it.
class TFetchConverter : public rtl::TObject {
 public:
  TFetchConverter(Word DBType, Integer DBLengthMin, Integer DBLengthMax, Integer DBScaleMin, Integer DBScaleMax,
                  Word DestDataType, Word InternalDataType, TCalcSizeFunc CalcLength, TCalcSizeFunc CalcScale);

  Word DBType() const { return FDBType; }
  Integer DBLengthMin() const { return FDBLengthMin; }
  Integer DBLengthMax() const { return FDBLengthMax; }
  Integer DBScaleMin() const { return FDBScaleMin; }
  Integer DBScaleMax() const { return FDBScaleMax; }
  Word DestDataType() const { return FDestDataType; }
  Word InternalDataType() const { return FInternalDataType; }
  TCalcSizeFunc CalcLength() const { return FCalcLength; }
  TCalcSizeFunc CalcScale() const { return FCalcScale; }

 private:
  Word FDBType;
  Integer FDBLengthMin, FDBLengthMax, FDBScaleMin, FDBScaleMax;
  Word FDestDataType;
  Word FInternalDataType;
  // A plain function pointer, so it can carry no state of its own; CalcLength and CalcScale hand
  // it out for the caller to call.
  TCalcSizeFunc FCalcLength;
  TCalcSizeFunc FCalcScale;
};

// Pairs the routines for the two directions between a source and a destination type. The size
// functions apply to the pair as a whole.
class TOnDemandConverter : public rtl::TObject {
 public:
  TOnDemandConverter(Word SourceDataType, Word DestDataType, TConvertProcedure GetDataConverter,
                     TConvertProcedure PutDataConverter, TCalcSizeFunc CalcLength, TCalcSizeFunc CalcScale);

  Word SourceDataType() const { return FSourceDataType; }
  // The types form the key under which a dictionary files the converter, so changing one is for an
  // object that is not yet stored, such as a fresh clone.
  void SetSourceDataType(Word Value) { FSourceDataType = Value; }
  Word DestDataType() const { return FDestDataType; }
  void SetDestDataType(Word Value) { FDestDataType = Value; }
  TCalcSizeFunc CalcLength() const { return FCalcLength; }
  TCalcSizeFunc CalcScale() const { return FCalcScale; }
  TConvertProcedure GetDataConverter() const { return FGetDataConverter; }
  TConvertProcedure PutDataConverter() const { return FPutDataConverter; }
  std::unique_ptr<TOnDemandConverter> Clone() const;

 private:
  Word FSourceDataType;
  Word FDestDataType;
  TCalcSizeFunc FCalcLength;
  TCalcSizeFunc FCalcScale;
  TConvertProcedure FGetDataConverter;
  TConvertProcedure FPutDataConverter;
};

// Hash code of a key of two 16-bit numbers; never 0, which marks an empty slot.
Integer ConverterHashCode(Word S, Word D);

// Open addressing with linear probing; owns the converters it holds and stays
// at most half full.
class TConverterDictionary : public rtl::TObject {
 public:
  struct Item {
    // There is one more possible key than there are nonzero 32-bit codes, so two keys can share a
    // code. A match here has to be confirmed by comparing the types themselves. The default 0
    // makes a new slot an empty one.
    Integer HashCode = 0;
    // A raw pointer although the dictionary owns the object: AddItem takes it over from a
    // unique_ptr, so it must be freed by the dictionary and not by whoever finds it.
    rtl::TObject* Value = nullptr;
  };

  TConverterDictionary() : TConverterDictionary(0) {}
  explicit TConverterDictionary(Integer Capacity);
  ~TConverterDictionary() override;

  Integer Count() const { return FCount; }
  Integer SlotCount() const { return static_cast<Integer>(FItems.size()); }
  // Staying at most half full keeps empty slots in the table, and an empty slot is what ends the
  // probing for a key that is absent.
  Integer GrowThreshold() const { return FGrowThreshold; }
  void Clear();
  void SetCapacity(Integer Value);

 protected:
  // Where an item lies depends on the number of slots, so a new count means placing the items
  // afresh instead of copying the vector.
  virtual void Rehash(Integer NewSlotCount);
  void Grow();
  // Grows when due, then stores Value in the first empty slot of its path.
  void AddItem(Integer HashCode, std::unique_ptr<rtl::TObject> Value);

  std::vector<Item> FItems;
  Integer FCount = 0;
  Integer FGrowThreshold = 0;
};

// Several converters can serve the same pair of types for different sizes, which is why the search
// also takes the length and the scale.
class TFetchConverterDictionary : public TConverterDictionary {
 public:
  using TConverterDictionary::TConverterDictionary;
  void Add(std::unique_ptr<TFetchConverter> Value);
  TFetchConverter* FindItem(Word DBType, Integer DBLength, Integer DBScale, Word DestDataType) const;
};

// The two types alone identify a converter here; sizes play no part in the search.
class TOnDemandConverterDictionary : public TConverterDictionary {
 public:
  using TConverterDictionary::TConverterDictionary;
  void Add(std::unique_ptr<TOnDemandConverter> Value);
  TOnDemandConverter* FindItem(Word SourceDataType, Word DestDataType) const;
  void CloneConverter(Word SourceDataType, Word DestDataType, Word NewDataType);
  void CloneConverters(Word SourceDataType, Word NewDataType);
  // Every converter held, in slot order.
  std::vector<TOnDemandConverter*> Converters() const;
};

class TConverterManager : public rtl::TObject {
 public:
  // Registers the whole conversion matrix.
  TConverterManager();
  ~TConverterManager() override;

  // AddRule asks for these formats when a date or time rule comes without one. The empty default
  // leaves the rule's format empty, so a provider with its own formats overrides them.
  virtual String GetDateFormat() const { return {}; }
  virtual String GetTimeFormat() const { return {}; }
  virtual String GetDateTimeFormat() const { return {}; }
  // The default 0 is the number that the search by name in TDBTypeInfos takes as no restriction.
  virtual Word GetDBProvider() const { return 0; }

  // Ownership passes to the manager with the unique_ptr, so the caller must not keep using the
  // object as its own.
  void AddFetchConverter(std::unique_ptr<TFetchConverter> FetchConverter);
  void AddFetchConverter(Word DBType, Word RequiredDataType);
  void AddFetchConverter(Word DBType, Word RequiredDataType, Word DestDataType, TCalcSizeFunc CalcLength,
                         TCalcSizeFunc CalcScale);
  void AddFetchConverter(Word DBType, Integer DBLengthMin, Integer DBLengthMax, Integer DBScaleMin, Integer DBScaleMax,
                         Word RequiredDataType);
  void AddFetchConverter(Word DBType, Integer DBLengthMin, Integer DBLengthMax, Integer DBScaleMin, Integer DBScaleMax,
                         Word RequiredDataType, Word DestDataType, TCalcSizeFunc CalcLength, TCalcSizeFunc CalcScale);
  void ClearFetchMappers();

  void AddOnDemandConverter(std::unique_ptr<TOnDemandConverter> OnDemandConverter);
  void AddOnDemandConverter(Word SourceType, Word DestType, TConvertProcedure GetDataConverter,
                            TConvertProcedure PutDataConverter, TCalcSizeFunc CalcLength, TCalcSizeFunc CalcScale);
  void ClearOnDemandConverters();
  void CloneOnDemandConverter(Word SourceDataType, Word DestDataType, Word NewDataType);
  void CloneOnDemandConverters(Word SourceDataType, Word NewDataType);

  // The pointer still belongs to the manager's dictionary; do not delete it, and do not keep it
  // beyond ClearFetchMappers.
  TFetchConverter* DetectFetchConverter(Word DBType, Integer DBLength, Integer DBScale, Word DestDataType) const;
  TOnDemandConverter* DetectOnDemandConverter(Word SourceDataType, Word DestDataType) const;

  const TFetchConverterDictionary& FetchConverters() const { return *FFetchConverters; }
  const TOnDemandConverterDictionary& OnDemandConverters() const { return *FOnDemandConverters; }

 private:
  void RegisterConversionMatrix();

  std::unique_ptr<TFetchConverterDictionary> FFetchConverters;
  std::unique_ptr<TOnDemandConverterDictionary> FOnDemandConverters;
};

// ---- Map rules
// ------------------------------------------------------------------------

class TMapRule : public rtl::TCollectionItem {
  VELMORA_CLASS(TMapRule, rtl::TCollectionItem)

 public:
  explicit TMapRule(rtl::TCollection* Owner);

  const String& FieldName() const { return FFieldName; }
  // This and the following setters go through assignAndReport, so setting the same value again
  // causes no notification.
  void SetFieldName(const String& Value) { assignAndReport(FFieldName, Value); }
  Word DBType() const { return FDBType; }
  void SetDBType(Word Value) { assignAndReport(FDBType, Value); }
  Integer DBLengthMin() const { return FDBLengthMin; }
  void SetDBLengthMin(Integer Value) { assignAndReport(FDBLengthMin, Value); }
  Integer DBLengthMax() const { return FDBLengthMax; }
  void SetDBLengthMax(Integer Value) { assignAndReport(FDBLengthMax, Value); }
  Integer DBScaleMin() const { return FDBScaleMin; }
  void SetDBScaleMin(Integer Value) { assignAndReport(FDBScaleMin, Value); }
  Integer DBScaleMax() const { return FDBScaleMax; }
  void SetDBScaleMax(Integer Value) { assignAndReport(FDBScaleMax, Value); }
  Integer FieldLength() const { return FFieldLength; }
  void SetFieldLength(Integer Value) { assignAndReport(FFieldLength, Value); }
  Integer FieldScale() const { return FFieldScale; }
  void SetFieldScale(Integer Value) { assignAndReport(FFieldScale, Value); }
  const String& Format() const { return FFormat; }
  void SetFormat(const String& Value) { assignAndReport(FFormat, Value); }
  bool IgnoreErrors() const { return FIgnoreErrors; }
  void SetIgnoreErrors(bool Value) { assignAndReport(FIgnoreErrors, Value); }
  // The same grouping by hundreds as in TDBTypeInfo; a rule without a type gives 0.
  Word DBProvider() const { return static_cast<Word>(FDBType / 100 * 100); }

  // Copies the rule's values into another rule; any other destination is left
  // alone.
  void AssignTo(rtl::TPersistent* Dest) override;

 protected:
  // A changed value tells the collection, whose owner then drops the rules in force.
  template <typename T>
  void assignAndReport(T& Field, const T& Value) {
    // Without this test, assigning equal values would make the owner drop its rules for nothing.
    if (Field == Value) return;
    Field = Value;
    // Comes after the assignment so that whoever is notified reads the new value.
    Changed(false);
  }

 private:
  String FFieldName;
  // 0 means no particular type, which is allowed for a rule that has a field name.
  Word FDBType = 0;
  // -1 stands for no limit here and in the three limits below, since 0 is a usable length or
  // scale.
  Integer FDBLengthMin = -1;
  Integer FDBLengthMax = -1;
  Integer FDBScaleMin = -1;
  Integer FDBScaleMax = -1;
  Integer FFieldLength = -1;
  Integer FFieldScale = -1;
  String FFormat;
  bool FIgnoreErrors = false;
};

class TMapRules : public rtl::TCollection {
  VELMORA_CLASS(TMapRules, rtl::TCollection)

 public:
  explicit TMapRules(const rtl::TClassInfo& ItemClass) : TCollection(ItemClass) {}
  // The cast is unchecked, so the item class given to the constructor must derive from TMapRule.
  TMapRule* GetItem(int Index) const { return static_cast<TMapRule*>(Items(Index)); }
  // Copies the values into the existing item, so the item keeps its place and the caller keeps
  // Value.
  void SetItem(int Index, TMapRule* Value) { GetItem(Index)->Assign(Value); }
};

class TCRMapRule : public TMapRule {
  VELMORA_CLASS(TCRMapRule, TMapRule)

 public:
  using TMapRule::TMapRule;
  Word DataType() const { return FDataType; }
  void SetDataType(Word Value) { FDataType = Value; }
  void AssignTo(rtl::TPersistent* Dest) override;

 private:
  // The field type to map to; AddRule also uses its argument of this name to pick a default
  // format.
  Word FDataType = 0;
};

class TCRMapRules : public TMapRules {
  VELMORA_CLASS(TCRMapRules, TMapRules)

 public:
  // Delegates to the protected constructor, through which a provider's collection can supply its
  // own rule class.
  TCRMapRules() : TCRMapRules(TCRMapRule::StaticClass()) {}

  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool Value) { FEnabled = Value; }
  bool IgnoreInvalidRules() const { return FIgnoreInvalidRules; }
  void SetIgnoreInvalidRules(bool Value) { FIgnoreInvalidRules = Value; }
  // Hides the base version to return the derived type. It is not virtual, so the static type of
  // the collection decides which one runs.
  TCRMapRule* GetItem(int Index) const { return static_cast<TCRMapRule*>(Items(Index)); }

  virtual const rtl::TClassInfo& GetMapRuleClass() const { return TCRMapRule::StaticClass(); }
  // The provider's manager; the base collection has none.
  virtual TConverterManager* GetConverterManager() const;

  // The new rule, or null when it is invalid and invalid rules are ignored.
  TCRMapRule* AddRule(const String& FieldName, Word DBType, Integer DBLengthMin, Integer DBLengthMax,
                      Integer DBScaleMin, Integer DBScaleMax, Word DataType, Integer FieldLength, Integer FieldScale,
                      bool IgnoreErrors, const String& Format);
  // Returns null when no rule fits. A rule found by name may leave the type open, while
  // DetectDBTypeMapRule considers only rules that state one.
  TCRMapRule* DetectFieldNameMapRule(const String& FieldName, Integer DBType, Integer DBLength, Integer DBScale) const;
  TCRMapRule* DetectDBTypeMapRule(Integer DBType, Integer DBLength, Integer DBScale) const;

 protected:
  explicit TCRMapRules(const rtl::TClassInfo& ItemClass) : TMapRules(ItemClass) {}

 private:
  bool FEnabled = true;
  // Makes AddRule return null for an invalid rule instead of throwing, so callers that turn this
  // on must test the result.
  bool FIgnoreInvalidRules = false;
};

}  // namespace velmora::dac
