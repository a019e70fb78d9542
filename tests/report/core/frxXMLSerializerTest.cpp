#include "report/core/frxXMLSerializer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>

#include "platform/rtl/CodePages.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"
#include "report/core/frxClassBands.h"
#include "report/core/frxClassFrames.h"
#include "report/core/frxClassMemo.h"
#include "report/core/frxClassViews.h"
#include "report/core/frxDMPClass.h"
#include "report/core/frxXML.h"
#include "tests/report/core/frxClassFixture.h"
#include "tests/support/Process.h"

namespace velmora::report {
namespace {

using namespace rtl;
using namespace test;

std::string bytesOf(TMemoryStream& stream) {
  return std::string(reinterpret_cast<const char*>(stream.Memory()), static_cast<std::size_t>(stream.Size()));
}

std::string savedReport(TfrxReport& report) {
  TMemoryStream stream;
  report.SaveToStream(&stream);
  return bytesOf(stream);
}

void loadReport(TfrxReport& report, const std::string& xml) {
  TMemoryStream stream;
  stream.WriteBuffer(xml.data(), static_cast<Integer>(xml.size()));
  stream.SetPosition(0);
  report.LoadFromStream(&stream);
}

std::vector<String> errorsOf(TStrings& errors) {
  std::vector<String> result;
  for (Integer i = 0; i < errors.Count(); ++i) result.push_back(errors.Strings(i));
  return result;
}

class frxSerializer : public ::testing::Test {
 protected:
  void SetUp() override { RegisterTestClasses(); }

