#pragma once
// An RSA public key read from PEM (SubjectPublicKeyInfo) or DER, encrypting short messages
// with OAEP (SHA-1, MGF1 with SHA-1, empty label) or PKCS#1 v1.5 padding.

#include <cstddef>

#include "dac/net/CRBigInteger.h"
#include "platform/rtl/Object.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Types.h"

namespace velmora::dac {

// Reads a DER image; reading past its end raises "Unexpected end of data packet".
class TDataReader : public rtl::TObject {
 public:
  explicit TDataReader(rtl::TBytes image);
  rtl::Byte ReadByte();
  rtl::Byte PeekByte() const;
  // Big-endian.
  rtl::Word ReadInt16();
  rtl::TBytes Read(rtl::Integer count);

 private:
  void Require(std::size_t count) const;

  rtl::TBytes data_;
  std::size_t offset_ = 0;
};

class TRSAKey : public rtl::TObject {
 public:
  enum TPaddingMode { pmPKCS2, pmOAEP };

  // The lines of a PEM text: "-----BEGIN PUBLIC KEY-----", Base64 lines, "-----END PUBLIC KEY-----".
  void ImportFrom(const rtl::TStrings& keyStrings);
  // The DER image of a SubjectPublicKeyInfo holding an RSAPublicKey. A modulus over 16,384
  // bits, or a public exponent over 64 bits or even, raises "RSA key refused: ..." before
  // any arithmetic; a malformed image, a zero or even modulus or an exponent below 3 raises
  // "Key is broken".
  void ImportFromDER(const rtl::TBytes& image);
  // Exactly k bytes, k being the modulus length in bytes; the padding's randomness comes
  // from the kernel source, fresh for every call.
  rtl::TBytes Encrypt(const rtl::TBytes& data, TPaddingMode padding) const;

  const TBigInteger& Modulus() const { return modulus_; }
  const TBigInteger& PublicExponent() const { return publicExponent_; }

 private:
  TBigInteger publicExponent_;
  TBigInteger modulus_;
};

}  // namespace velmora::dac
