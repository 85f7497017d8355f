#!/usr/bin/env bash
# Converts a drawing with tavlo-batch in a fresh folder, then has ezdxf read and check its layer template.
# Usage: ezdxf_check.sh PROGRAM DRAWING.sfc EXPECTATIONS.json [tavlo-batch options...]
set -eu
program=$1
drawing=$2
expectations=$3
shift 3
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
name=$(basename "$drawing")
cp "$drawing" "$folder/$name"
"$program" --yes --work-dir "$folder" "$@" "$folder/$name"
/usr/bin/python3 "$(dirname "$0")/ezdxf_check.py" "$folder/B${name%%.*}.dxf" "$expectations"
