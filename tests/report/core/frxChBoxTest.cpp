// The check box view: its initial state, what decides Checked, clicks in the preview and the
// designer, its registrations, the names scripts see, and its marks against reviewed pictures.
#include "report/core/frxChBox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>

#include "platform/rtl/Strings.h"
#include "report/core/frxChBoxRTTI.h"
#include "report/core/frxDataSet.h"
#include "report/core/frxDsgnIntf.h"
#include "script/modules/fsIniRTTI.h"
#include "tests/report/core/frxClassFixture.h"

namespace velmora::report {
namespace {

using namespace rtl;
using test::ExpectMatchesGolden;
using namespace graphics;

// Builds a small report around one check box, puts it through data, clicks and scripts, and reads
// its state back. The data set here stands in for a real one: tests fill its map and the box reads
// fields from it by name. The fixture makes report, page and box anew for each test, with each
// object owned by the one before, so the box is held as a plain pointer. The picture test at the
// end needs no report and draws boxes straight onto a bitmap.
class FieldsDataSet : public TfrxDataSet {
 public:
  explicit FieldsDataSet(TComponent* owner) : TfrxDataSet(owner) {}
  Variant GetValue(const String& index) override {
    // A name missing from the map reads as Null, just like a field stored as Null, so a misspelt
    // field goes unreported here.
    auto it = fields.find(index);
    return it == fields.end() ? Null() : it->second;
  }
  std::map<String, Variant> fields;
};

class CheckBox : public ::testing::Test {
 protected:
  void SetUp() override {
    test::RegisterTestClasses();
    report = std::make_unique<TfrxReport>(nullptr);
    auto* page = new TfrxReportPage(report.get());
    page->SetName(u"Page1");
    box = new TfrxCheckBoxView(page);
    box->SetName(u"CheckBox1");
  }

