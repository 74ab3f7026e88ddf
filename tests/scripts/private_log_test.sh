#!/usr/bin/env bash
# The diagnostics file of scripts/run.sh: made in a private folder, appended to, and
# refused when something planted stands at its name.
set -uo pipefail
source "$(dirname "$0")/../../scripts/private_log.sh"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
mode_of() { stat -c %a -- "$1"; }

# Runs the opener as run.sh does, in a subshell, with the given state folder; the
# command writes one line to standard error. Leaves the exit code in $code.
run_with_state() {
  local state="$1"
  ( export XDG_STATE_HOME="$state"
    dir="$(quor_state_dir)" || exit 1
    quor_exec_with_diagnostics "$dir/quor.log" sh -c 'echo diagnostic line >&2' ) 2>"$work/said" &
  local pid=$!
  # A FIFO at the name must not make the opener wait: give up after 10 s.
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$pid" 2>/dev/null; then kill "$pid"; fail "the opener hung"; fi
  wait "$pid"; code=$?
}

# 1. A first start makes the folder 0700 and the file 0600; a second one appends.
state="$work/fresh"
run_with_state "$state"
[[ $code -eq 0 ]] || fail "first start failed: $(cat "$work/said")"
[[ $(mode_of "$state/quor") == 700 ]] || fail "folder mode $(mode_of "$state/quor")"
[[ $(mode_of "$state/quor/quor.log") == 600 ]] || fail "file mode $(mode_of "$state/quor/quor.log")"
run_with_state "$state"
[[ $(grep -c 'diagnostic line' "$state/quor/quor.log") -eq 2 ]] || fail "lines not appended"

# 2. An existing folder that others can read is tightened, a loose file too.
state="$work/loose"
mkdir -p -m 0755 "$state/quor"; chmod 0755 "$state/quor"
: >"$state/quor/quor.log"; chmod 0644 "$state/quor/quor.log"
run_with_state "$state"
[[ $code -eq 0 ]] || fail "loose folder refused: $(cat "$work/said")"
[[ $(mode_of "$state/quor") == 700 ]] || fail "loose folder left $(mode_of "$state/quor")"
[[ $(mode_of "$state/quor/quor.log") == 600 ]] || fail "loose file left $(mode_of "$state/quor/quor.log")"

# 3. What is refused: nothing runs, the reason is said, a link's target is untouched.
victim="$work/victim"
plant() {  # $1 case name, $2 state folder: plants the case's object
  local quor="$2/quor"
  case "$1" in
    file-is-link) mkdir -p -m 0700 "$quor"; ln -s "$victim" "$quor/quor.log" ;;
    dangling-link) mkdir -p -m 0700 "$quor"; ln -s "$work/nowhere" "$quor/quor.log" ;;
    file-is-fifo) mkdir -p -m 0700 "$quor"; mkfifo "$quor/quor.log" ;;
    file-is-folder) mkdir -p -m 0700 "$quor/quor.log" ;;
    folder-is-link) mkdir -p "$2" "$work/elsewhere-$1"; ln -s "$work/elsewhere-$1" "$quor" ;;
    folder-of-other) mkdir -p -m 0700 "$quor"; chown nobody "$quor" ;;
    file-of-other) mkdir -p -m 0700 "$quor"; : >"$quor/quor.log"; chown nobody "$quor/quor.log" ;;
  esac
}
cases=(file-is-link dangling-link file-is-fifo file-is-folder folder-is-link)
# Another user's objects can only be made by root.
[[ $(id -u) -eq 0 ]] && cases+=(folder-of-other file-of-other)
for name in "${cases[@]}"; do
  echo "untouched" >"$victim"
  state="$work/case-$name"
  plant "$name" "$state"
  run_with_state "$state"
  [[ $code -ne 0 ]] || fail "$name: accepted"
  grep -q '^quor: ' "$work/said" || fail "$name: no reason given ($(cat "$work/said"))"
  grep -q 'diagnostic line' "$work/said" && fail "$name: the command ran"
  [[ $(cat "$victim") == untouched ]] || fail "$name: the link's target was written"
  [[ ! -e $work/nowhere ]] || fail "$name: a file was made at the link's target"
done

((failures == 0)) && echo "all diagnostics cases pass"
exit $((failures > 0))
