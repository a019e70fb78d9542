/*
 * Maps Windows-style names to Linux paths and builds file operations, folder searches, name
 * arithmetic, text reading and temporary files on top of that mapping. Names stay in the caller's
 * form until ToSystemPath turns them into UTF-8 paths just before a system call; the name-part
 * functions work on the text itself, apart from ExpandFileName asking for the current folder.
 * Failures leave in three ways: a false result with errno copied to the last error, an errno code
 * as the result of a search, or EInOutError. A search and a text file are both loaded whole at the
 * start and then handed out from memory, so neither holds a system handle between calls.
 */
#include "platform/rtl/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>

#include "platform/rtl/CodePages.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/OS.h"
#include "platform/rtl/Strings.h"

namespace velmora::rtl {

namespace {

bool isSeparator(Char c) { return c == u'\\' || c == u'/'; }

bool isDelimiter(Char c) { return isSeparator(c) || c == u':'; }

// Counts one above the index so that the unsigned counter can stop at zero; an empty name falls
// through to npos.
std::size_t lastDelimiter(const String& fileName) {
  for (std::size_t i = fileName.size(); i > 0; --i) {
    if (isDelimiter(fileName[i - 1])) return i - 1;
  }
  return String::npos;
}

bool hasDrive(const String& fileName) {
  return fileName.size() >= 2 && fileName[1] == u':' &&
         ((fileName[0] >= u'a' && fileName[0] <= u'z') || (fileName[0] >= u'A' && fileName[0] <= u'Z'));
}

// Has to run straight after the failing call, before other work can overwrite errno. Success
// leaves the last error as it was.
bool setErrno(bool ok) {
  if (!ok) SetLastError(static_cast<Cardinal>(errno));
  return ok;
}

// An unset or empty HOME falls back to the user's password entry, and then to the root folder.
std::string homeFolder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  struct passwd entry {};
  struct passwd* found = nullptr;
  char buffer[4096];
  if (getpwuid_r(getuid(), &entry, buffer, sizeof(buffer), &found) == 0 && found != nullptr) return found->pw_dir;
  return "/";
}

// Days from 1899-12-30 of a civil date (proleptic Gregorian).
long daysFromCivil(long year, unsigned month, unsigned day) {
  // Years are counted from March, so January and February belong to the year before and the leap
  // day falls at the year's end.
  year -= month <= 2;
  const long era = (year >= 0 ? year : year - 399) / 400;
  const unsigned yearOfEra = static_cast<unsigned>(year - era * 400);
  // Months run from March as 0, and the fraction yields the days before each: March 0, April 155 /
  // 5 = 31, May 308 / 5 = 61. Adding -3 to an unsigned month wraps round to the right small
  // number.
  const unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // An era is 400 years, or 146097 days. The first constant moves the origin to 1970-01-01, the
  // second to 1899-12-30. That day itself gives 4 * 146097 + 109511 - 719468 + 25569 = 0.
  return era * 146097 + static_cast<long>(dayOfEra) - 719468 + 25569;
}

TDateTime localDateTime(std::time_t moment) {
  std::tm local{};
  localtime_r(&moment, &local);
  const double days = static_cast<double>(
      daysFromCivil(local.tm_year + 1900L, static_cast<unsigned>(local.tm_mon + 1), static_cast<unsigned>(local.tm_mday)));
  // The whole part is the day and the fraction the time of day, so 18:00 adds 64800 / 86400 =
  // 0.75.
  return days + (local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec) / 86400.0;
}

// Compares name from n with mask from m, calling itself for what follows a star. For "abc" and
// "a*c" the star first tries the tail "bc", which fails, then "c", which matches.
bool matchFrom(const String& name, std::size_t n, const String& mask, std::size_t m) {
  while (m < mask.size()) {
    const Char pattern = mask[m];
    if (pattern == u'*') {
      // The bound includes name.size() so that a star can also stand for nothing: "abc*" matches
      // "abc".
      for (std::size_t k = n; k <= name.size(); ++k) {
        if (matchFrom(name, k, mask, m + 1)) return true;
      }
      return false;
    }
    if (n >= name.size()) return false;
    if (pattern != u'?' && UpCase(pattern) != UpCase(name[n])) return false;
    ++n;
    ++m;
  }
  return n == name.size();
}

// Pending must not be empty. The fields are moved over one by one because assigning the whole
// record would replace Pending and ExcludeAttr with those of the single match and end the search
// early.
void takeNext(TSearchRec& searchRec) {
  TSearchRec next = std::move(searchRec.Pending.back());
  searchRec.Pending.pop_back();
  searchRec.TimeStamp = next.TimeStamp;
  searchRec.Size = next.Size;
  searchRec.Attr = next.Attr;
  searchRec.Name = std::move(next.Name);
}

// Splits into parts, dropping "." and resolving ".." against what precedes it.
std::vector<String> normalisedParts(const String& path, std::size_t from) {
  // Doubled separators leave empty parts, which are dropped too. A ".." with nothing before it is
  // ignored, so the result cannot climb above the root: "/../a/b/../c" gives "a" and "c".
  std::vector<String> parts;
  String part;
  auto flush = [&] {
    if (part == u"..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != u".") {
      parts.push_back(part);
    }
    part.clear();
  };
  for (std::size_t i = from; i < path.size(); ++i) {
    if (isSeparator(path[i])) {
      flush();
    } else {
      part += path[i];
    }
  }
  // The last part has no separator after it and would be lost without this call.
  flush();
  return parts;
}

// The process's file-creation mask, read without changing it where the kernel tells it.
mode_t currentUmask() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // The value is octal text, hence base 8; the offset 6 skips "Umask:", and strtoul skips the
    // blanks after it.
    if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
  }
  // Older kernels: setting the mask is the only way to read it.
  const mode_t mask = umask(0);
  // The mask belongs to the whole process, so it is put back at once.
  umask(mask);
  return mask;
}

