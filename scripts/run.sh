#!/usr/bin/env bash
# Builds the application's targets in the tree the tests use and starts it. Without a display
# it starts Xvfb on a free display that Xvfb picks itself, and says which one.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/configure.sh
cmake --build build/test --target tavelund
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  log=$(mktemp "${TMPDIR:-/tmp}/tavelund-xvfb-XXXXXX.log")
  exec {dfd}<> <(:)
  Xvfb -displayfd "$dfd" -screen 0 1600x1000x24 -nolisten tcp >"$log" 2>&1 &
  xvfb_pid=$!
  trap 'kill "$xvfb_pid" 2>/dev/null || true; rm -f "$log"' EXIT
  if ! read -r -t 20 -u "$dfd" number || ! kill -0 "$xvfb_pid" 2>/dev/null; then
    echo "run.sh: Xvfb did not start:" >&2
    cat "$log" >&2
    exit 1
  fi
  exec {dfd}<&-
  export DISPLAY=":$number"
  echo "No display found: Tavelund runs under Xvfb on DISPLAY=$DISPLAY"
  echo "Screenshot: DISPLAY=$DISPLAY xwd -root -silent | convert xwd:- tavelund.png"
fi
build/test/tavelund
