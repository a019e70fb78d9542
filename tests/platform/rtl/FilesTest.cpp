/*
 * Checks file access under Windows-style names on a POSIX system, along with the functions that
 * only take names apart or combine them. FilesFixture gives each test a fresh folder and points
 * VELMORA_HOME at it, so names under c:\velmora land there. Tests usually prepare files through
 * the real path, act through the mapped name, then look at the real path again. Several also
 * change process-wide state such as the umask, time zone or code page, which has to be put back
 * for the tests that follow.
 */
#include "platform/rtl/Files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <optional>

#include "platform/rtl/CodePages.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/OS.h"
#include "platform/rtl/Strings.h"
#include "tests/support/Process.h"
#include "tests/support/ScopedEnv.h"

namespace velmora::rtl {
namespace {

using test::ScopedEnv;

// The temporary stream is closed at the end of the statement, so the content is on disk before the
// caller goes on. Binary mode keeps line ends as given.
void writeFile(const std::string& path, const std::string& content) { std::ofstream(path, std::ios::binary) << content; }

// A fresh folder that stands for "c:\velmora" during the test.
class FilesFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = "/tmp/velmora-files-XXXXXX";
    // mkdtemp replaces the X characters in place, so it needs a writable buffer, and the name can
    // be copied into home_ only afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    home_ = pattern;
    env_.emplace("VELMORA_HOME", home_);
  }
  void TearDown() override {
    // The environment override ends before the folder is deleted, so VELMORA_HOME is not left
    // pointing at a removed path.
    env_.reset();
    ASSERT_EQ(std::system(("rm -rf '" + home_ + "'").c_str()), 0);
  }
  std::string home_;
  // Optional because the value is known only after SetUp has made the folder, and because TearDown
  // must end it early.
  std::optional<ScopedEnv> env_;
};

TEST_F(FilesFixture, MapsWindowsNamesAtTheFileBoundary) {
  struct Case {
    String name;
    std::string expected;
  };
  // The prefix matches in any letter case and with either slash, while the rest keeps its case.
  // Names outside the folder only have their backslashes turned, as d:\velmora\a becomes
  // d:/velmora/a. The last case shows U+0219 becoming the UTF-8 bytes C8 99.
  const Case cases[] = {
      {u"c:\\velmora\\totaltarsk.pdf", home_ + "/totaltarsk.pdf"},
      {u"C:\\VELMORA\\sub\\a.txt", home_ + "/sub/a.txt"},
      {u"c:/velmora/b.txt", home_ + "/b.txt"},
      {u"c:\\velmora", home_},
      {u"c:\\velmoraX\\a", "c:/velmoraX/a"},  // only the folder itself maps
      {u"d:\\velmora\\a", "d:/velmora/a"},
      {u"rel\\a.txt", "rel/a.txt"},
      {u"/tmp/x \u0219.pdf", "/tmp/x \xC8\x99.pdf"},
  };
  for (const auto& c : cases) EXPECT_EQ(ToSystemPath(c.name), c.expected) << StringToUTF8(c.name);
}

TEST(VelmoraHome, DefaultsUnderTheUsersDataFolder) {
  ScopedEnv home("HOME", "/home/cook");
  ScopedEnv unset("VELMORA_HOME", std::nullopt);
  EXPECT_EQ(VelmoraHome(), "/home/cook/.local/share/velmora");
  ScopedEnv set("VELMORA_HOME", "/srv/velmora//");
  // Both trailing slashes are gone, so appending "/name" to the result does not double the
  // separator.
  EXPECT_EQ(VelmoraHome(), "/srv/velmora");
}

