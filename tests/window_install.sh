#!/bin/sh
# Installs the build into a fresh prefix and checks what the desktop gets from it: both programs, the
# desktop entry, the MIME type of the drawings (registered in the prefix's MIME database), the icon,
# and the manual with the README and the licence. Usage: window_install.sh BUILD_FOLDER
set -eu

build=$1
prefix=$(mktemp -d "${TMPDIR:-/tmp}/tavlo-install.XXXXXX")
trap 'rm -rf "$prefix"' EXIT
fail() { echo "$*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null
for program in tavlo tavlo-batch; do
  [ -x "$prefix/bin/$program" ] || fail "bin/$program is not installed"
done
for file in share/applications/tavlo.desktop share/mime/packages/tavlo.xml \
            share/icons/hicolor/scalable/apps/tavlo.svg \
            share/doc/tavlo/manual.html share/doc/tavlo/README.md share/doc/tavlo/LICENSE; do
  [ -s "$prefix/$file" ] || fail "$file is not installed"
done
"$prefix/bin/tavlo-batch" --version | grep -q '^tavlo-batch [0-9]' || fail "the installed tavlo-batch tells no version"

entry="$prefix/share/applications/tavlo.desktop"
if command -v desktop-file-validate >/dev/null; then desktop-file-validate "$entry"; fi
if command -v xmllint >/dev/null; then xmllint --noout "$prefix/share/mime/packages/tavlo.xml"; fi

# Every type the desktop entry takes is known to the MIME database the installation updated, with
# the drawings' names and their first line.
types=$(sed -n 's/^MimeType=//p' "$entry" | tr ';' ' ')
[ -n "$types" ] || fail "the desktop entry takes no MIME type"
if command -v update-mime-database >/dev/null; then
  for type in $types; do
    # Each type's drawings are named by its last word: application/x-sxf-p21 is *.p21.
    grep -q "^[0-9]*:$type:\*\.${type##*-}$" "$prefix/share/mime/globs2" || fail "$type is not in the MIME database"
    [ -s "$prefix/share/mime/application/${type#application/}.xml" ] || fail "$type has no entry of its own"
  done
  grep -q 'ISO-10303-21;' "$prefix/share/mime/magic" || fail "the drawings' first line is not in the MIME magic"
fi
echo "installed and registered in $prefix"
