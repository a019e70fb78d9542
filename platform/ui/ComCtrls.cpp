#include "platform/ui/ComCtrls.h"

#include <cmath>

#include "platform/rtl/DateTime.h"

namespace velmora::ui {

using namespace velmora::rtl;

TDateTimePicker::TDateTimePicker(TComponent* owner) : TWinControl(owner), dateTime_(rtl::Now()) {
  SetTabStop(true);
  SetColor(graphics::clWindow);
}

void TDateTimePicker::SetDateTime(TDateTime value) {
  if (value == dateTime_) return;
  dateTime_ = value;
  Changed(TPeerChange::State);
}

TDate TDateTimePicker::Date() const { return std::floor(dateTime_); }

void TDateTimePicker::SetDate(TDate value) { SetDateTime(std::floor(value) + Time()); }

TTime TDateTimePicker::Time() const { return dateTime_ - std::floor(dateTime_); }

void TDateTimePicker::SetTime(TTime value) { SetDateTime(Date() + (value - std::floor(value))); }

void TDateTimePicker::SetKind(TDateTimeKind value) {
  kind_ = value;
  Changed(TPeerChange::State);
}

void TDateTimePicker::DoKeyDown(Word& key, TShiftState) {
  if (key != VK_UP && key != VK_DOWN) return;
  const double step = kind_ == dtkDate ? 1.0 : 1.0 / MinsPerDay;
  SetDateTime(dateTime_ + (key == VK_UP ? step : -step));
  key = 0;
  if (OnChange) OnChange(this);
}

void TDateTimePicker::DefinePublished(TPublishedTable& table) {
  table.Republish(u"TabStop").Default(true);
  table.Republish(u"Color").Default(graphics::clWindow);
  VELMORA_PROPERTY(table, TDateTimePicker, Kind).Default(dtkDate);
  VELMORA_PROPERTY(table, TDateTimePicker, DateTime).NoDefault().Type(TypeInfoTDateTime());
  VELMORA_EVENT(table, TDateTimePicker, OnChange);
}

}  // namespace velmora::ui
