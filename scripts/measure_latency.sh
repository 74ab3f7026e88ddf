#!/usr/bin/env bash
# How long a line appended to the game's log takes to show on the overlay.
#
#   scripts/measure_latency.sh [--gap MS]
#       the end-to-end host and its overlay page in Chromium (scripts/measure/latency.mjs);
#       the figures are printed as JSON.
#   scripts/measure_latency.sh --program [--rounds N] [--packs N] PROGRAM...
#       the real program on a virtual screen, pack lines timed until the overlay changes
#       on screen, several builds taking turns (scripts/measure/program_latency.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ "${1:-}" == "--program" ]]; then
  shift
  exec scripts/measure/program_latency.sh "$@"
fi
scripts/setup.sh >/dev/null
cmake --build --preset default --target quor_e2e_host >/dev/null
QUOR_E2E_HOST="${QUOR_E2E_HOST:-build/tests/e2e/quor_e2e_host}" exec node scripts/measure/latency.mjs "$@"
