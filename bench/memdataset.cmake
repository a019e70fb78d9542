velmora_benchmark(memdataset DEPS dac_core)
