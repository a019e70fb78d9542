// Macros over arbitrary input: the first byte chooses the reader. Even: the rest is SQL
// text for Scan and Expand. Odd: the rest is a legacy "Data" stream for a collection that
// holds the macros a, b and c. Errors are the readers' own; a crash or a broken
// expansion is the fault.
#include <cstddef>
#include <cstdint>
#include <string>

#include "dac/access/DBAccessMacros.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Strings.h"

using namespace velmora;
using namespace velmora::dac;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  TMacros macros(nullptr);
  if ((data[0] & 1) == 0) {
    const String text = rtl::UTF8ToString(rest);
    try {
      macros.Scan(text);
      // With every value empty, expansion only removes references: it never grows.
      String expanded = text;
      macros.Expand(expanded);
      if (expanded.size() > text.size()) __builtin_trap();
      for (int i = 0; i < macros.Count(); ++i) macros[i]->SetValue(u"(" + macros[i]->Name() + u")");
      expanded = text;
      macros.Expand(expanded);
    } catch (const rtl::Exception&) {
    }
    return 0;
  }
  for (const char16_t* name : {u"a", u"b", u"c"}) macros.Add()->SetName(name);
  rtl::TMemoryStream stream;
  if (!rest.empty()) stream.WriteBuffer(rest.data(), static_cast<rtl::Integer>(rest.size()));
  stream.SetPosition(0);
  try {
    macros.ReadBinaryData(stream);
  } catch (const rtl::Exception&) {
  }
  for (int i = 0; i < macros.Count(); ++i)
    if (macros[i]->Value().size() > 1000) __builtin_trap();
  return 0;
}
