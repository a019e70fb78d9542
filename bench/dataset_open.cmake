# Opening 1,000,000 rows through the query dataset of the SQLite test provider and walking
# them field by field as text, beside the provider record set alone and sqlite3_step.
find_package(SQLite3)
if(SQLite3_FOUND)
  if(NOT TARGET dac_access_sqlite)
    add_subdirectory(${PROJECT_SOURCE_DIR}/tests/dac/access/sqlite ${CMAKE_BINARY_DIR}/bench/access_sqlite)
  endif()
  velmora_benchmark(dataset_open DEPS dac_access_sqlite SQLite::SQLite3)
endif()
