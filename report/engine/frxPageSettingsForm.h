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

  ui::TComboBox& SizeCB() const { return *FSizeCB; }
  ui::TEdit& WidthE() const { return *FWidthE; }
  ui::TEdit& HeightE() const { return *FHeightE; }
  ui::TRadioButton& PortraitRB() const { return *FPortraitRB; }
  ui::TRadioButton& LandscapeRB() const { return *FLandscapeRB; }
  // The pictures of an upright and of a lying sheet; the one of the chosen orientation shows.
  ui::TImage& PortraitImg() const { return *FPortraitImg; }
  ui::TImage& LandscapeImg() const { return *FLandscapeImg; }
  ui::TEdit& MarginLeftE() const { return *FMarginLeftE; }
  ui::TEdit& MarginTopE() const { return *FMarginTopE; }
  ui::TEdit& MarginRightE() const { return *FMarginRightE; }
  ui::TEdit& MarginBottomE() const { return *FMarginBottomE; }
  ui::TRadioButton& ApplyToAllRB() const { return *FApplyToAllRB; }
  ui::TButton& OKB() const { return *FOKB; }
  ui::TButton& CancelB() const { return *FCancelB; }

  // The paper's real size from the printer for the chosen name and orientation.
  void SizeCBClick();

 private:
  ui::TEdit* addEdit(ui::TWinControl* parent, Integer left, Integer top);
  String toDisplay(Extended mm) const;
  Extended fromDisplay(const String& text) const;
  void fill();
  void store();
  void showOrientationPicture();

  TfrxReportPage* FPage = nullptr;
  TfrxReport* FReport = nullptr;
  TfrxDesignerUnits FUnits = duCM;
  bool FUpdating = false;
  ui::TComboBox* FSizeCB = nullptr;
  ui::TEdit* FWidthE = nullptr;
  ui::TEdit* FHeightE = nullptr;
  ui::TRadioButton* FPortraitRB = nullptr;
  ui::TRadioButton* FLandscapeRB = nullptr;
  ui::TImage* FPortraitImg = nullptr;
  ui::TImage* FLandscapeImg = nullptr;
  ui::TEdit* FMarginLeftE = nullptr;
  ui::TEdit* FMarginTopE = nullptr;
  ui::TEdit* FMarginRightE = nullptr;
  ui::TEdit* FMarginBottomE = nullptr;
  ui::TRadioButton* FApplyToCurRB = nullptr;
  ui::TRadioButton* FApplyToAllRB = nullptr;
  ui::TButton* FOKB = nullptr;
  ui::TButton* FCancelB = nullptr;
  std::vector<ui::TLabel*> FUnitLabels;
  // The edits the user changed since the dialog showed.
  std::vector<ui::TEdit*> FEdited;
  bool FOrientationEdited = false;
  bool FSizeEdited = false;
};

}  // namespace velmora::report
