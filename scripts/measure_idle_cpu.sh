#!/usr/bin/env bash
# Measures what Quor costs while nothing happens: the real program on a game log that
# does not change, first with the overlay on screen (a draft's first pack), then with
# the overlay hidden through the tray's "Hide Overlay". For each phase it prints the CPU
# seconds spent by the log watcher thread, the visibility loop thread, the main (GTK)
# thread, the program's other threads and the web processes, read per thread from
# /proc/<pid>/task/*/stat, and the total of all of them.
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
source scripts/measure/virtual_screen.sh
rerun_on_virtual_screen "$0" --seconds "$seconds"
make_work_folder quor-idle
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

# "id<TAB>kind<TAB>name<TAB>nanoseconds" for each of Quor's threads (by thread id) and
# each process below it (by process id): the CPU time used so far. The scheduler's own
# count (schedstat) is exact; the user and system times of stat come in 10 ms ticks,
# charged to whoever runs when a tick falls, too coarse for a thread that wakes briefly.
cpu_time() {  # /proc/<pid> or /proc/<pid>/task/<tid> [stat: only from stat]
  local ran _ stat
  if [[ -z "${2:-}" ]] && read -r ran _ <"$1/schedstat" 2>/dev/null; then echo "$ran"; return; fi
  stat="$(cat "$1/stat")" || return 1
  local -a fields
  read -r -a fields <<<"${stat##*) }"
  # utime and stime: fields 14 and 15 of the line, 12 and 13 after the name.
  echo $(((fields[11] + fields[12]) * 1000000000 / $(getconf CLK_TCK)))
}
cpu_ticks() {
  local task name pid ran
  for task in /proc/"$quor_pid"/task/*; do
    name="$(cat "$task/comm" 2>/dev/null)" && ran="$(cpu_time "$task")" || continue
    [[ "${task##*/}" == "$quor_pid" ]] && name="main thread"
    printf 'thread %s\tthread\t%s\t%s\n' "${task##*/}" "$name" "$ran"
  done
  for pid in $(descendants "$quor_pid"); do
    # A process's stat counts all its threads, those that ended too (its schedstat
    # counts its first thread only).
    name="$(cat "/proc/$pid/comm" 2>/dev/null)" && ran="$(cpu_time "/proc/$pid" stat)" || continue
    printf 'process %s\tprocess\t%s (pid %s)\t%s\n' "$pid" "$name" "$pid" "$ran"
    # Its threads, to see where a web process's time goes.
    for task in /proc/"$pid"/task/*; do
      name="$(cat "$task/comm" 2>/dev/null)" && ran="$(cpu_time "$task")" || continue
      printf 'thread %s\tprocess thread\t%s\t%s\n' "${task##*/}" "$name" "$ran"
    done
  done
}

# For comparison: what a thread that does nothing but wake four times a second (as the
# visibility loop does) costs on this machine. On a virtual machine under load, each
# wake-up alone can cost a millisecond of CPU time.
reference_sleeper() {
  python3 -c '
import sys, time
def ran(): return int(open("/proc/thread-self/schedstat").read().split()[0])
start = ran()
for _ in range(int(float(sys.argv[1]) * 4)): time.sleep(0.25)
print(ran() - start)' "$seconds"
}

measure() {  # phase title
  reference_sleeper >"$work/reference" &
  local reference_pid=$!
  cpu_ticks >"$work/before"
  sleep "$seconds"
  cpu_ticks >"$work/after"
  wait "$reference_pid"
  echo
  echo "$1: CPU seconds used in ${seconds} s, and as a share of one core"
  awk -F '\t' -v span="$seconds" -v reference="$(cat "$work/reference")" '
    function line(label, used) { printf "  %-34s %7.3f s  %7.3f %%\n", label, used, 100 * used / span }
    NR == FNR { before[$1] = $4; next }
    { used = ($4 - before[$1]) / 1e9
      if ($2 == "process thread") { if (used >= 0.005) web_name[webs] = web_name[webs] "\n" sprintf("    %-32s %7.3f s", $3, used) }
      else if ($2 == "process") { web += used; web_name[++webs] = $3; web_used[webs] = used }
      else if ($3 == "quor-watcher" || $3 == "quor-visibility" || $3 == "main thread") own[$3] += used
      else { other += used; by_name[$3] += used } }
    END {
      line("log watcher (quor-watcher)", own["quor-watcher"])
      line("visibility loop (quor-visibility)", own["quor-visibility"])
      line("main thread (GTK)", own["main thread"])
      line("other Quor threads", other)
      for (name in by_name) if (by_name[name] >= 0.005) line("  " name, by_name[name])
      for (i = 1; i <= webs; ++i) { split(web_name[i], parts, "\n"); line(parts[1], web_used[i])
                                    for (j = 2; j in parts; ++j) print parts[j] }
      line("web processes together", web)
      line("all of Quor'"'"'s processes together", own["quor-watcher"] + own["quor-visibility"] + own["main thread"] + other + web)
      line("(a thread waking 4 times a second)", reference / 1e9) }' "$work/before" "$work/after"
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
             org.freedesktop.DBus.GetConnectionUnixProcessID "string:$name" 2>/dev/null | awk '/uint32/ {print $2}' ||
           true)"
  [[ "$owner" == "$quor_pid" ]] || continue
  layout="$(dbus-send --session --print-reply --reply-timeout=2000 --dest="$name" "$menu" \
              com.canonical.dbusmenu.GetLayout int32:0 int32:-1 array:string:label 2>/dev/null)" || continue
  item="$(tr -s ' \n' ' ' <<<"$layout" |
          grep -o 'int32 [0-9]* array \[ dict entry( string "label" variant string "Hide Overlay"' | awk '{print $2}' || true)"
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
