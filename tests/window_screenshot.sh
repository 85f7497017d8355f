#!/bin/sh
# Starts the window under a virtual X server with three drawings given on its command line, starts
# their batch from the keyboard, answers the first message's box (its text hidden for the rest of the
# batch), and takes a screenshot of the window with the summary over it; prints where it is kept.
# Usage: window_screenshot.sh PROGRAM OUTPUT_FOLDER
set -eu

program=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
out_folder=$2
for tool in xvfb-run import identify convert xdotool; do
  if ! command -v $tool >/dev/null; then
    echo "xvfb-run, ImageMagick's import, identify and convert, and xdotool are needed" >&2
    exit 77
  fi
done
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
for name in sample.sfc D0LS004Z.SFC plan.sfc plan.rev2.sfc; do cp "$here/../examples/sample.sfc" "$home/$name"; done
export HOME="$home" XDG_CACHE_HOME="$run_folder/cache" XDG_CONFIG_HOME="$run_folder/config"

# The real window on X, whatever platform the caller's environment asks Qt for.
export QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY
export TAVLO_PROGRAM="$program" TAVLO_SHOT="$shot" TAVLO_RUN="$home"
xvfb-run -a -s "-screen 0 800x520x24 -dpi 96" sh -c '
  cd "$TAVLO_RUN"
  "$TAVLO_PROGRAM" sample.sfc D0LS004Z.SFC plan.rev2.sfc &
  pid=$!
  # Waits for a window whose name matches $1 to show; false when it does not come.
  shows() {
    tries=0
    while [ $tries -lt 80 ]; do
      kill -0 $pid 2>/dev/null || { echo "the program ended early" >&2; return 1; }
      if xdotool search --onlyvisible --name "$1" >/dev/null 2>&1; then sleep 0.5; return 0; fi
      sleep 0.25
      tries=$((tries + 1))
    done
    echo "no window named $1 appeared" >&2
    return 1
  }
  # Focus starts in the list of drawings, where the three given are selected: Enter starts.
  # Without a window manager nothing gives the window the keyboard: it is given it here.
  shows "ＴＡＶＬＯ" && xdotool search --onlyvisible --name "ＴＡＶＬＯ" windowfocus --sync &&
    xdotool key Return &&
    # The first drawing'"'"'s message: 「このメッセージを以後表示しない」 ticked, then OK.
    shows " - TAVLO\$" && xdotool key shift+Tab space Return &&
    # The other drawings say the same: they convert without a box, and the summary follows.
    sleep 1 && shows "^TAVLO\$" &&
    import -window root "$TAVLO_SHOT.tmp.png" &&
    convert "$TAVLO_SHOT.tmp.png" -trim +repage "$TAVLO_SHOT"
  rm -f "$TAVLO_SHOT.tmp.png"
  kill $pid 2>/dev/null || true
  wait $pid 2>/dev/null || true
'
if [ ! -s "$shot" ]; then
  echo "no summary appeared" >&2
  exit 1
fi
echo "screenshot: $shot"