TEST_F(FilesFixture, CreatesRenamesAndDeletesThroughMappedNames) {
  EXPECT_THROW(ForceDirectories(u""), EInOutError);
  ASSERT_TRUE(ForceDirectories(u"c:\\velmora\\a\\b\\c"));
  EXPECT_TRUE(ForceDirectories(u"c:\\velmora\\a\\b\\c"));  // already there
  EXPECT_TRUE(DirectoryExists(u"c:\\velmora\\a\\b"));
  EXPECT_FALSE(FileExists(u"c:\\velmora\\a\\b"));

  writeFile(home_ + "/a/one.txt", "one");
  writeFile(home_ + "/a/two.txt", "two");
  EXPECT_TRUE(FileExists(u"c:\\velmora\\a\\one.txt"));
  EXPECT_FALSE(DirectoryExists(u"c:\\velmora\\a\\one.txt"));

  // An existing target is never replaced.
  EXPECT_FALSE(RenameFile(u"c:\\velmora\\a\\one.txt", u"c:\\velmora\\a\\two.txt"));
  // The reason for a refused rename is available only through GetLastError; the function itself
  // just returns false.
  EXPECT_EQ(GetLastError(), static_cast<Cardinal>(EEXIST));
  EXPECT_EQ(velmora::testing::ReadFileBytes(home_ + "/a/two.txt"), "two");
  EXPECT_TRUE(RenameFile(u"c:\\velmora\\a\\one.txt", u"c:\\velmora\\a\\three.txt"));
  EXPECT_EQ(velmora::testing::ReadFileBytes(home_ + "/a/three.txt"), "one");

  // The replacing rename takes the place of the existing file; a missing source fails.
  writeFile(home_ + "/a/four.txt", "four");
  EXPECT_TRUE(RenameFileReplacing(u"c:\\velmora\\a\\four.txt", u"c:\\velmora\\a\\two.txt"));
  EXPECT_EQ(velmora::testing::ReadFileBytes(home_ + "/a/two.txt"), "four");
  EXPECT_FALSE(FileExists(u"c:\\velmora\\a\\four.txt"));
  EXPECT_FALSE(RenameFileReplacing(u"c:\\velmora\\a\\four.txt", u"c:\\velmora\\a\\two.txt"));
  EXPECT_EQ(GetLastError(), static_cast<Cardinal>(ENOENT));
  EXPECT_TRUE(DeleteFile(u"c:\\velmora\\a\\two.txt"));

  EXPECT_FALSE(RemoveDir(u"c:\\velmora\\a"));  // not empty
  EXPECT_TRUE(DeleteFile(u"c:\\velmora\\a\\three.txt"));
  // Deleting a file that is already gone returns false and does not throw, unlike ForceDirectories
  // with an empty name above.
  EXPECT_FALSE(DeleteFile(u"c:\\velmora\\a\\three.txt"));
  EXPECT_EQ(GetLastError(), static_cast<Cardinal>(ENOENT));
  EXPECT_TRUE(RemoveDir(u"c:\\velmora\\a\\b\\c"));
  EXPECT_FALSE(DirectoryExists(u"c:\\velmora\\a\\b\\c"));
}

// The replacing write starts from a private temporary file (as CreateTempFile makes it);
// what it puts in place is readable as the file it replaced was, or as a new file would be.
TEST_F(FilesFixture, TheReplacingRenameKeepsTheReplacedModeOrGivesTheUmasksOne) {
  struct Case {
    const char* name;
    mode_t umask;
    // A signed type, because mode_t may be unsigned and could not tell -1 from a real mode.
    int replacedMode;  // -1: nothing to replace
    mode_t expected;
  };
  // A new file gets 0666 without the umask bits: 022 gives 0644, 027 gives 0640 and 077 gives
  // 0600. When a file is replaced its own mode wins, even where the umask would have removed bits,
  // as with 0604 under 077.
  const Case cases[] = {
      {"a new file under 022", 022, -1, 0644},
      {"a new file under 027", 027, -1, 0640},
      {"a new file under 077", 077, -1, 0600},
      {"a replaced 0640 file under 022", 022, 0640, 0640},
      {"a replaced 0604 file under 077", 077, 0604, 0604},
      {"a replaced 0666 file under 022", 022, 0666, 0666},
  };
  // The umask can only be read by setting it, so this call is made for its return value; the loop
  // sets the real one for each case.
  const mode_t before = umask(022);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    umask(c.umask);
    // The previous case leaves day.pdf behind, and without this the cases with nothing to replace
    // would replace it.
    std::remove((home_ + "/day.pdf").c_str());
    if (c.replacedMode >= 0) {
      writeFile(home_ + "/day.pdf", "old");
      // chmod ignores the umask, so the old file gets exactly the mode in the table.
      ASSERT_EQ(chmod((home_ + "/day.pdf").c_str(), static_cast<mode_t>(c.replacedMode)), 0);
    }
    const String temp = CreateTempFile(u"c:\\velmora\\", u".day.pdf.");
    writeFile(ToSystemPath(temp), "new");
    ASSERT_TRUE(RenameFileReplacing(temp, u"c:\\velmora\\day.pdf"));
    struct stat written {};
    ASSERT_EQ(stat((home_ + "/day.pdf").c_str(), &written), 0);
    // The mask drops the file type bits, which st_mode holds beside the permissions.
    EXPECT_EQ(written.st_mode & 07777, c.expected);
    EXPECT_EQ(velmora::testing::ReadFileBytes(home_ + "/day.pdf"), "new");
  }
  umask(before);
}

