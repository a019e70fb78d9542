// The velmora program whose day reports are two small files: "%PDF-1.4", a comment naming
// the report and the day, "%%EOF". It stands in for the report engine's producer in the
// tests of the day close and of its mail; everything else is the real program.

#include <fstream>
#include <memory>

#include "app/Program.h"
#include "app/Urapoarte.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/Strings.h"

namespace {

using namespace velmora;

class FileDayReports : public app::TDayReports {
 public:
  void Produce(rtl::TDateTime day, const rtl::String& totalFile, const rtl::String& whoWhatFile) override {
    write(totalFile, "total", day);
    write(whoWhatFile, "cine-ce", day);
  }

 private:
  static void write(const rtl::String& file, const char* report, rtl::TDateTime day) {
    std::ofstream out(rtl::ToSystemPath(file), std::ios::binary);
    out << "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n% " << report << ' '
        << rtl::StringToUTF8(rtl::FormatDateTime(u"yyyy-mm-dd", day)) << "\n%%EOF\n";
    if (!out.flush()) throw rtl::Exception(u"cannot write " + file);
  }
};

}  // namespace

int main() { return app::RunProgram(std::make_unique<FileDayReports>()); }
