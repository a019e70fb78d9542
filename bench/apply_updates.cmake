# ApplyUpdates of 10,000 cached inserts through the SQLite test provider, beside
# sqlite3_bind/step/reset of the same INSERT in one transaction.
find_package(SQLite3)
if(SQLite3_FOUND)
  if(NOT TARGET dac_access_sqlite)
    add_subdirectory(${PROJECT_SOURCE_DIR}/tests/dac/access/sqlite ${CMAKE_BINARY_DIR}/bench/access_sqlite)
  endif()
  velmora_benchmark(apply_updates DEPS dac_access_sqlite SQLite::SQLite3)
endif()
