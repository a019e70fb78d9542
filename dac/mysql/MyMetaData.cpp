/*
 * Narrows the connection of the general metadata component to the MySQL type: the setter accepts
 * that type, and the getter casts back to it without a check.
 */
#include "dac/mysql/MyMetaData.h"

#include "dac/mysql/MyAccess.h"

namespace velmora::dac {

TMyMetaData::TMyMetaData(rtl::TComponent* Owner) : TDAMetaData(Owner) {}

TCustomMyConnection* TMyMetaData::Connection() const {
  return static_cast<TCustomMyConnection*>(TDAMetaData::Connection());
}

void TMyMetaData::SetConnection(TCustomMyConnection* Value) { TDAMetaData::SetConnection(Value); }

void TMyMetaData::DefinePublished(rtl::TPublishedTable& Table) { VELMORA_PROPERTY(Table, TMyMetaData, Connection); }

}  // namespace velmora::dac
