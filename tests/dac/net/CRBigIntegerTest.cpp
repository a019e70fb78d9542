/*
 * Checks big integer arithmetic in two ways: small hand-picked cases with known results and exact
 * error messages, and a large random batch compared with Python's own integers. For the batch,
 * operands come from a seeded generator, each operation and its result become one text line, and a
 * Python script recomputes every line. The line format is shared by hexOf, the switch in the last
 * test and the script, so a change to one needs the same change in the others.
 */
#include "dac/net/CRBigInteger.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <sstream>
#include <string>

#include "dac/net/CRRNG.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Strings.h"
#include "tests/dac/net/TestBytes.h"
#include "tests/support/Process.h"

namespace velmora::dac {
namespace {

using rtl::S;
using rtl::TBytes;
using testing::FromHex;
using testing::ToHex;

// Turns a thrown rtl::Exception into its message so that tests can compare the exact text. If
// nothing is thrown, the placeholder matches no expected message and the comparison fails.
// Exceptions of other types pass through to the test framework.
std::string messageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const rtl::Exception& e) {
    return e.what();
  }
  return "(no exception)";
}

std::string dec(const TBigInteger& value) { return rtl::StringToUTF8(value.ToString()); }

TBigInteger parse(const char* text, int radix = 10) { return TBigInteger(S(text), radix); }

TEST(CRBigIntegerTest, BytesInAndOut) {
  // Byte arrays are read with the most significant byte first, so 01 00 is 256. GetBytes with a
  // length pads zeros on the left, and an empty array counts as zero, which is written as one 00
  // byte.
  const TBigInteger v(FromHex("0100"));
  EXPECT_EQ(dec(v), "256");
  EXPECT_EQ(ToHex(v.GetBytes()), "0100");
  EXPECT_EQ(ToHex(v.GetBytes(4)), "00000100");
  EXPECT_EQ(ToHex(TBigInteger(TBytes{}).GetBytes()), "00");
  EXPECT_EQ(ToHex(TBigInteger(0).GetBytes(3)), "000000");
  EXPECT_EQ(ToHex(TBigInteger(FromHex("0000ff01")).GetBytesLE()), "01ff");
  EXPECT_EQ(ToHex(TBigInteger::GetBigIntegerLE(FromHex("01020000"))), "0201");
  TBytes dest(4, 0xEE);
  // The return value is the number of bytes written. Offset 1 receives 00 01, low byte first, and
  // the EE bytes on both sides show that nothing else was touched.
  EXPECT_EQ(TBigInteger::PutBigIntegerLE(v, dest, 1), 2);
  EXPECT_EQ(ToHex(dest), "ee0001ee");
  // Words are 32 bits wide with the most significant first, so {1, 0} is 2 to the power 32.
  EXPECT_EQ(dec(TBigInteger(TBigInteger::Words{1, 0})), "4294967296");

  // 256 needs two bytes, so a length of 1 is refused rather than cutting the value. The last case
  // fails because two bytes do not fit at offset 3 of a 4-byte array.
  EXPECT_EQ(messageOf([&] { v.GetBytes(1); }), "Invalid input arguments");
  EXPECT_EQ(messageOf([&] { v.GetBytes(0); }), "Invalid input arguments");
  EXPECT_EQ(messageOf([&] { TBigInteger(FromHex("0102"), 1, 2); }), "Invalid input arguments");
  EXPECT_EQ(messageOf([&] { TBigInteger::GetBigIntegerLE(FromHex("01"), 0, 2); }), "Invalid input arguments");
  EXPECT_EQ(messageOf([&] { TBigInteger::PutBigIntegerLE(v, dest, 3); }), "Invalid input arguments");
}

