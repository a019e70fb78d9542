velmora_fuzz(macros DEPS dac_access)
