#pragma once
// The date and time picker.

#include "platform/ui/Controls.h"

namespace velmora::ui {

enum TDateTimeKind { dtkDate, dtkTime };
VELMORA_ENUM_TYPE(TDateTimeKind, dtkDate, dtkTime)

// Holds one TDateTime; Kind tells which part the user edits. Up and Down step it by a day
// (dtkDate) or a minute (dtkTime) and fire OnChange; setting it from code fires nothing.
class TDateTimePicker : public TWinControl {
  VELMORA_CLASS(TDateTimePicker, TWinControl)

 public:
  explicit TDateTimePicker(TComponent* owner);
  rtl::TDateTime DateTime() const { return dateTime_; }
  void SetDateTime(rtl::TDateTime value);
  // The whole days; setting it keeps the time of day.
  rtl::TDate Date() const;
  void SetDate(rtl::TDate value);
  // The time of day; setting it keeps the day.
  rtl::TTime Time() const;
  void SetTime(rtl::TTime value);
  TDateTimeKind Kind() const { return kind_; }
  void SetKind(TDateTimeKind value);
  TControlKind ControlKind() const override { return TControlKind::DateTimePicker; }

  TNotifyEvent OnChange;

  static void DefinePublished(rtl::TPublishedTable& table);

 protected:
  void DoKeyDown(Word& key, TShiftState shift) override;

 private:
  rtl::TDateTime dateTime_ = 0;
  TDateTimeKind kind_ = dtkDate;
};

}  // namespace velmora::ui
