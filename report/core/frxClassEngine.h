#pragma once
// The interfaces through which a report reaches the parts that do the work: the engine,
// the prepared pages and their outline, the preview control, export filters and the hooks
// that compress and encipher saved reports. Their implementations live in libraries above
// this one and reach the report through the creation hooks at the end of this header.
// Operations without base behaviour raise EAbstractError. Part of the frxClass unit.

#include <functional>
#include <memory>
#include <new>

#include "platform/rtl/Component.h"
#include "platform/rtl/Lists.h"
#include "platform/rtl/Streams.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Forms.h"
#include "report/core/frxClass.h"
#include "report/core/frxClassPostProcessor.h"
#include "report/core/frxIOTransports.h"

namespace velmora::graphics {
class TCanvas;
}

namespace velmora::report {

class TfrxBand;
class TfrxView;
class TfrxReportPage;
class TfrxPictureView;
class TfrxCustomPreviewPages;
class TfrxCustomOutline;
class TfrxXMLItem;

enum TfrxAddPageAction { apWriteOver, apAdd };

// The kinds of pointer events the preview hands to its prepared pages.
enum TfrxMouseIntEvents { meClick, meDbClick, meMouseMove, meMouseUp, meMouseDown, meDragOver, meDragDrop, meMouseWheel };

// One pointer event from the preview; Cursor and RetResult come back.
struct TfrxPreviewIntEventParams {
  TfrxMouseIntEvents MouseEventType = meMouseMove;
  rtl::TObject* Sender = nullptr;
  rtl::SmallInt Cursor = 0;
  TfrxDesignTool EditMode = dtSelect;
  ui::TDragState State = ui::dsDragEnter;
  bool Accept = false;
  Integer WheelDelta = 0;
  graphics::TPoint MousePos;
  bool RetResult = false;
};

class TfrxCustomEngine : public rtl::TPersistent {
  VELMORA_CLASS(TfrxCustomEngine, rtl::TPersistent)

 public:
  // Stores the report and creates the notify list.
  explicit TfrxCustomEngine(TfrxReport* report);
  ~TfrxCustomEngine() override;
  static void DefinePublished(rtl::TPublishedTable& table);

  virtual Extended GetPageHeight() const { return FPageHeight; }
  virtual void EndPage();
  virtual void BreakAllKeep() {}
  virtual void NewColumn();
  virtual void NewPage();
  virtual void PrepareShiftTree(TfrxReportComponent* container);
  virtual TfrxBand* ShowBand(TfrxBand* band);
  virtual void ShowBand(const rtl::TClassInfo& bandClass);
  virtual void Stretch(TfrxReportComponent* band);
  virtual void UnStretch(TfrxReportComponent* band);
  virtual Extended HeaderHeight();
  virtual Extended FooterHeight();
  virtual Extended FreeSpace();
  virtual rtl::Variant GetAggregateValue(const String& name, const String& expression, TfrxBand* band,
                                         Integer flags);
  virtual void ProcessObject(TfrxView* reportObject);
  virtual bool Run(bool runDialogs, bool clearLast = false, TfrxPage* page = nullptr);

  // Asks the report to stop; the engine ends at its next check.
  void StopReport();
  // Shows the report's band of that name; nothing when the report has no such band.
  void ShowBandByName(const String& bandName);

