#pragma once
// The login dialog of the SQLite test provider: its settings live under the provider's
// own key path, and its server enumerator is the base one (SQLite has no servers to find).

#include "dac/access/CRServerEnumerator.h"
#include "dac/access/DBAccessConnectDialog.h"

namespace velmora::dac::testing {

class TSqliteConnectDialog : public TCustomConnectDialog {
  VELMORA_CLASS(TSqliteConnectDialog, TCustomConnectDialog)

 public:
  using TCustomConnectDialog::TCustomConnectDialog;

  // "\Software\Velmora\Test Provider\"
  static const char16_t* const KeyPath;

 protected:
  TCRServerEnumeratorClass GetServerEnumeratorClass() const override {
    return &ServerEnumeratorClassOf<TCRServerEnumerator>;
  }
  String GetKeyPath() const override { return KeyPath; }
};

}  // namespace velmora::dac::testing
