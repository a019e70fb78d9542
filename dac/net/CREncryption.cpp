/*
 * Encrypts single field values with a cipher chosen at run time and decrypts them again, whether
 * they lie in a flat buffer, as hexadecimal text or across a blob's chain of pieces. Both
 * directions first go through PrepareEncryptor, which picks the hash and builds and keys the
 * cipher, then set or clear the IV, and only then run the cipher. The cipher's chaining state
 * carries over from one DecodeBuffer call to the next, so the calls for one value must follow the
 * order of its ciphertext. In the header modes, decryption recognizes a value by its tag, checks
 * the key on the first block and leaves the plaintext at the start of the caller's storage. The
 * cipher, the hash objects and a 32-byte scratch buffer belong to the encryptor and are reused by
 * each call, so an instance works on one value at a time.
 */
#include "dac/net/CREncryption.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "dac/core/MemData.h"
#include "dac/net/CRCipher.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {

using rtl::Byte;
using rtl::Cardinal;
using rtl::Exception;
using rtl::String;
using rtl::TBytes;
using rtl::Word;

namespace {

// The clear part in front of the ciphertext: the 16-byte tag and the 8-byte IV. The sentinel and
// the length are not counted here, so plaintext starts at kHeaderSize + 8 = 32.
constexpr std::size_t kHeaderSize = 24;
constexpr std::size_t kTagSize = 16;
constexpr std::size_t kIVOffset = 16;
constexpr std::size_t kIVSize = 8;
constexpr std::uint32_t kSentinel = 0xBAADF00D;
constexpr Byte kTag[kTagSize] = {0xC5, 0x44, 0xE5, 0x29, 0x2C, 0x9C, 0x42, 0xA5,
                                 0xB9, 0x4F, 0xE2, 0x79, 0x12, 0x70, 0x29, 0x01};

[[noreturn]] void invalidSize() { throw Exception(u"Invalid encrypted data size"); }

[[noreturn]] void typeCannotBeEncrypted(Word dataType) {
  throw Exception(rtl::Format(u"Data type cannot be encrypted: %s", {rtl::IntToStr(dataType)}));
}

// Accepts both letter cases, although hexText writes upper case only. The -1 for other characters
// lets callers test a pair with a simple sign check.
int hexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}

// Converts pairs of hexadecimal digits (8-bit or UTF-16 characters) into bytes at the
// start of the same buffer, stopping at the first pair that is not hexadecimal. Each byte
// is written behind the digits it came from, so working in place is safe.
template <typename CharT>
std::size_t hexToBytesInPlace(Byte* buffer, std::size_t characters) {
  std::size_t written = 0;
  // The bound i + 1 < characters leaves out an odd last digit: "4A6" yields the single byte 0x4A
  // and a result of 1.
  for (std::size_t i = 0; i + 1 < characters; i += 2) {
    CharT pair[2];
    // Copying the pair out avoids reading CharT through a byte pointer that may not be aligned for
    // it, and saves both digits before the write below can overwrite them.
    std::memcpy(pair, buffer + i * sizeof(CharT), sizeof pair);
    const int high = hexDigit(static_cast<char16_t>(pair[0]));
    const int low = hexDigit(static_cast<char16_t>(pair[1]));
    if (high < 0 || low < 0) break;
    buffer[written++] = static_cast<Byte>(high * 16 + low);
  }
  return written;
}

// The characters before a terminating zero, at most capacity.
template <typename CharT>
std::size_t boundedTextLength(const Byte* buffer, std::size_t capacity) {
  for (std::size_t i = 0; i < capacity; ++i) {
    CharT c;
    std::memcpy(&c, buffer + i * sizeof(CharT), sizeof c);
    if (c == 0) return i;
  }
  return capacity;
}

// Whether the first 32 characters decode to the tag.
template <typename CharT>
bool startsWithHexTag(const Byte* buffer, std::size_t characters) {
  // Sixteen tag bytes take 32 digits; shorter text is rejected before the loop could read past it.
  if (characters < 2 * kTagSize) return false;
  for (std::size_t i = 0; i < kTagSize; ++i) {
    CharT pair[2];
    std::memcpy(pair, buffer + 2 * i * sizeof(CharT), sizeof pair);
    const int high = hexDigit(static_cast<char16_t>(pair[0]));
    const int low = hexDigit(static_cast<char16_t>(pair[1]));
    // Compares decoded values rather than characters, so a tag written in lower case matches too.
    // The buffer is only read, which keeps a value that turns out to be plain text intact.
    if (high < 0 || low < 0 || high * 16 + low != kTag[i]) return false;
  }
  return true;
}

