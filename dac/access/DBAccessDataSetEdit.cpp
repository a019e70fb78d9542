// The dataset's side of writing its rows back: the link to an update SQL component.
#include "dac/access/DBAccessDataSet.h"
#include "dac/access/DBAccessUpdateSQL.h"

namespace velmora::dac {

void TCustomDADataSet::SetUpdateObject(TCustomDAUpdateSQL* Value) {
  if (Value != nullptr) {
    for (TComponent* component :
         {Value->ModifyObject(), Value->InsertObject(), Value->DeleteObject(), Value->RefreshObject()})
      Value->CheckUpdateObject(component, this);
  }
  if (Value == FUpdateObject) return;
  if (FUpdateObject != nullptr && FUpdateObject->DataSet() == this) FUpdateObject->SetDataSet(nullptr);
  FUpdateObject = Value;
  if (Value == nullptr) return;
  if (Value->DataSet() != nullptr && Value->DataSet() != this) Value->DataSet()->SetUpdateObject(nullptr);
  Value->SetDataSet(this);
}

}  // namespace velmora::dac
