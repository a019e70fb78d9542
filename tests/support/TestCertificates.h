#pragma once
// Certificates for the TLS tests, made with the openssl tool in a private folder.

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "tests/support/Process.h"

namespace velmora::testing {

// A private folder, removed with everything in it when the object goes.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "velmora-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// ca.pem: the test authority; server.pem/.key: a certificate of it for 127.0.0.1 and
// localhost; otherhost.pem/.key: one of it for another host only; rogue.pem/.key: one for
// 127.0.0.1 by an authority nobody trusts; localhost.pem/.key: one of it for localhost only;
// client.pem/.key: a client certificate of it. Tells whether openssl made them all.
inline bool MakeTestCertificates(const std::string& folder) {
  const std::string q = "'" + folder + "'";
  std::string script =
      "set -e; cd " + q + "\n"
      "ca() { openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj \"/CN=$1\" -keyout $2.key -out $2.pem "
      "-addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign; }\n"
      "leaf() { openssl req -newkey rsa:2048 -nodes -subj \"/CN=$1\" -keyout $2.key -out $2.csr;"
      " printf 'subjectAltName=%s\\nextendedKeyUsage=%s\\n' \"$3\" \"${5:-serverAuth}\" > $2.ext;"
      " openssl x509 -req -in $2.csr -CA $4.pem -CAkey $4.key -CAcreateserial -days 2 -extfile $2.ext -out $2.pem; }\n"
      "ca 'Velmora test CA' ca\n"
      "ca 'Nobody trusts me' rogueca\n"
      "leaf 127.0.0.1 server 'IP:127.0.0.1,DNS:localhost' ca\n"
      "leaf mail.elsewhere.test otherhost 'DNS:mail.elsewhere.test' ca\n"
      "leaf 127.0.0.1 rogue 'IP:127.0.0.1,DNS:localhost' rogueca\n"
      "leaf localhost localhost 'DNS:localhost' ca\n"
      "leaf kiosk client 'DNS:kiosk' ca clientAuth\n";
  const TempFile file(script, ".sh");
  return RunCommand("bash '" + file.Path() + "' >/dev/null 2>&1").exitCode == 0;
}

}  // namespace velmora::testing
