// The login dialog model: options, label sets, the last login and the server history in
// the settings store.
#include "dac/access/DBAccessConnectDialog.h"

#include <algorithm>
#include <array>
#include <mutex>

#include "dac/access/CRServerEnumerator.h"
#include "dac/access/DAConnectionOptions.h"
#include "dac/access/DBAccessCommand.h"
#include "dac/access/DBAccessConnection.h"
#include "dac/core/MemData.h"
#include "platform/db/DB.h"
#include "platform/rtl/Collation.h"
#include "platform/rtl/Filer.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Resources.h"
#include "platform/rtl/Strings.h"

namespace velmora::dac {

using namespace velmora::rtl;

// Execute shows the form through these. While they are null no form appears, and Execute returns
// false as if the user had cancelled.
TShowConnectFormHook ShowConnectFormHook = nullptr;
TShowConnectFormHook ShowConnectFormAltHook = nullptr;

namespace {

// The word of the settings path written now, and the one older settings were kept under.
constexpr const char16_t* currentVendorWord = u"Velmora";
// Used for reading only: openForReading falls back to it, while saving goes to the path returned
// by the key methods.
constexpr const char16_t* olderVendorWord = u"VelmoraClassic";
// Programs that design forms: the login of a design session is not stored over the
// application's own. The first two begin the program name, the others appear anywhere.
constexpr std::array<const char16_t*, 4> designEnvironments = {u"VelmoraDesigner", u"VelmoraStudio", u"FormDesigner",
                                                               u"ReportDesigner"};
// Class-name ending of the dialog classes of the alternative user-interface framework.
constexpr const char16_t* altFrameworkSuffix = u"alt";

// Text i is registered under the id base + i, so the order must match the offsets in SetLabelSet.
// The German password label, for example, has base 300 and offset 2, giving id 302.
struct LabelRow {
  Integer base;
  std::array<const char16_t*, 6> texts;  // caption, user name, password, server, connect, cancel
};

constexpr std::array<LabelRow, 8> labelTable = {{
    {100, {u"Connect", u"User Name", u"Password", u"Server", u"Connect", u"Cancel"}},
    {200, {u"Ouverture de session", u"Nom utilisateur", u"Mot de passe", u"Serveur", u"Ok", u"Annuler"}},
    {300, {u"Anmeldung", u"Benutzername", u"Kennwort", u"Host-Zeichenfolge", u"Ok", u"Abbrechen"}},
    {400, {u"Connessione", u"Nome Utente", u"Parola d'ordine", u"Stringa Conn.Host", u"Ok", u"Elimina"}},
    {500, {u"Rejestracja", u"Użytkownik", u"Hasło", u"Opis hosta", u"Ok", u"Anuluj"}},
    {600, {u"Iniciar Sessão", u"Nome do Usuário", u"Senha", u"Servidor", u"Ok", u"Cancelar"}},
    {0, {u"Соединение", u"Имя", u"Пароль", u"Сервер", u"Соединить", u"Отмена"}},
    {700, {u"Conectar", u"Usuario", u"Clave", u"Cadena Conexiyn", u"Ok", u"Cancelar"}},
}};

// Must agree with the bases in labelTable. Since 0 is a valid base, "no table" is -1 and callers
// have to test for >= 0.
Integer labelBase(TLabelSet Value) {
  switch (Value) {
    case lsEnglish: return 100;
    case lsFrench: return 200;
    case lsGerman: return 300;
    case lsItalian: return 400;
    case lsPolish: return 500;
    case lsPortuguese: return 600;
    case lsRussian: return 0;
    case lsSpanish: return 700;
    case lsCustom: break;
  }
  return -1;
}

// A label text of the string table, cut to the 49 characters the form shows.
String labelText(Integer Id) { return LoadStr(Id).substr(0, 49); }

// Letter case is ignored. "VelmoraStudio64" matches by its beginning and "MyFormDesigner" by
// containing the word, but "MyVelmoraStudio" does not match.
bool isInIDE(const String& AppName) {
  auto startsWith = [&](const char16_t* name) { return AnsiSameText(AppName.substr(0, String(name).size()), name); };
  auto contains = [&](const char16_t* name) { return AnsiUpperCase(AppName).find(AnsiUpperCase(name)) != String::npos; };
  return startsWith(designEnvironments[0]) || startsWith(designEnvironments[1]) || contains(designEnvironments[2]) ||
         contains(designEnvironments[3]);
}

// Opens Key for reading and writing, or for reading only when the store refuses writes.
bool openKey(TRegistry& Registry, const String& Key) {
  return Registry.OpenKey(Key, false) || Registry.OpenKeyReadOnly(Key);
}

}  // namespace

// Each dialog's constructor calls this, so the strings exist before SetLabelSet loads them. The
// once flag keeps the registration to a single run, even with dialogs created in several threads.
void RegisterConnectDialogLabels() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (const LabelRow& row : labelTable)
      for (std::size_t i = 0; i < row.texts.size(); ++i)
        RegisterString(row.base + static_cast<Integer>(i), row.texts[i]);
  });
}

