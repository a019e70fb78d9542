#pragma once
// The MySQL monitor class: one active monitor per process (the first one wins) and, with
// miscellaneous tracing on, the exact text of every statement a MySQL command or dataset
// sends, parameters already written in as literals.

#include "dac/access/DASQLMonitor.h"

namespace velmora::dac {

class TMySQLCommand;

class TCustomMySQLMonitorClass : public TDASQLMonitorInstanceClass {
 public:
  using TDASQLMonitorInstanceClass::TDASQLMonitorInstanceClass;
  // A second monitor does not replace the active one; null clears it.
  void SetMonitorInstance(TCustomDASQLMonitor* Value) const override;
  String GetCaption() const override { return u"ZeRAZ"; }
};

class TCustomMySQLMonitor : public TCustomDASQLMonitor {
  VELMORA_CLASS_META(TCustomMySQLMonitor, TCustomDASQLMonitor, TCustomMySQLMonitorClass)

 public:
  explicit TCustomMySQLMonitor(rtl::TComponent* Owner) : TCustomDASQLMonitor(Owner, StaticClass()) {}


 protected:
  // Around each execution of a MySQL command or dataset the provider commands report their
  // statement texts to OnSQL with the component as sender.
  void InternalSQLExecute(rtl::TObject* Obj, const String& SQL, const db::TParams* Params, const String& Caption,
                          Cardinal& MessageID, bool BeforeEvent) override;

 private:
  void hook(rtl::TObject* Obj, bool Install);

  rtl::TObject* FTracedObject = nullptr;
};

}  // namespace velmora::dac
