/*
 * Checks the stream, text, page-range, area, error-message and component-path helpers, mostly
 * through tables of inputs and expected results. Checksums are compared with a known value and
 * with what Python's zlib gives for the same bytes. Two tests change state that outlives a single
 * call, the decimal separator and the list of global component finders, and each puts it back
 * before it ends. The error-message test takes one report through its silent modes in turn, so its
 * steps depend on their order.
 */
#include "report/core/frxUtils.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>

#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/MessageLoop.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"
#include "report/core/ReportCore.h"
#include "report/core/frxClass.h"
#include "tests/support/Process.h"

namespace velmora::report {
namespace {

using namespace rtl;

std::vector<String> linesOf(const TStrings& list) {
  std::vector<String> result;
  for (Integer i = 0; i < list.Count(); ++i) result.push_back(list.Strings(i));
  return result;
}

TEST(frxUtils, StreamCrcMatchesZlibsOnKnownAndRandomData) {
  TMemoryStream check;
  check.WriteBuffer("123456789", 9);
  // The position is moved into the middle on purpose: the checksum must still cover all nine
  // bytes, and the caller's position must be 4 again afterwards.
  check.SetPosition(4);
  EXPECT_EQ(ComputeStreamCrc(&check), 0xCBF43926u);
  EXPECT_EQ(check.Position(), 4);

  // A fixed seed gives the same bytes on every run, so a failure can be repeated.
  std::mt19937 random(11);
  // The sizes take in an empty stream, a single byte, one byte more than 64 KiB, and a longer run.
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{65537}, std::size_t{300000}}) {
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    const testing::TempFile file(bytes);
    const auto python = testing::RunCommand(
        "python3 -c 'import sys,zlib; print(zlib.crc32(open(sys.argv[1],\"rb\").read()))' '" + file.Path() + "'");
    ASSERT_EQ(python.exitCode, 0);
    TMemoryStream stream;
    if (size > 0) stream.WriteBuffer(bytes.data(), static_cast<Integer>(size));
    // Python's print ends its output with a line break, so one is added to the number before
    // comparing.
    EXPECT_EQ(std::to_string(ComputeStreamCrc(&stream)) + "\n", python.output) << size;
  }
}

TEST(frxUtils, HexTextCarriesStreamBytes) {
  TMemoryStream stream;
  // The length is given explicitly because the first byte is zero. Writing leaves the position at
  // the end, yet the hex text holds all four bytes.
  stream.WriteBuffer("\x00\x7F\xAB\xFF", 4);
  EXPECT_EQ(StreamToHexText(&stream), u"007FABFF");
  TMemoryStream back;
  // Lower-case digits are accepted on reading, while writing gives upper case.
  HexTextToStream(u"007fabff", &back);
  EXPECT_EQ(StreamToHexText(&back), u"007FABFF");
  EXPECT_THROW(HexTextToStream(u"0G", &back), EConvertError);
}

// A range is cut to the report's pages; a number, or a range, wholly beyond it adds none.
TEST(frxUtils, PageRangesExpandAndKeepToTheReport) {
  struct Case {
    String text;
    Integer total;
    std::vector<String> pages;
  };
  // An open range such as "3-" runs to the last page, blanks round numbers are ignored, and a
  // repeated number is kept twice. A backward range like "5-3" gives no pages and no error.
  // "0-1000000000" in a report of 3 pages gives just 1, 2 and 3.
  const Case cases[] = {
      {u"1,3,5-12", 20, {u"1", u"3", u"5", u"6", u"7", u"8", u"9", u"10", u"11", u"12"}},
      {u"3-", 5, {u"3", u"4", u"5"}},
      {u" 2 , 4 ", 9, {u"2", u"4"}},
      {u"", 9, {}},
      {u"5-3", 9, {}},
      {u"2,2", 9, {u"2", u"2"}},
      {u"0-1000000000", 3, {u"1", u"2", u"3"}},
      {u"7", 3, {}},
      {u"0", 3, {}},
      {u"2-4,7", 4, {u"2", u"3", u"4"}},
      {u"6-9", 5, {}},
      {u"4-", 3, {}},
  };
  for (const Case& c : cases) {
    TStringList list;
    ParsePageRanges(c.text, &list, c.total);
    EXPECT_EQ(linesOf(list), c.pages) << StringToUTF8(c.text);
  }
  TStringList list;
  // An empty item between commas, a letter or a second dash raises an error, although a wholly
  // empty text is accepted as no pages.
  for (const char16_t* bad : {u"1,,2", u"a-3", u"1-2-x"}) EXPECT_THROW(ParsePageRanges(bad, &list, 9), EConvertError);
}

