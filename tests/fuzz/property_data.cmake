velmora_fuzz(property_data DEPS velmora_rtl)
