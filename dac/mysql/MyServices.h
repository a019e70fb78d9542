#pragma once
// The MySQL dataset service: numeric ranges by MySQL column type, the next result set of a
// multi-statement text, and the stored-routine and trigger name lists the connection
// component gives; and the field type map of the MySQL commands.
//
// Texts raised: "Cannot OpenNext if statement is Prepared", "OpenNext is not compatible
// with FetchAll = True" (EDatabaseError).

#include "dac/access/DAMapRules.h"
#include "dac/access/DBAccessDataSetService.h"
#include "platform/rtl/StringList.h"

namespace velmora::dac {

class TCustomMyConnection;
class TCustomMySQLGenerator;
class TCustomMyDataSet;

inline constexpr const char16_t* SOpenNextPrepared = u"Cannot OpenNext if statement is Prepared";
inline constexpr const char16_t* SOpenNextFetchAll = u"OpenNext is not compatible with FetchAll = True";

class TCustomMyFieldTypeMap : public TDAFieldTypeMap {
 public:
  // A date-time whose sub type is time is a time.
  Word GetDataType(db::TFieldType FieldType, Word SubDataType = 0) const override;
};

class TCustomMyDataSetService : public TDADataSetService {
 public:
  explicit TCustomMyDataSetService(TCustomDADataSet* AOwner);

  bool AutoIncrementReadOnly() const { return FAutoIncrementReadOnly; }
  bool SaveBlobsAsHex() const { return FSaveBlobsAsHex; }
  // 101 CheckRowVersion and 102 the lock record type (both kept by the generator), 103 AutoIncrementReadOnly, 114 SaveBlobsAsHex;
  // other ids go to the base.
  bool SetProp(Integer Prop, const rtl::Variant& Value) override;
  std::unique_ptr<TSQLGenerator> CreateSQLGenerator() override;
  // A TCustomMyDataSetUpdater.
  void CreateUpdater() override;
  // The base answer, else (unless ReadOnly or UniDirectional) True when a field can be
  // modified or the dataset has its own insert, update or delete statement.
  bool IsUpdatable() override;
  // By the column's MySQL type; a signed INT stops at -2147483647.
  void SetNumberRange(db::TFieldDef& FieldDef) override;
  // With FetchAll off and Options.QueryRecCount on: the first column of SQLRecCount, or of
  // the generated count statement, run with the dataset's macros and parameters. 0 otherwise,
  // and when the first parameter is a result.
  Integer GetRecCount() override;
  // Stops a running count statement.
  void BreakExec() override;
  // While the count statement runs.
  bool Executing() const override { return FInRecCount; }
  // True when a further result set of the statement was opened; a closed dataset opens.
  bool OpenNext() override;

  // Both clear List first and give nothing for servers before 5. Query is a dataset on
  // Connection that runs the listing statement.
  static void GetStoredProcNames(TCustomMyConnection& Connection, TCustomMyDataSet& Query, rtl::TStrings& List,
                                 const String& Database);
  static void GetTriggerNames(TCustomMyConnection& Connection, TCustomMyDataSet& Query, bool AllTriggers,
                              rtl::TStrings& List, const String& Database);

  // From the column catalog of the updating table: the current time as CURRENT_TIMESTAMP, a
  // date or time that is no valid value of its column (a zero date) as none, any other value
  // quoted; a NULL default gives none.
  void SetFieldsDefaultExpression() override;

 private:
  TCustomMySQLGenerator& generator() const;

  // The updater's dataset while it runs the count statement.
  TCustomDADataSet* FRecCountQuery = nullptr;
  bool FInRecCount = false;
  bool FAutoIncrementReadOnly = true;
  bool FSaveBlobsAsHex = true;
};

class TMyDataSetService : public TCustomMyDataSetService {
 public:
  using TCustomMyDataSetService::TCustomMyDataSetService;
  // A TMyDataSetUpdater.
  void CreateUpdater() override;
};

}  // namespace velmora::dac
