// A report expression evaluated the way the report engine does it: a cached wrapper function
// in a script whose parent holds the variables, beside Lua 5.4 running a function loaded once
// with its globals set per call; a counting loop beside Lua's. The rate counters compare.

#include <benchmark/benchmark.h>

#include <lua.hpp>

#include <memory>
#include <vector>

#include "platform/rtl/Strings.h"
#include "script/fsInterpreter.h"

using namespace velmora;
using rtl::String;
using rtl::Variant;

namespace {

struct Wrapper {
  script::TfsScript report{nullptr};
  script::TfsScript cache{nullptr};
  script::TfsCustomVariable* function = nullptr;
  script::TfsCustomVariable* x = nullptr;
  script::TfsCustomVariable* y = nullptr;
  script::TfsCustomVariable* qty = nullptr;
  script::TfsCustomVariable* price = nullptr;
  script::TfsCustomVariable* vat = nullptr;

  explicit Wrapper(const String& expression) {
    report.AddRTTI();
    report.AddVariable(u"x", u"Variant", 0);
    report.AddVariable(u"y", u"Variant", 0);
    report.AddVariable(u"qty", u"Variant", 0);
    report.AddVariable(u"price", u"Variant", 0);
    report.AddVariable(u"vat", u"Variant", 0);
    report.AddMethod(u"function Get(Name: String): Variant",
                     script::TfsCallMethodEvent([](rtl::TObject*, const rtl::TClassInfo*, const String&, Variant& params) {
                       return Variant(static_cast<int>(rtl::VarArrayGet(params, {0}).AsString().size()));
                     }));
    cache.Parent = &report;
    cache.ExtendedCharset = true;
    cache.Lines().SetText(u"function fr3f0: Variant; begin Result := " + expression + u" end; begin end.");
    if (!cache.Compile()) throw rtl::Exception(cache.ErrorMsg);
    function = cache.Find(u"fr3f0");
    x = report.FindLocal(u"x");
    y = report.FindLocal(u"y");
    qty = report.FindLocal(u"qty");
    price = report.FindLocal(u"price");
    vat = report.FindLocal(u"vat");
  }
};


// Items per second, as a counter the Lua and script rows share.
void reportRate(benchmark::State& state, double perIteration = 1) {
  state.counters["rate"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * perIteration, benchmark::Counter::kIsRate);
}

// A Lua state holding one chunk, loaded once; Call runs it and gives the number it returns.
class LuaChunk {
 public:
  // A chunk of the form "return function() ... end" is kept as that function.
  explicit LuaChunk(const char* source, bool returnsFunction = true) : L(luaL_newstate()) {
    luaL_openlibs(L);
    lua_register(L, "Get", luaGet);
    luaL_loadstring(L, source);
    if (returnsFunction) lua_call(L, 0, 1);
    ref_ = luaL_ref(L, LUA_REGISTRYINDEX);
  }
  ~LuaChunk() { lua_close(L); }
  LuaChunk(const LuaChunk&) = delete;
  LuaChunk& operator=(const LuaChunk&) = delete;

  void SetInteger(const char* name, lua_Integer value) {
    lua_pushinteger(L, value);
    lua_setglobal(L, name);
  }
  void SetNumber(const char* name, lua_Number value) {
    lua_pushnumber(L, value);
    lua_setglobal(L, name);
  }
  lua_Number Call() {
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref_);
    lua_call(L, 0, 1);
    const lua_Number result = lua_tonumber(L, -1);
    lua_pop(L, 1);
    return result;
  }

 private:
  // The host function the scripts call: the length of its text argument.
  static int luaGet(lua_State* state) {
    size_t length = 0;
    lua_tolstring(state, 1, &length);
    lua_pushinteger(state, static_cast<lua_Integer>(length));
    return 1;
  }
  lua_State* L;
  int ref_ = 0;
};

void BM_ScriptWrapperArithmetic(benchmark::State& state) {
  Wrapper w(u"(x + 1) * 2 - y / 4");
  int i = 0;
  for (auto _ : state) {
    w.x->SetValue(i);
    w.y->SetValue(i + 3);
    benchmark::DoNotOptimize(w.function->GetValue());
    ++i;
  }
  reportRate(state);
}

void BM_LuaArithmetic(benchmark::State& state) {
  LuaChunk lua("return function() return (x + 1) * 2 - y / 4 end");
  int i = 0;
  for (auto _ : state) {
    lua.SetInteger("x", i);
    lua.SetInteger("y", i + 3);
    benchmark::DoNotOptimize(lua.Call());
    ++i;
  }
  reportRate(state);
}

// The report's line total: a whole quantity, a fractional price and a percentage.
void BM_ScriptWrapperLineTotal(benchmark::State& state) {
  Wrapper w(u"qty*price*(1+vat/100)");
  int i = 0;
  for (auto _ : state) {
    w.qty->SetValue(i & 63);
    w.price->SetValue(12.5 + (i & 7));
    w.vat->SetValue(19);
    benchmark::DoNotOptimize(w.function->GetValue());
    ++i;
  }
  reportRate(state);
}

void BM_LuaLineTotal(benchmark::State& state) {
  LuaChunk lua("return function() return qty*price*(1+vat/100) end");
  int i = 0;
  for (auto _ : state) {
    lua.SetInteger("qty", i & 63);
    lua.SetNumber("price", 12.5 + (i & 7));
    lua.SetInteger("vat", 19);
    benchmark::DoNotOptimize(lua.Call());
    ++i;
  }
  reportRate(state);
}

// A counting loop inside a script: the time per iteration of "s := s + 1".
constexpr int kLoopCount = 100000;

