#include "dac/mysql/MySqlApiEmbeddedLog.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "dac/mysql/MySqlApiEmbedded.h"

namespace velmora::dac {
namespace {

// A handler that takes its time, as one writing to a slow sink would.
struct SlowHandler {
  std::atomic<bool> entered{false};
  std::atomic<bool> left{false};
  void OnLog(const String&) {
    entered = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    left = true;
  }
};

// Removing a handler while the follower's thread is inside it waits for it to return: the
// handler's object may go right after, as a caller's local does.
TEST(EmbeddedServerLog, RemovingAHandlerWaitsForItsRunningCall) {
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("velmora-embedded-log-" + std::to_string(getpid()) + ".log");
  TMySQLAPIEmbedded api;
  SlowHandler handler;
  const TMyLogEvent onLog(&handler, &SlowHandler::OnLog);
  api.RegisterOnLogEvent(onLog);
  TEmbeddedLogFollower follower(api, {{file.string(), false, 0}});
  follower.Start();
  std::ofstream(file) << "a line\n";

  const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!handler.entered && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(handler.entered);
  api.UnRegisterOnLogEvent(onLog);
  EXPECT_TRUE(handler.left) << "UnRegister returned while the handler still ran";

  // Nothing more reaches it once removed.
  handler.entered = false;
  std::ofstream(file, std::ios::app) << "another line\n";
  follower.TerminateAndWait();
  EXPECT_FALSE(handler.entered);
}

}  // namespace
}  // namespace velmora::dac
