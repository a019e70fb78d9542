// The connection component over the SQLite test provider: the connect and disconnect
// sequences as transcripts, reading from a form, disconnected mode and login.
#include "dac/access/DBAccessConnection.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dac/access/DAConnectionOptions.h"
#include "dac/access/CRConnectionPool.h"
#include "dac/access/DBAccessMetaData.h"
#include "dac/access/DBAccessTransaction.h"
#include "platform/rtl/Filer.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"
#include "tests/dac/access/TempDatabase.h"
#include "tests/dac/access/sqlite/SqliteComponents.h"
#include "tests/dac/access/sqlite/SqliteProvider.h"

namespace velmora::dac::testing {
namespace {

// A database file that the connection under test opens as its Server.
class DAConnection : public ::testing::Test {
 public:
  // The handle count is taken before the connection under test opens anything, so handles()
  // reports only what the test itself opened. The login prompt is off to let Connect run without a
  // handler or dialog.
  void SetUp() override {
    connection.SetServer(rtl::UTF8ToString(path_));
    connection.SetLoginPrompt(false);
    handlesBefore_ = TSqliteConnection::OpenHandles();
  }

  // SQLite handles this test holds open.
  int handles() const { return TSqliteConnection::OpenHandles() - handlesBefore_; }

  // Every event of the connection and of one registered client, in order.
  void record() {
    // Each handler only appends its name, so the transcript shows the exact order across the four
    // events and the client. Calling this replaces handlers set earlier.
    connection.BeforeConnect = [this](rtl::TObject*) { transcript.push_back("BeforeConnect"); };
    connection.AfterConnect = [this](rtl::TObject*) { transcript.push_back("AfterConnect"); };
    connection.BeforeDisconnect = [this](rtl::TObject*) { transcript.push_back("BeforeDisconnect"); };
    connection.AfterDisconnect = [this](rtl::TObject*) { transcript.push_back("AfterDisconnect"); };
    connection.RegisterClient(&client_, [this](rtl::TObject*, bool connecting) {
      transcript.push_back(connecting ? "client+" : "client-");
      // The entry is added before the callback runs, so a callback that throws or disconnects
      // again still leaves its "client-" in the transcript, in the right place.
      if (!connecting && onClientClose) onClientClose();
    });
  }

