#!/usr/bin/env bash
# Builds the end-to-end host and runs scripts/measure/memory.mjs (see its head for what it
# measures); the figures are printed as JSON. Arguments go to the script.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh >/dev/null
cmake --build --preset default --target quor_e2e_host >/dev/null
QUOR_E2E_HOST="${QUOR_E2E_HOST:-build/tests/e2e/quor_e2e_host}" exec node scripts/measure/memory.mjs "$@"
