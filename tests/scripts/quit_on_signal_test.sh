#!/usr/bin/env bash
# Ctrl+C (SIGINT) and SIGTERM end Quor in order, as the tray's Quit does: the program
# exits with status 0 instead of dying of the signal. Runs the real program on a
# virtual screen with a data folder and a (missing) game log of its own.
#   quit_on_signal_test.sh /path/to/quor
set -uo pipefail
program="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
for signal in INT TERM; do
  home="$work/$signal"
  mkdir -p "$home"
  # The shell in the middle reports the program's own status back.
  HOME="$home" QUOR_LOG_PATH="$home/Player.log" XDG_DATA_HOME="" USERPROFILE="" \
    dbus-run-session -- xvfb-run -a -s "-screen 0 1280x800x24" \
    sh -c '"$1" >"$2/out" 2>"$2/err" & echo $! >"$2/pid"; wait $!' sh "$program" "$home" &
  runner=$!
  # Up once it has said which log it watches.
  for _ in $(seq 300); do grep -q watching "$home/out" 2>/dev/null && break; sleep 0.1; done
  if ! grep -q watching "$home/out" 2>/dev/null; then
    echo "FAIL: $signal: Quor did not start"; cat "$home/err"; failures=$((failures + 1)); kill "$runner"; continue
  fi
  kill -s "$signal" "$(cat "$home/pid")"
  for _ in $(seq 150); do kill -0 "$runner" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$runner" 2>/dev/null; then
    echo "FAIL: $signal: Quor is still running"; kill -KILL "$(cat "$home/pid")"; failures=$((failures + 1))
  fi
  wait "$runner"; status=$?
  if [[ $status -ne 0 ]]; then echo "FAIL: $signal: exit status $status"; failures=$((failures + 1)); fi
done
((failures == 0)) && echo "Ctrl+C and SIGTERM quit in order"
exit $((failures > 0))
