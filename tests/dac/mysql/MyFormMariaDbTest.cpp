// A stored form as the report engine reads them: a connection, queries, a command, a monitor and
// a script component go out and come back byte for byte, and the components read back work
// against the private server as they were set.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "dac/mysql/MyAccess.h"
#include "dac/mysql/MySQLMonitor.h"
#include "platform/db/DB.h"
#include "platform/rtl/ClassInfo.h"
#include "platform/rtl/Filer.h"
#include "script/fsInterpreter.h"
#include "tests/dac/mysql/MyComponentsMariaDb.h"

namespace velmora::dac {

// The form: every published handler of the components is one of its methods.
class TKioskForm : public rtl::TComponent {
  VELMORA_CLASS(TKioskForm, TComponent)

 public:
  using TComponent::TComponent;
  // Most handlers are empty, as they only give the events something to point to. LinesBeforeFetch
  // counts its calls, so the test can see that an event read from the text reaches a live method.
  void UpdateExecute(db::TDataSet*, TStatementTypes, TDAParams&) {}
  void UpdateError(db::TDataSet*, db::EDatabaseError&, db::TUpdateKind, db::TUpdateAction&) {}
  void UpdateRecord(db::TDataSet*, db::TUpdateKind, db::TUpdateAction&) {}
  void LinesBeforeFetch(TCustomDADataSet*, bool&) { ++fetches; }
  void LinesAfterFetch(TCustomDADataSet*) {}
  void ConnectionError(rtl::TObject*, EDAError&, bool&) {}
  void ConnectionLost(rtl::TObject*, rtl::TComponent*, TConnLostCause, TRetryMode&) {}
  void MonitorSQL(rtl::TObject*, const String&, TDATraceFlag) {}
  void ScriptRunLine(script::TfsScript*, const String&, const String&) {}
  int fetches = 0;

  // An event is stored as the name of a method, and this table is what connects the names with the
  // methods in both directions. A new handler needs an entry here as well.
  static void DefineMethods(rtl::TMethodTable& table) {
    VELMORA_METHOD(table, TKioskForm, UpdateExecute);
    VELMORA_METHOD(table, TKioskForm, UpdateError);
    VELMORA_METHOD(table, TKioskForm, UpdateRecord);
    VELMORA_METHOD(table, TKioskForm, LinesBeforeFetch);
    VELMORA_METHOD(table, TKioskForm, LinesAfterFetch);
    VELMORA_METHOD(table, TKioskForm, ConnectionError);
    VELMORA_METHOD(table, TKioskForm, ConnectionLost);
    VELMORA_METHOD(table, TKioskForm, MonitorSQL);
    VELMORA_METHOD(table, TKioskForm, ScriptRunLine);
  }
  // Reports the owned components as children, so the writer stores them along with the form.
  void GetChildren(const rtl::TGetChildProc& proc, TComponent*) override {
    for (int i = 0; i < ComponentCount(); ++i) proc(Components(i));
  }
};

namespace {

using mycomponents::MyComponentsMariaDbTest;
using mycomponents::u8;
using rtl::Variant;

// Creates a component that the form owns and will free; the returned pointer is only borrowed. The
// name is set at once because links between components are stored by name and FindComponent looks
// them up by it.
template <class T>
T* placed(TKioskForm& form, const String& name) {
  auto* component = new T(&form);
  component->SetName(name);
  return component;
}

class MyFormMariaDbTest : public MyComponentsMariaDbTest {
 protected:
  void SetUp() override {
    MyComponentsMariaDbTest::SetUp();
    // A skip in the base class does not stop this method by itself, and the client call below
    // needs the server.
    if (IsSkipped()) return;
    // The form's own class is registered too, since readForm leaves it to the reader to create the
    // root.
    rtl::RegisterClasses({&TKioskForm::StaticClass(), &TMyConnection::StaticClass(), &TMyQuery::StaticClass(),
                          &TMyCommand::StaticClass(), &TCustomMySQLMonitor::StaticClass(),
                          &db::TDataSource::StaticClass()});
    // The prices and card numbers are chosen for the filter and the link tested later. With pret >
    // 5, card 1 keeps S01 and loses D01 at 4, while card 2 keeps both F01 at 21 and S02 at 6.
    client(
        "INSERT INTO pozorder (data, ridadr, codart, denu, pret) VALUES"
        " ('2026-12-14', 1, 'S01', 'Supa', 5.5), ('2026-12-14', 2, 'F01', 'Friptura', 21),"
        " ('2026-12-15', 1, 'D01', 'Desert', 4), ('2026-12-15', 2, 'S02', 'Ciorba', 6);\n");
  }

