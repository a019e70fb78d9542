// Memory of long prepared reports: finished pages move to the document's temporary file,
// and exporting reads them back one at a time.

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "report/engine/frxPreviewPages.h"
#include "tests/report/engine/frxPreviewPagesFixture.h"
#include "tests/support/Process.h"

namespace velmora::report::test {
namespace {

constexpr Integer kPages = 2000;

// Fills the pages as the engine does, without pictures, so that only XML grows.
void fillPages(PreparedReport& fixture) {
  TfrxPreviewPages& pages = fixture.Pages();
  pages.Clear();
  pages.Initialize();
  fixture.Engine().SetRunning(true);
  fixture.Engine().SetFinalPass(true);
  pages.BeginPass();
  pages.AddSourcePage(fixture.design);
  for (Integer p = 0; p < kPages; ++p) {
    pages.AddPage(fixture.design);
    pages.AddObject(fixture.header);
    for (Integer r = 0; r < 12; ++r) {
      fixture.data->SetTop(60 + r * 130);
      fixture.headerShape->SetWidth(200 + r + p);
      pages.AddObject(fixture.data);
    }
  }
  fixture.Engine().SetRunning(false);
  pages.Finish();
}

// Loaded page items from the third page on.
Integer loadedPages(TfrxPreviewPages& pages) {
  TfrxXMLItem* items = pages.XMLDoc().Root()->FindItem(u"previewpages");
  Integer loaded = 0;
  for (Integer i = 2; i < items->Count(); ++i) loaded += items->Items(i)->Loaded() ? 1 : 0;
  return loaded;
}

// Counts the pages in memory at every page the filter is given.
class TfrxCountingFilter : public TfrxCustomExportFilter {
  VELMORA_CLASS(TfrxCountingFilter, TfrxCustomExportFilter)

 public:
  explicit TfrxCountingFilter(TComponent* owner) : TfrxCustomExportFilter(owner) { SetShowDialog(false); }
  void StartPage(TfrxReportPage*, Integer) override {
    ++pagesSeen;
    mostLoaded = std::max(mostLoaded, loadedPages(*pages));
  }
  void ExportObject(TfrxComponent*) override {}
  TfrxPreviewPages* pages = nullptr;
  Integer pagesSeen = 0;
  Integer mostLoaded = 0;
};

class PreparedPagesMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* dir = std::getenv("VELMORA_MEMORY_DIR")) {
      folder_ = dir;
      return;
    }
    folder_ = std::filesystem::temp_directory_path() / ("velmora-mem-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override {
    if (std::getenv("VELMORA_MEMORY_RUN") == nullptr) std::filesystem::remove_all(folder_);
  }
  bool folderEmpty() const { return std::filesystem::is_empty(folder_); }

  void useFileCache(PreparedReport& fixture, bool on) {
    fixture.report->EngineOptions()->SetUseFileCache(on);
    fixture.report->EngineOptions()->SetMaxMemSize(1);
    fixture.report->EngineOptions()->SetTempDir(UTF8ToString(folder_.string()));
  }

  // Growth of the resident size while a separate process of this test program fills the
  // pages; freed memory is not held back for error detection there, so it can be reused.
  long growthOfRun(bool fileCache) {
    const std::string command = "VELMORA_MEMORY_RUN=" + std::string(fileCache ? "cache" : "plain") +
                                " VELMORA_MEMORY_DIR='" + folder_.string() +
                                "' ASAN_OPTIONS=quarantine_size_mb=0:detect_leaks=0 /proc/" +
                                std::to_string(::getpid()) +
                                "/exe --gtest_filter=PreparedPagesMemoryTest.FillsPagesInASeparateRun 2>&1";
    const auto result = velmora::testing::RunCommand(command);
    const auto at = result.output.find("growth=");
    EXPECT_NE(at, std::string::npos) << result.output;
    return at == std::string::npos ? -1 : std::stol(result.output.substr(at + 7));
  }

  std::filesystem::path folder_;
};

