/*
 * Keeps a tree of named nodes that mirrors folders and files, and ties a stream to each node that
 * is read or written. GetStream turns a name into a node through walkPath, and the virtual
 * DoCreateStream and DoCreateContainer decide what lies behind it. The file transport writes to
 * temporary files first: closing a stream marks its file as released, Commit renames it over its
 * target, and CloseFilter or destruction drops what was not committed. Inside its own temporary
 * folder it writes directly. A temporary transport class must be set, normally by
 * RegisterTransportClasses, before InternalFilter or TempFilter is used.
 */
#include "report/core/frxIOTransports.h"

#include <ftw.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "platform/rtl/ClassInfo.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/OS.h"
#include "platform/rtl/Strings.h"
#include "report/core/frxRes.h"

namespace velmora::report {

using namespace rtl;

namespace {

// A function-local static is built on first use, so the hook can be set or asked for during the
// static initialisation of other units.
TfrxTransportRegistryHook& registryHook() {
  static TfrxTransportRegistryHook hook;
  return hook;
}

const TClassInfo* defaultTransportClass = nullptr;
// InternalFilter and TempFilter dereference this without a test, so it must not be null when they
// first create their transport.
const TClassInfo* tempTransportClass = nullptr;
const TClassInfo* dialogTransportClass = nullptr;
// Set while CreateNoRegister constructs, so that the constructor stays out of the registry.
thread_local bool constructingUnregistered = false;

[[noreturn]] void raiseUnparsablePath(const String& name) {
  throw Exception(Format(u"Unable to parse path : \"%s\" to Nodes", {name}));
}

bool isSeparator(Char c) { return c == u'\\' || c == u'/'; }

// Paths are compared and split on one separator, so "a/b" and "a\b" lead to the same node.
String withBackslashes(const String& text) {
  String result = text;
  for (Char& c : result)
    if (c == u'/') c = u'\\';
  return result;
}

}  // namespace

void SetTransportRegistryHook(TfrxTransportRegistryHook hook) { registryHook() = std::move(hook); }

// A bare file name such as "a.fp3" has no folder part and gives ".\", so the result is never
// empty.
String BasePathOfFile(const String& fileName) {
  const String folder = ExtractFilePath(fileName);
  return folder.empty() ? String(u".\\") : folder;
}

// ---------------------------------------------------------------------------------------
// Transport base

TfrxCustomIOTransport::TfrxCustomIOTransport(TComponent* owner)
    : TComponent(owner), FNoRegister(constructingUnregistered), FDirTree(std::make_unique<TfrxNode>()) {
  FCurNode = FDirTree.get();
  FVisibility = TfrxFilterVisibility{fvDesigner, fvPreview, fvExport};
  // The hook runs while only the base part of the object exists: virtual calls made from it do not
  // reach a derived class yet. The destructor's call has the same limit, as the derived part is
  // gone by then.
  if (!FNoRegister && registryHook()) registryHook()(this, true);
}

TfrxCustomIOTransport::~TfrxCustomIOTransport() {
  // FNoRegister was fixed at construction, so a transport that was never announced is not reported
  // as leaving either.
  if (!FNoRegister && registryHook()) registryHook()(this, false);
  FTempFilter.reset();
  // Streams handed out with FreeStream off belong to whoever took them.
  if (!FFreeStream) {
    forEachNode(FDirTree.get(), [](TfrxNode* node) {
      node->SetOwnObject(false);
      return true;
    });
  }
}

TfrxCustomIOTransport* TfrxCustomIOTransport::CreateNoRegister(const TClassInfo& transportClass) {
  // The base constructor reads the flag in its initialiser list. It has to be cleared on both ways
  // out, or the next ordinary transport made on this thread would stay unregistered.
  constructingUnregistered = true;
  TObject* made = nullptr;
  try {
    made = transportClass.Create(nullptr);
  } catch (...) {
    constructingUnregistered = false;
    throw;
  }
  constructingUnregistered = false;
  auto* transport = dynamic_cast<TfrxCustomIOTransport*>(made);
  if (transport == nullptr) {
    delete made;
    throw EInvalidCast(transportClass.ClassName() + u" is not a transport");
  }
  return transport;
}

TfrxCustomIOTransport* TfrxCustomIOTransport::CreateFilterClone(TfrxFilterVisibleState createdFrom) {
  // ClassType gives the class of the actual object, so a derived filter yields a clone of its own
  // kind.
  TfrxCustomIOTransport* clone = CreateNoRegister(*ClassType());
  clone->FCreatedFrom = createdFrom;
  clone->AssignFilter(this);
  clone->FOriginalCopy = this;
  clone->AssignSharedProperties(this);
  return clone;
}

// Copies settings only: the node tree, the base path, the access mode and the open streams of the
// target stay as they are.
void TfrxCustomIOTransport::AssignFilter(TfrxCustomIOTransport* source) {
  if (source == nullptr) return;
  FReport = source->FReport;
  FShowDialog = source->FShowDialog;
  FOverwritePrompt = source->FOverwritePrompt;
  FDefaultPath = source->FDefaultPath;
  FFileName = source->FFileName;
  FDefaultExt = source->FDefaultExt;
  FExtDescription = source->FExtDescription;
}

// Climbs to the root and puts each name in front. The root has no parent and adds nothing, so
// "b.txt" in folder "a" gives "\a\b.txt" and the root itself gives an empty string.
String TfrxCustomIOTransport::NodePath(const TfrxNode* node) {
  String path;
  for (; node != nullptr && node->Parent() != nullptr; node = node->Parent()) path = u"\\" + node->Name() + path;
  return path;
}

// Visits parents before their children and leaves out the starting node. A visitor that returns
// false ends the whole walk, not just its branch, because the false is passed up through each
// level.
bool TfrxCustomIOTransport::forEachNode(TfrxNode* node, const std::function<bool(TfrxNode*)>& visit) {
  for (Integer i = 0; i < node->Count(); ++i) {
    TfrxNode* child = node->GetNode(i);
    if (!visit(child) || !forEachNode(child, visit)) return false;
  }
  return true;
}

// The name loses a leading BasePath only; every part names a node below the root, and a
// part ".." would climb out of BasePath, so it is refused.
TfrxNode* TfrxCustomIOTransport::walkPath(const String& fileName) {
  String path = withBackslashes(fileName);
  const String base = withBackslashes(FBasePath);
  // With BasePath "out/", the name "out/a/b.txt" becomes "a\b.txt". The base is cut before the
  // parts are checked, so a ".." within BasePath itself does no harm to a name that starts with
  // it.
  if (!base.empty() && path.starts_with(base)) path.erase(0, base.size());
  std::vector<String> parts;
  String part;
  // The loop runs one step past the end so that the last part is stored too. Empty parts and "."
  // are dropped, so "a\\.\b" gives the parts "a" and "b".
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == u'\\') {
      if (part == u"..") raiseUnparsablePath(fileName);
      if (!part.empty() && part != u".") parts.push_back(part);
      part.clear();
    } else {
      part += path[i];
    }
  }
  TfrxNode* node = FDirTree.get();
  for (std::size_t i = 0; i < parts.size(); ++i) {
    TfrxNode* child = node->Find(parts[i]);
    if (child == nullptr) child = node->Add(parts[i]);
    // Only the parts before the last are containers; for "a\b.txt" that is "a". The last part is
    // left to the caller, which opens a stream for it.
    if (i + 1 < parts.size()) DoCreateContainer(child);
    node = child;
  }
  // The internal filter gets the same nodes, so both trees know the name.
  if (FInternalFilter != nullptr) FInternalFilter->walkPath(fileName);
  return node;
}

