// The MySQL dataset updater.
#include "dac/mysql/MyDataSetUpdater.h"

#include <cmath>

#include "dac/access/DBAccessConnection.h"
#include "dac/access/DBAccessDataSetService.h"
#include "dac/mysql/MyAccess.h"
#include "dac/mysql/MySqlInfo.h"
#include "dac/mysql/MySqlRecordSet.h"
#include "platform/db/DB.h"
#include "platform/db/SqlTimSt.h"

namespace velmora::dac {

namespace {

bool isDateValue(const rtl::Variant& Value) { return Value.VarType() == rtl::varDate || db::VarIsSQLTimeStamp(Value); }

// Milliseconds since the date-time origin, rounded to the nearest one.
Int64 milliseconds(const rtl::Variant& Value) {
  return static_cast<Int64>(std::llround(rtl::VarToDateTime(Value) * 86400000.0));
}

// Whole minutes, rounded down also before the origin.
Int64 minuteOf(Int64 Milliseconds) {
  return Milliseconds >= 0 ? Milliseconds / 60000 : -((-Milliseconds + 59999) / 60000);
}

}  // namespace

bool TCustomMyDataSetUpdater::IsEqualValues(const rtl::Variant& Value1, const rtl::Variant& Value2) {
  if (TDADataSetUpdater::IsEqualValues(Value1, Value2)) return true;
  if (!isDateValue(Value1) || !isDateValue(Value2)) return false;
  const Int64 ms1 = milliseconds(Value1);
  const Int64 ms2 = milliseconds(Value2);
  const Int64 minute1 = minuteOf(ms1);
  const Int64 minute2 = minuteOf(ms2);
  if (minute1 != minute2) return false;
  return std::abs((ms1 - minute1 * 60000) - (ms2 - minute2 * 60000)) < 1000;
}

void TCustomMyDataSetUpdater::SetUpdateQuery(TStatementType StatementType) {
  TDADataSetUpdater::SetUpdateQuery(StatementType);
  if (TCustomDADataSet* updateDataSet = UpdateDataSet()) updateDataSet->SetFetchAll(true);
}

bool TCustomMyDataSetUpdater::GetIdentityFieldValue(rtl::Variant& Value) {
  TDADataSetService& service = *DADataSetService();
  service.BeginConnection();
  rtl::Variant id;
  try {
    UsedConnection()->GetIConnection()->GetProp(prLastInsertId, id);
  } catch (...) {
    service.EndConnection();
    throw;
  }
  service.EndConnection();
  if (rtl::VarIsNull(id) || rtl::VarIsEmpty(id) || id.AsInt64() == 0) return false;
  Value = id.AsInt64();
  return true;
}

void TCustomMyDataSetUpdater::InitUpdateQueryOptions(TStatementType) {
  TCustomDADataSet* updateDataSet = UpdateDataSet();
  if (updateDataSet == nullptr) return;
  updateDataSet->CreateData();
  TCRRecordSet* target = updateDataSet->GetIRecordSet();
  TCRRecordSet* source = IRecordSet();
  rtl::Variant enableBoolean;
  if (target != nullptr && source != nullptr && source->GetProp(prEnableBoolean, enableBoolean))
    target->SetProp(prEnableBoolean, enableBoolean);
}

void TCustomMyDataSetUpdater::PrepareSQL(const String& SQL, TStatementTypes StatementTypes, bool CanGenerate) {
  if (StatementTypes.Contains(stRefresh)) {
    TCustomDADataSet& dataSet = *DADataSet();
    for (Integer i = 0; i < dataSet.Fields().Count(); ++i) {
      db::TField* field = dataSet.Fields()[i];
      if (field->FieldKind() != db::fkCalculated && field->FieldKind() != db::fkInternalCalc) continue;
      if (TFieldDesc* desc = dataSet.GetFieldDesc(field)) desc->SetFieldDescKind(fdkCalculated);
    }
  }
  TDADataSetUpdater::PrepareSQL(SQL, StatementTypes, CanGenerate);
}

bool TCustomMyDataSetUpdater::IsRefreshQuickField(const TFieldDesc& FieldDesc) const {
  const auto* field = dynamic_cast<const TMySQLFieldDesc*>(&FieldDesc);
  return field != nullptr && field->FIsCurrentTimestamp;
}

void TCustomMyDataSetUpdater::SaveRefreshQuickValue(const TFieldDesc& FieldDesc, const rtl::Variant& Value) {
  const auto* field = dynamic_cast<const TMySQLFieldDesc*>(&FieldDesc);
  if (field == nullptr || field->FTableInfo == nullptr) return;
  auto* table = static_cast<TMyTableInfo*>(field->FTableInfo);
  if (table->TimestampField() != field) return;
  const rtl::TDateTime stamp = rtl::VarIsNull(Value) || rtl::VarIsEmpty(Value) ? 0 : rtl::VarToDateTime(Value);
  if (stamp > table->MaxTimestamp()) table->SetMaxTimestamp(stamp);
}

void TMyDataSetUpdater::InitUpdateQueryOptions(TStatementType) {
  auto* updateDataSet = dynamic_cast<TCustomMyDataSet*>(UpdateDataSet());
  auto* dataSet = dynamic_cast<TCustomMyDataSet*>(DADataSet());
  if (updateDataSet == nullptr || dataSet == nullptr) return;
  updateDataSet->Options().SetEnableBoolean(dataSet->Options().EnableBoolean());
  updateDataSet->Options().SetBinaryAsString(dataSet->Options().BinaryAsString());
}

}  // namespace velmora::dac
