velmora_fuzz(wmf_reader DEPS velmora_graphics)