// A replaced file's group stays where the process may give it: any group for the
// superuser, else one of its own groups.
TEST_F(FilesFixture, TheReplacingRenameKeepsTheReplacedGroup) {
  gid_t other = static_cast<gid_t>(-1);
  if (geteuid() == 0) {
    // The superuser may assign a group that need not exist, so any number other than the current
    // one will do.
    other = getegid() + 4321;
  } else {
    gid_t groups[64];
    // On failure getgroups returns -1; the loop then does not run and the test is skipped.
    const int count = getgroups(64, groups);
    for (int k = 0; k < count; ++k) {
      if (groups[k] != getegid()) other = groups[k];
    }
  }
  if (other == static_cast<gid_t>(-1)) GTEST_SKIP() << "the process has no second group to give";
  writeFile(home_ + "/day.pdf", "old");
  // A user id of -1 leaves the owner as it is and changes only the group.
  ASSERT_EQ(chown((home_ + "/day.pdf").c_str(), static_cast<uid_t>(-1), other), 0);
  ASSERT_EQ(chmod((home_ + "/day.pdf").c_str(), 0640), 0);
  const String temp = CreateTempFile(u"c:\\velmora\\", u".day.pdf.");
  ASSERT_TRUE(RenameFileReplacing(temp, u"c:\\velmora\\day.pdf"));
  struct stat written {};
  ASSERT_EQ(stat((home_ + "/day.pdf").c_str(), &written), 0);
  EXPECT_EQ(written.st_gid, other);
  EXPECT_EQ(written.st_mode & 07777, 0640u);
}

TEST_F(FilesFixture, FindFirstListsMatchesByMaskAndAttribute) {
  writeFile(home_ + "/a.pdf", "12345");
  writeFile(home_ + "/B.PDF", "");
  writeFile(home_ + "/c.txt", "");
  writeFile(home_ + "/.hidden.pdf", "");
  // The folder's name also matches *.pdf, so only the attribute argument decides whether it is
  // listed.
  mkdir((home_ + "/sub.pdf").c_str(), 0777);

  struct Case {
    String mask;
    Integer attr;
    String expected;  // names in order, joined by "|"
  };
  // With attribute 0, hidden files and folders are left out; faHidden or faDirectory adds them to
  // the ordinary files instead of selecting them alone. Masks ignore letter case, but the order
  // follows character codes: '.' before 'B' before 'a'. The entries "." and ".." do not show up
  // even with faAnyFile.
  const Case cases[] = {
      {u"*.pdf", 0, u"B.PDF|a.pdf"},
      {u"*.pdf", faDirectory, u"B.PDF|a.pdf|sub.pdf"},
      {u"*.pdf", faHidden, u".hidden.pdf|B.PDF|a.pdf"},
      {u"*.*", 0, u"B.PDF|a.pdf|c.txt"},
      {u"?.TXT", 0, u"c.txt"},
      {u"*", faAnyFile, u".hidden.pdf|B.PDF|a.pdf|c.txt|sub.pdf"},
      {u"none*", faAnyFile, u""},
  };
  for (const auto& c : cases) {
    TSearchRec found;
    String names;
    int result = FindFirst(u"c:\\velmora\\" + c.mask, c.attr, found);
    for (; result == 0; result = FindNext(found)) names += (names.empty() ? u"" : u"|") + found.Name;
    FindClose(found);
    // Running out of matches and finding none at all end with the same code, so one loop serves
    // both.
    EXPECT_EQ(result, ENOENT);
    EXPECT_EQ(names, c.expected) << StringToUTF8(c.mask);
  }

  TSearchRec found;
  EXPECT_EQ(FindFirst(u"c:\\velmora\\a.pdf", 0, found), 0);
  EXPECT_EQ(found.Size, 5);
  EXPECT_EQ(found.Attr & faDirectory, 0);
  EXPECT_EQ(FindFirst(u"c:\\velmora\\sub.pdf", faDirectory, found), 0);
  EXPECT_NE(found.Attr & faDirectory, 0);
  EXPECT_EQ(FindFirst(u"c:\\velmora\\missing\\*", faAnyFile, found), ENOENT);
}

