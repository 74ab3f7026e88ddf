#!/usr/bin/env bash
# Shows Quor advising a real draft on a machine without the game: starts Quor on a
# temporary data folder, with its log path on a new file, and grows that file from the
# recorded Premier Draft in tests/data/log/ (its event join first), a few lines a second.
#
#   scripts/demo.sh [--rate LINES_PER_SECOND]     (default 2; the draft has 133 lines)
#
# Nothing leaves the machine: Quor runs in a network namespace of its own with no
# network, so it works from its built-in catalog, its rating archives and the cached
# 17Lands reply the demo lays in its rating library folder (data/demo/, real DSK
# QuickDraft figures standing in for the PremierDraft reply). The temporary folder is
# removed when the demo ends (close it with Ctrl+C or the tray's Quit).
set -euo pipefail
cd "$(dirname "$0")/.."
rate=2
if [[ "${1:-}" == "--rate" && -n "${2:-}" ]]; then rate="$2"; fi

scripts/setup.sh --program >/dev/null
scripts/build.sh default quor

demo="$(mktemp -d "${TMPDIR:-/tmp}/quor-demo.XXXXXX")"
mkdir -p "$demo/profile/AppData/Roaming/Quor"
# What the game's card database would tell Quor of the draft's cards (names, costs,
# types), laid where Quor seeds its empty card cache from.
cp tests/data/cards/dsk_card_seed.jsonl.gz "$demo/profile/AppData/Roaming/Quor/scryfall_arena.jsonl.gz"
# The 17Lands reply an online player's Quor would have cached, in the rating library
# folder under HOME. Written now (not copied with its old time) so the cache takes it as
# fresh, as a reply fetched when the demo starts.
ratings_folder="$demo/profile/Library/Application Support/Quor"
mkdir -p "$ratings_folder"
cat data/demo/ratings_DSK_PremierDraft.json >"$ratings_folder/ratings_DSK_PremierDraft.json"
log="$demo/Player.log"
: >"$log"
starter_pid=""  # what the demo started: the namespace, virtual screen and bus around the program
cleanup() {
  if [[ -s "$demo/quor.pid" ]]; then kill "$(cat "$demo/quor.pid")" 2>/dev/null || true; fi
  # The program ends on the signal as on the tray's Quit; its bus and virtual screen end with it.
  if [[ -n "$starter_pid" ]]; then
    for _ in $(seq 50); do kill -0 "$starter_pid" 2>/dev/null || break; sleep 0.1; done
    kill "$starter_pid" 2>/dev/null || true
    wait "$starter_pid" 2>/dev/null || true
  fi
  rm -rf "$demo"
}
trap cleanup EXIT INT TERM

# The X server's cookie stays where it is when HOME moves to the demo's folder.
if [[ -z "${XAUTHORITY:-}" && -f "${HOME:-}/.Xauthority" ]]; then export XAUTHORITY="$HOME/.Xauthority"; fi
export USERPROFILE="$demo/profile"
export HOME="$demo/profile"
export QUOR_LOG_PATH="$log"
export MTGA_DASHBOARD_OPEN="${MTGA_DASHBOARD_OPEN-1}"
echo "demo: data folder $USERPROFILE"
echo "demo: game log $QUOR_LOG_PATH (grown from tests/data/log/premier-draft.log at $rate lines a second)"

# A network namespace of its own keeps every request on the machine; unprivileged users
# get one through a user namespace.
isolate=(unshare -n)
[[ "$(id -u)" -eq 0 ]] || isolate=(unshare -r -n)
if ! "${isolate[@]}" true 2>/dev/null; then
  echo "demo: cannot make a network namespace here; Quor may reach its card and catalog services" >&2
  isolate=()
fi

program=build/src/app/quor
display=()
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "demo: no display; Quor runs on a virtual screen (xvfb-run)"
  display=(xvfb-run -a -s "-screen 0 1920x1080x24")
fi
# Without a session bus, GLib would start one (dbus-launch) and the accessibility bridge
# its own bus and registry, all left running after the demo. The program gets a bus of its
# own (dbus-run-session), which ends with it. No assistive tool could reach a bus private
# to the demo, so that bus starts no services (scripts/session-bus.conf: no accessibility
# bus, and no registry telling of itself on the terminal), and GTK's and the pages'
# accessibility stay off.
session=()
if [[ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]]; then
  session=(env NO_AT_BRIDGE=1 WEBKIT_A11Y_BUS_ADDRESS=
           dbus-run-session --config-file="$PWD/scripts/session-bus.conf" --)
fi
# The starter writes the program's own process id, so that the end of the demo signals
# the program and not only the wrappers around it.
"${isolate[@]}" "${display[@]}" "${session[@]}" \
  sh -c 'echo $$ >"$1"; shift; exec "$@"' starter "$demo/quor.pid" "$program" 2>>"$demo/stderr.log" &
starter_pid=$!

sleep 3
# The recorded draft holds no join and no end line: the join goes first, the end line
# after the last pick (line 126), before the deck submissions.
# Each step stops as soon as Quor has ended (its Quit, say): the demo then ends too.
draft=tests/data/log/premier-draft.log
# (The starter is the demo's child: once ended it stays a zombie until waited for.)
quor_runs() {
  local state
  state="$(ps -o stat= -p "$starter_pid" 2>/dev/null)" || return 1
  [[ -n "$state" && "$state" != Z* ]]
}
feed() {
  if quor_runs; then python3 tools/feed_log.py "$@" --rate "$rate" --while-pid "$starter_pid"; fi
}
feed "$draft" "$log" --stop-after 126 --prepend tests/data/log/dsk-event-join.log
feed tests/data/log/dsk-draft-complete.log "$log"
feed "$draft" "$log" --skip 126
if quor_runs; then
  echo "demo: the whole draft is in the log; the overlay shows the deck build. Ctrl+C ends the demo."
  wait "$starter_pid" || true
fi
echo "demo: Quor has ended, and so does the demo."
