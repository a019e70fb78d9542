# The real program, started as cron starts it; the benchmark only needs its path.
velmora_benchmark(unattended_close DEPS velmora_rtl)
add_dependencies(unattended_close_bench velmora)
target_compile_definitions(unattended_close_bench PRIVATE VELMORA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                                          VELMORA_PROGRAM="$<TARGET_FILE:velmora>")
