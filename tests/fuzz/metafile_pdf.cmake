velmora_fuzz(metafile_pdf DEPS report_pdf
  SEEDS ${CMAKE_CURRENT_SOURCE_DIR}/corpus/emf_reader ${CMAKE_CURRENT_SOURCE_DIR}/corpus/wmf_reader)
