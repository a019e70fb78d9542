// The TCP monitor client against a python3 listener that decodes its frames: the bytes of
// each message, the order of startup, events, probes and finish on a connection, the
// back-off, and what happens with nobody listening.
#include "dac/access/DBMonitorClient.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "dac/access/DBMonitorMessages.h"
#include "platform/rtl/OS.h"
#include "platform/rtl/Strings.h"
#include "tests/dac/access/MonitorListener.h"
#include "tests/dac/net/VioTestPeers.h"

namespace velmora::dac {
namespace {

using testing::MonitorListener;

// Each byte gives two uppercase digits, as the listener's "hex" field does. Going through unsigned
// char matters: a negative char would be widened to something like FFFFFFC3, and the three-byte
// buffer would keep just "FF".
std::string hexOf(const std::string& bytes) {
  std::string hex;
  char digits[3];
  for (unsigned char c : bytes) {
    std::snprintf(digits, sizeof digits, "%02X", c);
    hex += digits;
  }
  return hex;
}

// The reverse of hexOf: "04D2" gives the two bytes 04 and D2. A last digit without a partner is
// ignored, and std::stoi raises on a pair that does not start with a hex digit.
std::string bytesOfHex(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

// The value of "key" in one of the listener's JSON lines, as raw text.
std::string field(const std::string& line, const std::string& key) {
  // The opening quote and the colon belong to the marker so that "id" is not found inside "pid" or
  // "objid". A missing key gives an empty string, as an empty value does.
  const std::string marker = "\"" + key + "\":";
  const std::size_t start = line.find(marker);
  if (start == std::string::npos) return {};
  std::size_t pos = start + marker.size();
  // A quoted value runs to the next quote, and JSON escapes stay undecoded, so this suits plain
  // text without quotes in it.
  if (line[pos] == '"') return line.substr(pos + 1, line.find('"', pos + 1) - pos - 1);
  // A number ends at the next comma or brace. Nested lists would be cut at their first inner
  // comma, which is why the parameter list is checked with find instead.
  const std::size_t end = line.find_first_of(",}", pos);
  return line.substr(pos, end - pos);
}

// Reads the listener's bytes back; raises at the end of its input.
class BytesUnPacker : public TMessageUnPacker {
 public:
  explicit BytesUnPacker(std::string bytes) : bytes_(std::move(bytes)) {}
  Byte ReadByte() override {
    if (pos_ >= bytes_.size()) throw rtl::Exception(u"end of message");
    return static_cast<Byte>(bytes_[pos_++]);
  }
  // The same four bytes taken as signed: FFFFFFFE becomes -2.
  Integer ReadInteger() override { return static_cast<Integer>(ReadCardinal()); }
  Cardinal ReadCardinal() override {
    Cardinal value = 0;
    // Most significant byte first, so 00 00 04 D2 builds up to 1234.
    for (int i = 0; i < 4; ++i) value = (value << 8) | ReadByte();
    return value;
  }
  String ReadString() override {
    std::string utf8;
    // The length counts UTF-8 bytes, not characters, so a string with an accented e has one more
    // than its character count. A zero or negative length reads nothing and gives an empty string.
    for (Integer n = ReadInteger(); n > 0; --n) utf8 += static_cast<char>(ReadByte());
    return rtl::UTF8ToString(utf8);
  }
  // Lets a test show that a message class consumed its frame to the last byte, with none left
  // over.
  bool AtEnd() const { return pos_ == bytes_.size(); }

 private:
  std::string bytes_;
  std::size_t pos_ = 0;
};

std::unique_ptr<TSocketMessagePacker> packerTo(Integer port) {
  auto packer = std::make_unique<TSocketMessagePacker>();
  packer->SetHost(u"127.0.0.1");
  packer->SetPort(port);
  return packer;
}

// Two decoders check the packer's bytes: the python listener reports the fields it finds, then the
// C++ message classes read the same bytes from the reported hex. A wrong order or width that both
// C++ sides shared would still show up in the python half.
TEST(DBMonitorMessages, FramesAsTheListenerDecodesThemAndReadsThemBack) {
  const Integer port = testing::UnusedPort();
  MonitorListener listener(port);
  ASSERT_TRUE(listener.Start());
  auto packer = packerTo(port);
  ASSERT_TRUE(packer->Open());

  TEventMessage finish;
  finish.ProcessId = 1234;
  finish.EventType = kMonitoringFinishedEvent;
  finish.Description = u"DataAccess monitoring is finished";
  // The description stays empty, to cover a string that is a zero length and no bytes.
  TEventMessage empty;
  empty.ProcessId = 1234;
  empty.EventType = 16;
  TEventStartMessage start;
  start.ProcessId = 7;
  start.EventType = 10;
  start.Description = u"SQL Execute: SELECT \u00e9";
  start.EventID = 42;
  start.StartTime = 0xFFFFFFF0u;  // just before the tick count wraps
  start.ObjectID = -2;
  start.ObjectName = u"Query1";
  start.ObjectType = 4;
  start.ObjectTypeName = u"TQuery";
  start.ParentID = 3;
  start.ParentName = u"Connection1";
  start.ParentType = 1;
  start.ParentTypeName = u"TConnection";
  start.SQL = rtl::UTF8ToString(std::string(40000, 'x'));  // streams through the 32768-byte buffer
  start.Params = {{u"id", u"Integer", u"IN", u"5"}, {u"name", u"String[3]", u"", u"'abc'"}};
  start.CallStack = {u"first", u"second"};
  TEventEndMessage end;
  end.ProcessId = 7;
  end.EventType = 10;
  end.EventID = 42;
  end.EndTime = 123456;
  end.Failed = true;
  end.ErrorText = u"boom";
  end.Params = {{u"id", u"Integer", u"OUT", u"6"}};
  end.RowsAffected = 3;
  TStartupMessage startup;
  startup.ProcessId = 7;
  startup.Description = u"DataAccess monitoring is started";
  startup.ExeName = u"/opt/velmora/velmora";

  // The order here fixes the indexes used below: frames[0] is finish, [1] empty, [2] start, [3]
  // end and [4] startup.
  const std::vector<const TMonitorMessage*> sent{&finish, &empty, &start, &end, &startup};
  for (const TMonitorMessage* message : sent) packer->WriteMessage(*message);
  // The listener decodes in its own process, so its lines appear some time after the writes.
  ASSERT_TRUE(listener.WaitForLine([&](const std::vector<std::string>& lines) {
    return listener.Matching({"\"type\":"}).size() >= sent.size() || lines.empty();
  }));
  const std::vector<std::string> frames = listener.Matching({"\"type\":"});
  ASSERT_EQ(frames.size(), sent.size());

  // The header is four 4-byte numbers: message type 1, process id 1234 (4D2), event type 1 and
  // description length 33 (21), followed by the 33 bytes of text.
  EXPECT_EQ(field(frames[0], "hex"), "00000001000004D20000000100000021" + hexOf("DataAccess monitoring is finished"));
  EXPECT_EQ(field(frames[1], "hex"), "00000001000004D20000001000000000");
  // FFFFFFF0 must arrive unsigned, as 4294967280; read as signed it would be -16. The object id
  // just below checks the opposite case, a negative value that has to stay negative.
  EXPECT_EQ(field(frames[2], "time"), "4294967280");
  EXPECT_EQ(field(frames[2], "objid"), "-2");
  EXPECT_NE(frames[2].find("[[\"id\",\"Integer\",\"IN\",\"5\"],[\"name\",\"String[3]\",\"\",\"'abc'\"]]"),
            std::string::npos);
  EXPECT_EQ(field(frames[3], "failed"), "1");
  EXPECT_EQ(field(frames[3], "rows"), "3");
  EXPECT_EQ(field(frames[4], "exe"), "/opt/velmora/velmora");

  // The same bytes read back through the message classes give the same fields.
  for (std::size_t i = 0; i < sent.size(); ++i) {
    // Names the frame in a failure, shortened because the start frame alone carries over 80,000
    // hex digits.
    SCOPED_TRACE(frames[i].substr(0, 80));
    BytesUnPacker reader(bytesOfHex(field(frames[i], "hex")));
    // The message type has to be taken off first: it selects the class to create, and Read begins
    // at the process id.
    EXPECT_EQ(reader.ReadInteger(), sent[i]->MessageType());
    std::unique_ptr<TMonitorMessage> copy;
    switch (sent[i]->MessageType()) {
      case kEventMessageType: copy = std::make_unique<TEventMessage>(); break;
      case kStartupMessageType: copy = std::make_unique<TStartupMessage>(); break;
      case kEventStartMessageType: copy = std::make_unique<TEventStartMessage>(); break;
      default: copy = std::make_unique<TEventEndMessage>(); break;
    }
    copy->Read(reader);
    EXPECT_TRUE(reader.AtEnd());
    EXPECT_EQ(copy->ProcessId, sent[i]->ProcessId);
    // A cast to a reference raises when the type does not fit, so this also requires each message
    // sent to be a TEventMessage.
    const auto& event = dynamic_cast<const TEventMessage&>(*sent[i]);
    EXPECT_EQ(dynamic_cast<TEventMessage&>(*copy).Description, event.Description);
    // A pointer cast gives null for the other kinds, so these checks run just for the start
    // message, and those below just for the end message.
    if (auto* readStart = dynamic_cast<TEventStartMessage*>(copy.get())) {
      EXPECT_EQ(readStart->StartTime, start.StartTime);
      EXPECT_EQ(readStart->SQL, start.SQL);
      EXPECT_EQ(readStart->Params, start.Params);
      EXPECT_EQ(readStart->CallStack, start.CallStack);
      EXPECT_EQ(readStart->ParentTypeName, start.ParentTypeName);
    }
    if (auto* readEnd = dynamic_cast<TEventEndMessage*>(copy.get())) {
      EXPECT_EQ(readEnd->Failed, end.Failed);
      EXPECT_EQ(readEnd->Params, end.Params);
      EXPECT_EQ(readEnd->RowsAffected, end.RowsAffected);
    }
  }
}

// The frame has 49 bytes: a 16-byte header and 33 of text. Cuts run from 4, which leaves Read no
// input, to 48, which lacks the last byte. The first four bytes are skipped because Read does not
// expect the message type.
TEST(DBMonitorMessages, ReadingACutFrameRaisesAtEveryCut) {
  const std::string frame = bytesOfHex("00000001000004D20000000100000021") + "DataAccess monitoring is finished";
  for (std::size_t cut = 4; cut < frame.size(); ++cut) {
    BytesUnPacker reader(frame.substr(4, cut - 4));
    TEventMessage message;
    EXPECT_ANY_THROW(message.Read(reader)) << "cut at " << cut;
  }
  BytesUnPacker negative(bytesOfHex("00000007" "00000004" "00000000" "0000000000" "FFFFFFFF"));
  TEventStartMessage start;
  EXPECT_ANY_THROW(start.Read(negative));
}

// The first Open fails because nobody listens. The listener is then brought up, so that a second
// failure can come from the back-off alone and not from a refused connection.
TEST(SocketMessagePacker, AfterAFailedAttemptWaitsReconnectTimeoutBeforeTheNext) {
  const Integer port = testing::UnusedPort();
  auto packer = packerTo(port);
  // Longer than the listener takes to come up, even in a sanitizer build on a busy machine.
  const std::chrono::milliseconds backOff(5000);
  packer->SetReconnectTimeout(static_cast<Cardinal>(backOff.count()));
  EXPECT_FALSE(packer->Open());
  const auto failedAt = std::chrono::steady_clock::now();
  MonitorListener listener(port);
  ASSERT_TRUE(listener.Start());
  const auto listening = std::chrono::steady_clock::now() - failedAt;
  // Without this guard a slow listener start could outlast the back-off, and the next Open would
  // succeed for a valid reason.
  ASSERT_LT(listening, backOff) << "the listener came up after the back-off ended";
  EXPECT_FALSE(packer->Open()) << "tried again within the back-off";
  EXPECT_FALSE(packer->IsActive());
  // Sleeps for what is left of the back-off plus a margin: if the listener took 300 ms, that is
  // 4700 + 100 ms.
  std::this_thread::sleep_for(backOff - listening + std::chrono::milliseconds(100));
  EXPECT_TRUE(packer->Open());
  EXPECT_TRUE(listener.WaitFor({"\"open\":true"}));
  // One connection in total shows that the attempt within the back-off never reached the listener.
  EXPECT_EQ(listener.Matching({"\"open\":true"}).size(), 1u);
}

// Gives each test a running listener and a monitor pointed at its port. A fatal failure in SetUp
// keeps the test body from running, so tests can rely on the listener being up.
class DBMonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(listener_.Start());
    monitor_.SetCaption(u"DataAccess");
    monitor_.SetHost(u"127.0.0.1");
    monitor_.SetPort(port_);
  }