// ---- TConnectDialogOption ----

TConnectDialogOption::TConnectDialogOption(TCustomConnectDialog* Owner, TConnectDialogOptionKind OptionKind,
                                           Integer Order, bool Visible)
    : FOwner(Owner), FKind(OptionKind), FVisible(Visible), FOrder(Order) {}

void TConnectDialogOption::SetCaption(const String& Value) {
  // Assigning the same text is no change, so the owner's label set stays as it is.
  if (Value == FCaption) return;
  FCaption = Value;
  if (FOwner != nullptr) FOwner->OptionChanged();
}

void TConnectDialogOption::SetOrder(Integer Value) {
  // A negative order is ignored without an error.
  if (Value != FOrder && Value >= 0) FOrder = Value;
}

void TConnectDialogOption::AssignTo(TPersistent* Dest) {
  auto* option = dynamic_cast<TConnectDialogOption*>(Dest);
  if (option == nullptr) {
    TPersistent::AssignTo(Dest);
    return;
  }
  // Sets the field directly, so the target's owner does not switch to lsCustom. Kind and order
  // stay the target's own.
  option->FCaption = FCaption;
  option->FVisible = FVisible;
}

// ---- TCustomConnectDialog ----

TCustomConnectDialog::TCustomConnectDialog(TComponent* Owner)
    : TComponent(Owner),
      FServerOption(std::make_unique<TConnectDialogOption>(this, okServer, 0, true)),
      FUserNameOption(std::make_unique<TConnectDialogOption>(this, okUserName, 1, true)),
      FPasswordOption(std::make_unique<TConnectDialogOption>(this, okPassword, 2, true)) {
  RegisterConnectDialogLabels();
}

TCustomConnectDialog::~TCustomConnectDialog() = default;

void TCustomConnectDialog::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  // Drops the pointer when the connection is removed; a later Execute then raises
  // SConnectionNotDefined instead of using a dead object.
  if (Operation == opRemove && AComponent == FConnection) FConnection = nullptr;
}

// A text set by hand no longer belongs to a predefined set. Loading is exempt, or reading stored
// captions would discard the stored label set; so is SetLabelSet, which changes captions itself.
void TCustomConnectDialog::OptionChanged() {
  if (!isLoading() && !InSetLabelSet) FLabelSet = lsCustom;
}

void TCustomConnectDialog::SetCaption(const String& Value) {
  FCaption = Value;
  OptionChanged();
}

void TCustomConnectDialog::SetConnectButton(const String& Value) {
  FConnectButton = Value;
  OptionChanged();
}

void TCustomConnectDialog::SetCancelButton(const String& Value) {
  FCancelButton = Value;
  OptionChanged();
}

void TCustomConnectDialog::SetLabelSet(TLabelSet Value) {
  // The option captions set below report back through OptionChanged, which would otherwise replace
  // the chosen set with lsCustom. The flag is reset on failure as well, so that later changes are
  // noticed.
  InSetLabelSet = true;
  try {
    FLabelSet = Value;
    const Integer base = labelBase(Value);
    // lsCustom has no table, so the present texts stay.
    if (base >= 0) {
      FCaption = labelText(base);
      FServerOption->SetCaption(labelText(base + 3));
      FUserNameOption->SetCaption(labelText(base + 1));
      FPasswordOption->SetCaption(labelText(base + 2));
      FConnectButton = labelText(base + 4);
      FCancelButton = labelText(base + 5);
    }
  } catch (...) {
    InSetLabelSet = false;
    throw;
  }
  InSetLabelSet = false;
}

// The base version asserts: GetServerList depends on an override as soon as the server history is
// not used.
TCRServerEnumeratorClass TCustomConnectDialog::GetServerEnumeratorClass() const {
  VELMORA_ASSERT(false, SMustBeOverrided);
  return &ServerEnumeratorClassOf<TCRServerEnumerator>;
}

void TCustomConnectDialog::SetServerEnumerator(std::unique_ptr<TCRServerEnumerator> Value) {
  if (Value.get() == FServerEnumerator.get()) return;
  FServerEnumerator = std::move(Value);
}

