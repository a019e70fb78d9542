/*
 * Computes message digests from data that arrives in pieces, and enciphers single AES blocks. The
 * Push methods gather bytes in FChunk and hand each full block to the subclass's ProcessChunk,
 * while FLength counts the message and also gives the fill level of the block. GetDigest absorbs
 * what is left, with padding, and writes the result; after that the object needs Reset before
 * another message. The static Hash runs the whole sequence on a new object chosen by name.
 * TCryptoAES stands apart and shares no state with the digests.
 */
#include "report/pdf/frxCrypto.h"

#include <algorithm>
#include <cstring>

#include "platform/rtl/Format.h"
#include "platform/rtl/Streams.h"

namespace velmora::report {

using rtl::Byte;

namespace {

// Whirlpool's substitution box, built from its 4-bit mini-boxes, and the products of every
// byte with the coefficients of its diffusion matrix cir(1, 1, 4, 1, 8, 5, 2, 9).
struct WhirlpoolTables {
  std::array<Byte, 256> sbox{};
  std::array<std::array<Byte, 256>, 8> mul{};
  // Row 0 of the round constants of rounds 1 to 10; the other rows are zero.
  std::array<std::array<Byte, 8>, 10> roundConstant{};

  WhirlpoolTables() {
    // E(u) = B^u in GF(2^4) with polynomial x^4 + x + 1 (13h) and B = x^3 + x + 1, E(F) = 0.
    std::array<Byte, 16> e{}, eInverse{};
    Byte power = 1;
    for (int u = 0; u < 15; ++u) {
      // The successive powers of B run through the 15 nonzero values, which leaves 0 for e[15] and
      // makes e invertible.
      e[u] = power;
      power = multiply4(power, 0x0B);
    }
    e[15] = 0;
    for (int u = 0; u < 16; ++u) eInverse[e[u]] = static_cast<Byte>(u);
    static constexpr Byte r[16] = {0x7, 0xC, 0xB, 0xD, 0xE, 0x4, 0x9, 0xF, 0x6, 0x3, 0x8, 0xA, 0x2, 0x5, 0x1, 0x0};
    for (int x = 0; x < 256; ++x) {
      // For x = 0, high is e[0] = 1 and low is eInverse[0] = 15. mixed is r[14] = 1, so the entry
      // is e[0] in the upper half and eInverse[14] = 8 in the lower, 18h.
      const Byte high = e[x >> 4];
      const Byte low = eInverse[x & 15];
      const Byte mixed = r[high ^ low];
      sbox[x] = static_cast<Byte>(e[high ^ mixed] << 4 | eInverse[low ^ mixed]);
    }
    static constexpr Byte coefficient[8] = {1, 1, 4, 1, 8, 5, 2, 9};
    for (int j = 0; j < 8; ++j) {
      for (int x = 0; x < 256; ++x) mul[j][x] = multiply8(static_cast<Byte>(x), coefficient[j]);
    }
    for (int round = 0; round < 10; ++round) {
      // Round 0 takes S-box entries 0 to 7 and round 9 entries 72 to 79, so the S-box must be
      // filled first.
      for (int j = 0; j < 8; ++j) roundConstant[round][j] = sbox[8 * round + j];
    }
  }

  static Byte multiply4(Byte a, Byte b) {
    Byte product = 0;
    for (int bit = 0; bit < 4; ++bit) {
      if (b & (1 << bit)) product ^= a;
      a = static_cast<Byte>(a << 1);
      // Bit 4 marks an overflow out of the 4-bit field, and the polynomial folds it back: 8 times
      // 2 gives 10h, then 3.
      if (a & 0x10) a ^= 0x13;
    }
    return product;
  }

