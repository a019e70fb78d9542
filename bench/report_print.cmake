# cairo, FreeType and HarfBuzz are linked into this benchmark only, as the reference writer.
find_package(PkgConfig REQUIRED)
pkg_check_modules(BENCH_PRINT REQUIRED IMPORTED_TARGET cairo cairo-ft freetype2 harfbuzz)
velmora_benchmark(report_print DEPS report_engine velmora_print dac_core PkgConfig::BENCH_PRINT)
target_compile_definitions(report_print_bench PRIVATE VELMORA_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