TEST(CRBigIntegerTest, SignedValuesAndTheirRules) {
  const TBigInteger minusOne(-1);
  EXPECT_EQ(dec(minusOne), "-1");
  EXPECT_TRUE(minusOne.IsNegative());
  EXPECT_EQ(dec(minusOne.Abs()), "1");
  // The second argument makes the constructor take the 64 bits as unsigned, so -1 becomes 2^64 -
  // 1.
  EXPECT_EQ(dec(TBigInteger(-1, true)), "18446744073709551615");
  EXPECT_EQ(minusOne.LongValue(), 0xFFFFFFFFFFFFFFFFull);
  // Mod_ gives a result that is not negative, while Div_ rounds toward zero. For -7 and 3 that is
  // 2 and -2, so quotient times divisor plus remainder does not give back the dividend when signs
  // are mixed: -2 * 3 + 2 is -4. The Python script follows the same two rules.
  EXPECT_EQ(dec(TBigInteger(-7).Mod_(3)), "2");
  EXPECT_EQ(dec(TBigInteger(-7).Div_(3)), "-2");
  EXPECT_EQ(dec(TBigInteger(7).Div_(-3)), "-2");
  EXPECT_EQ(dec(TBigInteger(-6).Mod_(3)), "0");
  EXPECT_EQ(messageOf([&] { minusOne.BitCount(); }), "Value negative underflow");
  EXPECT_EQ(TBigInteger(0).BitCount(), 0);
  EXPECT_EQ(TBigInteger(256).BitCount(), 9);
}

TEST(CRBigIntegerTest, RadixText) {
  EXPECT_EQ(rtl::StringToUTF8(TBigInteger(255).ToString(16)), "FF");
  EXPECT_EQ(rtl::StringToUTF8(TBigInteger(0).ToString(2)), "0");
  // Outer spaces and leading zeros are dropped, but a space between digits is an error, as is
  // "-0". Letters are read in either case, and output uses capitals: "zz" in radix 36 is 35 * 36 +
  // 35 = 1295.
  EXPECT_EQ(dec(parse("  -000123  ")), "-123");
  EXPECT_EQ(dec(parse("zz", 36)), "1295");
  EXPECT_EQ(dec(parse("")), "0");
  EXPECT_EQ(messageOf([] { TBigInteger(37).ToString(37); }), "Radix must be in following range: [2..36]");
  EXPECT_EQ(messageOf([] { parse("-0"); }), "Value negative underflow");
  EXPECT_EQ(messageOf([] { parse("1G", 16); }), "Invalid input arguments");
  EXPECT_EQ(messageOf([] { parse("12 3"); }), "Invalid input arguments");
}

TEST(CRBigIntegerTest, ModularOperations) {
  EXPECT_EQ(dec(TBigInteger(4).ModPow(13, 497)), "445");
  EXPECT_EQ(dec(TBigInteger(4).ModPow(0, 497)), "1");
  // Only the size of a negative modulus counts: 4^5 = 1024, and 1024 - 2 * 497 = 30.
  EXPECT_EQ(dec(TBigInteger(4).ModPow(5, -497)), "30");
  EXPECT_EQ(dec(TBigInteger(3).ModInverse(11)), "4");
  EXPECT_EQ(dec(TBigInteger(1).ModInverse(11)), "1");
  EXPECT_EQ(messageOf([] { TBigInteger(2).ModInverse(4); }), "The BigInteger value has no inverse");
  EXPECT_EQ(messageOf([] { TBigInteger(2).ModPow(-1, 5); }), "Only positive exponent is allowed");
  // A negative base is refused with the same message as a negative exponent.
  EXPECT_EQ(messageOf([] { TBigInteger(-2).ModPow(1, 5); }), "Only positive exponent is allowed");
  EXPECT_EQ(dec(TBigInteger(12).ModMul(10, 7)), "1");
  // Operands far larger than the modulus go beyond what its Barrett constant covers.
  const TBigInteger big = parse("340282366920938463463374607431768211457");
  // The product has 257 bits against a 20-bit modulus. The expected value goes through Mul and
  // Mod_, so it does not depend on ModMul.
  EXPECT_EQ(dec(big.ModMul(big, 1000003)), dec(big.Mul(big).Mod_(1000003)));
  EXPECT_EQ(dec(TBigInteger(-12).ModMul(10, 7)), "6");

  const TBigInteger n(1000003);
  // BarrettReduction fails until PrepareForBarrettReduction has been called on the modulus object
  // itself. The prepared constant stays with n, even though n is const.
  EXPECT_EQ(messageOf([&] { TBigInteger(5).BarrettReduction(n); }), "Invalid input arguments");
  n.PrepareForBarrettReduction();
  EXPECT_EQ(dec(parse("123456789012345").BarrettReduction(n)), "643091");
}