  // Every property published for the report engine's forms, set away from its default.
  std::unique_ptr<TKioskForm> buildForm() {
    // The caller receives the form with all the components in it; the raw pointers below stay
    // valid as long as the form does.
    auto form = std::make_unique<TKioskForm>(nullptr);
    form->SetName(u"KioskForm");
    TKioskForm* f = form.get();
    auto* connection = placed<TMyConnection>(*f, u"Connection1");
    configure(*connection);
    connection->Options().SetLocalInfile(true);
    connection->OnError = TDAConnectionErrorEvent(f, &TKioskForm::ConnectionError);
    connection->OnConnectionLost = TConnectionLostEvent(f, &TKioskForm::ConnectionLost);

    auto* cards = placed<TMyQuery>(*f, u"Cards");
    cards->SetConnection(connection);
    cards->SQL().SetText(u"SELECT row_id, nume FROM cards WHERE sters = 'N' ORDER BY row_id");
    auto* source = placed<db::TDataSource>(*f, u"CardsSource");
    source->SetDataSet(cards);

    auto* lines = placed<TMyQuery>(*f, u"Lines");
    lines->SetConnection(connection);
    lines->SQL().SetText(u"SELECT codart, denu, ridadr FROM pozorder ORDER BY row_id");
    // The link runs from Lines through the data source to Cards: the row_id of the current card
    // becomes the value that ridadr is compared with.
    lines->SetMasterSource(source);
    lines->SetMasterFields(u"row_id");
    lines->SetDetailFields(u"ridadr");
    lines->SetFilterSQL(u"pret > 5");
    lines->BeforeFetch = TBeforeFetchEvent(f, &TKioskForm::LinesBeforeFetch);
    lines->AfterFetch = TAfterFetchEvent(f, &TKioskForm::LinesAfterFetch);

    // This query is never opened. It is there to carry properties through the text, so its
    // statements only have to be stored, not run.
    auto* edited = placed<TMyQuery>(*f, u"Edited");
    edited->SetConnection(connection);
    edited->SQLInsert().SetText(u"INSERT INTO pozorder (codart) VALUES (:codart)");
    edited->SQLDelete().SetText(u"DELETE FROM pozorder WHERE row_id = :Old_row_id");
    edited->SQLUpdate().SetText(u"UPDATE pozorder SET codart = :codart WHERE row_id = :Old_row_id");
    edited->SQLRefresh().SetText(u"SELECT codart FROM pozorder WHERE row_id = :row_id");
    edited->SQLLock().SetText(u"SELECT * FROM pozorder WHERE row_id = :Old_row_id FOR UPDATE");
    edited->SQLRecCount().SetText(u"SELECT COUNT(*) FROM pozorder");
    edited->DataTypeMap().AddRule(u"[codart] -> String(30)");
    edited->SmartFetch().SetLiveBlock(false);
    edited->SmartFetch().SetEnabled(true);
    edited->SmartFetch().SetPrefetchedFields(u"codart");
    // Assigning the text creates the parameter ridadr and the macro more, which the next lines
    // look up by name, so the text has to come first.
    edited->SQL().SetText(u"SELECT row_id, codart FROM pozorder WHERE ridadr = :ridadr &more");
    edited->ParamByName(u"ridadr")->SetAsInteger(2);
    edited->MacroByName(u"more")->SetValue(u"AND sters = 'N'");
    // Switched off only after the text is in place, because ParamCheck decides whether assigning
    // the text builds the parameter list.
    edited->SetParamCheck(false);
    edited->SetDebug(true);
    edited->SetCachedUpdates(true);
    edited->BeforeUpdateExecute = TUpdateExecuteEvent(f, &TKioskForm::UpdateExecute);
    edited->AfterUpdateExecute = TUpdateExecuteEvent(f, &TKioskForm::UpdateExecute);
    edited->OnUpdateError = TUpdateErrorEvent(f, &TKioskForm::UpdateError);
    edited->OnUpdateRecord = TUpdateRecordEvent(f, &TKioskForm::UpdateRecord);
    edited->SetRefreshOptions(TRefreshOptions{roAfterInsert, roBeforeEdit});
    edited->SetLockMode(lmOptimistic);
    edited->SetIndexFieldNames(u"codart");
    edited->SetCheckMode(cmRefresh);

    auto* command = placed<TMyCommand>(*f, u"SaveMail");
    command->SetConnection(connection);
    command->SQL().SetText(u"UPDATE para SET emailzi = :mail");
    command->ParamByName(u"mail")->SetAsString(u"cantina@velmora.ro");

    auto* monitor = placed<TCustomMySQLMonitor>(*f, u"Monitor");
    // The form owns this monitor from its creation, so it is made inactive explicitly and before
    // the other settings.
    monitor->SetActive(false);
    monitor->SetTraceFlags(TDATraceFlags{tfQExecute, tfError});
    monitor->SetOptions(TMonitorOptions{moSQLMonitor});
    monitor->OnSQL = TOnSQLEvent(f, &TKioskForm::MonitorSQL);

    auto* script = placed<script::TfsScript>(*f, u"Script1");
    script->SetSyntaxType(u"JScript");
    // Adds 1 + 2 + 3, so total must be 6 after a run. The line break in the text also has to
    // survive the storing.
    script->Lines().SetText(u"var total = 0;\nfor (var i = 1; i <= 3; i++) total = total + i;");
    script->OnRunLine = script::TfsRunLineEvent(f, &TKioskForm::ScriptRunLine);
    return form;
  }

