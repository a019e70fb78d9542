// The texts of recent numbers, kept per thread. A report writes the same positions, prices
// and amounts page after page, and the text of a floating-point value costs thousands of
// instructions to make.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/rtl/Threads.h"
#include "platform/rtl/Types.h"

namespace velmora::rtl {

// Multiplies by 2^64 over the golden ratio, which carries every bit of key into the high
// bits of the product: a table of 2^n slots takes its slot from the top n bits.
constexpr std::uint64_t MixBits(std::uint64_t key) { return key * 0x9E3779B97F4A7C15u; }

// A direct-mapped table: a value's bytes and a form (whatever else its text depends on, such
// as a separator or a number of digits) find one slot, where a newer value takes an older
// one's place. Owner is a type of the caller's own, so that two callers whose texts differ
// never share a table.
template <class Owner, class Text, std::size_t Slots>
class TRecentTexts {
  static_assert(Slots >= 2 && (Slots & (Slots - 1)) == 0, "the slot is taken from the top bits of a hash");

 public:
  // The text of value in form: the kept one, or the one make(Text&) writes into its slot.
  // The reference stays valid until the next call on this thread.
  template <class Make>
  static const Text& Of(Extended value, std::uint32_t form, Make&& make) {
    std::uint64_t mantissa = 0;
    std::uint16_t signAndExponent = 0;
    std::memcpy(&mantissa, &value, sizeof mantissa);
    std::memcpy(&signAndExponent, reinterpret_cast<const char*>(&value) + sizeof mantissa, sizeof signAndExponent);
    static_assert(sizeof mantissa + sizeof signAndExponent == kExtendedSize);
    const std::uint64_t mixed = mantissa ^ (mantissa >> 29) ^ (std::uint64_t{signAndExponent} << 17) ^
                                (std::uint64_t{form} << 40);
    Slot& slot = ThreadOwnTable<std::array<Slot, Slots>>()[MixBits(mixed) >> (64 - kSlotBits)];
    if (slot.filled && slot.mantissa == mantissa && slot.signAndExponent == signAndExponent && slot.form == form)
      return slot.text;
    slot.filled = false;
    make(slot.text);
    slot.mantissa = mantissa;
    slot.signAndExponent = signAndExponent;
    slot.form = form;
    slot.filled = true;
    return slot.text;
  }

 private:
  static constexpr int kSlotBits = [] {
    int bits = 0;
    while ((std::size_t{1} << bits) < Slots) ++bits;
    return bits;
  }();

  struct Slot {
    std::uint64_t mantissa = 0;
    std::uint16_t signAndExponent = 0;
    bool filled = false;
    std::uint32_t form = 0;
    Text text;
  };
};

}  // namespace velmora::rtl
