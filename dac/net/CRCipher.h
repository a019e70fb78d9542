/*
 * Declares the algorithm-specific half of symmetric encryption, leaving the public interface
 * mostly to the base class. ScheduleKey turns the key bytes into round keys or tables kept inside
 * the object, and the two block methods then work on the caller's buffer in place. Triple DES
 * builds on single DES and shares its static helpers, while RC4 alone keeps a second copy of its
 * state.
 */
#pragma once
// The six ciphers of the framework: each supplies its block function and key schedule.

#include <array>
#include <cstdint>

#include "dac/net/CRSymmetricAlgorithm.h"

namespace velmora::dac {

// Blowfish derives its S-boxes from the key, so each object carries its own tables: 4 x 256 + 18 =
// 1042 words, or 4168 bytes.
class TCipher_Blowfish : public TSymmetricAlgorithm {
 public:
  TCipher_Blowfish();
  ~TCipher_Blowfish() override;
  rtl::String ClassName() const override { return u"TCipher_Blowfish"; }

 protected:
  void EncryptBlock(rtl::Byte* data, std::size_t count) override;
  void DecryptBlock(rtl::Byte* data, std::size_t count) override;
  void ScheduleKey(const rtl::Byte* key, std::size_t keyLength) override;
  void WipeSchedule() override;

 private:
  std::uint32_t Round(std::uint32_t x) const;
  void EncryptHalves(std::uint32_t& left, std::uint32_t& right) const;

  std::array<std::array<std::uint32_t, 256>, 4> s_{};
  std::array<std::uint32_t, 18> p_{};
};

// AES (Rijndael with 128-bit blocks).
class TCipher_Rijndael : public TSymmetricAlgorithm {
 public:
  TCipher_Rijndael();
  ~TCipher_Rijndael() override;
  rtl::String ClassName() const override { return u"TCipher_Rijndael"; }
  rtl::Integer Rounds() const { return rounds_; }

 protected:
  void EncryptBlock(rtl::Byte* data, std::size_t count) override;
  void DecryptBlock(rtl::Byte* data, std::size_t count) override;
  void ScheduleKey(const rtl::Byte* key, std::size_t keyLength) override;
  void WipeSchedule() override;

 private:
  rtl::Integer rounds_ = 0;
  // Sized for the longest key: 14 rounds need 4 x (14 + 1) = 60 words. A 16-byte key has 10 rounds
  // and needs only 44, so the round count decides how much is meaningful.
  std::array<std::uint32_t, 60> encryptKeys_{};
  std::array<std::uint32_t, 60> decryptKeys_{};
};

class TCipher_1DES : public TSymmetricAlgorithm {
 public:
  TCipher_1DES();
  ~TCipher_1DES() override;
  rtl::String ClassName() const override { return u"TCipher_1DES"; }

  // One DES round key: eight 6-bit groups, one per S-box.
  using RoundKeys = std::array<std::array<std::uint8_t, 8>, 16>;

 protected:
  // Lets a derived cipher pass its own key sizes to the base.
  TCipher_1DES(TKeySizes keySizes);
  void EncryptBlock(rtl::Byte* data, std::size_t count) override;
  void DecryptBlock(rtl::Byte* data, std::size_t count) override;
  void ScheduleKey(const rtl::Byte* key, std::size_t keyLength) override;
  void WipeSchedule() override;

  // DES decrypts with the same rounds and the round keys reversed, so one Crypt serves both
  // directions, given the matching set.
  static void MakeRoundKeys(const rtl::Byte* key, RoundKeys& encrypt, RoundKeys& decrypt);
  static void Crypt(rtl::Byte* data, const RoundKeys& keys);

 private:
  RoundKeys encryptKeys_{};
  RoundKeys decryptKeys_{};
};

// Triple DES, encrypt-decrypt-encrypt; a 16-byte key is K1, K2 with K3 = K1.
class TCipher_3DES : public TCipher_1DES {
 public:
  TCipher_3DES();
  ~TCipher_3DES() override;
  rtl::String ClassName() const override { return u"TCipher_3DES"; }

 protected:
  void EncryptBlock(rtl::Byte* data, std::size_t count) override;
  void DecryptBlock(rtl::Byte* data, std::size_t count) override;
  void ScheduleKey(const rtl::Byte* key, std::size_t keyLength) override;
  void WipeSchedule() override;

 private:
  // Three DES keys in two directions make six sets. The base's own key arrays are private and
  // cannot be used here.
  std::array<RoundKeys, 6> schedules_{};
};

class TCipher_Cast128 : public TSymmetricAlgorithm {
 public:
  TCipher_Cast128();
  ~TCipher_Cast128() override;
  rtl::String ClassName() const override { return u"TCipher_Cast128"; }
  rtl::Integer Rounds() const { return rounds_; }

 protected:
  void EncryptBlock(rtl::Byte* data, std::size_t count) override;
  void DecryptBlock(rtl::Byte* data, std::size_t count) override;
  void ScheduleKey(const rtl::Byte* key, std::size_t keyLength) override;
  void WipeSchedule() override;

 private:
  // CAST-128 cycles through three function types, so the round number matters as well as the data.
  std::uint32_t RoundFunction(int round, std::uint32_t d) const;

  std::array<std::uint32_t, 16> masking_{};
  std::array<std::uint32_t, 16> rotation_{};
  // 12 for keys up to 10 bytes, otherwise 16; with 12, the last four subkey pairs are not needed.
  rtl::Byte rounds_ = 0;
};

// RC4 as a cipher with a 32-byte processing unit; encryption and decryption coincide.
class TCipher_RC4 : public TSymmetricAlgorithm {
 public:
  TCipher_RC4();
  ~TCipher_RC4() override;
  rtl::String ClassName() const override { return u"TCipher_RC4"; }
  // A stream cipher can stop at any byte, so callers see 1 here, not the 32-byte processing unit.
  rtl::Integer GetTransformBlockSize() const override { return 1; }

 protected:
  void EncryptBlock(rtl::Byte* data, std::size_t count) override;
  void DecryptBlock(rtl::Byte* data, std::size_t count) override;
  void ScheduleKey(const rtl::Byte* key, std::size_t keyLength) override;
  void WipeSchedule() override;
  // Also returns to the freshly keyed keystream.
  void RestartChain() override;

 private:
  std::array<rtl::Byte, 256> state_{};
  // The permutation changes with every keystream byte, so a restart needs this copy together with
  // both saved indices; restoring only some of them would give a different keystream.
  std::array<rtl::Byte, 256> savedState_{};
  rtl::Byte i_ = 0;
  rtl::Byte j_ = 0;
  rtl::Byte savedI_ = 0;
  rtl::Byte savedJ_ = 0;
};

}  // namespace velmora::dac
