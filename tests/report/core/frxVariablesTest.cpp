/*
 * Checks the report's variable list, which keeps categories and variables in one flat sequence: an
 * entry whose name starts with a blank opens a category, and the variables after it belong to it
 * until the next such entry. The tests edit that sequence by category and by name, look values up
 * without regard to case, and send the list through XML and back. They also pin down what is left
 * in the list after a load that fails.
 */
#include "report/core/frxVariables.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"
#include "report/core/frxXMLSerializer.h"
#include "tests/report/core/frxClassFixture.h"

namespace velmora::report {
namespace {

using namespace rtl;
namespace fs = std::filesystem;

// blank + Totals, Sum1, Sum2, blank + Other, X
void fillCategories(TfrxVariables& list) {
  for (const char16_t* name : {u" Totals", u"Sum1", u"Sum2", u" Other", u"X"}) list.Add()->SetName(name);
}

// Names come back in list order with the leading blank of categories kept, so a comparison checks
// both grouping and position.
std::vector<String> names(const TfrxVariables& list) {
  std::vector<String> result;
  for (Integer i = 0; i < list.Count(); ++i) result.push_back(list.Items(i)->Name());
  return result;
}

std::vector<String> lines(const TStrings& list) {
  std::vector<String> result;
  for (Integer i = 0; i < list.Count(); ++i) result.push_back(list.Strings(i));
  return result;
}

class frxVariablesTest : public ::testing::Test {
 protected:
  // This runs before each test, so the registration has to bear being repeated within one process.
  void SetUp() override { test::RegisterTestClasses(); }
};

TEST_F(frxVariablesTest, Categories) {
  TfrxVariables list;
  fillCategories(list);
  TStringList found;
  list.GetCategoriesList(&found);
  EXPECT_EQ(lines(found), (std::vector<String>{u"Totals", u"Other"}));
  list.GetVariablesList(u"totals", &found);
  EXPECT_EQ(lines(found), (std::vector<String>{u"Sum1", u"Sum2"}));
  // The list still holds Sum1 and Sum2 here, so the empty result shows that an unknown category
  // clears it.
  list.GetVariablesList(u"nosuch", &found);
  EXPECT_TRUE(lines(found).empty());

  // Sum3 goes in at the end of its category, before " Other". Lost names a category that does not
  // exist and is dropped without an error. As "sum1" matches an existing name, only its value
  // changes to 10: it keeps its spelling and its place under Totals, whatever category was asked
  // for.
  list.AddVariable(u"Totals", u"Sum3", 3);
  list.AddVariable(u"Nosuch", u"Lost", 1);
  list.AddVariable(u"Other", u"sum1", 10);
  EXPECT_EQ(names(list), (std::vector<String>{u" Totals", u"Sum1", u"Sum2", u"Sum3", u" Other", u"X"}));
  EXPECT_EQ(list.Variables(u"SUM1"), Variant(10));
  list.AddVariable(u"Other", u"Y", 2);
  EXPECT_EQ(names(list).back(), u"Y") << "the last category appends";

  // Deleting a category takes its variables with it, here Sum1, Sum2 and Sum3.
  list.DeleteCategory(u"Totals");
  EXPECT_EQ(names(list), (std::vector<String>{u" Other", u"X", u"Y"}));
  list.DeleteVariable(u"x");
  EXPECT_EQ(names(list), (std::vector<String>{u" Other", u"Y"}));
}

TEST_F(frxVariablesTest, NamesAndKeysIgnoreCase) {
  TfrxVariables list;
  // Asking for an unknown name gives null and raises nothing.
  EXPECT_TRUE(VarIsNull(list.Variables(u"missing")));
  list.SetVariables(u"sum1", 5);
  list.SetVariables(u"SUM1", 6);
  EXPECT_EQ(list.Count(), 1);
  EXPECT_EQ(list.Variables(u"Sum1"), Variant(6));

  TfrxArray array;
  // The number 1 and the text "1" are the same key, so the second call replaces the first value
  // and the count stays at one.
  array.SetVariables(Variant(1), u"number");
  array.SetVariables(Variant(String(u"1")), u"text");
  EXPECT_EQ(array.Count(), 1);
  EXPECT_EQ(array.Variables(Variant(1)), Variant(String(u"text")));
  EXPECT_TRUE(VarIsNull(array.Variables(Variant(2))));
}

TEST_F(frxVariablesTest, FileRoundTripAndWhatAFailedLoadLeaves) {
  const std::string folder = ::testing::TempDir() + "frx-variables";
  fs::create_directories(folder);
  const String file = UTF8ToString(folder + "/vars.xml");
  TfrxVariables list;
  fillCategories(list);
  // The value is an expression kept as text: it must come back as "1+2", not as 3.
  list.SetVariables(u"Sum1", u"1+2");
  list.SetVariables(u"X", 42);
  list.SaveToFile(file);

  TfrxVariables loaded;
  loaded.LoadFromFile(file);
  EXPECT_EQ(names(loaded), names(list));
  EXPECT_EQ(VarToStr(loaded.Variables(u"Sum1")), u"1+2");
  // Comparing as text leaves open which type the loaded value has.
  EXPECT_EQ(VarToStr(loaded.Variables(u"X")), u"42");
  EXPECT_EQ(std::system(("xmllint --noout '" + folder + "/vars.xml'").c_str()), 0);

  // Saving again gives the same bytes.
  TMemoryStream first, second;
  list.SaveToStream(&first);
  loaded.SaveToStream(&second);
  EXPECT_EQ(first.Size(), second.Size());
  EXPECT_EQ(std::memcmp(first.Memory(), second.Memory(), static_cast<std::size_t>(first.Size())), 0);

  // A file that cannot be opened leaves the list as it was.
  EXPECT_THROW(loaded.LoadFromFile(file + u".none"), EFOpenError);
  EXPECT_EQ(names(loaded), names(list));
  // A load replaces the list: a document cut short (which says so), an empty one or another
  // document leaves it empty.
  const struct {
    const char* name;
    const char* text;
    bool raises;
  } cases[] = {
      {"cut short", "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<variables>\n<item Name=\"A\"", true},
      {"empty", "", true},
      {"another document", "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<style>\n<item Name=\"A\"/>\n</style>\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Loading the good file first fills the list again, so that an empty list at the end can only
    // come from the load under test.
    loaded.LoadFromFile(file);
    ASSERT_EQ(names(loaded), names(list));
    // The temporary stream is destroyed at the end of this statement, which writes out and closes
    // the file before it is loaded.
    std::ofstream(folder + "/other.xml") << c.text;
    bool raised = false;
    try {
      loaded.LoadFromFile(UTF8ToString(folder + "/other.xml"));
    } catch (const Exception&) {
      raised = true;
    }
    EXPECT_EQ(raised, c.raises);
    EXPECT_EQ(names(loaded), std::vector<String>{});
  }
}

TEST_F(frxVariablesTest, ReportHoldsItsVariablesAndOneVersion) {
  TfrxReport report(nullptr);
  report.Variables()->SetVariables(u"Total", 3);
  EXPECT_EQ(report.Variables()->Variables(u"total"), Variant(3));
  TfrxXMLSerializer serializer(nullptr);
  // Neither a version read from XML nor one given to the setter changes what the report answers
  // and writes: it stays 6.2.1.
  serializer.XMLToObj(u" Version=\"5.0.1\"", &report);
  report.SetVersion(u"1.0");
  EXPECT_EQ(report.Version(), u"6.2.1");
  // Pos counts from 1 and gives 0 when the text is not found.
  EXPECT_NE(Pos(u"Version=\"6.2.1\"", serializer.ObjToXML(&report)), 0);
}

}  // namespace
}  // namespace velmora::report
