#!/usr/bin/env bash
# How long the badge calibration takes to show after a click on the overlay's ✣ button:
# the program advising the demo's recorded draft on a virtual screen (openbox with the
# xcompmgr compositor, 1920x1080), clicked ✣ a few times in each of a few sessions
# (Escape ends each calibration). Each figure runs from the click to the first change of
# the screen where the calibration panel stands (top centre); the first click of each
# session is listed apart from the later ones.
#
#   scripts/measure/calibration.sh [--sessions N] [--clicks N] [--wait SECONDS] [--gap SECONDS]
#
# --wait: from the program's start to the first click (the draft's first pack is on
# screen by 14 s); --gap: from one calibration's end to the next click.
#
# MEASURED_PROGRAM picks another build of the program (an older one, to compare).
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/measure/virtual_screen.sh

sessions=3 clicks=4 wait_s=14 gap_s=1.5
while (($#)); do
  case "$1" in
    --sessions) sessions="$2"; shift 2 ;;
    --clicks) clicks="$2"; shift 2 ;;
    --wait) wait_s="$2"; shift 2 ;;
    --gap) gap_s="$2"; shift 2 ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
done

panel=360x100+790+20   # where "Align Quor badges" appears
button=(348 97)         # the overlay's ✣ button at its default place

make_work_folder quor-calibration
cc -O2 -o "$work/screen_change" scripts/measure/screen_change.c -lX11 -lXext -lXtst
isolate=(unshare -n)
[[ "$(id -u)" -eq 0 ]] || isolate=(unshare -r -n)

helpers=()
stop_session() {
  [[ -n "$quor_pid" ]] && kill "$quor_pid" 2>/dev/null || true
  for pid in "${helpers[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${helpers[@]}"; do wait "$pid" 2>/dev/null || true; done
  helpers=() quor_pid=""
}
trap 'stop_session; rm -rf "$work"' EXIT

firsts=() laters=()
for ((s = 1; s <= sessions; s++)); do
  session="$work/session$s"
  mkdir -p "$session/profile/AppData/Roaming/Quor" "$session/profile/Library/Application Support/Quor"
  cp tests/data/cards/dsk_card_seed.jsonl.gz "$session/profile/AppData/Roaming/Quor/scryfall_arena.jsonl.gz"
  cat data/demo/ratings_DSK_PremierDraft.json >"$session/profile/Library/Application Support/Quor/ratings_DSK_PremierDraft.json"
  : >"$session/Player.log"

  exec {fd}<> <(:)
  Xvfb -displayfd "$fd" -screen 0 1920x1080x24 -nolisten tcp >"$session/xvfb.log" 2>&1 &
  helpers+=($!)
  read -r -t 10 number <&"$fd" || { echo "the virtual screen did not start" >&2; exit 1; }
  exec {fd}<&-
  export DISPLAY=":$number"
  openbox >/dev/null 2>&1 &
  helpers+=($!)
  xcompmgr >/dev/null 2>&1 &
  helpers+=($!)
  sleep 1

  HOME="$session/profile" USERPROFILE="$session/profile" QUOR_LOG_PATH="$session/Player.log" MTGA_DASHBOARD_OPEN=1 \
    NO_AT_BRIDGE=1 WEBKIT_A11Y_BUS_ADDRESS= \
    "${isolate[@]}" dbus-run-session --config-file="$PWD/scripts/session-bus.conf" -- \
    sh -c 'echo $$ >"$1"; shift; exec "$@"' starter "$session/quor.pid" "$program" 2>"$session/stderr.log" &
  helpers+=($!)
  for _ in $(seq 100); do [[ -s "$session/quor.pid" ]] && break; sleep 0.1; done
  quor_pid="$(cat "$session/quor.pid")"
  sleep 3
  python3 tools/feed_log.py tests/data/log/premier-draft.log "$session/Player.log" --rate 1 --stop-after 126 \
    --prepend tests/data/log/dsk-event-join.log --while-pid "$quor_pid" >/dev/null 2>&1 &
  helpers+=($!)
  sleep "$((wait_s - 3))"

  for ((c = 1; c <= clicks; c++)); do
    ms="$("$work/screen_change" "$panel" click "${button[@]}" 15000 || true)"
    echo "session $s click $c: $ms ms"
    if ((c == 1)); then firsts+=("$ms"); else laters+=("$ms"); fi
    "$work/screen_change" "$panel" key Escape 5000 >/dev/null || true
    sleep "$gap_s"
  done
  stop_session
done

summary() {  # label, figures...
  local label="$1"; shift
  printf '%s\n' "$@" | grep -v timeout | sort -n | awk -v label="$label" -v all="$#" '
    { v[NR] = $1; sum += $1 }
    END { if (NR == 0) { printf "%s: no figure (%d timeouts)\n", label, all; exit }
          printf "%s: n=%d median %d ms, min %d, max %d, mean %d (timeouts %d)\n",
                 label, NR, v[int((NR + 1) / 2)], v[1], v[NR], sum / NR, all - NR }'
}
summary "first click" "${firsts[@]}"
((${#laters[@]})) && summary "later clicks" "${laters[@]}"