TStream* TfrxCustomIOTransport::DoCreateStream(String&, const String&) { return nullptr; }

TStream* TfrxCustomIOTransport::GetStream(const String& fileName) {
  String name = fileName;
  // An empty name stands for the transport's own file when reading; when writing it is refused
  // further down.
  if (name.empty() && FFilterAccess == faRead) name = FFileName;
  TfrxNode* node = walkPath(name);
  if (node == nullptr) raiseUnparsablePath(name);
  if (node->ObjectData() != nullptr) {
    // A node that already has a stream returns it if the access mode is unchanged. After a change
    // from writing to reading, say, the old stream is closed and a new one opened, but with
    // FFreeStream off the stream belongs to its taker and is returned as it is.
    if (node->FilterAccess() == FFilterAccess || !FFreeStream) return static_cast<TStream*>(node->ObjectData());
    freeNodeStream(node);
  }
  // walkPath returns the root when no part is left, as for ".". The root must not carry a stream,
  // so a child with the literal name is added.
  if (node == FDirTree.get()) {
    if (name.empty()) raiseUnparsablePath(name);
    node = node->Add(name);
  }
  String fullPath = NodePath(node);
  // DoCreateStream may rewrite fullPath, and what it leaves there becomes the node's original
  // name. The file transport puts the full target path in it.
  TStream* stream = DoCreateStream(fullPath, ExtractFileName(name));
  node->SetOriginalName(fullPath);
  node->SetOwnObject(true);
  node->SetObjectData(stream);
  node->SetFilterAccess(FFilterAccess);
  return stream;
}

