#include "report/engine/frxPreviewForm.h"

#include <cmath>

#include "platform/rtl/Format.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Strings.h"
#include "report/core/frxRes.h"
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
  FStatus->SetBounds(6, 3, 300, 16);
  FPreview = new TfrxPreview(this);
  FPreview->SetParent(this);
  FPreview->SetAlign(ui::alClient);
  FPreview->OnPageChanged = [this](TfrxPreview*, Integer pageNo) { pageChanged(pageNo); };
  FPreview->OnDblClick = [this](rtl::TObject*) {
    if (FFullScreen) SwitchToFullScreen();
  };
  addButton(ResourceText(134), 4, [this] { FPreview->First(); });
  addButton(ResourceText(136), 84, [this] { FPreview->Prior(); });
  addButton(ResourceText(138), 164, [this] { FPreview->Next(); });
  addButton(ResourceText(140), 244, [this] { FPreview->Last(); });
  FPageE = new ui::TEdit(FToolBar);
  FPageE->SetParent(FToolBar);
  FPageE->SetBounds(324, 3, 40, 26);
  FPageE->OnKeyPress = [this](rtl::TObject*, rtl::Char& key) {
    if (key == u'\r') {
      PageEClick();
      key = 0;
    }
  };
  FZoomCB = new ui::TComboBox(FToolBar);
  FZoomCB->SetParent(FToolBar);
  FZoomCB->SetBounds(372, 3, 100, 26);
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
  FCancelB = addButton(GetResources().Get(u"clClose"), 480, [this] {
    if (FPreview->Running()) FPreview->Cancel();
    else Close();
  });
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
}

TfrxPreviewForm::~TfrxPreviewForm() = default;

ui::TButton* TfrxPreviewForm::addButton(const String& caption, Integer left, std::function<void()> action) {
  auto* button = new ui::TButton(FToolBar);
  button->SetParent(FToolBar);
  button->SetBounds(left, 3, 76, 26);
  button->SetCaption(caption);
  button->OnClick = [this, action = std::move(action)](rtl::TObject*) {
    action();
    SetActiveControl(FPreview);
  };
  return button;
}

void TfrxPreviewForm::Init(TfrxReport* report) {
  FPreview->Init(report, report->PreviewPages());
  const TfrxPreviewOptions& options = *report->PreviewOptions();
  if (options.Maximized()) SetWindowState(ui::wsMaximized);
  if (!report->ReportOptions()->Name().empty()) SetCaption(report->ReportOptions()->Name());
  pageChanged(FPreview->PageNo());
}

void TfrxPreviewForm::pageChanged(Integer pageNo) {
  const String text = rtl::Format(GetResources().Get(u"clPageOf"), {pageNo, FPreview->PageCount()});
  if (text != FStatus->Caption()) FStatus->SetCaption(text);
  FCancelB->SetCaption(GetResources().Get(FPreview->Running() ? u"clCancel" : u"clClose"));
  FPageE->SetText(rtl::IntToStr(pageNo));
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
  form->Init(report);
  if (report->PreviewOptions()->Modal()) {
    form->ShowModal();
    rtl::TObject::Free(form);
  } else {
    form->OnClose = [](rtl::TObject*, ui::TCloseAction& action) { action = rtl::caFree; };
    form->Show();
  }
}

}  // namespace velmora::report
