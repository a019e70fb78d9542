velmora_fuzz(draw_text DEPS report_engine)
