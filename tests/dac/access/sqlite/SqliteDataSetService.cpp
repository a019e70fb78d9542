// The dataset service of the SQLite test provider.
#include "tests/dac/access/sqlite/SqliteDataSetService.h"

#include <memory>

#include "dac/access/DBAccessConnection.h"
#include "dac/access/DBAccessDataSet.h"
#include "platform/rtl/Reflection.h"
#include "tests/dac/access/sqlite/SqliteComponents.h"

namespace velmora::dac::testing {

// Counts a query's rows on the server and decides whether a dataset can be edited, and creates the
// datasets that use this service. The count runs through a second, temporary dataset on the same
// connection, so the counted dataset's own cursor is not moved. It needs a dataset with a
// connection.
Integer TSqliteDADataSetService::GetRecCount() {
  TCustomDADataSet& dataSet = *DADataSet();
  std::unique_ptr<TCustomDADataSet> counter(dataSet.UsedConnection()->CreateDataSet(nullptr));
  counter->SQL().SetText(u"SELECT COUNT(*) FROM (" + dataSet.FinalSQL() + u")");
  // The wrapped text holds the same parameters as the original, so their values must be copied
  // before Open.
  counter->Params().AssignValues(dataSet.Params());
  counter->Open();
  return counter->Fields()[0]->AsInteger();
}

bool TSqliteDADataSetService::IsUpdatable() {
  // The base's yes is final; its no is reconsidered under the looser rule below.
  if (TDADataSetService::IsUpdatable()) return true;
  TCustomDADataSet& dataSet = *DADataSet();
  return !dataSet.ReadOnly() && !dataSet.UniDirectional() && IsAnyFieldCanBeModified();
}

std::unique_ptr<TDataSetService> TSqliteDADataSet::CreateDataSetService() {
  return std::make_unique<TSqliteDADataSetService>(this);
}

void TSqliteDADataSet::DefinePublished(rtl::TPublishedTable& Table) {
  Table.Add(u"SQL", &TSqliteDADataSet::sqlLines, &TSqliteDADataSet::setSQLLines);
}

TCustomDADataSet* TSqliteDAConnection::CreateDataSet(rtl::TComponent* Owner) {
  auto dataSet = std::make_unique<TSqliteDADataSet>(Owner);
  dataSet->SetConnection(this);
  return dataSet.release();
}

}  // namespace velmora::dac::testing
