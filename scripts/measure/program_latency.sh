#!/usr/bin/env bash
# How long a pack line appended to the game's log takes to show on the real program's
# overlay: each program advises the recorded Premier Draft on a virtual screen
# (1920x1080, no window manager); every pick line is written and left to settle, then,
# after a random pause, the next pack line is written in one write and timed until
# the overlay's part of the screen changes (screen_change.c reads it every 2 ms, through shared memory).
# Several programs (an older build beside this one) take turns, a session each per
# round, so that what the machine does meanwhile weighs on all alike. Prints the
# median and the 95th percentile of each program's figures, and the machine's load.
#
#   scripts/measure/program_latency.sh [--rounds N] [--packs N] PROGRAM...
#      (default 2 rounds of 20 packs: 40 pack lines per program)
set -euo pipefail
cd "$(dirname "$0")/../.."
rounds=2 packs=20
while (($#)); do
  case "$1" in
    --rounds) rounds="$2"; shift 2 ;;
    --packs) packs="$2"; shift 2 ;;
    *) break ;;
  esac
done
(($#)) || { echo "usage: $0 [--rounds N] [--packs N] PROGRAM..." >&2; exit 2; }
for program in "$@"; do [[ -x "$program" ]] || { echo "no program $program" >&2; exit 1; }; done
MEASURED_PROGRAM="$1"
source scripts/measure/virtual_screen.sh
rerun_on_virtual_screen "$0" --rounds "$rounds" --packs "$packs" "$@"

overlay=400x560+24+80  # the overlay at its default place
make_work_folder quor-latency
cc -O2 -o "$work/screen_change" scripts/measure/screen_change.c -lX11 -lXext -lXtst
stand_in_for_a_tray_host "$work/tray-held"

session() {  # program, figures file
  local home="$work/home" log="$work/Player.log"
  rm -rf "$home"
  mkdir -p "$home/AppData/Roaming/Quor" "$home/Library/Application Support/Quor"
  cp tests/data/cards/dsk_card_seed.jsonl.gz "$home/AppData/Roaming/Quor/scryfall_arena.jsonl.gz"
  cp data/demo/ratings_DSK_PremierDraft.json "$home/Library/Application Support/Quor/"
  cat tests/data/log/dsk-event-join.log >"$log"
  HOME="$home" USERPROFILE="$home" QUOR_LOG_PATH="$log" QUOR_OVERLAY_DEBUG=1 NO_AT_BRIDGE=1 \
    "$1" >"$work/stdout.log" 2>"$work/stderr.log" &
  quor_pid=$!
  python3 - "$work/screen_change" "$overlay" "$log" "$packs" "$2" <<'PYTHON'
import json, random, subprocess, sys, time
tool, region, log, packs, out = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5]
def change(line, timeout=15000):
    done = subprocess.run([tool, region, "append", log, line, str(timeout)], capture_output=True, text=True)
    return done.stdout.strip()
lines = [l.rstrip("\n") for l in open("tests/data/log/premier-draft.log", encoding="utf-8") if l.strip()]
def label_of(line):
    body = json.loads(line[line.index("{"):])
    return (body["SelfPack"], body["SelfPick"])
# The first pack brings the overlay on screen; then each pick, and each new pack timed.
with open(log, "a") as f: f.write(lines[0] + "\n")
time.sleep(12)
timed, previous = [], label_of(lines[0])
for line in lines[1:]:
    if "Draft.Notify" in line:
        label = label_of(line)
        if label == previous:  # the notice written again changes nothing on screen
            with open(log, "a") as f: f.write(line + "\n")
            continue
        previous = label
        time.sleep(random.uniform(0, 0.7))  # no lock-step with any timer of the program
        figure = change(line)
        timed.append(figure)
        time.sleep(1.0)
        if len(timed) >= packs: break
    else:
        change(line, 3000)  # the pick: "Loading the next pack"
        time.sleep(1.0)
open(out, "a").write("".join(f + "\n" for f in timed))
PYTHON
  kill "$quor_pid" 2>/dev/null || true
  wait "$quor_pid" 2>/dev/null || true
  quor_pid=""
}

for ((round = 1; round <= rounds; ++round)); do
  for ((p = 1; p <= $#; ++p)); do
    session "${!p}" "$work/figures.$p"
    echo "round $round, program $p: $(tr '\n' ' ' <"$work/figures.$p" | tail -c 200)"
  done
done
echo
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
for ((p = 1; p <= $#; ++p)); do
  grep -v timeout "$work/figures.$p" | sort -n | awk -v program="${!p}" -v all="$(wc -l <"$work/figures.$p")" '
    { v[NR] = $1 }
    END { if (NR == 0) { printf "%s: no figure\n", program; exit }
          p95 = int(0.95 * NR + 0.999); if (p95 < 1) p95 = 1
          printf "%s: %d pack lines, median %d ms, p95 %d ms, min %d, max %d (timeouts %d)\n",
                 program, NR, v[int((NR + 1) / 2)], v[p95], v[1], v[NR], all - NR }'
done
