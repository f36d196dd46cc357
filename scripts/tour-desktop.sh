#!/usr/bin/env bash
# Drives the real tavelund binary under Xvfb the way a user would: types a profile for a test
# Kubernetes API server into the Clusters view, makes it active, visits every view with the
# keyboard shortcuts and the sidebar, saves a screenshot of each in OUT (default
# build/desktop-tour) and prints the application's resident memory after the tour.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVELUND_BUILD_TESTS=ON \
  >/dev/null
cmake --build build/test --target tavelund kube-test-server -j "$(nproc)"

out=${1:-build/desktop-tour}
mkdir -p "$out"
work=$(mktemp -d)
display=":$((200 + RANDOM % 100))"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

build/test/tests/fixtures/kube_api_server/kube-test-server --dir "$work" >"$work/server.log" 2>&1 &
pids+=($!)
Xvfb "$display" -screen 0 1400x900x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -f "$work/kubeconfig" ] && break; sleep 0.1; done
sleep 1
export DISPLAY=$display
mkdir -p "$work/home"
HOME="$work/home" build/test/tavelund >"$work/app.log" 2>&1 &
app=$!
pids+=($app)
sleep 3

click() { xdotool mousemove "$1" "$2" click 1; sleep 0.4; }
type() { xdotool type --delay 15 "$1"; }
shot() { xwd -root -silent | convert xwd:- "$out/$1.png"; }

# The Clusters form: id, name, type, kubeconfig; Save Cluster; the new row; Set Active.
click 735 478 && type tour
click 735 512 && type "Tour cluster"
click 735 546 && xdotool key ctrl+a && type kubernetes
click 735 580 && type "$work/kubeconfig"
click 217 716
click 300 266
click 417 716
sleep 1
shot clusters

views=(workloads:ctrl+2 security:ctrl+3 cluster:ctrl+4 operations:ctrl+5 audit:ctrl+6
  helm:ctrl+8 gitops:ctrl+9 events:ctrl+0 insights:ctrl+shift+r operators:ctrl+7)
for v in "${views[@]}"; do
  xdotool key "${v#*:}"
  sleep 0.5
  xdotool key ctrl+r
  sleep 1
  shot "${v%%:*}"
done
# Views without a shortcut: their sidebar rows.
for v in rbac:10 hubble:11 plugins:13; do
  click 80 $((53 + 32 * ${v#*:}))
  sleep 1
  shot "${v%%:*}"
done
for n in 1 2 3 4; do
  xdotool key "ctrl+shift+$n"
  sleep 0.5
  shot "ops-$n"
done

rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$app/status")
echo "Screenshots: $out/"
echo "tavelund resident memory after the tour: $((rss / 1024)) MiB"
