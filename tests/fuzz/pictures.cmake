velmora_fuzz(pictures DEPS velmora_graphics)
