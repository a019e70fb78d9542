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

  // Connection again, as a MySQL connection; the rest comes from the metadata component.
  static void DefinePublished(rtl::TPublishedTable& Table);
};

}  // namespace velmora::dac
