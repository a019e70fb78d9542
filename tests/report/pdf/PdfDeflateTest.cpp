#include "report/pdf/PdfDeflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "platform/rtl/Streams.h"
#include "report/core/frxZLib.h"

namespace velmora::report {
namespace {

using rtl::Byte;

// Lengths around the 16-byte pieces and the run after which the sums are reduced, filled
// with all-ones bytes (the largest sums) and with noise; zlib's own checksum is the oracle.
TEST(PdfDeflateTest, Adler32AgreesWithZlib) {
  const std::size_t lengths[] = {0, 1, 15, 16, 17, 31, 33, 5551, 5552, 5553, 5552 * 2 + 7, 100000};
  std::mt19937 random(7);
  for (const std::size_t length : lengths) {
    // One byte more than summed: zlib takes a null pointer for a request of a fresh sum.
    std::vector<Byte> full(length + 1, 0xFF), noise(length + 1);
    for (Byte& b : noise) b = static_cast<Byte>(random());
    for (const std::vector<Byte>* data : {&full, &noise}) {
      SCOPED_TRACE(testing::Message() << length << (data == &full ? " full" : " noise"));
      const std::span<const Byte> summed(data->data(), length);
      EXPECT_EQ(PdfAdler32(1, summed), adler32(1, summed.data(), static_cast<uInt>(length)));
      // Continued from an earlier sum, whose halves are near the modulus.
      const std::uint32_t earlier = 65520u << 16 | 65519u;
      EXPECT_EQ(PdfAdler32(earlier, summed), adler32(earlier, summed.data(), static_cast<uInt>(length)));
    }
  }
}

// The stream is the one the compression stream makes at its fastest level: empty input,
// text like a page's operators, and noise longer than zlib's 64 KB output pieces.
TEST(PdfDeflateTest, SameBytesAsTheFastestCompressionStream) {
  std::vector<std::vector<Byte>> inputs(3);
  std::string page;
  for (int i = 0; i < 4000; ++i) page += "BT\r\n/F0 8.00 Tf\r\n" + std::to_string(i * 13 % 997) + ".25 700.50 Td\r\n<0011002A> Tj\r\nET\r\n";
  inputs[1].assign(page.begin(), page.end());
  std::mt19937 random(11);
  inputs[2].resize(200000);
  for (Byte& b : inputs[2]) b = static_cast<Byte>(random());
  for (const std::vector<Byte>& input : inputs) {
    SCOPED_TRACE(input.size());
    rtl::TMemoryStream expected;
    {
      TZCompressionStream compressor(&expected, zcFastest);
      if (!input.empty()) compressor.WriteBuffer(input.data(), static_cast<rtl::Integer>(input.size()));
      compressor.Finish();
    }
    rtl::TMemoryStream made;
    made.WriteBuffer("x", 1);
    PdfDeflateFastest(input, made);
    ASSERT_EQ(made.Size(), expected.Size() + 1);
    EXPECT_EQ(made.Memory()[0], 'x');
    EXPECT_TRUE(std::equal(expected.Memory(), expected.Memory() + expected.Size(), made.Memory() + 1));
  }
}

rtl::TBytes pdfDeflated(std::span<const Byte> input) {
  rtl::TMemoryStream made;
  PdfDeflateFastest(input, made);
  return made.Bytes();
}

// On its own thread and without one, the worker gives each of a run of inputs the stream
// PdfDeflateFastest makes, reusing its output; an input dropped while in work, or left
// in work when the worker goes, leaves nothing behind (the sanitizer builds watch).
TEST(PdfDeflateTest, WorkerMakesTheSameStreamsInTurn) {
  std::string page;
  for (int i = 0; i < 3000; ++i) page += "BT\r\n" + std::to_string(i * 7 % 613) + ".50 90.25 Td\r\n<002A0011> Tj\r\nET\r\n";
  std::vector<Byte> noise(150000);
  std::mt19937 random(5);
  for (Byte& b : noise) b = static_cast<Byte>(random());
  const std::vector<Byte> text(page.begin(), page.end());
  const std::vector<Byte> empty;
  const std::vector<const std::vector<Byte>*> inputs = {&text, &noise, &empty, &text};
  for (const bool ownThread : {false, true}) {
    SCOPED_TRACE(ownThread ? "own thread" : "caller's thread");
    TPdfDeflateWorker worker(ownThread);
    worker.Drop();
    for (const std::vector<Byte>* input : inputs) {
      worker.Start(*input);
      EXPECT_EQ(worker.Take().Bytes(), pdfDeflated(*input));
    }
    worker.Start(noise);
    worker.Drop();
    worker.Drop();
    worker.Start(text);
    EXPECT_EQ(worker.Take().Bytes(), pdfDeflated(text));
    worker.Start(noise);
  }
}

// Take does not wait for the thread: a large input taken at once is made on the caller's
// thread while the thread is in work on it, and the next input, started while the thread
// still is, as well. Each stream is still the one PdfDeflateFastest makes, of the input as
// it was at Start, which the caller may overwrite at once.
TEST(PdfDeflateTest, WorkerTakesWithoutWaitingForTheThread) {
  std::vector<Byte> large(4 << 20);
  std::mt19937 random(11);
  for (Byte& b : large) b = static_cast<Byte>(random() % 7);
  const rtl::TBytes expectedLarge = pdfDeflated(large);
  std::string page;
  for (int i = 0; i < 500; ++i) page += std::to_string(i * 13 % 97) + ".25 410.5 Td\r\n";
  const std::vector<Byte> text(page.begin(), page.end());
  const rtl::TBytes expectedText = pdfDeflated(text);
  TPdfDeflateWorker worker(true);
  for (int round = 0; round < 3; ++round) {
    std::vector<Byte> input = large;
    worker.Start(input);
    std::fill(input.begin(), input.end(), Byte{0});
    EXPECT_EQ(worker.Take().Bytes(), expectedLarge);
    worker.Start(text);
    EXPECT_EQ(worker.Take().Bytes(), expectedText);
    worker.Start(large);
    worker.Drop();
  }
  worker.Start(text);
  EXPECT_EQ(worker.Take().Bytes(), expectedText);
}

}  // namespace
}  // namespace velmora::report
