/*
 * Writes small documents with XmlTextWriter and compares the bytes that reach the stream or file.
 * The XML writer sends its text through a StreamWriter, which encodes it, so both classes are
 * exercised together. A table covers tags, line breaks, namespaces and escaping, and further tests
 * cover rejected calls and delayed output. One document is also read back by the external program
 * xmllint, which must be installed for that test to pass.
 */
#include "dac/core/CRXml.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/rtl/Strings.h"
#include "tests/support/Process.h"

using namespace velmora::dac;
using velmora::rtl::S;
using velmora::rtl::StringToUTF8;
using velmora::rtl::TMemoryStream;

namespace {

std::string contentOf(TMemoryStream& stream) {
  return std::string(stream.Bytes().begin(), stream.Bytes().end());
}

// The member order is needed: each object takes the address of the one before it, and destruction
// in reverse order removes the users first.
struct XmlFixture {
  TMemoryStream stream;
  StreamWriter writer{&stream, Encoding::UTF8()};
  XmlTextWriter xml{&writer};
};

TEST(XmlTextWriterTest, TagsAndLineBreaks) {
  struct Case {
    const char* name;
    bool indented;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*write)(XmlTextWriter&);
    const char* expected;
  };
  // An element with attributes but no content closes with " />", while one without attributes gets
  // a line break and a full end tag. Indenting adds two blanks per level.
  const Case cases[] = {
      {"attribute escaped, empty element", false,
       [](XmlTextWriter& x) {
         x.WriteStartElement(u"a");
         x.WriteAttributeString(u"x", u"1 & 2");
         x.WriteEndElement();
       },
       "<a x=\"1 &#x26; 2\" />"},
      {"no attributes: full end tag", false,
       [](XmlTextWriter& x) {
         x.WriteStartElement(u"a");
         x.WriteEndElement();
       },
       "<a>\r\n</a>"},
      {"nested", false,
       [](XmlTextWriter& x) {
         x.WriteStartElement(u"a");
         x.WriteStartElement(u"b");
         x.WriteEndElement();
         x.WriteEndElement();
       },
       "<a>\r\n<b>\r\n</b>\r\n</a>"},
      {"nested, indented", true,
       [](XmlTextWriter& x) {
         x.WriteStartElement(u"a");
         x.WriteStartElement(u"b");
         x.WriteEndElement();
         x.WriteEndElement();
       },
       "<a>\r\n  <b>\r\n  </b>\r\n</a>"},
      {"attributes in order, quotes escaped", false,
       [](XmlTextWriter& x) {
         x.WriteStartElement(u"row");
         x.WriteAttributeString(u"a", u"it's \"q\" <b>");
         x.WriteAttributeString(u"z", u"2");
         x.WriteEndElement();
       },
       "<row a=\"it&#x27;s &#x22;q&#x22; &#x3c;b&#x3e;\" z=\"2\" />"},
      {"namespaces", false,
       [](XmlTextWriter& x) {
         // A prefix brings its own xmlns declaration, written right after the name or attribute
         // that uses it.
         x.WriteStartElement(u"s", u"Schema", u"urn:schemas");
         x.WriteAttributeString(u"dt", u"type", u"urn:dt", u"int");
         x.WriteStartElement(u"data");
         x.WriteElementString(u"v", u"urn:v", u"x<y");
         x.WriteFullEndElement();
         x.WriteFullEndElement();
       },
       "<s:Schema xmlns:s=\"urn:schemas\" dt:type=\"int\" xmlns:dt=\"urn:dt\">\r\n<data>\r\n<v "
       "xmlns=\"urn:v\">x&#x3c;y</v>\r\n</data>\r\n</s:Schema>"},
      {"text content raw", false,
       [](XmlTextWriter& x) {
         x.WriteStartElement(u"p");
         // WriteString copies its text as it is, so the caller must pass it escaped.
         // WriteElementString and the attribute calls escape theirs, as "x<y" shows above.
         x.WriteString(u"a &amp; b");
         x.WriteEndElement();
       },
       "<p>a &amp; b\r\n</p>"},
      {"controls in values", false,
       [](XmlTextWriter& x) {
         x.WriteStartElement(u"r");
         // Tab, LF and CR are written as references because an XML reader would turn the bare
         // characters in an attribute into blanks. Character 1 is not allowed in XML and becomes
         // U+FFFD. The expected literal is split before the e, which would otherwise be read as
         // part of the hex escape.
         x.WriteAttributeString(u"v", String(u"a\tb\nc\rd") + Char(1) + u"e");
         x.WriteEndElement();
       },
       "<r v=\"a&#x9;b&#xa;c&#xd;d\xEF\xBF\xBD" "e\" />"},
  };
  for (const auto& c : cases) {
    XmlFixture f;
    if (c.indented) f.xml.SetFormatting(fmtIndented);
    c.write(f.xml);
    // Closing pushes out pending text, so it has to come before the stream is read.
    f.xml.Close();
    EXPECT_EQ(contentOf(f.stream), c.expected) << c.name;
  }
}

