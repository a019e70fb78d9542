#pragma once
// The MySQL SQL generator: record-lock statements, record-count statements and table
// statements for MySQL. Table names are quoted where MySQL needs it.

#include "dac/access/DASQLGenerator.h"

namespace velmora::dac {

enum TLockRecordTypeI { ilrImmediately, ilrDelayed };

inline constexpr const char16_t* STimestampFieldRequired = u"Timestamp field required";

class TCustomMySQLGenerator : public TDASQLGenerator {
 public:
  explicit TCustomMySQLGenerator(TSQLGeneratorServiceClass ServiceClass);

  bool CheckRowVersion() const { return FCheckRowVersion; }
  void SetCheckRowVersion(bool Value) { FCheckRowVersion = Value; }
  TLockRecordTypeI LockRecordType() const { return FLockRecordType; }
  void SetLockRecordType(TLockRecordTypeI Value) { FLockRecordType = Value; }

  // "SELECT COUNT(*) ..." for the dataset's statement without its ORDER BY; a statement
  // with LIMIT, GROUP BY, HAVING, UNION or a DISTINCT list with aliases is counted as a
  // derived table. Empty when the statement has no SELECT or no FROM outside parentheses.
  String GenerateRecCountSQL(bool UseBaseSQL) override;
  String GenerateTableSQL(const String& TableName, const String& OrderFields) override;
  // TRUNCATE TABLE with the name backquoted.
  String GenerateEmptyTableSQL(const String& TableName) override;
  String GenerateSmartFetchMetaInfoSQL() override;

 protected:
  // A refresh condition on a TIMESTAMP column whose old value is null compares it with the
  // zero stamp; every other condition is the base one.
  void AddFieldToCondition(TDAParamsInfo& ParamsInfo, WideStringBuilder& SB, TCRFieldDesc& FieldDesc,
                           _TStatementType StatementType, Integer Index) override;
  // A quick refresh selects the rows stamped at or after the table's largest stamp; with
  // CheckRowVersion an update or delete compares the keys and the server's stamp column, or
  // the keys and every other non-blob column.
  void GenerateConditions(TDAParamsInfo& ParamsInfo, WideStringBuilder& SB, const TKeyAndDataFields& KeyAndDataFields,
                          _TStatementType StatementType, Integer Index) override;
  // SELECT * FROM the table, a WHERE of the key condition, then FOR UPDATE or LOCK IN SHARE
  // MODE; a table named by a keyword is quoted.
  void GenerateLockSQL(TDAParamsInfo& ParamsInfo, const TKeyAndDataFields& KeyAndDataFields, Integer Index) override;

 private:
  // The last data field the server stamps on update; Required raises without one.
  TCRFieldDesc* timestampField(const TKeyAndDataFields& KeyAndDataFields, bool Required);
  String qualifiedName(TCRFieldDesc& FieldDesc) const;

  bool FCheckRowVersion = false;
  TLockRecordTypeI FLockRecordType = ilrImmediately;
};

}  // namespace velmora::dac
