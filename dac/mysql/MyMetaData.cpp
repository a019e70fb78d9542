#include "dac/mysql/MyMetaData.h"

#include "dac/mysql/MyAccess.h"

namespace velmora::dac {

TMyMetaData::TMyMetaData(rtl::TComponent* Owner) : TDAMetaData(Owner) {}

TCustomMyConnection* TMyMetaData::Connection() const {
  return static_cast<TCustomMyConnection*>(TDAMetaData::Connection());
}

void TMyMetaData::SetConnection(TCustomMyConnection* Value) { TDAMetaData::SetConnection(Value); }

}  // namespace velmora::dac
