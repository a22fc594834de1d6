#!/usr/bin/env bash
# Builds the two sanitizer folders and runs their checks:
#   build-asan/  the whole suite under AddressSanitizer, LeakSanitizer and
#                UndefinedBehaviorSanitizer (float-cast-overflow included),
#                every error fatal, in two ctest runs (the host-side tests,
#                label "hosted", with their suppressions), each with its log;
#   build-tsan/  the concurrency stress test, every case of it, under
#                ThreadSanitizer.
# The programs that count allocations replace malloc and are left out of
# build-asan, and so are the two tests that drive Ardour (see
# docs/development.md). Run tools/install-deps.sh --tests first.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
asan="${VARISTANE_ASAN_BUILD_DIR:-$root/build-asan}"
tsan="${VARISTANE_TSAN_BUILD_DIR:-$root/build-tsan}"
stress_seconds="${VARISTANE_TSAN_STRESS_SECONDS:-3}"
jobs=$(nproc)
supp="$root/tools/sanitizers"

configure() {
    local dir=$1; shift
    CC=clang CXX=clang++ cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DBUILD_TESTING=ON -DVARISTANE_BENCHMARKS=OFF -DVARISTANE_STANDALONE=OFF "$@" >/dev/null
}

configure "$asan" -DVARISTANE_SANITIZERS=address,undefined,float-cast-overflow
cmake --build "$asan" --parallel "$jobs"

configure "$tsan" -DVARISTANE_SANITIZERS=thread
cmake --build "$tsan" --parallel "$jobs" --target ConcurrencyStressTests

export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=1:strict_init_order=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
unset LSAN_OPTIONS
cd "$asan"
# run_ctest NAME CTEST_ARGUMENTS...: each run keeps its own copy of ctest's
# log (every test's output, passing ones too), which the next run overwrites.
run_ctest() {
    local name=$1 result=0
    shift
    xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure --parallel "$jobs" --timeout 900 "$@" || result=$?
    if cp Testing/Temporary/LastTest.log "Testing/Temporary/LastTest-$name.log"; then
        echo "sanitizers, $name tests: ctest's log is $asan/Testing/Temporary/LastTest-$name.log"
    fi
    return $result
}
status=0
run_ctest unhosted -LE hosted || status=1
# The host-side programs load the plug-ins through JUCE's bundled LV2 host
# library, which needs the two suppressions of tools/sanitizers/.
LSAN_OPTIONS="suppressions=$supp/lsan-hosted.supp" \
UBSAN_OPTIONS="$UBSAN_OPTIONS:suppressions=$supp/ubsan-hosted.supp" \
    run_ctest hosted -L hosted || status=1

# Each case runs for the given time with every thread of a host at once.
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
HOME="$home" TSAN_OPTIONS="second_deadlock_stack=1:suppressions=$root/tests/stress/tsan.supp" \
    "$tsan/tests/stress/ConcurrencyStressTests" --seconds="$stress_seconds" || status=1
exit $status
