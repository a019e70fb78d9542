#pragma once
// Data type map rules of the components: the field types a rule may name, the rule
// collections of a connection (a dataset's come with the dataset), the rule language, and
// the hand-over to the provider's rule objects when the connection connects.

#include <memory>

#include "dac/core/CRLists.h"
#include "dac/core/MemDS.h"
#include "dac/types/CRDataTypeMap.h"
#include "platform/db/DB.h"

namespace velmora::dac {

class TCustomDAConnection;
class TCustomDADataSet;

// A field type a rule may name, and whether a length and a scale may go with it.
class TFieldTypeInfo : public rtl::TObject {
 public:
  TFieldTypeInfo(db::TFieldType FieldType, const String& Name, bool Length, bool Scale);

  db::TFieldType FieldType() const { return FFieldType; }
  const String& Name() const { return FName; }
  bool Length() const { return FLength; }
  bool Scale() const { return FScale; }

 private:
  db::TFieldType FFieldType;
  String FName;
  bool FLength;
  bool FScale;
};

// The field types of the component layer, "Boolean" to "Guid", registered by the constructor.
class TFieldTypeInfos : public rtl::TObject {
 public:
  TFieldTypeInfos();

  void Add(db::TFieldType FieldType, const String& Name, bool Length, bool Scale);
  // Raises EListError "List index out of bounds (%d)".
  void Delete(Integer Index);
  void Clear();
  Integer Count() const { return FTypeInfos.Count(); }
  TFieldTypeInfo* TypeInfos(Integer Index) const;
  // The first entry of the type, or null.
  TFieldTypeInfo* FindTypeInfo(db::TFieldType FieldType) const;
  // The first entry whose name equals the trimmed Name, ignoring case, or null.
  TFieldTypeInfo* FindTypeInfo(const String& Name) const;
  // The error for a rule target, not raised, or null when acceptable: "Field type is not
  // defined", "Unsupported field type: %s", "Length cannot be specified for the \"%s\"
  // field type", "Scale cannot be specified for the \"%s\" field type".
  std::unique_ptr<EInvalidFieldTypeMapping> Check(db::TFieldType FieldType, Integer Length, Integer Scale) const;

 private:
  TCRObjectList FTypeInfos;
};

// The process-wide registry; lives for the whole run.
TFieldTypeInfos& FieldTypeInfos();

// The field type map of the component layer: the memory dataset's, plus the registry of
// field types that map rules may name.
class TDAFieldTypeMap : public TFieldTypeMap {
 public:
  virtual TFieldTypeInfos& GetFieldTypeInfos() const;
};

// One rule: the base rule's values plus the field type it maps to. A field type of 52 and
// above (none of the framework's own) is stored as "ExtFieldType".
class TDAMapRule : public TMapRule {
  VELMORA_CLASS(TDAMapRule, TMapRule)

 public:
  explicit TDAMapRule(rtl::TCollection* Owner);

  db::TFieldType FieldType() const { return FFieldType; }
  void SetFieldType(db::TFieldType Value) { assignAndReport(FFieldType, Value); }
  // Whether FieldType is stored as a published property.
  bool IsFieldTypeStored() const;

  static void DefinePublished(rtl::TPublishedTable& Table);

 protected:
  // Copies every value into another TDAMapRule, then its collection's RulesChanged runs;
  // any other destination: the base rule's.
  void AssignTo(rtl::TPersistent* Dest) override;
  void DefineProperties(rtl::TFiler& Filer) override;

 private:
  db::TFieldType FFieldType = db::ftUnknown;
};

// The rule collection of a component. Each change of a rule, and each assignment of the
// whole collection, runs RulesChanged, so that the next connect or open uses the new rules.
class TDAMapRules : public TMapRules {
  VELMORA_CLASS(TDAMapRules, TMapRules)

 public:
  TDAMapRule* Items(int Index) const { return static_cast<TDAMapRule*>(TMapRules::Items(Index)); }
  bool IgnoreInvalidRules() const { return FIgnoreInvalidRules; }
  void SetIgnoreInvalidRules(bool Value) { FIgnoreInvalidRules = Value; }

  static const rtl::TClassInfo& GetMapRuleClass() { return TDAMapRule::StaticClass(); }
  // The provider's internal data type of a field type.
  virtual Word GetDataType(db::TFieldType FieldType) const = 0;
  virtual TFieldTypeInfos& GetFieldTypeInfos() const = 0;
  // Clears Rules, passes IgnoreInvalidRules and adds every rule in order with its field
  // type turned into the provider's data type.
  virtual void WriteToRules(TCRMapRules& Rules) const;
  // The error of an invalid rule, not raised, or null.
  virtual std::unique_ptr<EDataTypeMappingError> CheckRule(const String& FieldName, Word DBType,
                                                           Integer DBLengthMin, Integer DBLengthMax,
                                                           Integer DBScaleMin, Integer DBScaleMax,
                                                           db::TFieldType FieldType, Integer FieldLength,
                                                           Integer FieldScale) const;
  virtual void RulesChanged() = 0;

