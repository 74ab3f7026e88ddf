#!/usr/bin/env bash
# Measures the resident memory of the real program (build/src/app/quor, the GTK build)
# after the long real game (11 MB) and the recorded Premier Draft: once with both already
# in the log at start-up, once fed to the log while the program runs (game after game
# with --games N, default 1). For Quor's own process and each process below it (web and
# network processes, the sandbox's helpers) it prints private memory (Private_Clean +
# Private_Dirty), private anonymous memory and PSS, and the totals of them all; the
# figures are judged by private memory, since PSS moves with whatever else on the
# machine shares the libraries. Private memory still holds the library pages that only
# this process maps at that moment (WebKit's web-side code in the web process): another
# WebKit program running beside the run makes them shared, so that figure can drop by
# tens of MiB between runs; private anonymous memory is the steady one. For Quor's own
# process also RSS, its peak and its shared library pages. --games 0 feeds the draft
# alone after the start on an empty log, as the demo does. (scripts/measure_memory.sh measures the
# end-to-end host instead, whose browser desktop keeps every message it passed on.)
# --images gives Quor the draft's cards and ratings (as scripts/demo.sh does) and serves
# the pictures the pages ask for from a loopback server (scripts/measure/image_server.mjs): in a mount namespace
# of its own the picture host's
# name leads to 127.0.0.1 and a certificate made for the run is trusted; without it
# every picture fails at once and none is ever decoded.
#
#   scripts/measure_program_memory.sh [--games N] [--images]
#
# Runs on a virtual screen (xvfb-run) with its own session bus, in a network namespace
# of its own (unshare -n; -r -n for other users) so that no request leaves the machine,
# on a temporary data folder. The screen holds the system-tray selection, as a desktop
# with a tray does: without a tray host Quor brings its companion window on screen when
# a game's end hides the overlay, and the runs would end with different windows shown.
# Build first (scripts/build.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

games=1
images=""
while (($#)); do
  case "$1" in
    --games) games="${2:?--games needs a number}"; shift 2 ;;
    --images) images=--images; shift ;;
    *) echo "usage: $0 [--games N] [--images]" >&2; exit 2 ;;
  esac
done
# The pictures' host name and trusted certificates are changed in a mount namespace of
# the run's own, never on the machine.
if [[ -n "$images" && -z "${QUOR_MEASURE_MOUNTS:-}" ]]; then
  export QUOR_MEASURE_MOUNTS=1
  if [[ "$(id -u)" -eq 0 ]]; then exec unshare -m "$0" --games "$games" $images; fi
  exec unshare -r -m "$0" --games "$games" $images
fi
source scripts/measure/virtual_screen.sh
rerun_on_virtual_screen "$0" --games "$games" $images
make_work_folder quor-memory
# As on a desktop with a tray: the same windows are on screen in every run.
stand_in_for_a_tray_host "$work/tray-held"

# Serves https://cards.scryfall.io/ on the loopback with a certificate from an authority made
# for this run, which only this namespace trusts.
image_server_pid=""
serve_images() {
  local host=cards.scryfall.io trust=/etc/ssl/certs/ca-certificates.crt
  ip link set lo up
  # A second loopback address: a name is found for IPv4 only where an address other than
  # 127.0.0.1 is configured (AI_ADDRCONFIG, which WebKit's resolver asks for).
  ip addr add 127.0.0.2/32 dev lo
  openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj "/CN=Quor memory run" -keyout "$work/ca.key" \
    -out "$work/ca.pem" -addext basicConstraints=critical,CA:TRUE 2>/dev/null
  openssl req -new -newkey rsa:2048 -nodes -subj "/CN=$host" -keyout "$work/host.key" -out "$work/host.csr" 2>/dev/null
  openssl x509 -req -in "$work/host.csr" -CA "$work/ca.pem" -CAkey "$work/ca.key" -CAcreateserial -days 1 \
    -extfile <(printf 'subjectAltName=DNS:%s\n' "$host") -out "$work/host.pem" 2>/dev/null
  cat "$trust" "$work/ca.pem" >"$work/trust.pem"
  { cat /etc/hosts; printf '127.0.0.1 %s\n' "$host"; } >"$work/hosts"
  mount --bind "$work/trust.pem" "$trust"
  mount --bind "$work/hosts" /etc/hosts
  node scripts/measure/image_server.mjs "$work/host.key" "$work/host.pem" 443 "$work/image_server" &
  image_server_pid=$!
  trap '[[ -n "$quor_pid" ]] && kill "$quor_pid" 2>/dev/null; kill "$image_server_pid" 2>/dev/null; rm -rf "$work"' EXIT
  wait_for_file "$work/image_server" "the picture server did not start"
}
pictures_served() {
  kill "$image_server_pid"
  wait "$image_server_pid" 2>/dev/null || true
  printf "card pictures served from the loopback: %s\n" "$(cat "$work/image_server")"
}
if [[ -n "$images" ]]; then serve_images; fi

# The game and the draft as the measuring scripts put them together.
node --input-type=module -e "
  import { writeFileSync } from 'node:fs';
  import { longGame, premierDraft } from './scripts/measure/logs.mjs';
  writeFileSync('$work/game.log', longGame().join('\n') + '\n');
  writeFileSync('$work/draft.log', premierDraft().join('\n') + '\n');"

start_quor() {  # log file
  mkdir -p "$work/home"
  # With pictures, Quor knows the draft's cards as an online player's would, as the demo
  # does: the card cache's seed (names, picture addresses) and a fresh cached ratings reply,
  # so that the pages show the pack's pictures.
  if [[ -n "$images" ]]; then
    mkdir -p "$work/home/AppData/Roaming/Quor" "$work/home/Library/Application Support/Quor"
    cp tests/data/cards/dsk_card_seed.jsonl.gz "$work/home/AppData/Roaming/Quor/scryfall_arena.jsonl.gz"
    cat data/demo/ratings_DSK_PremierDraft.json >"$work/home/Library/Application Support/Quor/ratings_DSK_PremierDraft.json"
  fi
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
  # The web processes may still be writing their data as they end.
  rm -rf "$work/home" 2>/dev/null || { sleep 1; rm -rf "$work/home"; }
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
if [[ -n "$images" ]]; then pictures_served; fi