TEST_F(PreparedPagesMemoryTest, FinishedPagesLiveInTheTemporaryFileAndComeBackOneAtATime) {
  PreparedReport fixture;
  useFileCache(fixture, true);
  fillPages(fixture);
  TfrxPreviewPages& pages = fixture.Pages();
  ASSERT_EQ(pages.GetCount(), kPages);
  TfrxXMLItem* items = pages.XMLDoc().Root()->FindItem(u"previewpages");
  EXPECT_TRUE(items->Items(0)->Loaded());
  EXPECT_TRUE(items->Items(1)->Loaded());
  // Only the pages since the last move out (less than a megabyte of them) stay in memory.
  const Integer loaded = loadedPages(pages);
  EXPECT_LT(loaded, kPages / 20);
  EXPECT_TRUE(items->Items(kPages - 1)->Loaded());
  EXPECT_FALSE(folderEmpty());

  TfrxCountingFilter filter(nullptr);
  filter.pages = &pages;
  const auto target = folder_ / "export.out";
  filter.SetFileName(UTF8ToString(target.string()));
  EXPECT_TRUE(pages.Export(&filter));
  EXPECT_EQ(filter.pagesSeen, kPages);
  EXPECT_LE(filter.mostLoaded, loaded + 1);
  EXPECT_LE(loadedPages(pages), loaded);

  // A page read back draws as it was stored.
  EXPECT_FALSE(DrawnPixels(pages, kPages / 2).empty());
  pages.Clear();
  std::filesystem::remove(target);
  EXPECT_TRUE(folderEmpty());
}

// Kilobytes of a line of /proc/self/status.
long statusKiB(const std::string& key) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(key + ":", 0) == 0) return std::stol(line.substr(key.size() + 1));
  }
  return -1;
}

// The run that TheFileCacheKeepsThePeakBelowARunWithoutIt starts in a process of its own.
TEST_F(PreparedPagesMemoryTest, FillsPagesInASeparateRun) {
  const char* mode = std::getenv("VELMORA_MEMORY_RUN");
  if (mode == nullptr) GTEST_SKIP() << "run by TheFileCacheKeepsThePeakBelowARunWithoutIt";
  PreparedReport fixture;
  useFileCache(fixture, std::string(mode) == "cache");
  const long before = statusKiB("VmRSS");
  std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
  fillPages(fixture);
  EXPECT_EQ(fixture.Pages().GetCount(), kPages);
  std::printf("growth=%ld\n", statusKiB("VmHWM") - before);
}

TEST_F(PreparedPagesMemoryTest, TheFileCacheKeepsThePeakBelowARunWithoutIt) {
  const long withCache = growthOfRun(true);
  const long withoutCache = growthOfRun(false);
  EXPECT_LT(withCache, withoutCache) << withCache << " KiB with, " << withoutCache << " KiB without";
  EXPECT_TRUE(folderEmpty());
}

TEST_F(PreparedPagesMemoryTest, OnePageInTheCacheStaysSafeThroughDrawingEditingAndExport) {
  PreparedReport fixture;
  useFileCache(fixture, true);
  fixture.report->PreviewOptions()->SetPagesInCache(1);
  fixture.Run(6, 2);
  TfrxPreviewPages& pages = fixture.Pages();
  for (Integer i = 0; i < pages.GetCount(); ++i) {
    DrawnPixels(pages, i);
    TfrxReportPage* page = pages.GetPage((i + 3) % pages.GetCount());
    auto* band = static_cast<TfrxComponent*>(page->Objects().Items(1));
    band->SetTop(band->Top() + 1);
    pages.ModifyObject(band);
    pages.GetPage(i);
  }
  pages.AddEmptyPage(2);
  pages.DeletePage(4);
  pages.ModifyPage(3, pages.GetPage(1));
  TfrxCountingFilter filter(nullptr);
  filter.pages = &pages;
  filter.SetFileName(UTF8ToString((folder_ / "export.out").string()));
  EXPECT_TRUE(pages.Export(&filter));
  EXPECT_EQ(filter.pagesSeen, 6);
  pages.Clear();
  std::filesystem::remove(folder_ / "export.out");
  EXPECT_TRUE(folderEmpty());
}

}  // namespace
}  // namespace velmora::report::test
