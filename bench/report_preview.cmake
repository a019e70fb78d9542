# cairo, FreeType and HarfBuzz are linked into this benchmark only, as the reference painter.
find_package(PkgConfig REQUIRED)
pkg_check_modules(BENCH_PREVIEW REQUIRED IMPORTED_TARGET cairo cairo-ft freetype2 harfbuzz)
velmora_benchmark(report_preview DEPS report_engine dac_core PkgConfig::BENCH_PREVIEW)
target_compile_definitions(report_preview_bench PRIVATE VELMORA_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
