#include "report/pdf/frxRC4.h"

#include <cstring>
#include <vector>

namespace velmora::report {

namespace {
// The core takes keys of 5 bytes and more.
constexpr std::size_t kShortestCoreKey = 5;
}  // namespace

TfrxRC4::TfrxRC4() { FKey.SetMode(dac::cmECB); }

void TfrxRC4::Start(const rtl::Byte* Key, std::size_t KeyLength) {
  if (KeyLength < 1 || KeyLength > 256) return;
  // Key scheduling reads key[i mod length], so a key repeated a whole number of times
  // schedules exactly as the key itself; that lifts short keys to the core's minimum.
  std::vector<rtl::Byte> key(Key, Key + KeyLength);
  while (key.size() < kShortestCoreKey) key.insert(key.end(), Key, Key + KeyLength);
  FKey.SetKey(key.data(), key.size());
}

void TfrxRC4::Crypt(const rtl::Byte* Source, rtl::Byte* Target, std::size_t Length) {
  if (Length == 0) return;
  if (Source != Target) std::memmove(Target, Source, Length);
  FKey.CodeBuffer(Target, Length);
}

}  // namespace velmora::report
