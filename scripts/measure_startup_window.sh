#!/usr/bin/env bash
# Measures how long Quor takes from being started until its overlay window is on screen,
# and until the overlay's page has drawn what it shows, on a game log that already
# holds a draft's first pack. Each run starts the real program on a fresh data folder
# on a virtual screen (xvfb-run) with its own session bus, in a network namespace of
# its own (unshare -n; -r -n for other users) so that no request leaves the machine,
# and ends it through the tray's Quit.
#
#   scripts/measure_startup_window.sh [--runs N] [PROGRAM...]      (default 5 runs)
#
# With no PROGRAM it measures build/src/app/quor. Given several (an older build beside
# this one), each round starts each of them once, in turn, so that what the machine
# does meanwhile weighs on all of them alike, and a median is given for each.
# Build first (scripts/build.sh): it uses the GUI smoke test's harness,
# build/tests/platform/quor_program_smoke.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=5
if [[ "${1:-}" == "--runs" && -n "${2:-}" ]]; then runs="$2"; shift 2; fi
programs=("$@")
((${#programs[@]})) || programs=(build/src/app/quor)
harness=build/tests/platform/quor_program_smoke
for file in "${programs[@]}" "$harness"; do
  [[ -x "$file" ]] || { echo "no $file: run scripts/build.sh first" >&2; exit 1; }
done
isolate=(unshare -n)
[[ "$(id -u)" -eq 0 ]] || isolate=(unshare -r -n)
"${isolate[@]}" true 2>/dev/null || { echo "cannot make a network namespace (unshare -n)" >&2; exit 1; }

out="$(mktemp -d "${TMPDIR:-/tmp}/quor-startup.XXXXXX")"
trap 'rm -rf "$out"' EXIT
# One line per measured start in each program's own file: "<on screen ms> <drawn ms>".
for ((run = 1; run <= runs; ++run)); do
  for ((p = 0; p < ${#programs[@]}; ++p)); do
    program="${programs[p]}"
    output="$("${isolate[@]}" dbus-run-session -- xvfb-run -a -s "-screen 0 1920x1080x24" \
                "$harness" --startup "$program" tests/data/log "$out" 2>"$out/harness.log" || true)"
    line="$(grep 'overlay on screen after' <<<"$output" || true)"
    if [[ -z "$line" ]]; then
      echo "run $run of $program failed: $(grep -m1 'FAILED' "$out/harness.log" || tail -n 1 "$out/harness.log")"
      continue
    fi
    echo "run $run of $program: $line"
    sed -E 's/.* after ([0-9]+) ms, .* after ([0-9]+) ms/\1 \2/' <<<"$line" >>"$out/figures.$p"
  done
done
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
measured=0
for ((p = 0; p < ${#programs[@]}; ++p)); do
  [[ -s "$out/figures.$p" ]] || continue
  measured=1
  echo "median over $(wc -l <"$out/figures.$p") runs of ${programs[p]}: overlay on screen after" \
       "$(cut -d' ' -f1 "$out/figures.$p" | median) ms, its page drawn after $(cut -d' ' -f2 "$out/figures.$p" | median) ms"
done
((measured)) || exit 1