  Integer CurColumn() const { return FCurColumn; }
  void SetCurColumn(Integer value) { FCurColumn = value; }
  Integer CurVColumn() const { return FCurVColumn; }
  void SetCurVColumn(Integer value) { FCurVColumn = value; }
  Extended CurX() const { return FCurX; }
  void SetCurX(Extended value) { FCurX = value; }
  Extended CurY() const { return FCurY; }
  void SetCurY(Extended value) { FCurY = value; }
  // The report's EngineOptions.DoublePass.
  bool DoublePass() const;
  bool FinalPass() const { return FFinalPass; }
  void SetFinalPass(bool value) { FFinalPass = value; }
  Extended PageHeight() const { return GetPageHeight(); }
  void SetPageHeight(Extended value) { FPageHeight = value; }
  Extended PageWidth() const { return FPageWidth; }
  void SetPageWidth(Extended value) { FPageWidth = value; }
  rtl::TDateTime StartDate() const { return FStartDate; }
  void SetStartDate(rtl::TDateTime value) { FStartDate = value; }
  rtl::TDateTime StartTime() const { return FStartTime; }
  void SetStartTime(rtl::TDateTime value) { FStartTime = value; }
  Integer TotalPages() const { return FTotalPages; }
  void SetTotalPages(Integer value) { FTotalPages = value; }
  bool SecondScriptCall() const { return FSecondScriptCall; }
  void SetSecondScriptCall(bool value) { FSecondScriptCall = value; }
  Integer CurLine() const { return FCurLine; }
  void SetCurLine(Integer value) { FCurLine = value; }
  Integer CurLineThrough() const { return FCurLineThrough; }
  void SetCurLineThrough(Integer value) { FCurLineThrough = value; }
  Integer CurTableRow() const { return FCurTableRow; }
  void SetCurTableRow(Integer value) { FCurTableRow = value; }
  Integer CurTableColumn() const { return FCurTableColumn; }
  void SetCurTableColumn(Integer value) { FCurTableColumn = value; }
  rtl::TList& NotifyList() { return FNotifyList; }
  TfrxCustomPreviewPages* PreviewPages() const { return FPreviewPages; }
  void SetPreviewPages(TfrxCustomPreviewPages* value) { FPreviewPages = value; }
  TfrxReport* Report() const { return FReport; }
  bool Running() const { return FRunning; }
  void SetRunning(bool value) { FRunning = value; }
  std::function<void(TfrxPage* page)> OnRunDialog;

 protected:
  Extended FCurX = 0;
  Extended FCurY = 0;

 private:
  Integer FCurColumn = 0;
  Integer FCurVColumn = 0;
  Integer FCurLine = 0;
  Integer FCurLineThrough = 0;
  bool FFinalPass = false;
  rtl::TList FNotifyList;
  Extended FPageHeight = 0;
  Extended FPageWidth = 0;
  TfrxCustomPreviewPages* FPreviewPages = nullptr;
  TfrxReport* FReport;
  bool FRunning = false;
  rtl::TDateTime FStartDate = 0;
  rtl::TDateTime FStartTime = 0;
  Integer FTotalPages = 0;
  bool FSecondScriptCall = false;
  Integer FCurTableRow = 0;
  Integer FCurTableColumn = 0;
};

// The outline of prepared pages: a tree of titled entries pointing at page positions.
class TfrxCustomOutline : public rtl::TPersistent {
  VELMORA_CLASS(TfrxCustomOutline, rtl::TPersistent)

 public:
  explicit TfrxCustomOutline(TfrxCustomPreviewPages* previewPages) : FPreviewPages(previewPages) {}

  virtual Integer GetCount();
  virtual void AddItem(const String& text, Integer top);
  virtual void DeleteItems(TfrxXMLItem* from);
  virtual void LevelDown(Integer index);
  virtual void LevelRoot();
  virtual void LevelUp();
  virtual void GetItem(Integer index, String& text, Integer& page, Integer& top);
  virtual void ShiftItems(TfrxXMLItem* from, Integer newTop);
  virtual TfrxXMLItem* GetCurPosition();

  Integer Count() { return GetCount(); }
  TfrxXMLItem* CurItem() const { return FCurItem; }
  void SetCurItem(TfrxXMLItem* value) { FCurItem = value; }
  TfrxCustomPreviewPages* PreviewPages() const { return FPreviewPages; }
  TfrxCustomEngine* Engine() const;

 private:
  TfrxXMLItem* FCurItem = nullptr;
  TfrxCustomPreviewPages* FPreviewPages;
};

class TfrxCustomPreviewPages : public rtl::TObject {
  VELMORA_CLASS(TfrxCustomPreviewPages, rtl::TObject)

 public:
  explicit TfrxCustomPreviewPages(TfrxReport* report)
      : FReport(report), FPostProcessor(std::make_unique<TfrxPostProcessor>()) {}
  ~TfrxCustomPreviewPages() override;

