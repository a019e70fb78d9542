/*
 * Checks TStringList as text, as a sorted set, as name and value pairs, as a source of change
 * events and as a file. Most tests fill a list, apply one operation and compare the lines through
 * linesOf, often also writing the result out and reading it back. Sorting and loading depend on a
 * locale and an ANSI code page that are set for the whole program, so the fixtures set the locale
 * before a test and put both settings back after it. The file tests build on the same fixture and
 * add a temporary folder.
 */
#include "platform/rtl/StringList.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/rtl/CodePages.h"
#include "platform/rtl/Collation.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"

namespace velmora::rtl {
namespace {

using Lines = std::vector<String>;

Lines linesOf(const TStrings& list) {
  Lines lines;
  for (Integer i = 0; i < list.Count(); ++i) lines.push_back(list.Strings(i));
  return lines;
}

// Goes through Add, so a sorted list puts the lines in its own order and applies its rule for
// duplicates.
void fill(TStrings& list, const Lines& lines) {
  list.Clear();
  for (const String& line : lines) list.Add(line);
}

// The angle brackets make empty lines visible: an empty list prints as [] and a list with one
// empty line as [<>].
std::string show(const Lines& lines) {
  std::string text = "[";
  for (const String& line : lines) text += "<" + StringToUTF8(line) + ">";
  return text + "]";
}

// Pins the locale and code page the lists compare and load by.
class StringList : public ::testing::Test {
 protected:
  void SetUp() override {
    savedLocale_ = LocaleName();
    SetLocaleName("ro_RO");
  }
  void TearDown() override {
    SetLocaleName(savedLocale_);
    // SetUp does not touch the code page, but a test may change it, so it is always set back to
    // UTF-8 here.
    SetACP(CP_UTF8);
  }

