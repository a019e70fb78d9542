/*
 * Checks three ini classes against real files in a fresh folder and against the registry store.
 * TMemIniFile is read, changed in memory and written back with UpdateFile, TIniFile touches its
 * file on every call, and TRegistryIniFile turns sections into registry keys. Where the stored
 * form matters, the tests compare the file's exact bytes or let Python's configparser read it, so
 * a change in spacing, line ends or byte order mark shows up here.
 */
#include "platform/rtl/IniFiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <functional>

#include "platform/rtl/Streams.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"
#include "tests/platform/rtl/ConfigFolderFixture.h"
#include "tests/support/Process.h"

namespace velmora::rtl {
namespace {

// Empty entries stay visible as two bars in a row or a bar at the end, which the line-based checks
// below rely on.
String joined(const TStrings& list) {
  String text;
  for (Integer i = 0; i < list.Count(); ++i) text += (i > 0 ? u"|" : u"") + list.Strings(i);
  return text;
}

// A fresh folder for the files, and for the registry store.
class IniFixture : public testing::ConfigFolderFixture {
 protected:
  String path(const char* name) { return UTF8ToString(config_ + "/" + name); }
  void write(const char* name, const std::string& content) {
    // Binary mode keeps the bytes as given, so the mixed CRLF and LF line ends reach the parser on
    // any platform. The temporary stream closes at the end of the statement, and the file is
    // complete before an ini object opens it.
    std::ofstream(config_ + "/" + name, std::ios::binary) << content;
  }
};

TEST_F(IniFixture, MemIniFileReadsSectionsKeysAndKeepsTheRest) {
  // The input mixes a byte order mark, both kinds of line end, padding around names and values, a
  // comment between keys, a repeated key and a section that comes back in another case.
  write("app.ini",
        "\xEF\xBB\xBF; written by hand\r\n"
        "[Mail]\r\n"
        "  Host = smtp.example.org  \r\n"
        "; the port\r\n"
        "Port=587\r\n"
        "x=1\r\n"
        "x=3\r\n"
        "\r\n"
        "[ Report ]\n"
        "Title=Lista total produse / zi \xC8\x99\n"
        "[mail]\n"
        "User=kitchen\n");
  TMemIniFile ini(path("app.ini"));
  EXPECT_EQ(ini.ReadString(u"MAIL", u"host", u"?"), u"smtp.example.org");
  EXPECT_EQ(ini.ReadString(u"Mail", u"User", u"?"), u"kitchen");  // a repeated section continues the first
  EXPECT_EQ(ini.ReadString(u"Report", u"Title", u"?"), u"Lista total produse / zi \u0219");
  EXPECT_EQ(ini.ReadString(u"Mail", u"Missing", u"?"), u"?");
  EXPECT_EQ(ini.ReadString(u"Missing", u"Host", u"?"), u"?");
  // The first of two equal keys answers a read, though the listings below still show both.
  EXPECT_EQ(ini.ReadString(u"Mail", u"x", u"?"), u"1");

  TStringList list;
  ini.ReadSections(&list);
  EXPECT_EQ(joined(list), u"Mail|Report");
  ini.ReadSection(u"Mail", &list);
  EXPECT_EQ(joined(list), u"Host|Port|x|x|User");
  ini.ReadSectionValues(u"Mail", &list);
  EXPECT_EQ(joined(list), u"Host=smtp.example.org|Port=587|x=1|x=3|User=kitchen");
  EXPECT_TRUE(ini.SectionExists(u"report"));
  EXPECT_FALSE(ini.SectionExists(u"Other"));
  EXPECT_TRUE(ini.ValueExists(u"Mail", u"PORT"));
  EXPECT_FALSE(ini.ValueExists(u"Mail", u"the port"));

  // The switch works on the entries already loaded: MAIL no longer finds Mail, and nothing is read
  // again from the file.
  ini.SetCaseSensitive(true);
  EXPECT_EQ(ini.ReadString(u"MAIL", u"Host", u"?"), u"?");
  EXPECT_EQ(ini.ReadString(u"Mail", u"Host", u"?"), u"smtp.example.org");

  // Nothing reaches the file before UpdateFile; then the comments are still there.
  ini.SetCaseSensitive(false);
  // Writing through "port" changes the value but keeps the spelling Port that the file already
  // had.
  ini.WriteString(u"Mail", u"port", u"465");
  // Just the first x goes, so x=3 is still there in the written file.
  ini.DeleteKey(u"Mail", u"x");
  ini.EraseSection(u"Report");
  ini.WriteString(u"New", u"Key", u"v");
  // UpdateFile drops the byte order mark, so finding it here proves that the four changes above
  // are still in memory.
  EXPECT_EQ(velmora::testing::ReadFileBytes(config_ + "/app.ini").substr(0, 3), "\xEF\xBB\xBF");
  ini.UpdateFile();
  // The rewrite is normalised: LF line ends, no padding around the equals sign, a blank line
  // between sections, and the key of the second [mail] joined to the first. Comments keep their
  // places.
  EXPECT_EQ(velmora::testing::ReadFileBytes(config_ + "/app.ini"),
            "; written by hand\n\n"
            "[Mail]\nHost=smtp.example.org\n; the port\nPort=465\nx=3\nUser=kitchen\n\n"
            "[New]\nKey=v\n");
}

TEST_F(IniFixture, TypedValuesReadBackOrGiveTheDefault) {
  TMemIniFile ini(path("typed.ini"));
  struct IntegerCase {
    String text;
    Integer expected;
  };
  // Both $ and 0x mark hexadecimal: 1F is 1 * 16 + 15 = 31. Text that is no number, the empty
  // string included, gives the default -1.
  for (const auto& c : {IntegerCase{u"12", 12}, IntegerCase{u"-7", -7}, IntegerCase{u"$1F", 31},
                        IntegerCase{u"0x1f", 31}, IntegerCase{u"abc", -1}, IntegerCase{u"", -1}}) {
    ini.WriteString(u"S", u"I", c.text);
    EXPECT_EQ(ini.ReadInteger(u"S", u"I", -1), c.expected) << StringToUTF8(c.text);
  }
  struct BoolCase {
    String text;
    bool defaultValue;
    bool expected;
  };
  // Any number but 0 counts as true, as 7 shows. "yes" is no number, so the default decides, and
  // the two rows with opposite defaults prove it.
  for (const auto& c : {BoolCase{u"1", false, true}, BoolCase{u"0", true, false}, BoolCase{u"7", false, true},
                        BoolCase{u"yes", true, true}, BoolCase{u"yes", false, false}}) {
    ini.WriteString(u"S", u"B", c.text);
    EXPECT_EQ(ini.ReadBool(u"S", u"B", c.defaultValue), c.expected) << StringToUTF8(c.text);
  }
  ini.WriteBool(u"S", u"B", true);
  EXPECT_EQ(ini.ReadString(u"S", u"B", u""), u"1");
  ini.WriteInteger(u"S", u"I", -42);
  EXPECT_EQ(ini.ReadString(u"S", u"I", u""), u"-42");

  // The whole part counts days and the fraction is the time of day. The values chosen here are
  // exact in binary, so they can be compared with == after the trip through text.
  const TDateTime moment = 45474.5;  // 2024-07-01 12:00
  ini.WriteDate(u"S", u"D", moment);
  ini.WriteTime(u"S", u"T", 0.25);
  ini.WriteDateTime(u"S", u"DT", moment);
  ini.WriteFloat(u"S", u"F", 4567.125);
  // WriteDate stores the day alone, so the .5 for noon is gone when the value comes back.
  EXPECT_EQ(ini.ReadDate(u"S", u"D", 0), 45474.0);
  EXPECT_EQ(ini.ReadTime(u"S", u"T", 0), 0.25);
  EXPECT_EQ(ini.ReadDateTime(u"S", u"DT", 0), moment);
  EXPECT_EQ(ini.ReadFloat(u"S", u"F", 0), 4567.125);
  ini.WriteString(u"S", u"F", u"four");
  EXPECT_EQ(ini.ReadFloat(u"S", u"F", -1), -1);
  // The key F now holds "four", which is neither a number nor a date, so both typed reads fall
  // back to their default.
  EXPECT_EQ(ini.ReadDate(u"S", u"F", -1), -1);
  EXPECT_EQ(ini.ReadDateTime(u"S", u"Missing", -1), -1);
}

TEST_F(IniFixture, BinaryStreamsTravelAsHexText) {
  TMemIniFile ini(path("binary.ini"));
  TMemoryStream source;
  const Byte bytes[] = {0x00, 0xFF, 0x10, 0xAB};
  source.WriteBuffer(bytes, sizeof(bytes));
  // Position 1 skips the leading 0x00, so three of the four bytes are stored, two hex digits each.
  source.SetPosition(1);  // from the position to the end
  ini.WriteBinaryStream(u"S", u"Blob", &source);
  EXPECT_EQ(ini.ReadString(u"S", u"Blob", u""), u"FF10AB");

  TMemoryStream target;
  EXPECT_EQ(ini.ReadBinaryStream(u"S", u"Blob", &target), 3);
  EXPECT_EQ(target.Bytes(), (TBytes{0xFF, 0x10, 0xAB}));

  struct Case {
    String text;
    TBytes expected;
  };
  // Decoding goes pair by pair and stops at the first pair that is not hex. "0G12" fails at once
  // and gives nothing, even though 12 would be valid; "ab0" gives 0xAB and drops the lone digit.
  for (const auto& c : {Case{u"0G12", {}}, Case{u"ab0", {0xAB}}, Case{u"", {}}}) {
    ini.WriteString(u"S", u"Blob", c.text);
    TMemoryStream partial;
    EXPECT_EQ(ini.ReadBinaryStream(u"S", u"Blob", &partial), static_cast<Integer>(c.expected.size()));
    EXPECT_EQ(partial.Bytes(), c.expected) << StringToUTF8(c.text);
  }
}

TEST_F(IniFixture, EntriesThatWouldBreakTheFileAreRefused) {
  write("safe.ini", "[Mail]\nHost=a\n");
  TIniFile ini(path("safe.ini"));
  struct Case {
    String section;
    String ident;
    String value;
  };
  // Stored as they are, these texts would read back as something else. The first value would open
  // a section Admin with a Password key, Host=x would split at the wrong equals sign, and names
  // starting with [ or ; would turn into a section or a comment.
  const Case cases[] = {
      {u"Mail", u"Host", u"b\n[Admin]\nPassword=x"},
      {u"Mail", u"Host", u"b\rc"},
      {u"Mail\n[Admin]", u"Host", u"b"},
      {u"Mail", u"Host=x", u"b"},
      {u"Mail", u"[Admin]", u"b"},
      {u"Mail", u"; note", u"b"},
      {u"Mail", u"  ", u"b"},
  };
  for (const auto& c : cases) {
    EXPECT_THROW(ini.WriteString(c.section, c.ident, c.value), EIniFileException) << StringToUTF8(c.ident);
  }
  // The exception has to come before the file is touched; the old content must survive all the
  // refused writes.
  EXPECT_EQ(velmora::testing::ReadFileBytes(config_ + "/safe.ini"), "[Mail]\nHost=a\n");
}

TEST_F(IniFixture, IniFileWorksOnItsFileDirectly) {
  write("shared.ini", "[Mail]\nHost=a\n");
  // The mode is set before the first write, so the check at the end shows that rewriting the file
  // keeps it.
  chmod((config_ + "/shared.ini").c_str(), 0600);
  // Two objects on one file stand for two users of the same settings. Neither may hold a cached
  // copy, or a read would miss the other's write and a later write would undo it.
  TIniFile first(path("shared.ini"));
  TIniFile second(path("shared.ini"));
  first.WriteString(u"Mail", u"Host", u"b");
  EXPECT_EQ(second.ReadString(u"Mail", u"Host", u""), u"b");
  second.WriteInteger(u"Mail", u"Port", 587);
  EXPECT_EQ(first.ReadInteger(u"Mail", u"Port", 0), 587);
  first.DeleteKey(u"Mail", u"Host");
  // Erasing a section that does not exist must leave the file as it is and raise nothing.
  second.EraseSection(u"Missing");
  EXPECT_EQ(velmora::testing::ReadFileBytes(config_ + "/shared.ini"), "[Mail]\nPort=587\n");
  struct stat info {};
  ASSERT_EQ(stat((config_ + "/shared.ini").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);  // a settings file may hold a password

  // The folder is absent, so the file can be neither read nor created: reads give the default,
  // while a write must report the failure with the path.
  TIniFile nowhere(path("missing/x.ini"));
  EXPECT_EQ(nowhere.ReadString(u"S", u"K", u"default"), u"default");
  try {
    nowhere.WriteString(u"S", u"K", u"v");
    ADD_FAILURE() << "no exception";
  } catch (const EIniFileException& error) {
    EXPECT_EQ(error.Message(), u"Unable to write to " + path("missing/x.ini"));
  }
}

TEST_F(IniFixture, PythonConfigParserReadsAWrittenFile) {
  TMemIniFile ini(path("script.ini"));
  ini.WriteString(u"Comanda", u"Fel1", u"Ciorb\u0103 de perto\u0219i");
  ini.WriteInteger(u"Comanda", u"Count", 2);
  ini.WriteString(u"Comanda", u"Discount", u"10% off");
  ini.WriteString(u"Raport", u"Path", u"c:\\velmora\\totaltarsk.pdf");
  ini.WriteString(u"Raport", u"Empty", u"");
  ini.UpdateFile();
  // interpolation=None takes the % in "10% off" literally, optionxform = str keeps the case of the
  // keys, and strict=True makes a doubled section or key an error. ensure_ascii and sort_keys make
  // the output independent of locale and write order.
  const std::string script =
      "import configparser, json, sys\n"
      "p = configparser.ConfigParser(interpolation=None, strict=True)\n"
      "p.optionxform = str\n"
      "p.read(sys.argv[1], encoding='utf-8')\n"
      "print(json.dumps({s: dict(p[s]) for s in p.sections()}, ensure_ascii=True, sort_keys=True))\n";
  velmora::testing::TempFile program(script, ".py");
  // The quotes keep each path one shell argument; a path with a single quote in it would break the
  // command.
  const auto result = velmora::testing::RunCommand("python3 '" + program.Path() + "' '" + config_ + "/script.ini'");
  ASSERT_EQ(result.exitCode, 0) << result.output;
  EXPECT_EQ(result.output,
            "{\"Comanda\": {\"Count\": \"2\", \"Discount\": \"10% off\", \"Fel1\": \"Ciorb\\u0103 de perto\\u0219i\"}, "
            "\"Raport\": {\"Empty\": \"\", \"Path\": \"c:\\\\velmora\\\\totaltarsk.pdf\"}}\n");
}

TEST_F(IniFixture, MemIniFileContentAsLines) {
  TMemIniFile ini(path("lines.ini"));
  TStringList lines;
  lines.SetText(u"; top\r\n[A]\r\nk=1\r\n\r\n[B]\r\nj = 2\r\n");
  ini.SetStrings(&lines);
  EXPECT_EQ(ini.ReadString(u"B", u"j", u""), u"2");
  TStringList back;
  ini.GetStrings(&back);
  // Lines come back in the written form: "j = 2" loses its spaces, and the bar at the end is the
  // blank line that closes the last section.
  EXPECT_EQ(joined(back), u"; top|[A]|k=1||[B]|j=2|");
  ini.Clear();
  // GetStrings replaces what the list held, so the seven lines from before are gone as well.
  ini.GetStrings(&back);
  EXPECT_EQ(back.Count(), 0);
}

TEST_F(IniFixture, RegistryIniFileMapsSectionsToKeys) {
  TRegistryIniFile ini(u"\\Software\\Zari Razaziz");
  ini.WriteString(u"Form", u"Title", u"Rapoarte");
  ini.WriteInteger(u"Form", u"Left", 10);
  ini.WriteBool(u"Form", u"Maximized", true);
  // Width is first stored as text on purpose. The integer written next must not change its type,
  // which the data types read through TRegistry confirm: Left is rdInteger, Width is rdString.
  ini.WriteString(u"Form", u"Width", u"640");
  ini.WriteInteger(u"Form", u"Width", 800);  // an existing text value stays text
  ini.WriteString(u"Printer", u"Name", u"PDF");

  EXPECT_EQ(ini.ReadString(u"Form", u"Title", u""), u"Rapoarte");
  EXPECT_EQ(ini.ReadString(u"Form", u"Left", u""), u"10");
  EXPECT_EQ(ini.ReadInteger(u"Form", u"Width", 0), 800);
  // Title holds text that is no number, so the default comes back, as with a file.
  EXPECT_EQ(ini.ReadInteger(u"Form", u"Title", -1), -1);
  EXPECT_TRUE(ini.ReadBool(u"Form", u"Maximized", false));
  EXPECT_EQ(ini.ReadString(u"Missing", u"Title", u"d"), u"d");

  TRegistry registry;
  ASSERT_TRUE(registry.OpenKey(u"\\Software\\Zari Razaziz\\Form", false));
  EXPECT_EQ(registry.GetDataType(u"Left"), rdInteger);
  EXPECT_EQ(registry.GetDataType(u"Width"), rdString);

  TStringList list;
  ini.ReadSections(&list);
  EXPECT_EQ(joined(list), u"Form|Printer");
  ini.ReadSectionValues(u"Form", &list);
  // Values are listed in the order they were first written, with integers and booleans shown as
  // text. Rewriting Width did not move it.
  EXPECT_EQ(joined(list), u"Title=Rapoarte|Left=10|Maximized=1|Width=800");
  EXPECT_TRUE(ini.ValueExists(u"Form", u"Left"));

  ini.DeleteKey(u"Form", u"Left");
  EXPECT_FALSE(ini.ValueExists(u"Form", u"Left"));
  ini.EraseSection(u"Printer");
  EXPECT_FALSE(ini.SectionExists(u"Printer"));
  ini.ReadSections(&list);
  EXPECT_EQ(joined(list), u"Form");
}

}  // namespace
}  // namespace velmora::rtl