  virtual Integer GetCount();
  virtual TfrxReportPage* GetPage(Integer index);
  virtual TfrxPoint GetPageSize(Integer index);
  virtual void Clear();
  virtual void Initialize();
  virtual void AddObject(TfrxComponent* obj);
  virtual void AddPage(TfrxReportPage* page);
  virtual void AddSourcePage(TfrxReportPage* page);
  virtual void AddToSourcePage(TfrxComponent* obj);
  virtual void BeginPass();
  virtual void ClearFirstPassPages();
  virtual void CutObjects(Integer position);
  virtual void DeleteObjects(Integer position);
  virtual void DeleteAnchors(Integer from);
  virtual void Finish();
  virtual void IncLogicalPageNumber();
  virtual void ResetLogicalPageNumber();
  virtual void PasteObjects(Extended x, Extended y);
  virtual void ShiftAnchors(Integer from, Integer newTop);
  virtual void AddPicture(TfrxPictureView* picture);
  virtual bool BandExists(TfrxBand* band);
  virtual Integer GetCurPosition();
  virtual Integer GetAnchorCurPosition();
  virtual Extended GetLastY(Extended columnPosition = 0);
  virtual Integer GetLogicalPageNo();
  virtual Integer GetLogicalTotalPages();
  virtual void AddEmptyPage(Integer index);
  virtual void DeletePage(Integer index);
  virtual void ModifyPage(Integer index, TfrxReportPage* page);
  virtual void ModifyObject(TfrxComponent* component);
  virtual void DrawPage(Integer index, graphics::TCanvas* canvas, Extended scaleX, Extended scaleY, Extended offsetX,
                        Extended offsetY, bool highlightEditable);
  // A pointer event at (x, y) on the preview over page index, whose top-left corner lies
  // at (offsetX, offsetY) at zoom scale.
  virtual void ObjectOver(Integer index, Integer x, Integer y, rtl::TMouseButton button, rtl::TShiftState shift,
                          Extended scale, Extended offsetX, Extended offsetY, TfrxPreviewIntEventParams& eventParams);
  virtual void AddFrom(TfrxReport* report);
  virtual void LoadFromStream(rtl::TStream* stream, bool allowPartialLoading = false);
  virtual void SaveToStream(rtl::TStream* stream);
  virtual bool SaveToFilter(TfrxCustomIOTransport* filter, const String& fileName);
  virtual bool LoadFromFile(const String& fileName, bool exceptionIfNotFound = false);
  virtual void SaveToFile(const String& fileName);
  virtual bool Print();
  virtual bool Export(TfrxCustomExportFilter* filter);

  TfrxAddPageAction AddPageAction() const { return FAddPageAction; }
  void SetAddPageAction(TfrxAddPageAction value) { FAddPageAction = value; }
  Integer Count() { return GetCount(); }
  Integer CurPage() const { return FCurPage; }
  void SetCurPage(Integer value) { FCurPage = value; }
  Integer CurPreviewPage() const { return FCurPreviewPage; }
  void SetCurPreviewPage(Integer value) { FCurPreviewPage = value; }
  TfrxCustomEngine* Engine() const { return FEngine; }
  void SetEngine(TfrxCustomEngine* value) { FEngine = value; }
  Integer FirstPage() const { return FFirstPage; }
  void SetFirstPage(Integer value) { FFirstPage = value; }
  // The outline the implementation made; nullptr until then.
  TfrxCustomOutline* Outline() const { return FOutline.get(); }
  TfrxReport* Report() const { return FReport; }
  // The values fixed after their objects reached a page; one per prepared pages.
  TfrxPostProcessor* PostProcessor() const { return FPostProcessor.get(); }

 protected:
  // Implementations make their outline in their constructor; the pages own it.
  void SetOutline(std::unique_ptr<TfrxCustomOutline> value) { FOutline = std::move(value); }

 private:
  TfrxAddPageAction FAddPageAction = apWriteOver;
  Integer FCurPage = 0;
  Integer FCurPreviewPage = 0;
  Integer FFirstPage = 0;
  std::unique_ptr<TfrxCustomOutline> FOutline;
  TfrxReport* FReport;
  TfrxCustomEngine* FEngine = nullptr;
  std::unique_ptr<TfrxPostProcessor> FPostProcessor;
};

// What a window showing prepared pages lets a report tell it: the texts of its status bar.
// Preview windows implement it beside their window class.
class TfrxPreviewWindowStatus {
 public:
  virtual ~TfrxPreviewWindowStatus() = default;
  // A hint goes to its own place of the status bar.
  virtual void SetMessageText(const String& value, bool isHint) = 0;
};

// The control that shows prepared pages.
class TfrxCustomPreview : public ui::TCustomControl {
  VELMORA_CLASS(TfrxCustomPreview, ui::TCustomControl)

