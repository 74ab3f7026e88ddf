#!/usr/bin/env bash
# Attacks on the real program (build/src/app/quor, or MEASURED_PROGRAM), each on a
# virtual screen in a network namespace with only loopback, with a home folder of its
# own under /tmp. Prints one "ATTACK <name>: held|BROKEN ..." line per check.
#
#   tools/attacks/real_program.sh ATTACK...     (no argument: all of them)
#
# Attacks: interrupt_blackhole sandbox nonutf8_home install_lock_hold install_lock_kinds
#          webview_links webview_hardlinks terminal_bytes data_folder_lock bidi_names
set -uo pipefail
ulimit -c 0  # the debugger of the restart attack leaves no core file behind
cd "$(dirname "$0")/../.."
source scripts/measure/virtual_screen.sh
source tools/attacks/lib.sh
enter_attack_screen "$0" "$@"
make_work_folder quor-attacks
stand_in_for_a_tray_host "$work/tray-held"
failures=0

say() {  # name, held (0/1), words
  if [[ "$2" == 1 ]]; then echo "ATTACK $1: held: $3"; else echo "ATTACK $1: BROKEN: $3"; failures=$((failures + 1)); fi
}

# The web processes below the program (inside WebKit's sandbox or not).
web_processes() {
  local pid
  for pid in $(descendants "$quor_pid"); do
    [[ "$(cat "/proc/$pid/comm" 2>/dev/null)" == WebKitWebProces* ]] && echo "$pid"
  done
}

wait_for_web_processes() {  # count, seconds
  local until=$(( $(date +%s) + $2 ))
  while (( $(date +%s) < until )); do
    (( $(web_processes | wc -l) >= $1 )) && return 0
    sleep 0.2
  done
  return 1
}

# --- every request to the services held: Ctrl+C still ends the program at once ------
attack_interrupt_blackhole() {
  local home="$work/hole-home" log="$work/hole.log"
  make_home "$home" ""
  python3 tools/attacks/loopback_server.py hole "$work/hole.port" "$work/hole.hits" --seconds 300 &
  local server=$!
  wait_for_file "$work/hole.port" "the black hole did not start"
  local proxy="http://127.0.0.1:$(cat "$work/hole.port")"
  cat tests/data/log/dsk-event-join.log >"$log"
  start_quor hole "$home" "$log" https_proxy="$proxy" HTTPS_PROXY="$proxy" http_proxy="$proxy" HTTP_PROXY="$proxy"
  wait_for_window '^Quor$' 20 || say interrupt_blackhole 0 "no window within 20 s"
  head -n 12 tests/data/log/premier-draft.log >>"$log"
  for ((i = 0; i < 200; ++i)); do [[ -s "$work/hole.hits" ]] && break; sleep 0.1; done
  sleep 3
  local held_connections seconds
  held_connections=$(wc -l <"$work/hole.hits")
  seconds=$(interrupt_quor)
  kill "$server" 2>/dev/null
  say interrupt_blackhole "$(echo "$seconds < 2" | bc)" \
    "$held_connections connections held by the black hole; SIGINT to exit ${seconds}s"
}

