velmora_benchmark(components DEPS velmora_rtl)
