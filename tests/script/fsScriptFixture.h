#pragma once
// A script with the system module and a host procedure Print that collects its output,
// one line per call, so that programs in any language can be compared by what they print.

#include <gtest/gtest.h>

#include "platform/rtl/Strings.h"
#include "platform/rtl/Variant.h"
#include "script/fsInterpreter.h"

namespace velmora::script {

struct PrintingScript {
  TfsScript script{nullptr};
  String output;

  explicit PrintingScript(const String& language = u"RuzuzoZerize") {
    script.SetSyntaxType(language);
    script.AddRTTI();
    script.AddMethod(u"procedure Print(Value: Variant)",
                     TfsCallMethodNewEvent([this](rtl::TObject*, const rtl::TClassInfo*, const String&,
                                                  TfsMethodHelper* caller) {
                       output += rtl::VarToStr(caller->GetVParam(0)) + u"\n";
                       return rtl::Variant();
                     }));
  }

  // Compiles and runs; a compile error comes back as "error <pos>: <message>".
  std::string run(const String& source) {
    script.Lines().SetText(source);
    if (!script.Compile()) return rtl::StringToUTF8(u"error " + script.ErrorPos + u": " + script.ErrorMsg);
    script.Execute();
    return rtl::StringToUTF8(output);
  }
};

}  // namespace velmora::script