TEST_F(FilesFixture, FindFirstGivesTheLocalModificationTime) {
  ScopedEnv zone("TZ", "Europe/Bucharest");
  // The C library may keep using the earlier zone until tzset makes it read TZ again.
  tzset();
  writeFile(home_ + "/dated.txt", "");
  // 2024-07-01 09:30:00 UTC is 12:30 in Bucharest (summer time).
  const struct timespec times[2] = {{1719826200, 0}, {1719826200, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (home_ + "/dated.txt").c_str(), times, 0), 0);
  TSearchRec found;
  ASSERT_EQ(FindFirst(u"c:\\velmora\\dated.txt", 0, found), 0);
  // The time stamp counts days from 1899-12-30, which makes 2024-07-01 day 45474. Half past twelve
  // adds 12.5 / 24 of a day.
  EXPECT_DOUBLE_EQ(found.TimeStamp, 45474.0 + 12.5 / 24.0);
  unsetenv("TZ");
  tzset();
}

TEST_F(FilesFixture, WildcardDeleteRemovesMatchingFilesAndIgnoresErrors) {
  writeFile(home_ + "/totaltarsk.pdf", "x");
  writeFile(home_ + "/cinecetarsk.PDF", "x");
  writeFile(home_ + "/velmora.gww", "x");
  // A folder whose name fits the mask must survive, since only files are to be deleted.
  mkdir((home_ + "/keep.pdf").c_str(), 0777);
  DeleteMatchingFiles(u"c:\\velmora\\*.pdf");
  EXPECT_FALSE(FileExists(u"c:\\velmora\\totaltarsk.pdf"));
  EXPECT_FALSE(FileExists(u"c:\\velmora\\cinecetarsk.PDF"));
  EXPECT_TRUE(FileExists(u"c:\\velmora\\velmora.gww"));
  EXPECT_TRUE(DirectoryExists(u"c:\\velmora\\keep.pdf"));
  EXPECT_NO_THROW(DeleteMatchingFiles(u"c:\\velmora\\missing\\*.pdf"));
}

TEST_F(FilesFixture, TextFileReadsLinesInTheAnsiCodePage) {
  // The three lines end in \r\n, \n and a lone \r. Each counts as one line end, and the last one
  // does not start an empty fourth line.
  writeFile(home_ + "/velmora.gww", "gapppass  secret\r\nlinie \xBA\nlast\r");
  struct Case {
    Cardinal codePage;
    String second;
  };
  // Byte BA is U+015F in code page 1250. In UTF-8 it cannot stand alone, so it is read as the
  // replacement character U+FFFD.
  for (const auto& c : {Case{1250, u"linie \u015F"}, Case{65001, u"linie \uFFFD"}}) {
    const Cardinal saved = GetACP();
    SetACP(c.codePage);
    TTextFile file(u"c:\\velmora\\velmora.gww");
    file.Reset();
    std::vector<String> lines;
    while (!file.Eof()) lines.push_back(file.ReadLn());
    // The code page is global to the process and is restored before the checks, so later tests see
    // the old one.
    SetACP(saved);
    EXPECT_EQ(lines, (std::vector<String>{u"gapppass  secret", c.second, u"last"})) << c.codePage;
    EXPECT_EQ(file.ReadLn(), u"");
  }

  writeFile(home_ + "/empty.txt", "");
  TTextFile empty(u"c:\\velmora\\empty.txt");
  empty.Reset();
  EXPECT_TRUE(empty.Eof());

  TTextFile missing(u"c:\\velmora\\missing.gww");
  try {
    missing.Reset();
    FAIL() << "no exception";
  } catch (const EInOutError& error) {
    EXPECT_EQ(error.ErrorCode(), ENOENT);
  }
}

TEST(FileNames, SplitsNamesAtEitherSeparatorAndTheDrive) {
  struct Case {
    String name;
    String path;
    String file;
    String ext;
    String changed;  // ChangeFileExt(name, ".pdf")
  };
  // The extension starts at the last dot after the last separator, so the dot in the folder a.b
  // does not count and x.tar.gz yields only .gz. The drive colon also ends the path part, as
  // c:name.txt shows.
  const Case cases[] = {
      {u"C:\\dir\\file.txt", u"C:\\dir\\", u"file.txt", u".txt", u"C:\\dir\\file.pdf"},
      {u"file", u"", u"file", u"", u"file.pdf"},
      {u"c:\\a.b\\file", u"c:\\a.b\\", u"file", u"", u"c:\\a.b\\file.pdf"},
      {u"/tmp/x.tar.gz", u"/tmp/", u"x.tar.gz", u".gz", u"/tmp/x.tar.pdf"},
      {u"c:name.txt", u"c:", u"name.txt", u".txt", u"c:name.pdf"},
      {u"c:\\dir\\", u"c:\\dir\\", u"", u"", u"c:\\dir\\.pdf"},
  };
  for (const auto& c : cases) {
    const std::string label = StringToUTF8(c.name);
    EXPECT_EQ(ExtractFilePath(c.name), c.path) << label;
    EXPECT_EQ(ExtractFileName(c.name), c.file) << label;
    EXPECT_EQ(ExtractFileExt(c.name), c.ext) << label;
    EXPECT_EQ(ChangeFileExt(c.name, u".pdf"), c.changed) << label;
  }
}

