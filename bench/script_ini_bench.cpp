// A script storing a string list in a settings file and reading it back, at 1x to 8x lines:
// the file is read and written once per list, so the time grows with the lines.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "platform/rtl/Strings.h"
#include "script/fsInterpreter.h"
#include "script/modules/fsClassesRTTI.h"
#include "script/modules/fsIniRTTI.h"

using namespace velmora;
using rtl::String;

namespace {

void BM_IniFileStringList(benchmark::State& state) {
  script::classes::RegisterModule();
  script::ini::RegisterModule();
  const std::string path = "/tmp/script_ini_bench_" + std::to_string(state.range(0)) + ".ini";
  script::TfsScript s(nullptr);
  s.AddRTTI();
  s.Lines().SetText(u"var I: TIniFile; L, M: TStringList; n: Integer;\nbegin\n  I := TIniFile.Create('" +
                    rtl::UTF8ToString(path) + u"');\n  L := TStringList.Create; M := TStringList.Create;\n  for n := 1 to " +
                    rtl::IntToStr(static_cast<int>(state.range(0))) +
                    u" do L.Add('line ' + IntToStr(n));\n  I.WriteTStrings('S', L); I.ReadTStrings('S', M);\n"
                    u"  if M.Count <> L.Count then RaiseException('lost lines');\n  M.Free; L.Free; I.Free;\nend.");
  if (!s.Compile()) {
    state.SkipWithError("the script does not compile");
    return;
  }
  for (auto _ : state) s.Execute();
  std::remove(path.c_str());
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

BENCHMARK(BM_IniFileStringList)->Arg(250)->Arg(500)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);
