#include "report/core/frxClassEngine.h"

#include <algorithm>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/Reflection.h"
#include "report/core/frxClassBands.h"
#include "report/core/frxDsgnIntf.h"

namespace velmora::report {

using namespace rtl;

namespace {

// Being noreturn lets the value-returning methods below consist of this call alone, with no dummy
// result. The text names the method that was reached, for example "Abstract error:
// TfrxCustomEngine.EndPage".
[[noreturn]] void abstractCall(const char16_t* operation) {
  throw EAbstractError(String(u"Abstract error: ") + operation);
}

// The registered classes. A component's class is known only once its constructor has
// finished, so the newest one is remembered and its class read on the next question.
struct Registration {
  // The last class that was worked out; it stays valid after the object it was read from is gone.
  const TClassInfo* registered = nullptr;
  // Not owned, and read at most once. It must be resolved or cleared before the object dies,
  // because resolve dereferences it.
  const TComponent* newest = nullptr;

  // Reads the class of the newest object, if one is waiting, and then forgets the object so that
  // later calls never touch it again. With nothing waiting it repeats the last answer, which is
  // nullptr until a first class has been read. Calling it from inside the constructor of the
  // waiting object would give the base class, as the derived part does not exist yet.
  const TClassInfo* resolve() {
    if (newest != nullptr) registered = newest->ClassType();
    newest = nullptr;
    return registered;
  }
};

// A function-local static is built on first use, so compressors constructed during start-up of
// other units find it ready whatever the initialization order.
Registration& compressorRegistration() {
  static Registration registration;
  return registration;
}

// Kept apart from the compressor state because the two follow different rules: a dying compressor
// restores the previous class, while a deleted crypter leaves its own class registered.
Registration& crypterRegistration() {
  static Registration registration;
  return registration;
}

struct Hooks {
  TfrxEngineFactory engine;
  TfrxPreviewPagesFactory previewPages;
  TfrxPreviewWindowHook previewWindow;
  TfrxProgressWindowFactory progressWindow;
};

// Built on first use, so units may install their hooks during static initialization.
Hooks& hooks() {
  static Hooks installed;
  return installed;
}

// Set while CreateNoRegister constructs, so that the constructor stays out of the registry.
thread_local bool constructingUnregisteredFilter = false;

}  // namespace

// ---------------------------------------------------------------------------------------
// Engine

TfrxCustomEngine::TfrxCustomEngine(TfrxReport* report) : FReport(report) {}

TfrxCustomEngine::~TfrxCustomEngine() = default;

void TfrxCustomEngine::DefinePublished(TPublishedTable& table) {
  VELMORA_PROPERTY(table, TfrxCustomEngine, CurColumn);
  VELMORA_PROPERTY(table, TfrxCustomEngine, CurVColumn);
  VELMORA_PROPERTY(table, TfrxCustomEngine, CurX);
  VELMORA_PROPERTY(table, TfrxCustomEngine, CurY);
  VELMORA_READONLY_PROPERTY(table, TfrxCustomEngine, DoublePass);
  VELMORA_PROPERTY(table, TfrxCustomEngine, FinalPass);
  VELMORA_PROPERTY(table, TfrxCustomEngine, PageHeight);
  VELMORA_PROPERTY(table, TfrxCustomEngine, PageWidth);
  // The explicit type information publishes this value and StartTime as date-times.
  VELMORA_PROPERTY(table, TfrxCustomEngine, StartDate).Type(TypeInfoTDateTime());
  VELMORA_PROPERTY(table, TfrxCustomEngine, StartTime).Type(TypeInfoTDateTime());
  VELMORA_PROPERTY(table, TfrxCustomEngine, TotalPages);
  VELMORA_PROPERTY(table, TfrxCustomEngine, SecondScriptCall);
}

// Looked up in the report's engine options on every call, so a change there shows at once. Without
// a report the answer is false.
bool TfrxCustomEngine::DoublePass() const { return FReport != nullptr && FReport->EngineOptions()->DoublePass(); }

// From here to Run the bodies are reached only if a derived engine does not override the method or
// calls the inherited one. ShowBandByName and StopReport further down are real implementations.
void TfrxCustomEngine::EndPage() { abstractCall(u"TfrxCustomEngine.EndPage"); }
void TfrxCustomEngine::NewColumn() { abstractCall(u"TfrxCustomEngine.NewColumn"); }
void TfrxCustomEngine::NewPage() { abstractCall(u"TfrxCustomEngine.NewPage"); }
void TfrxCustomEngine::PrepareShiftTree(TfrxReportComponent*) { abstractCall(u"TfrxCustomEngine.PrepareShiftTree"); }
TfrxBand* TfrxCustomEngine::ShowBand(TfrxBand*) { abstractCall(u"TfrxCustomEngine.ShowBand"); }
void TfrxCustomEngine::ShowBand(const TClassInfo&) { abstractCall(u"TfrxCustomEngine.ShowBand"); }
void TfrxCustomEngine::Stretch(TfrxReportComponent*) { abstractCall(u"TfrxCustomEngine.Stretch"); }
void TfrxCustomEngine::UnStretch(TfrxReportComponent*) { abstractCall(u"TfrxCustomEngine.UnStretch"); }
Extended TfrxCustomEngine::HeaderHeight() { abstractCall(u"TfrxCustomEngine.HeaderHeight"); }
Extended TfrxCustomEngine::FooterHeight() { abstractCall(u"TfrxCustomEngine.FooterHeight"); }
Extended TfrxCustomEngine::FreeSpace() { abstractCall(u"TfrxCustomEngine.FreeSpace"); }
Variant TfrxCustomEngine::GetAggregateValue(const String&, const String&, TfrxBand*, Integer) {
  abstractCall(u"TfrxCustomEngine.GetAggregateValue");
}
void TfrxCustomEngine::ProcessObject(TfrxView*) { abstractCall(u"TfrxCustomEngine.ProcessObject"); }
bool TfrxCustomEngine::Run(bool, bool, TfrxPage*) { abstractCall(u"TfrxCustomEngine.Run"); }

// Only raises the report's terminated flag; nothing is unwound here, so code that is still running
// has to check the flag and leave by itself.
void TfrxCustomEngine::StopReport() {
  if (FReport != nullptr) FReport->SetTerminated(true);
}

// A lookup that gives nothing, or gives an object that is not a band, is passed over without an
// error. A found band goes to the ShowBand overload that takes a band, which in this base class
// raises the abstract error.
void TfrxCustomEngine::ShowBandByName(const String& bandName) {
  if (FReport == nullptr) return;
  if (auto* band = dynamic_cast<TfrxBand*>(FReport->FindObject(bandName))) ShowBand(band);
}

// ---------------------------------------------------------------------------------------
// Outline

TfrxCustomEngine* TfrxCustomOutline::Engine() const {
  // The outline keeps no engine pointer of its own and asks the prepared pages each time, so it
  // follows them if their engine changes. The result is nullptr while no pages are attached.
  return FPreviewPages != nullptr ? FPreviewPages->Engine() : nullptr;
}

Integer TfrxCustomOutline::GetCount() { abstractCall(u"TfrxCustomOutline.GetCount"); }
void TfrxCustomOutline::AddItem(const String&, Integer) { abstractCall(u"TfrxCustomOutline.AddItem"); }
void TfrxCustomOutline::DeleteItems(TfrxXMLItem*) { abstractCall(u"TfrxCustomOutline.DeleteItems"); }
void TfrxCustomOutline::LevelDown(Integer) { abstractCall(u"TfrxCustomOutline.LevelDown"); }
void TfrxCustomOutline::LevelRoot() { abstractCall(u"TfrxCustomOutline.LevelRoot"); }
void TfrxCustomOutline::LevelUp() { abstractCall(u"TfrxCustomOutline.LevelUp"); }
void TfrxCustomOutline::GetItem(Integer, String&, Integer&, Integer&) { abstractCall(u"TfrxCustomOutline.GetItem"); }
void TfrxCustomOutline::ShiftItems(TfrxXMLItem*, Integer) { abstractCall(u"TfrxCustomOutline.ShiftItems"); }
TfrxXMLItem* TfrxCustomOutline::GetCurPosition() { abstractCall(u"TfrxCustomOutline.GetCurPosition"); }

// ---------------------------------------------------------------------------------------
// Prepared pages

TfrxCustomPreviewPages::~TfrxCustomPreviewPages() = default;

// This and the operations down to Export have no fallback behaviour: a page store has to supply
// each one that its callers use, since even simple questions such as the page count raise the
// error.
Integer TfrxCustomPreviewPages::GetCount() { abstractCall(u"TfrxCustomPreviewPages.GetCount"); }
TfrxReportPage* TfrxCustomPreviewPages::GetPage(Integer) { abstractCall(u"TfrxCustomPreviewPages.GetPage"); }
TfrxPoint TfrxCustomPreviewPages::GetPageSize(Integer) { abstractCall(u"TfrxCustomPreviewPages.GetPageSize"); }
void TfrxCustomPreviewPages::Clear() { abstractCall(u"TfrxCustomPreviewPages.Clear"); }
void TfrxCustomPreviewPages::Initialize() { abstractCall(u"TfrxCustomPreviewPages.Initialize"); }
void TfrxCustomPreviewPages::AddObject(TfrxComponent*) { abstractCall(u"TfrxCustomPreviewPages.AddObject"); }
void TfrxCustomPreviewPages::AddPage(TfrxReportPage*) { abstractCall(u"TfrxCustomPreviewPages.AddPage"); }
void TfrxCustomPreviewPages::AddSourcePage(TfrxReportPage*) { abstractCall(u"TfrxCustomPreviewPages.AddSourcePage"); }
void TfrxCustomPreviewPages::AddToSourcePage(TfrxComponent*) {
  abstractCall(u"TfrxCustomPreviewPages.AddToSourcePage");
}
void TfrxCustomPreviewPages::BeginPass() { abstractCall(u"TfrxCustomPreviewPages.BeginPass"); }
void TfrxCustomPreviewPages::ClearFirstPassPages() { abstractCall(u"TfrxCustomPreviewPages.ClearFirstPassPages"); }
void TfrxCustomPreviewPages::CutObjects(Integer) { abstractCall(u"TfrxCustomPreviewPages.CutObjects"); }
void TfrxCustomPreviewPages::DeleteObjects(Integer) { abstractCall(u"TfrxCustomPreviewPages.DeleteObjects"); }
void TfrxCustomPreviewPages::DeleteAnchors(Integer) { abstractCall(u"TfrxCustomPreviewPages.DeleteAnchors"); }
void TfrxCustomPreviewPages::Finish() { abstractCall(u"TfrxCustomPreviewPages.Finish"); }
void TfrxCustomPreviewPages::IncLogicalPageNumber() { abstractCall(u"TfrxCustomPreviewPages.IncLogicalPageNumber"); }
void TfrxCustomPreviewPages::ResetLogicalPageNumber() {
  abstractCall(u"TfrxCustomPreviewPages.ResetLogicalPageNumber");
}
void TfrxCustomPreviewPages::PasteObjects(Extended, Extended) { abstractCall(u"TfrxCustomPreviewPages.PasteObjects"); }
void TfrxCustomPreviewPages::ShiftAnchors(Integer, Integer) { abstractCall(u"TfrxCustomPreviewPages.ShiftAnchors"); }
void TfrxCustomPreviewPages::AddPicture(TfrxPictureView*) { abstractCall(u"TfrxCustomPreviewPages.AddPicture"); }
bool TfrxCustomPreviewPages::BandExists(TfrxBand*) { abstractCall(u"TfrxCustomPreviewPages.BandExists"); }
Integer TfrxCustomPreviewPages::GetCurPosition() { abstractCall(u"TfrxCustomPreviewPages.GetCurPosition"); }
Integer TfrxCustomPreviewPages::GetAnchorCurPosition() {
  abstractCall(u"TfrxCustomPreviewPages.GetAnchorCurPosition");
}
Extended TfrxCustomPreviewPages::GetLastY(Extended) { abstractCall(u"TfrxCustomPreviewPages.GetLastY"); }
Integer TfrxCustomPreviewPages::GetLogicalPageNo() { abstractCall(u"TfrxCustomPreviewPages.GetLogicalPageNo"); }
Integer TfrxCustomPreviewPages::GetLogicalTotalPages() {
  abstractCall(u"TfrxCustomPreviewPages.GetLogicalTotalPages");
}
void TfrxCustomPreviewPages::AddEmptyPage(Integer) { abstractCall(u"TfrxCustomPreviewPages.AddEmptyPage"); }
void TfrxCustomPreviewPages::DeletePage(Integer) { abstractCall(u"TfrxCustomPreviewPages.DeletePage"); }
void TfrxCustomPreviewPages::ModifyPage(Integer, TfrxReportPage*) { abstractCall(u"TfrxCustomPreviewPages.ModifyPage"); }
void TfrxCustomPreviewPages::ModifyObject(TfrxComponent*) { abstractCall(u"TfrxCustomPreviewPages.ModifyObject"); }
void TfrxCustomPreviewPages::DrawPage(Integer, graphics::TCanvas*, Extended, Extended, Extended, Extended, bool) {
  abstractCall(u"TfrxCustomPreviewPages.DrawPage");
}
void TfrxCustomPreviewPages::ObjectOver(Integer, Integer, Integer, TMouseButton, TShiftState, Extended, Extended, Extended,
                                        TfrxPreviewIntEventParams&) {
  abstractCall(u"TfrxCustomPreviewPages.ObjectOver");
}
void TfrxCustomPreviewPages::AddFrom(TfrxReport*) { abstractCall(u"TfrxCustomPreviewPages.AddFrom"); }
void TfrxCustomPreviewPages::LoadFromStream(TStream*, bool) { abstractCall(u"TfrxCustomPreviewPages.LoadFromStream"); }
void TfrxCustomPreviewPages::SaveToStream(TStream*) { abstractCall(u"TfrxCustomPreviewPages.SaveToStream"); }
bool TfrxCustomPreviewPages::SaveToFilter(TfrxCustomIOTransport*, const String&) {
  abstractCall(u"TfrxCustomPreviewPages.SaveToFilter");
}
bool TfrxCustomPreviewPages::LoadFromFile(const String&, bool) { abstractCall(u"TfrxCustomPreviewPages.LoadFromFile"); }
void TfrxCustomPreviewPages::SaveToFile(const String&) { abstractCall(u"TfrxCustomPreviewPages.SaveToFile"); }
bool TfrxCustomPreviewPages::Print() { abstractCall(u"TfrxCustomPreviewPages.Print"); }
bool TfrxCustomPreviewPages::Export(TfrxCustomExportFilter*) { abstractCall(u"TfrxCustomPreviewPages.Export"); }

// ---------------------------------------------------------------------------------------
// Preview control

TfrxCustomPreview::TfrxCustomPreview(TComponent* owner)
    : ui::TCustomControl(owner), FSelectionList(std::make_unique<TfrxSelectedObjectsList>()) {}

TfrxCustomPreview::~TfrxCustomPreview() = default;

// Fills the parameters for an event that comes from the preview. Several struct defaults suit the
// designer and have to be replaced: the sender kind, the scale of 0, which becomes 1, and the 1pt
// grid, which becomes no grid. Refresh and Modified are cleared because the callers read them
// afterwards as the editors' answer. EditMode is not touched, so a fresh struct keeps dtSelect.
void TfrxCustomPreview::SetDefaultEventParams(TfrxInteractiveEventsParams& eventParams) {
  eventParams.EventSender = esPreview;
  eventParams.Refresh = false;
  eventParams.PopupVisible = false;
  eventParams.FireParentEvent = false;
  eventParams.Modified = false;
  eventParams.GridAlign = false;
  // The parameters borrow this list and the selection list; the preview keeps ownership, so both
  // pointers are good only while the preview lives.
  eventParams.EditorsList = FInPlaceditorsList.get();
  eventParams.Sender = this;
  // Reports an edit that ends after the event itself has returned. The lambda holds a bare pointer
  // to this preview, so it must not be called once the preview is destroyed. The refresh argument
  // is ignored here.
  eventParams.OnFinish = [this](TObject* sender, bool, bool modified) {
    ObjectChanged(dynamic_cast<TfrxComponent*>(sender), modified);
  };
  eventParams.OffsetX = 0;
  eventParams.OffsetY = 0;
  eventParams.GridX = 0;
  eventParams.GridY = 0;
  eventParams.Scale = 1;
  eventParams.GridType = gtNone;
  eventParams.SelectionList = FSelectionList.get();
  // Restricted only when a report is present and its preview options forbid editing; without a
  // report the flag is false.
  eventParams.EditRestricted = FReport != nullptr && !FReport->PreviewOptions()->AllowPreviewEdit();
}

// The common gate of copy, paste and the paste query. It gives nullptr when nothing is selected,
// there is no report or editors list, or the given button is missing from the preview options, so
// removing pbCopy from the buttons also disables InternalCopy. The first selected object alone
// decides which manager serves the whole selection.
TfrxComponentEditorsManager* TfrxCustomPreview::selectionManager(TfrxPreviewButton button) {
  if (FSelectionList->Count() == 0 || FReport == nullptr || FInPlaceditorsList == nullptr ||
      !FReport->PreviewOptions()->Buttons().Contains(button)) {
    return nullptr;
  }
  // The cast is unchecked, here and in the methods below, so the selection may hold only
  // TfrxComponent objects.
  return FInPlaceditorsList->FindEditorsManager(static_cast<TfrxComponent*>(FSelectionList->Items(0)));
}

void TfrxCustomPreview::InternalCopy() {
  TfrxComponentEditorsManager* manager = selectionManager(pbCopy);
  if (manager == nullptr) return;
  TfrxInteractiveEventsParams eventParams;
  SetDefaultEventParams(eventParams);
  // The object passed is the one that chose the manager; the rest of the selection travels in
  // eventParams.SelectionList. No buffer is supplied, and the copy type stays at cptDefault.
  manager->CopyContent(static_cast<TfrxComponent*>(FSelectionList->Items(0)), eventParams, nullptr);
}

void TfrxCustomPreview::InternalPaste() {
  TfrxComponentEditorsManager* manager = selectionManager(pbPaste);
  if (manager == nullptr) return;
  TfrxInteractiveEventsParams eventParams;
  SetDefaultEventParams(eventParams);
  manager->PasteContent(static_cast<TfrxComponent*>(FSelectionList->Items(0)), eventParams, nullptr);
  // Pasted content would be lost when its page is read back from the prepared report.
  if (eventParams.Modified) {
    // Every selected object is reported, not just the first, because a paste may have changed the
    // whole group.
    for (Integer i = 0; i < FSelectionList->Count(); ++i)
      ObjectChanged(static_cast<TfrxComponent*>(FSelectionList->Items(i)), true);
  }
  // The editors only ask for a repaint through the flag; drawing once here serves them all.
  if (eventParams.Refresh) Invalidate();
}

// Goes through the same gate and the same parameters as InternalPaste, so the answer matches what
// a paste would meet. Change the two together.
bool TfrxCustomPreview::InternalIsPasteAvailable() {
  TfrxComponentEditorsManager* manager = selectionManager(pbPaste);
  if (manager == nullptr) return false;
  TfrxInteractiveEventsParams eventParams;
  SetDefaultEventParams(eventParams);
  return manager->IsPasteAvailable(static_cast<TfrxComponent*>(FSelectionList->Items(0)), eventParams);
}

// Passes a changed object to the prepared pages. Unmodified objects are dropped here, so callers
// can hand over their flag without testing it.
void TfrxCustomPreview::ObjectChanged(TfrxComponent* obj, bool modified) {
  if (modified && FPreviewPages != nullptr) FPreviewPages->ModifyObject(obj);
}

bool TfrxCustomPreview::Init(TfrxReport*, TfrxCustomPreviewPages*) { abstractCall(u"TfrxCustomPreview.Init"); }
void TfrxCustomPreview::UnInit(TfrxCustomPreviewPages*) { abstractCall(u"TfrxCustomPreview.UnInit"); }
void TfrxCustomPreview::Lock() { abstractCall(u"TfrxCustomPreview.Lock"); }
void TfrxCustomPreview::Unlock() { abstractCall(u"TfrxCustomPreview.Unlock"); }
void TfrxCustomPreview::RefreshReport() { abstractCall(u"TfrxCustomPreview.RefreshReport"); }
void TfrxCustomPreview::InternalOnProgressStart(TfrxReport*, TfrxProgressType, Integer) {
  abstractCall(u"TfrxCustomPreview.InternalOnProgressStart");
}
void TfrxCustomPreview::InternalOnProgress(TfrxReport*, TfrxProgressType, Integer) {
  abstractCall(u"TfrxCustomPreview.InternalOnProgress");
}
void TfrxCustomPreview::InternalOnProgressStop(TfrxReport*, TfrxProgressType, Integer) {
  abstractCall(u"TfrxCustomPreview.InternalOnProgressStop");
}

// ---------------------------------------------------------------------------------------
// Export filter

TfrxCustomExportFilter::TfrxCustomExportFilter(TComponent* owner) : TComponent(owner) {
  // The flag is copied into the object because the destructor needs the same answer long after
  // CreateNoRegister has reset the thread's flag.
  FNoRegister = constructingUnregisteredFilter;
  if (!FNoRegister) GetExportFilterCollection().Register(this);
}

TfrxCustomExportFilter::~TfrxCustomExportFilter() {
  // Mirrors the constructor: only a filter that registered itself is taken out.
  if (!FNoRegister) GetExportFilterCollection().Unregister(this);
  // The default transport is owned and is freed with the members, so the borrowed pointer to it is
  // dropped first. A transport set from outside is left alone.
  if (FIOTransport == FDefaultIOTransport.get()) FIOTransport = nullptr;
}

// Makes a filter that stays out of the export filter collection. The constructor is reached
// through class information and takes no extra argument, so the wish travels in a thread-local
// flag; filters built on other threads meanwhile register as usual. The filter has no owner, so
// the caller must delete it.
TfrxCustomExportFilter* TfrxCustomExportFilter::CreateNoRegister(const TClassInfo& filterClass) {
  constructingUnregisteredFilter = true;
  TObject* made = nullptr;
  try {
    made = filterClass.Create(nullptr);
  } catch (...) {
    // The flag has to be reset on failure too, or every later filter on this thread would silently
    // stay unregistered.
    constructingUnregisteredFilter = false;
    throw;
  }
  constructingUnregisteredFilter = false;
  auto* filter = dynamic_cast<TfrxCustomExportFilter*>(made);
  if (filter == nullptr) {
    // The class information may name any class, so an object of the wrong kind is freed before the
    // error is raised; deleting a null result does nothing.
    delete made;
    throw EInvalidCast(filterClass.ClassName() + u" is not an export filter");
  }
  return filter;
}

void TfrxCustomExportFilter::DefinePublished(TPublishedTable& table) {
  VELMORA_PROPERTY(table, TfrxCustomExportFilter, IOTransport);
  VELMORA_PROPERTY(table, TfrxCustomExportFilter, ShowDialog).Default(true);
  VELMORA_PROPERTY(table, TfrxCustomExportFilter, FileName);
  VELMORA_PROPERTY(table, TfrxCustomExportFilter, ExportNotPrintable).Default(false);
  VELMORA_PROPERTY(table, TfrxCustomExportFilter, UseFileCache);
  VELMORA_PROPERTY(table, TfrxCustomExportFilter, DefaultPath);
  VELMORA_PROPERTY(table, TfrxCustomExportFilter, ShowProgress);
  VELMORA_PROPERTY(table, TfrxCustomExportFilter, OverwritePrompt);
  // Whether the creation time is written out is decided by creationTimeStored.
  VELMORA_PROPERTY(table, TfrxCustomExportFilter, CreationTime)
      .Type(TypeInfoTDateTime())
      .Stored(&TfrxCustomExportFilter::creationTimeStored);
  VELMORA_PROPERTY(table, TfrxCustomExportFilter, DataOnly);
  VELMORA_EVENT(table, TfrxCustomExportFilter, OnBeforeExport);
  VELMORA_EVENT(table, TfrxCustomExportFilter, OnBeginExport);
}

void TfrxCustomExportFilter::ExportObject(TfrxComponent*) { abstractCall(u"TfrxCustomExportFilter.ExportObject"); }

// Finish must come first. If it throws, AfterFinish is skipped.
void TfrxCustomExportFilter::DoFinish() {
  Finish();
  AfterFinish();
}

// The transport is borrowed, not owned. Asking it for a free notification lets Notification clear
// the pointer when the transport dies first; the request to the old one is withdrawn before the
// switch. Setting the same transport again changes nothing, and nullptr simply detaches.
void TfrxCustomExportFilter::SetIOTransport(TfrxCustomIOTransport* value) {
  if (value == FIOTransport) return;
  if (FIOTransport != nullptr) FIOTransport->RemoveFreeNotification(this);
  FIOTransport = value;
  if (value != nullptr) value->FreeNotification(this);
}

void TfrxCustomExportFilter::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  // Without this the filter would keep a pointer to a destroyed transport.
  if (operation == opRemove && component == FIOTransport) FIOTransport = nullptr;
}

