#pragma once
// The dataset service of the SQLite test provider: the server's row count of a query.

#include "dac/access/DBAccessDataSetService.h"

namespace velmora::dac::testing {

class TSqliteDADataSetService : public TDADataSetService {
 public:
  using TDADataSetService::TDADataSetService;

  // "SELECT COUNT(*) FROM (<final SQL>)" with the dataset's parameter values.
  Integer GetRecCount() override;
};

}  // namespace velmora::dac::testing
