/*
 * Checks that a report survives the ways it travels: report XML in streams and files, a form
 * description written by TWriter and read by TReader, and packed or enciphered data. The usual
 * path is design, save, load into a second report, compare objects and save again to the same
 * bytes. Further cases put a parent report or template underneath, where relative names, password
 * questions, name clashes and cycles have to be settled. Prompts, the current folder and the
 * window backend belong to the process, so cases that change them put the former value back.
 * Crypter cases run in their own process.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Filer.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"
#include "platform/ui/Forms.h"
#include "platform/ui/UIBackend.h"
#include "report/core/frxClassBands.h"
#include "report/core/frxClassEngine.h"
#include "report/core/frxClassMemo.h"
#include "report/core/frxClassOptions.h"
#include "report/core/frxClassPages.h"
#include "report/core/frxClassShapes.h"
#include "report/core/frxDataSet.h"
#include "report/core/frxIOTransports.h"
#include "report/core/frxVariables.h"
#include "report/core/frxZLib.h"
#include "tests/report/core/frxClassFixture.h"
#include "tests/report/core/frxReportFormFixture.h"
#include "tests/support/Process.h"

namespace velmora::report::test {
namespace {

// fmCreate starts the file anew, and the stream closes it on return, so a load right after finds
// the whole text.
void writeFile(const String& name, const std::string& text) {
  TFileStream file(name, fmCreate);
  file.WriteBuffer(text.data(), static_cast<Integer>(text.size()));
}

// A preview control that only records that it was attached.
class TfrxTestPreview : public TfrxCustomPreview {
  VELMORA_CLASS(TfrxTestPreview, TfrxCustomPreview)

 public:
  explicit TfrxTestPreview(TComponent* owner) : TfrxCustomPreview(owner) {}
  bool Init(TfrxReport*, TfrxCustomPreviewPages*) override { return true; }
};

// Accepts a few bytes, then fails as a full disk would.
class TFailingStream : public TMemoryStream {
  VELMORA_CLASS(TFailingStream, TMemoryStream)

 public:
  Integer Write(const void* buffer, Integer count) override {
    // The limit counts what is already held plus the new block and raises before storing any of
    // it: with 60 bytes held, 4 more fit and 5 raise.
    if (Size() + count > 64) throw EWriteError(u"Stream write error");
    return TMemoryStream::Write(buffer, count);
  }
};

class frxClassPersistence : public ReportOnFormTest<> {
 protected:
  void SetUp() override {
    ReportOnFormTest::SetUp();
    // Each case writes into a folder of its own, so fixed names such as own.fr3 and base.fr3
    // cannot meet between cases; TearDown removes the folder with its contents.
    folder_ = CreateTempFolder(String(), u"rep");
    // Silent mode makes report_ collect its errors in Errors() instead of showing or raising them;
    // cases that want another mode set it themselves.
    report_.EngineOptions()->SetNewSilentMode(simSilent);
  }
  void TearDown() override { DeleteFolderTree(folder_); }

  // Pages, a text object, a dataset on the data page and variables with a category.
  void designReport(TfrxReport& report) {
    auto* page = new TfrxTestPage(&report);
    page->SetName(u"Page1");
    auto* band = new TfrxTestBand(page);
    band->SetName(u"Band1");
    band->SetBounds(0, 20, 700, 40);
    auto* memo = new TfrxTestMemoView(band);
    memo->SetName(u"Memo1");
    memo->SetBounds(10, 2, 200, 18);
    memo->Memo().SetText(u"[frxUserDataSet1.\"a\"] & <Greeting>");
    // The dataset starts on Page1; CheckDataPage at the end moves it to the data page, which a
    // loaded report has as well. Without that call a saved and reloaded report would differ from
    // this one.
    auto* dataSet = new TfrxUserDataSet(page);
    dataSet->SetName(u"UserDataSet1");
    dataSet->SetUserName(u"frxUserDataSet1");
    report.DataSets()->Add(dataSet);
    report.Variables()->AddVariable(String(), u" Texts", Variant());
    report.Variables()->SetVariables(u"Greeting", Variant(u"'Grüß dich'"));
    report.Variables()->SetVariables(u"Limit", Variant(u"12.5"));
    // The password locks the saved text: a receiving report needs it as hidden password or through
    // the prompt, and cases that are not about passwords empty it first.
    report.ReportOptions()->SetPassword(u"secret");
    report.CheckDataPage();
  }

  String folder_;
  TfrxReport report_{nullptr};
};

TEST_F(frxClassPersistence, SaveLoadSaveGivesTheSameBytes) {
  designReport(report_);
  const std::string first = saveText(report_);
  EXPECT_TRUE(testing::XmlLintAccepts(first)) << first;
  EXPECT_NE(first.find("<Datasets>"), std::string::npos) << first;
  EXPECT_NE(first.find("<Variables>"), std::string::npos) << first;

  TfrxReport copy(nullptr);
  copy.EngineOptions()->SetNewSilentMode(simSilent);
  // The copy knows the password, so the load is not held at the gate.
  copy.ReportOptions()->SetHiddenPassword(u"secret");
  loadText(copy, first);
  EXPECT_EQ(copy.Errors().Count(), 0) << StringToUTF8(copy.Errors().Text());
  EXPECT_EQ(saveText(copy), first);

  auto* memo = dynamic_cast<TfrxTestMemoView*>(copy.FindObject(u"Memo1"));
  ASSERT_NE(memo, nullptr);
  EXPECT_EQ(memo->Memo().Text(), u"[frxUserDataSet1.\"a\"] & <Greeting>\r\n");
  ASSERT_EQ(copy.DataSets()->Count(), 1);
  // The entry must point to the copy's own dataset object, found again by the load, not merely
  // carry the right name.
  EXPECT_EQ(copy.DataSets()->Items(0)->DataSet(), copy.FindObject(u"UserDataSet1"));
  EXPECT_EQ(copy.Variables()->Variables(u"Greeting"), Variant(u"'Grüß dich'"));
  EXPECT_EQ(copy.ReportOptions()->Password(), u"secret");
}

TEST_F(frxClassPersistence, PasswordIsStoredLoweredByTenAndComesBackAlsoAfterAFailedSave) {
  report_.ReportOptions()->SetPassword(u"secret");
  const std::string text = saveText(report_);
  // 's' - 10 = 'i', 'e' - 10 = '[', 'c' - 10 = 'Y', 'r' - 10 = 'h', 't' - 10 = 'j'.
  EXPECT_NE(text.find("ReportOptions.Password=\"i[Yh[j\""), std::string::npos) << text;
  EXPECT_EQ(report_.ReportOptions()->Password(), u"secret");

  // A save that fails half way has to leave the report usable: the password readable again and the
  // preview still attached. The XML is longer than the stream's 64 bytes, so Write is certain to
  // raise.
  TfrxTestPreview preview(nullptr);
  report_.SetPreview(&preview);
  TFailingStream failing;
  EXPECT_THROW(report_.SaveToStream(&failing), EWriteError);
  EXPECT_EQ(report_.ReportOptions()->Password(), u"secret");
  EXPECT_EQ(report_.Preview(), &preview);
  // The preview is a local object and report_ outlives it, so it is detached before it goes.
  report_.SetPreview(nullptr);
}

TEST_F(frxClassPersistence, ALoadChangesOnlyTheOptionsAFileMayDecide) {
  // The source moves these settings away from what report_ has, so whatever a load takes over
  // shows: DoublePass and OutlineVisible arrive, the others stay as they were in report_.
  TfrxReport source(nullptr);
  source.EngineOptions()->SetDoublePass(true);
  source.EngineOptions()->SetTempDir(u"/from/file");
  source.EngineOptions()->SetMaxMemSize(77);
  source.EngineOptions()->SetUseFileCache(true);
  source.PreviewOptions()->SetOutlineVisible(true);
  source.PreviewOptions()->SetModal(false);
  source.PreviewOptions()->SetZoom(3);
  source.SetIniFile(u"\\Software\\Elsewhere");
  source.SetOldStyleProgress(true);
  source.SetShowProgress(false);
  source.SetStoreInDFM(false);
  const std::string text = saveText(source);

  report_.EngineOptions()->SetTempDir(u"/kept");
  report_.EngineOptions()->SetMaxMemSize(20);
  report_.PreviewOptions()->SetZoom(1.5);
  // Settings of this program run, and the form's design information, are not the file's.
  TfrxTestPreview preview(nullptr);
  report_.SetPreview(&preview);
  const String iniFile = report_.IniFile();
  report_.SetDesignInfo(0x00280010);
  loadText(report_, text);
  EXPECT_EQ(report_.Preview(), &preview);
  EXPECT_EQ(report_.IniFile(), iniFile);
  EXPECT_FALSE(report_.OldStyleProgress());
  EXPECT_TRUE(report_.ShowProgress());
  EXPECT_TRUE(report_.StoreInDFM());
  EXPECT_EQ(report_.DesignInfo(), 0x00280010);
  report_.SetPreview(nullptr);
  EXPECT_TRUE(report_.EngineOptions()->DoublePass());
  EXPECT_TRUE(report_.PreviewOptions()->OutlineVisible());
  EXPECT_EQ(report_.EngineOptions()->TempDir(), u"/kept");
  EXPECT_EQ(report_.EngineOptions()->MaxMemSize(), 20);
  EXPECT_FALSE(report_.EngineOptions()->UseFileCache());
  EXPECT_EQ(report_.EngineOptions()->NewSilentMode(), simSilent);
  EXPECT_TRUE(report_.PreviewOptions()->Modal());
  EXPECT_EQ(report_.PreviewOptions()->Zoom(), 1.5);
}

TEST_F(frxClassPersistence, DataPageComesFirstAndHoldsTheDialogComponents) {
  auto* page = new TfrxTestPage(&report_);
  page->SetName(u"Page1");
  // Three components dropped on the same spot of a page; the check moves them to the data page and
  // lays them out in a row, 64 apart from 60 on, at a top of 20.
  for (const char16_t* name : {u"A", u"B", u"C"}) {
    auto* dataSet = new TfrxUserDataSet(page);
    dataSet->SetName(String(u"DataSet") + name);
    dataSet->SetBounds(300, 300, 20, 20);
  }
  report_.CheckDataPage();
  ASSERT_EQ(report_.Objects().Count(), 2);
  // The list hands out untyped pointers. They go back to TObject first, because dynamic_cast needs
  // a class type to start from.
  auto* dataPage = dynamic_cast<TfrxDataPage*>(static_cast<TObject*>(report_.Objects().Items(0)));
  ASSERT_NE(dataPage, nullptr);
  EXPECT_EQ(dataPage->Name(), u"Data");
  const Extended lefts[] = {60, 124, 188};
  for (Integer n = 0; n < 3; ++n) {
    auto* c = static_cast<TfrxComponent*>(dataPage->Objects().Items(n));
    EXPECT_EQ(c->Left(), lefts[n]) << n;
    EXPECT_EQ(c->Top(), 20) << n;
  }
  EXPECT_EQ(page->Objects().Count(), 0);

  // A second check finds the page and adds none; a clash with "Data" takes another name.
  report_.CheckDataPage();
  EXPECT_EQ(report_.Objects().Count(), 2);
  TfrxReport clash(nullptr);
  auto* named = new TfrxTestPage(&clash);
  named->SetName(u"Data");
  clash.CheckDataPage();
  auto* made = static_cast<TfrxComponent*>(clash.Objects().Items(0));
  EXPECT_EQ(made->ClassName(), u"TfrxDataPage");
  EXPECT_NE(made->Name(), u"Data");
}

TEST_F(frxClassPersistence, FilesRoundTripAndAMissingFileChangesNothing) {
  designReport(report_);
  const String name = folder_ + u"/sub/report.fr3";
  ForceDirectories(folder_ + u"/sub");
  report_.SaveToFile(name);
  TfrxReport loaded(nullptr);
  loaded.EngineOptions()->SetNewSilentMode(simSilent);
  loaded.ReportOptions()->SetHiddenPassword(u"secret");
  EXPECT_TRUE(loaded.LoadFromFile(name));
  EXPECT_EQ(loaded.FileName(), name);
  EXPECT_NE(loaded.FindObject(u"Memo1"), nullptr);
  // No temporary file is left beside the target.
  TSearchRec found;
  Integer files = 0;
  // FindFirst and FindNext give 0 while there is an entry. "." and ".." are entries too and are
  // not counted, so the report alone makes 1.
  for (bool more = FindFirst(folder_ + u"/sub/*", faAnyFile, found) == 0; more; more = FindNext(found) == 0) {
    if (found.Name != u"." && found.Name != u"..") ++files;
  }
  FindClose(found);
  EXPECT_EQ(files, 1);

  const Integer pages = loaded.Objects().Count();
  // The same missing file is asked for twice: plainly it gives false, with the second argument
  // true it raises EFOpenError. After both, the pages and the file name must be those of the
  // earlier load.
  EXPECT_FALSE(loaded.LoadFromFile(folder_ + u"/missing.fr3"));
  EXPECT_THROW(loaded.LoadFromFile(folder_ + u"/missing.fr3", true), EFOpenError);
  EXPECT_EQ(loaded.Objects().Count(), pages);
  EXPECT_EQ(loaded.FileName(), name);
  EXPECT_NE(loaded.FindObject(u"Memo1"), nullptr);
}

// A bare file name is a file of the current folder, for saving and for loading.
TEST_F(frxClassPersistence, ABareFileNameIsInTheCurrentFolder) {
  designReport(report_);
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(ToSystemPath(folder_));
  // The process number keeps the name apart from other runs and from whatever lies at the root,
  // where the test looks and deletes as well.
  const String bare = u"velmora-bare-" + IntToStr(static_cast<Integer>(getpid())) + u".fr3";
  report_.SaveToFile(bare);
  TfrxReport loaded(nullptr);
  loaded.EngineOptions()->SetNewSilentMode(simSilent);
  loaded.ReportOptions()->SetHiddenPassword(u"secret");
  auto* own = new TfrxTestPage(&loaded);
  own->SetName(u"OwnPage");
  bool found = false;
  String failure;
  // An exception from the load is held back as text, so that the current folder is restored before
  // the result is judged.
  try {
    found = loaded.LoadFromFile(bare);
  } catch (const Exception& error) {
    failure = error.Message();
  }
  std::filesystem::current_path(previous);
  const bool atRoot = FileExists(u"/" + bare);
  if (atRoot) DeleteFile(u"/" + bare);
  EXPECT_FALSE(atRoot) << "written to the root of the file system";
  EXPECT_TRUE(FileExists(folder_ + u"/" + bare));
  EXPECT_TRUE(found);
  EXPECT_EQ(failure, String());
  EXPECT_NE(loaded.FindObject(u"Memo1"), nullptr);
  EXPECT_EQ(loaded.FindObject(u"OwnPage"), nullptr);
}

TEST_F(frxClassPersistence, ParentReportLoadsTheParentAndRefusesACycle) {
  designReport(report_);
  report_.ReportOptions()->SetPassword(String());
  const std::string plain = saveText(report_);
  // The opening bracket, the tag name and the blank after it are 12 characters long, so the new
  // attribute lands in front of the ones the report wrote itself.
  auto withParent = [&](const std::string& parent) {
    std::string text = plain;
    const std::size_t at = text.find("<TfrxReport ");
    text.insert(at + 12, "ParentReport=\"" + parent + "\" ");
    return text;
  };
  writeFile(folder_ + u"/base.fr3", plain);
  // The child's file holds its own whole copy of the objects, under the same names as in base.fr3,
  // yet they count as inherited because the parent has them.
  writeFile(folder_ + u"/child.fr3", withParent("base.fr3"));
  TfrxReport child(nullptr);
  child.EngineOptions()->SetNewSilentMode(simSilent);
  ASSERT_TRUE(child.LoadFromFile(folder_ + u"/child.fr3"));
  EXPECT_EQ(child.ParentReport(), u"base.fr3");
  ASSERT_NE(child.ParentReportObject(), nullptr);
  EXPECT_NE(child.ParentReportObject()->FindObject(u"Memo1"), nullptr);
  EXPECT_TRUE(child.FindObject(u"Memo1")->IsAncestor());
  // Dropping the parent keeps the objects but makes them the report's own, and the parent report
  // object goes.
  child.SetParentReport(String());
  EXPECT_FALSE(child.FindObject(u"Memo1")->IsAncestor());
  EXPECT_EQ(child.ParentReportObject(), nullptr);

  writeFile(folder_ + u"/a.fr3", withParent("b.fr3"));
  writeFile(folder_ + u"/b.fr3", withParent("a.fr3"));
  TfrxReport cyclic(nullptr);
  cyclic.EngineOptions()->SetNewSilentMode(simSilent);
  // A cycle does not fail the load: a.fr3 is read, its parent b.fr3 asks for a.fr3 again, that
  // step is refused and the error is collected.
  EXPECT_TRUE(cyclic.LoadFromFile(folder_ + u"/a.fr3"));
  EXPECT_NE(cyclic.Errors().Text().find(u"Cyclic report inheritance"), String::npos)
      << StringToUTF8(cyclic.Errors().Text());

  // The parent's load is part of the child's: the cycle is shown once, by the outer load.
  TfrxReport shown(nullptr);
  // This mode writes its boxes to stderr in the test program, which lets the shown messages be
  // counted.
  shown.EngineOptions()->SetNewSilentMode(simMessageBoxes);
  ::testing::internal::CaptureStderr();
  shown.LoadFromFile(folder_ + u"/a.fr3");
  const std::string boxes = ::testing::internal::GetCapturedStderr();
  std::size_t count = 0;
  for (std::size_t at = boxes.find("Cyclic report inheritance"); at != std::string::npos;
       at = boxes.find("Cyclic report inheritance", at + 1))
    ++count;
  EXPECT_EQ(count, 1u) << boxes;
  EXPECT_EQ(shown.Errors().Count(), 1) << StringToUTF8(shown.Errors().Text());

  TfrxReport thrown(nullptr);
  thrown.EngineOptions()->SetNewSilentMode(simReThrow);
  try {
    thrown.LoadFromFile(folder_ + u"/a.fr3");
    ADD_FAILURE() << "no error raised";
  } catch (const Exception& error) {
    // The raised text is searched twice, the second time from behind the first hit, to see that
    // nested loads did not add the message again.
    const String text = error.Message();
    const String cyclicText = u"Cyclic report inheritance";
    const std::size_t first = text.find(cyclicText);
    ASSERT_NE(first, String::npos) << StringToUTF8(text);
    EXPECT_EQ(text.find(cyclicText, first + 1), String::npos) << StringToUTF8(text);
  }
}

// Parents found by the template handler: a chain that comes back to a parent being loaded
// ends with the cycle's error, each parent loaded once.
TEST_F(frxClassPersistence, AParentFoundByTheTemplateHandlerRefusesACycle) {
  designReport(report_);
  report_.ReportOptions()->SetPassword(String());
  const std::string plain = saveText(report_);
  auto withParent = [&](const std::string& parent) {
    std::string text = plain;
    text.insert(text.find("<TfrxReport ") + 12, "ParentReport=\"" + parent + "\" ");
    return text;
  };
  // Each template names the other as its parent, so without a check the handler would be called
  // without end.
  const std::map<String, std::string> templates{{u"a", withParent("b")}, {u"b", withParent("a")}};
  TfrxReport cyclic(nullptr);
  cyclic.EngineOptions()->SetNewSilentMode(simSilent);
  std::vector<String> loads;
  cyclic.OnLoadTemplate = [&](TfrxReport* target, const String& name) {
    loads.push_back(name);
    TMemoryStream stream;
    // A name without a template raises here instead of passing as an empty one; the position is
    // set back below because writing leaves it at the end.
    const std::string& text = templates.at(name);
    stream.WriteBuffer(text.data(), static_cast<Integer>(text.size()));
    stream.SetPosition(0);
    target->LoadFromStream(&stream);
  };
  loadText(cyclic, withParent("a"));
  // The report asks for "a", "a" asks for "b", and "b" would ask for "a" again; that third request
  // is refused before it reaches the handler.
  EXPECT_EQ(loads, (std::vector<String>{u"a", u"b"}));
  EXPECT_NE(cyclic.Errors().Text().find(u"Cyclic report inheritance: \"a\" is its own parent"), String::npos)
      << StringToUTF8(cyclic.Errors().Text());
  EXPECT_NE(cyclic.FindObject(u"Memo1"), nullptr);
}

// Saved as a stream of its own (the fourth flag), a derived report writes its inherited
// objects under their classes; otherwise as differences from the parent's.
// A derived report whose parent is locked asks for the parent's password once, when the
// parent is first loaded: neither the parent report object's copy nor the reloads around the
// runs ask again, and the copy keeps the parent's objects.
TEST_F(frxClassPersistence, ALockedParentAsksForItsPasswordOnlyOnTheFirstLoad) {
  designReport(report_);
  TMemoryStream base;
  report_.SaveToStream(&base);
  int asked = 0;
  // The former prompt is kept and installed again at the end, as the prompt serves the whole
  // process.
  const TfrxPasswordPrompt previous = SetPasswordPrompt([&](String& typed) {
    ++asked;
    typed = u"secret";
    return true;
  });
  TfrxReport child(nullptr);
  DeriveFromSaved(child, base);
  EXPECT_EQ(asked, 1);
  ASSERT_NE(child.ParentReportObject(), nullptr);
  EXPECT_NE(child.ParentReportObject()->FindObject(u"Memo1"), nullptr)
      << StringToUTF8(child.ParentReportObject()->Errors().Text());
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    // No engine runs here; the definition is saved and read back all the same.
    child.PrepareReport();
    EXPECT_EQ(asked, 1);
    ASSERT_NE(child.ParentReportObject(), nullptr);
    EXPECT_NE(child.ParentReportObject()->FindObject(u"Memo1"), nullptr);
    EXPECT_NE(child.FindObject(u"Memo1"), nullptr);
  }
  SetPasswordPrompt(previous);
}

TEST_F(frxClassPersistence, TheStreamingFlagWritesInheritedObjectsWhole) {
  designReport(report_);
  report_.ReportOptions()->SetPassword(String());
  TMemoryStream base;
  report_.SaveToStream(&base);
  TfrxReport child(nullptr);
  DeriveFromSaved(child, base);
  ASSERT_NE(child.ParentReportObject(), nullptr);
  // The same child is saved both ways. The two checks mirror each other: with the flag Memo1
  // appears under its class and not as inherited, without it the other way round.
  for (bool streaming : {false, true}) {
    SCOPED_TRACE(streaming ? "streaming" : "differences");
    TMemoryStream saved;
    child.SaveToStream(&saved, true, false, streaming);
    const std::string text(reinterpret_cast<const char*>(saved.Memory()), static_cast<std::size_t>(saved.Size()));
    EXPECT_EQ(text.find("<TfrxTestMemoView Name=\"Memo1\"") != std::string::npos, streaming) << text;
    EXPECT_EQ(text.find("<inherited Name=\"Memo1\"") != std::string::npos, !streaming) << text;
  }
}

TEST_F(frxClassPersistence, TheParentReportsPagesTakeTheirSizeAsItIs) {
  auto* page = new TfrxReportPage(&report_);
  page->SetName(u"Page1");
  page->SetPaperSize(11);
  // Paper 11 in landscape is 210 by 148 mm. The parent object's page must hold these numbers under
  // the custom code 256, as its size is taken over without looking up the paper.
  page->SetOrientation(poLandscape);
  writeFile(folder_ + u"/base.fr3", saveText(report_));
  TfrxReport child(nullptr);
  child.EngineOptions()->SetNewSilentMode(simSilent);
  child.SetFileName(folder_ + u"/child.fr3");
  child.SetParentReport(u"base.fr3");
  ASSERT_NE(child.ParentReportObject(), nullptr);
  auto* inherited = dynamic_cast<TfrxReportPage*>(child.ParentReportObject()->FindObject(u"Page1"));
  ASSERT_NE(inherited, nullptr);
  EXPECT_EQ(inherited->PaperSize(), 256);
  EXPECT_EQ(inherited->PaperWidth(), 210);
  EXPECT_EQ(inherited->PaperHeight(), 148);
  EXPECT_EQ(inherited->Orientation(), poLandscape);
  auto* own = dynamic_cast<TfrxReportPage*>(child.FindObject(u"Page1"));
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own->PaperSize(), 11) << "the report's own page keeps its paper";
}

// A relative parent that is not beside the report comes from the application's folder, which
// is the current folder while the report is designed. The parent report object takes the
// report's file name and its handlers for templates and script units.
TEST_F(frxClassPersistence, ARelativeParentIsLookedForInTheApplicationFolderAndTheCopyTakesTheHandlers) {
  designReport(report_);
  report_.ReportOptions()->SetPassword(String());
  writeFile(folder_ + u"/base.fr3", saveText(report_));
  ForceDirectories(folder_ + u"/sub");
  // Changes the current folder for the length of a block; the destructor goes back also when
  // SetParentReport raises.
  struct InFolder {
    explicit InFolder(const String& folder) : previous(std::filesystem::current_path()) {
      std::filesystem::current_path(ToSystemPath(folder));
    }
    ~InFolder() { std::filesystem::current_path(previous); }
    std::filesystem::path previous;
  };
  TfrxReport child(nullptr);
  child.EngineOptions()->SetNewSilentMode(simSilent);
  // Designing is what makes the current folder count as the application's; base.fr3 is in folder_
  // and not in sub, so the report's own folder has nothing to offer.
  child.SetIsDesigning(true);
  child.SetFileName(folder_ + u"/sub/child.fr3");
  int unitsAsked = 0;
  child.Script()->OnGetUnit = [&](script::TfsScript*, const String&, String& text) {
    ++unitsAsked;
    text = u"unit";
  };
  {
    InFolder designing(folder_);
    child.SetParentReport(u"base.fr3");
  }
  EXPECT_EQ(child.ParentReport(), u"base.fr3");
  EXPECT_EQ(child.FileName(), folder_ + u"/sub/child.fr3");
  TfrxReport* parent = child.ParentReportObject();
  ASSERT_NE(parent, nullptr);
  EXPECT_NE(parent->FindObject(u"Memo1"), nullptr) << StringToUTF8(child.Errors().Text());
  EXPECT_TRUE(SameText(ExtractFileName(parent->FileName()), u"base.fr3")) << StringToUTF8(parent->FileName());
  EXPECT_FALSE(static_cast<bool>(parent->OnLoadTemplate));
  ASSERT_TRUE(static_cast<bool>(parent->Script()->OnGetUnit));
  String text;
  // Calling the parent's handler has to reach the counter of the handler given to child. The
  // template handler checked above is unset since child has none; byHandler below has one and its
  // parent object gets it.
  parent->Script()->OnGetUnit(parent->Script(), u"Common", text);
  EXPECT_EQ(unitsAsked, 1);
  EXPECT_EQ(text, u"unit");

  TMemoryStream base;
  report_.SaveToStream(&base);
  TfrxReport byHandler(nullptr);
  DeriveFromSaved(byHandler, base);
  ASSERT_NE(byHandler.ParentReportObject(), nullptr);
  EXPECT_TRUE(static_cast<bool>(byHandler.ParentReportObject()->OnLoadTemplate));
}

// Saved, a report names its parent relative to its own folder, also a parent given by an
// absolute path, and finds it there again when loaded.
TEST_F(frxClassPersistence, AnAbsoluteParentIsSavedRelativeToTheReport) {
  designReport(report_);
  report_.ReportOptions()->SetPassword(String());
  writeFile(folder_ + u"/base.fr3", saveText(report_));
  ForceDirectories(folder_ + u"/sub");
  TfrxReport child(nullptr);
  child.EngineOptions()->SetNewSilentMode(simSilent);
  // An absolute path is needed here, as the child has no file name yet to which a relative one
  // could refer.
  child.SetParentReport(folder_ + u"/base.fr3");
  ASSERT_NE(child.ParentReportObject(), nullptr);
  // Saving changes the live report too: seen from sub the parent is one folder up, so its name
  // becomes ../base.fr3.
  child.SaveToFile(folder_ + u"/sub/child.fr3");
  EXPECT_EQ(child.ParentReport(), u"../base.fr3");

  TfrxReport loaded(nullptr);
  loaded.EngineOptions()->SetNewSilentMode(simSilent);
  ASSERT_TRUE(loaded.LoadFromFile(folder_ + u"/sub/child.fr3"));
  EXPECT_EQ(loaded.ParentReport(), u"../base.fr3");
  ASSERT_NE(loaded.ParentReportObject(), nullptr);
  EXPECT_NE(loaded.ParentReportObject()->FindObject(u"Memo1"), nullptr);
  EXPECT_TRUE(loaded.FindObject(u"Memo1")->IsAncestor());
}

// A template with its own title memo, variable and script, saved as base.fr3.
void writeTemplate(const String& fileName, bool withMemo1) {
  TfrxReport base(nullptr);
  auto* page = new TfrxTestPage(&base);
  page->SetName(u"Page1");
  auto* band = new TfrxTestBand(page);
  band->SetName(u"Header");
  auto* title = new TfrxTestMemoView(band);
  // The name decides about the clash: designReport also makes a Memo1, while Title is free.
  title->SetName(withMemo1 ? u"Memo1" : u"Title");
  title->Memo().SetText(u"Zari Razaziz");
  base.Variables()->SetVariables(u"Company", Variant(u"'Zari'"));
  // designReport has a variable Limit as well, with 12.5, so the two values clash on inheriting.
  base.Variables()->SetVariables(u"Limit", Variant(u"99"));
  TStringList script;
  script.SetText(u"begin\r\nend.");
  base.SetScriptText(&script);
  base.CheckDataPage();
  base.SaveToFile(fileName);
}

TEST_F(frxClassPersistence, InheritFromTemplatePutsTheReportOnTopOfTheTemplate) {
  designReport(report_);
  report_.ReportOptions()->SetPassword(String());
  // The file name fixes the folder against which the template's name is made relative, hence
  // base.fr3 without a path afterwards.
  report_.SetFileName(folder_ + u"/own.fr3");
  writeTemplate(folder_ + u"/base.fr3", false);

  ASSERT_TRUE(report_.InheritFromTemplate(folder_ + u"/base.fr3"));
  EXPECT_EQ(report_.ParentReport(), u"base.fr3");
  ASSERT_NE(report_.ParentReportObject(), nullptr);
  TfrxComponent* title = report_.FindObject(u"Title");
  TfrxComponent* memo = report_.FindObject(u"Memo1");
  ASSERT_NE(title, nullptr);
  ASSERT_NE(memo, nullptr);
  EXPECT_TRUE(title->IsAncestor());
  EXPECT_FALSE(memo->IsAncestor());
  EXPECT_EQ(memo->Parent()->Name(), u"Band1");
  EXPECT_EQ(memo->Parent()->Parent(), report_.FindObject(u"Page1")) << "pages of the same name are merged";
  EXPECT_EQ(static_cast<TfrxTestMemoView*>(memo)->Memo().Text(), u"[frxUserDataSet1.\"a\"] & <Greeting>\r\n");
  EXPECT_GE(report_.Variables()->IndexOf(u"Company"), 0);
  EXPECT_GE(report_.Variables()->IndexOf(u"Greeting"), 0);
  EXPECT_GE(report_.Variables()->IndexOf(u"Limit_renamed"), 0) << "a clashing variable is kept renamed";
  EXPECT_NE(report_.DataSets()->Find(u"frxUserDataSet1"), nullptr);
  // The report's own script stays in force; the template's is appended inside braces, which make
  // it a comment in Pascal script.
  EXPECT_EQ(report_.ScriptText()->Text(),
            u"begin\r\n\r\nend.\r\n{\r\n**********Script from parent report**********\r\nbegin\r\nend.\r\n}\r\n");

  // Saved, the report holds its own objects; the template's come back from the file.
  report_.SaveToFile(folder_ + u"/own.fr3");
  TfrxReport reloaded(nullptr);
  reloaded.EngineOptions()->SetNewSilentMode(simSilent);
  ASSERT_TRUE(reloaded.LoadFromFile(folder_ + u"/own.fr3"));
  EXPECT_NE(reloaded.FindObject(u"Title"), nullptr);
  EXPECT_NE(reloaded.FindObject(u"Memo1"), nullptr);
}

TEST_F(frxClassPersistence, InheritFromTemplateSettlesNameClashesAsAskedOrChangesNothing) {
  // The field prompted tells whether a question is installed and choice what it answers; result is
  // the value of InheritFromTemplate. With imDelete or imRename no question is due, so choice has
  // no part in the outcome.
  struct Case {
    const char* name;
    TfrxInheriteMode mode;
    bool prompted;
    TfrxInheritErrorChoice choice;
    bool result;
    int memos;  // 1: the template's Memo1 only, 2: the report's kept under a new name
  };
  // A clash with imDefault and nobody to ask counts as cancelled, which is why the last case
  // expects the same as the third.
  const Case cases[] = {
      {"delete", imDelete, false, TfrxInheritErrorChoice::Cancel, true, 1},
      {"rename", imRename, false, TfrxInheritErrorChoice::Cancel, true, 2},
      {"asked, cancelled", imDefault, true, TfrxInheritErrorChoice::Cancel, false, 0},
      {"asked, delete", imDefault, true, TfrxInheritErrorChoice::DeleteDuplicates, true, 1},
      {"asked, rename", imDefault, true, TfrxInheritErrorChoice::RenameDuplicates, true, 2},
      {"nobody to ask", imDefault, false, TfrxInheritErrorChoice::Cancel, false, 0},
  };
  writeTemplate(folder_ + u"/base.fr3", true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TfrxReport report(nullptr);
    report.EngineOptions()->SetNewSilentMode(simSilent);
    designReport(report);  // with a password, which the copy taken first must keep
    report.SetFileName(folder_ + u"/own.fr3");
    // Taken before the attempt, with the password still in it; a cancelled inheritance must give
    // back exactly this text.
    const std::string before = saveText(report);
    int asked = 0;
    // Removes whatever question is installed and keeps it for the end of the pass, so a case
    // without a prompt really has nobody to ask.
    TfrxInheritErrorPrompt previous = SetInheritErrorPrompt(nullptr);
    if (c.prompted) {
      SetInheritErrorPrompt([&](TfrxReport* sender) {
        EXPECT_EQ(sender, &report);
        ++asked;
        return c.choice;
      });
    }
    // The bare name is found in the folder of own.fr3, set above without writing that file.
    EXPECT_EQ(report.InheritFromTemplate(u"base.fr3", c.mode), c.result);
    SetInheritErrorPrompt(previous);
    EXPECT_EQ(asked, c.prompted ? 1 : 0);
    if (!c.result) {
      EXPECT_EQ(saveText(report), before) << "a cancelled inheritance leaves the report as it was";
      EXPECT_EQ(report.ParentReportObject(), nullptr);
      continue;
    }
    auto* memo = dynamic_cast<TfrxTestMemoView*>(report.FindObject(u"Memo1"));
    ASSERT_NE(memo, nullptr);
    EXPECT_EQ(memo->Memo().Text(), u"Zari Razaziz\r\n") << "Memo1 is the template's";
    int memos = 0;
    TfrxTestMemoView* renamed = nullptr;
    // Two memos at most are expected: the template's, found as Memo1, and the report's own under a
    // new name. The new name is not fixed here, so it is found by being the other one.
    TList& all = report.AllObjects();
    for (Integer i = 0; i < all.Count(); ++i) {
      if (auto* m = dynamic_cast<TfrxTestMemoView*>(static_cast<TObject*>(all.Items(i)))) {
        ++memos;
        if (m != memo) renamed = m;
      }
    }
    EXPECT_EQ(memos, c.memos);
    if (renamed != nullptr) {
      EXPECT_EQ(renamed->Memo().Text(), u"[frxUserDataSet1.\"a\"] & <Greeting>\r\n");
    }
  }
}

// In the unattended close, and in a program that found no display, nobody can answer: the
// installed questions are not asked, the password counts as refused and the clash as
// cancelled, at once.
TEST_F(frxClassPersistence, NoQuestionIsAskedWhenNobodyCanAnswer) {
  designReport(report_);
  writeFile(folder_ + u"/locked.fr3", saveText(report_));
  writeTemplate(folder_ + u"/base.fr3", true);
  int asked = 0;
  const TfrxPasswordPrompt previousPassword = SetPasswordPrompt([&](String& typed) {
    ++asked;
    typed = u"secret";
    return true;
  });
  // Both prompts would give a helpful answer if they were called; asked staying at 0 and the
  // refused outcomes show that they were passed over.
  const TfrxInheritErrorPrompt previousInherit = SetInheritErrorPrompt([&](TfrxReport*) {
    ++asked;
    return TfrxInheritErrorChoice::DeleteDuplicates;
  });
  const ui::TUIBackendFactory previousBackend = ui::RegisteredUIBackend();
  for (bool unattended : {true, false}) {
    SCOPED_TRACE(unattended ? "unattended" : "no display");
    ui::TApplication application(nullptr);
    if (unattended) {
      application.SetUnattended(true);
    } else {
      // A window system whose display cannot be opened.
      ui::RegisterUIBackend([] { return std::unique_ptr<ui::TUIBackend>(); });
    }
    // Unattended mode or the missing display is arranged before this call, so that the application
    // starts out with it.
    application.Initialize();
    asked = 0;

    TfrxReport locked(nullptr);
    locked.EngineOptions()->SetNewSilentMode(simSilent);
    ::testing::internal::CaptureStderr();
    locked.LoadFromFile(folder_ + u"/locked.fr3");
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(locked.FindObject(u"Memo1"), nullptr) << "a refused password clears the report";
    EXPECT_NE(locked.Errors().IndexOf(u"Invalid password"), -1) << StringToUTF8(locked.Errors().Text());

    TfrxReport clashing(nullptr);
    clashing.EngineOptions()->SetNewSilentMode(simSilent);
    designReport(clashing);
    clashing.SetFileName(folder_ + u"/own.fr3");
    const std::string before = saveText(clashing);
    EXPECT_FALSE(clashing.InheritFromTemplate(u"base.fr3", imDefault));
    EXPECT_EQ(saveText(clashing), before);
    EXPECT_EQ(asked, 0);
    ui::RegisterUIBackend(previousBackend);
  }
  SetPasswordPrompt(previousPassword);
  SetInheritErrorPrompt(previousInherit);
}

TEST_F(frxClassPersistence, InheritFromTemplateRefusesItselfAndAMissingTemplate) {
  designReport(report_);
  report_.ReportOptions()->SetPassword(String());
  report_.SaveToFile(folder_ + u"/own.fr3");
  report_.SetFileName(folder_ + u"/own.fr3");
  const std::string before = saveText(report_);
  EXPECT_FALSE(report_.InheritFromTemplate(folder_ + u"/own.fr3"));
  // The same file spelled with a "./" in its path: the refusal goes by the file and not by the
  // text of the name.
  EXPECT_FALSE(report_.InheritFromTemplate(folder_ + u"/./own.fr3"));
  EXPECT_FALSE(report_.InheritFromTemplate(u"missing.fr3"));
  EXPECT_EQ(saveText(report_), before);
  EXPECT_TRUE(report_.ParentReport().empty());
}

// A template cut short, with errors raised: the load raises out of InheritFromTemplate, and
// the report is the one it was, not the part of the template read before the error.
TEST_F(frxClassPersistence, InheritFromATemplateThatRaisesKeepsTheReport) {
  designReport(report_);
  report_.ReportOptions()->SetPassword(String());
  report_.SetFileName(folder_ + u"/own.fr3");
  // The stream is a temporary and closes at the end of the statement, so the file is complete
  // before it is loaded. The text breaks off inside a tag, after one page has already been opened.
  std::ofstream(StringToUTF8(folder_ + u"/cut.fr3"))
      << "<?xml version=\"1.0\" encoding=\"utf-8\"?><TfrxReport><TfrxReportPage Name=\"Other1\"><Tfr";
  const std::string before = saveText(report_);
  report_.EngineOptions()->SetNewSilentMode(simReThrow);
  EXPECT_THROW(report_.InheritFromTemplate(folder_ + u"/cut.fr3"), Exception);
  // Back to the mode in which the first text was taken, so the two are compared under the same
  // settings.
  report_.EngineOptions()->SetNewSilentMode(simSilent);
  EXPECT_EQ(saveText(report_), before);
  EXPECT_TRUE(report_.ParentReport().empty());
}

TEST_F(frxClassPersistence, InheritFromTemplateGivesASubreportANewPageWithTheOldContents) {
  // The pages and the subreport here are of the real classes, not the test ones; they are
  // registered so that a load can make them from their names.
  RegisterClasses({&TfrxReportPage::StaticClass(), &TfrxSubreport::StaticClass()});
  // The template has a page named like the subreport's page, which must not absorb it.
  {
    TfrxReport base(nullptr);
    for (const char16_t* name : {u"Page1", u"Page2"}) {
      auto* page = new TfrxReportPage(&base);
      page->SetName(name);
    }
    base.CheckDataPage();
    base.SaveToFile(folder_ + u"/base.fr3");
  }
  auto* main = new TfrxReportPage(&report_);
  main->SetName(u"Page1");
  auto* detail = new TfrxReportPage(&report_);
  detail->SetName(u"Page2");
  // The margin and InnerBand mark the subreport's page, so that it can be recognised after it has
  // been rebuilt under another name.
  detail->SetLeftMargin(25);
  auto* inner = new TfrxTestBand(detail);
  inner->SetName(u"InnerBand");
  auto* subreport = new TfrxSubreport(main);
  subreport->SetName(u"Subreport1");
  subreport->SetPage(detail);
  report_.CheckDataPage();
  report_.SetFileName(folder_ + u"/own.fr3");

  ASSERT_TRUE(report_.InheritFromTemplate(u"base.fr3"));
  auto* made = dynamic_cast<TfrxSubreport*>(report_.FindObject(u"Subreport1"));
  ASSERT_NE(made, nullptr);
  // The page is reached through the subreport, because its new name is not known to the test.
  TfrxReportPage* page = made->Page();
  ASSERT_NE(page, nullptr);
  EXPECT_NE(page, report_.FindObject(u"Page2")) << "the template's Page2 stays the template's";
  EXPECT_EQ(page->LeftMargin(), 25);
  ASSERT_EQ(page->Objects().Count(), 1);
  EXPECT_EQ(static_cast<TfrxComponent*>(page->Objects().Items(0))->Name(), u"InnerBand");
  EXPECT_TRUE(page->IsSubReport());
}

TEST_F(frxClassPersistence, ReportsInAFormDescriptionKeepTheirNamesApart) {
  for (bool storeInDFM : {true, false}) {
    SCOPED_TRACE(storeInDFM ? "StoreInDFM" : "not StoreInDFM");
    const String names[] = {u"frxReportA", u"frxReportB"};
    // Reports are made with the module as owner, so writing the module as root writes them with
    // it. One module holds two reports whose objects bear the same names.
    TReportsModule module(nullptr);
    module.SetName(u"ReportsModule");
    for (const String& name : names) {
      auto* report = new TfrxReport(&module);
      report->SetName(name);
      report->SetStoreInDFM(storeInDFM);
      designReport(*report);
      auto* memo = dynamic_cast<TfrxTestMemoView*>(report->FindObject(u"Memo1"));
      // The data field holds the report's name, so after reading it tells which report a Memo1
      // belongs to.
      memo->SetDataField(name);
      auto* second = new TfrxTestMemoView(memo->Parent());
      second->SetName(u"Memo2");
      // A reference from one object to another is where the two reports could get mixed: the name
      // Memo1 exists in both, and it has to resolve within its own.
      second->SetLink(memo);
    }
    const std::string first = TWriter().WriteRootComponent(&module);
    EXPECT_EQ(first.find("end.") != std::string::npos, storeInDFM) << "the script text only with StoreInDFM\n" << first;

    TReportsModule back(nullptr);
    TReader(first).ReadRootComponent(&back);
    for (const String& name : names) {
      auto* report = dynamic_cast<TfrxReport*>(back.FindComponent(name));
      ASSERT_NE(report, nullptr);
      EXPECT_EQ(report->StoreInDFM(), storeInDFM);
      auto* memo = dynamic_cast<TfrxTestMemoView*>(report->FindObject(u"Memo1"));
      // Without StoreInDFM the description carries the report component and the flag but not its
      // contents, so there is nothing more to compare.
      if (!storeInDFM) {
        EXPECT_EQ(memo, nullptr);
        EXPECT_EQ(report->Variables()->Count(), 0);
        continue;
      }
      ASSERT_NE(memo, nullptr);
      EXPECT_EQ(memo->Owner(), report);
      EXPECT_EQ(memo->Report(), report);
      EXPECT_EQ(memo->DataField(), name);
      auto* second = dynamic_cast<TfrxTestMemoView*>(report->FindObject(u"Memo2"));
      ASSERT_NE(second, nullptr);
      EXPECT_EQ(second->Link(), memo);
      EXPECT_EQ(report->Variables()->Variables(u"Greeting"), Variant(u"'Grüß dich'"));
      ASSERT_EQ(report->DataSets()->Count(), 1);
      EXPECT_EQ(report->DataSets()->Items(0)->DataSet(), report->FindObject(u"UserDataSet1"));
    }
    EXPECT_EQ(TWriter().WriteRootComponent(&back), first);
  }
}

// A line of the base line class travels by its class name, in the form's description as in
// report XML.
TEST_F(frxClassPersistence, ABaseLineTravelsInAFormDescriptionAndInReportXML) {
  TReportsModule module(nullptr);
  module.SetName(u"ReportsModule");
  auto* report = new TfrxReport(&module);
  report->SetName(u"frxReport1");
  report->EngineOptions()->SetNewSilentMode(simSilent);
  designReport(*report);
  report->ReportOptions()->SetPassword(String());
  // Of the base class itself, not of TfrxLineView, so its own class name has to be known to both
  // readers.
  auto* line = new TfrxCustomLineView(report->FindObject(u"Band1"));
  line->SetName(u"Rule1");
  line->SetBounds(0, 19, 300, 0);

  const std::string form = TWriter().WriteRootComponent(&module);
  EXPECT_NE(form.find("<object class=\"TfrxCustomLineView\" name=\"Rule1\">"), std::string::npos) << form;
  TReportsModule back(nullptr);
  TReader(form).ReadRootComponent(&back);
  auto* backReport = dynamic_cast<TfrxReport*>(back.FindComponent(u"frxReport1"));
  ASSERT_NE(backReport, nullptr);
  auto* backLine = backReport->FindObject(u"Rule1");
  ASSERT_NE(backLine, nullptr);
  // The name is compared because a cast would also accept a derived class.
  EXPECT_EQ(backLine->ClassName(), u"TfrxCustomLineView");
  EXPECT_EQ(backLine->Parent(), backReport->FindObject(u"Band1"));
  EXPECT_EQ(backLine->Width(), 300);
  EXPECT_EQ(TWriter().WriteRootComponent(&back), form);

  const std::string xml = saveText(*report);
  EXPECT_NE(xml.find("<TfrxCustomLineView Name=\"Rule1\""), std::string::npos) << xml;
  TfrxReport read(nullptr);
  read.EngineOptions()->SetNewSilentMode(simSilent);
  loadText(read, xml);
  EXPECT_EQ(read.Errors().Count(), 0) << StringToUTF8(read.Errors().Text());
  ASSERT_NE(read.FindObject(u"Rule1"), nullptr);
  EXPECT_EQ(read.FindObject(u"Rule1")->ClassName(), u"TfrxCustomLineView");
  EXPECT_EQ(saveText(read), xml);
}

// The administration screen's case: two reports in one form description, each with its own
// "Page1" and "Memo1", the text objects' texts kept by the form itself.
TEST_F(frxClassPersistence, TwoReportsInAFormDescriptionResolveTheirOwnNamesAndKeepTheirTexts) {
  // The texts hold what a writer has to carry unharmed: quotes of both kinds, angle brackets, an
  // entity written out as text, an empty line, leading and trailing blanks and letters outside
  // ASCII.
  const struct {
    const char16_t* name;
    const char16_t* memo;
    const char16_t* sysMemo;
  } designs[] = {
      {u"frxReport1", u"Raport comenzi 'online' ptr \"data\" de : \r\n[frxDBDataset1.\"denu\"] <b>&amp;</b> & < >",
       u"[Page#] / [TotalPages#]"},
      {u"frxReport2", u"Cine/ce\r\n\r\n  Șnițel cu \"piure\" & <salată> \r\nultima", u"[SUM(<frxDBDataset1.\"sval\">,Band1)]"},
  };
  TReportsModule module(nullptr);
  module.SetName(u"ReportsModule");
  std::vector<std::string> reportXml;
  for (const auto& design : designs) {
    auto* report = new TfrxReport(&module);
    report->SetName(design.name);
    report->SetStoreInDFM(true);
    auto* page = new TfrxReportPage(report);
    page->SetName(u"Page1");
    auto* band = new TfrxPageHeader(page);
    band->SetName(u"Band1");
    band->SetBounds(0, 20, 700, 60);
    auto* memo = new TfrxMemoView(band);
    memo->SetName(u"Memo1");
    memo->SetBounds(10, 2, 300, 36);
    memo->SetText(design.memo);
    auto* sysMemo = new TfrxSysMemoView(band);
    sysMemo->SetName(u"SysMemo1");
    sysMemo->SetBounds(320, 2, 200, 18);
    sysMemo->SetText(design.sysMemo);
    reportXml.push_back(saveText(*report));
  }
  const std::string first = TWriter().WriteRootComponent(&module);
  EXPECT_TRUE(testing::XmlLintAccepts(first)) << first;
  // The ampersand is escaped once more: an entity that is part of the memo text must read back as
  // those characters and not as an ampersand.
  EXPECT_NE(first.find("<string>[frxDBDataset1.\"denu\"] &lt;b&gt;&amp;amp;&lt;/b&gt; &amp; &lt; &gt;</string>"),
            std::string::npos)
      << "the text as the form's own list\n" << first;

  TReportsModule back(nullptr);
  TReader(first).ReadRootComponent(&back);
  for (std::size_t k = 0; k < std::size(designs); ++k) {
    SCOPED_TRACE(StringToUTF8(designs[k].name));
    auto* report = dynamic_cast<TfrxReport*>(back.FindComponent(designs[k].name));
    ASSERT_NE(report, nullptr);
    auto* page = dynamic_cast<TfrxReportPage*>(report->FindObject(u"Page1"));
    auto* memo = dynamic_cast<TfrxMemoView*>(report->FindObject(u"Memo1"));
    auto* sysMemo = dynamic_cast<TfrxSysMemoView*>(report->FindObject(u"SysMemo1"));
    ASSERT_NE(page, nullptr);
    ASSERT_NE(memo, nullptr);
    ASSERT_NE(sysMemo, nullptr);
    EXPECT_EQ(page->Owner(), report);
    EXPECT_EQ(memo->Owner(), report);
    EXPECT_EQ(memo->Page(), page);
    EXPECT_EQ(memo->Report(), report);
    // The design goes through a string list of its own first, so that the comparison has the line
    // breaks a list gives back, such as the one at the end.
    TfrxWideStrings expected;
    expected.SetText(designs[k].memo);
    EXPECT_EQ(memo->Text(), expected.Text());
    EXPECT_EQ(memo->Memo()->Count(), expected.Count());
    EXPECT_EQ(sysMemo->Text(), String(designs[k].sysMemo) + u"\r\n");
    // The report XML of the loaded report is the designed one's: the text came through whole.
    EXPECT_EQ(saveText(*report), reportXml[k]);
  }
  EXPECT_EQ(TWriter().WriteRootComponent(&back), first);
}

TEST_F(frxClassPersistence, ReportVocabularyIsStoredAndRead) {
  // A new report shows which attributes are written without having been set, with line breaks in
  // the script as character references.
  const std::string plain = saveText(report_);
  for (const char* attribute : {" DotMatrixReport=\"False\"", " ScriptLanguage=\"RuzuzoZerize\"",
                                " ScriptText.Text=\"begin&#13;&#10;&#13;&#10;end.\""})
    EXPECT_NE(plain.find(attribute), std::string::npos) << attribute << "\n" << plain;

  // The dataset lives outside the report; the load finds it by its user name, and DataSet() must
  // then give this very object.
  TfrxUserDataSet orders(nullptr);
  orders.SetUserName(u"Orders");
  loadText(report_, "<?xml version=\"1.0\" encoding=\"utf-8\"?><TfrxReport Version=\"6.2.1\" DataSetName=\"Orders\""
                    " DotMatrixReport=\"True\" ScriptLanguage=\"JScript\" ScriptText.Text=\"var a;&#13;&#10;a = 1;\"/>");
  EXPECT_EQ(report_.Errors().Count(), 0) << StringToUTF8(report_.Errors().Text());
  EXPECT_TRUE(report_.DotMatrixReport());
  EXPECT_EQ(report_.ScriptLanguage(), u"JScript");
  EXPECT_EQ(report_.ScriptText()->Text(), u"var a;\r\na = 1;\r\n");
  EXPECT_EQ(report_.DataSet(), &orders);
  EXPECT_NE(saveText(report_).find(" DataSetName=\"Orders\""), std::string::npos);
}

// Compresses with zlib; data that does not start like a zlib stream is not its own.
class TfrxZTestCompressor : public TfrxCustomCompressor {
  VELMORA_CLASS(TfrxZTestCompressor, TfrxCustomCompressor)

 public:
  explicit TfrxZTestCompressor(TComponent* owner) : TfrxCustomCompressor(owner) {}
  // Takes the rest of the source from its current position and puts the unpacked bytes into
  // Stream(). If there are none, or the first is not 0x78, it winds the source back and returns
  // false, so the caller can read the same bytes as plain data. Broken data that does start with
  // 0x78 is left to ZDecompressBuffer to refuse.
  bool Decompress(TStream* source) override {
    const Int64 start = source->Position();
    TBytes packed(static_cast<std::size_t>(source->Size() - start));
    if (!packed.empty()) source->ReadBuffer(packed.data(), static_cast<Integer>(packed.size()));
    if (packed.empty() || packed[0] != 0x78) {
      source->Seek(start, TSeekOrigin::soBeginning);
      return false;
    }
    const TBytes unpacked = ZDecompressBuffer(packed.data(), packed.size());
    Stream()->WriteBuffer(unpacked.data(), static_cast<Integer>(unpacked.size()));
    Stream()->Seek(Int64{0}, TSeekOrigin::soBeginning);
    return true;
  }
  // Stream() may stand at its end after being filled, so it is wound back before packing;
  // otherwise nothing would be left to read.
  void Compress(TStream* dest) override {
    Stream()->Seek(Int64{0}, TSeekOrigin::soBeginning);
    ZCompressStream(Stream(), dest);
  }
};

// A load through a transport that ends before reading (the data could not be decompressed)
// is no success, also for a report whose previous load was one; the report keeps what it held.
TEST_F(frxClassPersistence, ALoadThatCouldNotDecompressIsNoSuccess) {
  designReport(report_);
  report_.ReportOptions()->SetPassword(String());
  const String good = folder_ + u"/good.fr3";
  const String bad = folder_ + u"/bad.fr3";
  report_.SaveToFile(good);
  // The 12 bytes begin like a zlib stream, so the compressor takes them as its own, and the
  // unpacking then fails on the rest.
  writeFile(bad, std::string("\x78\x9c\x01\x02\x03garbage", 12));
  auto fileTransport = [] {
    return std::unique_ptr<TfrxCustomIOTransport>(
        TfrxCustomIOTransport::CreateNoRegister(TfrxIOTransportFile::StaticClass()));
  };
  TfrxReport loaded(nullptr);
  loaded.EngineOptions()->SetNewSilentMode(simSilent);
  EXPECT_TRUE(loaded.LoadFromFilter(fileTransport().get(), good));
  // Made after the good load, so the first load runs without this compressor and the second with
  // it.
  TfrxZTestCompressor compressor(nullptr);
  EXPECT_FALSE(loaded.LoadFromFilter(fileTransport().get(), bad));
  EXPECT_EQ(loaded.Errors().Text(), u"Stream decompress error\r\n");
  EXPECT_NE(loaded.FindObject(u"Memo1"), nullptr);
}

// Enciphers by "XC1" and the bytes XORed with the key.
class TfrxXorTestCrypter : public TfrxCustomCrypter {
  VELMORA_CLASS(TfrxXorTestCrypter, TfrxCustomCrypter)

 public:
  explicit TfrxXorTestCrypter(TComponent* owner) : TfrxCustomCrypter(owner) {}
  // Static, because the test sets it without holding the crypter that will do the deciphering.
  static inline bool failing = false;
  // Data that lacks the marker is wound back and declined, as in the compressor. Otherwise the
  // three marker bytes are cut off and the rest is XORed with the key into Stream(). A wrong key
  // is not noticed here: it gives wrong bytes and still returns true.
  bool Decrypt(TStream* source, const AnsiString& key) override {
    if (failing) throw Exception(u"the cipher failed");
    const Int64 start = source->Position();
    std::string data(static_cast<std::size_t>(source->Size() - start), '\0');
    if (!data.empty()) source->ReadBuffer(data.data(), static_cast<Integer>(data.size()));
    if (!data.starts_with("XC1")) {
      source->Seek(start, TSeekOrigin::soBeginning);
      return false;
    }
    data = xorWith(data.substr(3), key);
    Stream()->WriteBuffer(data.data(), static_cast<Integer>(data.size()));
    Stream()->Seek(Int64{0}, TSeekOrigin::soBeginning);
    return true;
  }
  // Turns the work stream into the marker plus the XORed bytes. The marker itself stays plain,
  // which is how Decrypt recognises the data before any key comes into play.
  void Crypt(TStream* dest, const AnsiString& key) override {
    std::string data(static_cast<std::size_t>(Stream()->Size()), '\0');
    Stream()->Seek(Int64{0}, TSeekOrigin::soBeginning);
    if (!data.empty()) Stream()->ReadBuffer(data.data(), static_cast<Integer>(data.size()));
    data = "XC1" + xorWith(data, key);
    dest->WriteBuffer(data.data(), static_cast<Integer>(data.size()));
  }

 private:
  // XOR with the same key undoes itself, so both directions share this. The key repeats: with "ab"
  // the bytes 0, 2, 4 meet "a" and 1, 3, 5 meet "b". An empty key leaves the data alone, and the
  // test for it keeps the remainder from dividing by zero.
  static std::string xorWith(std::string data, const AnsiString& key) {
    for (std::size_t i = 0; i < data.size() && !key.empty(); ++i) data[i] ^= key[i % key.size()];
    return data;
  }
};

// Reads nothing as its own and writes its work stream as it is.
class TfrxPassThroughCrypter : public TfrxCustomCrypter {
  VELMORA_CLASS(TfrxPassThroughCrypter, TfrxCustomCrypter)

 public:
  explicit TfrxPassThroughCrypter(TComponent* owner) : TfrxCustomCrypter(owner) {}
  bool Decrypt(TStream*, const AnsiString&) override { return false; }
  // A count of 0 has CopyFrom take the whole stream from its start, so no winding back is needed.
  void Crypt(TStream* dest, const AnsiString&) override { dest->CopyFrom(Stream(), 0); }
};

// A crypter class stays registered for the rest of the process once a crypter was made, and
// the other tests of this program save and load without one. So every case here runs in a
// process of its own (a fresh run of this program): it makes its compressor and crypter
// there, and its failures end that process with 1.
class frxCompressedReports : public frxClassPersistence {
 protected:
  // GoogleTest runs the chosen case from the start in the new process, SetUp included, so report_
  // is designed there as well and a body may use it through its captured pointer.
  void SetUp() override {
    frxClassPersistence::SetUp();
    designReport(report_);
  }
  // The body runs with a compressor and a crypter alive, and both are gone before the exit code is
  // worked out. A fatal assertion in the body returns from the body alone, so the failures are
  // still reported. The empty pattern accepts whatever the process writes to stderr.
  template <class Body>
  void inOwnProcess(Body body) {
    // This style starts the program afresh for the case instead of just forking, so no
    // registration from an earlier case is inherited and none made here remains behind in the
    // parent.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
          {
            TfrxZTestCompressor compressor(nullptr);
            std::unique_ptr<TfrxXorTestCrypter> crypter(new TfrxXorTestCrypter(nullptr));
            body();
          }
          exitWithTheFailures();
        },
        ::testing::ExitedWithCode(0), "");
  }
  // The parent shows only what the process wrote to stderr.
  [[noreturn]] static void exitWithTheFailures() {
    // The child's failures would be lost with it, so the results recorded so far are printed and
    // turned into the exit code: 0 passes the EXPECT_EXIT in the parent, 1 fails it.
    const ::testing::TestResult* result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
    for (int n = 0; n < result->total_part_count(); ++n) {
      const ::testing::TestPartResult& part = result->GetTestPartResult(n);
      if (part.failed()) std::fprintf(stderr, "%s:%d: %s\n", part.file_name(), part.line_number(), part.message());
    }
    std::exit(result->Failed() ? 1 : 0);
  }
  // A report that knows the password, holding a page of its own before the load.
  std::unique_ptr<TfrxReport> receiver(const String& password) {
    // OldPage tells the two outcomes of a load apart: gone means the contents were replaced, still
    // there means nothing was read.
    auto report = std::make_unique<TfrxReport>(nullptr);
    report->EngineOptions()->SetNewSilentMode(simSilent);
    report->ReportOptions()->SetHiddenPassword(password);
    auto* page = new TfrxTestPage(report.get());
    page->SetName(u"OldPage");
    return report;
  }
};

// Making a crypter registers its class, also when it is gone before anyone asks, whichever
// way it went; destroying it leaves the registration alone.
TEST_F(frxCompressedReports, ACrypterGoneBeforeAnyoneAsksStillRegistersItsClass) {
  inOwnProcess([] {
    struct Case {
      const char* how;
      void (*make)();
      const TClassInfo* registered;
    };
    // Each case makes the other class than the one before, so a lost registration shows.
    const Case cases[] = {
        {"freed", [] { TObject::Free(new TfrxPassThroughCrypter(nullptr)); }, &TfrxPassThroughCrypter::StaticClass()},
        {"deleted", [] { delete new TfrxXorTestCrypter(nullptr); }, &TfrxXorTestCrypter::StaticClass()},
        {"held by a unique_ptr", [] { auto held = std::make_unique<TfrxPassThroughCrypter>(nullptr); },
         &TfrxPassThroughCrypter::StaticClass()},
        {"deleted as a component", [] { delete static_cast<TComponent*>(new TfrxXorTestCrypter(nullptr)); },
         &TfrxXorTestCrypter::StaticClass()},
        {"freed with its owner",
         [] {
           // The crypter is not deleted by the test: freeing the owner takes it along.
           auto* owner = new TComponent(nullptr);
           new TfrxPassThroughCrypter(owner);
           TObject::Free(owner);
         },
         &TfrxPassThroughCrypter::StaticClass()},
    };
    for (const auto& c : cases) {
      c.make();
      EXPECT_EQ(TfrxCustomCrypter::RegisteredClass(), c.registered) << c.how;
    }
  });
}

TEST_F(frxCompressedReports, SavedFormsLoadBack) {
  inOwnProcess([this] {
    struct Case {
      const char* what;
      bool compressed;
      String password;
      std::string starts;
    };
    // With both settings on, the data starts like zlib and not with the cipher's marker:
    // enciphering comes first and compression is the outer layer, so a load has to unpack before
    // it deciphers.
    const Case cases[] = {
        {"compressed", true, u"", "\x78"},
        {"enciphered", false, u"secret", "XC1"},
        {"enciphered and compressed", true, u"secret", "\x78"},
        {"plain", false, u"", "<?xml"},
    };
    for (const auto& c : cases) {
      report_.ReportOptions()->SetCompressed(c.compressed);
      report_.ReportOptions()->SetPassword(c.password);
      const std::string saved = saveText(report_);
      EXPECT_TRUE(saved.starts_with(c.starts)) << c.what;
      // Saving stores the password in changed form, and the live report has to have the plain one
      // back afterwards.
      EXPECT_EQ(report_.ReportOptions()->Password(), c.password) << c.what;

      // The receiver's hidden password equals the saved one, so it serves as the key and also
      // passes the check without a prompt.
      auto copy = receiver(c.password);
      loadText(*copy, saved);
      EXPECT_EQ(copy->Errors().Count(), 0) << c.what << ": " << StringToUTF8(copy->Errors().Text());
      auto* memo = dynamic_cast<TfrxTestMemoView*>(copy->FindObject(u"Memo1"));
      ASSERT_NE(memo, nullptr) << c.what;
      EXPECT_EQ(memo->Memo().Text(), u"[frxUserDataSet1.\"a\"] & <Greeting>\r\n") << c.what;
      EXPECT_EQ(copy->ReportOptions()->Password(), c.password) << c.what;
      EXPECT_EQ(copy->FindObject(u"OldPage"), nullptr) << c.what;
    }
  });
}

TEST_F(frxCompressedReports, FailedDecodingKeepsTheReportAndIsReported) {
  inOwnProcess([this] {
    struct Case {
      const char* what;
      std::string data;
      bool cipherFails;
      String error;
    };
    // The first data is taken by the compressor and fails there. The second does not start with
    // 0x78, so the compressor declines it and it goes on to the cipher, which raises.
    const Case cases[] = {
        {"corrupt compressed data", std::string("\x78\x9c\x01\x02\x03garbage", 12), false, u"Stream decompress error"},
        {"a failing cipher", "XC1abc", true, u"clDecryptError"},
    };
    for (const auto& c : cases) {
      // Set in both passes, since the flag is static and keeps its value from one case to the
      // next.
      TfrxXorTestCrypter::failing = c.cipherFails;
      auto copy = receiver(u"secret");
      loadText(*copy, c.data);
      EXPECT_EQ(copy->Errors().Text(), c.error + u"\r\n") << c.what;
      EXPECT_NE(copy->FindObject(u"OldPage"), nullptr) << c.what << ": nothing was read";
    }
  });
}

TEST_F(frxCompressedReports, AWrongKeyIsAnInvalidPassword) {
  inOwnProcess([this] {
    report_.ReportOptions()->SetPassword(u"secret");
    const std::string saved = saveText(report_);
    // The wrong key is as long as the right one but gives other bytes: the first byte of the XML,
    // 0x3C, comes out as 0x38. The load is expected to list the invalid password; other errors
    // beside it are allowed.
    auto copy = receiver(u"wrong!");
    loadText(*copy, saved);
    EXPECT_GE(copy->Errors().IndexOf(u"Invalid password"), 0) << StringToUTF8(copy->Errors().Text());
  });
}

}  // namespace
}  // namespace velmora::report::test
