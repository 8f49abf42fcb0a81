#!/usr/bin/env bash
# Installs what is missing, builds (Release) and starts the app from the caller's folder,
# so that a relative ZARVEL_DATA_DIR means the same as for the app started by hand.
# When the build's service address (ZARVEL_SERVICE_URL) is on this machine, the stand-in
# service runs beside the app and stops with it; its state and log are in <build>/standin.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
caller="$PWD"
cd "$here"
./tools/install-deps
build="${ZARVEL_RUN_BUILD:-build/release}"

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZARVEL_BUILD_TESTS=OFF -DZARVEL_BUILD_BENCH=OFF ${ZARVEL_CMAKE_ARGS:-} >/dev/null
cmake --build "$build" -j "$(nproc)" --target zarvel zarvel-standin
build="$(cd "$build" && pwd)"
app="$build/src/zarvel"

service_url="$(sed -n 's/^ZARVEL_SERVICE_URL:[A-Z]*=//p' "$build/CMakeCache.txt")"
standin_pid=""
if [[ "$service_url" =~ ^http://(127\.0\.0\.1|localhost|\[::1\])(:([0-9]+))?(/.*)?$ ]]; then
  port="${BASH_REMATCH[3]:-80}"
  state="${ZARVEL_STANDIN_STATE:-$build/standin}"
  # In a session of its own: a Ctrl-C stops the app first, and the stand-in only after it.
  setsid "$build/tools/standin/zarvel-standin" --port "$port" --state "$state" --quiet &
  standin_pid=$!
  trap 'kill "$standin_pid" 2>/dev/null || true; wait "$standin_pid" 2>/dev/null || true' EXIT
  sleep 0.3
  if kill -0 "$standin_pid" 2>/dev/null; then
    echo "run.sh: stand-in service on $service_url (log: $state/standin.log)"
  else
    echo "run.sh: the stand-in could not listen on port $port (already running?)" >&2
  fi
  # The stand-in's demo shop, used only while this installation has no shop id.
  export ZARVEL_DEV_SHOP_ID="${ZARVEL_DEV_SHOP_ID:-demo-shop}"
fi

cd "$caller"
# Ctrl-C, SIGTERM and SIGHUP go to the app alone; it closes the shop and ends.
source "$here/tools/run-app.sh"
status=0
run_app "$app" "$@" || status=$?
exit $status
