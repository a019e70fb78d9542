#pragma once
// The report mail as the tests catch it: a real mail server on loopback for the program's
// mail account, and what DescribeMessage says of a report mail that went out whole.

#include <string>

#include "tests/support/SmtpServer.h"

namespace velmora::app::testing {

// A mail server for the account "rapoarte" with the password, offering STARTTLS with the
// server certificate that MakeTestCertificates made in the folder.
inline velmora::testing::TestSmtpServer ReportMailServer(const std::string& folder,
                                                         const std::string& password = "parola") {
  return {"rapoarte", password, folder + "/server.pem", folder + "/server.key"};
}

// DescribeMessage of a report mail: over TLS, logged in as "rapoarte", from
// rapoarte@cantina.test ("Quorvane Software") to the recipients (comma-separated, no
// blanks), the subject also as the body, and both report files attached as they lie in the
// folder described.
inline std::string ReportMailDescription(const std::string& recipients, const std::string& subject) {
  return "True LOGIN rapoarte rapoarte@cantina.test " + recipients + "\n" + subject +
         "\nQuorvane Software <rapoarte@cantina.test>\n" + subject +
         "\napplication/pdf totaltarsk.pdf True\napplication/pdf cinecetarsk.pdf True\n";
}

}  // namespace velmora::app::testing
