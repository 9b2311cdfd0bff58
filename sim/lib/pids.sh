# Sourced by the scripts that start programs. A script signals only a pid it started itself:
# `kill` with an empty, 0 or -1 pid (a variable not set yet, a program already reaped)
# would signal a process group or every process the user may signal.

# child_alive PID: true when PID is a number above 1 naming a running child of this shell.
child_alive() {
  local pid="${1:-}" stat rest state ppid
  [[ "$pid" =~ ^[0-9]+$ ]] && [ "$pid" -gt 1 ] || return 1
  # The builtin read: no process is forked, so a reader that checks its programs per line keeps up.
  { IFS= read -r stat <"/proc/$pid/stat"; } 2>/dev/null || return 1
  rest="${stat##*) }"  # after the command name, which may hold spaces and parentheses
  read -r state ppid _ <<<"$rest"
  [ "$state" != "Z" ] && { [ "$ppid" = "$$" ] || [ "$ppid" = "${BASHPID:-$$}" ]; }
}

# child_kill SIGNAL PID: sends SIGNAL (TERM, KILL, USR1 ...) only when child_alive PID.
child_kill() {
  local sig="$1" pid="${2:-}"
  child_alive "$pid" || return 1
  kill -s "$sig" "$pid" 2>/dev/null
}
