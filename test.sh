#!/usr/bin/env bash
# Installs what is missing, builds (Debug, ccache) and runs every test with CTest.
#   ZARVEL_JOBS         parallel build and test jobs (default: all cores)
#   ZARVEL_CMAKE_ARGS   extra CMake arguments, e.g. -DZARVEL_SANITIZE=ON
#   ZARVEL_TEST_BUILD   build folder (default: build/debug)
#   ZARVEL_TEST_CACHE   0 runs every test shard (default: a shard that passed before with the
#                       same inputs is not run again; see tools/test-cache)
#   ZARVEL_TEST_TMP     parent of the tests' temporary folder (default: /dev/shm when it has
#                       2 GB free; "-" keeps $TMPDIR)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cd "$here"
./tools/install-deps
build="${ZARVEL_TEST_BUILD:-build/debug}"
jobs="${ZARVEL_JOBS:-$(nproc)}"

ccache_stats() { command -v ccache >/dev/null && ccache --print-stats 2>/dev/null || true; }
stat_of() { awk -F'\t' -v k="$2" '$1 == k { print $2 + 0; found = 1 } END { if (!found) print 0 }' <<<"$1"; }
before="$(ccache_stats)"

# Configure only a new folder or changed arguments; Ninja re-runs CMake by itself when a
# CMakeLists.txt changes or a source file appears in a globbed folder.
args="-G Ninja -DCMAKE_BUILD_TYPE=Debug ${ZARVEL_CMAKE_ARGS:-}"
start=$EPOCHREALTIME
if [ ! -f "$build/build.ninja" ] || [ "$(cat "$build/.test-sh-args" 2>/dev/null)" != "$args" ]; then
  # shellcheck disable=SC2086
  cmake -S . -B "$build" $args >/dev/null
  echo "$args" >"$build/.test-sh-args"
fi
cmake --build "$build" -j "$jobs"
built=$EPOCHREALTIME

# The tests write real SQLite files, and every commit syncs them to disk; in a folder on a RAM
# disk those syncs cost nothing. ZARVEL_TEST_TMP names another parent folder ("-" keeps $TMPDIR).
tmp_parent="${ZARVEL_TEST_TMP:-}"
if [ -z "$tmp_parent" ] && [ -d /dev/shm ] && [ -w /dev/shm ] &&
   [ "$(df -Pk /dev/shm | awk 'NR == 2 { print $4 }')" -gt 2097152 ]; then
  tmp_parent=/dev/shm
fi
if [ -n "$tmp_parent" ] && [ "$tmp_parent" != "-" ]; then
  TMPDIR="$(mktemp -d "$tmp_parent/zarvel-tests.XXXXXX")"
  export TMPDIR
  trap 'rm -rf "$TMPDIR"' EXIT
fi

# Test-result cache: a shard that passed before with the same inputs (program bytes, the files
# its environment names, the variables that matter, installed packages, the local date) does not
# run again (tools/test-cache). ZARVEL_TEST_CACHE=0 runs every shard.
cache_run="" cache_earlier_shards=0 cache_earlier_cases=0 cache_all=1
rm -f "$build/test-cache/plan.sh"
if ./tools/test-cache plan "$build" && [ -f "$build/test-cache/plan.sh" ]; then
  # shellcheck disable=SC1091
  . "$build/test-cache/plan.sh"
  cache_all=0
else
  echo "test.sh: the test-result cache failed; running every shard"
fi

# A shard's time limit; sanitized builds run three times slower.
timeout=300
case "$args" in *ZARVEL_SANITIZE=ON*) timeout=900 ;; esac

set +e
rc=0
ran=1
if [ "$cache_all" = 1 ]; then
  (cd "$build" && ctest --output-on-failure -j "$jobs" --timeout "$timeout") | tee "$build/ctest-last.log"
  rc=${PIPESTATUS[0]}
elif [ -n "$cache_run" ]; then
  (cd "$build" && ctest --output-on-failure -j "$jobs" --timeout "$timeout" -I "0,0,0,$cache_run") | tee "$build/ctest-last.log"
  rc=${PIPESTATUS[0]}
