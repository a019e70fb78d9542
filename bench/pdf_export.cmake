find_package(PkgConfig REQUIRED)
pkg_check_modules(BENCH_PDF_EXPORT REQUIRED IMPORTED_TARGET cairo cairo-ft freetype2 harfbuzz)
velmora_benchmark(pdf_export DEPS report_pdf PkgConfig::BENCH_PDF_EXPORT)