TEST(FileNames, ExpandsAndRelatesNames) {
  // Called with null and size 0, getcwd allocates the buffer itself, and the caller has to free
  // it.
  char* current = getcwd(nullptr, 0);
  const String cwd = UTF8ToString(current);
  std::free(current);
  struct ExpandCase {
    String name;
    String expected;
  };
  // Dots are resolved in the text and each name keeps its own separator style. A ".." at the root
  // is dropped, and only a name that is not rooted gets the current folder in front.
  const ExpandCase expand[] = {
      {u"c:\\velmora\\a\\..\\b.pdf", u"c:\\velmora\\b.pdf"},
      {u"c:\\velmora\\.\\x\\", u"c:\\velmora\\x\\"},
      {u"/tmp/./x/../y", u"/tmp/y"},
      {u"\\a\\b\\..\\c", u"\\a\\c"},
      {u"/../..", u"/"},
      {u"x/y.txt", cwd + u"/x/y.txt"},
  };
  for (const auto& c : expand) EXPECT_EQ(ExpandFileName(c.name), c.expected) << StringToUTF8(c.name);

  struct RelativeCase {
    String base;
    String dest;
    String expected;
  };
  // Whatever follows the last separator of the base counts as a file name and is ignored. From
  // c:\velmora\rep\a.fr3 the way therefore leads up out of rep and down into pdf, giving
  // ..\pdf\x.pdf. With different drives no relative name exists, and the target comes back whole.
  const RelativeCase relative[] = {
      {u"c:\\velmora\\rep\\a.fr3", u"c:\\velmora\\pdf\\x.pdf", u"..\\pdf\\x.pdf"},
      {u"c:\\velmora\\", u"c:\\velmora\\sub\\x.pdf", u"sub\\x.pdf"},
      {u"C:\\VELMORA\\x", u"c:\\velmora\\y.txt", u"y.txt"},
      {u"c:\\a\\b.txt", u"d:\\x\\y.txt", u"d:\\x\\y.txt"},
      {u"/home/u/a/", u"/home/u/b/c.txt", u"../b/c.txt"},
  };
  for (const auto& c : relative) {
    EXPECT_EQ(ExtractRelativePath(c.base, c.dest), c.expected) << StringToUTF8(c.base) << " " << StringToUTF8(c.dest);
  }
}

TEST_F(FilesFixture, TemporaryFilesAndFoldersAreNewAndUnderTmpdir) {
  ScopedEnv tmp("TMPDIR", home_);
  EXPECT_EQ(GetTempPath(), UTF8ToString(home_) + u"/");

  const String first = CreateTempFile(u"", u"fr");
  const String second = CreateTempFile(u"", u"fr");
  EXPECT_NE(first, second);
  // Pos counts from 1, so this result means that the name starts with the folder and prefix.
  EXPECT_EQ(Pos(UTF8ToString(home_) + u"/fr", first), 1);
  // One separator, the two letters of the prefix and six generated characters follow the folder
  // name.
  EXPECT_EQ(first.size(), home_.size() + 1 + 2 + 6);
  EXPECT_TRUE(FileExists(first));
  EXPECT_EQ(velmora::testing::ReadFileBytes(StringToUTF8(first)), "");

  const String folder = CreateTempFolder(u"c:\\velmora", u"pages");
  EXPECT_TRUE(DirectoryExists(folder));
  // The name is mapped to its real path first, so the check holds whichever form the function
  // returns.
  EXPECT_EQ(Pos(UTF8ToString(home_) + u"/pages", UTF8ToString(ToSystemPath(folder))), 1);

  EXPECT_THROW(CreateTempFile(u"c:\\velmora\\missing", u"fr"), EInOutError);
  ScopedEnv unset("TMPDIR", std::nullopt);
  EXPECT_EQ(GetTempPath(), u"/tmp/");
}

}  // namespace
}  // namespace velmora::rtl
