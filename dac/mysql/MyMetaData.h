#pragma once
// The metadata component of MySQL connections: the rows of TMySQLMetaData for one kind.

#include "dac/access/DBAccessMetaData.h"
#include "platform/rtl/Reflection.h"

namespace velmora::dac {

class TCustomMyConnection;

class TMyMetaData : public TDAMetaData {
  VELMORA_CLASS(TMyMetaData, TDAMetaData)

 public:
  explicit TMyMetaData(rtl::TComponent* Owner);

  TCustomMyConnection* Connection() const;
  void SetConnection(TCustomMyConnection* Value);
  rtl::TStrings* RestrictionsObject() const { return &Restrictions(); }
  // Copies the lines.
  void SetRestrictionsObject(rtl::TStrings* Value) { SetRestrictions(*Value); }

  // The dataset's own published properties and events come with it; these are added.
  static void DefinePublished(rtl::TPublishedTable& Table);
};

}  // namespace velmora::dac
