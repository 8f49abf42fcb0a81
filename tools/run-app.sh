# shellcheck shell=bash
# Sourced by run.sh. run_app APP [ARGS...] runs the built app, under xvfb-run when there is no
# display, and returns its exit status.
#
# The app (with xvfb-run and its X server) runs in a session of its own, so that a Ctrl-C at
# the terminal, which goes to the whole foreground process group, and the SIGHUP of a closed
# terminal reach this shell alone. This shell hands INT, TERM and HUP to the app only: it closes
# the shop, prints "zarvel stopped." and ends, and xvfb-run stops its X server after that. (An X
# server given the Ctrl-C itself ended first, and the app died on its broken display.)
#
# The first signal is kept until the app is gone, and the app gets it once: a second Ctrl-C
# however soon after the first changes nothing. The shell reads the app's pid and hands the
# signal over itself, with no child process that a Ctrl-C to the terminal's process group
# would end too (a pause it ends is simply taken again).
run_app() {
  local app="$1"
  shift
  local dir
  dir="$(mktemp -d "${TMPDIR:-/tmp}/zarvel-run.XXXXXX")"
  # The app's pid: the launcher writes its own and then becomes the app.
  local pidfile="$dir/pid"
  # shellcheck disable=SC2016  # expanded by the launcher
  local launch=(bash -c 'echo $$ >"$0" && exec "$@"' "$pidfile")
  if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    # Nobody sees this display: failures are printed and the app ends instead of showing a dialog.
    export ZARVEL_HEADLESS=1
    launch=(xvfb-run -a "${launch[@]}")
  fi

  # The stop asked: the first signal's name, kept until the app is gone.
  local asked="" handed="" status child
  trap 'asked=${asked:-INT}' INT
  trap 'asked=${asked:-TERM}' TERM
  trap 'asked=${asked:-HUP}' HUP
  setsid -w "${launch[@]}" "$app" "$@" &
  child=$!
  # Only a launcher no longer there has ended. A wait ends with the app, cut short by a signal,
  # or after a second's tick: a signal whose trap ran just before the wait began does not cut
  # that wait short, so it is handed over at the tick.
  local tick
  while kill -0 "$child" 2>/dev/null; do
    if [ -n "$asked" ] && [ -z "$handed" ]; then
      while kill -0 "$child" 2>/dev/null; do
        if _run_app_takes "$app" "$pidfile" "$asked"; then
          kill -s "$asked" "$_run_app_pid" 2>/dev/null || true
          break
        fi
        sleep 0.05 || true  # a Ctrl-C may end it: the loop looks again
      done
      handed=1
      continue
    fi
    sleep 1 &
    tick=$!
    wait -n "$child" "$tick" 2>/dev/null || true
    kill "$tick" 2>/dev/null || true
  done
  # The app's status, which bash keeps for every later wait.
  status=0
  wait "$child" || status=$?
  trap - INT TERM HUP
  rm -rf "$dir"
  return "$status"
}

# Whether the app started from APP, whose pid is in PIDFILE, handles SIGNAL now; its pid in
# _run_app_pid. Until its own handler is in place a signal would end it at once, before it has
# a shop open to close, and it would not say that it stopped. Where /proc is missing the app
# counts as handling it once its pid is known.
_run_app_takes() {
  local app="$1" pidfile="$2" signal="$3" key value number
  _run_app_pid=""
  [ -s "$pidfile" ] || return 1
  read -r _run_app_pid <"$pidfile" || [ -n "$_run_app_pid" ] || return 1
  [ -e "/proc/$_run_app_pid" ] || return 0
  # Until the launcher has become the app, its pid is a shell's.
  [ "/proc/$_run_app_pid/exe" -ef "$app" ] || return 1
  case "$signal" in
    HUP) number=1 ;;
    INT) number=2 ;;
    *) number=15 ;;
  esac
  while read -r key value; do
    [ "$key" = "SigCgt:" ] && (((16#$value >> (number - 1)) & 1)) && return 0
  done <"/proc/$_run_app_pid/status" 2>/dev/null
  return 1
}