  std::unique_ptr<TfrxReport> report;
  TfrxCheckBoxView* box = nullptr;
};

TEST_F(CheckBox, ANewBoxIsAFiveMillimetreSquareCheckedWithACross) {
  // Five millimetres at 3.77953 pixels each, or 96 dots per inch, make 18.89765.
  EXPECT_DOUBLE_EQ(static_cast<double>(box->Width()), 18.89765);
  EXPECT_DOUBLE_EQ(static_cast<double>(box->Height()), 18.89765);
  EXPECT_TRUE(box->Checked());
  EXPECT_EQ(box->CheckStyle(), csCross);
  EXPECT_EQ(box->UncheckStyle(), usEmpty);
  EXPECT_EQ(box->CheckColor(), clBlack);
  EXPECT_EQ(box->GetDescription(), u"Check box object");
}

TEST_F(CheckBox, ADataFieldOrElseAnExpressionDecides) {
  FieldsDataSet dataSet(nullptr);
  dataSet.SetUserName(u"Orders");
  dataSet.fields = {{u"none", Null()}, {u"one", 1}, {u"zero", 0}, {u"yes", true}};
  report->DataSets()->Add(&dataSet);
  ASSERT_TRUE(report->PrepareScript());
  // Wherever a field or an expression decides, designed is the opposite of expected, so a GetData
  // that left Checked alone would fail. The zero row also has the true expression 1 = 1 and still
  // expects false: the field wins. The last two rows have neither and keep the designed value.
  const struct {
    const char16_t* field;
    const char16_t* expression;
    bool designed;
    bool expected;
  } cases[] = {
      {u"none", u"", true, false},      {u"one", u"", false, true},     {u"zero", u"1 = 1", true, false},
      {u"yes", u"", false, true},       {u"", u"1 = 1", false, true},   {u"", u"2 < 1", true, false},
      {u"", u"", true, true},           {u"", u"", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(StringToUTF8(String(c.field) + u" / " + c.expression));
    // One box serves all the rows, so everything is set again each time; a field left from the row
    // before would still decide.
    box->SetDataSet(*c.field != 0 ? &dataSet : nullptr);
    box->SetDataField(c.field);
    box->SetExpression(c.expression);
    box->SetChecked(c.designed);
    box->GetData();
    EXPECT_EQ(box->Checked(), c.expected);
  }
  // An expression that failed to evaluate must not pass for one that gave false.
  EXPECT_EQ(report->Errors().Count(), 0);
}

TEST_F(CheckBox, APreviewClickTogglesAndAsksForARefreshADesignerClickDoesNothing) {
  TfrxInteractiveEventsParams preview;
  preview.EventSender = esPreview;
  box->MouseDown(5, 5, mbLeft, {}, preview);
  EXPECT_FALSE(box->Checked());
  EXPECT_TRUE(preview.Refresh);
  EXPECT_TRUE(preview.Modified);
  // The flags are still set from the first click, so only the state tells anything here.
  box->MouseDown(5, 5, mbLeft, {}, preview);
  EXPECT_TRUE(box->Checked());

  // Fresh parameters, or flags left by the preview clicks would spoil the two checks below.
  TfrxInteractiveEventsParams designer;
  designer.EventSender = esDesigner;
  box->MouseDown(5, 5, mbLeft, {}, designer);
  EXPECT_TRUE(box->Checked());
  EXPECT_FALSE(designer.Refresh);
  EXPECT_FALSE(designer.Modified);
}

TEST_F(CheckBox, TheClassIsRegisteredWithImage24AndItsModuleFollowsTheIniModule) {
  const TfrxObjectCollection& objects = GetObjectCollection();
  const TfrxObjectItem* entry = nullptr;
  for (Integer i = 0; i < objects.Count(); ++i)
    if (objects.Items(i).ClassRef == &TfrxCheckBoxView::StaticClass()) entry = &objects.Items(i);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->ButtonImageIndex, 24);
  EXPECT_NE(GetClass(u"TfrxCheckBoxObject"), nullptr);

  const auto& modules = script::GetRTTIModuleClasses();
  const auto ini = std::find(modules.begin(), modules.end(), &script::ini::TFunctions::Make);
  const auto chbox = std::find(modules.begin(), modules.end(), &chbox::TFunctions::Make);
  ASSERT_NE(chbox, modules.end());
  // Were the ini module missing, ini would be end(), which is not before chbox, so this fails in
  // that case too.
  EXPECT_LT(ini, chbox);
}

TEST_F(CheckBox, ScriptsInEveryLanguageSeeTheStylesAndTheClass) {
  const struct {
    const char16_t* language;
    const char16_t* equals;
  } languages[] = {{u"RuzuzoZerize", u"="}, {u"D++Eridar", u"=="}, {u"DuvezIvuzuv", u"="}, {u"JScript", u"=="}};
  // Neither value is the initial one, so the comparisons below cannot pass on an untouched box.
  box->SetCheckStyle(csCheck);
  box->SetUncheckStyle(usMinus);
  for (const auto& l : languages) {
    SCOPED_TRACE(StringToUTF8(l.language));
    report->SetScriptLanguage(l.language);
    ASSERT_TRUE(report->PrepareScript());
    EXPECT_EQ(report->Calc(u"csCheck"), Variant(1));
    EXPECT_EQ(report->Calc(u"usMinus"), Variant(3));
    EXPECT_EQ(report->Calc(u"CheckBox1.CheckStyle " + String(l.equals) + u" csCheck"), Variant(true));
    EXPECT_EQ(report->Calc(u"CheckBox1.UncheckStyle " + String(l.equals) + u" usMinus"), Variant(true));
  }
  script::TfsClassVariable* entry = report->Script()->FindClass(u"TfrxCheckBoxView");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->Ancestor(), u"TfrxView");
  EXPECT_EQ(report->Errors().Count(), 0);
}

// Every style checked and unchecked, at frame widths 1 and 2, in two colours and sizes.
TEST(frxGolden, CheckBoxesMatchTheReviewedPicture) {
  test::RegisterTestClasses();
  TfrxReportPage page(nullptr);
  TBitmap bitmap;
  bitmap.SetPixelFormat(pf24bit);
  bitmap.SetSize(340, 130);
  bitmap.Canvas().Brush().SetColor(clWhite);
  bitmap.Canvas().FillRect(TRect{0, 0, 340, 130});
  Integer x = 10;
  // x is captured by reference: the loop shifts a box by changing x before the call.
  const auto place = [&](TfrxCheckBoxView& view, Integer top, Extended size) {
    view.SetBounds(x, top, size, size);
    view.Frame()->SetTyp({ftLeft, ftRight, ftTop, ftBottom});
    view.Draw(bitmap.Canvas(), 1, 1, 0, 0);
  };
  // Each style gets a column 80 pixels wide. Its rows start at 10, 40 and 75 and end near 29, at
  // 64 and at 115, so nothing overlaps within the height of 130.
  for (Integer style = csCross; style <= csPlus; ++style, x += 80) {
    for (Integer width : {1, 2}) {
      TfrxCheckBoxView checked(nullptr);
      checked.SetCheckStyle(static_cast<TfrxCheckStyle>(style));
      // The same ordinal picks both marks, so a checked box that drew its uncheck mark would show
      // up in the picture.
      checked.SetUncheckStyle(static_cast<TfrxUncheckStyle>(style));
      checked.Frame()->SetWidth(width);
      checked.SetCheckColor(width == 1 ? clBlack : clNavy);
      place(checked, width == 1 ? 10 : 40, width == 1 ? checked.Width() : 24);
      TfrxCheckBoxView unchecked(nullptr);
      unchecked.SetChecked(false);
      unchecked.SetUncheckStyle(static_cast<TfrxUncheckStyle>(style));
      unchecked.Frame()->SetWidth(width);
      unchecked.SetColor(clYellow);
      unchecked.SetCheckColor(clMaroon);
      // The unchecked box stands 36 pixels to the right, clear of a checked one of up to 24; x
      // then goes back for the big box.
      x += 36;
      place(unchecked, width == 1 ? 10 : 40, width == 1 ? unchecked.Width() : 24);
      x -= 36;
    }
    TfrxCheckBoxView big(nullptr);
    big.SetCheckStyle(static_cast<TfrxCheckStyle>(style));
    big.SetCheckColor(clGreen);
    place(big, 75, 40);
  }
  ExpectMatchesGolden(bitmap, "check-boxes.png");
}

}  // namespace
}  // namespace velmora::report
