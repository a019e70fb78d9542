#pragma once
// The check box view: a tick, a cross, a plus or minus sign, or nothing, according to a
// Boolean taken from a data field or an expression. Clicking it in the preview toggles it.

#include "report/core/frxClass.h"

namespace velmora::report {

enum TfrxCheckStyle { csCross, csCheck, csLineCross, csPlus };
VELMORA_ENUM_TYPE(TfrxCheckStyle, csCross, csCheck, csLineCross, csPlus)
enum TfrxUncheckStyle { usEmpty, usCross, usLineCross, usMinus };
VELMORA_ENUM_TYPE(TfrxUncheckStyle, usEmpty, usCross, usLineCross, usMinus)

class TfrxCheckBoxView : public TfrxView {
  VELMORA_CLASS(TfrxCheckBoxView, TfrxView)

 public:
  // Checked, 5 mm square, a cross when checked and nothing when not.
  explicit TfrxCheckBoxView(rtl::TComponent* owner);
  static void DefinePublished(rtl::TPublishedTable& table);
  String GetDescription() override;

  // Background, the mark for the state and style, then the frame.
  void Draw(TCanvas& canvas, Extended scaleX, Extended scaleY, Extended offsetX, Extended offsetY) override;
  // A bound data field decides (Null unchecks); else a non-empty Expression; else the
  // designed state stays.
  void GetData() override;

  TColor CheckColor() const { return FCheckColor; }
  void SetCheckColor(TColor value) { FCheckColor = value; }
  bool Checked() const { return FChecked; }
  void SetChecked(bool value) { FChecked = value; }
  TfrxCheckStyle CheckStyle() const { return FCheckStyle; }
  void SetCheckStyle(TfrxCheckStyle value) { FCheckStyle = value; }
  TfrxUncheckStyle UncheckStyle() const { return FUncheckStyle; }
  void SetUncheckStyle(TfrxUncheckStyle value) { FUncheckStyle = value; }
  const String& Expression() const { return FExpression; }
  void SetExpression(const String& value) { FExpression = value; }

 protected:
  // In the preview a click inverts Checked and asks for a refresh; in the designer
  // nothing happens.
  bool DoMouseDown(Integer x, Integer y, rtl::TMouseButton button, rtl::TShiftState shift,
                   TfrxInteractiveEventsParams& eventParams) override;

 private:
  void drawMark();
  // The symbol-font character centred across the box, as high as the box.
  void drawSymbol(rtl::Char symbol);
  void drawLines(bool cross, bool horizontal, bool vertical);
  void drawStrokeCross();

  TColor FCheckColor = graphics::clBlack;
  bool FChecked = true;
  TfrxCheckStyle FCheckStyle = csCross;
  TfrxUncheckStyle FUncheckStyle = usEmpty;
  String FExpression;
};

// The component offered for placing check boxes on forms; it has no behaviour of its own.
class TfrxCheckBoxObject : public rtl::TComponent {
  VELMORA_CLASS(TfrxCheckBoxObject, rtl::TComponent)

 public:
  using TComponent::TComponent;
};

// Start-up of the unit, once: the classes join the class registry and the report object
// registry (button image 24); they leave the object registry at shutdown.
void StartCheckBox();

}  // namespace velmora::report
