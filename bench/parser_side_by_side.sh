#!/usr/bin/env bash
# Times ParseJSON (decoding into the value tree) against `jq -e true`,
# `gojq -e true` and a plain read of the file (cat) on synthetic Terraform
# plans, in one hyperfine run per size, and prints medians, ratios and the
# peak resident memory of each program. Ratios are to ParseJSON, on the
# median wall-clock time and on the mean CPU time (user + system), which is
# the steadier figure on a busy machine.
#
#   bench/parser_side_by_side.sh [BUILD_DIR] [SIZE_MB...]
#
# BUILD_DIR is a Release build configured with -DPW_BENCH=ON (default:
# build-bench); SIZE_MB defaults to "1 10 100 200". Plans are generated once
# into ${PW_BENCH_DATA:-/tmp/planwarden-bench}; delete them when done.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
shift || true
sizes=("$@")
[ ${#sizes[@]} -eq 0 ] && sizes=(1 10 100 200)
data=${PW_BENCH_DATA:-/tmp/planwarden-bench}
gen=$build/bench/parser_gen_plan_tool
parse=$build/bench/parser_parse_tool
for tool in "$gen" "$parse"; do
  [ -x "$tool" ] || { echo "missing $tool: build the benchmarks in $build first" >&2; exit 1; }
done
for tool in hyperfine jq gojq /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 1; }
done
mkdir -p "$data"
results=$(mktemp)
trap 'rm -f "$results"' EXIT

peak_mb() {  # peak RSS of one run of the command, in MB
  /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1 | awk '{printf "%.0f", $1 * 1024 / 1e6}'
}

for mb in "${sizes[@]}"; do
  file=$data/plan-${mb}MB.json
  [ -f "$file" ] || "$gen" "${mb}MB" -o "$file" 2>/dev/null
  bytes=$(stat -c %s "$file")
  if [ "$mb" -ge 100 ]; then runs=(--warmup 1 --runs 3); else runs=(--warmup 2 --runs 10); fi
  hyperfine -N --style none "${runs[@]}" --export-json "$results" \
    -n ParseJSON "$parse $file" -n "jq -e true" "jq -e true $file" \
    -n "gojq -e true" "gojq -e true $file" -n "cat (read)" "cat $file" >/dev/null
  echo "== $(basename "$file"): $(awk -v b="$bytes" 'BEGIN { printf "%.1f MB", b / 1e6 }')"
  jq -r '.results[] | [.command, .median, .user, .system] | @tsv' "$results" |
    awk -F'\t' '
      function ratio(x, base) { return x >= base ? sprintf("%6.1fx", x / base) : sprintf("1/%-4.1f", base / x) }
      NR == 1 { wall = $2; cpu = $3 + $4
                printf "  %-14s %10s %8s %10s %8s\n", "", "median s", "ratio", "cpu s", "ratio" }
      { printf "  %-14s %10.3f %8s %10.3f %8s\n", $1, $2, ratio($2, wall), $3 + $4, ratio($3 + $4, cpu) }'
  ours=$(peak_mb "$parse" "$file")
  echo "  peak RSS: ParseJSON $ours MB ($(awk -v p="$ours" -v b="$bytes" \
    'BEGIN { printf "%.2f", p * 1e6 / b }')x file), jq $(peak_mb jq -e true "$file") MB," \
    "gojq $(peak_mb gojq -e true "$file") MB"
  "$parse" --stats "$file" | sed 's/^/  /'
done
