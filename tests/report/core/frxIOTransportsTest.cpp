/*
 * Drives the file transport against a fresh folder on disk and checks what lies there afterwards.
 * Bytes written to a stream stay away from the target until Commit puts them there; closing or
 * destroying the transport without Commit leaves the old file as it was. Many tests follow the
 * order GetStream, write, Commit, CloseFilter, and leave out or repeat a step to see what remains.
 * The others cover names that climb out of the base path, the temporary container, the registry
 * hook and the filter for compressed reports.
 */
#include "report/core/frxIOTransports.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "platform/rtl/Files.h"
#include "platform/rtl/Strings.h"
#include "report/core/frxClassEngine.h"
#include "tests/report/core/frxClassFixture.h"
#include "tests/support/ScopedEnv.h"

namespace velmora::report {
namespace {

using namespace rtl;
namespace fs = std::filesystem;

// A file that is missing gives an empty string, like an empty file. The checks compare with text
// that is not empty, so a missing file still fails them.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Writes the bytes without a closing zero, so the file's size is the length of the text.
void writeText(TStream* stream, const std::string& text) { stream->Write(text.data(), static_cast<Integer>(text.size())); }

// The names of the folder's entries.
std::vector<std::string> entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  // A directory iterator gives its entries in no set order; sorting lets a test compare the whole
  // list.
  std::sort(names.begin(), names.end());
  return names;
}

// A fresh folder that stands for "c:\velmora".
class frxTransports : public ::testing::Test {
 protected:
  void SetUp() override {
    test::RegisterTestClasses();
    std::string pattern = "/tmp/velmora-transport-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    home_ = pattern;
    // From here on "c:\velmora" leads to the fresh folder. The variable must be set before a
    // transport resolves a path.
    env_.emplace("VELMORA_HOME", home_.string());
  }
  void TearDown() override {
    env_.reset();
    fs::remove_all(home_);
  }
  // A writing file transport under c:\velmora\x.
  std::unique_ptr<TfrxIOTransportFile> writer() {
    // The cast is valid because the class passed in is the one that gets created; CreateNoRegister
    // returns it as its base type.
    std::unique_ptr<TfrxIOTransportFile> transport(
        static_cast<TfrxIOTransportFile*>(TfrxCustomIOTransport::CreateNoRegister(TfrxIOTransportFile::StaticClass())));
    transport->SetBasePath(u"c:\\velmora\\x");
    transport->SetFilterAccess(faWrite);
    return transport;
  }
  fs::path home_;
  std::optional<velmora::test::ScopedEnv> env_;
};

TEST_F(frxTransports, WritesUnderTheBasePathAndReplacesTheTargetOnlyOnCommit) {
  fs::create_directories(home_ / "x" / "a");
  std::ofstream(home_ / "x" / "a" / "b.pdf") << "old";
  auto transport = writer();
  TStream* stream = transport->GetStream(u"c:\\velmora\\x\\a\\b.pdf");
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(transport->GetStream(u"c:\\velmora\\x\\a\\b.pdf"), stream) << "same name, same access, same stream";
  writeText(stream, "new");
  EXPECT_EQ(readFile(home_ / "x" / "a" / "b.pdf"), "old") << "the target stays whole while the export runs";
  transport->Commit();
  EXPECT_EQ(readFile(home_ / "x" / "a" / "b.pdf"), "new");
  // The folder holds the target alone, so whatever file carried the new bytes until Commit is gone
  // as well.
  EXPECT_EQ(entries(home_ / "x" / "a"), std::vector<std::string>{"b.pdf"});
  transport->CloseFilter();
  EXPECT_EQ(readFile(home_ / "x" / "a" / "b.pdf"), "new");

  // Reading after writing the same name opens the file anew.
  auto again = writer();
  TStream* written = again->GetStream(u"c:\\velmora\\x\\c.txt");
  writeText(written, "text");
  again->Commit();
  // The access is part of what identifies an open stream: the same name in another access gives a
  // different one, which starts at the beginning of the file.
  again->SetFilterAccess(faRead);
  TStream* read = again->GetStream(u"c:\\velmora\\x\\c.txt");
  char buffer[8] = {};
  // Eight bytes are asked for and four come back. The buffer was zeroed, so the bytes after "text"
  // end the string.
  EXPECT_EQ(read->Read(buffer, sizeof buffer), 4);
  EXPECT_EQ(std::string(buffer), "text");
}

// A name written twice in one session ends with its last write, however the name is written
// again: enough rounds that an order left to chance would show.
TEST_F(frxTransports, TheLastWriteOfANameWins) {
  const struct {
    const char* name;
    bool reopenClosed;
  } ways[] = {{"written again after FreeStream", false}, {"reopened by LoadClosedStreams", true}};
  fs::create_directories(home_ / "x");
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    for (int round = 0; round < 40; ++round) {
      auto transport = writer();
      TStream* first = transport->GetStream(u"c:\\velmora\\x\\d.txt");
      writeText(first, "first");
      // The first write is closed but not yet committed, so the session now holds a finished
      // "first" for this name when the second stream is opened.
      transport->FreeStream(first);
      TStream* second = nullptr;
      if (way.reopenClosed) {
        transport->LoadClosedStreams();
        // LoadClosedStreams returns nothing, so the reopened stream is taken from the file's node.
        // Its write must replace "first" just as a stream from GetStream does.
        second = static_cast<TStream*>(transport->RootNode()->Find(u"d.txt")->ObjectData());
      } else {
        second = transport->GetStream(u"c:\\velmora\\x\\d.txt");
      }
      ASSERT_NE(second, nullptr);
      writeText(second, "second");
      transport->Commit();
      transport->CloseFilter();
      ASSERT_EQ(readFile(home_ / "x" / "d.txt"), "second") << "round " << round;
      ASSERT_EQ(entries(home_ / "x"), std::vector<std::string>{"d.txt"}) << "round " << round;
    }
  }
}

