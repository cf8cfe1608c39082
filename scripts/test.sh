#!/usr/bin/env bash
# Builds and runs every test: a format check, then the whole suite once in a normal build
# and once under AddressSanitizer + UndefinedBehaviorSanitizer, then the fuzz targets for a
# bounded time (clang). Tests run headless.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)

echo "== format check"
mapfile -t sources < <(git ls-files -co --exclude-standard -- '*.h' '*.cpp')
if ! clang-format --dry-run --Werror "${sources[@]}"; then
  echo "Unformatted files: run 'cmake --build <build dir> --target format'." >&2
  exit 1
fi

run_suite() {  # <build dir> <extra cmake args...>
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DDC_WERROR=ON "$@"
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}

echo "== tests (RelWithDebInfo)"
run_suite build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo

echo "== tests under AddressSanitizer + UndefinedBehaviorSanitizer"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_suite build/asan -DCMAKE_BUILD_TYPE=Debug -DDC_SANITIZE=ON

if command -v clang++ >/dev/null; then
  echo "== fuzz targets (bounded time)"
  cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DDC_BUILD_FUZZ=ON -DDC_BUILD_TESTS=OFF
  cmake --build build/fuzz -j "$jobs" --target fuzz_targets
  ctest --test-dir build/fuzz --output-on-failure -L fuzz
fi
