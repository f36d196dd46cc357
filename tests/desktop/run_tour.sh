#!/usr/bin/env bash
# Runs the desktop tour on the real binary: an X server (Xvfb), the tour's servers with the
# stored profile, and tour_driver.py in a private D-Bus session, where the accessibility bus
# starts on demand. Stops everything it started, also on failure. Exit 77: a needed tool is
# not installed.
#   run_tour.sh --app BIN --servers TOUR_SERVERS --source SOURCE_DIR [--shots DIR]
set -euo pipefail
case "$0" in */*) here=$(cd "${0%/*}" && pwd) ;; *) here=$PWD ;; esac
app="" servers="" source="" shots=""
while [ $# -gt 0 ]; do
  case "$1" in
    --app) app=$2 ;;
    --servers) servers=$2 ;;
    --source) source=$2 ;;
    --shots) shots=$2 ;;
    *) echo "usage: $0 --app BIN --servers TOUR_SERVERS --source DIR [--shots DIR]" >&2; exit 2 ;;
  esac
  shift 2
done
[ -n "$app" ] && [ -n "$servers" ] && [ -n "$source" ] || { echo "$0: missing arguments" >&2; exit 2; }

missing=()
for tool in Xvfb dbus-run-session xdotool xwd convert; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
[ -x /usr/libexec/at-spi-bus-launcher ] || missing+=(at-spi-bus-launcher)
/usr/bin/python3 -c 'import pyatspi, Xlib' 2>/dev/null || missing+=("python3 pyatspi/Xlib")
if [ ${#missing[@]} -gt 0 ]; then
  echo "skipped: not installed: ${missing[*]} (scripts/install-deps.sh installs them)"
  exit 77
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/tavelund-tour-XXXXXX")
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM INT

# Xvfb picks a free display number and writes it to the pipe.
exec {dfd}<> <(:)
Xvfb -displayfd "$dfd" -screen 0 1400x900x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
read -r -t 20 -u "$dfd" number || { echo "Xvfb did not start:"; cat "$work/xvfb.log"; exit 1; }
exec {dfd}<&-
export DISPLAY=":$number"

home="$work/home"
mkdir -p "$home"
"$servers" --dir "$work" --config "$home/.config/tavelund" --source "$source" \
  >"$work/servers.log" 2>&1 &
pids+=($!)
for _ in $(seq 200); do [ -f "$work/ready" ] && break; sleep 0.1; done
[ -f "$work/ready" ] || { echo "tour-servers did not start:"; cat "$work/servers.log"; exit 1; }
fakes=$(head -n 1 "$work/ready")

args=(--app "$app" --home "$home" --fakes "$fakes")
[ -n "$shots" ] && args+=(--shots "$shots")
status=0
# A desktop's own accessibility bus would bypass the private session. The bus services started
# on demand get no DISPLAY: they find each other over D-Bus and need not outlive the X server.
unset AT_SPI_BUS_ADDRESS
# The accessibility bus puts its socket there: one of its own for each run.
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
env -u DISPLAY dbus-run-session -- env DISPLAY="$DISPLAY" \
  /usr/bin/python3 "$here/tour_driver.py" "${args[@]}" &
pids+=($!)
wait $! || status=$?
if [ "$status" -ne 0 ] && [ -f "$home/tavelund.log" ]; then
  echo "--- tavelund output:"
  tail -n 40 "$home/tavelund.log"
fi
exit "$status"
