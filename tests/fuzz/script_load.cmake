velmora_fuzz(script_load DEPS velmora_script)
