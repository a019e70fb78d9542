#pragma once
// The field encryptor: encrypts single column values on their way between the server and
// the record store.
//
// In the header modes each value carries a 16-byte tag, a fresh 8-byte IV, a sentinel and
// its length (encrypted), random filler and optionally a clear digest of the plaintext, so
// a reader can tell encrypted values from plain ones and detect corruption:
//
//   0   16  tag C5 44 E5 29 2C 9C 42 A5 B9 4F E2 79 12 70 29 01      clear
//   16  8   IV                                                      clear
//   24  4   sentinel 0xBAADF00D, little-endian                      encrypted
//   28  4   n, little-endian                                        encrypted
//   32  n   plaintext                                               encrypted
//   ..      filler up to P - H bytes after offset 24                encrypted
//   24+P-H  H digest (SHA-1 or MD5 of the plaintext; none under ehTag)  clear
//
// with P = B * ((n + H + 8) / B + 1), B the cipher's block size. Under ehNone the value is
// the plaintext in CBC under an all-zero vector, same length.
//
// Stored-format compatibility fixes three weak points that peers and stored values rely
// on; treat the scheme as obfuscation rather than protection: the digest is unsalted and
// in clear, the password key is an unsalted SHA-1 || MD5, and RC4 is re-keyed for every
// value, so all RC4 values share one keystream.

#include <array>
#include <functional>
#include <memory>

#include "dac/net/CRHash.h"
#include "dac/net/CRRNG.h"
#include "dac/net/CRSymmetricAlgorithm.h"
#include "platform/rtl/Component.h"
#include "platform/rtl/Filer.h"
#include "platform/rtl/Reflection.h"
#include "platform/rtl/Variant.h"

namespace velmora::dac {

class TBlob;

enum TCREncryptionAlgorithm { eaTripleDES, eaBlowfish, eaAES128, eaAES192, eaAES256, eaCast128, eaRC4 };
enum TCRHashAlgorithm { haSHA1, haMD5 };
enum TCREncDataHeader { ehTagAndHash, ehTag, ehNone };
enum TCRInvalidHashAction { ihFail, ihSkipData, ihIgnoreError };
enum TCRDecryptedDataType { ddtDecrypted, ddtNonEncrypted, ddtError };
VELMORA_ENUM_TYPE(TCREncryptionAlgorithm, eaTripleDES, eaBlowfish, eaAES128, eaAES192, eaAES256, eaCast128, eaRC4)
VELMORA_ENUM_TYPE(TCRHashAlgorithm, haSHA1, haMD5)
VELMORA_ENUM_TYPE(TCREncDataHeader, ehTagAndHash, ehTag, ehNone)
VELMORA_ENUM_TYPE(TCRInvalidHashAction, ihFail, ihSkipData, ihIgnoreError)

using rtl::Exception;
using rtl::String;
VELMORA_EXCEPTION(EInvalidEncData, Exception);
VELMORA_EXCEPTION(EInvalidHash, Exception);

// The generator the encryptor draws IVs and filler from, created on first use.
TScRandomLFSR& EncryptionRandom();

// Data types are the record store's codes (dtAStr, dtWStr, dtBytes, dtBlob, dtMemo,
// dtWideMemo of dac/core/MemData.h).
// Encrypts length bytes at data into the stored form of the data type; length becomes the
// stored length.
using TEncryptionMethod = std::function<rtl::Variant(const rtl::Byte* data, rtl::Word dataType, rtl::Cardinal& length)>;
// Encrypts length bytes at data; length becomes the stored length.
using TBytesEncryptionMethod = std::function<rtl::TBytes(const rtl::Byte* data, rtl::Cardinal& length)>;
// Decrypts in place; length is the capacity of data in units of its type (bytes, or UTF-16
// units for dtWStr) and becomes the plaintext length in bytes. For dtBlob, data is the
// TBlob itself and its size stands for the length.
using TDecryptionMethod = std::function<void(void* data, rtl::Word dataType, rtl::Cardinal& length,
                                             TCRDecryptedDataType& decryptedDataType)>;

// Stored passwords of forms and saved logins (the encryptor's and the connection
// component's "EncryptedPassword"). Obfuscation, not protection: the text is the password's
// UTF-16LE bytes passed through Scramble (which each owner may replace), as upper-case
// hexadecimal. Reading takes hexadecimal pairs up to the first pair that is not one (an odd
// last character is ignored), passes them through Unscramble and drops a trailing odd byte.
using TPasswordBytesMethod = std::function<rtl::TBytes(const rtl::TBytes& data)>;
rtl::String StoredPasswordText(const rtl::String& password, const TPasswordBytesMethod& scramble);
rtl::String PasswordFromStoredText(const rtl::String& text, const TPasswordBytesMethod& unscramble);
// The base scrambling of both directions: every byte complemented.
rtl::TBytes ComplementBytes(const rtl::TBytes& data);

class TCREncryptor : public rtl::TComponent {
  VELMORA_CLASS(TCREncryptor, rtl::TComponent)

