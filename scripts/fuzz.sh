#!/usr/bin/env bash
# Builds the fuzzing harnesses (fuzz/) with clang 14 and runs each for FUZZ_SECONDS
# seconds (default 60), FUZZ_JOBS at a time (default 6), FUZZ_SEED the random seed
# (default 0: a new one every run), starting from the seed
# corpus fuzz/corpus/<target>. A crash, a sanitizer report, an input that takes more
# than a second or memory beyond 2 GiB is a fault; its input is kept in
# <build>/artifacts/<target>/ and the script fails. With FUZZ_RUNS set, each target runs
# that many inputs instead (FUZZ_SECONDS still caps the time): with a fixed seed such a
# run is the same on every machine, whatever its speed.
#
#   scripts/fuzz.sh [build folder] [target ...]     (default build-fuzz, every target)
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-fuzz}"
[ $# -gt 0 ] && shift
seconds="${FUZZ_SECONDS:-60}"
jobs="${FUZZ_JOBS:-6}"
targets=("$@")
# every harness fuzz/<target>_fuzz.cpp
if [ ${#targets[@]} -eq 0 ]; then
  for source in "$root"/fuzz/*_fuzz.cpp; do targets+=("$(basename "$source" _fuzz.cpp)"); done
fi

# build
CC=clang-14 CXX=clang++-14 cmake -S "$root/fuzz" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null || exit 1
cmake --build "$build" -j "$jobs" > "$build/build.log" 2>&1 || { cat "$build/build.log"; exit 1; }

# run one target: fresh working corpus from the seeds, faults into artifacts/<target>/
run() {
  local t="$1" work="$build/corpus/$1" art="$build/artifacts/$1"
  rm -rf "$work" "$art"
  mkdir -p "$work" "$art"
  cp "$root/fuzz/corpus/$t/"* "$work/" 2>/dev/null
  # The harness's temporary files go to a folder of its own.
  local tmp
  tmp="$(mktemp -d)"
  # A reader's exit abandons what it had allocated (the process would end there),
  # so leak detection is off. An allocation beyond 2 GiB fails (the harness's
  # sanitizer options), which the readers must meet with their halt.
  TMPDIR="$tmp" "$build/${t}_fuzz" -seed="${FUZZ_SEED:-0}" -max_total_time="$seconds" ${FUZZ_RUNS:+-runs=$FUZZ_RUNS} -timeout=1 -rss_limit_mb=2048 \
    -max_len=8192 -detect_leaks=0 -close_fd_mask=3 -print_final_stats=1 \
    -artifact_prefix="$art/" "$work" > "$build/$t.log" 2>&1
  local rc=$?
  rm -rf "$tmp"
  local runs
  runs="$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$build/$t.log" | grep -o '[0-9]*$')"
  if [ $rc -eq 0 ] && [ -z "$(ls -A "$art")" ]; then
    echo "fuzz $t: ok, ${runs:-?} inputs"
  else
    echo "fuzz $t: FAULT (exit $rc), see $build/$t.log and $art/"
    grep -m5 -E 'ERROR|SUMMARY|FUZZ FAULT|Test unit written' "$build/$t.log" | sed 's/^/    /'
    return 1
  fi
}

pass=0
fail=0
running=0
results="$build/results"
rm -rf "$results"
mkdir -p "$results"
for t in "${targets[@]}"; do
  (run "$t" > "$results/$t.out"; echo $? > "$results/$t.rc") &
  running=$((running + 1))
  if [ $running -ge "$jobs" ]; then
    wait -n
    running=$((running - 1))
  fi
done
wait
for t in "${targets[@]}"; do
  cat "$results/$t.out"
  if [ "$(cat "$results/$t.rc")" = 0 ]; then pass=$((pass + 1)); else fail=$((fail + 1)); fi
done
echo "fuzz: $pass passed, $fail failed"
[ $fail -eq 0 ]
