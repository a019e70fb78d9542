velmora_fuzz(emf_reader DEPS velmora_graphics)
