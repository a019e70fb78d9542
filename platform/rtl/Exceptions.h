/*
 * Defines a root error that holds its text as UTF-16 for program code and as UTF-8 for what(), and
 * two macros that generate the named descendants. A failed VELMORA_ASSERT goes through
 * AssertFailed, which throws EAssertionFailed, while Abort throws EAbort. A handler for a base
 * type also catches its descendants, so derived types must come first in a chain of catch clauses.
 */
#pragma once
// The exception hierarchy every layer raises; texts are the system's own, in UTF-16.

#include <exception>
#include <string>

#include "platform/rtl/Types.h"

namespace velmora::rtl {

// Catch by reference: a copy into this base type loses the derived part, and ClassName then
// returns "Exception".
class Exception : public std::exception {
 public:
  explicit Exception(String message, int helpContext = 0);

  const String& Message() const { return message_; }
  // Rebuilds the UTF-8 copy too, so a pointer taken from what() before this call must not be used
  // afterwards.
  void SetMessage(String message);
  int HelpContext() const { return helpContext_; }
  void SetHelpContext(int helpContext) { helpContext_ = helpContext; }
  // The class name a handler reports and re-creates the error by.
  virtual String ClassName() const { return u"Exception"; }
  // The message in UTF-8.
  const char* what() const noexcept override { return utf8_.c_str(); }

 private:
  // Must stay declared before utf8_: members are initialised in declaration order, and the
  // constructor converts message_ after moving the argument into it.
  String message_;
  // Stored rather than converted on demand, so what() can stay noexcept and return a pointer that
  // outlives the call.
  std::string utf8_;
  int helpContext_ = 0;
};

// Inherits the base constructors, so a descendant takes the same arguments as its base. ClassName
// is the macro argument turned into text, so renaming a class also changes the name it reports.
#define VELMORA_EXCEPTION(Name, Base)                    \
  class Name : public Base {                             \
   public:                                               \
    using Base::Base;                                    \
    String ClassName() const override { return u"" #Name; } \
  }

// An exception carrying an operating-system or I/O error code.
#define VELMORA_CODED_EXCEPTION(Name, Base)                                         \
  class Name : public Base {                                                        \
   public:                                                                          \
    explicit Name(String message, int errorCode = 0)                                \
        : Base(std::move(message)), errorCode_(errorCode) {}                        \
    String ClassName() const override { return u"" #Name; }                         \
    int ErrorCode() const { return errorCode_; }                                    \
                                                                                    \
   private:                                                                         \
    int errorCode_;                                                                 \
  }

VELMORA_EXCEPTION(EAbort, Exception);
VELMORA_EXCEPTION(EAbstractError, Exception);
VELMORA_EXCEPTION(EAssertionFailed, Exception);
VELMORA_EXCEPTION(EConvertError, Exception);
// Here the second constructor argument is the error code, not the help context: EOSError(text, 5)
// has ErrorCode() 5 and HelpContext() 0 until SetHelpContext is called.
VELMORA_CODED_EXCEPTION(EOSError, Exception);
VELMORA_EXCEPTION(EHeapException, Exception);
VELMORA_EXCEPTION(EOutOfMemory, EHeapException);
// Handlers for EOutOfMemory and EHeapException catch this one as well.
VELMORA_EXCEPTION(EOutOfResources, EOutOfMemory);
VELMORA_EXCEPTION(EInvalidPointer, EHeapException);
VELMORA_EXCEPTION(EInvalidCast, Exception);
VELMORA_EXCEPTION(EInvalidOperation, Exception);
VELMORA_EXCEPTION(ENotSupportedException, Exception);
VELMORA_EXCEPTION(EArgumentException, Exception);
VELMORA_EXCEPTION(EArgumentOutOfRangeException, EArgumentException);
VELMORA_EXCEPTION(EListError, Exception);
VELMORA_EXCEPTION(EStringListError, Exception);
VELMORA_EXCEPTION(EIntError, Exception);
VELMORA_EXCEPTION(EDivByZero, EIntError);
VELMORA_EXCEPTION(ERangeError, EIntError);
VELMORA_EXCEPTION(EIntOverflow, EIntError);
VELMORA_EXCEPTION(EMathError, Exception);
VELMORA_EXCEPTION(EInvalidOp, EMathError);
// Belongs to the EMathError branch, whereas EDivByZero belongs to EIntError, so a handler for
// either one misses the other.
VELMORA_EXCEPTION(EZeroDivide, EMathError);
VELMORA_EXCEPTION(EOverflow, EMathError);
VELMORA_EXCEPTION(EUnderflow, EMathError);
VELMORA_EXCEPTION(EVariantError, Exception);
VELMORA_EXCEPTION(EVariantTypeCastError, EVariantError);
VELMORA_EXCEPTION(EVariantInvalidOpError, EVariantError);
VELMORA_EXCEPTION(EVariantOverflowError, EVariantError);
VELMORA_EXCEPTION(EVariantBadIndexError, EVariantError);
VELMORA_EXCEPTION(EVariantInvalidArgError, EVariantError);
VELMORA_EXCEPTION(EVariantBadVarTypeError, EVariantError);
VELMORA_EXCEPTION(EVariantArrayLockedError, EVariantError);
VELMORA_EXCEPTION(EVariantArrayCreateError, EVariantError);
VELMORA_CODED_EXCEPTION(EInOutError, Exception);
VELMORA_EXCEPTION(EStreamError, Exception);
VELMORA_EXCEPTION(EReadError, EStreamError);
VELMORA_EXCEPTION(EWriteError, EStreamError);
VELMORA_EXCEPTION(EFCreateError, EStreamError);
VELMORA_EXCEPTION(EFOpenError, EStreamError);
VELMORA_EXCEPTION(EFilerError, EStreamError);
VELMORA_EXCEPTION(EClassNotFound, EFilerError);
VELMORA_EXCEPTION(EMethodNotFound, EFilerError);
VELMORA_EXCEPTION(EInvalidImage, EFilerError);
VELMORA_EXCEPTION(EComponentError, Exception);
VELMORA_EXCEPTION(EDuplicateName, EComponentError);
VELMORA_EXCEPTION(ELocalTimeInvalid, Exception);
VELMORA_EXCEPTION(EThread, Exception);
VELMORA_EXCEPTION(EOleError, Exception);
// The code is added at this level, so a handler that catches EOleError must cast to this type to
// read ErrorCode.
VELMORA_CODED_EXCEPTION(EOleSysError, EOleError);

// Raises the silent exception that unwinds without a message box.
[[noreturn]] void Abort();
// Raises EAssertionFailed naming the source file and line.
[[noreturn]] void AssertFailed(const String& message, const char* file, int line);

}  // namespace velmora::rtl

// Internal consistency check; always on.
#define VELMORA_ASSERT(condition, message)                                      \
  do {                                                                          \
    if (!(condition)) ::velmora::rtl::AssertFailed((message), __FILE__, __LINE__); \
  } while (false)
