#pragma once
// The metadata component: a read-only dataset whose rows describe one kind of the server's
// schema objects (tables, columns, constraints ...), narrowed by "name=value" restrictions.
// The connection's provider metadata object produces the rows; this component wires the
// connection and transaction to it and shows its result.
//
// Texts raised: "Connection is not defined" (EDatabaseError) when opened without a
// connection; the provider metadata object's errors pass unchanged.

#include <memory>

#include "dac/access/CRAccessMetaData.h"
#include "dac/core/MemDS.h"
#include "platform/rtl/StringList.h"

namespace velmora::dac {

class TCustomDAConnection;
class TDATransaction;

class TDAMetaData : public TMemDataSet {
  VELMORA_CLASS(TDAMetaData, TMemDataSet)

 public:
  explicit TDAMetaData(rtl::TComponent* Owner);
  ~TDAMetaData() override;

  TCustomDAConnection* Connection() const { return FConnection; }
  // Another connection closes the dataset first.
  void SetConnection(TCustomDAConnection* Value);
  const String& MetaDataKind() const { return FMetaDataKind; }
  // A different kind closes the dataset first.
  void SetMetaDataKind(const String& Value);
  rtl::TStrings& Restrictions() const { return *FRestrictions; }
  // Any change of the lines closes the dataset.
  void SetRestrictions(const rtl::TStrings& Value);

  // The kinds the connection's provider answers, and the restriction names of one; both
  // need a connection (assertion).
  void GetMetaDataKinds(rtl::TStrings& List);
  void GetRestrictions(rtl::TStrings& List, const String& MetaDataKind);

  void Loaded() override;
  bool DesignCreate() const { return FDesignCreate; }
  void SetDesignCreate(bool Value) { FDesignCreate = Value; }

  virtual TDATransaction* UsedTransaction() const;
  virtual TDATransaction* GetTransaction() const { return FTransaction; }
  virtual void SetTransaction(TDATransaction* Value);

  // Connection, MetaDataKind, Restrictions and IndexFieldNames, after what every dataset
  // publishes (Active, Filter, Filtered, FilterOptions, the events).
  static void DefinePublished(rtl::TPublishedTable& Table);

 protected:
  virtual void BeginConnection();
  virtual void EndConnection();
  void Notification(rtl::TComponent* AComponent, rtl::TOperation Operation) override;
  void ActivateCursor(bool InfoQuery) override;
  void DeactivateCursor() override;
  void InternalOpen() override;

 private:
  friend class TDBAccessUtils;
  // Closes the cursors of its datasets before it ends.
  friend class TDATransaction;

  void CheckIMetaData();
  void ConnectChange(rtl::TObject* Sender, bool Connecting);
  void RestrictionsChanged(rtl::TObject* Sender);
  bool isReading() const { return ComponentState().Contains(rtl::csReading); }
  rtl::TStrings* restrictionsObject() const { return FRestrictions.get(); }
  void setRestrictionsObject(rtl::TStrings* Value) { SetRestrictions(*Value); }
  void unregister();

  TCustomDAConnection* FConnection = nullptr;
  TDATransaction* FTransaction = nullptr;
  String FMetaDataKind;
  std::unique_ptr<rtl::TStringList> FRestrictions;
  std::unique_ptr<TCRMetaData> FIMetaData;
  // The factory FIMetaData came from; another one means a new metadata object.
  TCRMetaDataClass metaDataClass_ = nullptr;
  bool FDesignCreate = false;
};

}  // namespace velmora::dac
