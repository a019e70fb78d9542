/*
 * Exercises the report XML layer from the bottom up: text escaping, then attributes kept inside
 * one item's text, then whole documents. The document tests build a tree, turn it into bytes with
 * saved or a file, and compare those bytes, or the values read back from them, with what went in.
 * Several follow unloadable items as they move between memory, the file they were loaded from and
 * a temporary file. Running them needs a POSIX system with xmllint and python3 on the path, since
 * some tests start commands, fork and send signals.
 */
#include "report/core/frxXML.h"

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "platform/rtl/Files.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"
#include "tests/support/Process.h"

namespace velmora::report {
namespace {

using namespace rtl;

// The length is passed explicitly, so a zero byte inside the stream does not cut the result short.
std::string bytesOf(TMemoryStream& stream) {
  return std::string(reinterpret_cast<const char*>(stream.Memory()), static_cast<std::size_t>(stream.Size()));
}

std::string saved(TfrxXMLDocument& document) {
  TMemoryStream stream;
  document.SaveToStream(&stream);
  return bytesOf(stream);
}

// The position goes back to 0 because writing leaves it at the end, where the loader would find
// nothing. Empty text writes nothing, so the document is given a stream of length zero.
void load(TfrxXMLDocument& document, const std::string& xml) {
  TMemoryStream stream;
  if (!xml.empty()) stream.WriteBuffer(xml.data(), static_cast<Integer>(xml.size()));
  stream.SetPosition(0);
  document.LoadFromStream(&stream);
}

// Single quotes keep the shell from splitting or expanding a path. The text itself must hold no
// single quote.
std::string shellQuote(const std::string& text) { return "'" + text + "'"; }

TEST(frxXMLText, EscapesMarkupAndEveryControlCharacter) {
  struct Case {
    String text;
    String escaped;
  };
  // Texts holding a zero are built with a length, since a bare literal would end at the zero. The
  // longest is 19 digits, a zero and 20 digits, so 40 units. Its literal is split after \0 because
  // the digits that follow would otherwise be read as part of the octal escape.
  const Case cases[] = {
      {u"a<b", u"a&#60;b"},
      {u"&quot;", u"&#38;quot;"},
      {u"&amp;", u"&#38;amp;"},
      {u"\"x\" > y", u"&#34;x&#34; &#62; y"},
      {u"l1\r\nl2\tend", u"l1&#13;&#10;l2&#9;end"},
      {u"ăîșț 𝄞", u"ăîșț 𝄞"},
      {String(u"ab\0cd", 5), u"ab&#0;cd"},
      {String(u"0123456789012345678\0" u"01234567890123456789", 40),
       u"0123456789012345678&#0;01234567890123456789"},
      {String(u"\x01\x1F", 2), u"&#1;&#31;"},
      {u"<a>", u"&#60;a&#62;"},
      {u"", u""},
  };
  // Both directions must undo each other, which is why an ampersand is escaped even where it
  // already opens an entity: &quot; is stored as &#38;quot;, and one decoding pass gives &quot;
  // back instead of a bare quote.
  for (const Case& c : cases) {
    EXPECT_EQ(XMLEscapeText(c.text), c.escaped) << StringToUTF8(c.text);
    // Appending keeps what the text already holds, as a difference text is built.
    String appended = u" u=\"";
    AppendXMLEscaped(appended, c.text);
    EXPECT_EQ(appended, u" u=\"" + c.escaped) << StringToUTF8(c.text);
    EXPECT_EQ(XMLUnescapeText(c.escaped), c.text) << StringToUTF8(c.escaped);
  }
}

TEST(frxXMLText, DecodesReferencesAndRefusesMalformedOnes) {
  struct Case {
    String text;
    String decoded;
  };
  // Hexadecimal references take either case of x, and a code point above U+FFFF becomes a
  // surrogate pair. Unknown entity names and lone ampersands are kept as they stand rather than
  // refused.
  const Case cases[] = {
      {u"&quot;&amp;&lt;&gt;", u"\"&<>"},
      {u"&#x41;&#X62;&#99;", u"Abc"},
      {u"&#x1D11E;", u"𝄞"},
      {u"&nbsp; & &", u"&nbsp; & &"},
      {u"end&", u"end&"},
  };
  for (const Case& c : cases) EXPECT_EQ(XMLUnescapeText(c.text), c.decoded) << StringToUTF8(c.text);
  // In order: a lone surrogate, a number too large for 32 bits, the first value past the last code
  // point 10FFFF, a missing semicolon, no digits in decimal and in hexadecimal, and a hexadecimal
  // digit in a decimal reference.
  for (const char16_t* bad : {u"&#xD800;", u"&#99999999999;", u"&#x110000;", u"&#12", u"&#;", u"&#x;", u"&#1a;"}) {
    EXPECT_THROW(XMLUnescapeText(bad), TfrxInvalidXMLException) << StringToUTF8(bad);
  }
}

TEST(frxXMLText, VariantsBecomeAttributeTexts) {
  EXPECT_EQ(VariantToXMLText(Variant(42)), u"42");
  EXPECT_EQ(VariantToXMLText(Variant(true)), u"1");
  // The result is already escaped and can go straight between attribute quotes, so it must not be
  // escaped a second time.
  EXPECT_EQ(VariantToXMLText(Variant(String(u"a<b"))), u"a&#60;b");
  EXPECT_EQ(VariantToXMLText(Null()), u"");
}

TEST(frxXMLItem, AttributesAreFoundReplacedAndDeletedInPlace) {
  TfrxXMLItem item;
  item.SetProp(u"Name", u"a<b");
  EXPECT_EQ(item.Text(), u"Name=\"a&#60;b\"");
  EXPECT_EQ(item.Prop(u"NAME"), u"a<b");
  item.SetProp(u"Left", u"1");
  item.SetProp(u"Top", u"2");
  // Names match without regard to case. The replacement keeps the attribute's place at the front
  // but takes the new spelling, so Name="a&#60;b" becomes name="x".
  item.SetProp(u"name", u"x");
  EXPECT_EQ(item.Text(), u"name=\"x\" Left=\"1\" Top=\"2\"");
  item.DeleteProp(u"left");
  EXPECT_EQ(item.Text(), u"name=\"x\" Top=\"2\"");
  EXPECT_FALSE(item.PropExists(u"Left"));
  EXPECT_EQ(item.Prop(u"Left"), u"");
  // A name that only ends another attribute's name is not that attribute.
  item.SetText(u"xTop=\"9\"");
  EXPECT_FALSE(item.PropExists(u"Top"));

  TfrxXMLItem root;
  TfrxXMLItem* first = root.Add(u"page");
  // FindItem adds a child when none has that name, while Find only reports -1.
  TfrxXMLItem* second = root.FindItem(u"band");
  EXPECT_EQ(root.FindItem(u"PAGE"), first);
  EXPECT_EQ(root.Find(u"none"), -1);
  EXPECT_EQ(second->Root(), &root);
  // The item is already a child, so this moves it to the front instead of listing it twice. The
  // final count of 1 depends on that.
  root.InsertItem(0, second);
  EXPECT_EQ(root.IndexOf(second), 0);
  delete first;  // leaves its parent
  EXPECT_EQ(root.Count(), 1);
}

// A document whose values hold what outside parsers must read back unchanged.
struct AttributeCase {
  const char* name;
  String value;
};
// The names are pasted into both the document and the Python script, so they must be plain ASCII
// identifiers. The line break and tab cases matter because a parser turns raw ones in an attribute
// into spaces; they survive only when written as character references.
const AttributeCase kOutsideCases[] = {
    {"lt", u"a<b"},         {"amp", u"R&D"},       {"quote", u"say \"hi\""}, {"entity", u"&quot;"},
    {"crlf", u"one\r\ntwo"}, {"tab", u"a\tb"},      {"ro", u"ăîșț"},          {"clef", u"𝄞 G"},
};

TEST(frxXMLDocument, OutsideParsersReadTheSameValues) {
  TfrxXMLDocument document;
  document.SetAutoIndent(true);
  document.Root()->SetName(u"report");
  TfrxXMLItem* item = document.Root()->Add(u"object");
  for (const AttributeCase& c : kOutsideCases) item->SetProp(UTF8ToString(c.name), c.value);
  TfrxXMLItem* page = document.Root()->Add(u"page");
  // After loading from the file, a page marked this way stays empty and reports itself as not
  // loaded until LoadItem fetches its children, as checked at the end of the test.
  page->SetUnloadable(true);
  page->Add(u"band")->SetProp(u"n", u"1");
  const testing::TempFile file(saved(document), ".xml");

  EXPECT_EQ(testing::RunCommand("xmllint --noout " + shellQuote(file.Path()) + " 2>&1").exitCode, 0);

  // The script ends each value with a zero byte, which no case contains, so neighbouring values
  // cannot run together. It writes raw UTF-8 bytes to avoid any change by the console encoding.
  // The band's attribute comes last without a separator, hence the plain "1" in the comparison.
  std::string script = "import sys,xml.dom.minidom as m\nd=m.parse(sys.argv[1])\no=d.getElementsByTagName('object')[0]\n";
  for (const AttributeCase& c : kOutsideCases) {
    script += std::string("sys.stdout.buffer.write(o.getAttribute('") + c.name + "').encode('utf-8')+b'\\x00')\n";
  }
  script += "sys.stdout.buffer.write(d.getElementsByTagName('band')[0].getAttribute('n').encode())\n";
  const testing::TempFile program(script, ".py");
  const auto result = testing::RunCommand("python3 " + shellQuote(program.Path()) + " " + shellQuote(file.Path()));
  ASSERT_EQ(result.exitCode, 0);
  std::string expected;
  for (const AttributeCase& c : kOutsideCases) expected += StringToUTF8(c.value) + '\0';
  EXPECT_EQ(result.output, expected + "1");

  TfrxXMLDocument back;
  back.LoadFromFile(UTF8ToString(file.Path()));
  ASSERT_EQ(back.Root()->Count(), 2);
  for (const AttributeCase& c : kOutsideCases) EXPECT_EQ(back.Root()->Items(0)->Prop(UTF8ToString(c.name)), c.value);
  TfrxXMLItem* backPage = back.Root()->Items(1);
  EXPECT_FALSE(backPage->Loaded());
  EXPECT_EQ(backPage->Count(), 0);
  back.LoadItem(backPage);
  ASSERT_EQ(backPage->Count(), 1);
  EXPECT_EQ(backPage->Items(0)->Prop(u"n"), u"1");
}

TEST(frxXMLDocument, ControlCharactersRoundTripThroughOurReader) {
  // XML 1.0 forbids these control characters even as references, so outside parsers cannot be used
  // here. The lengths count the zeros: 5 units, then 10 + 3 + 25 = 38. Splitting the second
  // literal stops \x03 from swallowing the digits after it.
  const String texts[] = {String(u"a\0b\x01\x1F", 5), String(u"0123456789\0\x02\x03" u"0123456789012345678901234", 38)};
  TfrxXMLDocument document;
  document.Root()->SetName(u"r");
  for (const String& text : texts) document.Root()->Add(u"i")->SetProp(u"v", text);
  TfrxXMLDocument back;
  load(back, saved(document));
  ASSERT_EQ(back.Root()->Count(), 2);
  EXPECT_EQ(back.Root()->Items(0)->Prop(u"v"), texts[0]);
  EXPECT_EQ(back.Root()->Items(1)->Prop(u"v"), texts[1]);
}

// Returns the names in the folder that begin with rpx, or an empty set when the folder cannot be
// opened. Comparing a set taken before with one taken after assumes no other process creates or
// removes such files meanwhile.
std::set<std::string> tempFilesWithPrefix(const std::string& folder) {
  std::set<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir)) {
      if (std::string(entry->d_name).rfind("rpx", 0) == 0) names.insert(entry->d_name);
    }
    closedir(dir);
  }
  return names;
}

