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

# Waits up to ten seconds for a helper started in the background to write into the file
# that says it is ready; ends the script with the message if it never does.
wait_for_file() {  # file, message
  for ((i = 0; i < 100; ++i)); do
    [[ -s "$1" ]] && return 0
    sleep 0.1
  done
  echo "$2" >&2
  exit 1
}

# Every process below the given one: the program's web processes and their helpers.
descendants() {  # pid
  local child
  for child in $(ps -o pid= --ppid "$1"); do
    echo "$child"
    descendants "$child"
  done
}

# Holds the screen's system-tray selection, as a desktop with a tray does, until the
# virtual screen ends. Without a tray host Quor brings its companion window on screen
# whenever the overlay hides (a game's end hides it), so that the user can reach it; a
# measure that compares runs needs the same windows on screen in each.
stand_in_for_a_tray_host() {  # a file to write once the selection is held
  python3 - "$1" <<'PYTHON' &
import ctypes, sys
x = ctypes.cdll.LoadLibrary("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XDefaultScreen.argtypes = [ctypes.c_void_p]
x.XRootWindow.restype = ctypes.c_ulong
x.XRootWindow.argtypes = [ctypes.c_void_p, ctypes.c_int]
x.XCreateSimpleWindow.restype = ctypes.c_ulong
x.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_int] * 2 + [ctypes.c_uint] * 3 + \
    [ctypes.c_ulong] * 2
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XSetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong]
x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
display = x.XOpenDisplay(None)
screen = x.XDefaultScreen(display)
owner = x.XCreateSimpleWindow(display, x.XRootWindow(display, screen), -10, -10, 1, 1, 0, 0, 0)
x.XSetSelectionOwner(display, x.XInternAtom(display, b"_NET_SYSTEM_TRAY_S%d" % screen, 0), owner, 0)
x.XSync(display, 0)
open(sys.argv[1], "w").write("held\n")
event = ctypes.create_string_buffer(192)
while True:
    x.XNextEvent(display, event)  # Xlib ends the process when the screen goes away
PYTHON
  # Quor looks for the tray host once, at its start.
  wait_for_file "$1" "could not hold the system-tray selection"
}
