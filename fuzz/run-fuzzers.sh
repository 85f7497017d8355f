#!/usr/bin/env bash
# Builds the libFuzzer targets in build-fuzz/ and runs each for a bounded time, seeded from the test
# drawings, examples/, the real drawings and the conformance drawings (the P21 target from the real P21
# drawing and from P21 forms of the others, written by bench/write_p21.py). A crash, leak, timeout or
# out-of-memory input is kept in fuzz/regressions/ (replayed by the ordinary tests) and fails the run.
#
# Usage: fuzz/run-fuzzers.sh [SECONDS_PER_TARGET]   (default 60; also TAVLO_FUZZ_SECONDS)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
shared="$root/../shared"
seconds=${1:-${TAVLO_FUZZ_SECONDS:-60}}
build="$root/build-fuzz"
jobs=$(nproc)

# One run at a time: a second one (another engineer's test run) waits rather than rebuilding the
# targets and emptying the seeds and scratch folders under the first.
mkdir -p "$build"
exec 9> "$build/run-fuzzers.lock"
flock 9

# The fast paths are checked as they run here too: an input they take otherwise than the passes as
# laid out is a finding.
CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTAVLO_FUZZ=ON -DTAVLO_WINDOW=OFF -DTAVLO_TESTS=OFF -DTAVLO_CHECK_FAST_PATHS=ON > /dev/null
cmake --build "$build" -j "$jobs" --target record_reader_fuzz conversion_fuzz p21_fuzz

# The option byte of the conversion target from a conformance case's tavlo-batch options.
option_byte() {
  local byte=16 option
  for option in $(cat "$1" 2>/dev/null); do
    case "$option" in
      --fullwidth-yen) byte=$((byte | 1)) ;;
      --strip-layer-numbers) byte=$((byte | 2)) ;;
      --renumber) byte=$((byte | 4)) ;;
      --sxf-colour-numbers) byte=$((byte | 8)) ;;
    esac
  done
  echo "$byte"
}

# Writes one seed: an option byte (or none) in front of a drawing's bytes.
seed() {  # seed OUT_FILE BYTE|- DRAWING
  if [ "$2" = - ]; then
    cat "$3" > "$1"
  else
    { printf "\\$(printf '%03o' "$2")"; cat "$3"; } > "$1"
  fi
}

# The seeds are made afresh from where the drawings live; none of them is copied into the sources.
seeds="$build/seeds"
rm -rf "$seeds"
mkdir -p "$seeds/record_reader" "$seeds/conversion" "$seeds/p21"
n=0
while IFS= read -r -d '' drawing; do
  n=$((n + 1))
  seed "$seeds/record_reader/$n" - "$drawing"
  seed "$seeds/conversion/$n-plain" 0 "$drawing"
  seed "$seeds/conversion/$n-repaired" 31 "$drawing"
  seed "$seeds/conversion/$n-drawing-dxf" 32 "$drawing"
  seed "$seeds/conversion/$n-html" 80 "$drawing"
  seed "$seeds/conversion/$n-both-ways" 128 "$drawing"
  python3 "$root/bench/write_p21.py" "$drawing" "$seeds/p21/$n.p21" 2> /dev/null || rm -f "$seeds/p21/$n.p21"
done < <(find "$root/tests" "$root/examples" "$shared/corpus/sfc" -type f -iname '*.sfc' -print0 2>/dev/null)
while IFS= read -r -d '' drawing; do
  cp "$drawing" "$seeds/p21/"
done < <(find "$shared/corpus/p21" -type f -iname '*.p21' -print0 2>/dev/null)
for case_dir in "$shared"/conformance/cases/*/; do
  [ -f "$case_dir/drawing.sfc" ] || continue
  name=$(basename "$case_dir")
  seed "$seeds/record_reader/$name" - "$case_dir/drawing.sfc"
  seed "$seeds/conversion/$name" "$(option_byte "$case_dir/options")" "$case_dir/drawing.sfc"
done
# Every input that ever broke a target is a seed of both again.
for kept in "$here"/regressions/*; do
  [ -f "$kept" ] && [ "$(basename "$kept")" != README.md ] || continue
  cp "$kept" "$seeds/record_reader/"
  cp "$kept" "$seeds/conversion/"
  cp "$kept" "$seeds/p21/"
done

# The conversions write their scratch folders here; an aborted run cannot clean up after itself.
scratch=$(mktemp -d "$build/scratch-XXXXXX")

failed=0
for target in record_reader conversion p21; do
  corpus="$build/corpus/$target"
  artifacts="$build/artifacts/$target"
  mkdir -p "$corpus" "$artifacts"
  rm -f "$artifacts"/*
  log="$build/$target-fuzz.log"
  echo "== fuzzing $target for ${seconds}s ($(ls "$seeds/$target" | wc -l) seeds, log: $log)"
  status=0
  TMPDIR="$scratch" ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    "$build/fuzz/${target}_fuzz" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=60 \
    -dict="$here/$([ "$target" = p21 ] && echo p21 || echo sfc).dict" -print_final_stats=1 -artifact_prefix="$artifacts/" \
    "$corpus" "$seeds/$target" > "$log" 2>&1 || status=$?
  grep -a -E "DONE" "$log" | tail -1 || true
  found=0
  for artifact in "$artifacts"/*; do
    [ -f "$artifact" ] || continue
    found=1
    kept="$here/regressions/$target-$(basename "$artifact")"
    cp "$artifact" "$kept"
    echo "$target: $(basename "$artifact" | cut -d- -f1) found; the input is kept as ${kept#"$root"/}"
  done
  if [ "$status" -ne 0 ] || [ "$found" -ne 0 ]; then
    failed=1
    echo "$target: the fuzzer stopped with status $status; its report:"
    grep -a -E -A 40 '^==[0-9]+==ERROR|runtime error|invariant broken|ALARM|out-of-memory|deadly signal' "$log" |
      head -60 || tail -40 "$log"
  fi
done
rm -rf "$scratch"

if [ "$failed" -ne 0 ]; then
  echo "fuzzing found a fault: see above; tests/fuzz_regressions_test.cpp replays the kept inputs"
  exit 1
fi
echo "fuzzing: no fault found"