  // Reads base whole and through its compiled template, lets check look at the templated
  // object, and expects both objects to write the same text, which it returns.
  static String expectTemplatedReadsAsWhole(TfrxReport& report, const String& base, TfrxAttributeTemplate& compiled,
                                            const std::function<void(TfrxComponent&)>& check) {
    TfrxXMLSerializer whole(nullptr), templated(nullptr), writer(nullptr);
    TfrxComponent* expected = whole.ReadComponentStr(&report, base);
    TfrxComponent* got = templated.ReadComponentStr(&report, compiled, String());
    String written;
    if (got == nullptr) {
      ADD_FAILURE() << "the template read nothing: " << StringToUTF8(base);
    } else {
      check(*got);
      written = writer.WriteComponentStr(got);
      EXPECT_EQ(written, writer.WriteComponentStr(expected)) << StringToUTF8(base);
    }
    TObject::Free(expected);
    TObject::Free(got);
    return written;
  }
};

TEST_F(frxSerializer, SavedTreeLoadsIntoANewRootAndSavesTheSameBytes) {
  TfrxReport report(nullptr);
  report.SetName(u"Report1");
  auto* page = new TfrxTestPage(&report);
  page->SetName(u"Page1");
  auto* band = new TfrxTestBand(page);
  band->SetName(u"MasterData1");
  band->SetBounds(0, 18.89765L, 718.1107L, 18.89765L);
  auto* memo = new TfrxTestMemoView(band);
  memo->SetName(u"Memo1");
  memo->SetBounds(3.77953L, 0, 200.5L, 18.9L);
  memo->Memo().SetText(u"[frxDBDataset1.\"den\"] <&> \"ăîșț\"\r\nline 2\r\n");
  memo->SetHAlign(haRight);
  memo->Font()->SetStyle({graphics::fsBold});
  memo->SetDataField(u"a\"b");
  memo->SetCount(42);
  memo->SetValue(Variant(String(u"v<1>")));
  memo->SetExtra(u"stored aside");
  auto* second = new TfrxTestMemoView(band);
  second->SetName(u"Memo2");
  second->SetLink(memo);
  // A loaded report always has its data page; the original gets it too, so the bytes compare.
  report.CheckDataPage();

  const std::string first = savedReport(report);
  const testing::TempFile file(first, ".xml");
  EXPECT_EQ(testing::RunCommand("xmllint --noout '" + file.Path() + "' 2>&1").exitCode, 0) << first;

  TfrxReport back(nullptr);
  back.SetName(u"Report1");
  loadReport(back, first);
  EXPECT_TRUE(back.Errors().Count() == 0) << StringToUTF8(back.Errors().Text());
  auto* backMemo = dynamic_cast<TfrxTestMemoView*>(back.FindObject(u"Memo1"));
  ASSERT_NE(backMemo, nullptr);
  EXPECT_EQ(backMemo->Memo().Text(), memo->Memo().Text());
  EXPECT_EQ(backMemo->HAlign(), haRight);
  EXPECT_EQ(backMemo->Left(), memo->Left());
  EXPECT_EQ(backMemo->Extra(), u"stored aside");
  EXPECT_EQ(backMemo->Value().AsString(), u"v<1>");
  EXPECT_EQ(dynamic_cast<TfrxTestMemoView*>(back.FindObject(u"Memo2"))->Link(), backMemo);
  EXPECT_EQ(savedReport(back), first);
}

TEST_F(frxSerializer, UnknownClassIsReportedOnceAndItsChildrenSkipped) {
  TfrxReport report(nullptr);
  loadReport(report,
             "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>"
             "<TfrxReport><TfrxTestPage Name=\"Page1\">"
             "<TfrxNoSuch Name=\"X1\"><TfrxTestMemoView Name=\"Hidden\"/></TfrxNoSuch>"
             "<TfrxNoSuch Name=\"X2\"/><TfrxTestMemoView Name=\"Shown\"/></TfrxTestPage></TfrxReport>");
  EXPECT_EQ(errorsOf(report.Errors()), (std::vector<String>{u"Cannot find class TfrxNoSuch"}));
  EXPECT_EQ(report.FindObject(u"Hidden"), nullptr);
  EXPECT_NE(report.FindObject(u"Shown"), nullptr);
}

TEST_F(frxSerializer, AttributeTextsApplyInOrderAndCollectErrors) {
  struct Case {
    const char16_t* attributes;
    Extended left;
    Extended top;
    TTestAlign align;
    Integer count;
    graphics::TFontStyles style;
    std::vector<String> errors;
  };
  const Case cases[] = {
      {u"l=\"10,5\" t=\"20.5\"", 10.5L, 20.5L, haLeft, 0, {}, {}},
      {u"HAlign=\"haRight\"", 0, 0, haRight, 0, {}, {}},
      {u"HAlign=\"1\"", 0, 0, haRight, 0, {}, {}},
      {u"Font.Style=\"1\"", 0, 0, haLeft, 0, {graphics::fsBold}, {}},
      {u"l=\"1\" l=\"2\" Count=\"5\" Count=\"6\"", 2, 0, haLeft, 6, {}, {}},
      {u"NoSuchProperty=\"1\" Font.NoSuch=\"2\"", 0, 0, haLeft, 0, {}, {}},
      // Values outside their type are refused and reported, the property unchanged.
      {u"HAlign=\"99\" Count=\"101\" Font.Style=\"99\"", 0, 0, haLeft, 0, {}, {}},
      {u"HAlign=\"haNowhere\"", 0, 0, haLeft, 0, {}, {}},
      {u"l=\"abc\" t=\"abc\" w=\"inf\"", 0, 0, haLeft, 0, {}, {}},
  };
  for (const Case& c : cases) {
    TfrxTestMemoView memo(nullptr);
    TfrxXMLSerializer serializer(nullptr);
    serializer.XMLToObj(c.attributes, &memo);
    EXPECT_EQ(memo.Left(), c.left) << StringToUTF8(c.attributes);
    EXPECT_EQ(memo.Top(), c.top) << StringToUTF8(c.attributes);
    EXPECT_EQ(memo.HAlign(), c.align) << StringToUTF8(c.attributes);
    EXPECT_EQ(memo.Count(), c.count) << StringToUTF8(c.attributes);
    EXPECT_EQ(memo.Font()->Style(), c.style) << StringToUTF8(c.attributes);
    const bool bad = Pos(u"99", c.attributes) > 0 || Pos(u"Nowhere", c.attributes) > 0 || Pos(u"abc", c.attributes) > 0;
    EXPECT_EQ(serializer.Errors().Count() > 0, bad) << StringToUTF8(c.attributes);
  }
  // The same message arising twice is listed once.
  TfrxTestMemoView memo(nullptr);
  TfrxXMLSerializer serializer(nullptr);
  serializer.XMLToObj(u"l=\"abc\" t=\"abc\"", &memo);
  EXPECT_EQ(serializer.Errors().Count(), 1);
  // A malformed character reference is an error of that attribute only.
  serializer.XMLToObj(u"DataField=\"&#xD800;\" Count=\"3\"", &memo);
  EXPECT_EQ(memo.Count(), 3);
  EXPECT_NE(serializer.Errors().IndexOf(u"Invalid file format"), -1);
}

TEST_F(frxSerializer, CoordinatesReadAsTheCLibraryReadsTheirDecimals) {
  // Either separator; digits up to where 64 bits and exact powers of ten end, and past it;
  // forms only the general reader takes (exponent, blank).
  const char* const texts[] = {
      "0.1", "-0.1", "12.5", "1,25", "-3", "3.", ".5", "-0", "2.675", "0.3333333333333333333",
      "123456789012345678.9", "1234567890123456789.5", "9999999999999999999", "18446744073709551617",
      "0.000000000000000000000000001", "0.0000000000000000000000000001", "7.0000000000000000000000000001",
      "1e3", " 7",
  };
  for (const char* text : texts) {
    std::string cText = text;
    std::replace(cText.begin(), cText.end(), ',', '.');
    const Extended expected = std::strtold(cText.c_str(), nullptr);
    TfrxTestMemoView memo(nullptr);
    TfrxXMLSerializer serializer(nullptr);
    serializer.XMLToObj(u"l=\"" + UTF8ToString(text) + u"\"", &memo);
    EXPECT_EQ(memo.Left(), expected) << text;
    EXPECT_EQ(std::signbit(memo.Left()), std::signbit(expected)) << text;
    EXPECT_EQ(serializer.Errors().Count(), 0) << text;
  }
}

TEST_F(frxSerializer, ReferencesResolveAfterTheWholeTreeIsRead) {
  TfrxReport report(nullptr);
  loadReport(report,
             "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>"
             "<TfrxReport><TfrxTestPage Name=\"Page1\"><TfrxTestMemoView Name=\"First\" Link=\"Later\"/>"
             "<TfrxTestMemoView Name=\"Later\" Link=\"Missing\"/></TfrxTestPage></TfrxReport>");
  auto* first = dynamic_cast<TfrxTestMemoView*>(report.FindObject(u"First"));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->Link(), report.FindObject(u"Later"));
  EXPECT_EQ(dynamic_cast<TfrxTestMemoView*>(report.FindObject(u"Later"))->Link(), nullptr);
}

TEST_F(frxSerializer, OneObjectAsAStringAndBack) {
  TfrxReport report(nullptr);
  auto* memo = new TfrxTestMemoView(&report);
  memo->Memo().SetText(u"a\r\n");
  memo->SetExtra(u"x");
  TfrxXMLSerializer serializer(nullptr);
  // The text loses its one trailing line break; the defined property travels as hexadecimal.
  const String written = serializer.WriteComponentStr(memo);
  EXPECT_EQ(Pos(u"TfrxTestMemoView Left=\"0\" Top=\"0\" Width=\"0\" Height=\"0\" Text=\"a\" PropData=\"", written), 1)
      << StringToUTF8(written);
  TfrxComponent* copy = serializer.ReadComponentStr(&report, serializer.WriteComponentStr(memo));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(dynamic_cast<TfrxTestMemoView*>(copy)->Extra(), u"x");
  EXPECT_EQ(dynamic_cast<TfrxTestMemoView*>(copy)->Memo().Text(), u"a\r\n");
  EXPECT_EQ(serializer.ReadComponentStr(&report, u"   "), nullptr);
  EXPECT_THROW(serializer.ReadComponentStr(&report, u"TfrxNoSuch l=\"1\""), EClassNotFound);
  // Nothing differs from its defaults: an empty text.
  TfrxComponent plain(nullptr);
  EXPECT_EQ(serializer.ObjToXML(&plain), u"");
}

// Objects read through a template are the objects read from its text followed by theirs,
// for the first object (which records the template) and the later ones alike, errors
// included.
TEST_F(frxSerializer, ATemplateReadsEachObjectAsItsWholeTextWould) {
  TfrxReport report(nullptr);
  auto* target = new TfrxTestMemoView(&report);
  target->SetName(u"Target");
  TfrxTestMemoView withExtra(nullptr);
  withExtra.SetExtra(u"kept");
  TfrxXMLSerializer writer(nullptr);
  const String extra = writer.WriteComponentStr(&withExtra);
  const String propData = extra.substr(static_cast<std::size_t>(Pos(u" PropData=", extra)) - 1);
  const String bases[] = {
      u"TfrxTestMemoView l=\"1,5\" t=\"2\" w=\"30\" h=\"4\" Text=\"a &#38; ă\" HAlign=\"haRight\" Count=\"7\"",
      u"TfrxTestMemoView ParentFont=\"False\" Font.Name=\"Arial\" Font.Style=\"1\" Font.Height=\"-13\" Value=\"v\"",
      u"TfrxTestMemoView Link=\"Target\" DataField=\"d&#34;f\" x=\"x&#10;y\"" + propData,
      // Values that do not convert, names that lead nowhere, and a read-only property.
      u"TfrxTestMemoView HAlign=\"haNowhere\" Count=\"101\" l=\"abc\" Font.NoSuch=\"1\" NoSuch.Name=\"2\"",
      u"TfrxTestMemoView",
  };
  // The object's own text in each of its names, one that does not decode (the template's
  // text stays), and one that does after one that does not.
  const String others[] = {u"",
                           u"l=\"9\" Text=\"other\"",
                           u"Count=\"8\" Font.Style=\"0\" t=\"bad\"",
                           u"x=\"own\"",
                           u"u=\"own\" HAlign=\"haCenter\"",
                           u"x=\"&#xD800;\" Count=\"3\"",
                           u"x=\"&#xD800;\" Text=\"own\""};
  for (const String& base : bases) {
    TfrxAttributeTemplate compiled(base);
    for (int round = 0; round < 2; ++round) {
      for (const String& more : others) {
        TfrxXMLSerializer whole(nullptr), templated(nullptr);
        TfrxComponent* expected = whole.ReadComponentStr(&report, base + u" " + more);
        TfrxComponent* got = templated.ReadComponentStr(&report, compiled, more);
        ASSERT_NE(got, nullptr);
        const std::string context = StringToUTF8(base + u" | " + more);
        EXPECT_EQ(writer.WriteComponentStr(got), writer.WriteComponentStr(expected)) << context;
        EXPECT_EQ(dynamic_cast<TfrxTestMemoView*>(got)->Extra(), dynamic_cast<TfrxTestMemoView*>(expected)->Extra());
        EXPECT_EQ(errorsOf(templated.Errors()), errorsOf(whole.Errors())) << context;
        TObject::Free(expected);
        TObject::Free(got);
      }
    }
  }
  // A template recorded for one text decoding reads the long way under the other.
  const String oldText = u"TfrxTestMemoView Text=\"" + AnsiToString(StringToUTF8(u"ă"), CP_ACP) + u"\"";
  TfrxAttributeTemplate compiled(oldText);
  for (const bool oldFormat : {false, true, false}) {
    TfrxXMLSerializer whole(nullptr), templated(nullptr);
    whole.SetOldFormat(oldFormat);
    templated.SetOldFormat(oldFormat);
    TfrxComponent* expected = whole.ReadComponentStr(&report, oldText);
    TfrxComponent* got = templated.ReadComponentStr(&report, compiled, String());
    EXPECT_EQ(dynamic_cast<TfrxTestMemoView*>(got)->Memo().Text(), dynamic_cast<TfrxTestMemoView*>(expected)->Memo().Text())
        << oldFormat;
    TObject::Free(expected);
    TObject::Free(got);
  }
  TfrxXMLSerializer serializer(nullptr);
  TfrxAttributeTemplate unknown(u"TfrxNoSuch l=\"1\"");
  EXPECT_THROW(serializer.ReadComponentStr(&report, unknown, String()), EClassNotFound);
  TfrxAttributeTemplate blank(u"  ");
  EXPECT_EQ(serializer.ReadComponentStr(&report, blank, String()), nullptr);
}

// The font's and frame's attributes every object of a rebuilt page sets go straight to
// their setters, chosen by name: each value must land on its own property.
TEST_F(frxSerializer, FontAndFrameAttributesLandOnTheirOwnProperties) {
  TfrxReport report(nullptr);
  const String base =
      u"TfrxMemoView Font.Charset=\"204\" Font.Color=\"255\" Font.Height=\"-17\" Font.Name=\"Courier New\" "
      u"Font.Style=\"5\" Frame.Typ=\"9\"";
  auto expectSet = [](TfrxComponent* object, const char* how) {
    auto* memo = dynamic_cast<TfrxMemoView*>(object);
    ASSERT_NE(memo, nullptr) << how;
    const graphics::TFont& font = *memo->Font();
    EXPECT_EQ(font.Charset(), 204) << how;
    EXPECT_EQ(font.Color(), 255) << how;
    EXPECT_EQ(font.Height(), -17) << how;
    EXPECT_EQ(font.Name(), u"Courier New") << how;
    EXPECT_EQ(font.Style(), (graphics::TFontStyles{graphics::fsBold, graphics::fsUnderline})) << how;
    EXPECT_EQ(memo->Frame()->Typ(), (TfrxFrameTypes{ftLeft, ftBottom})) << how;
  };
  TfrxXMLSerializer serializer(nullptr);
  TfrxComponent* whole = serializer.ReadComponentStr(&report, base);
  expectSet(whole, "whole text");
  TfrxAttributeTemplate compiled(base);
  TfrxComponent* recorded = serializer.ReadComponentStr(&report, compiled, String());
  expectSet(recorded, "recording read");
  TfrxComponent* replayed = serializer.ReadComponentStr(&report, compiled, String());
  expectSet(replayed, "replayed read");
  for (TfrxComponent* object : {whole, recorded, replayed}) TObject::Free(object);
}

// Setting the fill type makes a new fill: attribute steps on the fill after it reach the
// new one, through the template's first (recording) read and its later reads alike.
TEST_F(frxSerializer, ATemplateReachesAPartThatAnEarlierStepReplaced) {
  TfrxReport report(nullptr);
  const String base =
      u"TfrxMemoView Fill.BackColor=\"255\" FillType=\"ftGradient\" FillType=\"ftBrush\" Fill.Style=\"bsClear\" "
      u"Fill.BackColor=\"65280\"";
  TfrxAttributeTemplate compiled(base);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    expectTemplatedReadsAsWhole(report, base, compiled, [](TfrxComponent& got) {
      auto* fill = dynamic_cast<TfrxBrushFill*>(dynamic_cast<TfrxView&>(got).Fill());
      ASSERT_NE(fill, nullptr);
      EXPECT_EQ(fill->Style(), graphics::bsClear);
      EXPECT_EQ(fill->BackColor(), 65280);
    });
  }
}

