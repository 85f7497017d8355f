#!/usr/bin/env bash
# Installs what is missing, builds tavlo and converts the sample drawing of examples/, then says where
# the outputs went.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --build-only
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVLO_WINDOW=ON -DTAVLO_TESTS=OFF \
  -DTAVLO_CHECK_FAST_PATHS=OFF > /dev/null
cmake --build build
out=out/sample
rm -rf "$out" && mkdir -p "$out"
cp examples/sample.sfc "$out/"
build/tavlo-batch --yes --work-dir "$out" --fullwidth-yen --strip-layer-numbers "$out/sample.sfc"
echo
echo "Converted examples/sample.sfc; the outputs are in $out/:"
for f in "$out"/Bsample.dxf "$out"/Bsample.csv "$out"/Bsample.sfc; do
  [ -e "$f" ] && echo "  $f  ($(wc -c < "$f") bytes)"
done
echo "The window: build/tavlo (its work folder is ~/.cache/tavlo/MEMO/)."