TEST(frxUtils, BracketedExpressionsNestAndRespectQuotes) {
  struct Case {
    String text;
    int start;
    String inner;
    int end;
  };
  // Positions count from 1, and the end is that of the closing mark's last character. In the
  // second case the bracket opens at 3, the one at 5 stands inside quotes and is passed over, and
  // the one at 11 closes. In the third the doubled quote does not end the quoted text, so the
  // bracket at 8 is skipped and the end is 10.
  const Case cases[] = {
      {u"[a[b]c]", 1, u"a[b]c", 7},
      {u"x [\"]\" + 1] y", 3, u"\"]\" + 1", 11},
      {u"['it''s]'] z", 1, u"'it''s]'", 10},
      {u"<%a%>", 1, u"a", 5},
      // Unterminated: the rest of the text, none of it lost.
      {u"[abc", 1, u"abc", 4},
  };
  for (const Case& c : cases) {
    int i = c.start;
    int j = 0;
    const bool percent = c.text[0] == u'<';
    EXPECT_EQ(GetBracketedExpression(c.text, percent ? u"<%" : u"[", percent ? u"%>" : u"]", i, j), c.inner)
        << StringToUTF8(c.text);
    EXPECT_EQ(j, c.end) << StringToUTF8(c.text);
  }
}

TEST(frxUtils, SplitsAndNumberTexts) {
  TStringList list;
  // A trailing separator adds no empty item. A text without a separator gives an empty list, and
  // as the list still held "a" and "b", this also shows that the call clears it first.
  SplitAtSeparator(&list, u"a;b;", u';');
  EXPECT_EQ(linesOf(list), (std::vector<String>{u"a", u"b"}));
  SplitAtSeparator(&list, u"abc", u';');
  EXPECT_TRUE(linesOf(list).empty());
  // Here an empty name between two commas is kept, and only the one after the last comma is
  // dropped.
  SplitCommaNames(u"a,,b,", &list);
  EXPECT_EQ(linesOf(list), (std::vector<String>{u"a", u"", u"b"}));

  struct FloatCase {
    String text;
    Extended value;
  };
  // Blanks are dropped even inside the number, so " - 3 . 25" reads as -3.25. The values have
  // exact binary forms, which lets them be compared without a tolerance.
  const FloatCase floats[] = {{u"10,5", 10.5L}, {u"20.5", 20.5L}, {u" - 3 . 25", -3.25L}, {u"1e3", 1000}};
  for (const FloatCase& c : floats) EXPECT_EQ(StrToFloatAnySep(c.text), c.value) << StringToUTF8(c.text);
  for (const char16_t* bad : {u"inf", u"nan", u"0x1p3", u"", u"1,2,3"}) {
    EXPECT_THROW(StrToFloatAnySep(bad), EConvertError) << StringToUTF8(bad);
  }
  // The setting is shared by the whole process, so it goes back to a dot before the texts below
  // and later tests depend on it.
  FormatSettings().DecimalSeparator = u',';
  EXPECT_EQ(StrToFloatAnySep(u"10.5"), 10.5L);
  FormatSettings().DecimalSeparator = u'.';

  // A whole number is written without decimals, any other one here with two.
  EXPECT_EQ(FloatToShortText(2), u"2");
  EXPECT_EQ(FloatToShortText(2.5L), u"2.50");
  EXPECT_EQ(FloatToFixedText(1234.5L, 2), u"1234.50");
  EXPECT_EQ(FloatToFixedText(-0.125L, 3, u','), u"-0,125");
  EXPECT_EQ(SlashesToBackslashes(u"a/b/c"), u"a\\b\\c");
}

