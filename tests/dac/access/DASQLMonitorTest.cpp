// Class-level trace hooks: without a monitor instance only the debug display of the
// statement hooks reacts; with one, the texts each sink receives.
#include "dac/access/DASQLMonitor.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dac/access/CRConnectionPool.h"
#include "dac/access/DBAccessErrors.h"
#include "dac/access/DBAccessParams.h"
#include "dac/access/DBAccessTransaction.h"
#include "platform/db/DB.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Strings.h"
#include "tests/dac/access/MonitorListener.h"
#include "tests/dac/access/TempDatabase.h"
#include "tests/dac/access/sqlite/SqliteComponents.h"
#include "tests/dac/access/sqlite/SqliteMonitor.h"
#include "tests/dac/net/VioTestPeers.h"

namespace velmora::dac {
namespace {

// Texts the debug display was given, in call order. The recorder is a free function with no object
// of its own, so its result lives at namespace scope and outlasts a test; a test that installs the
// recorder clears this list first.
std::vector<std::string> shown;
// Monitor class passed to the last recorded call. No test resets it, so it says something only
// while shown holds an entry.
TDASQLMonitorClass shownBy = nullptr;

// Takes the place of the debug window through ShowDebugFormProc and turns a call into one string.
// The brackets around the SQL make trailing blanks and line ends visible in a comparison: "SELECT
// 1 " from the unprepare hook becomes "Unprepare: [SELECT 1 ]". Sender and parameters are dropped,
// so no test here checks them.
void recordDebugForm(TDASQLMonitorClass MonitorClass, rtl::TObject*, const String& SQL, const String& Caption,
                     const db::TParams*) {
  shownBy = MonitorClass;
  shown.push_back(rtl::StringToUTF8(Caption) + ": [" + rtl::StringToUTF8(SQL) + "]");
}

// Calls the hooks on the base monitor class while it has no instance, which leaves the debug
// display as the sink. The last argument of a hook tells the call before the operation (true) from
// the one after it (false).
TEST(DASQLMonitorHooks, StatementHooksReachTheDebugDisplayOnTheirBeforeCall) {
  const TCustomDASQLMonitorClass& monitor = TCustomDASQLMonitor::StaticClass();
  EXPECT_FALSE(monitor.HasMonitor());
  Cardinal messageID = 0;
  struct Case {
    const char* name;
    std::function<void()> call;
    std::vector<std::string> expected;
  };
  // Prepare hands its SQL on right-trimmed, so "SELECT 1  \r\n" arrives as "SELECT 1", whereas
  // unprepare keeps its trailing blank. Execute uses the caption it is given and falls back to
  // "Execute" for an empty one.
  const Case cases[] = {
      {"prepare, right-trimmed", [&] { monitor.SQLPrepare(nullptr, u"SELECT 1  \r\n", nullptr, messageID, true); },
       {"Prepare: [SELECT 1]"}},
      {"unprepare", [&] { monitor.SQLUnprepare(nullptr, u"SELECT 1 ", nullptr, messageID, true); },
       {"Unprepare: [SELECT 1 ]"}},
      {"execute without caption",
       [&] { monitor.SQLExecute(nullptr, u"DELETE FROM t", nullptr, String(), messageID, true); },
       {"Execute: [DELETE FROM t]"}},
      {"execute with caption",
       [&] { monitor.SQLExecute(nullptr, u"CALL p()", nullptr, u"Stored proc", messageID, true); },
       {"Stored proc: [CALL p()]"}},
      {"after-calls show nothing",
       [&] {
         monitor.SQLPrepare(nullptr, u"SELECT 1", nullptr, messageID, false);
         monitor.SQLExecute(nullptr, u"SELECT 1", nullptr, String(), messageID, false);
       },
       {}},
      {"the other hooks show nothing",
       [&] {
         monitor.DBConnect(nullptr, messageID, true);
         monitor.TRStart(nullptr, messageID, true);
         monitor.TRSavepoint(nullptr, u"s1", messageID, true);
         monitor.CustomMessage(nullptr, u"note");
       },
       {}},
  };
  ShowDebugFormProc = &recordDebugForm;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    shown.clear();
    c.call();
    EXPECT_EQ(shown, c.expected);
    if (!shown.empty()) {
      EXPECT_EQ(shownBy, &TCustomDASQLMonitor::StaticClass());
    }
  }
  // Uninstalled again, because the pointer is global and later tests would otherwise write into
  // shown. The execute call that follows also checks that a before-call is accepted without a
  // display function and leaves the list empty.
  ShowDebugFormProc = nullptr;
  shown.clear();
  monitor.SQLExecute(nullptr, u"SELECT 1", nullptr, String(), messageID, true);
  EXPECT_TRUE(shown.empty());
}

// prefix + 8 upper-case hexadecimal digits + suffix.
bool isTextWithHexId(const std::string& text, const std::string& prefix, const std::string& suffix) {
  // The length is compared first, which keeps both substr positions inside the string; rfind with
  // start 0 matches at the front only. With ")" as suffix, the text has to be exactly nine
  // characters longer than the prefix.
  if (text.size() != prefix.size() + 8 + suffix.size() || text.rfind(prefix, 0) != 0 ||
      text.substr(prefix.size() + 8) != suffix)
    return false;
  const std::string id = text.substr(prefix.size(), 8);
  // npos means that no character outside the set was found, so a lower-case "a" already fails.
  return id.find_first_not_of("0123456789ABCDEF") == std::string::npos;
}

// Indexed with the numeric value of a TDATraceFlag in the OnSQL handler. The names therefore have
// to stand in the order of that enumeration, and a new flag needs its name here before a test
// enables it.
const char* const flagNames[] = {"tfQPrepare", "tfQExecute", "tfQFetch", "tfError",      "tfStmt",
                                  "tfConnect",  "tfTransact", "tfBlob",   "tfService",    "tfMisc",
                                  "tfParams",   "tfObjDestroy", "tfPool"};

// An active monitor of the SQLite provider's class that records what OnSQL receives.
class MonitorTexts : public ::testing::Test {
 protected:
  // The default flags are widened by tfObjDestroy and tfPool so that the destroy and pool hooks
  // can be observed too. The handler is attached before activation, so no event of the active
  // monitor goes unrecorded.
  void SetUp() override {
    monitor_.SetOptions({moDialog, moCustom});
    monitor_.SetTraceFlags(TCustomDASQLMonitor::kDefaultTraceFlags + TDATraceFlags{tfObjDestroy, tfPool});
    monitor_.OnSQL = [this](rtl::TObject* Sender, const String& Text, TDATraceFlag Flag) {
      senders_.push_back(Sender);
      texts_.push_back(std::string(flagNames[Flag]) + " " + rtl::StringToUTF8(Text));
    };
    monitor_.SetActive(true);
  }

