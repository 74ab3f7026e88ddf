#!/usr/bin/env bash
# Builds Quor and starts it for real: the overlay, the badge layer, the card preview
# and the companion window, with the tray icon. Without the game running, the
# companion opens at once and Quor waits for the game's log to appear.
#
#   QUOR_LOG_PATH=/path/to/Player.log   follow another log file
#   QUOR_OVERLAY_DEBUG=1                diagnostic lines on standard error (else they go
#                                       to ${XDG_STATE_HOME:-~/.local/state}/quor/quor.log)
#
# The first run builds the program alone (not the tests), with the build's progress
# on the terminal; Ctrl+C quits Quor as the tray's Quit does.
#   MTGA_DASHBOARD_OPEN                 set by this script unless you set it; unset it
#                                       in the environment with QUOR_NO_DASHBOARD=1
set -euo pipefail
cd "$(dirname "$0")/.."
# `scripts/run.sh --demo [--rate N]`: Quor advising a recorded draft, offline (scripts/demo.sh).
if [[ "${1:-}" == "--demo" ]]; then
  shift
  exec scripts/demo.sh "$@"
fi
source scripts/private_log.sh
scripts/setup.sh --program >/dev/null
# Only the program and what it needs; the build's own progress lines show how far it is.
echo "building Quor (the first build takes a few minutes; later ones only what changed)"
scripts/build.sh default quor

if [[ -z "${QUOR_NO_DASHBOARD:-}" ]]; then
  export MTGA_DASHBOARD_OPEN="${MTGA_DASHBOARD_OPEN-1}"
fi

command=(build/src/app/quor)
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "no display: Quor runs on a virtual screen (xvfb-run) and has no tray there; Ctrl+C quits it"
  command=(xvfb-run -a -s "-screen 0 1920x1080x24" "${command[@]}")
fi
# Without a session bus GLib would start one (dbus-launch) and the accessibility bridge
# its own bus and registry, all left running after Quor ends: Quor gets a bus of its own
# that ends with it. No assistive tool could reach a bus private to Quor, so that bus
# starts no services (scripts/session-bus.conf: no accessibility bus, no registry telling
# of itself on the terminal), and GTK's and the pages' accessibility stay off.
if [[ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]]; then
  command=(env NO_AT_BRIDGE=1 WEBKIT_A11Y_BUS_ADDRESS= dbus-run-session --config-file="$PWD/scripts/session-bus.conf" --
           "${command[@]}")
fi

# Standard error stays quiet unless diagnostics are asked for: what the desktop
# libraries and the program write there goes to a file of the user's own.
if [[ -z "${QUOR_OVERLAY_DEBUG+set}" ]]; then
  diagnostics="$(quor_state_dir)/quor.log"
  echo "diagnostics: $diagnostics (set QUOR_OVERLAY_DEBUG=1 to see them here)"
  quor_exec_with_diagnostics "$diagnostics" "${command[@]}"
fi
exec "${command[@]}"
