// The query component over the order database: master/detail as the screens link persons and
// their order lines, and statements reaching the outside TCP monitor.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dac/mysql/MyAccess.h"
#include "dac/mysql/MySQLMonitor.h"
#include "platform/db/DB.h"
#include "tests/dac/access/MonitorListener.h"
#include "tests/dac/mysql/MyComponentsMariaDb.h"
#include "tests/dac/net/VioTestPeers.h"
#include "tests/support/Process.h"

namespace velmora::dac {
namespace {

using mycomponents::MyComponentsMariaDbTest;
using mycomponents::u8;

class MyQueryMariaDbTest : public MyComponentsMariaDbTest {
 protected:
  void SetUp() override {
    MyComponentsMariaDbTest::SetUp();
    if (IsSkipped()) return;
    client(
        "INSERT INTO pozorder (data, ridadr, codart, denu, pret) VALUES"
        " ('2026-12-14', 1, 'S01', 'Supa', 5.5), ('2026-12-14', 2, 'F01', 'Friptura', 21),"
        " ('2026-12-15', 1, 'D01', 'Desert', 7), ('2026-12-15', 2, 'S02', 'Ciorba', 6);\n");
  }

  // The client's order lines of one person, as "codart denu" lines.
  std::vector<std::string> clientLinesOf(const std::string& ridadr) {
    return client("SELECT CONCAT(codart, ' ', denu) FROM pozorder WHERE ridadr = " + ridadr + " ORDER BY row_id;\n");
  }
};

// Every card moves its order lines with it: the detail's parameter or its detail field
// takes the master's row_id, and the lines are those the client reads for that person.
TEST_F(MyQueryMariaDbTest, MariaDbDetailLinesFollowTheMasterCard) {
  struct Case {
    const char* name;
    const char16_t* sql;
    const char16_t* masterFields;
    const char16_t* detailFields;
  };
  const Case cases[] = {
      {"parameter named after the master field",
       u"SELECT codart, denu FROM pozorder WHERE ridadr = :row_id ORDER BY row_id", u"", u""},
      {"master and detail fields", u"SELECT codart, denu FROM pozorder ORDER BY row_id", u"row_id", u"ridadr"},
  };
  TMyQuery cards(nullptr);
  cards.SetConnection(&connection_);
  cards.SQL().SetText(u"SELECT row_id, nume FROM cards WHERE sters = 'N' ORDER BY row_id");
  db::TDataSource source(nullptr);
  source.SetDataSet(&cards);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMyQuery lines(nullptr);
    lines.SetConnection(&connection_);
    lines.SQL().SetText(c.sql);
    lines.SetMasterSource(&source);
    lines.SetMasterFields(c.masterFields);
    lines.SetDetailFields(c.detailFields);
    cards.Open();
    lines.Open();
    int seen = 0;
    for (; !cards.Eof(); cards.Next(), ++seen) {
      const std::string person = u8(cards.FieldByName(u"row_id")->AsString());
      SCOPED_TRACE(person);
      std::vector<std::string> got;
      for (lines.First(); !lines.Eof(); lines.Next())
        got.push_back(u8(lines.FieldByName(u"codart")->AsString() + u" " + lines.FieldByName(u"denu")->AsString()));
      EXPECT_EQ(got, clientLinesOf(person));
    }
    EXPECT_EQ(seen, 2) << "the two live cards";
    lines.Close();
    cards.Close();
  }
}

// LOAD DATA LOCAL INFILE through the query component: refused while the connection's option is
// off (no capability offered, nothing loaded), and the whole file loaded once it is on.
TEST_F(MyQueryMariaDbTest, MariaDbLocalInfileFollowsTheConnectionOption) {
  std::string rows;
  for (int i = 1; i <= 100000; ++i) rows += std::to_string(i) + "\tcard" + std::to_string(i) + "\n";
  velmora::testing::TempFile data(rows, ".tsv");
  client("CREATE TABLE infile_rows (n INT, s VARCHAR(20));\n");
  const String load = u"LOAD DATA LOCAL INFILE '" + mycomponents::u16(data.Path()) + u"' INTO TABLE infile_rows";

  TMyQuery query(nullptr);
  query.SetConnection(&connection_);
  query.SQL().SetText(load);
  EXPECT_FALSE(connection_.Options().LocalInfile()) << "off unless asked for";
  EXPECT_THROW(query.ExecSQL(), EMyError);
  EXPECT_EQ(client("SELECT COUNT(*) FROM infile_rows;\n"), std::vector<std::string>{"0"});

  TMyConnection allowed(nullptr);
  configure(allowed);
  allowed.Options().SetLocalInfile(true);
  query.SetConnection(&allowed);
  query.ExecSQL();
  EXPECT_EQ(query.RowsAffected(), 100000);
  EXPECT_EQ(client("SELECT COUNT(*), SUM(n) FROM infile_rows WHERE s = CONCAT('card', n);\n"),
            std::vector<std::string>{"100000\t5000050000"});
}

// A fetch break asked for before the query closes stops the statement on the server: of a
// 1,000,000-row result read 10 rows far, closing sends for only a fraction of it, and the
// connection runs the next statement.
TEST_F(MyQueryMariaDbTest, MariaDbCloseAfterAFetchBreakReadsNoFurtherRows) {
  auto bytesSent = [this] {
    const std::vector<std::string> line = client("SHOW GLOBAL STATUS LIKE 'Bytes_sent';\n");
    return std::stoll(line.at(0).substr(line.at(0).find('\t') + 1));
  };
  TMyQuery query(nullptr);
  query.SetConnection(&connection_);
  query.SetFetchAll(false);
  query.Options().SetCreateConnection(false);
  query.SetFetchRows(10);
  query.SQL().SetText(u"SELECT seq, REPEAT('x', 60) AS pad FROM seq_1_to_1000000");
  const long long before = bytesSent();
  query.Open();
  for (int i = 1; i < 10; ++i) query.Next();
  EXPECT_EQ(query.FieldByName(u"seq")->AsInteger(), 10);
  query.BreakExec();
  query.Close();
  const long long sent = bytesSent() - before;
  // The whole result is over 70 MB.
  EXPECT_LT(sent, 20'000'000) << "bytes sent for the closed result";

  query.SQL().SetText(u"SELECT COUNT(*) AS n FROM cards");
  query.Open();
  EXPECT_EQ(query.FieldByName(u"n")->AsInteger(), 3);
}

// Execute of a statement that returns rows opens the dataset on the rows of that one
// execution.
TEST_F(MyQueryMariaDbTest, MariaDbExecuteOfASelectOpensOnItsRows) {
  TMyQuery query(nullptr);
  query.SetConnection(&connection_);
  query.SQL().SetText(u"SELECT codart FROM pozorder WHERE ridadr = 1 ORDER BY row_id");
  query.Execute();
  ASSERT_TRUE(query.Active());
  std::vector<std::string> got;
  for (; !query.Eof(); query.Next()) got.push_back(u8(query.FieldByName(u"codart")->AsString()));
  EXPECT_EQ(got, client("SELECT codart FROM pozorder WHERE ridadr = 1 ORDER BY row_id;\n"));
  const auto sent = logged(connection_.GetThreadId());
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "SELECT codart FROM pozorder WHERE ridadr = 1 ORDER BY row_id"), 1)
      << "sent once";
}