TEST(frxXMLDocument, UnloadedItemsComeBackIdenticalAndLeaveNoTemporaryFile) {
  const std::string tempFolder = StringToUTF8(GetTempPath());
  const auto before = tempFilesWithPrefix(tempFolder);
  std::string expected;
  {
    // The inner scope makes the document's destructor run before the last check, which expects its
    // temporary file to be gone.
    TfrxXMLDocument document;
    document.Root()->SetName(u"pages");
    for (int i = 0; i < 2000; ++i) {
      TfrxXMLItem* page = document.Root()->Add(u"page" + IntToStr(i));
      page->SetUnloadable(true);
      page->Add(u"m")->SetProp(u"t", u"text " + IntToStr(i) + u" <&>");
      page->Add(u"m")->SetProp(u"n", IntToStr(i * 7));
    }
    expected = saved(document);
    for (int i = 0; i < 2000; ++i) document.UnloadItem(document.Root()->Items(i));
    EXPECT_EQ(document.Root()->Items(1999)->Count(), 0);
    // All 2000 unloaded items share one temporary file, so the count grows by exactly one.
    EXPECT_EQ(tempFilesWithPrefix(tempFolder).size(), before.size() + 1);
    // Saving copies unloaded items back in full, in place.
    EXPECT_EQ(saved(document), expected);
    // Every third item is loaded again, 667 in all, so the next save has to mix items in memory
    // with items still in the temporary file and keep their order.
    for (int i = 0; i < 2000; i += 3) document.LoadItem(document.Root()->Items(i));
    EXPECT_EQ(saved(document), expected);
    EXPECT_EQ(document.Root()->Items(3)->Items(0)->Prop(u"t"), u"text 3 <&>");
  }
  EXPECT_EQ(tempFilesWithPrefix(tempFolder), before);
}

