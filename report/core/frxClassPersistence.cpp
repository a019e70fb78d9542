// Saving and loading reports (report XML, files, transports, form descriptions), the data
// page every loaded report has, and report inheritance. Part of the frxClass unit.

#include <algorithm>
#include <exception>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Filer.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/OS.h"
#include "platform/rtl/Strings.h"
#include "report/core/frxClass.h"
#include "report/core/frxClassEngine.h"
#include "report/core/frxClassPages.h"
#include "report/core/frxClassStyles.h"
#include "report/core/frxDataSet.h"
#include "report/core/frxRes.h"
#include "report/core/frxVariables.h"
#include "report/core/frxXML.h"
#include "report/core/frxXMLSerializer.h"

namespace velmora::report {

using namespace rtl;

namespace {

// The stored password form: every UTF-16 unit shifted by delta (a scramble, no protection).
String shiftUnits(const String& text, int delta) {
  String shifted = text;
  for (char16_t& unit : shifted) unit = static_cast<char16_t>(unit + delta);
  return shifted;
}

template <class T>
std::unique_ptr<T, FreeObject> createRegistered(const TClassInfo* registered) {
  if (registered == nullptr) return nullptr;
  TObject* made = registered->Create(nullptr);
  auto* typed = dynamic_cast<T*>(made);
  if (typed == nullptr) {
    TObject::Free(made);
    throw EInvalidCast(registered->ClassName() + u" cannot be used here");
  }
  return std::unique_ptr<T, FreeObject>(typed);
}

bool isAbsolutePath(const String& name) {
  return (name.size() >= 2 && name[1] == u':') || name.starts_with(u"\\\\") || name.starts_with(u"/");
}

// The files whose load is in progress in this thread, for refusing inheritance cycles.
std::vector<String>& filesBeingLoaded() {
  thread_local std::vector<String> files;
  return files;
}

class LoadingFile {
 public:
  explicit LoadingFile(const String& fileName) { filesBeingLoaded().push_back(ExpandFileName(fileName)); }
  ~LoadingFile() { filesBeingLoaded().pop_back(); }
  LoadingFile(const LoadingFile&) = delete;
  LoadingFile& operator=(const LoadingFile&) = delete;
};

bool isBeingLoaded(const String& fileName) {
  const String expanded = ExpandFileName(fileName);
  auto& files = filesBeingLoaded();
  return std::find(files.begin(), files.end(), expanded) != files.end();
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Report XML

void TfrxReport::SaveToStream(TStream* stream, bool saveChildren, bool saveDefaultValues, bool) {
  std::unique_ptr<TfrxCustomCompressor, FreeObject> compressor;
  std::unique_ptr<TfrxCustomCrypter, FreeObject> crypter;
  TStream* target = stream;
  if (FReportOptions->Compressed()) {
    compressor = createRegistered<TfrxCustomCompressor>(TfrxCustomCompressor::RegisteredClass());
    if (compressor != nullptr) {
      compressor->SetReport(this);
      compressor->SetIsFR3File(true);
      compressor->CreateStream();
      target = compressor->Stream();
    }
  }
  const String password = FReportOptions->Password();
  if (!password.empty()) {
    crypter = createRegistered<TfrxCustomCrypter>(TfrxCustomCrypter::RegisteredClass());
    if (crypter != nullptr) {
      crypter->CreateStream();
      target = crypter->Stream();
    }
  }
  FReportOptions->SetPrevPassword(password);

  TfrxCustomPreview* preview = FPreview;
  FPreview = nullptr;
  if (crypter == nullptr) FReportOptions->SetPassword(shiftUnits(password, -10));
  // Password and preview come back whatever the write does.
  auto restore = [&] {
    FReportOptions->SetPassword(password);
    FPreview = preview;
  };
  try {
    TfrxXMLSerializer serializer(target);
    serializer.SetHandleNestedProperties(true);
    serializer.SetOwner(this);
    serializer.SetSerializeDefaultValues(saveDefaultValues);
    if (FParentReportObject != nullptr) {
      serializer.OnGetAncestor = [this](const String& name, TPersistent*& ancestor) {
        ancestor = SameText(name, Name()) ? static_cast<TPersistent*>(FParentReportObject.get())
                                          : FParentReportObject->FindObject(name);
      };
    }
    serializer.WriteRootComponent(this, saveChildren);
  } catch (...) {
    restore();
    throw;
  }
  restore();

  if (crypter != nullptr) {
    crypter->Crypt(compressor != nullptr ? compressor->Stream() : stream, StringToUTF8(password));
    crypter.reset();
  }
  if (compressor != nullptr) compressor->Compress(stream);
}

void TfrxReport::LoadFromStream(TStream* stream) {
  FErrors.Clear();
  const String errorsCaption = GetResources().Get(u"clErrors") + u"\r\n";
  TStream* source = stream;

  std::unique_ptr<TfrxCustomCompressor, FreeObject> compressor;
  if (const TClassInfo* compressorClass = TfrxCustomCompressor::RegisteredClass()) {
    try {
      compressor = createRegistered<TfrxCustomCompressor>(compressorClass);
      compressor->SetReport(this);
      compressor->SetIsFR3File(true);
      compressor->CreateStream();
      if (compressor->Decompress(stream)) source = compressor->Stream();
    } catch (const Exception&) {
      compressor.reset();
      FErrors.Add(GetResources().Get(u"clDecompressError"));
      ReportErrorMessage(this, errorsCaption + FErrors.Text());
      return;
    }
  }

  FReportOptions->SetPassword(FReportOptions->HiddenPassword());
  bool deciphered = false;
  std::unique_ptr<TfrxCustomCrypter, FreeObject> crypter;
  if (const TClassInfo* crypterClass = TfrxCustomCrypter::RegisteredClass()) {
    try {
      crypter = createRegistered<TfrxCustomCrypter>(crypterClass);
      crypter->CreateStream();
      if (crypter->Decrypt(source, StringToUTF8(FReportOptions->Password()))) {
        source = crypter->Stream();
        deciphered = true;
      }
    } catch (const Exception&) {
      FErrors.Add(u"clDecryptError");
      ReportErrorMessage(this, errorsCaption + FErrors.Text());
      return;
    }
  }

  TfrxEngineOptions engineOptions;
  engineOptions.Assign(FEngineOptions.get());
  TfrxPreviewOptions previewOptions;
  previewOptions.Assign(FPreviewOptions.get());
  const String iniFile = FIniFile;
  TfrxCustomPreview* preview = FPreview;
  const bool oldStyleProgress = FOldStyleProgress;
  const bool showProgress = FShowProgress;
  const bool storeInDFM = FStoreInDFM;

  std::exception_ptr foreign;
  FStreamLoaded = true;
  try {
    if (!(frxFR2Events().OnLoad && frxFR2Events().OnLoad(this, source))) TfrxComponent::LoadFromStream(source);
  } catch (const TfrxInvalidXMLException& error) {
    FStreamLoaded = false;
    FErrors.Add(deciphered ? String(u"Invalid password") : error.Message());
  } catch (const Exception& error) {
    FStreamLoaded = false;
    FErrors.Add(error.Message());
  } catch (...) {
    FStreamLoaded = false;
    foreign = std::current_exception();
  }
  compressor.reset();
  crypter.reset();
  bindDataSets();
  CheckDataPage();

  // Only these engine and preview options are the file's to decide.
  TfrxEngineOptions loadedEngine;
  loadedEngine.Assign(FEngineOptions.get());
  FEngineOptions->Assign(&engineOptions);
  FEngineOptions->SetConvertNulls(loadedEngine.ConvertNulls());
  FEngineOptions->SetIgnoreDevByZero(loadedEngine.IgnoreDevByZero());
  FEngineOptions->SetDoublePass(loadedEngine.DoublePass());
  FEngineOptions->SetPrintIfEmpty(loadedEngine.PrintIfEmpty());
  TfrxPreviewOptions loadedPreview;
  loadedPreview.Assign(FPreviewOptions.get());
  FPreviewOptions->Assign(&previewOptions);
  FPreviewOptions->SetOutlineVisible(loadedPreview.OutlineVisible());
  FPreviewOptions->SetOutlineWidth(loadedPreview.OutlineWidth());
  FPreviewOptions->SetOutlineExpand(loadedPreview.OutlineExpand());
  FPreviewOptions->SetPagesInCache(loadedPreview.PagesInCache());
  FPreviewOptions->SetThumbnailVisible(loadedPreview.ThumbnailVisible());
  FIniFile = iniFile;
  FPreview = preview;
  FOldStyleProgress = oldStyleProgress;
  FShowProgress = showProgress;
  FStoreInDFM = storeInDFM;

  if (!deciphered) FReportOptions->SetPassword(shiftUnits(FReportOptions->Password(), 10));

  if (FReportOptions->Info()) {
    Clear();
  } else if (FReloading || FEngineOptions->EnableThreadSafe() || deciphered || FReportOptions->CheckPassword()) {
    if (FErrors.Count() > 0 && foreign == nullptr) ReportErrorMessage(this, errorsCaption + FErrors.Text());
  } else {
    Clear();
  }
  if (foreign != nullptr) std::rethrow_exception(foreign);
}

void TfrxReport::bindDataSets() {
  // Datasets are listed before the objects that hold them are read.
  for (Integer i = 0; i < FDataSets->Count(); ++i) {
    TfrxDataSetItem* item = FDataSets->Items(i);
    if (item->DataSet() == nullptr && !item->DataSetName().empty()) item->SetDataSetName(item->DataSetName());
  }
}

void TfrxReport::Loaded() {
  TfrxComponent::Loaded();
  bindDataSets();
}

void TfrxReport::WriteNestedProperties(TfrxXMLItem* item, TfrxComponent*) {
  if (FDataSets->Count() > 0) WriteCollectionXML(FDataSets.get(), u"Datasets", item, nullptr, this);
  if (FVariables->Count() > 0) {
    WriteCollectionXML(FVariables.get(), u"Variables", item,
                       FParentReportObject != nullptr ? FParentReportObject->Variables() : nullptr, this);
  }
  if (FStyles->Count() > 0) {
    WriteCollectionXML(FStyles.get(), u"Styles", item,
                       FParentReportObject != nullptr ? FParentReportObject->Styles() : nullptr, this);
  }
}

bool TfrxReport::ReadNestedProperty(TfrxXMLItem* item) {
  if (SameText(item->Name(), u"Datasets")) {
    if (FParentReportObject != nullptr) FDataSets->Clear();
    ReadCollectionXML(FDataSets.get(), item, this);
    return true;
  }
  if (SameText(item->Name(), u"Variables")) {
    ReadCollectionXML(FVariables.get(), item, this);
    return true;
  }
  if (SameText(item->Name(), u"Styles")) {
    ReadCollectionXML(FStyles.get(), item, this);
    return true;
  }
  return false;
}

void TfrxReport::DefineProperties(TFiler& filer) {
  TfrxComponent::DefineProperties(filer);
  if (dynamic_cast<TWriter*>(&filer) != nullptr && !FStoreInDFM) return;
  filer.DefineProperty(
      u"Datasets", [this](TReader& reader) { ReadCollectionList(FDataSets.get(), reader, this); },
      [this](TWriter& writer) { WriteCollectionList(FDataSets.get(), writer, this); }, FDataSets->Count() > 0);
  filer.DefineProperty(
      u"Variables", [this](TReader& reader) { ReadCollectionList(FVariables.get(), reader, this); },
      [this](TWriter& writer) { WriteCollectionList(FVariables.get(), writer, this); }, FVariables->Count() > 0);
  filer.DefineProperty(
      u"Style", [this](TReader& reader) { ReadCollectionList(FStyles.get(), reader, this); },
      [this](TWriter& writer) { WriteCollectionList(FStyles.get(), writer, this); }, FStyles->Count() > 0);
}

// ---------------------------------------------------------------------------------------
// Files and transports

bool TfrxReport::ProcessIOTransport(TfrxCustomIOTransport* filter, const String& fileName, TfrxFilterAccess access) {
  if (filter == nullptr) return false;
  filter->SetFilterAccess(access);
  try {
    if (filter->OpenFilter()) {
      TStream* stream = filter->GetStream(fileName);
      if (!filter->DoFilterSave(stream)) {
        if (access == faWrite) SaveToStream(stream, true, false, false);
        else LoadFromStream(stream);
      }
      if (!filter->FileName().empty()) FFileName = filter->FileName();
      filter->FreeStream(stream, fileName);
      // A written file replaces its target only once it is complete.
      if (access == faWrite) {
        if (auto* file = dynamic_cast<TfrxIOTransportFile*>(filter)) file->Commit();
      }
    }
  } catch (...) {
    filter->CloseFilter();
    throw;
  }
  filter->CloseFilter();
  return FStreamLoaded;
}

bool TfrxReport::LoadFromFilter(TfrxCustomIOTransport* filter, const String& fileName) {
  return ProcessIOTransport(filter, fileName, faRead);
}

bool TfrxReport::SaveToFilter(TfrxCustomIOTransport* filter, const String& fileName) {
  return ProcessIOTransport(filter, fileName, faWrite);
}

bool TfrxReport::LoadFromFile(const String& fileName, bool exceptionIfNotFound) {
  // A missing file leaves the report as it was, raising only when asked to.
  if (!FileExists(fileName)) {
    if (exceptionIfNotFound) TFileStream missing(fileName, fmOpenRead | fmShareDenyWrite);
    return false;
  }
  Clear();
  // Known while reading, so that a relative parent report is found beside this file.
  FFileName = fileName;
  std::unique_ptr<TfrxCustomIOTransport> transport(
      TfrxCustomIOTransport::CreateNoRegister(TfrxIOTransportFile::StaticClass()));
  transport->SetBasePath(ExtractFilePath(fileName));
  LoadingFile loading(fileName);
  ProcessIOTransport(transport.get(), fileName, faRead);
  FFileName = fileName;
  return true;
}

void TfrxReport::SaveToFile(const String& fileName) {
  const String folder = ExtractFilePath(fileName);
  if (FParentReport.size() >= 2 && FParentReport[1] == u':') {
    FParentReport = ExtractRelativePath(folder, FParentReport);
  }
  std::unique_ptr<TfrxCustomIOTransport> transport(
      TfrxCustomIOTransport::CreateNoRegister(TfrxIOTransportFile::StaticClass()));
  transport->SetBasePath(folder);
  ProcessIOTransport(transport.get(), fileName, faWrite);
}

// ---------------------------------------------------------------------------------------
// Data page

void TfrxReport::CheckDataPage() {
  TfrxDataPage* dataPage = nullptr;
  for (Integer i = 0; i < Objects().Count() && dataPage == nullptr; ++i)
    dataPage = dynamic_cast<TfrxDataPage*>(static_cast<TObject*>(Objects().Items(i)));
  if (dataPage == nullptr) {
    dataPage = new TfrxDataPage(this);
    if (FindObject(u"Data") == nullptr) dataPage->SetName(u"Data");
    else dataPage->CreateUniqueName(this);
    Objects().Move(Objects().IndexOf(dataPage), 0);
  }
  std::vector<TfrxDialogComponent*> dialogComponents;
  TList& all = AllObjects();
  for (Integer i = 0; i < all.Count(); ++i) {
    if (auto* c = dynamic_cast<TfrxDialogComponent*>(static_cast<TObject*>(all.Items(i)))) dialogComponents.push_back(c);
  }
  for (std::size_t n = 0; n < dialogComponents.size(); ++n) {
    dialogComponents[n]->SetParent(dataPage);
    dialogComponents[n]->SetLeft(60 + 64 * static_cast<Extended>(n));
    dialogComponents[n]->SetTop(20);
  }
}

// ---------------------------------------------------------------------------------------
// Inheritance

void TfrxReport::SetParentReport(const String& value) {
  FParentReport = value;
  FParentReportObject.reset();
  if (value.empty()) {
    SetAncestorFlag(false);
    TList& all = AllObjects();
    for (Integer i = 0; i < all.Count(); ++i) static_cast<TfrxComponent*>(all.Items(i))->SetAncestorFlag(false);
    return;
  }

  const String savedFileName = FFileName;
  TfrxXMLSerializer* savedSerializer = FSerializer;
  if (OnLoadTemplate) {
    OnLoadTemplate(this, value);
  } else {
    String path = value;
    if (value.size() >= 2 && !isAbsolutePath(value)) {
      path = ExtractFilePath(FFileName) + value;
      if (!FileExists(path)) path = ExtractFilePath(ParamStr(0)) + value;
    }
    // A parent that is itself being loaded would make the chain endless.
    if (isBeingLoaded(path)) {
      FParentReport.clear();
      FErrors.Add(Format(u"Cyclic report inheritance: \"%s\" is its own parent", {Variant(value)}));
      return;
    }
    LoadFromFile(path, false);
  }

  // The copy is of what the parent holds; it must not load the parent again.
  FParentReport.clear();
  FParentReportObject = std::make_unique<TfrxReport>(nullptr);
  FParentReportObject->SetFileName(FFileName);
  FParentReportObject->OnLoadTemplate = OnLoadTemplate;
  FParentReportObject->AssignAll(this);
  FParentReportObject->Variables()->Assign(FVariables.get());
  // The parent's pages keep their stored width and height whatever paper they name.
  for (Integer i = 0; i < FParentReportObject->Objects().Count(); ++i) {
    if (auto* page = dynamic_cast<TfrxReportPage*>(static_cast<TfrxComponent*>(FParentReportObject->Objects().Items(i))))
      page->SetPaperSize(kUserDefinedPaper);
  }
  FParentReportObject->Styles()->Assign(FStyles.get());

  for (Integer i = 0; i < FVariables->Count(); ++i) FVariables->Items(i)->SetIsInherited(true);
  for (Integer i = 0; i < FStyles->Count(); ++i) FStyles->Items(i)->SetIsInherited(true);
  SetAncestorFlag(true);
  TList& all = AllObjects();
  for (Integer i = 0; i < all.Count(); ++i) static_cast<TfrxComponent*>(all.Items(i))->SetAncestorFlag(true);
  FParentReport = value;
  FFileName = savedFileName;
  FSerializer = savedSerializer;
}

}  // namespace velmora::report