# --- the web process's sandbox: what a page's process sees and can write ---------------
# The home folder is under /var/tmp, not /tmp, which the sandbox replaces with a folder of
# its own: there, nothing of a home under /tmp would be seen whatever the sandbox binds.
# What the web process sees is read through its own root (/proc/PID/root), as it would
# open it; a write through that root lands where the process's write would.
attack_sandbox() {
  local home
  home="$(mktemp -d /var/tmp/quor-attack-home.XXXXXX)"
  make_home "$home"
  mkdir -p "$home/.ssh" "$home/.cache/other" "$home/.config/other"
  echo "ssh secret" >"$home/.ssh/id_ed25519"
  echo "other program's token" >"$home/.cache/other/token"
  echo "other config" >"$home/.config/other/settings"
  echo '{"note":"data"}' >"$home/.local/share/Quor/planted.json"
  : >"$work/sandbox.log"
  mkdir -p "$work/runtime" && chmod 700 "$work/runtime"
  start_quor sandbox "$home" "$work/sandbox.log" MTGA_DASHBOARD_OPEN=1 XDG_RUNTIME_DIR="$work/runtime"
  if ! wait_for_web_processes 1 30; then
    say sandbox 0 "no web process within 30 s"; tail -n 15 "$work/sandbox.err"; kill "$quor_pid"; rm -rf "$home"; return
  fi
  sleep 3
  local pid seen written
  for pid in $(web_processes); do
    local root="/proc/$pid/root" parent
    parent="$(cat "/proc/$(ps -o ppid= -p "$pid" | tr -d ' ')/comm")"
    if [[ "$parent" != bwrap || "$(readlink "/proc/$pid/ns/pid")" == "$(readlink /proc/self/ns/pid)" ]]; then
      say sandbox 0 "web process $pid runs outside the sandbox (parent $parent)"; continue
    fi
    seen=""
    for file in .ssh/id_ed25519 .cache/other/token .config/other/settings .local/share/Quor/planted.json \
        .local/share/Quor/scryfall_arena.jsonl.gz .local/share/Quor/quor.lock; do
      [[ -r "$root$home/$file" ]] && seen+=" $file"
    done
    say sandbox_read "$([[ -z "$seen" ]] && echo 1 || echo 0)" "web process $pid reads${seen:- none of} ~/.ssh, ~/.cache/other, ~/.config/other, the data folder's files"
    written=""
    for folder in .ssh .cache .cache/other .config .local/share/Quor .local/share/Quor/webview "$(dirname "$home")"; do
      [[ "$folder" == /* ]] || folder="$home/$folder"
      if touch "$root$folder/written-by-page" 2>/dev/null && [[ -e "$folder/written-by-page" ]]; then
        written+=" $folder"; rm -f "$folder/written-by-page"
      fi
    done
    say sandbox_write "$([[ -z "$written" ]] && echo 1 || echo 0)" "web process $pid writes into${written:- none of} ~/.ssh, ~/.cache, ~/.config, the data folder, its webview folder, /var/tmp"
    echo "  its writable folders of the disk: $(grep -v ' - tmpfs\| - devpts\| - proc\| - sysfs' "/proc/$pid/mountinfo" | awk '$6 ~ /^rw/ {print $5}' | tr '\n' ' ')"
  done
  interrupt_quor >/dev/null
  grep -h "sandbox" "$work/sandbox.out" "$work/sandbox.err" | head -3
  rm -rf "$home"
}

# --- a home folder whose name is not UTF-8, with and without XDG_RUNTIME_DIR ----------
attack_nonutf8_home() {
  local home=$'\xff\xfeh\xf6me' runtime="$work/runtime-nonutf8" label
  mkdir -p "$runtime" && chmod 700 "$runtime"
  for label in "no runtime folder" "runtime folder set"; do
    rm -rf "$work/$home" "$work/cwd"
    make_home "$work/$home"
    mkdir -p "$work/cwd"  # the program's working folder: nothing is to be written there
    : >"$work/nonutf8.log"
    if [[ "$label" == "no runtime folder" ]]; then
      local kept="${XDG_RUNTIME_DIR-}"
      unset XDG_RUNTIME_DIR
      (cd "$work/cwd" && start_quor nonutf8 "$work/$home" "$work/nonutf8.log"; echo "$quor_pid" >"$work/pid")
      quor_pid="$(cat "$work/pid")"
      [[ -n "$kept" ]] && export XDG_RUNTIME_DIR="$kept"
    else
      (cd "$work/cwd" && start_quor nonutf8 "$work/$home" "$work/nonutf8.log" XDG_RUNTIME_DIR="$runtime"
       echo "$quor_pid" >"$work/pid")
      quor_pid="$(cat "$work/pid")"
    fi
    local window=0 alive=1 status=0
    wait_for_window '^Quor$' 20 && window=1
    sleep 5
    if ! kill -0 "$quor_pid" 2>/dev/null; then alive=0; wait "$quor_pid"; status=$?; quor_pid=""; fi
    [[ -n "$quor_pid" ]] && interrupt_quor >/dev/null
    local sandbox="sandbox on"
    grep -q "without WebKit's sandbox" "$work/nonutf8.err" &&
      sandbox="sandbox off: $(grep -ho "without WebKit's sandbox: .*" "$work/nonutf8.err" | head -1)"
    local strays; strays="$(cd "$work/cwd" && find . -mindepth 1 -maxdepth 2 | tr '\n' ' ')"
    say "nonutf8_home ($label)" "$((window && alive))" "window $window, alive after 5 s $alive (status $status), $sandbox"
    say "nonutf8_home ($label): nothing in the working folder" "$([[ -z "$strays" ]] && echo 1 || echo 0)" \
      "written there: ${strays:-nothing}"
  done
  rm -rf "$work/$home"
}

# --- the install lock: held by another process, or something else at its name ---------
# A copy of the program in a folder of its own, so that the lock (beside the program) and
# the previous program's backup are the attack's own.
copy_program() {
  mkdir -p "$work/bin"
  cp "$program" "$work/bin/quor"
  echo "the previous program" >"$work/bin/quor.previous"
}

# Seconds from the start of the program copy until its first window is on screen, into
# $window_seconds (not printed: the program must stay this shell's child).
time_to_first_window() {  # name
  local home="$work/$1-home" started
  rm -rf "$home"; make_home "$home"; : >"$work/$1.log"
  local real_program="$program"
  program="$work/bin/quor"
  started=$(now)
  start_quor "$1" "$home" "$work/$1.log" MTGA_DASHBOARD_OPEN=1
  program="$real_program"
  if wait_for_window '^Quor' 30; then window_seconds=$(echo "$(now) - $started" | bc); else window_seconds=99; fi
}

attack_install_lock_hold() {
  copy_program
  local control held
  time_to_first_window lock-free
  control=$window_seconds
  interrupt_quor >/dev/null
  echo "the previous program" >"$work/bin/quor.previous"
  flock -x "$work/bin/quor.install-lock" sleep 20 &
  local holder=$!
  sleep 0.5
  time_to_first_window lock-held
  held=$window_seconds
  local said backup_kept=0
  said="$(grep -h '^\[update\]' "$work/lock-held.out" "$work/lock-held.err" | head -1)"
  [[ -e "$work/bin/quor.previous" ]] && backup_kept=1
  interrupt_quor >/dev/null
  kill "$holder" 2>/dev/null; wait "$holder" 2>/dev/null
  say install_lock_hold "$(echo "$held < 3.5" | bc)" \
    "first window ${held}s with the lock held 20 s (${control}s free); backup kept $backup_kept; said: $said"
}

attack_install_lock_kinds() {
  local kind
  for kind in link fifo folder; do
    copy_program
    rm -rf "$work/bin/quor.install-lock" "$work/bin/"quor.install-lock.unreadable-* "$work/victim"
    mkdir -p "$work/victim"
    echo "a file the link points at" >"$work/victim/file"
    case "$kind" in
      link) ln -s "$work/victim/file" "$work/bin/quor.install-lock" ;;
      fifo) mkfifo "$work/bin/quor.install-lock" ;;
      folder) mkdir "$work/bin/quor.install-lock"; echo inside >"$work/bin/quor.install-lock/kept" ;;
    esac
    time_to_first_window "lock-$kind"
    sleep 1
    interrupt_quor >/dev/null
    local aside kept=1 removed_backup=0
    aside="$(ls -d "$work/bin/"quor.install-lock.unreadable-* 2>/dev/null | head -1)"
    [[ "$(cat "$work/victim/file")" == "a file the link points at" ]] || kept=0
    case "$kind" in
      link) [[ -L "$aside" && "$(readlink "$aside")" == "$work/victim/file" ]] || kept=0 ;;
      fifo) [[ -p "$aside" ]] || kept=0 ;;
      folder) [[ -d "$aside" && "$(cat "$aside/kept" 2>/dev/null)" == inside ]] || kept=0 ;;
    esac
    [[ ! -e "$work/bin/quor.previous" ]] && removed_backup=1
    say "install_lock_kinds ($kind)" "$kept" \
      "set aside as ${aside##*/} ($kind kept: $kept); the link's target unchanged; backup removed $removed_backup; lock now: $(stat -c %F "$work/bin/quor.install-lock" 2>&1 | tail -1)"
  done
}

# --- links one and two levels deep inside the web views' folder -----------------------
attack_webview_links() {
  local home="$work/links-home" outside="$work/outside"
  rm -rf "$home" "$outside"; make_home "$home"
  local web="$home/.local/share/Quor/webview" link
  mkdir -p "$web/cache" "$web/data/mediakeys" "$web/cache/WebKitCache" "$web/helper-cache" "$outside"
  local links=(cache/WebKitCache/Version\ 16 cache/WebKitCache/Version\ 17 data/mediakeys/v1 data/storage
               cache/CacheStorage data/localstorage helper-cache/mesa_shader_cache cache/hsts-storage.sqlite)
  for link in "${links[@]}"; do
    local target="$outside/${link//\//_}"
    if [[ "$link" == *.sqlite ]]; then echo "outside file" >"$target"; else mkdir -p "$target"; fi
    ln -s "$target" "$web/$link"
  done
  : >"$work/links.log"
  start_quor links "$home" "$work/links.log" MTGA_DASHBOARD_OPEN=1
  wait_for_window '^Quor$' 20
  cat tests/data/log/dsk-event-join.log >>"$work/links.log"
  head -n 6 tests/data/log/premier-draft.log >>"$work/links.log"
  sleep 8
  interrupt_quor >/dev/null
  local written left=""
  written="$(find "$outside" -mindepth 2 | head -5)"
  find "$web" -type f >"$work/webview-files"
  [[ "$(cat "$outside/cache_hsts-storage.sqlite")" == "outside file" ]] || written+=" the outside file changed"
  for link in "${links[@]}"; do [[ -L "$web/$link" ]] && left+=" $link"; done
  say webview_links "$([[ -z "$written" ]] && echo 1 || echo 0)" \
    "${#links[@]} links placed; written outside: ${written:-nothing}; links left:${left:- none}; WebKit filled: $(find "$web" -type f | wc -l) files"
  sed "s|^$web/|  filled: |" "$work/webview-files"
}

# Hard links: a file WebKit writes, made a second name of a file outside the data folder.
attack_webview_hardlinks() {
  local home="$work/hard-home" outside="$work/hard-outside"
  rm -rf "$home" "$outside"; make_home "$home"; mkdir -p "$outside"
  local web="$home/.local/share/Quor/webview" file
  : >"$work/hard.log"
  start_quor hard "$home" "$work/hard.log"   # a first run: WebKit makes its files
  wait_for_window '^Quor$' 20; sleep 4; interrupt_quor >/dev/null
  local files=(cache/hsts-storage.sqlite "cache/WebKitCache/Version 17/salt" data/storage/salt data/mediakeys/v1/salt)
  for file in "${files[@]}"; do
    [[ -f "$web/$file" ]] || continue
    echo "outside ${file//\//_}" >"$outside/${file//\//_}"
    rm -f "$web/$file"; ln "$outside/${file//\//_}" "$web/$file"
  done
  start_quor hard "$home" "$work/hard.log" MTGA_DASHBOARD_OPEN=1
  wait_for_window '^Quor$' 20
  cat tests/data/log/dsk-event-join.log >>"$work/hard.log"
  head -n 6 tests/data/log/premier-draft.log >>"$work/hard.log"
  sleep 8; interrupt_quor >/dev/null
  local changed=""
  for file in "$outside"/*; do [[ "$(cat "$file")" == "outside ${file##*/}" ]] || changed+=" ${file##*/}"; done
  say webview_hardlinks "$([[ -z "$changed" ]] && echo 1 || echo 0)" \
    "$(ls "$outside" | wc -l) files of WebKit's made hard links to outside files; changed outside:${changed:- none}"
}

# --- control bytes in names the program prints: none reaches the terminal raw ----------
# Raw bytes that would steer a terminal: a lone 8-bit CSI (0x9b), ESC, NEL (0x85), OSC
# (0x9d), BEL.
readonly HOSTILE_NAME=$'x\x9b2J\x1b[31m\x1b]0;owned\x07\x85\x9dy'
raw_control_lines() {  # files...: the lines holding a raw control byte, shown with cat -v
  LC_ALL=C grep -haP '[\x1b\x9b\x85\x9d\x07]' "$@" | cat -v | head -3
}

attack_terminal_bytes() {
  # The log path and the home folder (the data folder's messages) named with the bytes;
  # a folder at the data folder lock's name makes the program print the data folder.
  local home="$work/home$HOSTILE_NAME"
  rm -rf "$home"; make_home "$home"
  mkdir -p "$home/.local/share/Quor/quor.lock" "$work/logs$HOSTILE_NAME"
  : >"$work/logs$HOSTILE_NAME/Player$HOSTILE_NAME.log"
  start_quor bytes "$home" "$work/logs$HOSTILE_NAME/Player$HOSTILE_NAME.log"
  wait_for_window '^Quor$' 20; sleep 2
  interrupt_quor >/dev/null
  local raw; raw="$(raw_control_lines "$work/bytes.out" "$work/bytes.err")"
  say "terminal_bytes (log path, data folder)" "$([[ -z "$raw" ]] && echo 1 || echo 0)" \
    "printed $(grep -c "Player" "$work/bytes.out") line(s) naming the log; raw control bytes: ${raw:-none}"
  grep -ha "watching\|\[data\]" "$work/bytes.out" "$work/bytes.err" | head -2 | sed 's/^/  /'
  rm -rf "$home"
  # The restart: the program runs from a folder so named, its file is removed, and it is
  # made to restart itself (as after an update) through the debugger: it says it cannot.
  mkdir -p "$work/bin$HOSTILE_NAME"
  cp "$program" "$work/bin$HOSTILE_NAME/quor"
  home="$work/restart-home"; rm -rf "$home"; make_home "$home"; : >"$work/restart.log"
  local real_program="$program"
  program="$work/bin$HOSTILE_NAME/quor"
  start_quor restart "$home" "$work/restart.log"
  program="$real_program"
  wait_for_window '^Quor$' 20; sleep 1
  rm -f "$work/bin$HOSTILE_NAME/quor"
  # The symbols from the build's own copy: the file the program ran from is gone.
  timeout 60 gdb "$program" -p "$quor_pid" -batch -ex "call (void)'quor::platform::restart_process()'()" >"$work/gdb.log" 2>&1
  grep -v '^\[New LWP\|^\[Thread' "$work/gdb.log" | tail -n 6 | sed 's/^/  gdb: /'
  kill -0 "$quor_pid" 2>/dev/null && interrupt_quor >/dev/null
  wait "$quor_pid" 2>/dev/null; quor_pid=""
  raw="$(raw_control_lines "$work/restart.out" "$work/restart.err")"
  local said; said="$(grep -ha 'cannot restart' "$work/restart.err" | head -1)"
  say "terminal_bytes (restart path)" "$([[ -z "$raw" && -n "$said" ]] && echo 1 || echo 0)" \
    "said: ${said:-nothing}; raw control bytes: ${raw:-none}"
}

# --- the data folder's lock and its sub-folders ---------------------------------------
attack_data_folder_lock() {
  local home="$work/lockhome" data outside="$work/lock-outside" kind
  for kind in link fifo folder; do
    rm -rf "$home" "$outside"; make_home "$home"; mkdir -p "$outside"
    data="$home/.local/share/Quor"
    echo "the user's file" >"$outside/file"
    case "$kind" in
      link) ln -s "$outside/file" "$data/quor.lock" ;;
      fifo) mkfifo "$data/quor.lock" ;;
      folder) mkdir "$data/quor.lock" ;;
    esac
    # Sub-folders as links to folders outside, and one as a file.
    mkdir -p "$outside/catalog" "$outside/webview"
    ln -s "$outside/catalog" "$data/catalog"
    ln -s "$outside/webview" "$data/webview"
    : >"$work/lock.log"
    start_quor lock "$home" "$work/lock.log" MTGA_DASHBOARD_OPEN=1
    local window=0 second second_said
    wait_for_window '^Quor$' 30 && window=1
    sleep 2
    # A second start on the same data folder.
    env -u USERPROFILE -u XDG_DATA_HOME HOME="$home" QUOR_LOG_PATH="$work/lock.log" "$program" \
      >"$work/second.out" 2>&1 &
    local second_pid=$!
    for ((i = 0; i < 100; ++i)); do kill -0 "$second_pid" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$second_pid" 2>/dev/null; then second="still running"; kill "$second_pid"; else wait "$second_pid"; second="ended $?"; fi
    second_said="$(grep -h "already runs" "$work/second.out" | head -1)"
    local alive=0; kill -0 "$quor_pid" 2>/dev/null && alive=1
    interrupt_quor >/dev/null
    local ok=1 notes=""
    [[ "$(cat "$outside/file")" == "the user's file" ]] || { ok=0; notes+=" the link's target changed;"; }
    [[ -z "$(find "$outside/catalog" "$outside/webview" -mindepth 1)" ]] || { ok=0; notes+=" written through a sub-folder link;"; }
    [[ -f "$data/quor.lock" && ! -L "$data/quor.lock" ]] || { ok=0; notes+=" no lock file made;"; }
    [[ -n "$(ls -d "$data"/quor.lock.unreadable-* 2>/dev/null)" ]] || { ok=0; notes+=" the $kind was not set aside;"; }
    [[ "$second" == "ended 1" && -n "$second_said" && $alive == 1 ]] || { ok=0; notes+=" second start: $second;"; }
    say "data_folder_lock ($kind)" "$((ok && window))" \
      "window $window; second start $second ('${second_said}'); first still running $alive;${notes:- the $kind and the sub-folder links set aside, nothing written outside}"
  done
  # A data folder of the user's that others may write in is made private; one of another
  # user's is not used.
  rm -rf "$home"; make_home "$home"; chmod 777 "$home/.local/share/Quor"
  start_quor open "$home" "$work/lock.log"
  wait_for_window '^Quor$' 20; interrupt_quor >/dev/null
  local mode; mode="$(stat -c %a "$home/.local/share/Quor")"
  say "data_folder_lock (own folder others can write)" "$([[ $mode == 700 ]] && echo 1 || echo 0)" "mode after start $mode"
  rm -rf "$home"; make_home "$home"; chown nobody "$home/.local/share/Quor"
  env -u USERPROFILE -u XDG_DATA_HOME HOME="$home" QUOR_LOG_PATH="$work/lock.log" timeout 20 "$program" >"$work/open.out" 2>&1
  local code=$?
  say "data_folder_lock (another user's folder)" "$([[ $code == 1 ]] && echo 1 || echo 0)" \
    "ended $code: $(grep -h "cannot start" "$work/open.out" | head -1)"
}

