#pragma once
// The SQLite test provider's monitor class: it keeps the provider's one active monitor.

#include <atomic>

#include "dac/access/DASQLMonitor.h"

namespace velmora::dac::testing {

class TSqliteSQLMonitorClass : public TCustomDASQLMonitorClass {
 public:
  using TCustomDASQLMonitorClass::TCustomDASQLMonitorClass;
  TCustomDASQLMonitor* GetMonitorInstance() const override { return instance_.load(); }
  void SetMonitorInstance(TCustomDASQLMonitor* Value) const override { instance_.store(Value); }
  String GetCaption() const override { return u"SQLite"; }

 private:
  // The class object is one per process, so this is the class-level variable.
  mutable std::atomic<TCustomDASQLMonitor*> instance_{nullptr};
};

class TSqliteSQLMonitor : public TCustomDASQLMonitor {
  VELMORA_CLASS_META(TSqliteSQLMonitor, TCustomDASQLMonitor, TSqliteSQLMonitorClass)

 public:
  explicit TSqliteSQLMonitor(rtl::TComponent* Owner) : TCustomDASQLMonitor(Owner, StaticClass()) {}
};

}  // namespace velmora::dac::testing
