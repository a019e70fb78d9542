#pragma once
// A set of up to 64 enumeration values kept as a bit mask (bit n = the value with ordinal n).

#include <cstdint>
#include <initializer_list>

namespace velmora::rtl {

template <class E>
class SetOf {
 public:
  constexpr SetOf() = default;
  constexpr SetOf(std::initializer_list<E> values) {
    for (E value : values) Include(value);
  }
  static constexpr SetOf FromMask(std::uint64_t mask) {
    SetOf set;
    set.mask_ = mask;
    return set;
  }

  constexpr bool Contains(E value) const { return (mask_ & bit(value)) != 0; }
  constexpr void Include(E value) { mask_ |= bit(value); }
  constexpr void Exclude(E value) { mask_ &= ~bit(value); }
  constexpr bool Empty() const { return mask_ == 0; }
  constexpr std::uint64_t Mask() const { return mask_; }
  friend constexpr bool operator==(SetOf a, SetOf b) { return a.mask_ == b.mask_; }

 private:
  static constexpr std::uint64_t bit(E value) { return std::uint64_t{1} << static_cast<unsigned>(value); }
  std::uint64_t mask_ = 0;
};

}  // namespace velmora::rtl
