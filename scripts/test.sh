#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test.
# Usage: scripts/test.sh [preset]   (default, asan or tsan)
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"
scripts/setup.sh
scripts/build.sh "$preset"
# The browser and desktop tests drive real web engines whose timers and rendering
# suffer when many of them share the processors, so they run one at a time after the rest.
gui_tests='^(pages\.|e2e\.|platform\.gtk_smoke)'
ctest --preset "$preset" -j "$(nproc)" -E "$gui_tests"
ctest --preset "$preset" -j 1 -R "$gui_tests"
# Then, once, with the default preset:
# - the end-to-end suite again on the AddressSanitizer build of the program (a build
#   folder of its own), failing on any report; `scripts/test.sh asan` runs every test so;
# - a short run of every fuzz target from its committed seeds (clang-19 build of its
#   own), failing on any finding.
if [[ $preset == default ]]; then
  cmake --preset asan >/dev/null
  cmake --build --preset asan --target quor_e2e_host
  ctest --preset asan -j 1 -R '^e2e\.'
  scripts/fuzz.sh --fresh 3
fi
