// Statement text through the provider layer's readers: the parameter scan, the statement
// kind, the FROM list and select list readers and object-name splitting.
#include <cstddef>
#include <cstdint>
#include <string>

#include "dac/access/CRAccess.h"
#include "platform/rtl/Strings.h"

using namespace velmora;
using namespace velmora::dac;

namespace {

// The least command that scans text: no connection, the common SQL parser.
class ScanCommand : public TCRCommand {
 public:
  TSQLParserClass GetParserClass() const override { return &SQLParserClass<TSQLParser>; }
  bool GetPrepared() const override { return false; }
  void Execute() override {}
  TCursorState GetCursorState() const override { return csInactive; }
  void SetCursorState(TCursorState) override {}
  void CreateProcCall(const String&, bool, bool) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const String text = rtl::UTF8ToString(std::string_view(reinterpret_cast<const char*>(data), size));
  ScanCommand command;
  TSQLInfo info(&SQLParserClass<TSQLParser>);
  // The lexer rejects characters it has no class for; that is its error, not a crash.
  try {
    command.SetSQL(text);
    for (int i = 0; i < command.ParamsInfo().Count(); ++i) {
      const TDAParamInfo& occurrence = *command.ParamsInfo()[i];
      if (occurrence.StartPosition < 1 || occurrence.EndPosition != occurrence.StartPosition + 1 ||
          occurrence.EndPosition > static_cast<Integer>(command.SQL().size()) + 1 ||
          command.SQL()[static_cast<std::size_t>(occurrence.StartPosition - 1)] != u'?')
        __builtin_trap();
    }
  } catch (const rtl::Exception&) {
  }
  try {
    command.ParseSQLType(text);
  } catch (const rtl::Exception&) {
  }
  try {
    TCRTablesInfo tables;
    info.ParseTablesInfo(text, tables);
  } catch (const rtl::Exception&) {
  }
  try {
    TCRColumnsInfo columns;
    info.ParseColumnsInfo(text, columns);
  } catch (const rtl::Exception&) {
  }
  TSQLObjectInfo object;
  info.SplitObjectName(text, object);
  info.NormalizeName(text, false, false);
  return 0;
}
