// The login dialog model: the last login and server history in the settings store, label
// sets from the string table, options and the server list.
#include "dac/access/DBAccessConnectDialog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dac/access/DAConnectionOptions.h"
#include "dac/access/DBAccessUtils.h"
#include "platform/rtl/Registry.h"
#include "platform/rtl/Resources.h"
#include "platform/rtl/Strings.h"
#include "tests/dac/access/TextLines.h"
#include "tests/dac/access/sqlite/SqliteComponents.h"
#include "tests/dac/access/sqlite/SqliteConnectDialog.h"
#include "tests/platform/rtl/ConfigFolderFixture.h"

namespace velmora::dac::testing {
namespace {

using rtl::TRegistry;

std::string u8(const String& s) { return rtl::StringToUTF8(s); }

// The last part of the key is the application name that SetUp supplies through AppNameHook. The
// server history lies one level higher, outside the part named after the application.
const String loginKey = String(TSqliteConnectDialog::KeyPath) + u"Connect\\kiosk";
const String historyKey = String(TSqliteConnectDialog::KeyPath) + u"Connect";

// Returns the values of a key as "name=value" lines. The names are sorted so that comparisons do
// not depend on the order in which the store lists them, and a key that cannot be opened gives an
// empty result.
std::vector<std::string> values(const String& key) {
  TRegistry registry;
  std::vector<std::string> result;
  if (!registry.OpenKeyReadOnly(key)) return result;
  std::vector<String> names = registry.ValueNames();
  std::sort(names.begin(), names.end());
  for (const String& name : names) result.push_back(u8(name) + "=" + u8(registry.ReadString(name)));
  return result;
}

// A failed ASSERT_TRUE leaves only this helper, not the calling test, which then runs on without
// the entries.
void write(const String& key, const std::vector<std::pair<String, String>>& entries) {
  TRegistry registry;
  ASSERT_TRUE(registry.OpenKey(key, true));
  for (const auto& [name, value] : entries) registry.WriteString(name, value);
}

// Binds one dialog to one connection with a known login, "ann/secret@db1", on top of the settings
// folder that the base fixture provides. The dialog is declared after the connection and so is
// destroyed before it.
class ConnectDialog : public rtl::testing::ConfigFolderFixture {
 protected:
  void SetUp() override {
    ConfigFolderFixture::SetUp();
    AppNameHook = [] { return String(u"kiosk"); };
    connection.SetUsername(u"ann");
    connection.SetPassword(u"secret");
    connection.SetServer(u"db1");
    TDBAccessUtils::SetConnection(&dialog, &connection);
  }
  // The hooks are not members of the fixture and would outlive it, so they are reset here.
  // Otherwise a form hook set by one test would still answer Execute in the next.
  void TearDown() override {
    ShowConnectFormHook = nullptr;
    AppNameHook = nullptr;
    ConfigFolderFixture::TearDown();
  }

  std::string login() { return u8(connection.Username() + u"/" + connection.Password() + u"@" + connection.Server()); }

