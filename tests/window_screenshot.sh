#!/bin/sh
# Starts the window under a virtual X server, takes a screenshot of the screen once the window shows,
# and prints where it is kept. Usage: window_screenshot.sh PROGRAM OUTPUT_FOLDER
set -eu

program=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
out_folder=$2
if ! command -v xvfb-run >/dev/null || ! command -v import >/dev/null || ! command -v identify >/dev/null; then
  echo "xvfb-run and ImageMagick's import and identify are needed" >&2
  exit 77
fi
mkdir -p "$out_folder"
out_folder=$(cd "$out_folder" && pwd)
shot="$out_folder/window.png"
rm -f "$shot"

# The program keeps its work folder and settings in the user's folders, and opens at the home folder
# the first time: give it a home of its own under the temporary folder, with a few drawings in it.
here=$(cd "$(dirname "$0")" && pwd)
run_folder=$(mktemp -d "${TMPDIR:-/tmp}/tavlo-shot.XXXXXX")
trap 'rm -rf "$run_folder"' EXIT
home="$run_folder/図面"
mkdir -p "$home/old" "$run_folder/cache" "$run_folder/config"
for name in sample.sfc D0LS004Z.SFC plan.rev2.sfc; do cp "$here/../examples/sample.sfc" "$home/$name"; done
cp "$here/../examples/sample.sfc" "$home/Bsample.sfc"  # a repaired copy: not listed
export HOME="$home" XDG_CACHE_HOME="$run_folder/cache" XDG_CONFIG_HOME="$run_folder/config"

# The real window on X, whatever platform the caller's environment asks Qt for.
export QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY
export TAVLO_PROGRAM="$program" TAVLO_SHOT="$shot" TAVLO_RUN="$home"
xvfb-run -a -s "-screen 0 640x400x24 -dpi 96" sh -c '
  cd "$TAVLO_RUN"
  "$TAVLO_PROGRAM" &
  pid=$!
  tries=0
  # The root window is one flat colour until the window has been drawn.
  while [ $tries -lt 40 ]; do
    sleep 0.25
    tries=$((tries + 1))
    kill -0 $pid 2>/dev/null || { echo "the program ended before it showed its window" >&2; exit 1; }
    import -window root "$TAVLO_SHOT.tmp.png"
    colours=$(identify -format %k "$TAVLO_SHOT.tmp.png")
    if [ "$colours" -gt 16 ]; then
      sleep 0.5
      import -window root -crop 640x400+0+0 +repage "$TAVLO_SHOT"
      break
    fi
  done
  rm -f "$TAVLO_SHOT.tmp.png"
  kill $pid
  wait $pid 2>/dev/null || true
'
if [ ! -s "$shot" ]; then
  echo "no window appeared" >&2
  exit 1
fi
echo "screenshot: $shot"
