find_package(PkgConfig REQUIRED)
pkg_check_modules(BENCH_HARFBUZZ REQUIRED IMPORTED_TARGET harfbuzz)
velmora_benchmark(draw_text DEPS report_core PkgConfig::BENCH_HARFBUZZ)
