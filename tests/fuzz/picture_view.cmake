velmora_fuzz(picture_view DEPS report_core SEEDS ${CMAKE_CURRENT_SOURCE_DIR}/corpus/pictures)
