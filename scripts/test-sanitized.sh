#!/usr/bin/env bash
# Configures, builds and runs the whole test suite with AddressSanitizer and
# UndefinedBehaviorSanitizer (QV_SANITIZE), in its own build folder.
#
#   scripts/test-sanitized.sh [build folder] [ctest arguments ...]   (default build-asan)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-asan}"
[ $# -gt 0 ] && shift
jobs="${JOBS:-6}"
cmake -S "$root" -B "$build" -DQV_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DQV_BUILD_BENCH=OFF > /dev/null
cmake --build "$build" -j "$jobs"
# Tests that open windows need a display: without one they run under a virtual X server.
xvfb=()
[ -z "${DISPLAY:-}" ] && xvfb=("$root/scripts/with-xvfb.sh")
# Leaks of the system libraries behind the windows are not ours to mend.
# Mesa's software renderer draws without worker threads: at exit LeakSanitizer stops every
# thread to scan its stack, and a pool of renderer threads can crash that scan at random.
export LP_NUM_THREADS=0
export LSAN_OPTIONS="suppressions=$root/scripts/lsan-suppressions.txt${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
cd "$build"
"${xvfb[@]}" ctest --output-on-failure -j "$jobs" "$@"