  TMonitorEvent executeEvent(const String& sql) {
    TMonitorEvent event;
    event.EventType = 10;
    event.Description = u"SQL Execute: " + sql;
    event.SQL = sql;
    event.Params = {{u"id", u"Integer", u"IN", u"5"}};
    return event;
  }

  // The listener's typed frames without the probes.
  std::vector<std::string> messages() const {
    // Probes may fall between any two messages, so leaving them out is what makes positions in the
    // result predictable.
    std::vector<std::string> found;
    for (const std::string& line : listener_.Lines())
      if (line.find("\"type\":") != std::string::npos && line.find("\"type\":6") == std::string::npos)
        found.push_back(line);
    return found;
  }

  // The order of these members matters: the listener is built from the port, and the monitor,
  // declared last, is destroyed first, while the listener still runs.
  const Integer port_ = testing::UnusedPort();
  MonitorListener listener_{port_};
  TDBMonitor monitor_;
};

// The expected message types are 2, 4, 5, 4, 5, 1: startup, the start and end that one SendEvent
// makes, a start sent alone, the error that ends it, and finish.
TEST_F(DBMonitorTest, StartupComesFirstEventsPairUpAndFinishClosesTheConnection) {
  TMonitorEvent first = executeEvent(u"SELECT 1");
  monitor_.SendEvent(first);
  TMonitorEvent second = executeEvent(u"SELECT 2");
  // Sent without its end, so that the error below has an open start to take its id from.
  monitor_.SendEventStart(second);
  TMonitorEvent failed;
  failed.EventType = 16;
  failed.Failed = true;
  failed.ErrorText = u"lost";
  monitor_.SendEventEnd(failed);  // an error has no id of its own
  monitor_.Finish();
  // The listener reports the close after it has read everything before it on that connection, so
  // the messages can be counted without a further wait.
  ASSERT_TRUE(listener_.WaitFor({"\"closed\":true"}));

  const std::vector<std::string> sent = messages();
  ASSERT_EQ(sent.size(), 6u);
  EXPECT_EQ(field(sent[0], "type"), "2");
  EXPECT_EQ(field(sent[0], "event"), "0");
  EXPECT_EQ(field(sent[0], "desc"), "DataAccess monitoring is started");
  EXPECT_EQ(field(sent[0], "exe"), rtl::StringToUTF8(rtl::ParamStr(0)));
  EXPECT_EQ(field(sent[0], "pid"), std::to_string(::getpid()));
  EXPECT_EQ(field(sent[1], "type"), "4");
  EXPECT_EQ(field(sent[2], "type"), "5");
  EXPECT_EQ(field(sent[1], "id"), field(sent[2], "id"));
  EXPECT_EQ(field(sent[1], "sql"), "SELECT 1");
  EXPECT_EQ(field(sent[3], "type"), "4");
  EXPECT_EQ(std::stoi(field(sent[3], "id")), std::stoi(field(sent[1], "id")) + 1);
  EXPECT_EQ(field(sent[4], "type"), "5");
  EXPECT_EQ(field(sent[4], "id"), field(sent[3], "id"));
  EXPECT_EQ(field(sent[4], "error"), "lost");
  EXPECT_EQ(field(sent[5], "type"), "1");
  EXPECT_EQ(field(sent[5], "desc"), "DataAccess monitoring is finished");
  EXPECT_FALSE(listener_.Matching({"\"type\":6"}).empty()) << "no keep-alive probe between messages";

  // A finish message never opens a connection: with none working it is dropped.
  monitor_.Finish();
  // Absence cannot be waited for, so a fixed pause gives an unwanted connection time to show up.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(listener_.Matching({"\"open\":true"}).size(), 1u);
  EXPECT_EQ(monitor_.QueuedCount(), 0);
}

// Stopping the listener ends the connection under the monitor, which must reconnect by itself and
// introduce itself again before it sends events.
TEST_F(DBMonitorTest, AfterTheListenerRestartsTheStartupMessageComesFirstAgain) {
  TMonitorEvent event = executeEvent(u"SELECT 1");
  monitor_.SendEvent(event);
  ASSERT_TRUE(listener_.WaitFor({"\"type\":5"}));
  listener_.Stop();
  ASSERT_TRUE(listener_.Start());
  // The output file keeps the lines of the first run, so the count taken here separates old frames
  // from new ones.
  const std::size_t restartedAt = listener_.Lines().size();
  // The first events after the restart may go into the dead connection before it is noticed.
  ASSERT_TRUE(listener_.WaitForLine([&](const std::vector<std::string>& lines) {
    // Each poll sends another event, because a single one could be lost with the old connection
    // and leave nothing to wait for.
    TMonitorEvent again = executeEvent(u"SELECT 2");
    monitor_.SendEvent(again);
    for (std::size_t i = restartedAt; i < lines.size(); ++i)
      if (lines[i].find("\"type\":4") != std::string::npos) return true;
    return false;
  }));
  std::vector<std::string> afterRestart;
  const std::vector<std::string> lines = listener_.Lines();
  for (std::size_t i = restartedAt; i < lines.size(); ++i)
    if (lines[i].find("\"type\":") != std::string::npos && lines[i].find("\"type\":6") == std::string::npos)
      afterRestart.push_back(lines[i]);
  ASSERT_GE(afterRestart.size(), 2u);
  EXPECT_EQ(field(afterRestart[0], "type"), "2");
}

TEST_F(DBMonitorTest, ConcurrentProducersGetDistinctIdsAndPairedEvents) {
  constexpr int kThreads = 4;
  constexpr int kEvents = 100;
  // Sized before the threads start: each one appends to its own inner vector, so no lock is
  // needed.
  std::vector<std::vector<Cardinal>> ids(kThreads);
  std::vector<std::thread> producers;
  // The index is captured by value because the loop goes on changing it while the threads run.
  for (int t = 0; t < kThreads; ++t)
    producers.emplace_back([&, t] {
      for (int i = 0; i < kEvents; ++i) {
        TMonitorEvent event = executeEvent(u"SELECT 1");
        monitor_.SendEvent(event);
        // SendEvent stores the id it issued in the event passed to it.
        ids[t].push_back(event.EventID);
      }
    });
  for (std::thread& producer : producers) producer.join();
  std::vector<Cardinal> all;
  for (const auto& perThread : ids) all.insert(all.end(), perThread.begin(), perThread.end());
  // Sorting puts equal ids side by side, the only place adjacent_find looks.
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end()) << "an id was issued twice";
  EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kEvents));
  // 800 messages fit the ring, so none is dropped while the listener keeps up.
  ASSERT_TRUE(listener_.WaitForLine([&](const std::vector<std::string>&) {
    return listener_.Matching({"\"type\":5"}).size() == all.size();
  }));
  // Each start is sent before its end, so once the 400 ends are in, the starts need no wait of
  // their own.
  EXPECT_EQ(listener_.Matching({"\"type\":4"}).size(), all.size());
}