  // Adds a checked rule. An invalid one raises its EInvalidFieldTypeMapping or
  // EInvalidDBTypeMapping, or is left out (null returned) with IgnoreInvalidRules.
  TDAMapRule* AddRule(const String& FieldName, Word DBType, Integer DBLengthMin, Integer DBLengthMax,
                      Integer DBScaleMin, Integer DBScaleMax, db::TFieldType FieldType, Integer FieldLength,
                      Integer FieldScale, bool IgnoreErrors, const String& Format);
  // Parses the first rule of the text and adds it; an empty text adds nothing. Rules read
  //   [Field Name] -> String(20), 'format', IgnoreErrors
  //   DBTYPE(LengthMin..LengthMax, ScaleMin..ScaleMax) -> BCD(10, 2)
  // with ANY for an open bound. A text that cannot be read raises EInvalidMapRuleExpression
  // naming what was expected; an unknown database type name EInvalidDBTypeMapping
  // ("Unsupported database type: %s"), an unknown field type name EInvalidFieldTypeMapping
  // ("Unsupported field type: %s").
  void AddRule(const String& Rule);
  // Parses every rule of the text, adding each right after it is read.
  void AddRules(const String& Rules);

  void AddDBTypeRule(Word DBType, db::TFieldType FieldType, bool IgnoreErrors = false, const String& Format = {});
  void AddDBTypeRule(Word DBType, db::TFieldType FieldType, Integer FieldLength, bool IgnoreErrors = false,
                     const String& Format = {});
  void AddDBTypeRule(Word DBType, db::TFieldType FieldType, Integer FieldLength, Integer FieldScale,
                     bool IgnoreErrors = false, const String& Format = {});
  void AddDBTypeRule(Word DBType, Integer DBLengthMin, Integer DBLengthMax, db::TFieldType FieldType,
                     bool IgnoreErrors = false, const String& Format = {});
  void AddDBTypeRule(Word DBType, Integer DBLengthMin, Integer DBLengthMax, db::TFieldType FieldType,
                     Integer FieldLength, bool IgnoreErrors = false, const String& Format = {});
  void AddDBTypeRule(Word DBType, Integer DBLengthMin, Integer DBLengthMax, Integer DBScaleMin,
                     Integer DBScaleMax, db::TFieldType FieldType, bool IgnoreErrors = false,
                     const String& Format = {});
  void AddDBTypeRule(Word DBType, Integer DBLengthMin, Integer DBLengthMax, Integer DBScaleMin,
                     Integer DBScaleMax, db::TFieldType FieldType, Integer FieldLength, Integer FieldScale,
                     bool IgnoreErrors = false, const String& Format = {});
  void AddFieldNameRule(const String& FieldName, db::TFieldType FieldType, bool IgnoreErrors = false,
                        const String& Format = {});
  void AddFieldNameRule(const String& FieldName, db::TFieldType FieldType, Integer FieldLength,
                        bool IgnoreErrors = false, const String& Format = {});
  void AddFieldNameRule(const String& FieldName, db::TFieldType FieldType, Integer FieldLength,
                        Integer FieldScale, bool IgnoreErrors = false, const String& Format = {});

  static void DefinePublished(rtl::TPublishedTable& Table);

 protected:
  TDAMapRules();
  void Update(rtl::TCollectionItem* Item) override;

 private:
  bool FIgnoreInvalidRules = false;
};

// The rules of a connection component: data types through the connection's field type map,
// database types checked against the provider registry, a change disconnects.
class TDAConnectionMapRules : public TDAMapRules {
  VELMORA_CLASS(TDAConnectionMapRules, TDAMapRules)

 public:
  // The connection outlives its rules (it owns them).
  explicit TDAConnectionMapRules(TCustomDAConnection* Connection);

  Word GetDataType(db::TFieldType FieldType) const override;
  TFieldTypeInfos& GetFieldTypeInfos() const override;
  std::unique_ptr<EDataTypeMappingError> CheckRule(const String& FieldName, Word DBType, Integer DBLengthMin,
                                                   Integer DBLengthMax, Integer DBScaleMin, Integer DBScaleMax,
                                                   db::TFieldType FieldType, Integer FieldLength,
                                                   Integer FieldScale) const override;
  void RulesChanged() override;

 private:
  TCustomDAConnection* FConnection;
};

// The rules of a query dataset: data types through the dataset's field type map, database
// types checked against the provider registry, a change closes the dataset.
class TDADataSetMapRules : public TDAMapRules {
  VELMORA_CLASS(TDADataSetMapRules, TDAMapRules)

 public:
  // The dataset outlives its rules (it owns them).
  explicit TDADataSetMapRules(TCustomDADataSet* DataSet);

  Word GetDataType(db::TFieldType FieldType) const override;
  TFieldTypeInfos& GetFieldTypeInfos() const override;
  std::unique_ptr<EDataTypeMappingError> CheckRule(const String& FieldName, Word DBType, Integer DBLengthMin,
                                                   Integer DBLengthMax, Integer DBScaleMin, Integer DBScaleMax,
                                                   db::TFieldType FieldType, Integer FieldLength,
                                                   Integer FieldScale) const override;
  void RulesChanged() override;

 private:
  TCustomDADataSet* FDataSet;
};

}  // namespace velmora::dac