  TSqliteDAConnection connection{nullptr};
  TSqliteConnectDialog dialog{nullptr};
};

TEST_F(ConnectDialog, WithoutAFormTheLoginIsRestored) {
  dialog.SetSavePassword(true);
  // The store holds the password in its encrypted form, so the test has to write it that way for
  // the dialog to read back "pw".
  write(loginKey, {{u"Username", u"bob"}, {u"Server", u"db9"}, {u"Password", EncryptPassword(u"pw")}});
  // No form hook is set yet, so nothing can confirm the login: Execute reports false, and the
  // stored bob/db9 must not remain in the connection.
  EXPECT_FALSE(dialog.Execute());
  EXPECT_EQ(login(), "ann/secret@db1");

  // Static storage lets the hook below write to it without capturing anything.
  static std::string observed;
  ShowConnectFormHook = [](TCustomConnectDialog* Dialog) {
    TCustomDAConnection& c = *Dialog->Connection();
    observed = u8(c.Username() + u"/" + c.Password() + u"@" + c.Server());
    return false;
  };
  // The form sees what LoadInfo read; without confirmation nothing of it stays.
  EXPECT_FALSE(dialog.Execute());
  EXPECT_EQ(observed, "bob/pw@db9");
  EXPECT_EQ(login(), "ann/secret@db1");

  // A dialog that was never given a connection raises an error instead of returning false.
  TSqliteConnectDialog lone(nullptr);
  try {
    lone.Execute();
    ADD_FAILURE() << "executed";
  } catch (const db::EDatabaseError& E) {
    EXPECT_EQ(E.Message(), u"Connection is not defined");
  }
}

TEST_F(ConnectDialog, AConfirmedLoginIsStored) {
  ShowConnectFormHook = [](TCustomConnectDialog*) { return true; };
  EXPECT_TRUE(dialog.Execute());
  // SavePassword has not been set here, so the key receives no Password entry although the
  // connection has a password.
  EXPECT_EQ(values(loginKey), (std::vector<std::string>{"Server=db1", "Username=ann"}));
  EXPECT_EQ(values(historyKey), (std::vector<std::string>{"Server 1=db1"}));

  // The password only with SavePassword, and then as the stored-password text.
  dialog.SetSavePassword(true);
  connection.SetPassword(u"abc");
  EXPECT_TRUE(dialog.Execute());
  // Each character becomes four hex digits, in order: "a" gives 9EFF, "b" gives 9DFF and "c" gives
  // 9CFF.
  EXPECT_EQ(values(loginKey), (std::vector<std::string>{"Password=9EFF9DFF9CFF", "Server=db1", "Username=ann"}));

  // A hidden option deletes its value.
  dialog.SetSavePassword(false);
  // Both Server and Password are in the key from the run before. The next Execute has to remove
  // them, not merely skip writing them, to leave Username alone.
  dialog.Server().SetVisible(false);
  EXPECT_TRUE(dialog.Execute());
  EXPECT_EQ(values(loginKey), (std::vector<std::string>{"Username=ann"}));

  // With StoreLogInfo off the key is neither updated nor cleared: "zoe" is not written and the
  // earlier "ann" stays.
  dialog.SetStoreLogInfo(false);
  connection.SetUsername(u"zoe");
  EXPECT_TRUE(dialog.Execute());
  EXPECT_EQ(values(loginKey), (std::vector<std::string>{"Username=ann"}));
}

TEST_F(ConnectDialog, TheSavedServerGoesFirstInTheHistory) {
  // "B" is listed twice on purpose. Saving "b" puts it first and moves A to second place. One "B"
  // gives way and the other remains, so there are still three entries.
  write(historyKey, {{u"Server 1", u"A"}, {u"Server 2", u"B"}, {u"Server 3", u"B"}});
  connection.SetServer(u"b");
  TDBAccessUtils::SaveServerListToRegistry(&dialog);
  EXPECT_EQ(values(historyKey), (std::vector<std::string>{"Server 1=b", "Server 2=A", "Server 3=B"}));

  rtl::TStringList list;
  dialog.GetServerList(list);
  EXPECT_EQ(lines(list), (std::vector<std::string>{"b", "A", "B"}));
}

TEST_F(ConnectDialog, OlderSettingsAreReadUnderTheOlderPath) {
  String older = historyKey;
  // Builds the older path by swapping the seven characters of "Velmora" in the current one.
  // Nothing is written under the current path in this test, so the entry can only come from the
  // older one.
  older.replace(older.find(u"Velmora"), 7, u"VelmoraClassic");
  write(older, {{u"Server 1", u"old"}});
  rtl::TStringList list;
  // An entry already in the list must be gone afterwards, because GetServerList replaces the
  // contents instead of appending.
  list.Add(u"kept");
  dialog.GetServerList(list);
  EXPECT_EQ(lines(list), (std::vector<std::string>{"old"}));
}

// Finds one server; counts its searches.
class TFindingEnumerator : public TCRServerEnumerator {
 public:
  // The dialog creates the enumerator itself from the class it is given, so the test never holds
  // an instance. A static counter is how it learns whether a search ran.
  static int searches;
  void GetServerList(rtl::TStrings& List) override {
    ++searches;
    List.Clear();
    List.Add(u"found");
  }
};
int TFindingEnumerator::searches = 0;

class TFindingDialog : public TSqliteConnectDialog {
 public:
  using TSqliteConnectDialog::TSqliteConnectDialog;

