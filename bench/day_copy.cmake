# The C client is linked into this benchmark only, as the yardstick.
find_package(PkgConfig)
if(PkgConfig_FOUND)
  pkg_check_modules(LIBMARIADB IMPORTED_TARGET libmariadb)
endif()
if(LIBMARIADB_FOUND)
  velmora_benchmark(day_copy DEPS velmora_app PkgConfig::LIBMARIADB)
  target_compile_definitions(day_copy_bench PRIVATE VELMORA_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endif()
