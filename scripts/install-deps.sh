#!/usr/bin/env bash
# Installs, with apt-get, every Debian package that building, running and testing Tavelund need
# and that is not installed yet.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config clang-format dpkg-dev desktop-file-utils
  qt6-base-dev qtkeychain-qt6-dev libgl-dev
  libboost1.81-dev libboost-json1.81-dev
  libyaml-dev libfmt-dev libssl-dev zlib1g-dev libicu-dev
  libgrpc++-dev libprotobuf-dev protobuf-compiler protobuf-compiler-grpc
  libgtest-dev libgmock-dev libbenchmark-dev valgrind
  xvfb xauth dbus dbus-x11 gnome-keyring libsecret-tools
  fonts-noto-color-emoji fonts-dejavu-core fonts-symbola xdotool x11-apps imagemagick
  at-spi2-core python3-pyatspi gir1.2-atspi-2.0 python3-xlib
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
