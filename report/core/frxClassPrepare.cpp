// Preparing a report with the engine and showing the prepared pages. Part of the frxClass
// unit.

#include <exception>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/IniFiles.h"
#include "platform/rtl/Strings.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "report/core/frxClass.h"
#include "report/core/frxClassEngine.h"
#include "report/core/frxDataSet.h"
#include "report/core/frxPrinter.h"
#include "report/core/frxRes.h"
#include "report/core/frxVariables.h"

namespace velmora::report {

using namespace rtl;

namespace {

// What a run may change that the read-back must not lose or take over.
struct DesignedState {
  // Put back after the read-back because the saved copy is written with an empty password.
  String password;
  Integer splicingLine = 0;
  // The report file form keeps values as text; the saved copy keeps their types.
  std::vector<std::pair<String, Variant>> variables;
};

}  // namespace

// Checks the data sets, saves the definition if DestroyForms is set, runs the script and engine,
// then reads the definition back so that changes made by the run do not stay. Framework exceptions
// end up in FErrors and make the result false; other exceptions pass to the caller after the
// definition has been restored.
bool TfrxReport::PrepareReport(bool clearLastReport) {
  if (clearLastReport && FPreviewPages != nullptr) FPreviewPages->Clear();
  if (FPreview != nullptr) FPreview->Init(this, FPreviewPages);
  FErrors.Clear();
  FTerminated = false;
  bool result = false;

  // Each item without a data set adds its own message, so the user sees them all at once; a single
  // one is enough to skip the run.
  for (Integer i = 0; i < FDataSets->Count(); ++i) {
    TfrxDataSetItem* item = FDataSets->Items(i);
    if (item->DataSet() == nullptr)
      FErrors.Add(Format(GetResources().Get(u"clDSNotExist"), {Variant(item->DataSetName())}));
  }

  if (FErrors.Count() == 0) {
    // Read once, because the run could change the option and the restore step below must match
    // whether a copy was saved.
    const bool destroyForms = FEngineOptions->DestroyForms();
    DesignedState designed;
    designed.password = FReportOptions->Password();
    for (Integer i = 0; i < FVariables->Count(); ++i)
      designed.variables.emplace_back(FVariables->Items(i)->Name(), FVariables->Items(i)->Value());
    std::unique_ptr<TStream> saved;
    String tempFile;
    if (destroyForms) {
      if (FEngineOptions->UseFileCache()) {
        tempFile = NewTempFileIn(FEngineOptions->TempDir());
        saved = std::make_unique<TFileStream>(tempFile, fmCreate);
      } else {
        saved = std::make_unique<TMemoryStream>();
      }
      // Taken before the run, so a value changed by the run is discarded later. Duplex is read
      // after the run instead, so its change is kept.
      designed.splicingLine = FPrintOptions->SplicingLine();
      // Saved without the password, so that reading it back asks for none.
      FReportOptions->SetPassword(String());
      try {
        SaveToStream(saved.get(), true, false, false);
      } catch (...) {
        // The password must return even when saving fails. The stream is released first, as it
        // still holds the temporary file open.
        FReportOptions->SetPassword(designed.password);
        saved.reset();
        if (!tempFile.empty()) DeleteFile(tempFile);
        throw;
      }
      FReportOptions->SetPassword(designed.password);
    }

    // Holds an exception of a foreign type until the definition is restored; letting it out at
    // once would leave the report as the run changed it.
    std::exception_ptr foreign;
    try {
      if (OnBeginDoc) OnBeginDoc(this);
      if (FEngine == nullptr) throw Exception(u"No report engine is available");
      if (PrepareScript(nullptr)) {
        // OnBeginDoc or the script may already have set FTerminated, in which case the engine is
        // not started.
        if (!FTerminated && FEngine->Run(true, false, nullptr)) {
          if (OnEndDoc) OnEndDoc(this);
          result = true;
        } else if (auto* window = dynamic_cast<ui::TCustomForm*>(FPreviewForm)) {
          // A preview that waited for pages that will not come goes away.
          window->Close();
        }
      }
    } catch (const Exception& error) {
      FErrors.Add(error.Message());
    } catch (...) {
      foreign = std::current_exception();
    }

    if (destroyForms) {
      // Loading may alter FErrors, so the run's messages are kept aside and put back afterwards,
      // followed by any reload error.
      const String errors = FErrors.Text();
      const TfrxDuplexMode duplex = FPrintOptions->Duplex();
      String reloadError;
      FReloading = true;
      try {
        // Read into a scratch report first: a copy that does not read back must not leave
        // this one half loaded.
        saved->Seek(Int64{0}, TSeekOrigin::soBeginning);
        TfrxReport scratch(nullptr);
        scratch.FReloading = true;
        scratch.EngineOptions()->SetNewSilentMode(simSilent);
        scratch.LoadFromStream(saved.get());
        // A failed load need not throw, so the flag decides. The first message of the scratch
        // report explains the failure, with a general text if it has none.
        if (!scratch.FStreamLoaded) {
          reloadError = scratch.Errors().Count() > 0 ? scratch.Errors().Strings(0) : String(u"Invalid file format");
        } else {
          // The scratch report has moved the stream position, so it is rewound for the real load.
          saved->Seek(Int64{0}, TSeekOrigin::soBeginning);
          LoadFromStream(saved.get());
          // The script's items still name the objects of the tree just replaced.
          UpdateScriptObjects();
        }
      } catch (const std::exception& error) {
        const auto* framework = dynamic_cast<const Exception*>(&error);
        reloadError = framework != nullptr ? framework->Message() : UTF8ToString(error.what());
      } catch (...) {
        reloadError = u"Unknown error";
      }
      // The handlers above swallow every exception, so this line and the restoring steps after it
      // are reached on failure too.
      FReloading = false;
      FReportOptions->SetPassword(designed.password);
      FPrintOptions->SetSplicingLine(designed.splicingLine);
      FPrintOptions->SetDuplex(duplex);
      if (reloadError.empty()) {
        for (const auto& [name, value] : designed.variables) {
          // Matching goes by name, since the reloaded list need not have the same order; a name
          // that is no longer there is skipped.
          const Integer index = FVariables->IndexOf(name);
          if (index >= 0) FVariables->Items(index)->SetValue(value);
        }
      }
      saved.reset();
      if (!tempFile.empty()) DeleteFile(tempFile);
      FErrors.SetText(errors);
      if (!reloadError.empty()) FErrors.Add(u"The saved report definition could not be read back: " + reloadError);
    }
    if (foreign != nullptr) std::rethrow_exception(foreign);
  }

  // Any message makes the result false, even if the engine finished: a good run followed by a
  // failed read-back still reports failure.
  if (FErrors.Count() > 0) {
    result = false;
    ReportErrorMessage(this, GetResources().Get(u"clErrors") + u"\r\n" + FErrors.Text());
  }
  return result;
}

// With FOldStyleProgress the pages are prepared first and shown only on success. Otherwise the
// timer is enabled and the preview opens at once, without a PrepareReport call here. A call during
// a run is ignored.
void TfrxReport::ShowReport(bool clearLastReport) {
  if (FEngine != nullptr && FEngine->Running()) return;
  if (clearLastReport && FPreviewPages != nullptr) FPreviewPages->Clear();
  if (!FOldStyleProgress) {
    // Tested before the timer is enabled, so a missing preview does not leave it switched on.
    if (FPreview == nullptr && !PreviewWindowHook()) throw Exception(u"No preview window is available");
    FTimer->SetEnabled(true);
    ShowPreparedReport();
  } else if (PrepareReport(false)) {
    ShowPreparedReport();
  }
}

// A preview control attached to the report takes precedence; the window hook is used only without
// one.
void TfrxReport::ShowPreparedReport() {
  FPreviewForm = nullptr;
  if (FPreview != nullptr) {
    FPreview->Init(this, FPreviewPages);
    return;
  }
  if (!PreviewWindowHook()) throw Exception(u"No preview window is available");
  PreviewWindowHook()(this);
}

void TfrxReport::PreviewWindowCreated(TComponent* form) {
  FPreviewForm = form;
  // A modeless window frees itself when closed; the report must not close it again.
  if (form != nullptr) form->FreeNotification(this);
  if (OnPreview) OnPreview(this);
}

// Goes straight to the engine, without PrepareReport's script step, saved copy or error
// collection, so exceptions reach the caller.
bool TfrxReport::PreparePage(TfrxPage* page) {
  if (FEngine == nullptr) throw Exception(u"No report engine is available");
  return FEngine->Run(false, false, page);
}

bool TfrxReport::Export(TfrxCustomExportFilter* filter) {
  if (FPreviewPages == nullptr) throw Exception(u"No prepared pages are available");
  return FPreviewPages->Export(filter);
}

bool TfrxReport::Print() {
  if (FPreviewPages == nullptr) throw Exception(u"No prepared pages are available");
  return FPreviewPages->Print();
}

namespace {

// Pending messages are handled inside this call, so event handlers may run and change the report
// before it returns.
void letMessagesRun() {
  if (ui::Application != nullptr) ui::Application->ProcessMessages();
}

}  // namespace

// In thread-safe mode the progress methods return at once, so neither events nor windows are
// touched. An ordinary run gets a progress window only with FOldStyleProgress; exports and prints
// can have one either way.
void TfrxReport::InternalOnProgressStart(TfrxProgressType progressType) {
  if (FEngineOptions->EnableThreadSafe()) return;
  if (OnProgressStart) OnProgressStart(this, progressType, 0);
  if (FShowProgress && (FOldStyleProgress || progressType != ptRunning) && ProgressWindowFactory()) {
    FProgress.reset();
    FProgress = ProgressWindowFactory()();
    // An export or a print walks pages counted beforehand, so its bar can show how far it is.
    if (progressType == ptRunning || FPreviewPages == nullptr) {
      FProgress->Execute(0, String(), true, false);
    } else {
      FProgress->Execute(FPreviewPages->Count(), String(), true, true);
    }
  }
  if (progressType == ptRunning && FPreview != nullptr) FPreview->InternalOnProgressStart(this, progressType, 0);
  letMessagesRun();
}

void TfrxReport::InternalOnProgress(TfrxProgressType progressType, Integer progress) {
  if (FEngineOptions->EnableThreadSafe()) return;
  if (OnProgress) OnProgress(this, progressType, progress);
  if (FProgress != nullptr && FShowProgress && (FOldStyleProgress || progressType != ptRunning)) {
    String key = u"prRunning";
    // A run of a double-pass report shows the first-pass text until the engine reaches its final
    // pass.
    if (progressType == ptExporting) key = u"prExporting";
    else if (progressType == ptPrinting) key = u"prPrinting";
    else if (FEngine != nullptr && FEngine->DoublePass() && !FEngine->FinalPass()) key = u"prRunningFirst";
    FProgress->SetMessage(Format(GetResources().Get(key), {Variant(progress)}));
    if (progressType != ptRunning) FProgress->SetPosition(progress);
    // Cancelling in the progress window becomes the report's own terminated flag.
    if (FProgress->Terminated()) SetTerminated(true);
  }
  // The preview receives one less than the event handlers do: progress 5 arrives there as 4.
  if (progressType == ptRunning && FPreview != nullptr) FPreview->InternalOnProgress(this, progressType, progress - 1);
  letMessagesRun();
}

void TfrxReport::InternalOnProgressStop(TfrxProgressType progressType) {
  if (FEngineOptions->EnableThreadSafe()) return;
  if (OnProgressStop) OnProgressStop(this, progressType, 0);
  // The condition mirrors the one in InternalOnProgressStart, so a window opened there is released
  // here.
  if (FShowProgress && (FOldStyleProgress || progressType != ptRunning)) FProgress.reset();
  if (progressType == ptRunning && FPreview != nullptr) FPreview->InternalOnProgressStop(this, progressType, 0);
  letMessagesRun();
}

// The progress window takes the text only during an old-style run, while an attached preview's
// window can take it at other times too.
void TfrxReport::SetProgressMessage(const String& value, bool isHint, bool handleMessage) {
  if (FEngineOptions->EnableThreadSafe()) return;
  if (FOldStyleProgress && FEngine != nullptr && FEngine->Running() && FShowProgress && FProgress != nullptr)
    FProgress->SetMessage(value);
  if (FPreview != nullptr) {
    if (auto* window = dynamic_cast<TfrxPreviewWindowStatus*>(FPreview->PreviewForm()))
      window->SetMessageText(value, isHint);
  }
  if (handleMessage) letMessagesRun();
}

// The report-wide handler runs before the component's own, so the latter has the last word. The
// component must not be null.
void TfrxReport::DoBeforePrint(TfrxReportComponent* component) {
  if (OnBeforePrint) OnBeforePrint(component);
  DoNotifyEvent(component, component->OnBeforePrint);
}

void TfrxReport::DoAfterPrint(TfrxReportComponent* component) {
  if (OnAfterPrint) OnAfterPrint(component);
  DoNotifyEvent(component, component->OnAfterPrint);
}

void TfrxReport::SelectPrinter() {
  TfrxPrinters& printers = GetPrinters();
  const Integer index = printers.IndexOf(FPrintOptions->Printer());
  // An unknown printer name gives -1 and leaves the current selection alone.
  if (index != -1) printers.SetPrinterIndex(index);
}

// A data set that exists but is not in the report's list yields a resource text, not its name.
String TfrxReport::GetAlias(TfrxDataSet* dataSet) {
  if (dataSet == nullptr) return String();
  if (FDataSets->Find(dataSet) != nullptr) return dataSet->UserName();
  return GetResources().Get(u"clDSNotIncl");
}

std::unique_ptr<TCustomIniFile> TfrxReport::GetIniFile() {
  // The leading backslash decides: "\Software\App" opens the registry, while "Software\App" or
  // "app.ini" is treated as a file name.
  if (FIniFile.starts_with(u"\\Software\\")) return std::make_unique<TRegistryIniFile>(FIniFile);
  return std::make_unique<TIniFile>(FIniFile);
}

}  // namespace velmora::report
