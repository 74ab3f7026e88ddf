#!/usr/bin/env bash
# Instructions per call of one benchmark's measured loop, under callgrind.
#
#   bench/count_instructions.sh [--calls N] FILTER [BENCH_PROGRAM]     (default 10 calls)
#
# The benchmark runs N times with one iteration each (--benchmark_min_time=0 runs one
# iteration; this Google Benchmark has no fixed iteration count), and callgrind counts
# only what lies between QUOR_BENCH_WINDOW_START and _END (bench/measured_window.h), so
# the fixture and the first, cold call stay out. The figure is the total over N.
# FILTER should match one benchmark (e.g. 'BM_WholePick/42$'); the default program is
# build/bench/quor_bench. The profile stays in the file printed last, for
# callgrind_annotate --inclusive=yes.
set -euo pipefail
calls=10
if [[ "${1:-}" == "--calls" && -n "${2:-}" ]]; then calls="$2"; shift 2; fi
filter="${1:?usage: bench/count_instructions.sh [--calls N] FILTER [BENCH_PROGRAM]}"
program="${2:-$(dirname "$0")/../build/bench/quor_bench}"
[[ -x "$program" ]] || { echo "no $program: build the quor_bench target first" >&2; exit 1; }
profile="$(mktemp "${TMPDIR:-/tmp}/quor-callgrind.XXXXXX")"
runs="$(valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file="$profile" "$program" \
          --benchmark_filter="$filter" --benchmark_min_time=0 --benchmark_repetitions="$calls" \
          --benchmark_report_aggregates_only=false --benchmark_format=csv 2>/dev/null |
        grep -Evc '^[^"]|_(mean|median|stddev|cv)"' || true)"
[[ "$runs" -eq "$calls" ]] || { echo "expected $calls runs of one benchmark, got $runs: narrow FILTER" >&2; exit 1; }
total="$(sed -n 's/^summary: //p' "$profile")"
[[ "$total" -gt 0 ]] || { echo "nothing counted: does the benchmark mark its measured window?" >&2; exit 1; }
awk -v t="$total" -v n="$calls" -v f="$filter" \
  'BEGIN { printf "%s: %.3f M instructions per call (%d in %d calls)\n", f, t / n / 1e6, t, n }'
echo "profile: $profile"
