#!/usr/bin/env bash
# Measures the resident memory of the real program (build/src/app/quor, the GTK build)
# after the long real game (11 MB) and the recorded Premier Draft: once with both already
# in the log at start-up, once fed to the log while the program runs (game after game
# with --games N, default 1). For Quor's own process and each process below it (web and
# network processes, the sandbox's helpers) it prints private memory (Private_Clean +
# Private_Dirty), private anonymous memory and PSS, and the totals of them all; the
# figures are judged by private memory, since PSS moves with whatever else on the
# machine shares the libraries. For Quor's own process also RSS, its peak and its
# shared library pages. --games 0 feeds the draft
# alone after the start on an empty log, as the demo does. (scripts/measure_memory.sh measures the
# end-to-end host instead, whose browser desktop keeps every message it passed on.)
#
#   scripts/measure_program_memory.sh [--games N]
#
# Runs on a virtual screen (xvfb-run) with its own session bus, in a network namespace
# of its own (unshare -n; -r -n for other users) so that no request leaves the machine,
# on a temporary data folder. Build first (scripts/build.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

games=1
if [[ "${1:-}" == "--games" && -n "${2:-}" ]]; then games="$2"; fi
source scripts/measure/virtual_screen.sh
rerun_on_virtual_screen "$0" --games "$games"
make_work_folder quor-memory

# The game and the draft as the measuring scripts put them together.
node --input-type=module -e "
  import { writeFileSync } from 'node:fs';
  import { longGame, premierDraft } from './scripts/measure/logs.mjs';
  writeFileSync('$work/game.log', longGame().join('\n') + '\n');
  writeFileSync('$work/draft.log', premierDraft().join('\n') + '\n');"

start_quor() {  # log file
  mkdir -p "$work/home"
  unset MTGA_DASHBOARD_OPEN
  HOME="$work/home" USERPROFILE="$work/home" QUOR_LOG_PATH="$1" QUOR_OVERLAY_DEBUG=1 \
    "$program" >"$work/stdout.log" 2>"$work/stderr.log" &
  quor_pid=$!
  for ((i = 0; i < 600; ++i)); do
    grep -q '^\[vis\]' "$work/stderr.log" && return 0
    sleep 0.1
  done
  echo "Quor did not come up" >&2
  exit 1
}
stop_quor() {
  kill "$quor_pid"
  wait "$quor_pid" 2>/dev/null || true
  quor_pid=""
  rm -rf "$work/home"
}

# CPU time used so far by all of the program's threads, in nanoseconds.
busy_ns() {
  local total=0 task ran
  for task in /proc/"$quor_pid"/task/*; do
    read -r ran _ 2>/dev/null <"$task/schedstat" || continue
    total=$((total + ran))
  done
  echo "$total"
}

# Waits until the program has used under 10 % of a core for three seconds: the log is read
# (reading takes a whole core; a shown overlay alone costs a few per cent on a virtual screen).
wait_until_quiet() {
  local before after
  after="$(busy_ns)"
  for ((i = 0; i < 200; ++i)); do
    before="$after"
    sleep 3
    after="$(busy_ns)"
    [[ -n "${QUOR_MEASURE_VERBOSE:-}" ]] && echo "  used $(((after - before) / 1000000)) ms in 3 s" >&2
    ((after - before < 300000000)) && return 0
  done
  echo "Quor did not settle" >&2
  exit 1
}

report() {  # title
  local status rollup
  status="$(cat "/proc/$quor_pid/status")"
  rollup="$(cat "/proc/$quor_pid/smaps_rollup")"
  field() { awk -v name="$1:" '$1 == name { printf "%.1f", $2 / 1024 }' <<<"$2"; }
  # A process's own memory in KiB: "private anonymous private-clean+dirty PSS". Private
  # memory is what the process alone holds; PSS also moves with whatever else shares
  # the libraries, so the figures are judged by private memory.
  own() {
    awk '$1 == "Anonymous:" { anon = $2 } $1 == "Private_Clean:" { pc = $2 } $1 == "Private_Dirty:" { pd = $2 }
         $1 == "Pss:" { pss = $2 } END { if (pss == "") exit 1; print anon, pc + pd, pss }' "/proc/$1/smaps_rollup"
  }
  mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
  # Every process below the program (the web processes, the network process, the
  # sandbox's helpers), by name. Anonymous memory of a process is private to it but for
  # pages shared after a fork, which these processes do not keep.
  local pid name anon private pss parts=""
  local total_anon total_private total_pss
  read -r total_anon total_private total_pss < <(own "$quor_pid")
  for pid in $(descendants "$quor_pid"); do
    read -r anon private pss < <(own "$pid" 2>/dev/null) || continue
    name="$(cat "/proc/$pid/comm" 2>/dev/null)" || continue
    total_anon=$((total_anon + anon)) total_private=$((total_private + private)) total_pss=$((total_pss + pss))
    parts+="$(printf '\n    %-16s private %6s (anonymous %6s), PSS %6s' "$name" "$(mib "$private")" "$(mib "$anon")" \
                "$(mib "$pss")")"
  done
  printf '%s\n' "$1"
  # The web processes are far smaller where pages draw without GL (no GPU; see the program's line).
  grep -q 'pages draw without GL compositing' "$work/stderr.log" && printf '  pages drawn without GL compositing\n'
  printf '  quor: RSS %s MiB (peak %s), private %s (anonymous %s), PSS %s, shared libraries %s\n' \
    "$(field VmRSS "$status")" "$(field VmHWM "$status")" \
    "$(awk '$1 == "Private_Clean:" { c = $2 } $1 == "Private_Dirty:" { d = $2 } END { printf "%.1f", (c + d) / 1024 }' <<<"$rollup")" \
    "$(field Anonymous "$rollup")" "$(field Pss "$rollup")" "$(field Shared_Clean "$rollup")"
  printf '  processes below it (MiB):%s\n' "${parts:- none}"
  printf '  all of Quor'"'"'s processes: private %s MiB (anonymous %s), PSS %s MiB\n' \
    "$(mib "$total_private")" "$(mib "$total_anon")" "$(mib "$total_pss")"
}

cat "$work/game.log" "$work/draft.log" >"$work/both.log"
start_quor "$work/both.log"
wait_until_quiet
sleep 2
report "The game and the draft read at start-up"
stop_quor

: >"$work/Player.log"
start_quor "$work/Player.log"
wait_until_quiet
report "Started on an empty log"
for ((game = 1; game <= games; ++game)); do
  cat "$work/game.log" >>"$work/Player.log"
  sleep 1
  wait_until_quiet
  report "After game $game fed while running"
done
cat "$work/draft.log" >>"$work/Player.log"
sleep 1
wait_until_quiet
sleep 2
report "After the draft fed while running"
stop_quor
