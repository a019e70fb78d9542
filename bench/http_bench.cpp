// A 256 MiB body from a loopback peer through the HTTP client, delimited by length and
// chunked in 32 KiB blocks, beside the same bytes read through a bare TCP transport.
// Each HTTP benchmark reports "vs_raw": HTTP time divided by the raw transport's time.

#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "dac/net/CRHttp.h"
#include "dac/net/CRVioTcp.h"
#include "platform/net/Socket.h"
#include "platform/rtl/Strings.h"

using namespace velmora;
using namespace velmora::dac;

namespace {

// Must stay a multiple of kChunk, because serve sends whole blocks only: 268,435,456 / 32,768 is
// exactly 8192 blocks. Otherwise the last block would run past the announced Content-Length.
constexpr std::size_t kBodySize = 256u << 20;
// Also the size of the readers' buffers. The chunk header in serve spells this value out in
// hexadecimal, so the two must change together.
constexpr std::size_t kChunk = 32768;

enum class Framing { Raw, Length, Chunked };

// Serves one connection: the head for the framing, then the body.
class Peer {
 public:
  // The socket is already listening before the thread starts, so a client may connect as soon as
  // the constructor returns, even if Accept has not been reached. The port is read back from the
  // socket after Bind.
  explicit Peer(Framing framing) {
    std::vector<net::SocketAddress> found;
    net::ResolveAddress("127.0.0.1", net::AddressFamily::IPv4, found);
    net::SocketAddress address = found.at(0);
    listener_.Open(address.Family());
    listener_.Bind(address);
    listener_.Listen(1);
    listener_.LocalAddress(address);
    port_ = address.Port();
    thread_ = std::thread([this, framing] { serve(framing); });
  }
  // Waits for serve to finish, and serve blocks in Accept until someone connects, so each Peer
  // needs a client. The readers declare their Peer first, so their client objects are destroyed
  // before this join.
  ~Peer() { thread_.join(); }
  Integer Port() const { return port_; }

 private:
  static void sendAll(net::Socket& s, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    // Send may take only part of the data, so the loop moves on by the count it returned. An error
    // or a zero count ends the sending silently.
    while (size > 0) {
      int error = 0;
      const long n = s.Send(bytes, size, error);
      if (n <= 0) return;
      bytes += n;
      size -= static_cast<std::size_t>(n);
    }
  }
  void serve(Framing framing) {
    net::Socket connection;
    net::SocketAddress from;
    if (listener_.Accept(connection, from) != 0) return;
    if (framing != Framing::Raw) {
      char request[4096];
      int error = 0;
      // The request is received only to take it off the connection; its content does not affect
      // the reply.
      connection.Receive(request, sizeof request, error);
      const std::string head = framing == Framing::Length
                                   ? "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kBodySize) + "\r\n\r\n"
                                   : std::string("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
      sendAll(connection, head.data(), head.size());
    }
    const std::vector<char> block(kChunk, 'x');
    for (std::size_t sent = 0; sent < kBodySize; sent += kChunk) {
      // A chunk size is written in hexadecimal: 0x8000 is 32768, the length of block. The line
      // break after the data is not part of that size.
      if (framing == Framing::Chunked) sendAll(connection, "8000\r\n", 6);
      sendAll(connection, block.data(), block.size());
      if (framing == Framing::Chunked) sendAll(connection, "\r\n", 2);
    }
    // A chunk of size zero followed by an empty line ends the body.
    if (framing == Framing::Chunked) sendAll(connection, "0\r\n\r\n", 5);
  }

  net::Socket listener_;
  Integer port_ = 0;
  std::thread thread_;
};

double readRaw() {
  Peer peer(Framing::Raw);
  // The clock starts once the peer is listening, so its setup is left out but connecting is
  // counted.
  const auto start = std::chrono::steady_clock::now();
  TCRVioTcp vio(nullptr, String(), u"127.0.0.1", peer.Port(), ivIPv4);
  vio.Connect();
  std::vector<Byte> buffer(kChunk);
  std::size_t total = 0;
  // A raw stream carries no length or end mark, so the loop stops on the byte count; a zero or
  // negative read ends it early.
  while (total < kBodySize) {
    const Integer n = vio.ReadNoWait(buffer.data(), 0, static_cast<Integer>(buffer.size()));
    if (n <= 0) break;
    total += static_cast<std::size_t>(n);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double readHttp(Framing framing) {
  Peer peer(framing);
  const auto start = std::chrono::steady_clock::now();
  TCRHttpWebRequest request(u"http://127.0.0.1:" + rtl::IntToStr(peer.Port()) + u"/");
  auto response = request.GetResponse();
  std::vector<Byte> buffer(kChunk);
  std::size_t total = 0;
  // Zero ends the loop, so the client's own handling of the framing decides where the body stops,
  // unlike the byte count in readRaw.
  while (const Integer n = response->ReadBuffer(buffer.data(), 0, static_cast<Integer>(buffer.size())))
    total += static_cast<std::size_t>(n);
  // The elapsed time is computed before the locals are destroyed, so joining the peer's thread is
  // not included.
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_RawTcp(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(readRaw());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBodySize));
}

void BM_Http(benchmark::State& state, Framing framing) {
  double http = 0;
  double raw = 0;
  for (auto _ : state) {
    const double seconds = readHttp(framing);
    http += seconds;
    state.SetIterationTime(seconds);
    // The raw read runs in the same iteration, so both sums cover equal numbers of runs. Its time
    // stays out of the reported figure, which was already set from the HTTP seconds alone.
    raw += readRaw();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBodySize));
  // A ratio of totals: 3 s of HTTP against 2 s raw gives 1.5.
  state.counters["vs_raw"] = http / raw;
}

}  // namespace

// Manual time is what makes the SetIterationTime values count; wall time would also include
// creating and joining each Peer.
BENCHMARK(BM_RawTcp)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_Http, LengthDelimited, Framing::Length)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_Http, Chunked32KiB, Framing::Chunked)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
