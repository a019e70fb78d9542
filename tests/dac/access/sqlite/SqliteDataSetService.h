#pragma once
// The dataset service of the SQLite test provider: the server's row count of a query.

#include "dac/access/DBAccessDataSetService.h"

namespace velmora::dac::testing {

class TSqliteDADataSetService : public TDADataSetService {
 public:
  using TDADataSetService::TDADataSetService;

  // "SELECT COUNT(*) FROM (<final SQL>)" with the dataset's parameter values.
  Integer GetRecCount() override;
  // As a server's: any writable dataset whose fields can be modified.
  bool IsUpdatable() override;
  // SQLite binds values only when a statement runs; a test plays a server that needs them
  // when it prepares.
  bool NeedParamValuesOnPrepare() const override { return ValuesOnPrepare; }
  bool ValuesOnPrepare = false;
};

}  // namespace velmora::dac::testing
