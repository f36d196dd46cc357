#!/bin/sh
# Runs a test program against a private Secret Service: its own dbus session, a fresh home and
# an unlocked gnome-keyring daemon, so the user's own keyring is never touched.
set -eu

if [ $# -lt 1 ]; then
  echo "usage: $0 TEST_PROGRAM [ARGS...]" >&2
  exit 2
fi
for tool in dbus-run-session gnome-keyring-daemon; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "$tool is not installed (see scripts/install-deps.sh)" >&2
    exit 1
  fi
done

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT INT TERM

# The keyring daemon leaves with the session bus when the program ends.
HOME="$home" XDG_RUNTIME_DIR="$home/run" XDG_DATA_HOME="$home/data" \
  dbus-run-session -- sh -c '
    mkdir -m 700 "$XDG_RUNTIME_DIR"
    eval "$(printf %s tavelund-test | gnome-keyring-daemon --unlock --components=secrets)"
    "$@"' sh "$@"
