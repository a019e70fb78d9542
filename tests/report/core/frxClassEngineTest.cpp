/*
 * Tests how export filters, file transports, compressors, the engine and the preview pages attach
 * themselves to a report or to process-wide state. That state outlives a single object: the export
 * filter collection, the default dialog transport class, the registered compressor class and the
 * two factories. A test that changes it puts it back through scopes, a restoring struct or closing
 * calls, since later tests in the same process read it too. The stub classes override little or
 * nothing, so calling a step they leave out is expected to raise EAbstractError.
 */
#include "report/core/frxClassEngine.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Files.h"
#include "report/core/frxDsgnIntf.h"
#include "tests/report/core/frxClassFixture.h"

namespace velmora::report::test {
namespace {

// Counts the two closing steps that DoFinish runs. ExportObject has no override here, so calling
// it raises EAbstractError.
class TfrxTestExportFilter : public TfrxCustomExportFilter {
  VELMORA_CLASS(TfrxTestExportFilter, TfrxCustomExportFilter)

 public:
  explicit TfrxTestExportFilter(TComponent* owner) : TfrxCustomExportFilter(owner) {}
  Integer finishes = 0;
  Integer afterFinishes = 0;
  void Finish() override { ++finishes; }
  // The check runs before this method raises its own count: the first DoFinish compares 1 with 0 +
  // 1. A second AfterFinish without a Finish in between would compare 1 with 2 and fail.
  void AfterFinish() override {
    // AfterFinish always follows Finish.
    EXPECT_EQ(finishes, afterFinishes + 1);
    ++afterFinishes;
  }
};

// Adds nothing to its base but a class identity, which is what RegisteredClass is compared with.
// Compress stays without an override and so raises EAbstractError.
class TfrxTestCompressor : public TfrxCustomCompressor {
  VELMORA_CLASS(TfrxTestCompressor, TfrxCustomCompressor)

 public:
  explicit TfrxTestCompressor(TComponent* owner) : TfrxCustomCompressor(owner) {}
};

class TfrxOtherCompressor : public TfrxCustomCompressor {
  VELMORA_CLASS(TfrxOtherCompressor, TfrxCustomCompressor)

 public:
  explicit TfrxOtherCompressor(TComponent* owner) : TfrxCustomCompressor(owner) {}
};

class TfrxThirdCompressor : public TfrxCustomCompressor {
  VELMORA_CLASS(TfrxThirdCompressor, TfrxCustomCompressor)

 public:
  explicit TfrxThirdCompressor(TComponent* owner) : TfrxCustomCompressor(owner) {}
};

// A transport that would ask the user for a file; registered only by the test that needs it.
class TfrxTestDialogTransport : public TfrxIOTransportFile {
  VELMORA_CLASS(TfrxTestDialogTransport, TfrxIOTransportFile)

 public:
  explicit TfrxTestDialogTransport(TComponent* owner) : TfrxIOTransportFile(owner) {}
};

// StartReportCore runs before each test, so a process that runs several of them calls it
// repeatedly.
class frxClassEngine : public ::testing::Test {
 protected:
  void SetUp() override { StartReportCore(); }
};

// Compares addresses, not class names, so that two filters of the same class, one registered and
// one not, can be told apart.
bool listed(TfrxCustomExportFilter* filter) {
  auto& filters = GetExportFilterCollection();
  for (Integer i = 0; i < filters.Count(); ++i) {
    if (filters.Items(i) == filter) return true;
  }
  return false;
}

TEST_F(frxClassEngine, ExportFiltersJoinTheRegistryUnlessMadeUnregistered) {
  {
    // Construction alone adds the filter to the collection. It lives in this inner scope so that
    // the loop after it can look at the collection once the filter is gone; by then only class
    // names can be compared.
    TfrxTestExportFilter registered(nullptr);
    EXPECT_TRUE(listed(&registered));
    // The caller owns what CreateNoRegister returns. It comes back as the base type, so the cast
    // below proves that the class passed in was the one created.
    std::unique_ptr<TfrxCustomExportFilter> unregistered(
        TfrxCustomExportFilter::CreateNoRegister(TfrxTestExportFilter::StaticClass()));
    EXPECT_NE(dynamic_cast<TfrxTestExportFilter*>(unregistered.get()), nullptr);
    EXPECT_FALSE(listed(unregistered.get()));
  }
  // Destruction leaves the registry.
  for (Integer i = 0; i < GetExportFilterCollection().Count(); ++i)
    EXPECT_NE(GetExportFilterCollection().Items(i)->ClassName(), u"TfrxTestExportFilter");
}

TEST_F(frxClassEngine, ExportFilterDefaultsAndDefaultTransport) {
  TfrxTestExportFilter filter(nullptr);
  EXPECT_TRUE(filter.ShowDialog());
  EXPECT_TRUE(filter.UseFileCache());
  EXPECT_TRUE(filter.ShowProgress());
  EXPECT_FALSE(filter.OverwritePrompt());
  EXPECT_FALSE(filter.SlaveExport());
  EXPECT_EQ(filter.IOTransport(), nullptr);
  EXPECT_EQ(filter.Files(), nullptr);

  // The first call makes the transport and the second returns the same pointer, so the filter
  // keeps what it made.
  TfrxCustomIOTransport* first = filter.DefaultIOTransport();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->ClassName(), u"TfrxIOTransportFile");
  EXPECT_EQ(filter.DefaultIOTransport(), first);
  // The transport's class depends on ShowDialog, so changing it discards the one made.
  filter.SetIOTransport(first);
  // The transport was also set as the chosen one just before, so discarding it has to clear
  // IOTransport as well. The pointer in first must not be used after this call; the next
  // DefaultIOTransport supplies a transport again.
  filter.SetShowDialog(false);
  EXPECT_EQ(filter.IOTransport(), nullptr);
  EXPECT_NE(filter.DefaultIOTransport(), nullptr);

