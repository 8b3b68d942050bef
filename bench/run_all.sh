#!/usr/bin/env bash
# Runs every benchmark of one build, one after another: each writes its own
# RESULTS.md, and the headline figures they report (bench::summary) make the
# short table of the README's "Performance" section, the load average and the
# commit measured beside each figure (a run of some benchmarks renews their
# rows and keeps the others).
#
#   bench/run_all.sh [--build DIR] [--only a,b,...] [--skip a,b,...] [--no-build] [--list]
#
# DIR is the build folder (default: build). The benchmark programs are built
# first from the sources as they are (--no-build: as they stand), so that no
# figure comes from older code. --only and --skip take benchmark names (the
# folders of bench/, or a program's name without "bench_"). A benchmark that
# fails is reported in the table and the run goes on. Arguments of a program
# can be given as BENCH_ARGS_<name>="..." (e.g. BENCH_ARGS_download="--lines
# 20000"); the defaults below are what the RESULTS.md files describe.
# BENCH_OLD names the git worktree of an earlier commit, built in its own
# build/ folder (git worktree add DIR <commit>, then its velmora and
# bench_download): the download and the start are then measured beside that
# build too, each build on a database of its own schema; the keys too where
# that build has bench_keys (a commit from the benchmark's own on).
# bench/keys and bench/numbers start a Firebird server of their own and so run as root. bench/startup runs
# the program under a virtual display (Xvfb) it starts itself.
#
# The databases the benchmarks build once and keep (DIR/bench-cache) are made
# again when the schema scripts of db/ changed since they were made, so that
# no figure comes from a database of an older structure. Each benchmark's time
# and the whole run's are printed as they end.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# The embedded engine's lock files in this account's own folder, as the
# program keeps them.
. "$root/tools/enginelock.sh"
build="$root/build"
only=""
skip=""
do_build=1
list=0
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$(cd "$2" && pwd); shift 2 ;;
    --only) only=",$2,"; shift 2 ;;
    --skip) skip=",$2,"; shift 2 ;;
    --no-build) do_build=0; shift ;;
    --list) list=1; shift ;;
    *) echo "usage: bench/run_all.sh [--build DIR] [--only a,b] [--skip a,b] [--no-build] [--list]" >&2; exit 2 ;;
  esac
done

# The order: bench_adbrowser builds the database several others copy, so it
# runs first; the rest in the order of their folders. Each entry is a run:
# name, program, arguments.
runs=()
add() { runs+=("$1|$2|${3:-}"); }
add adbrowser adbrowser/bench_adbrowser
for dir in "$root"/bench/*/; do
  d=$(basename "$dir")
  case "$d" in
    common|adbrowser) ;;
    ownbrowser)
      add ownbrowser ownbrowser/bench_ownbrowser
      add ownlisting ownbrowser/bench_ownlisting ;;
    ownimport)
      # Forced writes off over the whole sheet, and on (as agencies run it)
      # over 2,000 rows: every commit then waits for the disk.
      add ownimport-async ownimport/bench_ownimport "--async"
      add ownimport-sync ownimport/bench_ownimport "--rows 2000 --runs 5"
      add ownimport-memory ownimport/bench_ownimport "--memory" ;;
    download)
      # 100,000 lines (its own default); beside the build of an earlier
      # commit when BENCH_OLD names its worktree (or BENCH_OLD_DOWNLOAD that
      # build's bench_download, in a worktree of its own).
      old_download=${BENCH_OLD_DOWNLOAD:-${BENCH_OLD:+$BENCH_OLD/build/bench/download/bench_download}}
      add download download/bench_download "${old_download:+--old $old_download}${BENCH_OLD:+ --old-source $BENCH_OLD}" ;;
    keys)
      # Beside the earlier commit's bench_keys when BENCH_OLD names its
      # worktree and that build has one (else this build alone).
      add keys keys/bench_keys "${BENCH_OLD:+--old $BENCH_OLD/build/bench/keys/bench_keys}" ;;
    startup)
      # 15 paired rounds (its own default), beside the earlier commit's
      # program when BENCH_OLD names its worktree.
      add startup startup/bench_startup "${BENCH_OLD:+--old $BENCH_OLD}" ;;
    *)
      if [ -f "$dir/CMakeLists.txt" ]; then
        for prog in $(sed -n 's/^add_executable(\(bench_[A-Za-z0-9_]*\).*/\1/p' "$dir/CMakeLists.txt"); do
          add "${prog#bench_}" "$d/$prog"
        done
      fi ;;
  esac