void TfrxCustomExportFilter::SetShowDialog(bool value) {
  FShowDialog = value;
  // The choice between a dialog and a plain transport is made when the default transport is
  // created, so the current one is discarded, even if the value did not change. The next
  // DefaultIOTransport call builds one that fits.
  SetDefaultIOTransport(nullptr);
}

// Picks the class, builds the transport without an owner and stores it as the filter's default,
// freeing the previous one. With ShowDialog on and a dialog class registered, that class is used;
// if FSlaveExport is also set, or no dialog class exists, the plain transport class is taken. The
// returned pointer stays the property of the filter.
TfrxCustomIOTransport* TfrxCustomExportFilter::CreateDefaultIOTransport() {
  const TClassInfo* dialogClass = TfrxCustomIOTransport::DefaultDialogTransportClass();
  const TClassInfo* transportClass = FShowDialog && dialogClass != nullptr && !FSlaveExport
                                         ? dialogClass
                                         : TfrxCustomIOTransport::DefaultIOTransportClass();
  if (transportClass == nullptr) throw Exception(u"No default I/O transport class is registered");
  TObject* made = transportClass->Create(nullptr);
  auto* transport = dynamic_cast<TfrxCustomIOTransport*>(made);
  if (transport == nullptr) {
    delete made;
    throw EInvalidCast(transportClass->ClassName() + u" is not a transport");
  }
  SetDefaultIOTransport(transport);
  return transport;
}

