/*
 * Builds the common options dialog of the export filters and moves the options between its
 * controls and a filter. Run drives the sequence: create the form, load the filter's settings,
 * show it modally, and write the choices back on OK. The constructor only lays out controls;
 * UpdateResources later fills in the texts and the transport list, from which InitFromFilter then
 * selects. Derived dialogs can add tabs through addPage, and without any the single page is
 * dissolved into the form.
 */
#include "report/pdf/frxExportBaseDialogForm.h"

#include "platform/rtl/Files.h"
#include "platform/rtl/Strings.h"
#include "platform/ui/ScreenLayout.h"
#include "report/core/frxClass.h"
#include "report/core/frxRes.h"
#include "report/engine/frxIOTransportDialog.h"

namespace velmora::report {

using rtl::Integer;
using rtl::String;

namespace {

// This system's table keeps other texts under the keys the page-range, settings and
// transport groups were designed with (7, 8, 162), so those three carry their own texts.
constexpr const char16_t* kPageRangeText = u"Page range";
constexpr const char16_t* kExportSettingsText = u"Export settings";
constexpr const char16_t* kSaveToText = u"Save to";

}  // namespace

TfrxBaseExportDialog::TfrxBaseExportDialog(rtl::TComponent* owner) : ui::TForm(owner) {
  SetBorderStyle(ui::bsDialog);
  ui::TForm::SetPosition(ui::poScreenCenter);
  SetKeyPreview(true);
  Font()->SetName(u"Tahoma");
  Font()->SetSize(8);
  SetBounds(0, 0, 372, 437);
  // The tag is the resource key under which UpdateResources finds the form's caption.
  SetTag(8700);

  PageControl1 = add<ui::TPageControl>(this, 0, 4, 4, 364, 380);
  ExportPage = new ui::TTabSheet(this);
  ExportPage->SetPageControl(PageControl1);
  GroupPageRange = add<ui::TGroupBox>(ExportPage, 0, 4, 4, 350, 124);
  GroupPageRange->SetCaption(kPageRangeText);
  AllRB = add<ui::TRadioButton>(GroupPageRange, 3, 12, 20, 150, 17);
  AllRB->SetChecked(true);
  CurPageRB = add<ui::TRadioButton>(GroupPageRange, 4, 12, 42, 150, 17);
  PageNumbersRB = add<ui::TRadioButton>(GroupPageRange, 5, 12, 64, 80, 17);
  PageNumbersE = add<ui::TEdit>(GroupPageRange, 0, 96, 62, 240, 21);
  PageNumbersE->SetTabStop(true);
  DescrL = add<ui::TLabel>(GroupPageRange, 9, 12, 88, 326, 30);
  DescrL->SetWordWrap(true);
  GroupQuality = add<ui::TGroupBox>(ExportPage, 0, 4, 132, 350, 150);
  GroupQuality->SetCaption(kExportSettingsText);
  GroupBox1 = add<ui::TGroupBox>(ExportPage, 0, 4, 286, 350, 56);
  GroupBox1->SetCaption(kSaveToText);
  FiltersNameCB = add<ui::TComboBox>(GroupBox1, 0, 12, 22, 326, 21);
  FiltersNameCB->SetStyle(ui::csDropDownList);
  OpenCB = add<ui::TCheckBox>(this, 8706, 8, 394, 180, 17);
  OpenCB->SetChecked(true);
  OkB = add<ui::TButton>(this, 1, 206, 404, 75, 25);
  OkB->SetDefault(true);
  OkB->SetModalResult(ui::mrOk);
  CancelB = add<ui::TButton>(this, 2, 290, 404, 75, 25);
  CancelB->SetCancel(true);
  CancelB->SetModalResult(ui::mrCancel);

  // Typing a page list selects its radio button, as ApplyToFilter ignores the text otherwise.
  PageNumbersE->OnChange = [this](rtl::TObject*) { PageNumbersRB->SetChecked(true); };
  PageNumbersE->OnKeyPress = [](rtl::TObject*, rtl::Char& key) {
    // Digits, comma, hyphen and backspace (8) pass; setting key to 0 swallows the rest.
    const bool allowed = (key >= u'0' && key <= u'9') || key == u',' || key == u'-' || key == 8;
    if (!allowed) key = 0;
  };
  // Key preview, switched on above, brings F1 here whichever control has the focus.
  OnKeyDown = [this](rtl::TObject*, rtl::Word& key, ui::TShiftState) {
    if (key == ui::VK_F1) GetResources().Help(this);
  };
  // UpdateResources walks the controls and counts the pages, so it must run after a derived
  // constructor has added its own. Calling it directly here would be too early.
  OnCreate = [this](rtl::TObject*) { UpdateResources(); };
}

ui::TTabSheet* TfrxBaseExportDialog::addPage(Integer key) {
  auto* page = new ui::TTabSheet(this);
  page->SetPageControl(PageControl1);
  // The tag is the resource key of the tab's caption. A second page also makes UpdateResources
  // keep the tabs.
  page->SetTag(key);
  return page;
}

void TfrxBaseExportDialog::updateTexts(ui::TWinControl& parent) {
  for (int i = 0; i < parent.ControlCount(); ++i) {
    ui::TControl* control = parent.Controls(i);
    // A positive tag is looked up as a decimal string, 107 as "107". Controls with tag 0 keep the
    // text they were given, as the three group boxes with fixed captions need.
    if (control->Tag() > 0) control->SetText(GetResources().Get(rtl::IntToStr(static_cast<Integer>(control->Tag()))));
    if (auto* inner = dynamic_cast<ui::TWinControl*>(control)) updateTexts(*inner);
  }
}

void TfrxBaseExportDialog::UpdateResources() {
  SetCaption(GetResources().Get(rtl::IntToStr(static_cast<Integer>(Tag()))));
  updateTexts(*this);
  ExportPage->SetCaption(GetResources().Get(u"107"));
  FillIOTransportList(*FiltersNameCB->Items(), fvExport);
  if (PageControl1->PageCount() == 1) {
    // One page needs no tabs: its controls stand on the form where they were shown.
    while (ExportPage->ControlCount() > 0) {
      ui::TControl* control = ExportPage->Controls(0);
      control->SetParent(this);
      // Positions are relative to the parent, so the offsets of page and page control are added. A
      // group at left 4, on a page at left 4 in a control at left 4, ends up at 12.
      control->SetBounds(control->Left() + ExportPage->Left() + PageControl1->Left(),
                         control->Top() + ExportPage->Top() + PageControl1->Top(), control->Width(),
                         control->Height());
    }
    PageControl1->SetVisible(false);
  }
  // Laid out left to right: a right-to-left desktop reads it from the other side.
  if (ui::UseRightToLeftAlignment()) ui::FlipChildren(*this, true);
}

void TfrxBaseExportDialog::chooseTransport(TfrxBaseDialogExportFilter* filter) {
  // A slave export keeps the transport it already has. For others this runs when the dialog is
  // loaded, and again on OK to pick up the user's final choice.
  if (filter->SlaveExport()) return;
  TfrxCustomIOTransport* chosen = nullptr;
  if (FiltersNameCB->ItemIndex() >= 0)
    chosen = static_cast<TfrxCustomIOTransport*>(FiltersNameCB->Items()->Objects(FiltersNameCB->ItemIndex()));
  else
    chosen = filter->IOTransport();
  // The filter writes through its own copy, so the listed transport keeps its settings.
  if (chosen != nullptr) filter->SetDefaultIOTransport(chosen->CreateFilterClone(fvExport));
}

void TfrxBaseExportDialog::InitFromFilter(TfrxBaseDialogExportFilter* filter) {
  const bool slave = filter->SlaveExport();
  OpenCB->SetVisible(!slave);
  if (slave) {
    OpenCB->SetEnabled(false);
    // Written to the filter at once, so it holds even if the dialog is cancelled. The checkbox
    // below reads the value back and therefore shows unchecked.
    filter->SetOpenAfterExport(false);
  }
  OpenCB->SetChecked(filter->OpenAfterExport());
  FiltersNameCB->SetEnabled(!slave);
  // Without a page list the radio buttons stay as constructed, with all pages selected.
  if (!filter->PageNumbers().empty()) {
    PageNumbersE->SetText(filter->PageNumbers());
    PageNumbersRB->SetChecked(true);
  }
  // The first transport offered, or the one the filter writes through when it is offered.
  rtl::TStrings& offered = *FiltersNameCB->Items();
  Integer entry = offered.Count() > 0 ? 0 : -1;
  if (filter->IOTransport() != nullptr) {
    // The filter's own transport is preselected only if the list contains that very object;
    // otherwise the first entry stays.
    const Integer own = offered.IndexOfObject(filter->IOTransport());
    if (own >= 0) entry = own;
  }
  FiltersNameCB->SetItemIndex(entry);
  // Has to precede the calls below, which ask the newly set transport for its settings and its
  // file extension.
  if (entry >= 0) chooseTransport(filter);
  filter->DefaultIOTransport()->InitFromExport(filter);
  if (filter->FileName().empty() && !slave && filter->Report() != nullptr) {
    // Proposes the report's name without its folder: Sales.fr3 and a default extension of .pdf
    // give Sales.pdf. A name already set is left alone.
    filter->SetFileName(rtl::ChangeFileExt(rtl::ExtractFileName(filter->Report()->FileName()),
                                           filter->DefaultIOTransport()->DefaultExt()));
  }
}

void TfrxBaseExportDialog::ApplyToFilter(TfrxBaseDialogExportFilter* filter) {
  chooseTransport(filter);
  // Both page options are cleared first, so an earlier choice cannot survive. If all pages are
  // selected, they stay empty and 0.
  filter->SetPageNumbers(String());
  filter->SetCurPage(0);
  if (CurPageRB->Checked()) {
    filter->SetCurPage(1);
  } else if (PageNumbersRB->Checked()) {
    filter->SetPageNumbers(PageNumbersE->Text());
  }
  filter->SetOpenAfterExport(OpenCB->Checked());
}

ui::TModalResult TfrxBaseExportDialog::Run(const rtl::TClassInfo& dialogClass, TfrxBaseDialogExportFilter& filter) {
  // dialogClass must descend from TfrxBaseExportDialog, since the cast does not check it.
  auto* dialog = static_cast<TfrxBaseExportDialog*>(ui::TCustomForm::CreateNew(dialogClass, nullptr));
  // Frees the form on every way out, including an exception from loading, showing or applying.
  struct Free {
    TfrxBaseExportDialog* form;
    ~Free() { rtl::TObject::Free(form); }
  } freeing{dialog};
  dialog->InitFromFilter(&filter);
  const ui::TModalResult result = dialog->ShowModal();
  // After Cancel the page choices are not copied, but the transport and file name set by
  // InitFromFilter remain in the filter.
  if (result == ui::mrOk) dialog->ApplyToFilter(&filter);
  return result;
}

}  // namespace velmora::report
