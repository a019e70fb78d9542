#pragma once
// Errors of the component layer and the vocabulary of connection fail-over.

#include "dac/access/CRAccessTypes.h"
#include "platform/db/DB.h"
#include "platform/rtl/StringList.h"

namespace velmora::dac {

// A server or client error of a component's operation. A server provider derives its own
// class and says which errors cost the connection and which are key violations.
class EDAError : public db::EDatabaseError {
 public:
  EDAError(Integer ErrorCode, const String& Msg) : EDatabaseError(Msg), FErrorCode(ErrorCode) {}
  String ClassName() const override { return u"EDAError"; }

  Integer ErrorCode() const { return FErrorCode; }
  // The component whose operation failed (not owned); set by the raiser.
  rtl::TObject* Component() const { return FComponent; }
  void SetComponent(rtl::TObject* Value) { FComponent = Value; }

  virtual bool IsFatalError() const { return false; }
  virtual bool IsKeyViolation() const { return false; }

 protected:
  Integer FErrorCode;
  rtl::TObject* FComponent = nullptr;
};

enum TRetryMode { rmRaise, rmReconnect, rmReconnectExecute };

// One running operation that may be repeated after the connection is re-established.
struct TFailOverOperation {
  TConnLostCause Operation = clUnknown;
  bool AllowFailOver = false;
};

class TCustomDAConnection;

VELMORA_EVENT_TYPE(TDAConnectionErrorEvent, void(rtl::TObject* Sender, EDAError& E, bool& Fail))
VELMORA_EVENT_TYPE(TConnectionLostEvent, void(rtl::TObject* Sender, rtl::TComponent* Component,
                                              TConnLostCause ConnLostCause, TRetryMode& RetryMode))
VELMORA_EVENT_TYPE(TDAConnectionLoginEvent, void(TCustomDAConnection* Connection, rtl::TStrings& LoginParams))
// The same handler shape as the connection's: one type serves both.
using TDATransactionErrorEvent = TDAConnectionErrorEvent;

}  // namespace velmora::dac