  static Byte multiply8(Byte a, Byte b) {
    // factor is wider than a byte so that the ninth bit survives the shift until it is reduced:
    // 80h doubled is 100h, then 1Dh.
    unsigned product = 0, factor = a;
    for (int bit = 0; bit < 8; ++bit) {
      if (b & (1 << bit)) product ^= factor;
      factor <<= 1;
      if (factor & 0x100) factor ^= 0x11D;
    }
    return static_cast<Byte>(product);
  }
};

const WhirlpoolTables& whirlpoolTables() {
  // Built on the first call and shared from then on; the language makes this initialization happen
  // once even with several threads.
  static const WhirlpoolTables tables;
  return tables;
}

using WhirlpoolState = std::array<Byte, 64>;  // row-major: [8 * row + column]

// One round function without the key: substitution, column shift down by the column's
// index, and each row times the circulant matrix.
WhirlpoolState whirlpoolRound(const WhirlpoolState& a, const WhirlpoolTables& t) {
  WhirlpoolState shifted{};
  for (int i = 0; i < 8; ++i) {
    // Adding 8 keeps the row index from going negative: in column 3, row 1 takes its byte from row
    // 6.
    for (int j = 0; j < 8; ++j) shifted[8 * i + j] = t.sbox[a[8 * ((i - j + 8) % 8) + j]];
  }
  WhirlpoolState mixed{};
  for (int i = 0; i < 8; ++i) {
    for (int k = 0; k < 8; ++k) {
      Byte sum = 0;
      // The coefficient depends only on k - j modulo 8, which makes the matrix circulant; addition
      // in the field is xor.
      for (int j = 0; j < 8; ++j) sum ^= t.mul[(k - j + 8) % 8][shifted[8 * i + j]];
      mixed[8 * i + k] = sum;
    }
  }
  return mixed;
}

}  // namespace

// ---- TCryptoHash ----

void TCryptoHash::Reset() { FLength = 0; }

void TCryptoHash::Push(Byte b) {
  // The slot has to be found before FLength grows. A Pending of 0 afterwards means that the block
  // has just been filled.
  FChunk[Pending()] = b;
  ++FLength;
  if (Pending() == 0) ProcessChunk(FChunk.data());
}

void TCryptoHash::Push(const void* Data, std::size_t Size) {
  const Byte* bytes = static_cast<const Byte*>(Data);
  while (Size > 0) {
    const std::size_t pending = Pending();
    // Takes no more than the block still holds. With 10 of 64 bytes pending, 100 new bytes go in
    // as 54, which completes a block, and 46, which wait.
    const std::size_t taken = std::min(Size, FChunk.size() - pending);
    std::memcpy(FChunk.data() + pending, bytes, taken);
    FLength += taken;
    bytes += taken;
    Size -= taken;
    if (Pending() == 0) ProcessChunk(FChunk.data());
  }
}

void TCryptoHash::Push(rtl::TStream* Stream) {
  Stream->SetPosition(0);
  std::vector<Byte> piece(FChunk.size());
  for (;;) {
    const rtl::Integer read = Stream->Read(piece.data(), static_cast<rtl::Integer>(piece.size()));
    // Short reads are fine, since Push joins the pieces; a count of 0 or less ends the message.
    if (read <= 0) break;
    Push(piece.data(), static_cast<std::size_t>(read));
  }
}

void TCryptoHash::FinishPadding(std::size_t n, bool littleEndian) {
  // The length must be taken before the padding, because Push counts the padding bytes in FLength
  // too.
  const std::uint64_t bits = FLength * 8;
  // If the 80h byte lands past the start of the length field, the zeros run through the end of
  // this block and into another. With 64-byte blocks and n = 32, a 40-byte tail is filled to 64,
  // absorbed and followed by 32 zeros.
  Push(Byte{0x80});
  while (Pending() != FChunk.size() - n) Push(Byte{0});
  Byte* field = FChunk.data() + FChunk.size() - n;
  // FChunk still holds bytes of the block before, so the field is cleared first; a field wider
  // than 8 bytes keeps zeros in its upper part.
  std::memset(field, 0, n);
  for (std::size_t k = 0; k < sizeof bits && k < n; ++k) {
    const Byte value = static_cast<Byte>(bits >> (8 * k));
    if (littleEndian) field[k] = value;
    else field[n - 1 - k] = value;
  }
  // The field was written directly without moving FLength, so Push cannot notice that the block is
  // full.
  ProcessChunk(FChunk.data());
}

void TCryptoHash::CheckDigestSize(std::size_t size) const {
  if (size != DigestSize()) {
    throw rtl::EAssertionFailed(rtl::Format(u"Digest size %d differs from %d",
                                            {static_cast<rtl::Integer>(size), static_cast<rtl::Integer>(DigestSize())}));
  }
}

std::unique_ptr<TCryptoHash> TCryptoHash::Create(const rtl::String& Name) {
  if (Name == u"MD5") return std::make_unique<TCryptoMD5>();
  if (Name == u"SHA1") return std::make_unique<TCryptoSHA1>();
  if (Name == u"Whirlpool") return std::make_unique<TCryptoWhirlpool>();
  if (Name == u"Jenkins") return std::make_unique<TCryptoJenkins>();
  return nullptr;
}

void TCryptoHash::Hash(const rtl::String& Name, Byte* Digest, std::size_t DigestSize, const void* Data,
                       std::size_t Size) {
  // The new digest is used without a Reset, so each class has to be ready for a message as
  // constructed.
  const std::unique_ptr<TCryptoHash> hash = Create(Name);
  if (!hash) throw ECryptoHashUnknown(rtl::Format(u"Hash function %s is unknown", {Name}));
  hash->Push(Data, Size);
  hash->GetDigest(Digest, DigestSize);
}

void TCryptoHash::Hash(const rtl::String& Name, Byte* Digest, std::size_t DigestSize, const rtl::AnsiString& s) {
  Hash(Name, Digest, DigestSize, s.data(), s.size());
}

// ---- MD5 and SHA-1 over the dac/net cores ----

template <class Core, std::size_t Size>
void TCryptoCoreHash<Core, Size>::Reset() {
  TCryptoHash::Reset();
  FState.Initialize();
}

template <class Core, std::size_t Size>
void TCryptoCoreHash<Core, Size>::ProcessChunk(const Byte* chunk) {
  FState.TransformBlock(chunk, 0, 64, nullptr, 0);
}

template <class Core, std::size_t Size>
void TCryptoCoreHash<Core, Size>::GetDigest(Byte* Digest, std::size_t DigestBytes) {
  // Checked before anything is finished, so a wrong size leaves the message as it was.
  CheckDigestSize(DigestBytes);
  // Hands over the 0 to 63 bytes still pending; the core does the finishing, so FinishPadding is
  // not used here.
  FState.TransformFinalBlock(FChunk.data(), Pending());
  std::copy_n(FState.Hash().begin(), Size, Digest);
}

// The member bodies are visible only in this file and the header declares both instantiations
// extern, so they must be produced here. Another core needs its own line in both places.
template class TCryptoCoreHash<dac::THash_MD5, 16>;
template class TCryptoCoreHash<dac::THash_SHA1, 20>;

// ---- Whirlpool ----

void TCryptoWhirlpool::Reset() {
  TCryptoHash::Reset();
  FState.fill(0);
}

// Miyaguchi-Preneel over the dedicated block cipher W: H = W_H(m) xor H xor m.
void TCryptoWhirlpool::ProcessChunk(const Byte* chunk) {
  const WhirlpoolTables& t = whirlpoolTables();
  // The previous hash value serves as the cipher key, and FState stays untouched until the final
  // xor needs it again.
  WhirlpoolState key = FState;
  WhirlpoolState state{};
  for (int k = 0; k < 64; ++k) state[k] = static_cast<Byte>(chunk[k] ^ key[k]);
  for (int round = 0; round < 10; ++round) {
    // The key goes through the same round function as the data, with the round constant in place
    // of a key. It must advance before the state, which is xored with the new round key.
    key = whirlpoolRound(key, t);
    for (int j = 0; j < 8; ++j) key[j] ^= t.roundConstant[round][j];
    state = whirlpoolRound(state, t);
    for (int k = 0; k < 64; ++k) state[k] ^= key[k];
  }
  for (int k = 0; k < 64; ++k) FState[k] ^= static_cast<Byte>(state[k] ^ chunk[k]);
}

void TCryptoWhirlpool::GetDigest(Byte* Digest, std::size_t Size) {
  CheckDigestSize(Size);
  // Whirlpool's length field is 32 bytes with the most significant byte first.
  FinishPadding(32, false);
  std::copy(FState.begin(), FState.end(), Digest);
}

// ---- Jenkins ----

void TCryptoJenkins::Reset() {
  TCryptoHash::Reset();
  FState = 0;
}

void TCryptoJenkins::ProcessChunk(const Byte* chunk) {
  for (std::size_t k = 0; k < 64; ++k) {
    FState += chunk[k];
    // Multiplying by 1025 is the same as adding the value shifted left by 10. The arithmetic wraps
    // modulo 2^32 by design of the hash.
    FState *= 1025;
    FState ^= FState >> 6;
  }
}

void TCryptoJenkins::GetDigest(Byte* Digest, std::size_t Size) {
  CheckDigestSize(Size);
  // The padding is mixed in like message bytes, so even an empty message passes through one
  // 64-byte block before the final mix.
  FinishPadding(32, true);
  FState *= 9;
  FState ^= FState >> 11;
  FState *= 32769;
  // The digest is stored with the least significant byte first, whatever the machine's byte order.
  for (int k = 0; k < 4; ++k) Digest[k] = static_cast<Byte>(FState >> (8 * k));
}

// ---- AES ----

TCryptoAES::TCryptoAES(const Byte* Key, std::size_t KeyLength) {
  if (KeyLength != 16 && KeyLength != 24 && KeyLength != 32) {
    throw ECryptoAESInvalidKeyLength(rtl::Format(u"AES-%d is undefined", {static_cast<rtl::Integer>(KeyLength * 8)}));
  }
  // Key lengths of 16, 24 and 32 bytes give 10, 12 and 14 rounds.
  FNr = static_cast<int>(KeyLength / 4) + 6;
  // ECB handles each block independently, so no call affects the next one.
  cipher_.SetMode(dac::cmECB);
  cipher_.SetKey(Key, KeyLength);
}

void TCryptoAES::Encrypt(Byte* Output, const Byte* Input) {
  // The copy lets Output and Input be the same block, which EncryptState relies on.
  std::array<Byte, 16> block{};
  std::copy_n(Input, 16, block.begin());
  cipher_.EncodeBuffer(block.data(), Output, 16);
}

void TCryptoAES::Decrypt(Byte* Output, const Byte* Input) {
  std::array<Byte, 16> block{};
  std::copy_n(Input, 16, block.begin());
  cipher_.DecodeBuffer(block.data(), Output, 16);
}

namespace {

std::array<Byte, 16> stateBytes(const TCryptoAES::TState& state) {
  std::array<Byte, 16> bytes{};
  for (int c = 0; c < 4; ++c) {
    // Byte 6 of the block is row 2 of column 1; loadState is the exact inverse.
    for (int r = 0; r < 4; ++r) bytes[4 * c + r] = state[r][c];
  }
  return bytes;
}

void loadState(TCryptoAES::TState& state, const std::array<Byte, 16>& bytes) {
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) state[r][c] = bytes[4 * c + r];
  }
}

}  // namespace

void TCryptoAES::EncryptState(TState& State) {
  std::array<Byte, 16> bytes = stateBytes(State);
  // Goes through the virtual Encrypt, so a subclass that replaces it changes this method as well.
  Encrypt(bytes.data(), bytes.data());
  loadState(State, bytes);
}

void TCryptoAES::DecryptState(TState& State) {
  std::array<Byte, 16> bytes = stateBytes(State);
  Decrypt(bytes.data(), bytes.data());
  loadState(State, bytes);
}

}  // namespace velmora::report
