#!/usr/bin/env bash
# Runs the layer check over small trees, one per case, and compares its verdict with the rule.
set -uo pipefail
script="$(cd "$(dirname "$0")/../.." && pwd)/scripts/check-layers.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A tree in which App's header passes the kube records on, and the store's header is core's own.
base_tree() {
  rm -rf "$work/t" && mkdir -p "$work/t/scripts" "$work/t/internal/core" "$work/t/internal/kube" \
    "$work/t/internal/ui/a" "$work/t/internal/ui/b"
  cp "$script" "$work/t/scripts/"
  printf '#include "kube/service.h"\n' >"$work/t/internal/core/app.h"
  printf '#include "kube/records.h"\n' >"$work/t/internal/kube/service.h"
  : >"$work/t/internal/kube/records.h"
  : >"$work/t/internal/core/store_encrypted.h"
  : >"$work/t/internal/ui/b/view_b.h"
}

# name | file | its include | expected verdict
cases=(
  "the desktop includes App|ui/a/view_a.cpp|core/app.h|ok"
  "the desktop includes a record App passes|ui/a/view_a.cpp|kube/records.h|ok"
  "the desktop includes a core header App does not pass|ui/a/view_a.cpp|core/store_encrypted.h|violation"
  "a lower layer includes core|kube/list.cpp|core/app.h|violation"
  "a view includes another view|ui/a/view_a.cpp|ui/b/view_b.h|violation"
)

failed=0
for c in "${cases[@]}"; do
  IFS='|' read -r name file include want <<<"$c"
  base_tree
  printf '#include "%s"\n' "$include" >"$work/t/internal/$file"
  if out=$("$work/t/scripts/check-layers.sh" 2>&1); then got=ok; else got=violation; fi
  if [ "$got" != "$want" ]; then
    echo "FAIL: $name: want $want, got $got: $out"
    failed=$((failed + 1))
  fi
done
echo "$(( ${#cases[@]} - failed )) passed, $failed failed"
[ "$failed" -eq 0 ]
