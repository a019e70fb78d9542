/*
 * Sends mail with SendMail to a local SMTP test server and judges the outcome from outside:
 * Python's email parser reads the delivered message, and the server's own record shows the
 * envelope, login and TLS. The fixture creates certificates before each of its tests and supplies
 * working settings and a message, which the failure cases then alter. The server has to be started
 * first, since the settings need its port. Header encoding is tested without a server, with Python
 * decoding the result.
 */
#include "platform/mail/Mail.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/rtl/Strings.h"
#include "tests/support/Process.h"
#include "tests/support/SmtpServer.h"

namespace velmora::mail {
namespace {

using rtl::StringToUTF8;
using velmora::testing::ReadFileBytes;
using velmora::testing::RunPython;
using velmora::testing::TempFolder;
using velmora::testing::TestSmtpServer;

constexpr const char* kUser = "cantina@example.test";
constexpr const char* kPassword = "parola-mail";

// Every byte value, then a PDF-like tail, so that no encoding slip goes unseen.
std::string binaryFile(char salt) {
  std::string bytes = "%PDF-1.4\n";
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  // The salt shifts the whole sequence, so the two attachments differ and a swap between them
  // would show. As 31 is odd, the sequence passes through all 256 values before it repeats.
  for (int i = 0; i < 5000; ++i) bytes += static_cast<char>((i * 31 + salt) & 0xFF);
  return bytes + "\n%%EOF\n";
}

class MailTest : public ::testing::Test {
 protected:
  // A failed ASSERT in SetUp keeps the test body from running, so no test goes on without its
  // certificates.
  void SetUp() override { ASSERT_TRUE(velmora::testing::MakeTestCertificates(certs_.Path())); }

  TSmtpSettings settings(int port) const {
    TSmtpSettings s;
    s.Host = u"127.0.0.1";
    s.Port = port;
    s.Username = rtl::UTF8ToString(kUser);
    s.Password = rtl::UTF8ToString(kPassword);
    // The client accepts a server only if its certificate leads back to this authority; the
    // "rogue" case below relies on that.
    s.CAFile = rtl::UTF8ToString(certs_ / "ca.pem");
    s.ConnectTimeoutMs = 5000;
    s.TimeoutMs = 20000;
    return s;
  }

  TMailMessage message() const {
    TMailMessage m;
    // The ă makes this one text exercise both the header encoding and, as the body, the character
    // set of the content.
    m.Subject = u"Comenzi zilnice ă 12/14/2026";
    m.Body = m.Subject;
    m.From = {u"rapoarte@example.test", u"Quorvane Software"};
    m.Recipients = {u"bucatarie@example.test", u"sef@example.test"};
    return m;
  }

