#!/usr/bin/env bash
# Times a whole `planwarden pre-apply` run of the 25-rule benchmark policy
# against ParseJSON alone and against jq running the equivalent filter, on
# synthetic plans, and prints medians, ratios and peak memory.
#
#   bench/stage/side_by_side.sh [BUILD_DIR] [SIZE_MB...]
#
# BUILD_DIR is a Release build configured with -DPW_BENCH=ON (default:
# build-bench); SIZE_MB defaults to "100 200". Plans are generated once into
# ${PW_BENCH_DATA:-/tmp/planwarden-bench}.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build-bench}
shift || true
sizes=("$@")
[ ${#sizes[@]} -eq 0 ] && sizes=(100 200)
data=${PW_BENCH_DATA:-/tmp/planwarden-bench}
policy=bench/stage/stage_policy25.yaml
filter=bench/stage/stage_policy25.jq
for tool in "$build/planwarden" "$build/bench/parser_gen_plan_tool" "$build/bench/parser_parse_tool"; do
  [ -x "$tool" ] || { echo "missing $tool: build the benchmarks in $build first" >&2; exit 1; }
done
mkdir -p "$data"
results=$(mktemp)
trap 'rm -f "$results"' EXIT

peak_mb() {
  /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1 | awk '{printf "%.0f", $1 * 1024 / 1e6}'
}

for mb in "${sizes[@]}"; do
  file=$data/plan-${mb}MB.json
  [ -f "$file" ] || "$build/bench/parser_gen_plan_tool" "${mb}MB" -o "$file" 2>/dev/null
  hyperfine --style basic --warmup 1 --runs 5 -i --export-json "$results" \
    -n stage "$build/planwarden pre-apply $policy $file" \
    -n parse "$build/bench/parser_parse_tool $file" \
    -n jq "jq -f $filter $file" >/dev/null
  python3 - "$results" "$mb" <<'PY'
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
med = {k: v["median"] for k, v in r.items()}
print(f"{sys.argv[2]} MB: stage {med['stage']:.3f}s  parse {med['parse']:.3f}s  jq {med['jq']:.3f}s"
      f"  stage/parse {med['stage']/med['parse']:.2f}  jq/stage {med['jq']/med['stage']:.1f}")
PY
  echo "  peak RSS: stage $(peak_mb "$build/planwarden" pre-apply $policy "$file") MB," \
       "parse $(peak_mb "$build/bench/parser_parse_tool" "$file") MB, file $((($(stat -c %s "$file") + 500000) / 1000000)) MB"
done
