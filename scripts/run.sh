#!/usr/bin/env bash
# Builds the application's targets in the tree the tests use and starts it. Without a display
# it starts Xvfb on a free display that Xvfb picks itself, and says which one.
#
# --demo: for a first look without a cluster of your own. Starts the project's seeded test
# Kubernetes API server and Talos server (as the desktop tour does) with stand-ins for helm,
# argocd and hubble first on PATH, and opens the window on a temporary HOME that holds one
# profile ("tour") for them. The servers and the temporary HOME go when the window closes.
set -euo pipefail
demo=0
case "${1:-}" in
  "") ;;
  --demo) demo=1 ;;
  *) echo "usage: $0 [--demo]" >&2; exit 2 ;;
esac
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/configure.sh
if [ "$demo" -eq 1 ]; then
  cmake --build build/test --target tavelund tour-servers
else
  cmake --build build/test --target tavelund
fi

xvfb_pid="" servers_pid="" work=""
cleanup() {
  # The servers run in a process group of their own: it goes whole.
  if [ -n "$servers_pid" ]; then
    kill -TERM -- "-$servers_pid" 2>/dev/null || true
    wait "$servers_pid" 2>/dev/null || true
  fi
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  [ -n "$work" ] && rm -rf "$work"
  return 0
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

work=$(mktemp -d "${TMPDIR:-/tmp}/tavelund-run-XXXXXX")
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec {dfd}<> <(:)
  Xvfb -displayfd "$dfd" -screen 0 1600x1000x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  if ! read -r -t 20 -u "$dfd" number || ! kill -0 "$xvfb_pid" 2>/dev/null; then
    echo "run.sh: Xvfb did not start:" >&2
    cat "$work/xvfb.log" >&2
    exit 1
  fi
  exec {dfd}<&-
  export DISPLAY=":$number"
  echo "No display found: Tavelund runs under Xvfb on DISPLAY=$DISPLAY"
  echo "Screenshot: DISPLAY=$DISPLAY xwd -root -silent | convert xwd:- tavelund.png"
fi

if [ "$demo" -eq 0 ]; then
  build/test/tavelund
  exit $?
fi

home="$work/home"
mkdir -p "$home"
setsid build/test/tests/desktop/tour-servers --dir "$work" --config "$home/.config/tavelund" \
  --source "$PWD" >"$work/servers.log" 2>&1 &
servers_pid=$!
for _ in $(seq 200); do
  [ -f "$work/ready" ] && break
  kill -0 "$servers_pid" 2>/dev/null || break
  sleep 0.1
done
if [ ! -f "$work/ready" ]; then
  echo "run.sh: the demo servers did not start:" >&2
  cat "$work/servers.log" >&2
  exit 1
fi
fakes=$(head -n 1 "$work/ready")
echo "Demo: $(head -n 1 "$work/servers.log")"
echo "Demo: HOME=$home holds the profile \"tour\"; in Clusters select it and press Set Active."
# The session file goes under HOME too, and the Helm, GitOps and Hubble views run the stand-ins:
# a real helm would act on whatever cluster its own configuration names.
status=0
HOME="$home" PATH="$fakes:$PATH" env -u XDG_CONFIG_HOME build/test/tavelund || status=$?
exit "$status"