TEST(frxXMLDocument, ItemUnloadedAfterAPartialLoadGoesToItsOwnTemporaryFile) {
  TfrxXMLDocument document;
  document.Root()->SetName(u"pages");
  for (int i = 0; i < 3; ++i) {
    TfrxXMLItem* page = document.Root()->Add(u"page");
    page->SetUnloadable(true);
    page->Add(u"m")->SetProp(u"i", IntToStr(i));
  }
  const std::string expected = saved(document);
  // Must outlive the partial document, which goes on reading its unloaded pages from this file.
  const testing::TempFile file(expected, ".xml");

  TfrxXMLDocument partial;
  partial.LoadFromFile(UTF8ToString(file.Path()));
  TfrxXMLItem* first = partial.Root()->Items(0);
  partial.LoadItem(first);
  first->Items(0)->SetProp(u"i", u"changed");
  partial.UnloadItem(first);
  // The other pages still come from the source file, the changed one from the temporary file.
  partial.LoadItem(partial.Root()->Items(2));
  EXPECT_EQ(partial.Root()->Items(2)->Items(0)->Prop(u"i"), u"2");
  partial.LoadItem(first);
  EXPECT_EQ(first->Items(0)->Prop(u"i"), u"changed");
  // The save below now draws on three sources: the first page from the temporary file, the second,
  // never loaded, from the source file, and the third from memory.
  partial.UnloadItem(first);
  std::string changed = expected;
  // The 5 is the length of i="0", so only the first page's attribute is swapped in the expected
  // bytes.
  changed.replace(changed.find("i=\"0\""), 5, "i=\"changed\"");
  EXPECT_EQ(saved(partial), changed);
}

