#!/usr/bin/env bash
# Whole `planwarden pre-apply` runs of the 25-rule benchmark policy on
# minified synthetic plans, side by side with jq and gojq running the
# equivalent filter (10 MB and 200 MB only: they take minutes beyond), and
# ParseJSON alone next to the same tool built from another tree (the main
# branch as it was, say). For each size it prints, from one hyperfine run of
# all of them, the median wall time and its ratio to planwarden's, the mean
# user and system times, and from one more run of each the minor page
# faults and the peak resident memory. planwarden also runs as a small CI
# runner would: on one CPU (taskset -c 0), and under an address-space limit
# (ulimit -v) of twice the file plus 256 MiB; and the other build's whole run
# too. Last, the start-up time of `--version` of both.
#
# With PW_BENCH_COLD=1, each command first runs once more with the plan just
# dropped from the page cache (dd iflag=nocache), before any timed run, as
# the nearest a warm machine comes to a fresh one: the plan is read from disk
# and the process's memory is new to it, though not new to the machine. Run
# as root, the whole page cache is dropped instead (the executable too comes
# from disk) and free memory compacted, as after a start.
#
#   bench/stage/side_by_side.sh [-b OTHER_BUILD] [BUILD_DIR] [SIZE_MB...]
#
# BUILD_DIR and OTHER_BUILD are Release builds configured with -DPW_BENCH=ON
# (default BUILD_DIR: build-bench; OTHER_BUILD: none, its column left out);
# SIZE_MB defaults to "10 200 1000". Plans are generated once into
# ${PW_BENCH_DATA:-/tmp/planwarden-bench}. Set PW_BENCH_RUNS to change the
# number of timed runs (default 10, 5 from 100 MB, 3 from 500 MB).
set -euo pipefail
cd "$(dirname "$0")/../.."
other=
if [ "${1:-}" = "-b" ]; then
  other=$2
  shift 2
