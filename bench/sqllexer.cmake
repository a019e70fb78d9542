velmora_benchmark(sqllexer DEPS dac_core)
