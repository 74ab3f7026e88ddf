#!/usr/bin/env bash
# Times benchmarks of several builds run by run on one core, and gives each build's
# median and its ratio to the first build's.
#
#   bench/compare_builds.sh [--runs N] [--core C] [--min-time S] FILTER BENCH_PROGRAM...
#                                        (default 9 runs, core 1, Google Benchmark's own minimum time)
#
# Each round runs every program once, in turn, pinned to core C (taskset), so that what
# the machine does meanwhile weighs on all of them alike. The figure is the CPU time per
# iteration that Google Benchmark reports; the first program is the reference (an older
# build of quor_bench beside this one).
set -euo pipefail
runs=9
core=1
min_time=()
while [[ "${1:-}" == --* ]]; do
  case "$1" in
    --runs) runs="$2"; shift 2 ;;
    --core) core="$2"; shift 2 ;;
    # Seconds of measured time per benchmark and run: a shorter one for benchmarks whose
    # untimed set-up is long (BM_LivePackLine replays a draft before every call).
    --min-time) min_time=("--benchmark_min_time=$2"); shift 2 ;;
    *) echo "unknown option $1" >&2; exit 1 ;;
  esac
done
filter="${1:?usage: bench/compare_builds.sh [--runs N] [--core C] [--min-time S] FILTER BENCH_PROGRAM...}"
shift
programs=("$@")
((${#programs[@]})) || { echo "give at least one bench program" >&2; exit 1; }
for program in "${programs[@]}"; do [[ -x "$program" ]] || { echo "no $program" >&2; exit 1; }; done

out="$(mktemp -d "${TMPDIR:-/tmp}/quor-compare.XXXXXX")"
trap 'rm -rf "$out"' EXIT
# One line per run and benchmark in each program's file: "<name> <cpu time> <unit>".
for ((run = 1; run <= runs; ++run)); do
  for ((p = 0; p < ${#programs[@]}; ++p)); do
    taskset -c "$core" "${programs[p]}" --benchmark_filter="$filter" "${min_time[@]}" --benchmark_format=csv 2>/dev/null |
      awk -F, '/^"/ { gsub(/"/, "", $1); print $1, $4, $5 }' >>"$out/times.$p"
  done
  echo "round $run of $runs done" >&2
done
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
for name in $(cut -d' ' -f1 "$out/times.0" | sort -u); do
  reference=""
  for ((p = 0; p < ${#programs[@]}; ++p)); do
    value="$(awk -v n="$name" '$1 == n { print $2 }' "$out/times.$p" | median)"
    unit="$(awk -v n="$name" '$1 == n { print $3; exit }' "$out/times.$p")"
    [[ -n "$reference" ]] || reference="$value"
    awk -v n="$name" -v v="$value" -v u="$unit" -v r="$reference" -v prog="${programs[p]}" -v runs="$runs" \
      'BEGIN { printf "%-36s %12.4g %s  %5.3fx  (median of %d, %s)\n", n, v, u, v / r, runs, prog }'
  done
done
