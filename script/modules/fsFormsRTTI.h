#pragma once
// The forms module: controls, forms, data modules and the application object for scripts,
// and the event adapters that let a script procedure handle a control's or form's event.

#include <memory>

#include "platform/rtl/Component.h"
#include "platform/ui/Controls.h"
#include "script/fsInterpreter.h"

namespace velmora::script::forms {

// A component with no behaviour of its own; it marks the module in the class registry.
class TfsFormsRTTI : public rtl::TComponent {
  VELMORA_CLASS(TfsFormsRTTI, TComponent)

 public:
  using TComponent::TComponent;
};

// The adapters: each DoEvent has exactly the parameters of the event it stands for, passes
// them to the script procedure and writes the var ones back from what the procedure left.
class TfsNotifyEvent : public TfsCustomEvent {
 public:
  using TfsCustomEvent::TfsCustomEvent;
  void DoEvent(rtl::TObject* Sender);
  std::any GetMethod() override;
  int ArgumentCount() const override { return 1; }
  static std::unique_ptr<TfsCustomEvent> Make(rtl::TObject* instance, TfsProcVariable* handler);
};

// Button 0 left, 1 right, 2 middle; Shift as the bits 0 to 6 of the shift state.
class TfsMouseEvent : public TfsCustomEvent {
 public:
  using TfsCustomEvent::TfsCustomEvent;
  void DoEvent(rtl::TObject* Sender, rtl::TMouseButton Button, rtl::TShiftState Shift, rtl::Integer X, rtl::Integer Y);
  std::any GetMethod() override;
  int ArgumentCount() const override { return 5; }
  static std::unique_ptr<TfsCustomEvent> Make(rtl::TObject* instance, TfsProcVariable* handler);
};

class TfsMouseMoveEvent : public TfsCustomEvent {
 public:
  using TfsCustomEvent::TfsCustomEvent;
  void DoEvent(rtl::TObject* Sender, rtl::TShiftState Shift, rtl::Integer X, rtl::Integer Y);
  std::any GetMethod() override;
  int ArgumentCount() const override { return 4; }
  static std::unique_ptr<TfsCustomEvent> Make(rtl::TObject* instance, TfsProcVariable* handler);
};

// Key as an integer; 0 written back suppresses the key.
class TfsKeyEvent : public TfsCustomEvent {
 public:
  using TfsCustomEvent::TfsCustomEvent;
  void DoEvent(rtl::TObject* Sender, rtl::Word& Key, rtl::TShiftState Shift);
  std::any GetMethod() override;
  int ArgumentCount() const override { return 3; }
  static std::unique_ptr<TfsCustomEvent> Make(rtl::TObject* instance, TfsProcVariable* handler);
};

// Key as a one-character text; its first character is written back, and an empty text
// becomes #0, which drops the key.
class TfsKeyPressEvent : public TfsCustomEvent {
 public:
  using TfsCustomEvent::TfsCustomEvent;
  void DoEvent(rtl::TObject* Sender, rtl::Char& Key);
  std::any GetMethod() override;
  int ArgumentCount() const override { return 2; }
  static std::unique_ptr<TfsCustomEvent> Make(rtl::TObject* instance, TfsProcVariable* handler);
};

// Action as the ordinal of TCloseAction; a value outside it raises EConvertError.
class TfsCloseEvent : public TfsCustomEvent {
 public:
  using TfsCustomEvent::TfsCustomEvent;
  void DoEvent(rtl::TObject* Sender, rtl::TCloseAction& Action);
  std::any GetMethod() override;
  int ArgumentCount() const override { return 2; }
  static std::unique_ptr<TfsCustomEvent> Make(rtl::TObject* instance, TfsProcVariable* handler);
};

class TfsCloseQueryEvent : public TfsCustomEvent {
 public:
  using TfsCustomEvent::TfsCustomEvent;
  void DoEvent(rtl::TObject* Sender, bool& CanClose);
  std::any GetMethod() override;
  int ArgumentCount() const override { return 2; }
  static std::unique_ptr<TfsCustomEvent> Make(rtl::TObject* instance, TfsProcVariable* handler);
};

class TfsCanResizeEvent : public TfsCustomEvent {
 public:
  using TfsCustomEvent::TfsCustomEvent;
  void DoEvent(rtl::TObject* Sender, rtl::Integer& NewWidth, rtl::Integer& NewHeight, bool& Resize);
  std::any GetMethod() override;
  int ArgumentCount() const override { return 4; }
  static std::unique_ptr<TfsCustomEvent> Make(rtl::TObject* instance, TfsProcVariable* handler);
};

class TFunctions : public TfsRTTIModule {
 public:
  explicit TFunctions(TfsScript* AScript);
  static std::unique_ptr<TfsRTTIModule> Make(TfsScript* script);

 private:
  Variant CallMethod(rtl::TObject* Instance, const rtl::TClassInfo* ClassType, const String& MethodName,
                     Variant& Params);
  Variant GetProp(rtl::TObject* Instance, const rtl::TClassInfo* ClassType, const String& PropName);
  void SetProp(rtl::TObject* Instance, const rtl::TClassInfo* ClassType, const String& PropName,
               const Variant& Value);
};

// Appends the module to the module list once; the program calls it after the graphics
// module's registration.
void RegisterModule();

}  // namespace velmora::script::forms
