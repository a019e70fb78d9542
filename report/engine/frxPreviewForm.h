#pragma once
// The preview window: the preview control under a tool bar whose buttons the report's
// preview options choose, and a status bar with the page, the text of what the pointer is
// over and an object's hint. ShowPreparedReport shows it through the preview hook.

#include <functional>
#include <vector>

#include "platform/rtl/StringList.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/ToolBars.h"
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
  const String& StatusText() const { return FStatusBar->Panels(0).Text(); }
  // Panels 1 (a link's address) and 2 (an object's hint).
  const String& MessageText(bool isHint) const { return FStatusBar->Panels(isHint ? 2 : 1).Text(); }
  void SetMessageText(const String& value, bool isHint) override;
  // A tool bar control by its name ("PrintB", "FindB", "OutlineB", "ZoomCB", "Sep1", ...);
  // nullptr when the window has none of that name.
  ui::TControl* ToolButton(const String& name) const;
  ui::TToolBar& ToolBar() const { return *FToolBar; }
  ui::TStatusBar& StatusBar() const { return *FStatusBar; }
  ui::TSpeedButton& CancelB() const { return *FCancelB; }
  // The save button's menu: the prepared-report item (a submenu of transports when more
  // than one is offered), then the exports.
  ui::TPopupMenu& ExportPopup() const { return *FExportPopup; }
  // The window's right-button menu: copy, paste, the drill-down items, then the tool bar's
  // commands.
  ui::TPopupMenu& RightMenu() const { return *FRightMenu; }
  bool FullScreen() const { return FFullScreen; }
  TfrxComboBox& ZoomCB() const { return *FZoomCB; }
  ui::TEdit& PageE() const { return *FPageE; }
  // The zoom box's choice: its last two entries are page width and whole page; a typed
  // percentage ("150 %") is the zoom × 100; an empty or unreadable text changes nothing.
  void ZoomCBClick();
  // The typed page number, or the current page when it is no number.
  void PageEClick();
  void SwitchToFullScreen();
  // The buttons that need pages or an idle control follow the running state.
  void UpdateControls();
  // A run into the window ended: the close button says "Close" and the status message goes.
  void RunStopped();
  // A save, load, export or print took or gave back the preview's lock: the commands that
  // change the pages follow, and a close asked for meanwhile happens now.
  void BusyChanged();
  // While a save, load, export or print holds the preview, closing cancels it first and
  // the window closes once it has stopped.
  void Close() override;
  // Set from the window's close until it is freed.
  bool IsClosing() const { return FIsClosing; }
  // The window frees itself when closed.
  bool FreeOnClose() const { return FFreeOnClose; }
  void SetFreeOnClose(bool value) { FFreeOnClose = value; }
  // The edit button's right-button menu, with "Show template".
  ui::TPopupMenu& HiddenMenu() const { return *FHiddenMenu; }

 protected:
  // Minimizing a modal window (not an MDI child) minimizes the program's main window with it.
  void SystemCommand(ui::TSystemCommand command) override;
  // The program coming back while its main window is minimized restores that window and
  // brings this one to the front.
  void ApplicationActivated() override;

 private:
  void pageChanged(Integer pageNo);
  void showZoom();
  // Image, caption and hint are resource numbers; the caption is shown with the preview
  // option ShowCaptions.
  ui::TToolButton* addButton(const String& name, Integer image, Integer caption, Integer hint,
                             std::function<void()> action, ui::TToolButtonStyle style = ui::tbsButton);
  ui::TToolButton* addSeparator(const String& name);
  // The save button's menu from the transports and export filters.
  void buildExportPopup(const TfrxPreviewOptions& options);
  // The designed items, then one per shown command button of the tool bar.
  void buildRightMenu();
  void rightMenuPopup();
  // Every drill-down group of the report expanded or collapsed, then prepared again.
  void setDrillDown(bool expand);
  bool hasDrillDown() const;
  void resizeStatusPanels();

  ui::TToolBar* FToolBar = nullptr;
  ui::TStatusBar* FStatusBar = nullptr;
  ui::TPopupMenu* FExportPopup = nullptr;
  ui::TPopupMenu* FRightMenu = nullptr;
  ui::TPopupMenu* FHiddenMenu = nullptr;
  ui::TMenuItem* FCopyCmd = nullptr;
  ui::TMenuItem* FPasteCmd = nullptr;
  ui::TMenuItem* FCollapseMI = nullptr;
  ui::TMenuItem* FExpandMI = nullptr;
  ui::TMenuItem* FN1 = nullptr;
  // The designed items of the right-button menu; the tool bar's follow them.
  int FDesignedItems = 0;
  std::vector<ui::TControl*> FToolControls;
  ui::TToolButton* FOutlineB = nullptr;
  ui::TToolButton* FThumbB = nullptr;
  TfrxCustomExportFilter* FPDFExport = nullptr;
  TfrxCustomExportFilter* FEmailExport = nullptr;
  ui::TSpeedButton* FCancelB = nullptr;
  TfrxTBPanel* FSep4 = nullptr;
  ui::TLabel* FOfNL = nullptr;
  TfrxComboBox* FZoomCB = nullptr;
  ui::TEdit* FPageE = nullptr;
  TfrxPreview* FPreview = nullptr;
  // The transports offered for saving, each with its transport.
  rtl::TStringList FFilterList;
  ui::TFormBorderStyle FOldBS = ui::bsSizeable;
  ui::TWindowState FOldState = ui::wsNormal;
  bool FFullScreen = false;
  bool FFreeOnClose = false;
  bool FIsClosing = false;
  bool closeWhenIdle_ = false;  // a close came while the preview was busy
  bool mirrored_ = false;       // laid out right to left by Init
  // The pixels per inch the form is laid out for: designed at 96, scaled by Init.
  Integer FScaledToPixelsPerInch = 96;
};

// The preview hook ShowPreparedReport calls: the window's control becomes the report's
// preview, so that a run into it and its progress messages show there. A modal window is
// freed and the report's preview cleared when it closes; with the preview options' Modal
// off the window is FreeOnClose, which also detaches it from the report.
void ShowPreviewWindow(TfrxReport* report);

}  // namespace velmora::report
