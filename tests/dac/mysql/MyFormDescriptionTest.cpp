// A form holding the data components as the application's descriptions place them: stored,
// read back into a fresh form and stored again, it gives the same bytes, and xmllint reads it.
#include <gtest/gtest.h>

#include <string>

#include "dac/mysql/MyAccess.h"
#include "dac/mysql/MySQLMonitor.h"
#include "platform/rtl/ClassInfo.h"
#include "platform/rtl/Filer.h"
#include "platform/rtl/Strings.h"
#include "tests/support/Process.h"

namespace velmora::dac {
namespace {

// A minimal root for the writer and the reader. It reports the components it owns as its children,
// and that is how the writer comes to store them.
class TDataForm : public rtl::TComponent {
  VELMORA_CLASS(TDataForm, rtl::TComponent)

 public:
  explicit TDataForm(rtl::TComponent* Owner) : TComponent(Owner) {}
  void GetChildren(const rtl::TGetChildProc& Proc, rtl::TComponent*) override {
    for (int i = 0; i < ComponentCount(); ++i) Proc(Components(i));
  }
};

// The connection and the query belong to the form from their creation, and the form frees them.
void fillForm(TDataForm& form) {
  auto* connection = new TMyConnection(&form);
  connection->SetName(u"Conn");
  connection->SetServer(u"127.0.0.1");
  connection->SetDatabase(u"ordine");
  connection->SetUsername(u"kiosk");
  connection->DataTypeMap().SetIgnoreInvalidRules(true);
  // One call adds two rules, separated by the semicolon, hence the Count of 2 after reading back.
  connection->DataTypeMap().AddRules(u"[pret] -> BCD(10, 2); [denu] -> WideString(80)");

  auto* query = new TMyQuery(&form);
  query->SetName(u"Lines");
  query->SetConnection(connection);
  query->SQL().SetText(u"SELECT codart, denu, pret FROM pozorder WHERE ridadr = :rid");
  query->SetDisconnected(true);

  // Made without an owner, so it stays inactive: an owned monitor starts its TCP client.
  auto* monitor = new TCustomMySQLMonitor(nullptr);
  monitor->SetName(u"Monitor");
  monitor->SetActive(false);
  monitor->SetOptions({moDBMonitor, moHandled});
  monitor->SetTraceFlags({tfQExecute, tfError, tfPool});
  monitor->DBMonitorOptions()->SetHost(u"10.0.0.5");
  monitor->DBMonitorOptions()->SetPort(1500);
  monitor->DBMonitorOptions()->SetSendTimeout(250);
  // From here on the form owns the monitor, both for storing it and for freeing it. It was made
  // inactive before this step.
  form.InsertComponent(monitor);
}

TEST(MyFormDescriptionTest, ConnectionQueryAndMonitorRoundTripByteForByte) {
  // The reader creates components from the class names in the text, so the classes have to be
  // registered before it runs.
  rtl::RegisterClasses({&TDataForm::StaticClass(), &TMyConnection::StaticClass(), &TMyQuery::StaticClass(),
                        &TCustomMySQLMonitor::StaticClass()});
  TDataForm form(nullptr);
  form.SetName(u"Data");
  fillForm(form);
  const std::string stored = rtl::TWriter().WriteRootComponent(&form);
  // A comparison of two outputs cannot notice a property that is missing from both, so a few are
  // looked for in the text itself. Properties of nested objects are stored under a dotted path.
  for (const char* expected : {"<ident name=\"DataTypeMap.IgnoreInvalidRules\">True</ident>",
                               "<ident name=\"Disconnected\">True</ident>", "<ident name=\"Active\">False</ident>",
                               "<integer name=\"DBMonitorOptions.Port\">1500</integer>"})
    EXPECT_NE(stored.find(expected), std::string::npos) << expected << "\n" << stored;
  EXPECT_TRUE(velmora::testing::XmlLintAccepts(stored)) << stored;

  TDataForm copy(nullptr);
  // Reads into the existing empty form, unlike a call with nullptr, where the reader has to create
  // the root.
  rtl::TReader(stored).ReadRootComponent(&copy);
  EXPECT_EQ(rtl::TWriter().WriteRootComponent(&copy), stored);

  // A failed search gives null, and static_cast keeps null as null, so the checks below still
  // catch a missing component.
  auto* connection = static_cast<TMyConnection*>(copy.FindComponent(u"Conn"));
  auto* query = static_cast<TMyQuery*>(copy.FindComponent(u"Lines"));
  auto* monitor = static_cast<TCustomMySQLMonitor*>(copy.FindComponent(u"Monitor"));
  ASSERT_NE(connection, nullptr);
  ASSERT_NE(query, nullptr);
  ASSERT_NE(monitor, nullptr);
  EXPECT_TRUE(connection->DataTypeMap().IgnoreInvalidRules());
  EXPECT_EQ(connection->DataTypeMap().Count(), 2);
  EXPECT_TRUE(query->Disconnected());
  // The link must lead to the copy's own connection, not to the one in the first form.
  EXPECT_EQ(query->Connection(), connection);
  EXPECT_FALSE(monitor->Active());
  EXPECT_EQ(monitor->Options(), (TMonitorOptions{moDBMonitor, moHandled}));
  EXPECT_EQ(monitor->TraceFlags(), (TDATraceFlags{tfQExecute, tfError, tfPool}));
  EXPECT_EQ(monitor->DBMonitorOptions()->Host(), u"10.0.0.5");
  EXPECT_EQ(monitor->DBMonitorOptions()->SendTimeout(), 250);
}

}  // namespace
}  // namespace velmora::dac
