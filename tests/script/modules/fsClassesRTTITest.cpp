/*
 * Runs small scripts against the classes module and compares what they print, character for
 * character, with the expected text. ClassesScript registers the module and then builds a
 * PrintingScript, whose run takes the source and returns the output. The scripts in kCases share
 * one parameterised test; the file tests also hand the written bytes to outside tools, and the
 * last tests push tree depth, enumeration values and stream positions to their limits. Scripts
 * catch the errors they provoke, so an error shows up as printed text.
 */
#include "script/modules/fsClassesRTTI.h"

#include <gtest/gtest.h>

#include "platform/rtl/Strings.h"
#include "tests/script/fsScriptFixture.h"
#include "tests/support/Process.h"

namespace velmora::script {
namespace {

using velmora::testing::ReadFileBytes;
using velmora::testing::RunCommand;
using velmora::testing::TempFile;
using velmora::testing::XmlLintAccepts;

// A printing script with the classes module in its module list.
struct ClassesScript : PrintingScript {
  // Called while the base class's argument is evaluated, so the module is registered before the
  // PrintingScript constructor runs. Registering in the constructor body would come after the
  // script is built.
  static String withModule() {
    classes::RegisterModule();
    return u"RuzuzoZerize";
  }
  ClassesScript() : PrintingScript(withModule()) {}
};

struct Case {
  // Becomes part of the test's name, so it must be unique and hold only characters GoogleTest
  // allows there, such as letters and digits.
  const char* name;
  // AddItem moves an item that already has a parent: in XmlItems, I.Count falls from 2 to 1 once C
  // is under the document's root. In MembersOfNilRaise, the message names the class that declares
  // the member, so a nil TStringList reports TStrings.Add.
  const char16_t* source;
  // Each Print call adds one line, so the text also fixes the order of the calls.
  const char* expected;
};

// Some expected lines need working out. TList.Remove returns the index the item had, or -1 if it
// was absent, so removing C gives -1 and A gives 0. Find on a sorted list gives the insertion
// index on a miss: among b, k=v, n=w, the text c belongs at 1. Chr(321) is 256 + 65, so its byte
// reads back as 65. In XmlTreeStaysATree, A does not count when its new index is judged:
// InsertItem(1, A) turns a, c into c, a, while InsertItem(2, A) is refused because only one other
// item remains.
const Case kCases[] = {
    {"ConstructedClassIsTheNamedOne",
     u"var L: TStringList; M: TMemoryStream;\nbegin\n  L := TStringList.Create; Print(L.ClassName);\n"
     u"  M := TMemoryStream.Create; Print(M.ClassName); L.Free; M.Free;\nend.",
     "TStringList\nTMemoryStream\n"},
    {"ListAddAndRemove",
     u"var L: TList; A, B, C: TObject;\nbegin\n  L := TList.Create; A := TObject.Create; B := TObject.Create;\n"
     u"  C := TObject.Create;\n  Print(L.Add(A)); Print(L.Add(B)); Print(L.Remove(C)); Print(L.Remove(A));\n"
     u"  Print(L.Count); Print(L.IndexOf(B)); Print(L[0] = B);\n  L.Free; A.Free; B.Free; C.Free;\nend.",
     "0\n1\n-1\n0\n1\n0\nTrue\n"},
    {"StreamReadsOneCharacterPerByte",
     u"var M: TMemoryStream; s: String;\nbegin\n  M := TMemoryStream.Create;\n  Print(M.Write('ABCD', 4));\n"
     u"  M.Position := 0; Print(M.Read(s, 10)); Print(s);\n  Print(M.Seek(0, soFromEnd) = M.Size); Print(M.Size);\n"
     u"  M.Seek(1, soFromBeginning); Print(M.Read(s, 2)); Print(s); Print(M.Position);\n  M.Free;\nend.",
     "4\n4\nABCD\nTrue\n4\n2\nBC\n3\n"},
    // A count beyond the text writes only the text; a character above 255 keeps its low byte.
    {"StreamWriteStaysInsideTheText",
     u"var M: TMemoryStream; s: String;\nbegin\n  M := TMemoryStream.Create;\n  Print(M.Write('xy', 100));\n"
     u"  Print(M.Write('', 5)); Print(M.Write(Chr(321), 1)); Print(M.Size);\n"
     u"  M.Position := 2; M.Read(s, 1); Print(Ord(s[1]));\n  M.Free;\nend.",
     "2\n0\n1\n3\n65\n"},
    {"StringListMembers",
     u"var L: TStringList; i: Integer;\nbegin\n  L := TStringList.Create;\n  Print(L.Duplicates);\n"
     u"  L.Add('k=v'); L.Add('b'); Print(L.Values['k']); Print(L.Names[0]); L.Values['n'] := 'w';\n"
     u"  Print(L.Count); Print(L.IndexOfName('n')); L.Sorted := True; Print(L.CommaText);\n"
     u"  Print(L.Find('k=v', i)); Print(i); Print(L.Find('c', i)); Print(i);\n"
     u"  L.Duplicates := dupError; Print(L.Duplicates);\n"
     u"  try L.Add('b'); except Print(ExceptionMessage); end;\n"
     u"  try Print(L[7]); except Print(ExceptionMessage); end;\n  L.Free;\nend.",
     "0\nv\nk\n3\n2\nb,k=v,n=w\nTrue\n1\nFalse\n1\n2\n"
     "String list does not allow duplicates\nList index out of bounds (7)\n"},
    {"ConstantsAndEnumerations",
     u"begin\n  Print(fmCreate); Print(fmShareDenyNone); Print(soFromEnd); Print(dupAccept); Print(poLandscape);\nend.",
     "65280\n64\n2\n1\n1\n"},
    {"ComponentOwnerAndStreamCopy",
     u"var O, C: TComponent; A, B: TMemoryStream; s: String;\nbegin\n"
     u"  O := TComponent.Create(nil); C := TComponent.Create(O); Print(C.Owner = O); Print(O.Owner = nil);\n"
     u"  A := TMemoryStream.Create; B := TMemoryStream.Create; A.Write('hello', 5); A.Position := 1;\n"
     u"  Print(B.CopyFrom(A, 3)); B.Position := 0; B.Read(s, 9); Print(s);\n  A.Free; B.Free; O.Free;\nend.",
     "True\nTrue\n3\nell\n"},
    {"MissingFileIsCaught",
     u"var F: TFileStream;\nbegin\n  try F := TFileStream.Create('/nonexistent/x.bin', fmOpenRead); Print('opened');\n"
     u"  except Print('caught'); end;\nend.",
     "caught\n"},
    {"XmlItems",
     u"var I, C: TfsXMLItem; D: TfsXMLDocument; M: TMemoryStream;\nbegin\n"
     u"  I := TfsXMLItem.Create; I.Name := 'top'; C := I.Add; C.Name := 'kid'; C.Prop['a'] := 'x<y';\n"
     u"  C.Data := 42; Print(I.Count); Print(I.Find('KID')); Print(I[0].Prop['a']); Print(C.Data);\n"
     u"  Print(C.Root.Name); Print(C.Parent.Name); Print(I.FindItem('new').Name); Print(I.Count);\n"
     u"  try I.InsertItem(9, TfsXMLItem.Create); except Print(ExceptionMessage); end;\n"
     u"  try Print(I[5].Name); except Print(ExceptionMessage); end;\n"
     u"  D := TfsXMLDocument.Create; D.Root.Name := 'doc'; D.Root.AddItem(C); Print(I.Count);\n"
     u"  M := TMemoryStream.Create; D.SaveToStream(M); D.Free; D := TfsXMLDocument.Create;\n"
     u"  M.Position := 0; D.LoadFromStream(M); Print(D.Root.Name + ' ' + D.Root[0].Prop['a']);\n"
     u"  D.Free; M.Free; I.Free;\nend.",
     "1\n0\nx<y\n42\ntop\ntop\nnew\n2\nList index out of bounds (9)\nList index out of bounds (5)\n1\ndoc x<y\n"},
    // The tree stays a tree: a document's root is neither freed nor moved, no item goes inside
    // itself, and a refused move leaves the item where it was.
    {"XmlTreeStaysATree",
     u"var D: TfsXMLDocument; P, Q, A, B: TfsXMLItem;\nbegin\n"
     u"  D := TfsXMLDocument.Create; D.Root.Name := 'doc'; A := D.Root.Add; A.Name := 'a';\n"
     u"  B := A.Add; B.Name := 'b'; Q := D.Root.Add; Q.Name := 'c';\n"
     u"  try D.Root.Free; except Print(ExceptionMessage); end;\n"
     u"  try B.AddItem(D.Root); except Print(ExceptionMessage); end;\n"
     u"  try A.AddItem(A); except Print(ExceptionMessage); end;\n"
     u"  try B.InsertItem(0, A); except Print(ExceptionMessage); end;\n"
     u"  P := TfsXMLItem.Create; Q := P.Add;\n  try Q.AddItem(P); except Print(ExceptionMessage); end;\n"
     u"  D.Root.InsertItem(1, A); Print(D.Root[0].Name + D.Root[1].Name);\n"
     u"  try D.Root.InsertItem(2, A); except Print(ExceptionMessage); end;\n"
     u"  Print(A.Parent.Name + ' ' + A[0].Name); Print(D.Root.Count);\n  P.Free; D.Free;\nend.",
     "Cannot free TfsXMLItem: it is owned by another object or by the host\nThe root item of a document cannot be moved\n"
     "An item cannot be placed inside itself\nAn item cannot be placed inside itself\n"
     "An item cannot be placed inside itself\nca\nList index out of bounds (2)\ndoc b\n2\n"},
    // A member reached through nil is an error the script catches, never a null handed on.
    {"MembersOfNilRaise",
     u"var L: TStringList; C: TComponent;\nbegin\n  L := nil;\n"
     u"  try L.Add('x'); except Print(ExceptionMessage); end;\n  try Print(L.Count); except Print(ExceptionMessage); end;\n"
     u"  try L.Text := 'a'; except Print(ExceptionMessage); end;\n  try Print(L[0]); except Print(ExceptionMessage); end;\n"
     u"  C := TComponent.Create(nil);\n  try Print(C.Owner.Name); except Print(ExceptionMessage); end;\n  C.Free;\nend.",
     "Object is nil: TStrings.Add\nObject is nil: TStrings.Count\nObject is nil: TStrings.Text\n"
     "Object is nil: TStrings.Strings\nObject is nil: TComponent.Name\n"},
    // An abstract class can be constructed; only its abstract members fail.
    {"AbstractClassesConstruct",
     u"var L: TStrings; S: TStream;\nbegin\n  L := TStrings.Create; Print(L.ClassName);\n"
     u"  try L.Add('x'); except Print(ExceptionMessage); end;\n  try Print(L.Count); except Print(ExceptionMessage); end;\n"
     u"  S := TStream.Create; Print(S.ClassName);\n  try Print(S.Size); except Print(ExceptionMessage); end;\n"
     u"  try S.Write('ab', 2); except Print(ExceptionMessage); end;\n  L.Free; S.Free;\nend.",
     "TStrings\nAbstract Error\nAbstract Error\nTStream\nAbstract Error\nAbstract Error\n"},
};

class ClassesModule : public ::testing::TestWithParam<Case> {};

TEST_P(ClassesModule, PrintsExactly) {
  ClassesScript s;
  EXPECT_EQ(s.run(GetParam().source), GetParam().expected);
}

// Names each instance after its case, so a failure reads
// Scripts/ClassesModule.PrintsExactly/XmlItems instead of ending in a bare index.
INSTANTIATE_TEST_SUITE_P(Scripts, ClassesModule, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The bytes a script writes through a file stream, checked by cmp against the expected file.
TEST(ClassesModuleFiles, FileStreamBytesMatchCmp) {
  // The length 7 is given because the text contains a zero byte; without it the string would end
  // after AB.
  TempFile expected(std::string("AB\0\xE9\xFF\r\n", 7));
  TempFile written("");
  const String path = rtl::UTF8ToString(written.Path());
  ClassesScript s;
  // Chr(0), Chr(233), Chr(255) and #13#10 must arrive as the bytes 00, E9, FF, 0D and 0A: one byte
  // per character, with no translation of the line end. The first F.Free closes the file before
  // the same path is opened again to read its size.
  EXPECT_EQ(s.run(u"var F: TFileStream;\nbegin\n  F := TFileStream.Create('" + path + u"', fmCreate);\n"
                  u"  Print(F.Write('AB' + Chr(0) + Chr(233) + Chr(255) + #13#10, 7)); F.Free;\n"
                  u"  F := TFileStream.Create('" + path + u"', fmOpenRead or fmShareDenyNone);\n  Print(F.Size); F.Free;\nend."),
            "7\n7\n");
  // With -s, cmp prints nothing and reports through its exit code, where 0 means that the files
  // are identical.
  EXPECT_EQ(RunCommand("cmp -s '" + written.Path() + "' '" + expected.Path() + "'").exitCode, 0);
}

// A document a script builds and saves is well-formed to an outside reader.
TEST(ClassesModuleFiles, SavedXmlPassesXmllint) {
  TempFile file("", ".xml");
  ClassesScript s;
  // The name attribute holds an ampersand, quotes and angle brackets, so the file is well-formed
  // only if saving escapes them. The script prints nothing, hence the empty expected output.
  EXPECT_EQ(s.run(u"var D: TfsXMLDocument; I: TfsXMLItem;\nbegin\n  D := TfsXMLDocument.Create; D.Root.Name := 'order';\n"
                  u"  I := D.Root.Add; I.Name := 'meal'; I.Prop['name'] := 'Soup & \"bread\" <hot>';\n"
                  u"  I := I.Add; I.Name := 'price'; I.Prop['value'] := '3.50';\n"
                  u"  D.SaveToFile('" + rtl::UTF8ToString(file.Path()) + u"'); D.Free;\nend."),
            "");
  const std::string saved = ReadFileBytes(file.Path());
  // A document that lost its items could still be well-formed, so the meal item is looked for
  // separately.
  EXPECT_NE(saved.find("<meal name="), std::string::npos);
  EXPECT_TRUE(XmlLintAccepts(saved));
}

}  // namespace
}  // namespace velmora::script

namespace velmora::script {
namespace {

// Whatever depth a script can build, freeing, saving and clearing the tree work.
TEST(ClassesModuleXml, DeepTreesBuiltByAScriptAreFreedAndSaved) {
  ClassesScript s;
  // Chains of 200000 items are removed in three ways: by Root.Clear, by freeing the document that
  // holds them, and by freeing a lone top item. The size check shows that the whole chain was
  // saved: an inner item takes <a> and </a>, 7 bytes, so about 1400000 in all, well above 1200000.
  EXPECT_EQ(s.run(u"var D: TfsXMLDocument; I, T: TfsXMLItem; M: TMemoryStream; n: Integer;\nbegin\n"
                  u"  D := TfsXMLDocument.Create; I := D.Root;\n"
                  u"  for n := 1 to 200000 do begin I := I.Add; I.Name := 'a'; end;\n"
                  u"  M := TMemoryStream.Create; D.SaveToStream(M); Print(M.Size > 1200000); M.Free;\n"
                  u"  D.Root.Clear; Print(D.Root.Count); I := D.Root;\n"
                  u"  for n := 1 to 200000 do I := I.Add;\n  D.Free; T := TfsXMLItem.Create; I := T;\n"
                  u"  for n := 1 to 200000 do I := I.Add;\n  T.Free;\nend."),
            "True\n0\n");
}

// Values a script passes are checked before the classes use them: an enumeration takes only
// its own values, and a stream position near the top of its range is refused, not wrapped; a
// refused seek leaves the position where it was.
TEST(ClassesModuleChecks, OutOfRangeValuesAreScriptErrors) {
  ClassesScript s;
  // The refused value 5 leaves Duplicates at its default, which ignores repeats, so adding a twice
  // gives Count 1. 9223372036854775807 is the largest signed 64-bit value: it is accepted as a
  // position, but a byte written there or a step beyond it is refused. Once one byte has been
  // written at 0, the size is 1, so seeking that far from the end would overflow too, and the
  // position stays 1.
  EXPECT_EQ(s.run(u"var L: TStringList; M: TMemoryStream;\nbegin\n  L := TStringList.Create; L.Sorted := True;\n"
                  u"  try L.Duplicates := 5; except Print(ExceptionMessage); end;\n"
                  u"  L.Add('a'); L.Add('a'); Print(L.Count); L.Free;\n  M := TMemoryStream.Create;\n"
                  u"  try M.Seek(0, 7); except Print(ExceptionMessage); end;\n"
                  u"  M.Position := 9223372036854775807;\n"
                  u"  try M.Write('s', 1); except Print(ExceptionMessage); end;\n"
                  u"  try M.Seek(1, soFromCurrent); except Print(ExceptionMessage); end;\n  Print(M.Position);\n"
                  u"  M.Position := 0; Print(M.Write('s', 1)); Print(M.Size);\n"
                  u"  try M.Seek(9223372036854775807, soFromEnd); except Print(ExceptionMessage); end;\n"
                  u"  Print(M.Position); M.Free;\nend."),
            "Invalid duplicates value 5\n1\nInvalid seek origin 7\nA memory stream holds at most 2147483647 bytes\n"
            "Invalid stream operation\n9223372036854775807\n1\n1\nInvalid stream operation\n1\n");
}

// What a script asks of a memory stream stays within what its 32-bit counts reach: a position
// far past the end is refused at the write that would zero-fill up to it, the stream keeps its
// bytes, and a read asking for far more than the stream holds gives what it holds.
TEST(ClassesModuleChecks, MemoryStreamsGrowOnlyWithinTheirLimit) {
  ClassesScript s;
  // Moving the position past the end is allowed; it is the write that can fail. Position
  // 2147483647 plus one byte would end at 2147483648, one above the limit, so it is refused just
  // as 10000000000 is, and the size stays 3. Writing one byte at 5 ends at 6, so that write
  // succeeds and the size goes from 3 to 6.
  EXPECT_EQ(s.run(u"var M: TMemoryStream; s: String;\nbegin\n  M := TMemoryStream.Create; M.Write('abc', 3);\n"
                  u"  M.Position := 10000000000;\n  try M.Write('s', 1); except Print(ExceptionMessage); end;\n"
                  u"  M.Seek(2147483647, soFromBeginning);\n  try M.Write('s', 1); except Print(ExceptionMessage); end;\n"
                  u"  Print(M.Size); M.Position := 0; Print(M.Read(s, 2147483647)); Print(s);\n"
                  u"  M.Position := 5; Print(M.Write('z', 1)); Print(M.Size); M.Free;\nend."),
            "A memory stream holds at most 2147483647 bytes\nA memory stream holds at most 2147483647 bytes\n"
            "3\n3\nabc\n1\n6\n");
}

}  // namespace
}  // namespace velmora::script