 protected:
  // Hands the dialog a class reference in place of an object, which makes the enumerator above the
  // one it uses for searching.
  TCRServerEnumeratorClass GetServerEnumeratorClass() const override {
    return &ServerEnumeratorClassOf<TFindingEnumerator>;
  }
};

TEST_F(ConnectDialog, ServerListFromTheEnumeratorOrTheHistory) {
  write(historyKey, {{u"Server 1", u"remembered"}});
  TFindingDialog finding(nullptr);
  rtl::TStringList list;
  finding.GetServerList(list);
  EXPECT_EQ(lines(list), (std::vector<std::string>{"remembered"}));
  // The history had an entry, so the possibly slow search was not started at all.
  EXPECT_EQ(TFindingEnumerator::searches, 0);

  // With the history switched off, the same list object is filled from the enumerator.
  // "remembered" is gone although it is still in the store.
  TDBAccessUtils::SetUseServerHistory(&finding, false);
  finding.GetServerList(list);
  EXPECT_EQ(lines(list), (std::vector<std::string>{"found"}));
  EXPECT_EQ(TFindingEnumerator::searches, 1);

  // An enumerator that finds nothing falls back to the history.
  TDBAccessUtils::SetUseServerHistory(&dialog, false);
  dialog.GetServerList(list);
  EXPECT_EQ(lines(list), (std::vector<std::string>{"remembered"}));
}

TEST(ConnectDialogLabels, LabelSetsFillTheTextsUntilOneIsChanged) {
  TCustomConnectDialog dialog(nullptr);
  // A new dialog counts as custom until a label set is chosen.
  EXPECT_EQ(dialog.LabelSet(), lsCustom);
  dialog.SetLabelSet(lsGerman);
  EXPECT_EQ(dialog.LabelSet(), lsGerman);
  EXPECT_EQ(u8(dialog.Caption()), "Anmeldung");
  EXPECT_EQ(u8(dialog.UsernameLabel()), "Benutzername");
  EXPECT_EQ(u8(dialog.PasswordLabel()), "Kennwort");
  EXPECT_EQ(u8(dialog.ServerLabel()), "Host-Zeichenfolge");
  EXPECT_EQ(u8(dialog.ConnectButton()), "Ok");
  EXPECT_EQ(u8(dialog.CancelButton()), "Abbrechen");
  // Changing a single text means that the texts no longer match any set, so the dialog falls back
  // to lsCustom. The same is checked below for a button text, after another set was chosen.
  dialog.SetPasswordLabel(u"PIN");
  EXPECT_EQ(dialog.LabelSet(), lsCustom);
  dialog.SetLabelSet(lsRussian);
  dialog.SetCancelButton(u"Stop");
  EXPECT_EQ(dialog.LabelSet(), lsCustom);
}

TEST(ConnectDialogLabels, EveryLabelTextAsTheTableGivesIt) {
  struct Case {
    TLabelSet set;
    // The order must match the order in which the loop below collects the dialog's texts.
    std::vector<std::string> texts;  // caption, user name, password, server, connect, cancel
  };
  const Case cases[] = {
      {lsEnglish, {"Connect", "User Name", "Password", "Server", "Connect", "Cancel"}},
      {lsFrench, {"Ouverture de session", "Nom utilisateur", "Mot de passe", "Serveur", "Ok", "Annuler"}},
      {lsGerman, {"Anmeldung", "Benutzername", "Kennwort", "Host-Zeichenfolge", "Ok", "Abbrechen"}},
      {lsItalian, {"Connessione", "Nome Utente", "Parola d'ordine", "Stringa Conn.Host", "Ok", "Elimina"}},
      {lsPolish, {"Rejestracja", "Użytkownik", "Hasło", "Opis hosta", "Ok", "Anuluj"}},
      {lsPortuguese, {"Iniciar Sessão", "Nome do Usuário", "Senha", "Servidor", "Ok", "Cancelar"}},
      {lsRussian, {"Соединение", "Имя", "Пароль", "Сервер", "Соединить", "Отмена"}},
      {lsSpanish, {"Conectar", "Usuario", "Clave", "Cadena Conexiyn", "Ok", "Cancelar"}},
  };
  // One dialog goes through all the sets, so a set that left one of the six texts alone would show
  // the text of the set before it.
  TCustomConnectDialog dialog(nullptr);
  for (const Case& c : cases) {
    dialog.SetLabelSet(c.set);
    EXPECT_EQ((std::vector<std::string>{u8(dialog.Caption()), u8(dialog.UsernameLabel()), u8(dialog.PasswordLabel()),
                                        u8(dialog.ServerLabel()), u8(dialog.ConnectButton()),
                                        u8(dialog.CancelButton())}),
              c.texts);
  }
  // The texts are the string table's.
  EXPECT_EQ(u8(rtl::LoadStr(501)), "Użytkownik");
  EXPECT_EQ(u8(rtl::LoadStr(4)), "Соединить");
}

TEST(ConnectDialogOptions, OrderCaptionAndAssignment) {
  TCustomConnectDialog dialog(nullptr);
  TConnectDialogOption& server = dialog.Server();
  server.SetOrder(5);
  // A negative order is ignored, and the 5 set just before stays.
  server.SetOrder(-1);
  EXPECT_EQ(server.Order(), 5);

  // The vector is passed in already filled and in another order. It must come back with each
  // option once, sorted by order; Server is last because of the 5 set above.
  std::vector<TConnectDialogOption*> options = {&dialog.Server(), &dialog.UserName(), &dialog.Password()};
  dialog.GetOptions(options);
  EXPECT_EQ(options, (std::vector<TConnectDialogOption*>{&dialog.UserName(), &dialog.Password(), &dialog.Server()}));

  // Starts with values that differ from the source: another kind, order 7 and not visible. That
  // way the checks show which of them Assign overwrites.
  TConnectDialogOption copy(&dialog, okDatabase, 7, false);
  dialog.SetLabelSet(lsEnglish);
  copy.Assign(&dialog.UserName());
  // Caption and visibility travel, kind and order do not; the copy tells nobody.
  EXPECT_EQ(u8(copy.Caption()), "User Name");
  EXPECT_TRUE(copy.Visible());
  EXPECT_EQ(copy.Kind(), okDatabase);
  EXPECT_EQ(copy.Order(), 7);
  // A caption changed on the dialog's own labels would have turned the set to lsCustom. Staying at
  // lsEnglish shows that the assignment did not reach the dialog.
  EXPECT_EQ(dialog.LabelSet(), lsEnglish);
}

}  // namespace
}  // namespace velmora::dac::testing
