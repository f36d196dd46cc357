#!/usr/bin/env bash
# Fails when a layer includes a header of a layer above it, or when code outside the desktop
# layer includes Qt Widgets.
set -euo pipefail
cd "$(dirname "$0")/.."

# What each folder of internal/ may include of our own folders (its own is always allowed).
declare -A allowed=(
  [base]=""
  [plugins]="base"
  [kubeclient]="base"
  [talosclient]="base"
  [kube]="base kubeclient"
  [talos]="base talosclient"
  [core]="base plugins kube talos"
  [ui]="base core kube talos plugins"
)
own_dirs="base plugins kubeclient talosclient kube talos core ui"

qt_widgets_dir=""
for d in /usr/include/*/qt6/QtWidgets /usr/include/qt6/QtWidgets; do
  [ -d "$d" ] && qt_widgets_dir=$d && break
done

failures=0
report() {
  echo "layer violation: $1"
  failures=$((failures + 1))
}

for layer in "${!allowed[@]}"; do
  [ -d "internal/$layer" ] || continue
  while IFS= read -r hit; do
    file=${hit%%:*}
    header=$(sed -E 's/^[^:]*:[0-9]+:\s*#\s*include\s*[<"]([^>"]+)[>"].*/\1/' <<<"$hit")
    top=${header%%/*}
    if [[ " $own_dirs " == *" $top "* ]] && [ "$top" != "$layer" ] &&
      [[ " ${allowed[$layer]} " != *" $top "* ]]; then
      report "$file includes $header ($layer may not include $top/)"
    fi
    if [ "$layer" != ui ]; then
      name=${header##*/}
      if [ "$top" = QtWidgets ] || { [ -n "$qt_widgets_dir" ] && [ "$header" = "$name" ] &&
        [ -e "$qt_widgets_dir/$name" ]; }; then
        report "$file includes Qt Widgets header $header (only internal/ui may)"
      fi
    fi
  done < <(grep -rnE '^\s*#\s*include\s*[<"]' "internal/$layer" --include='*.h' --include='*.cpp' || true)
done

# Only the desktop layer, the entry point and the UI tests link Qt Widgets.
while IFS= read -r hit; do
  case "$hit" in
    internal/ui/* | packaging/* | tests/ui/* | bench/*) ;;
    *) report "$hit links Qt Widgets (only internal/ui may)" ;;
  esac
done < <(grep -rln 'Qt6::Widgets' --include=CMakeLists.txt internal tests packaging bench 2>/dev/null || true)

if [ "$failures" -gt 0 ]; then
  echo "$failures layer violation(s)"
  exit 1
fi
echo "layers: no violations"
