velmora_fuzz(draw_text DEPS report_core)
