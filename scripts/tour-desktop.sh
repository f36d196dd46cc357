#!/usr/bin/env bash
# Drives the real tavelund binary under Xvfb the way a desktop test tool does, through the
# accessibility bus: seeded test Kubernetes and Talos servers with a stored profile, the profile
# made active in the Clusters view, every view and Operations sub-view visited and loaded, a few
# audited actions, a normal quit, then session.json and audit.log checked. Saves a screenshot of
# each view in OUT (default build/desktop-tour) and prints the application's resident memory
# after the tour. The same run is the DesktopTour.RealBinary test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVELUND_BUILD_TESTS=ON \
  >/dev/null
cmake --build build/test --target tavelund tour-servers -j "$(nproc)"

out=${1:-build/desktop-tour}
mkdir -p "$out"
tests/desktop/run_tour.sh --app build/test/tavelund \
  --servers build/test/tests/desktop/tour-servers --source "$PWD" --shots "$(cd "$out" && pwd)"
echo "Screenshots: $out/"
