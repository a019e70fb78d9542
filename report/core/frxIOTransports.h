#pragma once
// The I/O transports export filters write through: a tree of named streams under a base
// path (TfrxCustomIOTransport), the file transport, and the removal of a folder tree.
// Part of the frxClass unit.

#include <functional>
#include <map>

#include "platform/rtl/Component.h"
#include "platform/rtl/Streams.h"
#include "report/core/frxClass.h"

namespace velmora::report {

enum TfrxFilterVisibleState {
  fvDesigner,
  fvPreview,
  fvExport,
  fvDesignerFileFilter,
  fvPreviewFileFilter,
  fvExportFileFilter,
  fvOther
};
using TfrxFilterVisibility = rtl::EnumSet<TfrxFilterVisibleState, fvOther>;
enum TfrxTransportStream { tsIORead, tsIOWrite };
using TfrxTransportStreams = rtl::EnumSet<TfrxTransportStream, tsIOWrite>;

// Raised by a filter (or the export driver) to end an export quietly. Deliberately not a
// framework exception, so that handlers of those let it pass.
class EExportTerminated {};

class TfrxCustomIOTransport : public rtl::TComponent {
  VELMORA_CLASS(TfrxCustomIOTransport, rtl::TComponent)

 public:
  // Joins the transport registry unless made through CreateNoRegister.
  explicit TfrxCustomIOTransport(rtl::TComponent* owner);
  // Leaves the registry, frees open streams (with FreeStream on) and the tree.
  ~TfrxCustomIOTransport() override;
  // An object of that transport class that stays out of the registry.
  static TfrxCustomIOTransport* CreateNoRegister(const rtl::TClassInfo& transportClass);
  // An unregistered copy of this transport's settings, remembering this one.
  TfrxCustomIOTransport* CreateFilterClone(TfrxFilterVisibleState createdFrom);
  // Takes the filter's paths, names, report and prompt and prepares for writing; BasePath
  // is the folder of the filter's file name, or DefaultPath when it names none.
  void InitFromExport(TfrxCustomExportFilter* exportFilter);

  // The stream for a name, made on first request. A path starting with BasePath loses that
  // prefix; a part ".." is refused, as is a name that gives no node:
  // Exception "Unable to parse path : \"<name>\" to Nodes".
  virtual rtl::TStream* GetStream(const String& fileName = String());
  virtual void FreeStream(rtl::TStream* stream, const String& fileName = String());
  void CloseAllStreams();
  // The first node, depth first, that carries a file; nullptr when none.
  TfrxNode* GetFileNode();
  void CopyStreamsNames(rtl::TStrings* list);
  // Each name of the list gets GetStream's stream as its object.
  void LoadStreamsList(rtl::TStrings* list);
  // Every node that names a file but holds no stream (its stream was freed) gets a new one.
  void LoadClosedStreams();
  // A transport of the temporary-transport class (without a temporary container) that
  // follows this one's tree, made on first use.
  TfrxCustomIOTransport* InternalFilter();
  void CreateContainer(const String& name, bool setCurrent = false);
  void DeleteContainer(const String& name);

  virtual bool OpenFilter() { return true; }
  // Frees the temporary and internal transports and clears the tree.
  virtual void CloseFilter();
  virtual void AssignFilter(TfrxCustomIOTransport* source);
  virtual void AssignSharedProperties(TfrxCustomIOTransport*) {}
  virtual bool DoFilterSave(rtl::TStream*) { return false; }
  virtual bool AllInOneContainer() { return false; }
  virtual String GetDescription() { return String(); }
  virtual String GetFilterString() { return FFilterString; }
  virtual TfrxFilterVisibility GetVisibility() { return FVisibility; }
  virtual void SetVisibility(TfrxFilterVisibility value) { FVisibility = value; }
  virtual void CreateTempContainer() {}
  virtual void FreeTempContainer() {}