// A template's steps take several ways to parts, some of one class (a frame's sides) and
// some back and forth: each step lands on its own part, on the recording read and later.
TEST_F(frxSerializer, ATemplateSetsEachPartItsStepsWayLeadsTo) {
  const String bases[] = {
      u"TfrxMemoView Frame.LeftLine.Color=\"255\" Frame.TopLine.Color=\"65280\" Frame.LeftLine.Width=\"3\" "
      u"Frame.TopLine.Width=\"2\"",
      u"TfrxMemoView Font.Name=\"Courier New\" Frame.Typ=\"15\" Font.Style=\"1\" Frame.Width=\"2\" "
      u"Font.Height=\"-11\" Frame.Color=\"255\"",
      u"TfrxMemoView Frame.TopLine.Color=\"255\" Frame.Typ=\"15\" Frame.TopLine.Width=\"4\" "
      u"Frame.BottomLine.Style=\"fsDot\" Frame.TopLine.Style=\"fsDash\"",
  };
  TfrxReport report(nullptr);
  TfrxXMLSerializer writer(nullptr);
  TfrxMemoView plain(nullptr);
  const String untouched = writer.WriteComponentStr(&plain);
  for (const String& base : bases) {
    TfrxAttributeTemplate compiled(base);
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(round);
      const String written = expectTemplatedReadsAsWhole(report, base, compiled, [](TfrxComponent&) {});
      EXPECT_NE(written, untouched) << StringToUTF8(base);
    }
  }
}

