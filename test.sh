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
status=0
ctest --output-on-failure -j"${JOBS:-$(nproc 2>/dev/null || echo 2)}" --timeout 600 || status=$?
# The tests that skipped, each with why (from ctest's log of the run): none
# for a package setup.sh installs; what remains is what this machine lacks
# (root, a network namespace of a test's own, a Firebird server of its own),
# and the entries that only their parent test runs (suites *Child, skipped
# when ctest runs them alone), counted apart.
log=Testing/Temporary/LastTest.log
if [ -f "$log" ]; then
  awk '
    /^[0-9]+\/[0-9]+ Test: / { name = $3; reason = ""; next }
    /: Skipped$/ { getline; if ($0 !~ /^\[  SKIPPED \] /) { reason = $0; next }; reason = "(no reason given)" }
    /^\[  SKIPPED \] / && $4 == name {
      if (name ~ /^[^.]*Child\./) children++
      else lines[++n] = "  " name ": " reason
      name = ""
    }
    END {
      if (n) { print "Skipped here (" n "):"; for (i = 1; i <= n; ++i) print lines[i] }
      else print "No test skipped for want of anything here."
      if (children) print children " entries that only their parent test runs (*Child.*) were skipped when run alone."
    }' "$log"
fi
exit "$status"
