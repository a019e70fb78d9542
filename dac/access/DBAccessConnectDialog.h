#pragma once
// The model of the login dialog: its texts and field options, the last login and a
// history of servers kept in the settings store of the current user, and the server
// list. The form itself is shown by one of two procedure hooks that a user-interface
// module assigns; with neither assigned Execute answers False.
//
// Texts raised: "Connection is not defined" (EDatabaseError) by Execute without a
// connection. Settings keys that cannot be opened are skipped silently.

#include <memory>
#include <vector>

#include "platform/rtl/Component.h"
#include "platform/rtl/Registry.h"
#include "platform/rtl/StringList.h"

namespace velmora::dac {

using rtl::Integer;
using rtl::String;

class TCustomDAConnection;
class TCustomConnectDialog;
class TCRServerEnumerator;

using TCRServerEnumeratorClass = std::unique_ptr<TCRServerEnumerator> (*)();

enum TConnectDialogOptionKind {
  okServer,
  okUserName,
  okPassword,
  okDatabase,
  okPort,
  okDirect,
  okAuthentication,
  okRole,
  okClientLibrary,
  okProtocol,
  okSchema,
  okHome
};

enum TLabelSet { lsCustom, lsEnglish, lsFrench, lsGerman, lsItalian, lsPolish, lsPortuguese, lsRussian, lsSpanish };

// Shows the login form of Dialog; True when the user confirmed (and, with NeedConnect,
// the connection succeeded). ShowConnectFormAltHook serves the dialog classes of the
// alternative user-interface framework at design time.
using TShowConnectFormHook = bool (*)(TCustomConnectDialog* Dialog);
extern TShowConnectFormHook ShowConnectFormHook;
extern TShowConnectFormHook ShowConnectFormAltHook;

// The label texts of each label set, under the string-table numbers base + index.
void RegisterConnectDialogLabels();

class TConnectDialogOption : public rtl::TPersistent {
  VELMORA_CLASS(TConnectDialogOption, rtl::TPersistent)

 public:
  TConnectDialogOption(TCustomConnectDialog* Owner, TConnectDialogOptionKind OptionKind, Integer Order, bool Visible);

  TConnectDialogOptionKind Kind() const { return FKind; }
  const String& Caption() const { return FCaption; }
  // A different text tells the owner, which then shows custom labels.
  void SetCaption(const String& Value);
  bool Visible() const { return FVisible; }
  void SetVisible(bool Value) { FVisible = Value; }
  Integer Order() const { return FOrder; }
  // A negative order is ignored.
  void SetOrder(Integer Value);

 protected:
  // Into another option: caption (without notification) and visibility.
  void AssignTo(rtl::TPersistent* Dest) override;

 private:
  TCustomConnectDialog* FOwner;
  TConnectDialogOptionKind FKind;
  String FCaption;
  bool FVisible;
  Integer FOrder;
};

class TCustomConnectDialog : public rtl::TComponent {
  VELMORA_CLASS(TCustomConnectDialog, rtl::TComponent)

 public:
  explicit TCustomConnectDialog(rtl::TComponent* Owner);
  ~TCustomConnectDialog() override;

  TCustomDAConnection* Connection() const { return FConnection; }
  rtl::Word Retries() const { return FRetries; }
  void SetRetries(rtl::Word Value) { FRetries = Value; }
  bool SavePassword() const { return FSavePassword; }
  void SetSavePassword(bool Value) { FSavePassword = Value; }
  bool StoreLogInfo() const { return FStoreLogInfo; }
  void SetStoreLogInfo(bool Value) { FStoreLogInfo = Value; }
  bool UseServerHistory() const { return FUseServerHistory; }
  void SetUseServerHistory(bool Value) { FUseServerHistory = Value; }
  const String& DialogClass() const { return FDialogClass; }
  void SetDialogClass(const String& Value) { FDialogClass = Value; }
  bool NeedConnect() const { return FNeedConnect; }
  void SetNeedConnect(bool Value) { FNeedConnect = Value; }

