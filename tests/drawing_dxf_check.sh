#!/usr/bin/env bash
# Converts a drawing with tavlo-batch --drawing-dxf in a fresh folder, then has ezdxf read and check
# the drawing's DXF against the drawing; with "picture", ezdxf renders it to a picture there, and with
# "librecad", LibreCAD renders it instead (and ezdxf's check is left to the other tests).
# Usage: drawing_dxf_check.sh PROGRAM DRAWING.sfc [picture|librecad]
# Exits 77 (skipped) when the drawing is not there, as the shared corpus is not in a plain clone.
set -eu
program=$1
drawing=$2
mode=${3:-}
if [ ! -f "$drawing" ]; then
  echo "skipped: $drawing is not there (the shared corpus lies outside the repository)"
  exit 77
fi
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
name=$(basename "$drawing")
cp "$drawing" "$folder/$name"
"$program" --yes --work-dir "$folder" --drawing-dxf "$folder/$name"
check="$(dirname "$0")/drawing_dxf_check.py"
dxf="$folder/B${name%%.*}_drawing.dxf"
case "$mode" in
  librecad) /usr/bin/python3 "$check" --librecad "$dxf" "$folder/librecad.png" ;;
  picture) /usr/bin/python3 "$check" "$folder/$name" "$dxf" "$folder/picture.png" ;;
  *) /usr/bin/python3 "$check" "$folder/$name" "$dxf" ;;
esac