// Created on first request and then reused. The pointer is good until the default is replaced,
// which SetShowDialog also does.
TfrxCustomIOTransport* TfrxCustomExportFilter::DefaultIOTransport() {
  if (FDefaultIOTransport == nullptr) CreateDefaultIOTransport();
  return FDefaultIOTransport.get();
}

// Takes ownership of the value.
void TfrxCustomExportFilter::SetDefaultIOTransport(TfrxCustomIOTransport* value) {
  // Resetting a unique_ptr to the pointer it already holds would delete the object and keep the
  // dangling address, so the same value has to leave early.
  if (value == FDefaultIOTransport.get()) return;
  // Must be tested before the reset, while the old default can still be compared; otherwise a
  // filter using its default transport would keep pointing at freed memory.
  if (FIOTransport == FDefaultIOTransport.get()) FIOTransport = nullptr;
  FDefaultIOTransport.reset(value);
}

// Copies the filter's settings into the transport once; later changes to the filter do not follow.
// A null filter leaves the transport as it was.
void TfrxCustomIOTransport::InitFromExport(TfrxCustomExportFilter* exportFilter) {
  if (exportFilter == nullptr) return;
  SetDefaultPath(exportFilter->DefaultPath());
  SetDefaultExt(exportFilter->DefaultExt());
  SetFileName(exportFilter->FileName());
  SetReport(exportFilter->Report());
  SetFilterString(exportFilter->FilterDesc());
  SetOverwritePrompt(exportFilter->OverwritePrompt());
  const String folder = ExtractFilePath(exportFilter->FileName());
  // The first non-empty choice wins: the folder in the file name, then the default path set above,
  // then the general base path. A file name "out/a.pdf" gives its own folder, while plain "a.pdf"
  // has none and falls through to the default path.
  SetBasePath(!folder.empty() ? folder : !DefaultPath().empty() ? DefaultPath() : BasePathOfFile(String()));
  SetFilterAccess(faWrite);
}

