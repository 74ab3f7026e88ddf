#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz preset, clang-19) and runs each from its committed
# seeds for a given time on N cores, then prints runs, executions per second, coverage
# and findings per target. A finding (crash, leak, timeout over 1 s, out of memory) is
# saved as build-fuzz/findings/<target>/crash-*… and makes the script fail.
#
#   scripts/fuzz.sh [seconds per target, default 10] [cores, default 1] [target…]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-10}
cores=${2:-1}
shift $(( $# > 2 ? 2 : $# ))

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz >/dev/null

targets=("$@")
if ((${#targets[@]} == 0)); then
  for source in fuzz/*_fuzz.cpp; do targets+=("$(basename "$source" .cpp)"); done
fi

# The log target gets inputs large enough to reach the cost of a whole hostile line.
max_len() { [[ $1 == log_lines_fuzz ]] && echo 4194304 || echo 1048576; }

failed=0
printf '%-24s %12s %10s %8s %8s %s\n' target runs exec/s cov ft findings
for target in "${targets[@]}"; do
  seeds="fuzz/corpus/${target%_fuzz}"
  work="build-fuzz/corpus/$target"
  findings="build-fuzz/findings/$target"
  mkdir -p "$work" "$findings"
  log="build-fuzz/findings/$target.log"
  status=0
  "build-fuzz/fuzz/$target" "$work" "$seeds" -max_total_time="$seconds" -timeout=1 -rss_limit_mb=2048 \
    -max_len="$(max_len "$target")" -jobs="$cores" -workers="$cores" -artifact_prefix="$findings/" \
    -print_final_stats=1 >"$log" 2>&1 || status=$?
  # With -jobs the workers write fuzz-<n>.log files; the totals are summed over them.
  logs=("$log")
  for worker in fuzz-*.log; do [[ -e $worker ]] && logs+=("$worker"); done
  runs=$(cat "${logs[@]}" | awk '/stat::number_of_executed_units/ {s += $2} END {print s + 0}')
  speed=$(cat "${logs[@]}" | awk '/stat::average_exec_per_sec/ {s += $2} END {print s + 0}')
  cov=$(cat "${logs[@]}" | grep -o 'cov: [0-9]*' | awk '{if ($2 > m) m = $2} END {print m + 0}')
  ft=$(cat "${logs[@]}" | grep -o 'ft: [0-9]*' | awk '{if ($2 > m) m = $2} END {print m + 0}')
  cat fuzz-*.log >>"$log" 2>/dev/null || true
  rm -f fuzz-*.log
  found=$(find "$findings" -type f | wc -l)
  printf '%-24s %12s %10s %8s %8s %s\n' "$target" "$runs" "$speed" "$cov" "$ft" "$found"
  if ((status != 0 || found != 0)); then failed=1; fi
done
exit "$failed"
