#!/usr/bin/env bash
# Builds Quor and starts it for real: the overlay, the badge layer, the card preview
# and the companion window, with the tray icon. Without the game running, the
# companion opens at once and Quor waits for the game's log to appear.
#
#   QUOR_LOG_PATH=/path/to/Player.log   follow another log file
#   QUOR_OVERLAY_DEBUG=1                diagnostic lines on standard error
#   MTGA_DASHBOARD_OPEN                 set by this script unless you set it; unset it
#                                       in the environment with QUOR_NO_DASHBOARD=1
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh >/dev/null
scripts/build.sh default >/dev/null

if [[ -z "${QUOR_NO_DASHBOARD:-}" ]]; then
  export MTGA_DASHBOARD_OPEN="${MTGA_DASHBOARD_OPEN-1}"
fi

# Standard error stays quiet unless diagnostics are asked for: what the desktop
# libraries and the program write there goes to a file.
if [[ -z "${QUOR_OVERLAY_DEBUG+set}" ]]; then
  stderr_log="${TMPDIR:-/tmp}/quor-$(id -u).log"
  echo "diagnostics: $stderr_log (set QUOR_OVERLAY_DEBUG=1 to see them here)"
  exec 2>>"$stderr_log"
fi

program=build/src/app/quor
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "no display: Quor runs on a virtual screen (xvfb-run); start it from a desktop session to see its windows"
  exec xvfb-run -a -s "-screen 0 1920x1080x24" "$program"
fi
exec "$program"
