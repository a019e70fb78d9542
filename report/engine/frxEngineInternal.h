#pragma once
// What the engine's source files share and nobody else needs.

#include "report/engine/frxEngine.h"

namespace velmora::report {

// Restores a value when the scope ends, also when an exception passes.
template <class T>
class ValueGuard {
 public:
  ValueGuard(T& target, T value) : target_(target), saved_(target) { target_ = value; }
  ~ValueGuard() { target_ = saved_; }
  ValueGuard(const ValueGuard&) = delete;
  ValueGuard& operator=(const ValueGuard&) = delete;

 private:
  T& target_;
  T saved_;
};

// Unstretches a stretched container when a failure leaves the placement early; the normal
// path unstretches itself and lets its own failures through.
class StretchScope {
 public:
  StretchScope(TfrxEngine& engine, TfrxReportComponent* container) : engine_(engine), container_(container) {}
  ~StretchScope() {
    if (container_ == nullptr) return;
    try {
      engine_.UnStretch(container_);
    } catch (...) {
      // The first failure is the one reported; restoring goes as far as it can.
    }
  }
  StretchScope(const StretchScope&) = delete;
  StretchScope& operator=(const StretchScope&) = delete;
  void Release() {
    TfrxReportComponent* container = container_;
    container_ = nullptr;
    engine_.UnStretch(container);
  }

 private:
  TfrxEngine& engine_;
  TfrxReportComponent* container_;
};

// Flags a band as repeated or continued while it is shown again.
class OverflowScope {
 public:
  explicit OverflowScope(TfrxBand& band) : band_(band) { band_.SetOverflow(true); }
  ~OverflowScope() { band_.SetOverflow(false); }
  OverflowScope(const OverflowScope&) = delete;
  OverflowScope& operator=(const OverflowScope&) = delete;

 private:
  TfrxBand& band_;
};

}  // namespace velmora::report