void TfrxCustomIOTransport::freeNodeStream(TfrxNode* node) {
  auto* stream = static_cast<TStream*>(node->ObjectData());
  if (stream == nullptr) return;
  // Releasing comes first because ReleaseStream still needs the stream's file name and handle. If
  // it throws, the node keeps its stream.
  ReleaseStream(stream);
  node->SetObjectData(nullptr);
}

void TfrxCustomIOTransport::FreeStream(TStream* stream, const String& fileName) {
  if (TfrxNode* node = FDirTree->Find(stream, true)) freeNodeStream(node);
  if (FInternalFilter != nullptr) FInternalFilter->FreeStream(stream, fileName);
}

void TfrxCustomIOTransport::CloseAllStreams() {
  if (!FFreeStream) return;
  // The nodes stay in the tree with their original names, which is how LoadClosedStreams finds
  // them and opens them again.
  forEachNode(FDirTree.get(), [this](TfrxNode* node) {
    freeNodeStream(node);
    return true;
  });
}

// The internal filter's answer goes first; otherwise it is the first node in tree order that has
// an original name. Folder nodes made by walkPath have none and are passed over.
TfrxNode* TfrxCustomIOTransport::GetFileNode() {
  if (FDirTree->FilesCount() == 0) return nullptr;
  if (FInternalFilter != nullptr) {
    if (TfrxNode* internal = FInternalFilter->GetFileNode()) return internal;
  }
  TfrxNode* found = nullptr;
  forEachNode(FDirTree.get(), [&](TfrxNode* node) {
    if (!node->OriginalName().empty()) found = node;
    return found == nullptr;
  });
  return found;
}

void TfrxCustomIOTransport::CopyStreamsNames(TStrings* list) {
  forEachNode(FDirTree.get(), [list](TfrxNode* node) {
    if (!node->OriginalName().empty()) list->AddObject(node->OriginalName(), node->ObjectData());
    return true;
  });
}

void TfrxCustomIOTransport::LoadStreamsList(TStrings* list) {
  // Each entry's object is replaced by the stream for its name, so a list filled by
  // CopyStreamsNames on one transport can be reopened on another.
  for (Integer i = 0; i < list->Count(); ++i) list->SetObjects(i, GetStream(list->Strings(i)));
}

void TfrxCustomIOTransport::LoadClosedStreams() {
  // The lock makes a nested call return at once if opening a stream leads back here. It is
  // released on an exception too, or later calls would do nothing.
  if (FClosedLoadLock) return;
  FClosedLoadLock = true;
  try {
    forEachNode(FDirTree.get(), [this](TfrxNode* node) {
      // An original name without a stream marks a node that was opened once and closed since.
      if (node->OriginalName().empty() || node->ObjectData() != nullptr) return true;
      String fullPath = NodePath(node);
      TStream* stream = DoCreateStream(fullPath, node->Name());
      node->SetOwnObject(true);
      node->SetObjectData(stream);
      node->SetFilterAccess(FFilterAccess);
      return true;
    });
  } catch (...) {
    FClosedLoadLock = false;
    throw;
  }
  FClosedLoadLock = false;
}

