// The text object's filling per row over a report dataset: expressions, formats,
// suppression, highlights, flow-to, the drawing-time macros, the difference texts that
// prepared pages store, and the report-XML form of its collections.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"
#include "report/core/ReportCore.h"
#include "report/core/frxClass.h"
#include "report/core/frxDBSet.h"
#include "report/core/frxVariables.h"
#include "report/core/frxXML.h"
#include "tests/report/core/frxClassFixture.h"
#include "tests/support/ArrayDataSet.h"

namespace velmora::report {
namespace {

using namespace rtl;
using db::test::TArrayDataSet;

// A report with one page, one band and one memo over an array dataset named frxDBDataset1.
class MemoTest : public ::testing::Test {
 protected:
  // The datasets and objects are named and attached before the script is prepared, and the
  // report's datasets are initialised before the first row is chosen. Each test therefore starts
  // on the row with 1234.5 and can evaluate expressions at once.
  void SetUp() override {
    test::RegisterTestClasses();
    rows.FieldDefs().Add(u"denu", db::ftString, 60);
    rows.FieldDefs().Add(u"pret", db::ftFloat);
    rows.FieldDefs().Add(u"cant", db::ftInteger);
    rows.FieldDefs().Add(u"paid", db::ftBoolean);
    rows.FieldDefs().Add(u"data", db::ftDateTime);
    rows.Open();
    // The rows serve several tests: three equal names followed by a different one for suppression,
    // 1234.5 for separators and the highlight, and 0.00001 as a value that is not zero but counts
    // as hidden when zeros are hidden.
    rows.AddRow({Variant(u"Pils"), Variant(1234.5), Variant(0), Variant(true), Variant::FromDate(EncodeDate(2026, 12, 14))});
    rows.AddRow({Variant(u"Pils"), Variant(0.00001), Variant(3), Variant(false), Null()});
    rows.AddRow({Variant(u"Pils"), Variant(2.0), Variant(4), Variant(true), Null()});
    rows.AddRow({Variant(u"Cola"), Variant(4.99), Variant(12), Variant(false), Null()});
    dataSet.SetName(u"frxDBDataset1");
    dataSet.SetDataSet(&rows);
    report.DataSets()->Add(&dataSet);
    page = new test::TfrxTestPage(&report);
    page->SetName(u"Page1");
    band = new test::TfrxTestBand(page);
    band->SetName(u"MasterData1");
    band->SetBounds(0, 20, 700, 40);
    memo = new TfrxMemoView(band);
    memo->SetName(u"Memo1");
    memo->SetBounds(10, 0, 200, 17);
    ASSERT_TRUE(report.PrepareScript());
    report.DataSets()->Initialize();
    dataSet.First();
  }
  void TearDown() override { report.DataSets()->Finalize(); }

  // One printed copy of the memo for the current row.
  String print(TfrxCustomMemoView* view = nullptr) {
    // A default argument cannot name a member of the object, so null stands for the fixture's own
    // memo.
    if (view == nullptr) view = memo;
    view->BeforePrint();
    view->GetData();
    // Taken before AfterPrint, which restores the design text and would leave the unevaluated
    // expression to be read.
    const String shown = test::LinesText(*view);
    view->AfterPrint();
    return shown;
  }

  // A second memo on the band, beside the first, that receives what does not fit the first.
  TfrxMemoView* flowTarget() {
    // The band is the parent of the new memo. Tests that use it delete it themselves, either after
    // clearing FlowTo or to see that the link clears itself.
    auto* rest = new TfrxMemoView(band);
    rest->SetName(u"Memo2");
    rest->SetBounds(220, 0, 200, 60);
    memo->SetFlowTo(rest);
    return rest;
  }

