// The Variant operations an interpreter's loop spends its time in, beside python3 running the
// same loops in the same run (its processor time per operation, measured by timeit, is reported
// as the iteration time of the Python* cases, so they compare with the CPU column of ours: on a
// loaded machine wall time mostly counts the wait for a core).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <utility>

#include "platform/rtl/Variant.h"

using velmora::rtl::String;
using velmora::rtl::Variant;

namespace {

// Seconds per loop pass of a python3 statement, or -1 when python3 cannot run it.
double pythonSecondsPerOp(const std::string& setup, const std::string& statement, int loops = 200000) {
  std::string command = "python3 -c \"import time, timeit; n=" + std::to_string(loops) +
                        "; print(min(timeit.repeat(" + statement + ", setup=" + setup +
                        ", number=n, repeat=3, timer=time.process_time)) / n)\"";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  double seconds = -1;
  if (std::fscanf(pipe, "%lf", &seconds) != 1) seconds = -1;
  pclose(pipe);
  return seconds;
}

void reportPython(benchmark::State& state, const std::string& setup, const std::string& statement) {
  double seconds = pythonSecondsPerOp(setup, statement);
  if (seconds < 0) {
    state.SkipWithError("python3 not available");
    return;
  }
  for (auto _ : state) state.SetIterationTime(seconds);
}

void BM_VariantIntegerAdd(benchmark::State& state) {
  Variant sum = 0;
  Variant one = 1;
  for (auto _ : state) {
    sum = sum + one;
    benchmark::DoNotOptimize(sum);
  }
}

void BM_PythonIntegerAdd(benchmark::State& state) { reportPython(state, "'s = 0'", "'s = s + 1'"); }

void BM_VariantIntegerCompare(benchmark::State& state) {
  Variant a = 41;
  Variant b = 42;
  for (auto _ : state) benchmark::DoNotOptimize(a < b);
}

void BM_PythonIntegerCompare(benchmark::State& state) { reportPython(state, "'a = 41; b = 42'", "'a < b'"); }

void BM_VariantSameTextCompare(benchmark::State& state) {
  Variant a = String(u"frxDBDataset1");
  Variant b = String(u"frxDBDataset1");
  for (auto _ : state) benchmark::DoNotOptimize(a == b);
}

void BM_PythonSameTextCompare(benchmark::State& state) {
  reportPython(state, "'a = \\\"frxDBDataset\\\" + \\\"1\\\"; b = \\\"frxDBDataset\\\" + \\\"1\\\"'", "'a == b'");
}

// Building a text of 1000 characters one at a time: s := s + 'x'. Medians of 5 in one run on a
// machine under load 24 (8 cores): ours 21.0 us of CPU, python3 30.3 us of CPU (1.44 times its
// rate); before the spare buffer kept its text, ours took 33-43 us there.
void BM_VariantStringBuild(benchmark::State& state) {
  Variant x = String(u"x");
  for (auto _ : state) {
    Variant s = String();
    for (int i = 0; i < 1000; ++i) s = s + x;
    benchmark::DoNotOptimize(s);
  }
}

// The same text built with the left operand handed over: s := std::move(s) + 'x', as a
// caller that assigns the sum back to its left operand can write it.
void BM_VariantStringBuildMoved(benchmark::State& state) {
  Variant x = String(u"x");
  for (auto _ : state) {
    Variant s = String();
    for (int i = 0; i < 1000; ++i) s = std::move(s) + x;
    benchmark::DoNotOptimize(s);
  }
}

void BM_PythonStringBuild(benchmark::State& state) {
  double seconds = pythonSecondsPerOp("''", "'s = \\\"\\\"\\nfor i in range(1000): s = s + \\\"x\\\"'", 2000);
  if (seconds < 0) {
    state.SkipWithError("python3 not available");
    return;
  }
  for (auto _ : state) state.SetIterationTime(seconds);
}

void BM_VariantDoubleMultiplyAdd(benchmark::State& state) {
  Variant x = 1.5;
  Variant y = 0.25;
  for (auto _ : state) benchmark::DoNotOptimize(x * y + x);
}

void BM_PythonDoubleMultiplyAdd(benchmark::State& state) { reportPython(state, "'x = 1.5; y = 0.25'", "'x * y + x'"); }

// The same 1000 characters appended in place: s += 'x'.
void BM_VariantStringAppend(benchmark::State& state) {
  Variant x = String(u"x");
  for (auto _ : state) {
    Variant s = String();
    for (int i = 0; i < 1000; ++i) s += x;
    benchmark::DoNotOptimize(s);
  }
}

void BM_PythonStringAppend(benchmark::State& state) {
  double seconds = pythonSecondsPerOp("''", "'s = \\\"\\\"\\nfor i in range(1000): s += \\\"x\\\"'", 2000);
  if (seconds < 0) {
    state.SkipWithError("python3 not available");
    return;
  }
  for (auto _ : state) state.SetIterationTime(seconds);
}

// a[i] := a[i] + 1 on a one-dimensional array of variants.
void BM_VariantArrayElement(benchmark::State& state) {
  Variant a = velmora::rtl::VarArrayCreate({0, 9}, velmora::rtl::varVariant);
  for (int i = 0; i < 10; ++i) velmora::rtl::VarArrayPut(a, Variant(i), {i});
  for (auto _ : state) {
    velmora::rtl::VarArrayPut(a, velmora::rtl::VarArrayGet(a, {3}) + Variant(1), {3});
    benchmark::DoNotOptimize(a);
  }
}

void BM_PythonArrayElement(benchmark::State& state) {
  reportPython(state, "'a = list(range(10))'", "'a[3] = a[3] + 1'");
}

}  // namespace

BENCHMARK(BM_VariantIntegerAdd);
BENCHMARK(BM_PythonIntegerAdd)->UseManualTime()->Iterations(1000);
BENCHMARK(BM_VariantIntegerCompare);
BENCHMARK(BM_PythonIntegerCompare)->UseManualTime()->Iterations(1000);
BENCHMARK(BM_VariantSameTextCompare);
BENCHMARK(BM_PythonSameTextCompare)->UseManualTime()->Iterations(1000);
BENCHMARK(BM_VariantStringBuild);
BENCHMARK(BM_VariantStringBuildMoved);
BENCHMARK(BM_PythonStringBuild)->UseManualTime()->Iterations(1000);
BENCHMARK(BM_VariantDoubleMultiplyAdd);
BENCHMARK(BM_PythonDoubleMultiplyAdd)->UseManualTime()->Iterations(1000);
BENCHMARK(BM_VariantStringAppend);
BENCHMARK(BM_PythonStringAppend)->UseManualTime()->Iterations(1000);
BENCHMARK(BM_VariantArrayElement);
BENCHMARK(BM_PythonArrayElement)->UseManualTime()->Iterations(1000);
