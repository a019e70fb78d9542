/*
 * Backs the runtime's process, error, memory and library calls with POSIX and Linux facilities.
 * Arguments are read once from /proc and then shared by the whole process, while the last error
 * code and the last loader message are kept per thread. Failures surface in two styles: some
 * functions return null or false and leave a code or message to query, others throw an exception.
 * COM calls are stubs, and links or files are opened by a spawned desktop handler.
 */
#include "platform/rtl/OS.h"

#include <dlfcn.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/rtl/Files.h"
#include "platform/rtl/Strings.h"

extern char** environ;

namespace velmora::rtl {

namespace {

// The arguments as the kernel recorded them; argument 0 is replaced by the program's path.
const std::vector<String>& commandLine() {
  // Built on the first call and kept for the life of the process; C++ makes this initialisation
  // thread-safe, so the returned reference can be shared.
  static const std::vector<String> arguments = [] {
    std::vector<String> result;
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t start = 0;
    // Each argument ends with a NUL. For "a\0bc\0" the slices start at 0 and 2, and start then
    // reaches 5, the size, which ends the loop. Two adjacent NULs yield an empty argument, so
    // positions are preserved.
    while (start < raw.size()) {
      std::size_t end = raw.find('\0', start);
      if (end == std::string::npos) end = raw.size();
      result.push_back(UTF8ToString(std::string_view(raw).substr(start, end - start)));
      start = end + 1;
    }
    // Guarantees an element 0 to overwrite when /proc gave nothing, so ParamCount is 0 and not -1.
    if (result.empty()) result.emplace_back();
    result[0] = ExeName();
    return result;
  }();
  return arguments;
}

// Changed only through SetLastError; a failing system call sets errno, which is not copied here by
// itself.
thread_local Cardinal lastError = 0;
thread_local std::string lastLibraryError;

// Fills from the right, one nibble per step, so the result keeps its leading zeros: 0x1F gives
// "0000001F".
String hex8(std::uint32_t value) {
  static const char digits[] = "0123456789ABCDEF";
  String text(8, u'0');
  for (int i = 7; i >= 0; --i, value >>= 4) text[static_cast<std::size_t>(i)] = static_cast<Char>(digits[value & 0xF]);
  return text;
}

bool startsWithNoCase(const String& text, const String& prefix) {
  return text.size() >= prefix.size() && SameText(text.substr(0, prefix.size()), prefix);
}

}  // namespace

int ParamCount() { return static_cast<int>(commandLine().size()) - 1; }

String ParamStr(int index) {
  const auto& arguments = commandLine();
  if (index < 0 || index >= static_cast<int>(arguments.size())) return String();
  return arguments[static_cast<std::size_t>(index)];
}

String ExeName() {
  std::string buffer(4096, '\0');
  // readlink adds no terminator, so the returned length is what trims the buffer.
  const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (length <= 0) return String();
  buffer.resize(static_cast<std::size_t>(length));
  return UTF8ToString(buffer);
}

bool GetVersionExW(TOSVersionInfo& info) {
  // Both record sizes are accepted, but only the basic fields are filled in either case.
  if (info.dwOSVersionInfoSize != kOSVersionInfoSize && info.dwOSVersionInfoSize != kOSVersionInfoExSize) {
    SetLastError(EINVAL);
    return false;
  }
  info.dwMajorVersion = 10;
  info.dwMinorVersion = 0;
  info.dwBuildNumber = 0;
  info.dwPlatformId = VER_PLATFORM_WIN32_NT;
  std::memset(info.szCSDVersion, 0, sizeof(info.szCSDVersion));
  return true;
}

Cardinal GetLastError() { return lastError; }

void SetLastError(Cardinal code) { lastError = code; }

String SysErrorMessage(Cardinal code) {
  char buffer[256];
  // The GNU strerror_r returns the text, which may or may not be the buffer.
  const char* text = strerror_r(static_cast<int>(code), buffer, sizeof(buffer));
  return UTF8ToString(text);
}

void RaiseLastOSError() { RaiseLastOSError(GetLastError()); }

void RaiseLastOSError(Cardinal code) {
  if (code == 0) throw EOSError(u"A call to an OS function failed", 0);
  throw EOSError(u"System Error.  Code: " + IntToStr(code) + u".\r\n" + SysErrorMessage(code),
                 static_cast<int>(code));
}

void* GetMem(std::size_t size) {
  // malloc(0) may return null or a unique pointer; handling 0 first means a null below can only be
  // a refusal.
  if (size == 0) return nullptr;
  void* block = std::malloc(size);
  if (block == nullptr) throw EOutOfMemory(u"Out of memory");
  return block;
}

void ReallocMem(void*& block, std::size_t size) {
  if (size == 0) {
    std::free(block);
    block = nullptr;
    return;
  }
  void* moved = std::realloc(block, size);
  // On refusal the old block stays valid and owned by the caller.
  if (moved == nullptr) throw EOutOfMemory(u"Out of memory");
  block = moved;
}

void FreeMem(void* block) { std::free(block); }

HMODULE LoadLibrary(const String& fileName) {
  // Clears any stale loader message, so the text read after a failure belongs to this call.
  dlerror();
  HMODULE library = dlopen(StringToUTF8(fileName).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    // dlerror also resets its state, so its result is read once and copied into a string this
    // thread owns.
    const char* reason = dlerror();
    lastLibraryError = reason != nullptr ? reason : "cannot load " + StringToUTF8(fileName);
  }
  return library;
}

HMODULE LoadLibraryOrRaise(const String& fileName) {
  HMODULE library = LoadLibrary(fileName);
  if (library == nullptr) throw EOSError(LastLibraryError(), 0);
  return library;
}

void* GetProcAddress(HMODULE library, const char* name) {
  if (library == nullptr) return nullptr;
  dlerror();
  void* address = dlsym(library, name);
  if (address == nullptr) {
    const char* reason = dlerror();
    lastLibraryError = reason != nullptr ? reason : std::string("no entry point ") + name;
  }
  return address;
}

bool FreeLibrary(HMODULE library) { return library != nullptr && dlclose(library) == 0; }

String LastLibraryError() { return UTF8ToString(lastLibraryError); }

void RaiseNotLinked() { throw Exception(u"Function is not linked"); }

void RaiseNotAvailable(const String& feature) {
  throw ENotSupportedException(feature + u" is not available on this system");
}

HRESULT CoInitialize(void*) { return S_OK; }

void CoUninitialize() {}

void CreateOleObject(const String& className) {
  throw EOleSysError(u"OLE error " + hex8(static_cast<std::uint32_t>(REGDB_E_CLASSNOTREG)) + u": " + className +
                         u": COM automation is not available on this system",
                     REGDB_E_CLASSNOTREG);
}

bool ShellExecute(const String& operation, const String& target) {
  if (!operation.empty() && !SameText(operation, u"open")) return false;
  std::string argument;
  if (startsWithNoCase(target, u"http://") || startsWithNoCase(target, u"https://") ||
      startsWithNoCase(target, u"mailto:")) {
    argument = StringToUTF8(target);
  } else {
    argument = ToSystemPath(target);
    // The checks run left to right: info is read only after stat succeeds. stat follows symbolic
    // links, so the target's type and mode count, and a single execute bit for owner, group or
    // others refuses the file.
    struct stat info {};
    if (argument.empty() || stat(argument.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
        (info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0) {
      return false;
    }
  }
  // A leading "-" would be read as an option by the handler.
  if (argument.empty() || argument[0] == '-') return false;
  std::string program = "xdg-open";
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t child = 0;
  // posix_spawnp searches PATH and returns an error number directly, without relying on errno.
  if (posix_spawnp(&child, program.c_str(), nullptr, nullptr, argv, environ) != 0) return false;
  // The handler may outlive the call; reap it in the background so it leaves no zombie.
  std::thread([child] {
    int status = 0;
    // A signal can interrupt the wait with EINTR; without the retry the child would stay unreaped.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

}  // namespace velmora::rtl
