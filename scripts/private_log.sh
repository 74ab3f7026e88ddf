# Diagnostics in a place of the user's own, sourced by scripts/run.sh.
#
# The folder is the user's state folder, ${XDG_STATE_HOME:-$HOME/.local/state}/quor,
# readable by the user alone: a file at a name others can guess in a shared folder
# could be a planted link that makes the appends land in another file.

# Prints the diagnostics folder, created 0700 (an existing one is tightened to 0700).
# Fails with a message when it is a link, not a folder, or another user's.
quor_state_dir() {
  local dir="${XDG_STATE_HOME:-$HOME/.local/state}/quor"
  mkdir -p -- "$(dirname -- "$dir")"
  mkdir -m 0700 -- "$dir" 2>/dev/null || true
  if [[ -L $dir || ! -d $dir ]]; then
    echo "quor: $dir is not a folder (a link there is refused); remove it and start again" >&2
    return 1
  fi
  if [[ $(stat -c %u -- "$dir") != "$(id -u)" ]]; then
    echo "quor: $dir belongs to another user; remove it and start again" >&2
    return 1
  fi
  chmod 0700 -- "$dir" || return 1
  printf '%s\n' "$dir"
}

# quor_exec_with_diagnostics FILE COMMAND [ARG...]
# Runs COMMAND in this process with its standard error appended to FILE. FILE is
# opened without following a link and kept only when it is a regular file of this
# user's (created 0600); otherwise nothing runs and the reason is said.
quor_exec_with_diagnostics() {
  exec python3 -c '
import errno, os, stat, sys
path = sys.argv[1]
flags = os.O_WRONLY | os.O_APPEND | os.O_CREAT | os.O_NOFOLLOW | os.O_NONBLOCK | os.O_CLOEXEC
try:
    fd = os.open(path, flags, 0o600)
except OSError as error:
    reason = "it is a link" if error.errno == errno.ELOOP else error.strerror
    sys.exit(f"quor: cannot open the diagnostics file {path}: {reason}")
info = os.fstat(fd)
if not stat.S_ISREG(info.st_mode) or info.st_uid != os.getuid():
    sys.exit(f"quor: the diagnostics file {path} is not a regular file of yours; remove it and start again")
if info.st_mode & 0o077:
    os.fchmod(fd, 0o600)
os.set_blocking(fd, True)
os.dup2(fd, 2)
os.close(fd)
os.execvp(sys.argv[2], sys.argv[2:])
' "$@"
}
