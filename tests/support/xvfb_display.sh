#!/bin/bash
# Runs a command on a virtual X display of its own, without a window manager:
#   xvfb_display.sh <screen, as 1024x768x24> <command> [arguments...]
# The X server picks a free display number itself (-displayfd) and says it once it accepts
# connections, so runs started together never share a display, as picking a number by
# looking for lock files beforehand can. The display answers only to this run's cookie.
# The command's exit status is the script's; 1 when the display could not be started.
set -u
screen="$1"
shift
folder=$(mktemp -d -t velmora-xvfb.XXXXXX) || exit 1
server=
stop() {
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null
    wait "$server" 2>/dev/null
  fi
  rm -rf "$folder"
}
trap stop EXIT
trap "exit 143" TERM
trap "exit 130" INT

export XAUTHORITY="$folder/Xauthority"
cookie=$(mcookie)
# The server takes every cookie of its file whatever display it names; clients look for
# their display's, added once the number is known.
touch "$XAUTHORITY"
xauth -q add :0 . "$cookie" || exit 1
# -noreset: the server otherwise resets each time its last client leaves, and a program that
# connects during the reset (while a test's xdotool has just looked for its window) is refused.
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset -auth "$XAUTHORITY" 3>"$folder/display" 2>"$folder/server.log" &
server=$!
for _ in $(seq 300); do
  if grep -q '^[0-9][0-9]*$' "$folder/display" 2>/dev/null; then break; fi
  if ! kill -0 "$server" 2>/dev/null; then
    echo "xvfb_display.sh: Xvfb did not start:" >&2
    cat "$folder/server.log" >&2
    server=
    exit 1
  fi
  sleep 0.1
done
number=$(head -n 1 "$folder/display")
if [ -z "$number" ]; then
  echo "xvfb_display.sh: Xvfb gave no display number within 30 s" >&2
  exit 1
fi
xauth -q add ":$number" . "$cookie" || exit 1
DISPLAY=":$number" "$@"
