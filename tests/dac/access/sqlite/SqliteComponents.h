#pragma once
// The connection and transaction components of the SQLite test provider.

#include "dac/access/CRConnectionPool.h"
#include "dac/access/DBAccessCommand.h"
#include "dac/access/DBAccessConnection.h"
#include "dac/access/DBAccessDataSet.h"
#include "dac/access/DBAccessTransaction.h"

namespace velmora::dac::testing {

class TSqliteDATransaction : public TDATransaction {
  VELMORA_CLASS(TSqliteDATransaction, TDATransaction)

 public:
  using TDATransaction::TDATransaction;
  TCRTransactionClass GetITransactionClass() const override;
  TDASQLMonitorClass SQLMonitorClass() const override;
};

// Pooled SQLite connections; the pool key has nothing beyond the common one.
class TSqliteLocalConnectionPool : public TCRLocalConnectionPool {
 public:
  using TCRLocalConnectionPool::TCRLocalConnectionPool;

 protected:
  TCRConnectionClass GetConnectionClass() const override;
  void InitConnection(TCRConnection& Connection) override;
};

class TSqliteConnectionPoolManager : public TCRConnectionPoolManager {
 protected:
  std::unique_ptr<TCRConnectionPool> CreateConnectionPool(const TCRConnectionParameters& ConnectionParameters) override;
};

// The command component of the provider: commits after each statement, as a server's does.
class TSqliteDASQL : public TCustomDASQL {
  VELMORA_CLASS(TSqliteDASQL, TCustomDASQL)

 public:
  explicit TSqliteDASQL(rtl::TComponent* Owner) : TCustomDASQL(Owner) { SetAutoCommit(true); }
  // Puts the call of a procedure (a function the test registered) into SQL.
  void CreateProcCall(const String& Name, bool NeedDescribe) { InternalCreateProcCall(Name, NeedDescribe, false); }

 protected:
  // Without a connection the statement is still scanned for its parameters.
  void CreateICommand() override;
};

// The query dataset of the provider; its command scans parameters without a connection.
class TSqliteDADataSet : public TCustomDADataSet {
  VELMORA_CLASS(TSqliteDADataSet, TCustomDADataSet)

 public:
  explicit TSqliteDADataSet(rtl::TComponent* Owner) : TCustomDADataSet(Owner) { Init(); }

  static void DefinePublished(rtl::TPublishedTable& Table);

 protected:
  std::unique_ptr<TCustomDASQL> CreateCommand() override { return std::make_unique<TSqliteDASQL>(nullptr); }
  std::unique_ptr<TDataSetService> CreateDataSetService() override;

 private:
  rtl::TStrings* sqlLines() const { return &SQL(); }
  void setSQLLines(rtl::TStrings* Value) { SQL().Assign(Value); }
};

// Server is the database file.
class TSqliteDAConnection : public TCustomDAConnection {
  VELMORA_CLASS(TSqliteDAConnection, TCustomDAConnection)

 public:
  explicit TSqliteDAConnection(rtl::TComponent* Owner);

  TCRConnectionClass GetIConnectionClass() const override;
  TCRCommandClass GetICommandClass() const override;
  TCRRecordSetClass GetIRecordSetClass() const override;
  TCRTransactionClass GetITransactionClass() const override;
  TCRMetaDataClass GetIMetaDataClass() const override;
  TDASQLMonitorClass SQLMonitorClass() const override;
  TCRConnectionPoolManagerClass GetConnectionPoolingManagerClass() const override;
  TDATransaction* CreateTransaction() override;
  TCustomDASQL* CreateSQL() override;
  TCustomDADataSet* CreateDataSet(rtl::TComponent* Owner) override;
  bool IsMultipleTransactionsSupported() const override { return multipleTransactions_; }
  // SQLite allows one transaction per handle; the switch lets tests take the other path.
  void SetMultipleTransactionsSupported(bool Value) { multipleTransactions_ = Value; }

  static void DefinePublished(rtl::TPublishedTable& Table);

 private:
  bool multipleTransactions_ = false;
};

}  // namespace velmora::dac::testing
