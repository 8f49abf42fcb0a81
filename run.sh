#!/usr/bin/env bash
# Installs what is missing, builds (Release) and starts the app.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cd "$here"
./tools/install-deps
build="${ZARVEL_RUN_BUILD:-build/release}"

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZARVEL_BUILD_TESTS=OFF -DZARVEL_BUILD_BENCH=OFF ${ZARVEL_CMAKE_ARGS:-} >/dev/null
cmake --build "$build" -j "$(nproc)" --target zarvel
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  exec xvfb-run -a "$build/src/zarvel" "$@"
fi
exec "$build/src/zarvel" "$@"
