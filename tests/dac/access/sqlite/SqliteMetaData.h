#pragma once
// Metadata and bulk loading of the SQLite test provider: tables, columns, primary-key and
// unique constraints and their columns read from sqlite_master and the table pragmas, and a
// loader that inserts the rows it was given.

#include <vector>

#include "dac/access/CRAccess.h"
#include "platform/rtl/Events.h"

namespace velmora::dac::testing {

// Constraint names: "pk_" and the table for a primary key, the index name for a unique one.
class TSqliteMetaData : public TCRMetaData {
 public:
  TSqliteMetaData() { Init(); }

 protected:
  std::unique_ptr<TCRRecordSet> CreateRecordSet() override;
  TData* GetTables(rtl::TStrings& Restrictions) override;
  TData* GetColumns(rtl::TStrings& Restrictions) override;
  TData* GetConstraints(rtl::TStrings& Restrictions) override;
  TData* GetConstraintColumns(rtl::TStrings& Restrictions) override;
  // The primary key (as index "pk_" and the table) first, then the other indexes by name;
  // "UNIQUE=1" keeps the unique ones.
  TData* GetIndexColumns(rtl::TStrings& Restrictions) override;
  // The attached database files: "main" and any attached under another name.
  TData* GetDatabases(rtl::TStrings& Restrictions) override;

 private:
  // Runs Query narrowed by the restrictions named in Filters and copies its columns, in
  // order, into the result whose columns were declared.
  TData* answer(const String& Query, rtl::TStrings& Restrictions, const std::vector<const char16_t*>& Filters,
                const String& OrderBy);
};

class TSqliteLoader;
using TPutDataEvent = rtl::Event<void(TSqliteLoader* Loader)>;

// Values are accepted only inside OnPutData; Load inserts the rows filled so far.
class TSqliteLoader : public TCRLoader {
 public:
  // Prepare, OnPutData, then the rows into the table.
  void Load();

  TPutDataEvent OnPutData;

 protected:
  void DoPrepare() override;
  void DoPutColumnData(Integer Col, Integer Row, const rtl::Variant& Value) override;
  bool IsPutColumnDataAllowed() const override { return inPutData_; }
  void DoLoad() override;

 private:
  bool inPutData_ = false;
  // Rows not yet inserted; the first is row FLoadedRows + 1.
  std::vector<std::vector<rtl::Variant>> rows_;
};

}  // namespace velmora::dac::testing
