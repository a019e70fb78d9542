#include "report/engine/frxIOTransportDialog.h"

#include <algorithm>
#include <memory>

#include "platform/rtl/Files.h"
#include "platform/ui/Dialogs.h"
#include "report/core/frxClass.h"
#include "report/core/frxRes.h"

namespace velmora::report {

void TfrxIOTransportsCollection::Register(TfrxCustomIOTransport* filter) {
  if (filter == nullptr || std::find(FItems.begin(), FItems.end(), filter) != FItems.end()) return;
  FItems.push_back(filter);
}

void TfrxIOTransportsCollection::Unregister(TfrxCustomIOTransport* filter) { std::erase(FItems, filter); }

TfrxIOTransportsCollection& GetIOTransportsCollection() {
  static TfrxIOTransportsCollection collection;
  return collection;
}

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

TfrxFilterVisibleState FileFilterKind(TfrxFilterVisibleState createdFrom) {
  switch (createdFrom) {
    case fvDesigner: return fvDesignerFileFilter;
    case fvPreview: return fvPreviewFileFilter;
    case fvExport: return fvExportFileFilter;
    default: return fvOther;
  }
}

namespace {

const rtl::TClassInfo*& dialogTransportClass() {
  static const rtl::TClassInfo* value = nullptr;
  return value;
}

}  // namespace

TfrxIOTransportFileDialog::TfrxIOTransportFileDialog(rtl::TComponent* owner) : TfrxIOTransportFile(owner) {
  SetVisibility({fvDesigner, fvPreview, fvExport});
}

String TfrxIOTransportFileDialog::GetDescription() { return ResourceText(163); }

const rtl::TClassInfo* TfrxIOTransportFileDialog::DefaultDialogTransportClass() { return dialogTransportClass(); }

void TfrxIOTransportFileDialog::SetDefaultDialogTransportClass(const rtl::TClassInfo* value) {
  dialogTransportClass() = value;
}

bool TfrxIOTransportFileDialog::OpenFilter() {
  FNameChanged = false;
  std::unique_ptr<ui::TOpenDialog> dialog =
      FilterAccess() == faWrite ? std::make_unique<ui::TSaveDialog>(nullptr) : std::make_unique<ui::TOpenDialog>(nullptr);
  dialog->SetDefaultExt(DefaultExt());
  if (FileName().empty() && Report() != nullptr && !Report()->FileName().empty())
    SetFileName(rtl::ChangeFileExt(rtl::ExtractFileName(Report()->FileName()), DefaultExt()));
  dialog->SetFileName(rtl::ExtractFileName(FileName()));
  dialog->SetFilter(GetFilterString());
  const String folder = rtl::ExtractFilePath(FileName());
  dialog->SetInitialDir(!folder.empty() ? folder : DefaultPath());
  if (!dialog->Execute()) return false;
  SetFileName(dialog->FileName());
  SetBasePath(rtl::ExtractFilePath(dialog->FileName()));
  FNameChanged = true;
  return true;
}

rtl::TStream* TfrxIOTransportFileDialog::DoCreateStream(String& fullFilePath, const String& fileName) {
  // The file the dialog chose stands for whatever name the caller asked for; paths of the
  // transport's tree start with a separator below BasePath.
  if (FNameChanged || fullFilePath.empty()) {
    fullFilePath = u"/" + rtl::ExtractFileName(FileName());
    FNameChanged = false;
  }
  return TfrxIOTransportFile::DoCreateStream(fullFilePath, fileName);
}

void RegisterIOTransportRegistry() {
  SetTransportRegistryHook([](TfrxCustomIOTransport* transport, bool add) {
    if (add) GetIOTransportsCollection().Register(transport);
    else GetIOTransportsCollection().Unregister(transport);
  });
  if (dialogTransportClass() == nullptr) dialogTransportClass() = &TfrxIOTransportFileDialog::StaticClass();
  // The one dialog transport the windows offer; it lives as long as the program.
  static std::unique_ptr<TfrxCustomIOTransport> dialogTransport(
      TfrxCustomIOTransport::CreateNoRegister(TfrxIOTransportFileDialog::StaticClass()));
  GetIOTransportsCollection().Register(dialogTransport.get());
}

}  // namespace velmora::report