 public:
  explicit TfrxCustomPreview(rtl::TComponent* owner);
  ~TfrxCustomPreview() override;

  // A modified object is written back into its prepared page.
  virtual void ObjectChanged(TfrxComponent* obj, bool modified);
  virtual bool Init(TfrxReport* report, TfrxCustomPreviewPages* previewPages);
  virtual void UnInit(TfrxCustomPreviewPages* previewPages);
  virtual void Lock();
  virtual void Unlock();
  virtual void RefreshReport();
  virtual void InternalOnProgressStart(TfrxReport* sender, TfrxProgressType progressType, Integer progress);
  virtual void InternalOnProgress(TfrxReport* sender, TfrxProgressType progressType, Integer progress);
  virtual void InternalOnProgressStop(TfrxReport* sender, TfrxProgressType progressType, Integer progress);
  // The event record the report's objects get from this control: sent by the preview,
  // with its editors, its selection and ObjectChanged as the finish handler; editing is
  // restricted unless the report's PreviewOptions.AllowPreviewEdit.
  virtual void SetDefaultEventParams(TfrxInteractiveEventsParams& eventParams);
  // Copy and paste of the selected objects' content through the editors of the first
  // one's class, as the report's preview buttons allow (pbCopy, pbPaste). A paste that
  // modified objects writes them back into their prepared pages.
  virtual void InternalCopy();
  virtual void InternalPaste();
  virtual bool InternalIsPasteAvailable();
  // The in-place editors made for this control; nullptr when none.
  TfrxComponentEditorsList* InPlaceEditorsList() const { return FInPlaceditorsList.get(); }

  TfrxCustomPreviewPages* PreviewPages() const { return FPreviewPages; }
  void SetPreviewPages(TfrxCustomPreviewPages* value) { FPreviewPages = value; }
  TfrxReport* Report() const { return FReport; }
  void SetReport(TfrxReport* value) { FReport = value; }
  bool UseReportHints() const { return FUseReportHints; }
  void SetUseReportHints(bool value) { FUseReportHints = value; }
  // The window the control sits in, when it is a preview window's; a window that
  // implements TfrxPreviewWindowStatus receives the report's progress messages.
  rtl::TComponent* PreviewForm() const { return FPreviewForm; }
  TfrxSelectedObjectsList& SelectionList() { return *FSelectionList; }

 protected:
  rtl::TComponent* FPreviewForm = nullptr;
  std::unique_ptr<TfrxComponentEditorsList> FInPlaceditorsList;

 private:
  // The manager serving the first selected object, when the button allows the operation.
  TfrxComponentEditorsManager* selectionManager(TfrxPreviewButton button);

  TfrxCustomPreviewPages* FPreviewPages = nullptr;
  TfrxReport* FReport = nullptr;
  bool FUseReportHints = false;
  std::unique_ptr<TfrxSelectedObjectsList> FSelectionList;
};

class TfrxCustomExportFilter : public rtl::TComponent {
  VELMORA_CLASS(TfrxCustomExportFilter, rtl::TComponent)

 public:
  // Joins the export-filter registry unless made through CreateNoRegister.
  explicit TfrxCustomExportFilter(rtl::TComponent* owner);
  ~TfrxCustomExportFilter() override;
  // A filter of that class without owner that stays out of the registry.
  static TfrxCustomExportFilter* CreateNoRegister(const rtl::TClassInfo& filterClass);
  static void DefinePublished(rtl::TPublishedTable& table);

  virtual void Finish() {}
  virtual void AfterFinish() {}
  virtual String GetDescription() { return String(); }
  virtual ui::TModalResult ShowModal() { return ui::mrOk; }
  virtual bool Start() { return true; }
  // The dialog transport when ShowDialog asks for one, one is registered and this is no
  // slave export; otherwise the default transport class. It joins the transport registry.
  virtual TfrxCustomIOTransport* CreateDefaultIOTransport();
  virtual void ExportObject(TfrxComponent* obj);
  virtual void FinishPage(TfrxReportPage*, Integer) {}
  virtual void StartPage(TfrxReportPage*, Integer) {}
  virtual void BeginClip(TfrxView*) {}
  virtual void EndClip() {}
  virtual bool IsProcessInternal() { return true; }
  // Finish, then AfterFinish.
  void DoFinish();