TfrxCustomIOTransport* TfrxCustomIOTransport::InternalFilter() {
  if (FInternalFilter == nullptr) {
    // Unlike TempFilter, this does not create a temporary folder; the transport is only made and
    // given the current access mode.
    FInternalFilter.reset(CreateNoRegister(*TempIOTransportClass()));
    FInternalFilter->SetFilterAccess(FFilterAccess);
  }
  return FInternalFilter.get();
}

// Looks parents up from the root and does not create them: for "a\b\c", both "a" and "b" must
// exist, or the call returns without effect. A trailing backslash, as in "a\", means the parent
// "a" itself.
void TfrxCustomIOTransport::CreateContainer(const String& name, bool setCurrent) {
  const String path = withBackslashes(name);
  const std::size_t cut = path.rfind(u'\\');
  const String childName = cut == String::npos ? path : path.substr(cut + 1);
  TfrxNode* parent = FDirTree.get();
  if (cut != String::npos) {
    String part;
    // The loop includes the index of the last backslash, so the part just before it is looked up
    // as well.
    for (std::size_t i = 0; i <= cut && parent != nullptr; ++i) {
      if (i == cut || path[i] == u'\\') {
        if (!part.empty()) parent = parent->Find(part);
        part.clear();
      } else {
        part += path[i];
      }
    }
  }
  if (parent == nullptr) return;
  TfrxNode* child = childName.empty() ? parent : parent->Find(childName);
  const bool isNew = child == nullptr;
  if (isNew) child = parent->Add(childName);
  if (!DoCreateContainer(child)) {
    // Only a node added by this call is taken back; one that existed before stays.
    if (isNew) delete child;
    return;
  }
  // A name with a backslash never changes the current node, even with setCurrent.
  if (setCurrent && cut == String::npos) FCurNode = child;
}

void TfrxCustomIOTransport::DeleteContainer(const String& name) {
  // The name is searched from the current node, while CreateContainer starts at the root.
  TfrxNode* child = FCurNode->Find(name);
  if (child != nullptr && DoDeleteContainer(child)) delete child;
}

void TfrxCustomIOTransport::CloseFilter() {
  if (FInternalFilter != nullptr) {
    // The temporary folder is removed before its transport is destroyed.
    FInternalFilter->FreeTempContainer();
    FInternalFilter.reset();
  }
  if (FTempFilter != nullptr) {
    FTempFilter->FreeTempContainer();
    FTempFilter.reset();
  }
  // The current node may lie inside the tree, so it goes back to the root before the tree is
  // cleared.
  FCurNode = FDirTree.get();
  FDirTree->Clear();
}

TfrxCustomIOTransport* TfrxCustomIOTransport::TempFilter() {
  if (FTempFilter == nullptr) {
    FTempFilter.reset(CreateNoRegister(*TempIOTransportClass()));
    FTempFilter->SetFilterAccess(FFilterAccess);
    FTempFilter->CreateTempContainer();
  }
  return FTempFilter.get();
}

void TfrxCustomIOTransport::SetTempFilter(TfrxCustomIOTransport* value) {
  // The transport takes ownership of value. Passing the filter already held must do nothing, since
  // going on would free its folder and then the object itself.
  if (value == nullptr || value == FTempFilter.get()) return;
  if (FTempFilter != nullptr) FTempFilter->FreeTempContainer();
  FTempFilter.reset(value);
}

const TClassInfo* TfrxCustomIOTransport::DefaultIOTransportClass() { return defaultTransportClass; }
void TfrxCustomIOTransport::SetDefaultIOTransportClass(const TClassInfo* value) { defaultTransportClass = value; }
const TClassInfo* TfrxCustomIOTransport::TempIOTransportClass() { return tempTransportClass; }
void TfrxCustomIOTransport::SetTempIOTransportClass(const TClassInfo* value) { tempTransportClass = value; }
const TClassInfo* TfrxCustomIOTransport::DefaultDialogTransportClass() { return dialogTransportClass; }
void TfrxCustomIOTransport::SetDefaultDialogTransportClass(const TClassInfo* value) { dialogTransportClass = value; }