  // A transport of the temporary-transport class with a temporary container, made on
  // first use; setting one frees the previous one (nullptr is ignored).
  TfrxCustomIOTransport* TempFilter();
  void SetTempFilter(TfrxCustomIOTransport* value);

  TfrxNode* RootNode() const { return FDirTree.get(); }
  TfrxNode* CurrentContainer() const { return FCurNode; }
  TfrxFilterVisibleState CreatedFrom() const { return FCreatedFrom; }
  void SetCreatedFrom(TfrxFilterVisibleState value) { FCreatedFrom = value; }
  TfrxFilterAccess FilterAccess() const { return FFilterAccess; }
  void SetFilterAccess(TfrxFilterAccess value) { FFilterAccess = value; }
  void SetFilterString(const String& value) { FFilterString = value; }
  TfrxReport* Report() const { return FReport; }
  void SetReport(TfrxReport* value) { FReport = value; }
  bool ShowDialog() const { return FShowDialog; }
  void SetShowDialog(bool value) { FShowDialog = value; }
  bool OverwritePrompt() const { return FOverwritePrompt; }
  void SetOverwritePrompt(bool value) { FOverwritePrompt = value; }
  const String& DefaultPath() const { return FDefaultPath; }
  void SetDefaultPath(const String& value) { FDefaultPath = value; }
  const String& FileName() const { return FFileName; }
  void SetFileName(const String& value) { FFileName = value; }
  const String& BasePath() const { return FBasePath; }
  void SetBasePath(const String& value) { FBasePath = value; }
  const String& DefaultExt() const { return FDefaultExt; }
  void SetDefaultExt(const String& value) { FDefaultExt = value; }
  const String& ExtDescription() const { return FExtDescription; }
  void SetExtDescription(const String& value) { FExtDescription = value; }
  TfrxTransportStreams SupportedStreams() const { return FSupportedStreams; }
  bool FreeStreamsOnClose() const { return FFreeStream; }
  void SetFreeStreamsOnClose(bool value) { FFreeStream = value; }
  TfrxCustomIOTransport* OriginalCopy() const { return FOriginalCopy; }

  // The process-wide default transport class (for filters without a transport) and the
  // class of temporary and internal transports; both are the file transport after start-up.
  static const rtl::TClassInfo* DefaultIOTransportClass();
  static void SetDefaultIOTransportClass(const rtl::TClassInfo* value);
  static const rtl::TClassInfo* TempIOTransportClass();
  static void SetTempIOTransportClass(const rtl::TClassInfo* value);
  // The class of transports that ask the user for a file; unset until the unit that has
  // such a class registers it at start-up.
  static const rtl::TClassInfo* DefaultDialogTransportClass();
  static void SetDefaultDialogTransportClass(const rtl::TClassInfo* value);

 protected:
  virtual bool DoCreateContainer(TfrxNode*) { return true; }
  virtual bool DoDeleteContainer(TfrxNode*) { return true; }
  virtual rtl::TStream* DoCreateStream(String& fullFilePath, const String& fileName);
  // A stream the node is about to drop; the file transport finishes its file first.
  virtual void ReleaseStream(rtl::TStream*) {}
  // The node's path: the names from below the root down, each after a backslash.
  static String NodePath(const TfrxNode* node);
  void freeNodeStream(TfrxNode* node);
  // Depth first; visit returns false to stop.
  static bool forEachNode(TfrxNode* node, const std::function<bool(TfrxNode*)>& visit);

  bool FNoRegister = false;
  TfrxFilterVisibility FVisibility;
  TfrxFilterVisibleState FCreatedFrom = fvOther;
  bool FFreeStream = true;
  // Set while LoadClosedStreams runs, so that a stream made meanwhile does not start it again.
  bool FClosedLoadLock = false;
  std::unique_ptr<TfrxCustomIOTransport> FInternalFilter;
  std::unique_ptr<TfrxNode> FDirTree;
  // What the transport can hand out; a transport that only writes (or only reads) says so.
  TfrxTransportStreams FSupportedStreams{tsIORead, tsIOWrite};
  TfrxCustomIOTransport* FOriginalCopy = nullptr;

