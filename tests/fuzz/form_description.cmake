velmora_fuzz(form_description DEPS velmora_rtl)