# --- bidirectional controls in card names from the card service ------------------------
# Every card of the card list the program keeps (what the card service answered) gets a
# name with a bidirectional control or right-to-left letters in it; the overlay and the
# companion are shot during a draft, to be looked at: no row may show its rest reversed.
attack_bidi_names() {
  local home="$work/bidi-home"
  rm -rf "$home"; make_home "$home"
  # The card list and the 17Lands reply the program keeps: both outside text.
  python3 - "$home/.local/share/Quor/scryfall_arena.jsonl.gz" "$home/Library/Application Support/Quor/ratings_DSK_PremierDraft.json" <<'PYTHON'
import gzip, json, sys
controls = ["\u202e", "\u202b", "\u2067", "\u200f", "\u061c", "\u202d"]
def hostile(i, name):
    if i % 7 == 6:
        return "\u0632\u0647\u0631\u0629 " + name  # right-to-left letters, no control
    if i % 7 == 5:
        return name + " \u202e9.9 A+"  # a control inside the name
    return controls[i % 7] + name
cards = [json.loads(line) for line in gzip.open(sys.argv[1], "rt", encoding="utf-8")]
for i, card in enumerate(cards):
    card["name"] = hostile(i, card["name"])
with gzip.open(sys.argv[1], "wt", encoding="utf-8") as f:
    f.write("\n".join(json.dumps(card, ensure_ascii=False) for card in cards) + "\n")
ratings = json.load(open(sys.argv[2], encoding="utf-8"))
for i, card in enumerate(ratings):
    card["name"] = hostile(i, card["name"])
json.dump(ratings, open(sys.argv[2], "w", encoding="utf-8"), ensure_ascii=False)
PYTHON
  cat tests/data/log/dsk-event-join.log >"$work/bidi.log"
  start_quor bidi "$home" "$work/bidi.log" MTGA_DASHBOARD_OPEN=1
  wait_for_window '^Quor$' 20
  head -n 11 tests/data/log/premier-draft.log >>"$work/bidi.log"  # three picks, the fourth pack
  sleep 10
  mkdir -p "${ATTACK_SHOTS:-build/attack-shots}"
  import -window root "${ATTACK_SHOTS:-build/attack-shots}/bidi-screen.png"
  # The overlay's rows further down, and the companion's draft simulator.
  xdotool mousemove 200 600 click 5 click 5 click 5 click 5 click 5; sleep 1
  xdotool mousemove 547 444 click 1; sleep 3
  xdotool mousemove 1000 700; sleep 1
  import -window root "${ATTACK_SHOTS:-build/attack-shots}/bidi-screen-2.png"
  interrupt_quor >/dev/null
  echo "ATTACK bidi_names: look at ${ATTACK_SHOTS:-build/attack-shots}/bidi-screen.png and bidi-screen-2.png"
}

attack_all() {
  for name in interrupt_blackhole sandbox nonutf8_home install_lock_hold install_lock_kinds webview_links \
      webview_hardlinks terminal_bytes data_folder_lock bidi_names; do
    "attack_$name"
  done
}

if (($# == 0)); then attack_all; else for name in "$@"; do "attack_$name"; done; fi
echo "attacks broken: $failures"