 public:
  explicit TCREncryptor(rtl::TComponent* owner);
  ~TCREncryptor() override;
  // The password is not published for storing: it travels as "EncryptedPassword".
  static void DefinePublished(rtl::TPublishedTable& table);

  TCREncDataHeader DataHeader() const { return dataHeader_; }
  void SetDataHeader(TCREncDataHeader value) { dataHeader_ = value; }
  TCREncryptionAlgorithm EncryptionAlgorithm() const { return encryptionAlgorithm_; }
  void SetEncryptionAlgorithm(TCREncryptionAlgorithm value);
  TCRHashAlgorithm HashAlgorithm() const { return hashAlgorithm_; }
  void SetHashAlgorithm(TCRHashAlgorithm value) { hashAlgorithm_ = value; }
  TCRInvalidHashAction InvalidHashAction() const { return invalidHashAction_; }
  void SetInvalidHashAction(TCRInvalidHashAction value) { invalidHashAction_ = value; }
  const rtl::String& Password() const { return password_; }
  // Derives the key and prepares the cipher at once, so an empty password without a key
  // raises "Key is invalid. Set Key or Password first".
  void SetPassword(const rtl::String& value);
  // An explicit key replaces the password.
  void SetKey(const rtl::TBytes& key, std::size_t offset, std::size_t count);
  void SetKey(const rtl::TBytes& key, std::size_t count);

  rtl::TBytes EncryptBytes(const rtl::Byte* data, rtl::Cardinal& length);
  // String types become upper-case hexadecimal text (a string, or the digits' bytes for
  // memos); bytes stay bytes.
  rtl::Variant EncryptValue(const rtl::Byte* data, rtl::Word dataType, rtl::Cardinal& length);
  void DecryptValue(void* data, rtl::Word dataType, rtl::Cardinal& length, TCRDecryptedDataType& decryptedDataType);

  // The stored form of the password ("EncryptedPassword"): its UTF-16LE bytes, each
  // complemented, as upper-case hexadecimal text; empty for no password.
  rtl::String EncryptedPasswordText();
  void ReadEncryptedPasswordText(const rtl::String& text);

 protected:
  // "EncryptedPassword" is written whenever there is a password; a plain "Password" is
  // accepted when reading and never written.
  void DefineProperties(rtl::TFiler& filer) override;
  virtual rtl::TBytes EncodePasswordBytes(const rtl::TBytes& data);
  virtual rtl::TBytes DecodePasswordBytes(const rtl::TBytes& data);

 private:
  void DeriveKeyFromPassword();
  void PrepareEncryptor();
  std::size_t HashSize() const;
  void DecryptWithHeader(rtl::Byte* data, rtl::Word dataType, rtl::Cardinal& length,
                         TCRDecryptedDataType& decryptedDataType);
  void DecryptWithoutHeader(rtl::Byte* data, rtl::Word dataType, rtl::Cardinal& length);
  // In place across the blob's pieces; the result equals decrypting the joined bytes.
  void DecryptBlob(TBlob& blob, rtl::Cardinal& length, TCRDecryptedDataType& decryptedDataType);

  TCREncDataHeader dataHeader_ = ehTagAndHash;
  TCREncryptionAlgorithm encryptionAlgorithm_ = eaBlowfish;
  TCRHashAlgorithm hashAlgorithm_ = haSHA1;
  TCRInvalidHashAction invalidHashAction_ = ihFail;
  std::unique_ptr<TSymmetricAlgorithm> encryptor_;
  THash_SHA1 hashSHA1_;
  THash_MD5 hashMD5_;
  THashAlgorithm* hash_ = nullptr;
  rtl::String password_;
  rtl::TBytes keyFromPassword_;
  rtl::TBytes key_;
  std::array<rtl::Byte, 32> tmpBuffer_{};
};

// The encryptor's routines as the record set calls them.
class TCREncryptorUtils {
 public:
  static TBytesEncryptionMethod BytesEncryptor(TCREncryptor* encryptor);
  static TEncryptionMethod Encryptor(TCREncryptor* encryptor);
  static TDecryptionMethod Decryptor(TCREncryptor* encryptor);
};

}  // namespace velmora::dac
