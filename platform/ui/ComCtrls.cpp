/*
 * Implements a date and time picker with its drop-down month calendar, and a progress bar. The
 * picker holds the state: dateTime_ counts days, with the time of day as the fraction, and marked_
 * is the day highlighted in the calendar. The calendar keeps no date of its own; it derives its
 * page from marked_ and sends taps back through mark and pick. Moving the mark leaves dateTime_
 * alone until pick stores the day. The picker's setters fire no OnChange; the key handler and pick
 * do so after storing the new value.
 */
#include "platform/ui/ComCtrls.h"

#include <algorithm>
#include <cmath>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Numbers.h"
#include "platform/ui/Forms.h"

namespace velmora::ui {

using namespace velmora::rtl;

namespace {

// The same day of another month, or that month's last day when it is shorter.
TDate addMonths(TDate date, int months) {
  Word year = 0;
  Word month = 0;
  Word day = 0;
  DecodeDate(date, year, month, day);
  // Counting months from zero lets the division carry across year ends in both directions. 31
  // January plus one month leaves remainder 1, February, and in a common year min(31, 28) makes it
  // the 28th.
  const int index = year * 12 + (month - 1) + months;
  const auto newYear = static_cast<Word>(index / 12);
  const auto newMonth = static_cast<Word>(index % 12 + 1);
  return EncodeDate(newYear, newMonth, std::min(day, DaysInMonth(newYear, newMonth)));
}

bool inside(const TRect& rect, TPoint point) {
  return point.X >= rect.Left && point.X < rect.Right && point.Y >= rect.Top && point.Y < rect.Bottom;
}

}  // namespace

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

// Joins the new whole days to the old fraction: 45000.75 set to 45010.5 becomes 45010.75.
void TDateTimePicker::SetDate(TDate value) { SetDateTime(std::floor(value) + Time()); }

TTime TDateTimePicker::Time() const { return dateTime_ - std::floor(dateTime_); }

void TDateTimePicker::SetTime(TTime value) { SetDateTime(Date() + (value - std::floor(value))); }

void TDateTimePicker::SetKind(TDateTimeKind value) {
  kind_ = value;
  Changed(TPeerChange::State);
}

void TDateTimePicker::DoKeyDown(Word& key, TShiftState shift) {
  if (DroppedDown()) {
    switch (key) {
      case VK_LEFT: mark(marked_ - 1); break;
      case VK_RIGHT: mark(marked_ + 1); break;
      case VK_UP: mark(marked_ - 7); break;
      case VK_DOWN: mark(marked_ + 7); break;
      case VK_PRIOR: mark(addMonths(marked_, -1)); break;
      case VK_NEXT: mark(addMonths(marked_, 1)); break;
      case VK_RETURN: pick(marked_); break;
      case VK_ESCAPE: CloseUp(); break;
      default: return;
    }
    key = 0;
    return;
  }
  // Has to come before the stepping below, where Alt+Down would lower the date by a day.
  if (kind_ == dtkDate && (key == VK_F4 || (key == VK_DOWN && shift.Contains(ssAlt)))) {
    DropDown();
    key = 0;
    return;
  }
  if (key != VK_UP && key != VK_DOWN) return;
  const double step = kind_ == dtkDate ? 1.0 : 1.0 / MinsPerDay;
  SetDateTime(dateTime_ + (key == VK_UP ? step : -step));
  key = 0;
  if (OnChange) OnChange(this);
}

void TDateTimePicker::DoExit() {
  CloseUp();
  TWinControl::DoExit();
}

void TDateTimePicker::MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) {
  TWinControl::MouseDown(button, shift, x, y);
  if (button != mbLeft || kind_ != dtkDate) return;
  if (DroppedDown()) CloseUp();
  else DropDown();
}