done

wanted() {
  local name=$1 folder=${2%%/*}
  if [ -n "$only" ] && [[ "$only" != *",$name,"* && "$only" != *",$folder,"* ]]; then return 1; fi
  if [ -n "$skip" ] && [[ "$skip" == *",$name,"* || "$skip" == *",$folder,"* ]]; then return 1; fi
  return 0
}

if [ "$list" = 1 ]; then
  for r in "${runs[@]}"; do
    IFS='|' read -r name prog args <<<"$r"
    wanted "$name" "$prog" && echo "$name: build/bench/$prog $args"
  done
  exit 0
fi

if [ "$do_build" = 1 ]; then
  targets=()
  for r in "${runs[@]}"; do
    IFS='|' read -r name prog args <<<"$r"
    wanted "$name" "$prog" && targets+=(--target "$(basename "$prog")")
  done
  if [ ${#targets[@]} -gt 0 ]; then
    cmake --build "$build" -j"${BENCH_BUILD_JOBS:-3}" "${targets[@]}" >/dev/null || { echo "the build failed" >&2; exit 1; }
  fi
fi

# The kept databases belong to the schema they were made from.
cache="$build/bench-cache"
schema=$(cd "$root" && find db -type f | LC_ALL=C sort | xargs cat | sha1sum | cut -c1-16)
if [ -d "$cache" ] && [ "$(cat "$cache/.schema" 2>/dev/null)" != "$schema" ]; then
  echo "The schema scripts changed since the benchmark databases were made: $cache made again"
  rm -rf "$cache"
fi
mkdir -p "$cache" && echo "$schema" >"$cache/.schema"

commit=$(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown)
# The run's own output (the README's table, the benchmarks' .md files) is not a change of the code.
if [ -n "$(git -C "$root" status --porcelain --untracked-files=no -- . ':!README.md' ':!bench/*/*.md' 2>/dev/null)" ]; then
  commit="$commit with uncommitted changes"
fi
summary=$(mktemp)
table=$(mktemp)
ran=$(mktemp)
known=$(mktemp)
trap 'rm -f "$summary" "$table" "$ran" "$known"' EXIT
export BENCH_SUMMARY="$summary"
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
load1() { awk '{ printf "%.1f", $1 }' /proc/loadavg; }
started=$(date +%s)
readme="$root/README.md"
for r in "${runs[@]}"; do
  IFS='|' read -r name prog args <<<"$r"
  echo "$name" >>"$known"
done
# bench/startup starts a virtual display of its own: Xvfb is installed first
# where it is missing (the build does not need it).
if wanted startup startup/bench_startup && ! command -v Xvfb >/dev/null; then
  echo "Installing the virtual display (xvfb) for the start's benchmark..."
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -qq && DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends xvfb >/dev/null \
    || echo "xvfb could not be installed: the start's benchmark will fail" >&2
fi

# The README's short table, between its two marker lines, written again after
# each benchmark (a run stopped half-way leaves the rows of those that ended).
# A row names the commit and the day it was measured on; the rows of
# benchmarks this run has not run are kept as they were, so a run of a few
# benchmarks renews theirs.
write_table() {
  local day
  day=$(date -u '+%Y-%m-%d')
  {
    echo "<!-- bench:table (written by bench/run_all.sh) -->"
    echo "Written by \`bench/run_all.sh\`; each benchmark's RESULTS.md has its whole table. \"Load\" is the"
    echo "load average over the last minute (8 cores) when the figure was taken; a ratio is the program's"
    echo "time over its bare statements' in the same run, unless the figure names another side. Memory is"
    echo "the whole process's resident memory, the shared libraries' pages and the database's page cache"
    echo "(as much of it as has been read) included; each RESULTS.md gives both parts beside its figure."
    echo "A run of some benchmarks renews their rows only."
    echo
    echo "| Benchmark | Figure | Value | Goal | Load | Measured |"
    echo "|---|---|---:|---:|---:|---|"
    {
      # Kept: rows of the benchmarks not run (a row of an older layout,
      # without its commit or under a name no run has, is dropped).
      awk -F'|' -v ranfile="$ran" -v knownfile="$known" '
        BEGIN {
          while ((getline n < ranfile) > 0) ran[n] = 1
          while ((getline n < knownfile) > 0) known[n] = 1
        }
        /^<!-- bench:table/ { inside = 1; next }
        /^<!-- \/bench:table -->/ { inside = 0; next }
        inside && /^\| / && NF == 8 {
          b = $2; gsub(/^ +| +$/, "", b)
          if (b in known && !(b in ran)) print
        }' "$readme"
      while IFS='|' read -r b f v g l; do
        echo "| $b | $f | $v | $g | $l | $day, $commit |"
      done <"$summary"
    } | sort -t'|' -s -k2,2
    echo "<!-- /bench:table -->"
  } >"$table"
  if grep -q '^<!-- bench:table' "$readme" && grep -q '^<!-- /bench:table -->' "$readme"; then
    awk -v t="$table" '
      /^<!-- bench:table/ { while ((getline line < t) > 0) print line; skip = 1; next }
      /^<!-- \/bench:table -->/ { skip = 0; next }
      !skip { print }' "$readme" >"$readme.new" && mv "$readme.new" "$readme"
    echo "README.md: the performance table written"
  else
    echo "README.md has no bench:table markers; the table:"
    cat "$table"
  fi
}

for r in "${runs[@]}"; do
  IFS='|' read -r name prog args <<<"$r"
  wanted "$name" "$prog" || continue
  exe="$build/bench/$prog"
  var="BENCH_ARGS_${name//-/_}"
  [ -n "${!var:-}" ] && args=${!var}
  if [ ! -x "$exe" ]; then
    echo "$name|not built ($exe)|–|–|$(load1)" >>"$summary"
    echo "$name" >>"$ran"
    write_table
    continue
  fi
  before=$(wc -l <"$summary")
  echo "== $name: $exe $args (load $(load1))"
  t0=$(date +%s)
  # shellcheck disable=SC2086
  "$exe" $args
  rc=$?
  t1=$(date +%s)
  echo "== $name: $((t1 - t0)) s (exit $rc); the run so far $((t1 - started)) s"
  # The figures under the run's own name (ownimport-sync, not its folder's).
  if [ "$(wc -l <"$summary")" != "$before" ]; then
    awk -F'|' -v OFS='|' -v n="$before" -v name="$name" 'NR > n { $1 = name } { print }' "$summary" >"$summary.new" \
      && mv "$summary.new" "$summary"
  fi
  if [ $rc -ne 0 ]; then
    echo "$name|failed (exit $rc); its RESULTS.md is not renewed|–|–|$(load1)" >>"$summary"
  elif [ "$(wc -l <"$summary")" = "$before" ]; then
    # A program that reports no headline figure: its RESULTS.md holds them.
    echo "$name|see bench/${prog%%/*}/RESULTS.md ($((t1 - t0)) s)|–|–|$(load1)" >>"$summary"
  fi
  echo "$name" >>"$ran"
  write_table
done
echo "== all: $(($(date +%s) - started)) s"
