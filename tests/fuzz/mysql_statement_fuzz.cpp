// MySQL statement text through the provider command's readers: the ":name" parameter scan, the
// split at "?" placeholders and the rewrite that describes a SELECT without rows.
#include <cstddef>
#include <cstdint>
#include <string>

#include "dac/mysql/MySqlCommand.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"

using namespace velmora;
using namespace velmora::dac;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const String text = rtl::UTF8ToString(std::string_view(reinterpret_cast<const char*>(data), size));
  // The lexer rejects characters it has no class for; that is its error, not a crash.
  try {
    TMySQLCommand command;
    command.SetSQL(text);
    const String& sent = command.SQL();
    for (int i = 0; i < command.ParamsInfo().Count(); ++i) {
      const TDAParamInfo& occurrence = *command.ParamsInfo()[i];
      if (occurrence.StartPosition < 1 || occurrence.EndPosition != occurrence.StartPosition + 1 ||
          occurrence.EndPosition > static_cast<Integer>(sent.size()) + 1 ||
          sent[static_cast<std::size_t>(occurrence.StartPosition - 1)] != u'?')
        __builtin_trap();
    }
  } catch (const rtl::Exception&) {
  }
  try {
    // The pieces put together again with "?" between them are the text itself.
    rtl::TStringList pieces;
    TMySQLCommand::SplitAtPlaceholders(text, pieces);
    String joined;
    for (int i = 0; i < pieces.Count(); ++i) joined += (i > 0 ? u"?" : u"") + pieces.Strings(i);
    if (joined != text) __builtin_trap();
  } catch (const rtl::Exception&) {
  }
  try {
    const String described = TMySQLCommand::SetLimit0(text);
    if (described != text && described.find(u"0") == String::npos) __builtin_trap();
  } catch (const rtl::Exception&) {
  }
  return 0;
}
