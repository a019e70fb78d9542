# Taking and returning a pooled MySQL session, beside connecting a new one, against the server
# of VELMORA_TEST_MYSQL.
velmora_benchmark(mysql_pool DEPS dac_mysql)
