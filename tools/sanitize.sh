#!/usr/bin/env bash
# Builds the whole project with the address and undefined-behaviour
# sanitizers in build-asan/ and runs the test suite there. Not part of CI:
# the instrumented build takes several times as long as the normal one.
#   tools/sanitize.sh [-j JOBS] [ctest arguments...]
# e.g. tools/sanitize.sh -R 'Download|Browser'   runs only those tests.
# Reports from the libraries we link (Qt, Firebird, fontconfig...) are
# suppressed by the files in tools/sanitize/; reports from our own code are
# faults to fix, never to suppress.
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
# Leak reports stay on; the leaks of the libraries' own caches are suppressed.
# The embedded database engine and QtWebEngine keep their own allocators and
# threads, so ASan must not treat their stacks as reportable.
export ASAN_OPTIONS="detect_leaks=1:suppressions=$sup/asan.supp:detect_stack_use_after_return=0:check_initialization_order=1:strict_init_order=1:halt_on_error=1:abort_on_error=0${ASAN_EXTRA:+:$ASAN_EXTRA}"
export LSAN_OPTIONS="suppressions=$sup/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$sup/ubsan.supp"
export QT_QPA_PLATFORM=offscreen
# The build lists each test program's tests by running it, so the options
# above already hold there.
cmake --build "$root/build-asan" -j"$jobs"
cd "$root/build-asan"
ctest --output-on-failure -j"$jobs" --timeout 1800 "$@"
