#!/usr/bin/env bash
# Measures what Quor costs while nothing happens: the real program on a game log that
# does not change, first with the overlay on screen (a draft's first pack), then with
# the overlay hidden through the tray's "Hide Overlay". For each phase it prints the CPU
# seconds spent by the log watcher thread, the visibility loop thread, the main (GTK)
# thread, the program's other threads and the web processes, read per thread from
# /proc/<pid>/task/*/stat.
#
#   scripts/measure_idle_cpu.sh [--seconds N]      (default 60 per phase)
#
# Runs on a virtual screen (xvfb-run) with its own session bus, in a network namespace
# of its own (unshare -n; -r -n for other users) so that no request leaves the machine,
# on a temporary data folder. Build first (scripts/build.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=60
if [[ "${1:-}" == "--seconds" && -n "${2:-}" ]]; then seconds="$2"; fi
program="$PWD/build/src/app/quor"
[[ -x "$program" ]] || { echo "no $program: run scripts/build.sh first" >&2; exit 1; }

if [[ -z "${QUOR_MEASURE_INSIDE:-}" ]]; then
  isolate=(unshare -n)
  [[ "$(id -u)" -eq 0 ]] || isolate=(unshare -r -n)
  "${isolate[@]}" true 2>/dev/null || { echo "cannot make a network namespace (unshare -n)" >&2; exit 1; }
  export QUOR_MEASURE_INSIDE=1
  exec "${isolate[@]}" dbus-run-session -- xvfb-run -a -s "-screen 0 1920x1080x24" "$0" --seconds "$seconds" \
    2> >(grep -v '^dbus-daemon' >&2)
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/quor-idle.XXXXXX")"
quor_pid=""
cleanup() {
  [[ -n "$quor_pid" ]] && kill "$quor_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/home"
log="$work/Player.log"
: >"$log"
unset MTGA_DASHBOARD_OPEN
HOME="$work/home" USERPROFILE="$work/home" QUOR_LOG_PATH="$log" QUOR_OVERLAY_DEBUG=1 \
  "$program" >"$work/stdout.log" 2>"$work/stderr.log" &
quor_pid=$!

wait_for_line() {  # pattern, seconds
  for ((i = 0; i < $2 * 10; ++i)); do
    grep -q -- "$1" "$work/stderr.log" && return 0
    sleep 0.1
  done
  echo "gave up waiting for '$1' on Quor's standard error" >&2
  exit 1
}

# Every process below Quor: its web processes (and their helpers).
descendants() {
  local parent="$1" child
  for child in $(ps -o pid= --ppid "$parent"); do
    echo "$child"
    descendants "$child"
  done
}

# "id<TAB>kind<TAB>name<TAB>ticks" for each of Quor's threads (by thread id) and each
# process below it (by process id): the user and system CPU time used so far.
cpu_ticks() {
  local task stat name pid
  local -a fields
  for task in /proc/"$quor_pid"/task/*; do
    stat="$(cat "$task/stat" 2>/dev/null)" || continue
    name="${stat#*(}"; name="${name%)*}"
    [[ "${task##*/}" == "$quor_pid" ]] && name="main thread"
    read -r -a fields <<<"${stat##*) }"
    # utime and stime: fields 14 and 15 of the line, 12 and 13 after the name.
    printf 'thread %s\tthread\t%s\t%d\n' "${task##*/}" "$name" $((fields[11] + fields[12]))
  done
  for pid in $(descendants "$quor_pid"); do
    stat="$(cat "/proc/$pid/stat" 2>/dev/null)" || continue
    name="${stat#*(}"; name="${name%)*}"
    read -r -a fields <<<"${stat##*) }"
    printf 'process %s\tprocess\t%s (pid %s)\t%d\n' "$pid" "$name" "$pid" $((fields[11] + fields[12]))
  done
}

ticks_per_second="$(getconf CLK_TCK)"
measure() {  # phase title
  cpu_ticks >"$work/before"
  sleep "$seconds"
  cpu_ticks >"$work/after"
  echo
  echo "$1: CPU seconds used in ${seconds} s, and as a share of one core"
  awk -F '\t' -v hz="$ticks_per_second" -v span="$seconds" '
    function line(label, used) { printf "  %-34s %7.3f s  %7.3f %%\n", label, used, 100 * used / span }
    NR == FNR { before[$1] = $4; next }
    { used = ($4 - before[$1]) / hz
      if ($2 == "process") { web += used; web_name[++webs] = $3; web_used[webs] = used }
      else if ($3 == "quor-watcher" || $3 == "quor-visibility" || $3 == "main thread") own[$3] += used
      else { other += used; if (!($3 in seen)) { seen[$3] = 1; names = names (names == "" ? "" : ", ") $3 } } }
    END {
      line("log watcher (quor-watcher)", own["quor-watcher"])
      line("visibility loop (quor-visibility)", own["quor-visibility"])
      line("main thread (GTK)", own["main thread"])
      line("other Quor threads", other)
      if (names != "") printf "    (%s)\n", names
      for (i = 1; i <= webs; ++i) line(web_name[i], web_used[i])
      line("web processes together", web) }' "$work/before" "$work/after"
}

wait_for_line '^\[vis\].*show=false' 30
echo "Quor is up (pid $quor_pid); the log gets a draft's first pack, then stays as it is."
cat tests/data/log/dsk-event-join.log >>"$log"
head -n 2 tests/data/log/premier-draft.log >>"$log"
wait_for_line '^\[vis\].*show=true' 30
sleep 15  # the overlay's page draws the pack, then everything settles
measure "overlay shown, log unchanged"

# The tray's "Hide Overlay", as the tray host would click it: through the menu the
# program exports on the session bus.
menu=/org/ayatana/NotificationItem/main/Menu
hidden=""
for name in $(dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
                org.freedesktop.DBus.ListNames | grep -o '":[0-9.]*"' | tr -d '"'); do
  owner="$(dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
             org.freedesktop.DBus.GetConnectionUnixProcessID "string:$name" 2>/dev/null | awk '/uint32/ {print $2}')"
  [[ "$owner" == "$quor_pid" ]] || continue
  layout="$(dbus-send --session --print-reply --reply-timeout=2000 --dest="$name" "$menu" \
              com.canonical.dbusmenu.GetLayout int32:0 int32:-1 array:string:label 2>/dev/null)" || continue
  item="$(tr -s ' \n' ' ' <<<"$layout" | grep -o 'int32 [0-9]* array \[ dict entry( string "label" variant string "Hide Overlay"' |
          awk '{print $2}')"
  [[ -n "$item" ]] || continue
  dbus-send --session --print-reply --dest="$name" "$menu" com.canonical.dbusmenu.Event \
    "int32:$item" string:clicked variant:int32:0 uint32:0 >/dev/null
  hidden=1
  break
done
[[ -n "$hidden" ]] || { echo "could not reach the tray's \"Hide Overlay\"" >&2; exit 1; }
wait_for_line '^\[vis\].*hidden=true -> show=false' 10
sleep 3
measure "overlay hidden from the tray, log unchanged"
