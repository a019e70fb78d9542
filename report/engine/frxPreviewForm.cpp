#include "report/engine/frxPreviewForm.h"

#include <cmath>

#include "platform/rtl/Format.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Strings.h"
#include "report/core/frxRes.h"
#include "report/core/frxDsgnIntf.h"
#include "report/core/frxUtils.h"

namespace velmora::report {

TfrxPreviewForm::TfrxPreviewForm(rtl::TComponent* owner) : ui::TForm(owner) {
  SetBounds(0, 0, 819, 622);
  ui::TForm::SetPosition(ui::poScreenCenter);
  SetCaption(ResourceText(100));
  SetKeyPreview(true);
  FToolBar = new ui::TPanel(this);
  FToolBar->SetParent(this);
  FToolBar->SetHeight(32);
  FToolBar->SetAlign(ui::alTop);
  FStatusBar = new ui::TPanel(this);
  FStatusBar->SetParent(this);
  FStatusBar->SetHeight(22);
  FStatusBar->SetAlign(ui::alBottom);
  FStatus = new ui::TLabel(FStatusBar);
  FStatus->SetParent(FStatusBar);
  FStatus->SetBounds(6, 3, 194, 16);
  FMessageL = new ui::TLabel(FStatusBar);
  FMessageL->SetParent(FStatusBar);
  FMessageL->SetBounds(206, 3, 300, 16);
  FHintL = new ui::TLabel(FStatusBar);
  FHintL->SetParent(FStatusBar);
  FHintL->SetBounds(512, 3, 300, 16);
  FPreview = new TfrxPreview(this);
  FPreview->SetParent(this);
  FPreview->SetAlign(ui::alClient);
  FPreview->OnPageChanged = [this](TfrxPreview*, Integer pageNo) { pageChanged(pageNo); };
  FPreview->OnDblClick = [this](rtl::TObject*) {
    if (FFullScreen) SwitchToFullScreen();
  };
  FPreview->OnStatusTextsChanged = [this](rtl::TObject*) {
    SetMessageText(FPreview->LinkText(), false);
    SetMessageText(FPreview->HintText(), true);
  };
  FPreview->OnPanesChanged = [this](rtl::TObject*) {
    FOutlineB->SetChecked(FPreview->OutlineVisible());
    FThumbB->SetChecked(FPreview->ThumbnailVisible());
  };

  addButton(u"PrintB", 101, [this] {
    FPreview->Print();
    SetEnabled(true);
  });
  addButton(u"OpenB", 103, [this] {
    FPreview->LoadFromFile();
    const String name = Report()->ReportOptions()->Name();
    SetCaption(name.empty() ? ResourceText(100) : name);
  });
  addButton(u"SaveB", 105, [this] { FPreview->SaveToFile(); });
  addButton(u"PdfB", 154, [this] {
    FPreview->Export(FPDFExport);
    SetEnabled(true);
  });
  addButton(u"FindB", 109, [this] { FPreview->Find(); });
  addButton(u"ZoomPlusB", 124, [this] {
    FPreview->SetZoom(FPreview->Zoom() + 0.25);
    showZoom();
    ZoomCBClick();
  });
  // The narrow zoom box sits in a panel of the tool bar; its list is wide enough for
  // "Page width".
  auto* zoomPanel = new TfrxTBPanel(FToolBar);
  zoomPanel->SetParent(FToolBar);
  zoomPanel->SetName(u"Sep3");
  zoomPanel->SetAlign(ui::alNone);
  zoomPanel->SetWidth(56);
  FToolControls.push_back(zoomPanel);
  FZoomCB = new TfrxComboBox(zoomPanel);
  FZoomCB->SetParent(zoomPanel);
  FZoomCB->SetName(u"ZoomCB");
  FZoomCB->SetBounds(4, 1, 49, 24);
  FZoomCB->SetListWidth(100);
  for (const char16_t* entry : {u"25%", u"50%", u"75%", u"100%", u"150%", u"200%"}) FZoomCB->Items()->Add(entry);
  FZoomCB->Items()->Add(GetResources().Get(u"zmPageWidth"));
  FZoomCB->Items()->Add(GetResources().Get(u"zmWholePage"));
  FZoomCB->OnChange = [this](rtl::TObject*) { ZoomCBClick(); };
  FZoomCB->OnKeyPress = [this](rtl::TObject*, rtl::Char& key) {
    if (key == u'\r') {
      ZoomCBClick();
      key = 0;
    }
  };
  addButton(u"ZoomMinusB", 126, [this] {
    FPreview->SetZoom(FPreview->Zoom() - 0.25);
    showZoom();
    ZoomCBClick();
  });
  addButton(u"FullScreenBtn", 149, [this] { SwitchToFullScreen(); });
  FOutlineB = addCheck(u"OutlineB", 128, [this](bool down) { FPreview->SetOutlineVisible(down); });
  FThumbB = addCheck(u"ThumbB", 130, [this](bool down) { FPreview->SetThumbnailVisible(down); });
  addButton(u"PageSettingsB", 120, [this] { FPreview->PageSetupDlg(); });
  addButton(u"FirstB", 134, [this] { FPreview->First(); });
  addButton(u"PriorB", 136, [this] { FPreview->Prior(); });
  FPageE = new ui::TEdit(FToolBar);
  FPageE->SetParent(FToolBar);
  FPageE->SetName(u"PageE");
  FPageE->SetWidth(40);
  FPageE->SetNumbersOnly(true);
  FToolControls.push_back(FPageE);
  FPageE->OnKeyPress = [this](rtl::TObject*, rtl::Char& key) {
    if (key == u'\r') {
      PageEClick();
      key = 0;
    }
  };
  addButton(u"NextB", 138, [this] { FPreview->Next(); });
  addButton(u"LastB", 140, [this] { FPreview->Last(); });
  addCheck(u"HighlightEditableTB", 702, [this](bool down) {
    FPreview->Workspace()->SetHighlightEditable(down);
    FPreview->Workspace()->Invalidate();
  });
  FCancelB = addButton(u"CancelB", 0, [this] {
    if (FPreview->Running()) FPreview->Cancel();
    else Close();
  });
  FCancelB->SetCaption(GetResources().Get(u"clClose"));
  FPreview->OnZoomChanged = [this](rtl::TObject*) { showZoom(); };
  SetActiveControl(FPreview);
  OnKeyDown = [this](rtl::TObject*, ui::Word& key, ui::TShiftState) {
    if (key == ui::VK_ESCAPE) {
      FCancelB->Click();
      key = 0;
    } else if (key == ui::VK_F11) {
      SwitchToFullScreen();
      key = 0;
    }
  };
  // Closing waits for a running report to stop.
  OnCloseQuery = [this](rtl::TObject*, bool& canClose) { canClose = !FPreview->Running(); };
  // Over the tool and status bars the wheel still moves the pages.
  OnMouseWheel = [this](rtl::TObject*, ui::TShiftState shift, Integer delta, graphics::TPoint at, bool& handled) {
    FPreview->MouseWheelScroll(delta, shift, false, at);
    handled = true;
  };
  OnResize = [this](rtl::TObject*) { arrangeToolBar(); };
  arrangeToolBar();
}

TfrxPreviewForm::~TfrxPreviewForm() = default;

ui::TButton* TfrxPreviewForm::addButton(const String& name, Integer caption, std::function<void()> action) {
  auto* button = new ui::TButton(FToolBar);
  button->SetParent(FToolBar);
  button->SetName(name);
  if (caption != 0) button->SetCaption(ResourceText(caption));
  button->OnClick = [this, action = std::move(action)](rtl::TObject*) {
    action();
    if (FPreview->Showing()) SetActiveControl(FPreview);
  };
  FToolControls.push_back(button);
  return button;
}

ui::TCheckBox* TfrxPreviewForm::addCheck(const String& name, Integer caption, std::function<void(bool)> action) {
  auto* check = new ui::TCheckBox(FToolBar);
  check->SetParent(FToolBar);
  check->SetName(name);
  check->SetCaption(ResourceText(caption));
  check->OnClick = [check, action = std::move(action)](rtl::TObject*) { action(check->Checked()); };
  FToolControls.push_back(check);
  return check;
}

ui::TWinControl* TfrxPreviewForm::ToolButton(const String& name) const {
  for (ui::TWinControl* control : FToolControls) {
    if (control->Name() == name) return control;
    if (dynamic_cast<TfrxTBPanel*>(control) == nullptr) continue;
    for (Integer i = 0; i < control->ControlCount(); ++i) {
      auto* inner = dynamic_cast<ui::TWinControl*>(control->Controls(i));
      if (inner != nullptr && inner->Name() == name) return inner;
    }
  }
  return nullptr;
}

void TfrxPreviewForm::arrangeToolBar() {
  Integer x = 4;
  Integer y = 3;
  for (ui::TWinControl* control : FToolControls) {
    if (!control->Visible()) continue;
    Integer width = control->Width();
    if (dynamic_cast<ui::TButton*>(control) != nullptr || dynamic_cast<ui::TCheckBox*>(control) != nullptr) {
      width = static_cast<Integer>(control->Caption().size()) * 7 + (dynamic_cast<ui::TCheckBox*>(control) ? 34 : 20);
    }
    if (x > 4 && x + width > Width() - 4) {
      x = 4;
      y += 30;
    }
    control->SetBounds(x, y, width, 26);
    x += width + 3;
  }
  if (FToolBar->Height() != y + 29) FToolBar->SetHeight(y + 29);
}

void TfrxPreviewForm::Init(TfrxReport* report) {
  // A control the report has just taken as its preview is bound already.
  if (FPreview->Report() != report || FPreview->PreviewPages() != report->PreviewPages())
    FPreview->Init(report, report->PreviewPages());
  const TfrxPreviewOptions& options = *report->PreviewOptions();
  if (options.Maximized()) SetWindowState(ui::wsMaximized);
  FPreview->Workspace()->SetRTLLanguage(options.RTLPreview());
  const auto buttons = options.Buttons();
  auto show = [this](const char16_t* name, bool visible) { ToolButton(name)->SetVisible(visible); };
  show(u"PrintB", buttons.Contains(pbPrint));
  show(u"OpenB", buttons.Contains(pbLoad));
  show(u"SaveB", buttons.Contains(pbSave));
  show(u"FindB", buttons.Contains(pbFind));
  for (const char16_t* name : {u"ZoomPlusB", u"Sep3", u"ZoomCB", u"ZoomMinusB"}) show(name, buttons.Contains(pbZoom));
  show(u"FullScreenBtn", buttons.Contains(pbZoom) && !buttons.Contains(pbNoFullScreen));
  show(u"OutlineB", buttons.Contains(pbOutline));
  show(u"ThumbB", buttons.Contains(pbOutline));
  show(u"PageSettingsB", buttons.Contains(pbPageSetup));
  for (const char16_t* name : {u"FirstB", u"PriorB", u"PageE", u"NextB", u"LastB"})
    show(name, buttons.Contains(pbNavigator));
  show(u"HighlightEditableTB", buttons.Contains(pbInplaceEdit) && options.AllowPreviewEdit());
  show(u"CancelB", !buttons.Contains(pbNoClose));
  // The quick PDF button needs a registered PDF export.
  FPDFExport = nullptr;
  TfrxExportFilterCollection& filters = GetExportFilterCollection();
  for (Integer i = 0; i < filters.Count(); ++i) {
    if (filters.Items(i)->ClassName() == u"TfrxPDFExport") FPDFExport = filters.Items(i);
  }
  show(u"PdfB", buttons.Contains(pbExportQuick) && FPDFExport != nullptr);
  FOutlineB->SetChecked(FPreview->OutlineVisible());
  FThumbB->SetChecked(FPreview->ThumbnailVisible());
  arrangeToolBar();
  if (!report->ReportOptions()->Name().empty()) SetCaption(report->ReportOptions()->Name());
  pageChanged(FPreview->PageNo());
  updateControls();
}

void TfrxPreviewForm::updateControls() {
  const bool idle = !FPreview->Running();
  const bool commands = idle && FPreview->PageCount() > 0;
  for (const char16_t* name : {u"PrintB", u"SaveB", u"PdfB", u"FindB", u"PageSettingsB"}) ToolButton(name)->SetEnabled(commands);
  ToolButton(u"OpenB")->SetEnabled(idle);
}

void TfrxPreviewForm::SetMessageText(const String& value, bool isHint) {
  ui::TLabel* panel = isHint ? FHintL : FMessageL;
  if (panel->Caption() != value) panel->SetCaption(value);
}

void TfrxPreviewForm::pageChanged(Integer pageNo) {
  const String text = rtl::Format(GetResources().Get(u"clPageOf"), {pageNo, FPreview->PageCount()});
  if (text != FStatus->Caption()) FStatus->SetCaption(text);
  FCancelB->SetCaption(GetResources().Get(FPreview->Running() ? u"clCancel" : u"clClose"));
  FPageE->SetText(rtl::IntToStr(pageNo));
  updateControls();
}

void TfrxPreviewForm::showZoom() {
  FZoomCB->SetText(rtl::IntToStr(static_cast<Integer>(std::lround(FPreview->Zoom() * 100))) + u"%");
}

void TfrxPreviewForm::ZoomCBClick() {
  SetActiveControl(FPreview);
  FPreview->SetSavedPageNo(FPreview->PageNo());
  const Integer index = FZoomCB->ItemIndex();
  if (index == 6 && FZoomCB->Text() == FZoomCB->Items()->Strings(6)) {
    FPreview->SetZoomMode(zmPageWidth);
  } else if (index == 7 && FZoomCB->Text() == FZoomCB->Items()->Strings(7)) {
    FPreview->SetZoomMode(zmWholePage);
  } else {
    String text = FZoomCB->Text();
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
  showZoom();
  FPreview->SetPageNo(FPreview->SavedPageNo());
  FPreview->SetSavedPageNo(-1);
}

void TfrxPreviewForm::PageEClick() {
  Integer page = FPreview->PageNo();
  rtl::TryStrToInt(FPageE->Text(), page);
  FPreview->SetPageNo(page);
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
    FOldBS = BorderStyle();
    FOldState = WindowState();
    SetBorderStyle(ui::bsNone);
    SetWindowState(ui::wsMaximized);
  }
  FFullScreen = !FFullScreen;
}

void ShowPreviewWindow(TfrxReport* report) {
  auto* form = ui::TCustomForm::CreateNew<TfrxPreviewForm>(nullptr);
  report->SetPreview(form->Preview());
  form->Init(report);
  if (report->PreviewOptions()->Modal()) {
    form->ShowModal();
    if (report->Preview() == form->Preview()) report->SetPreview(nullptr);
    rtl::TObject::Free(form);
  } else {
    form->OnClose = [](rtl::TObject*, ui::TCloseAction& action) { action = rtl::caFree; };
    form->Show();
  }
}

}  // namespace velmora::report