// Tries the key itself, then the same path with the vendor word exchanged, so that
// ...\Velmora\Connect leads to ...\VelmoraClassic\Connect. The word is found without regard to
// case. On true the key is open and the caller closes it.
bool TCustomConnectDialog::openForReading(TRegistry& Registry, const String& Key) {
  if (openKey(Registry, Key)) return true;
  const std::size_t at = AnsiUpperCase(Key).find(AnsiUpperCase(currentVendorWord));
  if (at == String::npos) return false;
  String older = Key;
  older.replace(at, String(currentVendorWord).size(), olderVendorWord);
  return openKey(Registry, older);
}

// Loads the stored login into the connection, shows the form and saves the login if it was
// accepted. The form works on the connection's own fields, so the former values are kept and put
// back on cancel or failure.
bool TCustomConnectDialog::Execute() {
  if (FConnection == nullptr) db::DatabaseError(SConnectionNotDefined);
  const String oldUsername = FConnection->FUsername;
  const String oldPassword = FConnection->FPassword;
  const String oldServer = FConnection->FServer;
  bool result = false;
  try {
    const String appName = GetAppNameText();
    const String loginKey = GetKeyPath() + u"Connect\\" + appName;
    const bool inIDE = isInIDE(appName);
    if (FStoreLogInfo) {
      TRegistry registry;
      if (openForReading(registry, loginKey)) {
        // In a design session a user name already set on the connection wins over the stored
        // login.
        if (!inIDE || FConnection->FUsername.empty()) LoadInfo(registry);
        // Without SavePassword the user has to type the password, so one left in the connection is
        // not offered. This applies only when stored settings were found.
        if (!inIDE && !FSavePassword) FConnection->FPassword.clear();
        registry.CloseKey();
      }
    }
    const String className = LowerCase(ClassName());
    // The dialog's kind is told by the last three letters of its class name, compared in lower
    // case.
    const bool altDialog = className.size() >= 3 && className.substr(className.size() - 3) == altFrameworkSuffix;
    // An alternative dialog needs both a design session and its own hook; otherwise the ordinary
    // hook is used.
    if (inIDE && altDialog && ShowConnectFormAltHook != nullptr)
      result = ShowConnectFormAltHook(this);
    else if (ShowConnectFormHook != nullptr)
      result = ShowConnectFormHook(this);
    // Runs only after an accepted login, so a cancelled one leaves the store unchanged.
    if (result && FStoreLogInfo) {
      SaveServerList();
      TRegistry registry;
      if (registry.OpenKey(loginKey, true)) {
        SaveInfo(registry);
        registry.CloseKey();
      }
    }
  } catch (...) {
    // An exception while saving ends here too, so the former login is restored even though the
    // form was accepted.
    FConnection->FUsername = oldUsername;
    FConnection->FPassword = oldPassword;
    FConnection->FServer = oldServer;
    throw;
  }
  if (!result) {
    FConnection->FUsername = oldUsername;
    FConnection->FPassword = oldPassword;
    FConnection->FServer = oldServer;
  }
  return result;
}

// A field that is hidden, or a password not to be saved, has its stored value deleted. Otherwise
// LoadInfo could bring back an old entry once the option is shown again.
void TCustomConnectDialog::SaveInfo(TRegistry& Registry) {
  if (FUserNameOption->Visible())
    Registry.WriteString(u"Username", FConnection->FUsername);
  else
    Registry.DeleteValue(u"Username");
  if (FServerOption->Visible())
    Registry.WriteString(GetServerStoreName(), FConnection->Server());
  else
    Registry.DeleteValue(GetServerStoreName());
  // Obfuscated, not protected: the stored-password text of the connection component.
  if (FPasswordOption->Visible() && FSavePassword)
    Registry.WriteString(u"Password", FConnection->EncryptPassword(FConnection->FPassword));
  else
    Registry.DeleteValue(u"Password");
}

// Each value is taken only if its field is visible and an entry exists; otherwise the connection
// keeps what it has. The password also needs FSavePassword, the same condition SaveInfo uses.
void TCustomConnectDialog::LoadInfo(TRegistry& Registry) {
  if (FServerOption->Visible() && Registry.ValueExists(GetServerStoreName()))
    FConnection->FServer = Registry.ReadString(GetServerStoreName());
  if (FUserNameOption->Visible() && Registry.ValueExists(u"Username"))
    FConnection->FUsername = Registry.ReadString(u"Username");
  if (FPasswordOption->Visible() && Registry.ValueExists(u"Password") && FSavePassword)
    FConnection->FPassword = FConnection->DecryptPassword(Registry.ReadString(u"Password"));
}

