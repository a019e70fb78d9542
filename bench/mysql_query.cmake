# The C client is linked into this benchmark only, as the yardstick.
find_package(PkgConfig)
if(PkgConfig_FOUND)
  pkg_check_modules(LIBMARIADB IMPORTED_TARGET libmariadb)
endif()
if(LIBMARIADB_FOUND)
  velmora_benchmark(mysql_query DEPS dac_mysql PkgConfig::LIBMARIADB)
endif()
