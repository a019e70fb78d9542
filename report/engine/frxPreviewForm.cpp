/*
 * Builds the report preview window and keeps its tool bar, status bar and right-button menu in
 * step with the page view. The constructor creates the controls and wires them to handlers that
 * call the preview control; Init then binds a report and shows or hides controls by its preview
 * options. Changes in the preview come back through its events to pageChanged and showZoom, and
 * UpdateControls derives the enabled states from whether the preview is running, locked or empty.
 * Tool buttons are looked up by name, and their tags hold the matching right-button menu items, so
 * that menu is built after button visibility and the export popup are settled.
 */
#include "report/engine/frxPreviewForm.h"

#include <memory>
#include <string>

#include "platform/rtl/Format.h"
#include "platform/rtl/MessageLoop.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Strings.h"
#include "platform/ui/ScreenLayout.h"
#include "report/core/frxRes.h"
#include "report/core/frxDsgnIntf.h"
#include "report/core/frxUtils.h"
#include "report/core/frxClassBands.h"
#include "report/core/frxIOTransports.h"
#include "report/engine/frxIOTransportDialog.h"

namespace velmora::report {

// No report is needed here: the handlers ask for it when they run. The control names matter,
// because Init and UpdateControls fetch buttons by them through ToolButton and expect to find
// them.
TfrxPreviewForm::TfrxPreviewForm(rtl::TComponent* owner) : ui::TForm(owner) {
  SetBounds(0, 0, 819, 622);
  ui::TForm::SetPosition(ui::poScreenCenter);
  SetCaption(ResourceText(100));
  // Lets the window's OnKeyDown see keys before the focused control gets them.
  SetKeyPreview(true);
  SetShowHint(true);
  FToolBar = new ui::TToolBar(this);
  FToolBar->SetParent(this);
  FToolBar->SetName(u"ToolBar");
  FToolBar->SetButtonHeight(23);
  FToolBar->SetWrapable(false);
  FToolBar->SetAutoSize(true);
  FToolBar->SetImages(&GetResources().PreviewButtonImages());
  FStatusBar = new ui::TStatusBar(this);
  FStatusBar->SetParent(this);
  FStatusBar->SetName(u"StatusBar");
  // Panel 0 shows the page count, panel 1 the link text and panel 2 the hint. The widths of the
  // last two are replaced by resizeStatusPanels.
  for (const Integer width : {200, 50, 50}) FStatusBar->AddPanel().SetWidth(width);
  // Taller on a finer display, where its text is larger.
  if (ui::Screen().PixelsPerInch() > 96) FStatusBar->SetHeight(24);
  FExportPopup = new ui::TPopupMenu(this);
  FExportPopup->SetName(u"ExportPopup");
  FRightMenu = new ui::TPopupMenu(this);
  FRightMenu->SetName(u"RightMenu");
  FRightMenu->SetImages(&GetResources().PreviewButtonImages());
  FRightMenu->OnPopup = [this](rtl::TObject*) { rightMenuPopup(); };
  SetPopupMenu(FRightMenu);
  FPreview = new TfrxPreview(this);
  FPreview->SetParent(this);
  FPreview->SetAlign(ui::alClient);
  FPreview->SetBorderStyle(ui::bsNone);
  FPreview->OnPageChanged = [this](TfrxPreview*, Integer pageNo) { pageChanged(pageNo); };
  // A double click leaves full screen but does not enter it. The tool bar is hidden in that mode,
  // so its button cannot be used to get back.
  FPreview->OnDblClick = [this](rtl::TObject*) {
    if (FFullScreen) SwitchToFullScreen();
  };
  FPreview->OnStatusTextsChanged = [this](rtl::TObject*) {
    SetMessageText(FPreview->LinkText(), false);
    SetMessageText(FPreview->HintText(), true);
  };
  // Both buttons are created further down, so this event must not fire before the constructor has
  // made them.
  FPreview->OnPanesChanged = [this](rtl::TObject*) {
    FOutlineB->SetDown(FPreview->OutlineVisible());
    FThumbB->SetDown(FPreview->ThumbnailVisible());
  };

  addButton(u"PrintB", 2, 101, 102, [this] {
    FPreview->Print();
    // Enables the whole window, not just the button, once Print has returned.
    SetEnabled(true);
  });
  addButton(u"OpenB", 0, 103, 104, [this] {
    FPreview->LoadFromFile();
    // A loaded report without a name gets the standard caption, so the previous report's name does
    // not stay in the title.
    const String name = Report()->ReportOptions()->Name();
    SetCaption(name.empty() ? ResourceText(100) : name);
  });
  // The button has no action of its own; buildExportPopup fills its menu on each Init.
  addButton(u"SaveB", 1, 105, 106, nullptr)->SetDropdownMenu(FExportPopup);
  addButton(u"PdfB", 24, 154, 151, [this] {
    // The filter is read at the click, not here. It is set by buildExportPopup, which also keeps
    // the button hidden while there is no such filter.
    FPreview->Export(FPDFExport);
    SetEnabled(true);
  });
  addButton(u"EmailB", 23, 153, 152, [this] {
    FPreview->Export(FEmailExport);
    SetEnabled(true);
  });
  addButton(u"FindB", 4, 109, 110, [this] { FPreview->Find(); });
  addSeparator(u"Sep1");
  addButton(u"ZoomPlusB", 15, 124, 125, [this] {
    // The new zoom is written to the box and then read back from it by ZoomCBClick, so it ends on
    // a whole percentage: 0.333 plus 0.25 shows as 58% and is applied again as 0.58.
    FPreview->SetZoom(FPreview->Zoom() + 0.25);
    showZoom();
    ZoomCBClick();
  });
  // The narrow zoom box sits in a panel of the tool bar; its list is wide enough for
  // "Page width".
  auto* zoomPanel = new TfrxTBPanel(FToolBar);
  zoomPanel->SetParent(FToolBar);
  zoomPanel->SetName(u"Sep3");
  zoomPanel->SetWidth(56);
  FToolControls.push_back(zoomPanel);
  FZoomCB = new TfrxComboBox(zoomPanel);
  FZoomCB->SetParent(zoomPanel);
  FZoomCB->SetName(u"ZoomCB");
  FZoomCB->SetBounds(4, 0, 49, 23);
  FZoomCB->SetListWidth(100);
  FZoomCB->SetHint(ResourceText(119));
  // These six entries take indexes 0 to 5, so the two modes added next land on 6 and 7, the
  // numbers ZoomCBClick tests. A new percentage here would shift them.
  for (const char16_t* entry : {u"25%", u"50%", u"75%", u"100%", u"150%", u"200%"}) FZoomCB->Items()->Add(entry);
  FZoomCB->Items()->Add(GetResources().Get(u"zmPageWidth"));
  FZoomCB->Items()->Add(GetResources().Get(u"zmWholePage"));
  FZoomCB->OnChange = [this](rtl::TObject*) { ZoomCBClick(); };
  FZoomCB->OnKeyPress = [this](rtl::TObject*, rtl::Char& key) {
    if (key == u'\r') {
      ZoomCBClick();
      // A zero key marks Enter as used up, so the box does not process it further.
      key = 0;
    }
  };
  addButton(u"ZoomMinusB", 16, 126, 127, [this] {
    FPreview->SetZoom(FPreview->Zoom() - 0.25);
    showZoom();
    ZoomCBClick();
  });
  addButton(u"FullScreenBtn", 22, 149, 150, [this] { SwitchToFullScreen(); });
  addSeparator(u"Sep2");
  FOutlineB = addButton(
      u"OutlineB", 12, 128, 129, [this] { FPreview->SetOutlineVisible(FOutlineB->Down()); }, ui::tbsCheck);
  FThumbB = addButton(
      u"ThumbB", 5, 130, 131, [this] { FPreview->SetThumbnailVisible(FThumbB->Down()); }, ui::tbsCheck);
  // As a group, pressing one button releases the other. AllowAllUp lets a click on the pressed one
  // release it too, leaving neither pane chosen.
  for (ui::TToolButton* button : {FOutlineB, FThumbB}) {
    button->SetGrouped(true);
    button->SetAllowAllUp(true);
  }
  addButton(u"PageSettingsB", 7, 120, 121, [this] { FPreview->PageSetupDlg(); });
  // Editing a page or the template needs a designer; without one they leave the pages.
  ui::TToolButton* designer = addButton(u"DesignerB", 21, 132, 133, [this] { FPreview->Edit(); });
  FHiddenMenu = new ui::TPopupMenu(this);
  FHiddenMenu->SetName(u"HiddenMenu");
  auto* showTemplate = new ui::TMenuItem(nullptr);
  showTemplate->SetName(u"Showtemplate1");
  showTemplate->SetCaption(u"Show template");
  showTemplate->OnClick = [this](rtl::TObject*) { FPreview->ShowTemplate(); };
  FHiddenMenu->Items()->Add(showTemplate);
  // The hidden menu opens only here, on a right click; the left click keeps the button's normal
  // action.
  designer->OnMouseUp = [this, designer](rtl::TObject*, ui::TMouseButton button, ui::TShiftState, Integer, Integer) {
    if (button == rtl::mbRight) FHiddenMenu->Popup(*designer, 0, 0);
  };
  addSeparator(u"Sep5");
  addButton(u"FirstB", 8, 134, 135, [this] { FPreview->First(); });
  addButton(u"PriorB", 9, 136, 137, [this] { FPreview->Prior(); });
  FSep4 = new TfrxTBPanel(FToolBar);
  FSep4->SetParent(FToolBar);
  FSep4->SetName(u"Sep4");
  FSep4->SetWidth(73);
  FToolControls.push_back(FSep4);
  FPageE = new ui::TEdit(FSep4);
  FPageE->SetParent(FSep4);
  FPageE->SetName(u"PageE");
  FPageE->SetBounds(2, 0, 37, 23);
  FPageE->SetText(u"1");
  FPageE->SetNumbersOnly(true);
  FPageE->SetBorderStyle(ui::bsNone);
  FPageE->SetHint(ResourceText(142));
  FPageE->OnKeyPress = [this](rtl::TObject*, rtl::Char& key) {
    if (key == u'\r') {
      PageEClick();
      key = 0;
    }
  };
  FOfNL = new ui::TLabel(FSep4);
  FOfNL->SetParent(FSep4);
  FOfNL->SetName(u"OfNL");
  // Left edge 43, width 26 and a margin of 4 make up the panel's 73. The same sum is repeated by
  // pageChanged for the real text, so these numbers belong together.
  FOfNL->SetBounds(43, 4, 26, 16);
  FOfNL->SetCaption(u"of N");
  addButton(u"NextB", 10, 138, 139, [this] { FPreview->Next(); });
  addButton(u"LastB", 11, 140, 141, [this] { FPreview->Last(); });
  ui::TToolButton* highlight = addButton(
      u"HighlightEditableTB", 25, 702, 701, nullptr, ui::tbsCheck);
  // Set after addButton returns because the handler needs the button itself. It also bypasses the
  // wrapper that addButton puts round an action, so the focus is not moved to the preview.
  highlight->OnClick = [this, highlight](rtl::TObject*) {
    FPreview->Workspace()->SetHighlightEditable(highlight->Down());
    FPreview->Workspace()->Invalidate();
  };
  auto* filler = new TfrxTBPanel(FToolBar);
  filler->SetParent(FToolBar);
  filler->SetName(u"frTBPanel1");
  filler->SetWidth(35);
  FToolControls.push_back(filler);
  FCancelB = new ui::TSpeedButton(FToolBar);
  FCancelB->SetParent(FToolBar);
  FCancelB->SetName(u"CancelB");
  FCancelB->SetWidth(68);
  FCancelB->SetCaption(GetResources().Get(u"clClose"));
  // One button serves two purposes: it stops a running report, and otherwise closes the window.
  // Its caption is kept in step by pageChanged and RunStopped.
  FCancelB->OnClick = [this](rtl::TObject*) {
    if (FPreview->Running()) FPreview->Cancel();
    else Close();
  };
  FToolControls.push_back(FCancelB);

  // The right-button menu's designed items: copy and paste of preview objects, and the
  // drill-down groups expanded or collapsed at once.
  auto item = [this](const String& name, const String& caption, Integer image, std::function<void()> action) {
    auto* menuItem = new ui::TMenuItem(nullptr);
    menuItem->SetName(name);
    menuItem->SetCaption(caption);
    menuItem->SetImageIndex(image);
    if (action) menuItem->OnClick = [action = std::move(action)](rtl::TObject*) { action(); };
    FRightMenu->Items()->Add(menuItem);
    return menuItem;
  };
  FCopyCmd = item(u"CopyCmd1", ResourceText(160), 26, [this] { FPreview->InternalCopy(); });
  FCopyCmd->SetShortCut(ui::ShortCut(u'C', {rtl::ssCtrl}));
  FPasteCmd = item(u"PasteCmd1", ResourceText(161), 27, [this] {
    // Asked again at the click, since the clipboard can change after the menu was last refreshed.
    if (FPreview->InternalIsPasteAvailable()) FPreview->InternalPaste();
  });
  FPasteCmd->SetShortCut(ui::ShortCut(u'V', {rtl::ssCtrl}));
  FCollapseMI = item(u"CollapseMI", ResourceText(601), 13, [this] { setDrillDown(false); });
  FExpandMI = item(u"ExpandMI", ResourceText(600), 14, [this] { setDrillDown(true); });
  FN1 = item(u"N1", u"-", -1, nullptr);
  // Marks where the fixed items end, here after five. Whatever stands from this index on belongs
  // to buildRightMenu, which deletes and rebuilds it, so a new fixed item must be added above this
  // line.
  FDesignedItems = FRightMenu->Items()->Count();

  FPreview->OnZoomChanged = [this](rtl::TObject*) { showZoom(); };
  SetActiveControl(FPreview);
  // The window's shortcuts leave the focused edit box its own keys (Esc in the box over the
  // page, copy and paste of its text).
  OnKeyDown = [this](rtl::TObject*, ui::Word& key, ui::TShiftState shift) {
    if (ActiveControl() != nullptr && ActiveControl()->IsEditingKey(key, shift)) return;
    if (key == ui::VK_ESCAPE) {
      // Escape does what the button does: it cancels a run first, and closes the window only when
      // nothing is running.
      FCancelB->Click();
      key = 0;
    } else if (key == ui::VK_F11) {
      SwitchToFullScreen();
      key = 0;
    } else if (key == ui::VK_F1) {
      GetResources().Help(this);
      key = 0;
    } else if (shift.Contains(rtl::ssCtrl) && (key == 'C' || key == 'V')) {
      // The copy and paste commands' shortcuts act under the right-button menu's rules.
      rightMenuPopup();
      ui::TMenuItem* command = key == 'C' ? FCopyCmd : FPasteCmd;
      // The key is consumed only when the command really runs; otherwise it goes on to the focused
      // control.
      if (command->Visible() && command->Enabled()) {
        command->Click();
        key = 0;
      }
    }
  };
  // Closing waits for a running report, or a save or load, to stop.
  OnCloseQuery = [this](rtl::TObject*, bool& canClose) { canClose = !FPreview->Running() && !FPreview->Locked(); };
  OnClose = [this](rtl::TObject*, ui::TCloseAction& action) {
    // Only a window shown without ShowModal frees itself. A modal one is freed by
    // ShowPreviewWindow after ShowModal returns, and freeing it here as well would destroy it
    // twice.
    if (FFreeOnClose) action = rtl::caFree;
    // Set before the report's handler is called, so code reached from it already sees the window
    // as closing. Init clears it again.
    FIsClosing = true;
    if (TfrxReport* report = Report(); report != nullptr && report->OnClosePreview) report->OnClosePreview(this);
    FFilterList.Clear();
  };
  // Over the tool and status bars the wheel still moves the pages.
  OnMouseWheel = [this](rtl::TObject*, ui::TShiftState shift, Integer delta, graphics::TPoint at, bool& handled) {
    FPreview->MouseWheelScroll(delta, shift, false, at);
    handled = true;
  };
  OnResize = [this](rtl::TObject*) { resizeStatusPanels(); };
  // The bounds were set before OnResize was attached, so the first layout of the panels is asked
  // for by hand.
  resizeStatusPanels();
}

TfrxPreviewForm::~TfrxPreviewForm() = default;

// A modal window keeps the application's other windows disabled, so minimizing it takes the whole
// application down with it. An MDI child is left to its parent window, and the base class still
// handles the command in every case.
void TfrxPreviewForm::SystemCommand(ui::TSystemCommand command) {
  if (command == ui::scMinimize && Modal() && FormStyle() != ui::fsMDIChild && ui::Application != nullptr)
    ui::Application->Minimize();
  ui::TForm::SystemCommand(command);
}

// The counterpart of minimizing a modal preview: when the application becomes active while its
// main form is minimized and this window is visible, everything is brought back with the preview
// in front.
void TfrxPreviewForm::ApplicationActivated() {
  if (ui::Application == nullptr || ui::Application->MainForm() == nullptr) return;
  if (ui::Application->MainForm()->WindowState() != ui::wsMinimized || !Visible()) return;
  ui::Application->Restore();
  SetWindowState(ui::wsNormal);
  BringToFront();
}

// The caption and hint are resource numbers, not texts. Without an action the button gets no click
// handler, and the caller supplies a menu or a handler of its own.
ui::TToolButton* TfrxPreviewForm::addButton(const String& name, Integer image, Integer caption, Integer hint,
                                            std::function<void()> action, ui::TToolButtonStyle style) {
  auto* button = new ui::TToolButton(FToolBar);
  button->SetStyle(style);
  button->SetParent(FToolBar);
  button->SetName(name);
  button->SetImageIndex(image);
  button->SetCaption(ResourceText(caption));
  button->SetHint(ResourceText(hint));
  if (action) {
    button->OnClick = [this, action = std::move(action)](rtl::TObject*) {
      action();
      // Gives the keyboard back to the pages after each command. The test comes after the action
      // because a control that is not showing cannot take the focus.
      if (FPreview->Showing()) SetActiveControl(FPreview);
    };
  }
  FToolControls.push_back(button);
  return button;
}

ui::TToolButton* TfrxPreviewForm::addSeparator(const String& name) {
  auto* separator = new ui::TToolButton(FToolBar);
  separator->SetStyle(ui::tbsSeparator);
  separator->SetParent(FToolBar);
  separator->SetName(name);
  FToolControls.push_back(separator);
  return separator;
}

// Looks through the registered controls and one level into the panels among them, so "Sep4" finds
// the panel and "PageE" the edit box inside it. Returns null when nothing has the name.
ui::TControl* TfrxPreviewForm::ToolButton(const String& name) const {
  for (ui::TControl* control : FToolControls) {
    if (control->Name() == name) return control;
    auto* panel = dynamic_cast<TfrxTBPanel*>(control);
    if (panel == nullptr) continue;
    for (Integer i = 0; i < panel->ControlCount(); ++i) {
      if (panel->Controls(i)->Name() == name) return panel->Controls(i);
    }
  }
  return nullptr;
}

// May be called again for the same window: the menus are rebuilt each time, while scaling and
// mirroring are not repeated.
void TfrxPreviewForm::Init(TfrxReport* report) {
  if (FScaledToPixelsPerInch != ui::ScreenPixelsPerInch()) {
    // With 96 stored and 144 on the screen, sizes grow by 144/96, or 1.5 times. Storing the new
    // value keeps the next Init from enlarging them again.
    ui::ScaleControl(*this, ui::ScreenPixelsPerInch(), FScaledToPixelsPerInch);
    FScaledToPixelsPerInch = ui::ScreenPixelsPerInch();
  }
  const TfrxPreviewOptions& options = *report->PreviewOptions();
  // Before the control's Init, which places the outline by the reading direction.
  FPreview->Workspace()->SetRTLLanguage(options.RTLPreview());
  // A control the report has just taken as its preview is bound already.
  if (FPreview->Report() != report || FPreview->PreviewPages() != report->PreviewPages())
    FPreview->Init(report, report->PreviewPages());
  FIsClosing = false;
  if (options.Maximized()) SetWindowState(ui::wsMaximized);
  if (options.MDIChild()) SetFormStyle(ui::fsMDIChild);
  ToolButton(u"DesignerB")->SetEnabled(options.AllowEdit());
  const auto buttons = options.Buttons();
  auto show = [this](const char16_t* name, bool visible) { ToolButton(name)->SetVisible(visible); };
  show(u"PrintB", buttons.Contains(pbPrint));
  show(u"OpenB", buttons.Contains(pbLoad));
  // The button's menu holds both the save and the export entries, so either option is enough to
  // keep it.
  show(u"SaveB", buttons.Contains(pbSave) || buttons.Contains(pbExport));
  show(u"FindB", buttons.Contains(pbFind));
  for (const char16_t* name : {u"Sep1", u"ZoomPlusB", u"Sep3", u"ZoomMinusB"}) show(name, buttons.Contains(pbZoom));
  show(u"FullScreenBtn", buttons.Contains(pbZoom) && !buttons.Contains(pbNoFullScreen));
  show(u"OutlineB", buttons.Contains(pbOutline));
  show(u"ThumbB", buttons.Contains(pbOutline));
  show(u"PageSettingsB", buttons.Contains(pbPageSetup));
  show(u"DesignerB", buttons.Contains(pbEdit));
  show(u"Sep2", buttons.Contains(pbPageSetup) || buttons.Contains(pbEdit));
  for (const char16_t* name : {u"Sep5", u"FirstB", u"PriorB", u"Sep4", u"NextB", u"LastB"})
    show(name, buttons.Contains(pbNavigator));
  show(u"HighlightEditableTB", buttons.Contains(pbInplaceEdit) && options.AllowPreviewEdit());
  show(u"CancelB", !buttons.Contains(pbNoClose));
  // Hidden until buildExportPopup has looked for the two filters and decides whether to show them.
  show(u"PdfB", false);
  show(u"EmailB", false);
  FToolBar->SetShowCaptions(options.ShowCaptions());
  // Must come before buildRightMenu, which copies this popup's items and leaves out hidden
  // buttons.
  buildExportPopup(options);
  FOutlineB->SetDown(FPreview->OutlineVisible());
  FThumbB->SetDown(FPreview->ThumbnailVisible());
  if (!report->ReportOptions()->Name().empty()) SetCaption(report->ReportOptions()->Name());
  buildRightMenu();
  // Right to left the window is mirrored once, its tool bar and the preview's panes with it.
  if (ui::UseRightToLeftAlignment() && !mirrored_) {
    ui::FlipChildren(*this, true);
    // A second flip would turn the layout back to left to right. The flag is also read by
    // pageChanged to place the label.
    mirrored_ = true;
  }
  // A control bound before the direction was known, or just mirrored, puts its outline on
  // its side.
  FPreview->SetOutlineVisible(FPreview->OutlineVisible());
  FToolBar->Arrange();
  pageChanged(FPreview->PageNo());
  UpdateControls();
}

void TfrxPreviewForm::buildExportPopup(const TfrxPreviewOptions& options) {
  const auto buttons = options.Buttons();
  ui::TMenuItem& items = *FExportPopup->Items();
  items.Clear();
  FillIOTransportList(FFilterList, fvPreview);
  auto add = [](ui::TMenuItem& parent, const String& caption, Integer tag, std::function<void()> action) {
    auto* item = new ui::TMenuItem(nullptr);
    item->SetCaption(caption);
    item->SetTag(tag);
    if (action) item->OnClick = [action = std::move(action)](rtl::TObject*) { action(); };
    parent.Add(item);
    return item;
  };
  if (buttons.Contains(pbSave)) {
    ui::TMenuItem* save = add(items, GetResources().Get(u"clFP3files") + u"...", 0, [this] { FPreview->SaveToFile(); });
    // With a single transport the entry saves directly. With more it becomes the parent of a
    // submenu, so its own click handler is dropped.
    if (FFilterList.Count() > 1) {
      save->OnClick = nullptr;
      for (Integer i = 0; i < FFilterList.Count(); ++i) {
        auto* transport = static_cast<TfrxCustomIOTransport*>(FFilterList.Objects(i));
        add(*save, transport->GetDescription(), i, [this, transport] {
          // The save works on a clone, so the file filter and extension set below do not alter the
          // listed transport.
          std::unique_ptr<TfrxCustomIOTransport> clone(transport->CreateFilterClone(fvPreview));
          clone->SetFilterString(GetResources().Get(u"clFP3files") + u" (*.fp3)|*.fp3");
          clone->SetDefaultExt(u".fp3");
          try {
            FPreview->SaveToFilter(clone.get());
          } catch (...) {
            // Shared properties are copied back on failure as well as on success, so what was
            // changed during the attempt is there for the next one.
            transport->AssignSharedProperties(clone.get());
            throw;
          }
          transport->AssignSharedProperties(clone.get());
        });
      }
    }
    // The line divides saving from exporting, so it is added only when both groups are present.
    if (buttons.Contains(pbExport)) add(items, u"-", 0, nullptr);
  }
  // Cleared before the search, so a filter that is no longer registered, or no longer allowed,
  // does not leave its old pointer behind.
  FPDFExport = nullptr;
  FEmailExport = nullptr;
  TfrxExportFilterCollection& filters = GetExportFilterCollection();
  for (Integer i = 0; i < filters.Count(); ++i) {
    TfrxCustomExportFilter* filter = filters.Items(i);
    const String className = filter->ClassName();
    // The mail filter is kept out of the list because it is reached through its own button.
    if (buttons.Contains(pbExport) && className != u"TfrxMailExport") {
      add(items, filter->GetDescription() + u"...", i, [this, filter] {
        FPreview->Export(filter);
        SetEnabled(true);
      });
    }
    // Recorded even without pbExport, since the quick buttons depend on pbExportQuick. With
    // pbNoEmail the mail pointer stays null, which hides its button below.
    if (className == u"TfrxPDFExport") FPDFExport = filter;
    else if (className == u"TfrxMailExport" && !buttons.Contains(pbNoEmail)) FEmailExport = filter;
  }
  ToolButton(u"PdfB")->SetVisible(FPDFExport != nullptr && buttons.Contains(pbExportQuick));
  ToolButton(u"EmailB")->SetVisible(FEmailExport != nullptr && buttons.Contains(pbExportQuick));
}

namespace {

// A copy of a menu item and its items, with their captions, tags and click handlers.
ui::TMenuItem* copyItem(const ui::TMenuItem& source) {
  // The copy has no owner, so the caller must add it to a menu.
  auto* copy = new ui::TMenuItem(nullptr);
  copy->SetCaption(source.Caption());
  copy->SetTag(source.Tag());
  copy->SetImageIndex(source.ImageIndex());
  copy->OnClick = source.OnClick;
  // Copies nested items too, so the submenu of save transports survives with its handlers.
  for (int i = 0; i < source.Count(); ++i) copy->Add(copyItem(*source.Items(i)));
  return copy;
}

}  // namespace

// Rebuilds the part of the menu that mirrors the tool bar: the buttons before the second separator
// become items, with a dividing line where the first one stands. It must run after the buttons'
// visibility is set.
void TfrxPreviewForm::buildRightMenu() {
  ui::TMenuItem& items = *FRightMenu->Items();
  while (items.Count() > FDesignedItems) rtl::TObject::Free(items.Items(items.Count() - 1));
  // The tags still point to the items just freed. Clearing them all keeps UpdateControls from
  // reaching a dead item through a button that gets no new one.
  for (int i = 0; i < FToolBar->ControlCount(); ++i) FToolBar->Controls(i)->SetTag(0);
  int separators = 0;
  for (int i = 0; i < FToolBar->ControlCount() && separators < 2; ++i) {
    auto* button = dynamic_cast<ui::TToolButton*>(FToolBar->Controls(i));
    if (button == nullptr) continue;
    if (button->IsSeparator()) {
      // Separators count even when hidden, so the range of mirrored buttons stays the same
      // whatever options are set.
      if (++separators == 1) {
        auto* line = new ui::TMenuItem(nullptr);
        line->SetCaption(u"-");
        items.Add(line);
      }
      continue;
    }
    if (button->Style() == ui::tbsCheck || !button->Visible() || button->Hint().empty()) continue;
    auto* item = new ui::TMenuItem(nullptr);
    item->SetCaption(button->Hint());
    item->SetImageIndex(button->ImageIndex());
    // Goes through the button, so the menu runs the same action and returns the focus in the same
    // way.
    item->OnClick = [button](rtl::TObject*) { button->Click(); };
    if (ui::TPopupMenu* menu = button->DropdownMenu()) {
      // An item with a submenu only opens it. The entries are copied because a menu item can
      // belong to just one parent.
      item->OnClick = nullptr;
      for (int j = 0; j < menu->Items()->Count(); ++j) item->Add(copyItem(*menu->Items()->Items(j)));
    }
    // The tag carries the item's address, so that UpdateControls can enable the button and its
    // item together. Zero means there is no item.
    button->SetTag(reinterpret_cast<rtl::NativeInt>(item));
    items.Add(item);
  }
}

void TfrxPreviewForm::rightMenuPopup() {
  const TfrxReport* report = Report();
  const bool edit = report != nullptr && report->PreviewOptions()->AllowPreviewEdit();
  // Without a report the set is empty, so both commands are hidden.
  const auto buttons = report != nullptr ? report->PreviewOptions()->Buttons() : TfrxPreviewButtons{};
  FCopyCmd->SetVisible(buttons.Contains(pbCopy) && edit);
  FPasteCmd->SetVisible(buttons.Contains(pbPaste) && edit);
  FCopyCmd->SetEnabled(FPreview->SelectionList().Count() > 0);
  // Pasting needs a selected object as well as something to paste, so it can be enabled only when
  // copying is.
  FPasteCmd->SetEnabled(FCopyCmd->Enabled() && FPreview->InternalIsPasteAvailable());
}

// Stops at the first group header with drill-down. The answer decides whether the expand and
// collapse items are shown.
bool TfrxPreviewForm::hasDrillDown() const {
  TfrxReport* report = Report();
  if (report == nullptr) return false;
  rtl::TList& objects = report->AllObjects();
  for (Integer i = 0; i < objects.Count(); ++i) {
    auto* header = dynamic_cast<TfrxGroupHeader*>(static_cast<rtl::TObject*>(objects.Items(i)));
    if (header != nullptr && header->DrillDown()) return true;
  }
  return false;
}

void TfrxPreviewForm::setDrillDown(bool expand) {
  TfrxReport* report = Report();
  if (report == nullptr || FPreview->Running() || FPreview->Locked()) return;
  // The lock marks the preview as busy while the report is rebuilt, so a close request is put off
  // meanwhile. It is released on the error path too; otherwise the window could not be closed.
  FPreview->Lock();
  try {
    FPreview->SetDrillDownsExpanded(expand);
    FPreview->RefreshReport();
  } catch (...) {
    FPreview->Unlock();
    throw;
  }
  FPreview->Unlock();
  // Collapsing can leave fewer pages than before, so the view returns to the first page instead of
  // keeping a place that may be gone.
  if (!expand) FPreview->SetPosition(1, 0);
}

void TfrxPreviewForm::UpdateControls() {
  const bool idle = !FPreview->Running() && !FPreview->Locked();
  // These commands need at least one page, whereas opening a file needs only an idle preview.
  const bool commands = idle && FPreview->PageCount() > 0;
  for (const char16_t* name : {u"PrintB", u"SaveB", u"PdfB", u"EmailB", u"FindB", u"PageSettingsB"}) {
    ui::TControl* button = ToolButton(name);
    button->SetEnabled(commands);
    // The tag is zero for a button that was hidden when the menu was built.
    if (auto* item = reinterpret_cast<ui::TMenuItem*>(button->Tag())) item->SetEnabled(commands);
  }
  ToolButton(u"OpenB")->SetEnabled(idle);
  ToolButton(u"DesignerB")->SetEnabled(idle && Report() != nullptr && Report()->PreviewOptions()->AllowEdit());
  if (auto* item = reinterpret_cast<ui::TMenuItem*>(ToolButton(u"OpenB")->Tag())) item->SetEnabled(idle);
  // The report's objects are searched only when the preview is idle, so a run is not slowed by a
  // search on each page change. FN1 is the line under the two items and goes with them.
  const bool drillDown = idle && hasDrillDown();
  for (ui::TMenuItem* item : {FExpandMI, FCollapseMI, FN1}) item->SetVisible(drillDown);
}

// Returns the window to its resting state after a run, and through BusyChanged lets a close that
// was put off go ahead.
void TfrxPreviewForm::RunStopped() {
  FCancelB->SetCaption(GetResources().Get(u"clClose"));
  SetMessageText(String(), false);
  BusyChanged();
}

void TfrxPreviewForm::BusyChanged() {
  UpdateControls();
  if (!closeWhenIdle_ || FPreview->Locked()) return;
  // Reset before posting, so further calls do not post a second close.
  closeWhenIdle_ = false;
  // Posted: the operation's own code is still on the stack and uses the window.
  rtl::TMessageLoop::Current()->Post([id = ObjectId()] {
    // The message carries the object's id, not a pointer, because the window may be destroyed
    // before the message is handled. In that case the lookup finds no form and nothing happens.
    if (auto* form = dynamic_cast<TfrxPreviewForm*>(rtl::TObject::FindLiveObject(id))) form->Close();
  });
}

void TfrxPreviewForm::Close() {
  // A locked preview cannot close yet: the operation is told to stop, the wish is noted, and
  // BusyChanged closes the window once the lock is gone.
  if (FPreview->Locked()) {
    FPreview->Cancel();
    closeWhenIdle_ = true;
    return;
  }
  ui::TForm::Close();
}

void TfrxPreviewForm::resizeStatusPanels() {
  // A window pulled down to nothing gets its designed client area back.
  if (ClientWidth() <= 0 || ClientHeight() <= 0) SetBounds(Left(), Top(), 803, 583);
  // The last two panels share what the first leaves. With a client width of 803 and a first panel
  // of 200, half of 603 is 301.5, rounded to 302 for each.
  const Integer half = static_cast<Integer>(rtl::Round((ClientWidth() - FStatusBar->Panels(0).Width()) / 2.0L));
  FStatusBar->Panels(1).SetWidth(half);
  FStatusBar->Panels(2).SetWidth(half);
}

void TfrxPreviewForm::SetMessageText(const String& value, bool isHint) {
  FStatusBar->Panels(isHint ? 2 : 1).SetText(value);
}

void TfrxPreviewForm::pageChanged(Integer pageNo) {
  const Integer count = FPreview->PageCount();
  const TfrxReport* report = Report();
  const TfrxCustomEngine* engine = report != nullptr ? report->Engine() : nullptr;
  // In the first of two passes the total is not final, so only the number of pages made so far is
  // shown and the "of N" label is left alone.
  if (FPreview->Running() && engine != nullptr && engine->DoublePass() && !engine->FinalPass()) {
    FStatusBar->Panels(0).SetText(GetResources().Get(u"clFirstPass") + u" " + rtl::IntToStr(count));
  } else {
    FStatusBar->Panels(0).SetText(rtl::Format(GetResources().Get(u"clPageOf"), {pageNo, count}));
    FOfNL->SetCaption(rtl::Format(GetResources().Get(u"clOf"), {count}));
    // Where the label stands left to right; mirrored, its right edge is that far from the
    // panel's right edge.
    const Integer ofLeft = mirrored_ ? FSep4->Width() - FOfNL->Left() - FOfNL->Width() : FOfNL->Left();
    // The old left edge had to be read first, as the mirrored formula uses the old widths. With
    // the label at 43 and a text 40 wide, the panel becomes 43 + 40 + 4 = 87.
    FOfNL->SetWidth(FOfNL->Canvas()->TextWidth(FOfNL->Caption()));
    const Integer width = ofLeft + FOfNL->Width() + 4;
    // The tool bar is laid out again only when the width really changes, not on every page.
    if (width != FSep4->Width()) {
      // Mirrored, the page box is anchored to the right edge and moves with it.
      FSep4->SetWidth(width);
      FToolBar->Arrange();
    }
    // In the example this gives 87 - 43 - 40 = 4, from which the next call gets 43 back as 87 - 4
    // - 40.
    if (mirrored_) FOfNL->SetLeft(width - ofLeft - FOfNL->Width());
  }
  FCancelB->SetCaption(GetResources().Get(FPreview->Running() ? u"clCancel" : u"clClose"));
  FPageE->SetText(rtl::IntToStr(pageNo));
  UpdateControls();
}

void TfrxPreviewForm::showZoom() {
  FZoomCB->SetText(rtl::IntToStr(rtl::Round(FPreview->Zoom() * 100)) + u"%");
}

void TfrxPreviewForm::ZoomCBClick() {
  SetActiveControl(FPreview);
  // Changing the zoom can move the view to another page, so the current one is kept and restored
  // at the end. Afterwards -1 stands for no saved page.
  FPreview->SetSavedPageNo(FPreview->PageNo());
  const Integer index = FZoomCB->ItemIndex();
  // The index alone is not enough: after a mode was picked it can stay in place while other text
  // is typed or written by showZoom. The text must match as well.
  if (index == 6 && FZoomCB->Text() == FZoomCB->Items()->Strings(6)) {
    FPreview->SetZoomMode(zmPageWidth);
  } else if (index == 7 && FZoomCB->Text() == FZoomCB->Items()->Strings(7)) {
    FPreview->SetZoomMode(zmWholePage);
  } else {
    String text = FZoomCB->Text();
    // "150%" becomes "150 " and then "150", which gives a zoom of 1.5. Blanks anywhere in the text
    // are dropped, and empty text changes nothing.
    if (const auto percent = text.find(u'%'); percent != String::npos) text[percent] = u' ';
    std::erase(text, u' ');
    if (!text.empty()) {
      try {
        FPreview->SetZoom(StrToFloatAnySep(text) / 100);
      } catch (const rtl::Exception&) {
        // Not a number: the zoom stays.
      }
    }
  }
  // Shows the zoom really in force, so rejected text disappears and a mode's name gives way to its
  // percentage.
  showZoom();
  FPreview->SetPageNo(FPreview->SavedPageNo());
  FPreview->SetSavedPageNo(-1);
}

void TfrxPreviewForm::PageEClick() {
  Integer page = FPreview->PageNo();
  rtl::TryStrToInt(FPageE->Text(), page);
  FPreview->SetPageNo(page);
  // Leaves the page box, so that the next keys go to the pages.
  SetActiveControl(FPreview);
}

void TfrxPreviewForm::SwitchToFullScreen() {
  if (FFullScreen) {
    SetWindowState(FOldState);
    SetBorderStyle(FOldBS);
    FToolBar->Show();
    FStatusBar->Show();
  } else {
    FToolBar->Hide();
    FStatusBar->Hide();
    // Style and state must be saved before the two lines below overwrite them; the other branch
    // restores them on the way back.
    FOldBS = BorderStyle();
    FOldState = WindowState();
    SetBorderStyle(ui::bsNone);
    SetWindowState(ui::wsMaximized);
  }
  FFullScreen = !FFullScreen;
}

void ShowPreviewWindow(TfrxReport* report) {
  // The application owns the window, so one left open when the program ends goes with it.
  auto* form = ui::TCustomForm::CreateNew<TfrxPreviewForm>(ui::Application);
  // Comes before Init, which then finds the control already bound to the report and does not bind
  // it twice.
  report->SetPreview(form->Preview());
  form->Init(report);
  report->PreviewWindowCreated(form);
  if (report->PreviewOptions()->Modal()) {
    form->ShowModal();
    // Detached before the window is freed, so the report keeps no pointer to a dead control. A
    // preview assigned to the report in the meantime is left alone.
    if (report->Preview() == form->Preview()) report->SetPreview(nullptr);
    rtl::TObject::Free(form);
  } else {
    // The call returns while the window is still open, so the window must free itself: OnClose
    // reads this flag.
    form->SetFreeOnClose(true);
    form->Show();
  }
}

}  // namespace velmora::report