// A procedure call run through a query hands its output and in-out values back to the query's
// parameters, whether the call was built from the server's declaration or from parameters
// made beforehand, and whether it ran by ExecSQL or by Open; each run reads its own values.
TEST_F(MyQueryMariaDbTest, MariaDbProcCallReadsOutAndInOutParams) {
  client("CREATE PROCEDURE q_out(IN a INT, OUT b INT, INOUT c VARCHAR(20)) SET b = a * 2, c = CONCAT(c, '!');\n");
  struct Case {
    const char* name;
    bool described;
    bool open;
  };
  const Case cases[] = {
      {"described, ExecSQL", true, false},
      {"described, Open", true, true},
      {"own parameters, ExecSQL", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMyQuery query(nullptr);
    query.SetConnection(&connection_);
    if (!c.described) {
      query.Params().CreateParam(db::ftInteger, u"a", db::ptInput);
      query.Params().CreateParam(db::ftInteger, u"b", db::ptOutput);
      query.Params().CreateParam(db::ftString, u"c", db::ptInputOutput);
    }
    query.CreateProcCall(u"q_out", c.described);
    for (const int a : {21, 5}) {
      query.ParamByName(u"a")->SetAsInteger(a);
      query.ParamByName(u"c")->SetAsString(u"it's\\" + rtl::IntToStr(a));
      query.Close();
      if (c.open)
        query.Open();
      else
        query.ExecSQL();
      EXPECT_EQ(query.ParamByName(u"b")->AsInteger(), a * 2);
      EXPECT_EQ(u8(query.ParamByName(u"c")->AsString()), "it's\\" + std::to_string(a) + "!");
      EXPECT_EQ(query.ParamByName(u"a")->AsInteger(), a) << "an input keeps its value";
    }
  }
  const auto sent = logged(connection_.GetThreadId());
  EXPECT_EQ(std::count_if(sent.begin(), sent.end(),
                          [](const std::string& s) { return s.find("CALL q_out(") != std::string::npos; }),
            static_cast<std::ptrdiff_t>(2 * std::size(cases)))
      << "each run calls once: " << ::testing::PrintToString(sent);
}

// Blob and text output parameters come back in the parameters' own blobs, 1 MiB byte for byte.
TEST_F(MyQueryMariaDbTest, MariaDbProcCallReturnsLargeBlobOutParams) {
  client("CREATE PROCEDURE q_blob(IN a LONGBLOB, OUT b LONGBLOB, OUT t LONGTEXT)"
         " SET b = a, t = CONCAT('text ', LENGTH(a));\n");
  rtl::TBytes value(1 << 20);
  for (std::size_t i = 0; i < value.size(); ++i) value[i] = static_cast<rtl::Byte>((i * 7 + i / 251) & 0xFF);
  TMyQuery query(nullptr);
  query.SetConnection(&connection_);
  query.CreateProcCall(u"q_blob", true);
  query.ParamByName(u"a")->SetAsBlob(value);
  query.ExecSQL();
  TDAParam* out = query.ParamByName(u"b");
  EXPECT_TRUE(out->IsBlobDataType());
  EXPECT_EQ(out->AsBytes(), value);
  EXPECT_EQ(u8(query.ParamByName(u"t")->AsString()), "text 1048576");
}

// ExecSQL of a SELECT in disconnected mode: the session stays until the rows are read, the
// dataset opens on them, AfterExecute reports once, and the session goes away afterwards.
TEST_F(MyQueryMariaDbTest, MariaDbExecSQLOfASelectInDisconnectedModeOpensOnItsRows) {
  connection_.Options().SetDisconnectedMode(true);
  TMyQuery query(nullptr);
  query.SetConnection(&connection_);
  query.SQL().SetText(u"SELECT codart, denu FROM pozorder WHERE ridadr = 1 ORDER BY row_id");
  std::vector<bool> reported;
  query.AfterExecute = [&](rtl::TObject*, bool Result) { reported.push_back(Result); };
  query.ExecSQL();
  ASSERT_TRUE(query.Active());
  std::vector<std::string> got;
  for (query.First(); !query.Eof(); query.Next())
    got.push_back(u8(query.FieldByName(u"codart")->AsString() + u" " + query.FieldByName(u"denu")->AsString()));
  EXPECT_EQ(got, clientLinesOf("1"));
  EXPECT_EQ(reported, std::vector<bool>{true}) << "reported once, with its rows";
  EXPECT_FALSE(connection_.Connected()) << "given back once the rows were read";
}

// An open after a reconnect starts with the provider connection's reconnected flag clear, so
// that flag speaks only of the statement running now.
TEST_F(MyQueryMariaDbTest, MariaDbAnOpenClearsTheReconnectedFlag) {
  TMyQuery query(nullptr);
  query.SetConnection(&connection_);
  query.SQL().SetText(u"SELECT COUNT(*) AS n FROM pozorder");
  connection_.Connect();
  client("KILL CONNECTION " + std::to_string(connection_.GetThreadId()) + ";\n");
  EXPECT_THROW(query.Open(), EMyError) << "reconnected once; the error reaches the caller";
  const TCRConnection& provider = *connection_.GetIConnection();
  EXPECT_TRUE(provider.Reconnected());
  query.Open();
  EXPECT_FALSE(provider.Reconnected());
  EXPECT_EQ(query.FieldByName(u"n")->AsInteger(), 4);
}

// A blob parameter standing for an output the procedure declares as a number cannot take
// its value: the call reports it, and the connection goes on.
TEST_F(MyQueryMariaDbTest, MariaDbABlobParamOverANumberOutputIsRefused) {
  client("CREATE PROCEDURE q_num(OUT n INT) SET n = 42;\n");
  TMyQuery query(nullptr);
  query.SetConnection(&connection_);
  query.Params().CreateParam(db::ftBlob, u"n", db::ptOutput);
  query.CreateProcCall(u"q_num", false);
  try {
    query.ExecSQL();
    ADD_FAILURE() << "a number went into a blob parameter";
  } catch (const rtl::Exception& e) {
    EXPECT_EQ(e.Message(), u"Data type is not supported");
  }
  TMyQuery next(nullptr);
  next.SetConnection(&connection_);
  next.SQL().SetText(u"SELECT COUNT(*) AS n FROM pozorder");
  next.Open();
  EXPECT_EQ(next.FieldByName(u"n")->AsInteger(), 4);
}

// Smart fetch reads the keys of every row at open, then the full rows by key, one block of
// FetchRows at a time: walking 100 rows with blocks of 25 sends four by-key statements, each
// naming the keys of its block and no other.
TEST_F(MyQueryMariaDbTest, MariaDbSmartFetchSendsOneByKeyStatementPerBlock) {
  client(
      "CREATE TABLE sf_rows (id INT PRIMARY KEY, name VARCHAR(20));\n"
      "INSERT INTO sf_rows SELECT seq, CONCAT('row ', seq) FROM seq_1_to_100;\n");
  TMyQuery query(nullptr);
  query.SetConnection(&connection_);
  query.SQL().SetText(u"SELECT id, name FROM sf_rows ORDER BY id");
  query.SetFetchRows(25);
  query.SmartFetch().SetEnabled(true);
  query.Open();
  std::vector<std::string> got;
  for (; !query.Eof(); query.Next()) got.push_back(u8(query.FieldByName(u"name")->AsString()));
  EXPECT_EQ(got, client("SELECT name FROM sf_rows ORDER BY id;\n"));
  query.Close();

  const auto sent = logged(connection_.GetThreadId());
  // The open reads the keys only; the full statement goes just to be described.
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "SELECT id, name FROM sf_rows ORDER BY id"), 0)
      << ::testing::PrintToString(sent);
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "SELECT id FROM sf_rows ORDER BY id"), 1);
  // A by-key statement spans two lines of the log: its select list, then its keys.
  std::vector<std::string> byKey;
  for (std::size_t i = 1; i < sent.size(); ++i)
    if (sent[i].rfind("WHERE (", 0) == 0 && sent[i - 1].rfind("SELECT id, name FROM sf_rows", 0) == 0)
      byKey.push_back(sent[i]);
  ASSERT_EQ(byKey.size(), 4u) << ::testing::PrintToString(sent);
  for (std::size_t block = 0; block < byKey.size(); ++block) {
    SCOPED_TRACE(byKey[block]);
    for (std::size_t id = 1; id <= 100; ++id)
      EXPECT_EQ(byKey[block].find("(id=" + std::to_string(id) + ")") != std::string::npos, (id - 1) / 25 == block)
          << id;
  }
}

