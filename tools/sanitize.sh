#!/usr/bin/env bash
# Builds the whole project with the address and undefined-behaviour
# sanitizers in build-asan/ and runs the test suite there. Not part of CI:
# the instrumented build takes several times as long as the normal one.
#   tools/sanitize.sh [-j JOBS] [ctest arguments...]
# e.g. tools/sanitize.sh -R 'Download|Browser'   runs only those tests.
# Leaks kept by the libraries we link are suppressed by tools/sanitize/;
# reports from our own code are faults to fix, never to suppress.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=3
if [ "${1:-}" = "-j" ]; then jobs=$2; shift 2; fi
flags="-fsanitize=address,undefined -fno-omit-frame-pointer"
cmake -S "$root" -B "$root/build-asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null

sup="$root/tools/sanitize"
# Leak reports stay on; only the Firebird client's own lifetime allocations
# are suppressed (tools/sanitize/lsan.supp). Any report ends the test
# program, so it shows as a failed test.
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1${ASAN_EXTRA:+:$ASAN_EXTRA}"
export LSAN_OPTIONS="suppressions=$sup/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export QT_QPA_PLATFORM=offscreen
# The build lists each test program's tests by running it, so the options
# above already hold there.
cmake --build "$root/build-asan" -j"$jobs"
cd "$root/build-asan"
ctest --output-on-failure -j"$jobs" --timeout 1800 "$@"