 private:
  TfrxNode* walkPath(const String& fileName);

  TfrxReport* FReport = nullptr;
  bool FShowDialog = false;
  bool FOverwritePrompt = false;
  String FDefaultPath;
  String FBasePath;
  String FFileName;
  String FDefaultExt;
  String FExtDescription;
  String FFilterString;
  TfrxFilterAccess FFilterAccess = faRead;
  std::unique_ptr<TfrxCustomIOTransport> FTempFilter;
  TfrxNode* FCurNode = nullptr;
};

// Files under BasePath. A written file never replaces its target while it is being
// written: it goes to a temporary file beside the target, which Commit flushes and renames
// over the target once the export has finished, and which CloseFilter (or destruction)
// removes when no Commit came. Files in a temporary container are written in place.
class TfrxIOTransportFile : public TfrxCustomIOTransport {
  VELMORA_CLASS(TfrxIOTransportFile, TfrxCustomIOTransport)

 public:
  explicit TfrxIOTransportFile(rtl::TComponent* owner);
  ~TfrxIOTransportFile() override;

  // Puts every written file in place of its target; a failure raises EInOutError and
  // leaves the targets not yet replaced as they were.
  virtual void Commit();
  void CloseFilter() override;
  String GetDescription() override;
  // Never offered in a file dialog.
  void SetVisibility(TfrxFilterVisibility) override { FVisibility = TfrxFilterVisibility(); }
  // A new folder (mkdtemp) becomes BasePath.
  void CreateTempContainer() override;
  // Frees the streams and removes the folder with everything in it.
  void FreeTempContainer() override;

 protected:
  bool DoCreateContainer(TfrxNode* node) override;
  rtl::TStream* DoCreateStream(String& fullFilePath, const String& fileName) override;
  void ReleaseStream(rtl::TStream* stream) override;

 private:
  void discardPending();

  bool FTempFolderCreated = false;
  struct PendingFile {
    String target;
    // Flushed and let go by its node: complete, waiting only for Commit.
    bool released = false;
  };
  // By the temporary file's name, which no other file has while it is pending (a stream's
  // address is reused as soon as a deleted container frees the stream).
  std::map<String, PendingFile> pending_;
};

// The file transport a report compressor saves and opens compressed report files with.
class TfrxSaveToCompressedFilter : public TfrxIOTransportFile {
  VELMORA_CLASS(TfrxSaveToCompressedFilter, TfrxIOTransportFile)

 public:
  explicit TfrxSaveToCompressedFilter(rtl::TComponent* owner);
  String GetDescription() override;
  // The prepared-report filter when made from the preview, else the report filter.
  String GetFilterString() override;
  // Marks the report compressed.
  bool OpenFilter() override;
  bool IsFR3File() const { return FIsFR3File; }
  void SetIsFR3File(bool value);

 private:
  bool FIsFR3File = false;
};

// The base path a transport takes for a file: the file's folder, or the current folder for a
// bare name (names are walked from the base path, and an empty one is the file system's root).
String BasePathOfFile(const String& fileName);

// Removes the folder with everything in it; nothing when it does not exist. Symbolic links
// are removed as links, never followed. Failures are ignored: callers clear out temporary
// folders and carry on whatever is left.
void DeleteFolderTree(const String& path);

// The registry of transports shown in file dialogs is the user interface's; it installs
// this hook at start-up (add True on construction, False on destruction).
using TfrxTransportRegistryHook = std::function<void(TfrxCustomIOTransport* transport, bool add)>;
void SetTransportRegistryHook(TfrxTransportRegistryHook hook);

// Start-up: the file transport becomes the default transport class when none is set, and
// the temporary-transport class.
void RegisterTransportClasses();

}  // namespace velmora::report
