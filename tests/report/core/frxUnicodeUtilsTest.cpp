#include "report/core/frxUnicodeUtils.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "platform/rtl/CodePages.h"
#include "platform/rtl/Component.h"
#include "platform/rtl/Filer.h"
#include "platform/rtl/Reflection.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"

namespace velmora::report {
namespace {

using namespace rtl;

void fill(TfrxWideStrings& list, std::initializer_list<const char16_t*> lines) {
  for (const char16_t* line : lines) list.Add(line);
}

std::vector<String> lines(const TfrxWideStrings& list) {
  std::vector<String> result;
  for (Integer i = 0; i < list.Count(); ++i) result.push_back(list.Strings(i));
  return result;
}

TEST(frxWideStrings, SplitsTextAtEveryLineBreakKind) {
  struct Case {
    String text;
    std::vector<String> expected;
  };
  const Case cases[] = {
      {u"a\r\nb", {u"a", u"b"}},
      {u"a\rb", {u"a", u"b"}},
      {u"a\nb", {u"a", u"b"}},
      {u"a\r\n", {u"a"}},
      {u"a\n\rb", {u"a", u"", u"b"}},
      {u"a\u2028b", {u"a", u"b"}},
      {u"", {}},
      {u"a\r\n\u2028b", {u"a", u"b"}},
      {u"a\r\rb\n\n", {u"a", u"", u"b", u""}},
      // Characters beside the breaks' codes are text.
      {u"\u000B\u000C\u000E\u2027\u2029", {u"\u000B\u000C\u000E\u2027\u2029"}},
      // Only the NUL is dropped; the text after it stays.
      {String(u"a\0b\r\nc", 6), {u"ab", u"c"}},
      {String(u"\0\0\nx\0", 6), {u"", u"x"}},
  };
  for (const Case& c : cases) {
    TfrxWideStrings list;
    list.SetText(c.text);
    EXPECT_EQ(lines(list), c.expected) << StringToUTF8(c.text);
    // Set over earlier lines, as a memo's text is for every row, it leaves none of them.
    TfrxWideStrings reused;
    reused.SetText(String(u"first line\0\r\nsecond\nthird\rfourth\u2028fifth", 38));
    reused.SetText(c.text);
    EXPECT_EQ(lines(reused), c.expected) << StringToUTF8(c.text);
  }
  TfrxWideStrings two;
  fill(two, {u"a", u"b"});
  EXPECT_EQ(two.Text(), u"a\r\nb\r\n");
  // Read into a buffer that held a longer text, as a memo reads its text for every row.
  String buffer = u"the text of an earlier row\r\n";
  two.TextInto(buffer);
  EXPECT_EQ(buffer, u"a\r\nb\r\n");
  TfrxWideStrings().TextInto(buffer);
  EXPECT_EQ(buffer, u"");
}

TEST(frxWideStrings, OutOfRangeReadsAreEmptyAndWritesRaise) {
  TfrxWideStrings list;
  fill(list, {u"x"});
  EXPECT_EQ(list.Strings(-1), u"");
  EXPECT_EQ(list.Objects(5), nullptr);
  list.SetObjects(5, ObjectFromInt(3));  // ignored
  list.SetStrings(1, u"appended");
  EXPECT_EQ(lines(list), (std::vector<String>{u"x", u"appended"}));
  list.SetObjects(0, ObjectFromInt(7));
  list.Insert(0, u"replaced");
  EXPECT_EQ(lines(list), (std::vector<String>{u"replaced", u"appended"}));
  EXPECT_EQ(IntFromObject(list.Objects(0)), 7);
  try {
    list.SetStrings(3, u"far");
    FAIL() << "no exception";
  } catch (const Exception& error) {
    EXPECT_EQ(error.Message(), u"Wide String Out of Bounds");
  }
  EXPECT_THROW(list.Delete(2), EListError);
  EXPECT_EQ(list.IndexOf(u"REPLACED"), -1);
  EXPECT_EQ(list.IndexOf(u"appended"), 1);
}

// The first line is kept apart from the others: deleting it moves the next one up with its
// object, and a list emptied any way fills again from the first line.
TEST(frxWideStrings, DeletingAndEmptyingKeepTheLinesInOrder) {
  TfrxWideStrings list;
  fill(list, {u"a", u"b", u"c"});
  list.SetObjects(1, ObjectFromInt(2));
  list.Delete(0);
  EXPECT_EQ(lines(list), (std::vector<String>{u"b", u"c"}));
  EXPECT_EQ(IntFromObject(list.Objects(0)), 2);
  EXPECT_EQ(list.IndexOf(u"c"), 1);
  list.Delete(1);
  list.Delete(0);
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Text(), u"");
  for (const auto& empty : std::vector<std::function<void(TfrxWideStrings&)>>{
           [](TfrxWideStrings& l) { l.Clear(); }, [](TfrxWideStrings& l) { l.SetText(u""); },
           [](TfrxWideStrings& l) { l.Delete(0); }}) {
    TfrxWideStrings reused;
    reused.SetText(u"old");
    reused.SetObjects(0, ObjectFromInt(9));
    empty(reused);
    EXPECT_EQ(reused.Count(), 0);
    EXPECT_EQ(reused.Objects(0), nullptr);
    reused.Add(u"x");
    EXPECT_EQ(lines(reused), std::vector<String>{u"x"});
    EXPECT_EQ(reused.Objects(0), nullptr);
    reused.SetText(u"p\r\nq");
    reused.Add(u"r");
    EXPECT_EQ(lines(reused), (std::vector<String>{u"p", u"q", u"r"}));
  }
}

TEST(frxWideStrings, SavedListLoadsBackAndBytesChooseTheEncoding) {
  TfrxWideStrings list;
  fill(list, {u"Cod", u"Preț 𝄞"});
  TMemoryStream stream;
  list.SaveToStream(&stream);
  ASSERT_GE(stream.Size(), 2);
  EXPECT_EQ(stream.Memory()[0], 0xFF);
  EXPECT_EQ(stream.Memory()[1], 0xFE);
  stream.SetPosition(0);
  TfrxWideStrings back;
  back.LoadFromStream(&stream);
  EXPECT_EQ(lines(back), lines(list));

  // Without the mark the bytes are 8-bit text in the system code page (UTF-8 here).
  const std::string plain = "Pre\xC8\x9B\r\nx";
  TMemoryStream plainStream;
  plainStream.WriteBuffer(plain.data(), static_cast<Integer>(plain.size()));
  plainStream.SetPosition(0);
  back.LoadFromStream(&plainStream);
  EXPECT_EQ(lines(back), (std::vector<String>{u"Preț", u"x"}));

  // The wide-memo form has no mark: the same UTF-16 bytes minus the first two.
  TMemoryStream wide;
  wide.WriteBuffer(stream.Memory() + 2, static_cast<Integer>(stream.Size() - 2));
  wide.SetPosition(0);
  back.LoadFromWStream(&wide);
  EXPECT_EQ(lines(back), lines(list));
}

// A component that stores a memo text the way report objects do.
class TMemoHolder : public TComponent {
  VELMORA_CLASS(TMemoHolder, TComponent)

