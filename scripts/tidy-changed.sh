#!/usr/bin/env bash
# Runs clang-tidy (.clang-tidy) on the C++ lines changed since main's merge
# base, or since the last commit when the work is on main itself; working
# tree changes count too. A finding on a changed line fails; old code that
# nobody touched is not judged. Skips when clang-tidy is missing or there is
# no history to compare with.
# The path-sensitive clang-analyzer checks are left to the full run
# (-DPORTAQX_CLANG_TIDY=ON): they are most of clang-tidy's time.
# Usage: bash scripts/tidy-changed.sh [BUILD_DIR]  (default: build, which
# must hold compile_commands.json); TIDY_BASE=<commit> compares with that
# commit instead (TIDY_BASE=HEAD: only what is not committed yet).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}

if ! command -v clang-tidy >/dev/null 2>&1; then
  echo "tidy-changed: clang-tidy is not installed, skipped"
  exit 0
fi
if ! git rev-parse --verify -q HEAD~1 >/dev/null 2>&1; then
  echo "tidy-changed: no git history to compare with, skipped"
  exit 0
fi
if [[ ! -f $build/compile_commands.json ]]; then
  echo "tidy-changed: $build/compile_commands.json missing (build first)" >&2
  exit 1
fi

base=${TIDY_BASE:-$(git merge-base HEAD main 2>/dev/null || true)}
if [[ -z $base || ( -z ${TIDY_BASE:-} && $base == "$(git rev-parse HEAD)" ) ]]; then
  base=$(git rev-parse HEAD~1)
fi

# The changed lines of each file, as clang-tidy's line filter takes them:
# [{"name":"dir/file.cpp","lines":[[first,last],...]},...]
filter=$(git diff -U0 --no-color --diff-filter=AMR "$base" -- '*.cpp' '*.h' | awk '
  /^\+\+\+ b\// { name = substr($0, 7); next }
  /^@@/ {
    split($3, added, ",")
    first = substr(added[1], 2); count = (2 in added) ? added[2] : 1
    if (count == 0) next
    lines[name] = lines[name] (lines[name] == "" ? "" : ",") "[" first "," first + count - 1 "]"
  }
  END {
    sep = ""; printf "["
    for (n in lines) { printf "%s{\"name\":\"%s\",\"lines\":[%s]}", sep, n, lines[n]; sep = "," }
    printf "]"
  }')
if [[ $filter == "[]" ]]; then
  echo "tidy-changed: no C++ lines changed since ${base:0:12}"
  exit 0
fi

mapfile -t files < <(grep -o '"name":"[^"]*"' <<<"$filter" | cut -d'"' -f4)
echo "tidy-changed: ${#files[@]} C++ files changed since ${base:0:12}"
# Headers are checked on their own too: a change in one needs no .cpp of
# the change to include it.
printf '%s\0' "${files[@]}" |
  xargs -0 -n 1 -P "$(nproc)" clang-tidy -p "$build" --quiet --checks='-clang-analyzer-*' --warnings-as-errors='*' \
    --line-filter="$filter"
