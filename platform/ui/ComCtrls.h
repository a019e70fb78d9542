#pragma once
// The date and time picker, the progress bar, the up-down arrows and the page control.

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

// Two arrows that step Position between Min and Max by Increment. With an Associate the
// position is written into that control's text, and read back from it before a step, so
// a number typed there is where the next step starts.
class TUpDown : public TCustomControl {
  VELMORA_CLASS(TUpDown, TCustomControl)

 public:
  explicit TUpDown(TComponent* owner);
  Integer Min() const { return min_; }
  void SetMin(Integer value);
  Integer Max() const { return max_; }
  void SetMax(Integer value);
  Integer Increment() const { return increment_; }
  void SetIncrement(Integer value) { increment_ = value; }
  // Kept within Min and Max; shown in the Associate.
  Integer Position() const { return position_; }
  void SetPosition(Integer value);
  TWinControl* Associate() const { return associate_; }
  void SetAssociate(TWinControl* value);
  // Steps once, as a press on the upper (true) or the lower arrow does.
  void Step(bool up);

  TNotifyEvent OnChange;

  static void DefinePublished(rtl::TPublishedTable& table);

 protected:
  void MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) override;
  void DoKeyDown(Word& key, TShiftState shift) override;
  void Paint() override;
  void Notification(TComponent* component, rtl::TOperation operation) override;

 private:
  Integer min_ = 0, max_ = 100, increment_ = 1, position_ = 0;
  TWinControl* associate_ = nullptr;
};

// A bar filled from the left as far as Position lies between Min and Max. Position is kept
// within the range; StepIt moves it on by Step and starts again at Min once past Max.
class TProgressBar : public TWinControl {
  VELMORA_CLASS(TProgressBar, TWinControl)

 public:
  explicit TProgressBar(TComponent* owner);
  Integer Min() const { return min_; }
  void SetMin(Integer value);
  Integer Max() const { return max_; }
  void SetMax(Integer value);
  Integer Position() const { return position_; }
  void SetPosition(Integer value);
  Integer Step() const { return step_; }
  void SetStep(Integer value) { step_ = value; }
  void StepIt();
  // How much of the bar is filled, from 0 to 1 (0 when the range is empty).
  double Fraction() const;
  TControlKind ControlKind() const override { return TControlKind::ProgressBar; }

  static void DefinePublished(rtl::TPublishedTable& table);

 private:
  Integer min_ = 0, max_ = 100, position_ = 0, step_ = 10;
};

class TPageControl;

// One page of a page control: a panel that fills the control under its tab row and is
// shown only while it is the active page.
class TTabSheet : public TWinControl {
  VELMORA_CLASS(TTabSheet, TWinControl)

 public:
  explicit TTabSheet(TComponent* owner);
  ~TTabSheet() override;
  bool AcceptsControls() const override { return true; }
  TPageControl* PageControl() const { return pageControl_; }
  // Moves the sheet to another page control (nullptr takes it out).
  void SetPageControl(TPageControl* value);
  // Place among the page control's pages; -1 outside one.
  Integer PageIndex() const;
  // A sheet whose tab is hidden can still be made active from code.
  bool TabVisible() const { return tabVisible_; }
  void SetTabVisible(bool value);
  void SetParent(TWinControl* parent) override;
  TControlKind ControlKind() const override { return TControlKind::Panel; }

  static void DefinePublished(rtl::TPublishedTable& table);

 protected:
  void TextChanged() override;

 private:
  friend class TPageControl;
  TPageControl* pageControl_ = nullptr;
  bool tabVisible_ = true;
};

// Pages under a row of tabs; a press on a tab makes its page active (OnChanging may refuse,
// OnChange follows). The control paints the tab row itself.
class TPageControl : public TCustomControl {
  VELMORA_CLASS(TPageControl, TCustomControl)

 public:
  static constexpr Integer kTabHeight = 22;

  explicit TPageControl(TComponent* owner);
  ~TPageControl() override;
  Integer PageCount() const { return static_cast<Integer>(pages_.size()); }
  // Raises EListError "List index out of bounds (%d)".
  TTabSheet* Pages(Integer index) const;
  TTabSheet* ActivePage() const { return activePage_; }
  // Shows the page and hides the others; fires nothing. The page must be one of these.
  void SetActivePage(TTabSheet* page);
  Integer ActivePageIndex() const;
  void SetActivePageIndex(Integer value);
  // The tab of a page with a visible tab, in the control's client coordinates; empty
  // otherwise. Tabs are as wide as their captions plus 16.
  TRect TabRect(Integer index) const;
  // The page whose tab is under a point; -1 for none.
  Integer IndexOfTabAt(Integer x, Integer y) const;

  // The pages keep filling the area under the tabs.
  void SetBounds(Integer left, Integer top, Integer width, Integer height) override;

  TNotifyEvent OnChange;
  rtl::Event<void(TObject* sender, bool& allowChange)> OnChanging;

  static void DefinePublished(rtl::TPublishedTable& table);

 protected:
  void MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) override;
  void Paint() override;

 private:
  friend class TTabSheet;
  void insertPage(TTabSheet* page);
  void removePage(TTabSheet* page);
  void placePage(TTabSheet* page);

  std::vector<TTabSheet*> pages_;
  TTabSheet* activePage_ = nullptr;
};

}  // namespace velmora::ui