// ---------------------------------------------------------------------------------------
// Compressor and crypter

TfrxCustomCompressor::TfrxCustomCompressor(TComponent* owner)
    : TComponent(owner), FFilter(std::make_unique<TfrxSaveToCompressedFilter>(nullptr)) {
  // Resolving must come before newest is overwritten, or the previous compressor's class would be
  // lost. Say A is made and then B: B's constructor reads A's class, keeps it as FOldCompressor
  // and becomes the newest; when B dies, A's class is registered again. A class is kept rather
  // than an object, so A may be gone by then.
  FOldCompressor = compressorRegistration().resolve();
  compressorRegistration().newest = this;
}

TfrxCustomCompressor::~TfrxCustomCompressor() {
  // The class registered before this one comes back, whichever compressors were made since.
  Registration& registration = compressorRegistration();
  // Cleared so that the next question does not read the class of a dead object and returns the
  // restored class instead.
  registration.newest = nullptr;
  registration.registered = FOldCompressor;
  // The stream is closed before its file is deleted, since an open file can refuse deletion.
  // FTempFile is empty when the data was kept in memory.
  FStream.reset();
  if (!FTempFile.empty()) DeleteFile(FTempFile);
}

const TClassInfo* TfrxCustomCompressor::RegisteredClass() { return compressorRegistration().resolve(); }