void TDateTimePicker::DropDown() {
  TCustomForm* form = ParentForm();
  if (form == nullptr || kind_ != dtkDate) return;
  if (calendar_ == nullptr) calendar_ = new TDateTimePickerCalendar(this);
  // Under the picker, or above it when the form ends first; over every other control.
  const Integer width = 7 * TDateTimePickerCalendar::kCellWidth;
  const Integer height = 8 * TDateTimePickerCalendar::kCellHeight;
  TPoint at = ClientToForm({0, Height()});
  // On a form 600 high with the picker at 400 to 424, the calendar's 256 pixels would reach 680,
  // so it opens at 400 - 256 = 144. The clamps at 0 keep its top left corner on a form that is too
  // small.
  if (at.Y + height > form->ClientHeight()) at.Y = std::max(ClientToForm({0, 0}).Y - height, 0);
  at.X = std::max(std::min(at.X, form->ClientWidth() - width), 0);
  // Done even when the form is the same: adding the calendar anew puts it in front of controls
  // added since.
  calendar_->SetParent(nullptr);
  calendar_->SetParent(form);
  calendar_->SetBounds(at.X, at.Y, width, height);
  marked_ = Date();
  calendar_->Show();
  calendar_->Invalidate();
}

void TDateTimePicker::CloseUp() {
  if (DroppedDown()) calendar_->Hide();
}

void TDateTimePicker::mark(TDate day) {
  marked_ = day;
  if (calendar_ != nullptr) calendar_->Invalidate();
}

void TDateTimePicker::pick(TDate day) {
  // Closing first means an OnChange handler finds the calendar already hidden. Picking the current
  // day closes it without firing.
  CloseUp();
  if (day == Date()) return;
  SetDate(day);
  if (OnChange) OnChange(this);
}

// --- TDateTimePickerCalendar -------------------------------------------------------------

TDateTimePickerCalendar::TDateTimePickerCalendar(TDateTimePicker* picker)
    : TCustomControl(picker), picker_(*picker) {
  SetTabStop(false);
  SetVisible(false);
  SetColor(graphics::clWindow);
}

TDate TDateTimePickerCalendar::firstShown() const {
  Word year = 0;
  Word month = 0;
  Word day = 0;
  DecodeDate(picker_.MarkedDay(), year, month, day);
  // The page follows the marked day's month. A month beginning on a Sunday goes back (1 + 5) % 7 =
  // 6 days, one beginning on a Monday (2 + 5) % 7 = 0.
  const TDate first = EncodeDate(year, month, 1);
  // DayOfWeek counts from Sunday (1); the weeks start on Monday.
  return first - (DayOfWeek(first) + 5) % 7;
}

// Days of neighbouring months that fill up the 42 cells get a rectangle too. Index 10 is column 3
// of the second week: left 3 * 40 = 120, top (2 + 1) * 32 = 96.
TRect TDateTimePickerCalendar::DayRect(TDate day) const {
  const auto index = static_cast<Integer>(std::floor(day) - firstShown());
  if (index < 0 || index >= 42) return {};
  const Integer left = (index % 7) * kCellWidth;
  const Integer top = (2 + index / 7) * kCellHeight;
  return {left, top, left + kCellWidth, top + kCellHeight};
}

void TDateTimePickerCalendar::MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) {
  TCustomControl::MouseDown(button, shift, x, y);
  if (button != mbLeft) return;
  const TPoint point{x, y};
  if (inside(PreviousMonthRect(), point)) {
    picker_.mark(addMonths(picker_.MarkedDay(), -1));
    return;
  }
  if (inside(NextMonthRect(), point)) {
    picker_.mark(addMonths(picker_.MarkedDay(), 1));
    return;
  }
  // Ruling out negative and header coordinates first keeps the divisions from rounding into a
  // wrong cell. They undo DayRect: (130, 100) gives (3 - 2) * 7 + 3 = 10.
  if (y < 2 * kCellHeight || x < 0 || x >= 7 * kCellWidth) return;
  const Integer index = (y / kCellHeight - 2) * 7 + x / kCellWidth;
  if (index < 42) picker_.pick(firstShown() + index);
}

