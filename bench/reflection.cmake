velmora_benchmark(reflection DEPS velmora_rtl)
