#!/usr/bin/env bash
# Configures the one build tree, build/test, that the run, test and tour commands all build in.
# The same flags every time, so no command reconfigures the tree another one set up.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVELUND_BUILD_TESTS=ON \
  -DTAVELUND_BUILD_BENCH=ON >/dev/null
