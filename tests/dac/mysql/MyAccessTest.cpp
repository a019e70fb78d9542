/*
 * Drives the MySQL data access components from outside, through their setters, the property
 * registry, form descriptions and a scripted server. Most tests build components on the stack with
 * no owner and need no network, since options, parameter scanning and value comparison work
 * without a session. The form tests write a component to XML, read that into a fresh one and
 * compare the two. One test opens a real session against a fake server run inside the test,
 * because what the client sends there can be seen on no other side.
 */
#include "dac/mysql/MyAccess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dac/mysql/MyDataSetUpdater.h"
#include "dac/mysql/MyParser.h"
#include "dac/mysql/MySqlCommand.h"
#include "dac/mysql/MyServices.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Filer.h"
#include "platform/rtl/Reflection.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"
#include "tests/dac/mysql/FakeMySqlServer.h"
#include "tests/support/Process.h"

namespace velmora::dac {
namespace {

using rtl::Variant;

// One expected default. Both members point at string literals in the tables below, so nothing is
// copied or freed.
struct PublishedDefault {
  const char16_t* path;  // property, or object.property
  const char16_t* text;  // as GetPropText gives it
};

// The value of a published property, through the registry as forms read it.
String publishedText(rtl::TObject& Root, const String& Path) {
  // A plain name is read from Root itself. With a dot, as in "Options.Direct", "Options" names the
  // object property to step into and "Direct" is read from that object. The split is at the first
  // dot, so one level of nesting is supported. The part before the dot must be a registered
  // property, because the result of the lookup is dereferenced unchecked.
  rtl::TObject* object = &Root;
  String name = Path;
  const auto dot = Path.find(u'.');
  if (dot != String::npos) {
    object = rtl::GetObjectProp(Root, *rtl::GetPropInfo(Root, Path.substr(0, dot)));
    name = Path.substr(dot + 1);
  }
  return rtl::GetPropText(*object, name);
}

// Taking the table by reference lets N be deduced, so a row can be added without keeping a count
// in step.
template <std::size_t N>
void expectPublished(rtl::TObject& Root, const PublishedDefault (&Cases)[N]) {
  for (const PublishedDefault& c : Cases) {
    // The trace puts the property path into the failure message; without it a mismatch in the loop
    // would show two texts and not say which row they belong to.
    SCOPED_TRACE(rtl::StringToUTF8(c.path));
    EXPECT_EQ(publishedText(Root, c.path), c.text);
  }
}

TEST(MyConnectionTest, NewComponentsHoldTheirDefaults) {
  TMyConnection connection(nullptr);
  // Values are compared as text, so one table covers numbers, enumerations by name and booleans as
  // True or False. Changing a default also changes what forms leave out when stored, so a row here
  // should change only together with a look at existing forms.
  const PublishedDefault cases[] = {
      {u"Port", u"3306"},
      {u"ConnectionTimeout", u"15"},
      {u"IsolationLevel", u"ilReadCommitted"},
      {u"LoginPrompt", u"True"},
      {u"Pooling", u"False"},
      {u"Connected", u"False"},
      {u"Embedded", u"False"},
      {u"Options.Direct", u"True"},
      {u"Options.Compress", u"False"},
      {u"Options.IPVersion", u"ivIPv4"},
      {u"Options.Protocol", u"mpDefault"},
      {u"Options.NumericType", u"ntFloat"},
      {u"Options.AllowImplicitConnect", u"True"},
      {u"Options.KeepDesignConnected", u"True"},
      {u"ProxyOptions.ResolveDNS", u"True"},
      {u"ProxyOptions.SocksVersion", u"svNoSocks"},
      {u"HttpOptions.TrustServerCertificate", u"False"},
      {u"PoolingOptions.MaxPoolSize", u"100"},
      {u"SSLOptions.ChipherList", u""},
  };
  expectPublished(connection, cases);
  EXPECT_EQ(connection.GetClientVersion(), u"8.0.0 Direct") << "no connection is needed for it";

  TMyQuery query(nullptr);
  const PublishedDefault queryCases[] = {
      {u"FetchAll", u"True"},
      {u"FetchRows", u"25"},
      {u"CommandTimeout", u"0"},
      {u"Options.NullForZeroDate", u"True"},
      {u"Options.EnableBoolean", u"True"},
      {u"Options.BinaryAsString", u"True"},
      {u"Options.FieldsAsString", u"False"},
      {u"Options.CreateConnection", u"True"},
      {u"Options.SaveBlobsAsHex", u"True"},
      {u"Options.AutoRefreshInterval", u"60"},
      {u"Options.FieldOrigins", u"foTableAndField"},
      {u"Options.RequiredFields", u"False"},
      {u"Options.SetFieldsReadOnly", u"False"},
      {u"Options.LongStrings", u"True"},
      {u"Options.StrictUpdate", u"True"},
      {u"Options.TrimFixedChar", u"True"},
      {u"Options.RemoveOnRefresh", u"True"},
      {u"Options.UpdateBatchSize", u"1"},
      {u"Options.CompressBlobMode", u"cbNone"},
      {u"Options.QueryRecCount", u"False"},
  };
  expectPublished(query, queryCases);
  // Compares addresses: the macros must hold the very function instantiated for TMyParser, not one
  // for another parser that behaves alike.
  EXPECT_TRUE(query.Macros().ParserClass() == &SQLParserClass<TMyParser>);
}

// NumericType and the two switches are views of one setting. Choosing a type turns on its own
// switch and clears the other, and ntFloat is the state with both off.
TEST(MyConnectionTest, NumericTypeLivesInTheBcdSwitches) {
  TMyConnection connection(nullptr);
  TMyConnectionOptions& options = connection.Options();
  options.SetNumericType(ntFmtBCD);
  EXPECT_TRUE(options.EnableFMTBCD());
  EXPECT_FALSE(options.EnableBCD());
  options.SetNumericType(ntBCD);
  EXPECT_TRUE(options.EnableBCD());
  EXPECT_FALSE(options.EnableFMTBCD());
  EXPECT_EQ(options.NumericType(), ntBCD);
  // EnableBCD is still on from the ntBCD step, so this turns on the second switch and puts the
  // precedence to the test. Moved before that step, it would no longer do so.
  options.SetEnableFMTBCD(true);
  EXPECT_EQ(options.NumericType(), ntFmtBCD) << "FMTBCD wins over BCD";
  options.SetNumericType(ntFloat);
  EXPECT_FALSE(options.EnableBCD() || options.EnableFMTBCD());
}

// Every source value differs from the default, so a setting that Assign skipped would show up as
// the default in the target. For Direct and IPVersion this works the other way round: false and
// ivIPv6 are set in the source, and the target must still hold true and ivIPv4.
TEST(MyConnectionTest, AssignToCopiesSettingsButNotTheClientChoice) {
  TMyConnection from(nullptr);
  from.SetDatabase(u"comenzi");
  from.SetPort(3307);
  from.SetConnectionTimeout(30);
  from.SetIsolationLevel(TMyIsolationLevel::ilRepeatableRead);
  from.Options().SetCompress(true);
  from.Options().SetCharset(u"latin2");
  from.Options().SetCheckBackslashes(true);
  from.Options().SetDirect(false);
  from.Options().SetIPVersion(ivIPv6);
  from.SSLOptions()->SetCACert(u"/etc/ca.pem");
  from.ProxyOptions()->SetHostname(u"proxy");
  from.HttpOptions()->SetUrl(u"http://tunnel");

  TMyConnection to(nullptr);
  to.Assign(&from);
  EXPECT_EQ(to.Database(), u"comenzi");
  EXPECT_EQ(to.Port(), 3307);
  EXPECT_EQ(to.ConnectionTimeout(), 30);
  EXPECT_EQ(to.IsolationLevel(), TMyIsolationLevel::ilRepeatableRead);
  EXPECT_TRUE(to.Options().Compress());
  EXPECT_EQ(to.Options().Charset(), u"latin2");
  EXPECT_TRUE(to.Options().CheckBackslashes());
  EXPECT_TRUE(to.Options().Direct()) << "Direct is not copied";
  EXPECT_EQ(to.Options().IPVersion(), ivIPv4) << "IPVersion is not copied";
  EXPECT_EQ(to.SSLOptions()->CACert(), u"/etc/ca.pem");
  EXPECT_EQ(to.ProxyOptions()->Hostname(), u"proxy");
  EXPECT_EQ(to.HttpOptions()->Url(), u"http://tunnel");
  // This compares pointers. Had Assign taken over the source's proxy object, the target's tunnel
  // would refer to an object belonging to another connection, which could be destroyed first.
  EXPECT_EQ(to.HttpOptions()->ProxyOptions(), to.ProxyOptions()) << "the tunnel keeps its own proxy object";

  // An object of an unrelated class must raise a conversion error instead of being ignored or read
  // as if it were SSL options.
  rtl::TStringList notOptions;
  EXPECT_THROW(to.SSLOptions()->Assign(&notOptions), rtl::EConvertError);
}

// Each id must land in the right object: some belong to the connection itself, others to its SSL,
// proxy or general options. Reading prPort back checks the opposite direction as well.
TEST(MyConnectionTest, ConnectionStringIdsReachTheirProperties) {
  TMyConnection connection(nullptr);
  connection.SetConnectionStringParam(prDatabase, Variant(String(u"comenzi")));
  connection.SetConnectionStringParam(prPort, Variant(3310));
  connection.SetConnectionStringParam(prSSLCipher, Variant(String(u"AES256")));
  connection.SetConnectionStringParam(prProxyPort, Variant(1080));
  connection.SetConnectionStringParam(prCompress, Variant(true));
  EXPECT_EQ(connection.Database(), u"comenzi");
  EXPECT_EQ(connection.Port(), 3310);
  EXPECT_EQ(connection.SSLOptions()->ChipherList(), u"AES256");
  EXPECT_EQ(connection.ProxyOptions()->Port(), 1080);
  EXPECT_TRUE(connection.Options().Compress());
  EXPECT_EQ(connection.GetConnectionStringParam(prPort).AsInteger(), 3310);

  // The attempt is ignored without an exception, and both the property and the parameter read back
  // as true.
  connection.SetConnectionStringParam(prDirect, Variant(false));
  EXPECT_TRUE(connection.Options().Direct()) << "Direct cannot be changed through the connection string";
  EXPECT_TRUE(connection.GetConnectionStringParam(prDirect).AsBoolean());
}

TEST(MyConnectionTest, FormDescriptionsKeepEveryPublishedSetting) {
  TMyConnection connection(nullptr);
  connection.SetName(u"Myc");
  connection.SetDatabase(u"comenzi");
  connection.SetPort(3307);
  connection.SetUsername(u"casa");
  connection.SetServer(u"db.local");
  connection.SetPassword(u"Parola1!");
  connection.SetLoginPrompt(false);
  connection.SetConnectionTimeout(20);
  connection.SetIsolationLevel(TMyIsolationLevel::ilSerializable);
  connection.Options().SetCompress(true);
  connection.Options().SetUseUnicode(true);
  connection.Options().SetProtocol(mpTCP);
  connection.Options().SetNumericType(ntBCD);
  connection.Options().SetLocalFailover(true);
  connection.SSLOptions()->SetKey(u"client-key.pem");
  connection.ProxyOptions()->SetResolveDNS(false);
  connection.HttpOptions()->SetUsername(u"tunel");
  connection.PoolingOptions().SetMaxPoolSize(7);
  const std::string xml = rtl::TWriter().WriteRootComponent(&connection);
  // The password must not appear as plain text in the description, yet the last checks expect it
  // back after reading, so it has to be stored in another form that the reader can turn back.
  EXPECT_EQ(xml.find("Parola1!"), std::string::npos) << xml;
  // The quotes are part of the search so that a longer name containing Direct does not match.
  // Direct was left at its default here, which is what makes its absence meaningful.
  EXPECT_EQ(xml.find("\"Direct\""), std::string::npos) << "defaults are not stored: " << xml;

  TMyConnection read(nullptr);
  rtl::TReader(xml).ReadRootComponent(&read);
  // Walking the registry instead of a fixed list means a newly published property is compared
  // without touching this test. It is compared at its default, though, until a value is set for it
  // above.
  for (const rtl::TPropInfo* prop : rtl::GetPropList(TMyConnection::StaticClass())) {
    // Events have no text form to compare, so they are passed over.
    if (prop->PropType()->Kind == rtl::tkMethod) continue;
    if (prop->PropType()->Kind == rtl::tkClass) {
      rtl::TObject* left = rtl::GetObjectProp(connection, *prop);
      rtl::TObject* right = rtl::GetObjectProp(read, *prop);
      // An unset object property has nothing inside to compare, and DataTypeMap is left out of the
      // member by member comparison.
      if (left == nullptr || prop->Name() == u"DataTypeMap") continue;
      // The property list comes from the class of the object itself, not the declared type of the
      // property, so members added by a derived options class are compared too.
      for (const rtl::TPropInfo* inner : rtl::GetPropList(*left->ClassType())) {
        SCOPED_TRACE(rtl::StringToUTF8(prop->Name() + u"." + inner->Name()));
        EXPECT_EQ(rtl::GetPropText(*right, inner->Name()), rtl::GetPropText(*left, inner->Name()));
      }
      continue;
    }
    SCOPED_TRACE(rtl::StringToUTF8(prop->Name()));
    EXPECT_EQ(rtl::GetPropText(read, prop->Name()), rtl::GetPropText(connection, prop->Name()));
  }
  // The loop shows that both sides agree; these two checks pin the actual values, which would
  // catch a setting lost on both sides.
  EXPECT_EQ(read.Password(), u"Parola1!");
  EXPECT_EQ(read.IsolationLevel(), TMyIsolationLevel::ilSerializable);
}

TEST(MyQueryTest, FormDescriptionsKeepThePublishedSettings) {
  TMyQuery query(nullptr);
  query.SetName(u"qk");
  query.SQL().SetText(u"SELECT row_id,nume FROM cards\r\nWHERE codcard=:sn");
  query.SetFetchRows(50);
  query.SetReadOnly(true);
  query.SetCommandTimeout(30);
  query.SetKeyFields(u"row_id");
  query.Options().SetEnableBoolean(false);
  query.Options().SetAutoRefreshInterval(5);
  query.Options().SetQueryRecCount(true);
  query.Options().SetFieldOrigins(foField);
  query.Options().SetUpdateBatchSize(100);
  query.Options().SetRequiredFields(true);
  // The encryption object must be of the MySQL class, not merely the common base, before its
  // fields are set through the base interface.
  ASSERT_NE(dynamic_cast<TMyEncryption*>(query.Encryption()), nullptr);
  query.Encryption()->SetFields(u"spass");
  const std::string xml = rtl::TWriter().WriteRootComponent(&query);

  TMyQuery copy(nullptr);
  rtl::TReader(xml).ReadRootComponent(&copy);
  EXPECT_EQ(copy.SQL().Text(), query.SQL().Text()) << xml;
  EXPECT_EQ(copy.FetchRows(), 50);
  EXPECT_TRUE(copy.ReadOnly());
  EXPECT_EQ(copy.CommandTimeout(), 30);
  EXPECT_EQ(copy.KeyFields(), u"row_id");
  EXPECT_FALSE(copy.Options().EnableBoolean());
  EXPECT_EQ(copy.Options().AutoRefreshInterval(), 5);
  EXPECT_TRUE(copy.Options().QueryRecCount());
  EXPECT_EQ(copy.Options().FieldOrigins(), foField);
  EXPECT_EQ(copy.Options().UpdateBatchSize(), 100);
  EXPECT_TRUE(copy.Options().RequiredFields());
  EXPECT_TRUE(copy.Options().LongStrings()) << "a default is kept without being stored";
  EXPECT_TRUE(copy.FetchAll()) << "a default is kept without being stored";
  // The parameter was not set by hand: it comes from :sn in the statement, so the count shows that
  // the copy has parameters again once its SQL is read.
  EXPECT_EQ(copy.ParamCount(), 1);
  EXPECT_EQ(copy.Encryption()->Fields(), u"spass");
}

TEST(MyQueryTest, OptionsAndTimeoutReachTheRecordSet) {
  TMyConnection connection(nullptr);
  TMyQuery query(nullptr);
  query.SetConnection(&connection);
  // The option and timeout are set before CreateData so that they must be handed over when the
  // record set is made. The later changes, made while it exists, take the other path, where the
  // setter has to pass the value on by itself.
  query.Options().SetEnableBoolean(false);
  query.SetCommandTimeout(7);
  query.CreateData();
  TCRRecordSet* recordSet = query.GetIRecordSet();
  ASSERT_NE(recordSet, nullptr);
  Variant value;
  ASSERT_TRUE(recordSet->GetProp(prEnableBoolean, value));
  EXPECT_FALSE(value.AsBoolean());
  ASSERT_TRUE(recordSet->GetProp(prCommandTimeout, value));
  EXPECT_EQ(value.AsInteger(), 7);

  query.Options().SetBinaryAsString(false);
  ASSERT_TRUE(recordSet->GetProp(prBinaryAsString, value));
  EXPECT_FALSE(value.AsBoolean()) << "a change reaches an existing record set at once";
  query.SetCommandTimeout(9);
  ASSERT_TRUE(recordSet->GetProp(prCommandTimeout, value));
  EXPECT_EQ(value.AsInteger(), 9);
  EXPECT_EQ(query.PSGetQuoteChar(), u"`") << "names are quoted as the server does";
}

TEST(MyQueryTest, AnEmptyStatementIsRefused) {
  TMyConnection connection(nullptr);
  TMyQuery query(nullptr);
  query.SetConnection(&connection);
  try {
    query.Open();
    FAIL() << "opened without SQL";
  } catch (const db::EDatabaseError& e) {
    EXPECT_NE(e.Message().find(u"No SQL statement provided"), String::npos) << rtl::StringToUTF8(e.Message());
  }
  EXPECT_FALSE(connection.Connected()) << "refused before connecting";
}

// LOAD DATA LOCAL through the components with the connection's option on, against a server
// that asks for a file of its own choosing: only the file the statement names goes out; a
// request for any other file is refused with nothing read, and the session stays in step.
TEST(MyQueryTest, LocalInfileSendsOnlyTheFileTheStatementNames) {
  // The named file holds two lines, which gives both the expected upload and the expected row
  // count of 2. The second file exists and can be read, so a refusal cannot be put down to a
  // missing file.
  velmora::testing::TempFile named("1\tcard1\n2\tcard2\n", ".tsv");
  velmora::testing::TempFile secret("top secret\n", ".txt");
  struct Case {
    const char* name;
    bool command;  // through TMyCommand, else TMyQuery
    // What the fake server asks for, and what it should receive. An empty upload marks a case in
    // which the client must raise an error.
    std::string requested;
    std::string uploaded;
  };
  const Case cases[] = {
      {"query, the named file", false, named.Path(), "1\tcard1\n2\tcard2\n"},
      {"query, another file", false, secret.Path(), ""},
      {"command, the named file", true, named.Path(), "1\tcard1\n2\tcard2\n"},
      {"command, another file", true, secret.Path(), ""},
  };
  // The statement is the same in all four cases; only the server's request varies.
  const String load = u"LOAD DATA LOCAL INFILE '" + rtl::UTF8ToString(named.Path()) + u"' INTO TABLE cards";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both are filled by the server's handler, which captures them by reference, so they are
    // declared outside the block below. They are checked after that block, when the connection and
    // then the server have been destroyed.
    std::string uploaded;
    std::vector<std::string> statements;
    {
      velmora::testing::FakeMySqlServer server([&](velmora::testing::FakeConnection& peer) {
        // With SSL and compression not offered, packets arrive plain and the handler can read
        // statements and file data directly.
        constexpr uint32_t kCapabilities = 0x000FF7DF & ~CLIENT_SSL & ~CLIENT_COMPRESS;
        const TBytes scramble(20, 'a');
        peer.Send(velmora::testing::Handshake("10.11.6-MariaDB", kCapabilities, scramble, "mysql_native_password"));
        // Takes the client's login reply without checking it; any credentials are accepted.
        peer.Receive();
        peer.Send(velmora::testing::OkPacket());
        // Serves one statement per turn. An empty packet or a command other than a query ends the
        // session. The first byte is the command code, so the text starts at the second.
        for (TBytes packet = peer.Receive(); !packet.empty() && packet[0] == scQuery; packet = peer.Receive()) {
          const std::string text(packet.begin() + 1, packet.end());
          statements.push_back(text);
          if (text.find("LOCAL INFILE") == std::string::npos) {
            peer.Send(velmora::testing::OkPacket());
            continue;
          }
          // In the MySQL protocol a reply starting with 0xFB asks the client for a local file, and
          // the rest of the packet is the file name, with no terminator.
          TBytes request = {0xFB};
          request.insert(request.end(), c.requested.begin(), c.requested.end());
          peer.Send(request);
          std::string received;
          // File data comes in packets closed by an empty one. A client that refuses must still
          // send the empty packet: otherwise this loop would swallow the next statement as file
          // content, and the final check on the last statement would fail.
          for (TBytes chunk = peer.Receive(); !chunk.empty(); chunk = peer.Receive())
            received.append(chunk.begin(), chunk.end());
          uploaded += received;
          // As a server answers: the rows loaded, none when nothing came.
          const auto rows = static_cast<Byte>(std::count(received.begin(), received.end(), '\n'));
          // An OK packet: header 0, affected rows, insert id 0, two bytes of status, two of
          // warnings. For the named file the row count is 2, small enough for the one-byte form of
          // a length-encoded number.
          peer.Send({0, rows, 0, 2, 0, 0, 0});
        }
      });
      TMyConnection connection(nullptr);
      connection.SetServer(u"127.0.0.1");
      connection.SetPort(server.Port());
      connection.SetUsername(u"kiosk");
      connection.SetPassword(u"s3cret");
      connection.SetLoginPrompt(false);
      connection.Options().SetLocalInfile(true);
      TMyCommand command(nullptr);
      TMyQuery query(nullptr);
      command.SetConnection(&connection);
      query.SetConnection(&connection);
      command.SQL().SetText(load);
      query.SQL().SetText(load);
      // Both component kinds share one check through this, as each reports the affected rows after
      // running.
      auto run = [&] {
        if (c.command) {
          command.Execute();
          return command.RowsAffected();
        }
        query.ExecSQL();
        return query.RowsAffected();
      };
      if (c.uploaded.empty()) {
        try {
          run();
          // Records the failure without leaving the test, so the statement below still runs and
          // the remaining cases are still tried.
          ADD_FAILURE() << "the server's own choice of file was accepted";
        } catch (const EMyError& e) {
          const std::string refused = "LOAD DATA LOCAL INFILE request refused for file '" + c.requested + "'";
          EXPECT_NE(rtl::StringToUTF8(e.Message()).find(refused), std::string::npos) << rtl::StringToUTF8(e.Message());
        }
      } else {
        EXPECT_EQ(run(), 2);
      }
      // A second statement on the same session. Were a reply left unread or the upload left open,
      // it would fail or never reach the server as a statement.
      connection.ExecSQL(u"DELETE FROM cards");
      connection.Disconnect();
    }
    EXPECT_EQ(uploaded, c.uploaded);
    // Calling back on an empty vector is undefined, so the test has to stop here if the server saw
    // no statement.
    ASSERT_FALSE(statements.empty());
    EXPECT_EQ(statements.back(), "DELETE FROM cards") << "the session is in step after the upload";
  }
}

TEST(MyCommandTest, ParametersAreScannedWithoutAConnection) {
  TMyCommand command(nullptr);
  EXPECT_TRUE(command.AutoCommit());
  // The text mixes a double-quoted literal with a parameter; the scan must find rid and nothing
  // else.
  command.SQL().SetText(u"UPDATE pozorder SET sters=\"D\" WHERE row_id=:rid ");
  ASSERT_EQ(command.ParamCount(), 1);
  EXPECT_EQ(command.Params().Items(0)->Name(), u"rid");

  command.SetCommandTimeout(5);
  // The cast is unchecked and relies on the command object being a TMySQLCommand.
  EXPECT_EQ(static_cast<TMySQLCommand*>(command.GetICommand())->CommandTimeout(), 5);

  TMyCommand copy(nullptr);
  int executed = 0;
  // Assign must carry event handlers over too. The copied handler is called directly, without
  // executing anything, and the shared counter shows that it is the same one.
  command.BeforeExecute = [&](rtl::TObject*) { ++executed; };
  copy.Assign(&command);
  ASSERT_TRUE(static_cast<bool>(copy.BeforeExecute));
  copy.BeforeExecute(&copy);
  EXPECT_EQ(executed, 1);
}

TEST(MyUpdateSQLTest, UpdateObjectsAreMySQLComponentsAndFormsKeepTheStatements) {
  TMyUpdateSQL update(nullptr);
  TMyQuery query(nullptr);
  TMyCommand command(nullptr);
  update.SetModifyObject(&query);
  update.SetDeleteObject(&command);
  EXPECT_EQ(update.ModifyObject(), &query);
  // A plain component is neither a dataset nor a command of this library, so the setter must throw
  // and name the kinds it takes.
  rtl::TComponent other(nullptr);
  try {
    update.SetInsertObject(&other);
    FAIL() << "a component of another kind was taken";
  } catch (const rtl::Exception& e) {
    EXPECT_EQ(e.Message(), u"Only TCustomMyDataSet and TMyCommand objects are allowed in update properties");
  }

  rtl::TComponent form(nullptr);
  // The form is passed as owner, so the test does not delete this object.
  auto* stored = new TMyUpdateSQL(&form);
  stored->SetName(u"upd");
  stored->InsertSQL().SetText(u"INSERT INTO t (a) VALUES (:a)");
  stored->LockSQL().SetText(u"SELECT * FROM t WHERE a = :Old_a FOR UPDATE");
  const std::string xml = rtl::TWriter().WriteRootComponent(stored);
  TMyUpdateSQL read(nullptr);
  rtl::TReader(xml).ReadRootComponent(&read);
  EXPECT_EQ(read.InsertSQL().Text(), stored->InsertSQL().Text());
  EXPECT_EQ(read.LockSQL().Text(), stored->LockSQL().Text());
  // ModifySQL was not set before writing and must come back empty, not filled from a neighbouring
  // statement.
  EXPECT_EQ(read.ModifySQL().Count(), 0);
}

// The kind matters for ftDateTime alone in these checks: with dtTime it maps to a time. Without a
// kind, or for an integer field, the result must match the general map.
TEST(MyFieldTypeMapTest, ADateTimeOfTimeKindIsATime) {
  const TCustomMyFieldTypeMap map;
  EXPECT_EQ(map.GetDataType(db::ftDateTime, dtTime), dtTime);
  EXPECT_EQ(map.GetDataType(db::ftDateTime), TDAFieldTypeMap().GetDataType(db::ftDateTime));
  EXPECT_EQ(map.GetDataType(db::ftInteger, dtTime), TDAFieldTypeMap().GetDataType(db::ftInteger, dtTime));
  // The two temporaries are different commands, so equal addresses show that the class object is
  // shared and not held per instance.
  EXPECT_EQ(&TMyCommand(nullptr).GetFieldTypeMapClass(), &TMyCommand(nullptr).GetFieldTypeMapClass());
}

// Equality here needs the same minute and a distance under one second. So 10:00:58.600 and
// 10:00:59.500, 900 ms apart, are equal although the second differs, while 10:00:59.900 and
// 10:01:00.100, just 200 ms apart, are not because the minute changes.
TEST(MyDataSetUpdaterTest, DateTimesAreEqualWithinTheSameMinuteAndSecond) {
  TMyQuery query(nullptr);
  TDADataSetUpdater& updater = *query.GetUpdater();
  ASSERT_NE(dynamic_cast<TMyDataSetUpdater*>(&updater), nullptr);
  // Keeps the date fixed so that rows differ by clock time; rows about another day build their
  // value separately.
  const auto at = [](int h, int n, int s, int ms) {
    return Variant::FromDate(rtl::EncodeDate(2026, 12, 14) + rtl::EncodeTime(h, n, s, ms));
  };
  // Text that is no valid date or time, such as month 13, a zero date, a trailing point or an
  // empty string, must compare as unequal and not raise an exception.
  const struct {
    const char* name;
    Variant a;
    Variant b;
    bool equal;
  } cases[] = {
      {"same second", at(10, 0, 59, 900), at(10, 0, 59, 200), true},
      {"next minute", at(10, 0, 59, 900), at(10, 1, 0, 100), false},
      {"a second apart", at(10, 0, 58, 500), at(10, 0, 59, 500), false},
      {"under a second apart", at(10, 0, 58, 600), at(10, 0, 59, 500), true},
      {"other day", at(10, 0, 0, 0), Variant::FromDate(rtl::EncodeDate(2026, 12, 15) + rtl::EncodeTime(10, 0, 0, 0)), false},
      {"equal integers", Variant(5), Variant(5), true},
      // A text as the server writes a date, time or date-time compares as that value.
      {"date-time text, same second", at(10, 0, 59, 900), Variant(String(u"2026-12-14 10:00:59")), true},
      {"date-time text with a fraction", at(10, 0, 59, 900), Variant(String(u"2026-12-14 10:00:59.200")), true},
      {"date-time text, next minute", at(10, 0, 59, 900), Variant(String(u"2026-12-14 10:01:00")), false},
      {"date-time text, other day", at(10, 0, 59, 0), Variant(String(u"2026-12-15 10:00:59")), false},
      {"date text", at(0, 0, 0, 0), Variant(String(u"2026-12-14")), true},
      {"time text", Variant::FromDate(rtl::EncodeTime(10, 0, 59, 0)), Variant(String(u"10:00:59")), true},
      {"time text of another hour", Variant::FromDate(rtl::EncodeTime(10, 0, 59, 0)), Variant(String(u"11:00:59")),
       false},
      {"invalid date text", at(0, 0, 0, 0), Variant(String(u"2026-13-45 10:00:00")), false},
      {"zero date text", at(0, 0, 0, 0), Variant(String(u"0000-00-00 00:00:00")), false},
      {"lone point", at(10, 0, 59, 0), Variant(String(u"2026-12-14 10:00:59.")), false},
      {"no date", at(10, 0, 59, 0), Variant(String(u"yesterday")), false},
      {"empty text", at(10, 0, 59, 0), Variant(String()), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(updater.IsEqualValues(c.a, c.b), c.equal);
    // The swapped call checks that the order of arguments does not matter, including when the text
    // is on the left.
    EXPECT_EQ(updater.IsEqualValues(c.b, c.a), c.equal);
  }
}

}  // namespace
}  // namespace velmora::dac