  TfrxCustomIOTransport* IOTransport() const { return FIOTransport; }
  // A transport freed elsewhere leaves the filter without one.
  void SetIOTransport(TfrxCustomIOTransport* value);
  bool ShowDialog() const { return FShowDialog; }
  // The default transport's class depends on this flag, so a made one is discarded.
  void SetShowDialog(bool value);
  const String& FileName() const { return FName; }
  void SetFileName(const String& value) { FName = value; }
  bool ExportNotPrintable() const { return FExportNotPrintable; }
  void SetExportNotPrintable(bool value) { FExportNotPrintable = value; }
  bool UseFileCache() const { return FUseFileCache; }
  void SetUseFileCache(bool value) { FUseFileCache = value; }
  const String& DefaultPath() const { return FDefaultPath; }
  void SetDefaultPath(const String& value) { FDefaultPath = value; }
  bool ShowProgress() const { return FShowProgress; }
  void SetShowProgress(bool value) { FShowProgress = value; }
  bool OverwritePrompt() const { return FOverwritePrompt; }
  void SetOverwritePrompt(bool value) { FOverwritePrompt = value; }
  rtl::TDateTime CreationTime() const { return FCreationTime; }
  void SetCreationTime(rtl::TDateTime value) { FCreationTime = value; }
  bool DataOnly() const { return FDataOnly; }
  void SetDataOnly(bool value) { FDataOnly = value; }
  rtl::TNotifyEvent OnBeforeExport;
  rtl::TNotifyEvent OnBeginExport;

  // Made on first read; setting one frees the previous one.
  TfrxCustomIOTransport* DefaultIOTransport();
  void SetDefaultIOTransport(TfrxCustomIOTransport* value);
  Integer CurPage() const { return FCurPage; }
  void SetCurPage(Integer value) { FCurPage = value; }
  const String& PageNumbers() const { return FPageNumbers; }
  void SetPageNumbers(const String& value) { FPageNumbers = value; }
  TfrxReport* Report() const { return FReport; }
  void SetReport(TfrxReport* value) { FReport = value; }
  rtl::TStream* Stream() const { return FStream; }
  void SetStream(rtl::TStream* value) { FStream = value; }
  bool SlaveExport() const { return FSlaveExport; }
  void SetSlaveExport(bool value) { FSlaveExport = value; }
  const String& DefaultExt() const { return FDefaultExt; }
  void SetDefaultExt(const String& value) { FDefaultExt = value; }
  const String& FilterDesc() const { return FFilterDesc; }
  void SetFilterDesc(const String& value) { FFilterDesc = value; }
  bool SuppressPageHeadersFooters() const { return FSuppressPageHeadersFooters; }
  void SetSuppressPageHeadersFooters(bool value) { FSuppressPageHeadersFooters = value; }
  const String& ExportTitle() const { return FTitle; }
  void SetExportTitle(const String& value) { FTitle = value; }
  // nullptr until a filter that lists its files makes the list.
  rtl::TStrings* Files() const { return FFIles.get(); }
  void SetFiles(std::unique_ptr<rtl::TStrings> value) { FFIles = std::move(value); }
  bool OpenAfterExport() const { return FOpenAfterExport; }
  void SetOpenAfterExport(bool value) { FOpenAfterExport = value; }

 private:
  bool creationTimeStored() const { return FCreationTime != 0; }

  Integer FCurPage = 0;
  bool FExportNotPrintable = false;
  String FName;
  bool FNoRegister = false;
  String FPageNumbers;
  TfrxReport* FReport = nullptr;
  bool FShowDialog = true;
  rtl::TStream* FStream = nullptr;
  bool FUseFileCache = true;
  String FDefaultPath;
  bool FSlaveExport = false;
  bool FShowProgress = true;
  String FDefaultExt;
  String FFilterDesc;
  bool FSuppressPageHeadersFooters = false;
  String FTitle;
  bool FOverwritePrompt = false;
  std::unique_ptr<rtl::TStrings> FFIles;
  rtl::TDateTime FCreationTime = 0;
  bool FDataOnly = false;
  TfrxCustomIOTransport* FIOTransport = nullptr;
  bool FOpenAfterExport = false;