TEST(frxUtils, AreasOverlapOnlyBeyondTheTolerance) {
  const TfrxRectArea a(0, 0, 10, 10);
  // Areas that merely touch at an edge do not overlap.
  EXPECT_FALSE(a.InterceptsX(TfrxRectArea(10, 0, 20, 10)));
  EXPECT_FALSE(a.InterceptsX(TfrxRectArea(10.00005L, 0, 20, 10)));
  EXPECT_TRUE(a.InterceptsX(TfrxRectArea(9.9L, 0, 20, 10)));
  const auto overlap = a.InterceptX(TfrxRectArea(5, 0, 20, 10));
  ASSERT_NE(overlap, nullptr);
  EXPECT_EQ(overlap->X, 5);
  EXPECT_EQ(overlap->X1, 10);
  EXPECT_EQ(a.InterceptY(TfrxRectArea(0, 10, 5, 20)), nullptr);
  // The two calls bracket the tolerance: a difference of 0.00009 counts as equal, 0.00011 does
  // not.
  EXPECT_TRUE(FloatsDiffer(1, 1.00011L));
  EXPECT_FALSE(FloatsDiffer(1, 1.00009L));
}

TEST(frxUtils, ReportErrorMessageInEachModeNeverWaitsHeadless) {
  StartReportCore();
  TfrxReport report(nullptr);
  const auto started = std::chrono::steady_clock::now();
  {
    // Boxes are recorded only while this object lives. The block ends before the last part of the
    // test, which needs the ordinary path without a user interface.
    TScriptedMessageBoxes boxes;
    ReportErrorMessage(&report, u"first");
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].Caption, u"Error");
    EXPECT_EQ(boxes.Shown()[0].Text, u"first");
    EXPECT_EQ(boxes.Shown()[0].Flags & MB_ICONERROR, static_cast<unsigned>(MB_ICONERROR));
    report.SetNewSilentMode(simSilent);
    ReportErrorMessage(&report, u"second");
    // The count is still one: silent mode added no box.
    EXPECT_EQ(boxes.Shown().size(), 1u);
  }
  report.SetNewSilentMode(simReThrow);
  try {
    ReportErrorMessage(&report, u"third");
    FAIL() << "no exception";
  } catch (const Exception& error) {
    EXPECT_EQ(error.Message(), u"third");
  }
  // Without a user interface the box is a stderr line and nobody waits for it.
  report.SetNewSilentMode(simMessageBoxes);
  ::testing::internal::CaptureStderr();
  ReportErrorMessage(&report, u"nobody watches");
  const std::string printed = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(printed.find("Error: nobody watches"), std::string::npos) << printed;
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

TEST(frxUtils, ComponentPathsResolveAcrossRoots) {
  TComponent form(nullptr);
  form.SetName(u"Rapoarte");
  // The query and the report are declared after the form that owns them, so they are destroyed
  // while it still exists.
  TComponent query(&form);
  query.SetName(u"Query1");
  // The finder holds a reference to the local form, so it must be unregistered before the form
  // goes out of scope.
  const int finder = RegisterFindGlobalComponentProc(
      [&form](const String& name) { return SameText(name, form.Name()) ? &form : nullptr; });
  TfrxReport report(&form);
  EXPECT_EQ(FindComponentByPath(&report, u"Rapoarte.Query1"), &query);
  EXPECT_EQ(FindComponentByPath(&report, u"Nowhere.Query1"), nullptr);
  // A plain name falls back from the report to the report's owner.
  EXPECT_EQ(FindComponentByPath(&report, u"Query1"), &query);
  EXPECT_EQ(ComponentFullName(&report, &query), u"Query1");
  TComponent other(nullptr);
  // From a root that has no tie to the query's form, the name comes out empty instead of raising
  // an error.
  EXPECT_EQ(ComponentFullName(&other, &query), u"");
  UnRegisterFindGlobalComponentProc(finder);
}

}  // namespace
}  // namespace velmora::report
