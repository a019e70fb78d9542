velmora_benchmark(memo_split DEPS report_core)