TEST(frxXMLDocument, HostileInputIsAnInvalidFileFormat) {
  std::string deep = "<?xml version=\"1.0\"?>";
  // The 100000 open tags are never closed. The reader must refuse them with the ordinary format
  // error instead of exhausting the stack.
  for (int i = 0; i < 100000; ++i) deep += "<a>";
  const std::string cases[] = {
      "<?xml version=\"1.0\"?><report><obj a=\"1\"",
      "<?xml version=\"1.0\"?><report><obj a=\"<\"/></report>",
      "<?xml version=\"1.0\"?><report><obj></page></report>",
      "<report><obj/></report>",
      "",
      "<?xml version=\"1.0\"?><report><obj/>",
      deep,
  };
  for (const std::string& xml : cases) {
    TfrxXMLDocument document;
    try {
      load(document, xml);
      ADD_FAILURE() << "accepted: " << xml.substr(0, 60);
    } catch (const Exception& error) {
      EXPECT_EQ(error.Message(), u"Invalid file format") << xml.substr(0, 60);
    }
  }
  // Bad references do not stop a load, because attribute text is decoded only when Prop asks for
  // it. The error therefore surfaces at the read.
  TfrxXMLDocument document;
  load(document, "<?xml version=\"1.0\"?><r a=\"&#xD800;\" b=\"&#99999999999;\"/>");
  EXPECT_THROW(document.Root()->Prop(u"a"), TfrxInvalidXMLException);
  EXPECT_THROW(document.Root()->Prop(u"b"), TfrxInvalidXMLException);
}