// The compressed-file filter keeps its own copy of the flag, so both are set together.
void TfrxCustomCompressor::SetIsFR3File(bool value) {
  FIsFR3File = value;
  FFilter->SetIsFR3File(value);
}

bool TfrxCustomCompressor::Decompress(TStream*) { abstractCall(u"TfrxCustomCompressor.Decompress"); }
void TfrxCustomCompressor::Compress(TStream*) { abstractCall(u"TfrxCustomCompressor.Compress"); }

// Memory is used unless three things hold: this is not an FR3 file, there is a report, and its
// engine options ask for a file cache. Only then is a temporary file made in the report's temp
// folder.
void TfrxCustomCompressor::CreateStream() {
  if (FIsFR3File || FReport == nullptr || !FReport->EngineOptions()->UseFileCache()) {
    FStream = std::make_unique<TMemoryStream>();
    return;
  }
  // The name is stored before the file is opened, so the destructor can remove the file even if
  // opening fails.
  FTempFile = NewTempFileIn(FReport->EngineOptions()->TempDir());
  FStream = std::make_unique<TFileStream>(FTempFile, fmCreate);
}

TfrxCustomCrypter::TfrxCustomCrypter(TComponent* owner) : TComponent(owner) {
  // Called for its effect, not its result: the class of the previous newest crypter is recorded
  // before this one takes its place.
  crypterRegistration().resolve();
  crypterRegistration().newest = this;
}

