#pragma once
// The process, the operating system and loadable libraries, as the rest of the system sees them.

#include <cstddef>
#include <cstdint>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Types.h"

namespace velmora::rtl {

// --- Process ---------------------------------------------------------------------------

// The command line. ParamStr(0) is the full path of the running program; an index past the
// last argument gives an empty text.
int ParamCount();
String ParamStr(int index);
// Full path of the running program file.
String ExeName();

// The program is a windowed program, never a console program or a loadable library.
inline constexpr bool IsConsole = false;
inline constexpr bool IsLibrary = false;

// The platform always reports itself as the NT line, never the 9x line.
inline constexpr Cardinal VER_PLATFORM_WIN32_NT = 2;
inline constexpr Cardinal Win32Platform = VER_PLATFORM_WIN32_NT;

struct TOSVersionInfo {
  // Set by the caller: 276 for the basic record, 284 for the extended one.
  Cardinal dwOSVersionInfoSize = 0;
  Cardinal dwMajorVersion = 0;
  Cardinal dwMinorVersion = 0;
  Cardinal dwBuildNumber = 0;
  Cardinal dwPlatformId = 0;
  Char szCSDVersion[128] = {};
};
inline constexpr Cardinal kOSVersionInfoSize = 276;
inline constexpr Cardinal kOSVersionInfoExSize = 284;
// False (with the last error set to EINVAL) when the size field names neither record.
bool GetVersionExW(TOSVersionInfo& info);

// --- Last error ------------------------------------------------------------------------

// Per thread, as the system keeps it. Codes are the operating system's (errno values).
Cardinal GetLastError();
void SetLastError(Cardinal code);
// The system's text for a code.
String SysErrorMessage(Cardinal code);
// Raises EOSError for the last error code (or for the given one).
[[noreturn]] void RaiseLastOSError();
[[noreturn]] void RaiseLastOSError(Cardinal code);

// --- Memory ----------------------------------------------------------------------------

// A request of 0 bytes gives nullptr; a refused request raises EOutOfMemory "Out of memory".
void* GetMem(std::size_t size);
// Resizes in place or moves; size 0 frees the block and leaves nullptr.
void ReallocMem(void*& block, std::size_t size);
void FreeMem(void* block);

// --- Loadable libraries ----------------------------------------------------------------

using HMODULE = void*;

// nullptr when the library cannot be loaded; LastLibraryError() then tells why.
HMODULE LoadLibrary(const String& fileName);
// Raises EOSError with the loader's text when the library cannot be loaded.
HMODULE LoadLibraryOrRaise(const String& fileName);
// nullptr when the library has no such entry point.
void* GetProcAddress(HMODULE library, const char* name);
bool FreeLibrary(HMODULE library);
// The loader's text for the last failure on this thread.
String LastLibraryError();

// Raises Exception "Function is not linked": what an unbound entry point does when called.
[[noreturn]] void RaiseNotLinked();

namespace detail {
template <typename Function>
struct NotLinkedStub;
template <typename R, typename... Args>
struct NotLinkedStub<R (*)(Args...)> {
  static R call(Args...) { RaiseNotLinked(); }
};
}  // namespace detail

// The entry point, or a stand-in that raises "Function is not linked" when it is called, so
// that a missing entry point fails where it is used rather than where the library loads.
template <typename Function>
Function GetProcOrNotLinked(HMODULE library, const char* name) {
  void* address = library != nullptr ? GetProcAddress(library, name) : nullptr;
  if (address == nullptr) return &detail::NotLinkedStub<Function>::call;
  return reinterpret_cast<Function>(address);
}
template <typename Function>
bool IsNotLinked(Function function) {
  return function == &detail::NotLinkedStub<Function>::call;
}

// --- What this platform does not have ---------------------------------------------------

// Raises ENotSupportedException "<feature> is not available on this system".
[[noreturn]] void RaiseNotAvailable(const String& feature);

// COM: initialisation succeeds and does nothing, as nothing can be created anyway.
using HRESULT = std::int32_t;
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);
HRESULT CoInitialize(void* reserved);
void CoUninitialize();
// Raises EOleSysError "OLE error 80040154: <className>: COM automation is not available on
// this system" with that code.
[[noreturn]] void CreateOleObject(const String& className);

// Opens a web or mail link, or one of our own files, with the desktop's handler (xdg-open,
// started with an argument list, never a shell). Only the "open" verb (or none), http, https
// and mailto links and existing regular non-executable files are accepted; anything else is
// refused with False. True means the handler was started.
bool ShellExecute(const String& operation, const String& target);

}  // namespace velmora::rtl
