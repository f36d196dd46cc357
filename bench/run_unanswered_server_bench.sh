#!/usr/bin/env bash
# Runs unanswered_server_bench in a private D-Bus session, where the accessibility bus that its
# window driver needs starts on demand, on a private Xvfb.
#   bench/run_unanswered_server_bench.sh BUILD_DIR [ROUNDS]
set -euo pipefail
build=${1:?usage: $0 BUILD_DIR [ROUNDS]}
rounds=${2:-3}
work=$(mktemp -d "${TMPDIR:-/tmp}/tavelund-bench-XXXXXX")
xvfb=""
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
exec {dfd}<> <(:)
Xvfb -displayfd "$dfd" -screen 0 1400x900x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
read -r -t 20 -u "$dfd" number || { echo "Xvfb did not start:"; cat "$work/xvfb.log"; exit 1; }
exec {dfd}<&-
unset AT_SPI_BUS_ADDRESS
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
dbus-run-session -- env DISPLAY=":$number" "$build/bench/unanswered_server_bench" "$rounds"
