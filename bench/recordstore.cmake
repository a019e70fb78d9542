velmora_benchmark(recordstore DEPS dac_core)
