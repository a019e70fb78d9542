velmora_fuzz(mysql_values DEPS dac_mysql)
