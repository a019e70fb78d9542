#pragma once
// The system module: the types, constants, helpers and functions every script has without a
// host. It is the first entry of the module list, so AddRTTI registers it first.

#include <memory>
#include <vector>

#include "script/fsInterpreter.h"

namespace velmora::script {

class TfsSysFunctions : public TfsRTTIModule {
 public:
  explicit TfsSysFunctions(TfsScript* AScript);
  static std::unique_ptr<TfsRTTIModule> Make(TfsScript* script);

 private:
  Variant CallConvTo(rtl::TObject* Instance, const rtl::TClassInfo* ClassType, const String& MethodName,
                     TfsMethodHelper* Caller);
  Variant CallConvFrom(rtl::TObject* Instance, const rtl::TClassInfo* ClassType, const String& MethodName,
                       TfsMethodHelper* Caller);
  Variant CallFormat(rtl::TObject* Instance, const rtl::TClassInfo* ClassType, const String& MethodName,
                     TfsMethodHelper* Caller);
  Variant CallDate(rtl::TObject* Instance, const rtl::TClassInfo* ClassType, const String& MethodName,
                   TfsMethodHelper* Caller);
  Variant CallStr(rtl::TObject* Instance, const rtl::TClassInfo* ClassType, const String& MethodName,
                  TfsMethodHelper* Caller);
  Variant CallMath(rtl::TObject* Instance, const rtl::TClassInfo* ClassType, const String& MethodName,
                   TfsMethodHelper* Caller);
  Variant CallOther(rtl::TObject* Instance, const rtl::TClassInfo* ClassType, const String& MethodName,
                    TfsMethodHelper* Caller);

  String FCatConv = u"ctConv";
  String FCatDate = u"ctDate";
  String FCatFormat = u"ctFormat";
  String FCatMath = u"ctMath";
  String FCatOther = u"ctOther";
  String FCatStr = u"ctString";
};

// A script array as the argument list of Format: each element by its variant type (integers,
// floats, texts, Booleans, 64-bit integers; any other kind becomes the integer 0). A value
// that is no array raises EVariantInvalidArgError.
std::vector<Variant> VariantArrayToArgs(const Variant& array);

}  // namespace velmora::script
