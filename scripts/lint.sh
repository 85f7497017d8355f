#!/usr/bin/env bash
# The code's form: clang-format (the project's .clang-format) and clang-tidy's bugprone and performance
# checks (.clang-tidy) over the sources, using the compile commands of the ordinary build.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
mapfile -t sources < <(git ls-files '*.cpp' '*.h')
clang-format-14 --dry-run --Werror "${sources[@]}"
run-clang-tidy-14 -quiet -p "$build" -j "$(nproc)" -extra-arg=-Wno-unknown-warning-option \
  "$(pwd)/(textio|reader|repair|analysis|output|platform|app|fuzz|bench|tests)/.*\.cpp" > "$build/clang-tidy.log" 2>&1 ||
  { grep -E "error:|warning:" "$build/clang-tidy.log" | head -40; echo "clang-tidy found problems (log: $build/clang-tidy.log)"; exit 1; }
echo "lint: clang-format and clang-tidy clean"
