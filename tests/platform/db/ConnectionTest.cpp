/*
 * Checks the order in which TCustomConnection runs its events, its connect and disconnect
 * overrides and its clients' handlers. A subclass writes each step to a Log that the test owns,
 * and registered clients append to the same Log, so one comparison covers the whole sequence. The
 * Log is declared before the connection in every test, because the connection keeps a reference to
 * it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/db/DB.h"
#include "tests/support/ArrayDataSet.h"

namespace velmora::db {
namespace {

using Log = std::vector<std::string>;

class TLoggingConnection : public TCustomConnection {
 public:
  explicit TLoggingConnection(Log& log) : TCustomConnection(nullptr), log_(log) {
    BeforeConnect = [this](TObject*) { log_.push_back("BeforeConnect"); };
    AfterConnect = [this](TObject*) { log_.push_back("AfterConnect"); };
    BeforeDisconnect = [this](TObject*) { log_.push_back("BeforeDisconnect"); };
    AfterDisconnect = [this](TObject*) { log_.push_back("AfterDisconnect"); };
  }
  // Puts the component in the state it has while a form is being read, when SetConnected(true) is
  // kept for Loaded() instead of connecting.
  void StartReading() { IncludeState(rtl::csReading); }
  void StopReading() { ExcludeState(rtl::csReading); }
  bool failConnect = false;

 protected:
  void DoConnect() override {
    log_.push_back("DoConnect");
    // DatabaseError throws, so connected_ stays false and Open() passes the exception to its
    // caller.
    if (failConnect) DatabaseError(u"refused");
    connected_ = true;
  }
  void DoDisconnect() override {
    log_.push_back("DoDisconnect");
    connected_ = false;
  }
  bool GetConnected() const override { return connected_; }

 private:
  Log& log_;
  bool connected_ = false;
};

TEST(ConnectionTest, ConnectAndDisconnectNotifyClientsInOrder) {
  Log log;
  TLoggingConnection connection(log);
  rtl::TObject first;
  rtl::TObject second;
  connection.RegisterClient(&first, [&](TObject*, bool on) { log.push_back(on ? "first:on" : "first:off"); });
  connection.RegisterClient(&second, [&](TObject*, bool on) { log.push_back(on ? "second:on" : "second:off"); });
  connection.Open();
  EXPECT_TRUE(connection.Connected());
  connection.Open();  // already connected: nothing happens
  connection.Close();
  // Clients hear "on" after DoConnect but "off" before DoDisconnect, while the connection is still
  // up. The second Open() adds nothing to the Log.
  EXPECT_EQ(log, (Log{"BeforeConnect", "DoConnect", "first:on", "second:on", "AfterConnect", "BeforeDisconnect",
                      "first:off", "second:off", "DoDisconnect", "AfterDisconnect"}));
  log.clear();
  connection.UnRegisterClient(&first);
  connection.Open();
  EXPECT_EQ(log, (Log{"BeforeConnect", "DoConnect", "second:on", "AfterConnect"}));
  connection.Close();
}

TEST(ConnectionTest, DataSetsAreListedApart) {
  Log log;
  TLoggingConnection connection(log);
  test::TArrayDataSet dataSet;
  rtl::TObject other;
  connection.RegisterClient(&other);
  connection.RegisterClient(&dataSet);
  // Two clients are registered, but just the dataset counts, so index 1 is already out of range.
  EXPECT_EQ(connection.DataSetCount(), 1);
  EXPECT_EQ(connection.DataSets(0), &dataSet);
  EXPECT_THROW(connection.DataSets(1), rtl::EListError);
  connection.Open();
  connection.Close();  // a client without a handler is skipped
  connection.UnRegisterClient(&dataSet);
  EXPECT_EQ(connection.DataSetCount(), 0);
}

TEST(ConnectionTest, FailedConnectTellsNoClient) {
  Log log;
  TLoggingConnection connection(log);
  rtl::TObject client;
  connection.RegisterClient(&client, [&](TObject*, bool) { log.push_back("client"); });
  connection.failConnect = true;
  EXPECT_THROW(connection.Open(), EDatabaseError);
  EXPECT_FALSE(connection.Connected());
  // Neither the client nor AfterConnect follows the failed DoConnect.
  EXPECT_EQ(log, (Log{"BeforeConnect", "DoConnect"}));
}

TEST(ConnectionTest, StoredConnectedStateAppliesWhenLoaded) {
  Log log;
  TLoggingConnection connection(log);
  connection.StartReading();
  connection.SetConnected(true);
  EXPECT_FALSE(connection.Connected());
  EXPECT_TRUE(log.empty());
  connection.StopReading();
  // Loaded() applies the stored value once csReading is gone.
  connection.Loaded();
  EXPECT_TRUE(connection.Connected());
  connection.Close();
}

}  // namespace
}  // namespace velmora::db
