// The connection and transaction components of the SQLite test provider.
#include "tests/dac/access/sqlite/SqliteComponents.h"

#include "platform/rtl/Reflection.h"
#include "tests/dac/access/sqlite/SqliteMetaData.h"
#include "tests/dac/access/sqlite/SqliteMonitor.h"
#include "tests/dac/access/sqlite/SqliteProvider.h"

namespace velmora::dac::testing {

// Hands the base components the SQLite classes they create their objects from: connection,
// command, record set, transaction, metadata and monitor. The connection component and the pool
// answer the class queries, while the Create methods return raw pointers to new components already
// bound to the connection. Pooled connections use the same provider class as unpooled ones and
// also take their handlers from the pool's parameters. A command component needs no connection, as
// it then builds the provider's command itself.
TCRTransactionClass TSqliteDATransaction::GetITransactionClass() const {
  // A ttMTS transaction keeps the class the base chooses; the SQLite class only issues statements
  // on a connection.
  if (TransactionType() == ttMTS) return TDATransaction::GetITransactionClass();
  return &ProviderClassOf<TCRTransaction, TSqliteTransaction>;
}

TDASQLMonitorClass TSqliteDATransaction::SQLMonitorClass() const { return &TSqliteSQLMonitor::StaticClass(); }

TCRConnectionClass TSqliteLocalConnectionPool::GetConnectionClass() const {
  return &ProviderClassOf<TCRConnection, TSqliteConnection>;
}

void TSqliteLocalConnectionPool::InitConnection(TCRConnection& Connection) {
  TCRLocalConnectionPool::InitConnection(Connection);
  // The handlers come from the pool's parameters, so an error on a pooled connection reaches the
  // OnError given there.
  Connection.SetIOHandler(ConnectionParameters().IOHandler);
  Connection.FOnError = ConnectionParameters().OnError;
}

std::unique_ptr<TCRConnectionPool> TSqliteConnectionPoolManager::CreateConnectionPool(
    const TCRConnectionParameters& ConnectionParameters) {
  return std::make_unique<TSqliteLocalConnectionPool>(this, ConnectionParameters);
}

TSqliteDAConnection::TSqliteDAConnection(rtl::TComponent* Owner) : TCustomDAConnection(Owner) { Init(); }

TCRConnectionClass TSqliteDAConnection::GetIConnectionClass() const {
  return &ProviderClassOf<TCRConnection, TSqliteConnection>;
}

TCRCommandClass TSqliteDAConnection::GetICommandClass() const {
  return &ProviderClassOf<TCRCommand, TSqliteCommand>;
}

TCRRecordSetClass TSqliteDAConnection::GetIRecordSetClass() const {
  return &ProviderClassOf<TCRRecordSet, TSqliteRecordSet>;
}

TCRTransactionClass TSqliteDAConnection::GetITransactionClass() const {
  return &ProviderClassOf<TCRTransaction, TSqliteTransaction>;
}

TCRMetaDataClass TSqliteDAConnection::GetIMetaDataClass() const { return &MetaDataClassOf<TSqliteMetaData>; }

TDASQLMonitorClass TSqliteDAConnection::SQLMonitorClass() const { return &TSqliteSQLMonitor::StaticClass(); }

TCRConnectionPoolManagerClass TSqliteDAConnection::GetConnectionPoolingManagerClass() const {
  return &PoolManagerClassOf<TSqliteConnectionPoolManager>;
}

TDATransaction* TSqliteDAConnection::CreateTransaction() {
  // No component owns the new transaction, so its lifetime is up to the caller.
  auto* transaction = new TSqliteDATransaction(nullptr);
  transaction->SetDefaultConnection(this);
  return transaction;
}

void TSqliteDASQL::CreateICommand() {
  // The base is used only when there is a connection to work with; otherwise the command class is
  // named directly.
  if (UsedConnection() != nullptr)
    TCustomDASQL::CreateICommand();
  else
    SetICommand(std::make_unique<TSqliteCommand>());
}

TCustomDASQL* TSqliteDAConnection::CreateSQL() {
  // The unique_ptr frees the component if SetConnection throws; release then passes it to the
  // caller.
  auto sql = std::make_unique<TSqliteDASQL>(nullptr);
  sql->SetConnection(this);
  return sql.release();
}

void TSqliteDAConnection::DefinePublished(rtl::TPublishedTable& Table) {
  // A connection prompts unless told otherwise: only False is stored.
  Table.Republish(u"LoginPrompt").Default(true);
  VELMORA_PROPERTY(Table, TSqliteDAConnection, Server);
}

}  // namespace velmora::dac::testing
