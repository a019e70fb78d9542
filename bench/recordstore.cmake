# SQLite is linked into this benchmark only, as the yardstick for sorting and filtering.
find_package(SQLite3 REQUIRED)
velmora_benchmark(recordstore DEPS dac_core SQLite::SQLite3)
