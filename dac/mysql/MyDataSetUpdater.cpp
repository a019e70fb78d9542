// The MySQL dataset updater.
#include "dac/mysql/MyDataSetUpdater.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "dac/access/DBAccessConnection.h"
#include "dac/access/DBAccessDataSetService.h"
#include "dac/mysql/MyAccess.h"
#include "dac/mysql/MySqlInfo.h"
#include "dac/mysql/MySqlRecordSet.h"
#include "dac/mysql/MySqlValueReaders.h"
#include "platform/db/DB.h"
#include "platform/db/SqlTimSt.h"

namespace velmora::dac {

namespace {

// A date can come as a plain date variant or as an SQL timestamp variant, and both count.
bool isDateValue(const rtl::Variant& Value) { return Value.VarType() == rtl::varDate || db::VarIsSQLTimeStamp(Value); }

// Milliseconds since the date-time origin, rounded to the nearest one.
Int64 milliseconds(const rtl::Variant& Value) {
  // A date-time counts days, so 0.5 becomes 43200000. Most times of day have no exact binary
  // fraction; cutting instead of rounding could lose a millisecond and push a full minute back
  // into the one before.
  return static_cast<Int64>(std::llround(rtl::VarToDateTime(Value) * 86400000.0));
}

// Whole minutes, rounded down also before the origin.
Int64 minuteOf(Int64 Milliseconds) {
  // Integer division rounds towards zero, which would put -1 and 1 into the same minute 0. Here -1
  // gives -((1 + 59999) / 60000) = -1, and -60000 gives -1 as well.
  return Milliseconds >= 0 ? Milliseconds / 60000 : -((-Milliseconds + 59999) / 60000);
}

// An empty text is no number, so a missing part such as the hour in ":05:06" is refused.
bool isDigits(std::string_view Text) {
  return !Text.empty() && std::all_of(Text.begin(), Text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A text in one of the forms the server writes dates in: "YYYY-MM-DD", "YYYY-MM-DD HH:NN:SS"
// with up to six fraction digits, or a time "[-]H:NN:SS" with up to three hour digits and
// six fraction digits. False for any other text and for an invalid date.
bool readServerDate(const rtl::Variant& Value, rtl::TDateTime& Date) {
  if (!rtl::VarIsStr(Value)) return false;
  const String wide = Value.AsString();
  // Must come before the narrowing copy below: with ASCII alone each character fits into one char
  // and nothing is changed by the conversion.
  if (std::any_of(wide.begin(), wide.end(), [](char16_t c) { return c > 0x7F; })) return false;
  const std::string text(wide.begin(), wide.end());
  const std::string_view view(text);
  // The count of fraction digits after the point at At (0 at the end of the text), or -1 for
  // anything else, a lone point included.
  const auto fraction = [&](std::size_t At) -> Integer {
    if (At == view.size()) return 0;
    const std::string_view digits = view.substr(At + 1);
    // ".125" gives 3, while "." and ".1234567" give -1. Both callers have made sure that At is not
    // past the end.
    return view[At] == '.' && digits.size() <= 6 && isDigits(digits) ? static_cast<Integer>(digits.size()) : -1;
  };
  // The length is tested first, so the fixed positions exist. Only the shape is checked here; a
  // month 13 gets through and is left to the reading function.
  const bool dated = view.size() >= 10 && isDigits(view.substr(0, 4)) && view[4] == '-' &&
                     isDigits(view.substr(5, 2)) && view[7] == '-' && isDigits(view.substr(8, 2));
  if (dated && view.size() == 10) return ReadTextDate(text.data(), text.size(), Date);
  if (dated) {
    if (view.size() < 19 || view[10] != ' ' || !isDigits(view.substr(11, 2)) || view[13] != ':' ||
        !isDigits(view.substr(14, 2)) || view[16] != ':' || !isDigits(view.substr(17, 2)))
      return false;
    const Integer scale = fraction(19);
    if (scale < 0) return false;
    // For "2024-05-06 07:08:09.25" the scale is 2 and the length 22.
    return ReadTextDateTime(text.data(), text.size(), scale, static_cast<Integer>(text.size()), Date);
  }
  const std::size_t colon = view.find(':');
  const std::size_t sign = view.starts_with('-') ? 1 : 0;
  // In "-123:04:05" the sign takes 1 place and the colon stands at 4, which leaves three hour
  // digits. The subtraction can't go below zero, since a text that starts with a minus has its
  // colon at 1 or later.
  if (colon == std::string_view::npos || colon - sign > 3 || !isDigits(view.substr(sign, colon - sign)) ||
      view.size() < colon + 6 || !isDigits(view.substr(colon + 1, 2)) || view[colon + 3] != ':' ||
      !isDigits(view.substr(colon + 4, 2)))
    return false;
  // The place just after the seconds, where the text ends or the fraction begins.
  const std::size_t end = colon + 6;
  const Integer scale = fraction(end);
  if (scale < 0) return false;
  return ReadTextTime(text.data(), text.size(), scale, String(), Date);
}

}  // namespace

bool TCustomMyDataSetUpdater::IsEqualValues(const rtl::Variant& Value1, const rtl::Variant& Value2) {
  // A text as the server writes a date compares as that date.
  rtl::TDateTime read = 0;
  // The call repeats with the text replaced by its date. Both values are then dates, so it doesn't
  // come back here a second time.
  if (isDateValue(Value1) && readServerDate(Value2, read)) return IsEqualValues(Value1, rtl::Variant::FromDate(read));
  if (isDateValue(Value2) && readServerDate(Value1, read)) return IsEqualValues(rtl::Variant::FromDate(read), Value2);
  if (TDADataSetUpdater::IsEqualValues(Value1, Value2)) return true;
  // Values that aren't both dates get no tolerance: the answer of the base stands.
  if (!isDateValue(Value1) || !isDateValue(Value2)) return false;
  const Int64 ms1 = milliseconds(Value1);
  const Int64 ms2 = milliseconds(Value2);
  const Int64 minute1 = minuteOf(ms1);
  const Int64 minute2 = minuteOf(ms2);
  if (minute1 != minute2) return false;
  // Compares the milliseconds within the shared minute. 12:00:10.000 and 12:00:10.900 differ by
  // 900 and are equal, and so are 10.900 and 11.800 although the second changes. 12:00:59.900 and
  // 12:01:00.100 are only 200 apart but were already refused because the minutes differ.
  return std::abs((ms1 - minute1 * 60000) - (ms2 - minute2 * 60000)) < 1000;
}

void TCustomMyDataSetUpdater::SetUpdateQuery(TStatementType StatementType) {
  TDADataSetUpdater::SetUpdateQuery(StatementType);
  // Asked after the base call, so that it sees the query just set. The result is null when there
  // is no update dataset.
  if (TCustomDADataSet* updateDataSet = UpdateDataSet()) updateDataSet->SetFetchAll(true);
}

// The last insert id belongs to the session, so it has to be read on the connection that ran the
// INSERT. BeginConnection and EndConnection must stay paired, which is why the error path ends the
// connection too before it passes the exception on.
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
  // The server reports 0 when no automatic value was generated. Value is then left untouched.
  if (rtl::VarIsNull(id) || rtl::VarIsEmpty(id) || id.AsInt64() == 0) return false;
  Value = id.AsInt64();
  return true;
}

void TCustomMyDataSetUpdater::InitUpdateQueryOptions(TStatementType) {
  TCustomDADataSet* updateDataSet = UpdateDataSet();
  if (updateDataSet == nullptr) return;
  // Comes before GetIRecordSet, so that the update dataset has had its data objects created when
  // its record set is asked for.
  updateDataSet->CreateData();
  TCRRecordSet* target = updateDataSet->GetIRecordSet();
  TCRRecordSet* source = IRecordSet();
  rtl::Variant enableBoolean;
  if (target != nullptr && source != nullptr && source->GetProp(prEnableBoolean, enableBoolean))
    target->SetProp(prEnableBoolean, enableBoolean);
}

// Calculated fields have no column on the server, so their descriptions are marked before the base
// builds the statement; marking them afterwards would be too late for this one. The mark stays on
// the description after the call.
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

// A description of another class fails the cast and counts as not stamped.
bool TCustomMyDataSetUpdater::IsRefreshQuickField(const TFieldDesc& FieldDesc) const {
  const auto* field = dynamic_cast<const TMySQLFieldDesc*>(&FieldDesc);
  return field != nullptr && field->FIsCurrentTimestamp;
}

void TCustomMyDataSetUpdater::SaveRefreshQuickValue(const TFieldDesc& FieldDesc, const rtl::Variant& Value) {
  const auto* field = dynamic_cast<const TMySQLFieldDesc*>(&FieldDesc);
  if (field == nullptr || field->FTableInfo == nullptr) return;
  // The cast is unchecked and relies on MySQL field descriptions pointing to a TMyTableInfo.
  auto* table = static_cast<TMyTableInfo*>(field->FTableInfo);
  // Only the table's one stamp column feeds the maximum; another TIMESTAMP column of the same
  // table is ignored.
  if (table->TimestampField() != field) return;
  const rtl::TDateTime stamp = rtl::VarIsNull(Value) || rtl::VarIsEmpty(Value) ? 0 : rtl::VarToDateTime(Value);
  // The stored stamp only grows, so rows may arrive in any order. A null value was turned into 0,
  // the date-time origin, and can't displace a later stamp.
  if (stamp > table->MaxTimestamp()) table->SetMaxTimestamp(stamp);
}

// Replaces the inherited version without calling it and works through the component options
// instead of the record set. It does nothing unless both datasets are MySQL ones; the casts also
// give null for a missing dataset.
void TMyDataSetUpdater::InitUpdateQueryOptions(TStatementType) {
  auto* updateDataSet = dynamic_cast<TCustomMyDataSet*>(UpdateDataSet());
  auto* dataSet = dynamic_cast<TCustomMyDataSet*>(DADataSet());
  if (updateDataSet == nullptr || dataSet == nullptr) return;
  updateDataSet->Options().SetEnableBoolean(dataSet->Options().EnableBoolean());
  updateDataSet->Options().SetBinaryAsString(dataSet->Options().BinaryAsString());
}

}  // namespace velmora::dac