TfrxCustomCrypter::~TfrxCustomCrypter() {
  // Only a crypter that was never deleted gets here unresolved: its class is gone already.
  if (crypterRegistration().newest == this) crypterRegistration().newest = nullptr;
}

// Memory comes straight from the global heap, which is why the destroying form below can return it
// with the global delete.
void* TfrxCustomCrypter::operator new(std::size_t size) { return ::operator new(size); }
void TfrxCustomCrypter::operator delete(void* memory) { ::operator delete(memory); }

// A destroying delete receives the object before any destructor has run. That is the last moment
// when its real class can be read; inside the base destructor the derived part is already gone.
// The class therefore stays registered after a crypter that was made only to register it is
// deleted.
void TfrxCustomCrypter::operator delete(TfrxCustomCrypter* crypter, std::destroying_delete_t) {
  // Still whole: the class that the constructor could not yet name is registered now.
  if (crypterRegistration().newest == crypter) crypterRegistration().resolve();
  // Finds the start of the complete object, which may differ from the address of this base part.
  // It has to be computed before the destructor call, because a dynamic_cast needs a living
  // object.
  void* whole = dynamic_cast<void*>(crypter);
  crypter->~TfrxCustomCrypter();
  ::operator delete(whole);
}

const TClassInfo* TfrxCustomCrypter::RegisteredClass() { return crypterRegistration().resolve(); }

