#pragma once
// The registry of I/O transports that windows offer the user, and the file transport that
// asks for its file with an open or save dialog.

#include <memory>
#include <vector>

#include "platform/rtl/StringList.h"
#include "report/core/frxIOTransports.h"

namespace velmora::report {

// Every transport made normally, in the order made; it owns none.
class TfrxIOTransportsCollection {
 public:
  Integer Count() const { return static_cast<Integer>(FItems.size()); }
  TfrxCustomIOTransport* Items(Integer index) const { return FItems.at(static_cast<std::size_t>(index)); }
  // Nothing for nullptr or a transport already listed.
  void Register(TfrxCustomIOTransport* filter);
  void Unregister(TfrxCustomIOTransport* filter);

 private:
  std::vector<TfrxCustomIOTransport*> FItems;
};

TfrxIOTransportsCollection& GetIOTransportsCollection();
// The registered transport at that place; raises std::out_of_range past the end.
TfrxCustomIOTransport* GetIOTransportItem(Integer index);
// Empties list, then the description of every registered transport offered for kind, with
// the transport as its object, in registration order.
void FillIOTransportList(rtl::TStrings& list, TfrxFilterVisibleState kind);
// The file-filter kind of a use: the designer's, the preview's or the export's.
TfrxFilterVisibleState FileFilterKind(TfrxFilterVisibleState createdFrom);

// A file transport that shows a save dialog (writing) or an open dialog (reading) when
// opened; the chosen file is written or read. The dialog's file types are this transport's
// own followed by those of the transports registered for the file-filter kind of its use;
// choosing one of those hands the writing or reading to a copy of that transport, made for
// this opening and freed by CloseFilter. Cancelling the dialog opens nothing.
class TfrxIOTransportFileDialog : public TfrxIOTransportFile {
  VELMORA_CLASS(TfrxIOTransportFileDialog, TfrxIOTransportFile)

 public:
  explicit TfrxIOTransportFileDialog(rtl::TComponent* owner);
  ~TfrxIOTransportFileDialog() override;
  // "File".
  String GetDescription() override;
  void SetVisibility(TfrxFilterVisibility value) override { FVisibility = value; }
  // The file the dialog chose stands for an empty name and for the first name asked after
  // the choice.
  rtl::TStream* GetStream(const String& fileName = String()) override;
  void FreeStream(rtl::TStream* stream, const String& fileName = String()) override;
  bool DoFilterSave(rtl::TStream* stream) override;
  // The dialog proposes the attached report's file name with DefaultExt, without folder.
  bool OpenFilter() override;
  void CloseFilter() override;
  // The chosen transport's written files are put in place too.
  void Commit() override;
  // The transport chosen by the dialog's file type for this opening; nullptr for this one.
  TfrxCustomIOTransport* ChosenFilter() const { return FFilter.get(); }

  // The class used where the user is to pick the file; this one unless set otherwise.
  static const rtl::TClassInfo* DefaultDialogTransportClass();
  static void SetDefaultDialogTransportClass(const rtl::TClassInfo* value);

 private:
  std::unique_ptr<TfrxCustomIOTransport> FFilter;
  bool FNameChanged = false;
};

// Start-up: transports join the registry, and one dialog transport is made and listed.
void RegisterIOTransportRegistry();

}  // namespace velmora::report
