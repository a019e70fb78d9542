/*
 * Saves an in-memory dataset as an XML rowset and judges the text from outside, with a lint pass
 * and a Python script that compares the parsed schema and rows with literals. The fixture fills a
 * TestStore with awkward names and values and hands it to the dataset. One test lets the save open
 * the closed dataset; the other opens it first and checks that the current record survives.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "RecordStoreFixture.h"
#include "dac/core/MemDS.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/Strings.h"
#include "tests/support/Process.h"

namespace velmora::dac {
namespace {

using rtl::Null;
using rtl::S;
using rtl::Variant;
using testing::TestStore;

std::string saveToXml(TMemDataSet& dataSet) {
  rtl::TMemoryStream stream;
  dataSet.SaveToXML(&stream);
  const TBytes bytes = stream.Bytes();
  return std::string(bytes.begin(), bytes.end());
}

class XmlFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // NOTE TEXT has a space and 1st begins with a digit, so neither can be an XML attribute name.
    // They are expected under the aliases c1 and c2 with the real name in rs:name, while _code2 is
    // legal and stays.
    auto store = std::make_unique<TestStore>(std::vector<testing::FieldSpec>{{u"ID", dtInt32},
                                                                             {u"NOTE TEXT", dtWStr, 40},
                                                                             {u"_code2", dtAStr, 10},
                                                                             {u"1st", dtFloat},
                                                                             {u"SERVED", dtDateTime},
                                                                             {u"PAID", dtBool},
                                                                             {u"RAW", dtVarBytes, 8}});
    Variant raw = rtl::VarArrayCreate({0, 1}, rtl::varByte);
    rtl::VarArrayPut(raw, Variant(static_cast<unsigned char>(0x0A)), {0});
    rtl::VarArrayPut(raw, Variant(static_cast<unsigned char>(0xFF)), {1});
    // The first row holds markup characters and a year that needs padding to 0999. In the second,
    // the control character 1 is not allowed in XML 1.0 and must come back as U+FFFD, and the half
    // second is dropped. Nulls give no attribute, so the last row becomes a bare element.
    store->rows = {
        {Variant(1), Variant(S("Fish & chips, \"large\" 'n' <hot>")), Variant(u"A&B"), Variant(12.5),
         Variant::FromDate(rtl::EncodeDate(999, 3, 4)), Variant(true), raw},
        {Variant(2), Variant(S("tab\there\nline\rcr\x01 Gr\xC3\xBC\xC3\x9F""e \xE2\x82\xAC \xF0\x9F\x8D\xB2")), Null(),
         Variant(-0.25), Variant::FromDate(rtl::EncodeDate(2026, 12, 12) + rtl::EncodeTime(7, 8, 9, 500)),
         Variant(false), Null()},
        {Null(), Null(), Null(), Null(), Null(), Null(), Null()},
    };
    dataSet_.SetData(std::move(store));
  }
  TMemDataSet dataSet_{nullptr};
};

TEST_F(XmlFixture, TheRowsetIsWellFormedAndReadsBackEveryValue) {
  // A separator other than "." must not reach the document.
  rtl::TFormatSettings saved = rtl::FormatSettings();
  // The settings are shared state, so both the normal path and the catch block put the saved copy
  // back.
  rtl::FormatSettings().DecimalSeparator = u',';
  std::string xml;
  try {
    xml = saveToXml(dataSet_);
  } catch (...) {
    rtl::FormatSettings() = saved;
    throw;
  }
  rtl::FormatSettings() = saved;
  EXPECT_FALSE(dataSet_.Active());  // opened for the save only
  ASSERT_TRUE(velmora::testing::XmlLintAccepts(xml)) << xml;
  EXPECT_EQ(xml.rfind("<xml xmlns:s='uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882'", 0), 0u) << xml;

  velmora::testing::TempFile file(xml, ".xml");
  // A parser turns a raw tab, LF or CR inside an attribute into a space, so the second row matches
  // only if these were written as character references. A failed assert prints no ok.
  const auto result = velmora::testing::RunPython(R"(
import xml.etree.ElementTree as ET
ns = {'s': 'uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882', 'rs': 'urn:schemas-microsoft-com:rowset',
      'z': '#RowsetSchema', 'dt': 'uuid:C2F41010-65B3-11d1-A29F-00AA00C14882'}
root = ET.parse(')" + file.Path() + R"(').getroot()
RS = '{urn:schemas-microsoft-com:rowset}'
DT = '{uuid:C2F41010-65B3-11d1-A29F-00AA00C14882}'
schema = [(a.get('name'), a.get(RS + 'name'), a.find('s:datatype', ns).get(DT + 'type'))
          for a in root.findall('s:Schema/s:ElementType/s:AttributeType', ns)]
assert schema == [('ID', None, 'int'), ('c1', 'NOTE TEXT', 'string'), ('_code2', None, 'string'),
                  ('c2', '1st', 'float'), ('SERVED', None, 'datetime'), ('PAID', None, 'boolean'),
                  ('RAW', None, 'bin.hex')], schema
rows = [dict(r.attrib) for r in root.findall('rs:data/z:row', ns)]
expected = [
  {'ID': '1', 'c1': 'Fish & chips, "large" \'n\' <hot>', '_code2': 'A&B', 'c2': '12.5',
   'SERVED': '0999-03-04T00:00:00', 'PAID': 'True', 'RAW': '0AFF'},
  {'ID': '2', 'c1': 'tab\there\nline\rcr\ufffd Gr\u00fc\u00dfe \u20ac \U0001f372', 'c2': '-0.25',
   'SERVED': '2026-12-12T07:08:09', 'PAID': 'False'},
  {},
]
assert rows == expected, rows
print('ok')
)");
  EXPECT_EQ(result.output, "ok\n") << xml;
}

TEST_F(XmlFixture, AnOpenDataSetReturnsToItsRecord) {
  dataSet_.Open();
  // The current record is now ID 2, and the save must come back to it after writing the other
  // rows.
  dataSet_.Next();
  const std::string xml = saveToXml(dataSet_);
  EXPECT_TRUE(dataSet_.Active());
  EXPECT_EQ(dataSet_.FieldByName(u"ID")->AsInteger(), 2);
  EXPECT_TRUE(velmora::testing::XmlLintAccepts(xml));
}

}  // namespace
}  // namespace velmora::dac
