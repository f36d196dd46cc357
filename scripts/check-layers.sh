#!/usr/bin/env bash
# Fails when a layer includes a header of a layer above it, when the desktop includes a header
# below it other than base's, core/app.h and what that includes, when a desktop view folder
# includes another view's or the shell's files, or when code outside the desktop layer uses Qt
# Widgets.
# One pass over the tree: a grep for the include lines and one awk for the rules.
set -euo pipefail
cd "$(dirname "$0")/.."

qt_widgets_dir=""
for d in /usr/include/*/qt6/QtWidgets /usr/include/qt6/QtWidgets; do
  [ -d "$d" ] && qt_widgets_dir=$d && break
done
widget_headers=""
[ -n "$qt_widgets_dir" ] && widget_headers=$(ls "$qt_widgets_dir" | tr '\n' ' ')

# Of the layers below it, the desktop sees only App: core/app.h and the headers of ours it
# includes (the records App passes), followed to the end.
app_headers="core/app.h"
todo="core/app.h"
while [ -n "$todo" ]; do
  next=""
  for h in $todo; do
    for inc in $(sed -nE 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"((core|kube|talos|plugins)\/[^"]+)".*/\1/p' "internal/$h"); do
      case " $app_headers " in *" $inc "*) ;; *) app_headers="$app_headers $inc" next="$next $inc" ;; esac
    done
  done
  todo=$next
done

{
  grep -rnE '^\s*#\s*include\s*[<"]' internal --include='*.h' --include='*.cpp' || true
  # Only the desktop layer, the entry point, the UI tests and the benchmarks link Qt Widgets.
  grep -rln 'Qt6::Widgets' --include=CMakeLists.txt internal tests packaging bench 2>/dev/null |
    sed 's/^/LINK:/' || true
} | awk -v widgets="$widget_headers" -v app_headers="$app_headers" '
BEGIN {
  # What each folder of internal/ may include of our own folders (its own is always allowed).
  allowed["base"] = ""
  allowed["plugins"] = "base"
  allowed["kubeclient"] = "base"
  allowed["talosclient"] = "base"
  allowed["kube"] = "base kubeclient"
  allowed["talos"] = "base talosclient"
  allowed["core"] = "base plugins kube talos"
  allowed["ui"] = "base core kube talos plugins"
  n = split(widgets, w, " ")
  for (i = 1; i <= n; i++) widget[w[i]] = 1
  n = split(app_headers, a, " ")
  for (i = 1; i <= n; i++) appHeader[a[i]] = 1
  failures = 0
}
function report(msg) { print "layer violation: " msg; failures++ }
/^LINK:/ {
  f = substr($0, 6)
  if (f !~ /^(internal\/ui|packaging|tests\/ui|bench)\//) report(f " links Qt Widgets (only internal/ui may)")
  next
}
{
  file = $0; sub(/:.*/, "", file)
  header = $0; sub(/^[^:]*:[0-9]+:[ \t]*#[ \t]*include[ \t]*[<"]/, "", header); sub(/[>"].*/, "", header)
  split(file, p, "/"); layer = p[2]
  if (!(layer in allowed)) next
  top = header; sub(/\/.*/, "", top)
  if ((top in allowed) && top != layer && index(" " allowed[layer] " ", " " top " ") == 0)
    report(file " includes " header " (" layer " may not include " top "/)")
  if (layer != "ui") {
    name = header; sub(/.*\//, "", name)
    if (top == "QtWidgets" || (header == name && (name in widget)))
      report(file " includes Qt Widgets header " header " (only internal/ui may)")
    next
  }
  if (top != "base" && top != "ui" && (top in allowed) && !(header in appHeader))
    report(file " includes " header " (the desktop includes of the layers below only base/, core/app.h and the headers it includes)")
  # Inside the desktop: state/ and common/ are shared by every view; a view folder (with its
  # sub-folders) includes only those and its own files; only shell/ includes the views.
  own = p[3]
  if (header !~ /^ui\// || own == "shell") next
  split(header, h, "/"); target = h[2]
  if (target == own || target == "state" || (target == "common" && own != "state")) next
  if (own == "state" || own == "common")
    report(file " includes " header " (ui/" own "/ may include only ui/state/ and ui/common/)")
  else
    report(file " includes " header " (a view includes only ui/common/, ui/state/ and its own folder)")
}
END {
  if (failures > 0) { print failures " layer violation(s)"; exit 1 }
  print "layers: no violations"
}'