// One serializer reads many objects: a name is looked up once per class, and every object
// still gets its own value, its own errors, and what the name means on its class.
TEST_F(frxSerializer, ANameMeansWhatItsClassMakesOfItOnEveryObject) {
  struct Case {
    bool band;
    const char16_t* attributes;
    Extended left;
    String text;
    TTestAlign align;
    Integer count;
  };
  const String badAlign = u"Invalid property value HAlign=\"haNowhere\"";
  const Case cases[] = {
      {false, u"l=\"1.5\" x=\"a &#38; b\" HAlign=\"haRight\" Count=\"7\"", 1.5L, u"a & b\r\n", haRight, 7},
      {false, u"l=\"-2\" x=\"second\" HAlign=\"1\" Count=\"8\"", -2, u"second\r\n", haRight, 8},
      {false, u"HAlign=\"haNowhere\" Count=\"101\" x=\"&#60;&#62;\"", 0, u"<>\r\n", haLeft, 0},
      {false, u"HAlign=\"haRight\" Count=\"3\" NoSuch=\"1\"", 0, String(), haRight, 3},
      // Names the memo takes mean nothing or something else on a band.
      {true, u"x=\"ignored\" Count=\"5\" Left=\"4.25\"", 4.25L, String(), haLeft, 0},
      {false, u"Left=\"6\" Text=\"t&#38;u\"", 6, u"t&u\r\n", haLeft, 0},
  };
  TfrxXMLSerializer serializer(nullptr);
  for (const Case& c : cases) {
    const std::string context = StringToUTF8(c.attributes);
    std::unique_ptr<TfrxComponent> object;
    if (c.band) object = std::make_unique<TfrxTestBand>(nullptr);
    else object = std::make_unique<TfrxTestMemoView>(nullptr);
    serializer.XMLToObj(c.attributes, object.get());
    EXPECT_EQ(object->Left(), c.left) << context;
    if (auto* memo = dynamic_cast<TfrxTestMemoView*>(object.get())) {
      EXPECT_EQ(memo->Memo().Text(), c.text) << context;
      EXPECT_EQ(memo->HAlign(), c.align) << context;
      EXPECT_EQ(memo->Count(), c.count) << context;
    }
  }
  // The bad HAlign and Count of the third case; nothing from the band.
  const std::vector<String> errors = errorsOf(serializer.Errors());
  EXPECT_EQ(errors.size(), 2u);
  EXPECT_NE(std::find(errors.begin(), errors.end(), badAlign), errors.end());
}

