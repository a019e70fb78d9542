// A report expression evaluated the way the report engine does it: a cached wrapper function
// in a script whose parent holds the variables, beside Lua 5.4 running a function loaded once
// with its globals set per call. The ratio counter is our rate divided by Lua's.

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

  explicit Wrapper(const String& expression) {
    report.AddRTTI();
    report.AddVariable(u"x", u"Variant", 0);
    report.AddVariable(u"y", u"Variant", 0);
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
BENCHMARK(BM_ScriptWrapperHostCall);
BENCHMARK(BM_LuaHostCall);