constexpr char16_t kHexDigits[] = u"0123456789ABCDEF";

String hexText(const TBytes& bytes) {
  String text;
  text.reserve(bytes.size() * 2);
  for (Byte b : bytes) {
    text += kHexDigits[b >> 4];
    text += kHexDigits[b & 15];
  }
  return text;
}

rtl::Variant byteArray(const TBytes& bytes) {
  // The bounds are inclusive, so an empty input gives the range 0 to -1, an array without
  // elements; there is then nothing to lock or copy.
  rtl::Variant array = rtl::VarArrayCreate({0, static_cast<rtl::Integer>(bytes.size()) - 1}, rtl::varByte);
  if (!bytes.empty()) {
    std::memcpy(rtl::VarArrayLock(array), bytes.data(), bytes.size());
    rtl::VarArrayUnlock(array);
  }
  return array;
}

TBytes utf16Bytes(const String& text) {
  TBytes bytes;
  bytes.reserve(text.size() * 2);
  for (char16_t c : text) {
    // Low byte first by explicit shifts, so the result does not depend on the host's byte order.
    // Password keys and stored passwords both rest on this order.
    bytes.push_back(static_cast<Byte>(c));
    bytes.push_back(static_cast<Byte>(c >> 8));
  }
  return bytes;
}

// Walks a blob's bytes, which lie in a chain of pieces, as one run; only the used part of
// each piece counts.
class PieceCursor {
 public:
  // From construction on, the cursor either rests on an unread byte or has no piece at all;
  // skipSpent restores this after each move. Data() is therefore meaningful only while
  // Contiguous() is above zero.
  explicit PieceCursor(PPieceHeader first) : piece_(first) { skipSpent(); }

  // The bytes left in the current piece.
  std::size_t Contiguous() const { return piece_ == nullptr ? 0 : used() - offset_; }
  Byte* Data() const { return PieceData(piece_) + offset_; }

  // May stop exactly at the end of the chain, which leaves the cursor without a piece. Any step
  // beyond that trips the assertion instead of looping forever on a zero step.
  void Advance(std::size_t count) {
    while (count > 0) {
      const std::size_t step = std::min(count, Contiguous());
      VELMORA_ASSERT(step > 0, u"blob position beyond its pieces");
      offset_ += step;
      count -= step;
      skipSpent();
    }
  }
  // Moves the cursor along with the copy. A caller that still needs the old position reads through
  // a copy of the cursor, which is cheap because it holds just a pointer and an offset.
  void Read(Byte* dest, std::size_t count) {
    for (std::size_t done = 0; done < count;) {
      const std::size_t step = std::min(count - done, Contiguous());
      VELMORA_ASSERT(step > 0, u"blob read beyond its pieces");
      std::memcpy(dest + done, Data(), step);
      done += step;
      Advance(step);
    }
  }
  void Write(const Byte* source, std::size_t count) {
    for (std::size_t done = 0; done < count;) {
      const std::size_t step = std::min(count - done, Contiguous());
      VELMORA_ASSERT(step > 0, u"blob write beyond its pieces");
      std::memcpy(Data(), source + done, step);
      done += step;
      Advance(step);
    }
  }

 private:
  // A negative Used counts as an empty piece; converted directly to size_t it would become a huge
  // length.
  std::size_t used() const { return static_cast<std::size_t>(std::max(piece_->Used, 0)); }
  void skipSpent() {
    // A loop rather than a single test, because several empty pieces may follow one another.
    while (piece_ != nullptr && offset_ >= used()) {
      piece_ = piece_->Next;
      offset_ = 0;
    }
  }

  PPieceHeader piece_;
  std::size_t offset_ = 0;
};

// Drops the first count bytes of the content; pieces left empty go.
void removeLeadingBytes(TCRBlobData& content, std::size_t count) {
  while (count > 0) {
    PPieceHeader piece = content.FirstPiece();
    VELMORA_ASSERT(piece != nullptr, u"blob shorter than its header");
    const auto used = static_cast<std::size_t>(std::max(piece->Used, 0));
    // A piece that is used up exactly is freed as well, and so is an empty one met on the way.
    if (used <= count) {
      count -= used;
      content.FreePiece(piece);
      continue;
    }
    // Source and destination overlap whenever more bytes stay than go, hence memmove.
    std::memmove(PieceData(piece), PieceData(piece) + count, used - count);
    piece->Used = static_cast<rtl::Integer>(used - count);
    count = 0;
  }
}

