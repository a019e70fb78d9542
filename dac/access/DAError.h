#pragma once
// The data-access error: a database error that carries the server's error number and the
// component the failed operation ran for. Server providers derive their own error from it.

#include "platform/db/DB.h"
#include "platform/rtl/Object.h"

namespace velmora::dac {

class EDAError : public db::EDatabaseError {
 public:
  EDAError(rtl::Integer ErrorCode, const rtl::String& Msg) : EDatabaseError(Msg), FErrorCode(ErrorCode) {}

  rtl::String ClassName() const override { return u"EDAError"; }
  rtl::Integer ErrorCode() const { return FErrorCode; }
  // Not owned; the component must outlive the exception's handling.
  rtl::TObject* Component() const { return FComponent; }
  void SetComponent(rtl::TObject* Value) { FComponent = Value; }

  // The error dispatch reconnects after a fatal error: the connection is unusable.
  virtual bool IsFatalError() const { return false; }
  virtual bool IsKeyViolation() const { return false; }

 protected:
  rtl::Integer FErrorCode;
  rtl::TObject* FComponent = nullptr;
};

}  // namespace velmora::dac
