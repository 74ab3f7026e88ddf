#!/usr/bin/env bash
# Configures and builds Quor with the given CMake preset (default: "default"), every
# target or only those named.
#
#   scripts/build.sh [preset] [target...]      e.g. scripts/build.sh default quor
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"
# The compiler cache keys on paths relative to the checkout, so another clone reuses it.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}" CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
shift || true
targets=()
(($#)) && targets=(--target "$@")
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$(nproc)" "${targets[@]}"