// In the old format "Text" and "u" hold UTF-8 bytes as characters of the system code page
// and "x" holds the text itself, object after object through one serializer.
TEST_F(frxSerializer, OldFormatTextsDecodeOnEveryObject) {
  const auto bytes = [](const String& text) { return AnsiToString(StringToUTF8(text), CP_ACP); };
  struct Case {
    String attributes;
    String text;
  };
  const Case cases[] = {
      {u"Text=\"" + bytes(u"ă") + u"\"", u"ă\r\n"},
      {u"u=\"" + bytes(u"ș") + u"&#38;\"", u"ș&\r\n"},
      {u"x=\"ț&#38;\"", u"ț&\r\n"},
      {u"Text=\"" + bytes(u"î") + u"\"", u"î\r\n"},
  };
  TfrxXMLSerializer serializer(nullptr);
  serializer.SetOldFormat(true);
  for (const Case& c : cases) {
    TfrxTestMemoView memo(nullptr);
    serializer.XMLToObj(c.attributes, &memo);
    EXPECT_EQ(memo.Memo().Text(), c.text) << StringToUTF8(c.attributes);
  }
  EXPECT_EQ(serializer.Errors().Count(), 0);
}

// A published bound of a component is set through the component's own bound setter, on
// the classes that keep a bound of their own (bands, character-grid objects) as well.
TEST_F(frxSerializer, PublishedBoundsReachEachClassesBoundSetters) {
  const TClassInfo* classes[] = {&TfrxMemoView::StaticClass(),    &TfrxMasterData::StaticClass(),
                                 &TfrxDataPage::StaticClass(),    &TfrxDMPMemoView::StaticClass(),
                                 &TfrxDMPLineView::StaticClass(), &TfrxDMPCommand::StaticClass(),
                                 &TfrxTestBand::StaticClass()};
  const std::pair<const char16_t*, Extended> bounds[] = {
      {u"Left", 13.3L}, {u"Top", 27.9L}, {u"Width", 40.25L}, {u"Height", 11.1L}};
  String attributes;
  for (const auto& bound : bounds) attributes += String(bound.first) + u"=\"" + FloatToStr(bound.second) + u"\" ";
  TfrxReport report(nullptr);
  for (const TClassInfo* classInfo : classes) {
    const std::string context = StringToUTF8(classInfo->ClassName());
    std::unique_ptr<TfrxComponent> expected(static_cast<TfrxComponent*>(classInfo->Create(nullptr)));
    for (const auto& bound : bounds) {
      const TPropInfo* prop = GetPropInfo(*expected, bound.first);
      ASSERT_NE(prop, nullptr) << context;
      SetFloatProp(*expected, *prop, bound.second);
    }
    std::unique_ptr<TfrxComponent> read(static_cast<TfrxComponent*>(classInfo->Create(nullptr)));
    TfrxXMLSerializer serializer(nullptr);
    serializer.XMLToObj(attributes, read.get());
    TfrxAttributeTemplate compiled(classInfo->ClassName() + u" " + attributes);
    for (int round = 0; round < 2; ++round) {
      std::unique_ptr<TfrxComponent> templated(serializer.ReadComponentStr(&report, compiled, String()));
      for (const TfrxComponent* got : {read.get(), templated.get()}) {
        EXPECT_EQ(got->Left(), expected->Left()) << context;
        EXPECT_EQ(got->Top(), expected->Top()) << context;
        EXPECT_EQ(got->Width(), expected->Width()) << context;
        EXPECT_EQ(got->Height(), expected->Height()) << context;
      }
    }
  }
}

