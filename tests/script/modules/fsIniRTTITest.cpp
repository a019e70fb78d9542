/*
 * Runs scripts that read and write ini files through the script's ini classes. Each test creates a
 * temporary file with known content, puts its path into the script text and compares the printed
 * output. The writing tests then look at the file itself, through Python's configparser or as raw
 * bytes, so that a mistake shared by the reader and the writer cannot hide.
 */
#include "script/modules/fsIniRTTI.h"

#include <gtest/gtest.h>

#include "platform/rtl/Strings.h"
#include "script/modules/fsClassesRTTI.h"
#include "tests/script/fsScriptFixture.h"
#include "tests/support/Process.h"

namespace velmora::script {
namespace {

using velmora::testing::ReadFileBytes;
using velmora::testing::RunPython;
using velmora::testing::TempFile;

// A printing script with the classes and ini-file modules; the ini file the scripts name is
// FILE in their text.
struct IniScript : PrintingScript {
  // Both modules are registered before the base class is constructed, since this call supplies its
  // argument.
  static String withModules() {
    classes::RegisterModule();
    ini::RegisterModule();
    return u"RuzuzoZerize";
  }
  IniScript() : PrintingScript(withModules()) {}

  // Takes the source by value because it is edited in place before running.
  std::string runOn(const std::string& file, std::u16string source) {
    const String path = rtl::UTF8ToString(file);
    // The search resumes behind the inserted path. A path that itself contained "FILE" would
    // otherwise be replaced again and again without end.
    for (std::size_t at = source.find(u"FILE"); at != std::u16string::npos; at = source.find(u"FILE", at + path.size()))
      source.replace(at, 4, path);
    return run(source);
  }
};

// Section S of the file as python's configparser reads it, keys kept as written.
std::string configparserSection(const std::string& file) {
  // Setting optionxform to str stops configparser from lowering the keys, and switching
  // interpolation off keeps percent signs as plain text. The pairs come back on one line in file
  // order, as in "Items0=a;Items1=b;Count=2", with a newline at the end.
  return RunPython("import configparser\n"
                   "c = configparser.ConfigParser(interpolation=None)\n"
                   "c.optionxform = str\n"
                   "c.read('" + file + "')\n"
                   "print(';'.join(k + '=' + v for k, v in c['S'].items()))\n")
      .output;
}

// The content in fileBefore is given to the temporary file before the script starts; an empty
// string starts from an empty file.
struct Case {
  const char* name;
  const char* fileBefore;
  const char16_t* source;
  const char* expected;
};

// Reading a list replaces its lines unless the last argument is False, which appends them. Section
// E has no Count, so it adds nothing when appending and empties the list otherwise. In the refused
// case S holds just Items0 and Count, two keys against a count of 1000000. In the lookup case x
// occurs twice in R, and since each value is fetched by its key name, the first is found both
// times: 1,1 and not 1,3. Streams are set back to position 0 before loading, as saving leaves them
// at the end.
const Case kCases[] = {
    {"ReadTStringsFillsAppendsOrKeeps", "[S]\nItems0=a\nItems1=b\nCount=2\n[E]\nx=1\n",
     u"var I: TIniFile; L: TStringList;\nbegin\n  I := TIniFile.Create('FILE'); L := TStringList.Create;\n"
     u"  L.Add('old'); Print(I.ReadTStrings('S', L)); Print(L.CommaText);\n"
     u"  I.ReadTStrings('S', L, False); Print(L.CommaText);\n"
     u"  I.ReadTStrings('E', L, False); Print(L.CommaText);\n  I.ReadTStrings('E', L); Print(L.Count);\n"
     u"  L.Free; I.Free;\nend.",
     "0\na,b\na,b,a,b\na,b,a,b\n0\n"},
    // A count the file gives past the keys its section holds is refused and the list kept;
    // lines missing below the count are empty.
    {"ReadTStringsRefusesACountPastItsKeys", "[S]\nItems0=a\nCount=1000000\n[T]\nItems0=a\nItems2=c\nCount=3\n",
     u"var I: TIniFile; M: TMemIniFile; L: TStringList;\nbegin\n  I := TIniFile.Create('FILE'); M := TMemIniFile.Create('FILE');\n"
     u"  L := TStringList.Create; L.Add('kept');\n"
     u"  try I.ReadTStrings('S', L); except Print(ExceptionMessage); end;\n"
     u"  try M.ReadTStrings('S', L, False); except Print(ExceptionClassName); end;\n  Print(L.CommaText);\n"
     u"  I.ReadTStrings('T', L); Print(L.CommaText); M.ReadTStrings('T', L, False); Print(L.CommaText);\n"
     u"  L.Free; M.Free; I.Free;\nend.",
     "Section S holds 2 keys but counts 1000000 lines\nEIniFileException\nkept\na,,c\na,,c,a,,c\n"},
    {"ReadSectionValuesExLooksUpByName", "[P]\nx=1\ny=2\n[R]\nx=1\nx=3\n",
     u"var I: TMemIniFile; L: TStringList;\nbegin\n  I := TMemIniFile.Create('FILE'); L := TStringList.Create;\n"
     u"  L.Add('gone'); I.ReadSectionValuesEx('P', L); Print(L.CommaText);\n"
     u"  I.ReadSectionValuesEx('R', L); Print(L.CommaText);\n  L.Free; I.Free;\nend.",
     "1,2\n1,1\n"},
    {"CreateKeepsClassAndFileName", "",
     u"var I: TIniFile; M: TMemIniFile; C: TCustomIniFile;\nbegin\n  I := TIniFile.Create('FILE');\n"
     u"  Print(I.ClassName); Print(I.FileName = 'FILE');\n  M := TMemIniFile.Create('FILE'); Print(M.ClassName);\n"
     u"  C := TCustomIniFile.Create('FILE'); Print(C.ClassName);\n"
     u"  try C.ReadInteger('S', 'k', 5); except Print(ExceptionMessage); end;\n  I.Free; M.Free; C.Free;\nend.",
     "TIniFile\nTrue\nTMemIniFile\nTCustomIniFile\nAbstract Error\n"},
    {"TypedValuesRoundTrip", "",
     u"var I: TIniFile;\nbegin\n  I := TIniFile.Create('FILE');\n  I.WriteInteger('T', 'n', 42); I.WriteBool('T', 'b', True);\n"
     u"  I.WriteFloat('T', 'f', 2.5); I.WriteString('T', 's', 'text');\n"
     u"  Print(I.ReadInteger('T', 'n', 0)); Print(I.ReadBool('T', 'b', False)); Print(I.ReadFloat('T', 'f', 0));\n"
     u"  Print(I.ReadString('T', 's', '')); Print(I.ReadString('T', 'none', 'dflt'));\n"
     u"  Print(I.SectionExists('T')); Print(I.ValueExists('T', 'zz')); I.DeleteKey('T', 's');\n"
     u"  Print(I.ValueExists('T', 's')); I.Free;\nend.",
     "42\nTrue\n2.5\ntext\ndflt\nTrue\nFalse\nFalse\n"},
    // Without a stream nothing happens; a memory file's content can be copied out and back.
    {"MemIniStreams", "[A]\nk=v\n",
     u"var I: TMemIniFile; M: TMemoryStream; L: TStringList;\nbegin\n  I := TMemIniFile.Create('FILE');\n"
     u"  I.SaveIniFileToStream(nil); M := TMemoryStream.Create; I.SaveIniFileToStream(M);\n"
     u"  I.Clear; Print(I.SectionExists('A')); M.Position := 0; I.LoadIniFileFromStream(M);\n"
     u"  Print(I.ReadString('A', 'k', '')); L := TStringList.Create; I.ReadSections(L); Print(L.CommaText);\n"
     u"  L.Free; M.Free; I.Free;\nend.",
     "False\nv\nA\n"},
};

class IniModule : public ::testing::TestWithParam<Case> {};

TEST_P(IniModule, PrintsExactly) {
  // Declared before the script, so the file object outlives it.
  TempFile file(GetParam().fileBefore, ".ini");
  IniScript s;
  EXPECT_EQ(s.runOn(file.Path(), GetParam().source), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Scripts, IniModule, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// What a script stores is what an outside reader finds.
TEST(IniModuleFiles, WriteTStringsAsConfigparserReadsIt) {
  TempFile file("[S]\nstale=1\n[K]\nkeep=1\n", ".ini");
  IniScript s;
  // The last argument True clears the section before writing: stale=1 must be gone afterwards,
  // while section K is left alone.
  EXPECT_EQ(s.runOn(file.Path(), u"var I: TIniFile; L: TStringList;\nbegin\n  I := TIniFile.Create('FILE');\n"
                                 u"  L := TStringList.Create; L.Add('a'); L.Add('b');\n"
                                 u"  I.WriteTStrings('S', L, True); L.Free; I.Free;\nend."),
            "");
  EXPECT_EQ(configparserSection(file.Path()), "Items0=a;Items1=b;Count=2\n");
  // configparserSection looks only at section S, so the other section is checked in the raw bytes.
  EXPECT_NE(ReadFileBytes(file.Path()).find("keep=1"), std::string::npos);
}

TEST(IniModuleFiles, LoadIniFileFromStreamReplacesTheFile) {
  TempFile file("[S]\nold=1\n[Gone]\nx=y\n", ".ini");
  IniScript s;
  // The stream's text becomes the whole file, so the key old and the section Gone must both
  // disappear. The memory stream is rewound first because SaveToStream leaves it at its end.
  EXPECT_EQ(s.runOn(file.Path(), u"var I: TIniFile; M: TMemoryStream; L: TStringList;\nbegin\n"
                                 u"  I := TIniFile.Create('FILE'); L := TStringList.Create; L.Text := '[S]'#10'new=2';\n"
                                 u"  M := TMemoryStream.Create; L.SaveToStream(M); M.Position := 0;\n"
                                 u"  I.LoadIniFileFromStream(M); Print(I.ReadString('S', 'new', '?'));\n"
                                 u"  Print(I.SectionExists('Gone')); M.Free; L.Free; I.Free;\nend."),
            "2\nFalse\n");
  EXPECT_EQ(configparserSection(file.Path()), "new=2\n");
}

}  // namespace
}  // namespace velmora::script
