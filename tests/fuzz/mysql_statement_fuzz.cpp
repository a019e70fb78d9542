// MySQL statement text through the provider command's readers: the ":name" parameter scan, the
// split at "?" placeholders and the rewrite that describes a SELECT without rows. The same
// input as a value goes through the literal writers and a macro, and the statement built
// around each literal must still hold exactly one placeholder for the lexer of every escaping
// mode the literal is written for.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "dac/mysql/MyAccess.h"
#include "dac/mysql/MyParser.h"
#include "dac/mysql/MySqlCommand.h"
#include "dac/mysql/MySqlInfo.h"
#include "dac/mysql/MySqlLiterals.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Strings.h"

using namespace velmora;
using namespace velmora::dac;

namespace {

// The literal stands between "SELECT " and ", ?": the lexer must find the placeholder after it.
void expectOneLiteral(const String& literal, bool backslashEscapes) {
  const String statement = u"SELECT " + literal + u", ?";
  rtl::TStringList pieces;
  TMySQLCommand::SplitAtPlaceholders(statement, pieces, MyParserClass(backslashEscapes));
  if (pieces.Count() != 2 || pieces.Strings(0) != u"SELECT " + literal + u", ") __builtin_trap();
}

void checkLiterals(const String& text, const std::string& bytes) {
  for (const bool mode : {true, false}) {
    const TMySqlEscapeMode escapeMode{mode, String()};
    expectOneLiteral(EscapeAndQuoteWideStr(text, static_cast<Integer>(text.size()), escapeMode), mode);
    // Bytes in statement text built as UTF-16 (a batch): a literal that no mode reads otherwise.
    if (bytes.empty()) continue;
    rtl::Variant value = rtl::VarArrayCreate({0, static_cast<Integer>(bytes.size()) - 1}, rtl::varByte);
    std::memcpy(rtl::VarArrayLock(value), bytes.data(), bytes.size());
    rtl::VarArrayUnlock(value);
    WideStringBuilder batch(16);
    AppendValueToSQL(nullptr, &batch, dtVarBytes, value, false, true, false, escapeMode);
    for (const bool reader : {true, false}) expectOneLiteral(batch.ToString(), reader);
  }
  // Written before the session's mode is known, the literal must hold in both.
  for (const bool reader : {true, false}) expectOneLiteral(MySQLInfo().ToStringConst(text), reader);
  TMyCommand command(nullptr);
  command.SQL().SetText(u"SELECT &v, ?");
  command.MacroByName(u"v")->SetAsString(text);
  const String expanded = command.FinalSQL();
  for (const bool reader : {true, false}) {
    rtl::TStringList pieces;
    TMySQLCommand::SplitAtPlaceholders(expanded, pieces, MyParserClass(reader));
    if (pieces.Count() != 2) __builtin_trap();
  }
}

}  // namespace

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
    checkLiterals(text, std::string(reinterpret_cast<const char*>(data), size));
  } catch (const rtl::Exception&) {
  }
  for (const bool mode : {true, false}) {
    // The macro scanner of each mode: with every value empty, expansion only removes references.
    try {
      TMacros macros(nullptr);
      macros.SetParserClass(MyParserClass(mode));
      macros.Scan(text);
      String expanded = text;
      macros.Expand(expanded);
      if (expanded.size() > text.size()) __builtin_trap();
    } catch (const rtl::Exception&) {
    }
  }
  try {
    const String described = TMySQLCommand::SetLimit0(text);
    if (described != text && described.find(u"0") == String::npos) __builtin_trap();
  } catch (const rtl::Exception&) {
  }
  return 0;
}