  // The order of these members matters. path_ refers into database_, so database_ has to be built
  // first. As members are destroyed in reverse, the connection also goes away before the database
  // file's owner does.
  TempDatabase database_;
  const std::string& path_ = database_.path();
  TSqliteDAConnection connection{nullptr};
  std::vector<std::string> transcript;
  std::function<void()> onClientClose;
  rtl::TObject client_;
  int handlesBefore_ = 0;
};

TEST_F(DAConnection, ConnectAndDisconnectTranscripts) {
  const String otherFile = rtl::UTF8ToString(path_ + "-other");
  struct Case {
    const char* name;
    // Whether to connect before recording starts, so that the events of this preparation stay out
    // of the expected transcript.
    bool connectedBefore;
    std::function<void(DAConnection&)> action;
    std::vector<std::string> expected;
    bool connectedAfter;
  };
  // In the plain disconnects the one registered client is told twice, hence two "client-" entries
  // between the two events. Setting a property to the value it already has gives no entries, while
  // a new Server or Password disconnects and does not connect again.
  const std::vector<Case> cases = {
      {"connect", false, [](DAConnection& t) { t.connection.Connect(); },
       {"BeforeConnect", "client+", "AfterConnect"}, true},
      {"disconnect", true, [](DAConnection& t) { t.connection.Disconnect(); },
       {"BeforeDisconnect", "client-", "client-", "AfterDisconnect"}, false},
      {"Connected set to True while connected", true, [](DAConnection& t) { t.connection.SetConnected(true); }, {},
       true},
      {"Connected set to False while disconnected", false,
       [](DAConnection& t) { t.connection.SetConnected(false); }, {}, false},
      {"same Server text", true, [](DAConnection& t) { t.connection.SetServer(t.connection.Server()); }, {}, true},
      {"another Server text", true, [&](DAConnection& t) { t.connection.SetServer(otherFile); },
       {"BeforeDisconnect", "client-", "client-", "AfterDisconnect"}, false},
      {"same Username", true, [](DAConnection& t) { t.connection.SetUsername(t.connection.Username()); }, {}, true},
      {"another Password", true, [](DAConnection& t) { t.connection.SetPassword(u"secret"); },
       {"BeforeDisconnect", "client-", "client-", "AfterDisconnect"}, false},
      // A client asks for the disconnect while it is being told of it: the inner request
      // runs the whole framework disconnect, the outer one then finds nothing to do.
      {"disconnect from a client's close handler", true,
       [](DAConnection& t) {
         // The stored handler owns a copy of this flag, and mutable lets the copy change between
         // calls. It is set before the inner Disconnect, since that call notifies the client again
         // and would otherwise recurse without end.
         bool asked = false;
         t.onClientClose = [&t, asked]() mutable {
           if (asked) return;
           asked = true;
           t.connection.Disconnect();
         };
         t.connection.Disconnect();
       },
       {"BeforeDisconnect", "client-", "BeforeDisconnect", "client-", "AfterDisconnect"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Brings every case back to the same start: a case before may have left the connection open,
    // pointed it at the other file or set a password. It runs before record(), so none of it is
    // recorded.
    connection.Disconnect();
    connection.SetServer(rtl::UTF8ToString(path_));
    connection.SetPassword(String());
    onClientClose = nullptr;
    if (c.connectedBefore) connection.Connect();
    // Drops the entries of the case before.
    transcript.clear();
    record();
    c.action(*this);
    EXPECT_EQ(transcript, c.expected);
    EXPECT_EQ(connection.Connected(), c.connectedAfter);
    // Without this the reset at the top of the next case would call the recording handlers, and
    // record() would register the same client a second time.
    connection.BeforeConnect = connection.AfterConnect = connection.BeforeDisconnect = connection.AfterDisconnect =
        nullptr;
    connection.UnRegisterClient(&client_);
  }
  // Removes the other file in case one was created; a missing file does no harm here.
  std::remove((path_ + "-other").c_str());
}

TEST_F(DAConnection, ConnectedReadFromAFormWaitsForLoaded) {
  // Connected comes before Server: a connect while reading would open the wrong file.
  const std::string form = "<object class=\"TSqliteDAConnection\" name=\"Conn1\">\n"
                           "  <ident name=\"Connected\">True</ident>\n"
                           "  <string name=\"Server\">" + path_ + "</string>\n"
                           "</object>\n";
  // The same form is loaded with the option off and on: off, the stored True must not open the
  // connection; on, it opens once reading is done.
  for (const bool keepDesignConnected : {false, true}) {
    SCOPED_TRACE(keepDesignConnected);
    TSqliteDAConnection loaded(nullptr);
    loaded.SetLoginPrompt(false);
    loaded.Options().SetKeepDesignConnected(keepDesignConnected);
    rtl::TReader(form).ReadRootComponent(&loaded);
    EXPECT_EQ(loaded.Connected(), keepDesignConnected);
    if (keepDesignConnected) {
      // Asks the provider's connection, not the component, for the server it was opened with. This
      // shows that the connect came after Server was read, although Connected stands first in the
      // form.
      EXPECT_EQ(rtl::StringToUTF8(loaded.GetIConnection()->GetServer()), path_);
    }
  }
}

TEST_F(DAConnection, DisconnectedModeClosesAfterTheLastRelease) {
  connection.Options().SetDisconnectedMode(true);
  // Uses are counted: the two calls share one handle, the first release leaves it open and only
  // the second closes it.
  connection.InternalConnect();
  connection.InternalConnect();
  EXPECT_EQ(handles(), 1);
  connection.InternalDisconnect();
  EXPECT_EQ(handles(), 1);
  connection.InternalDisconnect();
  EXPECT_EQ(handles(), 0);
  EXPECT_FALSE(connection.Connected());

  // Not while a transaction is open: the release that ends the transaction closes it.
  connection.InternalConnect();
  connection.UsedTransaction()->StartTransaction();
  // This is the last use, but closing now would lose the open transaction, so the handle stays.
  connection.InternalDisconnect();
  EXPECT_EQ(handles(), 1);
  EXPECT_TRUE(connection.InTransaction());
  // Commit removes the last reason to keep the connection, so it closes here with no further
  // InternalDisconnect.
  connection.UsedTransaction()->Commit();
  EXPECT_EQ(handles(), 0);
}

TEST_F(DAConnection, ImplicitReconnectShowsNoLoginPrompt) {
  int logins = 0;
  connection.SetLoginPrompt(true);
  connection.OnLogin = [&](TCustomDAConnection*, rtl::TStrings&) { ++logins; };
  connection.Options().SetDisconnectedMode(true);
  connection.InternalConnect();
  connection.InternalDisconnect();
  EXPECT_EQ(handles(), 0);
  // The second connect reopens a connection that was closed only for lack of use. It takes the
  // login from the first time, so the counter stays at 1.
  connection.InternalConnect();
  EXPECT_TRUE(connection.Connected());
  connection.InternalDisconnect();
  EXPECT_EQ(logins, 1);
}

TEST_F(DAConnection, ChangingDisconnectedModeDisconnects) {
  connection.Connect();
  // The option already has this value, so nothing happens. Only the real change two lines below
  // disconnects.
  connection.Options().SetDisconnectedMode(false);
  EXPECT_TRUE(connection.Connected());
  connection.Options().SetDisconnectedMode(true);
  EXPECT_FALSE(connection.Connected());
  EXPECT_EQ(handles(), 0);
}

TEST_F(DAConnection, OnLoginSeesTheLoginLinesAndItsChangesAreUsed) {
  connection.SetServer(u"nowhere.db");
  connection.SetUsername(u"cook");
  // The "=" in the password checks that a login line is split at its first "=" only:
  // "PASSWORD=p=1" must come back as "p=1".
  connection.SetPassword(u"p=1");
  connection.SetLoginPrompt(true);
  std::vector<String> seen;
  connection.OnLogin = [&](TCustomDAConnection* Connection, rtl::TStrings& LoginParams) {
    EXPECT_EQ(Connection, &connection);
    // Copies the lines before the handler changes them, so seen holds what the component offered.
    for (int i = 0; i < LoginParams.Count(); ++i) seen.push_back(LoginParams.Strings(i));
    LoginParams.SetValues(u"SERVER", rtl::UTF8ToString(path_));
    LoginParams.SetValues(u"USERNAME", u"chef");
  };
  connection.Connect();
  EXPECT_EQ(seen, (std::vector<String>{u"SERVER=nowhere.db", u"USERNAME=cook", u"PASSWORD=p=1"}));
  EXPECT_TRUE(connection.Connected());
  // The handler's changes are written back to the component's own properties, and the check on the
  // provider's connection below shows that they were also used to connect.
  EXPECT_EQ(rtl::StringToUTF8(connection.Server()), path_);
  EXPECT_EQ(connection.Username(), u"chef");
  EXPECT_EQ(connection.Password(), u"p=1");
  EXPECT_EQ(rtl::StringToUTF8(connection.GetIConnection()->GetServer()), path_);
}

// A provider without a login dialog class.
class TNoDialogConnection : public TSqliteDAConnection {
 public:
  using TSqliteDAConnection::TSqliteDAConnection;
  // Without a class there is no dialog that Connect could show.
  TConnectDialogClass ConnectDialogClass() const override { return nullptr; }
};

TEST_F(DAConnection, LoginPromptWithoutHandlerOrDialogClassConnects) {
  TNoDialogConnection noDialog(nullptr);
  noDialog.SetServer(rtl::UTF8ToString(path_));
  // Guards the test: were the prompt off by default, the connect below would prove nothing.
  ASSERT_TRUE(noDialog.LoginPrompt());
  noDialog.Connect();
  EXPECT_TRUE(noDialog.Connected());
}

TEST_F(DAConnection, FailedConnectLeavesTheComponentDisconnected) {
  // The folder itself has to be missing, because SQLite can create a missing file when it opens a
  // path in an existing folder.
  connection.SetServer(u"/nonexistent-folder/x.db");
  int afterConnect = 0;
  connection.AfterConnect = [&](rtl::TObject*) { ++afterConnect; };
  // The provider's error reaches the caller. The checks after it make sure that the failure left
  // no connected state, no AfterConnect call and no open handle behind.
  EXPECT_THROW(connection.Connect(), ESqliteError);
  EXPECT_FALSE(connection.Connected());
  EXPECT_EQ(afterConnect, 0);
  EXPECT_EQ(handles(), 0);
}

TEST_F(DAConnection, BaseClassGettersMustBeOverridden) {
  // The base class belongs to no provider, so asking it for a connection class ends in an
  // assertion. The search text below must match the message as it is spelled.
  TCustomDAConnection base(nullptr);
  try {
    base.GetIConnectionClass();
    FAIL() << "no assertion";
  } catch (const rtl::EAssertionFailed& E) {
    EXPECT_NE(E.Message().find(u"Must be overrided"), String::npos);
  }
}

TEST_F(DAConnection, ConnectionStringParametersOfTheComponent) {
  connection.SetConnectionStringParam(-1, true);
  // Negative ids address settings of the component itself; this one ends up in the pooling
  // options, where the check below finds the 7.
  connection.SetConnectionStringParam(-4, 7);
  EXPECT_TRUE(connection.GetConnectionStringParam(-1).AsBoolean());
  EXPECT_EQ(connection.PoolingOptions().MaxPoolSize(), 7);
  // Ids on both sides of the accepted ones, and zero, have to raise an error instead of returning
  // an empty value.
  for (const Integer id : {0, -7, 5}) {
    SCOPED_TRACE(id);
    try {
      connection.GetConnectionStringParam(id);
      FAIL() << "accepted";
    } catch (const rtl::Exception& E) {
      EXPECT_EQ(E.Message(), u"Connection parameter is unknown");
    }
  }
}

}  // namespace
}  // namespace velmora::dac::testing

namespace velmora::dac::testing {
namespace {

TEST_F(DAConnection, AssignConnectSharesTheServerConnection) {
  connection.Connect();
  TSqliteDAConnection sharing(nullptr);
  // Sharing with itself does nothing and, in particular, does not connect.
  sharing.AssignConnect(&sharing);
  EXPECT_FALSE(sharing.Connected());

  sharing.AssignConnect(&connection);
  EXPECT_TRUE(sharing.Connected());
  EXPECT_EQ(sharing.Server(), connection.Server());
  // Two connected components but still one handle: the second uses the first one's and opens none
  // of its own.
  EXPECT_EQ(handles(), 1);
  // The casts reach the provider's class, which exposes the raw handle. They rely on both
  // components being SQLite ones.
  auto* own = static_cast<TSqliteConnection*>(connection.GetIConnection());
  auto* shared = static_cast<TSqliteConnection*>(sharing.GetIConnection());
  EXPECT_EQ(shared->Handle(), own->Handle());

  // Passing nullptr ends the sharing. The handle belongs to the other component, so it must stay
  // open, and the statement run below proves that it still works.
  sharing.AssignConnect(nullptr);
  EXPECT_FALSE(sharing.Connected());
  EXPECT_TRUE(connection.Connected());
  EXPECT_EQ(handles(), 1);
  EXPECT_NO_THROW(own->ExecuteSQL(u"SELECT 1"));

  // A component that takes its connections from a pool may not borrow one from another component,
  // so the call is refused.
  sharing.SetPooling(true);
  try {
    sharing.AssignConnect(&connection);
    FAIL() << "shared while pooling";
  } catch (const rtl::Exception& E) {
    EXPECT_EQ(E.Message(), u"Operation is not allowed when Pooling is True");
  }
}

TEST_F(DAConnection, AssignCopiesLoginOptionsAndEvents) {
  int connects = 0;
  connection.SetUsername(u"cook");
  connection.SetPassword(u"pw");
  connection.SetLoginPrompt(true);
  connection.SetAutoCommit(false);
  connection.Options().SetDisconnectedMode(true);
  // Set to something other than the default because Assign does not copy it: the copy is checked
  // below for stCaseSensitive, not stBinary.
  connection.Options().SetDefaultSortType(stBinary);
  connection.PoolingOptions().SetMaxPoolSize(5);
  connection.AfterConnect = [&](rtl::TObject*) { ++connects; };
  TSqliteDAConnection copy(nullptr);
  copy.Assign(&connection);
  EXPECT_EQ(copy.Server(), connection.Server());
  EXPECT_EQ(copy.Username(), u"cook");
  EXPECT_EQ(copy.Password(), u"pw");
  EXPECT_TRUE(copy.LoginPrompt());
  EXPECT_FALSE(copy.AutoCommit());
  EXPECT_TRUE(copy.Options().DisconnectedMode());
  EXPECT_EQ(copy.Options().DefaultSortType(), stCaseSensitive);
  EXPECT_EQ(copy.PoolingOptions().MaxPoolSize(), 5);
  // The prompt setting came along with Assign and would make Connect ask for a login.
  copy.SetLoginPrompt(false);
  copy.Connect();
  // The counter belongs to the source's handler, so a count of 1 shows that the copy received the
  // event and fired it itself.
  EXPECT_EQ(connects, 1);
  rtl::TStringList other;
  // A string list is no connection, so Assign reports that it cannot convert it.
  EXPECT_THROW(copy.Assign(&other), rtl::EConvertError);
}

// A form keeps Connected only for a connection that stays connected.
TEST_F(DAConnection, ConnectedIsStoredOnlyWhileConnectedOutsideDisconnectedMode) {
  struct Case {
    const char* name;
    bool connect;
    bool disconnectedMode;
    bool stored;
  };
  const Case cases[] = {
      {"connected", true, false, true},
      {"disconnected", false, false, false},
      {"connected in disconnected mode", true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TSqliteDAConnection stored(nullptr);
    stored.SetName(u"Conn1");
    stored.SetServer(rtl::UTF8ToString(path_));
    stored.SetLoginPrompt(false);
    stored.Options().SetDisconnectedMode(c.disconnectedMode);
    // InternalConnect counts as a use that is not released, which holds the connection open in
    // disconnected mode as well. That case therefore tests the stored rule on a connection that
    // really is connected.
    if (c.connect) stored.InternalConnect();
    EXPECT_EQ(stored.IsConnectedStored(), c.stored);
    const std::string form = rtl::TWriter().WriteRootComponent(&stored);
    // The quotes belong to the search text, so that it matches only the whole property name. This
    // ties the written form to the answer of IsConnectedStored.
    EXPECT_EQ(form.find("\"Connected\"") != std::string::npos, c.stored) << form;
  }
}

// A connection removed from its pool is closed when the component lets go of it; otherwise
// it stays in the pool, open.
TEST_F(DAConnection, RemoveFromPoolClosesInsteadOfReturning) {
  connection.SetPooling(true);
  // The order of the two passes matters. The first leaves one open handle in the pool; the second
  // takes that one out again, removes it from the pool and closes it. Had it opened a new one, a
  // handle would remain at the end.
  for (const bool remove : {false, true}) {
    SCOPED_TRACE(remove);
    connection.Connect();
    if (remove) connection.RemoveFromPool();
    connection.Disconnect();
    EXPECT_EQ(handles(), remove ? 0 : 1);
  }
  // Clears the pools so that nothing this test put there carries over into tests that run later.
  FreeConnectionPoolManagers();
}

// A descendant scrambles the stored password its own way; the form reads it back.
TEST_F(DAConnection, StoredPasswordsGoThroughTheOverridableScrambling) {
  struct Scrambling : TSqliteDAConnection {
    using TSqliteDAConnection::TSqliteDAConnection;
    rtl::TBytes EncryptBytes(const rtl::TBytes& Bytes) override {
      rtl::TBytes out(Bytes);
      // XOR with a fixed value undoes itself, which is why DecryptBytes can simply call
      // EncryptBytes.
      for (auto& b : out) b ^= 0x5A;
      return out;
    }
    rtl::TBytes DecryptBytes(const rtl::TBytes& Bytes) override { return EncryptBytes(Bytes); }
  };
  Scrambling source(nullptr);
  source.SetPassword(u"a");
  // "a" is stored as the two bytes 61 00. XOR with 5A gives 3B 5A, while the base class turns the
  // same bytes into 9E FF.
  EXPECT_EQ(source.EncryptPassword(u"a"), u"3B5A");
  EXPECT_EQ(connection.EncryptPassword(u"a"), u"9EFF");
  // Writes only the specially defined properties, the stored password among them, and does so
  // through the overridden EncryptBytes.
  const rtl::TBytes stored = rtl::TWriter::WriteDefinedProperties(&source, nullptr);
  Scrambling target(nullptr);
  rtl::TReader::ReadDefinedProperties(stored, &target, nullptr);
  EXPECT_EQ(target.Password(), u"a");
  // The base scrambling cannot read it.
  TSqliteDAConnection plain(nullptr);
  rtl::TReader::ReadDefinedProperties(stored, &plain, nullptr);
  EXPECT_NE(plain.Password(), u"a");
}

// A connection going away lets go of its metadata components as of its datasets.
TEST_F(DAConnection, FreeingTheConnectionDetachesItsMetaData) {
  // Both are declared outside the inner block so that they outlive the connection; their
  // references must be cleared by the time it is gone, not left dangling.
  TDAMetaData metaData(nullptr);
  TSqliteDADataSet dataSet(nullptr);
  {
    TSqliteDAConnection owner(nullptr);
    metaData.SetConnection(&owner);
    dataSet.SetConnection(&owner);
  }
  EXPECT_EQ(metaData.Connection(), nullptr);
  EXPECT_EQ(dataSet.Connection(), nullptr);
}

}  // namespace
}  // namespace velmora::dac::testing

namespace velmora::dac::testing {
namespace {

// A client that fails fatally each time it is told of the disconnect: its notification
// is repeated once, then the disconnect completes and the error reaches the caller.
TEST_F(DAConnection, FatalErrorOfAClientRestartsItsNotificationOnce) {
  connection.Connect();
  record();
  transcript.clear();
  int closes = 0;
  onClientClose = [&] {
    // The first two calls throw and the third succeeds. That gives three "client-" entries, one
    // more than a plain disconnect has, because the failed notification is repeated.
    if (++closes <= 2) throw ESqliteError(u"Lost connection (injected)", 10, true);
  };
  EXPECT_THROW(connection.Disconnect(), ESqliteError);
  EXPECT_EQ(transcript,
            (std::vector<std::string>{"BeforeDisconnect", "client-", "client-", "client-", "AfterDisconnect"}));
  // The error was thrown to the caller only after the work was finished: AfterDisconnect is in the
  // transcript and the component is closed.
  EXPECT_FALSE(connection.Connected());
}

}  // namespace
}  // namespace velmora::dac::testing
