#!/usr/bin/env bash
# Builds Tavelund with its tests and benchmarks, then runs every test with CTest.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/check-layers.sh
scripts/configure.sh
jobs=$(nproc)
cmake --build build/test -j "$jobs"
cd build/test
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$jobs" --timeout 600