String makeTemp(const String& folder, const String& prefix, bool asFolder) {
  String directory = folder.empty() ? GetTempPath() : folder;
  // The name cannot be empty here, as GetTempPath ends in "/", so back() is valid.
  if (!isSeparator(directory.back())) directory += u'/';
  // mkstemp and mkdtemp need the six X at the very end and overwrite them in place; the pattern
  // therefore holds the real name afterwards, and the result is a Linux path even for a
  // "c:\velmora" folder.
  std::string pattern = ToSystemPath(directory + prefix) + "XXXXXX";
  const String shown = ShownPath(directory);
  if (asFolder) {
    if (mkdtemp(pattern.data()) == nullptr) {
      // Saved first, because building the message may change errno.
      const int code = errno;
      throw EInOutError(u"Cannot create a temporary folder in " + shown + u": " + SysErrorMessage(code), code);
    }
  } else {
    const int handle = mkstemp(pattern.data());
    if (handle < 0) {
      const int code = errno;
      throw EInOutError(u"Cannot create a temporary file in " + shown + u": " + SysErrorMessage(code), code);
    }
    // The caller gets just the name; the file stays on disk, empty, until somebody deletes it.
    close(handle);
  }
  return UTF8ToString(pattern);
}

}  // namespace

std::string VelmoraHome() {
  if (const char* home = std::getenv("VELMORA_HOME"); home != nullptr && *home != '\0') {
    std::string folder = home;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
  }
  return homeFolder() + "/.local/share/velmora";
}

std::string ToSystemPath(const String& fileName) {
  static const String kHome = u"c:\\velmora";
  String path = fileName;
  // Either slash and any letter case match the prefix, but it must end at a separator or at the
  // end of the name: "C:/Velmora/x.pdf" is mapped, "c:\velmora2\x.pdf" is not.
  if (path.size() >= kHome.size() && SameText(StringReplace(path.substr(0, kHome.size()), u"/", u"\\", rfReplaceAll), kHome) &&
      (path.size() == kHome.size() || isSeparator(path[kHome.size()]))) {
    path = UTF8ToString(VelmoraHome()) + path.substr(kHome.size());
  }
  // Other drives get no mapping: "d:\x" becomes "d:/x", which Linux takes as a relative path.
  for (auto& c : path) {
    if (c == u'\\') c = u'/';
  }
  return StringToUTF8(path);
}

