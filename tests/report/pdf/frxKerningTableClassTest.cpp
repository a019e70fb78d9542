#include "report/pdf/frxKerningTableClass.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace velmora::report {
namespace {

// A kern table in a buffer of its own: a directory entry at 0, the table at 16.
struct TKernBuffer {
  std::vector<Byte> bytes;
  void u16(std::uint16_t value) {
    bytes.push_back(static_cast<Byte>(value >> 8));
    bytes.push_back(static_cast<Byte>(value));
  }
  // One subtable: version, length, coverage, nPairs and the three search words, pairs.
  void subtable(std::uint16_t version, const std::vector<std::array<std::uint16_t, 3>>& pairs) {
    u16(version);
    u16(static_cast<std::uint16_t>(14 + 6 * pairs.size()));
    u16(1);
    u16(static_cast<std::uint16_t>(pairs.size()));
    u16(0), u16(0), u16(0);
    for (const auto& pair : pairs) u16(pair[0]), u16(pair[1]), u16(pair[2]);
  }
  std::int16_t lookup(std::uint16_t left, std::uint16_t right) {
    const auto length = static_cast<std::uint32_t>(bytes.size());
    std::vector<Byte> font = {'k', 'e', 'r', 'n', 0, 0, 0, 0, 0, 0, 0, 16, 0, 0, static_cast<Byte>(length >> 8),
                              static_cast<Byte>(length)};
    font.insert(font.end(), bytes.begin(), bytes.end());
    KerningTableClass table(TrueTypeTable(font, 0));
    table.Load();
    return table.get_Item(std::uint32_t{left} << 16 | right);
  }
};

// Pairs come only from a subtable whose first word is 1, and only the first subtable is
// asked; standard (version 0) subtables give nothing.
TEST(KerningTableTest, PairsOnlyFromTheFirstSubtableOfVersionOne) {
  TKernBuffer pairs;
  pairs.u16(0), pairs.u16(2);
  pairs.subtable(1, {{36, 57, static_cast<std::uint16_t>(-74)}, {36, 57, 10}, {57, 36, 20}});
  pairs.subtable(1, {{1, 2, 30}});
  EXPECT_EQ(pairs.lookup(36, 57), -74) << "the first occurrence wins";
  EXPECT_EQ(pairs.lookup(57, 36), 20);
  EXPECT_EQ(pairs.lookup(1, 2), 0) << "the second subtable is not asked";
  EXPECT_EQ(pairs.lookup(57, 57), 0);

  TKernBuffer standard;
  standard.u16(0), standard.u16(1);
  standard.subtable(0, {{36, 57, static_cast<std::uint16_t>(-74)}});
  EXPECT_EQ(standard.lookup(36, 57), 0);

  TKernBuffer empty;
  empty.u16(0), empty.u16(0);
  EXPECT_EQ(empty.lookup(36, 57), 0);
}

}  // namespace
}  // namespace velmora::report