  TempFolder certs_;
};

TEST_F(MailTest, AMessageWithTwoPdfAttachmentsArrivesWhole) {
  TempFolder files;
  const std::string first = files / "totaltarsk.pdf";
  const std::string second = files / "cinecetarsk.pdf";
  // The temporary stream closes at the end of the statement, so the file is complete on disk
  // before SendMail reads it.
  std::ofstream(first, std::ios::binary) << binaryFile(1);
  std::ofstream(second, std::ios::binary) << binaryFile(2);
  TestSmtpServer server(kUser, kPassword, certs_ / "server.pem", certs_ / "server.key");
  ASSERT_NE(server.Port(), 0);

  TMailMessage m = message();
  m.Attachments = {{rtl::UTF8ToString(first), "application/pdf"}, {rtl::UTF8ToString(second), "application/pdf"}};
  SendMail(settings(server.Port()), m);

  // The script opens 1.eml and 1.json, so the test must stop here if nothing was delivered.
  ASSERT_EQ(server.MessageCount(), 1);
  // python3's own parser reads what arrived; the attachments must equal the files.
  const auto checked = RunPython(
      "import email, email.policy, json, sys\n"
      "d = " + std::string("'") + server.MailFolder() + "'\n"
      "msg = email.message_from_bytes(open(d + '/1.eml', 'rb').read(), policy=email.policy.default)\n"
      "env = json.load(open(d + '/1.json'))\n"
      "print(env['from'], ','.join(env['to']), env['auth'], env['login'], env['tls'])\n"
      "print(msg['Subject'])\n"
      "print(msg['From'].addresses[0].display_name, msg['From'].addresses[0].addr_spec)\n"
      "print(msg['To'])\n"
      "print(msg.get_content_type(), bool(msg['Date']), msg['Message-ID'].endswith('@example.test>'))\n"
      "print(msg.get_body().get_content().strip())\n"
      "for part in msg.iter_attachments():\n"
      "    data = part.get_payload(decode=True)\n"
      "    print(part.get_content_type(), part.get_filename(),\n"
      "          data == open('" + files.Path() + "/' + part.get_filename(), 'rb').read())\n");
  ASSERT_EQ(checked.exitCode, 0) << checked.output;
  // The first line comes from the server's record, the others from the parsed message. The True
  // that ends each attachment line is the result of comparing its decoded bytes with the file on
  // disk.
  EXPECT_EQ(checked.output,
            "rapoarte@example.test bucatarie@example.test,sef@example.test LOGIN cantina@example.test True\n"
            "Comenzi zilnice ă 12/14/2026\n"
            "Quorvane Software rapoarte@example.test\n"
            "bucatarie@example.test, sef@example.test\n"
            "multipart/mixed True True\n"
            "Comenzi zilnice ă 12/14/2026\n"
            "application/pdf totaltarsk.pdf True\n"
            "application/pdf cinecetarsk.pdf True\n");
  // Non-ASCII headers go as encoded words, never as raw 8-bit bytes.
  const std::string raw = ReadFileBytes(server.MailFolder() + "/1.eml");
  EXPECT_NE(raw.find("Subject: =?UTF-8?B?"), std::string::npos);
  // The search covers the whole message, so the body too must have travelled in a transfer
  // encoding.
  EXPECT_EQ(raw.find("ă"), std::string::npos);
}

TEST(MailHeaders, NonAsciiTextBecomesEncodedWordsThatDecodeBack) {
  struct Case {
    const char* text;
    bool encoded;
  };
  // Plain ASCII passes through unchanged, but a line break forces encoding even in ASCII text,
  // since written raw it would break up the header. The long run of two-byte and three-byte
  // letters tests the splitting: a 75-character word has 63 left after its 12 fixed ones, so 60 of
  // base64 or 45 bytes, and 45 bytes cannot hold a whole number of two-byte letters.
  const Case cases[] = {
      {"Comenzi 12/14/2026", false},
      {"ă", true},
      {"Raport pentru bucătărie: ăâîșț ĂÂÎȘȚ, ziua 12/14/2026, și încă un text lung de tot", true},
      {"ăăăăăăăăăăăăăăăăăăăăăăăăăăăăăăăăăăăăăăăăăăăăăăăăăăăăăăăă€€€€", true},
      {"line\nbreak", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string header = EncodeHeaderText(rtl::UTF8ToString(c.text));
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(header.rfind("=?UTF-8?B?", 0) == 0, c.encoded);
    if (!c.encoded) {
      EXPECT_EQ(header, c.text);
      continue;
    }
    // Walks the folded lines. The last one has no line break after it, and setting lineStart to
    // the header's size then ends the loop.
    std::size_t lineStart = 0;
    while (lineStart < header.size()) {
      const std::size_t end = header.find("\r\n", lineStart);
      const std::string line = header.substr(lineStart, end == std::string::npos ? std::string::npos : end - lineStart);
      EXPECT_LE(line.size(), 76u) << line;  // a folded line's leading blank and a 75-character word
      lineStart = end == std::string::npos ? header.size() : end + 2;
    }
    // Every word must decode by itself, so none splits a character.
    const auto decoded = RunPython(
        "import email.header, base64\n"
        "h = '''" + header + "'''\n"
        "for w in h.split():\n"
        "    base64.b64decode(w[10:-2]).decode('utf-8')\n"
        "print(str(email.header.make_header(email.header.decode_header(h))), end='')\n");
    // The slice [10:-2] strips the word's prefix and its closing "?=". A word that cuts a
    // character makes Python raise before it prints, so the output no longer equals the text.
    EXPECT_EQ(decoded.output, c.text);
  }
}

TEST_F(MailTest, EachFailureRaisesOneErrorWithTheCauseAndTheServersLastReply) {
  TempFolder files;
  struct Case {
    const char* name;
    std::string certificate;  // the server's; empty: it offers no STARTTLS
    bool serverDown;
    const char* password;
    const char* attachment;
    std::vector<std::string> expected;
  };
  // Each case departs from a working setup in one respect, and each of its expected fragments must
  // occur in the error text. Without STARTTLS the exchange ends after a 250 reply, and a wrong
  // password ends it at 535, which is why those codes appear as the last reply.
  const std::vector<Case> cases = {
      {"server down", "server", true, kPassword, nullptr, {"Mail to 127.0.0.1:", "failed: ", "connect", "the server's last reply: none"}},
      {"no STARTTLS offered", "", false, kPassword, nullptr, {"STARTTLS", "the server's last reply: \"250"}},
      {"a certificate for another host", "otherhost", false, kPassword, nullptr, {"no alternative certificate subject name matches target host name"}},
      {"an untrusted authority", "rogue", false, kPassword, nullptr, {"SSL certificate problem"}},
      {"a refused password", "server", false, "wrong", nullptr, {"Login denied", "the server's last reply: \"535"}},
      {"an attachment that cannot be opened", "server", false, kPassword, "missing.pdf",
       {"Mail: cannot open the attachment ", "missing.pdf"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string cert = c.certificate.empty() ? "" : certs_ / (c.certificate + ".pem");
    const std::string key = c.certificate.empty() ? "" : certs_ / (c.certificate + ".key");
    // The probe takes a free port and gives it up when the block ends, which leaves the
    // server-down case a port number whose server has gone. The other cases overwrite it with
    // their own server's port.
    int port = 0;
    {
      TestSmtpServer probe(kUser, kPassword);
      port = probe.Port();
    }
    // Held in an optional so that it can be absent, yet otherwise outlives the try block and can
    // still be asked for its message count.
    std::optional<TestSmtpServer> server;
    if (!c.serverDown) {
      server.emplace(kUser, kPassword, cert, key);
      port = server->Port();
      ASSERT_NE(port, 0);
    }
    TSmtpSettings s = settings(port);
    s.Password = rtl::UTF8ToString(c.password);
    TMailMessage m = message();
    // Nothing is ever written to the files folder, so the named attachment cannot exist.
    if (c.attachment) m.Attachments = {{rtl::UTF8ToString(files / c.attachment), "application/pdf"}};
    try {
      SendMail(s, m);
      // Reached only if SendMail returns normally. An exception of another type is not caught here
      // and fails the test as well.
      ADD_FAILURE() << "no error";
    } catch (const EMailError& error) {
      const std::string text = error.what();
      for (const std::string& part : c.expected) {
        EXPECT_NE(text.find(part), std::string::npos) << text;
      }
    }
    if (server) {
      // A failed send must leave no message behind, and that includes the case where only the
      // attachment is at fault.
      EXPECT_EQ(server->MessageCount(), 0);
    }
  }
}

}  // namespace
}  // namespace velmora::mail
