velmora_fuzz(mysql_statement DEPS dac_mysql)
