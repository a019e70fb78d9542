velmora_benchmark(http DEPS dac_net)
