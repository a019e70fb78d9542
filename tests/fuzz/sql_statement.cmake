velmora_fuzz(sql_statement DEPS dac_access)
