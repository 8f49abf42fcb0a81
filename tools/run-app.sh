# shellcheck shell=bash
# Sourced by run.sh. run_app APP [ARGS...] runs the built app, under xvfb-run when there is no
# display, and returns its exit status.
#
# The app (with xvfb-run and its X server) runs in a session of its own, so that a Ctrl-C at
# the terminal, which goes to the whole foreground process group, and the SIGHUP of a closed
# terminal reach this shell alone. This shell hands INT, TERM and HUP to the app only: it closes
# the shop, prints "zarvel stopped." and ends, and xvfb-run stops its X server after that. (An X
# server given the Ctrl-C itself ended first, and the app died on its broken display.)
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

  local signal="" status child
  trap 'signal=INT' INT
  trap 'signal=TERM' TERM
  trap 'signal=HUP' HUP
  setsid -w "${launch[@]}" "$app" "$@" &
  child=$!
  while :; do
    status=0
    wait "$child" || status=$?
    [ -n "$signal" ] || break
    # A signal cut the wait short: the app gets it once it has started (until then there is no
    # shop open to close), and is waited for again.
    while [ ! -s "$pidfile" ] && kill -0 "$child" 2>/dev/null; do sleep 0.05; done
    if [ -s "$pidfile" ]; then kill -s "$signal" "$(cat "$pidfile")" 2>/dev/null || true; fi
    signal=""
  done
  trap - INT TERM HUP
  rm -rf "$dir"
  return "$status"
}
