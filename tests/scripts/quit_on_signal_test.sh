#!/usr/bin/env bash
# Ctrl+C (SIGINT) and SIGTERM end Quor in order, as the tray's Quit does: the 17Lands
# uploader first, then the program, which exits with status 0 instead of dying of the
# signal. A terminal sends Ctrl+C to its whole foreground process group, so SIGINT goes
# to the group here; it must reach neither the uploader nor the web views' processes
# (which would load their pages again during the shutdown). Runs the real program on a
# virtual screen with a data folder, a stand-in uploader and a (missing) game log of its
# own, and sends the signal once start-up has finished.
#   quit_on_signal_test.sh /path/to/quor
set -uo pipefail
program="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
web_process_below() {  # pid
  local child
  for child in $(pgrep -P "$1"); do
    [[ "$(cat "/proc/$child/comm" 2>/dev/null)" == WebKitWebProces ]] && return 0
    web_process_below "$child" && return 0
  done
  return 1
}
# signal, and whom it is sent to: the program's process group (a terminal) or the program.
for case in "INT group" "TERM program"; do
  read -r signal target <<<"$case"
  home="$work/$signal"
  data="$home/.local/share/Quor"
  mkdir -p "$data" && chmod 700 "$data"
  # The stand-in uploader notes each signal that reaches it.
  cat >"$home/uploader" <<UPLOADER
#!/bin/sh
trap 'echo INT >>"$home/uploader-signals"; exit 0' INT
trap 'echo TERM >>"$home/uploader-signals"; exit 0' TERM
: >"$home/uploader-started"
while :; do sleep 0.1; done
UPLOADER
  chmod +x "$home/uploader"
  printf '{"enabled": true, "token": "3f2b8c1e-9d4a-4b7e-8a1c-2e5f6d7c8b9a", "executable": "%s"}\n' \
    "$home/uploader" >"$data/17lands.json"
  chmod 600 "$data/17lands.json"
  # The program leads a process group (and session) of its own, as a terminal's job does;
  # the shell in the middle reports the program's own status back.
  HOME="$home" QUOR_LOG_PATH="$home/Player.log" XDG_DATA_HOME="" USERPROFILE="" \
    dbus-run-session -- xvfb-run -a -s "-screen 0 1280x800x24" \
    sh -c 'setsid "$1" >"$2/out" 2>"$2/err" & echo $! >"$2/pid"; wait $!' sh "$program" "$home" &
  runner=$!
  # Up once the uploader runs and a page's web process does (inside the sandbox's
  # bubblewrap processes, where the sandbox runs).
  pid=""
  for _ in $(seq 300); do
    pid="$(cat "$home/pid" 2>/dev/null)"
    [[ -n "$pid" && -e "$home/uploader-started" ]] && web_process_below "$pid" && break
    sleep 0.1
  done
  if ! [[ -n "$pid" && -e "$home/uploader-started" ]] || ! web_process_below "$pid"; then
    fail "$signal: Quor did not start"; cat "$home/err"; [[ -n "$pid" ]] && kill -KILL "$pid"; wait "$runner"; continue
  fi
  if [[ $target == group ]]; then kill -s "$signal" -- "-$pid"; else kill -s "$signal" "$pid"; fi
  for _ in $(seq 150); do kill -0 "$runner" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$runner" 2>/dev/null; then
    fail "$signal: Quor is still running"; kill -KILL "$pid"
  fi
  wait "$runner"; status=$?
  [[ $status -eq 0 ]] || fail "$signal: exit status $status"
  signals="$(cat "$home/uploader-signals" 2>/dev/null | tr '\n' ' ')"
  [[ $signals == "TERM " ]] || fail "$signal: the uploader got '${signals}', not Quor's SIGTERM alone"
  if grep -q "web process" "$home/err"; then fail "$signal: a web process ended first:"; grep "web process" "$home/err"; fi
done
((failures == 0)) && echo "Ctrl+C and SIGTERM quit in order"
exit $((failures > 0))
