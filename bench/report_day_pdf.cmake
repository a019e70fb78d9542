# cairo, FreeType and HarfBuzz are linked into this benchmark only, as the reference writer.
find_package(PkgConfig REQUIRED)
pkg_check_modules(BENCH_DAY_PDF REQUIRED IMPORTED_TARGET cairo cairo-ft freetype2 harfbuzz)
velmora_benchmark(report_day_pdf DEPS report_engine report_pdf dac_core PkgConfig::BENCH_DAY_PDF)
target_compile_definitions(report_day_pdf_bench PRIVATE VELMORA_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
# The reportlab peer runs under Debian's interpreter, where scripts/setup.sh installs python3-reportlab.
target_compile_definitions(report_day_pdf_bench PRIVATE VELMORA_PEER_PYTHON="/usr/bin/python3")
