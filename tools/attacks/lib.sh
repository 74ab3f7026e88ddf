# What the attack scripts on the real program (build/src/app/quor) share. Sourced from
# the repository's root folder, after scripts/measure/virtual_screen.sh.

# Runs the calling script again on a virtual screen with its own session bus, in a
# network namespace with only loopback up, so that its loopback servers are the only
# hosts there are. Returns only inside that run.
enter_attack_screen() {  # script, arguments...
  [[ -n "${QUOR_ATTACK_INSIDE:-}" ]] && return 0
  export QUOR_ATTACK_INSIDE=1
  exec unshare -n sh -c 'ip link set lo up && exec "$@"' sh \
    dbus-run-session --config-file="$PWD/scripts/session-bus.conf" -- xvfb-run -a -s "-screen 0 1920x1080x24" "$@"
}

# A fresh home folder at $1 with the DSK card list laid where the program keeps its cards
# (or the card file given as $2) and the demo's ratings, as a player's machine would have.
# An empty $2 lays no cards and no ratings: every card and rating is asked for.
make_home() {  # folder [card seed .jsonl.gz | ""]
  mkdir -p "$1/.local/share/Quor" "$1/Library/Application Support/Quor"
  chmod 700 "$1" "$1/.local/share/Quor"
  [[ $# -ge 2 && -z "$2" ]] && return 0
  cp "${2:-tests/data/cards/dsk_card_seed.jsonl.gz}" "$1/.local/share/Quor/scryfall_arena.jsonl.gz"
  cp data/demo/ratings_DSK_PremierDraft.json "$1/Library/Application Support/Quor/"
}

# Starts the program with HOME at the given folder (its data folder ~/.local/share/Quor) and the log given,
# standard output and error into $work/<name>.out and .err; sets quor_pid. Further
# NAME=VALUE arguments go into its environment.
start_quor() {  # name home log [NAME=VALUE...]
  local name="$1" home="$2" log="$3"
  shift 3
  env -u USERPROFILE -u XDG_DATA_HOME -u XDG_CONFIG_HOME -u XDG_CACHE_HOME HOME="$home" QUOR_LOG_PATH="$log" NO_AT_BRIDGE=1 WEBKIT_A11Y_BUS_ADDRESS= QUOR_OVERLAY_DEBUG=1 "$@" \
    "$program" >"$work/$name.out" 2>"$work/$name.err" &
  quor_pid=$!
}

# Seconds (with milliseconds) since the epoch.
now() { date +%s.%3N; }

# Waits up to $2 seconds for a window of the program whose name matches $1 to be mapped;
# answers 0 once one is.
wait_for_window() {  # name pattern, seconds
  local until=$(( $(date +%s) + $2 ))
  while (( $(date +%s) < until )); do
    xdotool search --onlyvisible --name "$1" >/dev/null 2>&1 && return 0
    sleep 0.05
  done
  return 1
}

# Ends the program with SIGINT (as Ctrl+C) and waits for it; prints the seconds it took.
interrupt_quor() {
  local started
  started=$(now)
  kill -INT "$quor_pid" 2>/dev/null || true
  wait "$quor_pid" 2>/dev/null || true
  echo "$(now) - $started" | bc
  quor_pid=""
}
