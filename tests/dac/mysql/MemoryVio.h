/*
 * Replaces the network with byte vectors, so that protocol code can be run without a socket.
 * MemoryVio does this at the transport level and MemoryIOHandler at the level of the user I/O
 * handler; both serve reads from input_ by moving read_ forward and collect writes in output_.
 * Packet and Concat build the input that a test queues up before the client reads.
 */
#pragma once
// A transport over two byte queues: what the "server" has to say, and what the client wrote.

#include <algorithm>
#include <cstring>

#include "dac/net/CRVio.h"

namespace velmora::testing {

using dac::Byte;
using dac::Integer;
using dac::TBytes;
using dac::TCRVio;

class MemoryVio : public TCRVio {
 public:
  explicit MemoryVio(TBytes input = {}) : input_(std::move(input)) { TryConnect(); }
  // Closes while this class's overrides still exist; from the base destructor a virtual call would
  // no longer reach them.
  ~MemoryVio() override { CloseForDestroy(); }

  void Connect() override {}
  Integer ReadNoWait(Byte* buffer, Integer offset, Integer count) override {
    // Hands out at most what is left: with 3 bytes queued and 10 asked for, it returns 3. The next
    // call returns 0 and sets the error, and it does not block.
    const auto n = static_cast<Integer>(std::min<std::size_t>(static_cast<std::size_t>(count), input_.size() - read_));
    if (n == 0) SetLastError(u"end of test input", 0);
    if (n > 0) std::memcpy(buffer + offset, input_.data() + read_, static_cast<std::size_t>(n));
    read_ += static_cast<std::size_t>(n);
    return n;
  }
  Integer WriteNoWait(const Byte* buffer, Integer offset, Integer count) override {
    output_.insert(output_.end(), buffer + offset, buffer + offset + count);
    return count;
  }

  void Append(const TBytes& bytes) { input_.insert(input_.end(), bytes.begin(), bytes.end()); }
  const TBytes& Output() const { return output_; }
  void ClearOutput() { output_.clear(); }
  // An empty queue is not enough, because bytes already taken from it may still wait unread in the
  // base class's buffer.
  bool InputConsumed() const { return read_ == input_.size() && FBufferPos >= FBufferLen; }

 private:
  TBytes input_;
  std::size_t read_ = 0;
  TBytes output_;
};

// A plain packet: 3-byte length, sequence number, payload.
inline TBytes Packet(const TBytes& payload, Byte sequence) {
  // Only three length bytes are written, so the payload must stay below 16 MB. A payload of 261
  // bytes starts with 05 01 00.
  TBytes packet = {static_cast<Byte>(payload.size()), static_cast<Byte>(payload.size() >> 8),
                   static_cast<Byte>(payload.size() >> 16), sequence};
  packet.insert(packet.end(), payload.begin(), payload.end());
  return packet;
}

inline TBytes Concat(std::initializer_list<TBytes> parts) {
  TBytes all;
  for (const TBytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

}  // namespace velmora::testing

namespace velmora::testing {

// A user I/O handler over the same two queues, for sessions that open their own transport.
class MemoryIOHandler : public dac::TCRIOHandler {
 public:
  explicit MemoryIOHandler(TBytes input) : TCRIOHandler(nullptr), input_(std::move(input)) {}

  // The handle is an empty object that the other methods ignore, so one handler carries one stream
  // whatever handle it is given.
  std::unique_ptr<rtl::TObject> Connect(const dac::String&, Integer, dac::THttpOptions*, dac::TProxyOptions*,
                                        dac::TSSLOptions*, dac::TSSHOptions*, dac::TIPVersion) override {
    return std::make_unique<rtl::TObject>();
  }
  void Disconnect(rtl::TObject*) override {}
  Integer ReadNoWait(rtl::TObject*, Byte* buffer, Integer offset, Integer count) override {
    const auto n = static_cast<Integer>(std::min<std::size_t>(static_cast<std::size_t>(count), input_.size() - read_));
    if (n > 0) std::memcpy(buffer + offset, input_.data() + read_, static_cast<std::size_t>(n));
    read_ += static_cast<std::size_t>(n);
    return n;
  }
  Integer Read(rtl::TObject* handle, Byte* buffer, Integer offset, Integer count) override {
    return ReadNoWait(handle, buffer, offset, count);
  }
  Integer Write(rtl::TObject*, const Byte* buffer, Integer offset, Integer count) override {
    output_.insert(output_.end(), buffer + offset, buffer + offset + count);
    return count;
  }
  bool WaitForData(rtl::TObject*, Integer) override { return read_ < input_.size(); }
  Integer GetTimeout(rtl::TObject*) override { return 0; }
  void SetTimeout(rtl::TObject*, Integer) override {}
  void SetIsSecure(rtl::TObject*, bool value) override {
    // Nothing is enciphered here. The mark lets a test split output_ into the bytes written before
    // the switch and those after it; switching off sets it back to 0.
    secureAtOutput_ = value ? output_.size() : 0;
    secure_ = value;
  }
  bool GetIsSecure(rtl::TObject*) override { return secure_; }

  const TBytes& Output() const { return output_; }
  // How many bytes had been written when the switch to TLS came.
  std::size_t SecureAtOutput() const { return secureAtOutput_; }
  bool Secure() const { return secure_; }

 private:
  TBytes input_;
  std::size_t read_ = 0;
  TBytes output_;
  bool secure_ = false;
  std::size_t secureAtOutput_ = 0;
};

}  // namespace velmora::testing