TEST(XmlTextWriterTest, StateErrors) {
  XmlFixture f;
  f.xml.WriteStartElement(u"a");
  f.xml.WriteString(u"text");
  try {
    // Text has already ended the start tag, so there is no place left for an attribute.
    f.xml.WriteAttributeString(u"x", u"1");
    FAIL();
  } catch (const XmlException& e) {
    EXPECT_EQ(e.Message(), u"Token WriteAttributeString in state Content would result in an invalid XML document");
  }
  // The rejected call leaves the writer usable, and a is still open and can be closed. The next
  // call finds no open element.
  f.xml.WriteEndElement();
  try {
    f.xml.WriteEndElement();
    FAIL();
  } catch (const XmlException& e) {
    EXPECT_EQ(e.Message(), u"There was no XML start tag open");
  }
  // A prefix needs a namespace to stand for, on elements here and on attributes below.
  EXPECT_THROW(f.xml.WriteStartElement(u"p", u"a", u""), XmlException);
  f.xml.WriteStartElement(u"b");
  try {
    f.xml.WriteAttributeString(u"p", u"x", u"", u"1");
    FAIL();
  } catch (const XmlException& e) {
    EXPECT_EQ(e.Message(), u"Cannot use a prefix with an empty namespace");
  }
}

TEST(XmlTextWriterTest, PendingTextWaitsForAFlushPoint) {
  XmlFixture f;
  f.xml.WriteStartElement(u"a");
  f.xml.WriteAttributeString(u"x", u"1");
  // The start tag is still held back, since another attribute may follow. The child element then
  // completes it and sends both to the stream.
  EXPECT_EQ(contentOf(f.stream), "");
  f.xml.WriteElementString(u"e", u"");
  EXPECT_EQ(contentOf(f.stream), "<a x=\"1\">\r\n<e></e>");
}

TEST(XmlTextWriterTest, OutputIsWellFormedForXmllint) {
  const velmora::testing::TempFile file("", ".xml");
  const std::string& path = file.Path();
  ASSERT_FALSE(path.empty());
  // Combines blanks that need escaping, quotes, markup characters, a control character and UTF-8
  // bytes for a two-byte and a four-byte character.
  const String tricky = String(u"tab\there, line\r\nbreak, quotes \"' <&> ") + Char(2) + S(" \xC8\x99 \xF0\x9F\x8D\xB2");
  {
    // The inner block destroys the writer, so the file is complete before xmllint opens it.
    StreamWriter writer(S(path), false);
    writer.WriteLine(u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    XmlTextWriter xml(&writer);
    xml.SetFormatting(fmtIndented);
    xml.WriteStartElement(u"xml");
    xml.WriteStartElement(u"s", u"Schema", u"urn:s");
    xml.WriteAttributeString(u"id", u"RowsetSchema");
    xml.WriteEndElement();
    xml.WriteStartElement(u"rs", u"data", u"urn:rs");
    for (int i = 0; i < 3; ++i) {
      xml.WriteStartElement(u"z", u"row", u"urn:row");
      xml.WriteAttributeString(u"n", S(std::to_string(i)));
      xml.WriteAttributeString(u"t", tricky);
      xml.WriteEndElement();
    }
    xml.WriteElementString(u"note", tricky);
    xml.WriteFullEndElement();
    xml.WriteEndElement();
    xml.Close();
  }
  // Error output is merged in so that a failure shows what xmllint complained about.
  const auto checked = velmora::testing::RunCommand("xmllint --noout " + path + " 2>&1");
  EXPECT_EQ(checked.exitCode, 0) << checked.output;
  // The attribute value reads back exactly, apart from the control character that XML cannot hold.
  const std::string expected =
      StringToUTF8(velmora::rtl::StringReplace(tricky, String(1, Char(2)), u"\uFFFD", velmora::rtl::rfReplaceAll));
  // Matching by local name avoids having to declare the prefix z to xmllint; the 2 picks the
  // second row.
  auto value = velmora::testing::RunCommand("xmllint --xpath \"string(//*[local-name()='row'][2]/@t)\" " + path);
  EXPECT_EQ(value.exitCode, 0);
  // xmllint ends its output with a line break of its own, and just that one is removed.
  if (!value.output.empty() && value.output.back() == '\n') value.output.pop_back();
  EXPECT_EQ(value.output, expected);
}

TEST(StreamWriterTest, AppendsOrReplacesAFile) {
  const velmora::testing::TempFile file("old content", ".txt");
  const std::string& path = file.Path();
  ASSERT_FALSE(path.empty());
  {
    // The second argument chooses between replacing, as here, and appending. Each block closes its
    // writer before the file is opened again.
    StreamWriter writer(S(path), false);
    writer.WriteLine(u"one");
  }
  {
    StreamWriter writer(S(path), true);
    writer.Write(u"two");
  }
  EXPECT_EQ(velmora::testing::ReadFileBytes(path), "one\r\ntwo");
  {
    StreamWriter writer(S(path), false);
    writer.Write(u"three");
  }
  EXPECT_EQ(velmora::testing::ReadFileBytes(path), "three");
}

}  // namespace