// A prepared report's outline nests as deep as its script adds levels: such a tree is
// written and freed, a branch alone or the whole document, without running out of stack.
TEST(frxXMLDocument, ATreeDeeperThanTheStackIsSavedAndFreed) {
  constexpr int kDepth = 200000;
  TfrxXMLDocument document;
  document.Root()->SetName(u"outline");
  for (int branch = 0; branch < 2; ++branch) {
    TfrxXMLItem* item = document.Root();
    for (int i = 0; i < kDepth; ++i) item = item->Add(u"item");
    item->SetText(u"text=\"last\"");
  }
  // Frees one branch while its parent lives on. The other is saved below and then freed along with
  // the document, so both ways of destroying a deep tree are covered.
  delete document.Root()->Items(1);
  ASSERT_EQ(document.Root()->Count(), 1);

  std::string expected = "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?><outline>";
  // Starts at 1 because the innermost item has no children and is written as a single self-closing
  // tag: 199999 opening tags, the last item, then 199999 closing tags.
  for (int i = 1; i < kDepth; ++i) expected += "<item>";
  expected += "<item text=\"last\"/>";
  for (int i = 1; i < kDepth; ++i) expected += "</item>";
  expected += "</outline>";
  // Compared as a plain condition so that a failure does not print two strings of over two million
  // bytes.
  EXPECT_TRUE(saved(document) == expected);
}

TEST(frxXMLDocument, HeaderDecidesTheOldFormatAndCommentsAreSkipped) {
  struct Case {
    std::string header;
    bool old;
  };
  // A bare version 1.0 header marks the old format. Adding standalone, or giving version 1.1 with
  // an encoding, does not.
  const Case cases[] = {{"<?xml version=\"1.0\"?>", true},
                        {"<?xml version=\"1.0\" standalone=\"no\"?>", false},
                        {"<?xml version=\"1.1\" encoding=\"utf-8\"?>", false}};
  for (const Case& c : cases) {
    TfrxXMLDocument document;
    // The comments hold a tag and a double dash, and one is empty. None may end early or be
    // counted as a child of the root.
    load(document, c.header + "<!-- a <comment> -- here --><r x=\"1\"><!----><c/></r>");
    EXPECT_EQ(document.OldVersion(), c.old) << c.header;
    EXPECT_EQ(document.Root()->Name(), u"r");
    EXPECT_EQ(document.Root()->Count(), 1);
  }
  // The value written between tags is escaped, and character data is not read back.
  TfrxXMLDocument document;
  document.Root()->SetName(u"r");
  document.Root()->Add(u"v")->SetValue(u"a</v>b");
  const std::string xml = saved(document);
  EXPECT_NE(xml.find("<v>a&#60;/v&#62;b</v>"), std::string::npos) << xml;
  TfrxXMLDocument back;
  load(back, xml);
  EXPECT_EQ(back.Root()->Items(0)->Value(), u"");
}

TEST(frxXMLDocument, SaveToFileKilledMidwayLeavesTheOldFileWhole) {
  const testing::TempFile target("", ".xml");
  const String fileName = UTF8ToString(target.Path());
  // Both marks have four letters, so the two files are equally long and only their content can
  // tell an old file from a new or mixed one.
  auto makeDocument = [](TfrxXMLDocument& document, const char16_t* mark) {
    document.Root()->SetName(u"r");
    for (int i = 0; i < 20000; ++i) document.Root()->Add(u"i")->SetProp(u"m", mark);
  };
  TfrxXMLDocument a;
  makeDocument(a, u"aaaa");
  a.SaveToFile(fileName);
  const std::string oldBytes = testing::ReadFileBytes(target.Path());
  TfrxXMLDocument b;
  makeDocument(b, u"bbbb");
  const std::string newBytes = saved(b);

  for (int delayMicros : {0, 2000, 5000, 10000, 20000}) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child saves both documents in turn until it is killed, so it never returns into the test
    // framework.
    if (child == 0) {
      for (;;) {
        b.SaveToFile(fileName);
        a.SaveToFile(fileName);
      }
    }
    usleep(static_cast<useconds_t>(delayMicros));
    kill(child, SIGKILL);
    int status = 0;
    // Waiting for the child's end ensures that nothing is still writing when the file is read.
    waitpid(child, &status, 0);
    const std::string now = testing::ReadFileBytes(target.Path());
    EXPECT_TRUE(now == oldBytes || now == newBytes) << "delay " << delayMicros << ": " << now.size() << " bytes";
  }
  // A save that was killed can leave its .tmp file beside the target. The result is ignored
  // because there may be none.
  std::remove((target.Path() + ".tmp").c_str());
}

}  // namespace
}  // namespace velmora::report
