velmora_benchmark(utf8 DEPS velmora_rtl)
