velmora_fuzz(truetype DEPS report_pdf
  SEEDS /usr/share/fonts/truetype/liberation2 /usr/share/fonts/truetype/dejavu)
