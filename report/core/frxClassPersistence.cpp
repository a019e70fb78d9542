// Saving and loading reports (report XML, files, transports, form descriptions), the data
// page every loaded report has, and report inheritance. Part of the frxClass unit.

#include <algorithm>
#include <cstdint>
#include <exception>
#include <utility>
#include <vector>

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
#include "report/core/frxScriptServices.h"
#include "report/core/frxUtils.h"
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

// The files, and the parents named to OnLoadTemplate, whose load is in progress in this
// thread, for refusing inheritance cycles.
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

TfrxInheritErrorPrompt& inheritErrorPrompt() {
  static TfrxInheritErrorPrompt prompt;
  return prompt;
}

bool isPage(const TfrxComponent* component) { return dynamic_cast<const TfrxPage*>(component) != nullptr; }

std::vector<TfrxComponent*> childrenOf(TfrxComponent* container) {
  std::vector<TfrxComponent*> children;
  for (Integer i = 0; i < container->Objects().Count(); ++i)
    children.push_back(static_cast<TfrxComponent*>(container->Objects().Items(i)));
  return children;
}

// Merges a copy of a report, container by container, into the report that now holds its
// template: pages pair up by name, other objects are added as new ones.
class TemplateMerge {
 public:
  TemplateMerge(TfrxReport* report, bool deleteDuplicates)
      : report_(report), deleteDuplicates_(deleteDuplicates), serializer_(nullptr) {
    serializer_.SetOwner(report);
  }

  void Merge(TfrxComponent* source, TfrxComponent* target) {
    // The report's own properties were taken before the merge.
    if (target != report_) {
      // Names are settled by the merge, not by the copy.
      const String sourceName = source->Name();
      source->SetName(String());
      const String properties = serializer_.ObjToXML(source);
      source->SetName(sourceName);
      serializer_.XMLToObj(properties, target);
    }
    for (TfrxComponent* child : childrenOf(source)) {
      // A subreport's page was merged with its subreport.
      if (std::find(movedPages_.begin(), movedPages_.end(), child) != movedPages_.end()) continue;
      TfrxComponent* match = child->Name().empty() ? nullptr : report_->FindObject(child->Name());
      if (match != nullptr && !isPage(child)) {
        if (deleteDuplicates_) continue;
        match = nullptr;
      }
      if (match != nullptr && !isPage(match)) match = nullptr;
      bool renamed = false;
      TfrxComponent* made = match != nullptr ? match : create(child, target, renamed);
      Merge(child, made);
      // A renamed dataset keeps its user name and joins the report's datasets.
      auto* dataSet = dynamic_cast<TfrxDataSet*>(made);
      if (renamed && dataSet != nullptr && report_->DataSets()->Find(dataSet) == nullptr)
        report_->DataSets()->Add(dataSet);
      if (auto* subreport = dynamic_cast<TfrxSubreport*>(child)) mergeSubreportPage(subreport, made);
    }
  }

  // Every reference read during the merge, to the objects under their final names.
  void ResolveReferences() {
    for (const auto& [oldName, newName] : renames_) serializer_.RenameFixups(oldName, newName);
    serializer_.ResolveFixups();
  }

 private:
  TfrxComponent* create(TfrxComponent* child, TfrxComponent* target, bool& renamed) {
    auto* made = dynamic_cast<TfrxComponent*>(child->ClassType()->Create(target));
    if (made == nullptr) throw EInvalidCast(child->ClassName() + u" cannot be used here");
    made->SetParent(target);
    if (report_->FindObject(child->Name()) == nullptr && !child->Name().empty()) {
      made->SetName(child->Name());
    } else {
      made->CreateUniqueName(report_);
      if (!child->Name().empty()) renames_.emplace_back(child->Name(), made->Name());
      renamed = true;
    }
    return made;
  }

  // The subreport's page comes along as a new page of the report with the old one's
  // properties and contents; the old page is not merged again.
  void mergeSubreportPage(TfrxSubreport* source, TfrxComponent* made) {
    TfrxReportPage* oldPage = source->Page();
    if (oldPage == nullptr) return;
    auto* page = new TfrxReportPage(report_);
    page->SetParent(report_);
    page->CreateUniqueName(report_);
    const String oldName = oldPage->Name();
    oldPage->SetName(String());
    Merge(oldPage, page);
    renames_.emplace_back(oldName, page->Name());
    static_cast<TfrxSubreport*>(made)->SetPage(page);
    movedPages_.push_back(oldPage);
  }

