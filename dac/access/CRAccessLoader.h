#pragma once
// The server-neutral part of a bulk loader: the target table's columns, read from the
// server with an empty query, and values accepted row by row with strict row numbering.
// Storing and sending the rows is the server provider's loader's work.
//
// Texts raised (plain exceptions): "TableName must be defined", "Invalid column number",
// "Invalid row number", "The PutColumnData method must be called from the OnPutData event
// only", "Invalid column name".

#include <memory>
#include <vector>

#include "dac/access/CRAccessConnection.h"
#include "dac/core/MemData.h"

namespace velmora::dac {

inline constexpr const char16_t* STableNameNotDefined = u"TableName must be defined";
inline constexpr const char16_t* SInvalidColumnNumber = u"Invalid column number";
inline constexpr const char16_t* SInvalidRowNumber = u"Invalid row number";
inline constexpr const char16_t* SPutDataOutsideEvent =
    u"The PutColumnData method must be called from the OnPutData event only";
inline constexpr const char16_t* SInvalidColumnName = u"Invalid column name";

class TCRLoaderColumn : public rtl::TObject {
 public:
  TCRLoaderColumn() = default;

  void UpdateDataType(Word Value) { FDataType = Value; }

  Integer FActualFieldNo = -1;
  String FName;
  Word FDataType = 0;
  Word FSubDataType = 0;
  Integer FSize = 0;
  Integer FDataSize = 0;
  Integer FPrecision = 0;
  Integer FScale = 0;
};

using TCRLoaderColumnClass = std::unique_ptr<TCRLoaderColumn> (*)();

template <class T>
std::unique_ptr<TCRLoaderColumn> LoaderColumnClassOf() {
  return std::make_unique<T>();
}

class TCRLoaderColumns {
 public:
  Integer Count() const { return static_cast<Integer>(FItems.size()); }
  void Add(std::unique_ptr<TCRLoaderColumn> Column) { FItems.push_back(std::move(Column)); }
  void Clear() { FItems.clear(); }
  TCRLoaderColumn* GetColumn(Integer Index) const { return FItems.at(static_cast<std::size_t>(Index)).get(); }
  void SetColumn(Integer Index, std::unique_ptr<TCRLoaderColumn> Value) {
    FItems.at(static_cast<std::size_t>(Index)) = std::move(Value);
  }
  // The first column whose name equals Name ignoring case, else -1.
  Integer GetColumnIndexByName(const String& Name) const;
  TCRLoaderColumn* FindColumnByName(const String& Name) const;
  TCRLoaderColumn* GetColumnByName(const String& Name) const;

 private:
  std::vector<std::unique_ptr<TCRLoaderColumn>> FItems;
};

class TCRLoader : public rtl::TObject {
 public:
  TCRLoader() = default;
  ~TCRLoader() override = default;

  virtual void SetConnection(TCRConnection* Value) { FConnection = Value; }
  virtual void SetTransaction(TCRTransaction* Value) { FTransaction = Value; }
  // Ids 21 (QuoteNames) and 95 (UseBlankValues); any other id is an internal error.
  virtual bool SetProp(TPropId Prop, const rtl::Variant& Value);
  virtual bool GetProp(TPropId Prop, rtl::Variant& Value);
  virtual TCRLoaderColumnClass GetColumnClass() const { return &LoaderColumnClassOf<TCRLoaderColumn>; }
  virtual void Prepare();
  virtual void Prepare(Integer RecordCount);
  virtual void Reset();
  virtual void DoLoad() {}
  virtual void Finish() {}
  // Rows count from 1 and are filled in order: the current row or the next one.
  virtual void PutColumnData(Integer Col, Integer Row, const rtl::Variant& Value);

  // The columns of the table as an empty query describes them, in field order; read-only
  // ones only with SkipReadOnlyFieldDescs off.
  void CreateColumns();
  // Columns without an actual field number take the one of the field of their name.
  void CheckColumnsInfo();
  // Drops the row under construction when it has not been sent.
  void DiscardRow();
  void AddObjectRef(const rtl::Variant& Value);
  void ReleaseObjectRef(const rtl::Variant& Value);

  TCRConnection* Connection() const { return FConnection; }
  TCRTransaction* Transaction() const { return FTransaction; }
  const String& TableName() const { return FTableName; }
  void SetTableName(const String& Value) { FTableName = Value; }
  TCRLoaderColumns& Columns() { return FColumns; }
  Integer LastRow() const { return FLastRow; }
  Integer LoadedRows() const { return FLoadedRows; }
  bool SkipReadOnlyFieldDescs() const { return FSkipReadOnlyFieldDescs; }
  void SetSkipReadOnlyFieldDescs(bool Value) { FSkipReadOnlyFieldDescs = Value; }
  bool QuoteNames() const { return FQuoteNames; }
  bool UseBlankValues() const { return FUseBlankValues; }
  bool ObjectReleaseNeeded() const { return FObjectReleaseNeeded; }

 protected:
  virtual void FillColumn(TCRLoaderColumn& Column, const TFieldDesc& FieldDesc);
  virtual void DoPrepare() {}
  virtual void DoPutColumnData(Integer /*Col*/, Integer /*Row*/, const rtl::Variant& /*Value*/) {}
  virtual bool IsPutColumnDataAllowed() const { return true; }

  TCRConnection* FConnection = nullptr;
  TCRTransaction* FTransaction = nullptr;
  String FTableName;
  TCRLoaderColumns FColumns;
  Integer FLastRow = -1;
  Integer FLoadedRows = 0;
  bool FSkipReadOnlyFieldDescs = true;
  bool FObjectReleaseNeeded = false;
  bool FQuoteNames = false;
  bool FUseBlankValues = true;

 private:
  void checkTableName() const;
  // The empty query over the table, opened; the caller closes it.
  std::unique_ptr<TCRRecordSet> openEmptyQuery();
};

}  // namespace velmora::dac