// Decrypts count bytes from the cursor on, in place; the chain runs on as over one buffer.
void decodeAcrossPieces(TSymmetricAlgorithm& cipher, std::array<Byte, 32>& scratch, PieceCursor& cursor,
                        std::size_t count) {
  const auto blockSize = static_cast<std::size_t>(cipher.BlockSize());
  while (count > 0) {
    const std::size_t inPiece = cursor.Contiguous();
    // Whole blocks (and the final partial one) are decrypted where they lie; a block that
    // straddles two pieces is decrypted in the scratch block and written back to both.
    const std::size_t run = count <= inPiece ? count : inPiece - inPiece % blockSize;
    if (run > 0) {
      cipher.DecodeBuffer(cursor.Data(), cursor.Data(), run);
      cursor.Advance(run);
      count -= run;
      continue;
    }
    const std::size_t block = std::min(blockSize, count);
    // The copy does the reading, so cursor still stands at the start of the block when the
    // decrypted bytes are written back.
    PieceCursor source = cursor;
    source.Read(scratch.data(), block);
    cipher.DecodeBuffer(scratch.data(), scratch.data(), block);
    cursor.Write(scratch.data(), block);
    count -= block;
  }
  // The scratch block held plaintext. Callers pass in tmpBuffer_, so whatever they kept there is
  // gone after this call.
  scratch.fill(0);
}

}  // namespace

// One generator serves all encryptors in the process. The language guarantees that it is
// constructed once even if threads race to the first call, but that guarantee covers construction
// only.
TScRandomLFSR& EncryptionRandom() {
  static TScRandomLFSR generator;
  return generator;
}

TCREncryptor::TCREncryptor(rtl::TComponent* owner) : TComponent(owner) {}

TCREncryptor::~TCREncryptor() {
  std::fill(keyFromPassword_.begin(), keyFromPassword_.end(), Byte{0});
  std::fill(key_.begin(), key_.end(), Byte{0});
  tmpBuffer_.fill(0);
}

void TCREncryptor::DefinePublished(rtl::TPublishedTable& table) {
  // These defaults repeat the initial values of the fields in the class declaration, so a change
  // to one needs the same change in the other.
  VELMORA_PROPERTY(table, TCREncryptor, DataHeader).Default(ehTagAndHash);
  VELMORA_PROPERTY(table, TCREncryptor, EncryptionAlgorithm).Default(eaBlowfish);
  VELMORA_PROPERTY(table, TCREncryptor, HashAlgorithm).Default(haSHA1);
  VELMORA_PROPERTY(table, TCREncryptor, InvalidHashAction).Default(ihFail);
  VELMORA_PROPERTY(table, TCREncryptor, Password).Stored(false);
}

void TCREncryptor::DefineProperties(rtl::TFiler& filer) {
  TComponent::DefineProperties(filer);
  filer.DefineProperty(
      u"EncryptedPassword", [this](rtl::TReader& reader) { ReadEncryptedPasswordText(reader.ReadString()); },
      [this](rtl::TWriter& writer) { writer.WriteString(EncryptedPasswordText()); }, !password_.empty());
  // Reading goes through SetPassword, so a password loaded from a stream derives its key and
  // prepares the cipher just as an assigned one does.
  filer.DefineProperty(
      u"Password", [this](rtl::TReader& reader) { SetPassword(reader.ReadString()); }, nullptr, false);
}

void TCREncryptor::SetEncryptionAlgorithm(TCREncryptionAlgorithm value) {
  if (value == encryptionAlgorithm_) return;
  encryptionAlgorithm_ = value;
  // Dropping the cipher is enough: PrepareEncryptor builds and keys the new one when the next
  // value arrives. The key material stays, since it does not depend on the algorithm.
  encryptor_.reset();
}

// The order matters: the explicit key has to go first because PrepareEncryptor prefers it to the
// password, and the old cipher has to go because an initialized one is not keyed again. After
// SetKey the password is empty, so assigning an empty password then returns early and keeps the
// explicit key.
void TCREncryptor::SetPassword(const String& value) {
  if (value == password_) return;
  password_ = value;
  std::fill(key_.begin(), key_.end(), Byte{0});
  key_.clear();
  DeriveKeyFromPassword();
  encryptor_.reset();
  PrepareEncryptor();
}

