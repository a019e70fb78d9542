// The prepared-report file: the store's document with the parts written at save time
// ("report", "sourcepages", "dictionary", "picturecache", "postprocessing"), optionally passed through the
// registered compressor.

#include <memory>
#include <utility>
#include <vector>

#include "platform/rtl/ClassInfo.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Strings.h"
#include "platform/ui/Forms.h"
#include "report/core/frxIOTransports.h"
#include "report/core/frxDMPClass.h"
#include "report/core/frxRes.h"
#include "report/core/frxUtils.h"
#include "report/core/frxXMLSerializer.h"
#include "report/engine/frxPreviewPages.h"

namespace velmora::report {

using namespace rtl;

namespace {

// The registered compressor, made for this report; nullptr when none is registered.
std::unique_ptr<TfrxCustomCompressor> makeCompressor(TfrxReport* report) {
  const TClassInfo* compressorClass = TfrxCustomCompressor::RegisteredClass();
  if (compressorClass == nullptr) return nullptr;
  std::unique_ptr<TObject> made(compressorClass->Create(nullptr));
  auto* compressor = dynamic_cast<TfrxCustomCompressor*>(made.get());
  if (compressor == nullptr) return nullptr;
  made.release();
  std::unique_ptr<TfrxCustomCompressor> result(compressor);
  result->SetReport(report);
  result->SetIsFR3File(false);
  result->CreateStream();
  return result;
}

String boolText(bool value) { return value ? u"1" : u"0"; }

}  // namespace

// ---------------------------------------------------------------------------------------
// Saving

void TfrxPreviewPages::writeXMLParts() {
  pagesItem();
  TfrxXMLItem* reportItem = rootItem(u"report");
  reportItem->Clear();
  reportItem->Add(Report()->ClassName())
      ->SetText(u"DotMatrixReport=\"" + boolText(Report()->DotMatrixReport()) + u"\" PreviewOptions.OutlineVisible=\"" +
                boolText(Report()->PreviewOptions()->OutlineVisible()) + u"\" PreviewOptions.OutlineWidth=\"" +
                IntToStr(Report()->PreviewOptions()->OutlineWidth()) + u"\" ReportOptions.Name=\"" +
                XMLEscapeText(Report()->ReportOptions()->Name()) + u"\"");
  TfrxXMLItem* sourcePages = rootItem(u"sourcepages");
  sourcePages->Clear();
  for (auto& page : FSourcePages) {
    TfrxXMLSerializer serializer(nullptr);
    serializer.WriteRootComponent(page.get(), true, sourcePages->Add());
  }
  TfrxXMLItem* dictionary = rootItem(u"dictionary");
  dictionary->Clear();
  for (Integer i = 0; i < FDictionary.Names().Count(); ++i) {
    const String& alias = FDictionary.Names().Strings(i);
    dictionary->Add(alias)->SetText(u"name=\"" + FDictionary.GetSourceName(alias) + u"\"");
  }
  FPictureCache.SaveToXML(rootItem(u"picturecache"));
  TfrxXMLItem* postProcessing = rootItem(u"postprocessing");
  postProcessing->Clear();
  PostProcessor()->SaveToXML(postProcessing);
}

void TfrxPreviewPages::SaveToStream(TStream* stream) {
  // A save starts afresh as an export or a print does: a run or export cancelled before
  // must not stop it.
  Report()->SetTerminated(false);
  std::unique_ptr<TfrxCustomCompressor> compressor;
  if (Report()->ReportOptions()->Compressed()) compressor = makeCompressor(Report());
  writeXMLParts();
  // A long save lets the window answer between pages, and its Cancel stop the save.
  TfrxReport& report = *Report();
  const auto betweenPages = [&report] {
    if (!report.EngineOptions()->EnableThreadSafe()) ui::ProcessMessages();
    if (report.Terminated()) throw EExportTerminated();
  };
  try {
    // A file is written only when it can be opened again: the reader refuses elements nested
    // deeper than kMaxXMLDepth, which an outline of that many levels would need.
    std::vector<std::pair<TfrxXMLItem*, int>> pending{{FXMLDoc.Root(), 0}};
    while (!pending.empty()) {
      const auto [item, depth] = pending.back();
      pending.pop_back();
      if (depth > kMaxXMLDepth) {
        throw Exception(u"The outline is nested too deep to be saved: a prepared report file holds at most " +
                        IntToStr(kMaxXMLDepth - 1) + u" levels");
      }
      for (Integer i = 0; i < item->Count(); ++i) pending.emplace_back(item->Items(i), depth + 1);
    }
    FXMLDoc.SaveToStream(compressor != nullptr ? compressor->Stream() : stream, betweenPages);
  } catch (...) {
    rootItem(u"sourcepages")->Clear();
    throw;
  }
  // The source pages live as objects; their copy in the document is only for the file.
  rootItem(u"sourcepages")->Clear();
  if (compressor != nullptr) compressor->Compress(stream);
}

bool TfrxPreviewPages::SaveToFilter(TfrxCustomIOTransport* filter, const String& fileName) {
  filter->SetFilterAccess(faWrite);
  String name = fileName.empty() ? ExtractFileName(Report()->FileName()) : fileName;
  filter->SetReport(Report());
  const bool opened = filter->OpenFilter();
  if (!opened) {
    filter->CloseFilter();
    return false;
  }
  // A report never saved has no name of its own: the one the transport was given (or its
  // dialog chose) names the stream.
  if (name.empty()) name = ExtractFileName(filter->FileName());
  try {
    if (TStream* stream = filter->GetStream(name)) {
      if (!filter->DoFilterSave(stream)) SaveToStream(stream);
      filter->FreeStream(stream);
    }
    // A file written beside its target replaces it only now that it is complete.
    if (auto* file = dynamic_cast<TfrxIOTransportFile*>(filter)) file->Commit();
  } catch (...) {
    filter->CloseFilter();
    throw;
  }
  filter->CloseFilter();
  return true;
}

void TfrxPreviewPages::SaveToFile(const String& fileName) {
  std::unique_ptr<TfrxIOTransportFile> transport(
      static_cast<TfrxIOTransportFile*>(TfrxCustomIOTransport::CreateNoRegister(TfrxIOTransportFile::StaticClass())));
  transport->SetBasePath(BasePathOfFile(fileName));
  SaveToFilter(transport.get(), fileName);
}

// ---------------------------------------------------------------------------------------
// Loading

void TfrxPreviewPages::RebuildBaseNames(TfrxReportPage* page) {
  TfrxXMLSerializer serializer(nullptr);
  TList& all = page->AllObjects();
  for (Integer i = 0; i < all.Count(); ++i) {
    auto* c = static_cast<TfrxComponent*>(static_cast<TObject*>(all.Items(i)));
    c->SetBaseName(serializer.WriteComponentStr(c));
  }
}

void TfrxPreviewPages::ReadDictionary() {
  FDictionary.Clear();
  TfrxXMLItem* dictionary = rootItem(u"dictionary");
  for (Integer i = 0; i < dictionary->Count(); ++i) {
    TfrxXMLItem* entry = dictionary->Items(i);
    const String& text = entry->Text();
    if (text.size() < 7 || text.compare(0, 6, u"name=\"") != 0 || text.back() != u'"') throw TfrxInvalidXMLException();
    const String sourceName = text.substr(6, text.size() - 7);
    const std::size_t dot = sourceName.find(u'.');
    Integer page = -1;
    if (dot == String::npos || dot <= 4 || sourceName.compare(0, 4, u"Page") != 0 ||
        !TryStrToInt(sourceName.substr(4, dot - 4), page) || page < 0 ||
        page >= static_cast<Integer>(FSourcePages.size())) {
      throw TfrxInvalidXMLException();
    }
    if (entry->Name().empty()) throw TfrxInvalidXMLException();
    // An object its source page lacks keeps its entry without one: the page items naming it
    // are then left out of the rebuilt pages.
    TfrxComponent* obj = FSourcePages[static_cast<std::size_t>(page)]->FindObject(sourceName.substr(dot + 1));
    FDictionary.Add(entry->Name(), sourceName, obj);
  }
}

void TfrxPreviewPages::readXMLParts() {
  FPagesItem = rootItem(u"previewpages");
  TfrxXMLItem* reportItem = rootItem(u"report");
  if (reportItem->Count() > 0) {
    // Only the attributes a prepared report carries are taken; the report's other
    // properties are not the file's to change.
    TfrxXMLItem* options = reportItem->Items(0);
    if (options->PropExists(u"DotMatrixReport")) {
      Report()->SetDotMatrixReport(options->Prop(u"DotMatrixReport") == u"1" ||
                                   SameText(options->Prop(u"DotMatrixReport"), u"True"));
    }
    if (options->PropExists(u"PreviewOptions.OutlineVisible")) {
      Report()->PreviewOptions()->SetOutlineVisible(options->Prop(u"PreviewOptions.OutlineVisible") == u"1" ||
                                                    SameText(options->Prop(u"PreviewOptions.OutlineVisible"), u"True"));
    }
    Integer width = 0;
    if (TryStrToInt(options->Prop(u"PreviewOptions.OutlineWidth"), width)) {
      Report()->PreviewOptions()->SetOutlineWidth(width);
    }
    if (options->PropExists(u"ReportOptions.Name")) Report()->ReportOptions()->SetName(options->Prop(u"ReportOptions.Name"));
  }
  ClearSourcePages();
  TfrxXMLItem* sourcePages = rootItem(u"sourcepages");
  for (Integer i = 0; i < sourcePages->Count(); ++i) {
    TfrxXMLItem* item = sourcePages->Items(i);
    // Any page that is not a dot-matrix page is read as a report page, and read whole under
    // the name of that class (the element is emptied below).
    std::unique_ptr<TfrxReportPage> page = item->Name() == u"TfrxDMPPage"
                                               ? std::make_unique<TfrxDMPPage>(nullptr)
                                               : std::make_unique<TfrxReportPage>(nullptr);
    item->SetName(page->ClassName());
    TfrxXMLSerializer serializer(nullptr);
    serializer.SetOldFormat(FXMLDoc.OldVersion());
    serializer.SetOwner(page.get());
    serializer.ReadRootComponent(page.get(), item);
    RebuildBaseNames(page.get());
    FSourcePages.push_back(std::move(page));
  }
  sourcePages->Clear();
  // Every page built from a source page must name one that exists.
  for (Integer i = 0; i < FPagesItem->Count(); ++i) {
    TfrxXMLItem* item = FPagesItem->Items(i);
    const String& name = item->Name();
    if (name != u"TfrxReportPage" && name != u"TfrxDMPPage" && sourcePageIndex(item) < 0) {
      throw TfrxInvalidXMLException();
    }
  }
  ReadDictionary();
  FPictureCache.LoadFromXML(rootItem(u"picturecache"));
}

bool TfrxPreviewPages::doLoadFromStream(TStream* stream, bool allowPartialLoading) {
  Clear();
  FAllowPartialLoading = allowPartialLoading;
  TStream* source = stream;
  std::unique_ptr<TfrxCustomCompressor> compressor = makeCompressor(Report());
  if (compressor != nullptr) {
    FAllowPartialLoading = false;
    const Int64 start = stream->Position();
    try {
      if (compressor->Decompress(stream)) {
        source = compressor->Stream();
        source->SetPosition(0);
      } else {
        stream->SetPosition(start);
      }
    } catch (const Exception&) {
      compressor.reset();
      Report()->Errors().Add(GetResources().Get(u"clDecompressError"));
      ReportErrorMessage(Report(), GetResources().Get(u"clErrors") + u"\r\n" + Report()->Errors().Text());
      return false;
    }
  }
  try {
    if (FAllowPartialLoading) {
      // The document keeps a stream of its own over the same bytes for the pages it leaves
      // behind; the caller's stream may go once loading returns.
      auto copy = std::make_unique<TMemoryStream>();
      copy->CopyFrom(source, source->Size() - source->Position());
      copy->SetPosition(0);
      FXMLDoc.LoadFromStream(std::move(copy), true);
    } else {
      FXMLDoc.LoadFromStream(source);
    }
    FXMLDoc.Root()->SetName(u"preparedreport");
    readXMLParts();
    PostProcessor()->LoadFromXML(rootItem(u"postprocessing"));
    delete rootItem(u"postprocessing");
  } catch (...) {
    Clear();
    throw;
  }
  return true;
}

void TfrxPreviewPages::LoadFromStream(TStream* stream, bool allowPartialLoading) {
  doLoadFromStream(stream, allowPartialLoading);
}

bool TfrxPreviewPages::LoadFromFile(const String& fileName, bool exceptionIfNotFound) {
  const bool exists = FileExists(fileName);
  if (!exists && !exceptionIfNotFound) return false;
  TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
  return doLoadFromStream(&file, false) && exists;
}

}  // namespace velmora::report
