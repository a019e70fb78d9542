/*
 * Builds the PDF export's options dialog and moves the settings between its controls and the
 * export filter. The constructor creates the controls, InitFromFilter fills them from a filter and
 * ApplyToFilter writes them back, so a setting added to one of these two needs its counterpart in
 * the other. Both cast the filter to TfrxPDFExport without a check, so the dialog must be run with
 * such a filter. RegisterExportDialogs ties this dialog to the PDF filter's class and the base
 * dialog to the base filter's class.
 */
#include "report/pdf/frxExportPDFDialog.h"

#include "platform/rtl/ClassInfo.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Strings.h"
#include "report/core/frxClass.h"
#include "report/engine/frxPreview.h"
#include "report/pdf/frxExportPDF.h"

namespace velmora::report {

using rtl::Integer;

namespace {

// Reads the PDF/A box, so it has to run after that box has its new state. Hiding the groups leaves
// their texts and ticks alone: ApplyToFilter still copies them, and clearing the box brings them
// back as they were.
void showSecurity(TfrxPDFExportDialog& dialog) {
  // A PDF/A document cannot be encrypted, so its security settings are not offered.
  dialog.SecGB->SetVisible(!dialog.PDFACB->Checked());
  dialog.PermGB->SetVisible(!dialog.PDFACB->Checked());
}

}  // namespace

TfrxPDFExportDialog::TfrxPDFExportDialog(rtl::TComponent* owner) : TfrxBaseExportDialog(owner) {
  PDFACB = add<ui::TCheckBox>(GroupQuality, 8701, 12, 20, 160, 17);
  EmbeddedCB = add<ui::TCheckBox>(GroupQuality, 8702, 12, 42, 160, 17);
  EmbeddedCB->SetChecked(true);
  PrintOptCB = add<ui::TCheckBox>(GroupQuality, 8703, 12, 64, 160, 17);
  OutlineCB = add<ui::TCheckBox>(GroupQuality, 8704, 180, 20, 160, 17);
  OutlineCB->SetChecked(true);
  BackgrCB = add<ui::TCheckBox>(GroupQuality, 8705, 180, 42, 160, 17);
  BackgrCB->SetChecked(true);
  TransparentCB = add<ui::TCheckBox>(GroupQuality, 8709, 180, 64, 160, 17);
  Label2 = add<ui::TLabel>(GroupQuality, 8602, 12, 96, 100, 17);
  Quality = add<ui::TEdit>(GroupQuality, 0, 120, 94, 50, 21);
  Quality->SetText(u"100");
  // The handler covers the user's clicks; InitFromFilter calls showSecurity itself after setting
  // the box.
  PDFACB->OnClick = [this](rtl::TObject*) { showSecurity(*this); };

  InfoPage = addPage(8972);
  DocInfoGB = add<ui::TGroupBox>(InfoPage, 8971, 4, 4, 350, 200);
  // The array holds the addresses of the member pointers, so the loop can fill the members in row
  // order. The order also fixes the label beside an edit: i = 2 makes SubjectE next to label 8975,
  // with the label at top 80 and the edit at top 78.
  ui::TEdit** infoEdits[] = {&TitleE, &AuthorE, &SubjectE, &KeywordsE, &CreatorE, &ProducerE};
  for (Integer i = 0; i < 6; ++i) {
    add<ui::TLabel>(DocInfoGB, 8973 + i, 12, 24 + i * 28, 90, 17);
    *infoEdits[i] = add<ui::TEdit>(DocInfoGB, 0, 108, 22 + i * 28, 230, 21);
  }

  SecurityPage = addPage(8962);
  SecGB = add<ui::TGroupBox>(SecurityPage, 8979, 4, 4, 350, 84);
  OwnPassL = add<ui::TLabel>(SecGB, 8964, 12, 24, 110, 17);
  OwnPassE = add<ui::TEdit>(SecGB, 0, 128, 22, 210, 21);
  OwnPassE->SetPasswordChar(u'*');
  UserPassL = add<ui::TLabel>(SecGB, 8965, 12, 52, 110, 17);
  UserPassE = add<ui::TEdit>(SecGB, 0, 128, 50, 210, 21);
  UserPassE->SetPasswordChar(u'*');
  PermGB = add<ui::TGroupBox>(SecurityPage, 8980, 4, 94, 350, 112);
  // Row and number both follow from the position here: CopyCB, at i = 2, gets number 8968 and top
  // 64. Swapping two entries would put a permission under the other one's number.
  ui::TCheckBox** permissions[] = {&PrintCB, &ModCB, &CopyCB, &AnnotCB};
  for (Integer i = 0; i < 4; ++i) {
    *permissions[i] = add<ui::TCheckBox>(PermGB, 8966 + i, 12, 20 + i * 22, 320, 17);
    (*permissions[i])->SetChecked(true);
  }

  ViewerPage = addPage(8981);
  ViewerGB = add<ui::TGroupBox>(ViewerPage, 8982, 4, 4, 350, 160);
  ui::TCheckBox** viewer[] = {&HideToolbarCB, &HideMenubarCB, &HideWindowUICB,
                              &FitWindowCB,   &CenterWindowCB, &PrintScalingCB};
  for (Integer i = 0; i < 6; ++i) *viewer[i] = add<ui::TCheckBox>(ViewerGB, 8983 + i, 12, 20 + i * 22, 320, 17);
}

void TfrxPDFExportDialog::InitFromFilter(TfrxBaseDialogExportFilter* filter) {
  TfrxBaseExportDialog::InitFromFilter(filter);
  auto& pdf = static_cast<TfrxPDFExport&>(*filter);
  // The outline the user sees: the attached preview's, else the report's option.
  bool outline = true;
  if (TfrxReport* report = pdf.Report()) {
    // The cast gives null both when there is no preview and when it is of another class; either
    // way the report's own option decides. Without a report the outline stays on.
    auto* preview = dynamic_cast<TfrxPreview*>(report->Preview());
    outline = preview != nullptr ? preview->OutlineVisible() : report->PreviewOptions()->OutlineVisible();
  }
  // Written to the filter at once, so the value holds even if ApplyToFilter is not called
  // afterwards.
  pdf.SetOutline(outline);
  OutlineCB->SetChecked(outline);
  // With the outline hidden the box is cleared and disabled, so the user cannot tick it and
  // ApplyToFilter stores false.
  OutlineCB->SetEnabled(outline);
  PDFACB->SetChecked(pdf.PdfA());
  showSecurity(*this);
  EmbeddedCB->SetChecked(pdf.EmbeddedFonts());
  PrintOptCB->SetChecked(pdf.PrintOptimized());
  BackgrCB->SetChecked(pdf.Background());
  Quality->SetText(rtl::IntToStr(pdf.Quality()));
  OwnPassE->SetText(pdf.OwnerPassword());
  UserPassE->SetText(pdf.UserPassword());
  const TfrxPDFEncBits flags = pdf.ProtectionFlags();
  PrintCB->SetChecked(flags.Contains(ePrint));
  CopyCB->SetChecked(flags.Contains(eCopy));
  ModCB->SetChecked(flags.Contains(eModify));
  AnnotCB->SetChecked(flags.Contains(eAnnot));
  TitleE->SetText(pdf.Title());
  AuthorE->SetText(pdf.Author());
  SubjectE->SetText(pdf.Subject());
  KeywordsE->SetText(pdf.Keywords());
  CreatorE->SetText(pdf.Creator());
  ProducerE->SetText(pdf.Producer());
  PrintScalingCB->SetChecked(pdf.PrintScaling());
  FitWindowCB->SetChecked(pdf.FitWindow());
  HideMenubarCB->SetChecked(pdf.HideMenubar());
  CenterWindowCB->SetChecked(pdf.CenterWindow());
  HideWindowUICB->SetChecked(pdf.HideWindowUI());
  HideToolbarCB->SetChecked(pdf.HideToolbar());
  TransparentCB->SetChecked(pdf.Transparency());
}

void TfrxPDFExportDialog::ApplyToFilter(TfrxBaseDialogExportFilter* filter) {
  TfrxBaseExportDialog::ApplyToFilter(filter);
  auto& pdf = static_cast<TfrxPDFExport&>(*filter);
  pdf.SetOwnerPassword(OwnPassE->Text());
  pdf.SetUserPassword(UserPassE->Text());
  // Built from an empty set, so a permission whose box is unticked is dropped from the filter
  // rather than left from before.
  TfrxPDFEncBits flags;
  if (PrintCB->Checked()) flags.Include(ePrint);
  if (ModCB->Checked()) flags.Include(eModify);
  if (CopyCB->Checked()) flags.Include(eCopy);
  if (AnnotCB->Checked()) flags.Include(eAnnot);
  pdf.SetProtectionFlags(flags);
  pdf.SetPdfA(PDFACB->Checked());
  pdf.SetEmbeddedFonts(EmbeddedCB->Checked());
  pdf.SetPrintOptimized(PrintOptCB->Checked());
  pdf.SetOutline(OutlineCB->Checked());
  pdf.SetBackground(BackgrCB->Checked());
  pdf.SetQuality(rtl::StrToInt(Quality->Text()));
  pdf.SetTitle(TitleE->Text());
  pdf.SetAuthor(AuthorE->Text());
  pdf.SetSubject(SubjectE->Text());
  pdf.SetKeywords(KeywordsE->Text());
  pdf.SetCreator(CreatorE->Text());
  pdf.SetProducer(ProducerE->Text());
  pdf.SetPrintScaling(PrintScalingCB->Checked());
  pdf.SetFitWindow(FitWindowCB->Checked());
  pdf.SetHideMenubar(HideMenubarCB->Checked());
  pdf.SetCenterWindow(CenterWindowCB->Checked());
  pdf.SetHideWindowUI(HideWindowUICB->Checked());
  pdf.SetHideToolbar(HideToolbarCB->Checked());
  pdf.SetTransparency(TransparentCB->Checked());
}

void RegisterExportDialogs() {
  rtl::RegisterClasses({&TfrxBaseExportDialog::StaticClass(), &TfrxPDFExportDialog::StaticClass()});
  TfrxBaseDialogExportFilter::RegisterExportDialog(
      TfrxBaseDialogExportFilter::StaticClass(), [](TfrxBaseDialogExportFilter& filter) {
        return TfrxBaseExportDialog::Run(TfrxBaseExportDialog::StaticClass(), filter);
      });
  // Registered under the PDF filter's own class, which is what the unchecked casts in
  // InitFromFilter and ApplyToFilter rely on.
  TfrxBaseDialogExportFilter::RegisterExportDialog(TfrxPDFExport::StaticClass(), [](TfrxBaseDialogExportFilter& filter) {
    return TfrxBaseExportDialog::Run(TfrxPDFExportDialog::StaticClass(), filter);
  });
}

}  // namespace velmora::report