void TCREncryptor::SetKey(const TBytes& key, std::size_t offset, std::size_t count) {
  // Testing offset first keeps the subtraction from wrapping, and subtracting avoids the overflow
  // that offset + count could have.
  if (offset > key.size() || count > key.size() - offset) throw Exception(u"Invalid input arguments");
  key_.assign(key.begin() + static_cast<std::ptrdiff_t>(offset),
              key.begin() + static_cast<std::ptrdiff_t>(offset + count));
  password_.clear();
  // With the password just emptied, this only discards the key derived from the previous one. A
  // count of zero leaves neither key nor password, so PrepareEncryptor raises its exception.
  DeriveKeyFromPassword();
  encryptor_.reset();
  PrepareEncryptor();
}

void TCREncryptor::SetKey(const TBytes& key, std::size_t count) { SetKey(key, 0, count); }

// Produces 36 bytes, 20 of SHA-1 followed by 16 of MD5, from which PrepareEncryptor takes a
// prefix. AES-128 thus uses SHA-1 bytes alone, while AES-256 takes all 20 of them and the first 12
// of MD5.
void TCREncryptor::DeriveKeyFromPassword() {
  std::fill(keyFromPassword_.begin(), keyFromPassword_.end(), Byte{0});
  keyFromPassword_.clear();
  if (password_.empty()) return;
  const TBytes bytes = utf16Bytes(password_);
  THash_SHA1 sha1;
  THash_MD5 md5;
  keyFromPassword_ = sha1.ComputeHash(bytes);
  const TBytes second = md5.ComputeHash(bytes);
  keyFromPassword_.insert(keyFromPassword_.end(), second.begin(), second.end());
}

void TCREncryptor::PrepareEncryptor() {
  // Chosen anew on each call, so a changed HashAlgorithm takes effect with the next value.
  // HashSize reads through hash_ and must therefore run after this.
  hash_ = hashAlgorithm_ == haSHA1 ? static_cast<THashAlgorithm*>(&hashSHA1_) : &hashMD5_;
  if (!encryptor_) {
    switch (encryptionAlgorithm_) {
      case eaTripleDES: encryptor_ = std::make_unique<TCipher_3DES>(); break;
      case eaBlowfish: encryptor_ = std::make_unique<TCipher_Blowfish>(); break;
      case eaAES128:
      case eaAES192:
      case eaAES256: encryptor_ = std::make_unique<TCipher_Rijndael>(); break;
      case eaCast128: encryptor_ = std::make_unique<TCipher_Cast128>(); break;
      case eaRC4: encryptor_ = std::make_unique<TCipher_RC4>(); break;
    }
    encryptor_->SetMode(cmCBC);
  }
  // RC4 is re-keyed for every value, so each starts from the freshly keyed keystream.
  if (encryptor_->Initialized() && encryptionAlgorithm_ != eaRC4) return;
  // An explicit key wins over the password and is handed over at its full length; the lengths
  // chosen below apply to password keys only.
  if (!key_.empty()) {
    encryptor_->SetKey(key_);
    return;
  }
  if (password_.empty()) throw Exception(u"Key is invalid. Set Key or Password first");
  std::size_t keyLength = 0;
  switch (encryptionAlgorithm_) {
    case eaAES128: keyLength = 16; break;
    case eaAES192: keyLength = 24; break;
    case eaAES256: keyLength = 32; break;
    // The cap of 32 keeps the length within the 36 derived bytes.
    default: keyLength = std::min<std::size_t>(static_cast<std::size_t>(encryptor_->KeySize()), 32); break;
  }
  encryptor_->SetKey(keyFromPassword_.data(), keyLength);
}

// Zero under ehTag and ehNone, which lets the size formulas below serve the modes with and without
// a digest alike.
std::size_t TCREncryptor::HashSize() const {
  return dataHeader_ == ehTagAndHash ? static_cast<std::size_t>(hash_->HashSize()) : 0;
}

