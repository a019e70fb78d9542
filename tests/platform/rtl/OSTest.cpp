#include "platform/rtl/OS.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <thread>

#include "platform/rtl/Strings.h"
#include "tests/support/RecordingOpener.h"

namespace velmora::rtl {
namespace {

TEST(Process, NamesTheRunningProgram) {
  const String exe = ExeName();
  EXPECT_EQ(exe[0], u'/');
  // Ties the test to the name of its executable, so renaming the test program means changing this
  // text too.
  EXPECT_NE(exe.find(u"velmora_rtl_tests"), String::npos);
  EXPECT_EQ(ParamStr(0), exe);
  EXPECT_GE(ParamCount(), 0);
  // The count leaves out the program itself, which is index 0. An index outside the range gives an
  // empty string and no exception.
  EXPECT_EQ(ParamStr(ParamCount() + 1), u"");
  EXPECT_EQ(ParamStr(-1), u"");
}

TEST(Process, ReportsTheNtPlatformForBothRecordSizes) {
  struct Case {
    Cardinal size;
    bool ok;
  };
  for (const Case c : {Case{276, true}, Case{284, true}, Case{0, false}, Case{148, false}}) {
    TOSVersionInfo info;
    // The caller states the record size before the call, and that field alone decides here whether
    // the call succeeds.
    info.dwOSVersionInfoSize = c.size;
    // Cleared so that an EINVAL found afterwards must come from this call and not from the
    // previous case.
    SetLastError(0);
    EXPECT_EQ(GetVersionExW(info), c.ok) << c.size;
    if (c.ok) {
      EXPECT_EQ(info.dwPlatformId, Win32Platform);
      EXPECT_GE(info.dwMajorVersion, 5u);
    } else {
      EXPECT_EQ(GetLastError(), static_cast<Cardinal>(EINVAL));
    }
  }
  EXPECT_EQ(Win32Platform, 2u);
}

TEST(LastError, IsKeptPerThreadAndRaisedWithItsText) {
  SetLastError(ENOENT);
  // Starts at 1 so that the 0 seen later proves the thread really wrote its own, fresh error code.
  // The join comes before the read, so the two threads do not race.
  Cardinal seenElsewhere = 1;
  std::thread([&] { seenElsewhere = GetLastError(); }).join();
  EXPECT_EQ(seenElsewhere, 0u);
  EXPECT_EQ(GetLastError(), static_cast<Cardinal>(ENOENT));

  try {
    // Without an argument the stored code of this thread is used, here ENOENT, which is 2; an
    // explicit 0 below selects the general text instead.
    RaiseLastOSError();
    FAIL() << "no exception";
  } catch (const EOSError& error) {
    EXPECT_EQ(error.ErrorCode(), ENOENT);
    EXPECT_EQ(error.Message(), u"System Error.  Code: 2.\r\nNo such file or directory");
  }
  try {
    RaiseLastOSError(0);
    FAIL() << "no exception";
  } catch (const EOSError& error) {
    EXPECT_EQ(error.Message(), u"A call to an OS function failed");
  }
}

TEST(Memory, GrowsKeepsContentAndFreesAtZero) {
  EXPECT_EQ(GetMem(0), nullptr);
  void* block = GetMem(4);
  std::memcpy(block, "abcd", 4);
  // The pointer is passed by reference and updated, as the block may move; only the returned
  // address may be used afterwards.
  ReallocMem(block, 1 << 20);
  EXPECT_EQ(std::memcmp(block, "abcd", 4), 0);
  // Size zero frees the block and sets the pointer to null, which FreeMem then has to accept.
  ReallocMem(block, 0);
  EXPECT_EQ(block, nullptr);
  FreeMem(block);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  // The sanitizers' allocators end the process on such a request instead of refusing it.
  EXPECT_THROW(GetMem(std::size_t(1) << 62), EOutOfMemory);
  void* kept = GetMem(8);
  EXPECT_THROW(ReallocMem(kept, std::size_t(1) << 62), EOutOfMemory);
  EXPECT_NE(kept, nullptr);  // the old block is still the caller's
  FreeMem(kept);
#endif
}

TEST(Libraries, BindEntryPointsAndStandInForMissingOnes) {
  HMODULE math = LoadLibrary(u"libm.so.6");
  ASSERT_NE(math, nullptr);
  using CosFunction = double (*)(double);
  auto cosine = GetProcOrNotLinked<CosFunction>(math, "cos");
  EXPECT_FALSE(IsNotLinked(cosine));
  EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);

