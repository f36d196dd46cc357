#!/usr/bin/env bash
# Builds Tavelund with its tests and benchmarks, then runs every test with CTest.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/check-layers.sh
jobs=$(nproc)
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVELUND_BUILD_TESTS=ON \
  -DTAVELUND_BUILD_BENCH=ON >/dev/null
cmake --build build/test -j "$jobs"
cd build/test
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$jobs" --timeout 600