  // With no root given, the reader creates the form itself and the unique_ptr takes it over. The
  // cast relies on the text having a TKioskForm as its root.
  static std::unique_ptr<TKioskForm> readForm(const std::string& xml) {
    return std::unique_ptr<TKioskForm>(static_cast<TKioskForm*>(rtl::TReader(xml).ReadRootComponent(nullptr)));
  }
};

TEST_F(MyFormMariaDbTest, MariaDbAFormComesBackByteForByteAndWorksAsSet) {
  // The built form is a temporary and is gone after this statement, so what the test finds later
  // can only come from the text.
  const std::string stored = rtl::TWriter().WriteRootComponent(buildForm().get());
  // The byte comparison further down would also pass for a property that is lost both times, so
  // the names are looked for first. The search leaves out the closing quote, which lets SQLInsert
  // match SQLInsert.Strings.
  for (const char* name : {"SQLInsert", "SQLDelete", "SQLUpdate", "SQLRefresh", "SQLLock", "SQLRecCount",
                           "DataTypeMap", "SmartFetch.Enabled", "SmartFetch.LiveBlock", "SmartFetch.PrefetchedFields",
                           "ParamCheck", "Debug", "Macros", "Params", "CachedUpdates", "BeforeUpdateExecute",
                           "AfterUpdateExecute", "OnUpdateError", "OnUpdateRecord", "RefreshOptions", "FilterSQL",
                           "MasterSource", "MasterFields", "DetailFields", "LockMode", "IndexFieldNames",
                           "BeforeFetch", "AfterFetch", "CheckMode", "Options.LocalInfile", "OnError",
                           "OnConnectionLost", "TraceFlags", "OnSQL", "OnRunLine", "SyntaxType"}) {
    // A string list is stored under its name + ".Strings".
    EXPECT_NE(stored.find("name=\"" + std::string(name)), std::string::npos) << name << " is not stored";
  }
  EXPECT_EQ(stored.find("name=\"ConnectString\""), std::string::npos) << "the single settings carry it";

  const std::unique_ptr<TKioskForm> form = readForm(stored);
  // Stored again, the form must give the same bytes, which covers the values, the links, the
  // handler names and the order of the components together.
  EXPECT_EQ(rtl::TWriter().WriteRootComponent(form.get()), stored);

  auto* connection = static_cast<TMyConnection*>(form->FindComponent(u"Connection1"));
  auto* cards = static_cast<TMyQuery*>(form->FindComponent(u"Cards"));
  auto* lines = static_cast<TMyQuery*>(form->FindComponent(u"Lines"));
  auto* edited = static_cast<TMyQuery*>(form->FindComponent(u"Edited"));
  auto* command = static_cast<TMyCommand*>(form->FindComponent(u"SaveMail"));
  auto* script = static_cast<script::TfsScript*>(form->FindComponent(u"Script1"));
  ASSERT_NE(script, nullptr);
  EXPECT_TRUE(connection->Options().LocalInfile());
  // The value comes back although the query was stored with ParamCheck off.
  EXPECT_EQ(edited->Params().ParamByName(u"ridadr")->AsInteger(), 2);
  EXPECT_EQ(edited->Macros().MacroByName(u"more")->Value(), u"AND sters = 'N'");
  EXPECT_EQ(edited->CheckMode(), cmRefresh);
  ASSERT_EQ(edited->DataTypeMap().Count(), 1);
  // The rule was added as text; the field name is the part inside the brackets.
  EXPECT_EQ(edited->DataTypeMap().Items(0)->FieldName(), u"codart");

  // The detail follows the master through the stored link, filtered on the server.
  connection->Connect();
  cards->Open();
  // Opened after Cards, whose current row supplies the value for the detail condition.
  lines->Open();
  std::vector<std::string> shown;
  for (; !cards->Eof(); cards->Next()) {
    // Moving to another card gives Lines a new set of rows, so the inner loop starts again with
    // First.
    for (lines->First(); !lines->Eof(); lines->Next())
      shown.push_back(u8(cards->FieldByName(u"nume")->AsString() + u" " + lines->FieldByName(u"codart")->AsString()));
  }
  // Ana Pop, card 1, shows only S01, as D01 costs 4 and fails the filter. Ion Pop, card 2, shows
  // F01 and S02 in the order of row_id.
  EXPECT_EQ(shown, (std::vector<std::string>{"Ana Pop S01", "Ion Pop F01", "Ion Pop S02"}));
  EXPECT_GT(form->fetches, 0) << "the stored BeforeFetch handler runs";
  // The thread id picks this connection's statements out of the server's log.
  const std::vector<std::string> sent = logged(connection->GetThreadId());
  // The log's lines split the statement where its text had a line break.
  EXPECT_TRUE(std::any_of(sent.begin(), sent.end(), [](const std::string& s) {
    // rfind with position 0 tests for a beginning. The pattern stops before the value because that
    // changes with the card. Finding pret > 5 in the logged statement shows that the server does
    // the filtering, not the component.
    return s.rfind("WHERE (pret > 5) AND ridadr = ", 0) == 0;
  })) << "FilterSQL reaches the server: " << ::testing::PrintToString(sent);

  command->Execute();
  // Read through the separate client, so the update is seen on the server and not just in the
  // component. The value was set before the form was stored and travelled in the parameter.
  EXPECT_EQ(client("SELECT emailzi FROM para;\n"), std::vector<std::string>{"cantina@velmora.ro"});

  script->AddRTTI();
  // Stops here with the script's own message if it does not compile, since running it would then
  // tell nothing.
  ASSERT_TRUE(script->Compile()) << u8(script->ErrorMsg);
  script->Execute();
  // The loop's sum of 1, 2 and 3 shows that both the script text and its JScript setting came
  // back.
  EXPECT_EQ(script->GetVariables(u"total"), Variant(6));
}

}  // namespace
}  // namespace velmora::dac
