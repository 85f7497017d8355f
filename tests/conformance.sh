#!/usr/bin/env bash
# Runs the shared conformance cases against tavlo-batch, leaving out the cases listed in
# conformance-exceptions.txt (each with the reason why our behaviour differs on purpose).
# Exits 77 (skipped) when the suite is not there, as it lies outside the repository.
set -u
program=$1
suite=$2
here=$(cd "$(dirname "$0")" && pwd)
if [ ! -x "$suite/run.sh" ] && [ ! -f "$suite/run.sh" ]; then
  echo "skipped: the conformance suite is not at $suite (it lies outside the repository)"; exit 77
fi
skip=$(grep -v '^#' "$here/conformance-exceptions.txt" 2>/dev/null | awk '{print $1}')
cases=()
for c in "$suite"/cases/*; do
  name=$(basename "$c")
  if printf '%s\n' $skip | grep -qx "$name"; then echo "left out: $name"; continue; fi
  cases+=("$c")
done
exec bash "$suite/run.sh" "$program" "${cases[@]}"