  auto missing = GetProcOrNotLinked<CosFunction>(math, "velmora_no_such_function");
  EXPECT_TRUE(IsNotLinked(missing));
  EXPECT_EQ(GetProcAddress(math, "velmora_no_such_function"), nullptr);
  try {
    missing(0.0);
    FAIL() << "no exception";
  } catch (const Exception& error) {
    EXPECT_EQ(error.Message(), u"Function is not linked");
  }
  // The cosine pointer leads into this library and must not be called after this point.
  EXPECT_TRUE(FreeLibrary(math));

  EXPECT_EQ(LoadLibrary(u"libvelmora-missing.so.3"), nullptr);
  EXPECT_NE(LastLibraryError().find(u"libvelmora-missing.so.3"), String::npos);
  EXPECT_THROW(LoadLibraryOrRaise(u"libvelmora-missing.so.3"), EOSError);
  EXPECT_TRUE(IsNotLinked(GetProcOrNotLinked<CosFunction>(nullptr, "cos")));
}

TEST(Unavailable, ComAndOtherMissingServicesFailNamingWhatIsMissing) {
  // Initialising succeeds although no COM object can be created, so the failure appears only at
  // creation, with the name of the requested class in its message.
  EXPECT_EQ(CoInitialize(nullptr), S_OK);
  CoUninitialize();
  try {
    CreateOleObject(u"Velmora.Sheet");
    FAIL() << "no exception";
  } catch (const EOleSysError& error) {
    EXPECT_EQ(error.Message(), u"OLE error 80040154: Velmora.Sheet: COM automation is not available on this system");
    EXPECT_EQ(error.ErrorCode(), REGDB_E_CLASSNOTREG);
  }
  try {
    RaiseNotAvailable(u"Windows authentication (SSPI)");
    FAIL() << "no exception";
  } catch (const ENotSupportedException& error) {
    EXPECT_EQ(error.Message(), u"Windows authentication (SSPI) is not available on this system");
  }
}

// A recording xdg-open first on PATH, a document and a program of the test's own.
class ShellExecuteFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each stream is a temporary that closes at the end of its statement, so the content is
    // written and the file exists before chmod runs. Only the script gets execute permission.
    std::ofstream(folder_ + "/report.pdf") << "%PDF";
    std::ofstream(folder_ + "/tool.sh") << "#!/bin/sh\n";
    chmod((folder_ + "/tool.sh").c_str(), 0755);
  }
  std::string startedWith() { return opener_.StartedWith(1000); }

  // Must be declared before folder_, whose initialiser calls it; members are initialised in the
  // order of declaration.
  velmora::testing::RecordingOpener opener_;
  std::string folder_ = opener_.Folder();
};

TEST_F(ShellExecuteFixture, OpensOnlyLinksAndOwnFilesWithArguments) {
  struct Case {
    String operation;
    String target;
    bool started;
  };
  const String report = UTF8ToString(folder_) + u"/report.pdf";
  // Schemes match in either case and an empty operation counts as open. Refused are other
  // operations, other schemes, a target that looks like an option, executable files, folders and
  // missing files.
  const Case cases[] = {
      {u"open", u"https://example.org/menu?day=1&x='a b'", true},
      {u"", u"HTTP://example.org", true},
      {u"open", u"mailto:kitchen@example.org", true},
      {u"open", report, true},
      {u"print", u"https://example.org", false},
      {u"open", u"javascript:alert(1)", false},
      {u"open", u"file:///etc/passwd", false},
      {u"open", u"-version", false},
      {u"open", UTF8ToString(folder_) + u"/tool.sh", false},
      {u"open", UTF8ToString(folder_), false},
      {u"open", UTF8ToString(folder_) + u"/missing.pdf", false},
  };
  for (const auto& c : cases) {
    const std::string label = StringToUTF8(c.target);
    ASSERT_EQ(ShellExecute(c.operation, c.target), c.started) << label;
    if (c.started) {
      // The record is the target followed by a single bar, which shows that the link with a blank,
      // quotes and an ampersand arrives whole as one argument.
      EXPECT_EQ(startedWith(), StringToUTF8(c.target) + "|") << label;
    }
  }
}

}  // namespace
}  // namespace velmora::rtl