  // Members are destroyed in reverse order, so the report goes first, then the dataset it refers
  // to, and the rows last. The raw pointers below belong to the report's object tree and are not
  // deleted here.
  TArrayDataSet rows;
  TfrxDBDataset dataSet{nullptr};
  TfrxReport report{nullptr};
  test::TfrxTestPage* page = nullptr;
  test::TfrxTestBand* band = nullptr;
  TfrxMemoView* memo = nullptr;
};

// Appends one format to the memo's list. The order of calls matters, because the position in the
// list decides which expression takes the format.
void addFormat(TfrxCustomMemoView* memo, TfrxFormatKind kind, const String& pattern, const String& decimal = {}) {
  auto* format = static_cast<TfrxFormat*>(memo->Formats()->Add());
  format->SetKind(kind);
  format->SetFormatStr(pattern);
  format->SetDecimalSeparator(decimal);
}

TEST_F(MemoTest, ExpressionsBecomeTextWithTheFormatOfTheirPosition) {
  struct Case {
    const char16_t* name;
    const char16_t* text;
    std::vector<std::pair<TfrxFormatKind, const char16_t*>> formats;
    const char16_t* expected;
    // Only the cases that differ give delimiters or hide zeros; the comma separates the opening
    // mark from the closing one.
    const char16_t* delimiters = u"[,]";
    bool hideZeros = false;
  };
  // Some results worth tracing: with two formats, [1] takes 0.00, [2] takes 0.0 and [3] falls back
  // on the second, giving 3.0. In #BNo,Yes the text before the comma is for false and the one
  // after it for true. %5d cuts 1234.5 to 1234 and pads it to five places. An expression without
  // its closing mark runs to the end of the text. The drawing-time macros stay in the text, with
  // their spelling evened out, until the drawing replaces them.
  const Case cases[] = {
      {u"a field", u"[frxDBDataset1.\"denu\"]", {}, u"Pils"},
      {u"text around", u"Name: [frxDBDataset1.\"denu\"]!", {}, u"Name: Pils!"},
      {u"the last format serves the rest", u"[1] [2] [3]", {{fkNumeric, u"0.00"}, {fkNumeric, u"0.0"}}, u"1.00 2.0 3.0"},
      {u"inline number format", u"[frxDBDataset1.\"pret\" #N0,00]", {}, u"1234,50"},
      {u"boolean true", u"[frxDBDataset1.\"paid\" #BNo,Yes]", {}, u"Yes"},
      {u"boolean other", u"[0 #BNo,Yes]", {}, u"No"},
      {u"boolean without comma", u"[frxDBDataset1.\"paid\" #BYes]", {}, u"True"},
      {u"printf pattern given a number", u"[frxDBDataset1.\"pret\"]", {{fkNumeric, u"%s"}}, u"1234.5"},
      {u"integer pattern", u"[frxDBDataset1.\"pret\"]", {{fkNumeric, u"%5d"}}, u" 1234"},
      {u"number pattern given a text", u"[frxDBDataset1.\"denu\"]", {{fkNumeric, u"0.00"}}, u"Pils"},
      {u"date", u"[frxDBDataset1.\"data\" #Ddd.mm.yyyy]", {}, u"14.12.2026"},
      {u"a blank-number sign inside a call", u"[IntToStr(2) + ' #)']", {}, u"2 #)"},
      {u"other delimiters", u"a <%1+2%> b [c]", {}, u"a 3 b [c]", u"<%,%>"},
      {u"the same text with the usual delimiters", u"a <%1+2%> b [4]", {}, u"a <%1+2%> b 4"},
      {u"the same text with other delimiters", u"a <%1+2%> b [4]", {}, u"a 3 b [4]", u"<%,%>"},
      {u"a value that looks like an expression stays", u"['[1+2]'] [3]", {}, u"[1+2] 3"},
      {u"unterminated", u"x [1+2", {}, u"x 3"},
      {u"drawing-time macros", u"[TotalPages#] [copyname#]", {}, u"[TotalPages#] [CopyName#]"},
      {u"zero hidden", u"[frxDBDataset1.\"cant\"]", {}, u"", u"[,]", true},
      {u"zero string shown", u"['0']", {}, u"0", u"[,]", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUTF8(c.name));
    // One memo serves all the cases, so formats left from the case before would shift the
    // positions of the new ones.
    memo->Formats()->Clear();
    for (const auto& [kind, pattern] : c.formats) addFormat(memo, kind, pattern);
    memo->SetExpressionDelimiters(c.delimiters);
    memo->SetHideZeros(c.hideZeros);
    memo->SetText(c.text);
    // The cases share the delimiters and texts on purpose: the same text is printed with the usual
    // marks and then with others, so a result remembered by text alone would show up as a wrong
    // value here.
    EXPECT_EQ(print(), c.expected);
    EXPECT_EQ(test::LinesText(*memo), String(c.text)) << "the design text comes back";
  }
}

// A symbol font's bytes are its glyphs: the text goes through its character set unchanged,
// expressions and data values alike.
TEST_F(MemoTest, ASymbolFontKeepsItsTextExpressionsAndValues) {
  constexpr Integer kSymbolCharset = 2;
  memo->Font()->SetCharset(kSymbolCharset);
  memo->SetText(u"A [1+1] [frxDBDataset1.\"denu\"]");
  EXPECT_EQ(print(), u"A 2 Pils");
  // Once a field is bound, its value takes the place of the text: the same memo that printed "A 2
  // Pils" now prints the field alone.
  memo->SetDataSet(&dataSet);
  memo->SetDataField(u"denu");
  EXPECT_EQ(print(), u"Pils");
  memo->SetDataField(u"pret");
  EXPECT_EQ(print(), u"1234.5");
  // Both bytes lie above the ASCII range, so a conversion through another character set would
  // change them. The line break at the end comes from the text being kept as lines.
  memo->SetAnsiText("\xB7\xD7");
  EXPECT_EQ(memo->AnsiText(), "\xB7\xD7\r\n");
}

TEST_F(MemoTest, ThousandSeparatorsReplaceTheSystemOnes) {
  // In the pattern the comma asks for grouping and the point marks the decimals, whatever signs
  // are printed. With a comma as decimal sign and a space between thousands, 1234.5 becomes "1
  // 234,50". DisplayFormat gives the same item that addFormat has just added, so both separators
  // end up in one format.
  addFormat(memo, fkNumeric, u"#,##0.00", u",");
  memo->DisplayFormat()->SetThousandSeparator(u" ");
  memo->SetText(u"[frxDBDataset1.\"pret\"]");
  EXPECT_EQ(print(), u"1 234,50");
}

TEST_F(MemoTest, BoundFieldsTakeDisplayTextOrFormatAndHideZeros) {
  memo->SetDataSet(&dataSet);
  memo->SetDataField(u"pret");
  memo->SetHideZeros(true);
  std::vector<String> shown;
  for (dataSet.First(); !dataSet.Eof(); dataSet.Next()) shown.push_back(print());
  // The second row holds 0.00001 and still comes out empty, so hiding zeros works with a tolerance
  // and not by comparing with exactly 0. Without a format the others keep their own digits, 2 and
  // not 2.00.
  EXPECT_EQ(shown, (std::vector<String>{u"1234.5", u"", u"2", u"4.99"}));
  memo->DisplayFormat()->SetKind(fkNumeric);
  memo->DisplayFormat()->SetFormatStr(u"0.00");
  dataSet.First();
  EXPECT_EQ(print(), u"1234.50");
  // Value keeps the field's number as it was read; the format changes only the text, so conditions
  // on Value are not affected by rounding or padding.
  EXPECT_EQ(VarToStr(memo->Value()), u"1234.5");
}

TEST_F(MemoTest, SuppressRepeatedEmptiesEqualValuesUntilReset) {
  memo->SetSuppressRepeated(true);
  memo->SetText(u"[frxDBDataset1.\"denu\"]");
  // The comparison is with the value of the print before, and a suppressed row still counts: the
  // third Pils is hidden although the second was printed as empty. Cola differs and is shown.
  std::vector<String> shown;
  for (dataSet.First(); !dataSet.Eof(); dataSet.Next()) shown.push_back(print());
  EXPECT_EQ(shown, (std::vector<String>{u"Pils", u"", u"", u"Cola"}));
}

TEST_F(MemoTest, SuppressRepeatedShowsAgainAfterResetSuppress) {
  memo->SetSuppressRepeated(true);
  memo->SetText(u"[frxDBDataset1.\"denu\"]");
  EXPECT_EQ(print(), u"Pils");
  dataSet.Next();
  EXPECT_EQ(print(), u"");
  // The current row has not moved, so only the forgotten previous value can make the same text
  // appear again.
  memo->ResetSuppress();
  EXPECT_EQ(print(), u"Pils") << "a new page shows the value again";
}

TEST_F(MemoTest, AHighlightIsAppliedAndUndone) {
  TfrxHighlight* highlight = memo->Highlight();
  // The condition sees the value of the memo's expression as Value: 1234.5 in the first row is
  // above 100, 0.00001 in the second is not.
  highlight->SetCondition(u"Value > 100");
  highlight->Font()->SetColor(graphics::clRed);
  highlight->SetColor(graphics::clYellow);
  memo->SetColor(graphics::clWhite);
  memo->SetText(u"[frxDBDataset1.\"pret\"]");
  // The three steps are called one by one instead of through print(), because the highlight is in
  // force only between GetData and AfterPrint.
  memo->BeforePrint();
  memo->GetData();
  EXPECT_TRUE(memo->HighlightActivated());
  EXPECT_EQ(memo->Font()->Color(), graphics::clRed);
  EXPECT_EQ(memo->Color(), graphics::clYellow);
  memo->AfterPrint();
  EXPECT_FALSE(memo->HighlightActivated());
  EXPECT_EQ(memo->Font()->Color(), graphics::clBlack);
  EXPECT_EQ(memo->Color(), graphics::clWhite);
  // Giving the memo the highlight's font must not cut it off from its parent's font for good, so
  // this flag has to come back along with the colours.
  EXPECT_TRUE(memo->ParentFont());
  dataSet.Next();
  memo->BeforePrint();
  memo->GetData();
  EXPECT_FALSE(memo->HighlightActivated()) << "0.00001 is not above 100";
  memo->AfterPrint();
}

TEST_F(MemoTest, FlowToReceivesWhatDoesNotFit) {
  // The memo is 17 pixels high, room for one line. The expression is evaluated before the text is
  // divided, so the target receives 3 and not [1+2].
  TfrxMemoView* rest = flowTarget();
  memo->SetText(u"one\r\ntwo\r\n[1+2]");
  memo->BeforePrint();
  memo->GetData();
  EXPECT_EQ(memo->Text(), u"one\r\n");
  EXPECT_EQ(rest->Text(), u"two\r\n3\r\n");
  // The target gets text that is already evaluated. With expressions left on, brackets that came
  // from data would be evaluated a second time.
  EXPECT_FALSE(rest->AllowExpressions());
  memo->AfterPrint();
  delete rest;
  // Deleting the target clears the link in the memo, which would otherwise point to a destroyed
  // object.
  EXPECT_EQ(memo->FlowTo(), nullptr);
}

// The rest of a tagged text reopens its styles in tags; a target that shows tags as text
// gets the rest as the tagged object shows it.
TEST_F(MemoTest, FlowToATargetWithoutTagsGetsTheRestWithoutTags) {
  TfrxMemoView* rest = flowTarget();
  memo->SetAllowHTMLTags(true);
  for (const bool tags : {true, false}) {
    rest->SetAllowHTMLTags(tags);
    memo->SetText(u"<b>one</b>\r\n<i>two</i> <font color=\"#FF0000\">[1+2]</font>");
    memo->BeforePrint();
    memo->GetData();
    EXPECT_EQ(memo->Text(), u"<b>one</b>\r\n");
    // With tags, the rest first reopens the colour and italic in force at the cut and then keeps
    // its own <i>, which is why that tag appears twice. Without tags only the visible characters
    // are handed over.
    EXPECT_EQ(rest->Text(), tags ? String(u"<font color=\"#000000\"><i><i>two</i> <font color=\"#FF0000\">3</font>\r\n")
                                 : String(u"two 3\r\n"));
    memo->AfterPrint();
  }
  memo->SetFlowTo(nullptr);
  delete rest;
}

// A tagged text that fits whole leaves nothing to flow, whether the target shows tags or not.
TEST_F(MemoTest, FlowToGetsNothingWhenATaggedTextFits) {
  TfrxMemoView* rest = flowTarget();
  memo->SetAllowHTMLTags(true);
  for (const bool tags : {true, false}) {
    rest->SetAllowHTMLTags(tags);
    // The earlier text shows that the target is really emptied: had the memo skipped it when
    // nothing was left over, "before" would remain and print under the wrong row.
    rest->SetText(u"before");
    memo->SetText(u"<b>one</b>");
    memo->BeforePrint();
    memo->GetData();
    EXPECT_EQ(rest->Text(), u"") << tags;
    memo->AfterPrint();
  }
  memo->SetFlowTo(nullptr);
  delete rest;
}

TEST_F(MemoTest, DrawingTimeMacrosTakeTheTotalAndTheCopyName) {
  // The copy name is looked up under CopyName followed by the copy number, here CopyName2. The
  // variables are global to the program, so the test removes its own at the end.
  frxGlobalVariables().SetVariables(u"CopyName2", u"Duplicate");
  memo->SetText(u"[TotalPages#] of [TOTALPAGES#], [CopyName#]");
  memo->SetTotalPages(7);
  memo->SetCopyNo(2);
  memo->ExtractMacros();
  EXPECT_EQ(memo->Text(), u"7 of 7, Duplicate\r\n");
  memo->SetText(u"[CopyName#]");
  // Copy 3 looks for CopyName3, which was not set; the macro is then replaced by nothing instead
  // of being left in the text.
  memo->SetCopyNo(3);
  memo->ExtractMacros();
  EXPECT_EQ(memo->Text(), u"\r\n") << "no such variable: empty";
  // A macro on a later line is found; a "#" ending a line and a "]" starting the next make none.
  memo->SetText(u"Page\r\nof [TotalPages#]\r\n[TotalPages#\r\n]");
  memo->ExtractMacros();
  EXPECT_EQ(memo->Text(), u"Page\r\nof 7\r\n[TotalPages#\r\n]\r\n");
  // The broken macro alone, without a whole one beside it, must also come through unchanged.
  memo->SetText(u"[TotalPages#\r\n]");
  memo->ExtractMacros();
  EXPECT_EQ(memo->Text(), u"[TotalPages#\r\n]\r\n");
  // With expressions off, the macro is ordinary text and stays as typed, even though the total is
  // known.
  memo->SetAllowExpressions(false);
  memo->SetText(u"[TotalPages#]");
  memo->ExtractMacros();
  EXPECT_EQ(memo->Text(), u"[TotalPages#]\r\n");
  memo->SetAllowExpressions(true);
  // Without the # this is not a drawing-time macro but an expression, whose name is matched
  // without regard to case; it gives the total of 7 set earlier.
  memo->SetText(u"[totalpages] pages");
  EXPECT_EQ(memo->GetComponentText(), u"7 pages\r\n");
  frxGlobalVariables().DeleteVariable(u"CopyName2");
}

TEST_F(MemoTest, PropertiesFollowTheirRules) {
  // Whole turns are taken off, 450 - 360 = 90, but a negative angle is stored with its sign.
  // ReducedAngle gives the matching positive one, 360 - 90 = 270.
  memo->SetRotation(450);
  EXPECT_EQ(memo->Rotation(), 90);
  memo->SetRotation(-90);
  EXPECT_EQ(memo->Rotation(), -90);
  EXPECT_EQ(memo->ReducedAngle(), 270);
  memo->SetUnderlinesTextMode(ulmUnderlinesText);
  // Switching underlines on leaves a mode that already draws them alone. Only after they were
  // switched off does it choose ulmUnderlinesAll.
  memo->SetUnderlines(true);
  EXPECT_EQ(memo->UnderlinesTextMode(), ulmUnderlinesText);
  memo->SetUnderlines(false);
  memo->SetUnderlines(true);
  EXPECT_EQ(memo->UnderlinesTextMode(), ulmUnderlinesAll);
  EXPECT_EQ(memo->GetDescription(), u"Text object");
  EXPECT_EQ(TfrxSysMemoView(nullptr).GetDescription(), u"System text");
}

// The difference of a fresh memo against a reference with the same bounds.
class MemoDiff : public ::testing::Test {
 protected:
  void SetUp() override {
    test::RegisterTestClasses();
    // Equal bounds keep position and size out of the difference, so the expected strings hold only
    // what a test changes.
    memo.SetBounds(0, 0, 100, 20);
    reference.SetBounds(0, 0, 100, 20);
  }
  TfrxMemoView memo{nullptr};
  TfrxMemoView reference{nullptr};
};

TEST_F(MemoDiff, ExactStrings) {
  struct Case {
    const char16_t* name;
    std::function<void(TfrxMemoView&)> change;
    const char16_t* expected;
  };
  // Properties equal to the reference are left out, but the text u is written even when empty.
  // Markup signs and line breaks become numeric character codes, and the last line's break is
  // dropped, so "a\r\nb\r\n" ends in b. Enumerations are written as numbers, haRight as 1. The
  // order of the attributes is part of the expected string, with u between HAlign and Rotation.
  const Case cases[] = {
      {u"no lines", [](TfrxMemoView&) {}, u" u=\"\""},
      {u"one line", [](TfrxMemoView& m) { m.SetText(u"Pils & <Cola>"); }, u" u=\"Pils &#38; &#60;Cola&#62;\""},
      {u"two lines", [](TfrxMemoView& m) { m.SetText(u"a\r\nb\r\n"); }, u" u=\"a&#13;&#10;b\""},
      {u"a display format",
       [](TfrxMemoView& m) {
         m.SetText(u"1");
         m.DisplayFormat()->SetKind(fkNumeric);
         m.DisplayFormat()->SetDecimalSeparator(u",");
         m.DisplayFormat()->SetFormatStr(u"0.00");
       },
       u" u=\"1\" DisplayFormat.Kind=\"1\" DisplayFormat.DecimalSeparator=\",\" DisplayFormat.FormatStr=\"0.00\""},
      {u"a hint", [](TfrxMemoView& m) { m.SetHint(u"tip"); }, u" u=\"\" Hint=\"tip\""},
      {u"layout values",
       [](TfrxMemoView& m) {
         m.SetGapX(3);
         m.SetHAlign(haRight);
         m.SetAutoWidth(true);
         m.SetRotation(90);
         m.SetWordWrap(false);
         m.SetVAlign(vaCenter);
       },
       u" AutoWidth=\"1\" GapX=\"3\" HAlign=\"1\" u=\"\" Rotation=\"90\" VAlign=\"2\" WordWrap=\"0\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUTF8(c.name));
    // A new memo for each case keeps one case's changes out of the next one's difference.
    TfrxMemoView m(nullptr);
    m.SetBounds(0, 0, 100, 20);
    c.change(m);
    EXPECT_EQ(m.Diff(&reference), c.expected);
  }
}

TEST_F(MemoDiff, ParagraphBreaksMoveOnBetweenParts) {
  memo.SetText(u"part");
  memo.SetLastParaBreak(true);
  // Diff changes the memo it describes: it writes LastParaBreak once, then turns it into
  // FirstParaBreak for the following part, and clears that after the next call. Calling it an
  // extra time would therefore lose a flag.
  EXPECT_EQ(memo.Diff(&reference), u" u=\"part\" LastParaBreak=\"1\"");
  EXPECT_EQ(memo.Diff(&reference), u" u=\"part\" FirstParaBreak=\"1\"");
  EXPECT_EQ(memo.Diff(&reference), u" u=\"part\"");
}

TEST_F(MemoTest, FormatsAndHighlightsTravelAsNestedItems) {
  addFormat(memo, fkNumeric, u"0.00");
  addFormat(memo, fkDateTime, u"dd.mm.yyyy");
  memo->Highlight()->SetCondition(u"Value > 1");
  static_cast<TfrxHighlight*>(memo->Highlights()->Add())->SetCondition(u"Value < 0");
  // This memo has a single format, which is saved as DisplayFormat attributes, while the first one
  // has two and needs the nested list.
  auto* single = new TfrxMemoView(band);
  single->SetName(u"Memo3");
  single->DisplayFormat()->SetFormatStr(u"%d");
  TMemoryStream stream;
  report.SaveToStream(&stream);
  const String saved = UTF8ToString(std::string(reinterpret_cast<const char*>(stream.Memory()), stream.Size()));
  EXPECT_NE(saved.find(u"<Formats>"), String::npos);
  EXPECT_NE(saved.find(u"<Highlights>"), String::npos);
  EXPECT_NE(saved.find(u"DisplayFormat.FormatStr=\"%d\""), String::npos);

  TfrxReport loaded(nullptr);
  // Saving leaves the stream at its end, so it must go back to the start before loading.
  stream.SetPosition(0);
  loaded.LoadFromStream(&stream);
  EXPECT_EQ(loaded.Errors().Count(), 0);
  auto* memo1 = dynamic_cast<TfrxMemoView*>(loaded.FindObject(u"Memo1"));
  auto* memo3 = dynamic_cast<TfrxMemoView*>(loaded.FindObject(u"Memo3"));
  ASSERT_NE(memo1, nullptr);
  ASSERT_NE(memo3, nullptr);
  ASSERT_EQ(memo1->Formats()->Count(), 2);
  EXPECT_EQ(memo1->Formats()->Items(1)->FormatStr(), u"dd.mm.yyyy");
  ASSERT_EQ(memo1->Highlights()->Count(), 2);
  EXPECT_EQ(memo1->Highlights()->Items(1)->Condition(), u"Value < 0");
  // The attribute form comes back as one item in the list, and DisplayFormat reaches that item.
  ASSERT_EQ(memo3->Formats()->Count(), 1);
  EXPECT_EQ(memo3->DisplayFormat()->FormatStr(), u"%d");
}

TEST(BandFillMemo, CarriesTheBandsFillAndFrameWithGapsAsStored) {
  test::RegisterTestClasses();
  TfrxReportTitle band(nullptr);
  band.SetBounds(0, 0, 100, 20);
  auto* text = new TfrxMemoView(&band);
  band.CreateFillMemo();
  EXPECT_EQ(band.FillMemo(), nullptr) << "the plain fill and no frame need none";
  band.Frame()->SetTyp({ftBottom});
  // The cast relies on the band starting with a brush fill; a band given another kind of fill
  // would need another cast.
  static_cast<TfrxBrushFill*>(band.Fill())->SetBackColor(graphics::clYellow);
  // Four different gaps make each result show which one it used: width 100 - 3 = 97 and height 20
  // - 4 = 16, while left and top move the memo to 2 and 1.
  band.FillGap()->SetTop(1);
  band.FillGap()->SetLeft(2);
  band.FillGap()->SetBottom(3);
  band.FillGap()->SetRight(4);
  band.CreateFillMemo();
  TfrxMemoView* fill = band.FillMemo();
  ASSERT_NE(fill, nullptr);
  EXPECT_EQ(band.Objects().Items(0), fill) << "drawn below the band's objects";
  EXPECT_EQ(band.Objects().Items(1), text);
  EXPECT_EQ(fill->Align(), baHidden);
  EXPECT_EQ(fill->Left(), 2);
  EXPECT_EQ(fill->Top(), 1);
  EXPECT_EQ(fill->Width(), 97) << "the bottom gap narrows it";
  EXPECT_EQ(fill->Height(), 16) << "the right gap shortens it";
  EXPECT_EQ(fill->Color(), graphics::clYellow);
  EXPECT_TRUE(fill->Frame()->Typ().Contains(ftBottom));
  // A second call must neither add another memo nor replace the first, so the band keeps two
  // objects, the fill and the text.
  band.CreateFillMemo();
  EXPECT_EQ(band.FillMemo(), fill) << "made once";
  EXPECT_EQ(band.Objects().Count(), 2);
  band.DisposeFillMemo();
  EXPECT_EQ(band.FillMemo(), nullptr);
  // Disposing takes the fill memo out of the band's list as well, leaving only the text object.
  EXPECT_EQ(band.Objects().Count(), 1);
  TfrxNullBand nullBand(nullptr);
  // The frame alone would make an ordinary band create its fill memo; this kind of band makes none
  // even so.
  nullBand.Frame()->SetTyp({ftTop});
  nullBand.CreateFillMemo();
  EXPECT_EQ(nullBand.FillMemo(), nullptr);
}

}  // namespace
}  // namespace velmora::report
