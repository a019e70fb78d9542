#pragma once
// The on-screen keyboard: a tap on a key types it into the focused control of the form,
// through the form's key input, as a hardware key would. The keyboard never takes the
// focus itself. It types small letters; its Shift and Caps Lock keys give capitals.

#include <vector>

#include "platform/ui/Controls.h"

namespace velmora::ui {

class TTouchKeyboard : public TCustomControl {
  VELMORA_CLASS(TTouchKeyboard, TCustomControl)

 public:
  struct TKeyCap {
    String Caption;
    Word Key;
    // The character the key types; #0 for none.
    Char Typed;
    // In the keyboard's client coordinates.
    TRect Bounds;
  };

  explicit TTouchKeyboard(TComponent* owner);
  // Only "Standard" exists; another name raises EInvalidOperation "Unknown keyboard
  // layout '<name>'".
  const String& Layout() const { return layout_; }
  void SetLayout(const String& value);
  // The keys of the layout at the current size, their captions and characters as Shift
  // and Caps Lock make them now.
  const std::vector<TKeyCap>& Keys() const { return keys_; }
  // Shift is on for the next key that types; Caps Lock until its key is tapped again.
  bool ShiftOn() const { return shift_; }
  bool CapsLockOn() const { return capsLock_; }
  // The key under a point of the client area; nullptr for none.
  const TKeyCap* KeyAt(TPoint point) const;
  void SetBounds(Integer left, Integer top, Integer width, Integer height) override;

  static void DefinePublished(rtl::TPublishedTable& table);

 protected:
  void MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) override;
  void Paint() override;

 private:
  void layOut();

  String layout_ = u"Standard";
  std::vector<TKeyCap> keys_;
  bool shift_ = false;
  bool capsLock_ = false;
};

}  // namespace velmora::ui
