// The report mail through the installation's keys, to a real mail server on loopback.

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "app/Settings.h"
#include "app/Urapoarte.h"
#include "app/uparol.h"
#include "platform/mail/Mail.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Strings.h"
#include "tests/app/HomeFolder.h"
#include "tests/app/ReportMail.h"
#include "tests/support/Process.h"
#include "tests/support/SmtpServer.h"

namespace velmora::app {
namespace {

using testing::HomeFolder;
using velmora::testing::TestSmtpServer;

// Sends the day's report mail to a real mail server on loopback and checks the message that
// arrives, or the reason given when it cannot go out. SetUp makes the certificates and two report
// files in the test's home folder and points the global settings there. The tests then set what
// differs, such as the server's port, before they call SendReportMail. The settings and parolamail
// are globals, so TearDown resets them for the next test.
class ReportMailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(velmora::testing::MakeTestCertificates(home_.Path()));
    // Written in binary mode and with bytes that are not plain text, so an attachment altered on
    // its way would differ from the file. The two files differ, so swapped ones would show as
    // well.
    std::ofstream(home_.Path() + "/totaltarsk.pdf", std::ios::binary) << "%PDF-1.4 total\n\x01\xff%%EOF\n";
    std::ofstream(home_.Path() + "/cinecetarsk.pdf", std::ios::binary) << "%PDF-1.4 cine-ce\n\x02\xfe%%EOF\n";
    Installation() = TInstallation{};
    Installation().smtphost = u"127.0.0.1";
    Installation().smtpuser = u"rapoarte";
    Installation().mailfrom = u"rapoarte@cantina.test";
    // Relative: in VELMORA_HOME.
    Installation().mailcafile = u"ca.pem";
    parolamail = u"parola";
  }
  void TearDown() override {
    Installation() = TInstallation{};
    parolamail.clear();
  }

  HomeFolder home_;
};

TEST_F(ReportMailTest, TheDaysReportsGoToEveryAddressUnderTheSubjectAndTheReportedDay) {
  TestSmtpServer server = testing::ReportMailServer(home_.Path());
  // Fatal, because a port of 0 would leave the program nothing to connect to.
  ASSERT_NE(server.Port(), 0);
  Installation().smtpport = server.Port();
  const rtl::TDateTime day = rtl::EncodeDate(2026, 12, 14);
  // The blank after the comma must not reach the recipient list, which is expected without one.
  // The subject ends in a blank because the date is appended straight to it.
  SendReportMail(u"bucatarie@cantina.test, sef@cantina.test", u"Comenzi pe ziua ă ", day);

  ASSERT_EQ(server.MessageCount(), 1);
  const auto checked = velmora::testing::DescribeMessage(server, 1, home_.Path());
  ASSERT_EQ(checked.exitCode, 0) << checked.output;
  const std::string subject = "Comenzi pe ziua ă " + rtl::StringToUTF8(rtl::DateToStr(day));
  EXPECT_EQ(checked.output, testing::ReportMailDescription("bucatarie@cantina.test,sef@cantina.test", subject));
}

TEST_F(ReportMailTest, AMailThatCannotGoOutSaysWhy) {
  struct Case {
    const char* name;
    const char16_t* smtphost;
    const char16_t* recipients;
    const char* removedFile;
    std::string expected;
  };
  // No server runs in this test, so each error has to arise before a connection is needed. " , "
  // yields only blank addresses and so counts as no recipient. The case that removes a file comes
  // last, because the file stays gone.
  const Case cases[] = {
      {"no server set", u"", u"sef@cantina.test", nullptr,
       "Setting \"smtphost\" (" + home_.Path() + "/velmora.gww or VELMORA_SMTPHOST) is not set"},
      {"no address", u"127.0.0.1", u" , ", nullptr, "The report mail has no recipient"},
      {"a report file missing", u"127.0.0.1", u"sef@cantina.test", "cinecetarsk.pdf",
       "Mail: cannot open the attachment " + home_.Path() + "/cinecetarsk.pdf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Installation().smtphost = c.smtphost;
    if (c.removedFile) std::remove((home_.Path() + "/" + c.removedFile).c_str());
    try {
      SendReportMail(c.recipients, u"Comenzi ", rtl::EncodeDate(2026, 12, 14));
      // Reached only if the call returns normally; without it a mail that raised no error would
      // pass unnoticed.
      ADD_FAILURE() << "sent";
    } catch (const rtl::Exception& error) {
      // Looks for the expected text anywhere in the message, so more words around it do not fail
      // the case.
      EXPECT_NE(std::string(error.what()).find(c.expected), std::string::npos) << error.what();
    }
  }
}

}  // namespace
}  // namespace velmora::app
