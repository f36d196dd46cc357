#!/usr/bin/env bash
# Builds the Debian package of Tavelund into the build tree (build/test/tavelund_<version>_<arch>.deb)
# and prints its path. Installs what building it needs first.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/configure.sh
cmake --build build/test -j "$(nproc)" --target tavelund talos_module
cd build/test
# The package holds only the program, its Talos module, the launcher entry and the icons.
cpack -G DEB -C RelWithDebInfo >cpack.log 2>&1 || { cat cpack.log; exit 1; }
deb=$(ls -t tavelund_*.deb | head -n 1)
echo "$PWD/$deb"
