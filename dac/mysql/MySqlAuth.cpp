/*
 * Computes the password answers a client sends during a MySQL login and maps a plugin's name to
 * the kind of exchange it calls for. The scrambles mix a digest of the password with the server's
 * challenge, so an answer fits only the challenge it was made for; the RSA variant masks the
 * password itself with the challenge and encrypts it with the server's key. The byte helpers at
 * the top accept short input, and the functions share no state, so no order of calls is needed.
 */
#include "dac/mysql/MySqlAuth.h"

#include <cstdint>

#include "dac/mysql/MySqlErrors.h"
#include "dac/net/CRHash.h"
#include "dac/net/MyRSAKey.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {

namespace {

TBytes Bytes(const AnsiString& text) { return TBytes(text.begin(), text.end()); }

TBytes Concat(const TBytes& a, const TBytes& b) {
  TBytes result(a);
  result.insert(result.end(), b.begin(), b.end());
  return result;
}

// The result has the length of a; bytes of a past the end of b stay as they are.
TBytes Xor(const TBytes& a, const TBytes& b) {
  TBytes result(a);
  for (std::size_t i = 0; i < result.size() && i < b.size(); ++i) result[i] ^= b[i];
  return result;
}

TBytes Sha1(const TBytes& data) { return THash_SHA1().ComputeHash(data); }
TBytes Sha256(const TBytes& data) { return THash_SHA2_256().ComputeHash(data); }

TBytes FirstBytes(const TBytes& data, std::size_t count) {
  return TBytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(std::min(count, data.size())));
}

struct OldHash {
  uint32_t nr;
  uint32_t nr2;
};

// Blanks and tabs do not count in a 3.23 password.
OldHash HashOld(const TBytes& data) {
  uint32_t nr = 1345345333u, add = 7, nr2 = 0x12345671u;
  for (rtl::Byte b : data) {
    if (b == ' ' || b == '\t') continue;
    // Sums wrap modulo 2^32, and nr2 takes in the nr just updated, so the order of these updates
    // matters. For a first byte 'a' (97), nr & 63 is 53, (53 + 7) * 97 = 5820 goes into the XOR,
    // and add becomes 104.
    nr ^= (((nr & 63) + add) * b) + (nr << 8);
    nr2 += (nr2 << 8) ^ nr;
    add += b;
  }
  return {nr & 0x7FFFFFFFu, nr2 & 0x7FFFFFFFu};
}

class OldRandom {
 public:
  OldRandom(uint32_t seed1, uint32_t seed2) : seed1_(seed1 % kMax), seed2_(seed2 % kMax) {}
  double Next() {
    // seed2_ is built from the new seed1_, so the two lines cannot be swapped: seeds 1 and 2
    // become 5 and 40. seed1_ stays below kMax, which keeps the result in [0, 1).
    seed1_ = static_cast<uint32_t>((uint64_t{seed1_} * 3 + seed2_) % kMax);
    seed2_ = static_cast<uint32_t>((uint64_t{seed1_} + seed2_ + 33) % kMax);
    return seed1_ / 1073741823.0;
  }

 private:
  static constexpr uint32_t kMax = 0x3FFFFFFF;
  uint32_t seed1_;
  uint32_t seed2_;
};

}  // namespace

TMyAuthPluginKind AuthPluginKind(const String& pluginName) {
  struct Plugin {
    const char16_t* name;
    TMyAuthPluginKind kind;
  };
  static constexpr Plugin kPlugins[] = {
      {u"mysql_native_password", TMyAuthPluginKind::Native},
      {u"mysql_old_password", TMyAuthPluginKind::Old},
      {u"sha256_password", TMyAuthPluginKind::Sha256},
      {u"caching_sha2_password", TMyAuthPluginKind::CachingSha2},
      {u"authentication_windows_client", TMyAuthPluginKind::Windows},
      {u"auth_gssapi_client", TMyAuthPluginKind::Gssapi},
      {u"dialog", TMyAuthPluginKind::Dialog},
  };
  // A name that merely contains a known one must not pick that plugin's exchange.
  const String name = rtl::LowerCase(pluginName);
  for (const Plugin& plugin : kPlugins)
    if (name == plugin.name) return plugin.kind;
  return TMyAuthPluginKind::Unknown;
}

