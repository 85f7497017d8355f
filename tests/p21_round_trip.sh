#!/usr/bin/env bash
# Drawings written again in the P21 form (bench/write_p21.py) convert to the same layer template and
# usage report as their SFC form: the repository's drawings, small generated ones of every benchmark
# workload, and the real drawing when the shared corpus is beside the repository.
set -euo pipefail
program=$1
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/tavlo-p21-round-trip-XXXXXX")
trap 'rm -rf "$work"' EXIT

drawings=("$root/examples/sample.sfc" "$root/tests/golden/plan.sfc" "$root/tests/golden/bare.sfc")
python3 "$root/bench/generate_drawing.py" plain "$work/plain.sfc" --seed 3 --size-mb 0.5
python3 "$root/bench/generate_drawing.py" cycles "$work/cycles.sfc" --seed 3 --size-mb 0.5 --partials 4
python3 "$root/bench/generate_drawing.py" figures "$work/figures.sfc" --seed 3 --figures 20 --placements 200
drawings+=("$work/plain.sfc" "$work/cycles.sfc" "$work/figures.sfc")
real="$root/../shared/corpus/sfc/D0LS004Z.SFC"
[ -f "$real" ] && drawings+=("$real")

failed=0
for drawing in "${drawings[@]}"; do
  name=$(basename "${drawing%.*}")
  mkdir -p "$work/$name/sfc" "$work/$name/p21"
  cp "$drawing" "$work/$name/sfc/$name.sfc"
  python3 "$root/bench/write_p21.py" "$drawing" "$work/$name/p21/$name.p21"
  for form in sfc p21; do
    "$program" --yes --work-dir "$work/$name/work-$form" "$work/$name/$form/$name.$form" > /dev/null 2> "$work/$name/$form.log" || {
      echo "$name.$form: the conversion failed:"
      cat "$work/$name/$form.log"
      failed=1
    }
  done
  for output in "B$name.dxf" "B$name.csv"; do
    if ! cmp -s "$work/$name/sfc/$output" "$work/$name/p21/$output"; then
      echo "$name: $output differs between the SFC and the P21 form"
      diff <(iconv -f CP932 -t UTF-8 "$work/$name/sfc/$output") <(iconv -f CP932 -t UTF-8 "$work/$name/p21/$output") | head -20
      failed=1
    fi
  done
done
[ "$failed" -eq 0 ] && echo "${#drawings[@]} drawings: the same template and report from their P21 form"
exit "$failed"