 public:
  explicit TMemoHolder(TComponent* owner) : TComponent(owner) {}
  TfrxWideStrings* Memo() const { return &memo_; }
  void SetMemo(TfrxWideStrings* value) { memo_.Assign(value); }
  static void DefinePublished(TPublishedTable& table) { VELMORA_PROPERTY(table, TMemoHolder, Memo); }

 private:
  mutable TfrxWideStrings memo_;
};

TEST(frxWideStrings, FormDescriptionCarriesTheMemoAsUTF8W) {
  TMemoHolder holder(nullptr);
  holder.SetName(u"Holder1");
  holder.Memo()->SetText(u"Cod\r\nPret");
  TWriter writer;
  const std::string xml = writer.WriteRootComponent(&holder);
  EXPECT_NE(xml.find("Memo.UTF8W"), std::string::npos) << xml;
  EXPECT_EQ(xml.find("Memo.Strings"), std::string::npos) << xml;

  TMemoHolder back(nullptr);
  TReader(xml).ReadRootComponent(&back);
  EXPECT_EQ(lines(*back.Memo()), (std::vector<String>{u"Cod", u"Pret"}));

  // The two older forms are read too; "UTF8" holds UTF-8 bytes in 8-bit strings.
  std::string older = xml;
  older.replace(older.find("Memo.UTF8W"), 10, "Memo.Strings");
  TMemoHolder fromStrings(nullptr);
  TReader(older).ReadRootComponent(&fromStrings);
  EXPECT_EQ(lines(*fromStrings.Memo()), (std::vector<String>{u"Cod", u"Pret"}));
}

TEST(frxCodePages, CharsetsMapToCodePagesAndLocales) {
  EXPECT_EQ(CharsetToCodePage(1), GetACP());
  EXPECT_EQ(CharsetToCodePage(77), CP_MACCP);
  EXPECT_EQ(CharsetToCodePage(255), CP_OEMCP);
  EXPECT_EQ(CharsetToCodePage(238), 1250u);
  EXPECT_THROW(CharsetToCodePage(99), EOSError);

  EXPECT_EQ(AnsiToWideByCharset("\xE3\xEE\xBA\xFE", 238), u"ăîşţ");
  EXPECT_EQ(WideToAnsiByCharset(u"ăîşţ", 238), "\xE3\xEE\xBA\xFE");
  EXPECT_EQ(AnsiToWideByCharset("\xC2\xE8", 204), u"Ви");
  EXPECT_EQ(AnsiToWideByCharset("abc", 0, 1252), u"abc");

  EXPECT_EQ(CharsetToLocale(204), 1049u);
  EXPECT_EQ(CharsetToLocale(178), 13313u);
  EXPECT_EQ(CharsetToLocale(0), GetThreadLocale());
}

}  // namespace
}  // namespace velmora::report
