#pragma once
// The preview's "Page Settings" dialog for one report page: a paper of the current printer
// or a custom size, orientation, margins, and whether all pages take the settings. Sizes
// show in centimetres or inches, as the designer's unit setting says; only the fields the
// user edited are written back, so that a value does not drift through the conversion.

#include <vector>

#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"
#include "report/core/frxClassPages.h"

namespace velmora::report {

enum TfrxDesignerUnits { duCM, duInches, duPixels, duChars };

class TfrxPageSettingsForm : public ui::TForm {
  VELMORA_CLASS(TfrxPageSettingsForm, ui::TForm)

 public:
  explicit TfrxPageSettingsForm(rtl::TComponent* owner);
  ~TfrxPageSettingsForm() override;

  TfrxReportPage* Page() const { return FPage; }
  void SetPage(TfrxReportPage* value) { FPage = value; }
  TfrxReport* Report() const { return FReport; }
  void SetReport(TfrxReport* value) { FReport = value; }
  // "Apply to all pages" is selected.
  bool NeedRebuild() const { return FApplyToAllRB->Checked(); }
  TfrxDesignerUnits Units() const { return FUnits; }

  ui::TGroupBox& SizeL() const { return *FSizeL; }
  ui::TComboBox& SizeCB() const { return *FSizeCB; }
  ui::TLabel& WidthL() const { return *FWidthL; }
  ui::TEdit& WidthE() const { return *FWidthE; }
  ui::TLabel& HeightL() const { return *FHeightL; }
  ui::TEdit& HeightE() const { return *FHeightE; }
  // The unit beside each size: width, height, then the left, top, right and bottom margins.
  ui::TLabel& UnitL1() const { return *FUnitL1; }
  ui::TLabel& UnitL2() const { return *FUnitL2; }
  ui::TLabel& UnitL3() const { return *FUnitL3; }
  ui::TLabel& UnitL4() const { return *FUnitL4; }
  ui::TLabel& UnitL5() const { return *FUnitL5; }
  ui::TLabel& UnitL6() const { return *FUnitL6; }
  ui::TGroupBox& OrientationL() const { return *FOrientationL; }
  ui::TRadioButton& PortraitRB() const { return *FPortraitRB; }
  ui::TRadioButton& LandscapeRB() const { return *FLandscapeRB; }
  // The pictures of an upright and of a lying sheet; the one of the chosen orientation shows.
  ui::TImage& PortraitImg() const { return *FPortraitImg; }
  ui::TImage& LandscapeImg() const { return *FLandscapeImg; }
  ui::TGroupBox& MarginsL() const { return *FMarginsL; }
  ui::TLabel& LeftL() const { return *FLeftL; }
  ui::TLabel& TopL() const { return *FTopL; }
  ui::TLabel& RightL() const { return *FRightL; }
  ui::TLabel& BottomL() const { return *FBottomL; }
  ui::TEdit& MarginLeftE() const { return *FMarginLeftE; }
  ui::TEdit& MarginTopE() const { return *FMarginTopE; }
  ui::TEdit& MarginRightE() const { return *FMarginRightE; }
  ui::TEdit& MarginBottomE() const { return *FMarginBottomE; }
  ui::TGroupBox& OtherL() const { return *FOtherL; }
  ui::TRadioButton& ApplyToCurRB() const { return *FApplyToCurRB; }
  ui::TRadioButton& ApplyToAllRB() const { return *FApplyToAllRB; }
  ui::TButton& OKB() const { return *FOKB; }
  ui::TButton& CancelB() const { return *FCancelB; }

  // The paper's real size from the printer for the chosen name and orientation.
  void SizeCBClick();

 private:
  // An edit with its unit label after it, named unitName.
  ui::TEdit* addEdit(ui::TWinControl* parent, Integer left, Integer top, const char16_t* unitName, ui::TLabel*& unit);
  String toDisplay(Extended mm) const;
  Extended fromDisplay(const String& text) const;
  void fill();
  void store();
  // What the page cannot take of the edited values, naming the field; empty when it can.
  String refusal(ui::TEdit*& field) const;
  void showOrientationPicture();

  TfrxReportPage* FPage = nullptr;
  TfrxReport* FReport = nullptr;
  TfrxDesignerUnits FUnits = duCM;
  bool FUpdating = false;
  ui::TGroupBox* FSizeL = nullptr;
  ui::TComboBox* FSizeCB = nullptr;
  ui::TLabel* FWidthL = nullptr;
  ui::TEdit* FWidthE = nullptr;
  ui::TLabel* FHeightL = nullptr;
  ui::TEdit* FHeightE = nullptr;
  ui::TLabel* FUnitL1 = nullptr;
  ui::TLabel* FUnitL2 = nullptr;
  ui::TLabel* FUnitL3 = nullptr;
  ui::TLabel* FUnitL4 = nullptr;
  ui::TLabel* FUnitL5 = nullptr;
  ui::TLabel* FUnitL6 = nullptr;
  ui::TGroupBox* FOrientationL = nullptr;
  ui::TRadioButton* FPortraitRB = nullptr;
  ui::TRadioButton* FLandscapeRB = nullptr;
  ui::TImage* FPortraitImg = nullptr;
  ui::TImage* FLandscapeImg = nullptr;
  ui::TGroupBox* FMarginsL = nullptr;
  ui::TLabel* FLeftL = nullptr;
  ui::TLabel* FTopL = nullptr;
  ui::TLabel* FRightL = nullptr;
  ui::TLabel* FBottomL = nullptr;
  ui::TEdit* FMarginLeftE = nullptr;
  ui::TEdit* FMarginTopE = nullptr;
  ui::TEdit* FMarginRightE = nullptr;
  ui::TEdit* FMarginBottomE = nullptr;
  ui::TGroupBox* FOtherL = nullptr;
  ui::TRadioButton* FApplyToCurRB = nullptr;
  ui::TRadioButton* FApplyToAllRB = nullptr;
  ui::TButton* FOKB = nullptr;
  ui::TButton* FCancelB = nullptr;
  // The edits the user changed since the dialog showed.
  std::vector<ui::TEdit*> FEdited;
  bool FOrientationEdited = false;
  bool FSizeEdited = false;
};

}  // namespace velmora::report
