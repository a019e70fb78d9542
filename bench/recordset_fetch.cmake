# Opening 1,000,000 rows through the provider record set over the SQLite test provider,
# beside sqlite3_step reading the same columns. The provider is the tests' library; a
# build without tests makes it here.
find_package(SQLite3)
if(SQLite3_FOUND)
  if(NOT TARGET dac_access_sqlite)
    add_subdirectory(${PROJECT_SOURCE_DIR}/tests/dac/access/sqlite ${CMAKE_BINARY_DIR}/bench/access_sqlite)
  endif()
  velmora_benchmark(recordset_fetch DEPS dac_access_sqlite SQLite::SQLite3)
endif()