// ---------------------------------------------------------------------------------------
// File transport

namespace {

// Node paths start with a backslash, so trailing separators of the base are cut first: "out/" and
// "\a\b.txt" give "out\a\b.txt".
String joinBase(const String& base, const String& nodePath) {
  String result = base;
  while (!result.empty() && isSeparator(result.back())) result.pop_back();
  return result + nodePath;
}

}  // namespace

TfrxIOTransportFile::TfrxIOTransportFile(TComponent* owner) : TfrxCustomIOTransport(owner) {
  SetVisibility(TfrxFilterVisibility());
}

TfrxIOTransportFile::~TfrxIOTransportFile() {
  discardPending();
  FreeTempContainer();
}

String TfrxIOTransportFile::GetDescription() { return GetResources().Get(u"163"); }

bool TfrxIOTransportFile::DoCreateContainer(TfrxNode* node) {
  // Reading must not leave new folders behind, so only write access creates them.
  if (FilterAccess() != faWrite) return true;
  const String folder = joinBase(BasePath(), NodePath(node));
  if (!DirectoryExists(folder) && !ForceDirectories(folder)) {
    const int code = GetLastError();
    throw EInOutError(u"Cannot create the folder " + ShownPath(folder) + u": " + SysErrorMessage(code), code);
  }
  return true;
}

// The temporary file is made in the target's own folder, with a name that starts with a dot and
// the target's name, so Commit only has to rename within one folder. pending_ maps each temporary
// name to its target.
TStream* TfrxIOTransportFile::DoCreateStream(String& fullFilePath, const String&) {
  const String target = joinBase(BasePath(), fullFilePath);
  fullFilePath = target;
  const auto written = std::find_if(pending_.begin(), pending_.end(),
                                    [&target](const auto& entry) { return entry.second.target == target; });
  if (FilterAccess() == faRead) {
    // A name written in this session reads as written, though the target is replaced only at
    // Commit.
    const String source = written != pending_.end() ? written->first : target;
    return new TFileStream(source, fmOpenRead | fmShareDenyWrite);
  }
  // Files in the transport's own temporary folder go away with it, so they need no later
  // replacement and are not in pending_.
  if (FTempFolderCreated) return new TFileStream(target, fmCreate);
  // Writing a name again replaces what this session wrote before: the last write wins.
  if (written != pending_.end()) {
    DeleteFile(written->first);
    pending_.erase(written);
  }
  // mkstemp makes the temporary file exclusively, so a link planted under its name is
  // never written through.
  const String temp = CreateTempFile(ExtractFilePath(target), u"." + ExtractFileName(target) + u".");
  TStream* stream = nullptr;
  try {
    stream = new TFileStream(temp, fmCreate);
  } catch (...) {
    // The file is not in pending_ yet, so nothing else would delete it.
    DeleteFile(temp);
    throw;
  }
  pending_[temp] = PendingFile{target};
  return stream;
}

void TfrxIOTransportFile::ReleaseStream(TStream* stream) {
  auto* file = dynamic_cast<TFileStream*>(stream);
  if (file == nullptr) return;
  auto at = pending_.find(file->FileName());
  if (at == pending_.end() || at->second.released) return;
  // The data is forced to disk before Commit may give the file its target's name. On failure the
  // entry stays unreleased.
  if (fsync(file->Handle()) != 0) {
    const int code = errno;
    throw EInOutError(u"Cannot write " + file->FileName() + u": " + SysErrorMessage(code), code);
  }
  at->second.released = true;
}

void TfrxIOTransportFile::Commit() {
  // The files still open in the tree are finished first.
  std::vector<TfrxNode*> open;
  forEachNode(RootNode(), [&](TfrxNode* node) {
    auto* file = dynamic_cast<TFileStream*>(node->ObjectData());
    if (file != nullptr && pending_.count(file->FileName()) != 0) open.push_back(node);
    return true;
  });
  for (TfrxNode* node : open) freeNodeStream(node);
  // A file neither let go nor open went with a deleted container: it is dropped.
  for (auto at = pending_.begin(); at != pending_.end();) {
    if (at->second.released) {
      ++at;
      continue;
    }
    DeleteFile(at->first);
    at = pending_.erase(at);
  }
  // Each entry is erased only after its rename. If the second of three fails, the first target
  // stays replaced, while the other two remain pending for another Commit or for discardPending.
  while (!pending_.empty()) {
    auto first = pending_.begin();
    if (!RenameFileReplacing(first->first, first->second.target)) {
      const int code = GetLastError();
      throw EInOutError(u"Cannot replace " + ShownPath(first->second.target) + u": " + SysErrorMessage(code), code);
    }
    pending_.erase(first);
  }
}