  TfrxReport* report_;
  bool deleteDuplicates_;
  TfrxXMLSerializer serializer_;
  // Objects of the copy that took new names: references read under the old ones follow.
  std::vector<std::pair<String, String>> renames_;
  std::vector<TfrxComponent*> movedPages_;
};

// The script comment marks of each language.
std::pair<String, String> commentMarks(const String& language) {
  if (SameText(language, u"D++Eridar") || SameText(language, u"JScript")) return {u"/*", u"*/"};
  if (SameText(language, u"DuvezIvuzuv")) return {u"/\\", u"/\\"};
  if (SameText(language, u"RuzuzoZerize")) return {u"{", u"}"};
  return {String(), String()};
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Report XML

void TfrxReport::SaveToStream(TStream* stream, bool saveChildren, bool saveDefaultValues, bool useGetAncestor) {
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
    FSerializer = nullptr;
  };
  try {
    TfrxXMLSerializer serializer(target);
    serializer.SetHandleNestedProperties(true);
    serializer.SetOwner(this);
    serializer.SetSerializeDefaultValues(saveDefaultValues);
    if (FParentReportObject != nullptr) {
      serializer.OnGetAncestor = [this](const String& name, TPersistent*& ancestor) { GetAncestor(name, ancestor); };
    }
    serializer.OnSaveCustomDataEvent = [this](TfrxXMLItem* item) {
      if (OnSaveCustomData) OnSaveCustomData(item);
    };
    SetXMLSerializer(&serializer);
    serializer.WriteRootComponent(this, saveChildren, nullptr, useGetAncestor);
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

void TfrxReport::GetAncestor(const String& name, TPersistent*& ancestor) {
  if (FParentReportObject == nullptr) return;
  ancestor = SameText(name, Name()) ? static_cast<TPersistent*>(FParentReportObject.get())
                                    : FParentReportObject->FindObject(name);
}

void TfrxReport::LoadFromStream(TStream* stream) {
  // A parent read into this report while it loads is part of that load: its errors are kept
  // for the outer load, which reports them all once.
  const bool nested = loadDepth_ > 0;
  ++loadDepth_;
  struct DepthGuard {
    Integer& depth;
    ~DepthGuard() { --depth; }
  } depthGuard{loadDepth_};
  const auto reportErrors = [this, nested](const String& text) {
    if (!nested) ReportErrorMessage(this, text);
  };
  if (!nested) FErrors.Clear();
  // A load that ends before reading anything has not loaded the stream, whatever the last did.
  FStreamLoaded = false;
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
      reportErrors(errorsCaption + FErrors.Text());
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
      reportErrors(errorsCaption + FErrors.Text());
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
    if (FErrors.Count() > 0 && foreign == nullptr) reportErrors(errorsCaption + FErrors.Text());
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
  transport->SetBasePath(BasePathOfFile(fileName));
  LoadingFile loading(fileName);
  ProcessIOTransport(transport.get(), fileName, faRead);
  FFileName = fileName;
  return true;
}

void TfrxReport::SaveToFile(const String& fileName) {
  const String folder = ExtractFilePath(fileName);
  // A parent named by an absolute path (a drive letter, or the file system's root here) is
  // stored relative to the report's folder, so that the two can move together.
  if ((FParentReport.size() >= 2 && FParentReport[1] == u':') || FParentReport.starts_with(u"/")) {
    FParentReport = ExtractRelativePath(folder, FParentReport);
  }
  std::unique_ptr<TfrxCustomIOTransport> transport(
      TfrxCustomIOTransport::CreateNoRegister(TfrxIOTransportFile::StaticClass()));
  transport->SetBasePath(BasePathOfFile(fileName));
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

TfrxInheritErrorPrompt SetInheritErrorPrompt(TfrxInheritErrorPrompt prompt) {
  TfrxInheritErrorPrompt previous = std::move(inheritErrorPrompt());
  inheritErrorPrompt() = std::move(prompt);
  return previous;
}

String TfrxReport::resolveParentPath(const String& value) const {
  if (value.size() < 2 || isAbsolutePath(value)) return value;
  const String path = ExtractFilePath(FFileName) + value;
  return FileExists(path) ? path : GetApplicationFolder() + value;
}

std::unique_ptr<TfrxReport> TfrxReport::takeParentReportObject() {
  if (FParentReportObject != nullptr) {
    FScript->Parent = FSaveParentScript;
    FExpressionCache->Clear();
    // A derived report's "Value" and "Self" are its parent's items, which go with the
    // parent's script: the report takes items of its own, with the values they hold.
    const auto keep = [this](script::TfsCustomVariable*& item, const String& name, const String& type) {
      if (item == nullptr || FScript->FindLocal(name) == item) return;
      const Variant value = item->Value;
      const std::uintptr_t savedAddedBy = FScript->AddedBy;
      FScript->AddedBy = AddedByTag(this);
      FScript->AddVariable(name, type, value);
      FScript->AddedBy = savedAddedBy;
      item = FScript->Find(name);
    };
    keep(FLocalValue, u"Value", u"Variant");
    keep(FSelfValue, u"Self", u"TfrxView");
  }
  return std::move(FParentReportObject);
}

void TfrxReport::SetParentReport(const String& value) {
  FParentReport = value;
  takeParentReportObject();
  if (value.empty()) {
    SetAncestorFlag(false);
    TList& all = AllObjects();
    for (Integer i = 0; i < all.Count(); ++i) static_cast<TfrxComponent*>(all.Items(i))->SetAncestorFlag(false);
    return;
  }

  const String savedFileName = FFileName;
  TfrxXMLSerializer* savedSerializer = FSerializer;
  // The handler knows parents by their names as given, files by their full paths.
  const String parent = OnLoadTemplate ? value : resolveParentPath(value);
  // A parent that is itself being loaded, whichever way, would make the chain endless.
  if (isBeingLoaded(parent)) {
    FParentReport.clear();
    FErrors.Add(Format(u"Cyclic report inheritance: \"%s\" is its own parent", {Variant(value)}));
    return;
  }
  {
    LoadingFile loading(parent);
    if (OnLoadTemplate) OnLoadTemplate(this, value);
    else LoadFromFile(parent, false);
  }

  // A parent derived in its turn has brought its own parent along: the copy stays derived
  // from it, so that the names of every level are known through the chain of scripts.
  const String grandParentName = FParentReport;
  std::unique_ptr<TfrxReport> grandParent = takeParentReportObject();

  // The copy is of what the parent holds; it must not load the parent again, nor ask for the
  // password the load just checked.
  FParentReport.clear();
  FParentReportObject = std::make_unique<TfrxReport>(nullptr);
  FParentReportObject->SetFileName(FFileName);
  FParentReportObject->OnLoadTemplate = OnLoadTemplate;
  FParentReportObject->Script()->OnGetUnit = FScript->OnGetUnit;
  FParentReportObject->FReloading = true;
  try {
    // Inherited objects written whole: the grandparent is not there to give them.
    FParentReportObject->AssignAll(this, grandParent != nullptr);
  } catch (...) {
    FParentReportObject->FReloading = false;
    throw;
  }
  FParentReportObject->FReloading = false;
  if (grandParent != nullptr) {
    FParentReportObject->FParentReport = grandParentName;
    FParentReportObject->FParentReportObject = std::move(grandParent);
    FParentReportObject->markInherited();
  }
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

void TfrxReport::restoreFrom(TfrxReport* copy, const String& parentReport, std::unique_ptr<TfrxReport> parentObject) {
  FParentReport.clear();
  takeParentReportObject();
  const String fileName = FFileName;
  // A definition this report wrote itself is read back without the password gate.
  FReloading = true;
  try {
    AssignAll(copy);
  } catch (...) {
    FReloading = false;
    throw;
  }
  FReloading = false;
  FFileName = fileName;
  FParentReport = parentReport;
  FParentReportObject = std::move(parentObject);
  markInherited();
  // The objects were read anew: the script names them again, and the inherited ones
  // through the parent's script, as before the attempt.
  UpdateScriptObjects();
}

void TfrxReport::markInherited() {
  // The copy holds every object as the report's own: what the parent holds is inherited
  // again, the rest stays the report's (names are unique in a report and its parent).
  TfrxReport* parent = FParentReportObject.get();
  SetAncestorFlag(parent != nullptr);
  TList& all = AllObjects();
  for (Integer i = 0; i < all.Count(); ++i) {
    auto* object = static_cast<TfrxComponent*>(all.Items(i));
    object->SetAncestorFlag(parent != nullptr && parent->FindObject(object->Name()) != nullptr);
  }
  for (Integer i = 0; i < FVariables->Count(); ++i) {
    TfrxVariable* item = FVariables->Items(i);
    item->SetIsInherited(parent != nullptr && parent->Variables()->IndexOf(item->Name()) >= 0);
  }
  for (Integer i = 0; i < FStyles->Count(); ++i) {
    TfrxStyleItem* item = FStyles->Items(i);
    item->SetIsInherited(parent != nullptr && parent->Styles()->Find(item->Name()) != nullptr);
  }
}

bool TfrxReport::InheritFromTemplate(const String& templName, TfrxInheriteMode inheriteMode) {
  auto expanded = [](const String& name) {
    return name.size() >= 2 && (name[0] == u'.' || name[0] == u'\\' || name[0] == u'/') ? ExpandFileName(name) : name;
  };
  if (expanded(FFileName) == expanded(templName)) return false;
  // A template that is not there leaves the report as it is.
  if (!OnLoadTemplate && !FileExists(resolveParentPath(templName))) return false;

  const String ownParent = FParentReport;
  std::unique_ptr<TfrxReport> ownParentObject = takeParentReportObject();
  FParentReport.clear();
  auto copy = std::make_unique<TfrxReport>(nullptr);
  copy->SetFileName(FFileName);
  copy->FReloading = true;
  // A complete copy, inherited objects written whole: without its parent the copy would
  // drop them, and every own object they hold.
  copy->AssignAll(this, true);
  copy->FReloading = false;

  const String folder = ExtractFilePath(FFileName);
  try {
    SetParentReport(isAbsolutePath(templName) && !folder.empty() ? ExtractRelativePath(folder, templName) : templName);
  } catch (...) {
    // A template whose load raises has replaced the report's objects: they come back.
    restoreFrom(copy.get(), ownParent, std::move(ownParentObject));
    throw;
  }
  if (FParentReportObject == nullptr) {
    restoreFrom(copy.get(), ownParent, std::move(ownParentObject));
    return false;
  }

  bool clash = false;
  TList& copied = copy->AllObjects();
  for (Integer i = 0; i < copied.Count() && !clash; ++i) {
    auto* object = static_cast<TfrxComponent*>(copied.Items(i));
    clash = !isPage(object) && !object->Name().empty() && FindObject(object->Name()) != nullptr;
  }
  bool deleteDuplicates = inheriteMode == imDelete;
  if (clash && inheriteMode == imDefault) {
    const TfrxInheritErrorChoice choice =
        inheritErrorPrompt() && ReportCanAsk() ? inheritErrorPrompt()(this) : TfrxInheritErrorChoice::Cancel;
    if (choice == TfrxInheritErrorChoice::Cancel) {
      restoreFrom(copy.get(), ownParent, std::move(ownParentObject));
      return false;
    }
    deleteDuplicates = choice == TfrxInheritErrorChoice::DeleteDuplicates;
  }

  TStringList parentScript;
  parentScript.Assign(&FScriptText);
  {
    // The report's own settings over the template's; the parent link stays the template.
    std::unique_ptr<TfrxReport> parentObject = std::move(FParentReportObject);
    const String parentName = FParentReport;
    const bool storeInDFM = FStoreInDFM;
    // Datasets, variables and styles are merged item by item below, not replaced.
    copy->SetStoreInDFM(false);
    TfrxXMLSerializer serializer(nullptr);
    const String properties = serializer.ObjToXML(copy.get());
    copy->SetStoreInDFM(true);
    serializer.XMLToObj(properties, this);
    FStoreInDFM = storeInDFM;
    FParentReport = parentName;
    FParentReportObject = std::move(parentObject);
  }
  TemplateMerge merge(this, deleteDuplicates);
  merge.Merge(copy.get(), this);

  for (Integer i = 0; i < copy->DataSets()->Count(); ++i) {
    TfrxDataSetItem* item = copy->DataSets()->Items(i);
    if (FDataSets->Find(item->DataSetName()) == nullptr)
      static_cast<TfrxDataSetItem*>(FDataSets->TCollection::Add())->SetDataSetName(item->DataSetName());
  }
  for (Integer i = 0; i < copy->Variables()->Count(); ++i) {
    TfrxVariable* item = copy->Variables()->Items(i);
    String name = item->Name();
    if (FVariables->IndexOf(name) >= 0) {
      if (deleteDuplicates) continue;
      name += u"_renamed";
    }
    TfrxVariable* added = FVariables->Add();
    added->Assign(item);
    added->SetName(name);
  }
  for (Integer i = 0; i < copy->Styles()->Count(); ++i) {
    TfrxStyleItem* item = copy->Styles()->Items(i);
    String name = item->Name();
    if (FStyles->Find(name) != nullptr) {
      if (deleteDuplicates) continue;
      name += u"_renamed";
    }
    TfrxStyleItem* added = FStyles->Add();
    added->Assign(item);
    added->SetName(name);
  }

  FScriptText.Assign(copy->ScriptText());
  const auto [open, close] = commentMarks(FScriptLanguage);
  FScriptText.Add(open);
  FScriptText.Add(u"**********Script from parent report**********");
  FScriptText.AddStrings(&parentScript);
  FScriptText.Add(close);

  bindDataSets();
  merge.ResolveReferences();
  return true;
}

}  // namespace velmora::report
