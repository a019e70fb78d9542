#pragma once
// Provider metadata: answers about the database's objects (tables, columns, procedures,
// indexes, constraints ...) as a record store with a fixed column set per kind. The
// server-neutral class knows the kinds, their restriction names and result columns; a
// server provider runs its catalogue queries in the kinds it supports.
//
// Texts raised: "Unsupported metadata kind" (a plain exception) for an unknown kind or one
// the provider does not answer; a kind the provider must answer and does not raises
// EAbstractError. Catalogue query errors pass unchanged.

#include <memory>
#include <vector>

#include "dac/access/CRAccessRecordSet.h"
#include "dac/core/MemData.h"
#include "platform/rtl/StringList.h"

namespace velmora::dac {

inline constexpr const char16_t* SUnsupportedMetaDataKind = u"Unsupported metadata kind";

// Writes and reads the records of one store by column number (from 1) through a record
// buffer of its own.
class TDataHelper : public rtl::TObject {
 public:
  explicit TDataHelper(TData* Data) : FData(Data) {}
  ~TDataHelper() override;
  TDataHelper(const TDataHelper&) = delete;
  TDataHelper& operator=(const TDataHelper&) = delete;

  // Frees the previous buffer and allocates one of the store's record size.
  void AllocBuffer();
  // An empty record; complex fields (memos) are created when the store has them.
  void InitRecord();
  // The store takes the record, its complex fields included.
  void AppendRecord();
  // Reads the next record into the buffer; False at the end.
  bool NextRecord();
  rtl::Variant GetFieldValue(Integer Index);
  void SetFieldValue(Integer Index, const rtl::Variant& Value);

 private:
  void freeBuffer();

  TData* FData;
  Byte* FRecBuf = nullptr;
  // Complex fields made by InitRecord that no store has taken yet.
  bool ownsComplexFields_ = false;
};

class TCRMetaData : public rtl::TObject {
 public:
  // A server provider calls Init() from its constructor, once CreateRecordSet answers.
  TCRMetaData() = default;
  ~TCRMetaData() override;

  // Closes both stores, gives the record set the connection and transaction and answers
  // the kind (trimmed, lower-cased). The caller owns the result; the next question is
  // answered into a fresh store.
  std::unique_ptr<TData> GetMetaData(TCRConnection* Connection, TCRTransaction* Transaction,
                                     const String& MetaDataKind, rtl::TStrings& Restrictions);
  // The kinds, sorted.
  void GetMetaDataKindsList(rtl::TStrings& List);
  void GetRestrictionsList(rtl::TStrings& List, const String& MetaDataKind);

  // The comma-separated items of Text, trimmed and upper-cased, sorted without duplicates
  // or empty items; one empty entry when none remains.
  static void ParseRestrictionList(const String& Text, rtl::TStrings& List);

  TCRRecordSet* RecordSet() const { return FRecordSet.get(); }

 protected:
  void Init();

  virtual std::unique_ptr<TCRRecordSet> CreateRecordSet() = 0;
  // The result: FMemData or FRecordSet.
  virtual TData* InternalGetMetaData(const String& MetaDataKind, rtl::TStrings& Restrictions);
  virtual void CreateMetaDataKindsFields();
  virtual void InternalGetMetaDataKindsList(rtl::TStrings& List);
  virtual TData* GetMetaDataKinds();
  virtual void CreateRestrictionsFields();
  virtual void InternalGetRestrictionsList(rtl::TStrings& List, const String& MetaDataKind);
  virtual TData* GetRestrictions(rtl::TStrings& Restrictions);
  virtual void CreateTablesFields();
  virtual TData* GetTables(rtl::TStrings& Restrictions);
  virtual void CreateColumnsFields();
  virtual TData* GetColumns(rtl::TStrings& Restrictions);
  virtual void CreateProceduresFields();
  virtual TData* GetProcedures(rtl::TStrings& Restrictions);
  virtual void CreateProcedureParametersFields();
  virtual TData* GetProcedureParameters(rtl::TStrings& Restrictions);
  virtual void CreateIndexesFields();
  virtual TData* GetIndexes(rtl::TStrings& Restrictions);
  virtual void CreateIndexColumnsFields();
  virtual TData* GetIndexColumns(rtl::TStrings& Restrictions);
  virtual void CreateConstraintsFields();
  virtual TData* GetConstraints(rtl::TStrings& Restrictions);
  virtual void CreateConstraintColumnsFields();
  virtual TData* GetConstraintColumns(rtl::TStrings& Restrictions);
  virtual void CreateDatabasesFields();
  virtual TData* GetDatabases(rtl::TStrings& Restrictions);
  virtual TData* GetDataTypes(rtl::TStrings& Restrictions);
  virtual TData* GetUsers(rtl::TStrings& Restrictions);
  virtual TData* GetRoles(rtl::TStrings& Restrictions);
  virtual TData* GetUDTs(rtl::TStrings& Restrictions);
  virtual TData* GetPackages(rtl::TStrings& Restrictions);

  // Declares a result column; Length above 0 is kept as the field's length.
  void AddField(const String& Name, Word DataType, Integer Length = -1);
  // The listed columns (from 1) of the record set's current row into the result's row,
  // pair by pair.
  void CopyRecord(const std::vector<Integer>& SourceColumns, const std::vector<Integer>& DestColumns);
  // Appends "Name = 'value'" (or "Name IS NULL" for an empty value with AddNull), joined
  // by " AND "; the value is written as the dialect's string literal.
  void AddWhere(String& Where, const String& Name, bool AddNull, const String& Value);

  std::unique_ptr<TMemData> FMemData;
  std::unique_ptr<TDataHelper> FMemDataHelper;
  std::unique_ptr<TCRRecordSet> FRecordSet;
  std::unique_ptr<TDataHelper> FRecordSetHelper;
  String FOperator = u"=";

 private:
  void createMemData();
  void createRecordSet();
};

template <class T>
std::unique_ptr<TCRMetaData> MetaDataClassOf() {
  return std::make_unique<T>();
}

}  // namespace velmora::dac
