velmora_benchmark(memdata DEPS dac_core)
