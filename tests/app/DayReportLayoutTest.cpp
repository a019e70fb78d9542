// The administration screen's two day reports as its form description lays them out: each
// saved as a report file is well-formed XML and the same tree as the report engine's own
// file of that report read and saved again (attributes in any order; the creation and
// change stamps aside). What the layouts print is the day close's test.

#include <gtest/gtest.h>

#include <string>

#include "app/Program.h"
#include "app/Urapoarte.h"
#include "platform/rtl/Strings.h"
#include "platform/ui/Forms.h"
#include "report/core/frxDBSet.h"
#include "tests/support/Process.h"

namespace velmora::app {
namespace {

using velmora::testing::RunCommand;
using velmora::testing::TempFile;

// Prints "same" or the first difference of the two saved reports.
const char* const kCompare = R"(
import sys, xml.etree.ElementTree as ET
STAMPS = {'ReportOptions.CreateDate', 'ReportOptions.LastChange'}
def walk(a, b, where):
    if a.tag != b.tag:
        return '%s: <%s> against <%s>' % (where, a.tag, b.tag)
    where += '/' + a.tag + '[' + a.get('Name', '') + ']'
    left = {k: v for k, v in a.attrib.items() if k not in STAMPS}
    right = {k: v for k, v in b.attrib.items() if k not in STAMPS}
    if left != right:
        keys = sorted(set(left) | set(right))
        return where + ': ' + ', '.join('%s=%r/%r' % (k, left.get(k), right.get(k)) for k in keys if left.get(k) != right.get(k))
    if len(a) != len(b):
        return '%s: %d against %d children' % (where, len(a), len(b))
    for x, y in zip(a, b):
        found = walk(x, y, where)
        if found:
            return found
    return ''
print(walk(ET.parse(sys.argv[1]).getroot(), ET.parse(sys.argv[2]).getroot(), '') or 'same')
)";

TEST(DayReportLayout, TheFormsReportsAreTheEnginesReportFiles) {
  RegisterScreens();
  const char* const files[] = {"totaltarsk.fr3", "cinecetarsk.fr3"};
  const TempFile fromForm[] = {TempFile("", ".fr3"), TempFile("", ".fr3")};
  {
    ui::TApplication application(nullptr);
    application.CreateForm(rapoarte);
    rapoarte->frxReport1->SaveToFile(rtl::UTF8ToString(fromForm[0].Path()));
    rapoarte->frxReport2->SaveToFile(rtl::UTF8ToString(fromForm[1].Path()));
  }
  const TempFile compare(kCompare, ".py");
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(files[k]);
    const auto lint = RunCommand("xmllint --noout '" + fromForm[k].Path() + "' 2>&1");
    EXPECT_EQ(lint.exitCode, 0) << lint.output;

    // The engine's file, read beside datasets of the form's names.
    ui::TForm module(nullptr);
    for (const char16_t* name : {u"frxDBDataset1", u"frxDBDataset2", u"frxDBDataset3"}) {
      auto* dataSet = new report::TfrxDBDataset(&module);
      dataSet->SetName(name);
      dataSet->SetUserName(name);
    }
    auto* engines = new report::TfrxReport(&module);
    ASSERT_TRUE(engines->LoadFromFile(
        rtl::UTF8ToString(std::string(VELMORA_SOURCE_DIR) + "/tests/report/engine/data/" + files[k]), true));
    const TempFile fromEngine("", ".fr3");
    engines->SaveToFile(rtl::UTF8ToString(fromEngine.Path()));

    const auto same = RunCommand("/usr/bin/python3 '" + compare.Path() + "' '" + fromForm[k].Path() + "' '" +
                                 fromEngine.Path() + "'");
    EXPECT_EQ(same.output, "same\n");
  }
}

}  // namespace
}  // namespace velmora::app
