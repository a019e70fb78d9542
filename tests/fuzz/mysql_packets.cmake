velmora_fuzz(mysql_packets DEPS dac_mysql)
