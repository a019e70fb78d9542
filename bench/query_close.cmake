velmora_benchmark(query_close DEPS dac_mysql)