  // One DoFinish runs Finish and then AfterFinish, once each; the order is checked inside the
  // filter's own AfterFinish.
  filter.DoFinish();
  EXPECT_EQ(filter.finishes, 1);
  EXPECT_EQ(filter.afterFinishes, 1);
  EXPECT_THROW(filter.ExportObject(nullptr), EAbstractError);
}

// A transport given to a filter may be freed before the filter or after it: the filter then
// holds no transport, and the transport does not tell a freed filter of its end (ASan).
TEST_F(frxClassEngine, AFilterLetsGoOfAFreedTransport) {
  for (const bool transportFirst : {true, false}) {
    SCOPED_TRACE(transportFirst ? "transport freed first" : "filter freed first");
    // None of the three objects has an owner, so the unique_ptrs alone decide the order in which
    // they are freed.
    auto filter = std::make_unique<TfrxTestExportFilter>(nullptr);
    auto transport = std::make_unique<TfrxIOTransportFile>(nullptr);
    auto replaced = std::make_unique<TfrxIOTransportFile>(nullptr);
    filter->SetIOTransport(replaced.get());
    filter->SetIOTransport(transport.get());
    // The filter has already moved on to another transport, so the end of the replaced one must
    // leave the current pointer alone.
    replaced.reset();
    EXPECT_EQ(filter->IOTransport(), transport.get());
    if (transportFirst) {
      transport.reset();
      EXPECT_EQ(filter->IOTransport(), nullptr);
      filter.reset();
    } else {
      // This branch has no expectation of its own: a transport that still reached for the freed
      // filter would show up as a memory error under ASan.
      filter.reset();
      transport.reset();
    }
  }
}

TEST_F(frxClassEngine, DefaultTransportIsTheDialogOneOnlyWhenADialogIsWantedAndRegistered) {
  struct Case {
    bool dialogRegistered;
    bool showDialog;
    bool slaveExport;
    const char16_t* expected;
  };
  // The dialog class is chosen only in the first row. Each other row changes one condition: no
  // dialog wanted, a slave export, or no dialog class registered, and each falls back to the plain
  // file transport.
  const Case cases[] = {
      {true, true, false, u"TfrxTestDialogTransport"}, {true, false, false, u"TfrxIOTransportFile"},
      {true, true, true, u"TfrxIOTransportFile"},      {false, true, false, u"TfrxIOTransportFile"},
  };
  // The class is process-wide: the other tests see it as they found it.
  struct Restore {
    // Read when restore is constructed, before the loop first changes the class. The destructor
    // also runs when an ASSERT leaves the test early.
    const TClassInfo* saved = TfrxCustomIOTransport::DefaultDialogTransportClass();
    ~Restore() { TfrxCustomIOTransport::SetDefaultDialogTransportClass(saved); }
  } restore;
  for (const Case& c : cases) {
    TfrxCustomIOTransport::SetDefaultDialogTransportClass(c.dialogRegistered ? &TfrxTestDialogTransport::StaticClass()
                                                                             : nullptr);
    // A new filter for each row, because a filter keeps the default transport it has made.
    TfrxTestExportFilter filter(nullptr);
    filter.SetShowDialog(c.showDialog);
    filter.SetSlaveExport(c.slaveExport);
    TfrxCustomIOTransport* transport = filter.DefaultIOTransport();
    ASSERT_NE(transport, nullptr);
    EXPECT_EQ(transport->ClassName(), c.expected)
        << c.dialogRegistered << c.showDialog << c.slaveExport;
  }
}

TEST_F(frxClassEngine, TransportTakesItsSettingsFromTheFilter) {
  TfrxTestExportFilter filter(nullptr);
  filter.SetFileName(u"/srv/out/a.pdf");
  filter.SetDefaultPath(u"/srv/default");
  filter.SetDefaultExt(u".pdf");
  filter.SetFilterDesc(u"PDF file");
  filter.SetOverwritePrompt(true);
  TfrxIOTransportFile transport(nullptr);
  // Copies the settings at the time of the call, so a later change to the filter needs another
  // InitFromExport, as below.
  transport.InitFromExport(&filter);
  // The base path is the folder part of the file name with its closing slash; DefaultPath is not
  // used while the name has a folder.
  EXPECT_EQ(transport.BasePath(), u"/srv/out/");
  EXPECT_EQ(transport.FileName(), u"/srv/out/a.pdf");
  EXPECT_EQ(transport.DefaultExt(), u".pdf");
  EXPECT_EQ(transport.GetFilterString(), u"PDF file");
  EXPECT_TRUE(transport.OverwritePrompt());
  EXPECT_EQ(transport.FilterAccess(), faWrite);

  // Without a folder in the name, the base path is DefaultPath exactly as it was set, with no
  // slash added.
  filter.SetFileName(u"a.pdf");
  transport.InitFromExport(&filter);
  EXPECT_EQ(transport.BasePath(), u"/srv/default");
}

TEST_F(frxClassEngine, CompressorClassIsTheLastMadeAndComesBackOnDestruction) {
  // Holds only if no compressor made earlier in the process is still registered.
  EXPECT_EQ(TfrxCustomCompressor::RegisteredClass(), nullptr);
  {
    TfrxTestCompressor first(nullptr);
    EXPECT_EQ(TfrxCustomCompressor::RegisteredClass(), &TfrxTestCompressor::StaticClass());
    {
      // The newer compressor takes over the registration while it lives; its end hands it back to
      // the class of first.
      TfrxOtherCompressor second(nullptr);
      EXPECT_EQ(TfrxCustomCompressor::RegisteredClass(), &TfrxOtherCompressor::StaticClass());
    }
    EXPECT_EQ(TfrxCustomCompressor::RegisteredClass(), &TfrxTestCompressor::StaticClass());
    EXPECT_THROW(first.Compress(nullptr), EAbstractError);
  }
  EXPECT_EQ(TfrxCustomCompressor::RegisteredClass(), nullptr);
}

// Compressors made in the order 0, 1, 2 and freed in and out of order: each one freed puts
// back the class registered before it was made, even with a newer one alive. Each order
// ends with 0, so that nothing stays registered.
TEST_F(frxClassEngine, AFreedCompressorRestoresTheClassRegisteredBeforeIt) {
  // Indexed by the order of creation, so the numbers in freed and registeredAfter refer to these
  // entries as well as to made.
  const TClassInfo* const classes[] = {&TfrxTestCompressor::StaticClass(), &TfrxOtherCompressor::StaticClass(),
                                       &TfrxThirdCompressor::StaticClass()};
  struct Case {
    int freed[3];
    int registeredAfter[3];  // -1: none
  };
  // In the second row, freeing 1 puts back class 0 although 2 is still alive. Freeing 2 then puts
  // back class 1, which was registered when 2 was made, although that object is gone. Freeing 0
  // leaves none.
  const Case cases[] = {
      {{2, 1, 0}, {1, 0, -1}},
      {{1, 2, 0}, {0, 1, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "freed " << c.freed[0] << c.freed[1] << c.freed[2]);
    // A braced list is evaluated from left to right, which guarantees the creation order 0, 1, 2
    // that the expected values rest on.
    TfrxCustomCompressor* made[3] = {new TfrxTestCompressor(nullptr), new TfrxOtherCompressor(nullptr),
                                     new TfrxThirdCompressor(nullptr)};
    EXPECT_EQ(TfrxCustomCompressor::RegisteredClass(), classes[2]);
    for (int step = 0; step < 3; ++step) {
      // Each index appears once in freed, so no object is freed twice and none is left over.
      TObject::Free(made[c.freed[step]]);
      const int expected = c.registeredAfter[step];
      EXPECT_EQ(TfrxCustomCompressor::RegisteredClass(), expected < 0 ? nullptr : classes[expected])
          << "after step " << step;
    }
  }
}

TEST_F(frxClassEngine, CompressorWorkStreamIsATemporaryFileOnlyWithTheFileCache) {
  const String folder = CreateTempFolder(String(), u"cmp");
  TfrxReport report(nullptr);
  report.EngineOptions()->SetUseFileCache(true);
  report.EngineOptions()->SetTempDir(folder);
  // Declared outside the scope because the file name is needed after the compressor and its stream
  // are gone.
  String madeFile;
  {
    TfrxTestCompressor compressor(nullptr);
    compressor.SetReport(&report);
    compressor.CreateStream();
    auto* file = dynamic_cast<TFileStream*>(compressor.Stream());
    ASSERT_NE(file, nullptr);
    madeFile = file->FileName();
    EXPECT_TRUE(FileExists(madeFile));
  }
  EXPECT_FALSE(FileExists(madeFile));
  TfrxTestCompressor reportFile(nullptr);
  reportFile.SetReport(&report);
  // With this flag set the stream is in memory, even though the same report still has the file
  // cache switched on.
  reportFile.SetIsFR3File(true);
  reportFile.CreateStream();
  EXPECT_NE(dynamic_cast<TMemoryStream*>(reportFile.Stream()), nullptr);
  DeleteFolderTree(folder);
}

class TfrxStubEngine : public TfrxCustomEngine {
  VELMORA_CLASS(TfrxStubEngine, TfrxCustomEngine)

 public:
  explicit TfrxStubEngine(TfrxReport* report) : TfrxCustomEngine(report) {}
};

class TfrxStubPages : public TfrxCustomPreviewPages {
  VELMORA_CLASS(TfrxStubPages, TfrxCustomPreviewPages)

 public:
  explicit TfrxStubPages(TfrxReport* report) : TfrxCustomPreviewPages(report) {}
};

TEST_F(frxClassEngine, HooksGiveTheReportAnEngineAndPagesBoundToEachOther) {
  {
    // Made before the factories are installed, so it shows a report without them: no engine and no
    // pages.
    TfrxReport bare(nullptr);
    EXPECT_EQ(bare.Engine(), nullptr);
    EXPECT_EQ(bare.PreviewPages(), nullptr);
  }
  SetEngineFactory([](TfrxReport* report) { return std::make_unique<TfrxStubEngine>(report); });
  SetPreviewPagesFactory([](TfrxReport* report) { return std::make_unique<TfrxStubPages>(report); });
  {
    TfrxReport report(nullptr);
    ASSERT_NE(report.Engine(), nullptr);
    ASSERT_NE(report.PreviewPages(), nullptr);
    EXPECT_EQ(report.Engine()->Report(), &report);
    // The engine and the pages come from separate factories that know nothing of each other, so
    // the links in both directions are made outside the factories.
    EXPECT_EQ(report.Engine()->PreviewPages(), report.PreviewPages());
    EXPECT_EQ(report.PreviewPages()->Engine(), report.Engine());

    // Set on the report's options after the engine exists, so the engine must follow the current
    // option.
    report.EngineOptions()->SetDoublePass(true);
    EXPECT_TRUE(report.Engine()->DoublePass());
    report.Engine()->StopReport();
    EXPECT_TRUE(report.Terminated());
    EXPECT_THROW(report.Engine()->Run(true), EAbstractError);
    EXPECT_THROW(report.PreviewPages()->Clear(), EAbstractError);
    TfrxPreviewIntEventParams pointer;
    EXPECT_THROW(report.PreviewPages()->ObjectOver(0, 5, 5, mbLeft, {}, 1, 0, 0, pointer), EAbstractError);
  }
  // The factories serve every later report in the process; clearing them gives the following tests
  // bare reports again.
  SetEngineFactory(nullptr);
  SetPreviewPagesFactory(nullptr);
}

}  // namespace
}  // namespace velmora::report::test