TfrxCustomDesigner::TfrxCustomDesigner(TComponent* owner, TfrxReport* report, bool previewDesigner)
    : ui::TForm(owner), FReport(report), FIsPreviewDesigner(previewDesigner) {
  // The link runs both ways: the designer keeps the report, and the report learns its designer as
  // soon as construction begins, before derived constructors have run.
  if (FReport != nullptr) FReport->SetDesigner(this);
}

TfrxCustomDesigner::~TfrxCustomDesigner() {
  // Another designer may have attached itself to the report meanwhile, so the link is cleared only
  // if it still points here. A non-null report must still be alive at this point.
  if (FReport != nullptr && FReport->Designer() == this) FReport->SetDesigner(nullptr);
}

// The report's flag follows in both directions, so clearing the designer's flag clears the
// report's as well.
void TfrxCustomDesigner::SetModified(bool value) {
  FModified = value;
  if (FReport != nullptr) FReport->SetModified(value);
}

bool TfrxCustomDesigner::InsertExpression(String&) { abstractCall(u"TfrxCustomDesigner.InsertExpression"); }
bool TfrxCustomDesigner::IsChangedExpression(const String&, String&) {
  abstractCall(u"TfrxCustomDesigner.IsChangedExpression");
}
void TfrxCustomDesigner::Lock() { abstractCall(u"TfrxCustomDesigner.Lock"); }
void TfrxCustomDesigner::ReloadPages(Integer) { abstractCall(u"TfrxCustomDesigner.ReloadPages"); }
void TfrxCustomDesigner::ReloadReport() { abstractCall(u"TfrxCustomDesigner.ReloadReport"); }
void TfrxCustomDesigner::ReloadObjects(bool) { abstractCall(u"TfrxCustomDesigner.ReloadObjects"); }
void TfrxCustomDesigner::UpdateDataTree() { abstractCall(u"TfrxCustomDesigner.UpdateDataTree"); }
void TfrxCustomDesigner::UpdatePage() { abstractCall(u"TfrxCustomDesigner.UpdatePage"); }
void TfrxCustomDesigner::UpdateInspector() { abstractCall(u"TfrxCustomDesigner.UpdateInspector"); }
void TfrxCustomDesigner::DisableInspectorUpdate() { abstractCall(u"TfrxCustomDesigner.DisableInspectorUpdate"); }
void TfrxCustomDesigner::EnableInspectorUpdate() { abstractCall(u"TfrxCustomDesigner.EnableInspectorUpdate"); }
void TfrxCustomDesigner::InternalCopy() { abstractCall(u"TfrxCustomDesigner.InternalCopy"); }
void TfrxCustomDesigner::InternalPaste() { abstractCall(u"TfrxCustomDesigner.InternalPaste"); }
bool TfrxCustomDesigner::InternalIsPasteAvailable() { abstractCall(u"TfrxCustomDesigner.InternalIsPasteAvailable"); }

