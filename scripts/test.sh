#!/usr/bin/env bash
# Configures, builds and runs every test against a private MariaDB.
#   --no-setup   skip installing packages
#   --tsan       ThreadSanitizer build (build-tsan) instead of ASan+UBSan (build)
#   --plain      optimised build with debug information and no sanitizer (build-plain):
#                faults that a sanitizer's own stack layout hides show here
#   any other argument goes to ctest (e.g. -R Variant, -L mariadb)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

setup=1
build=build
sanitizer=(-DVELMORA_SANITIZE=ON)
build_type=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1")
timeout=600
ctest_args=()
for arg in "$@"; do
  case $arg in
    --no-setup) setup=0 ;;
    # ThreadSanitizer runs the tests that move a gibibyte of data many times slower.
    --tsan) build=build-tsan; sanitizer=(-DVELMORA_TSAN=ON); timeout=2400 ;;
    --plain) build=build-plain; sanitizer=(-DVELMORA_SANITIZE=OFF -DVELMORA_TSAN=OFF)
      build_type=(-DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
    *) ctest_args+=("$arg") ;;
  esac
done

if ((setup)); then bash scripts/setup.sh; fi

export CCACHE_BASEDIR=$root
export CCACHE_NOHASHDIR=1
cmake -S . -B "$build" -G Ninja "${build_type[@]}" "${sanitizer[@]}" >/dev/null
cmake --build "$build"

dbdir=$root/$build/mariadb
trap 'bash scripts/dbserver.sh stop "$dbdir" || true' EXIT
while IFS= read -r line; do export "${line?}"; done < <(bash scripts/dbserver.sh start "$dbdir")

# A frame used after its function returned (a clock or handler that captured a local) is
# caught only with fake stacks for returned frames.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-suppressions=$root/scripts/tsan.supp}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
status=0
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout "$timeout" "${ctest_args[@]}" || status=$?

# The libFuzzer targets need clang: a second build of only what they link, then a bounded run each.
if ((${#ctest_args[@]} == 0)) && [[ $build == build ]] && compgen -G "tests/fuzz/*.cmake" >/dev/null; then
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" \
    -DVELMORA_TESTS=OFF -DVELMORA_FUZZ=ON >/dev/null
  cmake --build build-fuzz
  ctest --test-dir build-fuzz --output-on-failure -j "$(nproc)" -L fuzz || status=$?
fi
exit "$status"
