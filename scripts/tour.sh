#!/usr/bin/env bash
# Builds Tavelund's desktop tests and runs the tour: every view and Operations sub-view on a seeded
# test Kubernetes API server and a test Talos server, saving one screenshot per view (light and
# dark) under docs/screenshots/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVELUND_BUILD_TESTS=ON \
  >/dev/null
cmake --build build/test --target ui_tests -j "$(nproc)"
mkdir -p docs/screenshots
TAVELUND_TOUR_SHOTS="$PWD/docs/screenshots" QT_QPA_PLATFORM=offscreen \
  build/test/tests/ui/ui_tests --gtest_filter='Tour.*'
echo "Screenshots: docs/screenshots/"