// A read of a name written in the same session, before Commit, sees the written bytes; the
// write still reaches the target at Commit, and not without it.
TEST_F(frxTransports, AReadAfterAWriteSeesTheWrite) {
  fs::create_directories(home_ / "x");
  for (const bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "committed" : "closed without commit");
    // Written anew in each pass, because the committed pass leaves "written" in the file and the
    // second pass must start from "old".
    std::ofstream(home_ / "x" / "e.txt") << "old";
    auto transport = writer();
    writeText(transport->GetStream(u"c:\\velmora\\x\\e.txt"), "written");
    transport->SetFilterAccess(faRead);
    TStream* read = transport->GetStream(u"c:\\velmora\\x\\e.txt");
    char buffer[16] = {};
    // Seven bytes are the length of "written"; a read of the untouched target would return the
    // three of "old".
    EXPECT_EQ(read->Read(buffer, sizeof buffer), 7);
    EXPECT_EQ(std::string(buffer), "written");
    // The transport is in read access by now. Commit must still deliver the write that was made
    // before the switch.
    if (commit) transport->Commit();
    transport->CloseFilter();
    EXPECT_EQ(readFile(home_ / "x" / "e.txt"), commit ? "written" : "old");
    EXPECT_EQ(entries(home_ / "x"), std::vector<std::string>{"e.txt"});
  }
}

TEST_F(frxTransports, MissingFoldersAreCreatedBelowTheBasePath) {
  auto transport = writer();
  // Neither "x" nor "a" exists yet. GetStream makes both, and the check that follows finds them
  // before Commit has run.
  writeText(transport->GetStream(u"c:\\velmora\\x\\a\\b.pdf"), "%PDF");
  EXPECT_TRUE(fs::is_directory(home_ / "x" / "a"));
  ASSERT_NE(transport->GetFileNode(), nullptr);
  // The node carries the last part of the name alone; the folder "a" is a node of its own above
  // it.
  EXPECT_EQ(transport->GetFileNode()->Name(), u"b.pdf");
  transport->Commit();
  EXPECT_EQ(readFile(home_ / "x" / "a" / "b.pdf"), "%PDF");
}

TEST_F(frxTransports, AFailedOrStoppedExportLeavesTheOldTargetAndNoTemporaryFile) {
  fs::create_directories(home_ / "x");
  std::ofstream(home_ / "x" / "day.pdf") << "yesterday";
  // The first pass closes the filter and then destroys the transport; the second destroys it with
  // the filter still open. Without a Commit, both must end the same way.
  for (bool closeFirst : {true, false}) {
    auto transport = writer();
    writeText(transport->GetStream(u"c:\\velmora\\x\\day.pdf"), "half a");
    if (closeFirst) transport->CloseFilter();
    transport.reset();
    EXPECT_EQ(readFile(home_ / "x" / "day.pdf"), "yesterday");
    EXPECT_EQ(entries(home_ / "x"), std::vector<std::string>{"day.pdf"});
  }
}