void TfrxIOTransportFile::discardPending() {
  for (const auto& [temp, file] : pending_) DeleteFile(temp);
  pending_.clear();
}

void TfrxIOTransportFile::CloseFilter() {
  discardPending();
  TfrxCustomIOTransport::CloseFilter();
}

void TfrxIOTransportFile::CreateTempContainer() {
  if (FTempFolderCreated) return;
  // From here on BasePath must stay this folder, because FreeTempContainer deletes whatever
  // BasePath names.
  SetBasePath(CreateTempFolder(TempFolderPath(), u"frx"));
  FTempFolderCreated = true;
}

void TfrxIOTransportFile::FreeTempContainer() {
  // Without this test an ordinary transport would delete the user's own output folder.
  if (!FTempFolderCreated) return;
  RootNode()->Clear();
  DeleteFolderTree(BasePath());
  FTempFolderCreated = false;
}

// ---------------------------------------------------------------------------------------
// Compressed-report filter

TfrxSaveToCompressedFilter::TfrxSaveToCompressedFilter(TComponent* owner) : TfrxIOTransportFile(owner) {
  SetFilterString(GetDescription());
  // Set past the file transport's setter, which offers no file dialog.
  FVisibility = TfrxFilterVisibility{fvDesignerFileFilter, fvPreviewFileFilter};
  SetDefaultExt(u".fp3");
}

String TfrxSaveToCompressedFilter::GetDescription() { return GetResources().Get(u"dsComprRepFilter"); }

String TfrxSaveToCompressedFilter::GetFilterString() {
  // The text is chosen at each call because CreateFilterClone sets CreatedFrom only after the
  // constructor has run.
  SetFilterString(GetResources().Get(CreatedFrom() == fvPreview ? u"clComprPreparedRepFilter" : u"dsComprRepFilter"));
  return TfrxIOTransportFile::GetFilterString();
}

void TfrxSaveToCompressedFilter::SetIsFR3File(bool value) {
  FIsFR3File = value;
  SetFilterString(GetResources().Get(value ? u"dsComprRepFilter" : u"clComprPreparedRepFilter"));
}

bool TfrxSaveToCompressedFilter::OpenFilter() {
  // Only the report's option is set here; the streams stay those of the file transport. Having no
  // report is not an error.
  if (Report() != nullptr) Report()->ReportOptions()->SetCompressed(true);
  return true;
}

void RegisterTransportClasses() {
  RegisterClasses({&TfrxIOTransportFile::StaticClass(), &TfrxSaveToCompressedFilter::StaticClass()});
  // A default class chosen earlier is kept, but the temporary class is always overwritten.
  if (defaultTransportClass == nullptr) defaultTransportClass = &TfrxIOTransportFile::StaticClass();
  tempTransportClass = &TfrxIOTransportFile::StaticClass();
}

// ---------------------------------------------------------------------------------------

void DeleteFolderTree(const String& path) {
  const std::string folder = ToSystemPath(path);
  // Depth first and physical: links are removed as entries, whatever they point to.
  nftw(
      folder.c_str(),
      [](const char* entry, const struct stat*, int type, struct FTW*) {
        // Directories come after their contents, so rmdir finds them empty unless something in
        // them could not be removed.
        if (type == FTW_DP || type == FTW_D || type == FTW_DNR) {
          rmdir(entry);
        } else {
          unlink(entry);
        }
        // Zero lets the walk go on, so one entry that cannot be removed does not keep the others.
        return 0;
      },
      16, FTW_DEPTH | FTW_PHYS);
}

}  // namespace velmora::report