// An ordinal out of its property's range is refused with the property setter's own
// message, on the template's recording read, its later reads, and an object's own text.
TEST_F(frxSerializer, OrdinalsOutOfRangeAreRefusedAsThePropertySetterRefusesThem) {
  struct Case {
    const char16_t* name;
    Int64 value;
  };
  const Case cases[] = {{u"Count", 101}, {u"Count", -1}, {u"HAlign", 99}};
  TfrxReport report(nullptr);
  for (const Case& c : cases) {
    TfrxTestMemoView probe(nullptr);
    String expected;
    try {
      SetOrdProp(probe, *GetPropInfo(probe, c.name), c.value);
    } catch (const Exception& error) {
      expected = error.Message();
    }
    ASSERT_FALSE(expected.empty()) << StringToUTF8(c.name);
    const String attribute = String(c.name) + u"=\"" + IntToStr(c.value) + u"\"";
    TfrxAttributeTemplate compiled(u"TfrxTestMemoView " + attribute);
    for (int round = 0; round < 2; ++round) {
      TfrxXMLSerializer serializer(nullptr);
      std::unique_ptr<TfrxComponent> got(serializer.ReadComponentStr(&report, compiled, attribute));
      auto* memo = dynamic_cast<TfrxTestMemoView*>(got.get());
      ASSERT_NE(memo, nullptr);
      EXPECT_EQ(memo->Count(), 0);
      EXPECT_EQ(memo->HAlign(), haLeft);
      EXPECT_EQ(errorsOf(serializer.Errors()), std::vector<String>{expected}) << StringToUTF8(attribute);
    }
  }
}

}  // namespace
}  // namespace velmora::report