// A modulus of 1 reduces everything to 0; 0 as divisor or modulus is an error, never a trap.
TEST(CRBigIntegerTest, ZeroDivisorsAndModulusOneAreHandled) {
  // Modulo 1 the only residue is 0, so a shortcut that answers 1 for a zero exponent would fail
  // here.
  EXPECT_EQ(dec(TBigInteger(5).ModPow(0, 1)), "0");
  EXPECT_EQ(dec(TBigInteger(5).ModPow(3, 1)), "0");
  // The last case divides a value wider than 64 bits by 40 zero bytes, so zero has to be
  // recognised by value and not by the length of the array.
  const std::function<void()> cases[] = {
      [] { TBigInteger(5).Div_(0); },
      [] { TBigInteger(5).Mod_(0); },
      [] { TBigInteger(0).Div_(TBigInteger(0)); },
      [] { TBigInteger(5).ModPow(3, 0); },
      [] { TBigInteger(5).ModMul(3, 0); },
      [] { TBigInteger(5).ModInverse(0); },
      [] { parse("123456789012345678901234567890").Div_(TBigInteger(TBytes(40, 0))); },
  };
  for (const auto& action : cases) EXPECT_EQ(messageOf(action), "Invalid input arguments");
}

TEST(CRBigIntegerTest, ProbablePrimes) {
  struct Case {
    const char* value;
    bool prime;
  };
  // The sign is ignored, so -7 counts as prime. The last two values are 2^127 - 1, which is prime,
  // and 2^127 + 1, which is divisible by 3.
  const Case cases[] = {{"0", false},    {"1", false},   {"2", true},     {"3", true},      {"5", true},
                        {"7", true},     {"1999", true}, {"2001", false}, {"561", false},   {"4", false},
                        {"2003", true},  {"4000037", true}, {"-7", true},
                        // Carmichael numbers and a strong pseudoprime to several small bases.
                        {"41041", false}, {"3215031751", false},
                        {"170141183460469231731687303715884105727", true},
                        {"170141183460469231731687303715884105729", false}};
  // Small primes must pass every time: run each check repeatedly.
  for (const auto& c : cases)
    for (int repeat = 0; repeat < 20; ++repeat) EXPECT_EQ(parse(c.value).IsProbablePrime(8), c.prime) << c.value;

  TScRandomLFSR rand;
  const TBigInteger prime = TBigInteger::GenPseudoPrime(96, 10, &rand);
  // The generated prime must have exactly the requested length, so its top bit is set.
  EXPECT_EQ(prime.BitCount(), 96);
  EXPECT_TRUE(prime.IsOdd());
  EXPECT_EQ(messageOf([&] { TBigInteger::GenPseudoPrime(1, 10, &rand); }), "Invalid input arguments");
  TBigInteger value;
  EXPECT_EQ(messageOf([&] { value.GenRandomBits(8, nullptr); }), "Internal Error");
}

// Big integers as text the python side reads: sign and hexadecimal magnitude.
std::string hexOf(const TBigInteger& value) {
  std::string text = value.IsNegative() ? "-" : "";
  return text + ToHex(value.GetBytes());
}

class RandomOperands {
 public:
  // A fixed seed repeats the same operands on each run with the same standard library. The
  // distributions are not specified bit for bit, so another library may draw different ones.
  explicit RandomOperands(std::uint64_t seed) : engine_(seed) {}

