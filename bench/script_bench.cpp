// A report expression evaluated the way the report engine does it: a cached wrapper function
// in a script whose parent holds the variables, beside Lua 5.4 running a function loaded once
// with its globals set per call; a counting loop beside Lua's. The rate counters compare.

#include <benchmark/benchmark.h>

#include <lua.hpp>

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


void BM_ScriptWrapperArithmetic(benchmark::State& state) {
  Wrapper w(u"(x + 1) * 2 - y / 4");
  int i = 0;
  for (auto _ : state) {
    w.x->SetValue(i);
    w.y->SetValue(i + 3);
    benchmark::DoNotOptimize(w.function->GetValue());
    ++i;
  }
  state.counters["rate"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_LuaArithmetic(benchmark::State& state) {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  luaL_loadstring(L, "return function() return (x + 1) * 2 - y / 4 end");
  lua_call(L, 0, 1);
  int ref = luaL_ref(L, LUA_REGISTRYINDEX);
  int i = 0;
  for (auto _ : state) {
    lua_pushinteger(L, i);
    lua_setglobal(L, "x");
    lua_pushinteger(L, i + 3);
    lua_setglobal(L, "y");
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    lua_call(L, 0, 1);
    benchmark::DoNotOptimize(lua_tonumber(L, -1));
    lua_pop(L, 1);
    ++i;
  }
  lua_close(L);
  state.counters["rate"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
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
  state.counters["rate"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_LuaLineTotal(benchmark::State& state) {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  luaL_loadstring(L, "return function() return qty*price*(1+vat/100) end");
  lua_call(L, 0, 1);
  int ref = luaL_ref(L, LUA_REGISTRYINDEX);
  int i = 0;
  for (auto _ : state) {
    lua_pushinteger(L, i & 63);
    lua_setglobal(L, "qty");
    lua_pushnumber(L, 12.5 + (i & 7));
    lua_setglobal(L, "price");
    lua_pushinteger(L, 19);
    lua_setglobal(L, "vat");
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    lua_call(L, 0, 1);
    benchmark::DoNotOptimize(lua_tonumber(L, -1));
    lua_pop(L, 1);
    ++i;
  }
  lua_close(L);
  state.counters["rate"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// A counting loop inside a script: the time per iteration of "s := s + 1".
constexpr int kLoopCount = 100000;

void BM_ScriptCountingLoop(benchmark::State& state) {
  script::TfsScript program(nullptr);
  program.AddRTTI();
  program.Lines().SetText(u"var i, s: Integer; begin s := 0; for i := 1 to 100000 do s := s + 1; end.");
  if (!program.Compile()) throw rtl::Exception(program.ErrorMsg);
  for (auto _ : state) program.Execute();
  state.counters["rate"] = benchmark::Counter(static_cast<double>(state.iterations()) * kLoopCount, benchmark::Counter::kIsRate);
}

void BM_LuaCountingLoop(benchmark::State& state) {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  luaL_loadstring(L, "local s = 0 for i = 1, 100000 do s = s + 1 end return s");
  int ref = luaL_ref(L, LUA_REGISTRYINDEX);
  for (auto _ : state) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    lua_call(L, 0, 1);
    benchmark::DoNotOptimize(lua_tointeger(L, -1));
    lua_pop(L, 1);
  }
  lua_close(L);
  state.counters["rate"] = benchmark::Counter(static_cast<double>(state.iterations()) * kLoopCount, benchmark::Counter::kIsRate);
}

int luaGet(lua_State* L) {
  size_t length = 0;
  lua_tolstring(L, 1, &length);
  lua_pushinteger(L, static_cast<lua_Integer>(length));
  return 1;
}

void BM_ScriptWrapperHostCall(benchmark::State& state) {
  Wrapper w(u"Get('frxDBDataset1.\"sval\"') + 1");
  for (auto _ : state) benchmark::DoNotOptimize(w.function->GetValue());
  state.counters["rate"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_LuaHostCall(benchmark::State& state) {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  lua_register(L, "Get", luaGet);
  luaL_loadstring(L, "return function() return Get('frxDBDataset1.\"sval\"') + 1 end");
  lua_call(L, 0, 1);
  int ref = luaL_ref(L, LUA_REGISTRYINDEX);
  for (auto _ : state) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    lua_call(L, 0, 1);
    benchmark::DoNotOptimize(lua_tonumber(L, -1));
    lua_pop(L, 1);
  }
  lua_close(L);
  state.counters["rate"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_ScriptWrapperArithmetic);
BENCHMARK(BM_LuaArithmetic);
BENCHMARK(BM_ScriptWrapperLineTotal);
BENCHMARK(BM_LuaLineTotal);
BENCHMARK(BM_ScriptCountingLoop);
BENCHMARK(BM_LuaCountingLoop);
BENCHMARK(BM_ScriptWrapperHostCall);
BENCHMARK(BM_LuaHostCall);
