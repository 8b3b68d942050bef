#!/usr/bin/env bash
# Installs what is missing and builds everything (tools/setup.sh --no-program:
# the program, its tools, the tests and the benchmarks; no program folder),
# then runs the whole test suite. JOBS=N: compile jobs and test programs at
# once (default: one a processor core).
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
"$root/tools/setup.sh" --no-program
cd "$root/build"
export QT_QPA_PLATFORM=offscreen
ctest --output-on-failure -j"${JOBS:-$(nproc 2>/dev/null || echo 2)}" --timeout 600
