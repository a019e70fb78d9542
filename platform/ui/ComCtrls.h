#pragma once
// The date and time picker.

#include "platform/ui/Controls.h"

namespace velmora::ui {

enum TDateTimeKind { dtkDate, dtkTime };
VELMORA_ENUM_TYPE(TDateTimeKind, dtkDate, dtkTime)

class TDateTimePicker;

// The month calendar a date picker drops down over its form, under the picker: a header
// with the month's name between "<" and ">" (the previous and the next month), a row of
// weekday names, then six weeks, Monday first. A tap on a day picks it.
class TDateTimePickerCalendar : public TCustomControl {
  VELMORA_CLASS(TDateTimePickerCalendar, TCustomControl)

 public:
  static constexpr Integer kCellWidth = 40;
  static constexpr Integer kCellHeight = 32;

  explicit TDateTimePickerCalendar(TDateTimePicker* picker);
  // Where a day's cell is, in the calendar's client coordinates; empty when the month shown
  // does not hold it.
  TRect DayRect(rtl::TDate day) const;
  TRect PreviousMonthRect() const { return {0, 0, kCellWidth, kCellHeight}; }
  TRect NextMonthRect() const { return {6 * kCellWidth, 0, 7 * kCellWidth, kCellHeight}; }

 protected:
  void MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) override;
  void Paint() override;

 private:
  // The Monday the first shown week starts on.
  rtl::TDate firstShown() const;
  TDateTimePicker& picker_;
};

// Holds one TDateTime; Kind tells which part the user edits. Up and Down step it by a day
// (dtkDate) or a minute (dtkTime) and fire OnChange; setting it from code fires nothing.
// A date picker drops down its calendar when tapped, or with F4 or Alt+Down; while it is
// down the arrows move the marked day (a week with Up and Down), Page Up and Page Down
// turn the month, Enter or a tap picks the day (OnChange), Escape or leaving the picker
// closes it unchanged.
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

  bool DroppedDown() const { return calendar_ != nullptr && calendar_->Visible(); }
  // Shows the calendar with the picked day marked; only a date picker on a form has one.
  void DropDown();
  void CloseUp();
  // The day marked in the calendar while it is down.
  rtl::TDate MarkedDay() const { return marked_; }
  // The calendar once it was first dropped down; nullptr before.
  TDateTimePickerCalendar* Calendar() const { return calendar_; }

  TNotifyEvent OnChange;

  static void DefinePublished(rtl::TPublishedTable& table);

 protected:
  void DoKeyDown(Word& key, TShiftState shift) override;
  void DoExit() override;
  void MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) override;

 private:
  friend class TDateTimePickerCalendar;
  void mark(rtl::TDate day);
  void pick(rtl::TDate day);

  rtl::TDateTime dateTime_ = 0;
  TDateTimeKind kind_ = dtkDate;
  TDateTimePickerCalendar* calendar_ = nullptr;  // owned by the picker, placed on its form
  rtl::TDate marked_ = 0;
};

}  // namespace velmora::ui
