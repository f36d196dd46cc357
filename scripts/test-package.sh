#!/usr/bin/env bash
# Checks the Debian package as a user gets it: builds it, installs it with apt into a fresh
# Debian 12 root (a debootstrap minbase, so only what the package names is pulled in), starts the
# installed program under Xvfb as a user with an empty home and saves a screenshot, runs the
# desktop tour on the installed program (its Talos Nodes view loads the installed Talos module),
# validates the launcher entry, then removes the package and checks nothing of it is left.
# Needs root (debootstrap, chroot, bind mounts) and Debian's package mirror.
#   scripts/test-package.sh [SHOTS_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
shots=${1:-$(mktemp -d /tmp/tavelund-package-shots-XXXXXX)}
mkdir -p "$shots"
[ "$(id -u)" -eq 0 ] || { echo "test-package.sh: needs root (debootstrap, chroot)" >&2; exit 1; }

scripts/install-deps.sh
for p in debootstrap; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' ||
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$p"
done
deb=$(scripts/package.sh | tail -n 1)
cmake --build build/test --target tour-servers >/dev/null
echo "package: $deb"

work=$(mktemp -d /var/tmp/tavelund-package-XXXXXX)
root="$work/root"
mounts=()
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do umount -l "${mounts[$i]}" 2>/dev/null || true; done
  rm -rf --one-file-system "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM INT
fail() { echo "FAIL: $*"; exit 1; }
in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin "$@"; }

# One minbase per build tree: later runs unpack the same tarball.
tarball="$source_dir/build/test/debootstrap-bookworm-minbase.tgz"
if [ ! -f "$tarball" ]; then
  debootstrap --variant=minbase --make-tarball="$tarball.part" bookworm "$work/tb" \
    http://deb.debian.org/debian >"$work/debootstrap.log" 2>&1 ||
    { tail -n 20 "$work/debootstrap.log"; fail "debootstrap --make-tarball"; }
  mv "$tarball.part" "$tarball"
  rm -rf "$work/tb"
fi
debootstrap --variant=minbase --unpack-tarball="$tarball" bookworm "$root" \
  http://deb.debian.org/debian >"$work/debootstrap.log" 2>&1 ||
  { tail -n 20 "$work/debootstrap.log"; fail "debootstrap"; }
for m in proc sys dev dev/pts; do
  mount --bind "/$m" "$root/$m"
  mounts+=("$root/$m")
done
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true

before="$work/files-before"
(cd "$root" && find . -xdev -path ./proc -prune -o -path ./sys -prune -o -path ./dev -prune \
  -o -path ./tmp -prune -o -path ./var -prune -o -print | sort) >"$before"

cp "$deb" "$root/tmp/"
in_root apt-get update -qq >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt-get update"; }
DEBIAN_FRONTEND=noninteractive in_root apt-get install -y -qq --no-install-recommends \
  "/tmp/$(basename "$deb")" >>"$work/apt.log" 2>&1 || { tail -n 30 "$work/apt.log"; fail "apt-get install"; }
echo "installed with: $(grep -c '^Setting up' "$work/apt.log" || true) packages set up"
in_root dpkg -L tavelund >"$work/package-files"

desktop-file-validate "$root/usr/share/applications/tavelund.desktop" ||
  fail "desktop-file-validate"
[ -f "$root/usr/share/icons/hicolor/scalable/apps/tavelund.svg" ] || fail "no scalable icon"
# The program finds the module through its run path, not through the build tree.
in_root ldd /usr/bin/tavelund | grep -q "not found" && fail "the program misses a library"
in_root ldd /usr/lib/tavelund/libtavelund-talos.so | grep -q "not found" &&
  fail "the Talos module misses a library"
readelf -d "$root/usr/bin/tavelund" | grep -q "$source_dir" && fail "the program's run path names the build tree"

# An X server the installed program reaches through its abstract socket.
exec {dfd}<> <(:)
Xvfb -displayfd "$dfd" -screen 0 1400x900x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
read -r -t 20 -u "$dfd" number || { cat "$work/xvfb.log"; fail "Xvfb did not start"; }
exec {dfd}<&-
export DISPLAY=":$number"

# A user with an empty home starts the installed program from its launcher entry's command.
in_root useradd -m -s /bin/sh kubeops
exec_line=$(sed -n 's/^Exec=//p' "$root/usr/share/applications/tavelund.desktop")
chroot --userspec=kubeops:kubeops "$root" /usr/bin/env -i HOME=/home/kubeops \
  PATH=/usr/bin:/bin DISPLAY="$DISPLAY" QT_QPA_PLATFORM=xcb $exec_line \
  >"$work/empty-home.log" 2>&1 &
app=$!
pids+=($app)
win=""
for _ in $(seq 150); do
  win=$(xdotool search --name '^Tavelund$' 2>/dev/null | head -n 1) && [ -n "$win" ] && break
  sleep 0.2
done
[ -n "$win" ] || { cat "$work/empty-home.log"; fail "no window from the installed program"; }
sleep 1
geometry=$(xdotool getwindowgeometry "$win" | sed -n 's/.*Geometry: //p')
[ "$geometry" = "1200x800" ] || fail "the window opened at $geometry, not 1200x800"
xwd -silent -id "$win" | convert xwd:- "$shots/installed-empty-home.png"
echo "screenshot: $shots/installed-empty-home.png"
kill -TERM "$app"
wait "$app" || true
[ -f "$root/home/kubeops/.config/tavelund/session.json" ] || fail "no session written at quit"
[ "$(in_root stat -c %U /home/kubeops/.config/tavelund)" = kubeops ] ||
  fail "the configuration folder is not the user's"

# The desktop tour on the installed program: the tour's files live in a folder that has the same
# path inside the root, so the program in the root sees the profile, kubeconfig and stand-ins.
shared="$work/shared"
mkdir -p "$shared" "$root$shared"
mount --bind "$shared" "$root$shared"
mounts+=("$root$shared")
# The tour's private session bus has its socket in /tmp.
mount --bind /tmp "$root/tmp"
mounts+=("$root/tmp")
wrapper="$work/installed-tavelund"
cat >"$wrapper" <<EOF
#!/bin/sh
# The installed program in the root, with the tour's environment; exec keeps the pid.
exec chroot "$root" /usr/bin/env -i HOME="\$HOME" PATH="\$PATH:/usr/bin:/bin" \
  DISPLAY="\$DISPLAY" XDG_RUNTIME_DIR="\$XDG_RUNTIME_DIR" \
  DBUS_SESSION_BUS_ADDRESS="\$DBUS_SESSION_BUS_ADDRESS" QT_QPA_PLATFORM=xcb \
  QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 /usr/bin/tavelund
EOF
chmod +x "$wrapper"
TMPDIR="$shared" tests/desktop/run_tour.sh --app "$wrapper" \
  --servers build/test/tests/desktop/tour-servers --source "$source_dir" --shots "$shots" ||
  fail "the desktop tour on the installed program"

DEBIAN_FRONTEND=noninteractive in_root apt-get purge -y -qq tavelund >>"$work/apt.log" 2>&1 ||
  fail "apt-get purge"
while read -r f; do
  [ "$f" = "/." ] && continue
  if [ -e "$root$f" ] && ! grep -qxF ".$f" "$before"; then
    fail "left behind after removal: $f"
  fi
done <"$work/package-files"
echo "package test: passed (screenshots in $shots)"
