#!/usr/bin/env bash
# Sets up the machine, builds what the tests run and runs every test, then prints how
# long each step took (also when a step fails).
# Usage: scripts/test.sh [preset]   (default, asan or tsan)
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"
jobs=$(nproc)
# The compiler cache keys on paths relative to the checkout, so a second clone of the
# repository (CI's, a worktree) reuses what the first one compiled.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}" CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"

step_names=()
step_seconds=()
step_results=()
print_step_durations() {
  ((${#step_names[@]})) || return 0
  echo
  echo "Step durations:"
  local i
  for i in "${!step_names[@]}"; do
    printf '  %-34s %5d:%02d  %s\n' "${step_names[i]}" $((step_seconds[i] / 60)) $((step_seconds[i] % 60)) \
      "${step_results[i]}"
  done
}
trap print_step_durations EXIT

# Runs one step and notes its duration; a failing step ends the run with its status.
step() {  # name command…
  local name=$1 started=$SECONDS status=0
  shift
  echo "== $name"
  "$@" || status=$?
  step_names+=("$name")
  step_seconds+=($((SECONDS - started)))
  if ((status == 0)); then step_results+=(ok); else step_results+=("failed ($status)"); fi
  return "$status"
}

build() {  # preset target…
  local build_preset=$1
  shift
  cmake --preset "$build_preset" >/dev/null || return
  local targets=() target
  for target in "$@"; do targets+=(--target "$target"); done
  cmake --build --preset "$build_preset" -j "$jobs" "${targets[@]}"
}

step "set-up" scripts/setup.sh
# Only the programs the tests run: the benchmarks are built by a plain build.
step "build ($preset)" build "$preset" quor_test_programs
# The browser and desktop tests drive real web engines whose timers and rendering
# suffer when many of them share the processors, so they run one at a time after the rest.
gui_tests='^(pages\.|e2e\.|platform\.gtk_smoke)'
step "tests ($preset)" ctest --preset "$preset" -j "$jobs" -E "$gui_tests"
step "page, desktop and end-to-end tests" ctest --preset "$preset" -j 1 -R "$gui_tests"
# Then, once, with the default preset, on one sanitizer build (clang-19, AddressSanitizer
# and UndefinedBehaviorSanitizer, a build folder of its own that builds only these):
# - the end-to-end suite again on the sanitized program, failing on any report;
#   `scripts/test.sh asan` runs every test on the gcc AddressSanitizer build;
# - `quor` as a build without the desktop makes it (this one is), which must link and
#   say that it cannot run;
# - a short run of every fuzz target from its committed seeds, failing on any finding.
if [[ $preset == default ]]; then
  step "build (sanitizers)" build fuzz quor_e2e_host quor_fuzzers quor
  step "end-to-end tests (sanitizers)" ctest --preset fuzz -j 1 -R '^(e2e\.|app\.program_without_desktop$)'
  step "fuzz smoke runs" scripts/fuzz.sh --fresh 3
fi
