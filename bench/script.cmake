# Lua 5.4 is linked into this benchmark only, as the reference interpreter.
find_library(LUA54_LIBRARY NAMES lua5.4 REQUIRED)
find_path(LUA54_INCLUDE_DIR lua.h PATH_SUFFIXES lua5.4 REQUIRED)
velmora_benchmark(script DEPS velmora_script ${LUA54_LIBRARY})
target_include_directories(script_bench PRIVATE ${LUA54_INCLUDE_DIR})
