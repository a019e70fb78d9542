#!/bin/bash
# Runs a command with openbox managing the windows of the display in DISPLAY, as a desktop
# has it: with_openbox.sh <command> [arguments...]. The command starts once the window
# manager has named its check window on the root; the command's exit status is the script's.
set -u
openbox --sm-disable >"${TMPDIR:-/tmp}/velmora-openbox.$$.log" 2>&1 &
manager=$!
stop() {
  kill "$manager" 2>/dev/null
  wait "$manager" 2>/dev/null
  rm -f "${TMPDIR:-/tmp}/velmora-openbox.$$.log"
}
trap stop EXIT
for _ in $(seq 100); do
  if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then break; fi
  if ! kill -0 "$manager" 2>/dev/null; then
    echo "with_openbox.sh: openbox did not start:" >&2
    cat "${TMPDIR:-/tmp}/velmora-openbox.$$.log" >&2
    exit 1
  fi
  sleep 0.1
done
"$@"
