#pragma once
// Objects that can copy their state into one another and be stored.

#include "platform/rtl/Object.h"

namespace velmora::rtl {

class TFiler;

class TPersistent : public TObject {
  VELMORA_CLASS(TPersistent, TObject)

 public:
  // Copies Source into this object by asking the source (AssignTo); a pair that neither
  // side knows raises EConvertError "Cannot assign a <source> to a <destination>".
  virtual void Assign(TPersistent* source);

 protected:
  virtual void AssignTo(TPersistent* dest);
  // Values stored besides the published properties (passwords, binary data, ...).
  virtual void DefineProperties(TFiler& filer);
  virtual TPersistent* GetOwner() const { return nullptr; }
  [[noreturn]] void AssignError(const TPersistent* source);

  friend class TFiler;
  friend class TReader;
  friend class TWriter;
};

}  // namespace velmora::rtl