TBytes NativeScramble(const AnsiString& password, const TBytes& scramble) {
  const TBytes stage1 = Sha1(Bytes(password));
  const TBytes stage2 = Sha1(stage1);
  // The server holds stage2, so it can undo the XOR, hash the stage1 it gets and compare.
  return Xor(stage1, Sha1(Concat(FirstBytes(scramble, SCRAMBLE_LENGTH), stage2)));
}

TBytes CachingSha2Scramble(const AnsiString& password, const TBytes& scramble) {
  const TBytes stage1 = Sha256(Bytes(password));
  const TBytes stage2 = Sha256(stage1);
  return Xor(stage1, Sha256(Concat(stage2, FirstBytes(scramble, SCRAMBLE_LENGTH))));
}

TBytes OldScramble(const AnsiString& password, const TBytes& scramble) {
  if (password.empty()) return TBytes{0};
  const OldHash p = HashOld(Bytes(password));
  const OldHash m = HashOld(FirstBytes(scramble, OLD_SCRAMBLE_LENGTH));
  OldRandom random(p.nr ^ m.nr, p.nr2 ^ m.nr2);
  TBytes result(OLD_SCRAMBLE_LENGTH + 1, 0);
  // Next() is below 1, so a byte starts in 64..94 and ends in 64..95 after the XOR with extra
  // (0..30). None becomes zero, which leaves the last element as the only zero byte.
  for (int i = 0; i < OLD_SCRAMBLE_LENGTH; ++i) result[i] = static_cast<rtl::Byte>(random.Next() * 31 + 64);
  const auto extra = static_cast<rtl::Byte>(random.Next() * 31);
  for (int i = 0; i < OLD_SCRAMBLE_LENGTH; ++i) result[i] ^= extra;
  return result;
}

TBytes PreSecureNativeScramble(const AnsiString& password, const TBytes& challenge) {
  AnsiString compact;
  for (char c : password)
    if (c != ' ' && c != '\t') compact += c;
  const TBytes h1 = Sha1(Bytes(compact));
  const TBytes h2 = Sha1(Concat(FirstBytes(challenge, 4), h1));
  // A 24-byte challenge splits into bytes 0..3, which salt h2, and bytes 4..23, which are XORed
  // in.
  const TBytes tail(challenge.begin() + std::min<std::ptrdiff_t>(4, challenge.size()),
                    challenge.begin() + std::min<std::ptrdiff_t>(4 + SCRAMBLE_LENGTH, challenge.size()));
  return Xor(h1, Xor(tail, h2));
}

TBytes RsaEncryptedPassword(const AnsiString& password, const TBytes& scramble, const AnsiString& publicKeyPem,
                            bool oaep) {
  TBytes data = Bytes(password);
  data.push_back(0);
  // The closing zero byte is masked as well. The scramble repeats after at most 20 bytes, so
  // data[20] meets scramble[0]; the emptiness test keeps the modulo from dividing by zero.
  for (std::size_t i = 0; i < data.size() && !scramble.empty(); ++i)
    data[i] ^= scramble[i % std::min<std::size_t>(SCRAMBLE_LENGTH, scramble.size())];
  rtl::TStringList lines;
  lines.SetText(rtl::UTF8ToString(publicKeyPem));
  TRSAKey key;
  try {
    key.ImportFrom(lines);
  } catch (const rtl::Exception& e) {
    throw EMySqlException(CR_MALFORMED_PACKET, e.Message());
  }
  try {
    return key.Encrypt(data, oaep ? TRSAKey::pmOAEP : TRSAKey::pmPKCS2);
  } catch (const rtl::Exception& e) {
    throw EMySqlException(0, e.Message());
  }
}

}  // namespace velmora::dac
