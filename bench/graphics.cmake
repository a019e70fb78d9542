find_package(PkgConfig REQUIRED)
pkg_check_modules(BENCH_HARFBUZZ REQUIRED IMPORTED_TARGET harfbuzz)
velmora_benchmark(graphics DEPS velmora_graphics PkgConfig::BENCH_HARFBUZZ)
