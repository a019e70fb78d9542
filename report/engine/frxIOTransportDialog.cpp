/*
 * Keeps the program-wide list of transports and lets the user pick a file, and with it a
 * transport, in a dialog. OpenFilter offers the listed transports as file types and keeps a
 * private copy of the chosen one; stream requests then go to that copy, or to plain file handling
 * if there is none. CloseFilter drops the copy, so it belongs after the last stream is freed.
 * RegisterIOTransportRegistry connects the list to the creation and removal of transports.
 */
#include "report/engine/frxIOTransportDialog.h"

#include <algorithm>
#include <memory>

#include "platform/rtl/Files.h"
#include "platform/rtl/Strings.h"
#include "platform/ui/Dialogs.h"
#include "report/core/frxClass.h"
#include "report/core/frxRes.h"

namespace velmora::report {

// The list holds bare pointers and owns nothing, so a transport has to be unregistered before it
// dies. Null and repeated entries are ignored.
void TfrxIOTransportsCollection::Register(TfrxCustomIOTransport* filter) {
  if (filter == nullptr || std::find(FItems.begin(), FItems.end(), filter) != FItems.end()) return;
  FItems.push_back(filter);
}

void TfrxIOTransportsCollection::Unregister(TfrxCustomIOTransport* filter) { std::erase(FItems, filter); }

TfrxIOTransportsCollection& GetIOTransportsCollection() {
  // Built on first use, so it is ready even for code that runs during static initialisation.
  static TfrxIOTransportsCollection collection;
  return collection;
}

TfrxCustomIOTransport* GetIOTransportItem(Integer index) { return GetIOTransportsCollection().Items(index); }

// Each entry carries the transport pointer beside its description, and OpenFilter casts it back.
// The pointers are borrowed from the collection and must not be freed through the list.
void FillIOTransportList(rtl::TStrings& list, TfrxFilterVisibleState kind) {
  list.BeginUpdate();
  list.Clear();
  TfrxIOTransportsCollection& collection = GetIOTransportsCollection();
  for (Integer i = 0; i < collection.Count(); ++i) {
    TfrxCustomIOTransport* transport = collection.Items(i);
    if (transport->GetVisibility().Contains(kind)) list.AddObject(transport->GetDescription(), transport);
  }
  list.EndUpdate();
}

// Separates a transport shown as an entry of its own from one offered as a file type inside the
// dialog.
TfrxFilterVisibleState FileFilterKind(TfrxFilterVisibleState createdFrom) {
  switch (createdFrom) {
    case fvDesigner: return fvDesignerFileFilter;
    case fvPreview: return fvPreviewFileFilter;
    case fvExport: return fvExportFileFilter;
    default: return fvOther;
  }
}

TfrxIOTransportFileDialog::TfrxIOTransportFileDialog(rtl::TComponent* owner) : TfrxIOTransportFile(owner) {
  // None of the file filter states is included, so the dialog does not list itself among its own
  // file types.
  SetVisibility({fvDesigner, fvPreview, fvExport});
}

String TfrxIOTransportFileDialog::GetDescription() { return ResourceText(163); }

// Kept by the foundation, whose export filters choose their transport by it.
const rtl::TClassInfo* TfrxIOTransportFileDialog::DefaultDialogTransportClass() {
  return TfrxCustomIOTransport::DefaultDialogTransportClass();
}

void TfrxIOTransportFileDialog::SetDefaultDialogTransportClass(const rtl::TClassInfo* value) {
  TfrxCustomIOTransport::SetDefaultDialogTransportClass(value);
}

TfrxIOTransportFileDialog::~TfrxIOTransportFileDialog() = default;

// Returns false when the user cancels; otherwise the name and base path are taken over and, for a
// chosen file type, that transport's own opening decides the result.
bool TfrxIOTransportFileDialog::OpenFilter() {
  FNameChanged = false;
  std::unique_ptr<ui::TOpenDialog> dialog =
      FilterAccess() == faWrite ? std::make_unique<ui::TSaveDialog>(nullptr) : std::make_unique<ui::TOpenDialog>(nullptr);
  if (OverwritePrompt()) {
    ui::TOpenOptions options = dialog->Options();
    dialog->SetOptions(options.Include(ui::ofOverwritePrompt));
  }
  dialog->SetDefaultExt(DefaultExt());
  // Without a name the report's own is suggested with the new extension: sales.fr3 becomes
  // sales.pdf when the default extension is .pdf.
  if (FileName().empty() && Report() != nullptr && !Report()->FileName().empty())
    SetFileName(rtl::ChangeFileExt(rtl::ExtractFileName(Report()->FileName()), DefaultExt()));
  dialog->SetFileName(rtl::ExtractFileName(FileName()));
  // The transports that offer themselves as file types for this use, each as a copy made
  // for this opening; the chosen one is kept, the others go whatever happens.
  rtl::TStringList offered;
  FillIOTransportList(offered, FileFilterKind(CreatedFrom()));
  std::vector<std::unique_ptr<TfrxCustomIOTransport>> clones;
  String filter = GetFilterString();
  for (Integer i = 0; i < offered.Count(); ++i) {
    clones.emplace_back(static_cast<TfrxCustomIOTransport*>(offered.Objects(i))->CreateFilterClone(CreatedFrom()));
    // The order of the filter string must match the order of clones, because the choice comes back
    // as a position alone.
    filter += u"|" + clones.back()->GetFilterString();
  }
  SetFilterString(filter);
  dialog->SetFilter(filter);
  const String folder = rtl::ExtractFilePath(FileName());
  dialog->SetInitialDir(!folder.empty() ? folder : DefaultPath());
  if (!dialog->Execute()) return false;
  SetFileName(dialog->FileName());
  SetBasePath(rtl::ExtractFilePath(dialog->FileName()));
  FNameChanged = true;
  // FilterIndex counts from 1 and the first type is this transport's own, so index 3 means
  // clones[1]. This holds while each filter string contributes exactly one type.
  const Integer chosen = dialog->FilterIndex() - 2;
  if (chosen < 0 || chosen >= static_cast<Integer>(clones.size())) return true;
  // Ownership moves out of the vector, so the copy outlives this call while the remaining ones are
  // freed on return.
  FFilter = std::move(clones[static_cast<std::size_t>(chosen)]);
  FFilter->SetFilterAccess(FilterAccess());
  FFilter->SetReport(Report());
  // A name typed with the type's extension keeps it as it is.
  const String& ext = FFilter->DefaultExt();
  // The extension is added, not exchanged: for .zip, "sales.fr3" becomes "sales.fr3.zip", while
  // "sales.ZIP" stays because case is ignored.
  if (!ext.empty() && !rtl::SameText(rtl::ExtractFileExt(FileName()), ext)) SetFileName(FileName() + ext);
  FFilter->SetFileName(FileName());
  FFilter->SetBasePath(BasePath());
  return FFilter->OpenFilter();
}

// The first request after an opening gets the name the user picked, whatever the caller asks for.
// The flag is then cleared, so later requests can name further files.
rtl::TStream* TfrxIOTransportFileDialog::GetStream(const String& fileName) {
  String name = fileName;
  if (name.empty() || FNameChanged) {
    name = FileName();
    FNameChanged = false;
  }
  return FFilter != nullptr ? FFilter->GetStream(name) : TfrxIOTransportFile::GetStream(name);
}

// A stream must go back to the side that supplied it, so the chosen transport may not change while
// one is open.
void TfrxIOTransportFileDialog::FreeStream(rtl::TStream* stream, const String& fileName) {
  if (FFilter != nullptr) FFilter->FreeStream(stream, fileName);
  else TfrxIOTransportFile::FreeStream(stream, fileName);
}

// The inherited step runs in both cases, but its result counts only when no transport was chosen.
bool TfrxIOTransportFileDialog::DoFilterSave(rtl::TStream* stream) {
  const bool handled = TfrxIOTransportFile::DoFilterSave(stream);
  return FFilter != nullptr ? FFilter->DoFilterSave(stream) : handled;
}

void TfrxIOTransportFileDialog::Commit() {
  // A chosen transport that is not file based has no Commit to call; the cast gives null for it,
  // and also when nothing was chosen.
  if (auto* file = dynamic_cast<TfrxIOTransportFile*>(FFilter.get())) file->Commit();
  TfrxIOTransportFile::Commit();
}

// The chosen transport is closed before it is destroyed; after that, requests fall back to plain
// file handling.
void TfrxIOTransportFileDialog::CloseFilter() {
  TfrxIOTransportFile::CloseFilter();
  if (FFilter != nullptr) FFilter->CloseFilter();
  FFilter.reset();
}

void RegisterIOTransportRegistry() {
  SetTransportRegistryHook([](TfrxCustomIOTransport* transport, bool add) {
    if (add) GetIOTransportsCollection().Register(transport);
    else GetIOTransportsCollection().Unregister(transport);
  });
  // A default class set earlier is left alone.
  if (TfrxIOTransportFileDialog::DefaultDialogTransportClass() == nullptr)
    TfrxIOTransportFileDialog::SetDefaultDialogTransportClass(&TfrxIOTransportFileDialog::StaticClass());
  // The one dialog transport the windows offer; it lives as long as the program.
  static std::unique_ptr<TfrxCustomIOTransport> dialogTransport(
      TfrxCustomIOTransport::CreateNoRegister(TfrxIOTransportFileDialog::StaticClass()));
  // The instance was created without registering, so it is entered by hand. Calling this function
  // again adds nothing, since the static is built once and Register skips duplicates.
  GetIOTransportsCollection().Register(dialogTransport.get());
}

}  // namespace velmora::report