void BM_ScriptCountingLoop(benchmark::State& state) {
  script::TfsScript program(nullptr);
  program.AddRTTI();
  program.Lines().SetText(u"var i, s: Integer; begin s := 0; for i := 1 to 100000 do s := s + 1; end.");
  if (!program.Compile()) throw rtl::Exception(program.ErrorMsg);
  for (auto _ : state) program.Execute();
  reportRate(state, kLoopCount);
}

void BM_LuaCountingLoop(benchmark::State& state) {
  LuaChunk lua("local s = 0 for i = 1, 100000 do s = s + 1 end return s", false);
  for (auto _ : state) benchmark::DoNotOptimize(lua.Call());
  reportRate(state, kLoopCount);
}

void BM_ScriptWrapperHostCall(benchmark::State& state) {
  Wrapper w(u"Get('frxDBDataset1.\"sval\"') + 1");
  for (auto _ : state) benchmark::DoNotOptimize(w.function->GetValue());
  reportRate(state);
}

void BM_LuaHostCall(benchmark::State& state) {
  LuaChunk lua("return function() return Get('frxDBDataset1.\"sval\"') + 1 end");
  for (auto _ : state) benchmark::DoNotOptimize(lua.Call());
  reportRate(state);
}

// Times only the compile of source, in a fresh script each round; the rate is per item.
void timeCompiling(benchmark::State& state, const String& source) {
  for (auto _ : state) {
    state.PauseTiming();
    auto program = std::make_unique<script::TfsScript>(nullptr);
    program->AddRTTI();
    program->Lines().SetText(source);
    state.ResumeTiming();
    if (!program->Compile()) state.SkipWithError("compile failed");
    state.PauseTiming();
    program.reset();
    state.ResumeTiming();
  }
  reportRate(state, static_cast<double>(state.range(0)));
}

}  // namespace

// Compiling a program of state.range(0) statements; the time per statement should not grow
// with the length of the program (compare the rows of 5,000 and 20,000).
void BM_ScriptCompileStatements(benchmark::State& state) {
  String source = u"var x: Integer;\nbegin\n";
  for (int64_t i = 0; i < state.range(0); ++i) source += u"  x := x + " + rtl::IntToStr(i) + u";\n";
  source += u"end.";
  timeCompiling(state, source);
}

// Compiling a program of state.range(0) variable declarations; as with statements, the time
// per declaration should not grow with their number.
void BM_ScriptCompileDeclarations(benchmark::State& state) {
  String source;
  for (int64_t i = 0; i < state.range(0); ++i) source += u"var v" + rtl::IntToStr(i) + u": Integer;\n";
  source += u"begin\nend.";
  timeCompiling(state, source);
}

// Names that share their beginning and their ending, as a report's event handlers do
// ("Memo12OnBeforePrint"): the time per name should not grow with their number (compare the
// rows of 1x, 2x, 4x and 8x).
static String sharedEndingName(int64_t i) { return u"Memo" + rtl::IntToStr(i) + u"OnBeforePrint"; }

// Compiling state.range(0) such procedures.
void BM_ScriptCompileSharedEndings(benchmark::State& state) {
  String source;
  for (int64_t i = 0; i < state.range(0); ++i) source += u"procedure " + sharedEndingName(i) + u";\nbegin\nend;\n";
  source += u"begin\nend.";
  timeCompiling(state, source);
}

// Looking up each of state.range(0) such variables once.
void BM_ScriptLookupSharedEndings(benchmark::State& state) {
  std::vector<String> names;
  script::TfsScript program(nullptr);
  for (int64_t i = 0; i < state.range(0); ++i) {
    names.push_back(sharedEndingName(i));
    program.AddVariable(names.back(), u"Integer", 0);
  }
  for (auto _ : state)
    for (const String& name : names) benchmark::DoNotOptimize(program.FindLocal(name));
  reportRate(state, static_cast<double>(state.range(0)));
}

// A function whose one statement joins state.range(0) texts with +: the time per operand
// should not grow with the length of the text (compare the rows of 1x, 2x, 4x and 8x).
void BM_ScriptStringChain(benchmark::State& state) {
  script::TfsScript program(nullptr);
  program.AddRTTI();
  String chain = u"s";
  for (int64_t i = 1; i < state.range(0); ++i) chain += u" + s";
  program.Lines().SetText(u"var s: String;\nfunction Joined: String;\nbegin\n  Result := " + chain +
                          u";\nend;\nbegin\n  s := 'abcdefghijklmnopqrstuvwxyz0123456789';\nend.");
  if (!program.Compile()) throw rtl::Exception(program.ErrorMsg);
  program.Execute();
  script::TfsCustomVariable* joined = program.Find(u"Joined");
  for (auto _ : state) benchmark::DoNotOptimize(joined->GetValue());
  reportRate(state, static_cast<double>(state.range(0)));
}

BENCHMARK(BM_ScriptWrapperArithmetic);
BENCHMARK(BM_LuaArithmetic);
BENCHMARK(BM_ScriptWrapperLineTotal);
BENCHMARK(BM_LuaLineTotal);
BENCHMARK(BM_ScriptCountingLoop);
BENCHMARK(BM_LuaCountingLoop);
BENCHMARK(BM_ScriptWrapperHostCall);
BENCHMARK(BM_LuaHostCall);
BENCHMARK(BM_ScriptCompileStatements)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptCompileDeclarations)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptCompileSharedEndings)->Arg(1000)->Arg(2000)->Arg(4000)->Arg(8000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptLookupSharedEndings)->Arg(2500)->Arg(5000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptStringChain)->Arg(2500)->Arg(5000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);