else
  ran=0
  : >"$build/ctest-last.log"
fi
set -e
if [ "$ran" = 1 ] && [ "$cache_all" = 0 ]; then
  ./tools/test-cache record "$build" || echo "test.sh: could not store this run's passes in the test-result cache"
fi
tested=$EPOCHREALTIME

after="$(ccache_stats)"
if [ -n "$after" ]; then
  echo
  ccache -s
  hits=$(($(stat_of "$after" direct_cache_hit) + $(stat_of "$after" preprocessed_cache_hit) \
          - $(stat_of "$before" direct_cache_hit) - $(stat_of "$before" preprocessed_cache_hit)))
  misses=$(($(stat_of "$after" cache_miss) - $(stat_of "$before" cache_miss)))
  nopch=$(($(stat_of "$after" could_not_use_precompiled_header) - $(stat_of "$before" could_not_use_precompiled_header)))
  echo "ccache during this run: $hits hits, $misses misses, $nopch refused for the precompiled header"
fi

echo
awk -v a="$start" -v b="$built" -v c="$tested" \
  'BEGIN { printf "test.sh: build %.1f s, tests %.1f s (wall time)\n", b - a, c - b }'
total=$(sed -n 's/.*tests failed out of \([0-9]*\).*/\1/p' "$build/ctest-last.log" | tail -1)
failed=$(sed -n 's/.* \([0-9]*\) tests failed out of .*/\1/p' "$build/ctest-last.log" | tail -1)
# Each CTest entry is a shard of a test program; the cases are counted from the shards' output,
# which CTest keeps in Testing/Temporary/LastTest.log. A case that was running when its process
# died is named too.
if [ "$ran" = 1 ] && [ -f "$build/Testing/Temporary/LastTest.log" ]; then
  awk -v earlier="$cache_earlier_cases" '
    /^[0-9]+\/[0-9]+ Testing: / { shard = $3; running = ""; expected = 0; ran = 0 }
    /^\[==========\] Running [0-9]+ test/ { expected = $3 }
    /^\[ RUN      \] / { running = $4; ran++ }
    /^\[       OK \] / { passed++; running = "" }
    /^\[  SKIPPED \] .* \([0-9]+ ms\)$/ { skippedCases++; running = "" }
    /^\[  FAILED  \] .* \([0-9]+ ms\)$/ { failed++; bad = bad "  " $4 " (" shard ")\n"; running = "" }
    /^<end of output>$/ {
      if (running != "") {
        failed++
        bad = bad "  " running " (" shard ", the process died in it"
        if (expected > ran) { bad = bad "; " expected - ran " later cases of the shard did not run"; skipped += expected - ran }
        bad = bad ")\n"
      }
      running = ""
    }
    END {
      printf "test.sh: %d test cases passed", passed + earlier
      if (earlier) printf " (%d earlier, unchanged)", earlier
      printf ", %d failed", failed
      if (skippedCases) printf ", %d skipped", skippedCases
      if (skipped) printf ", %d not run", skipped
      printf "\n%s", bad
    }' "$build/Testing/Temporary/LastTest.log"
elif [ "$ran" = 0 ]; then
  echo "test.sh: $cache_earlier_cases test cases passed (all earlier, unchanged), 0 failed"
fi
earlier_note=""
[ "$cache_earlier_shards" -gt 0 ] && earlier_note=" ($cache_earlier_shards earlier, unchanged)"
if [ -n "$total" ] && [ -n "$failed" ]; then
  echo "test.sh: $((total - failed + cache_earlier_shards)) of $((total + cache_earlier_shards)) test shards passed$earlier_note"
elif [ "$ran" = 0 ]; then
  echo "test.sh: $cache_earlier_shards of $cache_earlier_shards test shards passed$earlier_note"
elif [ $rc -ne 0 ]; then
  echo "test.sh: FAILURES (ctest exit $rc)"
fi
exit $rc
