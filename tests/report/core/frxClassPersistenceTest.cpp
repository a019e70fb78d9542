#include <gtest/gtest.h>

#include <string>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Filer.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"
#include "platform/ui/Forms.h"
#include "report/core/frxClassEngine.h"
#include "report/core/frxDataSet.h"
#include "report/core/frxIOTransports.h"
#include "report/core/frxVariables.h"
#include "tests/report/core/frxClassFixture.h"
#include "tests/support/Process.h"

namespace velmora::report::test {
namespace {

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
    if (Size() + count > 64) throw EWriteError(u"Stream write error");
    return TMemoryStream::Write(buffer, count);
  }
};

// A form description that holds reports, as the administration screen's does.
class TReportsModule : public ui::TForm {
  VELMORA_CLASS(TReportsModule, ui::TForm)

 public:
  explicit TReportsModule(TComponent* owner) : ui::TForm(owner) {}
};

class frxClassPersistence : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterTestClasses();
    RegisterClasses({&TfrxUserDataSet::StaticClass(), &TReportsModule::StaticClass()});
    folder_ = CreateTempFolder(String(), u"rep");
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
    auto* dataSet = new TfrxUserDataSet(page);
    dataSet->SetName(u"UserDataSet1");
    dataSet->SetUserName(u"frxUserDataSet1");
    report.DataSets()->Add(dataSet);
    report.Variables()->AddVariable(String(), u" Texts", Variant());
    report.Variables()->SetVariables(u"Greeting", Variant(u"'Grüß dich'"));
    report.Variables()->SetVariables(u"Limit", Variant(u"12.5"));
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

  TfrxTestPreview preview(nullptr);
  report_.SetPreview(&preview);
  TFailingStream failing;
  EXPECT_THROW(report_.SaveToStream(&failing), EWriteError);
  EXPECT_EQ(report_.ReportOptions()->Password(), u"secret");
  EXPECT_EQ(report_.Preview(), &preview);
  report_.SetPreview(nullptr);
}

TEST_F(frxClassPersistence, ALoadChangesOnlyTheOptionsAFileMayDecide) {
  TfrxReport source(nullptr);
  source.EngineOptions()->SetDoublePass(true);
  source.EngineOptions()->SetTempDir(u"/from/file");
  source.EngineOptions()->SetMaxMemSize(77);
  source.EngineOptions()->SetUseFileCache(true);
  source.PreviewOptions()->SetOutlineVisible(true);
  source.PreviewOptions()->SetModal(false);
  source.PreviewOptions()->SetZoom(3);
  const std::string text = saveText(source);

  report_.EngineOptions()->SetTempDir(u"/kept");
  report_.EngineOptions()->SetMaxMemSize(20);
  report_.PreviewOptions()->SetZoom(1.5);
  loadText(report_, text);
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
  for (const char16_t* name : {u"A", u"B", u"C"}) {
    auto* dataSet = new TfrxUserDataSet(page);
    dataSet->SetName(String(u"DataSet") + name);
    dataSet->SetBounds(300, 300, 20, 20);
  }
  report_.CheckDataPage();
  ASSERT_EQ(report_.Objects().Count(), 2);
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
  for (bool more = FindFirst(folder_ + u"/sub/*", faAnyFile, found) == 0; more; more = FindNext(found) == 0) {
    if (found.Name != u"." && found.Name != u"..") ++files;
  }
  FindClose(found);
  EXPECT_EQ(files, 1);

  const Integer pages = loaded.Objects().Count();
  EXPECT_FALSE(loaded.LoadFromFile(folder_ + u"/missing.fr3"));
  EXPECT_THROW(loaded.LoadFromFile(folder_ + u"/missing.fr3", true), EFOpenError);
  EXPECT_EQ(loaded.Objects().Count(), pages);
  EXPECT_EQ(loaded.FileName(), name);
  EXPECT_NE(loaded.FindObject(u"Memo1"), nullptr);
}

TEST_F(frxClassPersistence, ParentReportLoadsTheParentAndRefusesACycle) {
  designReport(report_);
  report_.ReportOptions()->SetPassword(String());
  const std::string plain = saveText(report_);
  auto withParent = [&](const std::string& parent) {
    std::string text = plain;
    const std::size_t at = text.find("<TfrxReport ");
    text.insert(at + 12, "ParentReport=\"" + parent + "\" ");
    return text;
  };
  writeFile(folder_ + u"/base.fr3", plain);
  writeFile(folder_ + u"/child.fr3", withParent("base.fr3"));
  TfrxReport child(nullptr);
  child.EngineOptions()->SetNewSilentMode(simSilent);
  ASSERT_TRUE(child.LoadFromFile(folder_ + u"/child.fr3"));
  EXPECT_EQ(child.ParentReport(), u"base.fr3");
  ASSERT_NE(child.ParentReportObject(), nullptr);
  EXPECT_NE(child.ParentReportObject()->FindObject(u"Memo1"), nullptr);
  EXPECT_TRUE(child.FindObject(u"Memo1")->IsAncestor());
  child.SetParentReport(String());
  EXPECT_FALSE(child.FindObject(u"Memo1")->IsAncestor());
  EXPECT_EQ(child.ParentReportObject(), nullptr);

  writeFile(folder_ + u"/a.fr3", withParent("b.fr3"));
  writeFile(folder_ + u"/b.fr3", withParent("a.fr3"));
  TfrxReport cyclic(nullptr);
  cyclic.EngineOptions()->SetNewSilentMode(simSilent);
  EXPECT_TRUE(cyclic.LoadFromFile(folder_ + u"/a.fr3"));
  EXPECT_NE(cyclic.Errors().Text().find(u"Cyclic report inheritance"), String::npos)
      << StringToUTF8(cyclic.Errors().Text());
}

TEST_F(frxClassPersistence, ReportsInAFormDescriptionKeepTheirNamesApart) {
  for (bool storeInDFM : {true, false}) {
    SCOPED_TRACE(storeInDFM ? "StoreInDFM" : "not StoreInDFM");
    const String names[] = {u"frxReportA", u"frxReportB"};
    TReportsModule module(nullptr);
    module.SetName(u"ReportsModule");
    for (const String& name : names) {
      auto* report = new TfrxReport(&module);
      report->SetName(name);
      report->SetStoreInDFM(storeInDFM);
      designReport(*report);
      auto* memo = dynamic_cast<TfrxTestMemoView*>(report->FindObject(u"Memo1"));
      memo->SetDataField(name);
      auto* second = new TfrxTestMemoView(memo->Parent());
      second->SetName(u"Memo2");
      second->SetLink(memo);
    }
    const std::string first = TWriter().WriteRootComponent(&module);

    TReportsModule back(nullptr);
    TReader(first).ReadRootComponent(&back);
    for (const String& name : names) {
      auto* report = dynamic_cast<TfrxReport*>(back.FindComponent(name));
      ASSERT_NE(report, nullptr);
      EXPECT_EQ(report->StoreInDFM(), storeInDFM);
      auto* memo = dynamic_cast<TfrxTestMemoView*>(report->FindObject(u"Memo1"));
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

}  // namespace
}  // namespace velmora::report::test
