#pragma once
// The MySQL dataset updater: rows a statement returns refresh the record, the identity value
// is the session's last insert id, TIMESTAMP columns the server stamps drive quick refresh,
// and date-times count as equal within the same minute and second.

#include "dac/access/DBAccessUpdater.h"

namespace velmora::dac {

class TCustomMyDataSetUpdater : public TDADataSetUpdater {
 public:
  using TDADataSetUpdater::TDADataSetUpdater;

  // The base comparison; two date-times it finds different are still equal when they fall
  // in the same minute less than a second apart.
  bool IsEqualValues(const rtl::Variant& Value1, const rtl::Variant& Value2) override;
  // A dataset used as update command reads all its rows.
  void SetUpdateQuery(TStatementType StatementType) override;

 protected:
  bool DMLReturnsRecord() const override { return true; }
  // The session's LAST_INSERT_ID(); False when it is 0.
  bool GetIdentityFieldValue(rtl::Variant& Value) override;
  // The record set's EnableBoolean reaches the update dataset's record set.
  void InitUpdateQueryOptions(TStatementType StatementType) override;
  // A refresh does not select the calculated fields.
  void PrepareSQL(const String& SQL, TStatementTypes StatementTypes, bool CanGenerate) override;
  // A TIMESTAMP column the server stamps on update.
  bool IsRefreshQuickField(const TFieldDesc& FieldDesc) const override;
  // Keeps the largest stamp of the table's stamp column for the next quick refresh.
  void SaveRefreshQuickValue(const TFieldDesc& FieldDesc, const rtl::Variant& Value) override;
};

// The updater of the MySQL dataset component: the update dataset takes the component's
// EnableBoolean and BinaryAsString options.
class TMyDataSetUpdater : public TCustomMyDataSetUpdater {
 public:
  using TCustomMyDataSetUpdater::TCustomMyDataSetUpdater;

 protected:
  void InitUpdateQueryOptions(TStatementType StatementType) override;
};

}  // namespace velmora::dac
