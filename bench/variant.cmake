velmora_benchmark(variant DEPS velmora_rtl)
