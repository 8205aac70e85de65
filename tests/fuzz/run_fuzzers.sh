#!/bin/sh
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each one for a fixed time on a copy of its seed
# corpus. Fails when any target finds a crash, a sanitizer report, a leak or a hang.
#
#   tests/fuzz/run_fuzzers.sh            # 30 s per target
#   tests/fuzz/run_fuzzers.sh 600        # longer
#   FUZZ_TARGETS="parfile" tests/fuzz/run_fuzzers.sh 3600
#
# A crashing input is left as crash-* in the target's work folder (printed at the end);
# copy it to tests/fuzz/regressions/<target>/ so it is replayed on every run.
set -eu

seconds=${1:-30}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${FUZZ_BUILD:-$root/build-fuzz}
work=${FUZZ_WORK:-$build/fuzz-work}
targets=${FUZZ_TARGETS:-"textrec parfile datafile"}
jobs=${FUZZ_JOBS:-2}

# The library is compiled with coverage instrumentation too (fuzzer-no-link), so the
# fuzzer sees which branches of the readers an input reaches.
CXX=${CXX:-clang++} cmake -S "$root" -B "$build" -DZARPEL_FUZZ=ON -DZARPEL_SANITIZE=ON \
  -DZARPEL_TESTS=OFF -DZARPEL_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link" >/dev/null
for t in $targets; do
  cmake --build "$build" -j"$jobs" --target "${t}_fuzz"
done

export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

failed=""
for t in $targets; do
  dir="$work/$t"
  rm -rf "$dir"
  mkdir -p "$dir/corpus"
  cp "$here/corpus/$t"/* "$dir/corpus/" 2>/dev/null || true
  # Inputs that once crashed are replayed first; they must pass now.
  if [ -d "$here/regressions/$t" ] && [ -n "$(ls -A "$here/regressions/$t" 2>/dev/null)" ]; then
    echo "== $t: replaying regressions"
    if ! (cd "$dir" && "$build/${t}_fuzz" "$here/regressions/$t"/* >"$dir/regressions.log" 2>&1); then
      echo "   FAILED, see $dir/regressions.log"
      failed="$failed $t(regression)"
    fi
  fi
  echo "== $t: fuzzing for $seconds s"
  # Run inside the work folder: the data loader writes convf.dat where it runs.
  if ! (cd "$dir" && "$build/${t}_fuzz" -max_total_time="$seconds" -timeout=10 \
          -rss_limit_mb=4096 -max_len=65536 -print_final_stats=1 corpus \
          >"$dir/fuzz.log" 2>&1); then
    echo "   FAILED, see $dir/fuzz.log"
    ls "$dir"/crash-* "$dir"/timeout-* "$dir"/leak-* "$dir"/oom-* 2>/dev/null || true
    failed="$failed $t"
  else
    grep -E '^stat::number_of_executed_units|^#[0-9]+ *DONE' "$dir/fuzz.log" | tail -1 || true
  fi
done

if [ -n "$failed" ]; then
  echo "fuzzing found faults in:$failed"
  exit 1
fi
echo "fuzzing: no faults found"
