velmora_benchmark(memo_tags DEPS report_core)