TEST(DBMonitorNothingListening, ABurstIsDroppedBeyondTheRingAndNeverRaises) {
  TDBMonitor monitor;
  monitor.SetHost(u"127.0.0.1");
  monitor.SetPort(testing::UnusedPort());
  // A minute is far longer than the loop needs, so the back-off does not run out during the burst.
  monitor.SetReconnectTimeout(60000);
  for (int i = 0; i < 2000; ++i) {
    TMonitorEvent event;
    event.EventType = 10;
    event.SQL = u"SELECT 1";
    EXPECT_NO_THROW(monitor.SendEventStart(event));
    // Checked after each of the 2000 sends, so a queue that passes 1000 for a moment fails too;
    // ASSERT stops at the first such case.
    ASSERT_LE(monitor.QueuedCount(), 1000);
  }
}

TEST(DBMonitorNothingListening, DestroyingWithAStalledConnectReturnsWithinSeconds) {
  // Declared outside the inner block so that it outlives the monitor, whose connect must still be
  // stalled when its destructor runs at the block's end.
  testing::FullQueueListener stalled;
  const auto started = std::chrono::steady_clock::now();
  {
    TDBMonitor monitor;
    monitor.SetHost(u"127.0.0.1");
    monitor.SetPort(stalled.port);
    monitor.SetReconnectTimeout(2000);
    monitor.Startup();
    // Let the send thread reach its connect attempt.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  // The time covers the 200 ms pause and the destructor, which must not wait for the stalled
  // connect without limit.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(8));
}

}  // namespace
}  // namespace velmora::dac
