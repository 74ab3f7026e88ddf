#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz preset, clang-19) and runs each, one after the other,
# from its committed seeds for a given time on N cores, then prints runs, executions per
# second, coverage (cov: code edges, ft: features) and findings per target. A finding
# (crash, leak, undefined behaviour, an input over 1 s, out of memory) is saved as
# build-fuzz/findings/<target>/<kind>-<hash> and makes the script fail.
#
#   scripts/fuzz.sh [--fresh] [--side-by-side] [--runs N] [seconds per target, default 10]
#                   [cores, default 1] [target…]
#
# The inputs a run finds are kept in build-fuzz/corpus/<target> and used by the next run;
# --fresh starts from the committed seeds alone (CI's short run). Targets are named as
# built ("log_lines_fuzz") or as their seed folder ("log_lines").
# By default every target gets all the cores in turn; --side-by-side runs one target per
# core, as many at once as there are cores, which suits a long campaign. --runs N stops a
# target after N executions even if its time is not up.
set -euo pipefail
cd "$(dirname "$0")/.."

fresh=0
side_by_side=0
max_runs=0
while [[ ${1:-} == --* ]]; do
  case $1 in
    --fresh) fresh=1 ;;
    --side-by-side) side_by_side=1 ;;
    --runs)
      max_runs=$2
      shift
      ;;
    *)
      echo "unknown option $1" >&2
      exit 2
      ;;
  esac
  shift
