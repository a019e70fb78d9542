// Receiving a chain of full 0xFFFFFF-byte packets over loopback TCP, plain and as compressed
// frames that each inflate to a full frame, beside reading the same bytes from the socket
// alone. Chains of 8 to 64 packets stay under the 1 GiB packet cap and arrive; the 65-packet
// chain passes it and ends in error 2020. Counters: seconds per received GiB, and the peak
// resident memory of the process as a multiple of the cap (each run is the largest so far).
#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <deque>
#include <vector>

#include "dac/mysql/MySqlErrors.h"
#include "dac/mysql/MySqlNet.h"
#include "dac/net/CRVioTcp.h"
#include "tests/dac/mysql/FakeMySqlServer.h"

using namespace velmora;

namespace {

constexpr std::size_t kFull = dac::MAX_PACKET_LENGTH;
constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;
// 64 full packets stay under the 1 GiB cap; the 65th passes it.
constexpr std::size_t kPacketsPastCap = 65;

// The server's bytes as pieces; the zero payload of every full packet is one shared buffer, so
// that the benchmark itself holds far less than the chains it sends.
struct Stream {
  std::deque<dac::TBytes> owned;
  std::vector<const dac::TBytes*> pieces;
  void Add(dac::TBytes bytes) {
    owned.push_back(std::move(bytes));
    pieces.push_back(&owned.back());
  }
};

// A loopback server that writes the pieces and stops when they end or the reader goes away.
testing::FakeMySqlServer Sender(const Stream& stream) {
  return testing::FakeMySqlServer([&stream](testing::FakeConnection& connection) {
    for (const dac::TBytes* piece : stream.pieces)
      if (!connection.SendRaw(*piece)) return;
  });
}

dac::TBytes Header(std::size_t length, std::size_t sequence) {
  return {static_cast<dac::Byte>(length), static_cast<dac::Byte>(length >> 8), static_cast<dac::Byte>(length >> 16),
          static_cast<dac::Byte>(sequence)};
}

const dac::TBytes& FullZeroPayload() {
  static const dac::TBytes zeros(kFull, 0);
  return zeros;
}

// Full packets with zero payloads; a chain under the cap ends with an empty packet.
Stream PlainChain(std::size_t packets) {
  Stream stream;
  for (std::size_t i = 0; i < packets; ++i) {
    stream.Add(Header(kFull, i));
    stream.pieces.push_back(&FullZeroPayload());
  }
  if (packets < kPacketsPastCap) stream.Add(Header(0, packets));
  return stream;
}

// The plain chain cut into full frames, each deflated; a frame's bytes are made only for it.
Stream CompressedChain(std::size_t packets) {
  const std::size_t total = packets * (kFull + 4) + (packets < kPacketsPastCap ? 4 : 0);
  Stream stream;
  dac::TBytes window;
  dac::TBytes scratch(compressBound(kFull));
  for (std::size_t from = 0, sequence = 0; from < total; from += kFull, ++sequence) {
    const std::size_t size = std::min(kFull, total - from);
    window.assign(size, 0);
    for (std::size_t i = 0; i <= packets; ++i) {
      const dac::TBytes header = Header(i < packets ? kFull : 0, i);
      for (std::size_t k = 0, at = i * (kFull + 4); k < 4; ++k)
        if (at + k >= from && at + k < from + size) window[at + k - from] = header[k];
    }
    uLongf length = static_cast<uLongf>(scratch.size());
    compress2(scratch.data(), &length, window.data(), size, Z_BEST_SPEED);
    dac::TBytes frame(7);
    frame.insert(frame.end(), scratch.begin(), scratch.begin() + static_cast<std::ptrdiff_t>(length));
    const dac::TBytes header = Header(length, sequence);
    std::copy(header.begin(), header.end(), frame.begin());
    frame[4] = static_cast<dac::Byte>(size);
    frame[5] = static_cast<dac::Byte>(size >> 8);
    frame[6] = static_cast<dac::Byte>(size >> 16);
    stream.Add(std::move(frame));
  }
  return stream;
}

std::unique_ptr<dac::TMySqlNet> Connect(int port, bool compress) {
  auto net = std::make_unique<dac::TMySqlNet>();
  auto vio = std::make_unique<dac::TCRVioTcp>(nullptr, u"MySQL", u"127.0.0.1", port, dac::ivIPv4);
  vio->Connect();
  net->Setvio(std::move(vio));
  net->SetCompress(compress);
  net->NewCommand();
  return net;
}

void ReportCounters(benchmark::State& state, double bytesPerIteration) {
  state.SetBytesProcessed(static_cast<int64_t>(bytesPerIteration * static_cast<double>(state.iterations())));
  state.counters["s_per_GiB"] =
      benchmark::Counter(bytesPerIteration / kGiB, benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_per_cap"] = static_cast<double>(usage.ru_maxrss) * 1024.0 / dac::MAX_ALLOWED_PACKET;
}

void ReceiveChain(benchmark::State& state, bool compress) {
  const auto packets = static_cast<std::size_t>(state.range(0));
  const Stream stream = compress ? CompressedChain(packets) : PlainChain(packets);
  int errorCode = 0;
  for (auto _ : state) {
    const testing::FakeMySqlServer sender = Sender(stream);
    auto net = Connect(sender.Port(), compress);
    try {
      net->ReceiveRow();
    } catch (const dac::EMySqlException& e) {
      errorCode = e.ErrorCode();
    }
    net->Close();
  }
  state.counters["error"] = errorCode;
  ReportCounters(state, static_cast<double>(std::min(packets, std::size_t{64}) * kFull));
}

void BM_LoopbackSocketOnly(benchmark::State& state) {
  const auto packets = static_cast<std::size_t>(state.range(0));
  const Stream stream = PlainChain(packets);
  dac::TBytes buffer(1 << 16);
  for (auto _ : state) {
    const testing::FakeMySqlServer sender = Sender(stream);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(sender.Port()));
    ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    while (::recv(fd, buffer.data(), buffer.size(), 0) > 0) {
    }
    ::close(fd);
  }
  ReportCounters(state, static_cast<double>(packets * (kFull + 4)));
}

void BM_ReceivePlainChain(benchmark::State& state) { ReceiveChain(state, false); }
void BM_ReceiveCompressedChain(benchmark::State& state) { ReceiveChain(state, true); }

}  // namespace

BENCHMARK(BM_LoopbackSocketOnly)->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReceivePlainChain)->Arg(8)->Arg(16)->Arg(32)->Arg(65)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReceiveCompressedChain)->Arg(8)->Arg(65)->Unit(benchmark::kMillisecond)->UseRealTime();