 protected:
  void Notification(rtl::TComponent* component, rtl::TOperation operation) override;
  std::unique_ptr<TfrxCustomIOTransport> FDefaultIOTransport;
};

// Compresses saved reports. Creating one makes its class the registered compressor class
// and destroying it puts back the class of the newest compressor still alive (none when
// none is).
class TfrxCustomCompressor : public rtl::TComponent {
  VELMORA_CLASS(TfrxCustomCompressor, rtl::TComponent)

 public:
  explicit TfrxCustomCompressor(rtl::TComponent* owner);
  ~TfrxCustomCompressor() override;

  // False when the data is not this compressor's.
  virtual bool Decompress(rtl::TStream* source);
  virtual void Compress(rtl::TStream* dest);
  // The work stream: in memory for report files or without the file cache, else a new
  // temporary file in EngineOptions.TempDir, removed with the compressor.
  void CreateStream();

  bool IsFR3File() const { return FIsFR3File; }
  void SetIsFR3File(bool value);
  TfrxReport* Report() const { return FReport; }
  void SetReport(TfrxReport* value) { FReport = value; }
  rtl::TStream* Stream() const { return FStream.get(); }

  // The process-wide compressor class: made, a compressor registers its class; freed, it
  // puts back the class registered before it was made (nullptr when none).
  static const rtl::TClassInfo* RegisteredClass();

 private:
  const rtl::TClassInfo* FOldCompressor = nullptr;
  bool FIsFR3File = false;
  TfrxReport* FReport = nullptr;
  std::unique_ptr<rtl::TStream> FStream;
  String FTempFile;
  std::unique_ptr<TfrxSaveToCompressedFilter> FFilter;
};

// Enciphers saved reports. Creating one makes its class the registered crypter class.
class TfrxCustomCrypter : public rtl::TComponent {
  VELMORA_CLASS(TfrxCustomCrypter, rtl::TComponent)

 public:
  // Its class becomes the registered crypter class, also when the crypter is freed (with
  // Free, delete or its owner) before anyone asks; destroying it changes nothing. A crypter
  // that lives on the stack and is gone before anyone asks cannot name its class any more
  // and leaves the registration as it was.
  explicit TfrxCustomCrypter(rtl::TComponent* owner);
  ~TfrxCustomCrypter() override;
  // Every delete of a crypter passes here while the object is still whole, so its class
  // can be read before its destructors run.
  void operator delete(TfrxCustomCrypter* crypter, std::destroying_delete_t);
  // The allocation that delete above pairs with, and its release when a constructor throws.
  static void* operator new(std::size_t size);
  static void operator delete(void* memory);

  // False when the data is not this crypter's.
  virtual bool Decrypt(rtl::TStream* source, const rtl::AnsiString& key);
  virtual void Crypt(rtl::TStream* dest, const rtl::AnsiString& key);
  // A new memory work stream.
  void CreateStream();
  rtl::TStream* Stream() const { return FStream.get(); }

  // The process-wide crypter class; nullptr when none.
  static const rtl::TClassInfo* RegisteredClass();

 private:
  std::unique_ptr<rtl::TStream> FStream;
};

// The base of a report designer window. No designer exists in this system; a report only
// tells an open one to refresh its data tree when a dataset goes away. The operations
// without base behaviour raise EAbstractError.
class TfrxCustomDesigner : public ui::TForm {
  VELMORA_CLASS(TfrxCustomDesigner, ui::TForm)

 public:
  // Registers itself as the report's designer; leaves it again when freed.
  TfrxCustomDesigner(rtl::TComponent* owner, TfrxReport* report, bool previewDesigner = false);
  ~TfrxCustomDesigner() override;

  virtual bool InsertExpression(String& expr);
  virtual bool IsChangedExpression(const String& inExpr, String& outExpr);
  virtual void Lock();
  virtual void ReloadPages(Integer index);
  virtual void ReloadReport();
  virtual void ReloadObjects(bool resetSelection = true);
  virtual void UpdateDataTree();
  virtual void UpdatePage();
  virtual void UpdateInspector();
  virtual void DisableInspectorUpdate();
  virtual void EnableInspectorUpdate();
  virtual void InternalCopy();
  virtual void InternalPaste();
  virtual bool InternalIsPasteAvailable();

