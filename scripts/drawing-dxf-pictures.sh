#!/usr/bin/env bash
# Pictures of the corpus drawing's DXF as three readers draw it, for docs/: ezdxf's drawing add-on
# (docs/drawing-dxf.png), LibreCAD's headless dxf2pdf (docs/drawing-dxf-librecad.png) and LibreOffice
# Draw's DXF import (docs/drawing-dxf-libreoffice.png). Installs LibreOffice Draw and the Noto CJK
# fonts when they are missing (the test command needs neither), builds tavlo-batch and converts
# ../shared/corpus/sfc/D0LS004Z.SFC (or the drawing given) with --drawing-dxf.
# Usage: scripts/drawing-dxf-pictures.sh [DRAWING.sfc]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
drawing=$(realpath "${1:-../shared/corpus/sfc/D0LS004Z.SFC}")
scripts/install-deps.sh
missing=()
for p in libreoffice-draw fonts-noto-cjk; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build build --target tavlo-batch > /dev/null

folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
name=$(basename "$drawing")
cp "$drawing" "$folder/$name"
build/tavlo-batch --yes --work-dir "$folder" --drawing-dxf "$folder/$name" > /dev/null
dxf="$folder/B${name%%.*}_drawing.dxf"

# The sheet cut out of the page and made as wide as the others.
fit() { convert "$1" -trim +repage -bordercolor white -border 12 -resize 1200x "$2"; }

/usr/bin/python3 tests/drawing_dxf_check.py "$folder/$name" "$dxf" "$folder/ezdxf.png"
convert "$folder/ezdxf.png" -resize 1200x "$root/docs/drawing-dxf.png"

/usr/bin/python3 tests/drawing_dxf_check.py --librecad "$dxf" "$folder/librecad-page.png" 300
fit "$folder/librecad-page.png" "$root/docs/drawing-dxf-librecad.png"

mkdir -p "$folder/libreoffice"
HOME="$folder" soffice --headless --convert-to pdf --outdir "$folder/libreoffice" "$dxf" > /dev/null 2>&1
pdftoppm -r 300 -png -singlefile "$folder/libreoffice/$(basename "${dxf%.dxf}").pdf" "$folder/libreoffice-page"
fit "$folder/libreoffice-page.png" "$root/docs/drawing-dxf-libreoffice.png"

echo "Wrote docs/drawing-dxf.png, docs/drawing-dxf-librecad.png and docs/drawing-dxf-libreoffice.png"
