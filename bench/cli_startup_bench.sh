#!/usr/bin/env bash
# Start-up cost of the executable: `planwarden --version` and the root usage,
# measured with hyperfine. Prints figures; never fails on them.
# Usage: bench/cli_startup_bench.sh [path/to/planwarden]   (default build/planwarden)
set -euo pipefail
cd "$(dirname "$0")/.."
bin="${1:-build/planwarden}"
if [ ! -x "$bin" ]; then
  echo "cli_startup_bench: $bin not found; run scripts/build first" >&2
  exit 1
fi
if ! command -v hyperfine >/dev/null; then
  echo "cli_startup_bench: hyperfine is not installed (scripts/install-deps)" >&2
  exit 1
fi
hyperfine --warmup 20 --min-runs 300 -N \
  --command-name "planwarden --version" "$bin --version" \
  --command-name "planwarden pre-plan --help" "$bin pre-plan --help"
