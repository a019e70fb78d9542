// Encrypted documents against real readers: qpdf, poppler, mutool and ghostscript must open
// them with the right password, refuse a wrong one, and see the plain export's content.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>

#include "platform/rtl/CodePages.h"
#include "report/pdf/frxExportPDFSecurity.h"
#include "report/pdf/frxRC4.h"
#include "tests/report/pdf/frxExportPDFTestSupport.h"

namespace velmora::report {
namespace {

using namespace testing;

// Exports the same one-page document through whichever filter it is given, so two results differ
// only by the filter's settings. The filter is left usable afterwards: the title test below
// exports twice through one filter.
std::string exportText(TfrxPDFExport& filter) {
  TTextPage page;
  return ExportToMemory(filter, {page.Export()});
}

// Nothing is escaped, so the text must not hold a single quote itself. An empty password becomes
// '' and stays an argument of its own; without the quotes, -upw would take the file path as the
// password.
std::string shellQuoted(const std::string& text) { return "'" + text + "'"; }

// Both passwords are UTF-8, and an empty string means that the password is not set.
struct PasswordCase {
  const char* user;
  const char* owner;
  TfrxPDFEncBits flags;
  // The permission number of the encryption dictionary, as the signed 32-bit value qpdf prints.
  int p;
};

class frxExportPDFEncryption : public ::testing::TestWithParam<PasswordCase> {};

TEST_P(frxExportPDFEncryption, ReadersOpenWithThePasswordAndSeeThePlainContent) {
  const PasswordCase& c = GetParam();
  // Made with the same argument as the encrypted filter below, so that encryption is the only
  // difference when the outputs are compared.
  auto plainFilter = MakeFilter(true);
  const std::string plainPath = WriteTemp(exportText(*plainFilter));

  auto filter = MakeFilter(true);
  filter->SetUserPassword(rtl::UTF8ToString(c.user));
  filter->SetOwnerPassword(rtl::UTF8ToString(c.owner));
  filter->SetProtectionFlags(c.flags);
  const std::string pdf = exportText(*filter);
  EXPECT_EQ(pdf.find("Raport"), std::string::npos);
  const std::string path = WriteTemp(pdf);
  // Without an owner password the user password takes its place, so in the {"citire", ""} case
  // qpdf must accept "citire" as the owner password.
  const std::string owner = *c.owner != 0 ? c.owner : c.user;
  const std::string user = c.user;

  const auto shown = RunCommand("qpdf --show-encryption --password=" + shellQuoted(owner) + " " + path + " 2>&1");
  EXPECT_EQ(shown.exitCode, 0) << shown.output;
  EXPECT_NE(shown.output.find("R = 3\n"), std::string::npos) << shown.output;
  // The line break in the searched text ends the number; without it "P = -4" would also be found
  // in "P = -44".
  EXPECT_NE(shown.output.find("P = " + std::to_string(c.p) + "\n"), std::string::npos) << shown.output;
  EXPECT_NE(shown.output.find("Supplied password is owner password"), std::string::npos) << shown.output;
  // Unlike the call above, this one leaves the error stream out, so that messages do not mix with
  // the JSON.
  const auto json = RunCommand("qpdf --json --json-key=encrypt --password=" + shellQuoted(owner) + " " + path);
  for (const char* entry : {"\"bits\": 128,", "\"stringmethod\": \"RC4\"", "\"streammethod\": \"RC4\""})
    EXPECT_NE(json.output.find(entry), std::string::npos) << entry << json.output;

  // Decrypted with the user password: a clean file with the plain export's text and first stream.
  const std::string decrypted = path + ".plain.pdf";
  const auto decrypt = RunCommand("qpdf --decrypt --password=" + shellQuoted(user) + " " + path + " " + decrypted +
                                  " 2>&1");
  EXPECT_EQ(decrypt.exitCode, 0) << decrypt.output;
  ExpectReadersAccept(decrypted);
  const auto text = RunCommand("pdftotext -layout " + decrypted + " -");
  // The same tool reads both files, so its own spacing and line breaks cancel out. The next check
  // names a text that must be there, because two empty outputs would be equal as well.
  EXPECT_EQ(text.output, RunCommand("pdftotext -layout " + plainPath + " -").output);
  EXPECT_NE(text.output.find("Raport zilnic: 125 porții"), std::string::npos) << text.output;
  // The first content stream, decrypted with the key of its object.
  EXPECT_EQ(RunCommand("qpdf --password=" + shellQuoted(user) + " --show-object=2 --filtered-stream-data " + path).output,
            RunCommand("qpdf --show-object=2 --filtered-stream-data " + plainPath).output);
  // The checks above are EXPECTs, which do not leave the test, so the decrypted copy is removed
  // after a failed one too.
  std::remove(decrypted.c_str());

  // Each reader with the user and the owner password, quietly. mutool and qpdf take a
  // UTF-8 password and encode it; poppler and ghostscript take its PDFDocEncoding bytes.
  for (const std::string& password : {user, owner}) {
    // The option is chosen by value, not by position in the list. When the owner password is
    // empty, both entries are the user password and both rounds use -upw.
    const char* option = password == user ? " -upw " : " -opw ";
    const std::string bytes = PasswordBytes(rtl::UTF8ToString(password));
    const auto poppler = RunCommand(std::string("pdftotext") + option + shellQuoted(bytes) + " " + path + " - 2>&1");
    EXPECT_EQ(poppler.exitCode, 0) << poppler.output;
    // Error output is merged into the encrypted file's text only, so a single warning from poppler
    // already breaks the equality.
    EXPECT_EQ(poppler.output, RunCommand("pdftotext " + plainPath + " -").output);
    // The exit code of this pipeline is grep's, not mutool's, so success is read from the page
    // count in the output. The filter drops one harmless warning about the build of mutool;
    // another warning fails the check below.
    const auto mutool = RunCommand("mutool info -p " + shellQuoted(password) + " " + path +
                                   " 2>&1 | grep -v '^warning: ICC support is not available$'");
    EXPECT_NE(mutool.output.find("Pages: 1"), std::string::npos) << mutool.output;
    EXPECT_EQ(mutool.output.find("warning"), std::string::npos) << mutool.output;
    // Ghostscript 10.00 opens no file whose password leaves ASCII, qpdf's own included.
    if (std::any_of(password.begin(), password.end(), [](char c) { return (c & 0x80) != 0; })) continue;
    // PDFSTOPONERROR makes Ghostscript fail on a damaged file instead of repairing it, and with -q
    // on the nullpage device a good file prints nothing, so the output must be empty.
    const auto gs = RunCommand("gs -q -dBATCH -dNOPAUSE -dPDFSTOPONERROR -sDEVICE=nullpage -sPDFPassword=" +
                               shellQuoted(bytes) + " " + path + " 2>&1");
    EXPECT_EQ(gs.exitCode, 0) << gs.output;
    EXPECT_EQ(gs.output, "");
  }

  // A wrong password is refused where a password is needed at all.
  const auto wrong = RunCommand("pdftotext -upw wrong " + path + " - 2>&1");
  const auto none = RunCommand("pdftotext " + path + " - 2>&1");
  // With an empty user password readers open the file unasked, so only the run without a password
  // is checked and the result for the wrong one is not looked at.
  if (user.empty()) {
    EXPECT_EQ(none.exitCode, 0) << none.output;
  } else {
    EXPECT_NE(wrong.exitCode, 0);
    EXPECT_NE(wrong.output.find("Incorrect password"), std::string::npos) << wrong.output;
    EXPECT_NE(none.exitCode, 0);
    // These three tools are judged by their message, which shows that the password was the reason
    // and not some other failure.
    EXPECT_NE(RunCommand("qpdf --check --password=wrong " + path + " 2>&1").output.find("invalid password"),
              std::string::npos);
    EXPECT_NE(RunCommand("gs -q -dBATCH -dNOPAUSE -dPDFSTOPONERROR -sDEVICE=nullpage -sPDFPassword=wrong " + path +
                         " 2>&1")
                  .output.find("Password did not work"),
              std::string::npos);
    EXPECT_NE(RunCommand("mutool info -p wrong " + path + " 2>&1").output.find("cannot authenticate password"),
              std::string::npos);
  }
}

// The expected numbers follow from the permission bits. With no flags the four rights are clear,
// giving -64; ePrint adds 4, giving -60; all four add 4 + 8 + 16 + 32 = 60, giving -4.
INSTANTIATE_TEST_SUITE_P(Passwords, frxExportPDFEncryption,
                         ::testing::Values(PasswordCase{"citire", "stapan", {ePrint, eModify, eCopy, eAnnot}, -4},
                                           PasswordCase{"", "stapan", {}, -64},
                                           PasswordCase{"citire", "", {ePrint}, -60},
                                           // Readers take such passwords in PDFDocEncoding,
                                           // where a few leave Latin-1.
                                           PasswordCase{"p\xC3\xA4ss", "\xC3\x96wn\xC3\xA9r", {ePrint}, -60},
                                           PasswordCase{"\xE2\x82\xAC\xC5\x93\xE2\x80\xA2", "\xC5\xBD\xE2\x80\x93\xC4\xB1", {}, -64}));

// A password with a character PDFDocEncoding lacks would open in no reader: the export
// is refused with the reason, and no file is written.
TEST(frxExportPDFEncryptionDocument, PasswordsOutsidePDFDocEncodingAreRefused) {
  struct Case {
    const char16_t* user;
    const char16_t* owner;
    // The first character that cannot be encoded, in UTF-8, as the message must quote it.
    const char* refused;
  };
  // The cases cover a bad user password, a bad owner password behind a good user one, both bad,
  // and a character outside the BMP. That last one is two UTF-16 units but must be reported whole,
  // as four UTF-8 bytes.
  const Case cases[] = {{u"\u043F\u0430\u0440\u043E\u043B\u044C", u"", "\xD0\xBF"},
                        {u"citire", u"st\u0103p\u00E2n", "\xC4\x83"},
                        {u"parol\u0103", u"st\u0103p\u00E2n", "\xC4\x83"},
                        {u"a\U0001F600", u"", "\xF0\x9F\x98\x80"}};
  for (const Case& c : cases) {
    auto filter = MakeFilter();
    filter->SetUserPassword(c.user);
    filter->SetOwnerPassword(c.owner);
    const std::string path = WriteTemp("", ".pdf");
    // WriteTemp is used only to get a free name. Its file is removed at once, so that a file found
    // at the end can only come from the export.
    std::remove(path.c_str());
    filter->SetFileName(rtl::UTF8ToString(path));
    TfrxCustomIOTransport* transport = filter->DefaultIOTransport();
    filter->SetIOTransport(transport);
    transport->InitFromExport(filter.get());
    // The transport is attached, initialised and opened by hand before Start, so the refusal is
    // tested with the output already prepared.
    transport->OpenFilter();
    try {
      filter->Start();
      ADD_FAILURE() << "started";
    } catch (const rtl::Exception& e) {
      EXPECT_EQ(rtl::StringToUTF8(e.Message()), std::string("The PDF password holds \xE2\x80\x9C") + c.refused +
                                                    "\xE2\x80\x9D, which a PDF password cannot hold: only Latin "
                                                    "letters, digits and signs of PDFDocEncoding");
    }
    // Closing comes before the look at the disk, so a file that appears only on closing would be
    // noticed too.
    transport->CloseFilter();
    filter->SetIOTransport(nullptr);
    std::ifstream written(path);
    EXPECT_FALSE(written.good());
  }
}

// The information's bytes of object number under the document's key: what the plain
// title must be for its encrypted bytes to hold the given low bytes.
String titleEncryptingTo(const rtl::AnsiString& fileID, Integer number, const std::string& lows) {
  // The key must come out the same as the filter's, so the passwords are those the test sets,
  // owner first, and the permissions stay at their defaults in both places.
  TfrxPDFSecurity security;
  security.PrepareSecurity("stapan", "citire", fileID);
  const TfrxPDFKey key = ObjectKey(security.EncKey(), number);
  std::string stream(2 + 2 * lows.size(), '\0');
  TfrxRC4 rc4;
  rc4.Start(key.data(), key.size());
  // RC4 XORs its key stream with the data, so encrypting zeros in place leaves the key stream
  // itself.
  rc4.Crypt(reinterpret_cast<const rtl::Byte*>(stream.data()), reinterpret_cast<rtl::Byte*>(stream.data()),
            stream.size());
  String title;
  for (std::size_t k = 0; k < lows.size(); ++k) {
    // High bytes land in 4E..: CJK ideographs, all assigned, never surrogates.
    const auto high = static_cast<unsigned char>(0x4E);
    // The first two bytes belong to the byte order mark, so character k has its high byte at 2 +
    // 2k and its low byte at 3 + 2k. If the key stream holds 5A and 28 is wanted, the plain byte
    // is 72, since 72 xor 5A is 28.
    const auto low = static_cast<unsigned char>(stream[3 + 2 * k] ^ lows[k]);
    title.push_back(static_cast<char16_t>(high << 8 | low));
  }
  return title;
}

TEST(frxExportPDFEncryptionDocument, EscapedEncryptedTitleAndDatesReadBack) {
  auto filter = MakeFilter();
  filter->SetUserPassword(u"citire");
  filter->SetOwnerPassword(u"stapan");
  // A first export is needed to learn the file identifier and the number of the information
  // object, which both enter the key. The second export must keep both, or the title would not
  // encrypt to the chosen bytes.
  const std::string probe = exportText(*filter);
  const std::size_t infoAt = probe.find("/Info ");
  ASSERT_NE(infoAt, std::string::npos);
  const Integer info = std::stoi(probe.substr(infoAt + 6));

  // Parentheses, backslash, line feed and carriage return: the bytes a PDF literal string cannot
  // simply hold raw. A raw carriage return, for one, would be read back as a line feed.
  const std::string specials = "\x28\x29\x5C\x0A\x0D";
  filter->SetTitle(titleEncryptingTo(filter->FileID(), info, specials));
  const std::string pdf = exportText(*filter);
  const std::size_t title = pdf.find("/Title (");
  ASSERT_NE(title, std::string::npos);
  // Line breaks inside the string are escaped, so the first raw CR LF after the key ends the
  // entry.
  const std::string written = pdf.substr(title, pdf.find("\r\n", title) - title);
  for (const char* escaped : {"\\(", "\\)", "\\\\", "\\n", "\\r"}) EXPECT_NE(written.find(escaped), std::string::npos);
  EXPECT_NE(pdf.find("/Encrypt "), std::string::npos);

  const std::string path = WriteTemp(pdf);
  EXPECT_EQ(PdfInfo(path, "Title", "-upw citire"), rtl::StringToUTF8(filter->Title()));
  EXPECT_EQ(PdfInfo(path, "Author", "-upw citire"), "ZuroReviva");
  EXPECT_EQ(PdfInfo(path, "CreationDate", "-upw citire -isodates"), "2026-12-13T10:20:30+02");
  ExpectReadersAccept(path, "citire");
}

// PDF/A forbids encryption, so the password set here must have no effect: the file has no /Encrypt
// entry and the readers below open it without a password.
TEST(frxExportPDFEncryptionDocument, PdfAIsNeverEncrypted) {
  auto filter = MakeFilter();
  filter->SetPdfA(true);
  filter->SetUserPassword(u"citire");
  const std::string pdf = exportText(*filter);
  EXPECT_EQ(pdf.find("/Encrypt"), std::string::npos);
  const std::string path = WriteTemp(pdf);
  ExpectReadersAccept(path);
  EXPECT_NE(RunCommand("pdftotext '" + path + "' -").output.find("Raport zilnic"), std::string::npos);
  EXPECT_EQ(ExpectFontsEmbeddedSubsets(path), 1);
}

}  // namespace
}  // namespace velmora::report
