// What tracing costs the traced thread: one statement's before- and after-call with no
// monitor, with an active monitor that only calls OnSQL, and with the TCP client sending to
// a loopback peer that reads and discards (the network work is on the send thread).
#include <benchmark/benchmark.h>

#include <sys/socket.h>

#include <thread>

#include "dac/access/DASQLMonitor.h"
#include "platform/db/DB.h"
#include "platform/net/Socket.h"

using namespace velmora;
using namespace velmora::dac;

namespace {

class TBenchMonitor : public TCustomDASQLMonitor {
  VELMORA_CLASS_META(TBenchMonitor, TCustomDASQLMonitor, TDASQLMonitorInstanceClass)

 public:
  explicit TBenchMonitor(rtl::TComponent* Owner) : TCustomDASQLMonitor(Owner, StaticClass()) {}
};

// A loopback peer that accepts one connection and reads until it closes.
class DiscardingPeer {
 public:
  DiscardingPeer() {
    std::vector<net::SocketAddress> found;
    net::ResolveAddress("127.0.0.1", net::AddressFamily::IPv4, found);
    net::SocketAddress address = found.at(0);
    listener_.Open(address.Family());
    listener_.Bind(address);
    listener_.Listen(4);
    listener_.LocalAddress(address);
    port = address.Port();
    thread_ = std::thread([this] {
      net::SocketAddress from;
      while (listener_.Accept(connection_, from) == 0) {
        char buffer[65536];
        int error = 0;
        while (connection_.Receive(buffer, sizeof buffer, error) > 0) {
        }
      }
    });
  }
  ~DiscardingPeer() {
    listener_.Shutdown(SHUT_RDWR);
    connection_.Shutdown(SHUT_RDWR);
    thread_.join();
  }
  int port = 0;

 private:
  net::Socket listener_;
  net::Socket connection_;
  std::thread thread_;
};

void traceStatements(benchmark::State& state) {
  db::TParams params;
  params.CreateParam(db::ftInteger, u"id", db::ptInput)->SetAsInteger(5);
  const String sql = u"SELECT * FROM orders WHERE id = :id";
  const TCustomDASQLMonitorClass& hooks = TBenchMonitor::StaticClass();
  for (auto _ : state) {
    Cardinal messageID = 0;
    hooks.SQLExecute(nullptr, sql, &params, String(), messageID, true);
    hooks.SQLExecute(nullptr, sql, &params, String(), messageID, false);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_TracedStatementNoMonitor(benchmark::State& state) { traceStatements(state); }
BENCHMARK(BM_TracedStatementNoMonitor);

void BM_TracedStatementOnSQL(benchmark::State& state) {
  TBenchMonitor monitor(nullptr);
  monitor.SetOptions({moCustom});
  std::size_t characters = 0;
  monitor.OnSQL = [&](rtl::TObject*, const String& Text, TDATraceFlag) { characters += Text.size(); };
  monitor.SetActive(true);
  traceStatements(state);
  benchmark::DoNotOptimize(characters);
}
BENCHMARK(BM_TracedStatementOnSQL);

// When the send thread falls behind, the ring's overflow is dropped: the traced thread
// never waits, which is what this measures.
void BM_TracedStatementTcpSink(benchmark::State& state) {
  DiscardingPeer peer;
  TBenchMonitor monitor(nullptr);
  monitor.SetOptions({moDBMonitor, moCustom});
  monitor.DBMonitorOptions()->SetHost(u"127.0.0.1");
  monitor.DBMonitorOptions()->SetPort(peer.port);
  monitor.SetActive(true);
  traceStatements(state);
}
BENCHMARK(BM_TracedStatementTcpSink);

}  // namespace