TBytes TCREncryptor::EncryptBytes(const Byte* data, Cardinal& length) {
  if (data == nullptr && length > 0) throw Exception(u"Invalid input arguments");
  PrepareEncryptor();
  const std::size_t n = length;
  if (dataHeader_ == ehNone) {
    if (n == 0) return {};
    TBytes result(data, data + n);
    // Clearing the IV starts each value on a fresh chain; otherwise its first block would depend
    // on the value processed before it.
    encryptor_->ClearIV();
    encryptor_->EncodeBuffer(result.data(), result.data(), n);
    return result;
  }
  const auto blockSize = static_cast<std::size_t>(encryptor_->BlockSize());
  const std::size_t digestSize = HashSize();
  // With 8-byte blocks, a SHA-1 digest and n = 5, this is 8 * (33 / 8 + 1) = 40, so the result has
  // 64 bytes. The + 1 always leaves between one byte and a full block of filler, here 7 bytes.
  // Padded includes the digest, which is what makes P a multiple of the block size.
  const std::size_t padded = blockSize * ((n + digestSize + 8) / blockSize + 1);
  TBytes result(padded + kHeaderSize);
  std::copy(std::begin(kTag), std::end(kTag), result.begin());
  EncryptionRandom().Random(result.data() + kIVOffset, kIVSize);
  encryptor_->SetIV(result.data(), kIVOffset, kIVSize);
  WriteLittleEndian<4>(result, kHeaderSize, kSentinel);
  WriteLittleEndian<4>(result, kHeaderSize + 4, static_cast<std::uint32_t>(n));
  if (n > 0) std::copy(data, data + n, result.begin() + static_cast<std::ptrdiff_t>(kHeaderSize + 8));
  const std::size_t fillerOffset = kHeaderSize + 8 + n;
  EncryptionRandom().Random(result.data() + fillerOffset, padded - n - digestSize - 8);
  if (digestSize > 0) {
    hash_->Initialize();
    // The digest covers the caller's n plaintext bytes only, neither the length field nor the
    // filler, so decryption can recompute it from the recovered value.
    const TBytes digest = hash_->ComputeHash(data, 0, n);
    std::copy(digest.begin(), digest.end(),
              result.begin() + static_cast<std::ptrdiff_t>(kHeaderSize + padded - digestSize));
  }
  // Stops short of the digest, which stays in clear. In the example above that is 40 - 20 = 20
  // bytes, not a whole number of 8-byte blocks, so the cipher has to cope with a partial last
  // block.
  encryptor_->EncodeBuffer(result.data() + kHeaderSize, result.data() + kHeaderSize, padded - digestSize);
  length = static_cast<Cardinal>(result.size());
  return result;
}

rtl::Variant TCREncryptor::EncryptValue(const Byte* data, Word dataType, Cardinal& length) {
  if (dataType != dtAStr && dataType != dtWStr && dataType != dtBytes && dataType != dtMemo && dataType != dtWideMemo)
    typeCannotBeEncrypted(dataType);
  // Length now holds the sealed size, and the cases below scale it to the stored form. For 64
  // sealed bytes, dtAStr, dtWStr and dtMemo report 128, while dtWideMemo reports 256 because it
  // counts the bytes of its UTF-16 digits.
  const TBytes sealed = EncryptBytes(data, length);
  switch (dataType) {
    case dtAStr:
      length *= 2;
      return rtl::Variant(hexText(sealed));
    case dtWStr:
      length *= 2;
      return rtl::Variant::FromOleStr(hexText(sealed));
    case dtMemo: {
      length *= 2;
      const String text = hexText(sealed);
      // Hexadecimal digits are plain ASCII, so narrowing each character to one byte loses nothing.
      return byteArray(TBytes(text.begin(), text.end()));
    }
    case dtWideMemo:
      length *= 4;
      return byteArray(utf16Bytes(hexText(sealed)));
    default:
      return byteArray(sealed);
  }
}

void TCREncryptor::DecryptValue(void* data, Word dataType, Cardinal& length,
                                TCRDecryptedDataType& decryptedDataType) {
  if (dataType == dtBlob) {
    if (data == nullptr) throw Exception(u"Invalid input arguments");
    DecryptBlob(*static_cast<TBlob*>(data), length, decryptedDataType);
    return;
  }
  auto* bytes = static_cast<Byte*>(data);
  // Without a header there is no tag, sentinel or digest to test, so the value is reported as
  // decrypted whatever the key was.
  if (dataHeader_ == ehNone) {
    PrepareEncryptor();
    decryptedDataType = ddtDecrypted;
    encryptor_->ClearIV();
    DecryptWithoutHeader(bytes, dataType, length);
    return;
  }
  DecryptWithHeader(bytes, dataType, length, decryptedDataType);
}

void TCREncryptor::DecryptWithoutHeader(Byte* data, Word dataType, Cardinal& length) {
  // Text lengths are bounded by the caller's length, never read past it.
  switch (dataType) {
    // The string types end at a terminating zero, while memos use their whole length. Length
    // counts UTF-16 units for dtWStr but bytes for dtWideMemo, hence the halving there. Decoding
    // stops at the first pair that is not hexadecimal, so length may come out shorter than half
    // the digits.
    case dtAStr: length = static_cast<Cardinal>(hexToBytesInPlace<char>(data, boundedTextLength<char>(data, length))); break;
    case dtMemo: length = static_cast<Cardinal>(hexToBytesInPlace<char>(data, length)); break;
    case dtWStr:
      length = static_cast<Cardinal>(hexToBytesInPlace<char16_t>(data, boundedTextLength<char16_t>(data, length)));
      break;
    case dtWideMemo: length = static_cast<Cardinal>(hexToBytesInPlace<char16_t>(data, length / 2)); break;
    default: break;
  }
  encryptor_->DecodeBuffer(data, data, length);
}

