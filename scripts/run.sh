#!/usr/bin/env bash
# Builds Tavelund and starts it; without a display it starts under Xvfb and says which one.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build/app -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVELUND_BUILD_TESTS=OFF >/dev/null
cmake --build build/app --target tavelund
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  display=":$(( 90 + RANDOM % 100 ))"
  Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  trap 'kill "$xvfb_pid" 2>/dev/null || true' EXIT
  sleep 1
  export DISPLAY="$display"
  echo "No display found: Tavelund runs under Xvfb on DISPLAY=$display"
fi
build/app/tavelund