  TBigInteger Next(int maxBits, bool allowNegative = true) {
    // The length is drawn first, so short values and zero turn up regularly. Drawing evenly over
    // all values would almost always give full-length numbers.
    const int bits = std::uniform_int_distribution<int>(0, maxBits)(engine_);
    TBytes bytes((static_cast<std::size_t>(bits) + 7) / 8);
    for (auto& b : bytes) b = static_cast<rtl::Byte>(engine_());
    // Clears the bits above the drawn length in the leading byte. For 13 bits there are 2 bytes
    // and the mask is 0x1F.
    if (!bytes.empty() && bits % 8 != 0) bytes[0] &= static_cast<rtl::Byte>((1u << (bits % 8)) - 1);
    TBigInteger value(bytes);
    if (allowNegative && (engine_() & 1)) value = value.Negate();
    return value;
  }
  int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(engine_); }

 private:
  std::mt19937_64 engine_;
};

// Recomputes each line and prints at most ten mismatches, then a summary. tdiv exists because
// Python's // rounds down while Div_ rounds toward zero, and abs(b) matches Mod_. Bit operations
// and right shifts on negative numbers follow Python, which acts as if the sign bit were repeated
// without end. Each operation name needs its own branch, since want otherwise keeps the value from
// the line before. The script exits with 0 even after mismatches.
const char* const kChecker = R"PY(
import sys
def num(t):
    return -int(t[1:], 16) if t.startswith('-') else int(t, 16)
def tdiv(a, b):
    q = abs(a) // abs(b)
    return -q if (a < 0) != (b < 0) else q
failures = 0
count = 0
for line in open(sys.argv[1]):
    f = line.split()
    if not f:
        continue
    count += 1
    op = f[0]
    if op == 'radix':
        r, a, text = int(f[1]), num(f[2]), f[3]
        ok = int(text, r) == a and (text == text.upper())
    else:
        args = [num(x) for x in f[1:-1]]
        got = f[-1]
        a = args[0]
        b = args[1] if len(args) > 1 else None
        if op == 'add': want = a + b
        elif op == 'sub': want = a - b
        elif op == 'mul': want = a * b
        elif op == 'div': want = tdiv(a, b)
        elif op == 'mod': want = a % abs(b)
        elif op == 'and': want = a & b
        elif op == 'or': want = a | b
        elif op == 'xor': want = a ^ b
        elif op == 'shl': want = a << b
        elif op == 'shr': want = a >> b
        elif op == 'gcd':
            import math
            want = math.gcd(a, b)
        elif op == 'modpow': want = pow(a, b, args[2])
        elif op == 'inv':
            try:
                want = pow(a, -1, b)
            except ValueError:
                want = None
        if want is None:
            ok = got == 'noinv'
        else:
            ok = got != 'noinv' and num(got) == want
    if not ok:
        failures += 1
        if failures <= 10:
            print('FAIL', line.strip())
print('checked', count, 'failed', failures)
)PY";