// Works in stages: recognize the tag and turn text into bytes, settle the size, decrypt and check
// the first block apart in tmpBuffer_, slide the plaintext down over the header, and finally
// compare the digest.
void TCREncryptor::DecryptWithHeader(Byte* data, Word dataType, Cardinal& length,
                                     TCRDecryptedDataType& decryptedDataType) {
  PrepareEncryptor();
  decryptedDataType = ddtNonEncrypted;
  // Recognize the value by its tag; anything else is returned unchanged.
  std::size_t size = 0;
  switch (dataType) {
    case dtAStr:
    case dtMemo: {
      const std::size_t characters = dataType == dtAStr ? boundedTextLength<char>(data, length) : length;
      if (!startsWithHexTag<char>(data, characters)) {
        // A plain string reports the characters before its terminator instead of the buffer's
        // capacity; a plain memo keeps the length it came with.
        if (dataType == dtAStr) length = static_cast<Cardinal>(characters);
        return;
      }
      // From here on the buffer holds bytes instead of digits, so an exception raised later leaves
      // the text already converted.
      size = hexToBytesInPlace<char>(data, characters);
      break;
    }
    case dtWStr:
    case dtWideMemo: {
      const std::size_t characters = dataType == dtWStr ? boundedTextLength<char16_t>(data, length) : length / 2;
      if (!startsWithHexTag<char16_t>(data, characters)) {
        if (dataType == dtWStr) length = static_cast<Cardinal>(characters);
        return;
      }
      size = hexToBytesInPlace<char16_t>(data, characters);
      break;
    }
    case dtBytes:
      if (length < kTagSize || !std::equal(std::begin(kTag), std::end(kTag), data)) return;
      size = length;
      break;
    default:
      typeCannotBeEncrypted(dataType);
  }
  // Kept because size is trimmed and rounded below, and the rounded size must still fit in the
  // bytes that were really there.
  const std::size_t available = size;
  const auto blockSize = static_cast<std::size_t>(encryptor_->BlockSize());
  const std::size_t digestSize = HashSize();
  if (size < digestSize + 32) invalidSize();
  size -= kHeaderSize;
  encryptor_->SetIV(data, kIVOffset, kIVSize);
  if (dataType == dtBytes) {
    // A fixed-length binary column pads the value with zero bytes.
    while (size > blockSize && data[kHeaderSize + size - 1] == 0) --size;
    // Trimming may also take zeros that belong to the digest, and rounding up restores them. With
    // 8-byte blocks, a 64-byte value in a 72-byte column starts at 48, trims to 40 and stays
    // there; if its digest ends in a zero byte, it trims to 39 and rounds back to 40.
    size = (size + blockSize - 1) / blockSize * blockSize;
    if (kHeaderSize + size > available) invalidSize();
  }
  if (size % blockSize != 0) invalidSize();
  if (digestSize > 0) hash_->Initialize();
  const std::size_t encrypted = size - digestSize;

  const std::size_t first = std::min(blockSize, encrypted);
  // Decrypting into tmpBuffer_ leaves the ciphertext in data untouched until sentinel and length
  // have passed.
  encryptor_->DecodeBuffer(data + kHeaderSize, tmpBuffer_.data(), first);
  // The sentinel tells a wrong key or damaged bytes from a value, with or without a digest.
  const std::span<const Byte> head(tmpBuffer_.data(), first);
  if (ReadLittleEndian<4>(head, 0) != kSentinel) throw EInvalidEncData(u"Encrypted data is corrupt");
  const std::size_t n = ReadLittleEndian<4>(head, 4);
  if (n > encrypted - 8) throw EInvalidEncData(u"Encrypted data is corrupt");
  // With 8-byte blocks the first block holds just sentinel and length, so this is 0. With 16-byte
  // blocks it carries up to 8 plaintext bytes, and a shorter value is complete here without a
  // second decryption.
  const std::size_t inFirst = std::min(n, first - 8);
  std::copy(tmpBuffer_.begin() + 8, tmpBuffer_.begin() + static_cast<std::ptrdiff_t>(8 + inFirst), data);
  tmpBuffer_.fill(0);
  if (n > inFirst) {
    // Continues the chain from the first block, which is why it must come second and start exactly
    // one block further on.
    encryptor_->DecodeBuffer(data + kHeaderSize + blockSize, data + kHeaderSize + blockSize, encrypted - blockSize);
    // The plaintext moves down over its own source, so the ranges may overlap. Since n is at most
    // encrypted - 8, it ends before the stored digest, which the comparison below still reads at
    // its old place.
    std::memmove(data + inFirst, data + kHeaderSize + blockSize, n - inFirst);
  }
  decryptedDataType = ddtDecrypted;
  length = static_cast<Cardinal>(n);
  if (digestSize == 0) return;
  const TBytes digest = hash_->ComputeHash(data, 0, n);
  if (std::equal(digest.begin(), digest.end(), data + kHeaderSize + encrypted)) return;
  switch (invalidHashAction_) {
    case ihFail: throw EInvalidHash(u"Encrypted data is corrupt - Invalid hash");
    case ihSkipData:
      length = 0;
      decryptedDataType = ddtError;
      break;
    // Keeps the length n and the ddtDecrypted state set before the comparison.
    case ihIgnoreError: break;
  }
}

