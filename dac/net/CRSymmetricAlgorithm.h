#pragma once
// The symmetric-cipher framework: key, IV, chaining state and the ECB, CBC, CTR and GCM
// modes. A cipher class supplies only its block function and key schedule.
//
// No padding is ever added or removed: every operation returns as many bytes as it was
// given. A final partial block is handled stream-wise (CBC, CTR, GCM) or by XOR with an
// encrypted zero block (ECB), so both directions round-trip for any length.

#include <array>
#include <cstddef>
#include <cstdint>

#include "dac/net/CRCryptoTransformIntf.h"
#include "platform/rtl/Types.h"

namespace velmora::dac {

// Legal key lengths in bits: MinSize + k * SkipSize up to MaxSize; SkipSize 0 means MinSize only.
struct TKeySizes {
  rtl::Integer MaxSize = 0;
  rtl::Integer MinSize = 0;
  rtl::Integer SkipSize = 0;
};

enum TCipherMode { cmECB, cmCBC, cmCTR, cmGCM };
// Stored only; no operation pads.
enum TPaddingMode { pmNone, pmPKCS7, pmZeros };

class TSymmetricAlgorithm : public ICryptoTransform {
 public:
  TSymmetricAlgorithm(const TSymmetricAlgorithm&) = delete;
  TSymmetricAlgorithm& operator=(const TSymmetricAlgorithm&) = delete;
  ~TSymmetricAlgorithm() override;

  virtual rtl::String ClassName() const = 0;

  bool Initialized() const { return initialized_; }
  TCipherMode Mode() const { return mode_; }
  void SetMode(TCipherMode value);
  TPaddingMode Padding() const { return padding_; }
  void SetPadding(TPaddingMode value) { padding_ = value; }
  // The current key length in bytes.
  rtl::Integer KeySize() const { return keySize_; }
  const TKeySizes& LegalKeySizes() const { return legalKeySizes_; }
  rtl::Integer BlockSize() const { return blockSize_; }

  // Wipes the state and expands the key; the vector starts all zero, so set the IV after the key.
  void SetKey(const rtl::TBytes& value);
  void SetKey(const rtl::Byte* value, std::size_t count);
  void SetIV(const rtl::TBytes& value);
  void SetIV(const rtl::Byte* value, std::size_t offset, std::size_t count) override;
  void ClearIV();

  const rtl::TBytes& AAD() const { return aad_; }
  void SetAAD(rtl::TBytes value) { aad_ = std::move(value); }
  // The GCM tag of the last message.
  rtl::TBytes GetTag() const;
  void SetReceivedTag(const rtl::Byte* value, std::size_t offset, std::size_t count);

  bool ValidKeySize(rtl::Integer bitLength) const;
  // A random key of KeySize bytes, or a random IV of one block, from the kernel source.
  void GenerateKey();
  void GenerateIV();

  // The chaining state carries over from one call to the next.
  void EncodeBuffer(const void* source, void* dest, std::size_t dataSize);
  void EncodeBuffer(const rtl::Byte* source, std::size_t srcOffset, std::size_t dataSize, rtl::Byte* dest,
                    std::size_t dstOffset);
  void DecodeBuffer(const void* source, void* dest, std::size_t dataSize);
  void DecodeBuffer(const rtl::Byte* source, std::size_t srcOffset, std::size_t dataSize, rtl::Byte* dest,
                    std::size_t dstOffset);
  // Encrypts in place and restarts the chain, so every call starts from the same vector.
  void CodeBuffer(rtl::Byte* buffer, std::size_t bufferSize);

  // Both return this object; it serves one direction at a time and the last call wins.
  ICryptoTransform* CreateEncryptor();
  ICryptoTransform* CreateDecryptor();

  void TransformBlock(rtl::TBytes& data, std::size_t offset, std::size_t count) override;
  std::size_t TransformBlock(const rtl::Byte* inputBuffer, std::size_t inputOffset, std::size_t inputCount,
                             rtl::Byte* outputBuffer, std::size_t outputOffset) override;
  void TransformFinalBlock(rtl::TBytes& inputBuffer, std::size_t inputOffset, std::size_t inputCount) override;
  rtl::Integer GetTransformBlockSize() const override;

 protected:
  static constexpr std::size_t kMaxBlockSize = 32;
  using Block = std::array<rtl::Byte, kMaxBlockSize>;

  TSymmetricAlgorithm(rtl::Integer blockSize, TKeySizes keySizes);

  // Encrypts (decrypts) the block at data in place; count is used by stream ciphers only
  // (bytes of keystream, 0 meaning a whole block).
  virtual void EncryptBlock(rtl::Byte* data, std::size_t count) = 0;
  virtual void DecryptBlock(rtl::Byte* data, std::size_t count) = 0;
  // Computes the schedule of a key whose length is already checked.
  virtual void ScheduleKey(const rtl::Byte* key, std::size_t keyLength) = 0;
  virtual void WipeSchedule() = 0;
  virtual void RestartChain();
  void WipeState();

  Block buffer_{};
  Block feedback_{};
  Block vector_{};

 private:
  enum class Direction { None, Encode, Decode };
  struct Gf128 {
    std::uint64_t hi = 0;
    std::uint64_t lo = 0;
  };

  void ExpandKey(const rtl::Byte* key, std::size_t keyLength);
  void CheckInitialized() const;
  void IncrementCounter();
  void IncrementGcmCounter();
  void PrepareGcmTable();
  void GcmMultiplyH(rtl::Byte* x) const;
  void GcmHash(const rtl::Byte* data, std::size_t count);
  void GcmHashLengths(std::uint64_t aadLength, std::uint64_t dataLength);
  void Encode(const rtl::Byte* source, rtl::Byte* dest, std::size_t dataSize);
  void Decode(const rtl::Byte* source, rtl::Byte* dest, std::size_t dataSize);
  void RunGcm(const rtl::Byte* source, rtl::Byte* dest, std::size_t dataSize, bool decrypting);

  Direction direction_ = Direction::None;
  TCipherMode mode_ = cmCBC;
  TPaddingMode padding_ = pmNone;
  TKeySizes legalKeySizes_;
  Block tag_{};
  Block ghash_{};
  rtl::TBytes aad_;
  rtl::TBytes receivedTag_;
  bool initialized_ = false;
  bool gcmTableReady_ = false;
  std::array<Gf128, 16> gcmPreCalc_{};
  rtl::Integer keySize_ = 0;
  rtl::Integer blockSize_ = 0;
};

}  // namespace velmora::dac
