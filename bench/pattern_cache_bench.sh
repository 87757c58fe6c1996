#!/usr/bin/env bash
# The pattern cache past its budget: one rule searches a 5 MB text with 300
# patterns seen once, then calls one pattern 1.5 million times. Prints the
# rule's time; never fails on it (a run past the time limit says so).
# Usage: bench/pattern_cache_bench.sh [path/to/planwarden]   (default build/planwarden)
set -euo pipefail
cd "$(dirname "$0")/.."
bin="${1:-build/planwarden}"
if [ ! -x "$bin" ]; then
  echo "pattern_cache_bench: $bin not found; run scripts/build first" >&2
  exit 1
fi
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
python3 - "$dir" <<'PY'
import json, sys
d = sys.argv[1]
json.dump({"resource_changes": [], "big": "x" * (5 << 20)}, open(d + "/plan.json", "w"))
open(d + "/policy.yaml", "w").write("""pre_apply:
  - name: many_then_hot
    description: 300 patterns seen once on a big text, then one pattern in a long loop.
    condition: >-
      {{ range 300 }}{{ if regexMatch (printf "p%d-[a-z]+" .) $.big }}no{{ end }}{{ end }}
      {{- range 1500000 }}{{ if not (regexMatch "hot[0-9]" "hot1") }}no{{ end }}{{ end }}true
    deny_message: "the loop found a wrong match"
    action: deny
""")
PY
start=$(date +%s.%N)
status=0
"$bin" pre-apply "$dir/policy.yaml" "$dir/plan.json" >"$dir/out" 2>&1 || status=$?
end=$(date +%s.%N)
echo "pattern_cache_bench: exit status $status in $(echo "$end - $start" | bc) s"
[ "$status" -eq 0 ] || head -c 400 "$dir/out"