// The user's key text replaces the generated key-only statement: the server runs it as
// written, and only the rows it names are walked.
TEST_F(MyQueryMariaDbTest, MariaDbSmartFetchRunsTheUsersKeyStatement) {
  client(
      "CREATE TABLE sf_keys (id INT PRIMARY KEY, name VARCHAR(20));\n"
      "INSERT INTO sf_keys SELECT seq, CONCAT('row ', seq) FROM seq_1_to_40;\n");
  TMyQuery query(nullptr);
  query.SetConnection(&connection_);
  query.SQL().SetText(u"SELECT id, name FROM sf_keys ORDER BY id");
  query.SetFetchRows(10);
  query.SmartFetch().SetEnabled(true);
  query.SmartFetch().SQLGetKeyValues().SetText(u"SELECT id FROM sf_keys WHERE id % 4 = 0 ORDER BY id DESC");
  query.Open();
  std::vector<std::string> got;
  for (; !query.Eof(); query.Next()) got.push_back(u8(query.FieldByName(u"name")->AsString()));
  EXPECT_EQ(got, client("SELECT name FROM sf_keys WHERE id % 4 = 0 ORDER BY id DESC;\n"));
  query.Close();

  const auto sent = logged(connection_.GetThreadId());
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "SELECT id FROM sf_keys WHERE id % 4 = 0 ORDER BY id DESC"), 1)
      << ::testing::PrintToString(sent);
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "SELECT id FROM sf_keys ORDER BY id"), 0);
}

