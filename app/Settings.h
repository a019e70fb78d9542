#pragma once
// The settings file "c:\velmora\velmora.gww" (in VELMORA_HOME): text lines in the system
// code page, each a fixed-column record: the key in characters 1 to 12, characters 13 and
// 14 unread, the value in characters 15 to 34; both trimmed of blanks and control
// characters. The program only reads it.
//
// Besides the mail password ("gapppass") it holds the installation: where the order
// database and the canteen's local server are and who logs in there, and the
// administrator's user name and code. Each of those keys has a default, and the
// environment variable VELMORA_ + the key in capitals overrides the file. The mail password
// lives in the file alone, so its value runs from character 15 to the end of its line: a
// password a mail provider hands out is often longer than 20 characters.

#include <cstddef>
#include <functional>
#include <optional>
#include <utility>

#include "platform/rtl/Types.h"

namespace velmora::app {

using rtl::Integer;
using rtl::String;

inline constexpr const rtl::Char* kSettingsFileName = u"c:\\velmora\\velmora.gww";
// The file the program reads for kSettingsFileName ($VELMORA_HOME/velmora.gww), as messages
// name it.
String SettingsFilePath();
// The value's columns, 15 to 34.
inline constexpr std::size_t kSettingsValueLength = 20;
// The mail password's key; its value is not bound to the value's columns.
inline constexpr const rtl::Char* kMailPasswordKey = u"gapppass";

// The key and value of one line; a line too short to reach the key's last character still
// gives what it has, so a short line simply holds a shorter key.
std::pair<String, String> SettingsLine(const String& line);

// Calls take with every line's key and value, in file order, and whether the line goes on
// past the value's columns (the value was cut; never for the mail password). A file that is
// missing or cannot be read ends the reading where it failed, without an error.
void ReadSettingsFile(const std::function<void(const String& key, const String& value, bool cut)>& take);

// The value of the file's last line with that key (exact, case-sensitive); nothing when the
// file has none or cannot be read.
std::optional<String> SettingsValue(const String& key);

struct TInstallation {
  String ordserver = u"localhost";
  Integer ordport = 3366;
  String orduser = u"quorvane";
  String ordpass;
  // The canteen's local server as reached from the order side, through the tunnel.
  String locserver = u"localhost";
  Integer locport = 3306;
  String locuser = u"root";
  String locpass;
  String adminuser = u"vorlix";
  String admincode = u"719";
  // The report mail's submission server (no default: a mail without it fails naming the
  // key), its login (the password is "gapppass"), the sender, and the certificate
  // authorities to trust (empty: the system's store; a relative name lies in VELMORA_HOME).
  String smtphost;
  Integer smtpport = 587;
  String smtpuser;
  String mailfrom;
  String mailcafile;
};

// The defaults, then the file's keys, then the environment. A value in the file that goes on
// past the 20 columns, or a port that is not a number from 1 to 65535, raises EConvertError
// naming the key and its variable ("Setting "ordport" (/srv/velmora/velmora.gww or
// VELMORA_ORDPORT): ..." with VELMORA_HOME /srv/velmora), so a typing error does not go
// unnoticed. The environment has no columns: a longer value (a sender's address, a path)
// goes there. The mail password is no installation key: ReadMailPassword reads it.
TInstallation ReadInstallation();

// What ReadInstallation gave at start-up; the defaults until then.
TInstallation& Installation();

}  // namespace velmora::app
