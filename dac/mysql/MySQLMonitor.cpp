// The MySQL monitor class.
#include "dac/mysql/MySQLMonitor.h"

#include "dac/mysql/MyAccess.h"
#include "dac/mysql/MySqlCommand.h"

namespace velmora::dac {

void TCustomMySQLMonitorClass::SetMonitorInstance(TCustomDASQLMonitor* Value) const {
  // Only null gets through while an instance is registered; a later monitor is dropped without an
  // error, so its creator is not told.
  if (Value == nullptr || GetMonitorInstance() == nullptr) TDASQLMonitorInstanceClass::SetMonitorInstance(Value);
}

void TCustomMySQLMonitor::hook(rtl::TObject* Obj, bool Install) {
  // One slot for the whole monitor, set even when Obj leads to no MySQL command. The callback
  // reads it at call time, so it names the sender of the latest install.
  FTracedObject = Install ? Obj : nullptr;
  auto* command = dynamic_cast<TMySQLCommand*>(TMyAccessUtils::FICommand(Obj));
  if (command == nullptr) return;
  if (Install) {
    command->FOnExecute = [this](const String& Text) {
      if (OnSQL) OnSQL(FTracedObject, Text, tfMisc);
    };
  } else {
    command->FOnExecute = nullptr;
  }
}

void TCustomMySQLMonitor::InternalSQLExecute(rtl::TObject* Obj, const String& SQL, const db::TParams* Params,
                                             const String& Caption, Cardinal& MessageID, bool BeforeEvent) {
  // The before event installs the callback and the after event removes it. The callback captures
  // this monitor, which must therefore outlive the execution between the two.
  if (Active() && TraceFlags().Contains(tfMisc)) hook(Obj, BeforeEvent);
  TCustomDASQLMonitor::InternalSQLExecute(Obj, SQL, Params, Caption, MessageID, BeforeEvent);
}

}  // namespace velmora::dac