done
seconds=${1:-10}
cores=${2:-1}
shift $(( $# > 2 ? 2 : $# ))

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz >/dev/null

targets=()
for name in "$@"; do targets+=("${name%_fuzz}_fuzz"); done
if ((${#targets[@]} == 0)); then
  for source in fuzz/*_fuzz.cpp; do targets+=("$(basename "$source" .cpp)"); done
fi

# The log targets get inputs large enough to reach the cost of a whole hostile line.
max_len() {
  case $1 in
    log_lines_fuzz | log_replay_offset_fuzz) echo 4194304 ;;
    *) echo 1048576 ;;
  esac
}
dictionary() {
  local own="fuzz/dictionaries/${1%_fuzz}.dict"
  if [[ -e $own ]]; then echo "$own"; else echo fuzz/dictionaries/json.dict; fi
}

# ASan hands freed memory back to the system now and then; on a busy machine that alone
# can stretch one input past the 1 s limit, so it keeps it instead.
export ASAN_OPTIONS=${ASAN_OPTIONS:-allocator_release_to_os_interval_ms=-1}

runs_dir=$(mktemp -d)
trap 'rm -rf "$runs_dir"' EXIT

# Sets aside the slow inputs among the findings that are quick when run again on their
# own (a busy machine stalled the run). True when there was such an input and nothing
# else was found.
set_aside_unconfirmed() {  # binary findings target
  local slow moved=0
  for slow in "$2"/timeout-*; do
    [[ -e $slow ]] || continue
    if "$1" -timeout=1 "$slow" >/dev/null 2>&1; then
      mkdir -p "$2/unconfirmed"
      mv -f "$slow" "$2/unconfirmed/" 2>/dev/null || true
      moved=1
      echo "  $3: $(basename "$slow") took under 1 s when run again; kept in $2/unconfirmed" >&2
    fi
  done
  ((moved)) && [[ -z $(find "$2" -maxdepth 1 -type f) ]]
}

# One worker: fuzzes until its time or its share of runs is used up. After a stop on a
# slow input that proves quick on its own it goes on from the working corpus; any other
# stop ends it, failing.
fuzz_worker() {  # target work seeds findings runs log
  local target=$1 work=$2 seeds=$3 findings=$4 runs=$5 log=$6
  local binary="build-fuzz/fuzz/$target" deadline=$((SECONDS + seconds)) done_runs=0 status pid
  : >"$log"
  while ((SECONDS < deadline)); do
    local runs_flag=()
    ((runs > 0)) && runs_flag=(-runs="$((runs - done_runs))")
    "$binary" "$work" "$seeds" -max_total_time="$((deadline - SECONDS))" "${runs_flag[@]}" -timeout=1 \
      -rss_limit_mb=2048 -max_len="$(max_len "$target")" -dict="$(dictionary "$target")" \
      -artifact_prefix="$findings/" -print_final_stats=1 >>"$log" 2>&1 &
    pid=$!
    status=0
    wait "$pid" || status=$?
    rm -rf /dev/shm/quor-fuzz-"$pid"-* "${TMPDIR:-/tmp}"/quor-fuzz-"$pid"-*
    ((status == 0)) && return 0
    set_aside_unconfirmed "$binary" "$findings" "$target" || return "$status"
    done_runs=$(awk '/stat::number_of_executed_units/ {s += $2} END {print s + 0}' "$log")
    ((runs > 0 && done_runs >= runs)) && return 0
  done
  return 0
}

# Fuzzes one target with the given number of workers and prints its row; fails on a finding.
fuzz_target() {
  local target=$1 workers=$2
  if [[ ! -x build-fuzz/fuzz/$target ]]; then
    echo "no fuzz target $target" >&2
    return 1
  fi
  local seeds="fuzz/corpus/${target%_fuzz}"
  local work="build-fuzz/corpus/$target"
  ((fresh)) && work="$runs_dir/corpus-$target"
  local findings="build-fuzz/findings/$target"
  mkdir -p "$work" "$findings"
  rm -rf "${findings:?}"/*

  # One worker per core on the same working corpus; each picks up what the others add.
  local started=$SECONDS share=$(((max_runs + workers - 1) / workers)) pids=() worker
  for ((worker = 0; worker < workers; worker++)); do
    fuzz_worker "$target" "$work" "$seeds" "$findings" "$share" "$runs_dir/$target.$worker.log" &
    pids+=($!)
  done
  local status=0 pid
  for pid in "${pids[@]}"; do wait "$pid" || status=$?; done

  local logs=("$runs_dir/$target".*.log)
  local runs speed cov ft found
  runs=$(awk '/stat::number_of_executed_units/ {s += $2} END {print s + 0}' "${logs[@]}")
  speed=$((runs / (SECONDS - started > 0 ? SECONDS - started : 1)))
  cov=$(grep -ho 'cov: [0-9]*' "${logs[@]}" | awk '$2 > m {m = $2} END {print m + 0}')
  ft=$(grep -ho 'ft: [0-9]*' "${logs[@]}" | awk '$2 > m {m = $2} END {print m + 0}')
  cat "${logs[@]}" >"build-fuzz/findings/$target.log"
  found=$(find "$findings" -maxdepth 1 -type f | wc -l)
  printf '%-26s %12s %9s %7s %7s %s\n' "$target" "$runs" "$speed" "$cov" "$ft" "$found"
  # A worker that stopped without a finding of its own (say, a bad flag) fails the run too.
  if ((found != 0 || status != 0)); then
    grep -h -m3 -E '^(==[0-9]+==ERROR|SUMMARY|.*runtime error)' "${logs[@]}" >&2 || true
    echo "  see build-fuzz/findings/$target.log and $findings/" >&2
    return 1
  fi
}

failed=0
printf '%-26s %12s %9s %7s %7s %s\n' target runs exec/s cov ft findings
if ((side_by_side)); then
  running=0
  for target in "${targets[@]}"; do
    if ((running == cores)); then
      wait -n || failed=1
      running=$((running - 1))
    fi
    fuzz_target "$target" 1 &
    running=$((running + 1))
  done
  while ((running > 0)); do
    wait -n || failed=1
    running=$((running - 1))
  done
else
  for target in "${targets[@]}"; do
    fuzz_target "$target" "$cores" || failed=1
  done
fi
exit "$failed"