String ShownPath(const String& fileName) { return UTF8ToString(ToSystemPath(fileName)); }

bool FileExists(const String& fileName) {
  struct stat info {};
  // stat follows links, so a link to a missing file counts as absent. Whatever is not a folder
  // counts as a file, devices included.
  return stat(ToSystemPath(fileName).c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool DirectoryExists(const String& directory) {
  struct stat info {};
  return stat(ToSystemPath(directory).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool ForceDirectories(const String& directory) {
  if (directory.empty()) throw EInOutError(u"Unable to create directory", 0);
  const std::string path = ToSystemPath(directory);
  std::size_t position = 0;
  while (position != std::string::npos) {
    // Searching from position + 1 passes over a leading "/". For "/a/b" the prefixes are "/a" and
    // then, with npos, the whole path, after which the loop ends.
    position = path.find('/', position + 1);
    const std::string prefix = path.substr(0, position);
    if (prefix.empty()) continue;
    if (mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) return setErrno(false);
  }
  // EEXIST was accepted above even if a plain file holds the name, so the end result is checked to
  // be a folder.
  return setErrno(DirectoryExists(directory));
}

bool DeleteFile(const String& fileName) { return setErrno(unlink(ToSystemPath(fileName).c_str()) == 0); }

bool RenameFile(const String& oldName, const String& newName) {
  const std::string from = ToSystemPath(oldName);
  const std::string to = ToSystemPath(newName);
  // The kernel checks and renames in one step, so a file appearing in between cannot be
  // overwritten.
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  // These two codes mean that the flag or the call is not supported; others, such as EEXIST, are
  // real failures.
  if (errno != EINVAL && errno != ENOSYS) return setErrno(false);
  // File systems without the no-replace flag: check first, accepting the small race.
  struct stat info {};
  // lstat also sees a link whose target is missing, so such a name counts as taken.
  if (lstat(to.c_str(), &info) == 0) {
    // lstat succeeded and left no error code, so one is set for setErrno to pass on.
    errno = EEXIST;
    return setErrno(false);
  }
  return setErrno(std::rename(from.c_str(), to.c_str()) == 0);
}

bool RenameFileReplacing(const String& oldName, const String& newName) {
  const std::string from = ToSystemPath(oldName);
  const std::string to = ToSystemPath(newName);
  // The written file is a private temporary one (0600); it takes over what the replaced file
  // allowed, so a share or another login reads it as before.
  struct stat replaced {};
  if (stat(to.c_str(), &replaced) == 0) {
    // Only a group the process belongs to can be given; otherwise the file keeps ours. The
    // group goes first, as changing it may clear the set-group-id bit.
    if (chown(from.c_str(), static_cast<uid_t>(-1), replaced.st_gid) != 0 && errno != EPERM) return setErrno(false);
    // The mask drops the file type bits and keeps the permission, set-id and sticky bits.
    if (chmod(from.c_str(), replaced.st_mode & 07777) != 0) return setErrno(false);
  } else if (chmod(from.c_str(), 0666 & ~currentUmask()) != 0) {
    return setErrno(false);
  }
  // Comes last, so the new name already shows the final group and mode when it appears. rename
  // cannot cross file systems; the written file must lie on the same one as its target.
  return setErrno(std::rename(from.c_str(), to.c_str()) == 0);
}

bool RemoveDir(const String& directory) { return setErrno(rmdir(ToSystemPath(directory).c_str()) == 0); }

void DeleteMatchingFiles(const String& pattern) {
  const String folder = ExtractFilePath(pattern);
  TSearchRec found;
  // The mask takes in hidden and system files and leaves out folders. FindFirst has collected all
  // names beforehand, so deleting does not disturb the loop.
  for (int result = FindFirst(pattern, faAnyFile & ~faDirectory, found); result == 0; result = FindNext(found)) {
    DeleteFile(folder + found.Name);
  }
  FindClose(found);
}

bool MatchesMask(const String& name, const String& mask) {
  // By plain matching this pattern would demand a dot and miss a name such as "readme".
  if (mask == u"*.*") return true;
  return matchFrom(name, 0, mask, 0);
}

int FindFirst(const String& path, Integer attr, TSearchRec& searchRec) {
  FindClose(searchRec);
  // Just these four attributes can hide an entry: attr 0 gives 0x1E and excludes them all,
  // faAnyFile gives 0. Read-only files are listed whatever attr says.
  searchRec.ExcludeAttr = ~attr & (faHidden | faSysFile | faVolumeID | faDirectory);
  const String folder = ExtractFilePath(path);
  const String mask = ExtractFileName(path);
  const std::string systemFolder = folder.empty() ? std::string(".") : ToSystemPath(folder);
  // The guard closes the folder on each way out, including exceptions.
  std::unique_ptr<DIR, int (*)(DIR*)> directory(opendir(systemFolder.c_str()), &closedir);
  if (!directory) return errno;
  std::vector<TSearchRec> matches;
  while (const dirent* entry = readdir(directory.get())) {
    const std::string rawName = entry->d_name;
    if (rawName == "." || rawName == "..") continue;
    const String name = UTF8ToString(rawName);
    if (!MatchesMask(name, mask)) continue;
    struct stat info {};
    // Flags of 0 follow links, so a link shows its target's size, time and kind. Entries that
    // cannot be examined, such as dangling links or files just deleted, are left out.
    if (fstatat(dirfd(directory.get()), entry->d_name, &info, 0) != 0) continue;
    TSearchRec match;
    match.Name = name;
    match.Size = S_ISDIR(info.st_mode) ? 0 : static_cast<Int64>(info.st_size);
    match.TimeStamp = localDateTime(info.st_mtime);
    if (S_ISDIR(info.st_mode)) match.Attr |= faDirectory;
    else if (!S_ISREG(info.st_mode)) match.Attr |= faSysFile;
    if (rawName[0] == '.') match.Attr |= faHidden;
    // Looks at the owner's write bit, not at whether this process may write.
    if ((info.st_mode & S_IWUSR) == 0) match.Attr |= faReadOnly;
    if ((match.Attr & searchRec.ExcludeAttr) != 0) continue;
    matches.push_back(std::move(match));
  }
  if (matches.empty()) return ENOENT;
  // Handed out from the back, in name order.
  std::sort(matches.begin(), matches.end(), [](const TSearchRec& a, const TSearchRec& b) { return CompareStr(a.Name, b.Name) > 0; });
  searchRec.Pending = std::move(matches);
  takeNext(searchRec);
  return 0;
}

// Does not touch the disk: sizes and times are those FindFirst saw, and the file may be gone by
// now.
int FindNext(TSearchRec& searchRec) {
  if (searchRec.Pending.empty()) return ENOENT;
  takeNext(searchRec);
  return 0;
}

void FindClose(TSearchRec& searchRec) { searchRec.Pending.clear(); }

String ExtractFilePath(const String& fileName) {
  const std::size_t last = lastDelimiter(fileName);
  return last == String::npos ? String() : fileName.substr(0, last + 1);
}

String ExtractFileName(const String& fileName) {
  const std::size_t last = lastDelimiter(fileName);
  return last == String::npos ? fileName : fileName.substr(last + 1);
}

String ExtractFileExt(const String& fileName) {
  const std::size_t last = lastDelimiter(fileName);
  const std::size_t dot = fileName.rfind(u'.');
  // A dot before the last delimiter belongs to a folder: "a.b\c" has no extension. For ".profile"
  // the whole name is the extension.
  if (dot == String::npos || (last != String::npos && dot < last)) return String();
  return fileName.substr(dot);
}

// The new extension brings its own dot; an empty one removes the old.
String ChangeFileExt(const String& fileName, const String& extension) {
  return fileName.substr(0, fileName.size() - ExtractFileExt(fileName).size()) + extension;
}

String ExpandFileName(const String& fileName) {
  String prefix;
  String rest;
  Char separator = u'/';
  // A drive without a separator is taken from its root: "c:x" becomes "c:\x".
  if (hasDrive(fileName)) {
    prefix = fileName.substr(0, 2) + u"\\";
    separator = u'\\';
    rest = fileName.substr(2);
  } else if (!fileName.empty() && isSeparator(fileName[0])) {
    separator = fileName[0];
    prefix = String(1, separator);
    rest = fileName;
  } else {
    // getcwd allocates the buffer with malloc here, hence free. If it fails, the name is taken
    // from the root.
    std::unique_ptr<char, void (*)(void*)> current(getcwd(nullptr, 0), &std::free);
    prefix = u"/";
    rest = (current ? UTF8ToString(current.get()) : String(u"/")) + u"/" + fileName;
  }
  String result = prefix;
  const auto parts = normalisedParts(rest, 0);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) result += separator;
    result += parts[i];
  }
  // Splitting lost the closing separator; putting it back keeps a folder name recognisable:
  // "/a/../b/" gives "/b/".
  if (!parts.empty() && !fileName.empty() && isSeparator(fileName.back())) result += separator;
  return result;
}

// Drops the leading folders both share, then goes up once per folder left in the base. From
// "c:\a\b\x.txt" to "c:\a\c\y.pdf" only "a" is shared, giving "..\c\y.pdf".
String ExtractRelativePath(const String& baseName, const String& destName) {
  const String basePath = ExpandFileName(ExtractFilePath(baseName));
  const String destPath = ExpandFileName(ExtractFilePath(destName));
  const Char separator = destName.find(u'\\') != String::npos || hasDrive(destName) ? u'\\' : u'/';
  auto root = [](const String& path) { return hasDrive(path) ? UpperCase(path.substr(0, 2)) : String(); };
  // A name with a drive and one without differ here as well, as the latter has an empty root.
  if (root(basePath) != root(destPath)) return destName;
  const std::size_t skip = hasDrive(basePath) ? 2 : 0;
  const auto baseParts = normalisedParts(basePath, skip);
  const auto destParts = normalisedParts(destPath, skip);
  std::size_t common = 0;
  while (common < baseParts.size() && common < destParts.size() && SameText(baseParts[common], destParts[common])) ++common;
  String result;
  for (std::size_t i = common; i < baseParts.size(); ++i) result += String(u"..") + separator;
  for (std::size_t i = common; i < destParts.size(); ++i) result += destParts[i] + separator;
  return result + ExtractFileName(destName);
}

void TTextFile::Reset() {
  CloseFile();
  const std::string path = ToSystemPath(fileName_);
  // Opening a stream need not set errno, so a stale code is cleared first and ENOENT stands in
  // when none is given.
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    const int code = errno != 0 ? errno : ENOENT;
    throw EInOutError(SysErrorMessage(static_cast<Cardinal>(code)), code);
  }
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw EInOutError(SysErrorMessage(EIO), EIO);
  std::string line;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '\r' || c == '\n') {
      lines_.push_back(std::move(line));
      line.clear();
      // Steps over the LF of a CR LF pair, which would otherwise add an empty line.
      if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    } else {
      line += c;
    }
  }
  // Text after the last break is a line too: "a\nb" gives two lines, "a\n" one.
  if (!line.empty()) lines_.push_back(std::move(line));
}

String TTextFile::ReadLn() {
  // The empty result looks the same as a blank line, so callers need Eof to tell them apart.
  if (Eof()) return String();
  return AnsiToString(lines_[next_++]);
}

// Afterwards Eof is true until Reset loads the file again.
void TTextFile::CloseFile() {
  lines_.clear();
  next_ = 0;
}

String GetTempPath() {
  const char* folder = std::getenv("TMPDIR");
  std::string path = folder != nullptr && *folder != '\0' ? folder : "/tmp";
  if (path.back() != '/') path += '/';
  return UTF8ToString(path);
}

String CreateTempFile(const String& folder, const String& prefix) { return makeTemp(folder, prefix, false); }

String CreateTempFolder(const String& folder, const String& prefix) { return makeTemp(folder, prefix, true); }

}  // namespace velmora::rtl
