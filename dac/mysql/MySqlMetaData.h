#pragma once
// Metadata of a MySQL server: servers 5 and later answer tables, columns, procedures and
// constraints from information_schema; SHOW statements answer indexes, databases and the
// older servers, reshaped into the common columns; procedure parameters come from the routine's
// declaration. A restriction that a kind needs and does not
// get raises "<name> restriction must be set".

#include <functional>
#include <memory>

#include "dac/access/CRAccessMetaData.h"

namespace velmora::dac {

class TMySQLConnection;

inline constexpr const char16_t* SRestrictionMustBeSet = u"%s restriction must be set";

class TMySQLMetaData : public TCRMetaData {
 public:
  TMySQLMetaData();

 protected:
  // A record set that trims fixed-width text.
  std::unique_ptr<TCRRecordSet> CreateRecordSet() override;
  TData* GetTables(rtl::TStrings& Restrictions) override;
  TData* GetColumns(rtl::TStrings& Restrictions) override;
  TData* GetProcedures(rtl::TStrings& Restrictions) override;
  // PROCEDURE_NAME is required; PROCEDURE_SCHEMA defaults to the current database.
  TData* GetProcedureParameters(rtl::TStrings& Restrictions) override;
  TData* GetIndexes(rtl::TStrings& Restrictions) override;
  TData* GetIndexColumns(rtl::TStrings& Restrictions) override;
  TData* GetConstraints(rtl::TStrings& Restrictions) override;
  TData* GetConstraintColumns(rtl::TStrings& Restrictions) override;
  TData* GetDatabases(rtl::TStrings& Restrictions) override;

 private:
  TMySQLConnection& connection() const;
  // The statement of the template with the WHERE text in place of %s, opened on the record set.
  TData* query(const String& Template, const String& Where);
  // The in-memory result, opened, filled by AddRows and positioned before its first row.
  TData* fill(const std::function<void()>& AddRows);
  // The SHOW statement's rows, each reshaped into the result by Copy; the result positioned
  // before its first row.
  TData* reshape(const String& SQL, const std::function<void()>& Copy);
  // "'A', 'B'" of a type list restriction; TABLE becomes BASE TABLE when asked.
  static String typeList(const String& Text, bool BaseTables);
  String requiredRestriction(rtl::TStrings& Restrictions, const String& Name) const;
  String schemaOf(rtl::TStrings& Restrictions, const String& Name) const;
  // SCOPE LOCAL: the connection's own database; otherwise the schema restriction.
  void scopeCondition(String& Where, rtl::TStrings& Restrictions, const String& Column,
                      const String& SchemaRestriction);
  // "SHOW INDEX FROM" the TABLE_NAME restriction (required), in the TABLE_SCHEMA one when given.
  String showIndex(rtl::TStrings& Restrictions);
};

}  // namespace velmora::dac
