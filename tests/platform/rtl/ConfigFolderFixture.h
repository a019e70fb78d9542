#pragma once
// A fresh configuration folder for every test: the registry store and files written by a
// test go there, and the folder is removed afterwards.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace velmora::rtl::testing {

class ConfigFolderFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = "/tmp/velmora-config-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    config_ = pattern;
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) oldConfig_ = old;
    setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
  }
  void TearDown() override {
    if (oldConfig_.empty()) {
      unsetenv("XDG_CONFIG_HOME");
    } else {
      setenv("XDG_CONFIG_HOME", oldConfig_.c_str(), 1);
    }
    ASSERT_EQ(std::system(("rm -rf '" + config_ + "'").c_str()), 0);
  }

  std::string config_;

 private:
  std::string oldConfig_;
};

}  // namespace velmora::rtl::testing