// A container deleted with its file still open takes the stream with it: the commit that
// follows ends, writes the files that are left and drops the one that is gone.
TEST_F(frxTransports, ACommitAfterTheFilesContainerWasDeletedDropsThatFile) {
  fs::create_directories(home_ / "x" / "gone");
  std::ofstream(home_ / "x" / "gone" / "b.pdf") << "old";
  auto transport = writer();
  writeText(transport->GetStream(u"c:\\velmora\\x\\gone\\b.pdf"), "lost");
  writeText(transport->GetStream(u"c:\\velmora\\x\\kept.pdf"), "kept");
  // The container is named relative to the base path. Deleting it removes the node and its
  // streams, while the folder on disk keeps its old file.
  transport->DeleteContainer(u"gone");
  transport->Commit();
  EXPECT_EQ(readFile(home_ / "x" / "kept.pdf"), "kept");
  EXPECT_EQ(readFile(home_ / "x" / "gone" / "b.pdf"), "old");
  EXPECT_EQ(entries(home_ / "x" / "gone"), std::vector<std::string>{"b.pdf"});
  // A second Commit has nothing left to write and must simply return, without coming back to the
  // file that was dropped.
  transport->Commit();
}

// The stream a deleted container freed leaves its address free, and the next stream made
// usually gets it: the commit must still know the abandoned file from the new one.
TEST_F(frxTransports, AFileMadeAfterADeletedContainerDoesNotBringTheAbandonedOneBack) {
  fs::create_directories(home_ / "x" / "gone");
  std::ofstream(home_ / "x" / "gone" / "b.pdf") << "old";
  auto transport = writer();
  writeText(transport->GetStream(u"c:\\velmora\\x\\gone\\b.pdf"), "lost");
  transport->DeleteContainer(u"gone");
  // This stream is made right after the other was freed, so the two may share an address. If files
  // were told apart by that address alone, "lost" could reach gone\b.pdf or "new" could be left
  // out.
  writeText(transport->GetStream(u"c:\\velmora\\x\\new.pdf"), "new");
  transport->Commit();
  EXPECT_EQ(readFile(home_ / "x" / "new.pdf"), "new");
  EXPECT_EQ(readFile(home_ / "x" / "gone" / "b.pdf"), "old");
  EXPECT_EQ(entries(home_ / "x" / "gone"), std::vector<std::string>{"b.pdf"});
  EXPECT_EQ(entries(home_ / "x"), (std::vector<std::string>{"gone", "new.pdf"}));
}

// An export to a bare file name, without a default path, writes into the current folder:
// nothing goes to the root of the file system.
TEST_F(frxTransports, AnExportToABareNameWritesIntoTheCurrentFolder) {
  const fs::path previous = fs::current_path();
  fs::create_directories(home_ / "work");
  // The current folder belongs to the whole process, so it must be put back before the test ends.
  // Nothing up to that line uses ASSERT, which would return early and leave later tests in a
  // folder that gets removed.
  fs::current_path(home_ / "work");
  // The process number keeps runs side by side apart and makes it unlikely that the file removed
  // from the root below belongs to someone else.
  const std::string bare = "velmora-bare-" + std::to_string(getpid()) + ".pdf";
  const fs::path atRoot = fs::path("/") / bare;
  {
    TfrxCustomExportFilter filter(nullptr);
    filter.SetFileName(UTF8ToString(bare));
    auto transport = writer();
    // Takes the place of the base path that writer() set: the file ends up in "work" and not under
    // "x".
    transport->InitFromExport(&filter);
    writeText(transport->GetStream(UTF8ToString(bare)), "%PDF");
    transport->Commit();
  }
  fs::current_path(previous);
  const bool wroteAtRoot = fs::exists(atRoot);
  // Removed before the checks, so a failing run leaves nothing at the root.
  fs::remove(atRoot);
  EXPECT_FALSE(wroteAtRoot);
  EXPECT_EQ(readFile(home_ / "work" / bare), "%PDF");
}

TEST_F(frxTransports, NamesStayInsideTheBasePath) {
  auto transport = writer();
  // Three ways out of the base: a full path below it, a relative one, and one with forward
  // slashes. In the last, "a" goes down one level, the first ".." returns to the base and the
  // second leaves it.
  const String names[] = {u"c:\\velmora\\x\\..\\escape.pdf", u"..\\escape.pdf", u"a/../../escape.pdf"};
  for (const String& name : names) {
    try {
      transport->GetStream(name);
      // Reached when GetStream accepts the name, which is the failure here.
      ADD_FAILURE() << StringToUTF8(name);
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), u"Unable to parse path : \"" + name + u"\" to Nodes");
    }
  }
  EXPECT_FALSE(fs::exists(home_ / "escape.pdf"));
  // The base path counts only at the start of a name.
  writeText(transport->GetStream(u"sub\\c:\\velmora\\x.pdf"), "1");
  transport->Commit();
  // Away from the start of the name, "c:" is an ordinary folder name and the parts after it become
  // folders below "sub".
  EXPECT_TRUE(fs::exists(home_ / "x" / "sub" / "c:" / "velmora" / "x.pdf"));
}

