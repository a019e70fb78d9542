velmora_benchmark(sqlmonitor DEPS dac_access)
