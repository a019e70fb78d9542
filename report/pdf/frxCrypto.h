#pragma once
// Message digests behind one streaming interface (MD5, SHA-1, Whirlpool and Jenkins'
// one-at-a-time hash) and the AES block cipher for single blocks. MD5, SHA-1 and AES run
// on the vector-tested cores of dac/net; Whirlpool and Jenkins are computed here.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "dac/net/CRCipher.h"
#include "dac/net/CRHash.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Types.h"

namespace velmora::rtl {
class TStream;
}

namespace velmora::report {

using rtl::Exception;
using rtl::String;

VELMORA_EXCEPTION(ECryptoHash, Exception);
// "Hash function <name> is unknown".
VELMORA_EXCEPTION(ECryptoHashUnknown, ECryptoHash);
VELMORA_EXCEPTION(ECryptoAESException, Exception);
// "AES-<key bits> is undefined".
VELMORA_EXCEPTION(ECryptoAESInvalidKeyLength, ECryptoAESException);

class TCryptoHash {
 public:
  virtual ~TCryptoHash() = default;
  TCryptoHash(const TCryptoHash&) = delete;
  TCryptoHash& operator=(const TCryptoHash&) = delete;

  // Starts a new message.
  virtual void Reset();
  // Finishes the message and copies its digest; Size must equal DigestSize (else
  // EAssertionFailed). Reset must precede the next message.
  virtual void GetDigest(rtl::Byte* Digest, std::size_t Size) = 0;
  virtual std::size_t DigestSize() const = 0;
  std::size_t ChunkSize() const { return FChunk.size(); }

  void Push(rtl::Byte b);
  void Push(const void* Data, std::size_t Size);
  // The whole stream from position 0, whatever its position was.
  void Push(rtl::TStream* Stream);

  // A new digest for "MD5", "SHA1", "Whirlpool" or "Jenkins" (exact case); nullptr for
  // any other name.
  static std::unique_ptr<TCryptoHash> Create(const rtl::String& Name);
  // One-call digests; a name Create does not know raises ECryptoHashUnknown.
  static void Hash(const rtl::String& Name, rtl::Byte* Digest, std::size_t DigestSize, const void* Data,
                   std::size_t Size);
  static void Hash(const rtl::String& Name, rtl::Byte* Digest, std::size_t DigestSize, const rtl::AnsiString& s);

 protected:
  explicit TCryptoHash(std::size_t chunkSize) : FChunk(chunkSize) {}

  // Absorbs one full block.
  virtual void ProcessChunk(const rtl::Byte* chunk) = 0;
  // The common finish: 80h, zeros up to block size - n, then the message's bit length in
  // the last n bytes (least significant byte first when littleEndian), and the block
  // absorbed. The length is kept in 64 bits, so long messages hash correctly.
  virtual void FinishPadding(std::size_t n, bool littleEndian);
  void CheckDigestSize(std::size_t size) const;
  // Bytes of the current block not yet absorbed.
  std::size_t Pending() const { return static_cast<std::size_t>(FLength % FChunk.size()); }

  std::vector<rtl::Byte> FChunk;
  std::uint64_t FLength = 0;
};

// MD5 and SHA-1 hand whole blocks to a dac/net core and let it finish.
template <class Core, std::size_t Size>
class TCryptoCoreHash : public TCryptoHash {
 public:
  void Reset() override;
  void GetDigest(rtl::Byte* Digest, std::size_t DigestBytes) override;
  std::size_t DigestSize() const override { return Size; }

 protected:
  TCryptoCoreHash() : TCryptoHash(64) {}
  void ProcessChunk(const rtl::Byte* chunk) override;

 private:
  Core FState;
};

extern template class TCryptoCoreHash<dac::THash_MD5, 16>;
extern template class TCryptoCoreHash<dac::THash_SHA1, 20>;
class TCryptoMD5 : public TCryptoCoreHash<dac::THash_MD5, 16> {};
class TCryptoSHA1 : public TCryptoCoreHash<dac::THash_SHA1, 20> {};

// Whirlpool (ISO/IEC 10118-3): 10 rounds over an 8 x 8 byte state.
class TCryptoWhirlpool : public TCryptoHash {
 public:
  TCryptoWhirlpool() : TCryptoHash(64) {}
  void Reset() override;
  void GetDigest(rtl::Byte* Digest, std::size_t Size) override;
  std::size_t DigestSize() const override { return 64; }

 protected:
  void ProcessChunk(const rtl::Byte* chunk) override;

 private:
  std::array<rtl::Byte, 64> FState{};
};

// Jenkins' one-at-a-time mixing over the message and its finishing block, then the final mix.
class TCryptoJenkins : public TCryptoHash {
 public:
  TCryptoJenkins() : TCryptoHash(64) {}
  void Reset() override;
  void GetDigest(rtl::Byte* Digest, std::size_t Size) override;
  std::size_t DigestSize() const override { return 4; }

 protected:
  void ProcessChunk(const rtl::Byte* chunk) override;

 private:
  std::uint32_t FState = 0;
};

// AES on one 16-byte block at a time, no chaining mode and no filling.
class TCryptoAES {
 public:
  // 16, 24 or 32 key bytes; any other length raises ECryptoAESInvalidKeyLength.
  TCryptoAES(const rtl::Byte* Key, std::size_t KeyLength);
  virtual ~TCryptoAES() = default;
  TCryptoAES(const TCryptoAES&) = delete;
  TCryptoAES& operator=(const TCryptoAES&) = delete;

  // The state as the standard draws it: State[row][column], loaded column by column.
  using TState = std::array<std::array<rtl::Byte, 4>, 4>;
  virtual void EncryptState(TState& State);
  virtual void DecryptState(TState& State);
  // Output and Input hold 16 bytes; they may be the same block.
  virtual void Encrypt(rtl::Byte* Output, const rtl::Byte* Input);
  virtual void Decrypt(rtl::Byte* Output, const rtl::Byte* Input);
  // 10, 12 or 14.
  int Rounds() const { return FNr; }

 private:
  int FNr = 0;
  dac::TCipher_Rijndael cipher_;
};

}  // namespace velmora::report