TEST_F(frxTransports, TemporaryContainerIsRemovedWithoutFollowingLinks) {
  fs::create_directories(home_ / "keep");
  std::ofstream(home_ / "keep" / "precious.txt") << "keep me";
  auto owner = writer();
  TfrxCustomIOTransport* temp = owner->TempFilter();
  const fs::path folder = ToSystemPath(temp->BasePath());
  ASSERT_TRUE(fs::is_directory(folder));
  EXPECT_EQ(folder.parent_path(), fs::path(ToSystemPath(TempFolderPath())).parent_path());
  writeText(temp->GetStream(u"page1.bin"), "page");
  // The bytes are read back before any Commit, unlike those of a transport that writes to a
  // target.
  EXPECT_EQ(readFile(folder / "page1.bin"), "page") << "a temporary container is written in place";
  // The link leads to a folder outside the container. Closing must remove the link itself;
  // following it would delete precious.txt.
  fs::create_directory_symlink(home_ / "keep", folder / "link");
  owner->CloseFilter();
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_EQ(readFile(home_ / "keep" / "precious.txt"), "keep me");

  // A folder that does not exist is no error: an exception here would fail the test.
  DeleteFolderTree(UTF8ToString((home_ / "nosuch").string()));
  EXPECT_TRUE(fs::exists(home_ / "keep" / "precious.txt"));
}

TEST_F(frxTransports, RegistrationAndVisibility) {
  std::vector<std::pair<TfrxCustomIOTransport*, bool>> calls;
  // Notes the transport and whether it was added or removed. The lambda refers to the local
  // vector, so the hook must not outlast it.
  SetTransportRegistryHook([&](TfrxCustomIOTransport* transport, bool add) { calls.emplace_back(transport, add); });
  {
    TfrxIOTransportFile registered(nullptr);
    EXPECT_TRUE(registered.GetVisibility().Empty());
    EXPECT_EQ(registered.GetDescription(), u"File");
    // Declared after the original, so the clone is destroyed first and its pointer to the original
    // stays valid throughout. The count of two after the block also shows that neither making nor
    // destroying the clone called the hook.
    std::unique_ptr<TfrxCustomIOTransport> clone(registered.CreateFilterClone(fvExport));
    EXPECT_EQ(clone->OriginalCopy(), &registered);
    EXPECT_EQ(clone->CreatedFrom(), fvExport);
    EXPECT_EQ(calls.size(), 1u) << "clones stay out of the registry";
  }
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_TRUE(calls[0].second);
  EXPECT_FALSE(calls[1].second);
  // The transport is gone by now; the two addresses are compared but not followed.
  EXPECT_EQ(calls[0].first, calls[1].first);
  SetTransportRegistryHook(nullptr);
  EXPECT_EQ(TfrxCustomIOTransport::DefaultIOTransportClass(), &TfrxIOTransportFile::StaticClass());
}

TEST_F(frxTransports, CompressedReportFilter) {
  TfrxReport report(nullptr);
  std::unique_ptr<TfrxSaveToCompressedFilter> filter(static_cast<TfrxSaveToCompressedFilter*>(
      TfrxCustomIOTransport::CreateNoRegister(TfrxSaveToCompressedFilter::StaticClass())));
  EXPECT_EQ(filter->GetVisibility(), (TfrxFilterVisibility{fvDesignerFileFilter, fvPreviewFileFilter}));
  EXPECT_EQ(filter->DefaultExt(), u".fp3");
  EXPECT_EQ(filter->GetDescription(), u"dsComprRepFilter") << "the English texts have no entry: the key shows";
  filter->SetIsFR3File(false);
  EXPECT_EQ(filter->GetFilterString(), u"dsComprRepFilter") << "not made from the preview";
  // The filter string depends on where a filter was created from: this clone, made for the
  // preview, shows the text and mask, while the original with the same settings shows the bare
  // key.
  std::unique_ptr<TfrxCustomIOTransport> fromPreview(filter->CreateFilterClone(fvPreview));
  EXPECT_EQ(fromPreview->GetFilterString(), u"Compressed prepared report (*.fp3)|*.fp3");
  filter->SetReport(&report);
  // Opening the filter switches on the report's own Compressed option, so the report has to be set
  // beforehand. It is declared before the filter and therefore outlives it.
  EXPECT_TRUE(filter->OpenFilter());
  EXPECT_TRUE(report.ReportOptions()->Compressed());
}

}  // namespace
}  // namespace velmora::report
