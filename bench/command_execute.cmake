# 100,000 executions of a prepared three-parameter INSERT through the command component
# over the SQLite test provider, beside sqlite3_bind/step/reset of the same statement.
find_package(SQLite3)
if(SQLite3_FOUND)
  if(NOT TARGET dac_access_sqlite)
    add_subdirectory(${PROJECT_SOURCE_DIR}/tests/dac/access/sqlite ${CMAKE_BINARY_DIR}/bench/access_sqlite)
  endif()
  velmora_benchmark(command_execute DEPS dac_access_sqlite SQLite::SQLite3)
endif()