void TCREncryptor::DecryptBlob(TBlob& blob, Cardinal& length, TCRDecryptedDataType& decryptedDataType) {
  TCRBlobData& content = *blob.GetData();
  const auto size = static_cast<std::size_t>(content.GetDataSize());
  length = static_cast<Cardinal>(size);
  PrepareEncryptor();
  if (dataHeader_ == ehNone) {
    decryptedDataType = ddtDecrypted;
    encryptor_->ClearIV();
    PieceCursor cursor(content.FirstPiece());
    decodeAcrossPieces(*encryptor_, tmpBuffer_, cursor, size);
    return;
  }
  decryptedDataType = ddtNonEncrypted;
  // The tag may itself be spread over several small pieces.
  std::array<Byte, kHeaderSize> header{};
  if (size < kTagSize) return;
  // Only 16 bytes are known to exist at this point; the IV is read with the whole header after the
  // size check.
  PieceCursor(content.FirstPiece()).Read(header.data(), kTagSize);
  if (!std::equal(std::begin(kTag), std::end(kTag), header.begin())) return;

  const auto blockSize = static_cast<std::size_t>(encryptor_->BlockSize());
  const std::size_t digestSize = HashSize();
  // Leaves at least 8 encrypted bytes after the header and before the digest, so the sentinel and
  // length have room and encrypted - 8 cannot wrap.
  if (size < digestSize + 32) invalidSize();
  PieceCursor(content.FirstPiece()).Read(header.data(), kHeaderSize);
  encryptor_->SetIV(header.data(), kIVOffset, kIVSize);
  if ((size - kHeaderSize) % blockSize != 0) invalidSize();
  if (digestSize > 0) hash_->Initialize();
  const std::size_t encrypted = size - kHeaderSize - digestSize;

  // The first block is checked before anything in the blob changes.
  PieceCursor cursor(content.FirstPiece());
  cursor.Advance(kHeaderSize);
  const std::size_t first = std::min(blockSize, encrypted);
  // Reads through a copy so that cursor stays at offset 24, where the decrypted block is written
  // back once it has passed the checks.
  PieceCursor(cursor).Read(tmpBuffer_.data(), first);
  encryptor_->DecodeBuffer(tmpBuffer_.data(), tmpBuffer_.data(), first);
  const std::span<const Byte> head(tmpBuffer_.data(), first);
  if (ReadLittleEndian<4>(head, 0) != kSentinel) throw EInvalidEncData(u"Encrypted data is corrupt");
  const std::size_t n = ReadLittleEndian<4>(head, 4);
  if (n > encrypted - 8) throw EInvalidEncData(u"Encrypted data is corrupt");
  cursor.Write(tmpBuffer_.data(), first);
  // Decrypts the filler along with the value; unlike the flat case, nothing is moved yet, so all
  // offsets still count from the blob's original start.
  decodeAcrossPieces(*encryptor_, tmpBuffer_, cursor, encrypted - first);

  if (digestSize > 0) {
    PieceCursor plain(content.FirstPiece());
    plain.Advance(kHeaderSize + 8);
    for (std::size_t left = n; left > 0;) {
      // The hash takes the plaintext piece by piece, which gives the same digest as hashing the
      // joined bytes.
      const std::size_t step = std::min(left, plain.Contiguous());
      hash_->TransformBlock(plain.Data(), 0, step, nullptr, 0);
      plain.Advance(step);
      left -= step;
    }
    // Adds no data and only completes the digest that Hash() returns.
    hash_->TransformFinalBlock(tmpBuffer_.data(), 0);
    PieceCursor stored(content.FirstPiece());
    stored.Advance(kHeaderSize + encrypted);
    stored.Read(tmpBuffer_.data(), digestSize);
    const TBytes& digest = hash_->Hash();
    const bool matches = std::equal(digest.begin(), digest.end(), tmpBuffer_.begin());
    tmpBuffer_.fill(0);
    if (!matches) {
      switch (invalidHashAction_) {
        case ihFail: throw EInvalidHash(u"Encrypted data is corrupt - Invalid hash");
        case ihSkipData:
          length = 0;
          decryptedDataType = ddtError;
          return;
        case ihIgnoreError: break;
      }
    }
  }
  // Comes last because the stored digest is located by its offset from the old start. Dropping 32
  // bytes removes tag, IV, sentinel and length, and truncating to n then cuts off filler and
  // digest.
  removeLeadingBytes(content, kHeaderSize + 8);
  content.Truncate(static_cast<Cardinal>(n));
  length = static_cast<Cardinal>(content.GetDataSize());
  decryptedDataType = ddtDecrypted;
}

