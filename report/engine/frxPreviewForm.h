#pragma once
// The preview window: the preview control under a tool bar whose buttons the report's
// preview options choose, and a status bar with the page, the text of what the pointer is
// over and an object's hint. ShowPreparedReport shows it through the preview hook.

#include <vector>

#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"
#include "report/engine/frxCtrls.h"
#include "report/engine/frxPreview.h"

namespace velmora::report {

class TfrxPreviewForm : public ui::TForm, public TfrxPreviewWindowStatus {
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
  // Panels 1 (a link's address) and 2 (an object's hint).
  const String& MessageText(bool isHint) const { return (isHint ? FHintL : FMessageL)->Caption(); }
  void SetMessageText(const String& value, bool isHint) override;
  // A tool bar button by its name ("PrintB", "FindB", "OutlineB", ...); nullptr when the
  // window has none of that name.
  ui::TWinControl* ToolButton(const String& name) const;
  ui::TButton& CancelB() const { return *FCancelB; }
  bool FullScreen() const { return FFullScreen; }
  TfrxComboBox& ZoomCB() const { return *FZoomCB; }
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
  // Captions are resource texts by number.
  ui::TButton* addButton(const String& name, Integer caption, std::function<void()> action);
  ui::TCheckBox* addCheck(const String& name, Integer caption, std::function<void(bool)> action);
  // Places the shown tool bar controls left to right, on as many rows as they need.
  void arrangeToolBar();
  void updateControls();

  ui::TPanel* FToolBar = nullptr;
  ui::TPanel* FStatusBar = nullptr;
  ui::TLabel* FStatus = nullptr;
  ui::TLabel* FMessageL = nullptr;
  ui::TLabel* FHintL = nullptr;
  std::vector<ui::TWinControl*> FToolControls;
  ui::TCheckBox* FOutlineB = nullptr;
  ui::TCheckBox* FThumbB = nullptr;
  TfrxCustomExportFilter* FPDFExport = nullptr;
  ui::TButton* FCancelB = nullptr;
  TfrxComboBox* FZoomCB = nullptr;
  ui::TEdit* FPageE = nullptr;
  TfrxPreview* FPreview = nullptr;
  ui::TFormBorderStyle FOldBS = ui::bsSizeable;
  ui::TWindowState FOldState = ui::wsNormal;
  bool FFullScreen = false;
};

// The preview hook ShowPreparedReport calls: the window's control becomes the report's
// preview, so that a run into it and its progress messages show there. A modal window is
// freed and the report's preview cleared when it closes; with the preview options' Modal
// off the window frees itself when closed, which also detaches it from the report.
void ShowPreviewWindow(TfrxReport* report);

}  // namespace velmora::report
