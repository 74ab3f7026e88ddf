#!/usr/bin/env bash
# Measures how long Quor takes from being started until its overlay window is on screen,
# and until the overlay's page has drawn what it shows, on a game log that already
# holds a draft's first pack. Each run starts the real program on a fresh data folder
# on a virtual screen (xvfb-run) with its own session bus, in a network namespace of
# its own (unshare -n; -r -n for other users) so that no request leaves the machine,
# and ends it through the tray's Quit.
#
#   scripts/measure_startup_window.sh [--runs N]      (default 5)
#
# Build first (scripts/build.sh): it uses build/src/app/quor and the GUI smoke test's
# harness, build/tests/platform/quor_program_smoke.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=5
if [[ "${1:-}" == "--runs" && -n "${2:-}" ]]; then runs="$2"; fi
program=build/src/app/quor
harness=build/tests/platform/quor_program_smoke
for file in "$program" "$harness"; do
  [[ -x "$file" ]] || { echo "no $file: run scripts/build.sh first" >&2; exit 1; }
done
isolate=(unshare -n)
[[ "$(id -u)" -eq 0 ]] || isolate=(unshare -r -n)
"${isolate[@]}" true 2>/dev/null || { echo "cannot make a network namespace (unshare -n)" >&2; exit 1; }

out="$(mktemp -d "${TMPDIR:-/tmp}/quor-startup.XXXXXX")"
trap 'rm -rf "$out"' EXIT
mapped=() drawn=()
for ((run = 1; run <= runs; ++run)); do
  output="$("${isolate[@]}" dbus-run-session -- xvfb-run -a -s "-screen 0 1920x1080x24" \
              "$harness" --startup "$program" tests/data/log "$out" 2>"$out/harness.log" || true)"
  line="$(grep 'overlay on screen after' <<<"$output" || true)"
  if [[ -z "$line" ]]; then
    echo "run $run failed: $(grep -m1 'FAILED' "$out/harness.log" || tail -n 1 "$out/harness.log")"
    continue
  fi
  echo "run $run: $line"
  read -r m d < <(sed -E 's/.* after ([0-9]+) ms, .* after ([0-9]+) ms/\1 \2/' <<<"$line")
  mapped+=("$m") drawn+=("$d")
done
((${#mapped[@]})) || exit 1
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
echo "median over ${#mapped[@]} runs: overlay on screen after $(median "${mapped[@]}") ms, its page drawn after $(median "${drawn[@]}") ms"
