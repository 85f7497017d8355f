#!/usr/bin/env bash
# Converts a drawing with tavlo-batch --drawing-dxf in a fresh folder, then has ezdxf read and check
# the drawing's DXF against the drawing, and with a third argument render it to a picture there.
# Usage: drawing_dxf_check.sh PROGRAM DRAWING.sfc [picture]
# Exits 77 (skipped) when the drawing is not there, as the shared corpus is not in a plain clone.
set -eu
program=$1
drawing=$2
if [ ! -f "$drawing" ]; then
  echo "skipped: $drawing is not there (the shared corpus lies outside the repository)"
  exit 77
fi
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
name=$(basename "$drawing")
cp "$drawing" "$folder/$name"
"$program" --yes --work-dir "$folder" --drawing-dxf "$folder/$name"
picture=()
[ $# -ge 3 ] && picture=("$folder/picture.png")
/usr/bin/python3 "$(dirname "$0")/drawing_dxf_check.py" "$folder/$name" "$folder/B${name%%.*}_drawing.dxf" "${picture[@]}"
