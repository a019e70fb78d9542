#pragma once
// File names and the file system. Names may be written the Windows way ("c:\velmora\x.pdf");
// they keep their backslashes inside the system and are mapped only where a file is touched:
// "c:\velmora\" becomes the folder $VELMORA_HOME (default ~/.local/share/velmora) and every
// "\" becomes "/".

#include <string>
#include <vector>

#include "platform/rtl/Types.h"

namespace velmora::rtl {

// The folder that stands for "c:\velmora", without a trailing "/".
std::string VelmoraHome();
// The Linux path (UTF-8) for a file name of the system.
std::string ToSystemPath(const String& fileName);
// The same path as a String, for messages: they name the file the system was asked for, not
// the name the caller gave ("c:\velmora\x.pdf").
String ShownPath(const String& fileName);

// Operations that report failure by result set the last error (GetLastError) to the errno code.
bool FileExists(const String& fileName);
bool DirectoryExists(const String& directory);
// Creates the folder and every missing parent; an empty name raises EInOutError.
bool ForceDirectories(const String& directory);
bool DeleteFile(const String& fileName);
// Never replaces an existing file of the new name.
bool RenameFile(const String& oldName, const String& newName);
// Replaces an existing file of the new name in one step: whoever opens newName finds either
// the old file or the new one, whole, even when the process dies half-way. The file put in
// place gets the mode of the file it replaces, and its group where the process may give it;
// with nothing to replace, 0666 less the umask, as a file the program creates.
bool RenameFileReplacing(const String& oldName, const String& newName);
bool RemoveDir(const String& directory);
// Deletes every file matching the pattern ("c:\velmora\*.pdf"); errors are ignored on purpose,
// since the callers clear out old output and carry on whatever is left.
void DeleteMatchingFiles(const String& pattern);

// --- Searching a folder ---------------------------------------------------------------

inline constexpr Integer faReadOnly = 0x01;
inline constexpr Integer faHidden = 0x02;
inline constexpr Integer faSysFile = 0x04;
inline constexpr Integer faVolumeID = 0x08;
inline constexpr Integer faDirectory = 0x10;
inline constexpr Integer faArchive = 0x20;
inline constexpr Integer faAnyFile = 0x3F;

struct TSearchRec {
  TDateTime TimeStamp = 0;  // last modification, local time
  Int64 Size = 0;
  Integer Attr = 0;
  String Name;  // without the folder
  Integer ExcludeAttr = 0;
  // The matches not handed out yet.
  std::vector<TSearchRec> Pending;
};

// The last path part may hold "*" and "?", matched without regard to ASCII case as the
// original file system did; "." and ".." are never listed. Hidden (dot) files, folders and
// system files are listed only when their attribute is asked for. 0 on success, otherwise
// ENOENT when nothing (more) matches or the errno code of the failure.
int FindFirst(const String& path, Integer attr, TSearchRec& searchRec);
int FindNext(TSearchRec& searchRec);
void FindClose(TSearchRec& searchRec);
// Matches a name against a pattern with "*" and "?", ignoring ASCII case; "*.*" matches all.
bool MatchesMask(const String& name, const String& mask);

// --- Name parts -----------------------------------------------------------------------
// "\" and "/" separate folders, and ":" ends a drive, in every name.

// Up to and including the last separator or ":"; empty when there is none.
String ExtractFilePath(const String& fileName);
String ExtractFileName(const String& fileName);
// From the last "." of the name part, dot included; empty when there is none.
String ExtractFileExt(const String& fileName);
String ChangeFileExt(const String& fileName, const String& extension);
// An absolute name with "." and ".." resolved; a relative name is taken from the current folder.
String ExpandFileName(const String& fileName);
// The way from the folder of baseName to destName ("..\x\y.pdf"); destName itself when the
// two share no root.
String ExtractRelativePath(const String& baseName, const String& destName);

// --- Text files -------------------------------------------------------------------------

// A text file read line by line, its bytes in the ANSI code page. Lines end at CR, LF or
// CR LF; a break at the very end adds no empty line.
class TTextFile {
 public:
  // Only names the file, as AssignFile did.
  explicit TTextFile(const String& fileName) : fileName_(fileName) {}
  const String& FileName() const { return fileName_; }
  // Opens the file for reading; raises EInOutError with the system's text and code.
  void Reset();
  bool Eof() const { return next_ >= lines_.size(); }
  // The next line; empty at the end.
  String ReadLn();
  void CloseFile();

 private:
  String fileName_;
  std::vector<std::string> lines_;
  std::size_t next_ = 0;
};

// --- Temporary files -------------------------------------------------------------------

// $TMPDIR, or /tmp when it is not set, with a trailing "/".
String GetTempPath();
// A new empty file named folder + prefix + six random characters; an empty folder means
// GetTempPath(). Raises EInOutError when the file cannot be made.
String CreateTempFile(const String& folder, const String& prefix);
// A new empty folder made the same way.
String CreateTempFolder(const String& folder, const String& prefix);

}  // namespace velmora::rtl
