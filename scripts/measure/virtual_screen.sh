# What the measuring scripts that run the real program (build/src/app/quor) share.
# Sourced from the repository's root folder.

# MEASURED_PROGRAM picks another build of the program (an older one, to compare).
program="${MEASURED_PROGRAM:-$PWD/build/src/app/quor}"
[[ -x "$program" ]] || { echo "no $program: run scripts/build.sh first" >&2; exit 1; }

# Runs the calling script again with the given arguments on a virtual screen (xvfb-run)
# with its own session bus, in a network namespace of its own (unshare -n; -r -n for
# other users) so that no request leaves the machine. Returns only inside that run.
rerun_on_virtual_screen() {  # script, arguments...
  [[ -n "${QUOR_MEASURE_INSIDE:-}" ]] && return 0
  local isolate=(unshare -n)
  [[ "$(id -u)" -eq 0 ]] || isolate=(unshare -r -n)
  "${isolate[@]}" true 2>/dev/null || { echo "cannot make a network namespace (unshare -n)" >&2; exit 1; }
  export QUOR_MEASURE_INSIDE=1
  exec "${isolate[@]}" dbus-run-session -- xvfb-run -a -s "-screen 0 1920x1080x24" "$@" \
    2> >(grep --line-buffered -v '^dbus-daemon' >&2 || true)
}

# A temporary folder in $work; at exit the program ($quor_pid, once started) is ended and
# the folder removed.
make_work_folder() {  # name
  work="$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")"
  quor_pid=""
  trap '[[ -n "$quor_pid" ]] && kill "$quor_pid" 2>/dev/null; rm -rf "$work"' EXIT
}

# Every process below the given one: the program's web processes and their helpers.
descendants() {  # pid
  local child
  for child in $(ps -o pid= --ppid "$1"); do
    echo "$child"
    descendants "$child"
  done
}