  TfrxReport* Report() const { return FReport; }
  bool IsPreviewDesigner() const { return FIsPreviewDesigner; }
  // Setting it also marks the report modified.
  bool Modified() const { return FModified; }
  void SetModified(bool value);
  const String& MemoFontName() const { return FMemoFontName; }
  void SetMemoFontName(const String& value) { FMemoFontName = value; }
  Integer MemoFontSize() const { return FMemoFontSize; }
  void SetMemoFontSize(Integer value) { FMemoFontSize = value; }
  bool UseObjectFont() const { return FUseObjectFont; }
  void SetUseObjectFont(bool value) { FUseObjectFont = value; }
  rtl::TList& Objects() { return FObjects; }
  TfrxPage* Page() const { return FPage; }
  void SetPage(TfrxPage* value) { FPage = value; }
  TfrxSelectedObjectsList& SelectedObjects() { return FSelectedObjects; }

 private:
  TfrxReport* FReport;
  bool FIsPreviewDesigner;
  String FMemoFontName;
  Integer FMemoFontSize = 0;
  bool FUseObjectFont = false;
  rtl::TList FObjects;
  TfrxPage* FPage = nullptr;
  TfrxSelectedObjectsList FSelectedObjects;
  bool FModified = false;
};

// Handlers of the compatibility layer for programs written against the older report
// interface. Nothing in this system assigns them; a load consults OnLoad.
class TfrxFR2Events {
 public:
  // True when the handler read the report from the stream itself.
  std::function<bool(TfrxReport* report, rtl::TStream* stream)> OnLoad;
  // Asked first for every name an expression uses; it answers by setting a value.
  std::function<void(const String& name, rtl::Variant& value)> OnGetValue;
  // While assigned, script variables are not read by name, and names nothing answers
  // through Get go to it (with Get's parameters) instead of to Errors.
  std::function<rtl::Variant(rtl::Variant& params)> OnGetScriptValue;
  // Told about every script preparation, after the report's names are in place.
  std::function<void(TfrxReport* activeReport)> OnPrepareScript;
};
// The process-wide object, made at start-up.
TfrxFR2Events& frxFR2Events();

// Creation hooks. The libraries that implement the engine, the prepared pages and the
// preview window install them at start-up; until then a report has no engine or pages.
using TfrxEngineFactory = std::function<std::unique_ptr<TfrxCustomEngine>(TfrxReport* report)>;
using TfrxPreviewPagesFactory = std::function<std::unique_ptr<TfrxCustomPreviewPages>(TfrxReport* report)>;
// Shows the report's prepared pages in a preview window (ShowPreparedReport).
using TfrxPreviewWindowHook = std::function<void(TfrxReport* report)>;
void SetEngineFactory(TfrxEngineFactory factory);
void SetPreviewPagesFactory(TfrxPreviewPagesFactory factory);
void SetPreviewWindowHook(TfrxPreviewWindowHook hook);
const TfrxEngineFactory& EngineFactory();
const TfrxPreviewPagesFactory& PreviewPagesFactory();
const TfrxPreviewWindowHook& PreviewWindowHook();

// The window a report shows while it runs, exports or prints, with a Cancel button.
class TfrxProgressWindow {
 public:
  virtual ~TfrxProgressWindow() = default;
  virtual void Execute(Integer maxValue, const String& message, bool showCancel, bool showProgress) = 0;
  virtual void SetMessage(const String& value) = 0;
  // Moves the bar (shown by Execute with showProgress) to the value.
  virtual void SetPosition(Integer value) = 0;
  // The user pressed Cancel.
  virtual bool Terminated() const = 0;
};
// Made by the library that draws the window; without one a report shows no progress.
using TfrxProgressWindowFactory = std::function<std::unique_ptr<TfrxProgressWindow>()>;
void SetProgressWindowFactory(TfrxProgressWindowFactory factory);
const TfrxProgressWindowFactory& ProgressWindowFactory();

}  // namespace velmora::report
