find_package(PkgConfig REQUIRED)
pkg_check_modules(BENCH_CAIRO REQUIRED IMPORTED_TARGET cairo)
velmora_benchmark(report_views DEPS report_core PkgConfig::BENCH_CAIRO)
