#pragma once
// The metadata component of MySQL connections: the rows of TMySQLMetaData for one kind.

#include "dac/access/DBAccessMetaData.h"

namespace velmora::dac {

class TCustomMyConnection;

class TMyMetaData : public TDAMetaData {
  VELMORA_CLASS(TMyMetaData, TDAMetaData)

 public:
  explicit TMyMetaData(rtl::TComponent* Owner);

  TCustomMyConnection* Connection() const;
  void SetConnection(TCustomMyConnection* Value);
};

}  // namespace velmora::dac
