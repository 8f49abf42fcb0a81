#!/usr/bin/env bash
# Installs what is missing, builds (Debug, ccache) and runs every test with CTest.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cd "$here"
./tools/install-deps
build="${ZARVEL_TEST_BUILD:-build/debug}"
jobs="$(nproc)"

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug ${ZARVEL_CMAKE_ARGS:-} >/dev/null
cmake --build "$build" -j "$jobs"
cd "$build"
set +e
ctest --output-on-failure -j "$jobs" --timeout 300
rc=$?
set -e
echo
if [ $rc -eq 0 ]; then echo "test.sh: all tests passed"; else echo "test.sh: FAILURES (ctest exit $rc)"; fi
exit $rc