 private:
  std::string savedLocale_;
};

TEST_F(StringList, TextSplitsAtEveryLineBreakAndJoinsWithCrLf) {
  struct Case {
    String text;
    Lines lines;
  };
  // CR LF counts as one break, but LF CR as two, which is why "a\n\rb" has an empty line in the
  // middle. A break at the very end closes the last line and does not start another.
  const Case cases[] = {
      {u"", {}},
      {u"a", {u"a"}},
      {u"a\r\n", {u"a"}},
      {u"a\r\nb", {u"a", u"b"}},
      {u"a\nb\rc\r\nd", {u"a", u"b", u"c", u"d"}},
      {u"a\r\n\r\n", {u"a", u""}},
      {u"\r\n", {u""}},
      {u"a\n\rb", {u"a", u"", u"b"}},
      {u"a\r\rb\n\n", {u"a", u"", u"b", u""}},
      {u" x \t", {u" x \t"}},
  };
  TStringList list;
  for (const auto& c : cases) {
    list.SetText(c.text);
    EXPECT_EQ(linesOf(list), c.lines) << StringToUTF8(c.text);
  }
  fill(list, {u"a", u"", u"b"});
  EXPECT_EQ(list.Text(), u"a\r\n\r\nb\r\n");
  // Every line gets its own CR LF, the last one too. That keeps a list with one empty line,
  // "\r\n", apart from an empty list, "".
  fill(list, {u""});
  EXPECT_EQ(list.Text(), u"\r\n");
  list.Clear();
  EXPECT_EQ(list.Text(), u"");
}

TEST_F(StringList, CommaTextQuotesWhatWouldNotSurviveAndReadsItBack) {
  struct Case {
    Lines lines;
    String text;
  };
  // These cases hold in both directions. A single empty line must be written as a pair of quotes,
  // since an empty text reads back as no lines, while an empty line between others needs none.
  const Case roundTrips[] = {
      {{u"a", u"b"}, u"a,b"},
      {{u"a b", u"c,d", u"say \"hi\""}, u"\"a b\",\"c,d\",\"say \"\"hi\"\"\""},
      {{u""}, u"\"\""},
      {{u"a", u"", u"b"}, u"a,,b"},
      {{u"tab\there"}, u"\"tab\there\""},
      {{}, u""},
  };
  TStringList list;
  for (const auto& c : roundTrips) {
    fill(list, c.lines);
    EXPECT_EQ(list.CommaText(), c.text) << show(c.lines);
    list.SetCommaText(c.text);
    EXPECT_EQ(linesOf(list), c.lines) << StringToUTF8(c.text);
  }
  // These texts can be read but are not what the list would write. Outside quotes spaces separate
  // items too, a missing closing quote is tolerated, and a closing quote ends its item even
  // without a comma after it.
  const Case readOnly[] = {
      {{u"a", u"b"}, u"a b"},
      {{u"a", u"b"}, u"  a ,  b  "},
      {{u"a", u""}, u"a,"},
      {{u"", u"a"}, u",a"},
      {{u"open"}, u"\"open"},
      {{u"a", u"b", u"c"}, u"\"a\"b,c"},
  };
  for (const auto& c : readOnly) {
    list.SetCommaText(c.text);
    EXPECT_EQ(linesOf(list), c.lines) << StringToUTF8(c.text);
  }
}

TEST_F(StringList, DelimitedTextFollowsDelimiterQuoteAndStrictness) {
  TStringList cookies;
  cookies.SetDelimiter(u';');
  cookies.SetStrictDelimiter(true);
  // With a strict delimiter only ";" separates, so the space before "b=2" and the one inside "x y"
  // stay part of the items.
  cookies.SetDelimitedText(u"a=1; b=2;c=x y");
  EXPECT_EQ(linesOf(cookies), (Lines{u"a=1", u" b=2", u"c=x y"}));
  EXPECT_EQ(cookies.DelimitedText(), u"a=1; b=2;c=x y");
  // CommaText does not take the list's own settings.
  EXPECT_EQ(cookies.CommaText(), u"a=1,\" b=2\",\"c=x y\"");
  // The new line contains the delimiter and has to be quoted, while "c=x y" needs no quotes as
  // long as spaces do not separate.
  cookies.Add(u"d;e");
  EXPECT_EQ(cookies.DelimitedText(), u"a=1; b=2;c=x y;\"d;e\"");

  TStringList loose;
  loose.SetDelimiter(u'|');
  loose.SetQuoteChar(u'\'');
  // Without strictness the space splits "two words" into two items, and the final delimiter adds
  // an empty one. A doubled quote stands for one, and the text written back has the delimiter
  // where the space was.
  loose.SetDelimitedText(u"'it''s' | two words|");
  EXPECT_EQ(linesOf(loose), (Lines{u"it's", u"two", u"words", u""}));
  EXPECT_EQ(loose.DelimitedText(), u"'it''s'|two|words|");
}

TEST_F(StringList, SortedListWithDuplicatesAcceptedInsertsAtTheLowestEqualIndex) {
  TStringList list;
  list.SetSorted(true);
  list.SetDuplicates(dupAccept);
  for (const char16_t* s : {u"c", u"b", u"a", u"b"}) list.Add(s);
  TObject* marker = ObjectFromInt(7);
  EXPECT_EQ(list.AddObject(u"B", marker), 1);  // equal ignoring case: goes before both "b"
  EXPECT_EQ(linesOf(list), (Lines{u"a", u"B", u"b", u"b", u"c"}));
  EXPECT_EQ(IntFromObject(list.Objects(1)), 7);
  Integer index = -1;
  EXPECT_TRUE(list.Find(u"b", index));
  EXPECT_EQ(index, 1);
  // When nothing matches, index receives the place where the line would be inserted: "bb" belongs
  // after a, B, b, b, so 4.
  EXPECT_FALSE(list.Find(u"bb", index));
  EXPECT_EQ(index, 4);
  EXPECT_EQ(list.IndexOf(u"C"), 4);
  EXPECT_EQ(list.IndexOf(u"d"), -1);
}

TEST_F(StringList, SortedListsIgnoreOrRefuseDuplicates) {
  TStringList list;
  list.SetSorted(true);
  list.Add(u"m");
  list.Add(u"a");
  EXPECT_EQ(list.Add(u"M"), 1);  // dupIgnore answers with the line already there
  EXPECT_EQ(linesOf(list), (Lines{u"a", u"m"}));
  list.SetDuplicates(dupError);
  try {
    list.Add(u"A");
    ADD_FAILURE() << "duplicate accepted";
  } catch (const EStringListError& e) {
    EXPECT_STREQ(e.what(), "String list does not allow duplicates");
  }
  // With case taken into account "A" no longer equals "a", so the Add that raised a moment ago now
  // succeeds although dupError still applies.
  list.SetCaseSensitive(true);
  list.Add(u"A");
  EXPECT_EQ(linesOf(list), (Lines{u"a", u"A", u"m"}));

  // Operations that would break the order are refused and lose nothing.
  for (auto refused : std::vector<std::function<void()>>{[&] { list.Insert(0, u"z"); },
                                                         [&] { list.SetStrings(0, u"z"); },
                                                         [&] { list.Move(0, 2); }}) {
    try {
      refused();
      ADD_FAILURE() << "allowed on a sorted list";
    } catch (const EStringListError& e) {
      EXPECT_STREQ(e.what(), "Operation not allowed on sorted list");
    }
    EXPECT_EQ(linesOf(list), (Lines{u"a", u"A", u"m"}));
  }
}

TEST_F(StringList, SortsByLocaleUnlessAskedForAscii) {
  const Lines lines = {u"b", u"\u0103", u"Z", u"a", u"B"};
  struct Case {
    TStringCompare mode;
    bool caseSensitive;
    Lines sorted;
  };
  const Case cases[] = {
      {TStringCompare::Locale, false, {u"a", u"\u0103", u"b", u"B", u"Z"}},
      {TStringCompare::Locale, true, {u"a", u"\u0103", u"b", u"B", u"Z"}},
      {TStringCompare::Ascii, false, {u"a", u"b", u"B", u"Z", u"\u0103"}},
      {TStringCompare::Ascii, true, {u"B", u"Z", u"a", u"b", u"\u0103"}},
  };
  for (const auto& c : cases) {
    TStringList list;
    list.SetCompareMode(c.mode);
    list.SetCaseSensitive(c.caseSensitive);
    fill(list, lines);
    list.Sort();
    EXPECT_EQ(linesOf(list), c.sorted) << int(c.mode) << c.caseSensitive;
  }
  // Switching the comparison re-sorts a sorted list.
  TStringList list;
  fill(list, lines);
  list.SetSorted(true);
  list.SetCompareMode(TStringCompare::Ascii);
  EXPECT_EQ(linesOf(list), cases[2].sorted);
}

TEST_F(StringList, NamesAndValues) {
  TStringList list;
  fill(list, {u"Server=db1", u"port=3306", u"plain", u"empty=", u"Port=9"});
  EXPECT_EQ(list.Names(0), u"Server");
  // A line without "=" has no name, so it gives an empty name here and cannot be found by Values
  // either.
  EXPECT_EQ(list.Names(2), u"");
  EXPECT_EQ(list.Values(u"PORT"), u"3306");  // the first of that name, ignoring case
  EXPECT_EQ(list.Values(u"empty"), u"");
  EXPECT_EQ(list.Values(u"plain"), u"");
  EXPECT_EQ(list.IndexOfName(u"server"), 0);
  // An existing name has its line replaced where it stands, and only the first match: "Port=9"
  // stays. An unknown name is appended, and an empty value deletes the line, as happens to Server.
  list.SetValues(u"port", u"3307");
  list.SetValues(u"user", u"ana=maria");
  list.SetValues(u"Server", u"");
  EXPECT_EQ(linesOf(list), (Lines{u"port=3307", u"plain", u"empty=", u"Port=9", u"user=ana=maria"}));
  // Only the first "=" separates name from value, so the value may contain more of them.
  EXPECT_EQ(list.Values(u"user"), u"ana=maria");

  TStringList sorted;
  sorted.SetSorted(true);
  fill(sorted, {u"b=2", u"a=1"});
  // SetValues has to work on a sorted list too, although SetStrings is refused there, and the
  // lines must end up in order.
  sorted.SetValues(u"a", u"9");
  sorted.SetValues(u"c", u"3");
  EXPECT_EQ(linesOf(sorted), (Lines{u"a=9", u"b=2", u"c=3"}));
}

TEST_F(StringList, ChangeEventsFireOncePerUpdate) {
  TStringList list;
  int changing = 0, changed = 0;
  list.OnChanging = TNotifyEvent([&](TObject* sender) {
    EXPECT_EQ(sender, &list);
    ++changing;
  });
  list.OnChange = TNotifyEvent([&](TObject*) { ++changed; });
  list.Add(u"a");
  list.Delete(0);
  EXPECT_EQ(changing, 2);
  EXPECT_EQ(changed, 2);
  changing = changed = 0;
  // Updates nest, so the inner EndUpdate announces nothing. The two Adds together give one
  // OnChanging and one OnChange, the latter from the outer EndUpdate.
  list.BeginUpdate();
  list.BeginUpdate();
  list.Add(u"x");
  list.Add(u"y");
  list.EndUpdate();
  EXPECT_EQ(changed, 0);
  list.EndUpdate();
  EXPECT_EQ(changing, 1);
  EXPECT_EQ(changed, 1);
  changing = changed = 0;
  // Replacing all lines clears the list and adds several, but counts as one update, so two
  // replacements give two events of each kind.
  list.SetText(u"1\r\n2\r\n3");
  list.SetCommaText(u"4,5");
  EXPECT_EQ(changing, 2);
  EXPECT_EQ(changed, 2);
  // Clearing an empty list is no change.
  changed = 0;
  TStringList empty;
  // The copied handler still refers to the same counter, so an event from the second list would
  // show in changed.
  empty.OnChange = list.OnChange;
  empty.Clear();
  EXPECT_EQ(changed, 0);
}

TEST_F(StringList, ObjectsMoveExchangeAndAssign) {
  TStringList list;
  TStringList other;
  list.AddObject(u"one", ObjectFromInt(1));
  list.AddObject(u"two", &other);
  list.Insert(0, u"zero");
  EXPECT_EQ(list.IndexOfObject(&other), 2);
  EXPECT_EQ(list.IndexOf(u"TWO"), 2);
  // From zero, one, two the move gives two, zero, one, and the exchange gives two, one, zero. The
  // objects must travel with their strings.
  list.Move(2, 0);
  list.Exchange(1, 2);
  EXPECT_EQ(linesOf(list), (Lines{u"two", u"one", u"zero"}));
  EXPECT_EQ(list.Objects(0), &other);
  EXPECT_EQ(IntFromObject(list.Objects(1)), 1);
  EXPECT_THROW(list.Strings(3), EStringListError);
  EXPECT_THROW(list.Move(0, 3), EStringListError);
  EXPECT_EQ(list.Count(), 3);

  list.SetDelimiter(u';');
  other.Add(u"old");
  // Replaces the old line and takes over the objects and the delimiter as well as the strings.
  other.Assign(&list);
  EXPECT_EQ(linesOf(other), linesOf(list));
  EXPECT_EQ(other.Objects(1), list.Objects(1));
  EXPECT_EQ(other.Delimiter(), u';');
  other.AddStrings(&list);
  EXPECT_EQ(other.Count(), 6);
  // Adding a list to itself must stop at the six lines it had at the start; following the growing
  // count would never end.
  other.AddStrings(&other);
  EXPECT_EQ(other.Count(), 12);

  // Only another list can be assigned; anything else is refused and changes nothing.
  TPersistent plain;
  EXPECT_THROW(other.Assign(&plain), EConvertError);
  EXPECT_EQ(other.Count(), 12);
}

TEST_F(StringList, ClassReferencesNameTheListClasses) {
  TStringList list;
  EXPECT_EQ(list.ClassName(), u"TStringList");
  EXPECT_TRUE(list.InheritsFrom(&TStrings::StaticClass()));
  EXPECT_TRUE(list.InheritsFrom(u"TPersistent"));
  // Create hands over a new object that the caller must free, which the FreeObject deleter does.
  std::unique_ptr<TObject, FreeObject> created(TStringList::StaticClass().Create());
  EXPECT_NE(dynamic_cast<TStringList*>(created.get()), nullptr);
  EXPECT_TRUE(TStrings::StaticClass().IsAbstract());
}

TEST_F(StringList, AChangeHandlerThatRaisesLeavesTheListUsable) {
  TStringList list;
  int calls = 0;
  list.OnChange = TNotifyEvent([&](TObject*) {
    ++calls;
    throw EAbort(u"refused");
  });
  // The handler raises after the lines are in place, so the exception reaches the caller but the
  // new text stays.
  EXPECT_THROW(list.SetText(u"a\r\nb"), EAbort);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(linesOf(list), (Lines{u"a", u"b"}));
  // The update has ended: the next change is announced again.
  EXPECT_THROW(list.Add(u"c"), EAbort);
  EXPECT_EQ(calls, 2);
}

// A temporary folder for the file tests.
class StringListFiles : public StringList {
 protected:
  void SetUp() override {
    // The base fixture goes first here and last in TearDown, so the locale is set for as long as
    // the folder exists.
    StringList::SetUp();
    std::string pattern = (std::filesystem::temp_directory_path() / "velmora-sl-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::filesystem::remove_all(dir_);
    StringList::TearDown();
  }
  String path(const char* name) const { return UTF8ToString((dir_ / name).string()); }
  // Reads in binary, as writeBytes writes, so marks and line ends are compared exactly as stored.
  std::string readBytes(const char* name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void writeBytes(const char* name, const std::string& bytes) const {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }

  std::filesystem::path dir_;
};

TEST_F(StringListFiles, LoadsByByteOrderMarkAndSavesTheSameWay) {
  struct Case {
    std::string bytes;
    Lines lines;
  };
  // The UTF-16 cases give their length of 10 because they contain zero bytes. The literal is split
  // after the mark since a hex escape would otherwise take the following "c" or "a" as another
  // digit.
  const Case cases[] = {
      {"\xEF\xBB\xBF" "ciorb\xC4\x83\r\n\xC8\x99i\n", {u"ciorb\u0103", u"\u0219i"}},
      {std::string("\xFF\xFE" "a\0\r\0\n\0\x19\x02", 10), {u"a", u"\u0219"}},
      {std::string("\xFE\xFF\0a\0\r\0\n\x02\x19", 10), {u"a", u"\u0219"}},
      {"plain\r\ntext", {u"plain", u"text"}},
      {"", {}},
  };
  TStringList list;
  for (const auto& c : cases) {
    writeBytes("in.txt", c.bytes);
    list.LoadFromFile(path("in.txt"));
    EXPECT_EQ(linesOf(list), c.lines) << c.bytes;
    // The list remembers the encoding of its last load, so the same object saves differently from
    // case to case; a file without a mark is saved without one.
    list.SaveToFile(path("out.txt"));
    // Saved with the encoding it came in, lines ended by CR LF.
    TStringList back;
    back.LoadFromFile(path("out.txt"));
    EXPECT_EQ(linesOf(back), c.lines);
    EXPECT_EQ(DetectBom(readBytes("out.txt")), DetectBom(c.bytes));
  }
  EXPECT_THROW(list.LoadFromFile(path("missing.txt")), EFOpenError);
}

TEST_F(StringListFiles, WithoutAMarkTheAnsiCodePageDecides) {
  TStringList list;
  list.Add(u"Gat\u0103");
  list.SaveToFile(path("utf8.txt"));
  EXPECT_EQ(readBytes("utf8.txt"), "Gat\xC4\x83\r\n");
  // This list was never loaded from a file, so the current code page decides at the moment of
  // saving: the last letter is C4 83 in UTF-8 and E3 in 1250.
  SetACP(1250);
  list.SaveToFile(path("cp1250.txt"));
  EXPECT_EQ(readBytes("cp1250.txt"), "Gat\xE3\r\n");
  TStringList back;
  back.LoadFromFile(path("cp1250.txt"));
  EXPECT_EQ(linesOf(back), Lines{u"Gat\u0103"});

  // Loading reads from the stream's position on.
  TMemoryStream stream;
  stream.WriteBuffer("skip|x\ny", 8);
  // Skips the five bytes of "skip|", so only "x\ny" is loaded.
  stream.SetPosition(5);
  back.LoadFromStream(&stream);
  EXPECT_EQ(linesOf(back), (Lines{u"x", u"y"}));
}

}  // namespace
}  // namespace velmora::rtl
