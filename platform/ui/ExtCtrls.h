#pragma once
// Panels, pictures, paint boxes, radio groups and timers.

#include <memory>
#include <vector>

#include "platform/rtl/MessageLoop.h"
#include "platform/rtl/StringList.h"
#include "platform/ui/Controls.h"
#include "platform/ui/StdCtrls.h"

namespace velmora::ui {

enum TPanelBevel { bvNone, bvLowered, bvRaised, bvSpace };
VELMORA_ENUM_TYPE(TPanelBevel, bvNone, bvLowered, bvRaised, bvSpace)

// A plain area holding controls. With BevelOuter raised or lowered its edge is drawn
// BevelWidth pixels wide, light above and left for raised, dark for lowered; panels here
// draw no edge unless asked.
class TPanel : public TCustomControl {
  VELMORA_CLASS(TPanel, TCustomControl)

 public:
  explicit TPanel(TComponent* owner);
  TControlKind ControlKind() const override { return TControlKind::Panel; }
  bool AcceptsControls() const override { return true; }
  TPanelBevel BevelOuter() const { return bevelOuter_; }
  void SetBevelOuter(TPanelBevel value);
  Integer BevelWidth() const { return bevelWidth_; }
  void SetBevelWidth(Integer value);

  static void DefinePublished(rtl::TPublishedTable& table);

 protected:
  void Paint() override;

 private:
  TPanelBevel bevelOuter_ = bvNone;
  Integer bevelWidth_ = 1;
};

class TImage : public TGraphicControl {
  VELMORA_CLASS(TImage, TGraphicControl)

 public:
  explicit TImage(TComponent* owner);
  ~TImage() override;
  graphics::TPicture* Picture() const { return picture_.get(); }
  void SetPicture(graphics::TPicture* value) { picture_->Assign(value); }
  // Scales the picture to the control's size; otherwise drawn at the top-left corner.
  bool Stretch() const { return stretch_; }
  void SetStretch(bool value);

  static void DefinePublished(rtl::TPublishedTable& table);

 protected:
  void Paint() override;

 private:
  std::unique_ptr<graphics::TPicture> picture_;
  bool stretch_ = false;
};

class TPaintBox : public TGraphicControl {
  VELMORA_CLASS(TPaintBox, TGraphicControl)

 public:
  explicit TPaintBox(TComponent* owner);
  TNotifyEvent OnPaint;

  static void DefinePublished(rtl::TPublishedTable& table);

 protected:
  void Paint() override;
};

// A group box of radio buttons, one per line of Items, laid out in Columns. A click on
// one sets ItemIndex and fires the group's OnClick.
class TRadioGroup : public TGroupBox {
  VELMORA_CLASS(TRadioGroup, TGroupBox)

 public:
  explicit TRadioGroup(TComponent* owner);
  ~TRadioGroup() override;
  // Its buttons come from Items; nothing else is placed into it.
  bool AcceptsControls() const override { return false; }
  rtl::TStrings* Items() const { return items_.get(); }
  void SetItems(rtl::TStrings* value) { items_->Assign(value); }
  // -1 for none; setting it checks that button and fires nothing.
  Integer ItemIndex() const { return itemIndex_; }
  void SetItemIndex(Integer value);
  // Raises EInvalidOperation "Columns must be between 1 and 16" outside that range.
  Integer Columns() const { return columns_; }
  void SetColumns(Integer value);
  // The radio button of an item; raises EListError "List index out of bounds (%d)".
  TRadioButton* Buttons(Integer index) const;
  void SetBounds(Integer left, Integer top, Integer width, Integer height) override;

  static void DefinePublished(rtl::TPublishedTable& table);

 private:
  void rebuild();
  void arrange();
  void updateTabStops();
  void buttonClicked(TObject* sender);

  std::unique_ptr<rtl::TStringList> items_;
  std::vector<TRadioButton*> buttons_;
  Integer itemIndex_ = -1;
  Integer columns_ = 1;
  // Set while the group checks a button itself, so that no click is reported.
  bool updating_ = false;
};

// Ticks on the message loop of the thread that made it, every Interval ms while Enabled
// and OnTimer is assigned. Switching it off and on, changing the interval or assigning the
// handler starts a full period again.
class TTimer : public TComponent {
  VELMORA_CLASS(TTimer, TComponent)

 public:
  explicit TTimer(TComponent* owner);
  ~TTimer() override;
  Cardinal Interval() const { return timer_.Interval(); }
  void SetInterval(Cardinal value) { timer_.SetInterval(value); }
  bool Enabled() const { return timer_.Enabled(); }
  void SetEnabled(bool value) { timer_.SetEnabled(value); }

  rtl::HookedEvent<void(TObject* sender)> OnTimer{[this](TNotifyEvent handler) {
    OnTimer.Store(handler);
    timer_.OnTimer = handler;
  }};

  static void DefinePublished(rtl::TPublishedTable& table);

 private:
  rtl::TLoopTimer timer_{this};
};

}  // namespace velmora::ui
