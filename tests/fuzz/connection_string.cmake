velmora_fuzz(connection_string DEPS dac_access)