TBytes TCREncryptor::EncodePasswordBytes(const TBytes& data) { return ComplementBytes(data); }

// Complementing twice restores the original, so one routine serves both directions. The call is
// virtual: a subclass that overrides only EncodePasswordBytes changes decoding too, which works
// only if its scrambling is its own inverse.
TBytes TCREncryptor::DecodePasswordBytes(const TBytes& data) { return EncodePasswordBytes(data); }

String TCREncryptor::EncryptedPasswordText() {
  return StoredPasswordText(password_, [this](const TBytes& data) { return EncodePasswordBytes(data); });
}

void TCREncryptor::ReadEncryptedPasswordText(const String& text) {
  // If the text decodes to the current password, SetPassword returns at once and the keyed cipher
  // stays in use.
  SetPassword(PasswordFromStoredText(text, [this](const TBytes& data) { return DecodePasswordBytes(data); }));
}

TBytes ComplementBytes(const TBytes& data) {
  TBytes result(data.size());
  // The operand is promoted to int before ~, and the cast keeps the low byte: 0x41 becomes 0xBE.
  std::transform(data.begin(), data.end(), result.begin(), [](Byte b) { return static_cast<Byte>(~b); });
  return result;
}

String StoredPasswordText(const String& password, const TPasswordBytesMethod& scramble) {
  // With ComplementBytes, the password "A" becomes the bytes 41 00, then BE FF, then the text
  // "BEFF".
  return hexText(scramble(utf16Bytes(password)));
}

String PasswordFromStoredText(const String& text, const TPasswordBytesMethod& unscramble) {
  if (text.empty()) return {};
  TBytes bytes(text.size() * sizeof(char16_t));
  std::memcpy(bytes.data(), text.data(), bytes.size());
  // The buffer first holds the UTF-16 digits themselves, which are decoded in place; the resize
  // then cuts it to the bytes actually decoded.
  bytes.resize(hexToBytesInPlace<char16_t>(bytes.data(), text.size()));
  const TBytes plain = unscramble(bytes);
  String password;
  for (std::size_t i = 0; i + 1 < plain.size(); i += 2)
    password += static_cast<char16_t>(plain[i] | (plain[i + 1] << 8));
  return password;
}

// The returned function holds the bare pointer, so the encryptor must outlive it. Settings are
// read at each call, so later changes to key, algorithm or header mode apply to functions already
// handed out; the same goes for the two below.
TBytesEncryptionMethod TCREncryptorUtils::BytesEncryptor(TCREncryptor* encryptor) {
  return [encryptor](const Byte* data, Cardinal& length) { return encryptor->EncryptBytes(data, length); };
}

TEncryptionMethod TCREncryptorUtils::Encryptor(TCREncryptor* encryptor) {
  return [encryptor](const Byte* data, Word dataType, Cardinal& length) {
    return encryptor->EncryptValue(data, dataType, length);
  };
}

TDecryptionMethod TCREncryptorUtils::Decryptor(TCREncryptor* encryptor) {
  return [encryptor](void* data, Word dataType, Cardinal& length, TCRDecryptedDataType& decryptedDataType) {
    encryptor->DecryptValue(data, dataType, length, decryptedDataType);
  };
}

}  // namespace velmora::dac
