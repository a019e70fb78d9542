# Taking and returning a pooled SQLite test-provider connection on 1 and 8 threads, beside
# opening and closing a new one.
find_package(SQLite3)
if(SQLite3_FOUND)
  if(NOT TARGET dac_access_sqlite)
    add_subdirectory(${PROJECT_SOURCE_DIR}/tests/dac/access/sqlite ${CMAKE_BINARY_DIR}/bench/access_sqlite)
  endif()
  velmora_benchmark(connection_pool DEPS dac_access_sqlite)
endif()