bool TfrxCustomCrypter::Decrypt(TStream*, const AnsiString&) { abstractCall(u"TfrxCustomCrypter.Decrypt"); }
void TfrxCustomCrypter::Crypt(TStream*, const AnsiString&) { abstractCall(u"TfrxCustomCrypter.Crypt"); }

// Crypters work in memory only, with no file cache as in the compressor. A stream from an earlier
// call is freed.
void TfrxCustomCrypter::CreateStream() { FStream = std::make_unique<TMemoryStream>(); }

// ---------------------------------------------------------------------------------------
// Compatibility handlers and creation hooks

TfrxFR2Events& frxFR2Events() {
  // One shared set of handlers, made on first use; a caller that assigns through the reference
  // changes it for the whole process.
  static TfrxFR2Events events;
  return events;
}


// Each setter replaces the earlier hook, so the last one installed wins. The getters return a
// reference to the slot itself, and a caller that keeps it will see later replacements.
void SetEngineFactory(TfrxEngineFactory factory) { hooks().engine = std::move(factory); }
void SetPreviewPagesFactory(TfrxPreviewPagesFactory factory) { hooks().previewPages = std::move(factory); }
void SetPreviewWindowHook(TfrxPreviewWindowHook hook) { hooks().previewWindow = std::move(hook); }
const TfrxEngineFactory& EngineFactory() { return hooks().engine; }
const TfrxPreviewPagesFactory& PreviewPagesFactory() { return hooks().previewPages; }
const TfrxPreviewWindowHook& PreviewWindowHook() { return hooks().previewWindow; }
void SetProgressWindowFactory(TfrxProgressWindowFactory factory) { hooks().progressWindow = std::move(factory); }
const TfrxProgressWindowFactory& ProgressWindowFactory() { return hooks().progressWindow; }

}  // namespace velmora::report
