// Macros: references found and expanded by the SQL lexer, literals that survive a quote,
// the legacy "Data" stream, and the owner's SQL processing after a change.
#include "dac/access/DBAccessMacros.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dac/access/DBAccessCommand.h"
#include "dac/access/DBAccessConnection.h"
#include "platform/rtl/Strings.h"
#include "tests/dac/access/TempDatabase.h"
#include "tests/dac/access/sqlite/SqliteComponents.h"

namespace velmora::dac::testing {
namespace {

// The literal's bytes, embedded zeros included.
template <std::size_t N>
std::string bytes(const char (&Literal)[N]) {
  // N counts the terminating zero that the compiler adds, hence N - 1. The explicit length keeps
  // zeros in the middle, at which a construction from a plain pointer would stop.
  return std::string(Literal, N - 1);
}

// Joins the names in collection order, so a test checks content and order in one comparison; an
// empty collection gives "".
std::string names(const TMacros& Macros) {
  std::string result;
  for (int i = 0; i < Macros.Count(); ++i) result += (i ? "," : "") + rtl::StringToUTF8(Macros[i]->Name());
  return result;
}

TEST(DAMacros, ScanAndExpand) {
  struct Case {
    const char* name;
    String sql;
    std::string found;
    String expanded;  // every macro set to "<" + its name + ">"
  };
  const std::vector<Case> cases = {
      {"two references", u"SELECT * FROM &tbl WHERE &cond", "tbl,cond", u"SELECT * FROM <tbl> WHERE <cond>"},
      {"no macro character", u"SELECT 1", "", u"SELECT 1"},
      {"inside a string", u"SELECT '&a' || &b", "b", u"SELECT '&a' || <b>"},
      {"inside comments", u"SELECT /* &a */ 1 -- &b\n, &c", "c", u"SELECT /* &a */ 1 -- &b\n, <c>"},
      {"followed by a blank", u"SELECT a & b", "", u"SELECT a & b"},
      {"doubled before a name", u"SELECT a &&b", "", u"SELECT a &&b"},
      {"a keyword as name", u"SELECT * FROM t &where", "where", u"SELECT * FROM t <where>"},
      {"one macro for two spellings", u"SELECT &Col, &COL FROM t", "Col", u"SELECT <Col>, <Col> FROM t"},
      {"at the end", u"SELECT 1 &", "", u"SELECT 1 &"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMacros macros(nullptr);
    // No case mentions this macro, so Scan has to drop it; otherwise its name would turn up in the
    // found list.
    macros.Add()->SetName(u"stale");
    macros.Scan(c.sql);
    EXPECT_EQ(names(macros), c.found);
    // The value is built from the stored name, not from the spelling in the text. &Col and &COL
    // share one macro named Col, and both become <Col>.
    for (int i = 0; i < macros.Count(); ++i) macros[i]->SetValue(u"<" + macros[i]->Name() + u">");
    // Expand changes its argument in place, so it gets a copy.
    String text = c.sql;
    macros.Expand(text);
    EXPECT_EQ(text, c.expanded);
  }
}

TEST(DAMacros, InactiveAndUnknownReferencesExpandToNothingAndValuesSurviveARescan) {
  TMacros macros(nullptr);
  macros.Scan(u"SELECT &a, &b FROM t");
  // Lookup ignores case: the scan stored a, and A finds it.
  macros.MacroByName(u"A")->SetValue(u"1");
  macros.MacroByName(u"b")->SetValue(u"2");
  macros.MacroByName(u"b")->SetActive(false);
  String text = u"SELECT &a, &b, &c FROM t";
  macros.Expand(text);
  // &a gives 1, the inactive &b and the unknown &c give nothing. The separators around them stay,
  // which leaves two blanks before FROM.
  EXPECT_EQ(text, u"SELECT 1, ,  FROM t");
  // A rescan drops a, adds d and keeps the existing b together with its value and its inactive
  // state.
  macros.Scan(u"SELECT &b, &d");
  EXPECT_EQ(names(macros), "b,d");
  EXPECT_EQ(macros.MacroByName(u"b")->Value(), u"2");
  EXPECT_FALSE(macros.MacroByName(u"b")->Active());
  try {
    macros.MacroByName(u"a");
    ADD_FAILURE() << "found a dropped macro";
  } catch (const db::EDatabaseError& E) {
    EXPECT_EQ(E.Message(), u"Macro a not found");
  }
}

// Value is the raw SQL text, AsString the text that a literal stands for. Reading trims blanks,
// takes off the outer quotes and turns '' into '; writing does the reverse, so it's is stored as
// 'it''s'.
TEST(DAMacros, TypedValues) {
  TMacros macros(nullptr);
  TMacro* m = macros.Add();
  m->SetValue(u"   ");
  EXPECT_EQ(m->AsString(), u"");
  m->SetValue(u" 'it''s' ");
  EXPECT_EQ(m->AsString(), u"it's");
  m->SetAsString(u"it's");
  EXPECT_EQ(m->Value(), u"'it''s'");
  m->SetAsInteger(12);
  EXPECT_EQ(m->AsInteger(), 12);
  m->SetValue(u"x");
  // The text is converted when it is read, so a value that is no number is accepted by SetValue
  // and raises only here.
  EXPECT_THROW(m->AsInteger(), rtl::EConvertError);
}

// The SQL processing a command runs, counted where it rebuilds its parameters.
class CountingSQL : public TSqliteDASQL {
 public:
  using TSqliteDASQL::TSqliteDASQL;
  int scans = 0;

 protected:
  void ScanParams() override {
    ++scans;
    TSqliteDASQL::ScanParams();
  }
};

TEST(DAMacros, AQuotedValueReachesTheServerAsOneLiteralAndAChangeReprocessesOnce) {
  TempDatabase database;
  database.cli("CREATE TABLE t (name TEXT)");
  TSqliteDAConnection connection(nullptr);
  connection.SetLoginPrompt(false);
  connection.SetServer(rtl::UTF8ToString(database.path()));
  CountingSQL sql(nullptr);
  sql.SetConnection(&connection);
  sql.SQL().SetText(u"INSERT INTO t (name) VALUES (&v)");
  TMacro* v = sql.MacroByName(u"v");
  // Setting the connection and the text may already have scanned; only the scans caused by the
  // macro's value are to count.
  sql.scans = 0;
  // The quote inside the value must be doubled, giving 'O''Brien''); DROP TABLE t; --'. Undoubled,
  // the literal would end after the O and the rest would run as SQL. That t can still be read
  // below confirms it.
  v->SetAsString(u"O'Brien'); DROP TABLE t; --");
  EXPECT_EQ(sql.scans, 1);
  v->SetAsString(u"O'Brien'); DROP TABLE t; --");
  EXPECT_EQ(sql.scans, 1);  // the same value notifies nobody
  sql.Execute();
  EXPECT_EQ(database.cli("SELECT name FROM t"), "O'Brien'); DROP TABLE t; --");
  EXPECT_EQ(v->AsString(), u"O'Brien'); DROP TABLE t; --");
}

TEST(DAMacros, LegacyDataStreamsOfBothLayouts) {
  auto stream = [](const std::string& bytes) {
    auto s = std::make_unique<rtl::TMemoryStream>();
    s->WriteBuffer(bytes.data(), static_cast<rtl::Integer>(bytes.size()));
    // Writing leaves the position at the end, and reading starts at the current position.
    s->SetPosition(0);
    return s;
  };
  // The streams carry values for macros that already exist and find them by name. A name not in
  // the collection, such as c below, raises EDatabaseError.
  auto macros = [] {
    auto m = std::make_unique<TMacros>(nullptr);
    m->Add()->SetName(u"a");
    m->Add()->SetName(u"b");
    return m;
  };
  {
    auto m = macros();
    // The literals are split on purpose: a hex escape takes every hex digit that follows, so an a
    // or b written directly after \x01 would become part of the escape.
    m->ReadBinaryData(*stream(bytes("\x01\x01" "a\x02\x00" "xy\x01" "b\x01\x00" "z")));
    EXPECT_EQ((*m)[0]->Value(), u"xy");
    EXPECT_EQ((*m)[1]->Value(), u"z");
  }
  {
    auto m = macros();
    m->ReadBinaryData(*stream(bytes("d\x00\x01" "a\x01\x00" "q\x00\x01" "b\x00\x00\x01")));
    EXPECT_EQ((*m)[0]->Value(), u"q");
    EXPECT_FALSE((*m)[0]->Active());
    EXPECT_EQ((*m)[1]->Value(), u"");
    EXPECT_TRUE((*m)[1]->Active());
  }
  {
    // A value longer than the cap keeps its first 1000 bytes.
    auto m = std::make_unique<TMacros>(nullptr);
    m->Add()->SetName(u"a");
    m->ReadBinaryData(*stream(bytes("\x01\x01" "a\xD0\x07") + std::string(2000, 'v')));
    EXPECT_EQ((*m)[0]->Value(), String(1000, u'v'));
  }
  {
    auto m = macros();
    EXPECT_THROW(m->ReadBinaryData(*stream(bytes("\x01\x01" "c\x00\x00"))), db::EDatabaseError);
    // A stream that ends inside a value raises EReadError instead of giving a shortened text.
    EXPECT_THROW(m->ReadBinaryData(*stream(bytes("\x01\x01" "a\x05\x00" "ab"))), rtl::EReadError);
  }
}

}  // namespace
}  // namespace velmora::dac::testing
