#!/usr/bin/env bash
# Checks what a built Debian package holds: exactly the program, its Talos module, the launcher
# entry and the icons; dependencies found from what they link; a run path inside the package.
#   scripts/check-package.sh PATH.deb
set -euo pipefail
deb=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "package check: $*" >&2; exit 1; }

dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\.\//, "/", $6); print $6 }' | sort >"$work/files"
cat >"$work/expected" <<'LIST'
/usr/bin/tavelund
/usr/lib/tavelund/libtavelund-talos-proto.so
/usr/lib/tavelund/libtavelund-talos.so
/usr/share/applications/tavelund.desktop
/usr/share/icons/hicolor/128x128/apps/tavelund.png
/usr/share/icons/hicolor/16x16/apps/tavelund.png
/usr/share/icons/hicolor/256x256/apps/tavelund.png
/usr/share/icons/hicolor/32x32/apps/tavelund.png
/usr/share/icons/hicolor/48x48/apps/tavelund.png
/usr/share/icons/hicolor/64x64/apps/tavelund.png
/usr/share/icons/hicolor/scalable/apps/tavelund.svg
LIST
sort -o "$work/expected" "$work/expected"
diff -u "$work/expected" "$work/files" || fail "the package holds other files than these"

depends=$(dpkg-deb -f "$deb" Depends)
for lib in libqt6widgets6 libqt6core6 libssl3 libgrpc++1.51 qt6-qpa-plugins fonts-noto-color-emoji \
  fonts-symbola; do
  case " $depends," in *" $lib"[\ ,\(]*) ;; *) fail "Depends lacks $lib: $depends" ;; esac
done

dpkg-deb -x "$deb" "$work/root"
# A hint counts too: two main categories put the entry in the menu twice.
said=$(desktop-file-validate "$work/root/usr/share/applications/tavelund.desktop" 2>&1) ||
  fail "the launcher entry does not validate: $said"
[ -z "$said" ] || fail "the launcher entry validates with remarks: $said"
runpath=$(readelf -d "$work/root/usr/bin/tavelund" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
[ "$runpath" = '$ORIGIN/../lib/tavelund' ] || fail "the program's run path is '$runpath'"
echo "package check: $(basename "$deb") holds $(wc -l <"$work/files") files, depends on $(echo "$depends" | tr ',' '\n' | wc -l) packages"