  // The tests call the hooks on the class and not on monitor_. The class passes an event to its
  // registered instance, which is monitor_ until another monitor of the class is created.
  const TCustomDASQLMonitorClass& hooks_ = testing::TSqliteSQLMonitor::StaticClass();
  testing::TSqliteSQLMonitor monitor_{nullptr};
  std::vector<std::string> texts_;
  // Gets an entry together with texts_ but is not cleared between cases, so front() is the sender
  // of the first event in a test and back() that of the latest.
  std::vector<rtl::TObject*> senders_;
};

// Each case runs hooks under its own flags and compares the whole list of texts, so a surplus text
// from an after-call fails just as a missing one does.
TEST_F(MonitorTexts, EachHookGivesItsTextOnItsCalls) {
  db::TParams params;
  params.CreateParam(db::ftInteger, u"id", db::ptInput)->SetAsInteger(5);
  testing::TSqliteDAConnection connection(nullptr);
  connection.SetUsername(u"user");
  connection.SetServer(u"server");
  connection.SetName(u"Conn1");
  EDAError error(1, u"no such table: t");
  error.SetComponent(&connection);
  Cardinal id = 0;
  struct Case {
    const char* name;
    TDATraceFlags flags;
    std::function<void()> call;
    std::vector<std::string> expected;
  };
  const TDATraceFlags defaults = TCustomDASQLMonitor::kDefaultTraceFlags + TDATraceFlags{tfObjDestroy, tfPool};
  const Case cases[] = {
      {"execute with parameters", defaults,
       [&] {
         // The pair yields one text, from the before-call: the statement, a line break, then the
         // parameter as name, type, direction and value.
         hooks_.SQLExecute(&connection, u"SELECT * FROM t WHERE id = :id", &params, String(), id, true);
         hooks_.SQLExecute(&connection, u"SELECT * FROM t WHERE id = :id", &params, String(), id, false);
       },
       {"tfQExecute SELECT * FROM t WHERE id = :id\r\n:id(Integer,IN)=5"}},
      {"execute without tfParams", defaults - TDATraceFlags{tfParams},
       [&] { hooks_.SQLExecute(&connection, u"SELECT 1", &params, u"Open", id, true); },
       {"tfQExecute SELECT 1"}},
      {"execute without tfQExecute", defaults - TDATraceFlags{tfQExecute},
       [&] { hooks_.SQLExecute(&connection, u"SELECT 1", &params, String(), id, true); }, {}},
      {"prepare and unprepare", defaults,
       [&] {
         hooks_.SQLPrepare(&connection, u"SELECT 1", nullptr, id, true);
         hooks_.SQLPrepare(&connection, u"SELECT 1", nullptr, id, false);
         hooks_.SQLUnprepare(&connection, u"SELECT 1", nullptr, id, true);
       },
       {"tfQPrepare Prepare: SELECT 1", "tfQPrepare Unprepare: SELECT 1"}},
      {"connect and disconnect", defaults,
       [&] {
         hooks_.DBConnect(&connection, id, true);
         hooks_.DBConnect(&connection, id, false);
         hooks_.DBDisconnect(&connection, id, true);
       },
       {"tfConnect Connect: user@server", "tfConnect Disconnect: user@server"}},
      {"a savepoint twice, a commit once", defaults,
       [&] {
         // A savepoint is reported on both calls, whereas the commit pair gives a single text.
         // Savepoint texts carry the name and a trailing blank instead of the login.
         hooks_.TRSavepoint(&connection, u"s1", id, true);
         hooks_.TRSavepoint(&connection, u"s1", id, false);
         hooks_.TRCommit(&connection, id, true);
         hooks_.TRCommit(&connection, id, false);
       },
       {"tfTransact Savepoint s1 ", "tfTransact Savepoint s1 ", "tfTransact Commit: user@server"}},
      {"the other transaction steps", defaults,
       [&] {
         hooks_.TRStart(&connection, id, true);
         hooks_.TRRollbackToSavepoint(&connection, u"s1", id, true);
         hooks_.TRReleaseSavepoint(&connection, u"s1", id, true);
         hooks_.TRRollback(&connection, id, true);
         hooks_.TRCommitRetaining(&connection, id, true);
         hooks_.TRRollbackRetaining(&connection, id, true);
       },
       {"tfTransact Start: user@server", "tfTransact Rollback to savepoint s1 ", "tfTransact Release savepoint s1 ",
        "tfTransact Rollback: user@server", "tfTransact CommitRetaining: ", "tfTransact RollbackRetaining: "}},
      {"error, custom message, destroyed object, pool message", defaults,
       [&] {
         hooks_.DBError(error);
         hooks_.CustomMessage(&connection, u"note");
         hooks_.ObjectDestroyed(&connection);
         hooks_.PoolMessage(&connection, u"Connection taken from pool", false, false);
       },
       {"tfError Error: no such table: t", "tfMisc note", "tfObjDestroy Object destroyed: Conn1",
        "tfPool Connection taken from pool"}},
      {"no flags, no texts", TDATraceFlags{},
       [&] {
         // An empty flag set silences errors too, and the savepoint text that otherwise comes on
         // either call.
         hooks_.DBError(error);
         hooks_.TRSavepoint(&connection, u"s1", id, true);
       },
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    monitor_.SetTraceFlags(c.flags);
    texts_.clear();
    c.call();
    EXPECT_EQ(texts_, c.expected);
  }
  EXPECT_EQ(senders_.front(), &connection);
}

// The options are consulted at each event. With moDialog alone the display gets the statement;
// adding moCustom stops it, which is why "SELECT 3" is missing from the expected list.
TEST_F(MonitorTexts, TheDebugDisplayShowsStatementsOnlyWithoutCustomOption) {
  Cardinal id = 0;
  ShowDebugFormProc = &recordDebugForm;
  shown.clear();
  monitor_.SetOptions({moDialog});
  hooks_.SQLExecute(nullptr, u"SELECT 1", nullptr, String(), id, true);
  hooks_.SQLExecute(nullptr, u"SELECT 1", nullptr, String(), id, false);
  hooks_.SQLPrepare(nullptr, u"SELECT 2", nullptr, id, true);
  monitor_.SetOptions({moDialog, moCustom});
  hooks_.SQLExecute(nullptr, u"SELECT 3", nullptr, String(), id, true);
  ShowDebugFormProc = nullptr;
  EXPECT_EQ(shown, (std::vector<std::string>{"Execute: [SELECT 1]", "Prepare: [SELECT 2]"}));
  EXPECT_EQ(shownBy, &hooks_);
}

TEST_F(MonitorTexts, AnUnnamedObjectIsItsClassNameAndAnId) {
  testing::TSqliteDAConnection connection(nullptr);
  hooks_.ObjectDestroyed(&connection);
  ASSERT_EQ(texts_.size(), 1u);
  EXPECT_TRUE(isTextWithHexId(texts_[0], "tfObjDestroy Object destroyed: TSqliteDAConnection ($", ")")) << texts_[0];
  // A named component's id hashes its address and name, so it differs from the bare address.
  const Integer unnamedID = TCustomDASQLMonitor::GetObjectID(&connection);
  connection.SetName(u"Conn1");
  EXPECT_NE(TCustomDASQLMonitor::GetObjectID(&connection), unnamedID);
  EXPECT_EQ(TCustomDASQLMonitor::GetObjectName(&connection), u"Conn1");
}

// moHandled appends a bracket with the name, "$" and the eight-digit id, followed by a blank. No
// server is set, so the login ends right after the "@" of "u@".
TEST_F(MonitorTexts, HandledOptionAddsTheObjectsNameAndId) {
  monitor_.SetOptions({moCustom, moHandled});
  testing::TSqliteDAConnection connection(nullptr);
  connection.SetName(u"Conn1");
  connection.SetUsername(u"u");
  Cardinal id = 0;
  hooks_.DBConnect(&connection, id, true);
  ASSERT_EQ(texts_.size(), 1u);
  EXPECT_TRUE(isTextWithHexId(texts_[0], "tfConnect Connect: u@ [Conn1$", "] ")) << texts_[0];
}

// Registration is kept per monitor class: the SQLite class knows monitor_ while the base class
// reports none. A second monitor takes the place as soon as it is created, and destroying it
// leaves the class without an instance; the older one is not put back.
TEST_F(MonitorTexts, OnlyTheNewestMonitorOfAClassIsActiveAndADestroyedOneIsForgotten) {
  EXPECT_EQ(hooks_.GetMonitorInstance(), &monitor_);
  EXPECT_FALSE(TCustomDASQLMonitor::StaticClass().HasMonitor());
  {
    testing::TSqliteSQLMonitor newer(nullptr);
    // With no options set, what counts is who is reached by the event: monitor_ must stay silent,
    // and newer turns active without a SetActive call.
    newer.SetOptions({});
    EXPECT_EQ(hooks_.GetMonitorInstance(), &newer);
    Cardinal id = 0;
    hooks_.TRStart(nullptr, id, true);
    EXPECT_TRUE(texts_.empty()) << "the older monitor still receives events";
    EXPECT_TRUE(newer.Active()) << "a monitor becomes active at its first event";
  }
  EXPECT_FALSE(hooks_.HasMonitor());
}

// Real components call the hooks here. Connect, start, commit and disconnect leave one text each,
// in that order. The transaction texts end after the colon, unlike those of the direct hook calls
// that pass a connection as sender.
TEST_F(MonitorTexts, TheComponentsReportThroughTheirProvidersMonitorClass) {
  testing::TempDatabase database;
  const String file = rtl::UTF8ToString(database.path());
  {
    // The inner block destroys the connection before the comparison, so a text sent by its
    // destructor would turn up as a surplus entry.
    testing::TSqliteDAConnection connection(nullptr);
    connection.SetLoginPrompt(false);
    connection.SetUsername(u"user");
    connection.SetServer(file);
    connection.Connect();
    TDATransaction& transaction = *connection.UsedTransaction();
    transaction.StartTransaction();
    transaction.Commit();
    connection.Disconnect();
  }
  const std::string login = "user@" + database.path();
  const std::vector<std::string> expected{"tfConnect Connect: " + login, "tfTransact Start: ",
                                          "tfTransact Commit: ", "tfConnect Disconnect: " + login};
  EXPECT_EQ(texts_, expected);
}

// The two flags add different endings: the third argument appends the pool's count of connections,
// the fourth its parameters, each closed by a bare \r. Only user and server are set here; the
// other values, such as MaxPoolSize=100, are the defaults of TCRConnectionParameters.
TEST_F(MonitorTexts, PoolMessagesCarryTheCountAndTheNewPoolsParameters) {
  testing::TSqliteConnectionPoolManager manager;
  TCRConnectionParameters parameters;
  parameters.Username = u"user";
  parameters.Server = u"db";
  testing::TSqliteLocalConnectionPool pool(&manager, parameters);
  hooks_.PoolMessage(&pool, u"Connection pool created", false, true);
  hooks_.PoolMessage(&pool, u"Connection returned to pool", true, false);
  const std::vector<std::string> expected{
      "tfPool Connection pool created\r\nUsername=user\rServer=db\rMinPoolSize=0\rMaxPoolSize=100\r"
      "ConnectionLifeTime=0\rValidate=False\r",
      "tfPool Connection returned to pool. Pool has 0 connection(s)"};
  EXPECT_EQ(texts_, expected);
  EXPECT_EQ(TCustomDASQLMonitor::GetObjectType(&pool), 5);
  EXPECT_EQ(TCustomDASQLMonitor::GetObjectConnection(&pool), &manager);
}

// Each kind of traced component has its number in the monitor's events; a connection's
// own message reaches OnSQL as a miscellaneous trace.
TEST_F(MonitorTexts, ObjectTypesAndTheConnectionsOwnMessage) {
  testing::TSqliteDAConnection connection(nullptr);
  connection.SetName(u"Conn1");
  TDATransaction transaction(nullptr);
  testing::TSqliteDASQL sql(nullptr);
  testing::TSqliteDADataSet dataSet(nullptr);
  rtl::TObject other;
  struct Case {
    rtl::TObject* object;
    Integer type;
  };
  // These numbers also travel to a TCP listener as "objtype", so they have to stay fixed. An
  // object of another class falls back to 0.
  for (const Case& c : {Case{&connection, 1}, Case{&transaction, 2}, Case{&sql, 3}, Case{&dataSet, 4},
                        Case{&other, 0}})
    EXPECT_EQ(TCustomDASQLMonitor::GetObjectType(c.object), c.type) << c.type;

  texts_.clear();
  connection.MonitorMessage(u"menu loaded");
  EXPECT_EQ(texts_, std::vector<std::string>{"tfMisc menu loaded"});
  EXPECT_EQ(senders_.back(), &connection);
}

// The three numbers differ, so two fields exchanged in the copy would show. Assigning to an object
// of another type is accepted silently: nothing is thrown and its Server stays empty.
TEST(DBMonitorOptions, AssignCopiesIntoMonitorOptionsAndIgnoresOtherTargets) {
  TDBMonitorOptions source;
  source.SetHost(u"monitor.local");
  source.SetPort(1001);
  source.SetReconnectTimeout(250);
  source.SetSendTimeout(3000);
  testing::TSqliteSQLMonitor monitor(nullptr);
  monitor.SetDBMonitorOptions(&source);
  const TDBMonitorOptions& copied = *monitor.DBMonitorOptions();
  EXPECT_EQ(copied.Host(), u"monitor.local");
  EXPECT_EQ(copied.Port(), 1001);
  EXPECT_EQ(copied.ReconnectTimeout(), 250);
  EXPECT_EQ(copied.SendTimeout(), 3000);
  TCRConnectionParameters unrelated;
  EXPECT_NO_THROW(unrelated.Assign(&source));
  EXPECT_EQ(unrelated.Server, String());
}

TEST(DASQLMonitorParams, TypeNamesAndValueForms) {
  // Indexed by the number of the field type. The static_assert catches a type added or removed,
  // but not two names exchanged; that shows in the loop.
  const char* const names[] = {
      "Unknown",  "String",   "SmallInt", "Integer",     "Word",       "Boolean",    "Float",        "Currency",
      "BCD",      "Date",     "Time",     "DateTime",    "Bytes",      "VarBytes",   "AutoInc",      "Blob",
      "Memo",     "Graphic",  "FmtMemo",  "ParadoxOle",  "dBaseOle",   "TypedBinary", "Cursor",      "FixedChar",
      "WideString", "LargeInt", "ADT",    "Array",       "Reference",  "DataSet",    "OraBlob",      "OraClob",
      "Variant",  "Interface", "IDispatch", "Guid",      "TimeStamp",  "FMTBcd",     "FixedWideChar", "WideMemo",
      "OraTimeStamp", "OraInterval", "LongWord", "ShortInt", "Byte",    "Extended",   "Connection",   "Params",
      "Stream",   "TimeStampOffset", "Object", "Single"};
  static_assert(std::size(names) == db::FieldTypeCount);
  db::TParams params;
  for (int type = 0; type < db::FieldTypeCount; ++type) {
    // Text types carry their length in brackets, "[0]" here because no value was set. All
    // parameters are called "p", so the returned pointer is used and not a lookup by name.
    db::TParam* param = params.CreateParam(static_cast<db::TFieldType>(type), u"p", db::ptUnknown);
    const bool text = type == db::ftString || type == db::ftFixedChar || type == db::ftWideString ||
                      type == db::ftFixedWideChar;
    EXPECT_EQ(rtl::StringToUTF8(TCustomDASQLMonitorClass::GetParamDataType(*param)),
              std::string(names[type]) + (text ? "[0]" : ""));
  }

  struct Case {
    db::TFieldType type;
    db::TParamType kind;
    std::function<void(db::TParam&)> set;
    std::string expected;
  };
  const rtl::TDateTime day = rtl::EncodeDate(2026, 12, 12);
  // A missing value gives <NULL>, ptUnknown leaves out the direction, and binary types show just
  // their byte count. Lengths count characters, not bytes: the single "é" gives [1] although it
  // takes two bytes in UTF-8. The quote in "it's" is not doubled.
  const Case cases[] = {
      {db::ftInteger, db::ptInput, [](db::TParam&) {}, ":v(Integer,IN)=<NULL>"},
      {db::ftInteger, db::ptOutput, [](db::TParam& p) { p.SetAsInteger(5); }, ":v(Integer,OUT)=5"},
      {db::ftString, db::ptInputOutput, [](db::TParam& p) { p.SetAsString(u"it's"); }, ":v(String[4],IN/OUT)='it's'"},
      {db::ftWideString, db::ptResult, [](db::TParam& p) { p.SetAsWideString(u"\u00e9"); }, ":v(WideString[1],RESULT)='\u00e9'"},
      {db::ftBlob, db::ptUnknown, [](db::TParam& p) { p.SetAsBlob(rtl::AnsiString("0123456789")); }, ":v(Blob)=<BLOB:10>"},
      {db::ftVarBytes, db::ptInput, [](db::TParam& p) { p.SetAsBytes(TBytes{1, 2, 3}); }, ":v(VarBytes,IN)=<BLOB:3>"},
      {db::ftDate, db::ptInput, [&](db::TParam& p) { p.SetAsDate(day); },
       ":v(Date,IN)=" + rtl::StringToUTF8(rtl::DateToStr(day))},
  };
  for (const Case& c : cases) {
    db::TParam* param = params.CreateParam(c.type, u"v", c.kind);
    c.set(*param);
    TMsgSQLParam record;
    EXPECT_EQ(rtl::StringToUTF8(TCustomDASQLMonitorClass::GetParam(*param, record)), c.expected);
    EXPECT_EQ(record.Name, u"v");
  }

  // An array-bound parameter shows its count of values instead of one of them.
  TDAParams bound(nullptr);
  TDAParam* array = bound.AddParam();
  array->SetName(u"ids");
  array->SetDataType(db::ftInteger);
  // A value count of 3 makes the parameter an array, whose elements are then addressed from 0 to
  // 2.
  array->SetValueCount(3);
  for (Integer i = 0; i < 3; ++i) array->GetParamValue(i).SetAsInteger(i + 1);
  EXPECT_EQ(rtl::StringToUTF8(TCustomDASQLMonitorClass::GetParamValue(*array)), "<ARRAY[3]>");
}

// The TCP sink of an active monitor: ids pair up, and an error's end event names the last id.
TEST(DASQLMonitorTcpSink, EventsReachTheListenerWithTheirIds) {
  // The listener is up on this port before the monitor is activated, so there is something to
  // connect to whenever the monitor opens its link.
  const Integer port = velmora::dac::testing::UnusedPort();
  testing::MonitorListener listener(port);
  ASSERT_TRUE(listener.Start());
  testing::TSqliteSQLMonitor monitor(nullptr);
  monitor.SetOptions({moDBMonitor});
  monitor.DBMonitorOptions()->SetHost(u"127.0.0.1");
  monitor.DBMonitorOptions()->SetPort(port);
  monitor.SetActive(true);
  const TCustomDASQLMonitorClass& hooks = testing::TSqliteSQLMonitor::StaticClass();
  db::TParams params;
  params.CreateParam(db::ftInteger, u"id", db::ptInput)->SetAsInteger(5);
  testing::TSqliteDAConnection connection(nullptr);
  connection.SetUsername(u"user");
  connection.SetServer(u"server");
  Cardinal connectID = 0;
  hooks.DBConnect(&connection, connectID, true);
  hooks.DBConnect(&connection, connectID, false);
  // Starts at 0 so that the checks can tell that the before-call wrote an id. The after-call gets
  // the same variable and ends the event under that id; the connect pair has its own.
  Cardinal executeID = 0;
  hooks.SQLExecute(&connection, u"SELECT :id", &params, String(), executeID, true);
  EXPECT_NE(executeID, 0u);
  EXPECT_NE(executeID, connectID);
  hooks.SQLExecute(&connection, u"SELECT :id", &params, String(), executeID, false);
  EDAError error(1, u"failed");
  hooks.DBError(error);
  monitor.SetActive(false);
  // The type 1 message is awaited after the monitor is switched off, so the searches below run
  // only once it has arrived. The comma in the pattern keeps 1 from matching 10 or 16.
  ASSERT_TRUE(listener.WaitFor({"\"type\":1,"}));

  const std::string executeStart = "\"type\":4,\"pid\":" + std::to_string(::getpid()) + ",\"event\":10,";
  const auto starts = listener.Matching({executeStart});
  ASSERT_EQ(starts.size(), 1u);
  // The message is searched as raw JSON, where the line break is the four characters \r\n and not
  // two control characters.
  EXPECT_NE(starts[0].find("\"desc\":\"SQL Execute: SELECT :id\\r\\n:id(Integer,IN)=5\""), std::string::npos) << starts[0];
  EXPECT_NE(starts[0].find("\"id\":" + std::to_string(executeID) + ","), std::string::npos);
  EXPECT_NE(starts[0].find("\"sql\":\"SELECT :id\",\"params\":[[\"id\",\"Integer\",\"IN\",\"5\"]]"), std::string::npos);
  EXPECT_NE(starts[0].find("\"objtype\":1,\"objtypename\":\"TSqliteDAConnection\""), std::string::npos);
  const auto connects = listener.Matching({"\"event\":2,", "\"type\":4"});
  ASSERT_EQ(connects.size(), 1u);
  EXPECT_NE(connects[0].find("\"sql\":\"Username=user\\r\\nServer=server\""), std::string::npos) << connects[0];
  const auto errors = listener.Matching({"\"event\":16,", "\"type\":5"});
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("\"id\":" + std::to_string(executeID) + ","), std::string::npos) << errors[0];
  EXPECT_NE(errors[0].find("\"failed\":1,\"error\":\"failed\""), std::string::npos);
  // The error arrives once, as type 5, without the type 4 message that a connect or an execute
  // sends.
  EXPECT_EQ(listener.Matching({"\"event\":16,", "\"type\":4"}).size(), 0u);
}

}  // namespace
}  // namespace velmora::dac
