#!/usr/bin/env bash
# Drives the real tavelund binary under Xvfb the way a desktop test tool does, through the
# accessibility bus: seeded test Kubernetes and Talos servers with a stored profile, the profile
# made active in the Clusters view, every view and Operations sub-view visited and loaded, a few
# views again in dark mode, a few audited actions, a normal quit, then session.json and audit.log
# checked. Prints the application's resident memory after the tour. The same run is the
# DesktopTour.RealBinary test.
#
# Saves a screenshot of the window (at its default 1200x800) per view, light and dark, into
# FOLDER; without one into a folder under /tmp, so the checkout stays clean. The README's
# pictures: scripts/tour-desktop.sh docs/screenshots
set -euo pipefail
# The folder as the caller named it, before the checkout becomes the working directory.
out=$(realpath -m "${1:-${TMPDIR:-/tmp}/tavelund-screenshots}")
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/configure.sh
cmake --build build/test --target tavelund tour-servers -j "$(nproc)"

# Taken into a folder of their own and moved only after a tour without faults, so a failed run
# leaves the target as it was.
shots=$(mktemp -d "${TMPDIR:-/tmp}/tavelund-shots-XXXXXX")
trap 'rm -rf "$shots"' EXIT
tests/desktop/run_tour.sh --app build/test/tavelund \
  --servers build/test/tests/desktop/tour-servers --source "$PWD" --shots "$shots"
mkdir -p "$out"
cp "$shots"/*.png "$out"/
echo "Screenshots: $out/"