  const String& Caption() const { return FCaption; }
  void SetCaption(const String& Value);
  const String& ConnectButton() const { return FConnectButton; }
  void SetConnectButton(const String& Value);
  const String& CancelButton() const { return FCancelButton; }
  void SetCancelButton(const String& Value);
  const String& ServerLabel() const { return FServerOption->Caption(); }
  void SetServerLabel(const String& Value) { FServerOption->SetCaption(Value); }
  const String& UsernameLabel() const { return FUserNameOption->Caption(); }
  void SetUsernameLabel(const String& Value) { FUserNameOption->SetCaption(Value); }
  const String& PasswordLabel() const { return FPasswordOption->Caption(); }
  void SetPasswordLabel(const String& Value) { FPasswordOption->SetCaption(Value); }
  TConnectDialogOption& Server() const { return *FServerOption; }
  void SetServer(TConnectDialogOption* Value) { FServerOption->Assign(Value); }
  TConnectDialogOption& UserName() const { return *FUserNameOption; }
  void SetUserName(TConnectDialogOption* Value) { FUserNameOption->Assign(Value); }
  TConnectDialogOption& Password() const { return *FPasswordOption; }
  void SetPassword(TConnectDialogOption* Value) { FPasswordOption->Assign(Value); }
  TLabelSet LabelSet() const { return FLabelSet; }
  virtual void SetLabelSet(TLabelSet Value);

  // Runs the login form; without confirmation the connection's login values are restored.
  virtual bool Execute();
  // The server history, or the servers an enumerator finds.
  virtual void GetServerList(rtl::TStrings& List);
  // Sorts Options by Order when Ordered; the base adds no options.
  virtual void GetOptions(std::vector<TConnectDialogOption*>& Options, bool Ordered = true);
  // Unless loading or setting a label set, the labels become custom.
  void OptionChanged();

  void Notification(rtl::TComponent* AComponent, rtl::TOperation Operation) override;

 protected:
  // The provider's enumerator class; the base asserts "Must be overrided".
  virtual TCRServerEnumeratorClass GetServerEnumeratorClass() const;
  virtual void SetServerEnumerator(std::unique_ptr<TCRServerEnumerator> Value);
  // The provider's settings path; the two keys are formed from it by concatenation.
  virtual String GetKeyPath() const { return String(); }
  virtual String GetServerStoreName() const { return u"Server"; }
  virtual String GetServerListKeyPath() const { return GetKeyPath() + u"Connect"; }
  virtual void SaveServerList();
  virtual void LoadServerList(rtl::TStrings& List);
  virtual void SaveInfo(rtl::TRegistry& Registry);
  virtual void LoadInfo(rtl::TRegistry& Registry);
  void DefineProperties(rtl::TFiler& Filer) override;

 private:
  friend class TCustomDAConnection;
  friend class TDBAccessUtils;

  bool isLoading() const { return ComponentState().Contains(rtl::csLoading); }
  // Opens Key for reading, retrying with the older vendor word in its path.
  static bool openForReading(rtl::TRegistry& Registry, const String& Key);

  TCustomDAConnection* FConnection = nullptr;
  rtl::Word FRetries = 3;
  String FDialogClass;
  bool FSavePassword = false;
  bool FStoreLogInfo = true;
  bool FUseServerHistory = true;
  bool FNeedConnect = true;
  String FCaption;
  String FConnectButton;
  String FCancelButton;
  std::unique_ptr<TConnectDialogOption> FServerOption;
  std::unique_ptr<TConnectDialogOption> FUserNameOption;
  std::unique_ptr<TConnectDialogOption> FPasswordOption;
  TLabelSet FLabelSet = lsCustom;
  bool InSetLabelSet = false;
  std::unique_ptr<TCRServerEnumerator> FServerEnumerator;
  TCRServerEnumeratorClass serverEnumeratorClass_ = nullptr;
};

}  // namespace velmora::dac
