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
# however soon after the first changes nothing, nor does one after the app has gone (the stop
# signals stay ignored once run_app returns, while its caller ends). The shell reads the app's
# pid and hands the signal over itself, with no child process that a Ctrl-C to the terminal's
# process group would end too (a pause it ends is simply taken again).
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

  # The stop asked: the first signal's name, kept until the app is gone. Once the app handles
  # the stop signals, a trap hands the first over at once (_run_app_asked): a wait that begins
  # after a trap ran then still ends with the app. Until then the shell looks every 50 ms.
  # Once handed over, the stop signals are ignored: a wait a signal cuts short as the app ends
  # may lose the app's status in bash.
  local asked="" handed="" ready="" status child
  _run_app_pid=""
  trap '_run_app_asked INT' INT
  trap '_run_app_asked TERM' TERM
  trap '_run_app_asked HUP' HUP
  setsid -w "${launch[@]}" "$app" "$@" &
  child=$!
  while kill -0 "$child" 2>/dev/null && ! _run_app_takes "$app" "$pidfile" INT; do
    sleep 0.05 || true  # a Ctrl-C may end it: the loop looks again
  done
  kill -0 "$child" 2>/dev/null || _run_app_pid=""
  ready=1
  [ -z "$asked" ] || _run_app_asked "$asked"
  # A wait ends with the app, or cut short by the first signal: only a launcher no longer there
  # has ended.
  while wait "$child"; kill -0 "$child" 2>/dev/null; do :; done
  # The app's status, which bash keeps for every later wait.
  status=0
  wait "$child" || status=$?
  # The stop is done: a signal from now on, as the caller ends too, changes nothing.
  trap '' INT TERM HUP
  rm -rf "$dir"
  return "$status"
}

# The trap of a stop signal, on run_app's locals: the first signal's name is kept, and once the
# app is ready it gets that signal, once, and later ones are ignored.
_run_app_asked() {
  asked=${asked:-$1}
  if [ -z "$ready" ] || [ -n "$handed" ] || [ -z "$_run_app_pid" ]; then return 0; fi
  handed=1
  trap '' INT TERM HUP
  kill -s "$asked" "$_run_app_pid" 2>/dev/null || true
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