fi
build=${1:-build-bench}
shift || true
sizes=("$@")
[ ${#sizes[@]} -eq 0 ] && sizes=(10 200 1000)
data=${PW_BENCH_DATA:-/tmp/planwarden-bench}
policy=bench/stage/stage_policy25.yaml
filter=bench/stage/stage_policy25.jq
pw=$build/planwarden
parse=$build/bench/parser_parse_tool
for tool in "$pw" "$build/bench/parser_gen_plan_tool" "$parse" \
  ${other:+"$other/planwarden" "$other/bench/parser_parse_tool"}; do
  [ -x "$tool" ] || { echo "missing $tool: build the benchmarks first" >&2; exit 1; }
done
for tool in hyperfine jq gojq taskset /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 1; }
done
mkdir -p "$data"
results=$(mktemp)
trap 'rm -f "$results" "$results".{log,out,ref,time}' EXIT

# "faults peakMB" of one run of the command; its output and exit status go
# to $results.out, so that a run that failed is not taken for a fast one.
faults_rss() {
  local status=0
  /usr/bin/time -o "$results.time" -f '%R %M' "$@" >"$results.out" 2>&1 || status=$?
  echo "exit status $status" >>"$results.out"
  tail -1 "$results.time" | awk '{printf "%d %.0f", $1, $2 * 1024 / 1e6}'
}

for mb in "${sizes[@]}"; do
  file=$data/plan-${mb}MB.json
  [ -f "$file" ] || "$build/bench/parser_gen_plan_tool" "${mb}MB" -o "$file" >/dev/null 2>&1
  bytes=$(stat -c %s "$file")
  limit_kb=$(((2 * bytes + (256 << 20)) / 1024))
  runs=${PW_BENCH_RUNS:-$([ "$mb" -ge 500 ] && echo 3 || { [ "$mb" -ge 100 ] && echo 5 || echo 10; })}
  names=(planwarden "planwarden, 1 CPU" "planwarden, ulimit -v" ParseJSON)
  cmds=("$pw pre-apply $policy $file" "taskset -c 0 $pw pre-apply $policy $file"
        "bash -c 'ulimit -v $limit_kb; exec $pw pre-apply $policy $file'" "$parse $file")
  if [ -n "$other" ]; then
    names+=("planwarden, other build" "ParseJSON, other build")
    cmds+=("$other/planwarden pre-apply $policy $file" "$other/bench/parser_parse_tool $file")
  fi
  if [ "$mb" -le 200 ]; then
    names+=(jq gojq)
    cmds+=("jq -f $filter $file" "gojq -f $filter $file")
  fi
  cold=()
  if [ -n "${PW_BENCH_COLD:-}" ]; then
    for i in "${!names[@]}"; do
      if [ -w /proc/sys/vm/drop_caches ]; then
        sync
        echo 3 >/proc/sys/vm/drop_caches
        [ -w /proc/sys/vm/compact_memory ] && echo 1 >/proc/sys/vm/compact_memory
      else
        dd if="$file" iflag=nocache count=0 status=none
      fi
      cold+=("$({ eval "/usr/bin/time -f '%e %U %S %R %M' ${cmds[$i]}" 2>&1 >/dev/null || true; } | tail -1)")
    done
  fi
  args=()
  for i in "${!names[@]}"; do args+=(-n "${names[$i]}" "${cmds[$i]}"); done
  hyperfine --style none -i --warmup 1 --runs "$runs" --export-json "$results" "${args[@]}" \
    >/dev/null 2>"$results.log" || { cat "$results.log" >&2; exit 1; }
  echo "== $(basename "$file"): $(awk -v b="$bytes" 'BEGIN { printf "%.1f MB", b / 1e6 }'), $runs runs"
  printf '  %-24s %9s %8s %8s %8s %9s %9s\n' "" "median s" "ratio" "user s" "sys s" "faults" "peak MB"
  for i in "${!names[@]}"; do
    read -r -a fr <<<"$(eval "faults_rss ${cmds[$i]}")"
    # Every planwarden run must print what the first one printed.
    note=
    if [ "$i" -eq 0 ]; then
      cp "$results.out" "$results.ref"
    elif [[ ${names[$i]} == planwarden* ]] && ! cmp -s "$results.out" "$results.ref"; then
      note="  FAILED: $(head -1 "$results.out")"
    fi
    jq -r --arg n "${names[$i]}" \
      '.results[] | select(.command == $n) | [.median, .user, .system] | @tsv' "$results" |
      awk -F'\t' -v n="${names[$i]}" -v base="$(jq -r '.results[0].median' "$results")" \
        -v f="${fr[0]}" -v m="${fr[1]}" -v b="$bytes" '{
          printf "  %-24s %9.3f %7.1fx %8.3f %8.3f %9d %5d %.2fx", n, $1, $1 / base, $2, $3, f, m, m * 1e6 / b }'
    echo "$note"
  done
  [ ${#cold[@]} -eq 0 ] && continue
  echo "  first runs, $([ -w /proc/sys/vm/drop_caches ] && echo "the page cache dropped" ||
    echo "the plan dropped from the page cache") before each (one run, not a median):"
  for i in "${!names[@]}"; do
    awk -v n="${names[$i]}" -v base="${cold[0]%% *}" -v b="$bytes" '{
      printf "  %-24s %9.3f %7.1fx %8.3f %8.3f %9d %5d %.2fx\n", n, $1, $1 / base, $2, $3, $4,
        $5 * 1024 / 1e6, $5 * 1024 / b }' <<<"${cold[$i]}"
  done
done
echo "== --version"
args=(-n planwarden "$pw --version")
[ -n "$other" ] && args+=(-n "other build" "$other/planwarden --version")
hyperfine --style none -N --warmup 20 --runs 300 --export-json "$results" "${args[@]}" \
  >/dev/null 2>"$results.log"
jq -r '.results[] | [.command, .median * 1000, .user * 1000, .system * 1000] | @tsv' "$results" |
  awk -F'\t' '{ printf "  %-24s median %.2f ms, user %.2f ms, sys %.2f ms\n", $1, $2, $3, $4 }'
