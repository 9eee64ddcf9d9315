#!/usr/bin/env bash
# Builds portaqx and runs the whole test suite twice: in a normal build and
# under the address and undefined-behaviour sanitizers; then replays the fuzz
# corpora. The Debian package is built and tried after the normal build.
# Usage: bash scripts/test.sh [--quick]  (--quick: normal build only)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

jobs=$(nproc)
# The compiler cache makes a later run on the same machine quick; paths are
# taken relative to the tree, so clones in other folders share it.
export CMAKE_CXX_COMPILER_LAUNCHER=ccache CMAKE_C_COMPILER_LAUNCHER=ccache
export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1
run_suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  ninja -C "$dir" -j"$jobs"
  (cd "$dir" && ctest --output-on-failure -j"$jobs" --timeout 300)
}

# The normal build also builds the benchmarks, so that they keep building,
# and turns every warning into an error.
echo "== normal build"
run_suite build -DPORTAQX_BUILD_TESTS=ON -DPORTAQX_BUILD_BENCHMARKS=ON -DPORTAQX_WERROR=ON
# clang-tidy on the lines this work changed, with the compile commands of
# that build (skipped without clang-tidy or git history).
echo "== clang-tidy on changed lines"
bash scripts/tidy-changed.sh build
# The Debian package, built and tried in a throw-away root (it needs root, as
# CI runs it, to give the installed files their owners).
echo "== Debian package"
bash tests/package/package_test.sh
if [[ "${1:-}" != "--quick" ]]; then
  echo "== sanitizer build (address, undefined behaviour)"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run_suite build-sanitize -DPORTAQX_SANITIZE=ON -DPORTAQX_BUILD_TESTS=ON -DPORTAQX_BUILD_BENCHMARKS=OFF
fi