// 100,000 random operations checked by python3 in one batch.
TEST(CRBigIntegerTest, RandomOperationsAgreeWithPython) {
  RandomOperands random(20261212);
  std::ostringstream lines;
  constexpr int kOperations = 100000;
  for (int i = 0; i < kOperations; ++i) {
    const int kind = i % 14;
    // About one operation in ten uses long operands of up to 1600 bits. One b in four is limited
    // to 40 bits, so operands of very different lengths meet.
    const int maxBits = random.Pick(0, 9) == 0 ? 1600 : 300;
    const TBigInteger a = random.Next(maxBits);
    TBigInteger b = random.Next(random.Pick(0, 3) == 0 ? 40 : maxBits);
    // Div_ and Mod_ throw on a zero divisor, and so would Python, so zero is replaced for these
    // two kinds only.
    if (b.IsZero() && kind >= 3 && kind <= 4) b = TBigInteger(1);
    switch (kind) {
      case 0: lines << "add " << hexOf(a) << ' ' << hexOf(b) << ' ' << hexOf(a.Add(b)); break;
      case 1: lines << "sub " << hexOf(a) << ' ' << hexOf(b) << ' ' << hexOf(a.Minus(b)); break;
      case 2: lines << "mul " << hexOf(a) << ' ' << hexOf(b) << ' ' << hexOf(a.Mul(b)); break;
      case 3: lines << "div " << hexOf(a) << ' ' << hexOf(b) << ' ' << hexOf(a.Div_(b)); break;
      case 4: lines << "mod " << hexOf(a) << ' ' << hexOf(b) << ' ' << hexOf(a.Mod_(b)); break;
      case 5: lines << "and " << hexOf(a) << ' ' << hexOf(b) << ' ' << hexOf(a.And_(b)); break;
      case 6: lines << "or " << hexOf(a) << ' ' << hexOf(b) << ' ' << hexOf(a.Or_(b)); break;
      case 7: lines << "xor " << hexOf(a) << ' ' << hexOf(b) << ' ' << hexOf(a.Xor_(b)); break;
      case 8: {
        const int shift = random.Pick(0, 200);
        // The shift is written in hexadecimal as well, because the script reads operands of every
        // line but "radix" with num().
        lines << "shl " << hexOf(a) << ' ' << hexOf(TBigInteger(shift)) << ' ' << hexOf(a.Shl_(shift));
        break;
      }
      case 9: {
        const int shift = random.Pick(0, 200);
        lines << "shr " << hexOf(a) << ' ' << hexOf(TBigInteger(shift)) << ' ' << hexOf(a.Shr_(shift));
        break;
      }
      case 10: {
        // Base and exponent must not be negative because ModPow refuses them. The base may be
        // larger than the modulus, and the modulus may be even.
        const TBigInteger base = random.Next(384, false);
        const TBigInteger exponent = random.Next(random.Pick(0, 1) ? 17 : 256, false);
        TBigInteger modulus = random.Next(random.Pick(0, 4) == 0 ? 40 : 384, false);
        // A zero modulus becomes 1, which also brings the modulus 1 case into the batch.
        if (modulus.IsZero()) modulus = TBigInteger(1);
        lines << "modpow " << hexOf(base) << ' ' << hexOf(exponent) << ' ' << hexOf(modulus) << ' '
              << hexOf(base.ModPow(exponent, modulus));
        break;
      }
      case 11: {
        TBigInteger modulus = random.Next(256, false);
        if (modulus.IsZero()) modulus = TBigInteger(7);
        std::string result;
        try {
          result = hexOf(a.ModInverse(modulus));
        } catch (const rtl::Exception&) {
          // The failure is recorded instead of ending the test. The script accepts "noinv" only
          // where Python finds no inverse either, so a wrongly refused inverse is caught too.
          result = "noinv";
        }
        lines << "inv " << hexOf(a) << ' ' << hexOf(modulus) << ' ' << result;
        break;
      }
      case 12: lines << "gcd " << hexOf(a) << ' ' << hexOf(b) << ' ' << hexOf(a.gcd(b)); break;
      default: {
        const int radix = random.Pick(2, 36);
        const rtl::String text = a.ToString(radix);
        // Reading the text back checks ToString and the parser against each other. The script then
        // reads the same text on its own, which catches an error that both directions share.
        ASSERT_TRUE(TBigInteger(text, radix).Equal(a)) << rtl::StringToUTF8(text);
        lines << "radix " << radix << ' ' << hexOf(a) << ' ' << rtl::StringToUTF8(text);
        break;
      }
    }
    lines << '\n';
  }
  const velmora::testing::TempFile script(kChecker, ".py");
  const velmora::testing::TempFile data(lines.str(), ".txt");
  // Error output is merged in, so a Python traceback appears in the failed comparison below.
  const auto result = velmora::testing::RunCommand("python3 '" + script.Path() + "' '" + data.Path() + "' 2>&1");
  EXPECT_EQ(result.exitCode, 0);
  // This comparison is what detects mismatches, as the exit status does not. The count also proves
  // that the script read every line.
  EXPECT_EQ(result.output, "checked " + std::to_string(kOperations) + " failed 0\n");
}

}  // namespace
}  // namespace velmora::dac
