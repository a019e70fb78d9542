/*
 * Exercises the XML item tree and the document that reads and writes it. An item keeps its
 * attributes as one raw text, which SetProp and Prop escape and unescape; a parent owns its
 * children, and Detach hands that ownership to the caller. The document tests mostly go through
 * save and load, which move bytes through string streams, so results are compared byte for byte.
 * Later tests cover copying within one tree and trees too deep for recursion.
 */
#include "script/fsXML.h"

#include <gtest/gtest.h>

#include <sstream>

#include "platform/rtl/Strings.h"

namespace velmora::script {
namespace {

using rtl::S;

std::string save(const TfsXMLDocument& doc) {
  std::ostringstream out;
  doc.SaveToStream(out);
  return out.str();
}

void load(TfsXMLDocument& doc, const std::string& bytes) {
  std::istringstream in(bytes);
  doc.LoadFromStream(in);
}

// Turns the outcome of a load into text: the exception's message, or a marker, so that a load
// which unexpectedly succeeds shows up as a mismatch.
String loadError(const std::string& bytes) {
  TfsXMLDocument doc;
  try {
    load(doc, bytes);
  } catch (const rtl::Exception& e) {
    return e.Message();
  }
  return u"(no error)";
}

TEST(TfsXMLItem, AttributeValuesSurviveSetAndGet) {
  const String values[] = {
      u"plain",
      u"say \"hi\"",
      u"a < b > c",
      u"two\r\nlines\n",
      u"fish & chips",
      u"&#65;",   // an entity-looking value stays as written
      u"&quot;",
      u"&#;&#x41;&",
      u"",
  };
  for (const String& value : values) {
    TfsXMLItem item;
    item.SetProp(u"text", value);
    EXPECT_EQ(item.Prop(u"TEXT"), value) << rtl::StringToUTF8(value);
    EXPECT_EQ(item.Text().find_first_of(u"<>\r\n"), String::npos) << rtl::StringToUTF8(item.Text());
  }
}

TEST(TfsXMLItem, SetPropReplacesInPlaceAndAppendsAfterBlank) {
  TfsXMLItem item;
  // The name text is also the tail of xtext, so a plain substring search would change the wrong
  // attribute. The replaced attribute keeps its place but takes the new spelling, Text.
  item.SetText(u"xtext=\"1\" text=\"old\" pos=\"1:1\"");
  item.SetProp(u"Text", u"new");
  EXPECT_EQ(item.Text(), u"xtext=\"1\" Text=\"new\" pos=\"1:1\"");
  EXPECT_EQ(item.Prop(u"xtext"), u"1");
  item.SetProp(u"unit", u"a&b");
  EXPECT_EQ(item.Text(), u"xtext=\"1\" Text=\"new\" pos=\"1:1\" unit=\"a&#38;b\"");
  EXPECT_FALSE(item.PropExists(u"ext"));
  EXPECT_EQ(item.Prop(u"missing"), u"");
}

TEST(TfsXMLItem, UnescapeDecodesCodesAndQuotOnly) {
  // Only complete decimal codes and &quot; are decoded. &amp; is left alone, and so are &#65
  // without its semicolon and &#; without digits.
  EXPECT_EQ(UnescapeXMLText(u"&#60;a&#62; &quot;q&quot; &amp; &#65 &#;"), u"<a> \"q\" &amp; &#65 &#;");
  // 128512 is 0x1F600, above 0xFFFF, so this one code becomes two UTF-16 units.
  EXPECT_EQ(UnescapeXMLText(u"&#128512;"), u"\U0001F600");
}

TEST(TfsXMLItem, FindItemAddsMissingChild) {
  TfsXMLItem root;
  root.Add()->SetName(u"Parser");
  EXPECT_EQ(root.Find(u"parser"), 0);
  EXPECT_EQ(root.Find(u"types"), -1);
  TfsXMLItem* types = root.FindItem(u"types");
  EXPECT_EQ(root.Count(), 2);
  EXPECT_EQ(types->Name(), u"types");
  EXPECT_EQ(types->Parent(), &root);
  EXPECT_EQ(types->Root(), &root);
}

TEST(TfsXMLItem, DetachMovesAndAssignCopiesDeep) {
  TfsXMLItem root;
  TfsXMLItem* a = root.Add();
  a->SetName(u"a");
  root.Add()->SetName(u"b");
  // Detach hands over ownership and AddItem takes it, so the item moves without being copied and
  // the pointer a stays valid. The order becomes b, a; the insert below puts a back in front.
  root.AddItem(a->Detach());
  ASSERT_EQ(root.Count(), 2);
  EXPECT_EQ(root.Items(0)->Name(), u"b");
  EXPECT_EQ(root.Items(1), a);
  root.InsertItem(0, a->Detach());
  EXPECT_EQ(root.IndexOf(a), 0);

  a->Add()->SetProp(u"text", u"x");
  TfsXMLItem copy;
  copy.Assign(&root);
  ASSERT_EQ(copy.Count(), 2);
  EXPECT_EQ(copy.Items(0)->Items(0)->Prop(u"text"), u"x");
  EXPECT_NE(copy.Items(0), a);

  root.Items(1)->Detach();  // the returned owner frees it
  EXPECT_EQ(root.Count(), 1);
}

TEST(TfsXMLDocument, SavesOneLineWithoutAutoIndentAndReadsItBack) {
  TfsXMLDocument doc;
  doc.Root()->SetName(u"program");
  TfsXMLItem* var = doc.Root()->Add();
  var->SetName(u"var");
  var->SetProp(u"pos", u"1:5");
  var->Add()->SetName(u"ident");
  var->Items(0)->SetProp(u"text", u"\u00e9t\u00e9 & <x>");
  doc.Root()->Add()->SetName(u"types");
  const std::string expected =
      "<?xml version=\"1.0\"?><program><var pos=\"1:5\"><ident text=\"\xC3\xA9t\xC3\xA9 &#38; &#60;x&#62;\"/>"
      "</var><types/></program>";
  EXPECT_EQ(save(doc), expected);

  TfsXMLDocument back;
  load(back, expected);
  EXPECT_EQ(save(back), expected);
  EXPECT_EQ(back.Root()->Items(0)->Items(0)->Prop(u"text"), u"\u00e9t\u00e9 & <x>");

  doc.SetAutoIndent(true);
  EXPECT_EQ(save(doc),
            "<?xml version=\"1.0\"?>\r\n<program>\r\n  <var pos=\"1:5\">\r\n    <ident text=\"\xC3\xA9t\xC3\xA9 &#38; "
            "&#60;x&#62;\"/>\r\n  </var>\r\n  <types/>\r\n</program>\r\n");
}

TEST(TfsXMLDocument, ReadingRules) {
  struct Case {
    const char* bytes;
    const char* saved;  // nullptr: "Invalid file format"
  };
  // Input must start with an XML header; a byte order mark before it and text between tags are
  // dropped. The raw attribute text survives, including the blank before the slash in the first
  // case. In the third, '--->' does not end the comment, which runs on to the next '-->', so <b/>
  // vanishes with it. Closing tags match ignoring case, and saving uses the opening spelling.
  // Input that ends between tags is accepted, but input that ends inside a tag or comment is
  // refused.
  const Case cases[] = {
      {"\xEF\xBB\xBF<?xml version=\"1.0\"?>\r\n<a>text <b x=\"1\" /> more</a>",
       "<?xml version=\"1.0\"?><a><b x=\"1\" /></a>"},
      {"<?xml?><a><!-- <b/> --><c/></a>", "<?xml version=\"1.0\"?><a><c/></a>"},
      {"<?xml?><a><!-- x ---><b/> --><c/></a>", "<?xml version=\"1.0\"?><a><c/></a>"},
      {"<?xml?><a><b></B></A>", "<?xml version=\"1.0\"?><a><b/></a>"},
      {"<?xml?><a><b><c/>", "<?xml version=\"1.0\"?><a><b><c/></b></a>"},  // cut off: what was read stays
      {"<a></a>", nullptr},
      {"<?xml?><a><b></c></a>", nullptr},
      {"<?xml?><a><b x=\"<\"/></a>", nullptr},
      {"<?xml?><a><b", nullptr},
      {"<?xml?><a><!-- never closed", nullptr},
  };
  for (const Case& c : cases) {
    TfsXMLDocument doc;
    if (c.saved == nullptr) {
      EXPECT_EQ(loadError(c.bytes), u"Invalid file format") << c.bytes;
      continue;
    }
    load(doc, c.bytes);
    EXPECT_EQ(save(doc), c.saved) << c.bytes;
  }
}

TEST(TfsXMLDocument, LeavesStreamAfterConsumedBytes) {
  std::istringstream in("<?xml?><a/>tail");
  TfsXMLDocument doc;
  // The reader has to stop right after the root closes; reading ahead would swallow part of the
  // tail.
  doc.LoadFromStream(in);
  std::string rest;
  std::getline(in, rest);
  EXPECT_EQ(rest, "tail");
}

TEST(TfsXMLDocument, RefusesNestingDeeperThanTheStackAllows) {
  std::string deep = "<?xml?>";
  for (int i = 0; i < 100000; ++i) deep += "<a>";
  // Missing closing tags alone would be accepted, as the cut-off case above shows, so this error
  // comes from the nesting depth.
  EXPECT_EQ(loadError(deep), u"Invalid file format");
}

TEST(TfsXMLDocument, FileOpenErrorNamesTheFile) {
  TfsXMLDocument doc;
  try {
    doc.LoadFromFile(u"/nonexistent/grammar.xml");
    FAIL();
  } catch (const rtl::EFOpenError& e) {
    EXPECT_EQ(e.Message().rfind(u"Cannot open file \"/nonexistent/grammar.xml\". ", 0), 0u);
  }
}

// Assign copies the source as it was before the call, also when the source is the item
// itself, one of its ancestors (which holds the item being filled) or one of its descendants
// (which the clearing frees).
TEST(TfsXMLItem, AssignFromItselfAnAncestorOrADescendantCopiesTheSourceAsItWas) {
  // r(a="1") > m > l(x="2")
  auto build = [](TfsXMLItem& r) {
    r.SetName(u"r");
    r.SetText(u"a=\"1\"");
    TfsXMLItem* m = r.Add();
    m->SetName(u"m");
    TfsXMLItem* l = m->Add();
    l->SetName(u"l");
    l->SetText(u"x=\"2\"");
    return m;
  };
  // The shape of a tree, one name per item in document order, "/" closing an item.
  auto shape = [](const TfsXMLItem& item) {
    std::string out;
    // A lambda cannot name itself, so it receives itself as self. Each name is followed by its
    // children in brackets: r holding an empty m gives r(m()).
    auto walk = [&out](const TfsXMLItem& at, auto&& self) -> void {
      out += rtl::StringToUTF8(at.Name()) + "(";
      for (int i = 0; i < at.Count(); ++i) self(*at.Items(i), self);
      out += ")";
    };
    walk(item, walk);
    return out;
  };
  {
    TfsXMLItem r;
    TfsXMLItem* m = build(r);
    m->Assign(&r);  // m becomes a copy of r as it was, holding the old m
    // The outer r stays, its child has turned into the copied r, and below that sit copies of the
    // old m and l.
    EXPECT_EQ(shape(r), "r(r(m(l())))");
    EXPECT_EQ(m->Prop(u"a"), u"1");
    EXPECT_EQ(m->Items(0)->Items(0)->Prop(u"x"), u"2");
  }
  {
    TfsXMLItem r;
    TfsXMLItem* m = build(r);
    r.Assign(m->Items(0));  // r becomes a copy of its grandchild l
    EXPECT_EQ(shape(r), "l()");
    EXPECT_EQ(r.Prop(u"x"), u"2");
    EXPECT_EQ(r.Parent(), nullptr);
  }
  {
    TfsXMLItem r;
    build(r);
    r.Assign(&r);
    EXPECT_EQ(shape(r), "r(m(l()))");
    EXPECT_EQ(r.Items(0)->Parent(), &r);
  }
}

// A tree deeper than the reader accepts can still be built in memory: copying, saving,
// clearing and freeing it walk it without recursion.
TEST(TfsXMLItem, DeepTreesAreCopiedSavedAndFreed) {
  constexpr int kDepth = 200000;
  TfsXMLDocument doc;
  TfsXMLItem* item = doc.Root();
  item->SetName(u"r");
  for (int i = 0; i < kDepth; ++i) {
    item = item->Add();
    item->SetName(u"a");
  }
  item->SetText(u"x=\"1\"");
  TfsXMLItem copy;
  copy.Assign(doc.Root());
  const TfsXMLItem* deepest = &copy;
  int depth = 0;
  // Follows the single child downwards; the leaf has Count 0 and ends the loop, so depth counts
  // the links, 200000 in all.
  for (; deepest->Count() == 1; ++depth) deepest = deepest->Items(0);
  EXPECT_EQ(depth, kDepth);
  EXPECT_EQ(deepest->Prop(u"x"), u"1");
  // Each middle item costs 3 bytes to open and 4 to close, so the size checked below comes to 38 +
  // 7 * 199999 = 1400031.
  const std::string saved = save(doc);
  EXPECT_EQ(saved.rfind("<?xml version=\"1.0\"?><r><a><a>", 0), 0U);
  EXPECT_NE(saved.find("<a x=\"1\"/></a></a>"), std::string::npos);
  // The header, <r>, every <a> but the deepest, the deepest, every </a> but its, </r>.
  EXPECT_EQ(saved.size(), 21U + 3 + 3 * (kDepth - 1) + 10 + 4 * (kDepth - 1) + 4);
  doc.Root()->Items(0)->Clear();
  EXPECT_EQ(doc.Root()->Items(0)->Count(), 0);
}

}  // namespace
}  // namespace velmora::script
