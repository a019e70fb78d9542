// Translates arbitrary source text in each script language. Beyond not crashing, every program
// that translates must read back from its saved form unchanged.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string_view>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Strings.h"
#include "script/fsILParser.h"
#include "script/fsXML.h"

using namespace velmora;

namespace {

std::string save(const script::TfsXMLDocument& doc) {
  std::ostringstream out;
  doc.SaveToStream(out);
  return out.str();
}

// One parser per language, kept across runs: loading a grammar costs more than translating.
struct LanguageRun {
  explicit LanguageRun(const char16_t* name) : language(name) {
    // Used units come from memory, never from the file system.
    context.GetUnitText = [](const rtl::String& unit, rtl::String& text) {
      if (unit.size() % 2 == 0) text = u"x";
    };
    parser.SelectLanguage(language);
  }

  void translate(const rtl::String& source) {
    // A language line of an earlier input may have switched the grammar.
    if (parser.LangName() != language) parser.SelectLanguage(language);
    parser.UsesList().clear();
    try {
      if (!parser.MakeILScript(source)) return;
    } catch (const rtl::Exception&) {
      return;  // a language line naming no registered language
    }
    std::string saved = save(parser.ILScript());
    script::TfsXMLDocument back;
    std::istringstream in(saved);
    back.LoadFromStream(in);
    if (save(back) != saved) std::abort();
  }

  rtl::String language;
  script::TfsScriptContext context;
  script::TfsILParser parser{context};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  rtl::String source = rtl::UTF8ToString(std::string_view(reinterpret_cast<const char*>(data), size));
  static LanguageRun runs[] = {LanguageRun(u"RuzuzoZerize"), LanguageRun(u"D++Eridar"),
                               LanguageRun(u"DuvezIvuzuv"), LanguageRun(u"JScript")};
  for (LanguageRun& run : runs) run.translate(source);
  return 0;
}
