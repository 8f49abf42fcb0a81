#!/usr/bin/env bash
# Installs what is missing, builds (Release) and starts the app from the caller's folder,
# so that a relative ZARVEL_DATA_DIR means the same as for the app started by hand.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
caller="$PWD"
cd "$here"
./tools/install-deps
build="${ZARVEL_RUN_BUILD:-build/release}"

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZARVEL_BUILD_TESTS=OFF -DZARVEL_BUILD_BENCH=OFF ${ZARVEL_CMAKE_ARGS:-} >/dev/null
cmake --build "$build" -j "$(nproc)" --target zarvel
app="$(cd "$build" && pwd)/src/zarvel"
cd "$caller"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  # Nobody sees this display: failures are printed and the app ends instead of showing a dialog.
  ZARVEL_HEADLESS=1 exec xvfb-run -a "$app" "$@"
fi
exec "$app" "$@"
