#include "dac/net/CRRNG.h"

#include <gtest/gtest.h>

#include <set>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Streams.h"
#include "tests/dac/net/TestBytes.h"

namespace velmora::dac {
namespace {

using rtl::TBytes;

template <typename Generator>
class CRRNGTest : public ::testing::Test {};

using Generators = ::testing::Types<TScRandom, TScRandomLFSR>;
TYPED_TEST_SUITE(CRRNGTest, Generators);

TBytes draw(IScRandom& generator, std::size_t count) {
  TBytes out(count);
  generator.Random(out, 0, count);
  return out;
}

TYPED_TEST(CRRNGTest, CountZeroLeavesTheBufferUntouched) {
  TypeParam generator;
  TBytes buffer(8, 0xAB);
  generator.Random(buffer, 0, 0);
  EXPECT_EQ(buffer, TBytes(8, 0xAB));
}

TYPED_TEST(CRRNGTest, TwoGeneratorsMadeTogetherDiffer) {
  TypeParam first;
  TypeParam second;
  EXPECT_NE(draw(first, 32), draw(second, 32));
}

TYPED_TEST(CRRNGTest, SameSeedReproducesTheSequenceOnOneGenerator) {
  TypeParam generator;
  const TBytes seed = testing::AsBytes("canteen");
  generator.Randomize(seed);
  const TBytes first = draw(generator, 40);
  const TBytes next = draw(generator, 40);
  generator.Randomize(seed);
  EXPECT_EQ(draw(generator, 40), first);
  EXPECT_EQ(draw(generator, 40), next);
  EXPECT_NE(first, next);
  generator.Randomize(testing::AsBytes("kitchen"));
  EXPECT_NE(draw(generator, 40), first);
}

TYPED_TEST(CRRNGTest, StreamSeedEqualsTheSameBytes) {
  TypeParam generator;
  rtl::TMemoryStream stream;
  stream.WriteBuffer("pre-order", 9);
  generator.Randomize(&stream);
  const TBytes fromStream = draw(generator, 24);
  generator.Randomize(testing::AsBytes("pre-order"));
  EXPECT_EQ(draw(generator, 24), fromStream);
}

TYPED_TEST(CRRNGTest, OutputIsNotDegenerate) {
  TypeParam generator;
  TBytes bytes = draw(generator, 4096);
  std::set<rtl::Byte> distinct(bytes.begin(), bytes.end());
  EXPECT_GT(distinct.size(), 200u);
  EXPECT_THROW(generator.Random(bytes, 4000, 100), rtl::Exception);
}

}  // namespace
}  // namespace velmora::dac
