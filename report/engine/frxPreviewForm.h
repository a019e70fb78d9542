#pragma once
// The preview window: the preview control under a row of navigation buttons, the page
// status below. ShowPreparedReport shows it through the preview hook.

#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"
#include "report/engine/frxPreview.h"

namespace velmora::report {

class TfrxPreviewForm : public ui::TForm {
  VELMORA_CLASS(TfrxPreviewForm, ui::TForm)

 public:
  explicit TfrxPreviewForm(rtl::TComponent* owner);
  ~TfrxPreviewForm() override;

  // Binds the window to the report and its prepared pages.
  void Init(TfrxReport* report);
  TfrxPreview* Preview() const { return FPreview; }
  TfrxReport* Report() const { return FPreview->Report(); }
  // Status panel 0: "Page n of n".
  const String& StatusText() const { return FStatus->Caption(); }
  ui::TButton& CancelB() const { return *FCancelB; }
  bool FullScreen() const { return FFullScreen; }
  ui::TComboBox& ZoomCB() const { return *FZoomCB; }
  ui::TEdit& PageE() const { return *FPageE; }
  // The zoom box's choice: its last two entries are page width and whole page; a typed
  // percentage ("150 %") is the zoom × 100; an empty or unreadable text changes nothing.
  void ZoomCBClick();
  // The typed page number, or the current page when it is no number.
  void PageEClick();
  void SwitchToFullScreen();

 private:
  void pageChanged(Integer pageNo);
  void showZoom();
  ui::TButton* addButton(const String& caption, Integer left, std::function<void()> action);

  ui::TPanel* FToolBar = nullptr;
  ui::TPanel* FStatusBar = nullptr;
  ui::TLabel* FStatus = nullptr;
  ui::TButton* FCancelB = nullptr;
  ui::TComboBox* FZoomCB = nullptr;
  ui::TEdit* FPageE = nullptr;
  TfrxPreview* FPreview = nullptr;
  ui::TFormBorderStyle FOldBS = ui::bsSizeable;
  ui::TWindowState FOldState = ui::wsNormal;
  bool FFullScreen = false;
};

// The preview hook ShowPreparedReport calls: a modal window, or with the preview options'
// Modal off one that frees itself when closed.
void ShowPreviewWindow(TfrxReport* report);

}  // namespace velmora::report
