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

#include <vector>

#include "dac/mysql/MySqlErrors.h"
#include "dac/mysql/MySqlNet.h"
#include "dac/net/CRVioTcp.h"
#include "tests/dac/mysql/FakeMySqlServer.h"

using namespace velmora;

namespace {

constexpr std::size_t kFull = dac::MAX_PACKET_LENGTH;
constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;

// A loopback server that writes the pieces and stops when they end or the reader goes away.
testing::FakeMySqlServer Sender(const std::vector<dac::TBytes>& pieces) {
  return testing::FakeMySqlServer([&pieces](testing::FakeConnection& connection) {
    for (const dac::TBytes& piece : pieces)
      if (!connection.SendRaw(piece)) return;
  });
}

dac::TBytes Header(std::size_t length, unsigned char sequence) {
  return {static_cast<unsigned char>(length), static_cast<unsigned char>(length >> 8),
          static_cast<unsigned char>(length >> 16), sequence};
}

// Piece 2i is the header of packet i, piece 2i + 1 its zero payload.
std::vector<dac::TBytes> PlainChain(std::size_t packets) {
  std::vector<dac::TBytes> pieces;
  const dac::TBytes zeros(kFull, 0);
  for (std::size_t i = 0; i < packets; ++i) {
    pieces.push_back(Header(kFull, static_cast<unsigned char>(i)));
    pieces.push_back(zeros);
  }
  return pieces;
}

// The plain chain cut into full frames, each deflated.
std::vector<dac::TBytes> CompressedChain(std::size_t packets) {
  dac::TBytes plain;
  plain.reserve(packets * (kFull + 4));
  for (std::size_t i = 0; i < packets; ++i) {
    const auto header = Header(kFull, static_cast<unsigned char>(i));
    plain.insert(plain.end(), header.begin(), header.end());
    plain.resize(plain.size() + kFull, 0);
  }
  std::vector<dac::TBytes> frames;
  for (std::size_t at = 0, sequence = 0; at < plain.size(); at += kFull, ++sequence) {
    const std::size_t size = std::min(kFull, plain.size() - at);
    uLongf length = compressBound(size);
    dac::TBytes frame(7 + length);
    compress2(frame.data() + 7, &length, plain.data() + at, size, Z_BEST_SPEED);
    frame.resize(7 + length);
    const auto header = Header(length, static_cast<unsigned char>(sequence));
    std::copy(header.begin(), header.end(), frame.begin());
    frame[4] = static_cast<unsigned char>(size);
    frame[5] = static_cast<unsigned char>(size >> 8);
    frame[6] = static_cast<unsigned char>(size >> 16);
    frames.push_back(std::move(frame));
  }
  return frames;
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
  const auto pieces = compress ? CompressedChain(packets) : PlainChain(packets);
  int errorCode = 0;
  for (auto _ : state) {
    const testing::FakeMySqlServer sender = Sender(pieces);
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
  const auto pieces = PlainChain(packets);
  dac::TBytes buffer(1 << 16);
  for (auto _ : state) {
    const testing::FakeMySqlServer sender = Sender(pieces);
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
