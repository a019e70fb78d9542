#pragma once
// Password scrambles of the MySQL authentication plugins, as pure functions of the password
// bytes (ANSI code page) and the server's 20-byte challenge.

#include "dac/mysql/MyCall.h"
#include "platform/rtl/Types.h"

namespace velmora::dac {

using rtl::TBytes;

constexpr int SCRAMBLE_LENGTH = 20;
constexpr int OLD_SCRAMBLE_LENGTH = 8;

enum class TMyAuthPluginKind { Native, Old, Sha256, CachingSha2, Windows, Gssapi, Dialog, Unknown };

// By the exact plugin name, compared without regard to case.
TMyAuthPluginKind AuthPluginKind(const String& pluginName);

// SHA1(password) XOR SHA1(scramble + SHA1(SHA1(password))): 20 bytes.
TBytes NativeScramble(const AnsiString& password, const TBytes& scramble);
// SHA256(password) XOR SHA256(SHA256(SHA256(password)) + scramble): 32 bytes.
TBytes CachingSha2Scramble(const AnsiString& password, const TBytes& scramble);
// The pre-4.1 scheme: 8 bytes and a zero byte, or only a zero byte for an empty password.
TBytes OldScramble(const AnsiString& password, const TBytes& scramble);
// The answer to a pre-4.1.1 24-byte native challenge: 20 bytes.
TBytes PreSecureNativeScramble(const AnsiString& password, const TBytes& challenge);
// Password and a zero byte, XORed with the scramble, encrypted with the server's PEM public
// key: OAEP when oaep is set, else PKCS #1 v1.5. A key that does not parse or is refused
// raises EMySqlException 2027 with the key's own text; a password too long for the key
// raises EMySqlException with code 0 and the text of the encryption error.
TBytes RsaEncryptedPassword(const AnsiString& password, const TBytes& scramble, const AnsiString& publicKeyPem,
                            bool oaep);

}  // namespace velmora::dac
