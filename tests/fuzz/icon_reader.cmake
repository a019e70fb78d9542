velmora_fuzz(icon_reader DEPS velmora_graphics)