void TCustomConnectDialog::LoadServerList(TStrings& List) {
  TRegistry registry;
  // If the key cannot be opened, the list keeps its content; it is cleared only when there is a
  // history to read.
  if (!openForReading(registry, GetServerListKeyPath())) return;
  List.Clear();
  for (Integer number = 1;; ++number) {
    const String name = Format(u"%s %d", {GetServerStoreName(), number});
    // Entries are numbered from 1 without gaps, and the first missing number ends the list. With
    // 1, 2 and 4 stored, only two are read.
    if (!registry.ValueExists(name)) break;
    List.Add(registry.ReadString(name));
  }
  registry.CloseKey();
}

// Puts the server just used first and the others behind it in their old order: after A, B, C a
// login to B stores B, A, C. A new server makes the list one entry longer; nothing here limits its
// length.
void TCustomConnectDialog::SaveServerList() {
  const String server = FConnection->Server();
  if (server.empty()) return;
  TStringList history;
  // Must be read before writing, because entry 1 is overwritten first. LoadServerList may have
  // found the list under the older path, in which case it moves to the current one here.
  LoadServerList(history);
  TRegistry registry;
  if (!registry.OpenKey(GetServerListKeyPath(), true)) return;
  Integer number = 1;
  registry.WriteString(Format(u"%s %d", {GetServerStoreName(), number}), server);
  for (Integer i = 0; i < history.Count(); ++i) {
    // The server is already entry 1; names differing only in case count as the same.
    if (AnsiSameText(history.Strings(i), server)) continue;
    registry.WriteString(Format(u"%s %d", {GetServerStoreName(), ++number}), history.Strings(i));
  }
  registry.CloseKey();
}

void TCustomConnectDialog::GetServerList(TStrings& List) {
  if (FUseServerHistory) {
    LoadServerList(List);
    return;
  }
  const TCRServerEnumeratorClass enumeratorClass = GetServerEnumeratorClass();
  // The enumerator is kept between calls and replaced only when the class to use has changed.
  if (FServerEnumerator == nullptr || serverEnumeratorClass_ != enumeratorClass) {
    SetServerEnumerator(enumeratorClass());
    serverEnumeratorClass_ = enumeratorClass;
  }
  FServerEnumerator->GetServerList(List);
  // If the enumerator finds nothing, the history serves as a fallback.
  if (List.Count() == 0) LoadServerList(List);
}

void TCustomConnectDialog::GetOptions(std::vector<TConnectDialogOption*>& Options, bool Ordered) {
  // This version adds no options; it only sorts what the vector already holds. The empty case must
  // leave here: with bounds 0 and -1 the pivot index would be 0, reading an element that does not
  // exist.
  if (!Ordered || Options.empty()) return;
  // Quicksort with the middle element as pivot; equal orders keep no particular order.
  auto sort = [&](auto& self, std::ptrdiff_t low, std::ptrdiff_t high) -> void {
    std::ptrdiff_t i = low;
    std::ptrdiff_t j = high;
    // The pivot is kept as a value because its element may move during the swaps. For the orders
    // 2, 0, 1 it is 0: one swap gives 0, 2, 1, and the call for the last two gives 0, 1, 2.
    const Integer pivot = Options[static_cast<std::size_t>((low + high) / 2)]->Order();
    while (i <= j) {
      while (Options[static_cast<std::size_t>(i)]->Order() < pivot) ++i;
      while (Options[static_cast<std::size_t>(j)]->Order() > pivot) --j;
      // Both indexes move on even when the orders are equal or i equals j; without that the loop
      // would not end.
      if (i <= j) std::swap(Options[static_cast<std::size_t>(i++)], Options[static_cast<std::size_t>(j--)]);
    }
    if (low < j) self(self, low, j);
    if (i < high) self(self, i, high);
  };
  sort(sort, 0, static_cast<std::ptrdiff_t>(Options.size()) - 1);
}

void TCustomConnectDialog::DefineProperties(TFiler& Filer) {
  // The old labels below go through SetCaption. While the form is loading, OptionChanged ignores
  // this, so the label set is not turned into lsCustom.
  TComponent::DefineProperties(Filer);
  // Older forms kept the labels and SavePassword on the dialog itself; they are read, never written.
  Filer.DefineProperty(u"ServerLabel", [this](TReader& Reader) { FServerOption->SetCaption(Reader.ReadString()); },
                       nullptr, false);
  Filer.DefineProperty(u"UsernameLabel",
                       [this](TReader& Reader) { FUserNameOption->SetCaption(Reader.ReadString()); }, nullptr, false);
  Filer.DefineProperty(u"PasswordLabel",
                       [this](TReader& Reader) { FPasswordOption->SetCaption(Reader.ReadString()); }, nullptr, false);
  // The value is read and dropped. It still has to be consumed, or the reader would take it for
  // the start of the next property.
  Filer.DefineProperty(u"SavePassword", [](TReader& Reader) { Reader.ReadBoolean(); }, nullptr, false);
}

}  // namespace velmora::dac
