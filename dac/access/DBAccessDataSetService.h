#pragma once
// The query dataset's service: it holds the updater and the SQL generator, sets the
// framework fields up after an open (origins, read-only flags, defaults, auto-increment),
// answers whether the dataset can be updated, and adds the base table to each field of the
// XML rowset. A provider derives its own service for its updater, generator, record count
// and the key columns of a table.
//
// Texts raised: "Operation is not supported by the database" (OpenNext, a plain exception).

#include <memory>
#include <vector>

#include "dac/access/CRAccessRecordSet.h"
#include "dac/access/DBAccessParams.h"
#include "dac/core/MemDS.h"

namespace velmora::dac {

class TCustomDADataSet;
class TCustomDAConnection;

class TDADataSetService : public TDataSetService {
 public:
  explicit TDADataSetService(TCustomDADataSet* AOwner);
  ~TDADataSetService() override;

  // Installs the generator CreateSQLGenerator makes. The constructor runs it; a provider's
  // service constructor runs it again, since virtual calls do not reach the provider from
  // the base constructor.
  void Init();

  TCustomDADataSet* DADataSet() const;
  TSQLGenerator* SQLGenerator() const { return FSQLGenerator.get(); }

  // Once per open: the record set's extended field information, then the read-only flags.
  void InitUpdateableFields() override;
  // Adds "rs:basetable" with the table of a provider field.
  void WriteFieldXMLAttributeType(db::TField* Field, const TFieldDesc& FieldDesc, XmlTextWriter& Writer,
                                  const String& FieldAlias) override;

  // Installs a TDADataSetUpdater; a provider's service makes its own kind.
  void CreateUpdater() override;

  // The generator of the dataset's update statements; a provider's service makes its own.
  virtual std::unique_ptr<TSQLGenerator> CreateSQLGenerator();
  // Frees the previous generator; the record set uses the new one.
  virtual void SetSQLGenerator(std::unique_ptr<TSQLGenerator> Generator);
  // After the framework fields exist: origins and auto-increment flags, hidden fields.
  virtual void InitFieldsOptions();
  virtual void DoDataSetClose() {}
  virtual void InitFieldsInfo();
  // Origin "table.column" (or the alias, or the column alone) by the FieldOrigins option.
  virtual void SetFieldOrigin(db::TField& Field, const TCRFieldDesc& FieldDesc);
  virtual void SetFieldsDefaultExpression();
  // Neither read-only nor forward-only, and updated locally, through a handler or an
  // update object.
  virtual bool IsUpdatable();
  // Called when the updating table changed on an open dataset.
  void ReinitFieldsOptions();
  // Only the fields of the updating table stay writable.
  void ApplyFieldsReadOnly();
  bool IsAnyFieldCanBeModified() const { return FIsAnyFieldCanBeModified; }
  virtual void SetFieldsReadOnly();
  // Fields a provider hides from the application; none here.
  virtual std::vector<db::TField*> GetFieldsToHide();
  // The server's row count of the dataset's statement; 0 here.
  virtual Integer GetRecCount() { return 0; }
  virtual void BreakExec() {}
  virtual bool Executing() const { return false; }
  virtual String GetCurrentSchema() { return String(); }
  // Receives the dataset's parameters before a master/detail open.
  virtual void UpdateParams(TDAParams&) {}
  virtual void ResetTableKeyFields() {}
  // The columns of the table's first unique index (IndexName empty: any), separated by
  // ";", read through a metadata component of kind "indexcolumns".
  virtual String GetDBKeyList(const String& TableName, const String& IndexName);
  // The next result set of the statement.
  virtual bool OpenNext();
  virtual bool NeedParamValuesOnPrepare() const { return false; }

  // The record set forgets its field descriptors; the next open loads them again.
  void ClearFieldDescRefs();
  TCRFieldDesc* GetIdentityField() const;
  TCRFieldDesc* GetKeyGeneratorField() const;
  // Writes the new value into the key-generator field's framework field, when it has one.
  void SetKeyGeneratorValue(const rtl::Variant& Value);

  // The dataset's state, for the updater and the generator.
  TCRRecordSet* GetIRecordSet() const;
  TCustomDAConnection* UsedConnection() const;
  bool IsFetchAll() const;
  bool IsDMLRefresh() const;
  bool IsAutoCommit() const;
  void BeginConnection();
  void EndConnection();

 protected:
  std::unique_ptr<TSQLGenerator> FSQLGenerator;
  bool FFieldsExtInited = false;
  bool FIsAnyFieldCanBeModified = false;
};

}  // namespace velmora::dac
