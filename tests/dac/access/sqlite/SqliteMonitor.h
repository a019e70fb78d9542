#pragma once
// The SQLite test provider's monitor class: it keeps the provider's one active monitor.

#include "dac/access/DASQLMonitor.h"

namespace velmora::dac::testing {

class TSqliteSQLMonitorClass : public TDASQLMonitorInstanceClass {
 public:
  using TDASQLMonitorInstanceClass::TDASQLMonitorInstanceClass;
  String GetCaption() const override { return u"SQLite"; }
};

class TSqliteSQLMonitor : public TCustomDASQLMonitor {
  VELMORA_CLASS_META(TSqliteSQLMonitor, TCustomDASQLMonitor, TSqliteSQLMonitorClass)

 public:
  explicit TSqliteSQLMonitor(rtl::TComponent* Owner) : TCustomDASQLMonitor(Owner, StaticClass()) {}
};

}  // namespace velmora::dac::testing