void TDateTimePickerCalendar::Paint() {
  TCanvas& canvas = *Canvas();
  canvas.Pen().SetColor(graphics::clBtnShadow);
  canvas.Brush().SetStyle(graphics::bsSolid);
  canvas.Brush().SetColor(Color());
  canvas.Rectangle(ClientRect());
  const auto centred = [&](const TRect& cell, const String& text) {
    const graphics::TSize extent = canvas.TextExtent(text);
    canvas.TextOut(cell.Left + (cell.Width() - extent.cx) / 2, cell.Top + (cell.Height() - extent.cy) / 2, text);
  };
  // With a clear brush, text leaves the fill behind it intact; the marked cell switches to solid
  // just for its highlight.
  canvas.Brush().SetStyle(graphics::bsClear);
  centred(PreviousMonthRect(), u"<");
  centred(NextMonthRect(), u">");
  centred({kCellWidth, 0, 6 * kCellWidth, kCellHeight}, FormatDateTime(u"mmmm yyyy", picker_.MarkedDay()));
  const TDate first = firstShown();
  for (Integer column = 0; column < 7; ++column) {
    centred({column * kCellWidth, kCellHeight, (column + 1) * kCellWidth, 2 * kCellHeight},
            FormatDateTime(u"ddd", first + column));
  }
  Word year = 0;
  Word month = 0;
  Word day = 0;
  DecodeDate(picker_.MarkedDay(), year, month, day);
  for (Integer index = 0; index < 42; ++index) {
    const TDate shown = first + index;
    const TRect cell = DayRect(shown);
    Word shownYear = 0;
    Word shownMonth = 0;
    DecodeDate(shown, shownYear, shownMonth, day);
    const bool marked = shown == std::floor(picker_.MarkedDay());
    if (marked) {
      canvas.Brush().SetStyle(graphics::bsSolid);
      canvas.Brush().SetColor(graphics::clHighlight);
      canvas.FillRect(cell);
      canvas.Brush().SetStyle(graphics::bsClear);
    }
    // Comparing months without the year is enough, as 42 days cannot reach the same month of
    // another year.
    canvas.Font().SetColor(marked ? graphics::clHighlightText
                                  : shownMonth == month ? graphics::clWindowText
                                                        : graphics::clGrayText);
    centred(cell, IntToStr(day));
  }
}

void TDateTimePicker::DefinePublished(TPublishedTable& table) {
  table.Republish(u"TabStop").Default(true);
  table.Republish(u"Color").Default(graphics::clWindow);
  VELMORA_PROPERTY(table, TDateTimePicker, Kind).Default(dtkDate);
  VELMORA_PROPERTY(table, TDateTimePicker, DateTime).NoDefault().Type(TypeInfoTDateTime());
  VELMORA_EVENT(table, TDateTimePicker, OnChange);
}

// --- TProgressBar --------------------------------------------------------------------

TProgressBar::TProgressBar(TComponent* owner) : TWinControl(owner) { SetBounds(0, 0, 150, 16); }

void TProgressBar::SetMin(Integer value) {
  min_ = value;
  SetPosition(position_);
}

void TProgressBar::SetMax(Integer value) {
  max_ = value;
  SetPosition(position_);
}

void TProgressBar::SetPosition(Integer value) {
  // The bounds are sorted because std::clamp needs low <= high, and Min can pass Max while the two
  // are set one after the other.
  position_ = std::clamp(value, std::min(min_, max_), std::max(min_, max_));
  Changed(TPeerChange::State);
}

void TProgressBar::StepIt() {
  const Integer next = position_ + step_;
  // The overshoot is carried over: in 0 to 100, 90 plus 30 gives 20. Landing exactly on Max stays
  // there, and SetPosition caps an overshoot larger than the range.
  SetPosition(next > max_ ? min_ + (next - max_) : next);
}

double TProgressBar::Fraction() const {
  // Avoids dividing by zero for an empty range and also covers a reversed one.
  if (max_ <= min_) return 0;
  return static_cast<double>(position_ - min_) / (max_ - min_);
}

// The defaults match the member initialisers. Position is clamped to the range in force when it is
// set, so a wider range has to be set before a position that needs it.
void TProgressBar::DefinePublished(TPublishedTable& table) {
  VELMORA_PROPERTY(table, TProgressBar, Min).Default(0);
  VELMORA_PROPERTY(table, TProgressBar, Max).Default(100);
  VELMORA_PROPERTY(table, TProgressBar, Position).Default(0);
  VELMORA_PROPERTY(table, TProgressBar, Step).Default(10);
}

}  // namespace velmora::ui