// A statement of a command or a query reaches the outside monitor program: its text and
// parameters in the start event and, in the end event, the rows it changed.
TEST_F(MyQueryMariaDbTest, MariaDbStatementsReachTheTcpMonitor) {
  const Integer port = testing::UnusedPort();
  testing::MonitorListener listener(port);
  ASSERT_TRUE(listener.Start());
  TCustomMySQLMonitor monitor(nullptr);
  monitor.SetOptions({moDBMonitor});
  monitor.DBMonitorOptions()->SetHost(u"127.0.0.1");
  monitor.DBMonitorOptions()->SetPort(port);
  monitor.SetActive(true);

  TMyCommand command(nullptr);
  command.SetConnection(&connection_);
  command.SQL().SetText(u"UPDATE pozorder SET sters = 'D' WHERE ridadr = :rid");
  command.ParamByName(u"rid")->SetAsInteger(2);
  command.Execute();
  ASSERT_EQ(command.RowsAffected(), 2);
  TMyQuery query(nullptr);
  query.SetConnection(&connection_);
  query.SQL().SetText(u"UPDATE pozorder SET gest = 3 WHERE ridadr = :rid");
  query.ParamByName(u"rid")->SetAsInteger(1);
  query.Execute();
  ASSERT_EQ(query.RowsAffected(), 2);
  monitor.SetActive(false);
  ASSERT_TRUE(listener.WaitFor({"\"type\":1,"}));

  const struct {
    const char* component;
    const char* sql;
  } cases[] = {
      {"TMyCommand", "UPDATE pozorder SET sters = 'D' WHERE ridadr = :rid"},
      {"TMyQuery", "UPDATE pozorder SET gest = 3 WHERE ridadr = :rid"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.component);
    const auto starts = listener.Matching({"\"type\":4,", "\"event\":10,", std::string("\"sql\":\"") + c.sql + "\""});
    ASSERT_EQ(starts.size(), 1u) << ::testing::PrintToString(listener.Lines());
    EXPECT_NE(starts[0].find(std::string("\"objtypename\":\"") + c.component + "\""), std::string::npos) << starts[0];
    EXPECT_NE(starts[0].find("\"params\":[[\"rid\",\"Integer\",\"\","), std::string::npos) << starts[0];
    const auto idAt = starts[0].find("\"id\":");
    ASSERT_NE(idAt, std::string::npos);
    const std::string id = starts[0].substr(idAt, starts[0].find(',', idAt) - idAt + 1);
    const auto ends = listener.Matching({"\"type\":5,", id});
    ASSERT_EQ(ends.size(), 1u) << ::testing::PrintToString(listener.Lines());
    EXPECT_NE(ends[0].find("\"failed\":0,"), std::string::npos) << ends[0];
    EXPECT_NE(ends[0].find("\"rows\":2,"), std::string::npos) << ends[0];
  }
}

}  // namespace
}  // namespace velmora::dac
